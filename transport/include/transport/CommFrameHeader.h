#pragma once
// The frame header: the 66 bytes in front of every message that two
// programs of the system exchange over a connection. Builders of requests
// and replies initialise it here, the sending connection seals it, the
// receiving connection checks it before it trusts any length in it, and
// relays copy frames with it. The frame coder (CCommFrameCoder) and the
// frame cutter (CCommFrameCutter) build on it.
//
// Header layout; little-endian and packed, always read and written field by
// field:
//   offset  size  field
//   0       4     transaction type, int32: 1 to 310 on the wire, 0 in a new frame
//   4       4     protocol version, int32: 22
//   8       4     plain payload length, int32: before compression and
//                 encryption; 0 in a frame that was not encoded
//   12      4     carried length, int32: payload bytes after the header
//   16      4     send time, int32: low 32 bits of the Unix time at encoding,
//                 the key number of the payload; 0 when not encoded
//   20      8     transaction id, int64: pairs a reply with its request; -1 none
//   28      8     database id, int64: -1 none
//   36      8     user id, int64: -1 none
//   44      1     compress flag: may compress; in an encoded frame, was compressed
//   45      1     reply flag
//   46      1     encrypt flag: encode before sending, decode on receipt
//   47      1     already-encoded flag: the payload is in its encoded form
//   48      4     sequence number, int32: -1 until set
//   52      4     acknowledgement, int32: -1 none
//   56      1     keep-sequence flag: a resent frame keeps its sequence number
//   57      1     reserved, 0
//   58      4     payload CRC, uint32: CRC-32 of the plain payload; 0 when not encoded
//   62      4     header CRC, uint32: CRC-32 of bytes 0 to 61
// The payload follows from byte 66.
//
// Thread safety: pure functions over the caller's buffers.

#include <cstdint>

#include "transport/TransactionTypes.h"

inline constexpr int32_t kCommFrameHeaderSize = 66;
inline constexpr int32_t kCommProtocolVersion = 22;
inline constexpr int32_t kCommMinTransactionType = ToWire(ETransactionType::kAuthenticateConnection);
inline constexpr int32_t kCommMaxTransactionType = ToWire(ETransactionType::kQueryFileExists);
// The bytes the header CRC covers.
inline constexpr int32_t kCommHeaderCRCSpan = 62;
// The largest frame, header included, that a connection sends or accepts
// unless its owner sets another limit.
inline constexpr int32_t kCommDefaultMaxFrameSize = 1 << 30;

inline constexpr int32_t kFrameOffsetType = 0;
inline constexpr int32_t kFrameOffsetVersion = 4;
inline constexpr int32_t kFrameOffsetPlainLength = 8;
inline constexpr int32_t kFrameOffsetCarriedLength = 12;
inline constexpr int32_t kFrameOffsetSendTime = 16;
inline constexpr int32_t kFrameOffsetTransactionId = 20;
inline constexpr int32_t kFrameOffsetDatabaseId = 28;
inline constexpr int32_t kFrameOffsetUserId = 36;
inline constexpr int32_t kFrameOffsetCompress = 44;
inline constexpr int32_t kFrameOffsetReply = 45;
inline constexpr int32_t kFrameOffsetEncrypt = 46;
inline constexpr int32_t kFrameOffsetAlreadyEncoded = 47;
inline constexpr int32_t kFrameOffsetSequence = 48;
inline constexpr int32_t kFrameOffsetAcknowledgement = 52;
inline constexpr int32_t kFrameOffsetKeepSequence = 56;
inline constexpr int32_t kFrameOffsetReserved = 57;
inline constexpr int32_t kFrameOffsetPayloadCRC = 58;
inline constexpr int32_t kFrameOffsetHeaderCRC = 62;

