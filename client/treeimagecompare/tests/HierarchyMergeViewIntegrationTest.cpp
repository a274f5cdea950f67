// The project merge window on the three servers: a branch whose file1.txt
// both sides renamed differently (a rename conflict that blocks staging)
// and whose file0.txt both sides changed in one line (a text conflict),
// the merge started as the project view starts it. Opening creates or
// resumes the control file, resolutions are written at once, staging runs
// under the progress box, the merged file's conflicts come back through
// OnMergedFileClosed and Complete Merge goes to the project view.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/TextCompareStrings.h"
#include "client/treeimagecompare/HierarchyMergeConflictDialogs.h"
#include "client/treeimagecompare/HierarchyMergeView.h"
#include "client/treeimagecompare/HierarchyMergeViewStrings.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/HierarchyViewWindows.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Rows = std::vector<std::unique_ptr<Row>>;
using Conflict = CHierarchyComparisonResultsConflict;
using Entry = CHierarchyViewControlEntry;

// The tests compare names as std::string, so a failed check prints readable text and literals can
// be written plainly.
std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Numbered(const std::string& name, int32_t lines) {
  std::string text;
  for (int32_t i = 0; i < lines; ++i) text += name + " line " + std::to_string(i) + "\n";
  return text;
}

// Searches depth first, a row before its children, and returns the first match, so a name that
// occurs in two folders yields the earlier one. The result still belongs to rows and must not be
// used after the window that holds them is gone. Null means that no row carries the name.
Row* Named(const Rows& rows, const std::string& name) {
  for (const auto& row : rows) {
    if (Str(row->m_name) == name) return row.get();
    if (Row* found = Named(row->m_children, name); found != nullptr) return found;
  }
  return nullptr;
}

// The window with its seams scripted: the dialogs answer from the test,
// staging may be forced to a result.
class CTestMergeView final : public CHierarchyMergeView {
 public:
  explicit CTestMergeView(QWidget* parent) : CHierarchyMergeView(parent) {}
  [[nodiscard]] bool IsConnectedToServer() const override { return true; }

  // Zero stands for a dialog closed without a choice: RunConflictDialog then returns false and
  // applies nothing. Another value goes to ApplyResolution together with dialogName. The value
  // stays set after use, so a test that runs several dialogs has to set it again for a different
  // answer.
  int32_t dialogValue = 0;
  CCoreString dialogName;
  // The kinds in the order in which dialogs were asked for, including those left unanswered.
  // ResolveRename clears the list after its own check, so a test can go on counting from zero.
  std::vector<int32_t> dialogKinds;
  // False makes NameUsable refuse every name, which stands in for a name already taken. An empty
  // name is refused either way.
  bool namesUsable = true;
  // -1: the merge's own staging.
  int32_t forcedResult = -1;
  bool cancelWhileStaging = false;

 protected:
  // The cancel word is set before the result is chosen, so it takes effect with a forced result as
  // well as with real staging. Zero counts as forced because the test is >= 0: forcedResult 0 with
  // cancelWhileStaging gives a run that reports success but was cancelled, with no files touched
  // by staging itself.
  int32_t StageContent(CMergeControlFile* controlFile) override {
    if (cancelWhileStaging) m_cancelWord.store(1);
    if (forcedResult >= 0) return forcedResult;
    return CHierarchyMergeView::StageContent(controlFile);
  }
  // The kind is recorded before the answer is looked at, so a cancelled dialog still counts. The
  // choice goes through the base class's ApplyResolution, as the test means to cover everything
  // behind the dialog and replace just the dialog.
  bool RunConflictDialog(int32_t kind, Entry* /*entry*/, Conflict* conflict) override {
    dialogKinds.push_back(kind);
    return dialogValue != 0 && ApplyResolution(conflict, dialogValue, dialogName);
  }
  bool NameUsable(Entry* /*entry*/, const CCoreString& name) override { return namesUsable && !name.IsEmpty(); }
};

// The project view that receives Complete Merge.
class CRecordingView final : public CBaseView {
 public:
  // Registers a handler for the command that the merge window sends on Complete Merge. The handler
  // merely counts, so a test can tell a command that never arrived from one that arrived twice.
  CRecordingView() {
    Commands().Add(
        CHierarchyMergeView::kProjectViewCompleteMerge, [this] { ++completions; },
        [] {
          // The state is a constant, so the command does not depend on a project being loaded in
          // this view.
          return CCommandState{true, false};
        });
  }
  int completions = 0;
};

// Hands out the same launcher object on every call. The frame is given a pointer to this factory,
// so the factory has to outlive the frame; the fixture declares it first for that reason.
class CLauncherFactory final : public CClientWindowFactory {
 public:
  CComparisonLauncher* GetComparisonLauncher() override { return &launcher; }
  CComparisonManager launcher;
};

