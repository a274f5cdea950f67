#pragma once
// What the tests of the file, version, check-out and label transactions
// share: a data server on loopback holding a copy of the standard fixture
// database, users it knows with the rights a test gives them, and verbs
// that send one request and hand back its reply, so that each test reads
// as the client's exchange with the server.
//
// The backend (CEntityTestBackend) is the one place that knows how the
// server is run: the data server program (CTestDataServer) with a
// connection point in front of it (CTestConnectionPoint), or, for the tests
// that reach into the server's process (the file layer's fault hook, the
// database interface's counts, a router held while requests queue), the
// database interfaces of CDatabaseServerHarness with its client.
//
// Thread safety: a fixture is used by its test's thread; with kInProcess
// Send may be called from several threads at once.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"

class CCoreDBDataManager;

using Bytes = std::vector<uint8_t>;

// Who asks: full rights (kOwner, kOther), read only on the database
// (kReader), full on Alpha's tree and none elsewhere (kAlphaOnly). The
// fixture's own user, who made every record, and kUnknown are never
// announced.
inline constexpr int64_t kOwner = 7001;
inline constexpr int64_t kOther = 7100;
inline constexpr int64_t kReader = 7200;
inline constexpr int64_t kAlphaOnly = 7300;
inline constexpr int64_t kUnknown = 7999;

// How the server under test runs.
enum class EEntityTestServer {
  kProgram,    // QVDataServer as a child process
  kInProcess,  // the database interfaces in the test's process
};

class CEntityTestBackend {
 public:
  explicit CEntityTestBackend(EEntityTestServer kind);
  ~CEntityTestBackend();

  // Starts the server with a fresh copy of the fixture database and
  // connects. False with *problem.
  [[nodiscard]] bool Start(std::string* problem);
  // Announces userId (name) with database level database and the given
  // project levels; unlisted projects have full rights.
  [[nodiscard]] bool Announce(int64_t userId, const std::string& name, int32_t database,
                              const std::map<int64_t, int32_t>& projects);
  // One request on the database and its reply; false when no reply came.
  [[nodiscard]] bool Send(int32_t type, int64_t userId, const Bytes& payload, CTestReply* reply);
  [[nodiscard]] int64_t GetDatabaseId() const;
  // The fixture's checker and the integrity check find the database as
  // built (the program is stopped for it and started again). False with
  // *problem.
  [[nodiscard]] bool CheckDatabaseAsBuilt(std::string* problem);
  // The number of the version data file the project's record names; -1
  // when it cannot be read (the program is stopped for it and started
  // again).
  [[nodiscard]] int32_t GetVersionDataFileNumber(int64_t projectId);
  // Stops the server; its database is closed as a stop closes it.
  void Stop();
  // Opens the stopped server's database folder into *database. False with
  // *problem.
  [[nodiscard]] bool OpenStoppedDatabase(CCoreDBDataManager* database, std::string* problem);

  // --- kInProcess only -----------------------------------------------------------------
  // Each request from its own thread, all queued on the database before
  // the first is handled; the replies in the order of the requests.
  [[nodiscard]] bool SendAtOnce(int64_t userId, const std::vector<std::pair<int32_t, Bytes>>& requests,
                                std::vector<CTestReply>* replies);
  [[nodiscard]] CTestDatabaseInterface* GetDatabase() const { return m_database; }

 private:
  // The program: started, linked, the users announced again.
  [[nodiscard]] bool StartProgram(std::string* problem);
  // Runs visit on the stopped database, then starts the program again.
  [[nodiscard]] bool VisitStoppedDatabase(const std::function<bool(CCoreDBDataManager&)>& visit,
                                          std::string* problem);

  const EEntityTestServer m_kind;
  std::unique_ptr<CDatabaseServerHarness> m_harness;
  std::unique_ptr<CDatabaseTestClient> m_client;
  CTestDatabaseInterface* m_database = nullptr;
  std::unique_ptr<CTestDataServer> m_program;
  std::unique_ptr<CTestConnectionPoint> m_link;
  bool m_programRunning = false;
  std::vector<CTestAnnouncedUser> m_users;
};

