// Feeds arbitrary bytes to an authenticated connection that has sent a few
// frames of its own, as its incoming-data thread receives them: the peer's
// sequence numbers and acknowledgements, keep-alives, queries for lost
// numbers and their answers go through the socket's receive path; then the
// lost-number timer ticks once. The first byte chooses the setting:
//   bits 0-2  frames this side sends first (0 to 7)
//   bit 3     handshake disabled (else the connection authenticated by it)
//   bit 4     this side accepted the connection (else it connected)
//   bit 5     headers in the stream get their CRCs fixed up first
//   bit 6     this side's first frames go out unencoded
// Beyond not crashing: the readers' results write back and read again the
// same; after every frame the acknowledgement stays at or below the highest
// number received and the missing numbers within their bound; a query is
// answered with its own number, flagged held exactly when the lost frame
// follows, byte for byte as it first went out; the timer asks only for
// numbers between the acknowledgement and the highest received, each once;
// closing leaves no context and no block.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "FuzzConnection.h"
#include "transport/CommSocketTransactionManager.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

// The wire bytes of every numbered frame the socket sent, by number.
std::map<int32_t, FuzzBytes> NumberedFrames(const FuzzSocket& socket) {
  std::map<int32_t, FuzzBytes> frames;
  for (const FuzzBytes& wire : socket.Sent()) {
    frames.emplace(GetFrameInt32(wire.data(), kFrameOffsetSequence), wire);
  }
  return frames;
}

void CheckSequenceState(CCommSocketTransactionManager& tracking) {
  FuzzCheck(tracking.GetAcknowledgement() <= tracking.GetHighestReceived());
  FuzzCheck(tracking.GetMissingCount() <= static_cast<size_t>(CCommSocketTransactionManager::kMaxSequenceGap));
}

void Run(const uint8_t* data, size_t size) {
  const FuzzSequenceSetting setting = ReadSequenceSetting(data[0]);
  FuzzClock clock;
  FuzzLink link(setting.role, setting.handshake);
  FuzzSocket& socket = link.Socket();
  CCommSocketTransactionManager& tracking = socket.GetTransactionManager();
  FuzzCheck(StartSequenceSide(socket, data[0]));

  std::map<int32_t, FuzzBytes> numbered;
  size_t sentBefore = 0;
  int32_t queried = -1;
  socket.beforeDispatch = [&](const uint8_t* frame, int32_t length) {
    CheckConnectionReaders(frame, length);
    numbered = NumberedFrames(socket);
    sentBefore = socket.Sent().size();
    queried = -1;
    int32_t sequence = -1;
    if (GetFrameType(frame) == ETransactionType::kQueryTransactionSequence && frame[kFrameOffsetReply] == 0 &&
        CCommSocket::ReadTransactionQuery(frame, length, &sequence)) {
      queried = sequence;
    }
  };
  socket.afterDispatch = [&] {
    CheckSequenceState(tracking);
    const auto& sent = socket.Sent();
    if (queried < 0 || !socket.IsActive()) {
      return;
    }
    // The answer, then the lost frame when it is held.
    FuzzCheck(sent.size() > sentBefore);
    const FuzzBytes answer = DecodeSentFrame(sent[sentBefore]);
    int32_t number = -1;
    bool held = false;
    FuzzCheck(
        !answer.empty() && GetFrameType(answer.data()) == ETransactionType::kQueryTransactionSequenceReply &&
        CCommSocket::ReadTransactionQueryReply(answer.data(), static_cast<int32_t>(answer.size()), &number, &held));
    FuzzCheck(number == queried);
    FuzzCheck(sent.size() - sentBefore == (held ? 2u : 1u));
    if (held) {
      const auto original = numbered.find(queried);
      FuzzCheck(original != numbered.end() && original->second == sent[sentBefore + 1]);
    }
  };

  socket.Receive(FuzzBytes(data + 1, data + size), setting.seal);
  socket.beforeDispatch = nullptr;
  socket.afterDispatch = nullptr;

  // The timer's tick once the missing numbers are due.
  const size_t sentBeforeTick = socket.Sent().size();
  clock.AdvanceMs(static_cast<uint64_t>(CCommSocketTransactionManager::kQueryIntervalSeconds + 1) * 1000);
  const int32_t queries = tracking.QueryMissing();
  FuzzCheck(socket.Sent().size() - sentBeforeTick == static_cast<size_t>(queries));
  std::set<int32_t> asked;
  for (size_t i = sentBeforeTick; i < socket.Sent().size(); ++i) {
    const FuzzBytes query = DecodeSentFrame(socket.Sent()[i]);
    int32_t number = -1;
    FuzzCheck(!query.empty() && GetFrameType(query.data()) == ETransactionType::kQueryTransactionSequence &&
              CCommSocket::ReadTransactionQuery(query.data(), static_cast<int32_t>(query.size()), &number));
    FuzzCheck(number > tracking.GetAcknowledgement() && number < tracking.GetHighestReceived());
    FuzzCheck(asked.insert(number).second);
  }
  FuzzCheck(link.CloseAndCheckClean());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  Run(data, size);
  return 0;
}