// A test first calls StartMergeWithConflicts, then scripts the prompts it expects, then calls
// Open. The order matters because opening the window can raise a prompt at once, and its answer
// must be waiting by then. The window's rows and the merge's control file are two separate records
// of each resolution, which is why many tests check both.
class HierarchyMergeViewIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformSetClock(nullptr);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    // The check comes before Start, which needs the server program. GTEST_SKIP leaves SetUp here,
    // with the client and the frame still null, and TearDown runs all the same.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    m_client = LogInClient(m_side.GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_client, nullptr);
    // The folder is set before the index is loaded, so that this client works with the test's own
    // temporary merge data.
    m_client->SetMergeDataFolder(m_mergeData.GetPathString());
    m_client->LoadMergeIndex();
    int32_t result = -1;
    m_main = m_client->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_main, nullptr);
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_mainFolder.GetPathString()));
    RegisterGuiResources();
    // SetUp runs for each test but the string tables are to be added once per process; the static
    // initialiser sees to that. RegisterClientStrings follows on each run, after the tables are
    // in.
    static const bool added = [] {
      AddClientStrings(kTextCompareStrings);
      AddClientStrings(kComparisonLauncherStrings);
      AddClientStrings(kHierarchyViewStrings);
      AddClientStrings(kHierarchyMergeViewStrings);
      return true;
    }();
    (void)added;
    RegisterClientStrings();
    // The launcher can get its owner only now, since the frame is built from the factory that
    // contains the launcher.
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_factory.launcher.m_pOwner = m_frame.get();
  }
  // The order is the reverse of use. The window holds plain pointers to the project view, the
  // frame and the client and has the frame as its parent, so it goes first; a frame destroyed
  // earlier would delete a child that m_window still owns. The client disconnects before the
  // servers stop. After a skipped or failed SetUp the pointers may be null, and the checks below
  // allow for it.
  void TearDown() override {
    m_window.reset();
    m_view.reset();
    m_frame.reset();
    if (m_client) m_client->Disconnect();
    m_client.reset();
    // Stopping is expected to succeed only where the data server was started, so a skipped test
    // does not fail here.
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // Writes the file into the project's working folder and then adds it from there. Folder and name
  // are joined without a separator, so the working folder has to end in one. Returns null when
  // there is no working folder or the write fails; callers must check, as a bad result code alone
  // is a non-fatal failure.
  CFileEntity* Add(CProjectEntity* project, const std::string& name, const std::string& text) {
    const std::string folder = Str(project->effectiveWorkingFolder);
    if (folder.empty() || !WriteAll(folder + name, Of(text))) return nullptr;
    int32_t result = -1;
    CFileEntity* file = project->AddFile(Text(name), Text(folder + name), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  // Check out, write, check in, in that order: the new text has to be on disk before the check-in
  // reads it. The two calls report differently: CheckOut succeeds with 0, CheckIn with true. A
  // step that fails ends the sequence, so the later ones do not run.
  static bool Change(CFileEntity* file, const std::string& text) {
    if (file->CheckOut(true, false) != 0) return false;
    if (!WriteAll(Str(file->GetWorkingFilePath()), Of(text))) return false;
    return file->CheckIn(Text("changed"), false);
  }
  // The result code is dropped on purpose of brevity: callers treat a null label as the failure.
  CLabelEntity* Label(CProjectEntity* project, const std::string& name) {
    int32_t result = -1;
    return project->CreateLabel(Text(name), Text(""), 0, false, 0, 0, 0, 0, &result);
  }
  // file0.txt changed on both sides in one line, file1.txt renamed to
  // b1.txt on the branch and to m1.txt on Main, then the merge of the
  // branch into Main started at label "Merge 1". False when a step failed.
  // Without conflicts only the branch changes file0.txt; with a deletion
  // Main deletes file2.txt, which the branch changes.
  bool StartMergeWithConflicts(bool withConflicts = true, bool withDeletion = false) {
    // Four files of six lines each. The steps below use file0.txt, file1.txt and file2.txt;
    // file3.txt stays the same on both sides, so the merge also has a file with nothing to do.
    for (int32_t i = 0; i < 4; ++i) {
      const std::string name = "file" + std::to_string(i) + ".txt";
      if (Add(m_main, name, Numbered(name, 6)) == nullptr) return false;
    }
    // The branch is made from label R1 after all files are added, so both sides start from the
    // same content and every later change is a difference between them. CreateMaintenanceBranch
    // writes the new project's id into the parameters, which is how the branch is found
    // afterwards.
    CCreateBranchParameters parameters;
    parameters.sourceProject = m_main;
    parameters.branchLabel = Label(m_main, "R1");
    parameters.name = "Main 1.x";
    parameters.labelName = "Branched 1.x";
    if (parameters.branchLabel == nullptr || m_client->CreateMaintenanceBranch(&parameters) != 0) return false;
    m_branch = m_client->FindProjectById(parameters.newProjectId);
    if (m_branch == nullptr || !m_branch->SetAndStoreWorkingFolder(m_branchFolder.GetPathString())) return false;
    // The branch's files have to be in its own working folder before they can be changed there.
    // Anything but kGetWritten, such as a get that had nothing to write, counts as failure.
    if (m_branch->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) return false;
    CFileEntity* onBranch = m_branch->FindFileByName(Text("file0.txt"), true);
    CFileEntity* onMain = m_main->FindFileByName(Text("file0.txt"), true);
    if (onBranch == nullptr || onMain == nullptr) return false;
    if (!Change(onBranch, "file0.txt line 0\nBRANCH\nfile0.txt line 2\nfile0.txt line 3\n")) return false;
    if (withConflicts && !Change(onMain, "file0.txt line 0\nMAIN\nfile0.txt line 2\nfile0.txt line 3\n")) {
      return false;
    }
    // The renames follow the content changes, so the file ends up with a text conflict and a
    // rename conflict in one row. The entity pointers found earlier are still used here, as a
    // lookup by the old name would no longer fit after a rename.
    if (m_renameFile0) {
      if (!m_branch->RenameFile(onBranch, Text("f0b.txt")) || !m_main->RenameFile(onMain, Text("f0m.txt"))) {
        return false;
      }
    }
    if (withConflicts) {
      CFileEntity* renamedOnBranch = m_branch->FindFileByName(Text("file1.txt"), true);
      CFileEntity* renamedOnMain = m_main->FindFileByName(Text("file1.txt"), true);
      if (renamedOnBranch == nullptr || renamedOnMain == nullptr) return false;
      if (!m_branch->RenameFile(renamedOnBranch, Text("b1.txt"))) return false;
      if (!m_main->RenameFile(renamedOnMain, Text("m1.txt"))) return false;
    }
    // Both entities are looked up before anything happens to them. The branch's change appends a
    // seventh line, which turns Main's deletion into a conflict rather than a plain deletion.
    if (withDeletion) {
      CFileEntity* deletedOnMain = m_main->FindFileByName(Text("file2.txt"), true);
      CFileEntity* changedOnBranch = m_branch->FindFileByName(Text("file2.txt"), true);
      if (deletedOnMain == nullptr || changedOnBranch == nullptr) return false;
      if (!Change(changedOnBranch, Numbered("file2.txt", 6) + "branch\n")) return false;
      if (!m_main->DeleteFile(deletedOnMain)) return false;
    }
    // The hook comes before the label because the label marks the state of the branch that is
    // merged. A branch change made after it would lie outside the merge.
    if (m_beforeLabel && !m_beforeLabel()) return false;
    CLabelEntity* label = Label(m_branch, "Merge 1");
    if (label == nullptr) return false;
    // The start reloads the labels.
    m_labelTime = label->time;
    return m_client->StartMerge(m_branch, m_main, label, 0) == 0;
  }
  // The window over the merge as the project view opens it (run, not yet
  // shown when show is false).
  CProjectMergeRun Run() const {
    // Base and target are the same project, Main; only the captions tell the two panes apart. The
    // label time is what limits the source side to the state at "Merge 1".
    CProjectMergeRun run;
    run.sourceCaption = Text("Main 1.x [Merge 1]");
    run.baseCaption = Text("Main [Base]");
    run.targetCaption = Text("Main [Latest Version]");
    run.labelTime = m_labelTime;
    run.source = m_branch;
    run.base = m_main;
    run.target = m_main;
    run.stagingFolder = Text(m_stagingPath);
    return run;
  }
  // Repeats by hand what the shell's service does, because the window has to be a CTestMergeView.
  // All members are set before show, since the opening work starts once the window is shown and
  // events run. A window left from an earlier call is replaced, and deleted only after the new one
  // has been constructed.
  void Open() {
    m_window = std::make_unique<CTestMergeView>(m_frame.get());
    m_window->m_mainFrame = m_frame.get();
    m_window->m_dataManager = m_client.get();
    const CProjectMergeRun run = Run();
    m_window->SetSourceCaption(run.sourceCaption);
    m_window->SetBaseCaption(run.baseCaption);
    m_window->SetTargetCaption(run.targetCaption);
    m_window->m_project = m_branch;
    m_window->m_baseProject = m_main;
    m_window->m_targetProject = m_main;
    m_window->m_secondTime = run.labelTime;
    m_window->SetStagingFolder(run.stagingFolder);
    // The recording view is kept when a test opens the window a second time, so its count covers
    // both windows.
    if (!m_view) m_view = std::make_unique<CRecordingView>();
    m_window->m_projectView = m_view.get();
    m_window->resize(1200, 760);
    m_window->show();
    Settle();
  }
  // Events can put prompts or dialogs in the pending list, and running those can post new events,
  // so the two steps alternate until a round finds nothing pending. If RunPending returns 2 and
  // then 0, events are processed twice. Without this loop a check could run before the work it
  // looks at has happened.
  static void Settle() {
    do {
      QApplication::processEvents();
    } while (TestGuiEnvironment().RunPending() > 0);
  }
  // Looked up anew on each call instead of being kept. StartMergeWithConflicts must have
  // succeeded, as ControlFile follows the pointer without a check.
  CMergeDataEntity* Merge() const { return m_branch->GetFirstMergeData(true); }
  CMergeControlFile& ControlFile() const { return Merge()->controlFile; }
  // The source pane's entry of a file, selected in all three panes.
  Entry* Select(const std::string& name) {
    // The second roots are the source side, so a file renamed on both sides is found by its branch
    // name: "b1.txt", not "m1.txt". The row number leads from the row to its entry in the pane.
    // Returns null when the name is not there or the pane has no entry for the row.
    Row* source = Named(m_window->GetRows().m_sourceRows.GetSecondRoots(), name);
    if (source == nullptr) return nullptr;
    Entry* entry = m_window->GetFirstPane().FindEntry(source->m_rowNumber);
    if (entry != nullptr) m_window->RevealRow(entry);
    Settle();
    return entry;
  }
  // The source pane's entry whose first conflict is of kind, selected.
  Entry* SelectConflictRow(int32_t kind) {
    // Only the first conflict of each row is compared. A row that has a rename first and a text
    // conflict second is found for kRename and passed over for the text kind; ConflictOfKind finds
    // either.
    for (Entry* entry : CHierarchyViewBase::TreeOrder(m_window->GetFirstPane())) {
      const Conflict* first = entry->m_row != nullptr ? entry->m_row->GetFirstConflict() : nullptr;
      if (!entry->HasConflict() || first == nullptr || first->m_kind != kind) continue;
      m_window->RevealRow(entry);
      Settle();
      return entry;
    }
    return nullptr;
  }
  // Searches the whole merge and not a pane, so the selection plays no part. The iteration's
  // position is kept inside the merge, so it is ended on both ways out, the early return included;
  // an iteration left open would disturb the next one.
  Conflict* ConflictOfKind(int32_t kind) {
    for (Conflict* c = m_window->GetRows().m_merge.GetFirstConflict(); c != nullptr;
         c = m_window->GetRows().m_merge.GetNextConflict()) {
      if (c->m_kind == kind) {
        m_window->GetRows().m_merge.EndConflictIteration();
        return c;
      }
    }
    m_window->GetRows().m_merge.EndConflictIteration();
    return nullptr;
  }
  // Resolves the rename conflict through the (scripted) dialog with name;
  // the offer that follows is declined.
  void ResolveRename(const std::string& name) {
    // Expects the rename to be the last conflict that blocks staging, since the offer to stage is
    // scripted as its consequence. The ASSERT macros return from this helper and not from the
    // calling test.
    Entry* entry = SelectConflictRow(Conflict::kRename);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(m_window->GetFirstPane().GetSelected(), entry);
    ASSERT_TRUE(entry->HasConflict());
    m_window->dialogValue = Conflict::kUseResolvedName;
    m_window->dialogName = Text(name);
    // Scripted before the call, because the offer appears while the resolution is being handled.
    TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
    m_window->ResolveConflict();
    Settle();
    // Exactly one dialog may have run. Clearing the list lets the caller compare later dialogs
    // without this one.
    ASSERT_EQ(m_window->dialogKinds.size(), 1u);
    m_window->dialogKinds.clear();
  }
  // The state is asked for at the moment of the call and so reflects the current selection and
  // merge. A window without a command table counts as disabled.
  bool StateOf(int command) {
    CCommandTable* table = m_window->GetCommandTarget();
    return table != nullptr && table->StateOf(command).enabled;
  }

  CTestServerSide m_side;
  CTemporaryFolder m_userFolder{"merge-view-user"};
  // Built from m_userFolder, so it has to be declared after it. Members are destroyed in reverse
  // order, which restores the environment before the folder goes.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_cache{"merge-view-cache"};
  CTemporaryFolder m_mainFolder{"merge-view-main"};
  CTemporaryFolder m_branchFolder{"merge-view-branch"};
  CTemporaryFolder m_mergeData{"merge-view-data"};
  CTemporaryFolder m_staging{"merge-view-staging"};
  // A path inside the temporary folder that does not exist yet, so staging has to make it. Files
  // placed beside it are still within the temporary folder and are cleaned up with it.
  std::string m_stagingPath = m_staging.PathOf("out");
  std::unique_ptr<CDataManager> m_client;
  // Both projects belong to the client and must not be used once m_client is reset.
  CProjectEntity* m_main = nullptr;
  CProjectEntity* m_branch = nullptr;
  QVFileTime m_labelTime = 0;
  // Has to be set before StartMergeWithConflicts, which reads it once.
  bool m_renameFile0 = false;
  // Runs on both trees just before the merge's label.
  std::function<bool()> m_beforeLabel;
  CLauncherFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CRecordingView> m_view;
  std::unique_ptr<CTestMergeView> m_window;
};

// Covers two lives of one merge. The first window writes the control file and one resolution, the
// second has to rebuild its state from what was stored, since the first window and its rows are
// gone by then.
TEST_F(HierarchyMergeViewIntegrationTest, OpeningCreatesTheControlFileAndResumingRestoresIt) {
  ASSERT_TRUE(StartMergeWithConflicts());
  // Two conflicts exist but the count of blocking ones is 1: the rename has to be settled before
  // staging, while the text conflict is worked on in the staged file.
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  ASSERT_TRUE(m_window->IsInitialised());
  EXPECT_TRUE(m_window->m_opened);
  ASSERT_TRUE(Merge()->ControlFileExists());
  // The entries in their order: folder, staged flag, ids, conflicts, files.
  std::vector<uint32_t> kinds;
  // The control file keeps its own place in the walk, like the merge's conflicts, so
  // EndEntryIteration closes each loop.
  for (CMergeControlEntryBase* e = ControlFile().GetFirstEntry(); e != nullptr; e = ControlFile().GetNextEntry()) {
    kinds.push_back(e->m_kind);
  }
  ControlFile().EndEntryIteration();
  // Seven is the least that fits: five leading entries, one hierarchy conflict and one file
  // conflict. The assertion also guards the fixed indexes below.
  ASSERT_GE(kinds.size(), 7u);
  EXPECT_EQ(kinds[0], CMergeControlEntryBase::kStagingFolder);
  EXPECT_EQ(kinds[1], CMergeControlEntryBase::kContentStaged);
  EXPECT_EQ(kinds[2], CMergeControlEntryBase::kDatabase);
  EXPECT_EQ(kinds[3], CMergeControlEntryBase::kSourceProject);
  EXPECT_EQ(kinds[4], CMergeControlEntryBase::kTargetProject);
  EXPECT_EQ(kinds[5], CMergeControlEntryBase::kHierarchyConflict);
  EXPECT_EQ(kinds.back(), CMergeControlEntryBase::kFileConflict);
  EXPECT_FALSE(Merge()->GetIndexedControlFileName().IsEmpty());
  EXPECT_FALSE(ControlFile().IsContentStaged());
  (void)SaveScreenshot(*m_window, "before-staging");

  ResolveRename("r1.txt");
  Conflict* rename = ConflictOfKind(Conflict::kRename);
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->m_resolution, Conflict::kUseResolvedName);
  // The window's conflict and the control file's entry are matched by entity id. Finding the
  // resolution here shows that it was passed on at once, with no save by the test.
  const CMergeControlEntryHierarchyConflict* stored = ControlFile().FindHierarchyConflict(rename->GetEntityId());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->m_resolution, Conflict::kUseResolvedName);
  EXPECT_EQ(Str(stored->m_resolvedName), "r1.txt");
  // The text conflict's records resolved on disk, as the merge window
  // leaves them.
  Conflict* text = ConflictOfKind(Conflict::kUnbasedFile);
  ASSERT_NE(text, nullptr);
  bool any = false;
  // A conflict record names its file by id, and the file's entry holds the conflicts to resolve.
  // The flag any keeps the step from passing when no record matched.
  for (CMergeControlEntryBase* e = ControlFile().GetFirstEntry(); e != nullptr; e = ControlFile().GetNextEntry()) {
    if (e->m_kind != CMergeControlEntryBase::kFileConflict) continue;
    auto* record = static_cast<CMergeControlEntryFileConflict*>(e);
    if (CMergeControlFileEntry* file = ControlFile().FindFileEntry(record->m_fileId)) {
      file->ResolveAllConflicts();
      any = true;
    }
  }
  ControlFile().EndEntryIteration();
  ASSERT_TRUE(any);
  // The entries were changed directly, behind the window's back, so the test has to save them
  // itself.
  ASSERT_TRUE(ControlFile().Save());
  // Taken as plain numbers because the conflict objects go with the window's rows two lines below.
  const int64_t renameId = rename->GetEntityId();
  const int64_t textId = text->GetEntityId();
  m_window.reset();
  Settle();

  // Resumed: every resolution back, the text conflict marked resolved
  // (value 6), the offer 8750 after the first paint declined.
  TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
  Open();
  ASSERT_TRUE(m_window->m_opened);
  std::vector<int32_t> resolutions;
  // The outer loop goes by id, so the results come out as rename and then text, whatever order the
  // merge lists them in. A conflict that is missing leaves the list too short and fails the
  // comparison.
  for (const int64_t id : {renameId, textId}) {
    for (Conflict* c = m_window->GetRows().m_merge.GetFirstConflict(); c != nullptr;
         c = m_window->GetRows().m_merge.GetNextConflict()) {
      if (c->GetEntityId() == id) resolutions.push_back(c->m_resolution);
    }
    m_window->GetRows().m_merge.EndConflictIteration();
  }
  EXPECT_EQ(resolutions, (std::vector<int32_t>{Conflict::kUseResolvedName, Conflict::kMergeContents}));
  EXPECT_EQ(Str(ConflictOfKind(Conflict::kRename)->m_resolvedName), "r1.txt");
  EXPECT_EQ(m_window->GetRows().m_merge.CountUnresolvedConflicts(), 0);
}

