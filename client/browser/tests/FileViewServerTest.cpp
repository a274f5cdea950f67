// The file view and the projects-and-files pane against the three servers:
// the pane holding the tree and the list, the band, the splitter kept in
// option 13, the toolbar sent to the side used last, the file commands'
// rules, Check Out All Modified and the rename through its dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <QDir>
#include "foundation/CoreTime.h"
#include "support/ScopedTestClock.h"
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include "BrowserServerFixture.h"
#include "client/app/RenameDialogs.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/FilePropertiesDialog.h"
#include "client/browser/FileViewCurrentFolderWindow.h"
#include "client/data/FileEntity.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class FileViewServerTest : public BrowserServerTest {
 protected:
  void SetUp() override { SetUpWithFiles(1300); }

  [[nodiscard]] CFileView& Files() { return *m_factory.fileView; }
  [[nodiscard]] CProjectFilesPanel& Pane() { return *m_factory.pane; }

  // bob's project "Desk" with a.txt, b.txt and c.bin.
  void MakeDesk() {
    CProjectEntity* desk = MakeRoot(m_alpha, "Desk");
    const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/";
    ASSERT_TRUE(QDir().mkpath(source));
    for (const char* name : {"a.txt", "b.txt", "c.dll"}) {
      const QString path = source + name;
      ASSERT_TRUE(Write(path, QByteArray("first content of ") + name + "\n"));
      int32_t result = -1;
      ASSERT_NE(desk->AddFile(name, FromQString(path, false), "", &result), nullptr) << result;
    }
  }
  // alice clicks Desk, with a working folder when asked.
  CProjectEntity* OpenDesk(bool withFolder) {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Desk");
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return nullptr;
    if (withFolder) {
      m_work = QDir::cleanPath(QString::fromStdString(m_cache.GetPath()) + "/alice/Desk") + "/";
      EXPECT_TRUE(QDir().mkpath(m_work));
      EXPECT_TRUE(entry->GetProject()->SetAndStoreWorkingFolder(FromQString(m_work, false)));
    }
    View().OnTreeEntryClicked(entry);
    RunAll();
    return View().GetSelectedProject();
  }
  CFileListControlEntry* Row(const char* name) {
    CProjectEntity* project = Files().GetCurrentProject();
    if (project == nullptr) return nullptr;
    return Files().GetList().FindFileEntry(project->FindFileByName(name, true));
  }
  // The selection becomes the rows of names, as clicks would make it.
  void Select(std::initializer_list<const char*> names) {
    CFileListControl& list = Files().GetList();
    (void)list.ClearSelection();
    for (const char* name : names) {
      CFileListControlEntry* row = Row(name);
      ASSERT_NE(row, nullptr) << name;
      row->m_selected = true;
    }
    list.m_selectedCount = static_cast<int32_t>(names.size());
    Files().OnFileSideFocused(0);
  }
  bool Enabled(int id) { return Files().RuleOf(id).enabled; }
  // bob checks out name of Desk through the data layer.
  void BobChecksOut(const char* name) {
    ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
    CProjectEntity* desk = m_filler->FindRootProjectByName("Desk", true);
    ASSERT_NE(desk, nullptr);
    (void)desk->EnsureLoaded();
    CFileEntity* file = desk->FindFileByName(name, true);
    ASSERT_NE(file, nullptr);
    const QString bobWork = QString::fromStdString(m_cache.GetPath()) + "/bobwork/";
    ASSERT_TRUE(QDir().mkpath(bobWork));
    (void)desk->SetAndStoreWorkingFolder(FromQString(bobWork, false));
    ASSERT_EQ(file->CheckOut(true, true), 0);
  }
  // alice's Desk read again from the server and shown.
  void Reload() {
    CProjectEntity* project = Files().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(GuiEnvironment().Requests().Run<bool>(
        &Files(), [project] { return project->Refresh() && project->EnsureLoaded(); }, [](bool) {}));
    RunAll();
    (void)Files().LoadFiles();
  }

  QString m_work;
};

