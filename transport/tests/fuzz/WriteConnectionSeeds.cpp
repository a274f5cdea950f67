// Writes the seed corpora of the HandshakeRequest and SequenceFrames fuzz
// targets: streams that a real peer sends, made by the real frame writers,
// numbering and encoder (FuzzSocket), each behind the target's setting
// byte. Usage: qv_transport_fuzz_seeds HANDSHAKE_DIR SEQUENCE_DIR. Not run
// by the tests; run it when a frame format or a target's setting byte
// changes, and commit what it writes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "FuzzConnection.h"
#include "support/FuzzSeed.h"
#include "transport/CommSocketTransactionManager.h"

namespace {

// The request the connecting side's handshake sends, with its own name
// and digest, sent one-way.
bool SendHandshake(FuzzSocket& peer, bool encoded, int32_t version, bool rightDigest) {
  CCommSocket::HandshakeRequest request;
  request.version = version;
  request.name = peer.GetConnectionName();
  request.digest = peer.BuildLocalDigest();
  if (!rightDigest) {
    *request.digest.GetAt(0) = request.digest.GetAt(0)[0] == '0' ? '1' : '0';
  }
  uint8_t* frame = peer.GetContextManager()->AllocateEmptyFrame(CCommSocket::kHandshakeRequestLength);
  if (frame == nullptr || !CCommSocket::WriteHandshakeRequest(frame, request)) {
    return false;
  }
  frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
  return peer.SendBuilt(frame);
}

// The connecting side before its handshake: what it sends makes a stream.
bool WriteHandshakeSeeds(const std::filesystem::path& folder) {
  struct Seed {
    const char* name;
    uint8_t control;
    std::function<bool(FuzzSocket&)> send;
  };
  const std::vector<Seed> seeds = {
      {"request-encoded", 0x00, [](FuzzSocket& peer) { return SendHandshake(peer, true, kCommProtocolVersion, true); }},
      {"request-plain", 0x00, [](FuzzSocket& peer) { return SendHandshake(peer, false, kCommProtocolVersion, true); }},
      {"version-21", 0x00, [](FuzzSocket& peer) { return SendHandshake(peer, false, 21, true); }},
      {"version-21-any-version", 0x01, [](FuzzSocket& peer) { return SendHandshake(peer, false, 21, true); }},
      {"wrong-digest", 0x00, [](FuzzSocket& peer) { return SendHandshake(peer, false, kCommProtocolVersion, false); }},
      {"request-then-connection-frames", 0x00,
       [](FuzzSocket& peer) {
         return SendHandshake(peer, false, kCommProtocolVersion, true) && peer.SendKeepAlive() &&
                peer.SendTransactionQuery(0) && peer.SendFuzzRequest(true, 1);
       }},
      {"frames-before-request", 0x02,
       [](FuzzSocket& peer) {
         return peer.SendFuzzRequest(false, 1) && peer.SendKeepAlive() &&
                SendHandshake(peer, true, kCommProtocolVersion, true);
       }},
  };
  bool ok = true;
  for (const Seed& seed : seeds) {
    FuzzLink peer(ECommSocketRole::kOutgoing, true);
    ok = seed.send(peer.Socket()) && WriteFuzzSeed(folder, seed.name, seed.control, peer.Socket().SentStream()) && ok;
  }
  return ok;
}

// The fuzzed side as the target sets it up, and its peer. A peer that
// heard the fuzzed side's first frames acknowledges them in its own, so
// that the fuzzed side lets them go; one that did not leaves them held.
class SequencePair {
 public:
  explicit SequencePair(uint8_t control, bool peerHeard = true)
      : m_setting(ReadSequenceSetting(control)),
        m_fuzzed(m_setting.role, m_setting.handshake),
        m_peer(m_setting.role == ECommSocketRole::kOutgoing ? ECommSocketRole::kAccepted : ECommSocketRole::kOutgoing,
               m_setting.handshake) {
    m_started = StartSequenceSide(m_fuzzed.Socket(), control);
    if (m_setting.handshake) {
      m_peer.Socket().Authenticate();
    }
    if (peerHeard) {
      m_peer.Socket().Receive(m_fuzzed.Socket().SentStream(), false);
    }
  }

