// The administrator's system tree beside a plain QTreeWidget of the same
// texts and icons: 100 connection point servers of 10 data servers of 100
// databases each (101,100 entries), from in-process records.
//
// Build: the records' entries inserted and sorted (CSystemViewDisplay's
// BuildTree beside QTreeWidgetItem construction with the same icons).
// Expand and scroll: every branch opened, then the tree scrolled from the
// top to the bottom in 100 steps, each step painted into a QImage. Goal:
// each within 2x of the plain tree.

#include <benchmark/benchmark.h>

#include <QIcon>
#include <QImage>
#include <QScrollBar>
#include <QTreeWidget>
#include <memory>
#include <string>

#include "administration/program/AdministratorPictures.h"
#include "administration/program/SystemViewDisplay.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestApplication.h"

namespace {

// Times the administrator's system tree against a plain QTreeWidget, first for building and then
// for opening and scrolling. MakeRecords supplies the system tree's entries, while FillPlainTree
// creates the same texts directly as items. Each benchmark calls EnsurePictures before it loads
// the image strip. Preparation and destruction mostly run with the timer paused, so the figures
// cover the building or the opening and painting. ScrollAndPaint serves both trees, which keeps
// the scrolling work the same.
constexpr int kPoints = 100;
constexpr int kDataServers = 10;
constexpr int kDatabases = 100;
constexpr int kSteps = 100;
constexpr int kWidth = 400;
constexpr int kHeight = 600;

void EnsurePictures() {
  // The static initialiser runs once per process, so every benchmark can call this whatever the
  // order or filter. The application is created before the pictures are registered.
  static const bool registered = [] {
    EnsureGuiTestApplication();
    (void)RegisterAdministratorPictures();
    return true;
  }();
  (void)registered;
}

// The ids are unique only among siblings: each point has data servers 0 to 9, and each of those
// has databases 0 to 99.
CSystemRecords MakeRecords() {
  CSystemRecords records;
  for (int p = 0; p < kPoints; ++p) {
    CSystemRecords::CPServer server;
    server.record = std::make_unique<CAdminDataCPServer>();
    server.record->id = p;
    server.record->connected = 1;
    server.record->name = ("Point " + std::to_string(p)).c_str();
    for (int d = 0; d < kDataServers; ++d) {
      auto dataServer = std::make_unique<CAdminDataDataServer>();
      dataServer->id = d;
      dataServer->connected = 1;
      dataServer->displayName = ("Data " + std::to_string(d)).c_str();
      for (int b = 0; b < kDatabases; ++b) {
        auto* database = new CAdminDataDatabase();
        database->id = b;
        database->open = 1;
        database->name = ("Database " + std::to_string(b)).c_str();
        // The data server takes ownership only when it accepts the database; after a refusal the
        // pointer still belongs to this function.
        if (!dataServer->AddDatabase(database)) {
          delete database;
        }
      }
      server.dataServers.push_back(std::move(dataServer));
    }
    records.servers.push_back(std::move(server));
  }
  return records;
}

std::unique_ptr<QTreeWidget> FillPlainTree(const CImageStrip& images) {
  auto tree = std::make_unique<QTreeWidget>();
  tree->resize(kWidth, kHeight);
  tree->setColumnCount(1);
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setIconSize(QSize(16, 16));
  // One icon per kind is made ahead of the loops and shared by its items, so no pixmap is
  // converted per item.
  const QIcon point(QPixmap::fromImage(images.Image(kImageCPServer)));
  const QIcon data(QPixmap::fromImage(images.Image(kImageDataServer)));
  const QIcon database(QPixmap::fromImage(images.Image(kImageDatabase)));
  for (int p = 0; p < kPoints; ++p) {
    auto* pointItem = new QTreeWidgetItem(QStringList(QString("Point %1").arg(p)));
    pointItem->setIcon(0, point);
    tree->addTopLevelItem(pointItem);
    for (int d = 0; d < kDataServers; ++d) {
      auto* dataItem = new QTreeWidgetItem(QStringList(QString("Data %1").arg(d)));
      dataItem->setIcon(0, data);
      pointItem->addChild(dataItem);
      for (int b = 0; b < kDatabases; ++b) {
        auto* item = new QTreeWidgetItem(QStringList(QString("Database %1").arg(b)));
        item->setIcon(0, database);
        dataItem->addChild(item);
      }
    }
  }
  // Sorts every level by text, so "Database 10" comes before "Database 2". It belongs to the timed
  // filling because BuildTree sorts its entries as well.
  tree->sortItems(0, Qt::AscendingOrder);
  return tree;
}

// Follows the same order as the setup in BM_Build_SystemTree: size, images, control, then records.
// Here the building is only preparation, so its result is dropped.
std::unique_ptr<CSystemViewDisplay> FillSystemTree() {
  auto tree = std::make_unique<CSystemViewDisplay>();
  tree->resize(kWidth, kHeight);
  tree->SetImageList(CImageStrip(CResourceImages::Bitmap(kSystemTreeBitmap), 16));
  (void)tree->CreateControl();
  (void)tree->BuildTree(MakeRecords());
  return tree;
}

void ScrollAndPaint(QTreeWidget& tree) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  QScrollBar* bar = tree.verticalScrollBar();
  for (int step = 0; step < kSteps; ++step) {
    // Multiplying before dividing makes the last step land on the bottom. With a maximum of 5,000,
    // step 1 gives 50 and step 99 gives 5,000, while dividing first would stop at 4,950. The
    // product has to fit an int, which holds up to a maximum of about 21.6 million.
    bar->setValue(bar->maximum() * step / (kSteps - 1));
    tree.render(&image);
  }
}

