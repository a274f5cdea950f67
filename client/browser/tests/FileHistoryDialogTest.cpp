// The file history window over alice's frame, the history from the real
// servers: bob makes a file with three versions and a label between the
// second and the third. The comparison service is a recording double; the
// view service writes its copy and opens it through the test shell.
#include <QCloseEvent>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "FileListFixture.h"
#include "client/app/PropertySheetDialog.h"
#include "client/browser/FileShowHistoryDialog.h"
#include "client/browser/FileVersionPropertiesDialog.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "foundation/Options.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Records the two-version comparisons the window asks for.
class CRecordingLauncher : public CComparisonLauncher {
 public:
  // Borrowed pointers, good for comparing while the dialog and its file's versions live.
  struct Call {
    QWidget* owner;
    CFileVersionEntity* older;
    CFileVersionEntity* newer;
  };
  // This and the other operations below that return false record nothing. A command that took the
  // wrong one would leave calls unchanged, and the size checks in the tests would fail.
  bool CompareDiskFiles(const CComparisonRequest&, const CCoreString&, const CCoreString&) override { return false; }
  bool CompareWithWorkingCopy(const CComparisonRequest&, CFileEntity*) override { return false; }
  bool CompareThreeVersions(const CComparisonRequest&, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                            CFileVersionEntity*, CFileEntity*, CFileVersionEntity*) override {
    return false;
  }
  bool CompareTwoVersions(const CComparisonRequest& request, CFileEntity*, CFileVersionEntity* older,
                          CFileVersionEntity* newer) override {
    // Kept in the order the window passed them, so a test can tell whether older and newer were
    // sorted properly.
    calls.push_back({request.owner, older, newer});
    return true;
  }
  bool ViewSingleVersion(const CComparisonRequest&, CFileEntity*, CFileVersionEntity*, int32_t) override {
    return false;
  }
  bool CompareMergeVersions(const CComparisonRequest&, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                            CFileVersionEntity*, CFileEntity*, CFileVersionEntity*) override {
    return false;
  }
  bool MergeTwoWay(const CComparisonRequest&, CMergeDataEntity*, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                   CFileVersionEntity*, CFileEntity*, CFileVersionEntity*, CCoreString&, const CCoreString&,
                   int32_t) override {
    return false;
  }
  bool MergeThreeWay(const CComparisonRequest&, CMergeDataEntity*, CFileEntity*, CFileVersionEntity*, CFileEntity*,
                     CFileVersionEntity*, CFileEntity*, CFileVersionEntity*, CCoreString&, const CCoreString&,
                     int32_t) override {
    return false;
  }
  std::vector<Call> calls;
};

using D = CFileShowHistoryDialog;

// Bob writes the history through his own session, and alice opens it in the dialog. Loading and
// saving are queued requests, so a test calls RunRequests before it looks at their result.
class FileHistoryDialogTest : public FileListTest {
 protected:
  void SetUp() override {
    FileListTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    m_factory.launcher = &m_launcher;
  }
  void TearDown() override {
    // The dialog holds a pointer to alice's frame, so it goes before the base class takes its own
    // objects down.
    m_dialog.reset();
    FileListTest::TearDown();
  }

