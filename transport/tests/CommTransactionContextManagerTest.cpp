/*
 * Checks how CCommTransactionContextManager follows a request from sending or receipt to release:
 * numbering contexts, matching replies, handing unawaited replies to a router, and letting
 * contexts go by age, by connection or at shutdown. Two fake connections share one manager, so a
 * test can tell what belongs to a connection from what is common to both. Time moves only through
 * the manual clock, which lets the ageing tests stop exactly on the limit. The routers used here
 * are never started, so whatever is queued stays in place to be inspected.
 */
#include "transport/CommTransactionContextManager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TransactionTestSupport.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommTransactionRouter.h"

namespace {

// The manager is declared before the two senders built on it, so it is destroyed after them.
class ContextManagerTest : public ManualClockTest {
 protected:
  // A context of a request that was sent on a and is now finished.
  CCommTransactionContext* FinishedRequest() {
    CCommTransactionContext* context = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a pointer.
    EXPECT_TRUE(a.SendFrame(MakeRequest(manager, 100), &context, false, nullptr));
    context->SetState(ECommContextState::kFinished);
    return context;
  }

  CCommTransactionContextManager manager;
  FakeFrameSender a{manager};
  FakeFrameSender b{manager};
};

TEST_F(ContextManagerTest, IdsStartAtZeroAndRiseByOneAcrossConnections) {
  CCommTransactionContext* contexts[4] = {};
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &contexts[0], false, nullptr));
  ASSERT_TRUE(b.SendFrame(MakeRequest(manager, 100), &contexts[1], false, nullptr));
  // Id 1 is released between sends. The next two sends must still take 2 and 3, so a carries 0 and
  // 2 while b carries 1 and 3.
  ASSERT_TRUE(manager.ReleaseContext(contexts[1]));
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &contexts[2], false, nullptr));
  ASSERT_TRUE(b.SendFrame(MakeRequest(manager, 100), &contexts[3], false, nullptr));

  // Released ids are not given again, even to a reused context.
  EXPECT_EQ(contexts[0]->GetTransactionId(), 0);
  EXPECT_EQ(contexts[2]->GetTransactionId(), 2);
  EXPECT_EQ(contexts[3]->GetTransactionId(), 3);
  const std::vector<SentFrame> sentA = a.Sent();
  const std::vector<SentFrame> sentB = b.Sent();
  ASSERT_EQ(sentA.size(), 2u);
  ASSERT_EQ(sentB.size(), 2u);
  EXPECT_EQ(sentA[0].TransactionId(), 0);
  EXPECT_EQ(sentB[0].TransactionId(), 1);
  EXPECT_EQ(sentA[1].TransactionId(), 2);
  EXPECT_EQ(sentB[1].TransactionId(), 3);
  // Four contexts were made and one was released.
  EXPECT_EQ(manager.GetContextCount(), 3);
}

TEST_F(ContextManagerTest, AReusedContextComesBackClean) {
  CCommTransactionContext* first = nullptr;
  // The first use leaves as many traces as it can: a waiting sender, an upstream id and a reply.
  // Each of them would show up below if reuse did not reset it.
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &first, true, nullptr));
  first->SetUpstreamTransactionId(99);
  ASSERT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, first->GetRequest()), kTestFrameLength,
                                      nullptr));
  ASSERT_TRUE(manager.ReleaseContext(first));
  // A second release of the same context is refused, so it cannot be handed out twice.
  EXPECT_FALSE(manager.ReleaseContext(first));

  CCommTransactionContext* reused = manager.CreateIncomingContext(b.GetSocketNumber(), MakeRequest(manager, 7),
                                                                  kTestFrameLength);
  // The same object has to come back, otherwise the checks below would only look at a fresh
  // context. Its id is new, though: 0 was used by the first life, so this one has 1.
  ASSERT_EQ(reused, first);
  EXPECT_EQ(reused->GetTransactionId(), 1);
  EXPECT_EQ(reused->GetState(), ECommContextState::kIncoming);
  EXPECT_EQ(reused->GetSocketNumber(), b.GetSocketNumber());
  // This context was received and not sent, so it has no connection on which a reply could be
  // accepted.
  EXPECT_EQ(reused->GetSentOnSocketNumber(), -1);
  EXPECT_EQ(reused->GetReply(), nullptr);
  EXPECT_EQ(reused->GetUpstreamTransactionId(), -1);
  EXPECT_FALSE(reused->IsWaiting());
  EXPECT_TRUE(reused->IsAlive());
  // A received request keeps the peer's transaction id (-1 here).
  EXPECT_EQ(GetFrameInt64(reused->GetRequest(), kFrameOffsetTransactionId), -1);
}

