#include "platform/SocketWaiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "SocketTestSupport.h"
#include "platform/Thread.h"

namespace {

// What the transport's event loop selects: read, accept, connect and close.
constexpr uint32_t kLoopEvents =
    kPlatformNetworkRead | kPlatformNetworkAccept | kPlatformNetworkConnect | kPlatformNetworkClose;

// Bounds waits for events that are on their way; never meant to pass.
constexpr uint32_t kBoundMs = 5000;

// A waiter with verbs: wait for the next event and take it.
class PlatformSocketWaiterTest : public ::testing::Test {
 protected:
  // Waits for a pending event and takes it.
  PlatformNetworkEvent Next() {
    EXPECT_EQ(m_waiter.Wait(kBoundMs), PlatformNetworkWait::kSignalled);
    return TakeNow();
  }
  PlatformNetworkEvent TakeNow() {
    PlatformNetworkEvent event;
    EXPECT_EQ(m_waiter.NextEvent(&event), kSocketErrorNone);
    return event;
  }
  void ExpectNothingPending() {
    EXPECT_EQ(m_waiter.Wait(0), PlatformNetworkWait::kTimedOut);
    EXPECT_EQ(TakeNow().event, 0u);
  }

  CPlatformSocketWaiter m_waiter;
};

TEST_F(PlatformSocketWaiterTest, ReadAndClosePendingTogetherReportReadUntilDrainedThenClose) {
  CPlatformSocket client;
  CPlatformSocket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
  ASSERT_EQ(client.SendAll("hello world", 11), kSocketErrorNone);
  client.Close();
  // With close alone selected, the wait ends once the peer's close is here,
  // and the bytes sent before it are here too.
  ASSERT_TRUE(m_waiter.IsValid());
  ASSERT_EQ(m_waiter.Select(server, kPlatformNetworkClose), kSocketErrorNone);
  ASSERT_EQ(m_waiter.Wait(kBoundMs), PlatformNetworkWait::kSignalled);

  ASSERT_EQ(m_waiter.Select(server, kLoopEvents), kSocketErrorNone);
  PlatformNetworkEvent event = TakeNow();
  EXPECT_EQ(event.event, kPlatformNetworkRead);
  EXPECT_EQ(event.error, kSocketErrorNone);
  char buffer[16] = {};
  size_t count = 0;
  ASSERT_EQ(server.Receive(buffer, 5, &count), kSocketErrorNone);
  ASSERT_EQ(count, 5u);
  // Bytes left after the handler: the read is reported again.
  EXPECT_EQ(Next().event, kPlatformNetworkRead);
  ASSERT_EQ(server.Receive(buffer + 5, sizeof(buffer) - 5, &count), kSocketErrorNone);
  EXPECT_EQ(std::string(buffer, 5 + count), "hello world");

  event = Next();
  EXPECT_EQ(event.event, kPlatformNetworkClose);
  EXPECT_EQ(event.error, kSocketErrorNone);
  // The close is reported once, and the ended stream does not keep the
  // wait busy.
  ExpectNothingPending();
}

TEST_F(PlatformSocketWaiterTest, AWakeEndsAWaitAtOnceAndStaysUntilTaken) {
  CPlatformSocket client;
  CPlatformSocket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
  ASSERT_EQ(m_waiter.Select(server, kLoopEvents), kSocketErrorNone);

  CPlatformEvent waiting(true, false);
  std::atomic<PlatformNetworkWait> result{PlatformNetworkWait::kFailed};
  CPlatformThread thread;
  ASSERT_TRUE(thread.Start([&] {
    waiting.Set();
    result.store(m_waiter.Wait(kPlatformInfinite));
  }));
  ASSERT_TRUE(waiting.Wait(kPlatformInfinite));
  m_waiter.Wake();
  ASSERT_TRUE(thread.Join());
  EXPECT_EQ(result.load(), PlatformNetworkWait::kWoken);

  EXPECT_EQ(m_waiter.Wait(0), PlatformNetworkWait::kWoken);
  EXPECT_EQ(TakeNow().event, 0u);
  EXPECT_EQ(m_waiter.Wait(0), PlatformNetworkWait::kTimedOut);

  // A pending network event outranks a wake.
  ASSERT_EQ(client.SendAll("x", 1), kSocketErrorNone);
  ASSERT_EQ(m_waiter.Wait(kBoundMs), PlatformNetworkWait::kSignalled);
  m_waiter.Wake();
  EXPECT_EQ(m_waiter.Wait(0), PlatformNetworkWait::kSignalled);
  EXPECT_EQ(TakeNow().event, kPlatformNetworkRead);
}

TEST_F(PlatformSocketWaiterTest, NonBlockingConnectToAClosedPortReportsRefusedAndNothingElse) {
  CPlatformSocket holder;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(ReserveClosedPort(&holder, &port));
  CPlatformSocket client;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &client), kSocketErrorNone);
  ASSERT_EQ(m_waiter.Select(client, kLoopEvents | kPlatformNetworkWrite), kSocketErrorNone);

  const int32_t started = client.Connect(Loopback(port));
  if (started != kWsaEConnRefused) {
    ASSERT_EQ(started, kWsaEWouldBlock);
    const PlatformNetworkEvent event = Next();
    EXPECT_EQ(event.event, kPlatformNetworkConnect);
    EXPECT_EQ(event.error, kWsaEConnRefused);
  }
  // A connection that never was has no close and cannot write.
  ExpectNothingPending();
}

