/*
 * Prepares lists for int64 ids and writes a count followed by id pairs, stopping at the first
 * write that does not fit, which can leave the payload partly filled.
 */
#include "handlers/DataServerTreeHandlerSupport.h"

#include "dataserver/DataServerReplyFrame.h"

void PrepareTreeHandlerList(CCoreList& list) { list.UseInt64Values(); }

bool WriteTreeHandlerPairs(CDataServerReplyFrame& reply, const std::vector<int64_t>& origins,
                           const std::vector<int64_t>& own) {
  bool written = reply.WriteInt32(static_cast<int32_t>(origins.size()));
  for (size_t i = 0; i < origins.size() && written; ++i) {
    written = reply.WriteInt64(origins[i]) && reply.WriteInt64(own[i]);
  }
  return written;
}