  // bob: "notes.txt" one, two, label "Beta", three.
  void BobMakesTheHistory(const std::string& name = "notes.txt") {
    // Contents of different sizes: a copy of the same size and second
    // counts as unchanged.
    CFileEntity* file = BobAdds(name, "one");
    ASSERT_NE(file, nullptr);
    // The three contents are 3, 10 and 15 characters long, so no two versions can pass for the
    // same copy.
    BobChecksIn(name, "second two", "second");
    // The label takes its time as two 32-bit halves, low first: 0x01DA000012345678 is passed as
    // 0x12345678 and 0x01DA0000. Being made between two check-ins, the label belongs to the second
    // version.
    ASSERT_NE(bobProject->CreateLabel(Text("Beta"), Text("the beta"), 0, false, 0,
                                      static_cast<int32_t>(GetCurrentUtcFileTime() & 0xFFFFFFFFU),
                                      static_cast<int32_t>(GetCurrentUtcFileTime() >> 32U), 0),
              nullptr);
    // The comment holds a CR LF so that a test can see how the list shows a comment of two lines.
    BobChecksIn(name, "the third three", "third\r\nof three");
  }
  void BobChecksIn(const std::string& name, const std::string& content, const char* comment) {
    CFileEntity* file = bobProject->FindFileByName(Text(name), true);
    ASSERT_NE(file, nullptr);
    // The order matters: check out, then write the working copy, then check in, as the check-in
    // sends what is on disk. CheckOut reports success as 0.
    ASSERT_EQ(file->CheckOut(false, true), 0);
    ASSERT_TRUE(WriteAll(m_bobWork.PathOf(name), Bytes(content.begin(), content.end())));
    ASSERT_TRUE(file->CheckIn(Text(comment), true));
  }

  // The window for alice's copy of name, loaded.
  void OpenHistory(const std::string& name = "notes.txt") {
    // Assigning a new dialog destroys the one before, so a test may open the history repeatedly.
    // Frame and file are set before the window is shown.
    m_dialog = std::make_unique<D>();
    m_dialog->SetMainFrame(m_frame.get());
    m_dialog->SetFile(AliceFile(name));
    m_dialog->resize(640, 300);
    ASSERT_TRUE(ShowActive(*m_dialog));
    // Showing starts the load; the rows are there once the queued requests have run.
    RunRequests();
  }
  CFileHistoryViewControl& List() { return m_dialog->List(); }
  // The rows of these names selected.
  void Select(std::initializer_list<const char*> names) {
    (void)List().ClearSelection();
    for (const char* name : names) {
      bool found = false;
      for (int32_t i = 0; i < List().GetRowCount(); ++i) {
        CColumnViewControlEntry* row = List().GetEntry(i);
        // Column 2 holds the version's or label's name.
        if (ToQString(row->GetColumnText(2)) != QString::fromLatin1(name)) continue;
        row->m_selected = true;
        // The selection is set by hand, so the flag and the count must change together. The
        // commands depend on how many rows are selected, and a count that is off would enable the
        // wrong ones.
        ++List().m_selectedCount;
        found = true;
      }
      ASSERT_TRUE(found) << name;
    }
  }
  // Gives the first row with that name, or null, which some tests use to see that a row has
  // arrived.
  CHistoryViewEntry* RowNamed(const char* name) {
    for (int32_t i = 0; i < List().GetRowCount(); ++i) {
      CHistoryViewEntry* row = List().GetHistoryEntry(i);
      if (ToQString(row->GetColumnText(2)) == QString::fromLatin1(name)) return row;
    }
    return nullptr;
  }
  // The middle of row's first cell, as the last paint placed it.
  QPoint PointOf(CHistoryViewEntry* row) {
    (void)List().grab();
    // The rectangle is filled in by painting, so a row that was not painted is caught here and not
    // clicked at a wrong place.
    EXPECT_GT(row->m_rect.bottom, 0);
    // Thirty pixels in from the left and halfway down: a row from 20 to 36 is hit at 28.
    return QPoint(row->m_rect.left + 30, (row->m_rect.top + row->m_rect.bottom) / 2);
  }
  std::string AliceCopy(const std::string& name = "notes.txt") {
    const Bytes bytes = ReadAll(AlicePath(name));
    return std::string(bytes.begin(), bytes.end());
  }

  CRecordingLauncher m_launcher;
  // Declared after m_launcher, so it is destroyed first even if TearDown did not run to its end.
  std::unique_ptr<D> m_dialog;
};

