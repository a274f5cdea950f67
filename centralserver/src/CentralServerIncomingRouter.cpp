#include "centralserver/CentralServerIncomingRouter.h"

#include "centralserver/CentralServerCPInterfaceManager.h"
#include "transport/CommTransactionContext.h"

CCentralServerIncomingRouter::~CCentralServerIncomingRouter() { (void)Shutdown(); }

bool CCentralServerIncomingRouter::HandleRequest(CCommTransactionContext* context) {
  if (context == nullptr) return false;
  if (m_servers != nullptr) return m_servers->OnDefaultRequest(context);
  return context->ReplyNotHandled();
}
