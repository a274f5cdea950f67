#pragma once
// CDataServerCPSocket: the data server's listening socket for connection
// point servers. Every connection it accepts shares its context manager and
// its incoming router. When a connection goes away its link goes with it;
// when the transport closes the listener because its address went away
// (close reason kIdleCloseReason), the server writes event 0xC002010F, once
// per such close, and the socket listens again as its base does.
//
// Thread safety: as CCommSocket; SetServer and SetLinks before Listen.

#include <atomic>

#include "transport/CommSocketDataServer.h"

class CDataServerCPInterfaceManager;
class CDataServerInterface;

class CDataServerCPSocket : public CCommSocketDataServer {
 public:
  CDataServerCPSocket();
  ~CDataServerCPSocket() override;

  // Borrowed; each outlives the listening.
  void SetServer(CDataServerInterface* server);
  void SetLinks(CDataServerCPInterfaceManager* links);

 protected:
  bool OnClose() override;
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;

 private:
  std::atomic<CDataServerInterface*> m_server{nullptr};
  std::atomic<CDataServerCPInterfaceManager*> m_links{nullptr};
};