TEST_F(ContextManagerTest, IncomingContextsRefuseWhatIsNoRequest) {
  uint8_t* reply = MakeReplyWithId(manager, 0);
  // The length is right here, so the frame is refused for being a reply.
  EXPECT_EQ(manager.CreateIncomingContext(0, reply, kTestFrameLength), nullptr);
  // Shorter than its header says.
  EXPECT_EQ(manager.CreateIncomingContext(0, MakeRequest(manager, 7), kTestFrameLength - 1), nullptr);
  EXPECT_EQ(manager.CreateIncomingContext(0, MakeRequest(manager, 7), kCommFrameHeaderSize - 1), nullptr);
  EXPECT_EQ(manager.CreateIncomingContext(0, nullptr, kTestFrameLength), nullptr);
  // None of the refusals may leave a context behind.
  EXPECT_EQ(manager.GetContextCount(), 0);
}

// Fault caught: replies were matched by transaction id alone, so one peer
// could answer the request that another peer was sent.
TEST_F(ContextManagerTest, AReplyIsMatchedOnlyOnTheConnectionItsRequestLeftBy) {
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &context, true, nullptr));
  const int64_t id = context->GetTransactionId();

  // The id is right and only the connection is wrong. The refusal must leave the context outgoing
  // and without a reply, so that the genuine answer below is still accepted.
  EXPECT_FALSE(manager.OnReplyReceived(b.GetSocketNumber(), MakeReplyWithId(manager, id), kTestFrameLength, nullptr));
  // -1 is the value a context that was never sent reports as its sending connection, so it must
  // not count as a match.
  EXPECT_FALSE(manager.OnReplyReceived(-1, MakeReplyWithId(manager, id), kTestFrameLength, nullptr));
  EXPECT_EQ(context->GetReply(), nullptr);
  EXPECT_EQ(context->GetState(), ECommContextState::kOutgoing);

  ASSERT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReplyWithId(manager, id), kTestFrameLength, nullptr));
  EXPECT_EQ(context->GetState(), ECommContextState::kReplyArrived);
  // The pointer is kept to show that the stored frame itself stays, not merely that some reply is
  // present.
  uint8_t* first = context->GetReply();
  // A second answer does not replace the first.
  EXPECT_FALSE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReplyWithId(manager, id), kTestFrameLength, nullptr));
  EXPECT_EQ(context->GetReply(), first);
}

TEST_F(ContextManagerTest, RepliesThatMatchNothingAreDropped) {
  CCommTransactionContext* released = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &released, true, nullptr));
  // The id is copied first, since the context must not be read once it is released.
  const int64_t releasedId = released->GetTransactionId();
  ASSERT_TRUE(manager.ReleaseContext(released));
  CCommTransactionContext* incoming =
      manager.CreateIncomingContext(a.GetSocketNumber(), MakeRequest(manager, 7), kTestFrameLength);
  ASSERT_NE(incoming, nullptr);
  ASSERT_TRUE(a.SendRequest(MakeRequest(manager, 100)));
  // SendRequest gives back no context, so the id is worked out from the rise by one: the released
  // request had 0, the received one has 1 and the one-way request has 2.
  const int64_t oneWayId = incoming->GetTransactionId() + 1;

  struct Case {
    const char* name;
    int64_t id;
  };
  const Case cases[] = {
      {"released id", releasedId},
      {"never given", 1000},
      {"a received request's own context", incoming->GetTransactionId()},
      {"a one-way request", oneWayId},
  };
  for (const Case& c : cases) {
    // Names the failing case in the test output, as the loop runs the same expectation for each.
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(
        manager.OnReplyReceived(a.GetSocketNumber(), MakeReplyWithId(manager, c.id), kTestFrameLength, nullptr));
  }
  EXPECT_EQ(incoming->GetReply(), nullptr);
  // Not a reply at all, and too short for its header.
  EXPECT_FALSE(manager.OnReplyReceived(a.GetSocketNumber(), MakeRequest(manager, 7), kTestFrameLength, nullptr));
  EXPECT_FALSE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReplyWithId(manager, 0), 60, nullptr));
  // The received request and the one-way request are still held; no dropped reply added or removed
  // a context.
  EXPECT_EQ(manager.GetContextCount(), 2);
}

