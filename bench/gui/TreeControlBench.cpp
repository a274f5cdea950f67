// The framework's tree beside a plain QTreeWidget holding the same items:
// 100,000 entries (1,000 roots of 100 children each).
//
// Insert: every entry inserted (CBaseTreeControl::InsertEntry, which also
// keeps the entry, its item map key and the lines at root, beside
// QTreeWidgetItem construction and addChild). ExpandAll: every branch
// opened (the tree's ExpandAll, one level per branch with its hooks, beside
// QTreeWidget::expandAll). Scroll: the opened tree scrolled page by page
// from the top to the bottom, each page painted into a QImage (the tree's
// own row drawing beside Qt's delegate). Goal: insertion and scrolling each
// within 2x of the plain tree. Both trees use the same font, icon size and
// viewport size; the counter "pages" says how many pages each painted.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QString>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/BaseTreeControl.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int kRoots = 1000;
constexpr int kChildren = 100;
constexpr int kWidth = 400;
constexpr int kHeight = 600;

const std::vector<std::string>& RootTexts() {
  static const std::vector<std::string> s_texts = [] {
    std::vector<std::string> texts;
    for (int i = 0; i < kRoots; ++i) {
      texts.push_back("Project " + std::to_string(i));
    }
    return texts;
  }();
  return s_texts;
}

const std::vector<std::string>& ChildTexts() {
  static const std::vector<std::string> s_texts = [] {
    std::vector<std::string> texts;
    for (int i = 0; i < kChildren; ++i) {
      texts.push_back("File " + std::to_string(i) + ".cpp");
    }
    return texts;
  }();
  return s_texts;
}

std::unique_ptr<CBaseTreeControl> FillTree() {
  auto tree = std::make_unique<CBaseTreeControl>();
  tree->resize(kWidth, kHeight);
  tree->SetDefaultFont();
  for (const std::string& rootText : RootTexts()) {
    std::unique_ptr<CBaseTreeControlEntry> root = tree->CreateEntry();
    QTreeWidgetItem* rootItem = tree->InsertEntry(root.get(), nullptr, rootText.c_str(), nullptr);
    if (rootItem == nullptr) {
      std::abort();
    }
    (void)root.release();
    for (const std::string& childText : ChildTexts()) {
      std::unique_ptr<CBaseTreeControlEntry> child = tree->CreateEntry();
      if (tree->InsertEntry(child.get(), rootItem, childText.c_str(), nullptr) == nullptr) {
        std::abort();
      }
      (void)child.release();
    }
  }
  return tree;
}

std::unique_ptr<QTreeWidget> FillPlainTree(const QFont& font) {
  auto tree = std::make_unique<QTreeWidget>();
  tree->resize(kWidth, kHeight);
  tree->setFont(font);
  tree->setColumnCount(1);
  tree->setHeaderHidden(true);
  tree->setUniformRowHeights(true);
  tree->setIconSize(QSize(16, 16));
  for (const std::string& rootText : RootTexts()) {
    auto* rootItem = new QTreeWidgetItem();
    rootItem->setText(0, QString::fromStdString(rootText));
    tree->addTopLevelItem(rootItem);
    for (const std::string& childText : ChildTexts()) {
      auto* child = new QTreeWidgetItem();
      child->setText(0, QString::fromStdString(childText));
      rootItem->addChild(child);
    }
  }
  return tree;
}

QFont TreeFont() {
  CBaseTreeControl tree;
  tree.SetDefaultFont();
  return *tree.GetFontHandle();
}

// Paints every page from the top to the bottom; the number of pages.
int ScrollAndPaint(QTreeWidget& tree, QImage& image) {
  QScrollBar* bar = tree.verticalScrollBar();
  bar->setValue(0);
  int pages = 0;
  for (;;) {
    tree.render(&image);
    ++pages;
    if (bar->value() >= bar->maximum()) {
      break;
    }
    bar->setValue(bar->value() + bar->pageStep());
  }
  return pages;
}

void BM_Insert_Tree(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    std::unique_ptr<CBaseTreeControl> tree = FillTree();
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRoots * (kChildren + 1));
}

void BM_Insert_QTreeWidget(benchmark::State& state) {
  EnsureGuiTestApplication();
  const QFont font = TreeFont();
  for (auto _ : state) {
    std::unique_ptr<QTreeWidget> tree = FillPlainTree(font);
    benchmark::DoNotOptimize(tree.get());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRoots * (kChildren + 1));
}

void BM_ExpandAll_Tree(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CBaseTreeControl> tree = FillTree();
    state.ResumeTiming();
    tree->ExpandAll();
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_ExpandAll_QTreeWidget(benchmark::State& state) {
  EnsureGuiTestApplication();
  const QFont font = TreeFont();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<QTreeWidget> tree = FillPlainTree(font);
    state.ResumeTiming();
    tree->expandAll();
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

void BM_Scroll_Tree(benchmark::State& state) {
  EnsureGuiTestApplication();
  std::unique_ptr<CBaseTreeControl> tree = FillTree();
  tree->ExpandAll();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) {
    pages = ScrollAndPaint(*tree, image);
  }
  state.counters["pages"] = pages;
}

void BM_Scroll_QTreeWidget(benchmark::State& state) {
  EnsureGuiTestApplication();
  std::unique_ptr<QTreeWidget> tree = FillPlainTree(TreeFont());
  tree->expandAll();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) {
    pages = ScrollAndPaint(*tree, image);
  }
  state.counters["pages"] = pages;
}

// Enough rounds that first-touch page faults of the first one do not
// decide the figure.
BENCHMARK(BM_Insert_Tree)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Insert_QTreeWidget)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ExpandAll_Tree)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ExpandAll_QTreeWidget)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Scroll_Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll_QTreeWidget)->Unit(benchmark::kMillisecond);

}  // namespace
