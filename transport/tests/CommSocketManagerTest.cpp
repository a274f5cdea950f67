/*
 * Checks the registry that gives each socket a number and turns a number back into a live sender.
 * Some tests reach it through a context manager, where binding a client socket registers it;
 * others build a bare registry and register senders by hand. A lookup hands out a reference, and
 * leaving the registry has to wait for such references, so the two threaded tests pin down what
 * may go on while a send or a reference is outstanding. Contexts know their connection only by
 * number, which is why numbers must not be reused.
 */
#include "transport/CommSocketManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/Event.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;

// A connection whose reply send blocks until the test lets it go.
class StalledSender : public CCommFrameSender {
 public:
  [[nodiscard]] int32_t GetSocketNumber() const override { return number; }
  [[nodiscard]] CCommTransactionContextManager* GetContextManager() const override { return nullptr; }
  [[nodiscard]] ECommSocketRole GetSocketRole() const override { return ECommSocketRole::kAccepted; }
  [[nodiscard]] bool IsActive() const override { return true; }
  [[nodiscard]] bool IsConnected() const override { return true; }
  [[nodiscard]] bool TransmitFrame(CCommTransactionContext& /*context*/, uint8_t* /*frame*/,
                                   int32_t /*length*/) override {
    return false;
  }
  [[nodiscard]] bool SendResponse(CCommTransactionContext* /*context*/) override {
    // Set before blocking, so the test knows the reply is under way and its own registry calls
    // really overlap the send.
    sending.Set();
    (void)release.Wait(kPlatformInfinite);
    return true;
  }

  // The registry does not write this back; the test stores the number that RegisterSocket
  // returned.
  int32_t number = -1;
  CPlatformEvent sending{true, false};
  CPlatformEvent release{true, false};
};

// A context of the manager for a request received on socket number.
CCommTransactionContext* ReceivedRequest(CCommTransactionContextManager& manager, int32_t number) {
  uint8_t* frame = manager.AllocateEmptyFrame(kCommFrameHeaderSize + 4);
  if (frame == nullptr) {
    return nullptr;
  }
  SetFrameType(frame, ETransactionType::kGetGlobalOptions);
  // The number kept in the context is what the registry later looks up to find the connection for
  // the reply.
  return manager.CreateIncomingContext(number, frame, kCommFrameHeaderSize + 4);
}

TEST(CommSocketManagerTest, NumbersRiseFromZeroAndAreNeverReused) {
  CCommTransactionContextManager manager;
  CCommSocketManager& registry = manager.GetSocketRegistry();
  auto first = std::make_unique<CCommSocketClient>();
  auto second = std::make_unique<CCommSocketClient>();
  auto third = std::make_unique<CCommSocketClient>();
  EXPECT_EQ(first->SetContextManager(&manager), 0);
  EXPECT_EQ(second->SetContextManager(&manager), 1);
  EXPECT_EQ(third->SetContextManager(&manager), 2);
  EXPECT_EQ(registry.FindSocket(1).get(), static_cast<CCommFrameSender*>(second.get()));

  // Destroying a bound socket takes it out of the registry. The fourth socket still gets 3 and not
  // the freed 1, so an old number cannot lead to a newer connection.
  second.reset();
  EXPECT_FALSE(registry.FindSocket(1));
  auto fourth = std::make_unique<CCommSocketClient>();
  EXPECT_EQ(fourth->SetContextManager(&manager), 3);
  EXPECT_EQ(fourth->GetSocketNumber(), 3);
  // Counts the sockets present, here 0, 2 and 3, not the four numbers handed out so far.
  EXPECT_EQ(registry.GetSocketCount(), 3);

  // Unbinding leaves the registry too; binding again takes a new number.
  EXPECT_EQ(first->SetContextManager(nullptr), 0);
  EXPECT_EQ(first->GetSocketNumber(), -1);
  EXPECT_FALSE(registry.FindSocket(0));
  EXPECT_EQ(first->SetContextManager(&manager), 4);
}

TEST(CommSocketManagerTest, LookupsOfNumbersNeverRegisteredAreNull) {
  CCommSocketManager registry;
  // -1 is what an unbound socket reports, 0 and 1 are the first numbers a registry gives out, and
  // 99 lies beyond them.
  for (const int32_t number : {-1, 0, 1, 99}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(registry.FindSocket(number));
    EXPECT_FALSE(registry.UnregisterSocket(number));
  }
  // A refused null uses up no number: the next registration still gets 0.
  EXPECT_EQ(registry.RegisterSocket(nullptr), -1);
  CCommSocketClient socket;
  EXPECT_EQ(registry.RegisterSocket(&socket), 0);
  EXPECT_FALSE(registry.FindSocket(99));
  EXPECT_TRUE(registry.UnregisterSocket(0));
  EXPECT_FALSE(registry.UnregisterSocket(0));
}

