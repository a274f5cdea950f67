/*
 * Turns each timer tick into a FlushIfDue call on the owning database interface, and does nothing
 * without an owner.
 */
#include "dataserver/DataServerDatabaseFlushTimer.h"

#include "dataserver/DataServerDatabaseInterface.h"

CDataServerDatabaseFlushTimer::CDataServerDatabaseFlushTimer() { SetPeriod(kFlushTimerPeriodMs); }

CDataServerDatabaseFlushTimer::~CDataServerDatabaseFlushTimer() { Shutdown(); }

void CDataServerDatabaseFlushTimer::OnTimer() {
  if (CDataServerDatabaseInterface* owner = m_owner.load()) {
    owner->FlushIfDue();
  }
}