// Neither frame nor file is set. The window must still open, with the plain title, no rows and no
// tool bar.
TEST_F(FileHistoryDialogTest, WithoutAFileTheWindowIsEmpty) {
  D dialog;
  ASSERT_TRUE(ShowActive(dialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File History"));
  EXPECT_EQ(dialog.List().GetRowCount(), 0);
  EXPECT_EQ(dialog.GetToolBar(), nullptr);
}

TEST_F(FileHistoryDialogTest, TheHistoryListsVersionsAndLabelsAndTogglesToVersionsOnly) {
  BobMakesTheHistory();
  AliceOpensTheList();
  OpenHistory();
  EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("File History for notes.txt"));
  // Three versions and one label, in order of time: Version 1, Version 2, Beta, Version 3. That
  // puts the label at index 2.
  ASSERT_EQ(List().GetRowCount(), 4);
  EXPECT_EQ(ToQString(List().GetEntry(0)->GetColumnText(2)), QStringLiteral("Version 1"));
  EXPECT_EQ(ToQString(List().GetEntry(2)->GetColumnText(2)), QStringLiteral("Beta"));
  // The CR LF of the comment is shown as a single space, which keeps the row on one line.
  EXPECT_EQ(ToQString(List().GetEntry(3)->GetColumnText(3)), QStringLiteral("third of three"));
  EXPECT_EQ(ToQString(List().GetEntry(3)->GetColumnText(1)), QStringLiteral("Bob Baker"));
  ASSERT_NE(m_dialog->GetToolBar(), nullptr);
  Select({"Beta"});
  // Select changes the rows directly and tells nobody, so the command states have to be worked out
  // again before the button is checked.
  m_dialog->GetCommandTarget()->UpdateAll();
  // A label row has no properties of its own.
  QWidget* properties =
      m_dialog->GetToolBar()->widgetForAction(m_dialog->GetCommandTarget()->Action(D::kCommandProperties));
  ASSERT_NE(properties, nullptr);
  EXPECT_FALSE(properties->isEnabled());
  (void)SaveScreenshot(*m_dialog, "file_history");

  // The list keeps its margins after a resize.
  m_dialog->resize(700, 400);
  // Lets the pending resize events reach the layout before the list is measured.
  ProcessPosted();
  const CPixelRect layout = m_dialog->GetLayoutRect();
  const QRect placed(List().mapTo(m_dialog.get(), QPoint(0, 0)), List().size());
  // A margin of 12 on each side: a layout rectangle 700 wide leaves the list 676.
  EXPECT_EQ(placed, QRect(layout.left + 12, layout.top + 12, layout.Width() - 24, layout.Height() - 24));

  m_dialog->GetCommandTarget()->Execute(D::kCommandVersionsOnly);
  // The switch starts a new load. Until it has run the window is not idle, and commands that work
  // on the rows are refused.
  EXPECT_FALSE(m_dialog->IsIdle());
  EXPECT_FALSE(m_dialog->CanShowDifferences());
  RunRequests();
  EXPECT_TRUE(m_dialog->IsIdle());
  // The four rows less the label.
  ASSERT_EQ(List().GetRowCount(), 3);
  (void)SaveScreenshot(*m_dialog, "file_history_versions_only");
  // A label bob adds meanwhile comes with the fresh load.
  ASSERT_NE(bobProject->CreateLabel(Text("Gamma"), Text(""), 0, false, 0,
                                    static_cast<int32_t>(GetCurrentUtcFileTime() & 0xFFFFFFFFU),
                                    static_cast<int32_t>(GetCurrentUtcFileTime() >> 32U), 0),
            nullptr);
  EXPECT_TRUE(m_dialog->GetCommandTarget()->Execute(D::kCommandVersionsOnly));
  RunRequests();
  // Three versions with the labels Beta and Gamma. Switching back asks the server again; showing
  // the earlier rows once more would give four.
  EXPECT_EQ(List().GetRowCount(), 5);
  EXPECT_NE(RowNamed("Gamma"), nullptr);
}

// The table sets out the rules. Get needs one row and a working folder; differences take one or
// two rows; view needs one row and is refused for tool.exe; properties need a single version, not
// a label.
TEST_F(FileHistoryDialogTest, TheCommandsAreEnabledByTheSelection) {
  BobMakesTheHistory();
  ASSERT_NE(BobAdds("tool.exe", "MZ"), nullptr);
  AliceOpensTheList();
  const struct {
    const char* file;
    std::vector<const char*> rows;
    bool workingFolder;
    bool get, diff, view, properties;
  } cases[] = {
      {"notes.txt", {}, true, false, false, false, false},
      {"notes.txt", {"Version 2"}, true, true, true, true, true},
      {"notes.txt", {"Beta"}, true, true, true, true, false},
      {"notes.txt", {"Version 1", "Version 3"}, true, false, true, false, false},
      {"notes.txt", {"Version 1", "Beta", "Version 3"}, true, false, false, false, false},
      {"notes.txt", {"Version 2"}, false, false, true, true, true},
      {"tool.exe", {"Version 1"}, true, true, true, false, true},
  };
  // Kept so that a round without a working folder can put it back for the next one.
  const CCoreString folder = project->effectiveWorkingFolder;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " " << c.rows.size() << " rows, folder " << c.workingFolder);
    project->effectiveWorkingFolder = folder;
    OpenHistory(c.file);
    (void)List().ClearSelection();
    for (const char* row : c.rows) {
      CHistoryViewEntry* entry = RowNamed(row);
      ASSERT_NE(entry, nullptr) << row;
      entry->m_selected = true;
      ++List().m_selectedCount;
    }
    // Emptied after the window has loaded, so the checks must look at the project's folder now and
    // not at one remembered from opening.
    if (!c.workingFolder) project->effectiveWorkingFolder = CCoreString();
    EXPECT_EQ(m_dialog->CanGetVersion(), c.get);
    EXPECT_EQ(m_dialog->CanShowDifferences(), c.diff);
    EXPECT_EQ(m_dialog->CanViewFile(), c.view);
    EXPECT_EQ(m_dialog->CanShowProperties(), c.properties);
    EXPECT_TRUE(m_dialog->CanToggleVersionsOnly());
    project->effectiveWorkingFolder = folder;
  }
}

