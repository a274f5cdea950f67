// The database-level handlers that tell what a database is.

#include "dataserver/DataServerDatabaseInterface.h"

#include <cstdint>

#include "dataserver/DataServerAccessLevel.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreString.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

// Added to the two texts' sizes to give the reply's length; a new fixed field has to fit in it.
constexpr int64_t kDetailsFixedPayload = 42;

}  // namespace

// A user without read access still gets a full reply, with status 1, rather than a failed call.
bool CDataServerDatabaseInterface::OnGetDatabaseDetails(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  const int32_t type = GetFrameInt32(request, kFrameOffsetType);
  if (type != CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kGetDatabaseDetails)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetFrameInt64(request, kFrameOffsetUserId);
  const CCoreString name = GetDatabaseName();
  const CCoreString description = GetDatabaseDescription();
  // The room for both texts is there on either result; a refusal leaves it zero.
  CDataServerReplyFrame reply;
  const int64_t length =
      kDetailsFixedPayload + CDataServerReplyFrame::GetTextSize(name) + CDataServerReplyFrame::GetTextSize(description);
  // The reply's type is the request's plus one: a request of type 100 would be answered with 101.
  if (!reply.Allocate(context, type + 1, length)) {
    return false;
  }
  // Asked once, so that the status, the open flag, the access right and the texts agree.
  const bool mayRead = CanReadDatabase(userId);
  // The order of the writes is the layout of the reply, and the first one that fails stops the
  // rest. The id and creation time are written on either result.
  const bool written =
      reply.WriteInt32(mayRead ? 0 : 1) && reply.WriteInt64(GetDatabaseId()) &&
      reply.WriteByte(mayRead && IsOpen() ? 1 : 0) && reply.Skip(1) &&
      reply.WriteInt32(mayRead ? GetDatabaseAccessRight(userId) : CDataServerAccessLevel::kNone) &&
      reply.WriteInt64(static_cast<int64_t>(GetCreationTime())) &&
      (!mayRead || (reply.WriteText(name) && reply.WriteText(description)));
  return written && SendReplyTransaction(context, reply);
}
