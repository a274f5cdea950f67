#pragma once
// COptionsEntityWindowPosition: an option entity (kind 7) holding where a
// window or dialog stood when it was last closed. Read and written by the
// options store with the rest of its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 7
//   4       4     option id, int32
//   8       4     left, int32
//   12      4     top, int32
//   16      4     width, int32
//   20      4     height, int32
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/OptionsEntityBase.h"

class COptionsEntityWindowPosition : public COptionsEntityBase {
 public:
  explicit COptionsEntityWindowPosition(COptions* owner = nullptr);

  void GetPosition(int32_t& left, int32_t& top, int32_t& width, int32_t& height) const;
  void SetPosition(int32_t left, int32_t top, int32_t width, int32_t height);

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  int32_t m_left = 0;
  int32_t m_top = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
};