TEST_F(FileHistoryDialogTest, ALabelLaterThanEveryVersionSortsLastAndGivesTheLastVersion) {
  BobMakesTheHistory();
  ASSERT_NE(bobProject->CreateLabel(Text("Late"), Text(""), 0, false, 0,
                                    static_cast<int32_t>(GetCurrentUtcFileTime() & 0xFFFFFFFFU),
                                    static_cast<int32_t>(GetCurrentUtcFileTime() >> 32U), 0),
            nullptr);
  AliceOpensTheList();
  OpenHistory();
  ASSERT_EQ(List().GetRowCount(), 5);
  CHistoryViewEntry* row = List().GetHistoryEntry(4);
  EXPECT_EQ(ToQString(row->GetColumnText(2)), QStringLiteral("Late"));
  ASSERT_NE(m_dialog->VersionOf(row), nullptr);
  // A label stands for the newest version that is not later than it: Version 3 here, while Beta
  // gives Version 2.
  EXPECT_EQ(m_dialog->VersionOf(row)->versionNumber, 3);
  List().SortByColumn(0, false);
  // Sorted the other way round, the latest row comes first.
  EXPECT_EQ(List().GetHistoryEntry(0), row);
}

TEST_F(FileHistoryDialogTest, GetVersionOnTheLabelWritesTheSecondVersionAndAsksBeforeOverwriting) {
  BobMakesTheHistory();
  AliceOpensTheList();
  OpenHistory();
  // Remembered to show that getting a version, whether written or refused, leaves this time
  // unchanged.
  const QVFileTime now = m_frame->GetDataManager().GetNameResolutionTime();
  Select({"Beta"});
  EXPECT_TRUE(m_dialog->GetCommandTarget()->Execute(D::kCommandGetVersion));
  RunRequests();
  // Beta was made after the second check-in and before the third, so its content is that of
  // Version 2.
  EXPECT_EQ(AliceCopy(), "second two");
  EXPECT_TRUE(m_dialog->GotVersion());
  EXPECT_EQ(m_frame->GetDataManager().GetNameResolutionTime(), now);

  // A writable copy: 8383, No writes nothing.
  ASSERT_TRUE(AliceFile("notes.txt")->MakeLocalCopyWritable());
  Select({"Version 1"});
  // The answer is queued before the command runs, because the question comes up while the command
  // is working.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("The file 'notes.txt' is writeable.*"), kIdNo);
  m_dialog->GetVersion();
  RunRequests();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, 276u);
  EXPECT_EQ(AliceCopy(), "second two");
  EXPECT_EQ(m_frame->GetDataManager().GetNameResolutionTime(), now);
  // Yes writes it.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("The file 'notes.txt' is writeable.*"), kIdYes);
  m_dialog->GetVersion();
  RunRequests();
  EXPECT_EQ(AliceCopy(), "one");

  // Checked out by alice: 8382.
  ASSERT_EQ(AliceFile("notes.txt")->CheckOut(false, true), 0);
  Select({"Version 3"});
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("The file 'notes.txt' is checked out.*"), kIdNo);
  m_dialog->GetVersion();
  RunRequests();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Still the text written by the previous step: neither the check-out nor the refused Get touched
  // the copy. Being checked out is asked about in place of being writable.
  EXPECT_EQ(AliceCopy(), "one");
}

