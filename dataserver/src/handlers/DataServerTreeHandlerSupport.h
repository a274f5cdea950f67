#pragma once
// What the branch, administration and project-tree handlers share
// besides DataServerHandlerSupport.h: lists made ready for the storage
// engine's ids, and the reply part that is a list of id pairs.
//
// Thread safety: the database's router thread, under the database lock.

#include <cstdint>
#include <vector>

#include "handlers/DataServerHandlerSupport.h"
#include "foundation/CoreList.h"

class CDataServerReplyFrame;

// A list made ready for the storage engine's int64 values.
void PrepareTreeHandlerList(CCoreList& list);

// Writes the count, then each (origin, own) pair as two int64; false when
// they do not fit. REQUIRES: both lists of one length.
[[nodiscard]] bool WriteTreeHandlerPairs(CDataServerReplyFrame& reply, const std::vector<int64_t>& origins,
                                         const std::vector<int64_t>& own);
