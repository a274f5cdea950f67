#pragma once
// What the database handlers of every group share: the guard every
// handler opens with, the request as a handler sees it (type, header user, a bounded payload reader, its leading
// ids) and the first reply a handler takes, the int64 ids of a list the
// storage engine filled, the reply part that is a count of int64 ids, the
// head of a list reply, and the sending of a result that may report a
// change.
//
// Thread safety: the database's router thread, under the database lock.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreList.h"
#include "transport/TransactionTypes.h"

class CCommTransactionContext;
class CDataServerDatabaseInterface;
class CDataServerReplyFrame;

// The first step of every handler: true when context carries a whole frame
// header of the request type the dispatch table gives slot and the
// database is wired to a server. Every handler answers any other request
// "not handled" (CDataServerReplyFrame::SendNotHandled) and reads nothing
// of it:
//   if (!IsHandlerRequest(*this, context, Slot::kX)) {
//     return CDataServerReplyFrame::SendNotHandled(context);
//   }
[[nodiscard]] bool IsHandlerRequest(const CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                                    EDataServerDatabaseHandler slot);

// A reply of a fixed size as a handler first takes it: payloadLength bytes
// of zeros but for the int32 initialResult (the handler's failure result)
// at resultOffset.
struct CDataServerFixedReply {
  int64_t payloadLength = 0;
  int64_t resultOffset = 0;
  int32_t initialResult = 0;
};

class CDataServerHandlerRequest {
 public:
  // REQUIRES: IsHandlerRequest.
  explicit CDataServerHandlerRequest(CCommTransactionContext* context);

  [[nodiscard]] int32_t GetType() const { return m_type; }
  [[nodiscard]] int64_t GetUserId() const { return m_userId; }
  [[nodiscard]] CDataServerRequestReader& Reader() { return m_reader; }
  // Reads int64 ids from the reader's cursor on; false when the payload
  // ends first.
  [[nodiscard]] bool ReadIds(std::initializer_list<int64_t*> ids);

  // The reply of a fixed size: *reply holds shape as a frame of the reply
  // type (request type + 1), the cursor after the result. False, nothing
  // sent, when no frame is to be had.
  [[nodiscard]] bool StartReply(const CDataServerFixedReply& shape, CDataServerReplyFrame* reply) const;

 private:
  CCommTransactionContext* m_context;
  int32_t m_type;
  int64_t m_userId;
  CDataServerRequestReader m_reader;
};

// The int64 values of a list the storage engine filled, in its order.
[[nodiscard]] std::vector<int64_t> HandlerIds(CCoreList& list);

// Writes an int32 count and the ids at the reply's cursor; false when they
// do not fit.
[[nodiscard]] bool WriteHandlerIds(CDataServerReplyFrame& reply, const std::vector<int64_t>& ids);

// The head of a list reply: a byte 1 when count is above 0 (else 0), a
// zero byte, count as int32; the entries follow it.
inline constexpr int64_t kListReplyHeadSize = 6;
// Writes the head at the reply's cursor; false when it does not fit.
[[nodiscard]] bool WriteListReplyHead(CDataServerReplyFrame& reply, int32_t count);

// Sends reply with result as int32 at +0, whatever else it holds: result
// equal to success reports a change and goes once the change is on disk,
// answered with failure instead should it not get there; any other result
// goes at once.
[[nodiscard]] bool SendHandlerResult(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                                     CDataServerReplyFrame& reply, int32_t result, int32_t success, int32_t failure);