TEST_F(FileViewServerTest, ThePaneHoldsTheTreeAndTheListUnderTheBand) {
  MakeDesk();
  ASSERT_TRUE(LogIn());
  // The first start at this size: no option 13.
  CMainDisplay* display = m_frame->GetMainDisplay();
  (void)display->ShowPane(kPaneChangeSetManagement, 0);
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  const CCoreString previous = options->GetCurrentUserName();
  ASSERT_TRUE(options->SelectUser(kClientOptionsSection));
  if (COptionsEntityBase* entity = options->FindEntity(kOptionMainWindowPanes)) {
    ASSERT_TRUE(options->GetCurrentUser()->RemoveEntity(entity));
  }
  (void)options->SelectUser(previous);
  ASSERT_TRUE(display->ShowProjectsAndFiles());
  ASSERT_NE(m_factory.pane, nullptr);
  EXPECT_EQ(View().parentWidget(), &Pane().GetControl());
  EXPECT_EQ(Files().parentWidget(), &Pane().GetControl());
  EXPECT_EQ(View().GetHostingPane(), &Pane());
  ASSERT_NE(OpenDesk(true), nullptr);
  EXPECT_EQ(Files().GetList().GetRowCount(), 3);
  EXPECT_EQ(Files().GetList().GetColumnCount(), 6);
  EXPECT_EQ(Files().GetBand()->GetText(), " Working Folder: " + m_work);
  EXPECT_EQ(Files().GetBand()->height(), 25);
  EXPECT_EQ(Files().GetList().mapTo(&Files(), QPoint(0, 0)).y(), 25);
  EXPECT_EQ(ToQString(Row("c.dll")->GetColumnText(CFileListControl::kColumnStatus)), QStringLiteral("Missing"));
  // The first start has no option 13: the splitter in the middle.
  const CProjectFilesControl& control = Pane().GetControl();
  EXPECT_NEAR(control.GetPosition(), control.width() / 2, 1);
  EXPECT_LT(View().geometry().right(), control.GetPosition());
  EXPECT_GT(Files().geometry().left(), control.GetPosition());
  Select({"a.txt"});
  (void)SaveScreenshot(*m_frame, QStringLiteral("pane_tree_and_list"));
  (void)SaveScreenshot(*Pane().GetToolBar(), QStringLiteral("toolbar_file_side"));
}

TEST_F(FileViewServerTest, WithoutWorkingFolderTheBandSaysSoAndCheckOutReports8803) {
  MakeDesk();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(OpenDesk(false), nullptr);
  EXPECT_EQ(Files().GetBand()->GetText(), QStringLiteral(" Working Folder: < No Working Folder Assigned >"));
  Select({"a.txt"});
  EXPECT_FALSE(Enabled(CFileView::kCommandGetLatest));
  EXPECT_FALSE(Enabled(CFileView::kCommandCheckIn));
  EXPECT_TRUE(Enabled(CFileView::kCommandCheckOut));
  TestGuiEnvironment().ExpectMessageBox("A working folder must be specified in order to check out files.", kIdOk);
  Files().OnCheckOut();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  Pane().GetCommandTarget()->UpdateAll();
  (void)SaveScreenshot(*Pane().GetToolBar(), QStringLiteral("toolbar_disabled_buttons"));
  (void)SaveScreenshot(*Files().GetBand(), QStringLiteral("band_no_working_folder"));
}

TEST_F(FileViewServerTest, TheRulesFollowTheSelectionAndTheHolders) {
  MakeDesk();
  BobChecksOut("b.txt");
  ASSERT_TRUE(LogIn());
  CProjectEntity* desk = OpenDesk(true);
  ASSERT_NE(desk, nullptr);
  struct CCase {
    std::vector<const char*> rows;
    int id;
    bool enabled;
  };
  const CCase cases[] = {
      {{"a.txt", "c.dll"}, CFileView::kCommandRename, false},
      {{"a.txt", "c.dll"}, CFileView::kCommandProperties, false},
      {{"a.txt", "c.dll"}, CFileView::kCommandHistory, false},
      {{"a.txt"}, CFileView::kCommandHistory, true},
      {{"a.txt"}, CFileView::kCommandRename, true},
      {{"a.txt", "b.txt"}, CFileView::kCommandCheckOut, true},
      {{"b.txt"}, CFileView::kCommandCheckOut, false},
      {{"a.txt", "b.txt"}, CFileView::kCommandDelete, false},
      {{"a.txt"}, CFileView::kCommandDelete, true},
      {{"b.txt"}, CFileView::kCommandRename, false},
      {{"c.dll"}, CFileView::kCommandViewFile, false},
      {{"a.txt"}, CFileView::kCommandViewFile, true},
      {{"c.dll"}, CFileView::kCommandEditFile, false},
      {{"a.txt"}, CFileView::kCommandEditFile, true},
      {{"a.txt"}, CFileView::kCommandCheckIn, false},
      {{"a.txt"}, CFileView::kCommandHelp, true},
      {{}, CFileView::kCommandHelp, true},
      {{}, CFileView::kCommandCheckOut, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " over " << c.rows.size() << " rows");
    (void)Files().GetList().ClearSelection();
    for (const char* name : c.rows) Row(name)->m_selected = true;
    Files().GetList().m_selectedCount = static_cast<int32_t>(c.rows.size());
    EXPECT_EQ(Enabled(c.id), c.enabled);
  }
  // A project in a merge cannot take or give files.
  Select({"a.txt"});
  EXPECT_TRUE(Enabled(CFileView::kCommandMove));
  desk->status = kProjectStatusMergeInProgress;
  EXPECT_FALSE(Enabled(CFileView::kCommandMove));
  desk->status = kProjectStatusActive;
}

