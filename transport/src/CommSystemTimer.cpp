#include "transport/CommSystemTimer.h"

CCommSystemTimer::CCommSystemTimer() = default;

CCommSystemTimer::~CCommSystemTimer() { CCommSystemTimer::Shutdown(); }

bool CCommSystemTimer::Stop() {
  ClearRunFlag();
  const bool wasRunning = IsRunning();
  if (wasRunning) {
    m_wakeEvent.Set();
  }
  const bool result = CCommThreadedExecutor::Stop();
  // A wake left over from stopping would give a restarted timer a pass it
  // was not asked for; an enabled timer keeps it and ticks at once.
  if (wasRunning && !IsOnWorkerThread() && !m_enabled.load()) {
    m_wakeEvent.Reset();
  }
  return result;
}

bool CCommSystemTimer::Enable() {
  m_enabled.store(true);
  m_wakeEvent.Set();
  return true;
}

bool CCommSystemTimer::Disable() {
  // Under the lock that a tick takes to begin: a WaitForTickDone after this
  // either sees that tick running or no tick begins.
  CCoreLockGuard guard(m_lock);
  m_enabled.store(false);
  return true;
}

bool CCommSystemTimer::Shutdown() {
  Disable();
  // Qualified: also called from the destructor, where the subclass is gone.
  CCommSystemTimer::Stop();
  return true;
}

void CCommSystemTimer::Wake() { m_wakeEvent.Set(); }

bool CCommSystemTimer::WaitForTickDone() {
  if (IsOnWorkerThread()) {
    return false;
  }
  {
    CCoreLockGuard guard(m_lock);
    if (!m_ticking) {
      return false;
    }
  }
  return m_tickDoneEvent.Wait(kPlatformInfinite);
}

bool CCommSystemTimer::IsEnabled() const { return m_enabled.load(); }

bool CCommSystemTimer::IsTicking() const {
  CCoreLockGuard guard(m_lock);
  return m_ticking;
}

int32_t CCommSystemTimer::GetPeriod() const { return m_periodMs.load(); }

void CCommSystemTimer::SetPeriod(int32_t periodMs) { m_periodMs.store(periodMs < 1 ? 1 : periodMs); }

bool CCommSystemTimer::Run() {
  bool ticked = false;
  while (ShouldRun()) {
    // The wake event is not reset before the wait: an Enable that lands
    // during a tick must still give its immediate tick.
    WaitForWake(static_cast<uint32_t>(m_periodMs.load()));
    if (ShouldRun() && Tick()) {
      ticked = true;
    }
  }
  return ticked;
}

void CCommSystemTimer::OnTimer() {}

bool CCommSystemTimer::WaitForWake(uint32_t timeoutMs) { return m_wakeEvent.Wait(timeoutMs); }

CPlatformEvent& CCommSystemTimer::GetWakeEvent() { return m_wakeEvent; }

bool CCommSystemTimer::Tick() {
  {
    CCoreLockGuard guard(m_lock);
    if (!m_enabled.load()) {
      return false;
    }
    m_tickDoneEvent.Reset();
    m_ticking = true;
  }
  OnTimer();
  {
    CCoreLockGuard guard(m_lock);
    m_ticking = false;
    m_tickDoneEvent.Set();
  }
  return true;
}
