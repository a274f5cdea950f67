// The two-way image comparison window on two 4,000 x 3,000 PNG files of
// which 1 % of the pixels differ, with a pane of about 1,200 x 900, each
// step painted, beside plain work measured in the same run:
//
//   Open        decode of both files, the window's comparison, render and
//               first paint, beside LoadImageFile of both, Compare and one
//               QPainter cross-fade (goal: within 1.3x)
//   SliderMove  one slider move with its paint, beside the QPainter
//               cross-fade of the two images at opacity 0.5 (goal: 1x)
//   Scroll      one scroll step at level 7 with its paint, beside a QLabel
//               holding the visible part (goal: within 1.5x)
//   Fit         fit to the pane with its paint, beside a QLabel holding the
//               picture scaled into the pane (goal: within 1.5x)
//   Zoom        zoom to level 7 with its paint (no anchor of its own)
//
// The ratios are printed as counters of the window's runs
// ("per_anchor"), each against the anchor measured first in the same run.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/engines/CoreImage.h"
#include "client/engines/ImageComparisonManager.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/treeimagecompare/CoreImageExchange.h"
#include "client/treeimagecompare/ImageComparisonViewTwoWay.h"
#include "gui/ColumnViewControl.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int32_t kImageWidth = 4000;
constexpr int32_t kImageHeight = 3000;
constexpr int kPaneWidth = 1200;
constexpr int kPaneHeight = 900;

class CConnectedWindow final : public CImageComparisonViewTwoWay {
 public:
  using CImageComparisonViewTwoWay::CImageComparisonViewTwoWay;
  [[nodiscard]] bool IsConnected() const override { return true; }
};

// The two files, written once: a smooth picture and a copy with every
// hundredth pixel changed.
class CBenchFiles {
 public:
  CBenchFiles() {
    CCoreImage first;
    CCoreImage second;
    if (!first.Create(kImageWidth, kImageHeight) || !second.Create(kImageWidth, kImageHeight)) std::abort();
    uint32_t* a = first.GetPixelBuffer();
    uint32_t* b = second.GetPixelBuffer();
    const int64_t count = int64_t{kImageWidth} * kImageHeight;
    for (int64_t i = 0; i < count; ++i) {
      const auto x = static_cast<uint32_t>(i % kImageWidth);
      const auto y = static_cast<uint32_t>(i / kImageWidth);
      a[i] = 0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x + y) & 0xFF);
      b[i] = i % 100 == 37 ? a[i] ^ 0x00FFFFFFu : a[i];
    }
    firstPath = CCoreString(folder.PathOf("first.png").c_str());
    secondPath = CCoreString(folder.PathOf("second.png").c_str());
    if (!SaveImageFile(first, firstPath, 1) || !SaveImageFile(second, secondPath, 1)) std::abort();
    qFirst = CreateBitmapHandle(first);
    qSecond = CreateBitmapHandle(second);
  }

  CTemporaryFolder folder{"image-window-bench"};
  CCoreString firstPath;
  CCoreString secondPath;
  QImage qFirst;
  QImage qSecond;
};

CBenchFiles& Files() {
  static CBenchFiles files;
  return files;
}

// Anchor times (seconds per iteration) by name, measured first.
std::map<std::string, double>& Anchors() {
  static std::map<std::string, double> anchors;
  return anchors;
}

void RecordAnchor(benchmark::State& state, const std::string& name, double seconds) {
  Anchors()[name] = seconds / static_cast<double>(state.iterations());
}

void ReportRatio(benchmark::State& state, const std::string& anchor, double seconds) {
  const auto found = Anchors().find(anchor);
  if (found == Anchors().end() || found->second <= 0) return;
  state.counters["per_anchor"] = seconds / static_cast<double>(state.iterations()) / found->second;
}

// A window over the two decoded files, its pane about 1,200 x 900.
class CWindowSetup {
 public:
  CWindowSetup() : frame(&factory), window(&frame) {}