TEST_F(FileViewServerTest, TheToolbarGoesToTheSideUsedLastAndTheSplitterIsKept) {
  MakeDesk();
  ASSERT_TRUE(LogIn());
  ASSERT_NE(OpenDesk(true), nullptr);
  // After the tree: the project's Check Out (the tree has files to check
  // out); after a file row: the file's.
  EXPECT_EQ(Pane().GetControl().GetActiveSide(), CProjectFilesControl::kSideProjects);
  EXPECT_EQ(Pane().StateOf(CFileView::kCommandCheckOut).enabled, View().OnUpdateCheckOut().enabled);
  Select({"a.txt"});
  EXPECT_EQ(Pane().GetControl().GetActiveSide(), CProjectFilesControl::kSideFiles);
  EXPECT_TRUE(Pane().StateOf(CFileView::kCommandCheckOut).enabled);
  // Create Project belongs to the project side only.
  EXPECT_FALSE(Pane().StateOf(6056).enabled);
  EXPECT_TRUE(Pane().StateOf(kHelpCommandId).enabled);
  ASSERT_TRUE(Pane().Execute(CFileView::kCommandCheckOut));
  RunAll();
  EXPECT_TRUE(Files().GetCurrentProject()->FindFileByName("a.txt", true)->IsCheckedOutByCurrentUser());
  View().OnTreeEntryClicked(EntryAt(m_alpha, "Desk"));
  RunAll();
  EXPECT_EQ(Pane().GetControl().GetActiveSide(), CProjectFilesControl::kSideProjects);

  // The limits keep 350 px from each edge; a 600-px control orders them.
  CProjectFilesControl& control = Pane().GetControl();
  control.OnSplitterMoved(5, CProjectFilesControl::kSplitterId);
  EXPECT_EQ(control.GetPosition(), 350);
  control.OnSplitterMoved(control.width() - 2, CProjectFilesControl::kSplitterId);
  EXPECT_EQ(control.GetPosition(), control.width() - 350);
  control.OnSplitterMoved(420, CProjectFilesControl::kSplitterId);
  EXPECT_EQ(control.GetPosition(), 420);
  // Another pane: the views go back to the display, the position is saved
  // twice in option 13 of "Client".
  CMainDisplay* display = m_frame->GetMainDisplay();
  (void)display->ShowPane(kPaneChangeSetManagement, 0);
  EXPECT_EQ(View().parentWidget(), display);
  EXPECT_EQ(Files().parentWidget(), display);
  EXPECT_EQ(View().GetHostingPane(), nullptr);
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  const CCoreString previous = options->GetCurrentUserName();
  ASSERT_TRUE(options->SelectUser(kClientOptionsSection));
  int32_t first = 0;
  int32_t second = 0;
  EXPECT_TRUE(options->GetMainWindowPaneSizes(first, second));
  EXPECT_EQ(first, 420);
  EXPECT_EQ(second, 420);
  // A stored position wider than the pane is clamped; a negative one puts
  // the splitter in the middle.
  (void)options->SetMainWindowPaneSizes(5000, 5000);
  (void)options->SelectUser(previous);
  ASSERT_TRUE(display->ShowProjectsAndFiles());
  EXPECT_EQ(m_factory.pane->GetControl().GetPosition(), m_factory.pane->GetControl().width() - 350);
  m_factory.pane->GetControl().resize(600, 300);
  EXPECT_EQ(m_factory.pane->GetControl().GetMinimum(), 250);
  EXPECT_EQ(m_factory.pane->GetControl().GetMaximum(), 350);
  EXPECT_GE(m_factory.pane->GetControl().GetPosition(), 250);
  EXPECT_LE(m_factory.pane->GetControl().GetPosition(), 350);
}

