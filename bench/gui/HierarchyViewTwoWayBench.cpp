// The two-way project comparison window through the three servers
// (CTestServerSide, child processes on 127.0.0.1): a project of 10,000
// text files in 100 subprojects, labelled "L1", 1,000 of its files changed
// (ten in each subproject) and checked in, labelled "L2". The tree is
// added in bulk (AddFolderTree) and the changes checked in with one
// CheckInModifiedRecursive, by a writer client; the window's client has
// the projects and the files' version lists loaded, and its version cache
// is emptied before every iteration of both figures:
// - Open_Window: the main frame's Compare Labels of L1 and L2 through the
//   window factory, to the end of the first paint of the initialised
//   window (the comparison request, the rows, the line statistics of the
//   1,000 changed files, the showable test, the panes and the paint).
// - Anchor_CompareAndFetch: the data layer's bare comparison request of
//   the same project and times (GetHierarchyComparison, entries kept),
//   then the 2,000 changed versions (each result's first- and second-side
//   version) fetched and read as text.
// Goal: Open_Window within 1.3 times Anchor_CompareAndFetch; the last
// benchmark prints both figures and their ratio.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "BenchRig.h"
#include "ProjectWindowBench.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "integration/ClientFiles.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr int kSubprojects = 100;
constexpr int kFilesPerSubproject = 100;
constexpr int kChangedPerSubproject = 10;
constexpr int kChangedFiles = kSubprojects * kChangedPerSubproject;
constexpr int kLines = 30;

std::string FileName(int i) { return "file" + std::to_string(i) + ".txt"; }
std::string FolderName(int i) { return "sub" + std::to_string(i); }

std::vector<uint8_t> TextOf(int salt, int changed) {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += "line " + std::to_string(i) + " of file " + std::to_string(salt);
    // A changed file has one line in ten changed and one added.
    if (changed != 0 && i % 10 == 3) text += " changed";
    text += "\n";
  }
  if (changed != 0) text += "an added line\n";
  return {text.begin(), text.end()};
}

class CRig : public CBenchRigOf<CRig> {
 public:
  CRig() : CBenchRigOf("two-way-tree-bench") {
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
    m_project = Client().FindProjectInCurrentDatabase(m_projectId);
    if (m_project == nullptr || !m_project->EnsureLoaded()) {
      m_problem = "no project";
      return;
    }
    for (const auto& child : m_project->GetSubprojects()) (void)child->EnsureLoaded();
    if (m_project->FindLabelByTime(m_firstTime) == nullptr || m_project->FindLabelByTime(m_secondTime) == nullptr) {
      m_problem = "the labels are not there";
      return;
    }
    // The version lists loaded once, as a user's client has them.
    if (CompareAndFetch() != 2 * kChangedFiles) {
      m_problem = "the changed versions could not be read";
      return;
    }
    qApp->installEventFilter(&m_paintWatch);
    m_ready = true;
  }
  ~CRig() {
    qApp->removeEventFilter(&m_paintWatch);
    Close();
  }

  CProjectEntity* Project() const { return m_project; }
  QVFileTime FirstTime() const { return m_firstTime; }
  QVFileTime SecondTime() const { return m_secondTime; }
  CPaintWatch& Watch() { return m_paintWatch; }

  // The bare comparison and the changed versions read; the number of
  // versions read, -1 when the comparison failed.
  int CompareAndFetch() {
    std::vector<std::unique_ptr<CClientHierarchyComparisonResultEntry>> entries;
    const int32_t result = Client().GetHierarchyComparison(
        m_project, -1, -1, static_cast<int64_t>(m_firstTime), FileTimeLow(m_secondTime), FileTimeHigh(m_secondTime),
        false, [&](std::unique_ptr<CClientHierarchyComparisonResultEntry> entry) {
          entries.push_back(std::move(entry));
          return true;
        });
    if (result != 0) return -1;
    int read = 0;
    for (const auto& entry : entries) {
      if (!entry->IsContentChange() || entry->m_itemType != CHierarchyComparisonResultEntry::kFile) continue;
      CFileEntity* file = Client().FindFileInDatabaseById(entry->m_databaseId, entry->GetEntityId());
      if (file == nullptr) continue;
      // The version lists are loaded: no refresh asked of the server.
      for (CFileVersionEntity* version : {file->FindVersionAtTime(entry->m_replyFirstTime, false),
                                          file->FindVersionAtTime(entry->m_replySecondTime, false)}) {
        CReadOnlyTextFileManager text;
        int32_t code = 4;
        if (version != nullptr && version->ReadContent(text, &code)) ++read;
      }
    }
    return read;
  }

