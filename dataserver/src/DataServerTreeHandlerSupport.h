#pragma once
// What the branch, administration and project-tree handlers share: the
// request as a handler sees it (type, header user, a bounded payload
// reader), id lists out of the storage engine's lists, and the reply that
// is a count of int64 ids.
//
// Thread safety: the database's router thread, under the database lock.

#include <cstdint>
#include <vector>

#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreList.h"

class CCommTransactionContext;
class CDataServerReplyFrame;

class CTreeHandlerRequest {
 public:
  // REQUIRES: context and its request are not null (the switch checks).
  explicit CTreeHandlerRequest(CCommTransactionContext* context);

  [[nodiscard]] bool IsType(int32_t type) const { return m_type == type; }
  [[nodiscard]] int32_t GetType() const { return m_type; }
  [[nodiscard]] int64_t GetUserId() const { return m_userId; }
  [[nodiscard]] CDataServerRequestReader& Reader() { return m_reader; }

 private:
  int32_t m_type;
  int64_t m_userId;
  CDataServerRequestReader m_reader;
};

// The int64 values of a list the storage engine filled, in its order.
[[nodiscard]] std::vector<int64_t> TreeHandlerIds(CCoreList& list);

// A list made ready for the storage engine's int64 values.
void PrepareTreeHandlerList(CCoreList& list);

// Writes an int32 count and the ids at the reply's cursor; false when they
// do not fit.
[[nodiscard]] bool WriteTreeHandlerIds(CDataServerReplyFrame& reply, const std::vector<int64_t>& ids);

// Writes the count, then each (origin, own) pair as two int64; false when
// they do not fit. REQUIRES: both lists of one length.
[[nodiscard]] bool WriteTreeHandlerPairs(CDataServerReplyFrame& reply, const std::vector<int64_t>& origins,
                                         const std::vector<int64_t>& own);
