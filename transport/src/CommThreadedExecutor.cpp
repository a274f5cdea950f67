/*
 * Runs a subclass's Run on one worker thread, with events that mark its start and its end. Start
 * ends any earlier run, launches ThreadMain and returns once the started event is set; Stop clears
 * the run flag, waits for the finished event, joins the thread and rearms everything. The flag is
 * only a request, so a long Run has to poll ShouldRun.
 */
#include "transport/CommThreadedExecutor.h"

CCommThreadedExecutor::CCommThreadedExecutor() = default;

CCommThreadedExecutor::~CCommThreadedExecutor() {
  // Qualified: the subclass part is gone, so only the base stop is left.
  CCommThreadedExecutor::Stop();
}

bool CCommThreadedExecutor::Start() {
  if (IsOnWorkerThread()) {
    return false;
  }
  Stop();
  Rearm();
  if (!m_thread.Start([this] { ThreadMain(); })) {
    return false;
  }
  return WaitForStart();
}

bool CCommThreadedExecutor::Stop() {
  if (IsOnWorkerThread()) {
    // Waiting here would wait for ourselves.
    ClearRunFlag();
    return false;
  }
  // Read before the flags change: only a thread that ran has a finish to wait for, so stopping an
  // idle executor returns false.
  const bool wasRunning = m_running.load();
  ClearRunFlag();
  bool result = false;
  if (wasRunning) {
    result = WaitForFinish();
  }
  m_thread.Join();
  Rearm();
  return result;
}

bool CCommThreadedExecutor::WaitForFinish() {
  if (IsOnWorkerThread()) {
    return false;
  }
  const bool finished = m_finishedEvent.Wait(kPlatformInfinite);
  m_runFlag.store(false);
  m_running.store(false);
  return finished;
}

bool CCommThreadedExecutor::WaitForStart() { return m_startedEvent.Wait(kPlatformInfinite); }

bool CCommThreadedExecutor::IsRunning() const { return m_running.load(); }

bool CCommThreadedExecutor::GetRunResult() const { return m_runResult.load(); }

uint64_t CCommThreadedExecutor::GetThreadId() const { return m_threadId.load(); }

bool CCommThreadedExecutor::IsOnWorkerThread() const {
  const uint64_t id = m_threadId.load();
  return id != 0 && id == PlatformCurrentThreadId();
}

bool CCommThreadedExecutor::Run() { return false; }

bool CCommThreadedExecutor::OnRunEnd() { return false; }

bool CCommThreadedExecutor::ShouldRun() const { return m_runFlag.load(); }

void CCommThreadedExecutor::ClearRunFlag() { m_runFlag.store(false); }

void CCommThreadedExecutor::ThreadMain() {
  m_threadId.store(PlatformCurrentThreadId());
  // Running before started, so that Start's caller sees it set.
  m_running.store(true);
  m_startedEvent.Set();
  m_runResult.store(Run());
  OnRunEnd();
  // Set last, because Stop goes on to join and rearm once it sees this.
  m_finishedEvent.Set();
}

void CCommThreadedExecutor::Rearm() {
  // Cleared because the platform may reuse a thread id, and a stale one would make another thread
  // look like the worker.
  m_threadId.store(0);
  m_runFlag.store(true);
  m_running.store(false);
  m_runResult.store(false);
  m_startedEvent.Reset();
  m_finishedEvent.Reset();
}
