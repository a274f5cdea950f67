#pragma once
// CLoopbackEchoServer: a transport server on 127.0.0.1 that answers the echo
// transactions (EchoTransaction.h) on every connection it accepts, after
// the connection's handshake; any other request gets the "not handled"
// reply. The integration test runs it in a program of its own
// (qv_echo_server), the benchmarks in their own process.
//
// Threads: the listener's, each accepted connection's, and one router
// thread that answers the requests of all connections one after another.
//
// Thread safety: Start and Stop by the owner; the counts may be read on
// any thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "transport/CommTransactionContextManager.h"

class CLoopbackEchoServer {
 public:
  CLoopbackEchoServer();
  // Stops first.
  ~CLoopbackEchoServer();

  CLoopbackEchoServer(const CLoopbackEchoServer&) = delete;
  CLoopbackEchoServer& operator=(const CLoopbackEchoServer&) = delete;

  // Listens on a port of 127.0.0.1 that the system chooses. False when the
  // router, the ageing timer or the listen cannot start (nothing then
  // runs). REQUIRES: not started.
  [[nodiscard]] bool Start();
  // The port listened on; 0 before Start.
  [[nodiscard]] int32_t GetPort() const;
  // Closes every connection and the listener, then stops the router.
  void Stop();

  // Connections running now.
  [[nodiscard]] int32_t GetConnectionCount() const;
  // Echo requests answered; requests answered "not handled".
  [[nodiscard]] int64_t GetAnsweredCount() const { return m_answered.load(); }
  [[nodiscard]] int64_t GetRefusedCount() const { return m_refused.load(); }

 private:
  class Router;
  class Listener;

  CCommTransactionContextManager m_manager;
  std::atomic<int64_t> m_answered{0};
  std::atomic<int64_t> m_refused{0};
  std::unique_ptr<Router> m_router;
  std::unique_ptr<Listener> m_listener;
};
