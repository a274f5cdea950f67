#include "centralserver/CentralServerSockets.h"

#include "centralserver/CentralServerAdminManager.h"
#include "transport/CommAcceptedSocket.h"

CCentralServerCPSocket::~CCentralServerCPSocket() { ShutdownSocket(); }

CCentralServerAdminSocket::~CCentralServerAdminSocket() { ShutdownSocket(); }

bool CCentralServerAdminSocket::OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) {
  if (accepted == nullptr || m_administrators == nullptr) return false;
  m_administrators->OnAdministratorConnectionClosed(accepted->GetSocketNumber());
  return true;
}