TEST_F(ContextManagerTest, AReplyNobodyWaitsForGoesToTheRouterOrIsReleased) {
  CCommTransactionRouter router;
  router.SetContextManager(&manager);
  CCommTransactionContext* queued = nullptr;
  // The third argument is false, so no caller waits for the reply and it needs a router to take it
  // on.
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &queued, false, nullptr));
  ASSERT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, queued->GetRequest()), kTestFrameLength,
                                      &router));
  EXPECT_EQ(router.GetQueueLength(), 1);
  // The context remembers the router that holds it. That mark keeps it from being aged out while
  // it is queued.
  EXPECT_EQ(queued->GetRouter(), &router);
  EXPECT_EQ(queued->GetState(), ECommContextState::kReplyArrived);

  CCommTransactionContext* orphan = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &orphan, false, nullptr));
  const int64_t orphanId = orphan->GetTransactionId();
  // The same kind of reply without a router has no taker. The call returns false and releases the
  // context, which is why the id was saved beforehand.
  EXPECT_FALSE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, orphan->GetRequest()),
                                       kTestFrameLength, nullptr));
  EXPECT_EQ(manager.FindContext(orphanId), nullptr);
}

TEST_F(ContextManagerTest, AUpstreamIdIsWrittenIntoBothFramesWhenTheReplyArrives) {
  CCommTransactionContext* context = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &context, true, nullptr));
  // The value needs more than 32 bits, so an id cut to an int would be noticed.
  context->SetUpstreamTransactionId(0x123456789A);
  // The reply is built while the request still carries the context's own id, and it is matched by
  // that id. Only then do both frames take the upstream id.
  ASSERT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, context->GetRequest()),
                                      kTestFrameLength, nullptr));
  EXPECT_EQ(GetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId), 0x123456789A);
  EXPECT_EQ(GetFrameInt64(context->GetReply(), kFrameOffsetTransactionId), 0x123456789A);
}

// Regression: a request relayed on a connection that went was never answered.
TEST_F(ContextManagerTest, RelaysLeftUnansweredByAConnectionThatWentTakeReplySixToTheirRouter) {
  CCommTransactionRouter router;
  router.SetContextManager(&manager);
  // Relayed for a request that came in on b: sent on a without waiting.
  const auto relay = [&](int64_t requesterId, bool wait) {
    CCommTransactionContext* context = nullptr;
    EXPECT_TRUE(a.SendFrame(MakeRequest(manager, 100), &context, wait, nullptr));
    // The context now names b as the requester's connection, while the connection it was sent on
    // is still a. The call below picks contexts by the latter.
    context->SetSocketNumber(b.GetSocketNumber());
    context->SetUpstreamTransactionId(requesterId);
    return context;
  };
  CCommTransactionContext* pending = relay(0x55, false);
  CCommTransactionContext* answered = relay(0x56, false);
  ASSERT_TRUE(manager.OnReplyReceived(a.GetSocketNumber(), MakeReply(manager, answered->GetRequest()),
                                      kTestFrameLength, &router));
  CCommTransactionContext* waited = relay(0x57, true);
  // Has no upstream id, so nobody behind it expects an answer to be passed on.
  CCommTransactionContext* ownRequest = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &ownRequest, false, nullptr));
  CCommTransactionContext* elsewhere = nullptr;
  ASSERT_TRUE(b.SendFrame(MakeRequest(manager, 100), &elsewhere, false, nullptr));
  elsewhere->SetUpstreamTransactionId(0x58);

  EXPECT_EQ(manager.FailUnansweredRelays(-1, &router), 0);
  // Only pending meets every condition. The others fall out one by one: answered has its reply,
  // waited has a waiting sender, ownRequest has no upstream id and elsewhere left by b.
  EXPECT_EQ(manager.FailUnansweredRelays(a.GetSocketNumber(), &router), 1);
  ASSERT_NE(pending->GetReply(), nullptr);
  EXPECT_EQ(GetFrameInt32(pending->GetReply(), kFrameOffsetType), kNotHandledReplyType);
  // The made-up reply carries the requester's id, not the context's own, so it can be sent back as
  // it is.
  EXPECT_EQ(GetFrameInt64(pending->GetReply(), kFrameOffsetTransactionId), 0x55);
  EXPECT_EQ(GetFrameInt64(pending->GetRequest(), kFrameOffsetTransactionId), 0x55);
  EXPECT_EQ(pending->GetState(), ECommContextState::kReplyArrived);
  // One entry is the real reply to answered, the other is the made-up reply to pending.
  EXPECT_EQ(router.GetQueueLength(), 2);
  // The real reply stays.
  EXPECT_EQ(answered->GetReply()[kCommFrameHeaderSize], 0x5A);
  for (CCommTransactionContext* untouched : {waited, ownRequest, elsewhere}) {
    EXPECT_EQ(untouched->GetReply(), nullptr);
  }
  // Once answered, a second call finds nothing left.
  EXPECT_EQ(manager.FailUnansweredRelays(a.GetSocketNumber(), &router), 0);
}

