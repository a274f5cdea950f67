// The three-way project comparison window ("Compare Branch to Base")
// through the three servers (CTestServerSide, child processes on
// 127.0.0.1): a project of 2,000 text files in 20 subprojects and its
// maintenance branch; 200 files changed on both sides (half of them in the
// same line, so that their merge conflicts) and 200 more only on the
// branch. The tree is added in bulk (AddFolderTree) and each side's
// changes checked in with one CheckInModifiedRecursive, by a writer
// client; the window's client has the projects and the files' version
// lists loaded, and its version cache is emptied before every iteration of
// both figures:
// - Open_Window: the main frame's Compare Branch to Base through the
//   window factory, to the end of the first paint of the initialised
//   window (the merge computation, the three aligned row sets, the file
//   merges of the 200 files changed on both sides, the statistics, the
//   panes and the paint).
// - Anchor_MergeAndFetch: CHierarchyMergeManager::Merge alone over the
//   data layer, then the 600 versions of the files changed on both sides
//   (source, base and target) fetched and read as text, and 200 bare
//   CFileMergeManager::Merge runs of them.
// Goal: Open_Window within 1.3 times Anchor_MergeAndFetch; the last
// benchmark prints both figures and their ratio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchRig.h"
#include "ProjectWindowBench.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/FileMergeManager.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "integration/ClientFiles.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int kSubprojects = 20;
constexpr int kFilesPerSubproject = 100;
constexpr int kFiles = kSubprojects * kFilesPerSubproject;
// Of every ten files of a subproject: the first changed on both sides, the
// sixth on the branch alone.
constexpr int kBothEvery = 10;
constexpr int kBranchOnlyOffset = 5;
constexpr int kBothSides = kFiles / kBothEvery;
constexpr int kLines = 30;

std::string FileName(int i) { return "file" + std::to_string(i) + ".txt"; }
std::string FolderName(int i) { return "sub" + std::to_string(i); }

// side 0 the original, 1 the branch's change, 2 the base's change. The
// branch changes line 3; the base changes line 3 too in odd subprojects
// (a conflict), else line 20.
std::vector<uint8_t> TextOf(int salt, int side, bool conflicting) {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += "line " + std::to_string(i) + " of file " + std::to_string(salt);
    if (side == 1 && i == 3) text += " on the branch";
    if (side == 2 && i == (conflicting ? 3 : 20)) text += " on the base";
    text += "\n";
  }
  return {text.begin(), text.end()};
}

class CRig : public CBenchRigOf<CRig> {
 public:
  CRig() : CBenchRigOf("three-way-tree-bench") {
    if (!StartServers([](CTestServerSide& side) { return side.AddDatabase("Bench", ETestDatabase::kEmpty); })) {
      return;
    }
    AddClientStrings(kHierarchyViewStrings);
    RegisterTexts();
    if (!BuildAsWriter(m_writerCache.GetPath(), [this](CDataManager& writer) { return Build(writer); })) return;
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>(&m_factory, std::make_unique<CClientDataManager>());
    m_factory.windows.SetMainFrame(m_frame.get());
    if (!LogInFrame([this](CClientDataManager& client) { return client.SelectDatabase(Database()); })) return;
    CClientDataManager& manager = Client();
    m_main = manager.FindProjectInCurrentDatabase(m_mainId);
    m_branch = manager.FindProjectInCurrentDatabase(m_branchId);
    if (m_main == nullptr || m_branch == nullptr || !Load(m_main) || !Load(m_branch)) {
      m_problem = "the projects could not be loaded";
      return;
    }
    for (int p = 0; p < kSubprojects; ++p) {
      CProjectEntity* onBranch = Subproject(m_branch, p);
      CProjectEntity* onMain = Subproject(m_main, p);
      for (int i = 0; i < kFilesPerSubproject; i += kBothEvery) {
        CFileEntity* source = onBranch != nullptr ? onBranch->FindFileByName(Text(FileName(i)), true) : nullptr;
        CFileEntity* target = onMain != nullptr ? onMain->FindFileByName(Text(FileName(i)), true) : nullptr;
        if (source == nullptr || target == nullptr) {
          m_problem = "a changed file is not there";
          return;
        }
        m_bothSides.emplace_back(source, target);
      }
    }
    // The version lists loaded once, as a user's client has them.
    if (MergeAndFetch() != kBothSides) {
      m_problem = "the file merges did not run";
      return;
    }
    qApp->installEventFilter(&m_paintWatch);
    m_ready = true;
  }
  ~CRig() {
    qApp->removeEventFilter(&m_paintWatch);
    Close();
  }

