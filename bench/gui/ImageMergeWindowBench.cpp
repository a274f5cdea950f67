// The image merge window on a 4,000 x 3,000 merged PNG, each step beside
// plain work measured in the same run ("per_anchor" on the window's rows):
//
//   Save        the merged file with its image entry and control file,
//               beside SaveImageFile plus LoadImageFile of the same image
//               (goal: within 1.1x)
//   UndoResize  undo and redo of a resize record, beside a memcpy of the
//               image's pixel bytes (goal: each within 3x)
//   Stroke      a 1,000-move pencil stroke with its records and repaints,
//               beside 1,000 DrawLine calls on the bare image and 1,000
//               repaints of the unchanged pane (goal: within 1.5x)
//   PasteDrag   100 moves of a 1,000 x 1,000 paste, beside 100 CopyRectFrom
//               calls of that picture (goal: within 3x)

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/engines/MergeControlFile.h"
#include "client/treeimagecompare/ImageEditTools.h"
#include "client/treeimagecompare/ImageMergeView.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestApplication.h"

namespace {

// Times steps of the image merge window against plain work on the same 4,000 x 3,000 picture, in
// pairs. The anchor function of a pair stores its mean seconds per iteration in the map behind
// Anchors(), and the window function passes its own total to Ratio, which divides by that stored
// value. An anchor therefore has to run before its window function, in the same process. The
// window functions share CMergeSetup, which builds, lays out and paints a complete window before a
// clock starts. The ratios come from steady_clock totals kept by hand, not from the benchmark
// library's timer.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// Reports a connection although none is set up here, so base class code that asks through
// IsConnected takes its connected path.
class CConnectedMergeView final : public CImageMergeView {
 public:
  using CImageMergeView::CImageMergeView;
  [[nodiscard]] bool IsConnected() const override { return true; }
};

// Seconds per iteration by pair: "save", "copy", "stroke" and "drag". The map lives in a function
// so that it is built at first use.
std::map<std::string, double>& Anchors() {
  static std::map<std::string, double> anchors;
  return anchors;
}

double Elapsed(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the total over the iterations, not a mean: 3.0 s in 2 iterations beside an anchor of 1.0 s
// gives 1.5. If the anchor did not run, as when a filter leaves it out, or is zero, the counter is
// left out and nothing fails.
void Ratio(benchmark::State& state, const std::string& anchor, double seconds) {
  const auto found = Anchors().find(anchor);
  if (found == Anchors().end() || found->second <= 0) return;
  state.counters["per_anchor"] = seconds / static_cast<double>(state.iterations()) / found->second;
}

CCoreImage Picture() {
  CCoreImage image;
  if (!image.Create(kWidth, kHeight)) std::abort();
  uint32_t* pixels = image.GetPixelBuffer();
  for (int64_t i = 0; i < int64_t{kWidth} * kHeight; ++i) {
    const auto x = static_cast<uint32_t>(i % kWidth);
    const auto y = static_cast<uint32_t>(i / kWidth);
    // Opaque, with colours that follow the position: index 4001 is x 1, y 1 and becomes
    // 0xFF010102.
    pixels[i] = 0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | ((x + y) & 0xFF);
  }
  return image;
}

// A merge window over the picture (base, sides and merged alike), its
// merged file and control file in a temporary folder.
class CMergeSetup {
 public:
  CMergeSetup() : frame(&factory), window(&frame) {
    picture = Picture();
    staging = folder.PathOf("staging/");
    // The folder has to exist before SaveImageFile writes merged.png into it.
    if (mkdir(staging.c_str(), 0700) != 0) std::abort();
    merged = CCoreString((staging + "merged.png").c_str());
    if (!SaveImageFile(picture, merged, 1)) std::abort();
    // The merged image is a copy of its own, so edits to it leave picture alone, which serves as
    // base and as both sides.
    loaded.CopyFrom(picture);
    // The image entry is filed under 7, the number also given to SetMergedFileIds below, and
    // carries the checksum of the same pixels as the merged file.
    control.SetFilePath(CCoreString(folder.PathOf("merge.ctl").c_str()));
    (void)control.AddStagingFolder(CCoreString(staging.c_str()));
    (void)control.SetImageEntry(7, 1, 0, 0, picture.GetPixelChecksum());
    (void)control.Save();
    window.SetMainFrame(&frame);
    window.SetImage1(&picture);
    window.SetImage2(&picture);
    window.SetBaseImage(&picture);
    window.SetMergedImage(&loaded);
    window.SetControlFile(&control);
    window.SetMergedFile(merged);
    window.SetMergedFileIds(7, 7);
    window.SetTitle("merged.png");
    // Comes after the setters, so the dialog starts with its images, control file and merged path
    // in place.
    if (!window.OnInitDialog()) std::abort();
    window.resize(1400, 1100);
    // The window is never shown. Rendering it once makes Qt carry out the pending layout and does
    // the first paint outside the measured time.
    QImage whole(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&whole);
    // The zoom is set on the display and not through the pane, so the pane is laid out again
    // before its size is taken for paneImage.
    window.GetMergeEdit()->GetMergeDisplay()->SetZoom(1);
    window.GetMergeEdit()->Relayout();
    paneImage = QImage(window.GetMergeEdit()->size(), QImage::Format_ARGB32_Premultiplied);
    window.GetMergeEdit()->render(&paneImage);
  }
  // Delivers the event straight to the pane. sendEvent returns only after the handler has run, so
  // the handler's work falls inside the caller's clock. The left button counts as held for presses
  // and moves and as up for a release; for a move the caller passes NoButton as the button that
  // changed.
  void Mouse(QEvent::Type type, const QPoint& point, Qt::MouseButton button) {
    CImageMergeEditControl& pane = *window.GetMergeEdit();
    QMouseEvent event(type, QPointF(point), QPointF(pane.mapToGlobal(point)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QApplication::sendEvent(&pane, &event);
  }
  // Paints into the same image each time, so no allocation is measured.
  void Paint() { window.GetMergeEdit()->render(&paneImage); }

  // The order of the members matters: the frame takes the factory and the window takes the frame,
  // so they are built in that order. The window goes before the images, control file and folder it
  // works on.
  CTemporaryFolder folder{"image-merge-bench"};
  std::string staging;
  CCoreString merged;
  CCoreImage picture;
  CCoreImage loaded;
  CMergeControlFile control;
  CClientWindowFactory factory;
  CMainFrame frame;
  CConnectedMergeView window;
  QImage paneImage;
};

void BM_Save_Anchor_SaveAndLoad(benchmark::State& state) {
  EnsureGuiTestApplication();
  CTemporaryFolder folder("image-save-bench");
  const CCoreImage picture = Picture();
  const CCoreString path(folder.PathOf("plain.png").c_str());
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    CCoreImage back;
    if (!SaveImageFile(picture, path, 1) || !LoadImageFile(back, path)) std::abort();
    total += Elapsed(start);
  }
  Anchors()["save"] = total / static_cast<double>(state.iterations());
}

void BM_Save_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CMergeSetup setup;
  double total = 0;
  for (auto _ : state) {
    // Nothing is edited here, so the modified mark is set by hand before each save, outside the
    // clock.
    setup.window.GetMergeEdit()->SetModified(true);
    const auto start = std::chrono::steady_clock::now();
    if (!setup.window.OnSave()) std::abort();
    total += Elapsed(start);
  }
  Ratio(state, "save", total);
}

void BM_UndoResize_Anchor_Memcpy(benchmark::State& state) {
  EnsureGuiTestApplication();
  const CCoreImage picture = Picture();
  // Allocated and filled before the loop, so only the copying is timed.
  std::vector<uint8_t> copy(static_cast<size_t>(picture.GetByteSize()));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), picture.GetPixelBuffer(), copy.size());
    // The copy is never read, so without this the compiler could drop the memcpy.
    benchmark::DoNotOptimize(copy.data());
    total += Elapsed(start);
  }
  Anchors()["copy"] = total / static_cast<double>(state.iterations());
}

