/*
 * Builds echo requests, answers them and checks the answers, working directly on frames made of a
 * header of kCommFrameHeaderSize bytes and the payload after it. The sender calls
 * BuildEchoRequest, the answering side gives the received frame to BuildEchoReply, and the sender
 * then hands CheckEchoReply the same type, payload and coding flag, from which it works out anew
 * what the reply must hold. Both receiving sides learn the payload's length from
 * EchoPayloadLength. Nothing is kept between calls.
 */
#include "integration/EchoTransaction.h"

#include <cstring>

#include "foundation/Checksum.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// These offsets count from the start of the payload, not of the frame.
constexpr int32_t kHeadLength = 0;
constexpr int32_t kHeadCRC = 4;
constexpr int32_t kHeadPlainField = 8;
constexpr int32_t kHeadCRCField = 12;
constexpr int32_t kHeadEncryptFlag = 16;

// Both ends compute their CRC here, from the same start value, so the two results can be compared.
uint32_t CRCOf(const uint8_t* bytes, size_t length) { return UpdateCRC32(bytes, length, kCRC32Start, false); }

// The reply's coding follows the request's, so that an unencoded request
// gets an unencoded answer.
uint8_t* NewReply(CCommTransactionContextManager& manager, const uint8_t* request, int32_t type,
                  int32_t payloadLength) {
  // The length asked for is that of the whole frame, header included.
  uint8_t* reply = manager.AllocateResponseFrame(kCommFrameHeaderSize + payloadLength, request);
  if (reply == nullptr) {
    return nullptr;
  }
  SetFrameInt32(reply, kFrameOffsetType, type);
  reply[kFrameOffsetEncrypt] = request[kFrameOffsetEncrypt];
  return reply;
}

// Gives false in every case, so that a check can end in "return Fail(...)" or use it as the last
// term of a condition.
bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// The int64_t parameters take int32 and uint32 fields alike without loss: a CRC of 0xFFFFFFFF is
// compared and printed as 4294967295, not as -1.
bool ExpectEqual(int64_t seen, int64_t expected, const char* what, std::string* error) {
  if (seen == expected) {
    return true;
  }
  return Fail(error, std::string(what) + ": " + std::to_string(seen) + ", expected " + std::to_string(expected));
}

// How the reply travelled: an encoded one carries its plain length, payload
// CRC and send time; an unencoded one carries none of them.
bool CheckCoding(const uint8_t* reply, int32_t payloadLength, bool encoded, std::string* error) {
  if (!ExpectEqual(reply[kFrameOffsetEncrypt], encoded ? 1 : 0, "reply encrypt flag", error)) {
    return false;
  }
  const uint8_t* payload = reply + kCommFrameHeaderSize;
  if (encoded) {
    // The chain stops at the first failing term, so *error names that one. A zero send time has no
    // expected value to print and goes through Fail instead.
    return ExpectEqual(GetFrameInt32(reply, kFrameOffsetPlainLength), payloadLength, "reply plain length", error) &&
           ExpectEqual(GetFrameUInt32(reply, kFrameOffsetPayloadCRC),
                       CRCOf(payload, static_cast<size_t>(payloadLength)), "reply payload CRC", error) &&
           (GetFrameInt32(reply, kFrameOffsetSendTime) != 0 || Fail(error, "encoded reply without send time"));
  }
  return ExpectEqual(GetFrameInt32(reply, kFrameOffsetPlainLength), 0, "unencoded reply plain length", error) &&
         ExpectEqual(GetFrameUInt32(reply, kFrameOffsetPayloadCRC), 0, "unencoded reply payload CRC", error) &&
         ExpectEqual(GetFrameInt32(reply, kFrameOffsetSendTime), 0, "unencoded reply send time", error);
}

}  // namespace

int32_t EchoPayloadLength(const uint8_t* frame) {
  // An unencoded frame has 0 as its plain length, so its carried length counts. A decoded frame
  // that carries 40 bytes with a plain length of 33 gives 33. The number is whatever the header
  // says: callers check its range before they use it.
  return GetFrameInt32(frame, frame[kFrameOffsetEncrypt] != 0 ? kFrameOffsetPlainLength : kFrameOffsetCarriedLength);
}

