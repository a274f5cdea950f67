// The project-tree comparison's rows and pane beside a QTreeView over a
// QStandardItemModel holding the same tree: 100,000 added files in a tree of
// five project levels (1 + 10 + 100 + 1,000 + 10,000 projects, ten files in
// each of the deepest), over a data manager that is not connected.
//
// Build: the display rows of the 100,000 results (combined, parent paths,
// statistics with no versions to read, sorted, numbered) beside filling the
// model with the same items. Populate: the pane's entries, all expanded,
// with every name measured, beside setModel and expandAll. Paint: one page
// of each painted into a QImage. Scroll: from the top to the bottom in page
// steps, each page painted. ExpandAll and CollapseAll on the filled views.
// Goal: each step at most as long as the plain tree view's.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewControl.h"
#include "client/treeimagecompare/HierarchyViewControlOwner.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

// Levels 1 to 4 have ten subprojects per project, which gives 10,000 projects at level 5; with ten
// files each that makes the 100,000 files. Changing one of these constants changes the size of
// both sides of the comparison.
constexpr int kFanOut = 10;
constexpr int kLevels = 5;
constexpr int kFilesPerProject = 10;
constexpr int kWidth = 400;
constexpr int kHeight = 600;
// File ids start far above the project ids, which run from 1 to 11,111, so the two ranges do not
// meet.
constexpr int64_t kFileIds = 1000000;

// The tree and the comparison's results, made once.
class CBenchTree {
 public:
  // The database gets its id and is attached to the manager before the first project is made, and
  // the root is registered before Fill adds its descendants.
  CBenchTree() {
    m_database.SetDatabaseId(7);
    m_database.SetName("Main");
    m_database.SetOnline(true);
    m_manager.SetDatabaseInterface(&m_database);
    m_root = MakeProject("Root");
    m_database.RegisterProject(m_root.get());
    Fill(m_root.get(), 1);
  }
  ~CBenchTree() {
    // m_database is declared after m_manager and is destroyed before it, so the manager must let
    // go of its pointer first.
    m_manager.SetDatabaseInterface(nullptr);
    m_root.reset();
  }

  // The results of the comparison, handed to engine.
  void AddResults(CHierarchyComparisonManager& engine) const {
    // Makes new entries on each call, one per file, so that every engine gets its own set from the
    // one recorded list.
    for (const Added& added : m_added) {
      auto result = std::make_unique<CClientHierarchyComparisonResultEntry>();
      result->m_changeKind = CHierarchyComparisonResultEntry::kAdded;
      result->m_itemType = CHierarchyComparisonResultEntry::kFile;
      result->m_firstId = added.fileId;
      // An added file has a single place in the tree, so its project's id serves as both the
      // second id and the parent id.
      result->m_secondId = added.projectId;
      result->m_parentId = added.projectId;
      // The same id that the constructor gives to m_database.
      result->m_databaseId = 7;
      result->m_name = result->m_newName = added.name;
      // The unique_ptr keeps the entry until AddResult has accepted it and is released only then,
      // so the entry is not deleted here under the engine.
      if (!engine.AddResult(result.get())) std::abort();
      (void)result.release();
    }
  }
  // Stores bare pointers in display: engine and this tree must outlive its use, and the call must
  // come before Build.
  void Prepare(CHierarchyDisplayManager& display, CHierarchyComparisonManager& engine) {
    display.m_dataManager = &m_manager;
    display.m_comparisonManager = &engine;
    display.m_project = m_root.get();
  }
  // The same tree as items.
  void FillModel(QStandardItemModel& model) const { FillItems(*m_root, model.invisibleRootItem()); }
  [[nodiscard]] int64_t FileCount() const { return static_cast<int64_t>(m_added.size()); }

 private:
  struct Added {
    int64_t fileId;
    int64_t projectId;
    CCoreString name;
  };

