// The project merge window's staging through the three servers
// (CTestServerSide, child processes on 127.0.0.1): a 1,000-file project and
// its maintenance branch, 100 files changed on both sides in different
// lines, the merge of the branch started. WindowStage: Stage Merge in the
// window, from the command to the success message (progress box, the
// control file's saves and the redraws included), beside StageMergeDirect:
// StageMerge of the same merge called directly into a folder of its own.
// Goal: WindowStage within 1.1 times StageMergeDirect.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlFile.h"
#include "client/treeimagecompare/HierarchyMergeView.h"
#include "client/treeimagecompare/HierarchyMergeViewStrings.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiResources.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The changed files are every tenth one, so kChanged times 10 must not exceed kFiles: the last
// index is 99 * 10 = 990. A larger kChanged would look for files that were never written.
constexpr int kFiles = 1000;
constexpr int kChanged = 100;
constexpr int kLines = 20;

std::string NameOf(int index) { return "file" + std::to_string(index) + ".txt"; }

std::string TextOf(int salt, int changedLine) {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += i == changedLine ? "changed line of file " + std::to_string(salt) + "\n"
                             : "line " + std::to_string(i) + " of file " + std::to_string(salt) + "\n";
  }
  return text;
}

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The benchmark hands the window its data manager directly and logs nobody in through the frame,
// so the answer about the connection is fixed here.
class CConnectedMergeView final : public CHierarchyMergeView {
 public:
  explicit CConnectedMergeView(QWidget* parent) : CHierarchyMergeView(parent) {}
  [[nodiscard]] bool IsConnectedToServer() const override { return true; }
};

