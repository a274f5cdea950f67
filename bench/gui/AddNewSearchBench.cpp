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
#include <fstream>
#include <memory>
#include <string>

#include "BenchRig.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/AddNewDialog.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreList.h"
#include "foundation/PathHelpers.h"
#include "platform/Clock.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int kKnownProjects = 900;
constexpr int kNewFolders = 100;
constexpr int kFilesPerFolder = 10;

std::string FileName(int i) { return "file" + std::to_string(i) + ".txt"; }
std::string ProjectName(int i) { return "p" + std::to_string(i); }

class CRig : public CBenchRigOf<CRig> {
 public:
  CRig() : CBenchRigOf("add-new-bench") {
    if (!StartServers([](CTestServerSide& side) { return side.AddDatabase("Bench", ETestDatabase::kEmpty); })) {
      return;
    }
    RegisterTexts();
    if (!BuildAsWriter(m_writerCache.GetPath(), [this](CDataManager& writer) { return Build(writer); })) return;
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>();
    if (!LogInFrame([this](CClientDataManager& client) { return client.SelectDatabase(Database()); })) return;
    m_target = Client().FindProjectInCurrentDatabase(m_rootId);
    if (m_target == nullptr || !m_target->SetAndStoreWorkingFolder(CCoreString(Work().c_str()))) {
      m_problem = "no target project";
      return;
    }
    Load();
    m_ready = true;
  }
  ~CRig() { Close(); }

  [[nodiscard]] CProjectEntity* Target() const { return m_target; }
  // With its trailing '/'.
  [[nodiscard]] const std::string& Work() const { return m_work.GetPath(); }

 private:
  friend void RunSearch(benchmark::State& state, bool unloadFirst);

  // Every project of the tree loaded, as a search after the first finds it.
  void Load() {
    (void)m_target->EnsureLoaded();
    for (const auto& child : m_target->GetSubprojects()) (void)child->EnsureLoaded();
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

  CTemporaryFolder m_work{"add-new-work"};
  CTemporaryFolder m_writerCache{"add-new-writer"};
  CProjectEntity* m_target = nullptr;
  int64_t m_rootId = -1;
};

void RunSearch(benchmark::State& state, bool unloadFirst);

void RunSearch(benchmark::State& state, bool unloadFirst) {
  if (!CRig::Ready(state)) return;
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
  if (!CRig::Ready(state)) return;
  int64_t count = 0;
  for (auto _ : state) count = Walk(CCoreString(CRig::Get().Work().c_str()));
  state.counters["files"] = static_cast<double>(count);
}

BENCHMARK(BM_Search_Dialog)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SearchLoading_Dialog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRig<CRig>(argc, argv); }
