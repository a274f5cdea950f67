/*
 * Checks the path of a transaction through CCommTransactionRouter: a received request or an
 * unawaited reply is queued, the router's thread takes it off in order and calls HandleRequest or
 * HandleResponse, and any answer leaves on the connection the request came from. ProgramRouter
 * supplies the handlers and notes what each one was given, under a mutex shared with the test
 * thread. Tests therefore wait for a count of handled items instead of for time, and shut the
 * router down where they need its last step to be complete.
 */
#include "transport/CommTransactionRouter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "TransactionTestSupport.h"
#include "platform/Thread.h"
#include "transport/CommGenericReplies.h"

namespace {

constexpr int32_t kHandledType = 100;
constexpr int32_t kRelayedType = 120;

struct Handled {
  int32_t type = 0;
  int32_t socketNumber = -1;
  uint64_t threadId = 0;
  ECommContextState state = ECommContextState::kOutgoing;
  uint64_t timeStampMs = 0;
  bool marked = false;
};

// A program's router: type 100 is answered with a status, type 120 is
// relayed without waiting on the connection "relayTo", every other type
// is answered "not handled". Records what reached each handler.
class ProgramRouter : public CCommTransactionRouter {
 public:
  // Shutdown has to happen here and not only in the base: the router's thread calls this class's
  // handlers and uses its lists and mutex, which are gone once this destructor is done.
  ~ProgramRouter() override { Shutdown(); }

  // Waits until n requests / responses have been handled.
  std::vector<Handled> AwaitRequests(size_t n) { return Await(m_requests, n); }
  std::vector<Handled> AwaitResponses(size_t n) { return Await(m_responses, n); }

  CCommFrameSender* relayTo = nullptr;
  bool baseResponses = false;

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    bool result = false;
    const int32_t type = GetFrameInt32(context->GetRequest(), kFrameOffsetType);
    // Taken before the switch, because replying or forwarding changes the context's state and the
    // tests want the state the handler was entered with.
    Handled handled = Note(context);
    switch (type) {
      case kHandledType:
        result = context->ReplyStatus(1);
        break;
      case kRelayedType:
        // The relay of a server that does not wait: the peer's id goes
        // upstream, the request goes out under this context's own id.
        context->SetUpstreamTransactionId(GetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId));
        // Must follow the line above, since it overwrites the peer's id. With a peer id of 9001,
        // that number is kept upstream and the frame then carries the context's id.
        SetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId, context->GetTransactionId());
        result = context->ForwardTo(relayTo);
        break;
      default:
        result = context->ReplyNotHandled();
        break;
    }
    // Recorded last, so that a test woken by AwaitRequests knows the reply or relay has already
    // been attempted.
    Record(m_requests, handled);
    return result;
  }

  bool HandleResponse(CCommTransactionContext* context) override {
    Handled handled = Note(context);
    // By default a response is only noted. With baseResponses set, the base class also passes it
    // back to the requester.
    const bool result = baseResponses ? CCommTransactionRouter::HandleResponse(context) : true;
    Record(m_responses, handled);
    return result;
  }

 private:
  Handled Note(CCommTransactionContext* context) const {
    const uint8_t* frame = context->GetReply() != nullptr ? context->GetReply() : context->GetRequest();
    return Handled{GetFrameInt32(frame, kFrameOffsetType), context->GetSocketNumber(), PlatformCurrentThreadId(),
                   context->GetState(),                    context->GetTimeStampMs(),  context->GetRouter() != nullptr};
  }
  void Record(std::vector<Handled>& list, const Handled& handled) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      list.push_back(handled);
    }
    // Notified after the guard is released, so the woken test does not run straight into a held
    // mutex.
    m_changed.notify_all();
  }
  std::vector<Handled> Await(std::vector<Handled>& list, size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so items recorded earlier count too, and n = 0
    // returns at once.
    m_changed.wait(lock, [&] { return list.size() >= n; });
    // Returns a copy made under the lock; it may hold more than n entries.
    return list;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Handled> m_requests;
  std::vector<Handled> m_responses;
};

class RouterTest : public ManualClockTest {
 protected:
  void SetUp() override {
    ManualClockTest::SetUp();
    router.SetContextManager(&manager);
  }

