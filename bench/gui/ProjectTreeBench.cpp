// The project view's tree of 100,000 projects (1,000 roots of 100
// subprojects each, built with the storage facade before the data server
// starts) through the three servers, beside a plain QTreeWidget filled with
// the same texts and icons:
// - Reload_View: ReloadDisplay until its completion (the databases and
//   root projects, their totals and expand counts), beside
//   Fill_QTreeWidget: the same 100,000 items and icons added.
// - ExpandAll_View: every root opened through the view (each one request
//   for its subprojects, their totals and counts), beside
//   ExpandAll_QTreeWidget.
// - Scroll_View and Scroll_QTreeWidget: the opened trees scrolled page by
//   page from the top to the bottom, each page painted into a QImage.
// Goal: filling and scrolling each within 2x of the plain tree.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "BenchRig.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/ProjectView.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"

namespace {

// Times the project view against a plain QTreeWidget with the same texts and icons. main hands the
// run to RunBenchmarksWithRig, and CRig builds the database through BuildTree, starts the servers
// and logs its frame in; the benchmarks then share its one view through CRig::Get(). Reload and
// ExpandAll start asynchronous work and spin until it reports its end, so a timed loop covers the
// whole round trip. ExpandAll works on the entries a reload has left, so Reload has to come first.
// The plain tree benchmarks need the rig too, because FillPlainTree takes its icons from the
// view's tree.
constexpr int kRoots = 1000;
constexpr int kChildren = 100;
constexpr int kWidth = 400;
constexpr int kHeight = 600;

std::string RootName(int i) { return "Project " + std::to_string(i); }
std::string ChildName(int i) { return "Subproject " + std::to_string(i); }

// Stops at the first project that cannot be created and names it in problem. With the roots
// included it creates 1,000 + 1,000 * 100 = 101,000 projects.
bool BuildTree(CCoreDBDataManager& database, std::string* problem) {
  for (int i = 0; i < kRoots; ++i) {
    CCoreDBProjectRecord record;
    record.creationTime = PlatformGetSystemFileTime();
    record.modificationTime = record.creationTime;
    // -1 has two meanings here: passed as the parent it makes a root, and returned as the new id
    // it reports a failure.
    const int64_t root = database.CreateProject(-1, &record, RootName(i).c_str(), "", 1);
    if (root == -1) {
      *problem = "CreateProject " + RootName(i);
      return false;
    }
    for (int j = 0; j < kChildren; ++j) {
      CCoreDBProjectRecord child;
      // The children take over their root's time, so the clock is read once per root and not once
      // per project.
      child.creationTime = record.creationTime;
      child.modificationTime = record.creationTime;
      if (database.CreateProject(root, &child, ChildName(j).c_str(), "", 1) == -1) {
        *problem = "CreateProject " + ChildName(j);
        return false;
      }
    }
  }
  return true;
}

// Paints every page from the top to the bottom; the number of pages.
int ScrollAndPaint(QTreeWidget& tree, QImage& image) {
  QScrollBar* bar = tree.verticalScrollBar();
  // The previous pass left the bar at the bottom, so without this a second iteration would paint a
  // single page.
  bar->setValue(0);
  int pages = 0;
  for (;;) {
    tree.render(&image);
    ++pages;
    // The test comes after the painting, so the bottom page is painted too and a tree that fits
    // the window counts as one page. With a maximum of 250 and a page step of 100 the bar stands
    // at 0, 100, 200 and 250, which gives 4 pages.
    if (bar->value() >= bar->maximum()) break;
    // setValue clamps to the maximum, so the last, shorter step lands exactly on the value that
    // ends the loop.
    bar->setValue(bar->value() + bar->pageStep());
  }
  return pages;
}

class CRig : public CBenchRigOf<CRig> {
 public:
  // If the servers do not start, this returns before m_view exists. Each benchmark therefore asks
  // CRig::Ready before it calls View(), which dereferences the pointer.
  CRig() : CBenchRigOf("project-tree-bench") {
    if (!StartServers([](CTestServerSide& side) { return side.AddBuiltDatabase("Big", BuildTree); })) return;
    RegisterTexts();
    SetGuiEnvironment(nullptr);
    m_frame = std::make_unique<CMainFrame>();
    m_view = std::make_unique<CProjectView>();
    // The same size as the plain tree and the painted image, so that both scrolls cover equal
    // pages.
    m_view->resize(kWidth, kHeight);
    m_view->SetFrame(m_frame.get());
    m_ready = LogInFrame();
  }
  ~CRig() {
    // m_view belongs to this class and is gone by the time the base destructor runs, so the
    // closing that releases it has to be started here.
    Close([this] { m_view.reset(); });
  }

