#pragma once
// The payload a peer sent in a received frame, and a bounded reader over
// it for the central server's handlers: nothing is read at or past its end.
//
// Thread safety: a reader is a short-lived object of one thread.

#include <cstdint>
#include <string>

class CCentralServerRequestReader {
 public:
  // The payload of frame (length bytes in all): the plain length the peer
  // sent for a decoded frame, else the carried length, never more than
  // the bytes present. Empty for a null or short frame.
  CCentralServerRequestReader(const uint8_t* frame, int32_t length);

  [[nodiscard]] int32_t GetSize() const { return m_size; }
  [[nodiscard]] int32_t GetPosition() const { return m_position; }
  [[nodiscard]] bool Skip(int32_t count);
  [[nodiscard]] bool ReadInt32(int32_t* value);
  [[nodiscard]] bool ReadInt64(int64_t* value);
  // A text record as UTF-8; the cursor moves by its span (8 + n, 8 + 2n
  // wide). False for a bad record or one past the end. An empty record
  // reads as "" and true.
  [[nodiscard]] bool ReadText(std::string* text);

 private:
  const uint8_t* m_payload = nullptr;
  int32_t m_size = 0;
  int32_t m_position = 0;
};
