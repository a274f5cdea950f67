#pragma once
// CCPServerPayloadReader: the bounded cursor through which the connection
// point server reads the payload of a received frame (a client's request, a
// central server's request or reply): nothing is read at or past the bytes
// the peer sent. Texts are CVLStringManager records read through its
// bounded form; the cursor moves by the record span (8 + n, 8 + 2n wide),
// where the next text of a run of texts starts, and a wide text comes out
// as UTF-8.
// CCPServerPayloadWriter: builds a frame of one payload size laid out by
// the caller: int32/int64 fields at offsets, texts at offsets or in a run.
//
// Thread safety: short-lived objects of one thread; the frame must outlive
// them.

#include <cstdint>
#include <string>
#include <vector>

class CCPServerPayloadReader {
 public:
  // Over the payload of frame (length bytes in all): the plain length the
  // peer sent for a decoded frame, else the carried length, never more than
  // the bytes present. Empty for a null frame or one shorter than its
  // header.
  CCPServerPayloadReader(const uint8_t* frame, int32_t length);

  [[nodiscard]] int32_t GetSize() const { return m_size; }
  [[nodiscard]] int32_t GetPosition() const { return m_position; }
  // Moves the cursor to position (0 to the size); false, unmoved, outside.
  [[nodiscard]] bool Seek(int32_t position);
  // Each read fails, cursor and *value unchanged, when its bytes reach past
  // the end.
  [[nodiscard]] bool ReadInt32(int32_t* value);
  [[nodiscard]] bool ReadInt64(int64_t* value);
  // A text record; an empty record reads as "" and true. False, cursor
  // unchanged, for a bad record or one that runs past the end.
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

// The stored size of text as a narrow record (n + 9): what a layout that
// places a field after a text by its stored size steps by.
[[nodiscard]] int32_t CPServerTextStoredSize(const std::string& text);
// Writes text as a narrow record at payload. REQUIRES: the buffer holds its
// stored size there.
void CPServerWriteText(uint8_t* payload, const std::string& text);
