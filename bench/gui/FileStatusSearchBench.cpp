// The file status search over 100,000 files (1,000 root projects of 100
// files each, built with the storage facade before the data server starts)
// through the three servers, every project loaded beforehand:
// - Search_Dialog: the dialog's Search (the default criteria, "*.*", the
//   whole database) from the command until the count field is set, the
//   walk on the request runner and its completion on the GUI thread;
// - Match_Loop: a plain loop over the same loaded file entities calling
//   MatchesCriteria with the same criteria (the anchor).
// Goal: Search_Dialog within 1.5x of Match_Loop.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/FileStatusSearchCriteria.h"
#include "client/browser/FileStatusSearchDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int kProjects = 1000;
constexpr int kFilesPerProject = 100;
constexpr const char* kPassword = "bench password";

bool BuildTree(CCoreDBDataManager& database, std::string* problem) {
  for (int i = 0; i < kProjects; ++i) {
    CCoreDBProjectRecord record;
    record.creationTime = PlatformGetSystemFileTime();
    record.modificationTime = record.creationTime;
    const std::string name = "Project " + std::to_string(i);
    const int64_t project = database.CreateProject(-1, &record, name.c_str(), "", 1);
    if (project == -1) {
      *problem = "CreateProject " + name;
      return false;
    }
    for (int j = 0; j < kFilesPerProject; ++j) {
      const std::string file = "file" + std::to_string(j) + ".txt";
      if (database.AddFile(project, file.c_str(), "", 1, nullptr) == -1) {
        *problem = "AddFile " + file;
        return false;
      }
    }
  }
  return true;
}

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
  [[nodiscard]] CFileStatusSearchDialog& Dialog() { return *m_dialog; }
  [[nodiscard]] const std::vector<CFileEntity*>& Files() const { return m_files; }

  // Runs the GUI until done holds.
  template <typename Done>
  static void Spin(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

 private:
  CRig() {
    EnsureGuiTestApplication();
    if (!m_side.IsReady() || CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "the servers are not there";
      return;
    }
    if (m_side.AddUser("alice", "Alice", kPassword) == -1 || m_side.AddBuiltDatabase("Big", BuildTree) == -1 ||
        !m_side.Start() || !m_watch.Start(m_side) || !WaitUntilTheSideOffers(m_side, m_watch, "alice", kPassword, 1)) {
      m_problem = "the servers did not start: " + m_side.GetProblem();
      return;
    }
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>();
    m_view = std::make_unique<CProjectView>();
    m_view->SetFrame(m_frame.get());
    CClientDataManager& manager = m_frame->GetDataManager();
    if (!manager.SetServerAddress("127.0.0.1") || !manager.SetServerPort(m_side.GetClientPort()) ||
        !manager.Connect() || manager.LogIn("alice", kPassword) != 0 || !manager.SynchronizeAfterConnect() ||
        !manager.SelectFirstOnlineDatabase()) {
      m_problem = "alice could not log in";
      return;
    }
    // Every project loaded on the request thread, its files kept for the
    // anchor loop.
    bool loaded = false;
    CClientDataManager* shared = &manager;
    std::vector<CFileEntity*>* files = &m_files;
    (void)GuiEnvironment().Requests().Run<bool>(
        m_view.get(),
        [shared, files] {
          for (CProjectEntity* root = shared->GetFirstRootProject(); root != nullptr;
               root = shared->GetNextRootProject()) {
            (void)root->EnsureLoaded();
            for (const auto& file : root->GetFiles()) files->push_back(file.get());
          }
          shared->EndRootProjectIteration();
          return true;
        },
        [&loaded](bool) { loaded = true; });
    Spin([&loaded] { return loaded; });
    if (m_files.size() != static_cast<size_t>(kProjects) * kFilesPerProject) {
      m_problem = "the tree did not load: " + std::to_string(m_files.size()) + " files";
      return;
    }
    m_dialog = std::make_unique<CFileStatusSearchDialog>();
    m_dialog->SetOwnerFrame(m_frame.get());
    m_dialog->SetProjectView(m_view.get());
    m_dialog->SetParentProject(nullptr);
    m_dialog->show();
    Spin([this] { return !GuiEnvironment().Requests().IsBusy(); });
    m_ready = true;
  }
  friend std::default_delete<CRig>;
  ~CRig() {
    m_dialog.reset();
    if (m_frame != nullptr) {
      GuiEnvironment().Requests().Shutdown();
      (void)m_frame->GetDataManager().Disconnect();
    }
    m_view.reset();
    m_frame.reset();
    (void)m_side.Stop();
  }

  CTemporaryFolder m_userFolder{"status-search-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CProjectView> m_view;
  std::unique_ptr<CFileStatusSearchDialog> m_dialog;
  std::vector<CFileEntity*> m_files;
  bool m_ready = false;
  std::string m_problem;
};

bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

void BM_Search_Dialog(benchmark::State& state) {
  if (!Ready(state)) return;
  CFileStatusSearchDialog& dialog = CRig::Get().Dialog();
  for (auto _ : state) {
    dialog.StartSearch();
    CRig::Spin([&dialog] { return !dialog.IsSearching(); });
  }
  state.counters["files"] = static_cast<double>(CRig::Get().Files().size());
  state.counters["found"] = dialog.ResultList().GetRowCount();
}

void BM_Match_Loop(benchmark::State& state) {
  if (!Ready(state)) return;
  const CFileStatusSearchCriteria criteria = CRig::Get().Dialog().TakeSnapshot();
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    const QVFileTime now = GetCurrentUtcFileTime();
    for (CFileEntity* file : CRig::Get().Files()) {
      if (MatchesCriteria(file, criteria, now)) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(CRig::Get().Files().size());
  state.counters["found"] = static_cast<double>(found);
}

BENCHMARK(BM_Search_Dialog)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Match_Loop)->Unit(benchmark::kMillisecond)->Iterations(5);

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
