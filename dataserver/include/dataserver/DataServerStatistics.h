#pragma once
// CDataServerStatistics: what the data server's properties report about the
// running server: when it started, how many connection point links are
// registered, and how many transactions reached the server-level switch.
//
// Thread safety: atomic counters; any thread.

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

class CDataServerStatistics {
 public:
  // The start time is the process clock's UTC time now.
  CDataServerStatistics();

  [[nodiscard]] QVFileTime GetStartTime() const { return m_startTime; }
  [[nodiscard]] int32_t GetLinkCount() const { return m_linkCount.load(); }
  void RaiseLinkCount() { m_linkCount.fetch_add(1); }
  // Never below 0.
  void LowerLinkCount();
  [[nodiscard]] int64_t GetTransactionCount() const { return m_transactionCount.load(); }
  void CountTransaction() { m_transactionCount.fetch_add(1); }

 private:
  const QVFileTime m_startTime;
  std::atomic<int32_t> m_linkCount{0};
  std::atomic<int64_t> m_transactionCount{0};
};
