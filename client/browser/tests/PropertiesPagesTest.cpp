// The file and file-version pages over entities built in memory: the
// counts, types, times and the texts of what is missing.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>

#include "client/app/ClientStrings.h"
#include "client/browser/FilePropertiesDialog.h"
#include "client/browser/FileVersionPropertiesDialog.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The expectations use a pattern or the formatter's own output for this value, so no date has to
// be spelled out for it.
constexpr QVFileTime kTime = 133541784000000000ull;

// Builds a file that owns count versions of one content kind, numbered from 1: a count of 1234
// gives versions 1 to 1234. The times of the versions are left for the caller to set. A version
// that is refused fails the test but does not stop the loop.
std::unique_ptr<CFileEntity> FileWithVersions(int count, int32_t kind) {
  auto file = std::make_unique<CFileEntity>();
  file->name = "many.txt";
  file->creationTime = kTime;
  file->modificationTime = kTime;
  for (int i = 0; i < count; ++i) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = i + 1;
    version->contentKind = kind;
    EXPECT_TRUE(file->AddVersionEntity(std::move(version)));
  }
  return file;
}

TEST(PropertiesPagesTest, CountsWithSeparatorsInBothOrdersTypesAndTimesToTheMinute) {
  RegisterClientStrings();
  const struct {
    int32_t order;
    QString count;
  } orders[] = {{0, "1,234"}, {1, "1.234"}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.order);
    // The order is a global setting that also picks the thousands separator, so it is set before
    // the sheet fills its fields.
    SetDateOrder(o.order);
    std::unique_ptr<CFileEntity> file = FileWithVersions(1234, 1);
    CFilePropertiesDialog sheet;
    // The sheet gets a plain pointer; the file is declared before it and so outlives it.
    sheet.SetFile(file.get());
    sheet.show();
    CFilePropertiesPage& page = sheet.MainPage();
    EXPECT_EQ(page.Field(CFilePropertiesPage::kVersionCountId)->text(), o.count);
    EXPECT_EQ(page.Field(CFilePropertiesPage::kDataTypeId)->text(), QStringLiteral("Unicode Text"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kWorkingFolderId)->text(), QStringLiteral("(Not Specified)"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kLocalStatusId)->text(),
              QStringLiteral("Local File Matches Latest Version"));
    // Two digits for both day and month let one pattern serve either order. It has no place for
    // seconds, so a time that shows them fails.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d [AP]M$")
                    .match(page.Field(CFilePropertiesPage::kCreationTimeId)->text())
                    .hasMatch())
        << page.Field(CFilePropertiesPage::kCreationTimeId)->text().toStdString();
    EXPECT_EQ(sheet.Tabs()->count(), 2);
  }
  // Puts the global order back, so that neither the loop below nor a later test runs with order 1;
  // the comma separators in the next test rely on this.
  SetDateOrder(0);
  // Kind 1 was covered above, and these are the other two. The first pair spells out its type so
  // that the second can be written as a plain list.
  for (const auto& [kind, text] : {std::pair<int32_t, QString>{0, "ANSI Text"}, {2, "Binary"}}) {
    std::unique_ptr<CFileEntity> file = FileWithVersions(1, kind);
    CFilePropertiesDialog sheet;
    sheet.SetFile(file.get());
    sheet.show();
    EXPECT_EQ(sheet.MainPage().Field(CFilePropertiesPage::kDataTypeId)->text(), text);
  }
}

TEST(PropertiesPagesTest, AVersionTimeThatFormatsEmptyIsNamedInvalid) {
  RegisterClientStrings();
  std::unique_ptr<CFileEntity> file = FileWithVersions(1, 2);
  // A borrowed pointer: the file keeps the version, so it has to live as long as the sheet does.
  CFileVersionEntity* version = file->GetVersions().front().get();
  version->checkInTime = kTime;
  // Zero is the time that formats to an empty text; two of the fields get it and must show the
  // invalid notice instead of staying blank.
  version->localCreationTime = 0;
  version->localLastWriteTime = kTime;
  version->localLastAccessTime = 0;
  version->plainSize = 1234567;
  CFileVersionPropertiesDialog sheet;
  sheet.SetVersion(version);
  sheet.show();
  CFileVersionPropertiesPage& page = sheet.MainPage();
  EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kFileCreationTimeId)->text(),
            QStringLiteral("<< Invalid Timestamp >>"));
  EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kLastAccessTimeId)->text(),
            QStringLiteral("<< Invalid Timestamp >>"));
  // The expected text comes from the same formatter, so this checks which time the field shows and
  // with which options, not the format itself.
  EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kModificationTimeId)->text(),
            ToQString(FormatFileTimeText(kTime, true, false)));
  EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kLengthId)->text(), QStringLiteral("1,234,567 Bytes"));
  EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kTypeId)->text(), QStringLiteral("Binary"));
  // Only the version was handed to the sheet, so the file's name has to be reached through the
  // version.
  EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kParentFileId)->text(), QStringLiteral("many.txt"));
  EXPECT_FALSE(sheet.CancelButton()->isVisible());
}

}  // namespace