  std::unique_ptr<CProjectEntity> MakeProject(const std::string& name) {
    auto project = std::make_unique<CProjectEntity>();
    project->SetEntityId(m_nextProjectId++);
    project->name = name.c_str();
    project->dataManager = &m_manager;
    project->databaseInterface = &m_database;
    // Marked as loaded because the manager has no connection through which the contents could be
    // fetched.
    project->loaded = 1;
    return project;
  }
  // Recursive, with the root at level 1. Projects above level 5 get only subprojects and those at
  // level 5 only files.
  void Fill(CProjectEntity* parent, int level) {
    if (level == kLevels) {
      for (int i = 0; i < kFilesPerProject; ++i) {
        auto file = std::make_unique<CFileEntity>();
        // The count of files recorded so far numbers the next one: the first file gets 1000000 and
        // the last 1099999.
        const int64_t id = kFileIds + static_cast<int64_t>(m_added.size());
        file->SetEntityId(id);
        // Names of their own, so that no width is measured once for many.
        file->name = ("file " + std::to_string(id - kFileIds) + ".cpp").c_str();
        // Recorded before the file is moved into its parent, since file is empty after that.
        m_added.push_back(Added{id, parent->GetEntityId(), file->name});
        if (!parent->AddFileEntity(std::move(file))) std::abort();
      }
      return;
    }
    for (int i = 0; i < kFanOut; ++i) {
      std::unique_ptr<CProjectEntity> child = MakeProject("project " + std::to_string(i));
      // The plain pointer is taken before the move; it stays valid because the parent takes over
      // the same object, and the recursion continues with it.
      CProjectEntity* added = child.get();
      m_database.RegisterProject(added);
      if (!parent->AddSubprojectEntity(std::move(child))) std::abort();
      Fill(added, level + 1);
    }
  }
  // Each project becomes an item with its subprojects first and its files after them, 111,111
  // items in all. appendRow hands the ownership of each item to the model.
  static void FillItems(const CProjectEntity& project, QStandardItem* parent) {
    auto* item = new QStandardItem(ToQString(project.name));
    parent->appendRow(item);
    for (const auto& child : project.GetSubprojects()) FillItems(*child, item);
    for (const auto& file : project.GetFiles()) {
      item->appendRow(new QStandardItem(ToQString(file->name)));
    }
  }

  // The order of declaration counts: the folder exists before the variable names it, and the
  // variable is set before the data manager is constructed.
  CTemporaryFolder m_folder{"hierarchy-view-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CDataManager m_manager;
  CDatabaseInterface m_database{&m_manager};
  std::unique_ptr<CProjectEntity> m_root;
  int64_t m_nextProjectId = 1;
  std::vector<Added> m_added;
};

// Built on first use and never deleted, so no destructor of this large tree runs at exit.
CBenchTree& Tree() {
  static CBenchTree* s_tree = new CBenchTree();
  return *s_tree;
}

class COwner final : public CHierarchyViewControlOwner {};

QFont PaneFont() {
  CFontDescription description;
  description.face = kDialogFaceName;
  description.height = 12;
  return CFontTable::ToQFont(description);
}

// A built display and a filled pane.
struct CPaneSetup {
  // The results must be in the engine before Build, and the pane needs its owner and display
  // before a benchmark calls Populate.
  CPaneSetup() {
    Tree().Prepare(display, engine);
    Tree().AddResults(engine);
    if (display.Build() != CHierarchyDisplayManager::kBuilt) std::abort();
    pane.m_owner = &owner;
    pane.m_displayManager = &display;
    pane.resize(kWidth, kHeight);
  }
  // Empties the pane while the display and the owner it points to still exist.
  ~CPaneSetup() { pane.Clear(); }
  CHierarchyComparisonManager engine;
  CHierarchyDisplayManager display;
  COwner owner;
  CHierarchyViewControl pane;
};

// The model is filled here but not given to the view, so that the populate benchmark can time
// setModel itself. The view is declared last and therefore destroyed before its model.
struct CViewSetup {
  CViewSetup() {
    Tree().FillModel(model);
    view.setFont(PaneFont());
    view.setHeaderHidden(true);
    // Lets Qt take one row's height for all rows instead of asking for the height of each.
    view.setUniformRowHeights(true);
    view.resize(kWidth, kHeight);
  }
  QStandardItemModel model;
  QTreeView view;
};

void BM_Build_Rows(benchmark::State& state) {
  EnsureGuiTestApplication();
  CHierarchyComparisonManager engine;
  CHierarchyDisplayManager display;
  for (auto _ : state) {
    // Making and adding 100,000 result entries is input to the build, not part of it, so it stays
    // off the clock.
    state.PauseTiming();
    Tree().Prepare(display, engine);
    Tree().AddResults(engine);
    state.ResumeTiming();
    if (display.Build() != CHierarchyDisplayManager::kBuilt) std::abort();
    // Reset is left out of the figure, just as the destruction of the model is in the benchmark
    // beside this one.
    state.PauseTiming();
    (void)display.Reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Tree().FileCount());
}

void BM_Build_QStandardItemModel(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    auto model = std::make_unique<QStandardItemModel>();
    Tree().FillModel(*model);
    // Deleting the 111,111 items would otherwise count as build time.
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Tree().FileCount());
}

