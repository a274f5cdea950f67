#pragma once
// CDataServerDatabaseFlushTimer: the timer of one open database that, every
// 2000 ms, has its database interface write what the storage engine keeps
// in memory once 20 s have passed since the last flush
// (CDataServerDatabaseInterface::FlushIfDue). Owned by the interface, which
// starts and enables it. Tests derive it and override WaitForWake to end
// each period by hand.
//
// Thread safety: as CCommSystemTimer; the owner may be set from any thread,
// and a tick does nothing while it is null.

#include <atomic>
#include <cstdint>

#include "transport/CommSystemTimer.h"

class CDataServerDatabaseInterface;

class CDataServerDatabaseFlushTimer : public CCommSystemTimer {
 public:
  static constexpr int32_t kFlushTimerPeriodMs = 2000;

  CDataServerDatabaseFlushTimer();
  // Stops the timer's thread first.
  ~CDataServerDatabaseFlushTimer() override;

  CDataServerDatabaseFlushTimer(const CDataServerDatabaseFlushTimer&) = delete;
  CDataServerDatabaseFlushTimer& operator=(const CDataServerDatabaseFlushTimer&) = delete;

  // owner is borrowed; null makes the ticks do nothing.
  void SetOwner(CDataServerDatabaseInterface* owner) { m_owner.store(owner); }

 protected:
  // The owner's FlushIfDue.
  void OnTimer() override;

 private:
  std::atomic<CDataServerDatabaseInterface*> m_owner{nullptr};
};
