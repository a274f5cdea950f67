#pragma once
// COptionsEntityPaneSize: an option entity (kind 6) holding the sizes of the
// two panes of a split window. Read and written by the options store with
// the rest of its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 6
//   4       4     option id, int32
//   8       4     first pane size, int32
//   12      4     second pane size, int32
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/OptionsEntityBase.h"

class COptionsEntityPaneSize : public COptionsEntityBase {
 public:
  explicit COptionsEntityPaneSize(COptions* owner = nullptr);

  [[nodiscard]] int32_t GetFirst() const { return m_first; }
  [[nodiscard]] int32_t GetSecond() const { return m_second; }
  void SetSizes(int32_t first, int32_t second) {
    m_first = first;
    m_second = second;
  }

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  int32_t m_first = 0;
  int32_t m_second = 0;
};