TEST_F(FileHistoryDialogTest, AFailedWriteSaysSoAndTheFileListNeedsNoReload) {
  BobMakesTheHistory();
  AliceOpensTheList();
  OpenHistory();
  // A folder where the copy goes cannot be written over.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(AlicePath("notes.txt"))));
  // Taken just before the command, so that a change could come from the failed Get alone.
  const QVFileTime now = m_frame->GetDataManager().GetNameResolutionTime();
  Select({"Version 2"});
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("An error occurred getting the version data for 'notes.txt'."),
                                        kIdOk);
  m_dialog->GetVersion();
  RunRequests();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The failure is told in the message box. The window does not count it as a version got, and it
  // goes back to idle so that its commands work again.
  EXPECT_FALSE(m_dialog->GotVersion());
  EXPECT_TRUE(m_dialog->IsIdle());
  EXPECT_EQ(m_frame->GetDataManager().GetNameResolutionTime(), now);
}

TEST_F(FileHistoryDialogTest, DifferencesViewAndTheCtrlKeys) {
  BobMakesTheHistory();
  AliceOpensTheList();
  OpenHistory();
  CFileEntity* file = AliceFile("notes.txt");
  Select({"Version 1"});
  // With one row selected, that version is the older side and the file's current version the
  // newer.
  EXPECT_TRUE(m_dialog->GetCommandTarget()->Execute(D::kCommandShowDifferences));
  ASSERT_EQ(m_launcher.calls.size(), 1u);
  EXPECT_EQ(m_launcher.calls[0].owner, m_dialog.get());
  EXPECT_EQ(m_launcher.calls[0].older->versionNumber, 1);
  EXPECT_EQ(m_launcher.calls[0].newer, file->GetCurrentVersion(false));
  // The label is resolved first: Beta becomes Version 2, which is then compared with Version 3.
  Select({"Beta", "Version 3"});
  EXPECT_TRUE(List().OnKeyDown(Qt::Key_D, Qt::ControlModifier));
  ASSERT_EQ(m_launcher.calls.size(), 2u);
  EXPECT_EQ(m_launcher.calls[1].older->versionNumber, 2);
  EXPECT_EQ(m_launcher.calls[1].newer->versionNumber, 3);
  // Three rows: not enabled, so Ctrl+D does nothing.
  Select({"Version 1", "Beta", "Version 3"});
  // False means that the key was not taken, because its command is disabled for three rows.
  EXPECT_FALSE(List().OnKeyDown(Qt::Key_D, Qt::ControlModifier));
  EXPECT_EQ(m_launcher.calls.size(), 2u);

  // View File on the label: the version of its time, opened.
  Select({"Beta"});
  // Earlier openings may be in the list, so the test counts from here.
  const size_t opened = TestGuiEnvironment().OpenedUrls().size();
  EXPECT_TRUE(List().OnKeyDown(Qt::Key_V, Qt::ControlModifier));
  RunRequests();
  ASSERT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened + 1);
  const QString path = TestGuiEnvironment().OpenedUrls().back().toLocalFile();
  // The viewed copy keeps the file's own name; just the end is compared, since its folder is the
  // view service's choice.
  EXPECT_TRUE(path.endsWith(QStringLiteral("/notes.txt")));
  const Bytes viewed = ReadAll(path.toStdString());
  EXPECT_EQ(std::string(viewed.begin(), viewed.end()), "second two");

  // Ctrl+G writes the label's version.
  EXPECT_TRUE(List().OnKeyDown(Qt::Key_G, Qt::ControlModifier));
  RunRequests();
  EXPECT_EQ(AliceCopy(), "second two");
}

