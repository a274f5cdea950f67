#pragma once
// CScriptedPeer: a server that a test scripts, for peers that must
// misbehave and for servers a test stands in for. It listens on
// a port of 127.0.0.1 that the system chooses, with the connection class of
// the link it stands in for (CCommSocketCentralServer's 3 for a central
// server, CCommSocketDataServer's 2 for a data server, CCommSocketClient's 1
// for a connection point server), runs the transport's handshake with every
// connection, records every request it receives, and answers each request
// type as the test told it: with a given frame, with a frame a callback
// builds from the request, or not at all (the default). It can also send
// requests of its own to a connection, and drop its connections.
//
// Typical use (a central server that accepts the log-in 9 with a fixed
// reply):
//   CScriptedPeer central(CCommSocketCentralServer::kConnectionClass);
//   ASSERT_TRUE(central.Start());
//   central.Answer(9, {10, CTestPayload().Int32(0).Int32(5).Int32(0).Text("").Bytes()});
//   ... the program under test connects to central.GetPort() ...
//   ASSERT_TRUE(central.WaitForRequests(9, 1));
//
// Answers run on the receiving connection's own thread, one request after
// another; a callback must not wait for anything that connection delivers.
//
// Thread safety: scripting, waiting and reading the records may be done on
// any thread; Start and Stop by the owning test thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContextManager.h"

// A reply the peer sends: its type, its payload, and whether the transport
// encodes it (the encrypt flag); the ids come from the request.
struct CScriptedAnswer {
  int32_t type = 0;
  std::vector<uint8_t> payload;
  bool encoded = true;
};

// A request as the peer received it: the connection's number in the peer's
// registry, and the frame with its payload (decoded).
struct CScriptedRequest {
  int32_t connection = -1;
  CTestReply frame;
};

class CScriptedPeer {
 public:
  // Builds the answer to a request; std::nullopt answers nothing.
  using AnswerBuilder = std::function<std::optional<CScriptedAnswer>(const CScriptedRequest& request)>;

  // A bound for a program that has failed, never a measure of anything.
  static constexpr uint64_t kDefaultWaitMs = 60000;

  explicit CScriptedPeer(int32_t connectionClass);
  // Stops first: no connection thread runs into a script afterwards.
  ~CScriptedPeer();

  CScriptedPeer(const CScriptedPeer&) = delete;
  CScriptedPeer& operator=(const CScriptedPeer&) = delete;

  // Listens on port (0: the system chooses) of 127.0.0.1; true when it
  // listens. A stopped peer may start again, on its old port too.
  [[nodiscard]] bool Start(int32_t port = 0);
  // Closes the listener and every connection.
  void Stop();
  [[nodiscard]] int32_t GetPort() const;
  // The version its handshake replies name (the transport's own by
  // default): another one stands in for a server of another version,
  // which the connecting side refuses.
  void SetHandshakeVersion(int32_t version) { m_handshakeVersion.store(version); }
  [[nodiscard]] int32_t GetHandshakeVersion() const { return m_handshakeVersion.load(); }

  // --- scripts (each replaces the one before for that type) --------------------------
  void Answer(int32_t requestType, CScriptedAnswer answer);
  void AnswerBy(int32_t requestType, AnswerBuilder builder);
  // A status reply 7 with status.
  void AnswerStatus(int32_t requestType, uint8_t status);
  // Recorded and left unanswered, as every type without a script.
  void AnswerNothing(int32_t requestType);

  // --- what arrived -----------------------------------------------------------------------
  [[nodiscard]] std::vector<CScriptedRequest> GetRequests() const;
  // The requests of one type, in order.
  [[nodiscard]] std::vector<CScriptedRequest> GetRequests(int32_t requestType) const;
  [[nodiscard]] size_t CountRequests(int32_t requestType) const;
  // Waits until count requests of requestType have come in all; false
  // after the bound.
  [[nodiscard]] bool WaitForRequests(int32_t requestType, size_t count, uint64_t waitMs = kDefaultWaitMs);
  void ClearRequests();
  // True once the request the sender sent under transactionId (the id its
  // frame carries) has come in and been left unanswered.
  [[nodiscard]] bool WasLeftUnanswered(int64_t transactionId) const;

  // --- connections --------------------------------------------------------------------------
  // Connections whose handshake completed and that have not ended, oldest
  // first.
  [[nodiscard]] std::vector<int32_t> GetConnections() const;
  // Connections that ever completed the handshake.
  [[nodiscard]] size_t GetConnectionsMade() const;
  // Waits until count connections have completed the handshake in all, or
  // until no connection is open (count 0 then); false after the bound.
  [[nodiscard]] bool WaitForConnectionsMade(size_t count, uint64_t waitMs = kDefaultWaitMs);
  [[nodiscard]] bool WaitForNoConnection(uint64_t waitMs = kDefaultWaitMs);
  // Closes every connection; the listener goes on listening.
  void CloseConnections();

  // A request of type with the header's database and user ids on
  // connection (-1: the newest) and its reply into *reply; false when no
  // reply came within the bound.
  [[nodiscard]] bool Send(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                          CTestReply* reply, int32_t connection = -1);
  // A request that waits for nothing (a notification).
  [[nodiscard]] bool Notify(int32_t type, const std::vector<uint8_t>& payload, int32_t connection = -1);

 private:
  class Accepted;
  class Listener;
  class Receiver;

  void OnRequest(CCommTransactionContext* context);
  void OnConnectionMade(int32_t connection);
  void OnConnectionEnded(int32_t connection);
  [[nodiscard]] int32_t PickConnection(int32_t connection) const;

  const int32_t m_connectionClass;
  std::atomic<int32_t> m_handshakeVersion{kCommProtocolVersion};
  CCommTransactionContextManager m_manager;
  bool m_managerStarted = false;
  std::unique_ptr<Receiver> m_receiver;
  std::unique_ptr<Listener> m_listener;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int32_t, AnswerBuilder> m_scripts;
  std::vector<CScriptedRequest> m_requests;
  std::set<int64_t> m_unanswered;
  std::vector<int32_t> m_connections;
  size_t m_connectionsMade = 0;
};
