#pragma once
// COptionsPayloadReader: the one bounded cursor through which every option
// entity record is read from an options payload (COptions::Load). Every read
// checks the bytes it needs against the end of the payload first, so a count
// or length inside the payload that runs past it makes that read fail and
// never reaches outside the buffer. It owns nothing; the payload must
// outlive it.
//
// Integers are little-endian. A string field is a CVLStringManager record
// whose stored size (8 + (L + 1) * w, L its character count, w 1 narrow or 2
// UTF-16) lies wholly inside the payload; its record span is 8 + L * w.
//
// Thread safety: a reader is a short-lived object of one thread.

#include <cstdint>

#include "foundation/CoreString.h"

class COptionsPayloadReader {
 public:
  // REQUIRES: data points to size readable bytes (data may be null when
  // size is 0).
  COptionsPayloadReader(const uint8_t* data, int64_t size);

  COptionsPayloadReader(const COptionsPayloadReader&) = delete;
  COptionsPayloadReader& operator=(const COptionsPayloadReader&) = delete;

  [[nodiscard]] int64_t GetPosition() const { return m_position; }
  [[nodiscard]] int64_t GetSize() const { return m_size; }
  [[nodiscard]] int64_t GetRemaining() const { return m_size - m_position; }
  [[nodiscard]] bool AtEnd() const { return m_position >= m_size; }

  // Each read fails, leaving the position and the output unchanged, when its
  // bytes reach past the end; on success the position moves past them.
  [[nodiscard]] bool ReadInt32(int32_t* value);
  [[nodiscard]] bool ReadInt64(int64_t* value);
  [[nodiscard]] bool ReadByte(uint8_t* value);
  // REQUIRES: destination holds count bytes.
  [[nodiscard]] bool ReadBytes(uint8_t* destination, int64_t count);
  // Moves the position by count bytes (count >= 0).
  [[nodiscard]] bool Skip(int64_t count);

  // The int32 at offset bytes after the position, without moving.
  [[nodiscard]] bool PeekInt32(int64_t offset, int32_t* value) const;

  // Reads the string record at the position into out and moves by its
  // stored size. False for a bad record or one whose stored size reaches
  // past the end; out is then empty narrow and the position unchanged.
  [[nodiscard]] bool ReadString(CCoreString* out);
  // Reads the string record at offset bytes after the position without
  // moving; *span and *stored receive its record span and stored size.
  // Failure as ReadString; *span and *stored are 0 then.
  [[nodiscard]] bool ReadStringAt(int64_t offset, CCoreString* out, int64_t* span, int64_t* stored) const;

 private:
  [[nodiscard]] bool Has(int64_t offset, int64_t count) const;

  const uint8_t* m_data;
  int64_t m_size;
  int64_t m_position = 0;
};
