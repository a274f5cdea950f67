/*
 * Follows requests from send to answer: a sender registers a context for a frame, the manager
 * matches the reply to it by transaction id and connection, and the waiter gets the context, which
 * it must release. Most tests use fake senders and a manager whose wait slices move a manual
 * clock, so a wait of 600 seconds takes no real time. Hooks in the send, in a slice and at the end
 * of a wait place a reply at an exact moment. The relay tests join two managers, first with fakes
 * and then over loopback sockets with router threads.
 */
#include "transport/CommFrameSender.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "TransactionTestSupport.h"
#include "platform/Socket.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionRouter.h"

namespace {

class FrameSenderTest : public ManualClockTest {
 protected:
  // From the slice at which the clock has moved by afterMs, the reply
  // arrives on sender (once).
  void AnswerAfter(uint64_t afterMs, FakeFrameSender& sender) {
    const uint64_t start = m_clock.GetTickMs();
    // The hook runs in each wait slice. Without the check for a reply already present, a later
    // slice would deliver a second one.
    manager.onSlice = [this, start, afterMs, &sender](CCommTransactionContext& context) {
      if (m_clock.GetTickMs() - start >= afterMs && context.GetReply() == nullptr) {
        EXPECT_TRUE(manager.OnReplyReceived(sender.GetSocketNumber(), MakeReply(manager, context.GetRequest()),
                                            kTestFrameLength, nullptr));
      }
    };
  }

  // Declared before the senders that are built on it, so it is destroyed after them. Both senders
  // share this manager, so a test can tell on which of two connections a context is bound.
  SteppedContextManager manager{m_clock};
  FakeFrameSender a{manager};
  FakeFrameSender b{manager};
};

TEST_F(FrameSenderTest, AReplyAfterSevenSecondsWakesItsWaiter) {
  AnswerAfter(7000, a);
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendRequestAndWait(MakeRequest(manager, 100), &context));
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->GetReply(), nullptr);
  EXPECT_EQ(context->GetReply()[kCommFrameHeaderSize], 0x5A);
  // The reply's type is the request's plus one.
  EXPECT_EQ(GetFrameInt32(context->GetReply(), kFrameOffsetType), 101);
  EXPECT_FALSE(context->IsWaiting());
  // A slice is one second, so the reply delivered at 7000 ms ends the seventh.
  EXPECT_EQ(manager.slices.load(), 7);
  // The sender is asked only once 5 seconds have passed, then after each further slice. At 7000 ms
  // the reply is already there, so there is no third question.
  EXPECT_EQ(a.ContinueAsked(), (std::vector<uint64_t>{5000, 6000}));
  EXPECT_EQ(a.WaitEnded(), (std::vector<bool>{true}));
  // The context belongs to the caller after a successful wait, and the manager counts it until it
  // is released.
  EXPECT_TRUE(a.ReleaseContext(context));
  EXPECT_EQ(manager.GetContextCount(), 0);
}

TEST_F(FrameSenderTest, AQuickReplyAsksNothing) {
  AnswerAfter(0, a);
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendRequestAndWait(MakeRequest(manager, 100), &context));
  // The reply is there in the first slice, before the 5 second mark. A wait that never asked does
  // not report its end either.
  EXPECT_TRUE(a.ContinueAsked().empty());
  EXPECT_TRUE(a.WaitEnded().empty());
  EXPECT_TRUE(a.ReleaseContext(context));
}

TEST_F(FrameSenderTest, AReplyThatComesBackDuringTheSendIsNotLost) {
  // Runs inside the send, before the waiting starts. The context must be registered before the
  // frame goes out, or this reply would find nothing to match.
  a.onTransmit = [this](CCommTransactionContext& context, uint8_t* frame, int32_t) {
    EXPECT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, frame), kTestFrameLength, nullptr));
    EXPECT_EQ(context.GetState(), ECommContextState::kReplyArrived);
  };
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendRequestAndWait(MakeRequest(manager, 100), &context));
  // The reply was there before the wait began, so a single slice is enough.
  EXPECT_EQ(manager.slices.load(), 1);
  EXPECT_TRUE(a.ReleaseContext(context));
}

