#pragma once
// CCommPayloadReader: the bounded cursor through which a server reads the
// payload of a received frame (a request, a relayed request, a reply):
// nothing is read at or past the bytes the peer sent. Texts are
// CVLStringManager records read through its bounded form; the cursor moves
// by the record span (8 + n, 8 + 2n wide), where the next text of a run of
// texts starts, and a wide text comes out as UTF-8. The central server's
// handlers and the connection point server read through it.
//
// Thread safety: a short-lived object of one thread; the frame must outlive
// it.

#include <cstdint>
#include <string>
#include <vector>

class CCommPayloadReader {
 public:
  // Over the payload of frame (length bytes in all): the bytes the peer sent
  // (GetFrameSentPayloadLength). Empty for a null frame or one shorter than
  // its header.
  CCommPayloadReader(const uint8_t* frame, int32_t length);

  [[nodiscard]] int32_t GetSize() const { return m_size; }
  [[nodiscard]] int32_t GetPosition() const { return m_position; }
  // Moves the cursor to position (0 to the size); false, unmoved, outside.
  [[nodiscard]] bool Seek(int32_t position);
  // Moves the cursor count bytes on; false, unmoved, past the end or for a
  // negative count.
  [[nodiscard]] bool Skip(int32_t count);
  // Each read fails, cursor and *value unchanged, when its bytes reach past
  // the end.
  [[nodiscard]] bool ReadInt32(int32_t* value);
  [[nodiscard]] bool ReadInt64(int64_t* value);
  // A text record; an empty record reads as "" and true. False, cursor
  // unchanged, for a bad record (negative count, width flag other than 0
  // and 1) or one whose bytes up to its terminator run past the end. The
  // last record of a payload may end with its terminator.
  [[nodiscard]] bool ReadText(std::string* text);
  // The stored size (n + 9, 2n + 10 wide) of the text record at the
  // cursor, which stays; false when no record head lies there.
  [[nodiscard]] bool PeekTextStoredSize(int32_t* size) const;
  // count bytes from the cursor into *bytes; false, unchanged, past the end.
  [[nodiscard]] bool ReadBytes(int32_t count, std::vector<uint8_t>* bytes);

 private:
  const uint8_t* m_payload = nullptr;
  int32_t m_size = 0;
  int32_t m_position = 0;
};
