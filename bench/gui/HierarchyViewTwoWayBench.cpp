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
#include <QFile>
#include <memory>
#include <string>
#include <vector>

#include "ProjectWindowBench.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int kSubprojects = 100;
constexpr int kFilesPerSubproject = 100;
constexpr int kChangedPerSubproject = 10;
constexpr int kChangedFiles = kSubprojects * kChangedPerSubproject;
constexpr int kLines = 30;
constexpr const char* kPassword = "bench password";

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
  CMainFrame& Frame() { return *m_frame; }
  CClientDataManager& Client() { return m_frame->GetDataManager(); }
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
    AddClientStrings(kHierarchyViewStrings);
    RegisterClientStrings();
    RegisterGuiResources();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    {
      std::unique_ptr<CDataManager> writer =
          LogInClient(m_side.GetClientPort(), "alice", kPassword, m_writerCache.GetPath());
      if (writer == nullptr || !writer->SelectDatabase(m_database)) {
        m_problem = "the writer could not log in";
        return;
      }
      const bool built = Build(*writer);
      (void)writer->Disconnect();
      if (!built) return;
    }
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>(&m_factory, std::make_unique<CClientDataManager>());
    m_factory.windows.SetMainFrame(m_frame.get());
    CClientDataManager& manager = m_frame->GetDataManager();
    if (!manager.SetServerAddress("127.0.0.1") || !manager.SetServerPort(m_side.GetClientPort()) ||
        !manager.Connect() || manager.LogIn("alice", kPassword) != 0 || !manager.SynchronizeAfterConnect() ||
        !manager.SelectDatabase(m_database)) {
      m_problem = "alice could not log in";
      return;
    }
    m_project = manager.FindProjectInCurrentDatabase(m_projectId);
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
  friend std::default_delete<CRig>;
  ~CRig() {
    qApp->removeEventFilter(&m_paintWatch);
    if (m_frame != nullptr) {
      GuiEnvironment().Requests().Shutdown();
      (void)m_frame->GetDataManager().Disconnect();
    }
    m_frame.reset();
    (void)m_side.Stop();
  }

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

  CTemporaryFolder m_userFolder{"two-way-tree-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_work{"two-way-tree-work"};
  CTemporaryFolder m_writerCache{"two-way-tree-writer"};
  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  CBenchComparisonFactory m_factory;
  CPaintWatch m_paintWatch;
  std::unique_ptr<CMainFrame> m_frame;
  CProjectEntity* m_project = nullptr;
  int64_t m_database = -1;
  int64_t m_projectId = -1;
  QVFileTime m_firstTime = 0;
  QVFileTime m_secondTime = 0;
  bool m_ready = false;
  std::string m_problem;
};

bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

// Mean seconds per iteration of each figure, for the ratio.
double s_windowSeconds = 0;
double s_anchorSeconds = 0;

void BM_Open_Window(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    rig.EmptyVersionCache();
    if (!rig.OpenWindow()) {
      state.SkipWithError("no window painted");
      return;
    }
    state.SetIterationTime(rig.Watch().ElapsedSeconds());
    total += rig.Watch().ElapsedSeconds();
    ++runs;
  }
  // The rows of the second pane: 100 subprojects, 1,000 files and the root.
  state.counters["rows"] = rig.Watch().Rows();
  s_windowSeconds = runs > 0 ? total / static_cast<double>(runs) : 0;
}

void BM_Anchor_CompareAndFetch(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  double total = 0;
  int64_t runs = 0;
  int read = 0;
  for (auto _ : state) {
    rig.EmptyVersionCache();
    QElapsedTimer timer;
    timer.start();
    read = rig.CompareAndFetch();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (read != 2 * kChangedFiles) {
      state.SkipWithError("the changed versions could not be read");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  state.counters["versions"] = read;
  s_anchorSeconds = runs > 0 ? total / static_cast<double>(runs) : 0;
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
