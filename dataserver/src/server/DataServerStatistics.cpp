/*
 * Records the server's start time in UTC and lowers the link count without a lock.
 */
#include "dataserver/DataServerStatistics.h"

#include "foundation/CoreTime.h"

CDataServerStatistics::CDataServerStatistics() : m_startTime(GetCurrentUtcFileTime()) {}

void CDataServerStatistics::LowerLinkCount() {
  int32_t count = m_linkCount.load();
  // A failed exchange reloads count, so the test for zero is repeated and two callers cannot take
  // a count of 1 below zero.
  while (count > 0 && !m_linkCount.compare_exchange_weak(count, count - 1)) {
  }
}
