#pragma once
// Reading the payload of a received frame without ever reaching past it,
// and building the payload of a frame to send, for the connection point
// server's data server side. Integers are little-endian; a text is a
// CVLStringManager record, and texts that follow one another stand one
// record span (8 + L * w) apart.
//
// Thread safety: short-lived objects of one thread.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/OptionsPayloadReader.h"

class CCommTransactionContextManager;

class CCPServerDataServerReader {
 public:
  // Over the payload of frame (GetFrameSentPayloadLength).
  CCPServerDataServerReader(const uint8_t* frame, int32_t length);

  [[nodiscard]] int64_t GetSize() const { return m_reader.GetSize(); }
  [[nodiscard]] int64_t GetPosition() const { return m_reader.GetPosition(); }
  // Each fails, nothing moved, when its bytes reach past the payload.
  [[nodiscard]] bool ReadInt32(int32_t* value) { return m_reader.ReadInt32(value); }
  [[nodiscard]] bool ReadInt64(int64_t* value) { return m_reader.ReadInt64(value); }
  [[nodiscard]] bool ReadByte(uint8_t* value) { return m_reader.ReadByte(value); }
  [[nodiscard]] bool Skip(int64_t count) { return m_reader.Skip(count); }
  // The text record at the position (an empty one reads as empty and true);
  // the position moves by its span, or to the end of the payload when the
  // record is its last bytes. False for a bad record or one whose
  // characters or terminator reach past the payload; nothing moved then.
  [[nodiscard]] bool ReadText(CCoreString* text);

 private:
  const uint8_t* m_payload;
  COptionsPayloadReader m_reader;
};

class CCPServerPayloadBuilder {
 public:
  CCPServerPayloadBuilder& Int32(int32_t value);
  CCPServerPayloadBuilder& Int64(int64_t value);
  CCPServerPayloadBuilder& Byte(uint8_t value);
  CCPServerPayloadBuilder& Bytes(const uint8_t* data, size_t count);
  // The record at the position, which moves by its span; the payload holds
  // at least its stored size from there.
  CCPServerPayloadBuilder& Text(CCoreString text);
  // Moves the position to offset (zeros fill the gap).
  CCPServerPayloadBuilder& At(int64_t offset);
  [[nodiscard]] int64_t GetPosition() const { return m_position; }
  [[nodiscard]] const std::vector<uint8_t>& GetPayload() const { return m_payload; }

  // A request frame of the type with this payload from manager's cache
  // (header user and database ids -1); null when none can be had.
  [[nodiscard]] uint8_t* MakeRequest(CCommTransactionContextManager& manager, int32_t type) const;
  // The reply of the type to request with this payload; null as above.
  [[nodiscard]] uint8_t* MakeReply(CCommTransactionContextManager& manager, int32_t type,
                                   const uint8_t* request) const;

 private:
  void Reserve(int64_t end);
  void Put(const uint8_t* data, size_t count);

  std::vector<uint8_t> m_payload;
  int64_t m_position = 0;
};