TEST_F(ContextManagerTest, AgeingReleasesOnlyFinishedUnroutedContextsOlderThanFiveMinutes) {
  CCommTransactionRouter router;
  router.SetContextManager(&manager);

  // Each context from here to forwarded is made at the same clock reading, so differences in what
  // is kept come from their state and not from their age.
  CCommTransactionContext* old = FinishedRequest();
  CCommTransactionContext* unfinished = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &unfinished, false, nullptr));
  CCommTransactionContext* waited = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &waited, true, nullptr));
  waited->SetState(ECommContextState::kFinished);
  CCommTransactionContext* routed = FinishedRequest();
  // Finished and soon old enough, but still held by a router, whose queue would be left with a
  // released context.
  ASSERT_TRUE(router.QueueContext(routed));
  // Finished itself, but the request it was forwarded as is not.
  CCommTransactionContext* origin = FinishedRequest();
  CCommTransactionContext* forwarded = nullptr;
  // The last argument links the new request to origin, which must then stay until the forwarded
  // one is finished as well.
  ASSERT_TRUE(b.SendFrame(MakeRequest(manager, 100), &forwarded, false, origin));
  // The two steps add up to the limit. The first contexts reach exactly kMaxContextAgeMs, while
  // young is 1000 ms old after the second step.
  m_clock.AdvanceMs(CCommTransactionContextManager::kMaxContextAgeMs - 1000);
  CCommTransactionContext* young = FinishedRequest();
  m_clock.AdvanceMs(1000);
  // Exactly five minutes old: not yet.
  EXPECT_EQ(manager.AgeContexts(), 0);

  const int64_t oldId = old->GetTransactionId();
  m_clock.AdvanceMs(1);
  // One millisecond past the limit, old is the only context that is finished, unrouted, not waited
  // on and free of an unfinished chain.
  EXPECT_EQ(manager.AgeContexts(), 1);
  EXPECT_EQ(manager.FindContext(oldId), nullptr);
  struct Kept {
    const char* name;
    CCommTransactionContext* context;
  };
  const Kept kept[] = {{"unfinished", unfinished}, {"waited on", waited},   {"queued in a router", routed},
                       {"chain unfinished", origin}, {"young", young}};
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(manager.FindContext(k.context->GetTransactionId()), k.context);
  }

  // Once the forwarded request finishes, the chain ages out with it.
  forwarded->SetState(ECommContextState::kFinished);
  // These two are origin and forwarded. The unfinished, waited and routed contexts are still held
  // back, and young is only 1001 ms old.
  EXPECT_EQ(manager.AgeContexts(), 2);
  EXPECT_EQ(manager.FindContext(origin->GetTransactionId()), nullptr);
}

TEST_F(ContextManagerTest, TheAgeingTimerTicksOnceStarted) {
  FinishedRequest();
  m_clock.AdvanceMs(CCommTransactionContextManager::kMaxContextAgeMs + 1);
  // The context is past its limit but still present, because ageing happens only when AgeContexts
  // runs and no timer has been started yet.
  EXPECT_FALSE(manager.WaitForIdle(0));
  ASSERT_TRUE(manager.Start());
  // The first tick comes at once.
  EXPECT_TRUE(manager.WaitForIdle(kPlatformInfinite));
  EXPECT_EQ(manager.GetContextCount(), 0);
  EXPECT_TRUE(manager.Stop());
}

