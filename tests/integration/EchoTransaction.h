#pragma once
// The echo transactions that the loopback test server answers and the test
// client and benchmarks send: a checked echo, whose reply lets the client
// prove that both directions carried every byte, a plain copy, and a bare
// acknowledgement for throughput runs. Each reply is coded (or not) as its
// request was. Used by CLoopbackEchoServer, CLoopbackEchoClient and the
// transport benchmark; not a transaction of the system's programs.
//
// Checked echo: request type 200, payload of any length n (the data).
// Reply type 201, payload:
//   offset  size  field
//   0       4     int32 n as the server read it
//   4       4     uint32 CRC-32 of the n payload bytes the server read
//   8       4     int32 the request's plain-length header field on arrival
//   12      4     uint32 the request's payload-CRC header field on arrival
//   16      1     the request's encrypt flag on arrival
//   17      3     zero
//   20      n     the request payload reversed, every byte inverted
// Copy: request type 202, reply type 203 with the request's payload.
// Acknowledgement: request type 204, reply type 205 with payload int32 n.
//
// Thread safety: pure functions over the caller's buffers.

#include <cstdint>
#include <string>
#include <vector>

class CCommTransactionContextManager;

inline constexpr int32_t kEchoCheckedType = 200;
inline constexpr int32_t kEchoCheckedReplyType = 201;
inline constexpr int32_t kEchoCopyType = 202;
inline constexpr int32_t kEchoCopyReplyType = 203;
inline constexpr int32_t kEchoAckType = 204;
inline constexpr int32_t kEchoAckReplyType = 205;
inline constexpr int32_t kEchoCheckedHeadSize = 20;
// The largest payload the echo transactions carry (the reply adds its head).
inline constexpr int32_t kEchoMaxPayload = 64 * 1024 * 1024;

// Payload bytes of a received frame: a decoded frame still carries its
// encrypted size, and its plain length says how much of it is payload.
// REQUIRES: frame holds a whole header.
[[nodiscard]] int32_t EchoPayloadLength(const uint8_t* frame);

// A request of type with payload as its payload, encoded on the way when
// encoded is set; a block of manager's cache, null when there is none or
// the payload is over kEchoMaxPayload.
[[nodiscard]] uint8_t* BuildEchoRequest(CCommTransactionContextManager& manager, int32_t type,
                                        const std::vector<uint8_t>& payload, bool encoded);

// The reply to a received echo request of length bytes (any of the three
// types); a block of manager's cache, null for another type, a request
// shorter than its payload length says, or no memory.
[[nodiscard]] uint8_t* BuildEchoReply(CCommTransactionContextManager& manager, const uint8_t* request,
                                      int32_t length);

// Whether reply (length bytes, as received) is the right answer to a
// request of type with payload, sent encoded or not: its type and coding,
// every field and every byte. False with the first difference in *error.
// REQUIRES: error is not null.
[[nodiscard]] bool CheckEchoReply(int32_t type, const std::vector<uint8_t>& payload, bool encoded,
                                  const uint8_t* reply, int32_t length, std::string* error);