TEST_F(FrameSenderTest, WaitsThatGiveUp) {
  struct Case {
    const char* name;
    bool connected;
    int32_t sayNoAtMs;  // -1: the default answer
    int32_t slices;
    size_t asked;
    // Stays empty where the sender was never asked: the end of a wait is reported only after a
    // question.
    std::vector<bool> ended;
  };
  const Case cases[] = {
      // 5 s, then the connection is found gone: nobody was asked.
      {"not connected after 5 s", false, -1, 5, 0, {}},
      {"ContinueWaiting says no at 8 s", true, 8000, 8, 4, {false}},
      // Asked at 5000, 6000 ... 600000 ms; the last answer is no.
      {"the default gives up after 600 s", true, -1, 600, 596, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A manager of its own for each case, so the slice count starts at 0.
    SteppedContextManager stepped(m_clock);
    FakeFrameSender sender(stepped);
    sender.connected.store(c.connected);
    if (c.sayNoAtMs >= 0) {
      const auto limit = static_cast<uint64_t>(c.sayNoAtMs);
      // Says yes at 5000, 6000 and 7000 ms and no at 8000: four questions in eight slices. The 600
      // second case has 600 - 5 + 1 = 596.
      sender.continueWaiting = [limit](uint64_t elapsed) { return elapsed < limit; };
    }
    CCommTransactionContext* context = nullptr;
    EXPECT_FALSE(sender.SendRequestAndWait(MakeRequest(stepped, 100), &context));
    // After a failed wait there is nothing for the caller to release: the sender has taken the
    // context out of the manager itself.
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(stepped.slices.load(), c.slices);
    EXPECT_EQ(sender.ContinueAsked().size(), c.asked);
    EXPECT_EQ(sender.WaitEnded(), c.ended);
    EXPECT_EQ(stepped.GetContextCount(), 0);
  }
}

// A reply that comes as the waiter gives up must neither free the context
// under the waiter nor let the waiter release the context's next use.
TEST_F(FrameSenderTest, AReplyAsTheWaitEndsLeavesAnotherRequestsContextAlone) {
  a.continueWaiting = [](uint64_t elapsed) { return elapsed < 6000; };
  int64_t otherId = -1;
  // Runs after the waiter has decided to give up but before it lets go of the context, the one
  // moment at which the reply and the waiter both lay claim to it.
  a.onWaitEnded = [&](CCommTransactionContext& context, bool) {
    EXPECT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, context.GetRequest()),
                                        kTestFrameLength, nullptr));
    // Another thread's request, which may take a context just given back.
    CCommTransactionContext* other = nullptr;
    // A failed ASSERT leaves only the lambda. otherId then stays -1, which the check after the
    // wait catches.
    ASSERT_TRUE(b.SendFrame(MakeRequest(manager, 200), &other, true, nullptr));
    otherId = other->GetTransactionId();
  };
  CCommTransactionContext* context = nullptr;
  // The late reply still counts: the call succeeds although the sender had just said no.
  EXPECT_TRUE(a.SendRequestAndWait(MakeRequest(manager, 100), &context));
  ASSERT_NE(otherId, -1);
  CCommTransactionContext* other = manager.FindContext(otherId);
  ASSERT_NE(other, nullptr);
  // If the first waiter had released by a stale pointer, the second request could have lost its
  // context here.
  EXPECT_TRUE(other->IsWaiting());
  EXPECT_NE(other, context);
  if (context != nullptr) {
    EXPECT_EQ(GetFrameInt32(context->GetReply(), kFrameOffsetType), 101);
    EXPECT_TRUE(a.ReleaseContext(context));
  }
  EXPECT_TRUE(manager.ReleaseContext(other));
}

