#pragma once
// COptionsEntityLargeInteger: an option entity (kind 2) holding one int64,
// such as the id of the database or change set last chosen. Read and written
// by the options store with the rest of its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 2
//   4       4     option id, int32
//   8       8     value, int64
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/OptionsEntityBase.h"

class COptionsEntityLargeInteger : public COptionsEntityBase {
 public:
  explicit COptionsEntityLargeInteger(COptions* owner = nullptr);

  [[nodiscard]] int64_t GetValue() const { return m_value; }
  void SetValue(int64_t value) { m_value = value; }

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  int64_t m_value = 0;
};