// The shell's service builds the window from what the project view gives.
TEST_F(HierarchyMergeViewIntegrationTest, TheShellsServiceFillsTheWindowFromTheRun) {
  ASSERT_TRUE(StartMergeWithConflicts());
  m_view = std::make_unique<CRecordingView>();
  const CProjectMergeRun run = Run();
  const std::unique_ptr<CHierarchyMergeView> window = CreateMergeWindow(m_frame.get(), m_view.get(), run);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->objectName(), QStringLiteral("4076"));
  EXPECT_EQ(window->m_project, m_branch);
  EXPECT_EQ(window->m_baseProject, m_main);
  EXPECT_EQ(window->m_targetProject, m_main);
  EXPECT_EQ(window->m_secondTime, m_labelTime);
  EXPECT_EQ(Str(window->GetStagingFolder()), m_stagingPath);
  EXPECT_EQ(window->m_projectView, m_view.get());
  EXPECT_EQ(Str(window->GetSourceCaption()), "Main 1.x [Merge 1]");
  EXPECT_EQ(Str(window->GetBaseCaption()), "Main [Base]");
  // The window was made but not shown, so nothing has been opened yet.
  EXPECT_EQ(window->m_opened, false);
  EXPECT_EQ(CreateMergeWindow(nullptr, m_view.get(), run), nullptr);
}

