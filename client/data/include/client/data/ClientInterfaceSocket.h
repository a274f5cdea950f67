#pragma once
// CClientInterfaceSocket: the client's connection to the connection point
// server. It tells its owning CClientInterface about the close and asks it
// how long a reply wait may go on; everything else is the transport's.
//
// Thread safety: as CCommSocket. The owner is set before Connect and
// outlives the socket.

#include <cstdint>

#include "transport/CommSocketClient.h"

class CClientInterface;

class CClientInterfaceSocket : public CCommSocketClient {
 public:
  CClientInterfaceSocket() = default;
  ~CClientInterfaceSocket() override;

  void SetOwner(CClientInterface* owner) { m_owner = owner; }
  [[nodiscard]] CClientInterface* GetOwner() const { return m_owner; }

  // The owner's CClientInterface::ContinueWaiting; false without owner.
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override;
  // The owner's CClientInterface::OnWaitTick.
  void OnWaitEnded(CCommTransactionContext& context, bool result) override;

 protected:
  // The transport's close handling, the end of the waits on this
  // connection, then the owner's OnConnectionClosed.
  bool OnClose() override;

 private:
  CClientInterface* m_owner = nullptr;
};
