/*
 * Reads, writes and checks the fixed header in front of a frame's payload. Numbers are stored low
 * byte first whatever the processor, at offsets that need no alignment. The initializers build on
 * each other, from a blank header to an addressed one to a response, and each seals the header
 * again after its own changes. The plain setters and Write do not compute the checksum, so code
 * that uses them must call SealFrameHeader before the frame can pass ValidateFrameHeader.
 */
#include "transport/CommFrameHeader.h"

#include <algorithm>
#include <cstring>

#include "foundation/Checksum.h"

int32_t GetFrameInt32(const uint8_t* frame, int32_t offset) {
  return static_cast<int32_t>(GetFrameUInt32(frame, offset));
}

uint32_t GetFrameUInt32(const uint8_t* frame, int32_t offset) {
  const uint8_t* p = frame + offset;
  // The bytes 78 56 34 12 (hex) give 0x12345678. Each byte is widened to unsigned before its
  // shift, since a high byte of 0x80 or more would otherwise be shifted into the sign bit of an
  // int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int64_t GetFrameInt64(const uint8_t* frame, int32_t offset) {
  // Both halves are fetched as unsigned values, so a low half with its top bit set is not
  // sign-extended over the high half.
  const uint64_t low = GetFrameUInt32(frame, offset);
  const uint64_t high = GetFrameUInt32(frame, offset + 4);
  return static_cast<int64_t>(low | (high << 32));
}

void SetFrameInt32(uint8_t* frame, int32_t offset, int32_t value) {
  SetFrameUInt32(frame, offset, static_cast<uint32_t>(value));
}