  // A request of type from the peer of connection, carrying peerId.
  bool Receive(FakeFrameSender& connection, int32_t type, int64_t peerId = 7000) {
    uint8_t* frame = MakeRequest(manager, type);
    SetFrameInt64(frame, kFrameOffsetTransactionId, peerId);
    return router.QueueTransaction(connection.GetSocketNumber(), frame, kTestFrameLength);
  }

  CCommTransactionContextManager manager;
  FakeFrameSender a{manager};
  FakeFrameSender b{manager};
  // Declared last and so destroyed first: its thread ends while the manager and both connections
  // still exist.
  ProgramRouter router;
};

TEST_F(RouterTest, RequestsOfTwoConnectionsAreHandledInQueueOrderOnTheRouterThread) {
  ASSERT_TRUE(Receive(a, 300));
  ASSERT_TRUE(Receive(b, 301));
  ASSERT_TRUE(Receive(a, 302));
  ASSERT_TRUE(Receive(b, 303));
  // Started only now, so four requests from alternating connections are already waiting and the
  // order shown is that of the queue.
  ASSERT_TRUE(router.Start());
  // A sleeping router wakes for what is queued later.
  router.AwaitRequests(4);
  ASSERT_TRUE(Receive(a, 304));

  const std::vector<Handled> handled = router.AwaitRequests(5);
  const int32_t sockets[] = {a.GetSocketNumber(), b.GetSocketNumber(), a.GetSocketNumber(), b.GetSocketNumber(),
                             a.GetSocketNumber()};
  for (size_t i = 0; i < handled.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(handled[i].type, 300 + static_cast<int32_t>(i));
    EXPECT_EQ(handled[i].socketNumber, sockets[i]);
    EXPECT_EQ(handled[i].state, ECommContextState::kHandling);
    // The router mark is already off when the handler runs. Were it still on, ageing would pass
    // over the context after it was answered.
    EXPECT_FALSE(handled[i].marked);
    EXPECT_EQ(handled[i].threadId, router.GetThreadId());
    EXPECT_NE(handled[i].threadId, PlatformCurrentThreadId());
  }
}

// Fault caught: a routed request kept its router mark, so ageing never
// released it once it was answered.
TEST_F(RouterTest, AnsweredRequestsAgeOutAndUnknownTypesGetNotHandled) {
  ASSERT_TRUE(Receive(a, kHandledType, 41));
  ASSERT_TRUE(Receive(a, 555, 42));
  ASSERT_TRUE(router.Start());
  router.AwaitRequests(2);
  // AwaitRequests can return while the router's thread is still busy with the last context.
  // Shutdown waits for that thread, so states and sent frames are final afterwards.
  ASSERT_TRUE(router.Shutdown());

  const std::vector<SentFrame> sent = a.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Type(), kStatusReplyType);
  EXPECT_EQ(sent[0].TransactionId(), 41);
  // The status given to ReplyStatus is the first byte after the header.
  EXPECT_EQ(sent[0].bytes[kCommFrameHeaderSize], 1);
  EXPECT_EQ(sent[1].Type(), kNotHandledReplyType);
  EXPECT_EQ(sent[1].TransactionId(), 42);
  EXPECT_EQ(sent[1].bytes.size(), static_cast<size_t>(kNotHandledReplyLength));
  EXPECT_TRUE(b.Sent().empty());

  for (const SentFrame& frame : sent) {
    CCommTransactionContext* context = manager.FindContext(frame.contextId);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetState(), ECommContextState::kFinished);
  }
  // Kept five minutes for resending, then aged out.
  m_clock.AdvanceMs(CCommTransactionContextManager::kMaxContextAgeMs);
  EXPECT_EQ(manager.AgeContexts(), 0);
  m_clock.AdvanceMs(1);
  EXPECT_EQ(manager.AgeContexts(), 2);
}

TEST_F(RouterTest, ARouterWithoutHandlersDropsEveryRequestUnanswered) {
  CCommTransactionRouter plain;
  plain.SetContextManager(&manager);
  uint8_t* frame = MakeRequest(manager, kHandledType);
  ASSERT_TRUE(plain.QueueTransaction(a.GetSocketNumber(), frame, kTestFrameLength));
  ASSERT_TRUE(plain.Start());
  // Becoming idle shows that the dropped request was also released, not just left unanswered.
  EXPECT_TRUE(manager.WaitForIdle(kPlatformInfinite));
  EXPECT_TRUE(plain.Shutdown());
  EXPECT_TRUE(a.Sent().empty());
}

