/*
 * Drives a sequence tracker with hand-built frame headers and checks what it accepts,
 * acknowledges, queries and holds for resending. Received frames move the acknowledgement and
 * carry the peer's, which drops held frames and releases finished contexts. Sent frames are
 * numbered first and recorded second, and stay findable until acknowledged. Contexts live in a
 * manager shared with the tracker's sender, and time moves only when a test advances the clock.
 */
#include "transport/CommSocketTransactionManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "TransactionTestSupport.h"
#include "transport/CommFrameHeader.h"

namespace {

class CommSocketTransactionManagerTest : public ManualClockTest {
 protected:
  // A received frame carrying sequence and acknowledgement; the result.
  ECommSequenceResult Receive(int32_t sequence, int32_t acknowledgement = -1) {
    // The default acknowledgement of -1 lies below the first sent number, 0, so a plain received
    // frame acknowledges nothing.
    uint8_t frame[kCommFrameHeaderSize];
    EXPECT_TRUE(InitializeFrameHeader(frame, kCommFrameHeaderSize));
    SetFrameInt32(frame, kFrameOffsetSequence, sequence);
    SetFrameInt32(frame, kFrameOffsetAcknowledgement, acknowledgement);
    return m_tracking.OnFrameReceived(frame);
  }

  // Numbers and records a frame sent under context id; its number.
  int32_t Send(int64_t transactionId, uint8_t marker = 0) {
    uint8_t frame[kCommFrameHeaderSize];
    EXPECT_TRUE(InitializeFrameHeader(frame, kCommFrameHeaderSize));
    frame[kFrameOffsetReserved] = marker;
    // Starts false, so the later check proves that AssignSequence set it.
    bool numbered = false;
    EXPECT_TRUE(m_tracking.AssignSequence(frame, &numbered));
    EXPECT_TRUE(numbered);
    const int32_t sequence = GetFrameInt32(frame, kFrameOffsetSequence);
    // The number is read back from the header because AssignSequence writes it there; recording
    // needs that same number.
    EXPECT_TRUE(m_tracking.RecordSent(transactionId, sequence, frame, kCommFrameHeaderSize));
    return sequence;
  }

  // A registered context in state; its id.
  int64_t MakeContext(ECommContextState state) {
    CCommTransactionContext* context = m_manager.CreateContext(MakeRequest(m_manager, 100), true);
    EXPECT_NE(context, nullptr);
    context->SetState(state);
    return context->GetTransactionId();
  }