// A server's shutdown waited its whole bound on finished contexts kept only for resending.
TEST_F(ContextManagerTest, TheShutdownDrainReleasesFinishedContextsAndWaitsOnlyForThoseInFlight) {
  FinishedRequest();
  FinishedRequest();
  // A time-out of zero leaves no time to wait, so the contexts must go at once although they are
  // far younger than the ageing limit.
  EXPECT_TRUE(manager.DrainForShutdown(0));
  EXPECT_EQ(manager.GetContextCount(), 0);

  // One in flight is waited for, and released as soon as it finishes.
  CCommTransactionContext* inFlight = nullptr;
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &inFlight, false, nullptr));
  EXPECT_FALSE(manager.DrainForShutdown(0));
  EXPECT_EQ(manager.GetContextCount(), 1);
  // The state may change before the drain begins or while it waits. Both orders must end in true,
  // so the test needs no delay.
  std::thread finisher([inFlight] { inFlight->SetState(ECommContextState::kFinished); });
  EXPECT_TRUE(manager.DrainForShutdown(kPlatformInfinite));
  // A std::thread that is still joinable when destroyed ends the program.
  finisher.join();
  EXPECT_EQ(manager.GetContextCount(), 0);
}

TEST_F(ContextManagerTest, AbandoningAConnectionReleasesWhatItCanAndMarksTheRest) {
  CCommTransactionRouter router;
  router.SetContextManager(&manager);
  CCommTransactionContext* finished = FinishedRequest();
  const int64_t finishedId = finished->GetTransactionId();
  CCommTransactionContext* waited = nullptr;
  // A sender still waits on this one, so releasing it would take the context away under its user.
  // It can only be marked as no longer alive.
  ASSERT_TRUE(a.SendFrame(MakeRequest(manager, 100), &waited, true, nullptr));
  CCommTransactionContext* received =
      manager.CreateIncomingContext(a.GetSocketNumber(), MakeRequest(manager, 7), kTestFrameLength);
  ASSERT_TRUE(router.QueueContext(received));
  CCommTransactionContext* other = nullptr;
  ASSERT_TRUE(b.SendFrame(MakeRequest(manager, 100), &other, true, nullptr));

  EXPECT_FALSE(manager.ReleaseContextsOfSocket(-1));
  EXPECT_TRUE(manager.ReleaseContextsOfSocket(a.GetSocketNumber()));
  EXPECT_EQ(manager.FindContext(finishedId), nullptr);
  EXPECT_FALSE(waited->IsAlive());
  EXPECT_FALSE(received->IsAlive());
  // The context is taken out of the router as well, so no handler will be given a request whose
  // connection is gone.
  EXPECT_EQ(received->GetRouter(), nullptr);
  EXPECT_TRUE(other->IsAlive());
  // What remains is waited, received and other; only the finished request was free to go.
  EXPECT_EQ(manager.GetContextCount(), 3);
}

TEST_F(ContextManagerTest, FramesOfTheManager) {
  // Lives on the stack because it serves only as the header from which the response is made, and
  // it is not given to the manager.
  uint8_t request[kTestFrameLength] = {};
  ASSERT_TRUE(InitializeAddressedFrameHeader(request, kTestFrameLength, 11, 22));
  SetFrameInt64(request, kFrameOffsetTransactionId, 33);

  uint8_t* addressed = manager.AllocateFrame(kTestFrameLength, 11, 22);
  ASSERT_NE(addressed, nullptr);
  EXPECT_EQ(GetFrameInt64(addressed, kFrameOffsetUserId), 11);
  EXPECT_EQ(GetFrameInt64(addressed, kFrameOffsetDatabaseId), 22);
  EXPECT_FALSE(CCommTransactionContextManager::IsReply(addressed));

  uint8_t* response = manager.AllocateResponseFrame(kTestFrameLength, request);
  ASSERT_NE(response, nullptr);
  // The response takes over the request's transaction id, which is how the peer finds the request
  // it answers.
  EXPECT_EQ(GetFrameInt64(response, kFrameOffsetTransactionId), 33);
  EXPECT_TRUE(CCommTransactionContextManager::IsReply(response));

  EXPECT_EQ(manager.AllocateResponseFrame(kTestFrameLength, nullptr), nullptr);
  // A frame shorter than its own header cannot be made.
  EXPECT_EQ(manager.AllocateEmptyFrame(kCommFrameHeaderSize - 1), nullptr);
  EXPECT_FALSE(CCommTransactionContextManager::IsReply(nullptr));
  // Frames obtained directly belong to the caller until given back, as no context has taken them
  // over.
  EXPECT_TRUE(manager.FreeBlock(addressed));
  EXPECT_TRUE(manager.FreeBlock(response));
}

}  // namespace