uint8_t* BuildEchoRequest(CCommTransactionContextManager& manager, int32_t type, const std::vector<uint8_t>& payload,
                          bool encoded) {
  // Checked before the cast below, which could otherwise cut a larger size down to a wrong int32.
  if (payload.size() > static_cast<size_t>(kEchoMaxPayload)) {
    return nullptr;
  }
  const auto size = static_cast<int32_t>(payload.size());
  uint8_t* frame = manager.AllocateEmptyFrame(kCommFrameHeaderSize + size);
  if (frame == nullptr) {
    return nullptr;
  }
  SetFrameInt32(frame, kFrameOffsetType, type);
  // Only the flag is set here; the payload is copied in as plain bytes.
  frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (size > 0) {
    std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  }
  return frame;
}

uint8_t* BuildEchoReply(CCommTransactionContextManager& manager, const uint8_t* request, int32_t length) {
  // The header must be there in full before EchoPayloadLength reads from it.
  if (request == nullptr || length < kCommFrameHeaderSize) {
    return nullptr;
  }
  const int32_t size = EchoPayloadLength(request);
  // length is at least a header by now, so the subtraction cannot go below zero. A request with 10
  // bytes after its header that claims 11 is refused here, before any payload byte is read.
  if (size < 0 || size > kEchoMaxPayload || size > length - kCommFrameHeaderSize) {
    return nullptr;
  }
  const uint8_t* payload = request + kCommFrameHeaderSize;
  switch (GetFrameInt32(request, kFrameOffsetType)) {
    case kEchoCheckedType: {
      uint8_t* reply = NewReply(manager, request, kEchoCheckedReplyType, kEchoCheckedHeadSize + size);
      if (reply == nullptr) {
        return nullptr;
      }
      uint8_t* head = reply + kCommFrameHeaderSize;
      SetFrameInt32(head, kHeadLength, size);
      SetFrameUInt32(head, kHeadCRC, CRCOf(payload, static_cast<size_t>(size)));
      // The two header fields are copied as found, not recomputed, so the client can tell whether
      // its request arrived with the coding it chose.
      SetFrameInt32(head, kHeadPlainField, GetFrameInt32(request, kFrameOffsetPlainLength));
      SetFrameUInt32(head, kHeadCRCField, GetFrameUInt32(request, kFrameOffsetPayloadCRC));
      head[kHeadEncryptFlag] = request[kFrameOffsetEncrypt];
      uint8_t* data = head + kEchoCheckedHeadSize;
      // For example, the bytes 01 02 F0 go back as 0F FD FE. The cast brings the int that ~ yields
      // back to one byte.
      for (int32_t i = 0; i < size; ++i) {
        data[i] = static_cast<uint8_t>(~payload[size - 1 - i]);
      }
      return reply;
    }
    case kEchoCopyType: {
      uint8_t* reply = NewReply(manager, request, kEchoCopyReplyType, size);
      if (reply != nullptr && size > 0) {
        std::memcpy(reply + kCommFrameHeaderSize, payload, static_cast<size_t>(size));
      }
      return reply;
    }
    case kEchoAckType: {
      uint8_t* reply = NewReply(manager, request, kEchoAckReplyType, 4);
      if (reply != nullptr) {
        // The offset counts from the start of the frame here, so the header size points at the
        // first payload byte.
        SetFrameInt32(reply, kCommFrameHeaderSize, size);
      }
      return reply;
    }
    default:
      return nullptr;
  }
}