TEST_F(FrameSenderTest, AWaiterWhoseConnectionIsAbandonedReturnsAtOnce) {
  // A slice now waits on the context's event instead of moving the clock, so only a real wake-up
  // can end it.
  manager.blockOnEvent.store(true);
  bool result = true;
  CCommTransactionContext* context = nullptr;
  std::thread waiter([&] { result = a.SendRequestAndWait(MakeRequest(manager, 100), &context); });
  // Holds the test back until the waiter is in its slice. Released earlier, the socket might not
  // have a context to abandon yet.
  ASSERT_TRUE(manager.sliceBegan.Wait(kPlatformInfinite));
  const uint64_t before = m_clock.GetTickMs();
  EXPECT_TRUE(manager.ReleaseContextsOfSocket(a.GetSocketNumber()));
  // The thread writes result and context, so they may be read only after the join.
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(context, nullptr);
  // Woken by the abandon itself: no time passed and nobody was asked.
  EXPECT_EQ(m_clock.GetTickMs(), before);
  EXPECT_EQ(manager.slices.load(), 1);
  EXPECT_TRUE(a.ContinueAsked().empty());
  EXPECT_EQ(manager.GetContextCount(), 0);
}

TEST_F(FrameSenderTest, SendsThatAreRefusedLeaveTheFrameWithTheCaller) {
  struct Case {
    const char* name;
    bool active;
    bool bound;
    bool transmits;
    int32_t version;
  };
  const Case cases[] = {
      {"inactive", false, true, true, kCommProtocolVersion},
      {"unbound", true, false, true, kCommProtocolVersion},
      {"another protocol version", true, true, true, 21},
      {"the connection fails to send", true, true, false, kCommProtocolVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.active.store(c.active);
    a.bound.store(c.bound);
    a.transmitResult.store(c.transmits);
    uint8_t* frame = MakeRequest(manager, 100);
    SetFrameInt32(frame, kFrameOffsetVersion, c.version);
    CCommTransactionContext* context = nullptr;
    // The same frame is tried twice, which is possible only because the first refusal neither
    // frees nor keeps it.
    EXPECT_FALSE(a.SendFrame(frame, &context, true, nullptr));
    EXPECT_EQ(context, nullptr);
    EXPECT_FALSE(a.SendRequest(frame));
    EXPECT_EQ(manager.GetContextCount(), 0);
    // Still the caller's: giving it back works exactly once.
    EXPECT_TRUE(manager.FreeBlock(frame));
    EXPECT_FALSE(manager.FreeBlock(frame));
  }
  // The sender is shared by all the cases and the last one left it failing. It is turned back on
  // so that the null arguments alone explain the refusals below.
  a.active.store(true);
  a.bound.store(true);
  a.transmitResult.store(true);
  CCommTransactionContext* context = nullptr;
  EXPECT_FALSE(a.SendFrame(nullptr, &context, false, nullptr));
  EXPECT_FALSE(a.SendFrame(MakeRequest(manager, 100), nullptr, false, nullptr));
}

TEST_F(FrameSenderTest, AFailedSendAndWaitGivesTheFrameBack) {
  a.transmitResult.store(false);
  uint8_t* frame = MakeRequest(manager, 100);
  CCommTransactionContext* context = nullptr;
  EXPECT_FALSE(a.SendRequestAndWait(frame, &context));
  // Unlike SendFrame, the waiting call takes the frame over even when it fails, so the caller must
  // not free it again.
  EXPECT_FALSE(manager.FreeBlock(frame));
  EXPECT_EQ(manager.GetContextCount(), 0);
}

TEST_F(FrameSenderTest, AOneWayRequestIsFinishedAtOnceAndAgesOut) {
  ASSERT_TRUE(a.SendRequest(MakeRequest(manager, 100)));
  const std::vector<SentFrame> sent = a.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // Without a transaction id the peer has nothing to answer to. The context still has a number of
  // its own in the manager, by which it is found below.
  EXPECT_EQ(sent[0].TransactionId(), -1);
  CCommTransactionContext* context = manager.FindContext(sent[0].contextId);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->GetState(), ECommContextState::kFinished);
  // One millisecond past the greatest age: a finished context that nobody releases is removed by
  // ageing.
  m_clock.AdvanceMs(CCommTransactionContextManager::kMaxContextAgeMs + 1);
  EXPECT_EQ(manager.AgeContexts(), 1);
}

