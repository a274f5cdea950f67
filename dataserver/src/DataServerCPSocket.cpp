/*
 * Connects the socket's callbacks to the server and the link manager: an idle close becomes a
 * server event, and a removed accepted socket takes its link with it. Both pointers are set
 * separately and may still be null when a callback runs.
 */
#include "dataserver/DataServerCPSocket.h"

#include "dataserver/DataServerCPInterfaceManager.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "transport/CommAcceptedSocket.h"

CDataServerCPSocket::CDataServerCPSocket() = default;

// Shut down while this class's overrides and pointers still exist; in the base destructor they
// would be gone.
CDataServerCPSocket::~CDataServerCPSocket() { ShutdownSocket(); }

void CDataServerCPSocket::SetServer(CDataServerInterface* server) { m_server.store(server); }

void CDataServerCPSocket::SetLinks(CDataServerCPInterfaceManager* links) { m_links.store(links); }

bool CDataServerCPSocket::OnClose() {
  if (GetCloseReason() == kIdleCloseReason) {
    // Loaded once, so the null check and the call use the same pointer.
    if (CDataServerInterface* server = m_server.load(); server != nullptr) {
      server->ReportServerEvent(kDataServerEventSocketClosedAbnormally, CCoreString());
    }
  }
  return CCommSocketDataServer::OnClose();
}

bool CDataServerCPSocket::OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) {
  CDataServerCPInterfaceManager* links = m_links.load();
  return links != nullptr && accepted != nullptr && links->RemoveLink(accepted->GetSocketNumber());
}