// type is the request's type, not the reply's. The frame's own lengths are checked first, then
// what that type calls for; each step relies on the ones before it to keep its reads inside the
// reply.
bool CheckEchoReply(int32_t type, const std::vector<uint8_t>& payload, bool encoded, const uint8_t* reply,
                    int32_t length, std::string* error) {
  error->clear();
  if (reply == nullptr || length < kCommFrameHeaderSize) {
    return Fail(error, "no reply");
  }
  const auto size = static_cast<int32_t>(payload.size());
  // A reply cut short or with bytes left over fails here, before its payload is looked at.
  if (!ExpectEqual(reply[kFrameOffsetReply], 1, "reply flag", error) ||
      !ExpectEqual(length, kCommFrameHeaderSize + GetFrameInt32(reply, kFrameOffsetCarriedLength), "reply length",
                   error)) {
    return false;
  }
  const int32_t replyPayload = EchoPayloadLength(reply);
  // CheckCoding runs its CRC over this many bytes, so the length must fit the frame first.
  if (replyPayload < 0 || replyPayload > length - kCommFrameHeaderSize) {
    return Fail(error, "reply payload length beyond the frame");
  }
  const uint8_t* data = reply + kCommFrameHeaderSize;
  switch (type) {
    case kEchoCheckedType: {
      const uint32_t crc = CRCOf(payload.data(), payload.size());
      // The order matters: the payload length is compared before any field of the head is read,
      // which proves that the head and the echoed bytes are there. A request of 33 bytes needs a
      // reply payload of 53.
      if (!ExpectEqual(GetFrameInt32(reply, kFrameOffsetType), kEchoCheckedReplyType, "reply type", error) ||
          !ExpectEqual(replyPayload, kEchoCheckedHeadSize + size, "reply payload length", error) ||
          !CheckCoding(reply, replyPayload, encoded, error) ||
          !ExpectEqual(GetFrameInt32(data, kHeadLength), size, "request length the server read", error) ||
          !ExpectEqual(GetFrameUInt32(data, kHeadCRC), crc, "CRC of the request the server read", error) ||
          !ExpectEqual(GetFrameInt32(data, kHeadPlainField), encoded ? size : 0, "request plain length on arrival",
                       error) ||
          !ExpectEqual(GetFrameUInt32(data, kHeadCRCField), encoded ? crc : 0, "request payload CRC on arrival",
                       error) ||
          !ExpectEqual(data[kHeadEncryptFlag], encoded ? 1 : 0, "request encrypt flag on arrival", error)) {
        return false;
      }
      // Covers bytes 17 to 19. BuildEchoReply does not write them, so they hold what the allocated
      // frame came with.
      for (int32_t i = kHeadEncryptFlag + 1; i < kEchoCheckedHeadSize; ++i) {
        if (data[i] != 0) {
          return Fail(error, "reply head byte " + std::to_string(i) + " not zero");
        }
      }
      const uint8_t* echoed = data + kEchoCheckedHeadSize;
      for (int32_t i = 0; i < size; ++i) {
        if (echoed[i] != static_cast<uint8_t>(~payload[static_cast<size_t>(size - 1 - i)])) {
          return Fail(error, "echoed byte " + std::to_string(i) + " of " + std::to_string(size) + " differs");
        }
      }
      return true;
    }
    case kEchoCopyType:
      if (!ExpectEqual(GetFrameInt32(reply, kFrameOffsetType), kEchoCopyReplyType, "reply type", error) ||
          !ExpectEqual(replyPayload, size, "reply payload length", error) ||
          !CheckCoding(reply, replyPayload, encoded, error)) {
        return false;
      }
      // The test for zero keeps a possibly null payload pointer away from memcmp.
      return size == 0 || std::memcmp(data, payload.data(), payload.size()) == 0 ||
             Fail(error, "copied payload differs");
    case kEchoAckType:
      // The length must be found to be 4 before the last term reads an int32 from the payload.
      return ExpectEqual(GetFrameInt32(reply, kFrameOffsetType), kEchoAckReplyType, "reply type", error) &&
             ExpectEqual(replyPayload, 4, "reply payload length", error) &&
             CheckCoding(reply, replyPayload, encoded, error) &&
             ExpectEqual(GetFrameInt32(data, 0), size, "acknowledged length", error);
    // BuildEchoRequest takes any type number, so an unknown one is reported here.
    default:
      return Fail(error, "no echo type " + std::to_string(type));
  }
}
