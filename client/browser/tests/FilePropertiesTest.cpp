// The file and file-version property sheets over alice's frame, the data
// from the real servers: the fields, the tabs, the renames and the sends of
// an edited description or comment.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "FileListFixture.h"
#include "client/app/RenamesViewControl.h"
#include "client/browser/FilePropertiesDialog.h"
#include "client/browser/FileVersionPropertiesDialog.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/RenameDataEntity.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Drives the two property sheets over entities loaded from running servers and checks what they
// show and which edits get sent. In each test bob changes the project, alice then loads it, and
// the sheet or list under test works on her objects. A sheet gets its frame, data manager and
// entity before show(), and the queued requests must run before its fields are read. OnOK() with a
// changed text queues one more round of requests, so the queue is emptied again before the result
// and the entity are checked.
class FilePropertiesTest : public FileListTest {
 protected:
  // Repeats until a pass reports that it ran nothing, since a request that completes may queue
  // another; a single pass could leave fields unfilled.
  static void RunRequests() {
    while (TestGuiEnvironment().RunPending() > 0) {
    }
  }
  static QString Shown(CStaticField* field) { return field->text(); }
  static QString Full(CStaticField* field) { return ToQString(CCoreString(field->text().toStdString().c_str())); }
};

TEST_F(FilePropertiesTest, TheFileSheetShowsTheFileTwoTabsAndSendsAnEditedDescription) {
  ASSERT_NE(BobAdds("notes.txt", "some notes"), nullptr);
  ASSERT_NE(BobAdds("held.txt", "held by bob"), nullptr);
  // Bob takes the file before alice loads the list, so that her copy of the entity already carries
  // the holder when the second sheet reads it.
  BobChecksOut("held.txt");
  AliceOpensTheList();
  CFileEntity* notes = AliceFile("notes.txt");
  {
    // This sheet lives in the inner block, so the checks after it read alice's entity and the
    // server's data while the edited control is gone.
    CFilePropertiesDialog sheet;
    sheet.SetMainFrame(m_frame.get());
    sheet.SetDataManager(&m_frame->GetDataManager());
    sheet.SetFile(notes);
    sheet.show();
    RunRequests();
    CFilePropertiesPage& page = sheet.MainPage();
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("File Properties"));
    EXPECT_EQ(sheet.Tabs()->count(), 2);
    EXPECT_EQ(sheet.Tabs()->tabText(1), QStringLiteral("Description"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kFileNameId)->text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kCheckOutStatusId)->text(), QStringLiteral("Not Checked Out"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kCheckOutUserId)->text(), QStringLiteral("Not Checked Out"));
    // The test writes no copy of notes.txt into alice's working folder, so the folder is known but
    // the file is not in it.
    EXPECT_EQ(page.Field(CFilePropertiesPage::kLocalStatusId)->text(), QStringLiteral("Missing"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kDataTypeId)->text(), QStringLiteral("ANSI Text"));
    EXPECT_EQ(page.Field(CFilePropertiesPage::kVersionCountId)->text(), QStringLiteral("1"));
    EXPECT_FALSE(page.Field(CFilePropertiesPage::kCreatedById)->text().isEmpty());
    // Just the first five characters are compared, so a path that the field shortens further on
    // still passes.
    EXPECT_TRUE(QString::fromStdString(m_aliceWork.GetPath()).startsWith(page.Field(CFilePropertiesPage::kWorkingFolderId)->text().left(5)));
    // Cancel is visible but disabled while nothing is edited; the changed description below
    // enables it.
    EXPECT_FALSE(sheet.CancelButton()->isEnabled());
    EXPECT_TRUE(sheet.CancelButton()->isVisible());
    (void)SaveScreenshot(sheet, "file_properties_properties");
    sheet.Tabs()->setCurrentIndex(1);
    sheet.GetDescriptionPage()->Edit()->setPlainText("The notes of the release");
    EXPECT_TRUE(sheet.CancelButton()->isEnabled());
    (void)SaveScreenshot(sheet, "file_properties_description");
    // The changed text goes out as a request, so the result is read after the queue has run.
    sheet.OnOK();
    RunRequests();
    EXPECT_EQ(sheet.result(), 1);
  }
  EXPECT_EQ(ToQString(notes->comment), QStringLiteral("The notes of the release"));
  // A fresh log-in reads it back from the server.
  std::unique_ptr<CDataManager> again = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_bobCache.GetPath());
  ASSERT_NE(again, nullptr);
  CProjectEntity* fresh = again->FindRootProjectByName(Text("Main"), true);
  ASSERT_NE(fresh, nullptr);
  (void)fresh->EnsureLoaded();
  EXPECT_EQ(ToQString(fresh->FindFileByName(Text("notes.txt"), true)->comment), QStringLiteral("The notes of the release"));
  (void)again->Disconnect();

  // Checked out by bob: "Checked Out" and his name; no working folder.
  project->effectiveWorkingFolder = CCoreString();
  CFilePropertiesDialog held;
  held.SetMainFrame(m_frame.get());
  held.SetDataManager(&m_frame->GetDataManager());
  held.SetFile(AliceFile("held.txt"));
  held.show();
  RunRequests();
  EXPECT_EQ(held.MainPage().Field(CFilePropertiesPage::kCheckOutStatusId)->text(), QStringLiteral("Checked Out"));
  EXPECT_EQ(held.MainPage().Field(CFilePropertiesPage::kCheckOutUserId)->text(), QStringLiteral("Bob Baker"));
  EXPECT_EQ(held.MainPage().Field(CFilePropertiesPage::kWorkingFolderId)->text(), QStringLiteral("(Not Specified)"));
  // Without a working folder the sheet reports a match, unlike notes.txt above, where a folder was
  // set but held no copy and the status was Missing.
  EXPECT_EQ(held.MainPage().Field(CFilePropertiesPage::kLocalStatusId)->text(),
            QStringLiteral("Local File Matches Latest Version"));
  // Untouched: OK writes nothing and closes at once.
  held.OnOK();
  EXPECT_EQ(held.result(), 1);
  EXPECT_EQ(TestGuiEnvironment().ManualRunner().RunPending(), 0u);
}

