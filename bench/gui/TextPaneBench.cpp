// The text pane painting a 1,200 x 900 view of a two-way model of two texts
// of 1,000,000 lines ("C/C++" colouring, 1 % of the lines changed, with
// their character detail) at 200 positions spread over the text
// (BM_PaintPane), beside painting the same visible lines as plain
// QPainter::drawText calls into an image of the same size
// (BM_PlainDrawText, which runs first). One iteration paints all 200
// pages. The pane's first pass over them also prepares their rows and is
// shown apart (first_page_ms); x_plain is a page painted again over a plain
// page. Goal: x_plain at most 2.5. The times are this thread's processor
// time.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/textcompare/FileViewControl.h"
#include "client/textcompare/FileViewWindow.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/textcompare/model/FileDisplayManager.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiText.h"
#include "support/gui/GuiTestApplication.h"

namespace {

constexpr int32_t kLineCount = 1000000;
constexpr int32_t kChangedLines = kLineCount / 100;
constexpr int32_t kPositions = 200;
constexpr int kWidth = 1200;
constexpr int kHeight = 900;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class CBenchWindow final : public CFileViewWindow {
 public:
  [[nodiscard]] bool IsConnected() const override { return true; }
  [[nodiscard]] CFileViewControl* GetActivePaneControl() const override { return nullptr; }
  [[nodiscard]] CFileViewControl* GetLeftPaneControl() const override { return nullptr; }
  void ActivatePane(int32_t /*pane*/) override {}
  void SelectInPane(int32_t /*row*/, int32_t /*column*/, int32_t /*count*/) override {}
  void CloseMagnificationView() override {}
  [[nodiscard]] CCoreString GetPlaceholderText(CFileViewControl& /*control*/, int32_t /*row*/,
                                               const CFileDisplayPlaceholderEntry& /*placeholder*/) override {
    return CCoreString();
  }
};

// Both texts, their model and the pane, made once.
class CSamples {
 public:
  CSamples() {
    EnsureGuiTestApplication();
    std::mt19937 random(20261219);
    std::vector<uint8_t> changed(kLineCount, 0);
    for (int32_t k = 0; k < kChangedLines;) {
      const auto i = static_cast<size_t>(random() % kLineCount);
      if (changed[i] == 0) {
        changed[i] = 1;
        ++k;
      }
    }
    std::string first;
    std::string second;
    for (int32_t i = 0; i < kLineCount; ++i) {
      const std::string n = std::to_string(i);
      const std::string line = "    int value_" + n + " = compute(" + n + ", \"text\"); // line " + n + "\n";
      first += line;
      second += changed[static_cast<size_t>(i)] != 0
                    ? "    int value_" + n + " = recompute(" + n + " + 1, \"text\"); /* edited */\n"
                    : line;
    }
    if (m_first.Parse(first.data(), static_cast<int64_t>(first.size())) != TextFileReadResult::kOk ||
        m_second.Parse(second.data(), static_cast<int64_t>(second.size())) != TextFileReadResult::kOk) {
      std::abort();
    }
    (void)m_profiles.CreateDefaultProfiles();
    m_model.SetOwner(&m_profiles, nullptr);
    m_model.SetFileName("bench.cpp");
    if (m_model.CompareAndBuild(m_first, m_second) != 0) std::abort();
    m_parent = std::make_unique<QWidget>();
    m_pane = std::make_unique<CFileViewControl>(&m_window, m_parent.get());
    m_parent->resize(kWidth, kHeight);
    m_pane->setGeometry(0, 0, kWidth, kHeight);
    if (!m_pane->CreateControl()) std::abort();
    m_pane->SetDisplayManager(&m_model);
    for (int32_t p = 0; p < kPositions; ++p) m_positions.push_back(p * (kLineCount / kPositions) + 17);
  }