TEST_F(FileViewServerTest, CheckOutAllModifiedTakesTheRenegadeFilesAndKeepsTheirBytes) {
  MakeDesk();
  ASSERT_TRUE(LogIn());
  CProjectEntity* desk = OpenDesk(true);
  ASSERT_NE(desk, nullptr);
  // Every file fetched, then a.txt changed without a check-out.
  Select({"a.txt", "b.txt", "c.dll"});
  Files().OnGetLatestVersion();
  RunAll();
  const QString path = m_work + "a.txt";
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(Write(path, "alice's own change\n"));
  (void)Files().RefreshStates();
  ASSERT_EQ(Row("a.txt")->GetState(), CFileListControlEntry::kStateRenegade);
  Select({"a.txt", "b.txt"});
  EXPECT_TRUE(Enabled(CFileView::kCommandCheckOutModified));

  // No: nothing is checked out.
  TestGuiEnvironment().ExpectMessageBox("*modified locally will be checked out*", kIdNo);
  Files().OnCheckOutAllModified();
  RunAll();
  EXPECT_EQ(desk->FindFileByName("a.txt", true)->checkedOut, 0);

  // A folder that does not validate or is not there: 8268 (this system
  // has no UNC shares, so 8269 is never chosen).
  const CCoreString folder = desk->effectiveWorkingFolder;
  for (const QString& bad : {QStringLiteral("relative/desk"), m_work + "gone"}) {
    SCOPED_TRACE(bad.toStdString());
    desk->effectiveWorkingFolder = FromQString(bad, false);
    TestGuiEnvironment().ExpectMessageBox("The drive specified in working folder '" + bad + "'*", kIdOk);
    Files().OnCheckOutAllModified();
    RunAll();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  }
  desk->effectiveWorkingFolder = folder;

  // Yes: the renegade file is checked out, its copy byte for byte, and the
  // version cache's control file written.
  TestGuiEnvironment().ExpectMessageBox("*modified locally will be checked out*", kIdYes);
  Files().OnCheckOutAllModified();
  RunAll();
  CFileEntity* a = desk->FindFileByName("a.txt", true);
  EXPECT_TRUE(a->IsCheckedOutByCurrentUser());
  EXPECT_EQ(Read(path), QByteArray("alice's own change\n"));
  EXPECT_EQ(desk->FindFileByName("b.txt", true)->checkedOut, 0);
  EXPECT_EQ(Row("a.txt")->GetState(), CFileListControlEntry::kStateCheckedOutByUser);
}

TEST_F(FileViewServerTest, RenameThroughTheDialogRewritesTheRowAndSelectsIt) {
  MakeDesk();
  ASSERT_TRUE(LogIn());
  // Names resolve at the client's time: a real one, a minute ahead of the
  // servers' record of the rename.
  const auto unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  CScopedTestClock clock(static_cast<QVFileTime>(unixMs + 60000) * 10000 + 116444736000000000ULL);
  ASSERT_NE(OpenDesk(true), nullptr);
  Select({"a.txt"});
  TestGuiEnvironment().ExpectDialog("CRenameFileDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CRenameFileDialog&>(shown);
    dialog.NameEdit()->setText("  renamed.txt ");
    dialog.OnOK();
  });
  Files().OnRename();
  RunAll();
  CFileListControlEntry* row = Row("renamed.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(ToQString(row->GetColumnText(CFileListControl::kColumnName)), QStringLiteral("renamed.txt"));
  EXPECT_TRUE(row->m_selected);
  EXPECT_EQ(Files().GetList().m_selectedCount, 1);
  // bob sees the new name.
  CProjectEntity* bobs = m_filler->FindRootProjectByName("Desk", true);
  ASSERT_NE(bobs, nullptr);
  ASSERT_TRUE(bobs->Refresh());
  ASSERT_TRUE(bobs->EnsureLoaded());
  EXPECT_NE(bobs->FindFileByName("renamed.txt", true), nullptr);

  // Properties opens the file's sheet.
  Select({"renamed.txt"});
  bool opened = false;
  TestGuiEnvironment().ExpectDialog("CFilePropertiesDialog", [&opened](QDialog& shown) {
    opened = true;
    RunAll();
    shown.reject();
  });
  Files().OnProperties();
  RunAll();
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace browser_test