// The three names are path parts rather than file names: one contains a separator, one leads to
// the parent folder, one means the folder itself. Each is stored with a valid resolution value, so
// the name is the only reason for RestoreResolutions to leave the conflict open.
TEST_F(HierarchyMergeViewIntegrationTest, AStoredNameThatIsNoEntityNameStaysUnresolved) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  Conflict* rename = ConflictOfKind(Conflict::kRename);
  ASSERT_NE(rename, nullptr);
  CMergeControlEntryHierarchyConflict* stored = ControlFile().FindHierarchyConflict(rename->GetEntityId());
  ASSERT_NE(stored, nullptr);
  for (const char* name : {"a/b", "../x", "."}) {
    SCOPED_TRACE(name);
    stored->m_resolution = Conflict::kUseResolvedName;
    stored->m_resolvedName = Text(name);
    m_window->RestoreResolutions();
    EXPECT_EQ(rename->m_resolution, Conflict::kUnresolved);
  }
}

TEST_F(HierarchyMergeViewIntegrationTest, StagingShowsTheMessageOfEachResult) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  // The rename is resolved first so that the forced results, and not the blocking conflict, decide
  // which message appears.
  ResolveRename("r1.txt");
  struct Case {
    int32_t result;
    bool cancel;
    bool emptyFolder;
    const char* message;
  };
  // Result 4 occurs twice because its message depends on whether a staging folder is set. The last
  // case returns 0, yet must be reported as cancelled: the cancel word wins over a result that
  // says success.
  const Case cases[] = {
      {1, false, false, "There is no data to stage for the merge."},
      {2, false, false, "Unresolved conflicts exist.*"},
      {3, false, false, "Some conflicts could not be resolved in the staging folder."},
      {4, false, true, "No folder has been specified to stage the merged content into."},
      {4, false, false, "An error occurred staging the merged content to '*out'."},
      {5, false, false, "The merge folder '*out' is invalid."},
      {6, false, false, "The target project could not be localized into '*out'."},
      {7, false, false, "The source branch changes could not be applied to the staging folder."},
      {0, true, false, "The staging of the merged content to '*out' has been cancelled."},
  };
  // Each round sets all three inputs again, so nothing carries over from the case before, notably
  // the emptied staging folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    m_window->forcedResult = c.result;
    m_window->cancelWhileStaging = c.cancel;
    m_window->SetStagingFolder(c.emptyFolder ? CCoreString() : Text(m_stagingPath));
    TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
    m_window->StageMerge();
    Settle();
    // Neither the control file nor the window may count the content as staged after any of these
    // results, the cancelled one included.
    EXPECT_FALSE(ControlFile().IsContentStaged());
    EXPECT_FALSE(m_window->m_stagedNow);
    const std::vector<CPromptRecord>& records = TestGuiEnvironment().ScriptedPrompts().Records();
    ASSERT_FALSE(records.empty());
    // The prompt's type combines button, icon and default-button bits. The mask 0xF0 leaves the
    // icon bits, so the comparison does not depend on the buttons.
    EXPECT_EQ(records.back().type & 0xF0u, kMbIconError);
  }
}

