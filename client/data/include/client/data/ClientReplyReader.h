#pragma once
// CClientReplyReader: the one bounded view through which the request layer
// reads a reply's payload. Every read names its payload offset and checks
// the bytes it needs against the payload's end first, so a count, offset or
// text that runs past the end fails that read and nothing outside the
// payload is touched; the method then gives its default, or keeps the whole
// records read before the fault.
//
// Payload of a received frame: from frame byte 66, the bytes the peer sent
// (the plain length of a frame that travelled encrypted, else the carried
// length), cut to what the frame holds.
//
// Texts are CVLStringManager records: int32 count n, width flag (0 narrow,
// 1 UTF-16), the characters and a terminator. A text's stored size S is
// 8 + (n + 1) * w; the whole record up to its terminator must lie inside.
//
// Thread safety: a short-lived object of one thread; the frame must
// outlive it.

#include <cstdint>

#include "foundation/CoreString.h"

class CClientReplyReader {
 public:
  // Over size bytes at payload; a null payload or negative size gives a
  // reader over nothing.
  CClientReplyReader(const uint8_t* payload, int64_t size);

  // Over the payload of a received frame of length bytes (see above); a
  // null frame or one shorter than its header gives a reader over nothing.
  [[nodiscard]] static CClientReplyReader ForFrame(const uint8_t* frame, int64_t length);

  [[nodiscard]] int64_t GetSize() const { return m_size; }
  [[nodiscard]] const uint8_t* GetPayload() const { return m_payload; }
  // Whether count bytes at offset lie inside the payload (offset, count >= 0).
  [[nodiscard]] bool Has(int64_t offset, int64_t count) const;

  // Each read fails, *value unchanged, when its bytes reach past the end.
  [[nodiscard]] bool ReadInt32(int64_t offset, int32_t* value) const;
  [[nodiscard]] bool ReadUInt32(int64_t offset, uint32_t* value) const;
  [[nodiscard]] bool ReadInt64(int64_t offset, int64_t* value) const;
  [[nodiscard]] bool ReadByte(int64_t offset, uint8_t* value) const;
  // The text record at offset into *text, its stored size S into *stored
  // and its record span (8 + n * w, where a text that follows it directly
  // starts) into *span; both may be null. False for a negative count, a
  // width flag other than 0 or 1, or a record that reaches past the end;
  // *text is then empty and the sizes 0.
  [[nodiscard]] bool ReadText(int64_t offset, CCoreString* text, int64_t* stored, int64_t* span = nullptr) const;
  // count texts that follow one another directly from offset (each at the
  // previous one's span) into texts[0..count-1]; *reserved receives the
  // sum of 8 + S over them, by which a repeated record steps past its
  // texts. False at the first text that does not fit.
  [[nodiscard]] bool ReadTextRun(int64_t offset, int32_t count, CCoreString* texts, int64_t* reserved) const;

 private:
  const uint8_t* m_payload;
  int64_t m_size;
};
