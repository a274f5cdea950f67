// Feeds arbitrary bytes to the accepting side of a new connection, as its
// incoming-data thread receives them: frames are cut, checked, decoded,
// offered to the sequence tracking and dispatched, the handshake request
// among them. The first byte chooses the version rule (bit 0 set: any
// version is accepted) and whether the headers in the stream get their
// CRCs fixed up first (bit 1). Beyond not crashing: each reader's result
// writes back and reads again the same; the connection authenticates only
// after a well-formed request with the right digest (and version), and
// always after one while it is active; until then it sends nothing but the
// reply to such a request; and closing it leaves no context and no block.

#include <cstddef>
#include <cstdint>

#include "transport/TransactionTypes.h"

#include "FuzzConnection.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

struct Expectation {
  bool wasAuthenticated = false;
  bool active = false;
  size_t sentBefore = 0;
  bool answered = false;
  bool authenticates = false;
};

void Run(const uint8_t* data, size_t size) {
  const uint8_t control = data[0];
  FuzzClock clock;
  FuzzLink link(ECommSocketRole::kAccepted, true);
  FuzzSocket& socket = link.Socket();
  socket.SetStrictVersion((control & 0x01) == 0);

  Expectation expected;
  socket.beforeDispatch = [&](const uint8_t* frame, int32_t length) {
    CheckConnectionReaders(frame, length);
    expected = Expectation{};
    expected.wasAuthenticated = socket.IsAuthenticated();
    expected.active = socket.IsActive();
    expected.sentBefore = socket.Sent().size();
    CCommSocket::HandshakeRequest request;
    expected.answered = GetFrameType(frame) == ETransactionType::kAuthenticateConnection &&
                        frame[kFrameOffsetReply] == 0 && CCommSocket::ReadHandshakeRequest(frame, length, &request) &&
                        socket.VerifyPeerDigest(request.digest, request.name);
    expected.authenticates =
        expected.answered && (!socket.IsStrictVersion() || request.version == kCommProtocolVersion);
  };
  socket.afterDispatch = [&] {
    if (expected.wasAuthenticated) {
      FuzzCheck(socket.IsAuthenticated());
      return;
    }
    FuzzCheck(socket.IsAuthenticated() == (expected.authenticates && expected.active));
    const auto& sent = socket.Sent();
    FuzzCheck(sent.size() - expected.sentBefore == (expected.answered && expected.active ? 1u : 0u));
    if (sent.size() > expected.sentBefore) {
      FuzzCheck(GetFrameType(sent.back().data()) == ETransactionType::kAuthenticateConnectionReply);
    }
  };

  socket.Receive(FuzzBytes(data + 1, data + size), (control & 0x02) != 0);
  socket.beforeDispatch = nullptr;
  socket.afterDispatch = nullptr;
  FuzzCheck(link.CloseAndCheckClean());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  Run(data, size);
  return 0;
}