// Regression: failure step 8 deleted the staging path whatever it held.
TEST_F(HierarchyMergeViewIntegrationTest, AFailedStagingRemovesOnlyAFolderThatStagingMade) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  ResolveRename("r1.txt");
  namespace fs = std::filesystem;
  // The forced result skips the real staging, so the folder holds exactly what the test puts
  // there.
  m_window->forcedResult = CHierarchyMergeManager::kSourceChangesFailed;
  // A folder of the user's: no marker, a file of its own.
  fs::create_directories(m_stagingPath);
  { std::ofstream(m_stagingPath + "/mine.txt") << "the user's own"; }
  // First round: the folder exists but has no marker, so the failure must be reported and the
  // folder left alone.
  TestGuiEnvironment().ExpectMessageBox("The source branch changes could not be applied*", kIdOk);
  m_window->StageMerge();
  Settle();
  ASSERT_TRUE(fs::exists(m_stagingPath + "/mine.txt"));
  // The content is compared too, as a file of the same name that was emptied or rewritten would
  // pass a mere existence check.
  std::ifstream in(m_stagingPath + "/mine.txt");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the user's own");
  // The folder staging made carries its marker and goes.
  fs::remove(m_stagingPath + "/mine.txt");
  { std::ofstream(m_stagingPath + "/" + CHierarchyMergeManager::kStagingMarkerName) << ""; }
  // Second round with the same failure. The one difference is that the folder now holds the marker
  // instead of the user's file, so the marker is what allows the removal.
  TestGuiEnvironment().ExpectMessageBox("The source branch changes could not be applied*", kIdOk);
  m_window->StageMerge();
  Settle();
  EXPECT_FALSE(fs::exists(m_stagingPath));
}

// Walks through the whole life of a merge: resolve the rename, stage, resolve the text conflict,
// complete, open again. Each stage checks which commands have opened or closed, as these states
// keep the user to that order.
TEST_F(HierarchyMergeViewIntegrationTest, StagedThenResolvedInTheMergeWindowThenHandedToTheProjectView) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  // Before staging: Stage Merge waits for the rename.
  EXPECT_FALSE(StateOf(CHierarchyMergeView::kCommandStageMerge));
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandResolveAllSource));
  ResolveRename("r1.txt");
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandStageMerge));
  // Complete Merge stays closed because resolving the blocking conflicts is not enough; the
  // content has to be staged and its file conflicts resolved as well.
  EXPECT_FALSE(StateOf(CHierarchyMergeView::kCommandCompleteMerge));

  TestGuiEnvironment().ExpectMessageBox(
      "The staging of the merged content to '*out/' completed successfully.*There is one file containing conflicts*",
      kIdOk);
  m_window->StageMerge();
  Settle();
  ASSERT_TRUE(m_window->m_stagedNow);
  EXPECT_TRUE(ControlFile().IsContentStaged());
  // The marker stays in the folder after a successful run. It is what later identifies the folder
  // as one that staging made.
  EXPECT_TRUE(std::filesystem::exists(m_stagingPath + "/" + CHierarchyMergeManager::kStagingMarkerName));
  // Staging is closed because it has been done, and completing is closed because file0.txt still
  // has an unresolved text conflict.
  EXPECT_FALSE(StateOf(CHierarchyMergeView::kCommandStageMerge));
  EXPECT_FALSE(StateOf(CHierarchyMergeView::kCommandCompleteMerge));
  (void)SaveScreenshot(*m_window, "after-staging");

  // The text file: Edit Merged File open, the rename row's Resolve closed.
  ASSERT_NE(Select("file0.txt"), nullptr);
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandEditMergedFile));
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandRemergeFile));
  const CCoreString merged = m_window->GetMergedFilePath(m_window->GetFirstPane().GetSelected());
  EXPECT_TRUE(std::filesystem::exists(Str(merged))) << Str(merged);

  // Once staged, a double click and Show Differences edit the merged file.
  int opened = 0;
  // One dialog is scripted for each of the two ways in. Both are closed without resolving
  // anything, so the conflict is still open for the steps that follow.
  for (int i = 0; i < 2; ++i) {
    TestGuiEnvironment().ExpectDialog("4054", [&](QDialog& dialog) {
      ++opened;
      dialog.close();
    });
  }
  Entry* row = m_window->GetFirstPane().GetSelected();
  m_window->OnRowDoubleClicked(m_window->GetFirstPane(), row);
  Settle();
  (void)m_window->ShowSelectedDifferences();
  Settle();
  EXPECT_EQ(opened, 2);

  // Edit Merged File opens the text merge window over the merged file; its
  // conflict is resolved and saved there, then the window closes.
  Row* base = Named(m_window->GetRows().m_sourceRows.GetFirstRoots(), "file0.txt");
  // The row comes from the first roots, the base side, whose ids are used to find the file's
  // record in the control file.
  ASSERT_NE(base, nullptr);
  bool shown = false;
  // The handler runs while EditMergedFile or Settle is working, so the locals it captures by
  // reference are still alive. It resolves and saves before it closes, because the window takes
  // the file's conflict state over when the dialog closes.
  TestGuiEnvironment().ExpectDialog("4054", [&](QDialog& dialog) {
    shown = true;
    // The record is looked up by the origin id first and by the row's own entity id second, so it
    // is found under whichever of the two it was stored.
    CMergeControlFileEntry* entry = ControlFile().FindFileEntry(base->m_originId);
    if (entry == nullptr) entry = ControlFile().FindFileEntry(base->m_entityId);
    ASSERT_NE(entry, nullptr);
    entry->ResolveAllConflicts();
    ASSERT_TRUE(ControlFile().Save());
    dialog.close();
  });
  m_window->EditMergedFile();
  Settle();
  EXPECT_TRUE(shown);
  Conflict* text = ConflictOfKind(Conflict::kUnbasedFile);
  ASSERT_NE(text, nullptr);
  // The test never set this resolution itself. It follows from the file's records, and the next
  // line shows that it reached the control file too.
  EXPECT_EQ(text->m_resolution, Conflict::kMergeContents);
  EXPECT_EQ(ControlFile().FindHierarchyConflict(text->GetEntityId())->m_resolution, Conflict::kMergeContents);
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandCompleteMerge));

  // Complete Merge asks, closes and queues 6052 to the project view.
  TestGuiEnvironment().ExpectMessageBox("The Project Merge View will be closed to perform the complete merge.*",
                                        kIdYes);
  m_window->CompleteMerge();
  // The command to the project view is queued, so the counter moves only when events run.
  Settle();
  EXPECT_FALSE(m_window->isVisible());
  EXPECT_EQ(m_view->completions, 1);

  // Opened again, the merge resumes staged with nothing left to resolve.
  m_window.reset();
  Settle();
  // No prompt is scripted for this opening: the merge is staged and nothing is unresolved, so
  // neither the conflict count nor the offer to stage is due.
  Open();
  ASSERT_TRUE(m_window->m_opened);
  EXPECT_TRUE(m_window->IsContentStaged());
  EXPECT_EQ(m_window->GetRows().m_merge.CountUnresolvedConflicts(), 0);
  EXPECT_EQ(Str(ConflictOfKind(Conflict::kRename)->m_resolvedName), "r1.txt");
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandCompleteMerge));
}