  // The command through the frame to the window's first paint; false when
  // no window painted.
  bool OpenWindow() {
    m_paintWatch.Arm();
    (void)m_frame->CompareLabels(nullptr, m_project, m_project->FindLabelByTime(m_firstTime),
                                 m_project->FindLabelByTime(m_secondTime));
    return m_paintWatch.Seen();
  }

  void EmptyVersionCache() { (void)Client().GetFileVersionCache().ClearAll(); }

 private:
  bool Build(CDataManager& writer) {
    const std::string root = m_work.GetPath() + "Big";
    bool written = CreateFolderPath(Text(root));
    for (int p = 0; written && p < kSubprojects; ++p) {
      const std::string folder = root + "/" + FolderName(p);
      written = CreateFolderPath(Text(folder));
      for (int i = 0; written && i < kFilesPerSubproject; ++i) {
        written = WriteAll(folder + "/" + FileName(i), TextOf(p * kFilesPerSubproject + i, 0));
      }
    }
    CAddFolderToProjectParameters parameters;
    parameters.folder = Text(root);
    parameters.patterns = "*.*";
    parameters.targetProject = nullptr;
    if (!written || parameters.ScanFolder() != kSubprojects * kFilesPerSubproject || !parameters.StartTreeWalk()) {
      m_problem = "the tree was not written";
      return false;
    }
    CProjectEntity* project = writer.AddFolderTree(&parameters);
    if (project == nullptr || parameters.addedFiles != kSubprojects * kFilesPerSubproject ||
        !project->SetAndStoreWorkingFolder(Text(root))) {
      m_problem = "the tree was not added";
      return false;
    }
    m_projectId = project->GetEntityId();
    int32_t result = -1;
    const CLabelEntity* first = project->CreateLabel(Text("L1"), Text(""), 0, false, 0, 0, 0, 0, &result);
    if (first == nullptr) {
      m_problem = "no label L1";
      return false;
    }
    m_firstTime = first->time;
    for (int p = 0; p < kSubprojects; ++p) {
      for (int i = 0; i < kChangedPerSubproject; ++i) {
        const int index = i * (kFilesPerSubproject / kChangedPerSubproject);
        if (!WriteAll(root + "/" + FolderName(p) + "/" + FileName(index), TextOf(p * kFilesPerSubproject + index, 1))) {
          m_problem = "a changed file was not written";
          return false;
        }
      }
    }
    if (!project->CheckInModifiedRecursive(Text("changed"), nullptr, false)) {
      m_problem = "the changed files were not checked in";
      return false;
    }
    const CLabelEntity* second = project->CreateLabel(Text("L2"), Text(""), 0, false, 0, 0, 0, 0, &result);
    if (second == nullptr) {
      m_problem = "no label L2";
      return false;
    }
    m_secondTime = second->time;
    return true;
  }

  CTemporaryFolder m_work{"two-way-tree-work"};
  CTemporaryFolder m_writerCache{"two-way-tree-writer"};
  CBenchComparisonFactory m_factory;
  CPaintWatch m_paintWatch;
  CProjectEntity* m_project = nullptr;
  int64_t m_projectId = -1;
  QVFileTime m_firstTime = 0;
  QVFileTime m_secondTime = 0;
};

// Mean seconds per iteration of each figure, for the ratio.
double s_windowSeconds = 0;
double s_anchorSeconds = 0;

void BM_Open_Window(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  CRig& rig = CRig::Get();
  const auto open = [&rig] { return rig.OpenWindow() ? rig.Watch().ElapsedSeconds() : -1.0; };
  if (!RunFigure(state, rig, "no window painted", open, s_windowSeconds)) return;
  // The rows of the second pane: 100 subprojects, 1,000 files and the root.
  state.counters["rows"] = rig.Watch().Rows();
}

void BM_Anchor_CompareAndFetch(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  CRig& rig = CRig::Get();
  int read = 0;
  const auto compareAndFetch = [&rig, &read] {
    QElapsedTimer timer;
    timer.start();
    read = rig.CompareAndFetch();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return read == 2 * kChangedFiles ? seconds : -1.0;
  };
  if (!RunFigure(state, rig, "the changed versions could not be read", compareAndFetch, s_anchorSeconds)) return;
  state.counters["versions"] = read;
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) {
  }
  ReportRatio(state, "Open_Window", s_windowSeconds, "Anchor_CompareAndFetch", s_anchorSeconds, 1.3);
}

BENCHMARK(BM_Open_Window)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Anchor_CompareAndFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRig<CRig>(argc, argv); }