TEST_F(FileHistoryDialogTest, TheContextMenuGreysByTheRules) {
  BobMakesTheHistory();
  AliceOpensTheList();
  OpenHistory();
  Select({"Beta"});
  CCommandTable* table = m_dialog->GetCommandTarget();
  // The menu takes its enabled states from the command table, so the table is brought up to date
  // before BuildMenu.
  table->UpdateAll();
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(D::kMenu, D::kPopup, *table, m_dialog.get()));
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<int, bool>> items;
  for (QAction* action : menu->actions()) {
    // Separators carry no command, so they are left out. An action's data is its command id.
    if (!action->isSeparator()) items.emplace_back(action->data().toInt(), action->isEnabled());
  }
  // A label row: everything but Properties.
  EXPECT_EQ(items, (std::vector<std::pair<int, bool>>{{D::kCommandGetVersion, true},
                                                      {D::kCommandShowDifferences, true},
                                                      {D::kCommandViewFile, true},
                                                      {D::kCommandVersionsOnly, true},
                                                      {D::kCommandProperties, false}}));
  menu->popup(m_dialog->mapToGlobal(QPoint(60, 80)));
  ProcessPosted();
  (void)SaveScreenshot(*menu, "file_history_context_menu");
  menu->hide();
  // A right click on a row selects it and tracks the menu at the cursor.
  TestGuiEnvironment().ExpectMenu(0, {{D::kCommandGetVersion, QStringLiteral("&Get Version...\tCtrl+G")},
                                      {D::kCommandShowDifferences, QStringLiteral("&Show Differences...\tCtrl+D")},
                                      {D::kCommandViewFile, QStringLiteral("&View File...\tCtrl+V")},
                                      {D::kCommandVersionsOnly, QStringLiteral("Show Versions &Only")},
                                      {D::kCommandProperties, QStringLiteral("Properties...")}});
  CHistoryViewEntry* row = RowNamed("Version 2");
  // The point is worked out first because finding it repaints the list; the selection is then
  // cleared so that the right click has to set it.
  const QPoint at = PointOf(row);
  (void)List().ClearSelection();
  List().OnRButtonDown(at);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(row->m_selected);
}