  CProjectView& View() { return *m_view; }

 private:
  std::unique_ptr<CProjectView> m_view;
};

void Reload() {
  CProjectView& view = CRig::Get().View();
  bool done = false;
  // Connected before the reload is started, so a completion that arrives early is not missed. The
  // signal's bool is ignored: either value ends the wait.
  const QMetaObject::Connection connection =
      QObject::connect(&view, &CProjectView::displayReloaded, [&done](bool) { done = true; });
  (void)view.ReloadDisplay();
  Spin([&done] { return done; });
  // The lambda refers to the local done, so the connection must not outlive this call; a later
  // reload would write to a dead stack frame.
  QObject::disconnect(connection);
}

void ExpandAll() {
  CProjectView& view = CRig::Get().View();
  CProjectTreeControlEntry* database = view.GetCurrentDatabaseEntry();
  if (database == nullptr) return;
  // Counts the requests still open. The callbacks change it and done on this stack frame, hence
  // the wait before the function goes on.
  int pending = 0;
  bool done = false;
  for (CCoreListElement* element = database->GetChildren().MoveFirst(); element != nullptr;
       element = element->GetNext()) {
    ++pending;
    view.AddSubprojectEntries(static_cast<CProjectTreeControlEntry*>(element->GetPayload()), [&] {
      if (--pending == 0) done = true;
    });
  }
  // Without roots no callback would ever set done, so the wait is skipped.
  if (pending > 0) Spin([&done] { return done; });
  view.GetTree().ExpandAll();
}

std::unique_ptr<QTreeWidget> FillPlainTree() {
  auto tree = std::make_unique<QTreeWidget>();
  tree->resize(kWidth, kHeight);
  tree->setColumnCount(1);
  tree->setHeaderHidden(true);
  // Lets Qt take one row's height for all rows instead of measuring each item.
  tree->setUniformRowHeights(true);
  tree->setIconSize(QSize(16, 16));
  const QIcon database = CRig::Get().View().GetTree().GetImageIcon(54);
  const QIcon folder = CRig::Get().View().GetTree().GetImageIcon(4);
  auto* top = new QTreeWidgetItem();
  top->setText(0, "Big");
  top->setIcon(0, database);
  // The top item joins the tree before it has children, and each root before its own, so every
  // later addChild goes through the live model. The tree owns all the items from then on.
  tree->addTopLevelItem(top);
  for (int i = 0; i < kRoots; ++i) {
    auto* root = new QTreeWidgetItem();
    root->setText(0, QString::fromStdString(RootName(i)));
    root->setIcon(0, folder);
    top->addChild(root);
    for (int j = 0; j < kChildren; ++j) {
      auto* child = new QTreeWidgetItem();
      child->setText(0, QString::fromStdString(ChildName(j)));
      child->setIcon(0, folder);
      root->addChild(child);
    }
  }
  return tree;
}

void BM_Reload_View(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  for (auto _ : state) Reload();
}

void BM_ExpandAll_View(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  for (auto _ : state) {
    // The reload stays out of the figure; it only gives ExpandAll newly loaded entries to open.
    state.PauseTiming();
    Reload();
    state.ResumeTiming();
    ExpandAll();
  }
}

void BM_Scroll_View(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  // Loading and opening happen once, ahead of the loop, so only scrolling and painting are timed.
  Reload();
  ExpandAll();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) pages = ScrollAndPaint(CRig::Get().View().GetTree(), image);
  // Shown for both trees, so a difference in the number of painted pages can be told from a
  // difference in speed.
  state.counters["pages"] = pages;
}

void BM_Fill_QTreeWidget(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  for (auto _ : state) {
    std::unique_ptr<QTreeWidget> tree = FillPlainTree();
    benchmark::DoNotOptimize(tree.get());
    // Destroying 100,000 items is kept out of the filling time.
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_ExpandAll_QTreeWidget(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<QTreeWidget> tree = FillPlainTree();
    state.ResumeTiming();
    tree->expandAll();
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_Scroll_QTreeWidget(benchmark::State& state) {
  if (!CRig::Ready(state)) return;
  std::unique_ptr<QTreeWidget> tree = FillPlainTree();
  tree->expandAll();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) pages = ScrollAndPaint(*tree, image);
  state.counters["pages"] = pages;
}

BENCHMARK(BM_Reload_View)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fill_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpandAll_View)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExpandAll_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Scroll_View)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scroll_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarksWithRig<CRig>(argc, argv); }
