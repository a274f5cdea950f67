#pragma once
// Requests and reply fields of the project transactions as the tests write
// and read them, byte by byte, independently of the handlers: ids, the
// client's 118-byte project record, text records and the expected
// failure answers.
//
// Thread safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommGenericReplies.h"

namespace project_wire {

using Bytes = std::vector<uint8_t>;

inline Bytes Id(int64_t id) { return CTestPayload().Int64(id).Bytes(); }
inline Bytes Ids(int64_t first, int64_t second) { return CTestPayload().Int64(first).Int64(second).Bytes(); }

inline Bytes Append(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The record as a client sends it.
inline Bytes ClientRecord(const CCoreDBProjectRecord& record) {
  const CCoreDBProjectRecord::Image image = record.Encode();
  return Bytes(image.begin(), image.end());
}

inline int32_t Int32(const Bytes& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
  return static_cast<int32_t>(value);
}

inline int64_t Int64(const Bytes& bytes, size_t offset) {
  if (offset + 8 > bytes.size()) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
  return static_cast<int64_t>(value);
}

// A text record at offset: count n, width flag, the characters, a
// terminator. span: where the next text of a run starts (8 + n, 8 + 2n
// wide); reserved: its T (n + 9, 2n + 10 wide).
struct Text {
  bool ok = false;
  std::string text;
  size_t span = 0;
  size_t reserved = 0;
};

inline Text TextAt(const Bytes& bytes, size_t offset) {
  Text result;
  if (offset + 5 > bytes.size()) return result;
  const int32_t count = Int32(bytes, offset);
  const uint8_t wide = bytes[offset + 4];
  if (count < 0 || wide > 1) return result;
  const size_t unit = wide != 0 ? 2 : 1;
  const size_t end = offset + 5 + unit * (static_cast<size_t>(count) + 1);
  if (end > bytes.size()) return result;
  for (int32_t i = 0; i < count; ++i) {
    // The tests' texts are ASCII; a wide one keeps its low bytes.
    result.text.push_back(static_cast<char>(bytes[offset + 5 + unit * static_cast<size_t>(i)]));
  }
  result.ok = true;
  result.span = 8 + unit * static_cast<size_t>(count);
  result.reserved = unit * (static_cast<size_t>(count) + 1) + 8;
  return result;
}

inline bool AllZero(const Bytes& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to && i < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The failure and no-rights answers as the tests expect them.
inline void ExpectStatus(const CTestReply& reply, uint8_t status) {
  ASSERT_EQ(reply.Type(), kStatusReplyType);
  EXPECT_EQ(reply.payload.at(0), status);
}

inline void ExpectValue(const CTestReply& reply, int64_t value) {
  ASSERT_EQ(reply.Type(), kValueReplyType);
  EXPECT_EQ(reply.Int64At(0), value);
}

inline void ExpectZeroReply(const CTestReply& reply, int32_t type, size_t size) {
  ASSERT_EQ(reply.Type(), type);
  ASSERT_EQ(reply.payload.size(), size);
  EXPECT_TRUE(AllZero(reply.payload, 0, size));
}

inline void ExpectResult(const CTestReply& reply, int32_t type, size_t size, int32_t result) {
  ASSERT_EQ(reply.Type(), type);
  ASSERT_EQ(reply.payload.size(), size);
  EXPECT_EQ(reply.Int32At(0), result);
}

}  // namespace project_wire