TEST_F(FilePropertiesTest, ARenamedFileHasARenamesTabWithTheNewNameAndTheCreationRow) {
  CFileEntity* bobsFile = BobAdds("draft.txt", "a draft");
  ASSERT_NE(bobsFile, nullptr);
  // The rename comes before alice loads the project, so she finds the file under its new name.
  ASSERT_TRUE(bobProject->RenameFile(bobsFile, Text("final.txt")));
  AliceOpensTheList();
  CFileEntity* file = AliceFile("final.txt");
  ASSERT_NE(file, nullptr);
  (void)file->ReloadRenameRecords();
  ASSERT_EQ(file->GetRenameRecords().size(), 1u);
  CFilePropertiesDialog sheet;
  sheet.SetMainFrame(m_frame.get());
  sheet.SetDataManager(&m_frame->GetDataManager());
  sheet.SetFile(file);
  sheet.show();
  RunRequests();
  // Properties, Description and Renames make three tabs. The assertion stops the test before index
  // 2 is used on a sheet that lacks the third.
  ASSERT_EQ(sheet.Tabs()->count(), 3);
  EXPECT_EQ(sheet.Tabs()->tabText(2), QStringLiteral("Renames"));
  sheet.Tabs()->setCurrentIndex(2);
  CRenamesViewControl& list = sheet.RenamesPage().List();
  // One rename record gives two rows: one for the rename itself and one added for the creation.
  // GetEntry(0) and GetEntry(1) rely on this count.
  ASSERT_EQ(list.GetRowCount(), 2);
  // Newest first: the rename shows the name taken then, the creation row
  // the name at creation and the creator.
  EXPECT_EQ(ToQString(list.GetEntry(0)->GetColumnText(1)), QStringLiteral("final.txt"));
  EXPECT_EQ(ToQString(list.GetEntry(1)->GetColumnText(1)), QStringLiteral("draft.txt"));
  EXPECT_EQ(ToQString(list.GetEntry(1)->GetColumnText(2)), QStringLiteral("Bob Baker"));
  EXPECT_EQ(ToQString(list.GetEntry(0)->GetColumnText(2)), QStringLiteral("Bob Baker"));
  (void)SaveScreenshot(sheet, "file_properties_renames");
}

TEST_F(FilePropertiesTest, AProjectsRenameRowsUseTheNameResolutionTimeAndResetItAfter) {
  ASSERT_EQ(bob->RenameProject(bobProject, Text("Trunk")), 0);
  AliceOpensTheListOf("Trunk");
  ASSERT_TRUE(project->ReloadRenameRecords());
  ASSERT_EQ(project->GetRenameRecords().size(), 1u);
  QWidget page;
  page.resize(400, 300);
  CRenamesViewControl list;
  list.SetMainFrame(m_frame.get());
  ASSERT_TRUE(list.CreateInParentDefault(&page));
  // The names for the user ids in the project's records are fetched before the rows are built, so
  // that column 2 can show Bob Baker. No sheet is involved here, so the test does this step
  // itself.
  CRenamesViewControl::FetchUserNames(m_frame->GetDataManager(), CRenamesViewControl::UserIdsOf(project));
  // Building the rows moves the project's name resolution time to older moments. The name is saved
  // first, because a time left at the creation would make the project resolve to Main instead of
  // Trunk afterwards.
  const QString before = ToQString(project->GetResolvedName());
  ASSERT_TRUE(list.AddProjectRenames(project));
  ASSERT_EQ(list.GetRowCount(), 2);
  EXPECT_EQ(ToQString(list.GetEntry(0)->GetColumnText(1)), QStringLiteral("Trunk"));
  EXPECT_EQ(ToQString(list.GetEntry(1)->GetColumnText(1)), QStringLiteral("Main"));
  EXPECT_EQ(ToQString(list.GetEntry(1)->GetColumnText(2)), QStringLiteral("Bob Baker"));
  // The resolution time is back at now.
  EXPECT_EQ(ToQString(project->GetResolvedName()), before);
}

