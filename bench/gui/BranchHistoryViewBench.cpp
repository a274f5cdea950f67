// The branch history window over a history of 1,000 branches of one root
// and 5,000 completed deliveries (both records of each), built in memory
// on a data manager logged in against a scripted peer, every project
// loaded, so that nothing is fetched.
//
// Rebuild: root, branches, merges, events and layout (CBranchHistoryView::
// Rebuild) beside a standard sort of all their event times (the anchor);
// goal within 10x: the events must not grow with the square of the
// entities. Paint: one full drawing of the picture (axis and every entity)
// beside the same lines and rectangles drawn with plain painter calls on an
// image of the same size; goal within 2x.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/AccumulationDataEntity.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryView.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiResources.h"
#include "support/ClientPeerLogIn.h"
#include "support/gui/GuiTestApplication.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr int kBranches = 1000;
constexpr int kMergesPerBranch = 5;
constexpr int kWidth = 1600;
constexpr int kHeight = 1000;
constexpr QVFileTime kStart = 133000000000000000LL;
constexpr QVFileTime kMinute = 600000000LL;

class CBenchSession : public client_test::CClientPeerSession {
 public:
  CBenchSession() {
    StartSession();
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterHistoryStrings();
    m_frame = std::make_unique<CMainFrame>(nullptr, std::make_unique<CClientDataManager>(NewSteppedManager()));
    PointAtPeer(m_frame->GetDataManager());
    LogInToOnlineDatabases(m_frame->GetDataManager(), {{7, "Alpha"}});
    CDatabaseInterface* database = m_frame->GetDataManager().FindDatabaseInterface(7);
    if (database == nullptr) std::abort();
    root = Add(*database, 1, "Root", kStart);
    root->branchBase = 1;
    for (int b = 0; b < kBranches; ++b) {
      const QVFileTime start = kStart + static_cast<QVFileTime>(b) * 10 * kMinute;
      CProjectEntity* branch = Add(*database, 100 + b, "Branch " + std::to_string(b), start);
      branch->branch = 1;
      auto own = std::make_unique<CBranchDataEntity>();
      own->sideFlag = 1;
      own->otherProjectId = 1;
      own->branchStartTime = own->secondTime = own->branchCreationTime = start;
      if (!branch->AddBranchRecord(std::move(own))) std::abort();
      auto record = std::make_unique<CBranchDataEntity>();
      record->otherProjectId = branch->GetEntityId();
      record->branchStartTime = record->secondTime = record->branchCreationTime = start;
      if (!root->AddBranchRecord(std::move(record))) std::abort();
      for (int m = 0; m < kMergesPerBranch; ++m) {
        const QVFileTime time = start + static_cast<QVFileTime>(m + 1) * kMinute + 7 * kMinute * kBranches;
        for (auto [owner, partner, side] : {std::tuple{branch, root, 0}, std::tuple{root, branch, 1}}) {
          auto merge = std::make_unique<CMergeDataEntity>();
          merge->SetEntityId((b * kMergesPerBranch + m) * 2 + side);
          merge->side = side;
          merge->state = 0;
          merge->startTime = time;
          merge->completionTime = merge->mergeTime = time;
          merge->partnerProjectId = partner->GetEntityId();
          if (!owner->AddMergeRecord(std::move(merge))) std::abort();
        }
      }
    }
  }
  ~CBenchSession() {
    m_frame.reset();
    StopSession();
  }

  static CProjectEntity* Add(CDatabaseInterface& database, int64_t id, const std::string& name, QVFileTime created) {
    auto project = database.NewProjectEntity(name.c_str(), created, "");
    project->SetEntityId(id);
    project->loaded = 1;
    project->creationTime = created;
    project->totals = std::make_unique<CAccumulationDataEntity>();
    project->totals->latestChangeTime = created + kMinute;
    CProjectEntity* raw = project.get();
    if (!database.AddRootProject(std::move(project))) std::abort();
    database.RegisterProject(raw);
    return raw;
  }

  std::unique_ptr<CMainFrame> m_frame;
  CProjectEntity* root = nullptr;
};

CBenchSession* s_session = nullptr;
CTestGuiEnvironment* s_environment = nullptr;
CBranchHistoryView* s_view = nullptr;

void EndBench() {
  delete s_view;
  s_view = nullptr;
  delete s_session;
  s_session = nullptr;
  SetGuiEnvironment(nullptr);
  delete s_environment;
  s_environment = nullptr;
}