// Little-endian fields of a frame at offset. REQUIRES: the field lies
// within the buffer.
[[nodiscard]] int32_t GetFrameInt32(const uint8_t* frame, int32_t offset);
[[nodiscard]] uint32_t GetFrameUInt32(const uint8_t* frame, int32_t offset);
[[nodiscard]] int64_t GetFrameInt64(const uint8_t* frame, int32_t offset);
void SetFrameInt32(uint8_t* frame, int32_t offset, int32_t value);
void SetFrameUInt32(uint8_t* frame, int32_t offset, uint32_t value);
void SetFrameInt64(uint8_t* frame, int32_t offset, int64_t value);
// The transaction type at byte 0 (any int32 a peer sent, named or not).
// REQUIRES: the frame holds at least 4 bytes.
[[nodiscard]] inline ETransactionType GetFrameType(const uint8_t* frame) {
  return ToTransactionType(GetFrameInt32(frame, kFrameOffsetType));
}
inline void SetFrameType(uint8_t* frame, ETransactionType type) {
  SetFrameInt32(frame, kFrameOffsetType, ToWire(type));
}

// The header as values, for code that reads or builds all of it at once.
// The defaults are those of a new frame.
struct CCommFrameHeader {
  int32_t type = 0;
  int32_t version = kCommProtocolVersion;
  int32_t plainLength = 0;
  int32_t carriedLength = 0;
  int32_t sendTime = 0;
  int64_t transactionId = -1;
  int64_t databaseId = -1;
  int64_t userId = -1;
  uint8_t compress = 1;
  uint8_t reply = 0;
  uint8_t encrypt = 1;
  uint8_t alreadyEncoded = 0;
  int32_t sequence = -1;
  int32_t acknowledgement = -1;
  uint8_t keepSequence = 0;
  uint8_t reserved = 0;
  uint32_t payloadCRC = 0;
  uint32_t headerCRC = 0;

  // Reads the first 66 of the available bytes. False, *header unchanged,
  // for a null frame or fewer than 66 bytes.
  [[nodiscard]] static bool Read(const uint8_t* frame, int64_t available, CCommFrameHeader* header);
  // Writes all 66 bytes as they stand (the header CRC included).
  // REQUIRES: frame holds at least 66 bytes.
  void Write(uint8_t* frame) const;

  bool operator==(const CCommFrameHeader& other) const = default;
};

// Zeroes the whole frame and writes the header of a new frame: type 0,
// version 22, carried length totalLength - 66, ids, sequence and
// acknowledgement -1, compress and encrypt flags 1, the other flags 0, and
// seals it. False for a null frame or a totalLength below 66.
[[nodiscard]] bool InitializeFrameHeader(uint8_t* frame, int32_t totalLength);
// The same with the user and database ids written.
[[nodiscard]] bool InitializeAddressedFrameHeader(uint8_t* frame, int32_t totalLength, int64_t userId,
                                                  int64_t databaseId);
// The same for a reply to request: its user, database and transaction ids,
// the reply flag set. False also for a null request.
// REQUIRES: request holds at least 66 bytes.
[[nodiscard]] bool InitializeResponseFrameHeader(uint8_t* frame, int32_t totalLength, const uint8_t* request);

// CRC-32 of bytes 0 to 61; 0xFFFFFFFF for a null frame.
// REQUIRES: frame holds at least 66 bytes.
[[nodiscard]] uint32_t ComputeHeaderCRC(const uint8_t* frame);
// Writes ComputeHeaderCRC into bytes 62 to 65; false for a null frame.
bool SealFrameHeader(uint8_t* frame);
// True when the type is 1 to 310 and the header CRC matches bytes 0 to 61;
// false for a null frame. REQUIRES: frame holds at least 66 bytes.
[[nodiscard]] bool ValidateFrameHeader(const uint8_t* frame);

// How many payload bytes from byte 66 of a received frame of length bytes
// the peer sent: the plain length of a frame that travelled encoded (a
// decoded frame keeps the carried length of its cipher blocks), else the
// carried length (a frame never encoded, or an encoded empty payload),
// never more than the frame holds. 0 for a null frame, a length below 66
// or a negative length in the header. REQUIRES: frame points to length
// readable bytes.
[[nodiscard]] int32_t GetFrameSentPayloadLength(const uint8_t* frame, int32_t length);

// Copies the header and the carried payload of source into destination
// and puts back destination's own transaction id (relays pass a frame on
// under another id). False, destination untouched, when a pointer is null,
// source does not hold 66 + its carried length, or destination does not
// hold 66 + the larger of source's plain and carried lengths.
[[nodiscard]] bool CopyFrame(const uint8_t* source, int32_t sourceLength, uint8_t* destination,
                             int32_t destinationLength);