TEST_F(FilePropertiesTest, TheVersionSheetShowsTheVersionAndSendsOnlyAChangedComment) {
  ASSERT_NE(BobAdds("notes.txt", "some notes, 1234 bytes long? no"), nullptr);
  AliceOpensTheList();
  CFileEntity* file = AliceFile("notes.txt");
  ASSERT_FALSE(file->GetVersions().empty());
  // The pointer is borrowed from the file's version list. Both sheets and the last check use it,
  // so the list must not be reloaded in between.
  CFileVersionEntity* version = file->GetVersions().back().get();
  {
    CFileVersionPropertiesDialog sheet;
    sheet.SetMainFrame(m_frame.get());
    sheet.SetVersion(version);
    sheet.SetDataManager(&m_frame->GetDataManager());
    sheet.show();
    RunRequests();
    CFileVersionPropertiesPage& page = sheet.MainPage();
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("File Version Properties"));
    // The version sheet hides Cancel, whereas the file sheet shows it disabled.
    EXPECT_FALSE(sheet.CancelButton()->isVisible());
    EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kParentProjectId)->text(), ToQString(project->GetFullPath()));
    EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kParentFileId)->text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kVersionNumberId)->text(), QString::number(version->versionNumber));
    EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kCreatedById)->text(), QStringLiteral("Bob Baker"));
    EXPECT_EQ(page.Field(CFileVersionPropertiesPage::kTypeId)->text(), QStringLiteral("ANSI Text"));
    // Just the start is compared, which leaves the text after the number free.
    EXPECT_TRUE(page.Field(CFileVersionPropertiesPage::kLengthId)->text().startsWith(QString::number(version->plainSize)));
    (void)SaveScreenshot(sheet, "file_version_properties");
    // Edited back to the old text: nothing is sent.
    const QString old = ToQString(version->comment);
    // Two changes are made so that the control really is edited. What decides about sending is the
    // final text compared with the stored comment, not the fact that an edit took place.
    sheet.GetDescriptionPage()->Edit()->setPlainText(old + "x");
    sheet.GetDescriptionPage()->Edit()->setPlainText(old);
    sheet.OnOK();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_EQ(TestGuiEnvironment().ManualRunner().RunPending(), 0u);
  }
  CFileVersionPropertiesDialog sheet;
  sheet.SetMainFrame(m_frame.get());
  sheet.SetVersion(version);
  sheet.SetDataManager(&m_frame->GetDataManager());
  sheet.show();
  RunRequests();
  sheet.GetDescriptionPage()->Edit()->setPlainText("first version, reviewed");
  sheet.OnOK();
  RunRequests();
  EXPECT_EQ(sheet.result(), 1);
  EXPECT_EQ(ToQString(version->comment), QStringLiteral("first version, reviewed"));
}

TEST_F(FilePropertiesTest, ARefusedSendKeepsTheOldDescriptionAndSaysSo) {
  ASSERT_NE(BobAdds("gone.txt", "soon deleted"), nullptr);
  AliceOpensTheList();
  CFileEntity* file = AliceFile("gone.txt");
  const QString old = ToQString(file->comment);
  // Bob deletes the file after alice has loaded it, so her entity still looks valid and the
  // refusal comes when the description is sent. Deleting it earlier would leave her no file to
  // open.
  ASSERT_TRUE(bobProject->DeleteFile(bobProject->FindFileByName(Text("gone.txt"), true)));
  CFilePropertiesDialog sheet;
  sheet.SetMainFrame(m_frame.get());
  sheet.SetDataManager(&m_frame->GetDataManager());
  sheet.SetDescriptionEditable(true);
  sheet.SetFile(file);
  sheet.show();
  RunRequests();
  sheet.GetDescriptionPage()->Edit()->setPlainText("too late");
  // The expected message is registered before OnOK(), because the box comes up while the requests
  // run and needs its answer ready.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("An error occurred updating the description for 'gone.txt'."),
                                        1);
  sheet.OnOK();
  RunRequests();
  // The refusal does not hold the sheet open: it still ends with 1, while the entity keeps its
  // former text.
  EXPECT_EQ(sheet.result(), 1);
  EXPECT_EQ(ToQString(file->comment), old);
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  // The check for an empty list protects the call to back() on the next line.
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().type, kMbIconError);
}

}  // namespace
}  // namespace browser_test