void BM_UndoResize_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CMergeSetup setup;
  CImageMergeEditControl& pane = *setup.window.GetMergeEdit();
  // Builds the resize record by hand. m_before has to be copied before ResizeEditImage changes the
  // edit image to 3,990 x 2,990, and m_after once it has.
  auto* record = dynamic_cast<CImageEditUndoRedoEntryResize*>(setup.window.UndoManager().AddRecord(7));
  record->m_nOldWidth = kWidth;
  record->m_nOldHeight = kHeight;
  record->m_nNewWidth = kWidth - 10;
  record->m_nNewHeight = kHeight - 10;
  record->m_before.CopyFrom(*pane.GetEditImage());
  if (!pane.ResizeEditImage(kWidth - 10, kHeight - 10, CCoreImagePixel(255, 255, 255, 255))) std::abort();
  record->m_after.CopyFrom(*pane.GetEditImage());
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Undo followed by redo ends in the resized state it began with, so each iteration does the
    // same work. The two are timed together and the total is halved below.
    if (!setup.window.UndoManager().Undo() || !setup.window.UndoManager().Redo()) std::abort();
    total += Elapsed(start);
  }
  // Per undo or redo.
  Ratio(state, "copy", total / 2);
}

void BM_Stroke_Anchor_DrawLineAndPaint(benchmark::State& state) {
  EnsureGuiTestApplication();
  CMergeSetup setup;
  // The lines go into an image the window does not know, so the repaints in the loop show none of
  // them.
  CCoreImage bare = Picture();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Each line goes one pixel right and one down: i = 503 draws from (3, 106) to (4, 107).
    for (int i = 0; i < 1000; ++i) {
      (void)bare.DrawLine(i % 500, 100 + i % 7, i % 500 + 1, 101 + i % 7, 0xFF);
      setup.Paint();
    }
    total += Elapsed(start);
  }
  Anchors()["stroke"] = total / static_cast<double>(state.iterations());
}

