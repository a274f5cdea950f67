#pragma once
// The three replies that any receiver may send to any request: "not
// handled" (type 6) when it has no handler for the request's type, a status
// (type 7) from handlers that only report success or failure, and a 64-bit
// value (type 8) from handlers that return one number. The transaction
// context builds them into a frame from its manager's block cache and sends
// them back through the request's connection. Each carries the request's
// transaction, database and user ids and the reply flag.
//
// Layouts (after the 66-byte header of CommFrameHeader.h):
//   type  total  payload                                  flags
//   6     70     66: int32 0                              compress 0, encrypt 0: never encoded
//   7     68     66: status byte, non-zero success; 67: 0  default: encoded
//   8     74     66: int32 low half; 70: int32 high half   default: encoded
//
// Thread safety: pure functions over the caller's buffers.

#include <cstdint>

#include "transport/TransactionTypes.h"

inline constexpr int32_t kNotHandledReplyType = ToWire(ETransactionType::kTransactionNotHandledReply);
inline constexpr int32_t kNotHandledReplyLength = 70;
inline constexpr int32_t kStatusReplyType = ToWire(ETransactionType::kStatusReply);
inline constexpr int32_t kStatusReplyLength = 68;
inline constexpr int32_t kValueReplyType = ToWire(ETransactionType::kValueReply);
inline constexpr int32_t kValueReplyLength = 74;

// Each writes the whole reply to request into frame, header sealed. False,
// frame untouched, for a null pointer or a length other than the reply's
// total. REQUIRES: request holds at least 66 bytes.
[[nodiscard]] bool BuildNotHandledReply(uint8_t* frame, int32_t length, const uint8_t* request);
[[nodiscard]] bool BuildStatusReply(uint8_t* frame, int32_t length, const uint8_t* request, uint8_t status);
[[nodiscard]] bool BuildValueReply(uint8_t* frame, int32_t length, const uint8_t* request, int32_t low,
                                   int32_t high);
