/*
 * Provides the steps around a handler's own work, from the request test to the sending of the
 * result. IsHandlerRequest must pass before a CDataServerHandlerRequest is built, since the
 * constructor reads the header without testing it. StartReply then takes a frame that already
 * reports failure, and SendHandlerResult replaces that result once the outcome is known.
 */
#include "handlers/DataServerHandlerSupport.h"

#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

bool IsHandlerRequest(const CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                      EDataServerDatabaseHandler slot) {
  // The null and length tests come first, because reading the type of a shorter frame would run
  // past its end.
  return context != nullptr && database.GetServer() != nullptr && context->GetRequest() != nullptr &&
         context->GetRequestLength() >= kCommFrameHeaderSize &&
         GetFrameInt32(context->GetRequest(), kFrameOffsetType) == CDataServerDatabaseDispatch::GetRequestType(slot);
}

CDataServerHandlerRequest::CDataServerHandlerRequest(CCommTransactionContext* context)
    : m_context(context),
      m_type(GetFrameInt32(context->GetRequest(), kFrameOffsetType)),
      m_userId(GetFrameInt64(context->GetRequest(), kFrameOffsetUserId)),
      m_reader(CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength())) {}

bool CDataServerHandlerRequest::ReadIds(std::initializer_list<int64_t*> ids) {
  // Ids before the one that fails are already stored, so callers must not use them after false.
  for (int64_t* id : ids) {
    if (!m_reader.ReadInt64(id)) {
      return false;
    }
  }
  return true;
}

bool CDataServerHandlerRequest::StartReply(const CDataServerFixedReply& shape, CDataServerReplyFrame* reply) const {
  return reply->Allocate(m_context, m_type + 1, shape.payloadLength) && reply->Seek(shape.resultOffset) &&
         reply->WriteInt32(shape.initialResult);
}

bool WriteListReplyHead(CDataServerReplyFrame& reply, int32_t count) {
  return reply.WriteByte(count > 0 ? 1 : 0) && reply.Skip(1) && reply.WriteInt32(count);
}

std::vector<int64_t> HandlerIds(CCoreList& list) {
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(list.GetCount()));
  // A null payload ends the walk, and IterEnd closes it before the copied values are returned.
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    ids.push_back(*static_cast<const int64_t*>(payload));
  }
  list.IterEnd();
  return ids;
}

bool WriteHandlerIds(CDataServerReplyFrame& reply, const std::vector<int64_t>& ids) {
  bool written = reply.WriteInt32(static_cast<int32_t>(ids.size()));
  for (const int64_t id : ids) {
    // After one failed write the rest are skipped, and the frame may hold part of the list.
    written = written && reply.WriteInt64(id);
  }
  return written;
}

bool SendHandlerResult(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                       CDataServerReplyFrame& reply, int32_t result, int32_t success, int32_t failure) {
  if (result != success) {
    return reply.Seek(0) && reply.WriteInt32(result) && database.SendReplyTransaction(context, reply);
  }
  // The order matters: KeepFailureReply must see the failure value, and only then may success
  // overwrite it. With success 0 and failure 3, the frame holds 3 when it is kept and 0 when it is
  // sent.
  return reply.Seek(0) && reply.WriteInt32(failure) && reply.KeepFailureReply() && reply.Seek(0) &&
         reply.WriteInt32(success) && database.SendChangeReply(context, reply);
}
