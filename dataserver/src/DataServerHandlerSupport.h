#pragma once
// What the database handlers of every group share: the request as a
// handler sees it (type, header user, a bounded payload reader), the int64
// ids of a list the storage engine filled, and the reply part that is a
// count of int64 ids.
//
// Thread safety: the database's router thread, under the database lock.

#include <cstdint>
#include <vector>

#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreList.h"

class CCommTransactionContext;
class CDataServerReplyFrame;

class CDataServerHandlerRequest {
 public:
  // REQUIRES: context and its request are not null (the switch checks).
  explicit CDataServerHandlerRequest(CCommTransactionContext* context);

  // The header carries type.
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
[[nodiscard]] std::vector<int64_t> HandlerIds(CCoreList& list);

// Writes an int32 count and the ids at the reply's cursor; false when they
// do not fit.
[[nodiscard]] bool WriteHandlerIds(CDataServerReplyFrame& reply, const std::vector<int64_t>& ids);