  [[nodiscard]] bool Started() const { return m_started; }
  [[nodiscard]] FuzzSocket& Fuzzed() { return m_fuzzed.Socket(); }
  [[nodiscard]] FuzzSocket& Peer() { return m_peer.Socket(); }
  // The peer's requests with markers first, first + 1, ...
  bool PeerSends(int32_t count, bool encoded) {
    for (int32_t i = 0; i < count; ++i) {
      if (!Peer().SendFuzzRequest(encoded, static_cast<uint8_t>(0x40 + Peer().Sent().size()))) return false;
    }
    return true;
  }
  // The peer's wire frames at the given positions, as one stream.
  [[nodiscard]] FuzzBytes PeerFrames(const std::vector<size_t>& positions) {
    FuzzBytes stream;
    for (const size_t position : positions) {
      const FuzzBytes& frame = Peer().Sent().at(position);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
  }

 private:
  FuzzSequenceSetting m_setting;
  FuzzLink m_fuzzed;
  FuzzLink m_peer;
  bool m_started = false;
};

// The peer's frames 0 and 2 reach the fuzzed side, whose timer asks for 1;
// the peer answers (and resends 1 when it still holds it), then sends 3.
FuzzBytes LostFrameAnswered(uint8_t control, bool stillHeld, FuzzClock& clock) {
  SequencePair pair(control);
  if (!pair.Started() || !pair.PeerSends(3, false)) return {};
  FuzzBytes stream = pair.PeerFrames({0, 2});
  pair.Fuzzed().Receive(stream, false);
  const size_t queryAt = pair.Fuzzed().Sent().size();
  clock.AdvanceMs(static_cast<uint64_t>(CCommSocketTransactionManager::kQueryIntervalSeconds + 1) * 1000);
  if (pair.Fuzzed().GetTransactionManager().QueryMissing() != 1) return {};
  if (!stillHeld) {
    pair.Peer().AbandonPendingTransactions();
  }
  const size_t answerAt = pair.Peer().Sent().size();
  pair.Peer().Receive(pair.Fuzzed().SentStream(queryAt), false);
  const FuzzBytes answer = pair.Peer().SentStream(answerAt);
  stream.insert(stream.end(), answer.begin(), answer.end());
  if (!pair.PeerSends(1, false)) return {};
  const FuzzBytes last = pair.PeerFrames({pair.Peer().Sent().size() - 1});
  stream.insert(stream.end(), last.begin(), last.end());
  return stream;
}

bool WriteSequenceSeeds(const std::filesystem::path& folder, FuzzClock& clock) {
  // Three first frames, authenticated by the handshake, connecting side,
  // first frames encoded; and the same without handshake, accepting,
  // first frames plain.
  constexpr uint8_t kConnecting = 0x03;
  constexpr uint8_t kAcceptingPlain = 0x03 | 0x08 | 0x10 | 0x40;
  bool ok = true;
  {
    SequencePair pair(kConnecting);
    ok = pair.Started() && pair.PeerSends(3, true) &&
         WriteFuzzSeed(folder, "in-order-encoded", kConnecting, pair.PeerFrames({0, 1, 2})) && ok;
  }
  {
    SequencePair pair(kAcceptingPlain);
    ok = pair.Started() && pair.PeerSends(3, false) &&
         WriteFuzzSeed(folder, "in-order-plain", kAcceptingPlain, pair.PeerFrames({0, 1, 2})) && ok;
  }
  {
    SequencePair pair(kConnecting);
    ok = pair.Started() && pair.PeerSends(4, false) &&
         WriteFuzzSeed(folder, "gap-then-late", kConnecting, pair.PeerFrames({0, 1, 3, 2})) && ok;
  }
  {
    // The timer asks for 1 and 3.
    SequencePair pair(kConnecting);
    ok = pair.Started() && pair.PeerSends(5, false) &&
         WriteFuzzSeed(folder, "gaps-left-open", kConnecting, pair.PeerFrames({0, 2, 4})) && ok;
  }
  {
    SequencePair pair(kConnecting);
    ok = pair.Started() && pair.PeerSends(3, false) &&
         WriteFuzzSeed(folder, "duplicate", kConnecting, pair.PeerFrames({0, 1, 1, 2})) && ok;
  }
  {
    // Asks for a frame the fuzzed side holds (1) and one it never sent.
    SequencePair pair(kConnecting, false);
    ok = pair.Started() && pair.PeerSends(1, true) && pair.Peer().SendKeepAlive() &&
         pair.Peer().SendTransactionQuery(1) && pair.Peer().SendTransactionQuery(7) &&
         WriteFuzzSeed(folder, "queries-and-keep-alive", kConnecting, pair.Peer().SentStream()) && ok;
  }
  {
    SequencePair pair(kAcceptingPlain, false);
    ok = pair.Started() && pair.Peer().SendTransactionQuery(2) &&
         WriteFuzzSeed(folder, "query-for-plain-frame", kAcceptingPlain, pair.Peer().SentStream()) && ok;
  }
  ok = WriteFuzzSeed(folder, "lost-frame-resent", kConnecting, LostFrameAnswered(kConnecting, true, clock)) && ok;
  ok = WriteFuzzSeed(folder, "lost-frame-gone", kConnecting, LostFrameAnswered(kConnecting, false, clock)) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HANDSHAKE_DIR SEQUENCE_DIR\n", argv[0]);
    return 2;
  }
  FuzzClock clock;
  const bool handshakes = WriteHandshakeSeeds(argv[1]);
  const bool sequences = WriteSequenceSeeds(argv[2], clock);
  return handshakes && sequences ? 0 : 1;
}
