#pragma once
// CMessagePumpTimer: runs the data manager's message pump at the start of
// a project's work and again whenever more than kMessagePumpIntervalMs of
// the process clock's tick have passed since the last run. Private to the
// long operations of this library.
//
// Thread safety: one operation's thread.

#include <cstdint>

#include "client/data/DataManager.h"
#include "platform/Clock.h"

class CMessagePumpTimer {
 public:
  // Pumps once now (nothing for a null manager).
  explicit CMessagePumpTimer(CDataManager* manager) : m_manager(manager) { Pump(); }

  CMessagePumpTimer(const CMessagePumpTimer&) = delete;
  CMessagePumpTimer& operator=(const CMessagePumpTimer&) = delete;

  void PumpWhenDue() {
    if (PlatformGetClock().GetTickMs() - m_start > CDataManager::kMessagePumpIntervalMs) Pump();
  }

 private:
  void Pump() {
    if (m_manager != nullptr) m_manager->PumpMessages();
    m_start = PlatformGetClock().GetTickMs();
  }

  CDataManager* m_manager;
  uint64_t m_start = 0;
};
