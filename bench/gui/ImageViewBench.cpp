// The image display manager and the image pane on two 4,000 x 3,000 images
// of which 1 % of the pixels differ, each beside a plain Qt form of the same
// work measured in the same run:
//
//   InitTwoWay          the comparison, composite, states and first render,
//                       beside CImageComparisonManager::Compare alone
//   SliderMove          transparency, render and a paint of a 1,200 x 900
//                       pane at level 1, beside a QPainter cross-fade of the
//                       two images (the second over the first at 0.5)
//   Paint_Level1/7/Fit  one paint of the pane into an image of its size,
//                       beside a QLabel holding the visible part (level 1
//                       and 7) or the picture scaled into the pane (fit)
//   HitTest             one point to a pixel at level 7
//   Memory              the peak resident growth of InitTwoWay beside the
//                       composite, the states and the comparison's maps
//
// Goals: paints within 1.5x of the QLabel, InitTwoWay within 1.5x of
// Compare, a slider move within 1x of the cross-fade, a hit test below
// 1 us, memory within the arrays plus 10 %.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/engines/ImageComparisonManager.h"
#include "client/treeimagecompare/CoreImageExchange.h"
#include "client/treeimagecompare/ImageDisplayManager.h"
#include "client/treeimagecompare/ImageViewControl.h"
#include "client/treeimagecompare/ImageViewControlOwner.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int32_t kImageWidth = 4000;
constexpr int32_t kImageHeight = 3000;
constexpr int kPaneWidth = 1200;
constexpr int kPaneHeight = 900;

class CConnectedOwner final : public CImageViewControlOwner {
 public:
  [[nodiscard]] bool IsConnected() const override { return true; }
};

// The two images, made once: a smooth picture and a copy with every
// hundredth pixel changed.
class CBenchImages {
 public:
  CBenchImages() {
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
    qFirst = CreateBitmapHandle(first);
    qSecond = CreateBitmapHandle(second);
  }

  CCoreImage first;
  CCoreImage second;
  QImage qFirst;
  QImage qSecond;
};

CBenchImages& Images() {
  static CBenchImages images;
  return images;
}

// A pane of 1,200 x 900 over a display manager of the two images.
class CPaneSetup {
 public:
  explicit CPaneSetup(int32_t zoom) {
    if (display.InitTwoWay(&Images().first, &Images().second) != 0) std::abort();
    display.SetZoom(zoom);
    pane.m_pOwner = &owner;
    pane.m_pDisplay = &display;
    pane.resize(kPaneWidth, kPaneHeight);
    pane.Relayout();
  }

  CConnectedOwner owner;
  CImageDisplayManager display;
  CImageViewControl pane;
  QImage target{kPaneWidth, kPaneHeight, QImage::Format_ARGB32_Premultiplied};
};

// A plain label holding picture, painted as the pane is.
void PaintLabel(benchmark::State& state, const QImage& picture) {
  QLabel label;
  label.setPixmap(QPixmap::fromImage(picture));
  label.resize(kPaneWidth, kPaneHeight);
  QImage target(kPaneWidth, kPaneHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) label.render(&target);
}

void BM_InitTwoWay_Manager(benchmark::State& state) {
  EnsureGuiTestApplication();
  CImageDisplayManager display;
  for (auto _ : state) {
    if (display.InitTwoWay(&Images().first, &Images().second) != 0) std::abort();
  }
}

void BM_InitTwoWay_CompareAlone(benchmark::State& state) {
  EnsureGuiTestApplication();
  CImageComparisonManager comparison;
  for (auto _ : state) {
    if (comparison.Compare(&Images().first, &Images().second) != 0) std::abort();
  }
}

void BM_SliderMove_Pane(benchmark::State& state) {
  EnsureGuiTestApplication();
  CPaneSetup setup(1);
  int32_t position = 30;
  for (auto _ : state) {
    position = 100 - position;
    if (!setup.display.SetTransparency(position) || !setup.display.Render()) std::abort();
    setup.pane.render(&setup.target);
  }
}