class CRig {
 public:
  // Built on the first call and shared by both benchmarks, so the servers, the trees and the
  // started merge are made once per run.
  static CRig& Get() {
    static CRig rig;
    return rig;
  }
  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }
  CDataManager& Client() { return *m_client; }
  CProjectEntity* Main() { return m_main; }
  CProjectEntity* Branch() { return m_branch; }
  QVFileTime LabelTime() const { return m_labelTime; }
  const std::string& Folder() const { return m_folderPath; }

 private:
  // Each step needs the ones before it, and the first failure ends the constructor with m_ready
  // false and the reason in m_problem, which Ready passes on to the benchmark.
  CRig() {
    // Folder and file names are appended to this path without a separator, as in m_folderPath +
    // "Main", so it has to end in one for them to lie inside the temporary folder.
    m_folderPath = m_folder.GetPath();
    if (!m_side.IsReady() || CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "the servers are not there";
      return;
    }
    if (m_side.AddUser("writer", "Writer", "pw") == -1 || m_side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 ||
        !m_side.Start()) {
      m_problem = m_side.GetProblem();
      return;
    }
    m_client = LogInClient(m_side.GetClientPort(), "writer", "pw", m_cache.GetPath());
    if (m_client == nullptr) {
      m_problem = "a client could not log in";
      return;
    }
    // Merge data goes to a temporary folder of the rig's own, set before the index is loaded and
    // before MakeTrees starts the merge.
    m_client->SetMergeDataFolder(m_mergeData.GetPathString());
    m_client->LoadMergeIndex();
    m_ready = MakeTrees();
    // MakeTrees reports failure by its result alone, so the text is supplied here.
    if (!m_ready && m_problem.empty()) m_problem = "the trees or the merge could not be made";
  }

  // Writes and adds the main tree, branches it at the label R1, checks in changes on both sides
  // and starts the merge of the branch back into the main project. The first failing step returns
  // false and leaves the rest undone.
  bool MakeTrees() {
    const std::string folder = m_folderPath + "Main";
    bool written = CreateFolderPath(Text(folder));
    for (int i = 0; written && i < kFiles; ++i) written = WriteAll(folder + "/" + NameOf(i), Of(TextOf(i, -1)));
    CAddFolderToProjectParameters parameters;
    parameters.folder = Text(folder);
    parameters.patterns = "*.*";
    parameters.targetProject = nullptr;
    // The counts are compared with kFiles here and again after the add, so a partly written or
    // partly added tree ends the setup instead of giving a figure for less work.
    if (!written || parameters.ScanFolder() != kFiles || !parameters.StartTreeWalk()) return false;
    m_main = m_client->AddFolderTree(&parameters);
    if (m_main == nullptr || parameters.addedFiles != kFiles) return false;
    m_main->SetAndStoreWorkingFolder(Text(folder));
    int32_t result = -1;
    CCreateBranchParameters branch;
    branch.sourceProject = m_main;
    branch.branchLabel = m_main->CreateLabel(Text("R1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    branch.name = "Main 1.x";
    branch.labelName = "Branched";
    if (branch.branchLabel == nullptr || m_client->CreateMaintenanceBranch(&branch) != 0) return false;
    m_branch = m_client->FindProjectById(branch.newProjectId);
    if (m_branch == nullptr || !m_branch->SetAndStoreWorkingFolder(Text(m_folderPath + "Branch")) ||
        m_branch->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) {
      return false;
    }
    // Both sides change the same files, in lines apart: merged without a
    // conflict.
    for (int i = 0; i < kChanged; ++i) {
      for (auto [project, line] : {std::pair{m_branch, 0}, std::pair{m_main, kLines - 1}}) {
        CFileEntity* file = project->FindFileByName(Text(NameOf(i * 10)), true);
        if (file == nullptr || file->CheckOut(true, false) != 0 ||
            !WriteAll(file->GetWorkingFilePath().GetBuffer(), Of(TextOf(i * 10, line))) ||
            !file->CheckIn(Text("changed"), false)) {
          return false;
        }
      }
    }
    // The label is made after the last check-in, so its time lies behind all the branch's changes.
    // The window later gets that same time as m_secondTime.
    CLabelEntity* label = m_branch->CreateLabel(Text("M1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    if (label == nullptr) return false;
    m_labelTime = label->time;
    return m_client->StartMerge(m_branch, m_main, label, 0) == 0;
  }

  // Members are destroyed in reverse order: the client goes before the servers it is logged in to,
  // and both go before the temporary folders. m_userFolder must precede m_userData, which takes
  // its path.
  CTemporaryFolder m_userFolder{"merge-view-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_folder{"merge-view-bench-work"};
  CTemporaryFolder m_cache{"merge-view-bench-cache"};
  CTemporaryFolder m_mergeData{"merge-view-bench-data"};
  CTestServerSide m_side;
  std::unique_ptr<CDataManager> m_client;
  CProjectEntity* m_main = nullptr;
  CProjectEntity* m_branch = nullptr;
  QVFileTime m_labelTime = 0;
  std::string m_folderPath;
  bool m_ready = false;
  std::string m_problem;
};

// The first call builds the rig. The benchmarks call it ahead of their loops, so that the setup is
// not timed.
bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

// Made on the first call and kept for the rest of the process. The application comes first, then
// resources and strings, and the environment is installed last, before any window exists.
CTestGuiEnvironment& Environment() {
  static CTestGuiEnvironment* environment = [] {
    EnsureGuiTestApplication();
    RegisterGuiResources();
    AddClientStrings(kHierarchyMergeViewStrings);
    AddClientStrings(kHierarchyViewStrings);
    RegisterClientStrings();
    auto* made = new CTestGuiEnvironment();
    SetGuiEnvironment(made);
    return made;
  }();
  return *environment;
}

// Handling events can queue work and running that work can post new events, so the two alternate
// until a round finds nothing pending.
void Settle(CTestGuiEnvironment& environment) {
  do {
    QApplication::processEvents();
  } while (environment.RunPending() > 0);
}

void BM_WindowStage(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  CTestGuiEnvironment& environment = Environment();
  CClientWindowFactory factory;
  CMainFrame frame(&factory);
  CBaseView projectView;
  for (auto _ : state) {
    // Creating, filling and opening the window stays off the clock. Each iteration gets a new
    // window, so none starts with an earlier one's staging state.
    state.PauseTiming();
    CConnectedMergeView window(&frame);
    window.m_mainFrame = &frame;
    window.m_dataManager = &rig.Client();
    window.m_project = rig.Branch();
    // The branch is merged back into the project it came from, so base and target are the same
    // project.
    window.m_baseProject = rig.Main();
    window.m_targetProject = rig.Main();
    window.m_secondTime = rig.LabelTime();
    window.SetStagingFolder(Text(rig.Folder() + "WindowStaging"));
    window.m_projectView = &projectView;
    window.resize(1000, 700);
    // The answer is registered before show, because the prompt comes up while the window opens and
    // no user is there to reply.
    environment.ExpectMessageBox("There are no project hierarchy conflicts*", kIdNo);
    window.show();
    Settle(environment);
    if (!window.m_opened) {
      state.SkipWithError("the merge window did not open");
      return;
    }
    // Registered while the timer is still stopped; the message itself appears during the timed
    // part.
    environment.ExpectMessageBox("The staging of the merged content to '*' completed successfully.", kIdOk);
    state.ResumeTiming();
    window.StageMerge();
    // Part of the measured time: it runs whatever StageMerge left pending, up to the success
    // message.
    Settle(environment);
    state.PauseTiming();
    if (!window.m_stagedNow) {
      state.SkipWithError("staging failed");
      return;
    }
    // The library expects a running timer when the loop goes on to its next check.
    state.ResumeTiming();
  }
}

// The anchor: computing the merge and creating the control file are done with the timer paused, so
// that StageMerge alone is measured. Its staging folder differs from the window's, so neither run
// finds the other's files.
void BM_StageMergeDirect(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  for (auto _ : state) {
    state.PauseTiming();
    CHierarchyMergeManager merge;
    merge.m_stagingFolder = Text(rig.Folder() + "DirectStaging");
    CMergeControlFile control;
    control.SetFilePath(Text(rig.Folder() + "direct.dat"));
    // The order matters: RunHierarchyMerge fills merge, and the control file is then created from
    // that result.
    if (!rig.Client().GetServerInterface().RunHierarchyMerge(rig.Branch(), &merge) ||
        !control.CreateFromProjectMerge(merge)) {
      state.SkipWithError("the merge could not run");
      return;
    }
    state.ResumeTiming();
    if (merge.StageMerge(&control) != CHierarchyMergeManager::kStaged) {
      state.SkipWithError("staging failed");
      return;
    }
  }
}

}  // namespace

// Real time is used because CPU time of this process would leave out the waiting for the server
// processes. One iteration each means that no run stages over the files of an earlier one.
BENCHMARK(BM_StageMergeDirect)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStage)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
