#pragma once
// CCommThreadedExecutor: the owner of one worker thread. Every long-lived
// activity of the transport runs on one: the event thread and the
// incoming-data thread of each connection, each router's thread and each
// timer's thread (CCommSystemTimer). Workers derive from it, override Run
// (the thread's body) and optionally OnRunEnd (called on the worker thread
// after Run).
//
// Lifecycle: construction starts no thread; the owner calls Start once the
// object is completely built, so the thread never calls virtual operations
// of a half-built object. Every subclass destructor calls Stop() first: by
// the time this base destructor runs, the subclass's Run and members are
// gone, so the thread must already have ended. Stop and Start may be called
// again and again; each Start first ends the previous thread.
//
// A Run that loops tests ShouldRun() on every pass and returns once it is
// false. Stop clears that flag and waits without limit, so a subclass whose
// Run waits on an event of its own overrides Stop to set that event before
// calling the base Stop.
//
// Thread safety: Start, Stop, WaitForFinish and WaitForStart are called by
// the owner, one at a time, never on the worker thread itself (Stop there
// only clears the run flag and returns false). ShouldRun, IsRunning and
// IsOnWorkerThread may be read on any thread.

#include <atomic>
#include <cstdint>

#include "platform/Event.h"
#include "platform/Thread.h"

class CCommThreadedExecutor {
 public:
  CCommThreadedExecutor();
  // Ends a thread that is still running (see the lifecycle note above:
  // subclasses must have stopped it already).
  virtual ~CCommThreadedExecutor();

  CCommThreadedExecutor(const CCommThreadedExecutor&) = delete;
  CCommThreadedExecutor& operator=(const CCommThreadedExecutor&) = delete;

  // Ends the previous thread (through Stop), then starts a new one. True
  // when the thread was created and has signalled that it began; false when
  // the system refused the thread or when called on the worker thread.
  [[nodiscard]] virtual bool Start();

  // Clears the run flag and, when the thread was running, waits for it to
  // end. Returns the result of WaitForFinish when the thread was running,
  // else false. Afterwards the executor is re-armed (run flag set, no
  // thread) and may be started again. On the worker thread itself it only
  // clears the run flag and returns false.
  virtual bool Stop();

  // Waits without limit until Run and OnRunEnd have returned, then clears
  // the run and running flags. True when the wait succeeded; false when
  // called on the worker thread.
  [[nodiscard]] virtual bool WaitForFinish();

  // Waits without limit until the thread has begun.
  [[nodiscard]] virtual bool WaitForStart();

  // True from the moment the thread begins until WaitForFinish has seen it
  // end.
  [[nodiscard]] bool IsRunning() const;
  // What Run returned, from its end until the next Stop or Start.
  [[nodiscard]] bool GetRunResult() const;
  // Id of the worker thread (PlatformCurrentThreadId); 0 when none.
  [[nodiscard]] uint64_t GetThreadId() const;
  [[nodiscard]] bool IsOnWorkerThread() const;

 protected:
  // The thread's body; the base returns false at once.
  [[nodiscard]] virtual bool Run();
  // Called on the worker thread after Run; the base does nothing.
  virtual bool OnRunEnd();

  // True while the thread may go on.
  [[nodiscard]] bool ShouldRun() const;
  // Asks Run to end without waiting for it.
  void ClearRunFlag();

 private:
  void ThreadMain();
  void Rearm();

  CPlatformThread m_thread;
  std::atomic<uint64_t> m_threadId{0};
  CPlatformEvent m_startedEvent{false, false};
  CPlatformEvent m_finishedEvent{false, false};
  std::atomic<bool> m_runFlag{true};
  std::atomic<bool> m_runResult{false};
  std::atomic<bool> m_running{false};
};