  void Open() {
    if (!LoadImageFile(first, Files().firstPath) || !LoadImageFile(second, Files().secondPath)) std::abort();
    window.SetMainFrame(&frame);
    window.SetImage1(&first);
    window.SetImage2(&second);
    window.SetTitle("first.png");
    window.SetCaption1("first.png");
    window.SetCaption2("second.png");
    if (!window.OnInitDialog()) std::abort();
    // Not shown: render delivers the pending resize events and paints.
    window.resize(kPaneWidth + 60, kPaneHeight + 260);
    QImage whole(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&whole);
    const QSize pane = window.GetViewControl()->size();
    window.resize(window.width() + kPaneWidth - pane.width(), window.height() + kPaneHeight - pane.height());
    whole = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&whole);
    PaintPane();
  }
  void PaintPane() {
    if (target.size() != window.GetViewControl()->size()) {
      target = QImage(window.GetViewControl()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    window.GetViewControl()->render(&target);
  }

  CClientWindowFactory factory;
  CMainFrame frame;
  CConnectedWindow window;
  CCoreImage first;
  CCoreImage second;
  QImage target;
};

double Elapsed(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CrossFade(QImage& output) {
  QPainter painter(&output);
  painter.drawImage(0, 0, Files().qFirst);
  painter.setOpacity(0.5);
  painter.drawImage(0, 0, Files().qSecond);
}

void BM_Open_Anchor_DecodeCompareFade(benchmark::State& state) {
  EnsureGuiTestApplication();
  (void)Files();
  QImage output(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CCoreImage first;
    CCoreImage second;
    if (!LoadImageFile(first, Files().firstPath) || !LoadImageFile(second, Files().secondPath)) std::abort();
    CImageComparisonManager comparison;
    if (comparison.Compare(&first, &second) != 0) std::abort();
    CrossFade(output);
    total += Elapsed(start);
  }
  RecordAnchor(state, "open", total);
}

void BM_Open_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  (void)Files();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto setup = std::make_unique<CWindowSetup>();
    setup->Open();
    total += Elapsed(start);
    state.PauseTiming();
    setup.reset();
    state.ResumeTiming();
  }
  ReportRatio(state, "open", total);
}

void BM_SliderMove_Anchor_CrossFade(benchmark::State& state) {
  EnsureGuiTestApplication();
  (void)Files();
  QImage output(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CrossFade(output);
    total += Elapsed(start);
  }
  RecordAnchor(state, "slider", total);
}

void BM_SliderMove_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CWindowSetup setup;
  setup.Open();
  setup.window.GetDisplayManager()->SetZoom(1);
  setup.window.ApplyZoom();
  int position = 30;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    position = 100 - position;
    setup.window.Slider().OnPositionChanged(position);
    setup.PaintPane();
    total += Elapsed(start);
  }
  ReportRatio(state, "slider", total);
}

void PaintLabel(benchmark::State& state, const QImage& picture, const std::string& anchor) {
  QLabel label;
  label.setPixmap(QPixmap::fromImage(picture));
  label.resize(kPaneWidth, kPaneHeight);
  QImage target(kPaneWidth, kPaneHeight, QImage::Format_ARGB32_Premultiplied);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    label.render(&target);
    total += Elapsed(start);
  }
  RecordAnchor(state, anchor, total);
}

void BM_Scroll_Anchor_QLabel(benchmark::State& state) {
  EnsureGuiTestApplication();
  // Level 7 shows cells of 8 px: the visible part is 150 x 112 pixels
  // drawn 8 times larger.
  PaintLabel(state, Files().qFirst.copy(0, 0, kPaneWidth / 8, kPaneHeight / 8).scaled(kPaneWidth, kPaneHeight),
             "scroll");
}

void BM_Scroll_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CWindowSetup setup;
  setup.Open();
  setup.window.GetDisplayManager()->SetZoom(7);
  setup.window.ApplyZoom();
  int steps = 0;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Twenty steps right, then twenty back.
    setup.window.GetViewControl()->OnHScroll(steps++ % 40 < 20 ? kSbLineDown : kSbLineUp, 0);
    setup.window.SyncScrollPositions();
    setup.PaintPane();
    total += Elapsed(start);
  }
  ReportRatio(state, "scroll", total);
}

void BM_Fit_Anchor_QLabel(benchmark::State& state) {
  EnsureGuiTestApplication();
  PaintLabel(state, Files().qFirst.scaled(kPaneWidth, kPaneHeight, Qt::KeepAspectRatio, Qt::FastTransformation),
             "fit");
}

void BM_Fit_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CWindowSetup setup;
  setup.Open();
  setup.window.OnFitScreen();
  setup.PaintPane();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    setup.window.OnFitScreen();
    setup.PaintPane();
    total += Elapsed(start);
  }
  ReportRatio(state, "fit", total);
}

void BM_Zoom_Window_Level7(benchmark::State& state) {
  EnsureGuiTestApplication();
  CWindowSetup setup;
  setup.Open();
  for (auto _ : state) {
    setup.window.OnFitScreen();
    state.PauseTiming();
    setup.PaintPane();
    state.ResumeTiming();
    setup.window.GetDisplayManager()->SetZoom(7);
    setup.window.ApplyZoom();
    setup.PaintPane();
  }
}

BENCHMARK(BM_Open_Anchor_DecodeCompareFade)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Open_Window)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SliderMove_Anchor_CrossFade)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SliderMove_Window)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_Scroll_Anchor_QLabel)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_Scroll_Window)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_Fit_Anchor_QLabel)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_Fit_Window)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_Zoom_Window_Level7)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
