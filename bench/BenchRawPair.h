#pragma once
// CBenchRawPair: raw TCP on 127.0.0.1 between a client socket and a server
// thread of its own, the anchor the transport and client benchmarks set
// their frames beside: the server answers each request of requestSize
// bytes with replySize bytes.
//
// Thread safety: RoundTrip on one thread; the server thread is the pair's.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/Socket.h"

class CBenchRawPair {
 public:
  static constexpr uint32_t kLoopback = 0x7F000001;

  CBenchRawPair(size_t requestSize, size_t replySize) : m_request(requestSize), m_reply(replySize) {
    CPlatformSocket listener;
    if (CPlatformSocket::Create(PlatformSocketType::kTcp, &listener) != kSocketErrorNone ||
        listener.Bind(PlatformIPv4SocketAddress{kLoopback, 0}) != kSocketErrorNone ||
        listener.Listen() != kSocketErrorNone ||
        CPlatformSocket::Create(PlatformSocketType::kTcp, &m_client) != kSocketErrorNone ||
        m_client.Connect(PlatformIPv4SocketAddress{kLoopback, listener.GetLocalPort()}) != kSocketErrorNone) {
      Die("no raw connection");
    }
    PlatformIPv4SocketAddress peer;
    if (listener.Accept(&m_server, &peer) != kSocketErrorNone) Die("no raw accept");
    m_thread = std::thread([this] {
      std::vector<uint8_t> in(m_request.size());
      while (ReceiveExactly(m_server, in.data(), in.size()) &&
             m_server.SendAll(m_reply.data(), m_reply.size()) == kSocketErrorNone) {
      }
    });
  }
  ~CBenchRawPair() {
    m_client.Shutdown(PlatformShutdownHow::kSend);
    m_thread.join();
  }
  CBenchRawPair(const CBenchRawPair&) = delete;
  CBenchRawPair& operator=(const CBenchRawPair&) = delete;

  void RoundTrip() {
    if (m_client.SendAll(m_request.data(), m_request.size()) != kSocketErrorNone ||
        !ReceiveExactly(m_client, m_reply.data(), m_reply.size())) {
      Die("raw round trip failed");
    }
  }

 private:
  [[noreturn]] static void Die(const char* what) {
    std::fprintf(stderr, "raw pair: %s\n", what);
    std::abort();
  }
  static bool ReceiveExactly(CPlatformSocket& socket, uint8_t* buffer, size_t size) {
    while (size > 0) {
      size_t received = 0;
      if (socket.Receive(buffer, size, &received) != kSocketErrorNone || received == 0) return false;
      buffer += received;
      size -= received;
    }
    return true;
  }

  std::vector<uint8_t> m_request;
  std::vector<uint8_t> m_reply;
  CPlatformSocket m_client;
  CPlatformSocket m_server;
  std::thread m_thread;
};

// The pair as a benchmark: round trips of range(0) request and range(1)
// reply bytes.
inline void RunRawPingPong(benchmark::State& state) {
  CBenchRawPair pair(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) pair.RoundTrip();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) + state.range(1)));
}

// A stream of size bytes, each answered by 4.
inline void RunRawStream(benchmark::State& state, int64_t size) {
  CBenchRawPair pair(static_cast<size_t>(size), 4);
  for (auto _ : state) pair.RoundTrip();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