TEST(CommSocketManagerTest, AReplyForAContextWhoseSocketIsGoneFailsWithoutEffect) {
  CCommTransactionContextManager manager;
  auto socket = std::make_unique<CCommSocketClient>();
  const int32_t number = socket->SetContextManager(&manager);
  ASSERT_EQ(number, 0);
  CCommTransactionContext* context = ReceivedRequest(manager, number);
  ASSERT_NE(context, nullptr);
  // Read now so that the lookup by id further down can show the context outlived the failed sends.
  const int64_t id = context->GetTransactionId();
  socket.reset();

  EXPECT_FALSE(manager.GetSocketRegistry().SendResponseFor(context));
  uint8_t* reply = manager.AllocateResponseFrame(kCommFrameHeaderSize, context->GetRequest());
  ASSERT_NE(reply, nullptr);
  EXPECT_FALSE(context->SetReply(reply));
  EXPECT_FALSE(manager.SendReplyThroughSocket(context));
  // A reply that could not go out must neither finish nor release the context. The caller still
  // owns it, so the release below has to succeed.
  EXPECT_NE(context->GetState(), ECommContextState::kFinished);
  EXPECT_EQ(manager.FindContext(id), context);
  EXPECT_TRUE(manager.ReleaseContext(context));
}

// Regression: replies were sent under the registry's lock, so one stalled peer blocked all.
TEST(CommSocketManagerTest, AStalledReplyHoldsUpNoOtherLookup) {
  CCommTransactionContextManager manager;
  CCommSocketManager registry;
  StalledSender stalled;
  stalled.number = registry.RegisterSocket(&stalled);
  ASSERT_EQ(stalled.number, 0);
  CCommTransactionContext* context = ReceivedRequest(manager, stalled.number);
  ASSERT_NE(context, nullptr);

  std::atomic<bool> replied{false};
  std::thread replier([&] { replied.store(registry.SendResponseFor(context)); });
  // From here on the replier is inside SendResponse and stays there until release is set.
  ASSERT_TRUE(stalled.sending.Wait(kBoundMs));
  // All of these need the registry's lock while the reply is still going out.
  CCommSocketClient other;
  EXPECT_EQ(registry.RegisterSocket(&other), 1);
  EXPECT_TRUE(registry.FindSocket(1));
  EXPECT_TRUE(registry.UnregisterSocket(1));
  // Still false, so the calls above completed during the send and not after it.
  EXPECT_FALSE(replied.load());
  // Must come before the join: the sender waits without a time limit, so the replier would
  // otherwise never end.
  stalled.release.Set();
  replier.join();
  EXPECT_TRUE(replied.load());
  EXPECT_TRUE(registry.UnregisterSocket(0));
  EXPECT_TRUE(manager.ReleaseContext(context));
}

TEST(CommSocketManagerTest, UnregisteringWaitsUntilTheLastReferenceIsDropped) {
  CCommSocketManager registry;
  CCommSocketClient socket;
  ASSERT_EQ(registry.RegisterSocket(&socket), 0);
  // The move leaves the first reference empty, so afterwards only the second one keeps the socket
  // in use.
  CCommSocketRef held = registry.FindSocket(0);
  ASSERT_TRUE(held);
  CCommSocketRef moved = std::move(held);
  EXPECT_FALSE(held);
  ASSERT_TRUE(moved);

  std::atomic<bool> unregistered{false};
  std::thread leaver([&] { unregistered.store(registry.UnregisterSocket(0)); });
  // The reference is still usable however far the other thread has got.
  EXPECT_EQ(moved.get(), static_cast<CCommFrameSender*>(&socket));
  // Holds whether the thread has not started yet or is already waiting inside UnregisterSocket.
  EXPECT_FALSE(unregistered.load());
  // Dropped before the join, because the thread waits for exactly this reference and the reverse
  // order would hang.
  moved.Reset();
  leaver.join();
  EXPECT_TRUE(unregistered.load());
  EXPECT_FALSE(registry.FindSocket(0));
}

}  // namespace
