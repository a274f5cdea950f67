/*
 * Defines the listening sockets for connection point servers and for administrators. Each asks for
 * a log-in with its own transaction type, and when an accepted connection is taken out it passes
 * the socket number to its manager, which can then end what belongs to that number.
 */
#include "centralserver/CentralServerSockets.h"

#include "centralserver/CentralServerAdminManager.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerServiceTables.h"
#include "transport/CommAcceptedSocket.h"
#include "transport/TransactionTypes.h"

CCentralServerCPSocket::CCentralServerCPSocket() {
  RequireLogIn(kLogInIdleLimitMs, kMaxNotLoggedInPerAddress, {ETransactionType::kConnectionPointLogIn});
}

CCentralServerCPSocket::~CCentralServerCPSocket() { ShutdownSocket(); }

bool CCentralServerCPSocket::OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) {
  if (accepted == nullptr || m_server == nullptr) return false;
  // A system change is told only when the manager reports that the ended connection mattered to
  // it; the removal itself returns true either way.
  if (m_server->GetCPInterfaceManager().OnConnectionEnded(accepted->GetSocketNumber())) {
    m_server->NotifySystemChanged();
  }
  return true;
}

bool CCentralServerCPSocket::OnClose() {
  // Only the listener's own close: an accepted connection is a socket of
  // its own.
  if (m_server != nullptr && GetCloseReason() == kIdleCloseReason) {
    // Reported before the base class closes the socket. Closes for other reasons raise no event
    // here.
    m_server->ReportEvent(kCentralServerEventCPSocketClosedAbnormally);
  }
  return CCommSocketCentralServer::OnClose();
}

CCentralServerAdminSocket::CCentralServerAdminSocket() {
  RequireLogIn(kLogInIdleLimitMs, kMaxNotLoggedInPerAddress, {ETransactionType::kAdminLogIn});
}

CCentralServerAdminSocket::~CCentralServerAdminSocket() { ShutdownSocket(); }

bool CCentralServerAdminSocket::OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) {
  if (accepted == nullptr || m_administrators == nullptr) return false;
  m_administrators->OnAdministratorConnectionClosed(accepted->GetSocketNumber());
  return true;
}

bool CCentralServerAdminSocket::OnClose() {
  // The base class closes first and its result is only kept for the return, because the session
  // has to end whether or not that close succeeded.
  const bool result = CCommSocketAdmin::OnClose();
  // A session of this socket's own number ends with it, as an accepted
  // connection's does when it is taken out.
  if (m_administrators != nullptr) m_administrators->OnAdministratorConnectionClosed(GetSocketNumber());
  return result;
}
