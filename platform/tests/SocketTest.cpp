/*
 * Checks CPlatformSocket over loopback, from the error codes of an empty socket through listening,
 * accepting and streaming to datagrams. Calls return Winsock-style codes, and several tests also
 * read the last failure back through PlatformGetLastSocketError. For bulk data the test thread
 * sends a computed byte pattern while CPatternReader receives and checks it on a second thread.
 * Shutting down the sending side is what ends the reader, and its results are read only after it
 * has been joined.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "platform/SocketWaiter.h"
#include "platform/Thread.h"

namespace {

// The byte depends on the index alone, so the reader can compute what to expect without the sent
// data. The division keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
// index 256 gives 33536 + 1, which is 1 in the low byte. Data shifted by 256 bytes is thus
// noticed.
uint8_t PatternByte(size_t index) { return static_cast<uint8_t>((index * 131 + index / 251) & 0xFF); }

TEST(PlatformSocket, EveryCallOnAnEmptySocketGivesNotASocket) {
  CPlatformSocket socket;
  EXPECT_FALSE(socket.IsValid());
  EXPECT_EQ(socket.GetHandle(), -1);
  EXPECT_EQ(socket.GetLocalPort(), 0);
  uint8_t byte = 0;
  size_t count = 0;
  // Starts at 7, and the address below at port 2, to show that a failing call clears its outputs
  // instead of leaving old values.
  uint32_t available = 7;
  PlatformIPv4SocketAddress address{1, 2};
  CPlatformSocket accepted;
  EXPECT_EQ(socket.Bind(Loopback(0)), kWsaENotSock);
  EXPECT_EQ(socket.Listen(), kWsaENotSock);
  EXPECT_EQ(socket.Accept(&accepted, &address), kWsaENotSock);
  EXPECT_EQ(address.port, 0);
  EXPECT_EQ(socket.Connect(Loopback(2)), kWsaENotSock);
  EXPECT_EQ(socket.GetBytesAvailable(&available), kWsaENotSock);
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(socket.Receive(&byte, 1, &count), kWsaENotSock);
  EXPECT_EQ(socket.SendAll(&byte, 1), kWsaENotSock);
  EXPECT_EQ(socket.Shutdown(PlatformShutdownHow::kBoth), kWsaENotSock);
  EXPECT_EQ(socket.SetNoDelay(true), kWsaENotSock);
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaENotSock);
  // Closing an empty socket is allowed.
  socket.Close();
}

TEST(PlatformSocket, PortZeroTakesAFreePortThatNoSecondListenerGets) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  PlatformIPv4SocketAddress local;
  ASSERT_EQ(listener.GetLocalAddress(&local), kSocketErrorNone);
  EXPECT_EQ(local.address, kLoopback);
  EXPECT_EQ(local.port, listener.GetLocalPort());

  // Reusing the address is for restarting a listener, not for sharing it.
  CPlatformSocket second;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &second), kSocketErrorNone);
  ASSERT_EQ(second.SetReuseAddress(true), kSocketErrorNone);
  EXPECT_EQ(second.Bind(local), kWsaEAddrInUse);
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaEAddrInUse);
}

TEST(PlatformSocket, AcceptGivesThePeerAddressAndAMovableConnection) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  // Without this the first accept would block, as no client has connected yet.
  ASSERT_EQ(listener.SetNonBlocking(true), kSocketErrorNone);
  CPlatformSocket accepted;
  PlatformIPv4SocketAddress peer;
  EXPECT_EQ(listener.Accept(&accepted, &peer), kWsaEWouldBlock);
  EXPECT_FALSE(accepted.IsValid());

  CPlatformSocket client;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &client), kSocketErrorNone);
  ASSERT_EQ(client.SetNoDelay(true), kSocketErrorNone);
  // Completes although accept has not been called: the system finishes the handshake and queues
  // the connection at the listener.
  ASSERT_EQ(client.Connect(Loopback(listener.GetLocalPort())), kSocketErrorNone);
  PlatformIPv4SocketAddress clientLocal;
  ASSERT_EQ(client.GetLocalAddress(&clientLocal), kSocketErrorNone);
  PlatformIPv4SocketAddress clientPeer;
  ASSERT_EQ(client.GetPeerAddress(&clientPeer), kSocketErrorNone);
  EXPECT_EQ(clientPeer.address, kLoopback);
  EXPECT_EQ(clientPeer.port, listener.GetLocalPort());

  // The waiter's own time-out bounds the wait for the connection to queue.
  CPlatformSocketWaiter waiter;
  ASSERT_EQ(waiter.Select(listener, kPlatformNetworkAccept), kSocketErrorNone);
  ASSERT_EQ(waiter.Wait(5000), PlatformNetworkWait::kSignalled);
  ASSERT_EQ(listener.Accept(&accepted, &peer), kSocketErrorNone);
  // The peer seen by the listener is the client's own local end, port included.
  EXPECT_EQ(peer.address, clientLocal.address);
  EXPECT_EQ(peer.port, clientLocal.port);

  // The connection has one owner at a time: moving empties the source, and the traffic below must
  // run over the new object.
  CPlatformSocket moved(std::move(accepted));
  EXPECT_FALSE(accepted.IsValid());
  ASSERT_TRUE(moved.IsValid());
  ASSERT_EQ(client.SendAll("x", 1), kSocketErrorNone);
  char byte = 0;
  size_t count = 0;
  ASSERT_EQ(moved.Receive(&byte, 1, &count), kSocketErrorNone);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(byte, 'x');
}

TEST(PlatformSocket, BlockingConnectToAPortWithoutListenerIsRefused) {
  CPlatformSocket holder;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(ReserveClosedPort(&holder, &port));
  CPlatformSocket client;
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &client), kSocketErrorNone);
  EXPECT_EQ(client.Connect(Loopback(port)), kWsaEConnRefused);
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaEConnRefused);
}

TEST(PlatformSocket, BytesAvailableCountsWhatCameAndReceiveSeesTheOrderlyClose) {
  CPlatformSocket client;
  CPlatformSocket server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
  ASSERT_EQ(client.SendAll("hello", 5), kSocketErrorNone);
  ASSERT_EQ(client.Shutdown(PlatformShutdownHow::kSend), kSocketErrorNone);

  // A blocking receive waits for the bytes; what it did not take is counted.
  char buffer[8] = {};
  size_t count = 0;
  // Takes one of the five bytes, so the count that follows has to be 4.
  ASSERT_EQ(server.Receive(buffer, 1, &count), kSocketErrorNone);
  ASSERT_EQ(count, 1u);
  uint32_t available = 0;
  ASSERT_EQ(server.GetBytesAvailable(&available), kSocketErrorNone);
  EXPECT_EQ(available, 4u);
  ASSERT_EQ(server.Receive(buffer + 1, sizeof(buffer) - 1, &count), kSocketErrorNone);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // After the last byte, success with a count of zero means that the peer has shut down its
  // sending side.
  ASSERT_EQ(server.Receive(buffer, sizeof(buffer), &count), kSocketErrorNone);
  EXPECT_EQ(count, 0u);
  // Receiving into no space is refused, so success with a count of zero keeps its single meaning.
  EXPECT_EQ(server.Receive(buffer, 0, &count), kWsaEInval);
}

// A reader on its own thread that checks every byte against the pattern,
// either with blocking receives or driven by the waiter's events.
class CPatternReader {
 public:
  // The socket is borrowed: it has to stay alive and in place until Join returns.
  CPatternReader(CPlatformSocket* socket, bool useWaiter) : m_socket(socket), m_useWaiter(useWaiter) {}

  void Start() {
    ASSERT_TRUE(m_thread.Start([this] { m_useWaiter ? ReadWithWaiter() : ReadBlocking(); }));
  }
  [[nodiscard]] bool Join() { return m_thread.Join(); }

  // The reader thread writes these fields without a lock, so they may be read only after Join.
  size_t m_received = 0;
  size_t m_wrongBytes = 0;
  int32_t m_error = 0;
  bool m_sawOrderlyClose = false;
  bool m_timedOut = false;

 private:
  // Does one receive and returns whether to go on. A call that would block counts as going on,
  // with the error cleared; an error or a count of zero ends the reading.
  bool ReceiveSome() {
    size_t count = 0;
    m_error = m_socket->Receive(m_buffer.data(), m_buffer.size(), &count);
    if (m_error == kWsaEWouldBlock) {
      m_error = kSocketErrorNone;
      return true;
    }
    for (size_t i = 0; i < count; ++i) {
      // m_received is still the stream position of the buffer's first byte: with 1000 bytes
      // received before, buffer index 5 is compared with PatternByte(1005). It may only be
      // advanced after this loop.
      m_wrongBytes += m_buffer[i] != PatternByte(m_received + i) ? 1 : 0;
    }
    m_received += count;
    return m_error == kSocketErrorNone && count > 0;
  }

  void ReadBlocking() {
    while (ReceiveSome()) {
    }
    // The loop ends on an error or on a count of zero, so no error here means an orderly close.
    m_sawOrderlyClose = m_error == kSocketErrorNone;
  }

  // Waits, takes one event and does at most one receive for it. The close is taken from its event
  // and not from an empty read, so that event must not come before the remaining bytes have been
  // read, or the total falls short.
  void ReadWithWaiter() {
    CPlatformSocketWaiter waiter;
    m_error = waiter.Select(*m_socket, kPlatformNetworkRead | kPlatformNetworkClose);
    while (m_error == kSocketErrorNone) {
      // The five seconds bound each wait and not the whole transfer, so a slow run passes as long
      // as events keep coming.
      if (waiter.Wait(5000) != PlatformNetworkWait::kSignalled) {
        m_timedOut = true;
        return;
      }
      PlatformNetworkEvent event;
      m_error = waiter.NextEvent(&event);
      if (event.event == kPlatformNetworkClose) {
        m_sawOrderlyClose = event.error == kSocketErrorNone;
        return;
      }
      if (event.event == kPlatformNetworkRead && !ReceiveSome()) {
        return;
      }
    }
  }

  CPlatformSocket* m_socket;
  bool m_useWaiter;
  std::vector<uint8_t> m_buffer = std::vector<uint8_t>(256 * 1024);
  CPlatformThread m_thread;
};

TEST(PlatformSocket, SendOf25000000BytesArrivesIntact) {
  // With a buffer of 262144 bytes the reader needs at least 96 receives, so the pattern is checked
  // across many buffer borders.
  constexpr size_t kSize = 25000000;
  std::vector<uint8_t> data(kSize);
  for (size_t i = 0; i < kSize; ++i) {
    data[i] = PatternByte(i);
  }
  struct Case {
    const char* name;
    bool nonBlockingSender;
    bool readerUsesWaiter;
  };
  for (const Case& c : {Case{"blocking sender and reader", false, false},
                        Case{"non-blocking sender, reader on events", true, true}}) {
    SCOPED_TRACE(c.name);
    CPlatformSocket client;
    CPlatformSocket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
    // A non-blocking sender meets full socket buffers on the way. SendAll has to wait for room by
    // itself and must not return kWsaEWouldBlock.
    ASSERT_EQ(client.SetNonBlocking(c.nonBlockingSender), kSocketErrorNone);
    CPatternReader reader(&server, c.readerUsesWaiter);
    // Has to come before the send, which cannot finish unless someone empties the receiving end.
    reader.Start();
    size_t sent = 0;
    // A failure here does not leave the test, so the shutdown and the join still happen before the
    // sockets and the reader are destroyed.
    EXPECT_EQ(client.SendAll(data.data(), data.size(), &sent), kSocketErrorNone);
    EXPECT_EQ(sent, kSize);
    // Lets the reader finish. Without it a blocking reader would wait forever in the join below,
    // and one on events would run into its time-out.
    EXPECT_EQ(client.Shutdown(PlatformShutdownHow::kSend), kSocketErrorNone);
    ASSERT_TRUE(reader.Join());
    EXPECT_FALSE(reader.m_timedOut);
    EXPECT_EQ(reader.m_error, kSocketErrorNone);
    EXPECT_EQ(reader.m_received, kSize);
    EXPECT_EQ(reader.m_wrongBytes, 0u);
    EXPECT_TRUE(reader.m_sawOrderlyClose);
  }
}

TEST(PlatformSocket, ShutdownEndsASendThatWaitsForAPeerThatDoesNotRead) {
  // Far more than the send and receive buffers of both ends hold.
  const std::vector<uint8_t> data(64 * 1024 * 1024, 0x5A);
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    CPlatformSocket client;
    CPlatformSocket server;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(&client, &server));
    ASSERT_EQ(client.SetNonBlocking(nonBlocking), kSocketErrorNone);
    // Starts as success, so the check after the join passes only if the sender has stored an
    // error.
    std::atomic<int32_t> result{kSocketErrorNone};
    std::atomic<size_t> sent{0};
    CPlatformThread sender;
    // The thread uses the locals by reference and must be joined before this round of the loop
    // ends. The two rounds cover a send that blocks in the system and one where SendAll does the
    // waiting.
    ASSERT_TRUE(sender.Start([&] {
      size_t done = 0;
      result.store(client.SendAll(data.data(), data.size(), &done));
      sent.store(done);
    }));
    // Before or during the send: either way it must end with an error.
    EXPECT_EQ(client.Shutdown(PlatformShutdownHow::kBoth), kSocketErrorNone);
    ASSERT_TRUE(sender.Join());
    EXPECT_NE(result.load(), kSocketErrorNone);
    EXPECT_LT(sent.load(), data.size());
  }
}

TEST(PlatformSocket, UdpRoundTripAndAReceiveTimeOutWhenNothingComes) {
  CPlatformSocket first;
  CPlatformSocket second;
  for (CPlatformSocket* socket : {&first, &second}) {
    ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kUdp, socket), kSocketErrorNone);
    // Both ends are bound, so each has a port to be reached at and to be recognised by as a
    // sender.
    ASSERT_EQ(socket->Bind(Loopback(0)), kSocketErrorNone);
  }
  char buffer[64] = {};
  size_t count = 0;
  PlatformIPv4SocketAddress from;

  ASSERT_EQ(first.SendTo("ping", 4, Loopback(second.GetLocalPort())), kSocketErrorNone);
  ASSERT_EQ(second.ReceiveFrom(buffer, sizeof(buffer), 5000, &count, &from), kSocketErrorNone);
  EXPECT_EQ(std::string(buffer, count), "ping");
  EXPECT_EQ(from.address, kLoopback);
  EXPECT_EQ(from.port, first.GetLocalPort());

  // The answer goes to the address just received, which shows that it can be used as a destination
  // unchanged.
  ASSERT_EQ(second.SendTo("pong", 4, from), kSocketErrorNone);
  ASSERT_EQ(first.ReceiveFrom(buffer, sizeof(buffer), 5000, &count, &from), kSocketErrorNone);
  EXPECT_EQ(std::string(buffer, count), "pong");
  EXPECT_EQ(from.port, second.GetLocalPort());

  // Nothing is on its way: the time-out is meant to expire.
  EXPECT_EQ(first.ReceiveFrom(buffer, sizeof(buffer), 20, &count, &from), kWsaETimedOut);
  // The time-out clears the outputs: the count was 4 and the address that of the other socket.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(from.port, 0);
  EXPECT_EQ(PlatformGetLastSocketError(), kWsaETimedOut);

  // A datagram longer than the buffer is cut and said to be so.
  std::string longer(100, 'q');
  // The different first byte shows that the cut keeps the front of the datagram: "a" and nine
  // times "q".
  longer[0] = 'a';
  ASSERT_EQ(first.SendTo(longer.data(), longer.size(), Loopback(second.GetLocalPort())), kSocketErrorNone);
  ASSERT_EQ(second.ReceiveFrom(buffer, 10, 5000, &count, &from), kWsaEMsgSize);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(std::string(buffer, 10), longer.substr(0, 10));
  // The other 90 bytes went with the cut datagram. With a time-out of zero the call looks once and
  // finds nothing.
  EXPECT_EQ(second.ReceiveFrom(buffer, sizeof(buffer), 0, &count, &from), kWsaETimedOut);
}

}  // namespace
