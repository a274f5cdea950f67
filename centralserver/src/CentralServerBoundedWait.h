#pragma once
// CCentralServerBoundedWait: a connection point server's connection as a
// reply wait sees it when that wait has a limit of its own: every send goes
// through the connection itself; only the question whether to wait on is
// answered here, so that the wait ends at the limit even while the
// connection stays up. For the relay of administrator requests and the
// senders to connection point servers.
//
// Thread safety: as the connection; one object serves one wait.

#include <cstdint>

#include "transport/CommFrameSender.h"

class CCentralServerBoundedWait final : public CCommFrameSender {
 public:
  // REQUIRES: connection outlives this object.
  CCentralServerBoundedWait(CCommFrameSender& connection, uint64_t limitMs)
      : m_connection(connection), m_limitMs(limitMs) {}

  [[nodiscard]] int32_t GetSocketNumber() const override { return m_connection.GetSocketNumber(); }
  [[nodiscard]] CCommTransactionContextManager* GetContextManager() const override {
    return m_connection.GetContextManager();
  }
  [[nodiscard]] ECommSocketRole GetSocketRole() const override { return m_connection.GetSocketRole(); }
  [[nodiscard]] bool IsActive() const override { return m_connection.IsActive(); }
  [[nodiscard]] bool IsConnected() const override { return m_connection.IsConnected(); }
  [[nodiscard]] bool TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) override {
    return m_connection.TransmitFrame(context, frame, length);
  }
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override {
    return elapsedMs < m_limitMs && m_connection.ContinueWaiting(context, elapsedMs);
  }
  void OnWaitEnded(CCommTransactionContext& context, bool result) override {
    m_connection.OnWaitEnded(context, result);
  }

 private:
  CCommFrameSender& m_connection;
  const uint64_t m_limitMs;
};