TEST_F(HierarchyMergeViewIntegrationTest, RemergeAsksWithNoAsDefaultAndOpensTheFileConflictAgain) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  ResolveRename("r1.txt");
  TestGuiEnvironment().ExpectMessageBox("The staging of the merged content*", kIdOk);
  m_window->StageMerge();
  Settle();
  ASSERT_NE(Select("file0.txt"), nullptr);
  Conflict* text = ConflictOfKind(Conflict::kUnbasedFile);
  ASSERT_NE(text, nullptr);
  // Marked resolved by hand so that both answers leave a visible trace: No must keep this value,
  // Yes must set it back to unresolved.
  ASSERT_TRUE(text->SetUnbasedResolution(Conflict::kMergeContents));

  TestGuiEnvironment().ExpectMessageBox("Performing a remerge*'file0.txt'?", kIdNo);
  m_window->RemergeFile();
  Settle();
  EXPECT_EQ(text->m_resolution, Conflict::kMergeContents);
  const std::vector<CPromptRecord>& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_FALSE(records.empty());
  // The second button is No, so pressing Enter does not throw away the merged file. The flag is
  // masked out because the type also holds icon and button bits.
  EXPECT_EQ(records.back().type & kMbDefButton2, kMbDefButton2);

  // Regression: the file was deleted and never merged again (8334).
  const std::string merged = m_stagingPath + "/file0.txt";
  { std::ofstream(merged, std::ios::trunc) << "edited by the user\n"; }
  // The same question again, now answered Yes, with a user's edit in the file that the new merge
  // has to replace.
  TestGuiEnvironment().ExpectMessageBox("Performing a remerge*'file0.txt'?", kIdYes);
  m_window->RemergeFile();
  Settle();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Three checks together: the file exists, it no longer holds the edit, and it is not empty. A
  // remerge that merely deleted or truncated the file fails one of them.
  ASSERT_TRUE(std::filesystem::exists(merged));
  std::ifstream in(merged);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content, "edited by the user\n");
  EXPECT_FALSE(content.empty());
  // The new merge brings the text conflict back, so both the window's conflict and the stored
  // entry have to be open again.
  EXPECT_EQ(text->m_resolution, Conflict::kUnresolved);
  EXPECT_EQ(ControlFile().FindHierarchyConflict(text->GetEntityId())->m_resolution, Conflict::kUnresolved);
}

// With false, only the branch changes file0.txt, so there is nothing to resolve. Opening then
// leads from the offer, answered Yes, straight through staging to the success message, which here
// has no sentence about files with conflicts.
TEST_F(HierarchyMergeViewIntegrationTest, AMergeWithoutConflictsOffersStagingAfterTheFirstPaint) {
  ASSERT_TRUE(StartMergeWithConflicts(false));
  TestGuiEnvironment().ExpectMessageBox("There are no project hierarchy conflicts involved in the merge*", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("The staging of the merged content to '*out/' completed successfully.", kIdOk);
  Open();
  Settle();
  EXPECT_TRUE(m_window->m_firstPaintDone);
  EXPECT_TRUE(m_window->m_stagedNow);
  // Goes through the recorded prompts to make sure that the wording about blocking conflicts was
  // not shown on the way.
  for (const CPromptRecord& record : TestGuiEnvironment().ScriptedPrompts().Records()) {
    EXPECT_FALSE(record.text.contains(QStringLiteral("must be resolved before the merged")))
        << record.text.toStdString();
  }
}

TEST_F(HierarchyMergeViewIntegrationTest, CommandStatesFollowTheRowAndTheMerge) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  Open();
  struct Case {
    const char* step;
    const char* row;
    bool edit;
    bool remerge;
    bool resolve;
    bool complete;
    bool stage;
    bool nextUnresolved;
  };
  // Selects the row first, since editing, remerging and resolving depend on it, while staging,
  // completing and the next unresolved conflict depend on the merge as a whole. The values in each
  // call follow the field order: edit, remerge, resolve, complete, stage, next unresolved.
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.step);
    ASSERT_NE(Select(c.row), nullptr);
    EXPECT_EQ(StateOf(CHierarchyMergeView::kCommandEditMergedFile), c.edit);
    EXPECT_EQ(StateOf(CHierarchyMergeView::kCommandRemergeFile), c.remerge);
    EXPECT_EQ(StateOf(CHierarchyMergeView::kCommandResolveConflict), c.resolve);
    EXPECT_EQ(StateOf(CHierarchyMergeView::kCommandCompleteMerge), c.complete);
    EXPECT_EQ(StateOf(CHierarchyMergeView::kCommandStageMerge), c.stage);
    EXPECT_EQ(StateOf(CHierarchyMergeView::kCommandNextUnresolved), c.nextUnresolved);
  };
  check({"open rename, before staging", "b1.txt", false, false, true, false, false, true});
  // The text conflict cannot be resolved yet, because its merged file exists only after staging.
  check({"text conflict, before staging", "file0.txt", false, false, false, false, false, true});
  ResolveRename("r1.txt");
  // A resolved rename can still be changed as long as nothing is staged, so Resolve stays open.
  // Stage opens because no blocking conflict is left, and the open text conflict keeps Next
  // Unresolved available.
  check({"rename resolved, before staging", "b1.txt", false, false, true, false, true, true});
  TestGuiEnvironment().ExpectMessageBox("The staging of the merged content*", kIdOk);
  m_window->StageMerge();
  Settle();
  // After staging the name has been used, so the rename can no longer be changed. On the next row
  // the text conflict has gone the other way and is now open for editing, remerging and resolving.
  check({"renamed row, staged", "b1.txt", false, false, false, false, false, true});
  check({"text conflict, staged", "file0.txt", true, true, true, false, false, true});
  Conflict* text = ConflictOfKind(Conflict::kUnbasedFile);
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->SetUnbasedResolution(Conflict::kMergeContents));
  // Setting the resolution changes the conflict alone; this call brings the rows that show it up
  // to date before the states are read.
  m_window->GetRows().RefreshConflictRows(text);
  check({"text resolved, staged", "file0.txt", true, true, false, true, false, false});
  // Resolve All needs a conflict that blocks.
  EXPECT_FALSE(StateOf(CHierarchyMergeView::kCommandResolveAllTarget));
}

