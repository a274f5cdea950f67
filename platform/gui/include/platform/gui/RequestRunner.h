#pragma once
// Runs a program's requests, one at a time, off the GUI thread: the work
// runs on the request thread and its result comes back to the GUI thread,
// where done(result) is delivered to its owner (dropped when the owner died
// first). While a request runs the runner is busy: commands count as
// disabled, input and close requests reach only windows marked as boxes
// (the wait and progress boxes, and dialogs run meanwhile), and WhenIdle
// calls wait for the request's end. The GUI thread never waits for the
// request thread except in Shutdown.
//
// Thread safety: Run, WhenIdle, IsBusy, MarkAsBox and Shutdown on the GUI
// thread; Ask and IsCancelRequested on the request thread (IsCancelRequested
// on any).

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QWidget;

class CRequestRunner : public QObject {
  Q_OBJECT

 public:
  CRequestRunner();
  ~CRequestRunner() override;

  // Starts work on the request thread; done(result) follows on the GUI
  // thread after the handler running there returns. While another request
  // runs, the work waits for it (and for those queued before it). False
  // after Shutdown. REQUIRES: R copyable (it travels inside a std::function).
  template <typename R>
  bool Run(QObject* owner, std::function<R()> work, std::function<void(R)> done) {
    return Start(owner, [work = std::move(work), done = std::move(done)]() -> std::function<void()> {
      if constexpr (std::is_void_v<R>) {
        work();
        return [done] { done(); };
      } else {
        R result = work();
        return [done, result = std::move(result)]() mutable { done(std::move(result)); };
      }
    });
  }

  // From the request thread: runs fn on the GUI thread and gives its value;
  // fallback without running fn once Shutdown has begun.
  template <typename R>
  R Ask(std::function<R()> fn, R fallback) {
    std::optional<R> result;
    if (!RunOnGui([&result, &fn] { result = fn(); }) || !result.has_value()) {
      return fallback;
    }
    return std::move(*result);
  }

  [[nodiscard]] bool IsBusy() const { return m_busy.load(); }
  // What long work reads to stop early.
  [[nodiscard]] bool IsCancelRequested() const { return m_cancel.load(); }
  // fn at once when idle, else right after the running request's done.
  void WhenIdle(QObject* receiver, std::function<void()> fn);

  // Refuses new requests, asks the running one to stop, answers a pending
  // Ask with its fallback and ends the request thread.
  virtual void Shutdown() = 0;

  // Marks a window whose input gets through while a request runs.
  static void MarkAsBox(QWidget* window);
  [[nodiscard]] static bool IsBox(const QWidget* widget);

 signals:
  // After each request's done (or its drop), on the GUI thread.
  void completed();

 protected:
  // Runs the work; gives the call that delivers its result.
  using Job = std::function<std::function<void()>()>;

  // Hands job to the request thread. False when it cannot take it.
  virtual bool Submit(Job job, std::function<void(std::function<void()>)> finished) = 0;
  // Runs fn on the GUI thread and waits for it; false when it did not run.
  virtual bool RunOnGui(const std::function<void()>& fn) = 0;

  bool eventFilter(QObject* watched, QEvent* event) override;

  std::atomic<bool> m_shutdown{false};
  std::atomic<bool> m_cancel{false};

 private:
  bool Start(QObject* owner, Job job);
  // On the GUI thread once the work has ended.
  void Finish(const QPointer<QObject>& owner, const std::function<void()>& deliver);

  std::atomic<bool> m_busy{false};
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_whenIdle;
};

// The runner of a program: one request thread, started at the first request.
class CThreadRequestRunner final : public CRequestRunner {
 public:
  CThreadRequestRunner();
  ~CThreadRequestRunner() override;

  void Shutdown() override;

 protected:
  bool Submit(Job job, std::function<void(std::function<void()>)> finished) override;
  bool RunOnGui(const std::function<void()>& fn) override;

 private:
  struct State;
  void ThreadMain();

  std::unique_ptr<State> m_state;
};
