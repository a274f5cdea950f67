#pragma once
// CDataServerCPSocket: the data server's listening socket for connection
// point servers. Every connection it accepts shares its context manager and
// its incoming router. When a connection goes away its link goes with it;
// when the transport closes the listener because its address went away
// (close reason kIdleCloseReason), the server writes event 0xC002010F, once
// per such close, and the socket listens again as its base does.
//
// Until a connection proves its link (11, RegisterConnectionPoint), the
// transport answers every other request on it with reply 6; a connection
// idle that long without its proof is closed (kLogInIdleLimitMs), and each
// address may hold only kMaxNotLoggedInPerAddress such connections.
//
// Thread safety: as CCommSocket; SetServer and SetLinks before Listen.

#include <atomic>
#include <memory>

#include "transport/CommSocketDataServer.h"

class CDataServerCPInterfaceManager;
class CDataServerInterface;

class CDataServerCPSocket : public CCommSocketDataServer {
 public:
  // A connection point server proves its link as soon as it is connected.
  static constexpr uint64_t kLogInIdleLimitMs = 10000;
  static constexpr int32_t kMaxNotLoggedInPerAddress = 8;

  CDataServerCPSocket();
  ~CDataServerCPSocket() override;

  // Borrowed; each outlives the listening.
  void SetServer(CDataServerInterface* server);
  void SetLinks(CDataServerCPInterfaceManager* links);

  // The listener and every accepted connection take requests (or, false,
  // refuse sends and pause reads; no connection is accepted then).
  void SetConnectionsActive(bool active);
  // On the listener and every connection: the sent frames are given up and
  // the contexts that belong to it released (those still handled stay).
  void AbandonAllPendingTransactions();

 protected:
  bool OnClose() override;
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;
  [[nodiscard]] std::unique_ptr<CCommAcceptedSocket> AllocateAcceptedSocket() override;

 private:
  class Accepted;
  struct Connections;

  // Shared with every accepted connection, which leaves it when it goes,
  // whichever of the two goes first.
  std::shared_ptr<Connections> m_connections;
  std::atomic<CDataServerInterface*> m_server{nullptr};
  std::atomic<CDataServerCPInterfaceManager*> m_links{nullptr};
};