TEST_F(FrameSenderTest, AnsweringARequestFinishesItsContext) {
  CCommTransactionContext* context =
      manager.CreateIncomingContext(b.GetSocketNumber(), MakeRequest(manager, 100), kTestFrameLength);
  ASSERT_NE(context, nullptr);
  // The peer's number for its request. The reply has to carry this one and not the number of the
  // context here.
  SetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId, 4242);
  ASSERT_TRUE(context->ReplyValue(7, 8));
  const std::vector<SentFrame> sent = b.Sent();
  // The context was created with b's socket number, so the reply goes out on b although a shares
  // the manager.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].IsReply());
  EXPECT_EQ(sent[0].Type(), kValueReplyType);
  EXPECT_EQ(sent[0].TransactionId(), 4242);
  EXPECT_EQ(GetFrameInt32(sent[0].bytes.data(), kCommFrameHeaderSize), 7);
  EXPECT_EQ(context->GetState(), ECommContextState::kFinished);
  EXPECT_TRUE(a.Sent().empty());
  // A request that is not one of ours keeps its peer's binding: no reply
  // arriving anywhere matches it.
  EXPECT_EQ(context->GetSentOnSocketNumber(), -1);

  // Gone from the registry: the reply cannot be sent.
  CCommTransactionContext* orphan =
      manager.CreateIncomingContext(99, MakeRequest(manager, 100), kTestFrameLength);
  EXPECT_FALSE(orphan->ReplyStatus(1));
  // A reply that could not be sent does not finish the context.
  EXPECT_EQ(orphan->GetState(), ECommContextState::kIncoming);
}

TEST_F(FrameSenderTest, AResendIsBoundToTheConnectionItGoesOutOn) {
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &context, false, nullptr));
  // Sends the same request again on b under the same transaction id. The context still belongs to
  // a, but a reply is now expected on b.
  ASSERT_TRUE(context->ForwardTo(&b));
  EXPECT_EQ(context->GetSentOnSocketNumber(), b.GetSocketNumber());
  EXPECT_EQ(context->GetSocketNumber(), a.GetSocketNumber());
  const std::vector<SentFrame> resent = b.Sent();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].TransactionId(), context->GetTransactionId());
  EXPECT_EQ(resent[0].bytes[kFrameOffsetKeepSequence], 1);

  // Kept apart from the context, which is gone once the matching reply has come; from then on it
  // may only be looked up by number.
  const int64_t id = context->GetTransactionId();
  // The right id on the wrong connection: the reply is not matched and the context stays.
  EXPECT_FALSE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReplyWithId(manager, id), kTestFrameLength, nullptr));
  EXPECT_EQ(manager.FindContext(id), context);
  EXPECT_FALSE(manager.OnReplyReceived(b.GetSocketNumber(), MakeReplyWithId(manager, id), kTestFrameLength, nullptr));
  // Nobody waits and no router was given: matched, then released.
  EXPECT_EQ(manager.FindContext(id), nullptr);
}

class ForwardTest : public ManualClockTest {
 protected:
  // The relaying program: requests arrive from the first peer on "front"
  // (of manager "frontManager") and are relayed on "back" (of its own
  // manager), whose peer answers after a second.
  CCommTransactionContext* Received(int64_t peerId) {
    uint8_t* request = MakeRequest(frontManager, 100);
    // Overwrites the id in the frame, as if the peer had numbered the request itself.
    SetFrameInt64(request, kFrameOffsetTransactionId, peerId);
    SetFrameInt64(request, kFrameOffsetUserId, 5);
    return frontManager.CreateIncomingContext(front.GetSocketNumber(), request, kTestFrameLength);
  }

  CCommTransactionContextManager frontManager;
  // Only this side waits for a reply, so only this manager needs the stepped slices.
  SteppedContextManager backManager{m_clock};
  FakeFrameSender front{frontManager, ECommSocketRole::kAccepted};
  FakeFrameSender back{backManager};
};