TEST_F(RouterTest, AReplyNobodyWaitedForReachesHandleResponseRenewed) {
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, kHandledType), &context, false, nullptr));
  // Sets the time of sending apart from the time of routing; without this step, the check of a
  // renewed time stamp would pass for an unchanged one.
  m_clock.AdvanceMs(1234);
  ASSERT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, context->GetRequest()),
                                      kTestFrameLength, &router));
  ASSERT_TRUE(router.Start());
  const std::vector<Handled> handled = router.AwaitResponses(1);
  // A reply's type is its request's type plus one, here 101.
  EXPECT_EQ(handled[0].type, kHandledType + 1);
  EXPECT_EQ(handled[0].state, ECommContextState::kReplyRouted);
  EXPECT_EQ(handled[0].timeStampMs, m_clock.GetTickMs());
  EXPECT_FALSE(handled[0].marked);
  // Asking for zero entries does not block, so this reads the list as it stands: no request
  // handler was called.
  EXPECT_TRUE(router.AwaitRequests(0).empty());
}

TEST_F(RouterTest, TheBaseHandleResponseCompletesARelayThatDidNotWait) {
  // Local to this test, so the router's thread must have ended, by the Shutdown below, before it
  // goes out of scope.
  FakeFrameSender back{manager};
  router.relayTo = &back;
  router.baseResponses = true;
  ASSERT_TRUE(router.Start());
  ASSERT_TRUE(Receive(a, kRelayedType, 9001));
  ASSERT_TRUE(back.transmitted.Wait(kPlatformInfinite));
  const std::vector<Handled> requests = router.AwaitRequests(1);
  ASSERT_EQ(requests.size(), 1u);

  const std::vector<SentFrame> relayed = back.Sent();
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].TransactionId(), relayed[0].contextId);
  EXPECT_EQ(relayed[0].bytes[kFrameOffsetKeepSequence], 1);
  // The payload byte differs from other replies, so the frame that reaches a can be recognised as
  // this one.
  uint8_t* reply = MakeReply(manager, relayed[0].bytes.data(), 0x33);
  // Set on purpose, so that the zero expected in the final answer shows the flag is cleared on the
  // way back.
  reply[kFrameOffsetKeepSequence] = 1;
  // Only the connection the request was relayed on may answer it.
  EXPECT_FALSE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, relayed[0].bytes.data()),
                                       kTestFrameLength, &router));
  ASSERT_TRUE(manager.OnReplyReceived(back.GetSocketNumber(), reply, kTestFrameLength, &router));
  router.AwaitResponses(1);
  ASSERT_TRUE(router.Shutdown());

  const std::vector<SentFrame> answered = a.Sent();
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_TRUE(answered[0].IsReply());
  // The reply came in under the context's own id and leaves under the peer's, which HandleRequest
  // had stored upstream.
  EXPECT_EQ(answered[0].TransactionId(), 9001);
  EXPECT_EQ(answered[0].bytes[kCommFrameHeaderSize], 0x33);
  EXPECT_EQ(answered[0].bytes[kFrameOffsetKeepSequence], 0);
  EXPECT_EQ(manager.FindContext(relayed[0].contextId)->GetState(), ECommContextState::kFinished);
}

TEST_F(RouterTest, ShutdownReleasesWhatIsStillQueued) {
  ASSERT_TRUE(Receive(a, kHandledType));
  ASSERT_TRUE(Receive(b, kHandledType));
  EXPECT_EQ(router.GetQueueLength(), 2);
  // False because no thread was ever started, yet the queue is still emptied and both contexts are
  // released without an answer.
  EXPECT_FALSE(router.Shutdown());
  EXPECT_EQ(router.GetQueueLength(), 0);
  EXPECT_EQ(manager.GetContextCount(), 0);
  EXPECT_TRUE(a.Sent().empty());

  EXPECT_FALSE(router.QueueContext(nullptr));
  CCommTransactionRouter unmanaged;
  uint8_t* frame = MakeRequest(manager, kHandledType);
  // Without a manager the frame stays the caller's.
  EXPECT_FALSE(unmanaged.QueueTransaction(a.GetSocketNumber(), frame, kTestFrameLength));
  EXPECT_TRUE(manager.FreeBlock(frame));
}

}  // namespace