TEST_F(HierarchyMergeViewIntegrationTest, ResolveAllTakesEachConflictsSideAndReportsRenamesThatCannotBeUsed) {
  // Two conflicts block this time, the rename of file1.txt and the deletion of file2.txt. The text
  // conflict in file0.txt is counted in the total but not among those two.
  ASSERT_TRUE(StartMergeWithConflicts(true, true));
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 2 must be resolved*", kIdOk);
  Open();
  Conflict* deletion = ConflictOfKind(Conflict::kDeletion);
  Conflict* rename = ConflictOfKind(Conflict::kRename);
  ASSERT_NE(deletion, nullptr);
  ASSERT_NE(rename, nullptr);
  // Main is the target and made the deletion, so the source's version of this conflict is the
  // change and the target's is the deletion.
  ASSERT_FALSE(deletion->IsSourceDeletion());
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandResolveAllTarget));

  // The target's version: Main's deletion is kept (1); the target name is
  // taken, so the rename stays open and 8421 says so.
  m_window->namesUsable = false;
  TestGuiEnvironment().ExpectMessageBox(
      "Are you sure you want to replace all unresolved hierarchy conflicts with "
      "their target contributions?",
      kIdYes);
  TestGuiEnvironment().ExpectMessageBox("One or more rename conflicts could not be resolved using the target version.",
                                        kIdOk);
  m_window->ResolveAllConflicts(false);
  Settle();
  const std::vector<CPromptRecord>& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_GE(records.size(), 2u);
  // The question is the last prompt but one, as the report on renames came after it. With three
  // records, the opening message, the question and the report, the index is 1.
  EXPECT_EQ(records[records.size() - 2].type & kMbDefButton2, kMbDefButton2);
  EXPECT_EQ(deletion->m_resolution, Conflict::kKeepDeletion);
  EXPECT_EQ(ControlFile().FindHierarchyConflict(deletion->GetEntityId())->m_resolution, Conflict::kKeepDeletion);
  EXPECT_EQ(rename->m_resolution, Conflict::kUnresolved);

  // The source's version: the branch's change is kept (2), the rename
  // takes the source's name; then staging is offered.
  deletion->m_resolution = Conflict::kUnresolved;
  // The deletion was reopened by hand just before, since Resolve All replaces unresolved conflicts
  // and would pass over one that already has a choice.
  m_window->GetRows().RefreshConflictRows(deletion);
  m_window->namesUsable = true;
  TestGuiEnvironment().ExpectMessageBox("Are you sure *their source contributions?", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
  m_window->ResolveAllConflicts(true);
  Settle();
  EXPECT_EQ(deletion->m_resolution, Conflict::kKeepChange);
  EXPECT_EQ(rename->m_resolution, Conflict::kUseResolvedName);
  // The name on the branch, which is the source's contribution. Main's name would be m1.txt.
  EXPECT_EQ(Str(rename->m_resolvedName), "b1.txt");
  EXPECT_EQ(Str(ControlFile().FindHierarchyConflict(rename->GetEntityId())->m_resolvedName), "b1.txt");
}

// The rename through its real dialog, as the user resolves it.
class CDialogMergeView final : public CHierarchyMergeView {
 public:
  explicit CDialogMergeView(QWidget* parent) : CHierarchyMergeView(parent) {}
  // The dialog, the name check and staging are left to the base class, unlike in CTestMergeView.
  [[nodiscard]] bool IsConnectedToServer() const override { return true; }
};

TEST_F(HierarchyMergeViewIntegrationTest, TheRenameDialogResolvesTheConflictAndTheChoiceIsWritten) {
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which 1 must be resolved*", kIdOk);
  // Open would build a CTestMergeView, so the window is set up here by hand. As a local it is
  // destroyed at the end of the test, before TearDown drops the view and the frame it points to.
  auto window = std::make_unique<CDialogMergeView>(m_frame.get());
  window->m_mainFrame = m_frame.get();
  window->m_dataManager = m_client.get();
  window->m_project = m_branch;
  window->m_baseProject = m_main;
  window->m_targetProject = m_main;
  window->m_secondTime = m_labelTime;
  window->SetStagingFolder(Text(m_stagingPath));
  m_view = std::make_unique<CRecordingView>();
  window->m_projectView = m_view.get();
  window->resize(1200, 760);
  window->show();
  Settle();
  ASSERT_TRUE(window->m_opened);
  Row* source = Named(window->GetRows().m_sourceRows.GetSecondRoots(), "b1.txt");
  ASSERT_NE(source, nullptr);
  Entry* entry = window->GetFirstPane().FindEntry(source->m_rowNumber);
  ASSERT_NE(entry, nullptr);
  window->RevealRow(entry);
  Settle();
  // The cast relies on the dialog number having selected the rename dialog. OK is clicked with no
  // other input, so the choice the dialog starts with has to be a usable one.
  TestGuiEnvironment().ExpectDialog("4080", [](QDialog& shown) {
    auto& dialog = static_cast<CHierarchyResolveRenameConflictDialog&>(shown);
    (void)SaveScreenshot(dialog, "rename-dialog");
    dialog.OkButton().click();
  });
  TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
  window->ResolveConflict();
  Settle();
  Conflict* rename = source->FindConflictOfKind(Conflict::kRename);
  ASSERT_NE(rename, nullptr);
  EXPECT_EQ(rename->m_resolution, Conflict::kUseResolvedName);
  const CMergeControlEntryHierarchyConflict* stored = ControlFile().FindHierarchyConflict(rename->GetEntityId());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->m_resolution, Conflict::kUseResolvedName);
  // The stored name is compared with the window's and not with a fixed text, so the test does not
  // depend on which name the dialog proposes. The next check rules out that both are empty.
  EXPECT_EQ(Str(stored->m_resolvedName), Str(rename->m_resolvedName));
  EXPECT_FALSE(rename->m_resolvedName.IsEmpty());
}

