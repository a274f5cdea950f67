#pragma once
// COptionsEntityBoolean: an option entity (kind 5) holding one flag, such as
// whether the status bar shows. Read and written by the options store with
// the rest of its section. Every id the kind table does not name is one.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 5
//   4       4     option id, int32
//   8       1     value, 0 or 1 (any other byte reads as 1)
//   9       3     reserved, written as zero, ignored on reading
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/OptionsEntityBase.h"

class COptionsEntityBoolean : public COptionsEntityBase {
 public:
  explicit COptionsEntityBoolean(COptions* owner = nullptr);

  [[nodiscard]] bool GetValue() const { return m_value != 0; }
  void SetValue(bool value) { m_value = value ? 1 : 0; }

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  uint8_t m_value = 0;
};
