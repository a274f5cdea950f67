/*
 * Moves ids between the storage engine's lists and the reply frames, and takes a request frame
 * apart once for its handler. HandlerIds yields the vector that WriteHandlerIds puts out as a
 * count and its values.
 */
#include "DataServerHandlerSupport.h"

#include "dataserver/DataServerReplyFrame.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

CDataServerHandlerRequest::CDataServerHandlerRequest(CCommTransactionContext* context)
    : m_type(GetFrameInt32(context->GetRequest(), kFrameOffsetType)),
      m_userId(GetFrameInt64(context->GetRequest(), kFrameOffsetUserId)),
      m_reader(CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength())) {}

std::vector<int64_t> HandlerIds(CCoreList& list) {
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(list.GetCount()));
  // Each payload points to an int64 that is copied out, so the vector does not depend on the list.
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    ids.push_back(*static_cast<const int64_t*>(payload));
  }
  list.IterEnd();
  return ids;
}

bool WriteHandlerIds(CDataServerReplyFrame& reply, const std::vector<int64_t>& ids) {
  bool written = reply.WriteInt32(static_cast<int32_t>(ids.size()));
  for (const int64_t id : ids) {
    // Once a write has failed, written stays false and no further id is tried.
    written = written && reply.WriteInt64(id);
  }
  return written;
}
