#pragma once
// The data server's database interfaces on loopback, for the tests of the
// database-level switch and for the benchmarks: a listening socket on a
// port of 127.0.0.1 that the system chooses, whose incoming router queues
// every request on the database interface its header's database id names
// (an unknown id is answered "not handled"), database interfaces opened on
// fresh copies of the standard fixture database (CStandardFixtureDatabase,
// built once per process), a recording server object, and a client that
// sends a request and waits for its reply.
//
// CTestDatabaseInterface lets a test put its own handler into any slot of
// the dispatch table; CTestDatabaseHandlers are the handlers tests and
// benchmarks share:
//
// Echo (any slot): reads its request through the bounded reader,
//   +0 int64 value, +8 text, then (the text's record span after it) int32
//   value; answers type + 1:
//   offset   size   field
//   0        4      result: 0 read, 1 the request was unusable
//   4        8      the int64 (-1 on failure)
//   12       4      the int32 (0 on failure)
//   16       T      the text (empty on failure), zero up to the end
// CreateProject (any slot): +0 int64 parent project (-1: a root), +8 text
//   name; needs the write pair on the parent (the database's write right for
//   a root) and a name the name rule allows; creates the project and answers
//   type + 1 through the durable path: +0 int32 result (0 created, 1 failed,
//   2 no rights), +4 int64 the new id (-1 on failure).
// Gate (any slot): signals entered, waits for release, then answers a
//   status reply 7 (done).
//
// Thread safety: the harness is built, filled and destroyed by the test's
// thread; clients may send from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "foundation/CoreString.h"
#include "platform/Event.h"
#include "support/RecordingDataServerInterface.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"
#include "transport/CommTransactionContextManager.h"

class CCommFrameSender;
class CCommSocketClient;
class CCommTransactionContext;

class CTestDatabaseInterface : public CDataServerDatabaseInterface {
 public:
  using Handler = std::function<bool(CTestDatabaseInterface& database, CCommTransactionContext* context)>;

  explicit CTestDatabaseInterface(std::unique_ptr<CDataServerDatabaseFlushTimer> flushTimer = nullptr);
  // ShutDownDatabase first: the router thread calls RunHandler.
  ~CTestDatabaseInterface() override;

  // handler answers the requests of slot from now on (null: the built
  // handler again).
  void InstallHandler(EDataServerDatabaseHandler slot, Handler handler);
  void InstallHandlerInEverySlot(const Handler& handler);

  // The switch, for tests that hand it a context themselves.
  using CDataServerDatabaseInterface::ProcessTransaction;
  // The handler the system has in slot, whatever is installed there; for a
  // handler installed in another slot that hands a request on to it.
  [[nodiscard]] bool RunBuiltHandler(EDataServerDatabaseHandler slot, CCommTransactionContext* context) {
    return CDataServerDatabaseInterface::RunHandler(slot, context);
  }

 protected:
  [[nodiscard]] bool RunHandler(EDataServerDatabaseHandler slot, CCommTransactionContext* context) override;

 private:
  std::mutex m_mutex;
  std::array<Handler, static_cast<size_t>(EDataServerDatabaseHandler::kCount)> m_handlers;
};

class CTestDatabaseHandlers {
 public:
  [[nodiscard]] static CTestDatabaseInterface::Handler Echo();
  [[nodiscard]] static CTestDatabaseInterface::Handler CreateProject();
  // REQUIRES: both events outlive the handler.
  [[nodiscard]] static CTestDatabaseInterface::Handler Gate(CPlatformEvent& entered, CPlatformEvent& release);
};

