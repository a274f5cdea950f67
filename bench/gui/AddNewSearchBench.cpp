// The add-new search through the three servers: a working-folder tree of
// 10,000 files in 1,000 folders, 9,000 of the files already in the
// repository (900 projects of 10 files each, made untimed through the bare
// requests of CClientDataServerInterface), and 100 new folders of 10 new
// files. Beside the anchor of the same run:
// - Search_Dialog: the dialog's Search until the tree is filled (1,000 new
//   files in 100 folders), the projects already loaded.
// - SearchLoading_Dialog: the same with the projects unloaded first, so
//   that the search loads all 900 from the data server.
// - PlainWalk: the same tree walked with FindFilesInFolder and
//   FindSubfolders alone.
// Goal: Search_Dialog within 3x of PlainWalk.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <fstream>
#include <memory>
#include <string>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/AddNewDialog.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreList.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int kKnownProjects = 900;
constexpr int kNewFolders = 100;
constexpr int kFilesPerFolder = 10;
constexpr const char* kPassword = "bench password";

std::string FileName(int i) { return "file" + std::to_string(i) + ".txt"; }
std::string ProjectName(int i) { return "p" + std::to_string(i); }

class CRig;
std::unique_ptr<CRig>& RigSlot() {
  static std::unique_ptr<CRig> s_rig;
  return s_rig;
}

class CRig {
 public:
  static CRig& Get() {
    if (RigSlot() == nullptr) RigSlot().reset(new CRig());
    return *RigSlot();
  }
  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }
  [[nodiscard]] CMainFrame& Frame() { return *m_frame; }
  [[nodiscard]] CProjectEntity* Target() const { return m_target; }
  // With its trailing '/'.
  [[nodiscard]] const std::string& Work() const { return m_work.GetPath(); }

 private:
  CRig() {
    EnsureGuiTestApplication();
    if (!m_side.IsReady() || CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "the servers are not there";
      return;
    }
    m_database = m_side.AddDatabase("Bench", ETestDatabase::kEmpty);
    if (m_side.AddUser("alice", "Alice", kPassword) == -1 || m_database == -1 || !m_side.Start() ||
        !m_watch.Start(m_side) || !WaitUntilTheSideOffers(m_side, m_watch, "alice", kPassword, 1)) {
      m_problem = "the servers did not start: " + m_side.GetProblem();
      return;
    }
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    {
      std::unique_ptr<CDataManager> writer = LogInClient(m_side.GetClientPort(), "alice", kPassword, m_writerCache.GetPath());
      if (writer == nullptr || !writer->SelectDatabase(m_database)) {
        m_problem = "the writer could not log in";
        return;
      }
      const bool built = Build(*writer);
      (void)writer->Disconnect();
      if (!built) return;
    }
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>();
    CClientDataManager& manager = m_frame->GetDataManager();
    if (!manager.SetServerAddress("127.0.0.1") || !manager.SetServerPort(m_side.GetClientPort()) ||
        !manager.Connect() || manager.LogIn("alice", kPassword) != 0 || !manager.SynchronizeAfterConnect() ||
        !manager.SelectDatabase(m_database)) {
      m_problem = "alice could not log in";
      return;
    }
    m_target = manager.FindProjectInCurrentDatabase(m_rootId);
    if (m_target == nullptr || !m_target->SetAndStoreWorkingFolder(CCoreString(Work().c_str()))) {
      m_problem = "no target project";
      return;
    }
    Load();
    m_ready = true;
  }
  friend std::default_delete<CRig>;
  friend void RunSearch(benchmark::State& state, bool unloadFirst);

  // Every project of the tree loaded, as a search after the first finds it.
  void Load() {
    (void)m_target->EnsureLoaded();
    for (const auto& child : m_target->GetSubprojects()) (void)child->EnsureLoaded();
  }
  ~CRig() {
    if (m_frame != nullptr) {
      GuiEnvironment().Requests().Shutdown();
      (void)m_frame->GetDataManager().Disconnect();
    }
    m_frame.reset();
    (void)m_side.Stop();
  }

  void WriteFiles(const std::string& folder) {
    (void)QDir().mkpath(QString::fromStdString(folder));
    for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(folder + "/" + FileName(i)) << "text " << i << "\n";
  }

  // The repository side with bare requests, the working folders on disk.
  bool Build(CDataManager& manager) {
    CClientDataServerInterface& server = manager.GetServerInterface();
    const int64_t database = manager.GetDatabaseId();
    CProjectEntity root;
    root.name = "Bench";
    root.creationTime = PlatformGetSystemFileTime();
    if (server.CreateProjectUnderParent(database, &root) != 0) {
      m_problem = "no root project";
      return false;
    }
    m_rootId = root.GetEntityId();
    const auto addFiles = [&](CProjectEntity& project) {
      for (int i = 0; i < kFilesPerFolder; ++i) {
        CFileEntity file;
        file.project = &project;
        file.name = FileName(i).c_str();
        if (server.AddFile(database, &file) != 0) return false;
      }
      return true;
    };
    if (!addFiles(root)) {
      m_problem = "no root files";
      return false;
    }
    WriteFiles(Work());
    for (int p = 1; p < kKnownProjects; ++p) {
      CProjectEntity child;
      child.name = ProjectName(p).c_str();
      child.creationTime = root.creationTime;
      child.parent = &root;
      const bool made = server.CreateProjectUnderParent(database, &child) == 0 && addFiles(child);
      child.parent = nullptr;
      if (!made) {
        m_problem = "no project " + ProjectName(p);
        return false;
      }
      WriteFiles(Work() + ProjectName(p));
    }
    for (int f = 0; f < kNewFolders; ++f) WriteFiles(Work() + "new" + std::to_string(f));
    return true;
  }

  CTemporaryFolder m_userFolder{"add-new-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_work{"add-new-work"};
  CTemporaryFolder m_writerCache{"add-new-writer"};
  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  std::unique_ptr<CMainFrame> m_frame;
  CProjectEntity* m_target = nullptr;
  int64_t m_database = -1;
  int64_t m_rootId = -1;
  bool m_ready = false;
  std::string m_problem;
};

