#include "cpserver/CPServerDataServerIncomingRouter.h"

#include "transport/CommTransactionContext.h"

CCPServerDataServerIncomingRouter::~CCPServerDataServerIncomingRouter() { (void)Shutdown(); }

void CCPServerDataServerIncomingRouter::SetOwner(CCPServerInterface* owner, CCPServerDSInterfaceManager* dataServers) {
  m_owner = owner;
  m_dataServers = dataServers;
}

bool CCPServerDataServerIncomingRouter::Dispatch(CCommTransactionContext* context) {
  if (context == nullptr || context->GetRequest() == nullptr) return false;
  return context->ReplyNotHandled();
}

bool CCPServerDataServerIncomingRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }
