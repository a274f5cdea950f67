#pragma once
// CCommFrameCoder: the coding that a connection applies to the payload of
// each frame. On sending, a frame whose owner wants it encoded is
// compressed when that makes it shorter, checksummed and encrypted under a
// key derived from the installation's frame key text and the frame's send
// time; on receipt the framing is checked, the payload decrypted, expanded
// and its checksum compared. Each connection owns one coder; the key text
// is read once from the installation's key settings (CKeySettings).
//
// Peer-controlled lengths are checked before any buffer is sized by them:
// carried and plain lengths must lie within the maximum frame size (header
// included), an encoded frame's carried length must be whole cipher blocks,
// the plain length of an uncompressed encoded frame must not pass its
// carried length, nor that of a compressed one what its carried bytes can
// expand to (CCompressionManager::GetMaxExpandedSize).
//
// Buffers: every frame buffer belongs to the block cache given at
// construction. EncodeFrame leaves its input alone and hands out a new
// buffer; DecodeFrame takes the received buffer in every case.
//
// Thread safety: the sending side (EncodeFrame) and the receiving side
// (CheckReceivedFrame, DecodeFrame) each have their own compression manager
// and cipher: each side is used by one thread at a time, the two may run
// at the same time. SetMaxFrameSize may be called on any thread.

#include <atomic>
#include <cstdint>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CompressionManager.h"
#include "foundation/Encrypt.h"
#include "transport/CommFrameHeader.h"

enum class ECommDecodeResult {
  kAccepted,          // the decoded frame is handed out
  kMalformed,         // shorter than a header, header check failed, lengths
                      // disagree with the buffer, pass the maximum or do not fit the coding
  kNotAuthenticated,  // a frame other than types 1 to 5 before the connection authenticated
  kCorrupt,           // decryption, expansion or the payload CRC failed
  kNoMemory,          // the block cache gave no buffer for the expansion
};

class CCommFrameCoder {
 public:
  // Payloads of this many bytes or fewer are never compressed.
  static constexpr int32_t kMaxUncompressedPayload = 32;
  // Types that pass before the connection has authenticated: the handshake,
  // keep-alive and lost-sequence queries, the lowest five.
  static constexpr int32_t kLastPreAuthenticationType = ToWire(ETransactionType::kQueryTransactionSequenceReply);

  // REQUIRES: cache outlives the coder.
  explicit CCommFrameCoder(CCacheMemoryManager& cache);
  ~CCommFrameCoder();

  CCommFrameCoder(const CCommFrameCoder&) = delete;
  CCommFrameCoder& operator=(const CCommFrameCoder&) = delete;

  // The largest frame, header included, that is encoded or accepted;
  // clamped to 66 at least. kCommDefaultMaxFrameSize unless set.
  void SetMaxFrameSize(int32_t bytes);
  [[nodiscard]] int32_t GetMaxFrameSize() const;

  // Encodes the frame of totalLength bytes into a new buffer of the cache:
  // the payload compressed when its compress flag is set and that makes it
  // shorter (compress flag then 1, else 0; a payload longer than
  // CCompressionManager::kSampleSize whose leading sample does not shrink is
  // not tried as a whole), the plain payload's CRC, plain
  // length, send time (the clock's Unix time), carried length (whole cipher
  // blocks), the already-encoded flag set and the header sealed; a frame
  // without payload is not encrypted. On success *encoded (owned by the
  // caller, from the cache) and *encodedLength are set; on failure both are
  // null/0 and nothing is held. False for null pointers, a totalLength
  // below 66 or whose encoded form would pass the maximum frame size, no
  // memory, or a cipher failure (the key settings were refused).
  [[nodiscard]] bool EncodeFrame(const uint8_t* frame, int32_t totalLength, uint8_t** encoded,
                                 int32_t* encodedLength);

  // The framing checks of a received frame of length bytes: a whole header
  // that passes ValidateFrameHeader, carried and plain lengths not negative
  // and within the maximum, and length equal to 66 + carried length.
  // kAccepted or kMalformed. Reads only within length.
  [[nodiscard]] ECommDecodeResult CheckReceivedFrame(const uint8_t* frame, int32_t length) const;

  // Checks and, when encoded is set, decodes a received frame: decrypts it
  // in place (already-encoded flag cleared), expands it when its compress
  // flag is set (the expanded buffer's carried length is then the plain
  // length) and compares the CRC of its plain-length payload bytes. When
  // encoded is clear the frame is handed out unchanged. Before
  // authentication only types 1 to 5 are taken.
  // encoded: whether the owner decodes this frame (normally its encrypt
  // flag); the owner reads it only from a frame CheckReceivedFrame accepted.
  // frame: a block of the cache; DecodeFrame owns it from the call on. On
  // kAccepted *decoded (the same or a new block, owned by the caller) and
  // *decodedLength are set; otherwise they are null/0 and every buffer has
  // gone back to the cache.
  [[nodiscard]] ECommDecodeResult DecodeFrame(uint8_t* frame, int32_t length, bool encoded, bool authenticated,
                                              uint8_t** decoded, int32_t* decodedLength);

 private:
  [[nodiscard]] ECommDecodeResult Discard(uint8_t* frame, ECommDecodeResult result);

  CCacheMemoryManager& m_cache;
  std::atomic<int32_t> m_maxFrameSize{kCommDefaultMaxFrameSize};
  // Sending side.
  CCompressionManager m_compressor;
  CEncrypt m_sendingCipher;
  // Receiving side.
  CCompressionManager m_expander;
  CEncrypt m_receivingCipher;
};