void BM_Stroke_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CMergeSetup setup;
  (void)setup.window.SelectTool(1);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // One press, 1,000 moves and one release make a single stroke. In pane coordinates x runs from
    // 10 to 509 and returns to 10 at move 500.
    setup.Mouse(QEvent::MouseButtonPress, QPoint(10, 100), Qt::LeftButton);
    for (int i = 0; i < 1000; ++i) {
      setup.Mouse(QEvent::MouseMove, QPoint(10 + i % 500, 100 + i % 7), Qt::NoButton);
      setup.Paint();
    }
    setup.Mouse(QEvent::MouseButtonRelease, QPoint(10 + 499, 100), Qt::LeftButton);
    total += Elapsed(start);
  }
  Ratio(state, "stroke", total);
}

void BM_PasteDrag_Anchor_CopyRect(benchmark::State& state) {
  EnsureGuiTestApplication();
  CCoreImage image = Picture();
  CCoreImage paste;
  if (!paste.ExtractRect(image, 0, 0, 1000, 1000)) std::abort();
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The target corner moves from (500, 500) to (599, 599), so the copy ends at 1,599 at most and
    // stays inside the image.
    for (int i = 0; i < 100; ++i) (void)image.CopyRectFrom(paste, 0, 0, 1000, 1000, 500 + i, 500 + i);
    total += Elapsed(start);
  }
  Anchors()["drag"] = total / static_cast<double>(state.iterations());
}

void BM_PasteDrag_Window(benchmark::State& state) {
  EnsureGuiTestApplication();
  CMergeSetup setup;
  QImage picture(1000, 1000, QImage::Format_ARGB32);
  picture.fill(qRgba(10, 200, 30, 255));
  // Filled once; Paste is called again in each iteration.
  QApplication::clipboard()->setImage(picture);
  (void)setup.window.SelectTool(2);
  auto* tool = dynamic_cast<CImageEditToolCopyPaste*>(setup.window.GetTool());
  double total = 0;
  for (auto _ : state) {
    // Paste and Cancel stay outside the clock: each iteration drags a new paste, and only the
    // press, the moves and the release count.
    if (!tool->Paste()) std::abort();
    const auto start = std::chrono::steady_clock::now();
    setup.Mouse(QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton);
    for (int i = 0; i < 100; ++i) setup.Mouse(QEvent::MouseMove, QPoint(300 + i, 300 + i), Qt::NoButton);
    setup.Mouse(QEvent::MouseButtonRelease, QPoint(400, 400), Qt::LeftButton);
    total += Elapsed(start);
    tool->Cancel();
  }
  Ratio(state, "drag", total);
}

// Benchmarks run in the order they are registered, so each anchor stands above its window
// function. The fixed iteration counts also keep the library from calling a function repeatedly to
// find a count, which would rebuild the window each time.
BENCHMARK(BM_Save_Anchor_SaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Save_Window)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UndoResize_Anchor_Memcpy)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UndoResize_Window)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Stroke_Anchor_DrawLineAndPaint)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Stroke_Window)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PasteDrag_Anchor_CopyRect)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PasteDrag_Window)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
