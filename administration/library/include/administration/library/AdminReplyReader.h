#pragma once
// CAdminReplyReader: the bounded view through which the administration
// requests read a reply's payload. Every read names its payload offset and
// checks its bytes against the payload's end first: a fixed field that
// does not fit fails, so the operation keeps its default, and a list stops
// before its first record that does not fit, keeping the whole records
// before it. Nothing outside the payload is read.
//
// The payload of a received frame starts at byte 66 and holds what the
// peer sent: the plain length of a frame that travelled encoded, else the
// carried length, cut to the bytes the frame holds.
//
// Texts are CVLStringManager records (int32 count n, width flag 0 narrow
// or 1 UTF-16, the characters and a terminator); the whole record up to
// its terminator must lie inside. A text read at a cursor moves it by the
// record span, 8 + n * w, as consecutive texts are written.
//
// Thread safety: a short-lived object of one thread; the frame must
// outlive it.

#include <cstdint>

#include "foundation/CoreString.h"

class CAdminReplyReader {
 public:
  // Over the payload of a received frame of length bytes; a null frame or
  // one shorter than its header gives a reader over nothing.
  CAdminReplyReader(const uint8_t* frame, int64_t length);

  [[nodiscard]] int64_t GetSize() const { return m_size; }
  // Whether count bytes at offset lie inside the payload.
  [[nodiscard]] bool Has(int64_t offset, int64_t count) const;

  // Each read fails, *value unchanged, when its bytes reach past the end.
  [[nodiscard]] bool ReadByte(int64_t offset, uint8_t* value) const;
  [[nodiscard]] bool ReadInt32(int64_t offset, int32_t* value) const;
  [[nodiscard]] bool ReadInt64(int64_t offset, int64_t* value) const;
  // The text record at *cursor into *text, and *cursor moved by its span.
  // False for a negative count, a width flag other than 0 or 1, or a
  // record that reaches past the end: *text is then empty and *cursor
  // unchanged.
  [[nodiscard]] bool ReadText(int64_t* cursor, CCoreString* text) const;
  // The count bytes at offset, borrowed from the frame; null when they
  // reach past the end.
  [[nodiscard]] const uint8_t* GetBytes(int64_t offset, int64_t count) const;

 private:
  const uint8_t* m_payload = nullptr;
  int64_t m_size = 0;
};
