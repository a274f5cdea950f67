// The two-way text comparison window on two texts of 1,000,000 lines
// (about 36 bytes a line, 1 % of the lines changed): opened until its first
// page is painted (the texts parsed, compared and laid out), then scrolled
// end to end by 1,000 evenly spaced thumb positions and by End, each step
// painted into an image (BM_Window). Beside it, in the same run: two
// QPlainTextEdits of the same texts loaded, scrolled the same way and
// painted (BM_PlainEditors, the anchor, run first), and the bare line
// comparison of the two texts (BM_CompareOnly). Printed: first_page_ms,
// step_ms and peak_mb of each; for the window also its ratios to the
// anchors: x_first_page (against the editors' first page + the bare
// comparison; goal 1.5), x_step (goal 2) and x_memory (against the editors;
// goal 1.5). Times are wall-clock, memory is the rise of the peak resident
// size during the benchmark.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/engines/FileComparisonManager.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int32_t kLineCount = 1000000;
constexpr int32_t kSteps = 1000;
constexpr int kWidth = 1200;
constexpr int kHeight = 900;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Resident size and its peak, in MiB; ResetPeak starts the peak over at
// the present size.
double StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
  }
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct CTexts {
  CTexts() {
    std::mt19937 random(20261219);
    for (int32_t i = 0; i < kLineCount; ++i) {
      char line[64];
      // About 36 bytes with the line end.
      std::snprintf(line, sizeof(line), "    value_%07d = compute(%07d);\n", i, i);
      first += line;
      if (random() % 100 == 0) std::snprintf(line, sizeof(line), "    value_%07d = changed(%07d);\n", i, i + 1);
      second += line;
    }
  }
  std::string first;
  std::string second;
};

const CTexts& Texts() {
  static const CTexts texts;
  return texts;
}

class CBenchTwoWay final : public CFileComparisonViewTwoWay {
 public:
  explicit CBenchTwoWay(QWidget* parent) : CFileComparisonViewTwoWay(parent) {}
  [[nodiscard]] bool IsConnected() const override { return true; }
};

struct CFigures {
  double firstPageMs = 0;
  double stepMs = 0;
  double peakMb = 0;
};
CFigures g_editors;
CFigures g_compare;

void Report(benchmark::State& state, const CFigures& figures) {
  state.counters["first_page_ms"] = figures.firstPageMs;
  state.counters["step_ms"] = figures.stepMs;
  state.counters["peak_mb"] = figures.peakMb;
}

void BM_PlainEditors(benchmark::State& state) {
  EnsureGuiTestApplication();
  const CTexts& texts = Texts();
  for (auto _ : state) {
    ResetPeak();
    const double base = StatusMb("VmRSS:");
    const double start = Now();
    QWidget parent;
    parent.resize(kWidth, kHeight);
    QPlainTextEdit left(&parent);
    QPlainTextEdit right(&parent);
    left.setGeometry(0, 0, kWidth / 2, kHeight);
    right.setGeometry(kWidth / 2, 0, kWidth / 2, kHeight);
    left.setPlainText(QString::fromUtf8(texts.first.data(), static_cast<qsizetype>(texts.first.size())));
    right.setPlainText(QString::fromUtf8(texts.second.data(), static_cast<qsizetype>(texts.second.size())));
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    parent.render(&image);
    g_editors.firstPageMs = (Now() - start) * 1000;
    const double scrollStart = Now();
    for (int step = 0; step <= kSteps; ++step) {
      for (QPlainTextEdit* editor : {&left, &right}) {
        QScrollBar* bar = editor->verticalScrollBar();
        bar->setValue(step == kSteps ? bar->maximum() : bar->maximum() / kSteps * step);
      }
      parent.render(&image);
    }
    g_editors.stepMs = (Now() - scrollStart) * 1000 / (kSteps + 1);
    g_editors.peakMb = StatusMb("VmHWM:") - base;
  }
  Report(state, g_editors);
}

void BM_CompareOnly(benchmark::State& state) {
  const CTexts& texts = Texts();
  for (auto _ : state) {
    CReadOnlyTextFileManager first;
    CReadOnlyTextFileManager second;
    if (first.Parse(texts.first.data(), static_cast<int64_t>(texts.first.size())) != TextFileReadResult::kOk ||
        second.Parse(texts.second.data(), static_cast<int64_t>(texts.second.size())) != TextFileReadResult::kOk) {
      state.SkipWithError("parse failed");
      return;
    }
    ResetPeak();
    const double base = StatusMb("VmRSS:");
    const double start = Now();
    CFileComparisonManager manager;
    if (manager.Compare(first, second) != CFileComparisonManager::kCompared) state.SkipWithError("compare failed");
    g_compare.firstPageMs = (Now() - start) * 1000;
    g_compare.peakMb = StatusMb("VmHWM:") - base;
  }
  Report(state, g_compare);
}

void BM_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  const CTexts& texts = Texts();
  CClientWindowFactory factory;
  CMainFrame frame(&factory);
  CFigures figures;
  for (auto _ : state) {
    ResetPeak();
    const double base = StatusMb("VmRSS:");
    const double start = Now();
    CReadOnlyTextFileManager first;
    CReadOnlyTextFileManager second;
    if (first.Parse(texts.first.data(), static_cast<int64_t>(texts.first.size())) != TextFileReadResult::kOk ||
        second.Parse(texts.second.data(), static_cast<int64_t>(texts.second.size())) != TextFileReadResult::kOk) {
      state.SkipWithError("parse failed");
      return;
    }
    CBenchTwoWay window(&frame);
    window.m_pOwner = &frame;
    window.m_pFirstText = &first;
    window.m_pSecondText = &second;
    window.SetTitle("bench.txt");
    window.SetFirstCaption("first.txt");
    window.SetSecondCaption("second.txt");
    if (!window.OnInitDialog()) {
      state.SkipWithError("the window did not open");
      return;
    }
    window.resize(kWidth, kHeight);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    window.render(&image);
    figures.firstPageMs = (Now() - start) * 1000;
    QScrollBar& bar = window.VerticalScrollBar();
    const double scrollStart = Now();
    for (int step = 0; step < kSteps; ++step) {
      bar.setSliderPosition(bar.maximum() / (kSteps - 1) * step);
      window.OnVerticalScroll(QAbstractSlider::SliderMove);
      window.render(&image);
    }
    (void)window.ScrollToBottom();
    window.render(&image);
    figures.stepMs = (Now() - scrollStart) * 1000 / (kSteps + 1);
    figures.peakMb = StatusMb("VmHWM:") - base;
  }
  Report(state, figures);
  state.counters["x_first_page"] = figures.firstPageMs / (g_editors.firstPageMs + g_compare.firstPageMs);
  state.counters["x_step"] = figures.stepMs / g_editors.stepMs;
  state.counters["x_memory"] = figures.peakMb / g_editors.peakMb;
}

}  // namespace

BENCHMARK(BM_PlainEditors)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CompareOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Window)->Unit(benchmark::kMillisecond)->Iterations(1);
