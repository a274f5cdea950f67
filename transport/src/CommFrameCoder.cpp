/*
 * Turns plain frames into their compressed and encrypted wire form and back. EncodeFrame leaves
 * its input alone and builds a new cache block: compress if that helps, pad to cipher blocks, fill
 * in and seal the header, encrypt. DecodeFrame undoes this in the reverse order and takes over the
 * frame it is given: a refusal frees it, and success returns either the same block or a larger one
 * that replaces it. The send time in the header is also the number that both ciphers work with, so
 * the two directions must agree on it.
 */
#include "transport/CommFrameCoder.h"

#include <cstring>
#include <memory>
#include <string>

#include "foundation/Checksum.h"
#include "foundation/KeySettings.h"
#include "platform/Clock.h"

namespace {

constexpr int64_t kCipherBlock = 16;

// Keeps the low 32 bits of the Unix time, the width of the header field. The conversions go
// through unsigned types so that a larger value wraps instead of depending on a signed narrowing.
int32_t CurrentSendTime() {
  const int64_t seconds = PlatformFileTimeToUnix(PlatformGetClock().GetSystemFileTime());
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

uint8_t* Payload(uint8_t* frame) { return frame + kCommFrameHeaderSize; }
const uint8_t* Payload(const uint8_t* frame) { return frame + kCommFrameHeaderSize; }

}  // namespace

CCommFrameCoder::CCommFrameCoder(CCacheMemoryManager& cache) : m_cache(cache) {
  // Without settings the ciphers cannot form keys and every encrypted
  // frame fails, which is the refusal the key settings ask for.
  const std::shared_ptr<const CKeySettings> settings = CKeySettings::Get();
  if (settings != nullptr) {
    const CCoreString keyText(settings->GetFrameKeyText().c_str());
    m_sendingCipher.SetKeyText(keyText);
    m_receivingCipher.SetKeyText(keyText);
  }
}

CCommFrameCoder::~CCommFrameCoder() = default;

// A limit below the header size is raised to it, so the payload limit that CheckReceivedFrame
// derives by subtraction cannot become negative.
void CCommFrameCoder::SetMaxFrameSize(int32_t bytes) {
  m_maxFrameSize.store(bytes < kCommFrameHeaderSize ? kCommFrameHeaderSize : bytes);
}

int32_t CCommFrameCoder::GetMaxFrameSize() const { return m_maxFrameSize.load(); }

bool CCommFrameCoder::EncodeFrame(const uint8_t* frame, int32_t totalLength, uint8_t** encoded,
                                  int32_t* encodedLength) {
  if (encoded == nullptr || encodedLength == nullptr) {
    return false;
  }
  *encoded = nullptr;
  *encodedLength = 0;
  if (frame == nullptr || totalLength < kCommFrameHeaderSize) {
    return false;
  }
  const int32_t payloadLength = totalLength - kCommFrameHeaderSize;
  // The encrypted form is never longer than the rounded plain payload, so
  // one buffer of that size serves compression and encryption alike.
  const int64_t capacity = m_sendingCipher.GetEncryptedSize(payloadLength);
  // The limit is applied to the size before compression, so a payload that would fit only once
  // compressed is refused.
  if (capacity + kCommFrameHeaderSize > GetMaxFrameSize()) {
    return false;
  }
  auto* out = static_cast<uint8_t*>(m_cache.Allocate(capacity + kCommFrameHeaderSize));
  if (out == nullptr) {
    return false;
  }
  const int32_t sendTime = CurrentSendTime();
  const uint8_t* payload = Payload(frame);

  int32_t currentLength = payloadLength;
  bool compressed = false;
  // A payload whose leading sample does not shrink (a version's stored
  // block, enciphered already) goes as it is, without a whole pass through
  // the coder.
  if (frame[kFrameOffsetCompress] != 0 && payloadLength > kMaxUncompressedPayload &&
      (payloadLength <= CCompressionManager::kSampleSize ||
       m_compressor.SampleShrinks(payload, payloadLength, CCompressionManager::kBinaryDataKind))) {
    // Room for one byte less than the payload: only a strictly shorter
    // result is kept.
    int32_t size = payloadLength - 1;
    if (m_compressor.Compress(payload, payloadLength, Payload(out), &size, CCompressionManager::kBinaryDataKind) &&
        size < payloadLength) {
      compressed = true;
      currentLength = size;
    }
  }
  // Also reached after a failed compression, which may have left partial output in the buffer; the
  // plain payload overwrites it.
  if (!compressed && payloadLength > 0) {
    std::memcpy(Payload(out), payload, static_cast<size_t>(payloadLength));
  }
  const int64_t carried = m_sendingCipher.GetEncryptedSize(currentLength);
  // The cipher works on whole blocks of 16 bytes. A payload of 100 bytes is carried as 112, and
  // the 12 bytes between are zeroed because a cache block may hold old contents.
  std::memset(Payload(out) + currentLength, 0, static_cast<size_t>(carried - currentLength));

  std::memcpy(out, frame, kCommFrameHeaderSize);
  out[kFrameOffsetCompress] = compressed ? 1 : 0;
  out[kFrameOffsetAlreadyEncoded] = 1;
  SetFrameInt32(out, kFrameOffsetCarriedLength, static_cast<int32_t>(carried));
  SetFrameInt32(out, kFrameOffsetSendTime, sendTime);
  // The checksum covers the original payload, not the compressed or encrypted bytes, so the
  // receiver's single comparison at the end tests decryption and expansion together.
  SetFrameUInt32(out, kFrameOffsetPayloadCRC,
                 UpdateCRC32(payload, static_cast<size_t>(payloadLength), kCRC32Start, false));
  SetFrameInt32(out, kFrameOffsetPlainLength, payloadLength);
  // Sealing must follow the last header change. The payload can still be encrypted afterwards,
  // since the header itself stays readable and the receiver needs its lengths and send time first.
  SealFrameHeader(out);

  if (currentLength > 0 && !m_sendingCipher.EncryptWithNumber(Payload(out), carried, sendTime)) {
    m_cache.Free(out);
    return false;
  }
  *encoded = out;
  *encodedLength = static_cast<int32_t>(carried + kCommFrameHeaderSize);
  return true;
}

// Checks the header and both lengths before anything relies on them. The sums are done in 64 bits
// so that a huge length cannot wrap, and the carried length must account for the received length
// exactly, with no bytes missing or left over.
ECommDecodeResult CCommFrameCoder::CheckReceivedFrame(const uint8_t* frame, int32_t length) const {
  if (frame == nullptr || length < kCommFrameHeaderSize || !ValidateFrameHeader(frame)) {
    return ECommDecodeResult::kMalformed;
  }
  const int64_t limit = int64_t{GetMaxFrameSize()} - kCommFrameHeaderSize;
  const int64_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  const int64_t plain = GetFrameInt32(frame, kFrameOffsetPlainLength);
  if (carried < 0 || carried > limit || plain < 0 || plain > limit || carried + kCommFrameHeaderSize != length) {
    return ECommDecodeResult::kMalformed;
  }
  return ECommDecodeResult::kAccepted;
}

ECommDecodeResult CCommFrameCoder::DecodeFrame(uint8_t* frame, int32_t length, bool encoded, bool authenticated,
                                               uint8_t** decoded, int32_t* decodedLength) {
  // The outputs are cleared first, so a caller sees null and zero after any refusal.
  if (decoded != nullptr) {
    *decoded = nullptr;
  }
  if (decodedLength != nullptr) {
    *decodedLength = 0;
  }
  if (decoded == nullptr || decodedLength == nullptr) {
    return Discard(frame, ECommDecodeResult::kMalformed);
  }
  const ECommDecodeResult framing = CheckReceivedFrame(frame, length);
  if (framing != ECommDecodeResult::kAccepted) {
    return Discard(frame, framing);
  }
  const int32_t type = GetFrameInt32(frame, kFrameOffsetType);
  // Decided from the header alone, before any decryption or allocation is spent on a peer that has
  // not authenticated.
  if (!authenticated && type > kLastPreAuthenticationType) {
    return Discard(frame, ECommDecodeResult::kNotAuthenticated);
  }
  if (!encoded) {
    *decoded = frame;
    *decodedLength = length;
    return ECommDecodeResult::kAccepted;
  }

  const int32_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  const int32_t plain = GetFrameInt32(frame, kFrameOffsetPlainLength);
  const bool compressed = frame[kFrameOffsetCompress] != 0;
  // The encoder writes whole cipher blocks, never compresses an empty
  // payload, and never leaves fewer carried bytes than plain ones. The
  // plain length sizes the expansion buffer, so a tiny frame must not claim
  // more than its stream can give.
  if (carried % kCipherBlock != 0 || (compressed && (carried == 0 || plain == 0)) ||
      (!compressed && plain > carried) ||
      (compressed && plain > CCompressionManager::GetMaxExpandedSize(carried))) {
    return Discard(frame, ECommDecodeResult::kMalformed);
  }
  if (carried > 0) {
    const int32_t sendTime = GetFrameInt32(frame, kFrameOffsetSendTime);
    if (!m_receivingCipher.DecryptWithNumber(Payload(frame), carried, sendTime)) {
      return Discard(frame, ECommDecodeResult::kCorrupt);
    }
  }
  // The payload is plain from here on. The header checksum was tested on arrival and is not
  // renewed for this change or for the carried length set below.
  frame[kFrameOffsetAlreadyEncoded] = 0;

  if (compressed) {
    auto* expanded = static_cast<uint8_t*>(m_cache.Allocate(int64_t{plain} + kCommFrameHeaderSize));
    if (expanded == nullptr) {
      return Discard(frame, ECommDecodeResult::kNoMemory);
    }
    std::memcpy(expanded, frame, kCommFrameHeaderSize);
    int32_t size = plain;
    // The stream must fill the announced length exactly. A shorter result would leave part of the
    // new block unwritten.
    const bool ok = m_expander.Expand(Payload(frame), carried, Payload(expanded), &size) && size == plain;
    m_cache.Free(frame);
    if (!ok) {
      return Discard(expanded, ECommDecodeResult::kCorrupt);
    }
    // After expansion the carried length equals the plain one. An uncompressed frame keeps its
    // padding instead: 100 plain bytes in 112 carried ones are returned with a length of header
    // plus 112, so readers need the plain length to find the payload's end.
    SetFrameInt32(expanded, kFrameOffsetCarriedLength, plain);
    frame = expanded;
    length = plain + kCommFrameHeaderSize;
  }

  // Reading this many bytes stays inside the block: an uncompressed frame has at least as many
  // carried bytes as plain ones, and an expanded one was allocated for the plain length.
  const uint32_t crc = UpdateCRC32(Payload(frame), static_cast<size_t>(plain), kCRC32Start, false);
  if (crc != GetFrameUInt32(frame, kFrameOffsetPayloadCRC)) {
    return Discard(frame, ECommDecodeResult::kCorrupt);
  }
  *decoded = frame;
  *decodedLength = length;
  return ECommDecodeResult::kAccepted;
}

ECommDecodeResult CCommFrameCoder::Discard(uint8_t* frame, ECommDecodeResult result) {
  if (frame != nullptr) {
    m_cache.Free(frame);
  }
  return result;
}
