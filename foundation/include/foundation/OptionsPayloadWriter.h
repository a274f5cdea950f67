#pragma once
// COptionsPayloadWriter: the cursor through which every option entity record
// is written into the payload buffer that COptions::Save sized with the
// entities' record sizes. It zeroes the whole buffer first, so every byte a
// record does not write (the reserved bytes, the room between and after
// string records) is zero. Every write checks the room it needs, so a record
// size that undercounts fails the save instead of writing past the buffer.
// It owns nothing; the buffer must outlive it.
//
// Thread safety: a writer is a short-lived object of one thread.

#include <cstdint>

#include "foundation/CoreString.h"

class COptionsPayloadWriter {
 public:
  // Zeroes the buffer. REQUIRES: data points to size writable bytes (data
  // may be null when size is 0).
  COptionsPayloadWriter(uint8_t* data, int64_t size);

  COptionsPayloadWriter(const COptionsPayloadWriter&) = delete;
  COptionsPayloadWriter& operator=(const COptionsPayloadWriter&) = delete;

  [[nodiscard]] int64_t GetPosition() const { return m_position; }
  [[nodiscard]] int64_t GetSize() const { return m_size; }

  // Each write fails, writing nothing and leaving the position, when its
  // bytes do not fit; on success the position moves past them.
  [[nodiscard]] bool WriteInt32(int32_t value);
  [[nodiscard]] bool WriteInt64(int64_t value);
  [[nodiscard]] bool WriteByte(uint8_t value);
  // REQUIRES: source holds count bytes.
  [[nodiscard]] bool WriteBytes(const uint8_t* source, int64_t count);
  // Moves over count bytes, which stay zero.
  [[nodiscard]] bool Skip(int64_t count);

  // The int32 at offset bytes after the position, without moving.
  [[nodiscard]] bool PutInt32At(int64_t offset, int32_t value);

  // Writes s as a string record at the position and moves by its stored size.
  [[nodiscard]] bool WriteString(const CCoreString& s);
  // Writes s as a string record at offset bytes after the position without
  // moving; *span receives its record span. The room checked is its stored
  // size.
  [[nodiscard]] bool WriteStringAt(int64_t offset, const CCoreString& s, int64_t* span);

 private:
  [[nodiscard]] bool Has(int64_t offset, int64_t count) const;

  uint8_t* m_data;
  int64_t m_size;
  int64_t m_position = 0;
};
