#include "centralserver/CentralServerIncomingRouter.h"

#include "transport/CommTransactionContext.h"

CCentralServerIncomingRouter::~CCentralServerIncomingRouter() { (void)Shutdown(); }

bool CCentralServerIncomingRouter::HandleRequest(CCommTransactionContext* context) {
  return context != nullptr && context->ReplyNotHandled();
}