// Request payloads of the transactions under test, field by field.
class CEntityRequests {
 public:
  // 160 with the stored bytes at +66 + T(comment), and nothing after them.
  [[nodiscard]] static Bytes CheckIn(int64_t projectId, int64_t fileId, const Bytes& stored,
                                     const std::string& comment, int32_t storedSizeField);
  [[nodiscard]] static Bytes CheckIn(int64_t projectId, int64_t fileId, const Bytes& stored,
                                     const std::string& comment = "a comment");
  [[nodiscard]] static Bytes TwoIds(int64_t first, int64_t second);
  [[nodiscard]] static Bytes OneId(int64_t id);
  [[nodiscard]] static Bytes GetContent(int32_t fileNumber, int32_t entry, int32_t size);
  [[nodiscard]] static Bytes CreateLabel(int64_t projectId, const std::string& name, uint8_t duplicatesAllowed,
                                         uint8_t backLabel = 0, int64_t wantedTime = 0);
};

// One row of a table of requests and the one reply field that tells the
// outcome: the reply type, and the field at offset of width 1, 4 or 8 bytes
// with its expected value.
struct CEntityReplyCase {
  const char* name;
  int32_t type;
  int64_t userId;
  Bytes payload;
  int32_t replyType;
  size_t offset;
  int32_t width;
  int64_t value;
};

// What reply 161 says.
struct CCheckInResult {
  int32_t result = -1;
  int64_t time = 0;
  int32_t entry = 0;
  int32_t versionNumber = 0;
  int32_t fileNumber = 0;
  int64_t versionId = 0;
};

class EntityTransactionTest : public ::testing::Test {
 protected:
  explicit EntityTransactionTest(EEntityTestServer kind = EEntityTestServer::kProgram) : m_server(kind) {}

  void SetUp() override;

  [[nodiscard]] const CStandardFixtureDatabase& Fixture() const { return CDatabaseServerHarness::GetFixture(); }
  [[nodiscard]] int64_t Project(size_t index) const { return Fixture().GetProjectId(index); }
  [[nodiscard]] int64_t File(size_t index) const { return Fixture().GetFiles().at(index).id; }

  // Any request; the reply, which the test expects to come.
  CTestReply Send(int32_t type, int64_t userId, const Bytes& payload);
  // The verbs; each sends its request and gives the reply.
  CTestReply AddFile(int64_t userId, int64_t projectId, const std::string& name);
  CCheckInResult CheckIn(int64_t userId, int64_t projectId, int64_t fileId, const Bytes& stored);
  CTestReply GetContent(int64_t userId, int32_t fileNumber, int32_t entry, int32_t size);
  // The stored bytes of a reply 177 (as many as its count says).
  [[nodiscard]] static Bytes ContentOf(const CTestReply& reply);
  CTestReply CheckOut(int64_t userId, int64_t projectId, int64_t fileId);
  [[nodiscard]] bool UndoCheckOut(int64_t userId, int64_t projectId, int64_t fileId);
  // The file is checked out to holder: 200 by holder with a pattern that
  // matches no name reports it as held by the caller and changes nothing.
  [[nodiscard]] bool IsHeldBy(int64_t holder, int64_t projectId, int64_t fileId);
  // Status reply 7's byte.
  [[nodiscard]] static bool StatusOf(const CTestReply& reply);
  // Value reply 8's value.
  [[nodiscard]] static int64_t ValueOf(const CTestReply& reply);

  // Sends the case's request and expects its reply field.
  void ExpectReply(const CEntityReplyCase& c);

  // Bytes unlike those of any other seed.
  [[nodiscard]] static Bytes MakeStored(uint32_t seed, size_t size);

  CEntityTestBackend m_server;
};
