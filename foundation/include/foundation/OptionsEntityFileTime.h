#pragma once
// COptionsEntityFileTime: an option entity (kind 11) holding one UTC
// FILETIME; a new one holds the time it was made. Read and written by the
// options store with the rest of its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 11
//   4       4     option id, int32
//   8       8     FILETIME, int64
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/OptionsEntityBase.h"
#include "platform/Clock.h"

class COptionsEntityFileTime : public COptionsEntityBase {
 public:
  // The value is the current UTC time of the process clock.
  explicit COptionsEntityFileTime(COptions* owner = nullptr);

  [[nodiscard]] QVFileTime GetValue() const { return m_value; }
  void SetValue(QVFileTime value) { m_value = value; }

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  QVFileTime m_value;
};
