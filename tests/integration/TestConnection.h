#pragma once
// CTestConnection: one connection of a test to a server on 127.0.0.1, of a
// given socket kind (the client link, the administration link, a
// connection point server's central link), with the
// transport's handshake: requests with chosen header ids, encoded or not,
// and the wait for the server to close the connection. CTestClient and
// CTestAdministrator build their verbs on it. Requests the server sends on
// the connection are recorded and released unanswered.
//
// Every wait is bounded by kDefaultWaitMs, a bound for a server that has
// failed, never a measure of anything; a wait ends early when the
// connection goes.
//
// Thread safety: requests may be sent from several threads at once;
// Connect and Close by one thread.

#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/Event.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommTransactionContextManager.h"

class CCommSocket;

enum class ETestSocketKind : int32_t {
  kClient = 1,         // CCommSocketClient, the connection point server's clients
  kAdministrator = 0,  // CCommSocketAdmin, the central server's administrators
  kCentralLink = 3,    // CCommSocketCentralServer, a connection point server's link
};

class CTestConnection {
 public:
  static constexpr uint64_t kDefaultWaitMs = 120000;

  explicit CTestConnection(ETestSocketKind kind);
  ~CTestConnection();

  CTestConnection(const CTestConnection&) = delete;
  CTestConnection& operator=(const CTestConnection&) = delete;

  // Connects (again) to port of 127.0.0.1; true when connected and
  // authenticated.
  [[nodiscard]] bool Connect(int32_t port);
  // The loopback address (host order, 127.x.y.z) later connections come
  // from, so that a test can play peers at several addresses; 0: the
  // system's choice.
  void SetSourceAddress(uint32_t address);
  void Close();
  [[nodiscard]] bool IsConnected() const;
  // Waits until the connection has closed (by either side); false when it
  // is still open after the bound.
  [[nodiscard]] bool WaitForClosed();

  // A request of type with the header's database and user ids and its
  // reply into *reply; false (reply empty) when no reply came.
  [[nodiscard]] bool Exchange(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                              CTestReply* reply, bool encoded = true);
  // A whole frame as the test built it (header included; the transport
  // still numbers, seals and, by its encrypt flag, encodes it), sent
  // without waiting: for frames the server must drop.
  [[nodiscard]] bool SendRawRequest(const std::vector<uint8_t>& frame);

  // The requests the server sent on the connection, in order, header and
  // payload as received.
  [[nodiscard]] std::vector<CTestReply> GetReceivedRequests();
  // Waits until count requests have arrived in all; false after the bound.
  [[nodiscard]] bool WaitForReceivedRequests(size_t count);

 private:
  class Socket;

  CCommTransactionContextManager m_manager;
  std::unique_ptr<Socket> m_socket;
};