  [[nodiscard]] CFileViewControl& Pane() { return *m_pane; }
  [[nodiscard]] CFileDisplayManager& Model() { return m_model; }
  [[nodiscard]] const std::vector<int32_t>& Positions() const { return m_positions; }

 private:
  CReadOnlyTextFileManager m_first;
  CReadOnlyTextFileManager m_second;
  CFileColorProfileManager m_profiles;
  CFileDisplayManager m_model;
  CBenchWindow m_window;
  // Made after the application.
  std::unique_ptr<QWidget> m_parent;
  std::unique_ptr<CFileViewControl> m_pane;
  std::vector<int32_t> m_positions;
};

// Left for the end of the process: it holds widgets, which must not outlive
// the application that static destruction ends first.
CSamples& Samples() {
  static CSamples* s_samples = new CSamples();
  return *s_samples;
}

double g_plainPageSeconds = 0;

void BM_PlainDrawText(benchmark::State& state) {
  CSamples& samples = Samples();
  const QFont font = samples.Pane().NormalFont();
  const QFontMetrics metrics(font);
  const int pitch = metrics.height() + 1;
  const int rows = (kHeight - 11 + pitch - 1) / pitch;
  // The lines' texts as the pane shows them, read once.
  std::vector<std::vector<QString>> pages;
  for (int32_t top : samples.Positions()) {
    std::vector<QString> page;
    for (int32_t row = top; row < top + rows; ++row) {
      page.push_back(ToQString(samples.Model().GetFirstPaneEntry(row)->GetText()));
    }
    pages.push_back(std::move(page));
  }
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  double seconds = 0;
  int64_t pagesPainted = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (const std::vector<QString>& page : pages) {
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setFont(font);
      painter.setPen(Qt::black);
      int y = 6 + metrics.ascent();
      for (const QString& line : page) {
        painter.drawText(40, y, line);
        y += pitch;
      }
      ++pagesPainted;
    }
    seconds += ThreadSeconds() - start;
    benchmark::DoNotOptimize(image.constBits());
  }
  g_plainPageSeconds = seconds / static_cast<double>(pagesPainted);
  state.counters["page_ms"] = g_plainPageSeconds * 1e3;
}
BENCHMARK(BM_PlainDrawText)->Unit(benchmark::kMillisecond);

void BM_PaintPane(benchmark::State& state) {
  CSamples& samples = Samples();
  CFileViewControl& pane = samples.Pane();
  // The first pass prepares the rows (character comparison and colouring);
  // it is shown apart, and the goal is of the pages painted again.
  static double s_firstPage = [&] {
    const double start = ThreadSeconds();
    for (int32_t top : samples.Positions()) {
      (void)pane.SetTopLine(top);
      if (!pane.PaintOffScreen()) std::abort();
    }
    return (ThreadSeconds() - start) / kPositions;
  }();
  double seconds = 0;
  int64_t pagesPainted = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    for (int32_t top : samples.Positions()) {
      (void)pane.SetTopLine(top);
      if (!pane.PaintOffScreen()) std::abort();
      ++pagesPainted;
    }
    seconds += ThreadSeconds() - start;
    benchmark::DoNotOptimize(pane.OffScreen().Image().constBits());
  }
  const double page = seconds / static_cast<double>(pagesPainted);
  state.counters["page_ms"] = page * 1e3;
  state.counters["first_page_ms"] = s_firstPage * 1e3;
  state.counters["rows"] = pane.GetPaintedRowCount();
  if (g_plainPageSeconds > 0) {
    state.counters["x_plain"] = page / g_plainPageSeconds;
    std::printf(
        "pane page %.3f ms (first paint, preparing its rows, %.3f ms), plain page %.3f ms, x_plain %.2f "
        "(goal 2.5)\n",
        page * 1e3, s_firstPage * 1e3, g_plainPageSeconds * 1e3, page / g_plainPageSeconds);
  }
}
BENCHMARK(BM_PaintPane)->Unit(benchmark::kMillisecond);

}  // namespace
