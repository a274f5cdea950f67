#pragma once
// CLoopbackEchoClient: one connection to a CLoopbackEchoServer on
// 127.0.0.1 that sends echo transactions (EchoTransaction.h) and checks
// every reply. Many clients may share one context manager, as the
// connections of one program do. Used by the integration test, the test
// client program and the benchmarks (which also send through the socket
// directly).
//
// Thread safety: one thread uses a client at a time; clients sharing a
// manager may run on different threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCommSocket;
class CCommSocketClient;
class CCommTransactionContextManager;

class CLoopbackEchoClient {
 public:
  // REQUIRES: manager outlives the client.
  explicit CLoopbackEchoClient(CCommTransactionContextManager& manager);
  ~CLoopbackEchoClient();

  CLoopbackEchoClient(const CLoopbackEchoClient&) = delete;
  CLoopbackEchoClient& operator=(const CLoopbackEchoClient&) = delete;

  // Connects to port of 127.0.0.1 and authenticates; true when both
  // succeeded.
  [[nodiscard]] bool Connect(int32_t port);
  [[nodiscard]] bool IsAuthenticated() const;
  void Close();

  // One transaction of type with payload, encoded on the way or not, and
  // the check of its reply. False, with what went wrong in *error, when the
  // send or the wait failed or the reply is not the right one.
  // REQUIRES: error is not null.
  [[nodiscard]] bool Exchange(int32_t type, const std::vector<uint8_t>& payload, bool encoded, std::string* error);

  // The connection, for sends of the caller's own frames.
  [[nodiscard]] CCommSocket& GetSocket();

 private:
  CCommTransactionContextManager& m_manager;
  std::unique_ptr<CCommSocketClient> m_socket;
};
