/*
 * Decides what happens to an incoming request: a frame shorter than the header and a notification
 * both yield false, while a frame of another type is answered as not handled through its context.
 */
#include "client/data/ClientIncomingRouter.h"

#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

CClientIncomingRouter::~CClientIncomingRouter() { Shutdown(); }

bool CClientIncomingRouter::HandleRequest(CCommTransactionContext* context) {
  const uint8_t* request = context != nullptr ? context->GetRequest() : nullptr;
  if (request == nullptr || context->GetRequestLength() < kCommFrameHeaderSize) return false;
  // A notification changes nothing here; false releases it unanswered.
  if (GetFrameType(request) == ETransactionType::kClientNotification) return false;
  return context->ReplyNotHandled();
}
