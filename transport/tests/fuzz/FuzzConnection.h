#pragma once
// A connection for the fuzz targets of the connection frames and for the
// program that writes their seed corpora: a real CCommSocket bound to a
// context manager of its own, with no TCP socket behind it. What it sends
// goes through the real numbering, encoder and seal and is recorded instead
// of written; a received stream goes through the frame cutter and the
// socket's own receive path (checks, decoding, sequence tracking, the
// handshake and connection frames, dispatch). Hooks around the dispatch let
// a target look at each decoded frame and at the socket's state after it.
//
// Time is a manual clock (FuzzClock), so that runs repeat exactly.
//
// Thread safety: one thread; none of the socket's threads is started.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "transport/CommFrameCoder.h"
#include "transport/CommFrameCutter.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommSocketBlockManager.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

using FuzzBytes = std::vector<uint8_t>;

// A request type no handler knows; the socket routes it like any other.
inline constexpr int32_t kFuzzRequestType = 100;
inline constexpr int32_t kFuzzRequestPayload = 40;

inline void FuzzCheck(bool condition) {
  if (!condition) std::abort();
}

inline std::string FuzzText(CCoreString text) { return text.GetBuffer(); }

// A new frame of length bytes as it stands after decoding: not encrypted,
// so that its carried length is its payload.
inline bool InitializePlainFrame(uint8_t* frame, int32_t length) {
  if (!InitializeFrameHeader(frame, length)) return false;
  frame[kFrameOffsetEncrypt] = 0;
  return true;
}

// Runs the readers of the connection frames over one decoded frame: what
// a reader accepts must lie within its field, write back with its writer,
// and read again to the same values.
inline void CheckConnectionReaders(const uint8_t* frame, int32_t length) {
  CCommSocket::HandshakeRequest request;
  if (CCommSocket::ReadHandshakeRequest(frame, length, &request)) {
    FuzzCheck(length >= CCommSocket::kHandshakeRequestLength);
    FuzzCheck(FuzzText(request.name).size() < static_cast<size_t>(CCommSocket::kHandshakeNameSize));
    FuzzCheck(FuzzText(request.digest).size() < static_cast<size_t>(CCommSocket::kHandshakeDigestSize));
    uint8_t written[CCommSocket::kHandshakeRequestLength];
    FuzzCheck(InitializePlainFrame(written, CCommSocket::kHandshakeRequestLength));
    FuzzCheck(CCommSocket::WriteHandshakeRequest(written, request));
    CCommSocket::HandshakeRequest again;
    FuzzCheck(CCommSocket::ReadHandshakeRequest(written, CCommSocket::kHandshakeRequestLength, &again));
    FuzzCheck(again.version == request.version && FuzzText(again.name) == FuzzText(request.name) &&
              FuzzText(again.digest) == FuzzText(request.digest));
  }
  int32_t version = 0;
  if (CCommSocket::ReadHandshakeReply(frame, length, &version)) {
    FuzzCheck(length >= CCommSocket::kHandshakeReplyLength &&
              GetFrameType(frame) == ETransactionType::kAuthenticateConnectionReply);
    FuzzCheck(version == GetFrameInt32(frame, kCommFrameHeaderSize));
  }
  int32_t sequence = 0;
  if (CCommSocket::ReadTransactionQuery(frame, length, &sequence)) {
    uint8_t written[CCommSocket::kTransactionQueryLength];
    FuzzCheck(InitializePlainFrame(written, CCommSocket::kTransactionQueryLength));
    CCommSocket::WriteTransactionQuery(written, sequence);
    int32_t again = 0;
    FuzzCheck(CCommSocket::ReadTransactionQuery(written, CCommSocket::kTransactionQueryLength, &again));
    FuzzCheck(again == sequence);
  }
  bool held = false;
  if (CCommSocket::ReadTransactionQueryReply(frame, length, &sequence, &held)) {
    FuzzCheck(length >= CCommSocket::kTransactionQueryLength + 1);
    uint8_t written[CCommSocket::kTransactionQueryReplyLength];
    FuzzCheck(InitializePlainFrame(written, CCommSocket::kTransactionQueryReplyLength));
    CCommSocket::WriteTransactionQueryReply(written, sequence, held);
    int32_t again = 0;
    bool heldAgain = !held;
    FuzzCheck(CCommSocket::ReadTransactionQueryReply(written, CCommSocket::kTransactionQueryReplyLength, &again,
                                                     &heldAgain));
    FuzzCheck(again == sequence && heldAgain == held);
  }
}