  CPaintWatch& Watch() { return m_paintWatch; }

  // The bare merge, the 600 versions and the 200 file merges; the number
  // of file merges that ran, -1 when the merge failed.
  int MergeAndFetch() {
    CHierarchyMergeManager merge;
    merge.m_dataManager = &Client().GetEngineDataInterface();
    merge.m_branchBaseProject = m_main->GetEntityId();
    merge.m_sourceProject = m_branch->GetEntityId();
    merge.m_targetProject = m_main->GetEntityId();
    merge.m_sourceTime = GetCurrentUtcFileTime();
    if (!merge.Merge() || !merge.HasChanges()) return -1;
    int merged = 0;
    for (const auto& [source, target] : m_bothSides) {
      // The version lists are loaded: no refresh asked of the server.
      CFileVersionEntity* versions[] = {source->GetCurrentVersion(false),
                                        target->FindVersionAtTime(m_branchTime, false),
                                        target->GetCurrentVersion(false)};
      CReadOnlyTextFileManager texts[3];
      bool read = true;
      for (int i = 0; i < 3 && read; ++i) {
        int32_t code = 4;
        read = versions[i] != nullptr && versions[i]->ReadContent(texts[i], &code);
      }
      if (!read) continue;
      CFileMergeManager files;
      if (files.Merge(texts[0], texts[1], texts[2]) == CFileMergeManager::kMerged) ++merged;
    }
    return merged;
  }

  // The command through the frame to the window's first paint; false when
  // no window painted.
  bool OpenWindow() {
    m_paintWatch.Arm();
    (void)m_frame->CompareBranchToBase(nullptr, m_main, m_branch);
    return m_paintWatch.Seen();
  }

  void EmptyVersionCache() { (void)Client().GetFileVersionCache().ClearAll(); }

 private:
  static bool Load(CProjectEntity* project) {
    if (!project->EnsureLoaded()) return false;
    for (const auto& child : project->GetSubprojects()) {
      if (!child->EnsureLoaded()) return false;
    }
    return true;
  }
  static CProjectEntity* Subproject(CProjectEntity* project, int p) {
    for (const auto& child : project->GetSubprojects()) {
      if (child->name == Text(FolderName(p))) return child.get();
    }
    return nullptr;
  }

  // Writes the changes of one side into folder.
  static bool WriteChanges(const std::string& folder, int side) {
    for (int p = 0; p < kSubprojects; ++p) {
      for (int i = 0; i < kFilesPerSubproject; ++i) {
        const bool both = i % kBothEvery == 0;
        const bool branchOnly = i % kBothEvery == kBranchOnlyOffset;
        if (!both && !(side == 1 && branchOnly)) continue;
        const std::string path = folder + "/" + FolderName(p) + "/" + FileName(i);
        if (!WriteAll(path, TextOf(p * kFilesPerSubproject + i, side, p % 2 == 1))) return false;
      }
    }
    return true;
  }

