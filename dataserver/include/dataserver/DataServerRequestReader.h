#pragma once
// CDataServerRequestReader: the one bounded cursor through which every
// database handler reads its request payload. Each read checks the bytes it
// needs against the end of the payload first, so a request that is too
// short, or whose count or text length runs past its end, makes that read
// fail and nothing outside the payload is touched; the handler then answers
// with its failure reply. It owns nothing; the frame must outlive it.
//
// Fields, little-endian, at the cursor:
//   int32    4 bytes
//   int64    8 bytes: the low 32-bit half, then the high one (ids travel so)
//   byte     1 byte
//   text     a CVLStringManager record: int32 count n, width flag (0 narrow,
//            1 UTF-16), the n characters and a terminator; the cursor moves
//            by its record span, 8 + n narrow or 8 + 2n wide, which is
//            where the next text of a run of texts starts
//   array    an int32 count n, then n entries of a fixed size
//
// Thread safety: a reader is a short-lived object of one thread.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"

class CDataServerRequestReader {
 public:
  // What ReadText found.
  enum class ETextResult : int32_t {
    kText = 0,   // count above 0; the cursor moved by the record span
    kEmpty = 1,  // count 0; the cursor moved by the span (at most to the end)
    kBad = 2,    // negative count, width flag other than 0 and 1, or the
                 // record up to its terminator runs past the end; the cursor
                 // stays
  };

  // Over size bytes at payload. A null payload or a negative size gives a
  // reader over nothing. REQUIRES: payload points to size readable bytes.
  CDataServerRequestReader(const uint8_t* payload, int64_t size);

  // Over the payload of a request frame of length bytes: from frame byte
  // 66, the bytes the peer sent (the plain length of a frame that travelled
  // encoded, the carried length of one that did not or that was never sent,
  // whose plain length is 0), cut to what the frame holds. A negative length
  // in the header gives a reader over nothing. A null frame or a length below 66 gives a reader over
  // nothing. REQUIRES: frame points to length readable bytes.
  [[nodiscard]] static CDataServerRequestReader ForRequest(const uint8_t* frame, int32_t length);

  [[nodiscard]] int64_t GetPosition() const { return m_position; }
  [[nodiscard]] int64_t GetSize() const { return m_size; }
  [[nodiscard]] int64_t GetRemaining() const { return m_size - m_position; }

  // Each read fails, leaving the cursor and *value unchanged, when its bytes
  // reach past the end; on success the cursor moves past them.
  [[nodiscard]] bool ReadInt32(int32_t* value);
  [[nodiscard]] bool ReadInt64(int64_t* value);
  [[nodiscard]] bool ReadByte(uint8_t* value);
  // *bytes points to the next count bytes inside the payload (valid as long
  // as the frame); null on failure. False for a negative count too.
  [[nodiscard]] bool ReadBytes(int64_t count, const uint8_t** bytes);
  // Moves by count (>= 0) bytes, or to position (0 to the size); false,
  // unmoved, when that leaves the payload.
  [[nodiscard]] bool Skip(int64_t count);
  [[nodiscard]] bool Seek(int64_t position);

  // Reads a text record into *out in its own width (see ETextResult). On
  // kEmpty *out is an empty text of the record's width, on kBad an empty
  // narrow one. REQUIRES: out is not null.
  [[nodiscard]] ETextResult ReadText(CCoreString* out);
  // ReadText for a handler that takes an empty text as given: true for
  // kText and kEmpty.
  [[nodiscard]] bool ReadString(CCoreString* out);

  // Reads an int32 count of entries of entrySize (> 0) bytes each that must
  // follow it within the payload. False, cursor and *count unchanged, for a
  // negative count or one whose entries run past the end.
  [[nodiscard]] bool ReadCount(int64_t entrySize, int32_t* count);
  // A count, then that many int64 values into *values (replaced). False,
  // cursor unchanged and *values empty, as ReadCount. REQUIRES: values is
  // not null.
  [[nodiscard]] bool ReadInt64Array(std::vector<int64_t>* values);

 private:
  [[nodiscard]] bool Has(int64_t count) const { return count >= 0 && count <= m_size - m_position; }

  const uint8_t* m_payload;
  int64_t m_size;
  int64_t m_position = 0;
};