// Request payloads field by field, as the handlers read them.
class CTestPayload {
 public:
  CTestPayload& Int32(int32_t value);
  CTestPayload& Int64(int64_t value);
  CTestPayload& Byte(uint8_t value);
  // A text record: count, width flag, the characters, a terminator, and
  // zero up to its record span (8 + n narrow, 8 + 2n wide), where the next
  // field starts.
  CTestPayload& Text(const std::string& narrow);
  CTestPayload& WideText(const std::u16string& wide);
  [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

// The payload of a check-in (160) of a new version with a full copy of
// contents and comment: the fields the handler reads, then the contents at
// +66 + T(comment), where T(comment) = n + 9 is the comment's reserved size.
[[nodiscard]] std::vector<uint8_t> CheckInTestPayload(int64_t projectId, int64_t fileId,
                                                      const std::vector<uint8_t>& contents, const std::string& comment);

// A reply as the client received it.
struct CTestReply {
  // The transaction id the request went under.
  int64_t requestTransactionId = -1;
  std::vector<uint8_t> frame;
  // The payload the server sent (the plain length of an encoded frame).
  std::vector<uint8_t> payload;

  [[nodiscard]] int32_t Type() const;
  [[nodiscard]] int64_t TransactionId() const;
  [[nodiscard]] int64_t DatabaseId() const;
  [[nodiscard]] int64_t UserId() const;
  [[nodiscard]] bool IsReply() const;
  // Takes a received frame of length bytes: the frame as it is and the
  // payload the peer sent (CDataServerRequestReader::ForRequest).
  void Assign(const uint8_t* received, int32_t length);
  // Payload fields; 0 when the payload is too short.
  [[nodiscard]] int32_t Int32At(size_t offset) const;
  [[nodiscard]] int64_t Int64At(size_t offset) const;
};

class CDatabaseServerHarness {
 public:
  CDatabaseServerHarness();
  // The listener goes first, then the databases, then the manager.
  ~CDatabaseServerHarness();

  CDatabaseServerHarness(const CDatabaseServerHarness&) = delete;
  CDatabaseServerHarness& operator=(const CDatabaseServerHarness&) = delete;

  // The server object's data folder, the context manager and the listener;
  // false when any fails.
  [[nodiscard]] bool Start();
  [[nodiscard]] int32_t GetPort() const;

  // A database interface on a new copy of the fixture database: wired to
  // the server object, opened, given an id of its own, started and routed.
  // Null, with *problem, when any step fails.
  CTestDatabaseInterface* AddFixtureDatabase(std::string* problem,
                                             std::unique_ptr<CDataServerDatabaseFlushTimer> flushTimer = nullptr);
  // The folder of the database added index-th.
  [[nodiscard]] const std::string& GetDatabaseFolder(size_t index) const;

  [[nodiscard]] CRecordingDataServerInterface& GetServer() { return m_server; }
  [[nodiscard]] CCommTransactionContextManager& GetContextManager() { return m_manager; }

  // The fixture database as built (its records' names and ids).
  [[nodiscard]] static const CStandardFixtureDatabase& GetFixture();
  // Copies the fixture database's files into folder; false with *problem.
  [[nodiscard]] static bool CopyFixture(const std::string& folder, std::string* problem);

 private:
  class Router;
  class Listener;

  CTemporaryFolder m_dataFolder{"ds-data"};
  CRecordingDataServerInterface m_server;
  CCommTransactionContextManager m_manager;
  std::unique_ptr<Router> m_router;
  std::unique_ptr<Listener> m_listener;
  std::vector<std::unique_ptr<CTemporaryFolder>> m_folders;
  std::vector<std::unique_ptr<CTestDatabaseInterface>> m_databases;
};

class CDatabaseTestClient {
 public:
  CDatabaseTestClient();
  ~CDatabaseTestClient();

  CDatabaseTestClient(const CDatabaseTestClient&) = delete;
  CDatabaseTestClient& operator=(const CDatabaseTestClient&) = delete;

  // Connects to port of 127.0.0.1 with the transport's handshake.
  [[nodiscard]] bool Connect(int32_t port);
  // A request of type for databaseId from userId with payload, encoded or
  // not, and its reply into *reply. False when no reply came.
  [[nodiscard]] bool Exchange(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                              CTestReply* reply, bool encoded = true);
  // The same over any connection bound to manager.
  [[nodiscard]] static bool ExchangeOver(CCommTransactionContextManager& manager, CCommFrameSender& socket,
                                         int32_t type, int64_t databaseId, int64_t userId,
                                         const std::vector<uint8_t>& payload, CTestReply* reply, bool encoded);

 private:
  CCommTransactionContextManager m_manager;
  std::unique_ptr<CCommSocketClient> m_socket;
};