  bool Build(CDataManager& writer) {
    const std::string root = m_work.GetPath() + "Main";
    bool written = CreateFolderPath(Text(root));
    for (int p = 0; written && p < kSubprojects; ++p) {
      const std::string folder = root + "/" + FolderName(p);
      written = CreateFolderPath(Text(folder));
      for (int i = 0; written && i < kFilesPerSubproject; ++i) {
        written = WriteAll(folder + "/" + FileName(i), TextOf(p * kFilesPerSubproject + i, 0, false));
      }
    }
    CAddFolderToProjectParameters parameters;
    parameters.folder = Text(root);
    parameters.patterns = "*.*";
    parameters.targetProject = nullptr;
    if (!written || parameters.ScanFolder() != kFiles || !parameters.StartTreeWalk()) {
      m_problem = "the tree was not written";
      return false;
    }
    CProjectEntity* main = writer.AddFolderTree(&parameters);
    if (main == nullptr || parameters.addedFiles != kFiles || !main->SetAndStoreWorkingFolder(Text(root))) {
      m_problem = "the tree was not added";
      return false;
    }
    m_mainId = main->GetEntityId();
    int32_t result = -1;
    CCreateBranchParameters branching;
    branching.sourceProject = main;
    branching.branchLabel = main->CreateLabel(Text("R1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    branching.name = "Main 1.x";
    branching.labelName = "Branched 1.x";
    if (branching.branchLabel == nullptr) {
      m_problem = "no branch label";
      return false;
    }
    m_branchTime = branching.branchLabel->time;
    if (writer.CreateMaintenanceBranch(&branching) != 0) {
      m_problem = "the branch was not made";
      return false;
    }
    m_branchId = branching.newProjectId;
    CProjectEntity* branch = writer.FindProjectById(m_branchId);
    const std::string branchRoot = m_work.GetPath() + "Branch";
    if (branch == nullptr || !branch->SetAndStoreWorkingFolder(Text(branchRoot)) ||
        branch->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) {
      m_problem = "the branch was not written";
      return false;
    }
    if (!WriteChanges(branchRoot, 1) || !branch->CheckInModifiedRecursive(Text("on the branch"), nullptr, false) ||
        !WriteChanges(root, 2) || !main->CheckInModifiedRecursive(Text("on the base"), nullptr, false)) {
      m_problem = "the changes were not checked in";
      return false;
    }
    return true;
  }

  CTemporaryFolder m_work{"three-way-tree-work"};
  CTemporaryFolder m_writerCache{"three-way-tree-writer"};
  CBenchComparisonFactory m_factory;
  CPaintWatch m_paintWatch;
  CProjectEntity* m_main = nullptr;
  CProjectEntity* m_branch = nullptr;
  // (source, target) of each file changed on both sides.
  std::vector<std::pair<CFileEntity*, CFileEntity*>> m_bothSides;
  int64_t m_mainId = -1;
  int64_t m_branchId = -1;
  QVFileTime m_branchTime = 0;
};

// Mean seconds per iteration of each figure, for the ratio.
double s_windowSeconds = 0;
double s_anchorSeconds = 0;

void BM_Open_Window(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  CRig& rig = CRig::Get();
  const auto open = [&rig] { return rig.OpenWindow() ? rig.Watch().ElapsedSeconds() : -1.0; };
  if (!RunFigure(state, rig, "no window painted", open, s_windowSeconds)) return;
  state.counters["rows"] = rig.Watch().Rows();
}

void BM_Anchor_MergeAndFetch(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  CRig& rig = CRig::Get();
  int merged = 0;
  const auto mergeAndFetch = [&rig, &merged] {
    QElapsedTimer timer;
    timer.start();
    merged = rig.MergeAndFetch();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return merged == kBothSides ? seconds : -1.0;
  };
  if (!RunFigure(state, rig, "the file merges did not run", mergeAndFetch, s_anchorSeconds)) return;
  state.counters["file_merges"] = merged;
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) {
  }
  ReportRatio(state, "Open_Window", s_windowSeconds, "Anchor_MergeAndFetch", s_anchorSeconds, 1.3);
}

BENCHMARK(BM_Open_Window)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Anchor_MergeAndFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRig<CRig>(argc, argv); }
