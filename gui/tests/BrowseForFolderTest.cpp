/*
 * Drives the folder and file choosers through the Qt dialogs they open and compares the results
 * with a small tree of real files. ChooserTest builds that tree and a visible owner window for
 * each of its tests. A test registers a handler with ExpectDialog() and then calls Browse(),
 * Open() or Save(); the handler inspects and ends the dialog, and the results are read once the
 * call has returned. The handler therefore has to be in place before the call. The conversion of
 * filter text is tested separately, without a dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string_view>

#include "gui/BrowseForFile.h"
#include "gui/BrowseForFolder.h"
#include "gui/GuiText.h"
#include "platform/StringTable.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

using namespace std::string_view_literals;

namespace {

QString Str(const CCoreString& text) { return ToQString(text); }

// The chooser's own selection of path, as a click in its list makes it.
void SelectInList(QFileDialog& dialog, const QString& path) {
  // Both objects are children of Qt's own dialog, so this helper cannot work on a native one. A
  // failed ASSERT leaves just the helper; the calling handler goes on with the old selection.
  auto* model = dialog.findChild<QFileSystemModel*>();
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_NE(model, nullptr);
  ASSERT_NE(list, nullptr);
  const QModelIndex index = model->index(path);
  ASSERT_TRUE(index.isValid());
  list->setCurrentIndex(index);
}

// Answers the next message box shown inside a chooser with button, and
// counts it; a box that nobody expected is answered No.
class CBoxAnswerer {
 public:
  void AnswerNext(QMessageBox::StandardButton button) {
    // The zero timer has to be queued before accept(): the message box runs its own event loop
    // inside accept(), and the timer fires there, while the box is the active modal widget. The
    // lambda holds this, so the object must live until the timer has fired.
    QTimer::singleShot(0, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Without an active message box nothing is counted, so m_asked is the number of boxes that
      // appeared, not of AnswerNext() calls.
      if (box != nullptr) {
        ++m_asked;
        box->button(box->button(button) != nullptr ? button : QMessageBox::No)->click();
      }
    });
  }
  int m_asked = 0;
};

class ChooserTest : public testing::Test {
 protected:
  void SetUp() override {
    // cleanPath() drops a trailing separator, so the tests can append "/a" and compare with paths
    // from Qt without a double slash.
    m_root = QDir::cleanPath(QString::fromStdString(m_folder.GetPath()));
    ASSERT_TRUE(QDir(m_root).mkpath("a"));
    ASSERT_TRUE(QDir(m_root).mkpath("b"));
    for (const char* name : {"a.txt", "b.txt", "existing.txt"}) {
      QFile file(m_root + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("x");
    }
    m_owner.resize(200, 100);
    m_owner.show();
  }
  // Members are destroyed in reverse order, so the owner window goes before the folder on disk.
  CTemporaryFolder m_folder{"choosers"};
  QString m_root;
  QWidget m_owner;
};

TEST_F(ChooserTest, FolderChooserStartsAtTheInitialFolderAndReturnsTheChoice) {
  CBrowseForFolder browser;
  browser.SetOwner(&m_owner);
  browser.SetInitialFolder(FromQString(m_root + "/a", false));
  browser.SetTitle("Pick");
  TestGuiEnvironment().ExpectDialog("BrowseForFolder", [this](QDialog& shown) {
    auto& dialog = static_cast<QFileDialog&>(shown);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick"));
    EXPECT_EQ(dialog.selectedFiles(), QStringList{m_root + "/a"});
    auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_FALSE(newFolder->isVisibleTo(&dialog));
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    SelectInList(dialog, m_root + "/b");
    // The status label follows the selection: title, empty line, path. GetStatusText() must still
    // give the same text after the dialog has closed.
    EXPECT_EQ(status->text(), QStringLiteral("Pick\n\n") + m_root + "/b");
    SaveScreenshot(dialog, "folder-chooser");
    shown.accept();
  });
  // The result ends in a slash although the dialog's own selection does not: choosing b gives
  // m_root + "/b/".
  EXPECT_EQ(Str(browser.Browse()), m_root + "/b/");
  EXPECT_EQ(Str(browser.GetChosenFolder()), m_root + "/b/");
  EXPECT_EQ(Str(browser.GetStatusText()), QStringLiteral("Pick\n\n") + m_root + "/b");

  // A cancelled second run must clear the folder chosen by the first, or GetChosenFolder() would
  // return a stale path.
  TestGuiEnvironment().ExpectDialog("BrowseForFolder", [](QDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(Str(browser.Browse()), QString());
  EXPECT_EQ(Str(browser.GetChosenFolder()), QString());
}

TEST_F(ChooserTest, FolderChooserNewFolderButtonTitleNumberAndNoOwner) {
  CBrowseForFolder browser;
  browser.SetOwner(&m_owner);
  browser.SetAllowNewFolder(true);
  TestGuiEnvironment().ExpectDialog("BrowseForFolder", [](QDialog& dialog) {
    auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->isVisibleTo(&dialog));
    dialog.reject();
  });
  EXPECT_EQ(Str(browser.Browse()), QString());

  // A string number gives the title, in the caption and the status line.
  static constexpr PlatformStringEntry kStrings[] = {{8091, "Select the folder."}};
  PlatformRegisterStringTable(nullptr, kStrings);
  browser.SetTitle("unused");
  // Set after the plain title, the number wins: both the caption and the status line show the text
  // registered under 8091, not "unused".
  browser.SetTitleId(8091);
  TestGuiEnvironment().ExpectDialog("BrowseForFolder", [this](QDialog& shown) {
    EXPECT_EQ(shown.windowTitle(), QStringLiteral("Select the folder."));
    SelectInList(static_cast<QFileDialog&>(shown), m_root + "/a");
    EXPECT_EQ(shown.findChild<QLabel*>(QStringLiteral("status"))->text(),
              QStringLiteral("Select the folder.\n\n") + m_root + "/a");
    shown.accept();
  });
  EXPECT_EQ(Str(browser.Browse()), m_root + "/a/");
  PlatformUnregisterStringTable(nullptr);
  // Reset() also takes away the owner set at the start, which is what the next Browse() depends
  // on.
  browser.Reset();
  // No owner: no dialog (an unexpected one would fail the test).
  EXPECT_EQ(Str(browser.Browse()), QString());
  EXPECT_EQ(Str(browser.GetChosenFolder()), QString());
}

TEST_F(ChooserTest, OpenSeveralFilesGivesTheirFolder) {
  CBrowseForFile browser;
  browser.SetOwner(&m_owner);
  browser.SetInitialFolder(FromQString(m_root, false));
  TestGuiEnvironment().ExpectDialog("BrowseForFileOpen", [](QDialog& shown) {
    auto& dialog = static_cast<QFileDialog&>(shown);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"Text files (*.txt)", "All (*)"}));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Text files (*.txt)"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Qt reads quoted names in this field as separate files, so a single accept() yields two
    // choices.
    name->setText(QStringLiteral("\"a.txt\" \"b.txt\""));
    shown.accept();
  });
  // The sv suffix keeps the embedded NULs that separate names from patterns; a plain C string
  // would end after "Text files". For several files the result is their folder, here without a
  // closing slash, and GetFileName() stays empty.
  EXPECT_EQ(Str(browser.Open("Text files\0*.txt\0All\0*\0\0"sv, true)), m_root);
  ASSERT_EQ(browser.GetChosenFiles().GetCount(), 2);
  EXPECT_EQ(Str(*static_cast<CCoreString*>(browser.GetChosenFiles().GetAt(0))), m_root + "/a.txt");
  EXPECT_EQ(Str(*static_cast<CCoreString*>(browser.GetChosenFiles().GetAt(1))), m_root + "/b.txt");
  EXPECT_EQ(Str(browser.GetFileName()), QString());

  // One file chosen in the same multiple mode gives the file itself instead of its folder. The
  // list is refilled, not extended: its count goes from 2 to 1.
  TestGuiEnvironment().ExpectDialog("BrowseForFileOpen", [](QDialog& shown) {
    static_cast<QFileDialog&>(shown).selectFile(QStringLiteral("b.txt"));
    shown.accept();
  });
  EXPECT_EQ(Str(browser.Open("Text files\0*.txt\0\0"sv, true)), m_root + "/b.txt");
  ASSERT_EQ(browser.GetChosenFiles().GetCount(), 1);
  EXPECT_EQ(Str(*static_cast<CCoreString*>(browser.GetChosenFiles().GetAt(0))), m_root + "/b.txt");
  EXPECT_EQ(Str(browser.GetFileName()), m_root + "/b.txt");

  TestGuiEnvironment().ExpectDialog("BrowseForFileOpen", [](QDialog& shown) {
    EXPECT_EQ(static_cast<QFileDialog&>(shown).fileMode(), QFileDialog::ExistingFile);
    shown.reject();
  });
  // Cancelling empties the list left by the previous run. With false as the second argument the
  // dialog accepts a single existing file only.
  EXPECT_EQ(Str(browser.Open({}, false)), QString());
  EXPECT_EQ(browser.GetChosenFiles().GetCount(), 0);
  browser.SetOwner(nullptr);
  EXPECT_EQ(Str(browser.Open({}, false)), QString());
  EXPECT_EQ(Str(browser.Save({}, nullptr, true)), QString());
}

TEST_F(ChooserTest, SaveAsksBeforeReplacingOnlyWhenTold) {
  CBrowseForFile browser;
  browser.SetOwner(&m_owner);
  browser.SetInitialFolder(FromQString(m_root, false));
  browser.SetDefaultFileName("existing.txt");
  CBoxAnswerer boxes;
  TestGuiEnvironment().ExpectDialog("BrowseForFileSave", [&boxes](QDialog& shown) {
    auto& dialog = static_cast<QFileDialog&>(shown);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Report"));
    // Answering No must keep the chooser open, so the same dialog can be accepted again below with
    // Yes. Each accept() returns only after its box is closed, which is why the count can be read
    // directly after it.
    boxes.AnswerNext(QMessageBox::No);
    shown.accept();
    EXPECT_EQ(boxes.m_asked, 1);
    EXPECT_TRUE(dialog.isVisible());
    boxes.AnswerNext(QMessageBox::Yes);
    shown.accept();
    EXPECT_EQ(boxes.m_asked, 2);
  });
  EXPECT_EQ(Str(browser.Save("Quindralvestone Report Files\0*.pdf\0\0"sv, "Report", true)),
            m_root + "/existing.txt");
  EXPECT_EQ(Str(browser.GetFileName()), m_root + "/existing.txt");

  TestGuiEnvironment().ExpectDialog("BrowseForFileSave", [&boxes](QDialog& dialog) {
    // An answer is queued although no box is expected: if one did appear, it would be counted and
    // m_asked would no longer be 2.
    boxes.AnswerNext(QMessageBox::No);
    dialog.accept();
  });
  EXPECT_EQ(Str(browser.Save({}, nullptr, false)), m_root + "/existing.txt");
  EXPECT_EQ(boxes.m_asked, 2);
  // Lets a still queued answer run now, with no box open, so it can neither answer a later box nor
  // fire after boxes is gone.
  QApplication::processEvents();

  TestGuiEnvironment().ExpectDialog("BrowseForFileSave", [](QDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(Str(browser.Save({}, nullptr, false)), QString());
}

TEST(BrowseForFileTest, FilterTextBecomesNameFilters) {
  EXPECT_EQ(CBrowseForFile::NameFilters("Text files\0*.txt\0All\0*\0\0"sv),
            (QStringList{"Text files (*.txt)", "All (*)"}));
  // Several patterns for one name are separated by semicolons in the filter text and by spaces in
  // Qt's form.
  EXPECT_EQ(CBrowseForFile::NameFilters("Sources\0*.cpp;*.h\0\0"sv), QStringList{"Sources (*.cpp *.h)"});
  // The empty string after "*.txt" ends the list, so the "All" pair behind it is ignored.
  EXPECT_EQ(CBrowseForFile::NameFilters("Text files\0*.txt\0\0All\0*\0\0"sv), QStringList{"Text files (*.txt)"});
  EXPECT_EQ(CBrowseForFile::NameFilters({}), QStringList());
  // Cut short, in a buffer of exactly its length: the odd last entry is
  // dropped and nothing past the end is read.
  const std::string_view cut = "Text files\0*.txt\0All"sv;
  const auto buffer = std::make_unique<char[]>(cut.size());
  std::copy(cut.begin(), cut.end(), buffer.get());
  EXPECT_EQ(CBrowseForFile::NameFilters(std::string_view(buffer.get(), cut.size())),
            QStringList{"Text files (*.txt)"});
  // Eleven characters are the ten of "Text files" and its NUL: a name without a pattern, which
  // gives no filter.
  EXPECT_EQ(CBrowseForFile::NameFilters(std::string_view(buffer.get(), 11)), QStringList());
}

}  // namespace
