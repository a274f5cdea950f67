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
#include <memory>
#include <string>
#include <vector>

#include "BenchRig.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/FileStatusSearchCriteria.h"
#include "client/browser/FileStatusSearchDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"

namespace {

constexpr int kProjects = 1000;
constexpr int kFilesPerProject = 100;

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

class CRig : public CBenchRigOf<CRig> {
 public:
  CRig() : CBenchRigOf("status-search-bench") {
    if (!StartServers([](CTestServerSide& side) { return side.AddBuiltDatabase("Big", BuildTree); })) return;
    RegisterTexts();
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>();
    m_view = std::make_unique<CProjectView>();
    m_view->SetFrame(m_frame.get());
    if (!LogInFrame([](CClientDataManager& client) { return client.SelectFirstOnlineDatabase(); })) return;
    // Every project loaded on the request thread, its files kept for the
    // anchor loop.
    bool loaded = false;
    CClientDataManager* shared = &Client();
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
  ~CRig() {
    m_dialog.reset();
    Close([this] { m_view.reset(); });
  }

  [[nodiscard]] CFileStatusSearchDialog& Dialog() { return *m_dialog; }
  [[nodiscard]] const std::vector<CFileEntity*>& Files() const { return m_files; }

 private:
  std::unique_ptr<CProjectView> m_view;
  std::unique_ptr<CFileStatusSearchDialog> m_dialog;
  std::vector<CFileEntity*> m_files;
};

void BM_Search_Dialog(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  CFileStatusSearchDialog& dialog = CRig::Get().Dialog();
  for (auto _ : state) {
    dialog.StartSearch();
    Spin([&dialog] { return !dialog.IsSearching(); });
  }
  state.counters["files"] = static_cast<double>(CRig::Get().Files().size());
  state.counters["found"] = dialog.ResultList().GetRowCount();
}

void BM_Match_Loop(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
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

int main(int argc, char** argv) { return RunBenchmarksWithRig<CRig>(argc, argv); }