TEST_F(ForwardTest, ARelayedRequestIsAnsweredUnderTheOriginalId) {
  backManager.onSlice = [this](CCommTransactionContext& relayed) {
    // The origin context has a number of its own, here 0; the peer's 9001 stands only in the
    // request frame.
    EXPECT_EQ(relayed.GetOrigin()->GetTransactionId(), 0);
    EXPECT_TRUE(backManager.OnReplyReceived(back.GetSocketNumber(), MakeReply(backManager, relayed.GetRequest(), 0x77),
                                            kTestFrameLength, nullptr));
  };
  CCommTransactionContext* origin = Received(9001);
  // Sends a copy on back, waits for its reply and answers the origin on front, all before it
  // returns. That is why both sent lists can be read right after.
  ASSERT_TRUE(front.ForwardFrame(origin, &back));

  const std::vector<SentFrame> relayed = back.Sent();
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_FALSE(relayed[0].IsReply());
  // The relay numbers the copy as its own transaction.
  EXPECT_EQ(relayed[0].TransactionId(), relayed[0].contextId);
  EXPECT_NE(relayed[0].TransactionId(), 9001);
  EXPECT_EQ(relayed[0].Type(), 100);
  EXPECT_EQ(GetFrameInt64(relayed[0].bytes.data(), kFrameOffsetUserId), 5);
  // The second payload byte of the test request, which shows that the payload went along with the
  // header fields.
  EXPECT_EQ(relayed[0].bytes[kCommFrameHeaderSize + 1], 101);

  const std::vector<SentFrame> answered = front.Sent();
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_TRUE(answered[0].IsReply());
  EXPECT_EQ(answered[0].TransactionId(), 9001);
  EXPECT_EQ(answered[0].Type(), 101);
  EXPECT_EQ(answered[0].bytes[kCommFrameHeaderSize], 0x77);
  EXPECT_EQ(origin->GetState(), ECommContextState::kFinished);
  // The link to the relayed context is cut when that context is released, so the origin does not
  // keep a pointer to it.
  EXPECT_EQ(origin->GetForwarded(), nullptr);
  EXPECT_EQ(backManager.GetContextCount(), 0);
}

TEST_F(ForwardTest, ARelayThatGetsNoReplyAnswersNotHandled) {
  // The relayed request is sent but gets no reply, and the wait ends when the connection is found
  // gone after 5 seconds.
  back.connected.store(false);
  CCommTransactionContext* origin = Received(9002);
  EXPECT_FALSE(front.ForwardFrame(origin, &back));
  // With no connection to relay on, the peer gets the same answer instead of being left waiting.
  EXPECT_FALSE(front.ForwardFrame(origin, nullptr));
  const std::vector<SentFrame> answered = front.Sent();
  ASSERT_EQ(answered.size(), 2u);
  for (const SentFrame& frame : answered) {
    EXPECT_EQ(frame.Type(), kNotHandledReplyType);
    EXPECT_EQ(frame.TransactionId(), 9002);
  }
  EXPECT_EQ(backManager.GetContextCount(), 0);
}

// --- over real loopback connections -----------------------------------------

class LoopbackSocket : public CCommSocketClient {
 public:
  LoopbackSocket(CCommTransactionContextManager& manager, CCommTransactionRouter* router) {
    SetHandshakeEnabled(false);
    EXPECT_GE(SetContextManager(&manager), 0);
    SetIncomingRouter(router);
  }
  // Shut down here, while the object is still of this class: in the base destructor a virtual call
  // would no longer reach the override below.
  ~LoopbackSocket() override { ShutdownSocket(); }

 protected:
  [[nodiscard]] CCoreString GetThisComputerAddress() const override { return CCoreString("127.0.0.1"); }
};

class HandlerRouter : public CCommTransactionRouter {
 public:
  HandlerRouter(CCommTransactionContextManager& manager, std::function<bool(CCommTransactionContext*)> handler)
      : m_handler(std::move(handler)) {
    SetContextManager(&manager);
  }
  // Stops the router before m_handler is destroyed. In the base destructor it would be too late,
  // as HandleRequest and the handler would already be gone.
  ~HandlerRouter() override { Shutdown(); }

 protected:
  bool HandleRequest(CCommTransactionContext* context) override { return m_handler(context); }

 private:
  std::function<bool(CCommTransactionContext*)> m_handler;
};

// client connects to a listener on 127.0.0.1; server takes the accepted end.
void ConnectPair(LoopbackSocket& client, LoopbackSocket& server) {
  CPlatformSocket listener;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &listener), kSocketErrorNone);
  ASSERT_EQ(listener.Bind(PlatformIPv4SocketAddress{0x7F000001, 0}), kSocketErrorNone);
  ASSERT_EQ(listener.Listen(), kSocketErrorNone);
  // Connecting before accepting works on one thread because a listening socket queues the
  // connection. The other way round, Accept would block with nobody left to connect.
  ASSERT_TRUE(client.ConnectToPort(listener.GetLocalPort()));
  CPlatformSocket accepted;
  PlatformIPv4SocketAddress peer;
  ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
  ASSERT_TRUE(server.AttachAcceptedConnection(std::move(accepted), CCoreString("127.0.0.1"), peer.port));
}

