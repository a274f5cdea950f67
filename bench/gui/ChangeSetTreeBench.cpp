// The change-set tree beside a plain QTreeWidget holding the same texts and
// icons: 100,000 change sets of one database (100 categories of 1,000),
// on a data manager logged in against a scripted peer, the records built
// in memory with their loaded flags set, so that the load steps fetch
// nothing.
//
// Fill: the tree filled (RefillTree and its build step), every category
// expanded (one expansion request each) and every branch opened. Scroll:
// the opened tree painted page by page from the top to the bottom. The
// plain tree inserts the same items with the strip's icons and opens them
// (the anchor). Goal: within 3x of the plain tree.

#include <benchmark/benchmark.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/HistoryPictures.h"
#include "client/history/HistoryStrings.h"
#include "platform/gui/ResourceImages.h"
#include "support/ClientPeerLogIn.h"
#include "support/gui/GuiTestApplication.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr int kCategories = 100;
constexpr int kChangeSets = 1000;
constexpr int kWidth = 400;
constexpr int kHeight = 600;

class CBenchSession : public client_test::CClientPeerSession {
 public:
  CBenchSession() {
    StartSession();
    LogInToOneOnlineDatabase();
    if (m_client == nullptr || !m_client->IsLoggedIn()) std::abort();
    CDatabaseInterface* database = m_client->GetDatabaseInterface();
    for (int c = 0; c < kCategories; ++c) {
      auto category = std::make_unique<CChangeSetCategory>();
      category->SetEntityId(c + 1);
      category->name = ("Release " + std::to_string(c)).c_str();
      category->databaseId = database->GetDatabaseId();
      category->databaseInterface = database;
      category->changeSetsLoaded = 1;
      CChangeSetCategory* raw = category.get();
      if (!database->GetCategories().Add(std::move(category))) std::abort();
      for (int s = 0; s < kChangeSets; ++s) {
        auto set = std::make_unique<CChangeSet>();
        set->SetEntityId(1000000 + c * kChangeSets + s);
        set->name = ("Fix " + std::to_string(s)).c_str();
        set->activitiesLoaded = 1;
        if (!raw->AddChangeSet(std::move(set))) std::abort();
      }
    }
  }
  ~CBenchSession() { StopSession(); }
};

// Both are made after the application object and go at exit before it
// does (exit handlers run last registered first).
CBenchSession* s_session = nullptr;
CTestGuiEnvironment* s_environment = nullptr;

void EndBench() {
  delete s_session;
  s_session = nullptr;
  SetGuiEnvironment(nullptr);
  delete s_environment;
  s_environment = nullptr;
}

CBenchSession& Session() {
  if (s_session == nullptr) s_session = new CBenchSession();
  return *s_session;
}

CTestGuiEnvironment& Environment() {
  if (s_environment == nullptr) {
    s_environment = new CTestGuiEnvironment();
    SetGuiEnvironment(s_environment);
    std::atexit(EndBench);
  }
  return *s_environment;
}

std::unique_ptr<CChangeSetDisplayControl> FillTree() {
  auto tree = std::make_unique<CChangeSetDisplayControl>();
  tree->resize(kWidth, kHeight);
  if (!tree->CreateControl()) std::abort();
  tree->SetDataManager(Session().m_client.get());
  tree->RefillTree();
  Environment().RunPending();
  CCoreList categories;
  tree->CollectCategoryEntries(&categories);
  for (CCoreListElement* element = categories.MoveFirst(); element != nullptr; element = element->GetNext()) {
    auto* entry = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
    if (!entry->WasExpanded()) tree->RequestExpansion(entry);
    Environment().RunPending();
    entry->GetItemHandle()->setExpanded(true);
  }
  return tree;
}

QIcon Cell(int cell) {
  const QImage strip = CResourceImages::Bitmap(kPictureChangeSetTree);
  return QIcon(QPixmap::fromImage(strip.copy(cell * 16, 0, 16, 16)));
}

std::unique_ptr<QTreeWidget> FillPlainTree() {
  auto tree = std::make_unique<QTreeWidget>();
  tree->resize(kWidth, kHeight);
  tree->setColumnCount(1);
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setIconSize(QSize(16, 16));
  const QIcon database = Cell(0);
  const QIcon folder = Cell(2);
  const QIcon changeSet = Cell(11);
  auto* root = new QTreeWidgetItem();
  root->setText(0, "DB");
  root->setIcon(0, database);
  tree->addTopLevelItem(root);
  for (int c = 0; c < kCategories; ++c) {
    auto* category = new QTreeWidgetItem();
    category->setText(0, QString::fromStdString("Release " + std::to_string(c)));
    category->setIcon(0, folder);
    root->addChild(category);
    for (int s = 0; s < kChangeSets; ++s) {
      auto* set = new QTreeWidgetItem();
      set->setText(0, QString::fromStdString("Fix " + std::to_string(s)));
      set->setIcon(0, changeSet);
      category->addChild(set);
    }
  }
  tree->expandAll();
  return tree;
}

int ScrollAndPaint(QTreeWidget& tree, QImage& image) {
  QScrollBar* bar = tree.verticalScrollBar();
  bar->setValue(0);
  int pages = 0;
  for (;;) {
    tree.render(&image);
    ++pages;
    if (bar->value() >= bar->maximum()) break;
    bar->setValue(bar->value() + bar->pageStep());
  }
  return pages;
}

void Prepare() {
  EnsureGuiTestApplication();
  RegisterHistoryStrings();
  RegisterHistoryPictures();
  (void)Environment();
  (void)Session();
}

void BM_Fill_ChangeSetTree(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    std::unique_ptr<CChangeSetDisplayControl> tree = FillTree();
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCategories * kChangeSets);
}

void BM_Fill_QTreeWidget(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    std::unique_ptr<QTreeWidget> tree = FillPlainTree();
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCategories * kChangeSets);
}

void BM_Scroll_ChangeSetTree(benchmark::State& state) {
  Prepare();
  std::unique_ptr<CChangeSetDisplayControl> tree = FillTree();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) pages = ScrollAndPaint(*tree, image);
  state.counters["pages"] = pages;
}

void BM_Scroll_QTreeWidget(benchmark::State& state) {
  Prepare();
  std::unique_ptr<QTreeWidget> tree = FillPlainTree();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) pages = ScrollAndPaint(*tree, image);
  state.counters["pages"] = pages;
}

}  // namespace

BENCHMARK(BM_Fill_ChangeSetTree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Fill_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scroll_ChangeSetTree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Scroll_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(1);

// The application ends before the statics: Qt's icon loader, which the
// theme pictures use, is one of them and is needed by the application's
// clean-up.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopGuiTestApplication();
  return 0;
}