// Seals each header of a stream where the stream's own lengths place it,
// so that fuzzed lengths and flags get past the header check.
inline void SealStreamHeaders(FuzzBytes* stream) {
  size_t position = 0;
  while (position + kCommFrameHeaderSize <= stream->size()) {
    uint8_t* header = stream->data() + position;
    SealFrameHeader(header);
    const int32_t carried = GetFrameInt32(header, kFrameOffsetCarriedLength);
    if (carried < 0) return;
    position += kCommFrameHeaderSize + static_cast<size_t>(carried);
  }
}

class FuzzSocket : public CCommSocket {
 public:
  FuzzSocket(CCommTransactionContextManager& manager, ECommSocketRole role, bool handshakeEnabled) {
    SetHandshakeEnabled(handshakeEnabled);
    (void)SetContextManager(&manager);
    SetSocketRole(role);
    // The outgoing side names itself by its local address in the handshake.
    SetEndpoints(role == ECommSocketRole::kOutgoing ? "127.0.0.1" : "", 40000, "127.0.0.1", 40001);
    SetActive(true);
    SetConnected(true);
  }
  ~FuzzSocket() override { ShutdownSocket(); }

  // The state after a successful handshake on either side.
  void Authenticate() {
    SetAuthenticated(true);
    OnHandshakeCompleted();
  }

  // Cuts stream into frames and hands each to the receive path, as the
  // incoming-data thread does, until the stream ends or breaks. With seal,
  // the stream's headers are sealed first (SealStreamHeaders).
  void Receive(const FuzzBytes& stream, bool seal) {
    FuzzBytes bytes = stream;
    if (seal) {
      SealStreamHeaders(&bytes);
    }
    if (bytes.empty()) {
      return;
    }
    CCacheMemoryManager& cache = GetContextManager()->GetBlockCache();
    CCommSocketBlockManager queue(cache);
    auto* block = static_cast<uint8_t*>(cache.Allocate(static_cast<int64_t>(bytes.size())));
    if (block == nullptr) {
      return;
    }
    std::memcpy(block, bytes.data(), bytes.size());
    if (!queue.Append(block, static_cast<int32_t>(bytes.size()))) {
      cache.Free(block);
      return;
    }
    CCommFrameCutter cutter;
    for (;;) {
      uint8_t* frame = nullptr;
      int32_t length = 0;
      if (cutter.Cut(queue, &frame, &length) != ECommCutResult::kFrame) {
        return;
      }
      OnFrameReceived(frame, length);
    }
  }

  // A request of kFuzzRequestType with a counting payload, sent one-way;
  // encoded on the wire or as it stands. False when the send failed.
  bool SendFuzzRequest(bool encoded, uint8_t marker) {
    uint8_t* frame = GetContextManager()->AllocateEmptyFrame(kCommFrameHeaderSize + kFuzzRequestPayload);
    if (frame == nullptr) {
      return false;
    }
    SetFrameInt32(frame, kFrameOffsetType, kFuzzRequestType);
    frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
    for (int32_t i = 0; i < kFuzzRequestPayload; ++i) {
      frame[kCommFrameHeaderSize + i] = static_cast<uint8_t>(marker + i / 8);
    }
    return SendBuilt(frame);
  }

  // Sends a frame of the manager's cache one-way; the socket keeps it.
  bool SendBuilt(uint8_t* frame) {
    if (SendRequest(frame)) {
      return true;
    }
    GetContextManager()->FreeBlock(frame);
    return false;
  }

  // Every block written to the wire so far, in order.
  [[nodiscard]] const std::vector<FuzzBytes>& Sent() const { return m_sent; }
  // The bytes sent from position first on, as one stream.
  [[nodiscard]] FuzzBytes SentStream(size_t first = 0) const {
    FuzzBytes stream;
    for (size_t i = first; i < m_sent.size(); ++i) {
      stream.insert(stream.end(), m_sent[i].begin(), m_sent[i].end());
    }
    return stream;
  }

  using CCommSocket::OnHandshakeCompleted;

  // Called with each decoded frame before the socket dispatches it, and
  // after the dispatch returned.
  std::function<void(const uint8_t* frame, int32_t length)> beforeDispatch;
  std::function<void()> afterDispatch;

 protected:
  bool SendOverlapped(const uint8_t* buffer, int64_t length) override {
    if (buffer == nullptr || length < 1 || !IsActive()) {
      return false;
    }
    m_sent.emplace_back(buffer, buffer + length);
    return true;
  }