  // Declaration order matters: the sender is built from the manager and the tracker from the
  // sender, and destruction runs in reverse. The query callback appends to m_queries, so tests can
  // check which numbers were asked for and in what order.
  CCommTransactionContextManager m_manager;
  FakeFrameSender m_sender{m_manager};
  std::vector<int32_t> m_queries;
  CCommSocketTransactionManager m_tracking{m_sender, [this](int32_t number) {
                                             m_queries.push_back(number);
                                             return true;
                                           }};
};

// In the first row 3 arrives while 2 is missing, so the acknowledgement stays at 1. When 2 fills
// the gap it moves to 2, not to the 3 already received; only the next new frame, 4, carries it
// past.
TEST_F(CommSocketTransactionManagerTest, TheAcknowledgementFollowsTheFramesReceivedWithoutAGap) {
  const struct {
    const char* name;
    std::vector<int32_t> received;
    std::vector<int32_t> acknowledgements;
  } cases[] = {
      {"0 1 3 2 4", {0, 1, 3, 2, 4}, {0, 1, 1, 2, 4}},
      {"0 2 3 1 4", {0, 2, 3, 1, 4}, {0, 0, 0, 1, 4}},
      {"in order", {0, 1, 2}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one tracker, so each must start again at number 0.
    m_tracking.Reset();
    for (size_t i = 0; i < c.received.size(); ++i) {
      EXPECT_EQ(Receive(c.received[i]), ECommSequenceResult::kAccepted);
      EXPECT_EQ(m_tracking.GetAcknowledgement(), c.acknowledgements[i]) << "after " << c.received[i];
    }
    EXPECT_EQ(m_tracking.GetMissingCount(), 0u);
  }
}

// Regression: a resent frame at or below the acknowledgement was dispatched again.
TEST_F(CommSocketTransactionManagerTest, AFrameReceivedTwiceIsADuplicateWhereverItsNumberLies) {
  // Leaves 2 missing and the acknowledgement at 1, with 3 received above the gap.
  for (const int32_t sequence : {0, 1, 3}) {
    ASSERT_EQ(Receive(sequence), ECommSequenceResult::kAccepted);
  }
  // 1 is at or below the acknowledgement, 3 above it but received.
  EXPECT_EQ(Receive(1), ECommSequenceResult::kDuplicate);
  EXPECT_EQ(Receive(0), ECommSequenceResult::kDuplicate);
  EXPECT_EQ(Receive(3), ECommSequenceResult::kDuplicate);
  EXPECT_EQ(m_tracking.GetAcknowledgement(), 1);
  EXPECT_EQ(Receive(2), ECommSequenceResult::kAccepted);
  EXPECT_EQ(Receive(2), ECommSequenceResult::kDuplicate);
  // The acknowledgement is now 2, so 3 still lies above it and must be recognised as received by
  // other means than a comparison with the acknowledgement.
  EXPECT_EQ(Receive(3), ECommSequenceResult::kDuplicate);
  EXPECT_EQ(m_tracking.GetAcknowledgement(), 2);
  EXPECT_EQ(Receive(4), ECommSequenceResult::kAccepted);
  EXPECT_EQ(m_tracking.GetAcknowledgement(), 4);
}

// Regression: a peer's jump in numbers added one missing entry per skipped number.
TEST_F(CommSocketTransactionManagerTest, AGapBeyondTheCapIsRefusedAndNumbersBelowMinusOneAreBad) {
  ASSERT_EQ(Receive(0), ECommSequenceResult::kAccepted);
  // After 0, this number would skip 1 to kMaxSequenceGap + 1, one more than the cap allows.
  EXPECT_EQ(Receive(CCommSocketTransactionManager::kMaxSequenceGap + 2), ECommSequenceResult::kBadSequence);
  EXPECT_EQ(Receive(std::numeric_limits<int32_t>::max()), ECommSequenceResult::kBadSequence);
  // A refused frame must leave no missing entries behind.
  EXPECT_EQ(m_tracking.GetMissingCount(), 0u);
  EXPECT_EQ(Receive(-2), ECommSequenceResult::kBadSequence);
  // Skips 1 to kMaxSequenceGap, exactly the cap, so it is accepted and each skipped number becomes
  // one missing entry.
  EXPECT_EQ(Receive(CCommSocketTransactionManager::kMaxSequenceGap + 1), ECommSequenceResult::kAccepted);
  EXPECT_EQ(m_tracking.GetMissingCount(), static_cast<size_t>(CCommSocketTransactionManager::kMaxSequenceGap));
  EXPECT_EQ(m_tracking.GetAcknowledgement(), 0);
}

TEST_F(CommSocketTransactionManagerTest, MissingNumbersAreQueriedEveryFewSecondsUntilTheyArriveOrAreGivenUp) {
  for (const int32_t sequence : {0, 3}) {
    ASSERT_EQ(Receive(sequence), ECommSequenceResult::kAccepted);
  }
  // A number just found missing is not queried at once: nothing is due at 0 or 4000 ms, and both 1
  // and 2 are due at 5000 ms.
  EXPECT_EQ(m_tracking.QueryMissing(), 0);
  m_clock.AdvanceMs(4000);
  EXPECT_EQ(m_tracking.QueryMissing(), 0);
  m_clock.AdvanceMs(1000);
  EXPECT_EQ(m_tracking.QueryMissing(), 2);
  EXPECT_EQ(m_queries, (std::vector<int32_t>{1, 2}));
  // A query restarts the wait, so a second call at the same moment asks for nothing.
  EXPECT_EQ(m_tracking.QueryMissing(), 0);

  ASSERT_EQ(Receive(1), ECommSequenceResult::kAccepted);
  // Giving up 2 succeeds once; with 1 received as well, nothing is left to query however far the
  // clock moves.
  EXPECT_TRUE(m_tracking.RemoveMissing(2));
  EXPECT_FALSE(m_tracking.RemoveMissing(2));
  m_clock.AdvanceMs(10000);
  EXPECT_EQ(m_tracking.QueryMissing(), 0);
  // The given-up number is a gap only until the next frame.
  EXPECT_EQ(Receive(2), ECommSequenceResult::kDuplicate);
  // With no number missing any more, the acknowledgement goes from 1 straight to 4.
  EXPECT_EQ(Receive(4), ECommSequenceResult::kAccepted);
  EXPECT_EQ(m_tracking.GetAcknowledgement(), 4);
}

// Regression: lost frames were rebuilt from transaction ids instead of resent as sent.
TEST_F(CommSocketTransactionManagerTest, SentFramesAreHeldUntilAcknowledgedAndTheirContextsReleased) {
  const int64_t finished = MakeContext(ECommContextState::kFinished);
  const int64_t busy = MakeContext(ECommContextState::kOutgoing);
  // Each frame gets its own marker byte, so the lookup below can show that the bytes found are
  // those of frame 1. The id -1 stands for a frame without a context.
  ASSERT_EQ(Send(finished, 0xA0), 0);
  ASSERT_EQ(Send(busy, 0xA1), 1);
  ASSERT_EQ(Send(-1, 0xA2), 2);

  std::vector<uint8_t> wire;
  ASSERT_TRUE(m_tracking.FindSentFrame(1, &wire));
  ASSERT_EQ(wire.size(), static_cast<size_t>(kCommFrameHeaderSize));
  EXPECT_EQ(wire[kFrameOffsetReserved], 0xA1);
  EXPECT_EQ(GetFrameInt32(wire.data(), kFrameOffsetSequence), 1);

  // Acknowledging 1 covers 0 as well, so both frames are dropped while 2 stays held. The finished
  // context goes at once; the busy one is kept and counted as pending.
  ASSERT_EQ(Receive(0, 1), ECommSequenceResult::kAccepted);
  EXPECT_FALSE(m_tracking.FindSentFrame(0, &wire));
  EXPECT_FALSE(m_tracking.FindSentFrame(1, &wire));
  EXPECT_TRUE(m_tracking.FindSentFrame(2, &wire));
  EXPECT_EQ(m_manager.FindContext(finished), nullptr);
  ASSERT_NE(m_manager.FindContext(busy), nullptr);
  EXPECT_EQ(m_tracking.GetPendingReleaseCount(), 1u);

  // The state change alone is not what the test relies on: the next received frame gives the
  // tracker its chance to release the context.
  m_manager.FindContext(busy)->SetState(ECommContextState::kFinished);
  // An older acknowledgement releases what became releasable, and moves nothing back.
  ASSERT_EQ(Receive(1, 0), ECommSequenceResult::kAccepted);
  EXPECT_EQ(m_manager.FindContext(busy), nullptr);
  EXPECT_EQ(m_tracking.GetPendingReleaseCount(), 0u);
  EXPECT_EQ(m_tracking.GetLastPeerAcknowledgement(), 1);
}

// Regression: an acknowledgement beyond what was sent was looped up to number by number.
TEST_F(CommSocketTransactionManagerTest, AnAcknowledgementBeyondWhatWasSentIsClamped) {
  ASSERT_EQ(Send(-1), 0);
  ASSERT_EQ(Receive(0, std::numeric_limits<int32_t>::max()), ECommSequenceResult::kAccepted);
  // Only frame 0 was sent, so the huge acknowledgement counts as 0. Were it stored as received,
  // frame 1 below would already count as acknowledged.
  EXPECT_EQ(m_tracking.GetLastPeerAcknowledgement(), 0);
  EXPECT_EQ(m_tracking.GetSentCount(), 0u);
  ASSERT_EQ(Send(-1), 1);
  std::vector<uint8_t> wire;
  EXPECT_TRUE(m_tracking.FindSentFrame(1, &wire));
  ASSERT_EQ(Receive(1, 1), ECommSequenceResult::kAccepted);
  EXPECT_FALSE(m_tracking.FindSentFrame(1, &wire));
}

TEST_F(CommSocketTransactionManagerTest, AFrameItsContextHoldsIsResentFromTheContextWhileItHoldsIt) {
  // Three frames sent as their contexts hold them; each context is then
  // changed in another way, and only the untouched one is still resent.
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and get the manager as a parameter.
    void (*change)(CCommTransactionContextManager&, CCommTransactionContext*);
    bool held;
  } cases[] = {
      {"unchanged", [](CCommTransactionContextManager&, CCommTransactionContext*) {}, true},
      {"released", [](CCommTransactionContextManager& manager,
                      CCommTransactionContext* context) { manager.ReleaseContext(context); },
       false},
      {"header changed after the seal",
       [](CCommTransactionContextManager&, CCommTransactionContext* context) {
         // Altering the header without sealing it again makes the frame differ from what was sent,
         // so it must not be resent.
         SetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId, 12345);
       },
       false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    CCommTransactionContext* context = m_manager.CreateContext(MakeRequest(m_manager, 100), true);
    ASSERT_NE(context, nullptr);
    uint8_t* frame = context->GetRequest();
    bool numbered = false;
    ASSERT_TRUE(m_tracking.AssignSequence(frame, &numbered));
    // Sealing comes after numbering, because AssignSequence writes into the header and a later
    // write would break the seal.
    ASSERT_TRUE(SealFrameHeader(frame));
    const int32_t sequence = GetFrameInt32(frame, kFrameOffsetSequence);
    // A copy, since the frame pointer refers to the context's own buffer, which the case may
    // change or release.
    const std::vector<uint8_t> sent(frame, frame + context->GetRequestLength());
    // The final true marks the frame as held by its context, so a later lookup depends on that
    // context still having it unchanged.
    ASSERT_TRUE(
        m_tracking.RecordSent(context->GetTransactionId(), sequence, frame, context->GetRequestLength(), true));
    testCase.change(m_manager, context);
    std::vector<uint8_t> wire;
    EXPECT_EQ(m_tracking.FindSentFrame(sequence, &wire), testCase.held);
    if (testCase.held) {
      EXPECT_EQ(wire, sent);
    } else {
      EXPECT_TRUE(wire.empty());
    }
  }
}

TEST_F(CommSocketTransactionManagerTest, AFrameThatKeepsItsNumberTakesNoNewOneButCarriesTheAcknowledgement) {
  ASSERT_EQ(Receive(0), ECommSequenceResult::kAccepted);
  uint8_t frame[kCommFrameHeaderSize];
  ASSERT_TRUE(InitializeFrameHeader(frame, kCommFrameHeaderSize));
  SetFrameInt32(frame, kFrameOffsetSequence, 7);
  frame[kFrameOffsetKeepSequence] = 1;
  // Starts true, so the check below proves that AssignSequence cleared it.
  bool numbered = true;
  ASSERT_TRUE(m_tracking.AssignSequence(frame, &numbered));
  EXPECT_FALSE(numbered);
  EXPECT_EQ(GetFrameInt32(frame, kFrameOffsetSequence), 7);
  // Frame 0 was received, so the acknowledgement is 0 even though the frame's own number stays 7.
  EXPECT_EQ(GetFrameInt32(frame, kFrameOffsetAcknowledgement), 0);
  EXPECT_EQ(m_tracking.GetNextSequence(), 0);
  // A failed send leaves its number for the next frame.
  EXPECT_FALSE(m_tracking.RecordSent(-1, 3, frame, kCommFrameHeaderSize));
  // Number 3 was refused while 0 was next, and the counter has not moved.
  EXPECT_EQ(m_tracking.GetNextSequence(), 0);
}

}  // namespace