void BM_Build_SystemTree(benchmark::State& state) {
  EnsurePictures();
  for (auto _ : state) {
    state.PauseTiming();
    // BuildTree receives the records by move, so each iteration needs a new set, made while the
    // timer is paused.
    CSystemRecords records = MakeRecords();
    auto tree = std::make_unique<CSystemViewDisplay>();
    tree->resize(kWidth, kHeight);
    tree->SetImageList(CImageStrip(CResourceImages::Bitmap(kSystemTreeBitmap), 16));
    (void)tree->CreateControl();
    state.ResumeTiming();
    // Only this call is timed; passing its result to DoNotOptimize keeps it in use.
    benchmark::DoNotOptimize(tree->BuildTree(std::move(records)));
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_Build_QTreeWidget(benchmark::State& state) {
  EnsurePictures();
  // The strip is cut from the bitmap once, outside the loop, but the three icons are made inside
  // FillPlainTree and so count towards the time.
  const CImageStrip images(CResourceImages::Bitmap(kSystemTreeBitmap), 16);
  for (auto _ : state) {
    std::unique_ptr<QTreeWidget> tree = FillPlainTree(images);
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_ExpandScroll_SystemTree(benchmark::State& state) {
  EnsurePictures();
  for (auto _ : state) {
    state.PauseTiming();
    // A new tree per iteration, since the previous one was left fully opened and scrolled to the
    // bottom.
    std::unique_ptr<CSystemViewDisplay> tree = FillSystemTree();
    state.ResumeTiming();
    tree->ExpandAll();
    // Takes the display as a QTreeWidget, so both trees go through the same scroll bar and render
    // calls. The image it allocates is part of the time on both sides.
    ScrollAndPaint(*tree);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_ExpandScroll_QTreeWidget(benchmark::State& state) {
  EnsurePictures();
  const CImageStrip images(CResourceImages::Bitmap(kSystemTreeBitmap), 16);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<QTreeWidget> tree = FillPlainTree(images);
    state.ResumeTiming();
    tree->expandAll();
    ScrollAndPaint(*tree);
    // Paused again so that freeing 101,100 items does not count as scrolling.
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

// Fixed iteration counts keep the library from repeating these long runs until it reaches its
// minimum time.
BENCHMARK(BM_Build_SystemTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Build_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpandScroll_SystemTree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpandScroll_QTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