TEST_F(FileHistoryDialogTest, PropertiesEditTheCommentWhichAFreshLogInReads) {
  BobMakesTheHistory();
  AliceOpensTheList();
  OpenHistory();
  Select({"Version 3"});
  // The handler runs while the double click below is still showing the sheet, so it has to be
  // registered beforehand.
  TestGuiEnvironment().ExpectDialog(QStringLiteral("CFileVersionPropertiesDialog"), [](QDialog& dialog) {
    auto& sheet = dynamic_cast<CFileVersionPropertiesDialog&>(dialog);
    // Runs the queued requests until none is left, so the sheet has its data before the
    // description is changed.
    while (TestGuiEnvironment().RunPending() > 0) {
    }
    sheet.Tabs()->setCurrentIndex(1);
    sheet.GetDescriptionPage()->Edit()->setPlainText(QStringLiteral("the final comment"));
    sheet.OnOK();
    // The save is a request too. Running it here puts the comment on the server before the sheet
    // is gone.
    while (TestGuiEnvironment().RunPending() > 0) {
    }
  });
  // The double click runs Properties.
  List().OnLButtonDblClk(PointOf(RowNamed("Version 3")));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The row shows the new comment without the history being loaded again.
  EXPECT_EQ(ToQString(RowNamed("Version 3")->GetColumnText(3)), QStringLiteral("the final comment"));
  // A second log-in has its own entities, so a comment changed just in alice's memory would not be
  // found here.
  std::unique_ptr<CDataManager> again = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_bobCache.GetPath());
  ASSERT_NE(again, nullptr);
  CProjectEntity* fresh = again->FindRootProjectByName(Text("Main"), true);
  ASSERT_NE(fresh, nullptr);
  (void)fresh->EnsureLoaded();
  CFileEntity* file = fresh->FindFileByName(Text("notes.txt"), true);
  ASSERT_NE(file, nullptr);
  (void)file->ReloadVersions();
  ASSERT_NE(file->FindVersionByNumber(3), nullptr);
  EXPECT_EQ(ToQString(file->FindVersionByNumber(3)->comment), QStringLiteral("the final comment"));
  (void)again->Disconnect();
}

TEST_F(FileHistoryDialogTest, EscapeSavesNothingAndTheCloseBoxSavesToolbarAndPosition) {
  BobMakesTheHistory();
  AliceOpensTheList();
  COptions* options = m_frame->GetOptions();
  ASSERT_NE(options, nullptr);
  // The main window's position is noted before the history window opens, to show at the end that
  // its closing stores nothing there.
  int32_t l1 = 0, t1 = 0, w1 = 0, h1 = 0;
  const bool hadMain = options->GetWindowPosition(kOptionMainWindowPosition, l1, t1, w1, h1);
  OpenHistory();
  m_dialog->OnCancel();
  // Cancel ends with 2, the close box further down with 1. The two endings differ in what they
  // store.
  EXPECT_EQ(m_dialog->result(), 2);
  int32_t l = 0, t = 0, w = 0, h = 0;
  CCoreString layout;
  EXPECT_FALSE(options->GetWindowPosition(D::kOptionPosition, l, t, w, h));
  EXPECT_FALSE(options->GetDialogLayout(D::kToolBarLayoutKey, layout));

  OpenHistory();
  // Enter does not close it.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // True means the key was dealt with, so it goes no further and cannot close the window.
  EXPECT_TRUE(m_dialog->HandleDialogKey(&List(), enter));
  EXPECT_TRUE(m_dialog->isVisible());
  // Made larger than the opening size, so the stored size cannot be mistaken for the one from
  // OpenHistory.
  m_dialog->resize(m_dialog->width() + 60, m_dialog->height() + 40);
  const QSize wanted = m_dialog->size();
  // Either close() reports success or the window is at least hidden; both count as closed.
  EXPECT_TRUE(m_dialog->close() || !m_dialog->isVisible());
  EXPECT_EQ(m_dialog->result(), 1);
  ASSERT_TRUE(options->GetWindowPosition(D::kOptionPosition, l, t, w, h));
  EXPECT_EQ(QSize(w, h), wanted);
  EXPECT_TRUE(options->GetDialogLayout(D::kToolBarLayoutKey, layout));
  int32_t l2 = 0, t2 = 0, w2 = 0, h2 = 0;
  // Holds in both cases: a main position that was absent stays absent, and one that was there
  // keeps its four values.
  EXPECT_EQ(options->GetWindowPosition(kOptionMainWindowPosition, l2, t2, w2, h2), hadMain);
  if (hadMain) {
    EXPECT_EQ(std::vector<int32_t>({l1, t1, w1, h1}), std::vector<int32_t>({l2, t2, w2, h2}));
  }
}

}  // namespace
}  // namespace browser_test
