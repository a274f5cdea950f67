#pragma once
// CCPServerStatistics: what the connection point server counts for the
// administrator's properties view: the start time, the successful client
// log-ins, the relayed transactions, the dropped data server connections and
// the dropped central server connections. The counters start at 0 when the
// server object is made and are never reset or saved.
//
// Thread safety: every counter is atomic; raised and read on any thread.

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

class CCPServerStatistics {
 public:
  // The start time is the process clock's UTC time now.
  CCPServerStatistics();

  CCPServerStatistics(const CCPServerStatistics&) = delete;
  CCPServerStatistics& operator=(const CCPServerStatistics&) = delete;

  void AddLogIn() { m_logIns.fetch_add(1); }
  void AddRelayedTransaction() { m_relayed.fetch_add(1); }
  void AddDroppedDataServerConnection() { m_droppedDataServers.fetch_add(1); }
  void AddDroppedCentralServerConnection() { m_droppedCentral.fetch_add(1); }

  [[nodiscard]] QVFileTime GetStartTime() const { return m_startTime; }
  [[nodiscard]] int32_t GetLogInCount() const { return m_logIns.load(); }
  [[nodiscard]] int64_t GetRelayedTransactionCount() const { return m_relayed.load(); }
  [[nodiscard]] int32_t GetDroppedDataServerConnectionCount() const { return m_droppedDataServers.load(); }
  [[nodiscard]] int32_t GetDroppedCentralServerConnectionCount() const { return m_droppedCentral.load(); }

 private:
  const QVFileTime m_startTime;
  std::atomic<int32_t> m_logIns{0};
  std::atomic<int64_t> m_relayed{0};
  std::atomic<int32_t> m_droppedDataServers{0};
  std::atomic<int32_t> m_droppedCentral{0};
};