TEST_F(HierarchyMergeViewIntegrationTest, ReaddedEntitiesAreAskedAboutFirst) {
  struct Case {
    int answer;
    bool opened;
  };
  ASSERT_TRUE(StartMergeWithConflicts(false, true));
  // Main added file2.txt back after its deletion.
  ASSERT_NE(Add(m_main, "file2.txt", "added back\n"), nullptr);
  // Both answers are tried on the same merge. No comes first: the refused opening has to leave the
  // merge in a state from which the second opening can succeed.
  for (const Case c : {Case{kIdNo, false}, Case{kIdYes, true}}) {
    SCOPED_TRACE(c.answer);
    TestGuiEnvironment().ExpectMessageBox("One or more files or projects have been deleted from the target branch*",
                                          c.answer);
    // After Yes the re-added file's conflict is resolved during the opening, so no blocking
    // conflict remains and the offer to stage follows.
    if (c.opened) TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
    Open();
    EXPECT_EQ(m_window->m_opened, c.opened);
    EXPECT_EQ(m_window->isVisible(), c.opened);
    if (!c.opened) continue;
    Conflict* deletion = ConflictOfKind(Conflict::kDeletion);
    ASSERT_NE(deletion, nullptr);
    EXPECT_NE(deletion->m_readded, 0);
    EXPECT_EQ(deletion->m_resolution, Conflict::kKeepDeletion);
    // A second object loads the file from disk. ControlFile() would return the copy in memory,
    // which could hold the resolution without its ever having been saved.
    CMergeControlFile saved;
    saved.SetFilePath(ControlFile().GetFilePath());
    ASSERT_TRUE(saved.Load());
    ASSERT_NE(saved.FindHierarchyConflict(deletion->GetEntityId()), nullptr);
    EXPECT_EQ(saved.FindHierarchyConflict(deletion->GetEntityId())->m_resolution, Conflict::kKeepDeletion);
  }
}

// Regression: Remerge deleted the merged path of an unresolved rename,
// a folder and a name that may leave the staging folder.
TEST_F(HierarchyMergeViewIntegrationTest, RemergeTouchesNothingOutsideTheStagingFolder) {
  // Gives file0.txt a rename on both sides on top of its text change, so more than one rename
  // exists and the number of blocking conflicts is left open in the pattern.
  m_renameFile0 = true;
  ASSERT_TRUE(StartMergeWithConflicts());
  TestGuiEnvironment().ExpectMessageBox("There are * conflicts of which * must be resolved*", kIdOk);
  Open();
  Entry* entry = SelectConflictRow(Conflict::kRename);
  ASSERT_NE(entry, nullptr);
  Conflict* first = entry->m_row->GetFirstConflict();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->m_kind, Conflict::kRename);
  // Makes sure that the selected row is one with changed content and not merely a renamed one,
  // because the remerge is to be tried on a file that has something to merge.
  ASSERT_EQ(entry->m_row->m_rowKind, Row::RowChanged);
  // A file beside the staging folder that the escaping name reaches.
  const std::string outside = m_staging.PathOf("victim.txt");
  ASSERT_TRUE(WriteAll(outside, Of("keep me")));
  // Written straight into the conflict, past the check that a dialog would make on the name.
  first->m_resolvedName = Text("../victim.txt");
  const CCoreString merged = m_window->GetMergedFilePath(entry);
  // The path goes through out/../victim.txt, which is the file beside the staging folder.
  // weakly_canonical removes the detour and also accepts parts that do not exist, as the staging
  // folder has not been made yet.
  ASSERT_EQ(std::filesystem::weakly_canonical(Str(merged)), std::filesystem::weakly_canonical(outside));
  // The question is answered Yes, so it is the remerge itself that has to refuse, not the user.
  TestGuiEnvironment().ExpectMessageBox("Performing a remerge*", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("An error occurred remerging the file *", kIdOk);
  m_window->RemergeFile();
  Settle();
  EXPECT_EQ(ReadAll(outside), Of("keep me")) << Str(merged);
}

TEST_F(HierarchyMergeViewIntegrationTest, ABinaryFileIsResolvedInItsDialogAndNeverEditedAsAMergedFile) {
  // The length is given because the text begins with a zero byte and would otherwise be read as
  // empty: four escaped bytes, a space, six letters and a final zero byte make 12. The space also
  // ends the escape before it, which would otherwise take in the letter b.
  const std::string binary("\x00\x01\x02\xff binary\x00", 12);
  // Added before the merge is started, so the file is under label R1 and exists on both sides.
  ASSERT_NE(Add(m_main, "data.bin", binary + "base"), nullptr);
  // Both sides change the binary file after the branch.
  m_beforeLabel = [&] {
    // The hook runs once the branch exists and its files are in place, so m_branch is set by then.
    CFileEntity* onBranch = m_branch->FindFileByName(Text("data.bin"), true);
    CFileEntity* onMain = m_main->FindFileByName(Text("data.bin"), true);
    return onBranch != nullptr && onMain != nullptr && Change(onBranch, binary + "branch") &&
           Change(onMain, binary + "main");
  };
  ASSERT_TRUE(StartMergeWithConflicts(false));
  // The binary conflict does not block: the offer comes, declined.
  TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
  Open();
  ASSERT_TRUE(m_window->m_opened);
  Entry* entry = Select("data.bin");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->HasConflict());
  // Open before staging, unlike for a text conflict: the choice here is between whole versions and
  // needs no merged file.
  EXPECT_TRUE(StateOf(CHierarchyMergeView::kCommandResolveConflict));
  // Resolve Conflict runs the binary dialog; its choice marks the file's
  // records resolved.
  m_window->dialogValue = Conflict::kKeepTarget;
  TestGuiEnvironment().ExpectMessageBox("All project hierarchy conflicts have been resolved*", kIdNo);
  m_window->ResolveConflict();
  Settle();
  // A binary conflict has the same kind as a text conflict. What differs is that it is settled
  // through this dialog instead of the merge window.
  ASSERT_EQ(m_window->dialogKinds, (std::vector<int32_t>{Conflict::kUnbasedFile}));
  Conflict* conflict = entry->m_row->FindConflictOfKind(Conflict::kUnbasedFile);
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->m_resolution, Conflict::kKeepTarget);
  EXPECT_EQ(ControlFile().FindHierarchyConflict(conflict->GetEntityId())->m_resolution, Conflict::kKeepTarget);

  TestGuiEnvironment().ExpectMessageBox("The staging of the merged content*", kIdOk);
  m_window->StageMerge();
  Settle();
  ASSERT_TRUE(m_window->m_stagedNow);
  ASSERT_NE(Select("data.bin"), nullptr);
  // Closed although the content is staged, the state in which a text file's row would allow
  // editing.
  EXPECT_FALSE(StateOf(CHierarchyMergeView::kCommandEditMergedFile));
  TestGuiEnvironment().ExpectMessageBox("'data.bin' is a binary file and cannot be shown in a comparison.", kIdOk);
  // Called directly, past the disabled command, so the method's own refusal is covered as well.
  m_window->EditMergedFile();
  Settle();
}

}  // namespace