// The window, initialised and loaded once.
CBranchHistoryView& View() {
  if (s_view != nullptr) return *s_view;
  EnsureGuiTestApplication();
  s_environment = new CTestGuiEnvironment();
  SetGuiEnvironment(s_environment);
  s_session = new CBenchSession();
  s_view = new CBranchHistoryView(nullptr, s_session->root);
  s_view->SetOwnerFrame(s_session->m_frame.get());
  // The tests' clock stands at 1970: the window opens after the history.
  s_view->SetOpeningTime(kStart + 1000000 * kMinute);
  s_view->SetRange(kStart, kStart + 1000000 * kMinute, true, false);
  s_view->resize(kWidth, kHeight);
  if (!s_view->OnInitDialog()) std::abort();
  s_view->resize(kWidth, kHeight);
  s_environment->RunPending();
  if (s_view->GetBranches().size() != kBranches + 1 || s_view->GetMerges().size() != kBranches * kMergesPerBranch) {
    std::abort();
  }
  return *s_view;
}

void BM_Rebuild_BranchHistory(benchmark::State& state) {
  CBranchHistoryView& view = View();
  for (auto _ : state) {
    if (!view.Rebuild(s_session->root)) std::abort();
    benchmark::DoNotOptimize(view.GetEventCount());
  }
  state.counters["events"] = view.GetEventCount();
  state.SetItemsProcessed(state.iterations() * (kBranches + kBranches * kMergesPerBranch));
}

void BM_Rebuild_SortOfEventTimes(benchmark::State& state) {
  CBranchHistoryView& view = View();
  std::vector<QVFileTime> times;
  for (const auto& branch : view.GetBranches()) {
    times.push_back(branch->GetProject()->GetBranchStartTime());
    times.push_back(branch->GetLineEndTime());
    times.push_back(branch->GetPendingEndTime());
  }
  for (const auto& merge : view.GetMerges()) times.push_back(merge->GetMergeTime());
  std::reverse(times.begin(), times.end());
  for (auto _ : state) {
    std::vector<QVFileTime> copy = times;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * (kBranches + kBranches * kMergesPerBranch));
}

void BM_Paint_BranchHistory(benchmark::State& state) {
  CBranchHistoryView& view = View();
  for (auto _ : state) {
    view.InvalidatePicture();
    if (!view.RenderPicture()) std::abort();
    benchmark::DoNotOptimize(view.GetPicture().constBits());
  }
}

// The same lines and rectangles: each branch's connector and life line,
// each merge's line, square and head, the axis and a tick per event.
void BM_Paint_PlainPainter(benchmark::State& state) {
  CBranchHistoryView& view = View();
  QImage image(view.GetPicture().size(), QImage::Format_ARGB32_Premultiplied);
  const int baseRow = view.GetBaseRow();
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(192, 192, 192), 3));
    painter.drawLine(view.GetXStart(), view.GetAxisY(), view.GetXEnd(), view.GetAxisY());
    painter.setPen(QPen(QColor(80, 80, 80), 1));
    for (int32_t i = 0; i < view.GetEventCount(); ++i) {
      const int x = view.ColumnOf(i);
      painter.drawLine(x, view.GetAxisY() - 4, x, view.GetAxisY() + 4);
    }
    for (const auto& branch : view.GetBranches()) {
      const int x = view.ColumnOf(branch->GetEventIndex());
      painter.setPen(QPen(QColor(217, 183, 111), 3));
      painter.drawLine(x, baseRow, x, branch->GetRowY());
      painter.drawLine(x, branch->GetRowY(), branch->GetLineEndX(), branch->GetRowY());
    }
    painter.setBrush(QColor(226, 131, 213));
    for (const auto& merge : view.GetMerges()) {
      const int x = merge->GetX();
      const int top = merge->GetBranchSide()->GetRowY();
      painter.setPen(QPen(QColor(226, 131, 213), 1));
      painter.drawLine(x, top, x, baseRow);
      painter.drawRect(x - 3, top - 3, 6, 6);
      const QPoint head[] = {{x - 4, baseRow - 8}, {x + 4, baseRow - 8}, {x, baseRow}};
      painter.drawPolygon(head, 3);
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(BM_Rebuild_BranchHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild_SortOfEventTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint_BranchHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint_PlainPainter)->Unit(benchmark::kMillisecond);

}  // namespace

// The window and the application end before the statics: Qt's icon loader,
// which the toolbar's pictures use, is one of them and is needed by the
// application's clean-up.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  EndBench();
  StopGuiTestApplication();
  return 0;
}
