#pragma once
// What the project comparison window benchmarks share: the window factory
// with the project comparison windows, the watch that ends the modal run
// of a window at the end of its first paint once initialised, the timed
// loop of a window's or an anchor's figure, and the report of a window's
// figure beside its anchor's.
//
// Thread safety: GUI thread only.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>

#include "client/app/ClientWindowFactory.h"
#include "client/treeimagecompare/HierarchyViewBase.h"
#include "client/treeimagecompare/HierarchyViewWindows.h"

class CBenchComparisonFactory : public CClientWindowFactory {
 public:
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return &windows; }
  CHierarchyProjectComparisonWindows windows;
};

// Installed on the application: Arm starts the clock; the first paint of
// an initialised project comparison window stops it once the whole paint
// pass has ended, and closes the window.
class CPaintWatch : public QObject {
 public:
  void Arm() {
    m_armed = true;
    m_seen = false;
    m_timer.start();
  }
  [[nodiscard]] bool Seen() const { return m_seen; }
  [[nodiscard]] double ElapsedSeconds() const { return static_cast<double>(m_elapsed) / 1e9; }
  // The entries of the right pane of the window painted last.
  [[nodiscard]] int Rows() const { return m_rows; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_armed || event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    auto* view = dynamic_cast<CHierarchyViewBase*>(static_cast<QWidget*>(watched)->window());
    if (view == nullptr || !view->IsInitialised() || !view->isVisible()) return false;
    m_armed = false;
    // A zero timer runs after the paint pass that this event belongs to.
    QTimer::singleShot(0, view, [this, window = QPointer<CHierarchyViewBase>(view)] {
      m_elapsed = m_timer.nsecsElapsed();
      m_seen = true;
      if (window == nullptr) return;
      m_rows = window->GetSecondPane().GetEntryCount();
      window->close();
    });
    return false;
  }

 private:
  QElapsedTimer m_timer;
  qint64 m_elapsed = 0;
  bool m_armed = false;
  bool m_seen = false;
  int m_rows = 0;
};

// The loop of a figure: each iteration empties the rig's version cache,
// then measure gives the iteration's seconds (below zero: it failed, and
// the benchmark is skipped with problem). Their mean goes to meanSeconds;
// false after a failure.
template <typename Rig, typename Measure>
bool RunFigure(benchmark::State& state, Rig& rig, const char* problem, Measure measure, double& meanSeconds) {
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    rig.EmptyVersionCache();
    const double seconds = measure();
    if (seconds < 0) {
      state.SkipWithError(problem);
      return false;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  meanSeconds = runs > 0 ? total / static_cast<double>(runs) : 0;
  return true;
}

// The mean seconds of the window's and the anchor's iterations as
// counters, their ratio, and a printed line with the goal.
inline void ReportRatio(benchmark::State& state, const char* window, double windowSeconds, const char* anchor,
                        double anchorSeconds, double goal) {
  if (windowSeconds <= 0 || anchorSeconds <= 0) {
    state.SkipWithError("a figure is missing");
    return;
  }
  const double ratio = windowSeconds / anchorSeconds;
  state.counters["window_ms"] = windowSeconds * 1e3;
  state.counters["anchor_ms"] = anchorSeconds * 1e3;
  state.counters["ratio"] = ratio;
  std::printf("%s %.1f ms, %s %.1f ms, ratio %.2f (goal %.1f)\n", window, windowSeconds * 1e3, anchor,
              anchorSeconds * 1e3, ratio, goal);
}