void BM_Populate_Pane(benchmark::State& state) {
  EnsureGuiTestApplication();
  CPaneSetup setup;
  for (auto _ : state) {
    // The pane stays the same throughout, so from the second iteration on Populate works on a pane
    // that is already filled.
    if (!setup.pane.Populate()) std::abort();
  }
}

void BM_Populate_QTreeView(benchmark::State& state) {
  EnsureGuiTestApplication();
  CViewSetup setup;
  for (auto _ : state) {
    // QTreeView returns at once when it is given the model it already has. Taking the model away
    // first makes the next call do the full work and also drops the expanded state.
    setup.view.setModel(nullptr);
    setup.view.setModel(&setup.model);
    setup.view.expandAll();
  }
}

void BM_Paint_Pane(benchmark::State& state) {
  EnsureGuiTestApplication();
  CPaneSetup setup;
  (void)setup.pane.Populate();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  // Rendering into an image paints synchronously, without waiting for the event loop or a screen.
  for (auto _ : state) setup.pane.render(&image);
}

void BM_Paint_QTreeView(benchmark::State& state) {
  EnsureGuiTestApplication();
  CViewSetup setup;
  setup.view.setModel(&setup.model);
  setup.view.expandAll();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) setup.view.render(&image);
}

void BM_Scroll_Pane(benchmark::State& state) {
  EnsureGuiTestApplication();
  CPaneSetup setup;
  (void)setup.pane.Populate();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) {
    (void)setup.pane.SetTopRowAt(0);
    // Starts again with each pass, so the counter reports the pages of one pass and not the sum
    // over all iterations.
    pages = 0;
    for (;;) {
      setup.pane.render(&image);
      ++pages;
      // The end is reached when a scroll no longer moves the top row. The check follows the
      // painting, so the last page is included: with 100 rows, 40 to a page and a last top row of
      // 60, the pages start at 0, 40 and 60.
      const int32_t top = setup.pane.GetTopIndex();
      setup.pane.ScrollBy(setup.pane.RowsPerPage());
      if (setup.pane.GetTopIndex() == top) break;
    }
  }
  state.counters["pages"] = pages;
}

void BM_Scroll_QTreeView(benchmark::State& state) {
  EnsureGuiTestApplication();
  CViewSetup setup;
  setup.view.setModel(&setup.model);
  setup.view.expandAll();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = setup.view.verticalScrollBar();
  int pages = 0;
  for (auto _ : state) {
    bar->setValue(0);
    pages = 0;
    for (;;) {
      setup.view.render(&image);
      ++pages;
      // setValue clamps to the maximum, so the last step may be short and the bottom page is
      // painted once. With a maximum of 100 and a page step of 30 the positions are 0, 30, 60, 90
      // and 100, five pages.
      if (bar->value() >= bar->maximum()) break;
      bar->setValue(bar->value() + bar->pageStep());
    }
  }
  state.counters["pages"] = pages;
}

void BM_ExpandCollapseAll_Pane(benchmark::State& state) {
  EnsureGuiTestApplication();
  CPaneSetup setup;
  (void)setup.pane.Populate();
  for (auto _ : state) {
    setup.pane.CollapseAll();
    setup.pane.ExpandAll();
  }
  // The count is read after the loop and includes what Populate measured, so a value that grows
  // with the number of iterations means that names are measured again.
  state.counters["measured"] = static_cast<double>(setup.pane.GetMeasureCount());
}

void BM_ExpandCollapseAll_QTreeView(benchmark::State& state) {
  EnsureGuiTestApplication();
  CViewSetup setup;
  setup.view.setModel(&setup.model);
  for (auto _ : state) {
    // Expanding comes last, so the following iteration begins with the whole tree open.
    setup.view.collapseAll();
    setup.view.expandAll();
  }
}

BENCHMARK(BM_Build_Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build_QStandardItemModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Populate_Pane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Populate_QTreeView)->Unit(benchmark::kMillisecond);
// A single page takes far less time than the steps over the whole tree, hence the finer unit for
// the two paint figures.
BENCHMARK(BM_Paint_Pane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint_QTreeView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll_Pane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll_QTreeView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandCollapseAll_Pane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandCollapseAll_QTreeView)->Unit(benchmark::kMillisecond);

}  // namespace