// client -> relay (front: accepted, back: outgoing, each side with its own
// manager) -> server, and the reply back the same way.
TEST(ForwardOverLoopbackTest, ARelayPassesRequestAndReplyThrough) {
  CCommTransactionContextManager frontManager;
  CCommTransactionContextManager backManager;
  // Declared ahead of the relay router, whose handler holds a reference to it, and filled before
  // the first request is sent.
  std::unique_ptr<LoopbackSocket> back;
  HandlerRouter serverRouter(backManager, [&backManager](CCommTransactionContext* context) {
    const uint8_t* request = context->GetRequest();
    // The reply comes from backManager, the manager of the connection it will go out on.
    uint8_t* reply = backManager.AllocateResponseFrame(kTestFrameLength, request);
    if (reply == nullptr) return false;
    SetFrameInt32(reply, kFrameOffsetType, GetFrameInt32(request, kFrameOffsetType) + 1);
    // Marker, then the request's first payload bytes.
    reply[kCommFrameHeaderSize] = 0xC3;
    // Shifts the request's payload by one to make room for the marker: reply byte 1 is request
    // byte 0.
    for (int32_t i = 1; i < kTestPayload; ++i) reply[kCommFrameHeaderSize + i] = request[kCommFrameHeaderSize + i - 1];
    return context->SetReply(reply);
  });
  // Read by the handler only when a request arrives, so it is enough that it is set before the
  // sockets are connected.
  LoopbackSocket* front = nullptr;
  HandlerRouter relayRouter(frontManager, [&front, &back](CCommTransactionContext* context) {
    return front->ForwardFrame(context, back.get());
  });
  ASSERT_TRUE(serverRouter.Start());
  ASSERT_TRUE(relayRouter.Start());

  // The client and the relay's front share one manager, so the request as sent and as received are
  // two contexts in the same registry, told apart by number and socket.
  auto client = std::make_unique<LoopbackSocket>(frontManager, nullptr);
  auto frontSocket = std::make_unique<LoopbackSocket>(frontManager, &relayRouter);
  front = frontSocket.get();
  back = std::make_unique<LoopbackSocket>(backManager, nullptr);
  auto server = std::make_unique<LoopbackSocket>(backManager, &serverRouter);
  // A failed ASSERT in ConnectPair leaves only that function; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*client, *frontSocket));
  ASSERT_NO_FATAL_FAILURE(ConnectPair(*back, *server));

  for (const bool encoded : {true, false}) {
    SCOPED_TRACE(encoded ? "encoded" : "plain");
    uint8_t* request = MakeRequest(frontManager, 100);
    ASSERT_NE(request, nullptr);
    request[kFrameOffsetEncrypt] = encoded ? 1 : 0;
    CCommTransactionContext* context = nullptr;
    ASSERT_TRUE(client->SendRequestAndWait(request, &context));
    const uint8_t* reply = context->GetReply();
    // The relay gave the request another number on the way to the server; the client must see its
    // own again.
    EXPECT_EQ(GetFrameInt64(reply, kFrameOffsetTransactionId), context->GetTransactionId());
    EXPECT_EQ(GetFrameInt32(reply, kFrameOffsetType), 101);
    EXPECT_EQ(reply[kCommFrameHeaderSize], 0xC3);
    for (int32_t i = 1; i < kTestPayload; ++i) {
      // Request byte i is 100 + i, so after the shift by one reply byte 1 is 100 and byte 2 is
      // 101.
      EXPECT_EQ(reply[kCommFrameHeaderSize + i], static_cast<uint8_t>(100 + i - 1));
    }
    EXPECT_TRUE(client->ReleaseContext(context));
  }
  // All four sockets go while the routers and managers still exist. Left to its scope, back would
  // be destroyed after the routers, because it is declared before them.
  server.reset();
  back.reset();
  frontSocket.reset();
  client.reset();
}

}  // namespace
