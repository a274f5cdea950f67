#pragma once
// COptionsEntityInteger: an option entity (kind 1) holding one int32, such
// as a server port or the date order. Read and written by the options store
// with the rest of its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 1
//   4       4     option id, int32
//   8       4     value, int32
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/OptionsEntityBase.h"

class COptionsEntityInteger : public COptionsEntityBase {
 public:
  explicit COptionsEntityInteger(COptions* owner = nullptr);

  [[nodiscard]] int32_t GetValue() const { return m_value; }
  void SetValue(int32_t value) { m_value = value; }

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  int32_t m_value = 0;
};
