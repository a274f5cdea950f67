#pragma once
// Loopback sockets for the socket and waiter tests: a listener on a free
// port of 127.0.0.1, a connected pair, and a port where nobody listens.

#include <gtest/gtest.h>

#include "platform/Socket.h"

inline constexpr uint32_t kLoopback = 0x7F000001;

inline PlatformIPv4SocketAddress Loopback(uint16_t port) { return PlatformIPv4SocketAddress{kLoopback, port}; }

// A listener bound to a free port of 127.0.0.1.
inline void OpenListener(CPlatformSocket* listener) {
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, listener), kSocketErrorNone);
  ASSERT_EQ(listener->SetReuseAddress(true), kSocketErrorNone);
  ASSERT_EQ(listener->Bind(Loopback(0)), kSocketErrorNone);
  ASSERT_NE(listener->GetLocalPort(), 0);
  ASSERT_EQ(listener->Listen(), kSocketErrorNone);
}

// A port of 127.0.0.1 that refuses connections: *holder keeps it bound
// without listening, so no other test can take it meanwhile.
inline void ReserveClosedPort(CPlatformSocket* holder, uint16_t* port) {
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, holder), kSocketErrorNone);
  ASSERT_EQ(holder->Bind(Loopback(0)), kSocketErrorNone);
  *port = holder->GetLocalPort();
  ASSERT_NE(*port, 0);
}

// A blocking client connected to a blocking accepted server end.
inline void ConnectPair(CPlatformSocket* client, CPlatformSocket* server) {
  CPlatformSocket listener;
  ASSERT_NO_FATAL_FAILURE(OpenListener(&listener));
  ASSERT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, client), kSocketErrorNone);
  ASSERT_EQ(client->Connect(Loopback(listener.GetLocalPort())), kSocketErrorNone);
  PlatformIPv4SocketAddress peer;
  ASSERT_EQ(listener.Accept(server, &peer), kSocketErrorNone);
}
