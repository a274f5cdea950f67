#pragma once
// COptionsEntityString: an option entity (kind 4) holding one text, such as
// a server address or a folder. Read and written by the options store with
// the rest of its section.
//
// Record (L the text's length, w 1 narrow or 2 UTF-16):
//   offset  size              field
//   0       4                 kind, int32 = 4
//   4       4                 option id, int32
//   8       8 + (L + 1) * w   the text as a CVLStringManager record, in its
//                             stored size (zero bytes after the record)
// A narrow "abc" takes 20 bytes, an empty narrow text 17.
//
// Thread safety: as its store's: none of its own.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/OptionsEntityBase.h"

class COptionsEntityString : public COptionsEntityBase {
 public:
  explicit COptionsEntityString(COptions* owner = nullptr);

  [[nodiscard]] const CCoreString& GetValue() const { return m_value; }
  void SetValue(const CCoreString& value) { m_value = value; }

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  CCoreString m_value;
};
