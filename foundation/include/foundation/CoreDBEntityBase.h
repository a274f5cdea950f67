#pragma once
// CCoreDBEntityBase: the base of every repository entity record, on the data
// server and in the client. It carries the entity's 64-bit id, held as two
// 32-bit halves; a new record has kNoneId, standing for no entity yet.
// Derived records add their own fields.
//
// Thread safety: a record belongs to one thread at a time.

#include <cstdint>

#include "foundation/EntityId.h"

class CCoreDBEntityBase {
 public:
  CCoreDBEntityBase() = default;
  CCoreDBEntityBase(const CCoreDBEntityBase&) = default;
  CCoreDBEntityBase& operator=(const CCoreDBEntityBase&) = default;
  virtual ~CCoreDBEntityBase();

  [[nodiscard]] int64_t GetEntityId() const {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(m_idHigh)) << 32) | m_idLow);
  }
  void SetEntityId(int64_t id) {
    m_idLow = static_cast<uint32_t>(id);
    m_idHigh = static_cast<int32_t>(static_cast<uint64_t>(id) >> 32);
  }
  [[nodiscard]] uint32_t GetIdLow() const { return m_idLow; }
  [[nodiscard]] int32_t GetIdHigh() const { return m_idHigh; }

 private:
  uint32_t m_idLow = 0xFFFFFFFFu;
  int32_t m_idHigh = -1;
};
