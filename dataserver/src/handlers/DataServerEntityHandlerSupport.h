#pragma once
// What the handlers of files, versions, check-outs and labels share: the
// first step of every handler (is this request one the handler may answer),
// the request's user and payload, the current time and the listings of the
// storage engine as plain vectors.
//
// Thread safety: pure functions over the caller's objects.

#include <cstdint>
#include <vector>

#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerRequestReader.h"
#include "handlers/DataServerHandlerSupport.h"
#include "platform/Clock.h"

class CCommTransactionContext;
class CCoreList;
class CDataServerDatabaseInterface;
class CDataServerReplyFrame;

// The first steps of a handler whose reply has a fixed size: the request is
// the handler's own (IsHandlerRequest) and *reply holds shape as a frame of
// the reply type (request type + 1), the cursor after the result. False,
// nothing sent, otherwise; the handler then answers "not handled".
[[nodiscard]] bool StartFixedReply(const CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                                   EDataServerDatabaseHandler slot, const CDataServerFixedReply& shape,
                                   CDataServerReplyFrame* reply);
// The user id of the request's header. REQUIRES: IsHandlerRequest.
[[nodiscard]] int64_t GetRequestUserId(CCommTransactionContext* context);
// The bounded reader over the request's payload. REQUIRES: IsHandlerRequest.
[[nodiscard]] CDataServerRequestReader ReadRequestPayload(CCommTransactionContext* context);
// The current UTC time of the process clock.
[[nodiscard]] QVFileTime GetHandlerTime();
// The int64 values of a list the storage engine filled, in its order.
[[nodiscard]] std::vector<int64_t> GetInt64Values(CCoreList& list);
// Writes at payload offset of reply, leaving the cursor after the value;
// false as the frame's writes.
[[nodiscard]] bool WriteInt32At(CDataServerReplyFrame& reply, int64_t offset, int32_t value);
[[nodiscard]] bool WriteInt64At(CDataServerReplyFrame& reply, int64_t offset, int64_t value);
[[nodiscard]] bool WriteByteAt(CDataServerReplyFrame& reply, int64_t offset, uint8_t value);