TEST_F(PlatformSocketWaiterTest, ConnectAcceptAndWriteAreEachReportedOnce) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  CPlatformSocketWaiter listenerWaiter;
  ASSERT_EQ(listenerWaiter.Select(listener, kLoopEvents), kSocketErrorNone);

  CPlatformSocket client;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &client), kSocketErrorNone);
  ASSERT_EQ(m_waiter.Select(client, kLoopEvents | kPlatformNetworkWrite), kSocketErrorNone);
  const int32_t started = client.Connect(Loopback(listener.GetLocalPort()));
  ASSERT_TRUE(started == kWsaEWouldBlock || started == kSocketErrorNone) << started;
  PlatformNetworkEvent event = Next();
  EXPECT_EQ(event.event, kPlatformNetworkConnect);
  EXPECT_EQ(event.error, kSocketErrorNone);
  // The write that follows a connection comes once; a send that did not
  // have to wait brings no other.
  EXPECT_EQ(Next().event, kPlatformNetworkWrite);
  ExpectNothingPending();
  ASSERT_EQ(client.SendAll("x", 1), kSocketErrorNone);
  ExpectNothingPending();

  ASSERT_EQ(listenerWaiter.Wait(kBoundMs), PlatformNetworkWait::kSignalled);
  ASSERT_EQ(listenerWaiter.NextEvent(&event), kSocketErrorNone);
  EXPECT_EQ(event.event, kPlatformNetworkAccept);
  EXPECT_EQ(event.error, kSocketErrorNone);
  CPlatformSocket accepted;
  PlatformIPv4SocketAddress peer;
  ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
  EXPECT_EQ(peer.port, client.GetLocalPort());
  ASSERT_EQ(listenerWaiter.NextEvent(&event), kSocketErrorNone);
  EXPECT_EQ(event.event, 0u);
}

TEST_F(PlatformSocketWaiterTest, AResetIsACloseWithItsErrorAndLaterSendsFailWithoutSigpipe) {
  CPlatformSocket client;
  CPlatformSocket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
  ASSERT_EQ(m_waiter.Select(client, kLoopEvents), kSocketErrorNone);
  CPlatformSocketWaiter serverWaiter;
  ASSERT_EQ(serverWaiter.Select(server, kPlatformNetworkRead), kSocketErrorNone);

  // Closing with unread bytes resets the connection instead of closing it.
  ASSERT_EQ(client.SendAll("unread", 6), kSocketErrorNone);
  ASSERT_EQ(serverWaiter.Wait(kBoundMs), PlatformNetworkWait::kSignalled);
  server.Close();

  const PlatformNetworkEvent event = Next();
  EXPECT_EQ(event.event, kPlatformNetworkClose);
  EXPECT_EQ(event.error, kWsaEConnReset);
  // SIGPIPE would end the test program here.
  EXPECT_NE(client.SendAll("more", 4), kSocketErrorNone);
  EXPECT_NE(client.SendAll("more", 4), kSocketErrorNone);
  ExpectNothingPending();
}

TEST_F(PlatformSocketWaiterTest, SocketsThatCannotReportAnythingDoNotEndTheWait) {
  // Regression: an unconnected TCP socket polls as hung up; it must not
  // pass for a close or a finished connect.
  CPlatformSocket fresh;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &fresh), kSocketErrorNone);
  ASSERT_EQ(m_waiter.Select(fresh, kLoopEvents | kPlatformNetworkWrite | kPlatformNetworkOutOfBand),
            kSocketErrorNone);
  ExpectNothingPending();

  // Read alone selected: the peer's close is not a read.
  CPlatformSocket client;
  CPlatformSocket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
  ASSERT_EQ(m_waiter.Select(server, kPlatformNetworkClose), kSocketErrorNone);
  client.Close();
  ASSERT_EQ(m_waiter.Wait(kBoundMs), PlatformNetworkWait::kSignalled);
  ASSERT_EQ(m_waiter.Select(server, kPlatformNetworkRead), kSocketErrorNone);
  ExpectNothingPending();

  // A closed socket is no longer watched.
  server.Close();
  PlatformNetworkEvent event{7, 7};
  EXPECT_EQ(m_waiter.NextEvent(&event), kWsaENotSock);
  EXPECT_EQ(event.event, 0u);
  EXPECT_EQ(m_waiter.Wait(0), PlatformNetworkWait::kTimedOut);
}

TEST_F(PlatformSocketWaiterTest, SelectRefusesUnknownEventsAndEmptySockets) {
  CPlatformSocket empty;
  EXPECT_EQ(m_waiter.Select(empty, kPlatformNetworkRead), kWsaENotSock);
  CPlatformSocket socket;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &socket), kSocketErrorNone);
  EXPECT_EQ(m_waiter.Select(socket, 64), kWsaEInval);
  PlatformNetworkEvent event;
  EXPECT_EQ(m_waiter.NextEvent(&event), kWsaENotSock);
}

TEST_F(PlatformSocketWaiterTest, ADatagramIsARead) {
  CPlatformSocket sender;
  CPlatformSocket receiver;
  for (CPlatformSocket* socket : {&sender, &receiver}) {
    ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kUdp, socket), kSocketErrorNone);
    ASSERT_EQ(socket->Bind(Loopback(0)), kSocketErrorNone);
  }
  ASSERT_EQ(m_waiter.Select(receiver, kLoopEvents), kSocketErrorNone);
  ExpectNothingPending();
  ASSERT_EQ(sender.SendTo("tick", 4, Loopback(receiver.GetLocalPort())), kSocketErrorNone);
  EXPECT_EQ(Next().event, kPlatformNetworkRead);
  char buffer[8] = {};
  size_t count = 0;
  PlatformIPv4SocketAddress from;
  ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof(buffer), 0, &count, &from), kSocketErrorNone);
  EXPECT_EQ(std::string(buffer, count), "tick");
  ExpectNothingPending();
}

}  // namespace