void RunSearch(benchmark::State& state, bool unloadFirst);

bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

void RunSearch(benchmark::State& state, bool unloadFirst) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  int32_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (unloadFirst) {
      rig.Target()->Unload();
    } else {
      rig.Load();
    }
    auto dialog = std::make_unique<CAddNewDialog>();
    dialog->SetOwnerFrame(&rig.Frame());
    dialog->SetTargetProject(rig.Target());
    dialog->show();
    QCoreApplication::processEvents();
    state.ResumeTiming();
    dialog->StartSearch();
    while (dialog->IsSearching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.PauseTiming();
    shown = dialog->Tree().GetCheckableCount();
    dialog->hide();
    dialog.reset();
    state.ResumeTiming();
  }
  // 100 folders and 1,000 files.
  state.counters["checkable"] = shown;
}

void BM_Search_Dialog(benchmark::State& state) { RunSearch(state, false); }
void BM_SearchLoading_Dialog(benchmark::State& state) { RunSearch(state, true); }

int64_t Walk(const CCoreString& folder) {
  CCoreList files;
  (void)FindFilesInFolder(folder, "*.*", files, true);
  int64_t count = files.GetCount();
  CCoreList subfolders;
  (void)FindSubfolders(folder, subfolders);
  for (int32_t i = 0; i < subfolders.GetCount(); ++i) {
    if (const auto* sub = static_cast<const CCoreString*>(subfolders.GetAt(i))) count += Walk(*sub + "/");
  }
  return count;
}

void BM_PlainWalk(benchmark::State& state) {
  if (!Ready(state)) return;
  int64_t count = 0;
  for (auto _ : state) count = Walk(CCoreString(CRig::Get().Work().c_str()));
  state.counters["files"] = static_cast<double>(count);
}

BENCHMARK(BM_Search_Dialog)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchLoading_Dialog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The rig (windows, servers) goes before the application, and the
// application before the statics that its clean-up needs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RigSlot().reset();
  StopGuiTestApplication();
  return 0;
}