  bool DispatchFrame(uint8_t* frame, int32_t length) override {
    if (beforeDispatch) beforeDispatch(frame, length);
    const bool result = CCommSocket::DispatchFrame(frame, length);
    if (afterDispatch) afterDispatch();
    return result;
  }

 private:
  std::vector<FuzzBytes> m_sent;
};

// Installs a manual clock as the process clock for its life.
class FuzzClock {
 public:
  FuzzClock() { PlatformSetClock(&m_clock); }
  ~FuzzClock() { PlatformSetClock(nullptr); }
  FuzzClock(const FuzzClock&) = delete;
  FuzzClock& operator=(const FuzzClock&) = delete;

  void AdvanceMs(uint64_t ms) { m_clock.AdvanceMs(ms); }

 private:
  CPlatformManualClock m_clock{PlatformUnixToFileTime(1700000000), 1000};
};

// A socket with its manager, torn down in the right order: the socket
// first, then the manager. Caching nothing, the manager's block cache holds
// exactly the blocks still in use.
class FuzzLink {
 public:
  FuzzLink(ECommSocketRole role, bool handshakeEnabled) {
    m_manager.GetBlockCache().SetCeiling(0);
    m_socket = std::make_unique<FuzzSocket>(m_manager, role, handshakeEnabled);
  }
  ~FuzzLink() { m_socket.reset(); }
  FuzzLink(const FuzzLink&) = delete;
  FuzzLink& operator=(const FuzzLink&) = delete;

  [[nodiscard]] FuzzSocket& Socket() { return *m_socket; }

  // Ends the socket; true when it left no context and no block behind.
  [[nodiscard]] bool CloseAndCheckClean() {
    m_socket.reset();
    return m_manager.GetContextCount() == 0 && m_manager.GetBlockCache().GetHeldTotal() == 0;
  }

 private:
  CCommTransactionContextManager m_manager;
  std::unique_ptr<FuzzSocket> m_socket;
};

// Decodes a frame as the peer's receive path would, for checking what a
// socket sent. Empty when it does not decode. One coder serves every call:
// making its ciphers costs more than a decode.
inline FuzzBytes DecodeSentFrame(const FuzzBytes& wire) {
  static CCacheMemoryManager cache;
  static CCommFrameCoder coder(cache);
  if (wire.size() < static_cast<size_t>(kCommFrameHeaderSize)) {
    return {};
  }
  const auto length = static_cast<int32_t>(wire.size());
  auto* frame = static_cast<uint8_t*>(cache.Allocate(length));
  if (frame == nullptr) {
    return {};
  }
  std::memcpy(frame, wire.data(), wire.size());
  uint8_t* decoded = nullptr;
  int32_t decodedLength = 0;
  if (coder.DecodeFrame(frame, length, wire[kFrameOffsetEncrypt] != 0, true, &decoded, &decodedLength) !=
      ECommDecodeResult::kAccepted) {
    return {};
  }
  FuzzBytes plain(decoded, decoded + decodedLength);
  cache.Free(decoded);
  return plain;
}

// The setting byte of the SequenceFrames target (see its source).
struct FuzzSequenceSetting {
  int32_t firstFrames = 0;
  bool handshake = true;
  ECommSocketRole role = ECommSocketRole::kOutgoing;
  bool seal = false;
  bool encoded = true;
};

inline FuzzSequenceSetting ReadSequenceSetting(uint8_t control) {
  FuzzSequenceSetting setting;
  setting.firstFrames = control & 0x07;
  setting.handshake = (control & 0x08) == 0;
  setting.role = (control & 0x10) != 0 ? ECommSocketRole::kAccepted : ECommSocketRole::kOutgoing;
  setting.seal = (control & 0x20) != 0;
  setting.encoded = (control & 0x40) == 0;
  return setting;
}

// Brings the fuzzed side of the SequenceFrames target into the state its
// setting byte names: authenticated when it has the handshake, and its
// first frames sent. REQUIRES: socket made with the setting's role and
// handshake.
inline bool StartSequenceSide(FuzzSocket& socket, uint8_t control) {
  const FuzzSequenceSetting setting = ReadSequenceSetting(control);
  if (setting.handshake) {
    socket.Authenticate();
  }
  for (int32_t i = 0; i < setting.firstFrames; ++i) {
    if (!socket.SendFuzzRequest(setting.encoded, static_cast<uint8_t>(i))) {
      return false;
    }
  }
  return true;
}