void SetFrameUInt32(uint8_t* frame, int32_t offset, uint32_t value) {
  uint8_t* p = frame + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void SetFrameInt64(uint8_t* frame, int32_t offset, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  SetFrameUInt32(frame, offset, static_cast<uint32_t>(bits));
  SetFrameUInt32(frame, offset + 4, static_cast<uint32_t>(bits >> 32));
}

// Copies the fields without judging them: neither the checksum nor the type or lengths are tested
// here. False means that the output was left untouched.
bool CCommFrameHeader::Read(const uint8_t* frame, int64_t available, CCommFrameHeader* header) {
  if (frame == nullptr || header == nullptr || available < kCommFrameHeaderSize) {
    return false;
  }
  header->type = GetFrameInt32(frame, kFrameOffsetType);
  header->version = GetFrameInt32(frame, kFrameOffsetVersion);
  header->plainLength = GetFrameInt32(frame, kFrameOffsetPlainLength);
  header->carriedLength = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  header->sendTime = GetFrameInt32(frame, kFrameOffsetSendTime);
  header->transactionId = GetFrameInt64(frame, kFrameOffsetTransactionId);
  header->databaseId = GetFrameInt64(frame, kFrameOffsetDatabaseId);
  header->userId = GetFrameInt64(frame, kFrameOffsetUserId);
  header->compress = frame[kFrameOffsetCompress];
  header->reply = frame[kFrameOffsetReply];
  header->encrypt = frame[kFrameOffsetEncrypt];
  header->alreadyEncoded = frame[kFrameOffsetAlreadyEncoded];
  header->sequence = GetFrameInt32(frame, kFrameOffsetSequence);
  header->acknowledgement = GetFrameInt32(frame, kFrameOffsetAcknowledgement);
  header->keepSequence = frame[kFrameOffsetKeepSequence];
  header->reserved = frame[kFrameOffsetReserved];
  header->payloadCRC = GetFrameUInt32(frame, kFrameOffsetPayloadCRC);
  header->headerCRC = GetFrameUInt32(frame, kFrameOffsetHeaderCRC);
  return true;
}

// Stores the headerCRC member as it stands. It matches the other fields only if nothing was
// changed since they were read together.
void CCommFrameHeader::Write(uint8_t* frame) const {
  SetFrameInt32(frame, kFrameOffsetType, type);
  SetFrameInt32(frame, kFrameOffsetVersion, version);
  SetFrameInt32(frame, kFrameOffsetPlainLength, plainLength);
  SetFrameInt32(frame, kFrameOffsetCarriedLength, carriedLength);
  SetFrameInt32(frame, kFrameOffsetSendTime, sendTime);
  SetFrameInt64(frame, kFrameOffsetTransactionId, transactionId);
  SetFrameInt64(frame, kFrameOffsetDatabaseId, databaseId);
  SetFrameInt64(frame, kFrameOffsetUserId, userId);
  frame[kFrameOffsetCompress] = compress;
  frame[kFrameOffsetReply] = reply;
  frame[kFrameOffsetEncrypt] = encrypt;
  frame[kFrameOffsetAlreadyEncoded] = alreadyEncoded;
  SetFrameInt32(frame, kFrameOffsetSequence, sequence);
  SetFrameInt32(frame, kFrameOffsetAcknowledgement, acknowledgement);
  frame[kFrameOffsetKeepSequence] = keepSequence;
  frame[kFrameOffsetReserved] = reserved;
  SetFrameUInt32(frame, kFrameOffsetPayloadCRC, payloadCRC);
  SetFrameUInt32(frame, kFrameOffsetHeaderCRC, headerCRC);
}

bool InitializeFrameHeader(uint8_t* frame, int32_t totalLength) {
  if (frame == nullptr || totalLength < kCommFrameHeaderSize) {
    return false;
  }
  // Clears the payload too, so bytes that the caller never fills in go out as zeros instead of old
  // memory.
  std::memset(frame, 0, static_cast<size_t>(totalLength));
  CCommFrameHeader header;
  header.carriedLength = totalLength - kCommFrameHeaderSize;
  header.Write(frame);
  return SealFrameHeader(frame);
}

bool InitializeAddressedFrameHeader(uint8_t* frame, int32_t totalLength, int64_t userId, int64_t databaseId) {
  if (!InitializeFrameHeader(frame, totalLength)) {
    return false;
  }
  SetFrameInt64(frame, kFrameOffsetUserId, userId);
  SetFrameInt64(frame, kFrameOffsetDatabaseId, databaseId);
  // The seal set by InitializeFrameHeader was computed before the two ids were written, so it has
  // to be renewed.
  return SealFrameHeader(frame);
}

// The request must be another buffer than the frame: its transaction id is read after the frame
// has been cleared. Taking over that id together with the user and database ids lets the requester
// match the reply to its request.
bool InitializeResponseFrameHeader(uint8_t* frame, int32_t totalLength, const uint8_t* request) {
  if (request == nullptr ||
      !InitializeAddressedFrameHeader(frame, totalLength, GetFrameInt64(request, kFrameOffsetUserId),
                                      GetFrameInt64(request, kFrameOffsetDatabaseId))) {
    return false;
  }
  SetFrameInt64(frame, kFrameOffsetTransactionId, GetFrameInt64(request, kFrameOffsetTransactionId));
  frame[kFrameOffsetReply] = 1;
  return SealFrameHeader(frame);
}

uint32_t ComputeHeaderCRC(const uint8_t* frame) {
  if (frame == nullptr) {
    return 0xFFFFFFFFu;
  }
  return UpdateCRC32(frame, kCommHeaderCRCSpan, kCRC32Start, false);
}

bool SealFrameHeader(uint8_t* frame) {
  if (frame == nullptr) {
    return false;
  }
  // The checksum is written after it is computed, so the span it covers must not include its own
  // field; otherwise validation could not arrive at the same value.
  SetFrameUInt32(frame, kFrameOffsetHeaderCRC, ComputeHeaderCRC(frame));
  return true;
}

bool ValidateFrameHeader(const uint8_t* frame) {
  if (frame == nullptr) {
    return false;
  }
  const int32_t type = GetFrameInt32(frame, kFrameOffsetType);
  return type >= kCommMinTransactionType && type <= kCommMaxTransactionType &&
         GetFrameUInt32(frame, kFrameOffsetHeaderCRC) == ComputeHeaderCRC(frame);
}

// Gives the payload bytes to count as sent, kept within what the buffer holds. With 112 bytes
// behind the header and a plain length of 100, a frame marked for encryption gives 100 and an
// unmarked one its carried length. A plain length of 1000 in the same buffer is cut to 112, and a
// negative length gives 0.
int32_t GetFrameSentPayloadLength(const uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) {
    return 0;
  }
  const int32_t plain = GetFrameInt32(frame, kFrameOffsetPlainLength);
  const int32_t sent = frame[kFrameOffsetEncrypt] != 0 && plain > 0 ? plain
                                                                    : GetFrameInt32(frame, kFrameOffsetCarriedLength);
  return std::max(0, std::min(sent, length - kCommFrameHeaderSize));
}

// Copies the header and the carried bytes, but asks for room for the larger of the two lengths: a
// frame carrying 400 bytes for 1000 plain ones needs space for 1000. The destination must already
// have a valid transaction id in its header, because that id is kept in place of the source's.
bool CopyFrame(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t destinationLength) {
  if (source == nullptr || destination == nullptr || sourceLength < kCommFrameHeaderSize) {
    return false;
  }
  // Widened to 64 bits so that adding the header size to a length near the 32-bit limit cannot
  // overflow and slip past the comparisons.
  const int64_t carried = GetFrameInt32(source, kFrameOffsetCarriedLength);
  const int64_t plain = GetFrameInt32(source, kFrameOffsetPlainLength);
  if (carried < 0 || plain < 0 || kCommFrameHeaderSize + carried > sourceLength ||
      kCommFrameHeaderSize + std::max(carried, plain) > destinationLength) {
    return false;
  }
  const int64_t ownId = GetFrameInt64(destination, kFrameOffsetTransactionId);
  std::memcpy(destination, source, static_cast<size_t>(kCommFrameHeaderSize + carried));
  SetFrameInt64(destination, kFrameOffsetTransactionId, ownId);
  return true;
}