void BM_SliderMove_QPainterCrossFade(benchmark::State& state) {
  EnsureGuiTestApplication();
  QImage output(kImageWidth, kImageHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&output);
    painter.drawImage(0, 0, Images().qFirst);
    painter.setOpacity(0.5);
    painter.drawImage(0, 0, Images().qSecond);
  }
}

void PaintPane(benchmark::State& state, int32_t zoom) {
  EnsureGuiTestApplication();
  CPaneSetup setup(zoom);
  setup.pane.render(&setup.target);
  for (auto _ : state) setup.pane.render(&setup.target);
}

void BM_Paint_Level1_Pane(benchmark::State& state) { PaintPane(state, 1); }
void BM_Paint_Level7_Pane(benchmark::State& state) { PaintPane(state, 7); }
void BM_Paint_Fit_Pane(benchmark::State& state) { PaintPane(state, 0); }

void BM_Paint_Level1_QLabel(benchmark::State& state) {
  EnsureGuiTestApplication();
  PaintLabel(state, Images().qFirst.copy(0, 0, kPaneWidth, kPaneHeight));
}

void BM_Paint_Level7_QLabel(benchmark::State& state) {
  EnsureGuiTestApplication();
  PaintLabel(state, Images().qFirst.copy(0, 0, kPaneWidth, kPaneHeight));
}

void BM_Paint_Fit_QLabel(benchmark::State& state) {
  EnsureGuiTestApplication();
  PaintLabel(state, Images().qFirst.scaled(kPaneWidth, kPaneHeight, Qt::KeepAspectRatio, Qt::FastTransformation));
}

void BM_HitTest(benchmark::State& state) {
  EnsureGuiTestApplication();
  CPaneSetup setup(7);
  const CPixelRect rect(4, 4, kPaneWidth - 5, kPaneHeight - 5);
  uint32_t seed = 1;
  int64_t hits = 0;
  for (auto _ : state) {
    seed = seed * 1103515245u + 12345u;
    const QPoint point(static_cast<int>(seed % kPaneWidth), static_cast<int>((seed >> 12) % kPaneHeight));
    int32_t x = -1;
    int32_t y = -1;
    hits += setup.display.HitTest(point, rect, &x, &y) ? 1 : 0;
    benchmark::DoNotOptimize(x);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// kB of a /proc/self/status line.
int64_t StatusKilobytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::atoll(line.c_str() + name.size() + 1);
  }
  return -1;
}

void BM_Memory_InitTwoWay(benchmark::State& state) {
  EnsureGuiTestApplication();
  (void)Images();
  double growth = 0;
  double arrays = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // Resets the peak to the current size.
      std::ofstream("/proc/self/clear_refs") << "5";
    }
    const int64_t before = StatusKilobytes("VmRSS");
    state.ResumeTiming();
    auto display = std::make_unique<CImageDisplayManager>();
    if (display->InitTwoWay(&Images().first, &Images().second) != 0) std::abort();
    state.PauseTiming();
    const int64_t peak = StatusKilobytes("VmHWM");
    growth = static_cast<double>(peak - before) * 1024;
    const CImageComparisonManager& comparison = display->GetComparison();
    arrays = static_cast<double>(display->GetComposite().GetByteSize()) +
             static_cast<double>(display->GetStateCount()) * 4 +
             static_cast<double>(comparison.GetFirstMapLength() + comparison.GetSecondMapLength()) * 4;
    display.reset();
    state.ResumeTiming();
  }
  state.counters["growth_MB"] = growth / 1e6;
  state.counters["arrays_MB"] = arrays / 1e6;
  state.counters["growth_per_arrays"] = arrays > 0 ? growth / arrays : 0;
}

BENCHMARK(BM_InitTwoWay_Manager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitTwoWay_CompareAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderMove_Pane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderMove_QPainterCrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint_Level1_Pane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint_Level1_QLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint_Level7_Pane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint_Level7_QLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint_Fit_Pane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint_Fit_QLabel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_Memory_InitTwoWay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
