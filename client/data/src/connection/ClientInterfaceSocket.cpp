#include "client/data/ClientInterfaceSocket.h"

#include "client/data/ClientInterface.h"
#include "transport/CommTransactionContextManager.h"

CClientInterfaceSocket::~CClientInterfaceSocket() { ShutdownSocket(); }

bool CClientInterfaceSocket::ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) {
  return m_owner != nullptr && m_owner->ContinueWaiting(context, elapsedMs);
}

void CClientInterfaceSocket::OnWaitEnded(CCommTransactionContext& context, bool result) {
  if (m_owner != nullptr) m_owner->OnWaitTick(context, result);
}

bool CClientInterfaceSocket::OnClose() {
  const bool result = CCommSocketClient::OnClose();
  // A close the peer made ends the waits on this connection now, not at
  // the owner's next continue-waiting question.
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager != nullptr && GetSocketNumber() >= 0) manager->ReleaseContextsOfSocket(GetSocketNumber());
  if (m_owner != nullptr) m_owner->OnConnectionClosed(GetCloseReason());
  return result;
}
