// The framework's column view beside a QTreeView over a QStandardItemModel
// holding the same 100,000 rows of 4 columns (name, date, size, comment).
//
// Fill: every row added with its four texts and the list made ready to
// show (the view's AddEntry, SetColumnText, RebuildRowsLastRowLast and
// scroll-bar update, beside QStandardItem construction, appendRow and
// setModel). SortText and SortNumber: the rows sorted by the name and by
// the size column, the direction alternating (the view's natural keys and
// stable heap sort beside sortByColumn). Scroll: the list shown page by page
// from the top to the bottom, each page painted into a QImage. Goal: each
// step within 2x of the plain view. Both use the same font and size; the
// counter "pages" says how many pages each painted.

#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QString>
#include <QTreeView>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/ColumnViewControl.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 4;
constexpr int kWidth = 600;
constexpr int kHeight = 600;

using RowTexts = std::vector<std::string>;

const std::vector<RowTexts>& Rows() {
  static const std::vector<RowTexts> s_rows = [] {
    std::vector<RowTexts> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      // Names and sizes out of order, so that the sorts move rows.
      const int scrambled = (i * 7919) % kRows;
      rows.push_back({"file " + std::to_string(scrambled) + ".cpp",
                      "20" + std::to_string(10 + i % 10) + "-0" + std::to_string(1 + i % 9) + "-1" +
                          std::to_string(i % 10),
                      std::to_string(1 + scrambled / 1000) + "," + std::to_string(100 + scrambled % 900) + " KB",
                      "comment of row " + std::to_string(i)});
    }
    return rows;
  }();
  return s_rows;
}

// The view inside its window; the window owns the view.
struct CColumnViewFixture {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  CColumnViewControl* view = new CColumnViewControl();
};

std::unique_ptr<CColumnViewFixture> FillColumnView() {
  auto fixture = std::make_unique<CColumnViewFixture>();
  fixture->window->resize(kWidth, kHeight);
  if (!fixture->view->CreateInParentDefault(fixture->window.get())) {
    std::abort();
  }
  CColumnViewControl& view = *fixture->view;
  view.AddColumn("Name", 0);
  view.AddColumn("Modified", 1);
  view.AddColumn("Size", 2);
  view.AddColumn("Comment", 0);
  view.FitToParent();
  for (const RowTexts& texts : Rows()) {
    auto row = std::make_unique<CColumnViewControlEntry>();
    for (int c = 0; c < kColumns; ++c) {
      row->SetColumnText(c, texts[static_cast<size_t>(c)].c_str());
    }
    if (!view.AddEntry(std::move(row))) {
      std::abort();
    }
  }
  view.RebuildRowsLastRowLast();
  view.UpdateScrollBarsAndLayout();
  return fixture;
}

struct CPlainFixture {
  std::unique_ptr<QTreeView> tree = std::make_unique<QTreeView>();
  std::unique_ptr<QStandardItemModel> model = std::make_unique<QStandardItemModel>(0, kColumns);
};

QFont ViewFont() {
  CColumnViewControl view;
  view.CreateDefaultFont();
  return *view.GetFontObject();
}

std::unique_ptr<CPlainFixture> FillPlainView(const QFont& font) {
  auto fixture = std::make_unique<CPlainFixture>();
  fixture->tree->resize(kWidth, kHeight);
  fixture->tree->setFont(font);
  fixture->tree->setRootIsDecorated(false);
  fixture->tree->setUniformRowHeights(true);
  fixture->model->setHorizontalHeaderLabels({"Name", "Modified", "Size", "Comment"});
  for (const RowTexts& texts : Rows()) {
    QList<QStandardItem*> items;
    for (int c = 0; c < kColumns; ++c) {
      items.append(new QStandardItem(QString::fromStdString(texts[static_cast<size_t>(c)])));
    }
    fixture->model->appendRow(items);
  }
  fixture->tree->setModel(fixture->model.get());
  return fixture;
}

void BM_Fill_ColumnView(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    std::unique_ptr<CColumnViewFixture> fixture = FillColumnView();
    benchmark::DoNotOptimize(fixture.get());
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Fill_QTreeView(benchmark::State& state) {
  EnsureGuiTestApplication();
  const QFont font = ViewFont();
  for (auto _ : state) {
    std::unique_ptr<CPlainFixture> fixture = FillPlainView(font);
    benchmark::DoNotOptimize(fixture.get());
    state.PauseTiming();
    fixture.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SortColumnView(benchmark::State& state, int column) {
  EnsureGuiTestApplication();
  std::unique_ptr<CColumnViewFixture> fixture = FillColumnView();
  bool ascending = true;
  for (auto _ : state) {
    fixture->view->SortByColumn(column, ascending);
    ascending = !ascending;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void SortPlainView(benchmark::State& state, int column) {
  EnsureGuiTestApplication();
  std::unique_ptr<CPlainFixture> fixture = FillPlainView(ViewFont());
  bool ascending = true;
  for (auto _ : state) {
    fixture->tree->sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    ascending = !ascending;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortText_ColumnView(benchmark::State& state) { SortColumnView(state, 0); }
void BM_SortText_QTreeView(benchmark::State& state) { SortPlainView(state, 0); }
void BM_SortNumber_ColumnView(benchmark::State& state) { SortColumnView(state, 2); }
void BM_SortNumber_QTreeView(benchmark::State& state) { SortPlainView(state, 2); }

void BM_Scroll_ColumnView(benchmark::State& state) {
  EnsureGuiTestApplication();
  std::unique_ptr<CColumnViewFixture> fixture = FillColumnView();
  CColumnViewControl& view = *fixture->view;
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  const int page = view.GetVisibleRowCount();
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    view.OnVScroll(kSbTop, 0);
    for (;;) {
      view.render(&image);
      ++pages;
      if (view.GetLastVisibleRow() >= view.GetRowCount() - 1) {
        break;
      }
      view.SetFirstVisibleRow(view.GetFirstVisibleRow() + page);
    }
  }
  state.counters["pages"] = pages;
}

void BM_Scroll_QTreeView(benchmark::State& state) {
  EnsureGuiTestApplication();
  std::unique_ptr<CPlainFixture> fixture = FillPlainView(ViewFont());
  QScrollBar* bar = fixture->tree->verticalScrollBar();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  int pages = 0;
  for (auto _ : state) {
    pages = 0;
    bar->setValue(0);
    for (;;) {
      fixture->tree->render(&image);
      ++pages;
      if (bar->value() >= bar->maximum()) {
        break;
      }
      bar->setValue(bar->value() + bar->pageStep());
    }
  }
  state.counters["pages"] = pages;
}

}  // namespace

BENCHMARK(BM_Fill_ColumnView)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fill_QTreeView)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortText_ColumnView)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SortText_QTreeView)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SortNumber_ColumnView)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SortNumber_QTreeView)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Scroll_ColumnView)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Scroll_QTreeView)->Unit(benchmark::kMillisecond)->Iterations(2);
