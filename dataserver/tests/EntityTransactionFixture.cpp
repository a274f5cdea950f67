/*
 * Gives the entity tests one way to talk to a data server, whether it runs as a separate program
 * or inside the test process. CEntityTestBackend chooses by its kind: the program is reached over
 * a registered link, the in-process server over a client connection. To look at the stored data
 * the program is stopped and restarted, while the in-process database is read under its lock.
 * CEntityRequests packs the payloads, and EntityTransactionTest sends them through the backend and
 * unpacks replies at fixed offsets. Start has to succeed before users are announced, and users are
 * announced before they send requests.
 */
#include "EntityTransactionFixture.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerUserManager.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreLock.h"
#include "platform/Event.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

// --- the backend -----------------------------------------------------------------------------

namespace {

// Names the program's database and also its folder, from which OpenStoppedDatabase builds the
// path.
constexpr const char* kFixtureName = "fixture";
constexpr int32_t kLinkId = 1;

}  // namespace

CEntityTestBackend::CEntityTestBackend(EEntityTestServer kind) : m_kind(kind) {}

// Each connection goes before the server it leads to. Written out, the order does not depend on
// how the members are declared.
CEntityTestBackend::~CEntityTestBackend() {
  m_link.reset();
  m_program.reset();
  m_client.reset();
  m_harness.reset();
}

// The program gets its database before it starts, the harness after. The client connects last,
// once there is both a port and a database.
bool CEntityTestBackend::Start(std::string* problem) {
  if (m_kind == EEntityTestServer::kProgram) {
    m_program = std::make_unique<CTestDataServer>();
    return !m_program->AddFixtureDatabase(kFixtureName, problem).empty() && StartProgram(problem);
  }
  m_harness = std::make_unique<CDatabaseServerHarness>();
  m_client = std::make_unique<CDatabaseTestClient>();
  if (!m_harness->Start()) {
    *problem = "the harness did not start";
    return false;
  }
  m_database = m_harness->AddFixtureDatabase(problem);
  if (m_database == nullptr) {
    return false;
  }
  if (!m_client->Connect(m_harness->GetPort())) {
    *problem = "no connection";
    return false;
  }
  return true;
}

bool CEntityTestBackend::StartProgram(std::string* problem) {
  m_link = std::make_unique<CTestConnectionPoint>();
  uint8_t status = 0;
  // Recorded before the link is tried, so that Stop still ends a program that runs but could not
  // be linked.
  m_programRunning = m_program->Start();
  if (!m_programRunning || !m_link->ConnectAndRegister(m_program->GetPort(), CTestDataServer::kDefaultLinkSecret,
                                                         kLinkId)) {
    *problem = "the data server did not start or link";
    return false;
  }
  // The remembered users were announced to the program before its restart, so they are sent again
  // in one call. On the first start the list is empty and this is skipped.
  if (!m_users.empty() && (!m_link->AnnounceUsers("domain", m_users, &status) || status != 1)) {
    *problem = "the users were not announced again";
    return false;
  }
  return true;
}

bool CEntityTestBackend::Announce(int64_t userId, const std::string& name, int32_t database,
                                  const std::map<int64_t, int32_t>& projects) {
  // A level the rights manager does not accept ends the call before anything is announced. The
  // program receives the packed rights over the link; in process they go straight into the user
  // manager as a session.
  CUserRightsManager rights;
  if (!rights.SetDatabaseRights(GetDatabaseId(), database)) {
    return false;
  }
  for (const auto& [project, level] : projects) {
    if (!rights.SetProjectRights(GetDatabaseId(), project, level)) {
      return false;
    }
  }
  if (m_kind == EEntityTestServer::kProgram) {
    const CTestAnnouncedUser user{userId, name, CTestConnectionPoint::PackRights(rights)};
    // Announcing an id again replaces its remembered entry, so a restart sends the latest rights
    // and not both sets.
    std::erase_if(m_users, [&](const CTestAnnouncedUser& known) { return known.id == userId; });
    m_users.push_back(user);
    uint8_t status = 0;
    return m_link->AnnounceUsers("domain", {user}, &status) && status == 1;
  }
  std::unique_ptr<uint8_t[]> packed;
  int32_t length = 0;
  if (!rights.Pack(&packed, &length)) {
    return false;
  }
  return m_harness->GetServer().GetUserManager().StoreUserSession(userId, CCoreString(name.c_str()),
                                                                  CCoreString("domain"), packed.get(), length);
}

bool CEntityTestBackend::Send(int32_t type, int64_t userId, const Bytes& payload, CTestReply* reply) {
  if (m_kind == EEntityTestServer::kProgram) {
    return m_link != nullptr && m_link->Send(type, GetDatabaseId(), userId, payload, reply);
  }
  return m_client->Exchange(type, GetDatabaseId(), userId, payload, reply);
}

int64_t CEntityTestBackend::GetDatabaseId() const {
  return m_kind == EEntityTestServer::kProgram ? CTestDataServer::GetFixtureDatabaseId() : m_database->GetDatabaseId();
}

// For the program kind only, since it ends by starting the program. The database is closed before
// the restart, so that the program and this process do not hold the folder open together. A failed
// visit still gets its close and restart; the result is true only if visit and close both
// succeeded.
bool CEntityTestBackend::VisitStoppedDatabase(const std::function<bool(CCoreDBDataManager&)>& visit,
                                              std::string* problem) {
  Stop();
  CCoreDBDataManager database;
  if (!OpenStoppedDatabase(&database, problem)) {
    return false;
  }
  const bool visited = visit(database);
  const bool closed = database.CloseDatabase();
  if (!StartProgram(problem)) {
    return false;
  }
  if (!closed) {
    *problem = "the database did not close";
  }
  return visited && closed;
}

bool CEntityTestBackend::CheckDatabaseAsBuilt(std::string* problem) {
  // The contents are compared before the structure is checked, so a difference in content is the
  // problem reported first.
  const auto check = [&](CCoreDBDataManager& database, CCoreDBIntegrityManager& checker) {
    if (!CDatabaseServerHarness::GetFixture().Check(database, problem)) {
      return false;
    }
    if (!database.CheckIntegrity(checker)) {
      *problem = std::to_string(checker.GetErrorCount()) + " integrity errors";
      return false;
    }
    return true;
  };
  if (m_kind == EEntityTestServer::kProgram) {
    return VisitStoppedDatabase(
        [&](CCoreDBDataManager& database) {
          CCoreDBIntegrityManager checker;
          return check(database, checker);
        },
        problem);
  }
  // The in-process server keeps running, so the lock holds off its work on the database during
  // both checks.
  CCoreLockGuard guard(m_database->GetLock());
  if (!CDatabaseServerHarness::GetFixture().Check(m_database->GetDataManager(), problem)) {
    return false;
  }
  if (!m_database->RunIntegrityCheck()) {
    *problem = std::to_string(m_database->GetIntegrityManager().GetErrorCount()) + " integrity errors";
    return false;
  }
  return true;
}

int32_t CEntityTestBackend::GetVersionDataFileNumber(int64_t projectId) {
  // Stays -1 when the project is not found. read returns true even then, so a missing project is
  // not reported as a failed visit.
  int32_t number = -1;
  const auto read = [&](CCoreDBDataManager& database) {
    CCoreDBProjectRecord record;
    if (database.GetProject(projectId, &record)) {
      number = record.versionDataFileNumber;
    }
    return true;
  };
  if (m_kind == EEntityTestServer::kProgram) {
    std::string problem;
    EXPECT_TRUE(VisitStoppedDatabase(read, &problem)) << problem;
    return number;
  }
  CCoreLockGuard guard(m_database->GetLock());
  (void)read(m_database->GetDataManager());
  return number;
}

// Gets the requests waiting together before the first of them is handled: a gate request occupies
// the router, the others queue behind it, and the release lets them run. It needs m_database and
// so the in-process server. The order among the requests is left to the threads.
bool CEntityTestBackend::SendAtOnce(int64_t userId, const std::vector<std::pair<int32_t, Bytes>>& requests,
                                    std::vector<CTestReply>* replies) {
  // A gate in a slot these tests do not use holds the router meanwhile.
  constexpr EDataServerDatabaseHandler kGateSlot = EDataServerDatabaseHandler::kGetDatabaseProperties;
  constexpr int32_t kGateType = ToWire(ETransactionType::kGetDatabaseProperties);
  CPlatformEvent entered(false, false);
  CPlatformEvent release(true, false);
  m_database->InstallHandler(kGateSlot, CTestDatabaseHandlers::Gate(entered, release));
  // Sized before the threads start, because each writes its own element and a later resize would
  // move them.
  replies->assign(requests.size(), CTestReply());
  std::atomic<bool> all{true};
  // Send waits for its reply, and the gate's reply comes only after the release, so this request
  // needs its own thread.
  std::thread gate([&] {
    CTestReply reply;
    all = Send(kGateType, userId, {}, &reply) && all;
  });
  (void)entered.Wait(kPlatformInfinite);
  std::vector<std::thread> senders;
  for (size_t i = 0; i < requests.size(); ++i) {
    // i is captured by value, as the loop changes it while the thread runs.
    senders.emplace_back([&, i] {
      if (!Send(requests[i].first, userId, requests[i].second, &(*replies)[i])) {
        all = false;
      }
    });
  }
  // With three requests the queue must reach 3; an earlier release could let the first be handled
  // before the last arrived.
  while (static_cast<size_t>(m_database->GetQueueLength()) < requests.size()) {
    std::this_thread::yield();
  }
  release.Set();
  gate.join();
  for (std::thread& sender : senders) {
    sender.join();
  }
  // Removed after the joins, when no request needs the gate, and before the two events go out of
  // scope.
  m_database->InstallHandler(kGateSlot, nullptr);
  return all;
}

// The connection is dropped before the server side stops, and the flag lets a second call pass
// over a program already stopped. In process only the database shuts down; the harness stays and
// can still give its folder.
void CEntityTestBackend::Stop() {
  if (m_kind == EEntityTestServer::kProgram) {
    m_link.reset();
    if (m_programRunning) {
      m_program->Stop();
      m_programRunning = false;
    }
    return;
  }
  m_client.reset();
  m_database->ShutDownDatabase();
}

bool CEntityTestBackend::OpenStoppedDatabase(CCoreDBDataManager* database, std::string* problem) {
  // The name is appended without a separator, so GetDatabasesFolder() has to end in one.
  const std::string folder = m_kind == EEntityTestServer::kProgram ? m_program->GetDatabasesFolder() + kFixtureName
                                                                    : m_harness->GetDatabaseFolder(0);
  if (!database->OpenDatabase(CCoreString(folder.c_str()))) {
    *problem = "the database does not open";
    return false;
  }
  return true;
}

// --- requests ---------------------------------------------------------------------------------

Bytes CEntityRequests::CheckIn(int64_t projectId, int64_t fileId, const Bytes& stored, const std::string& comment,
                               int32_t storedSizeField) {
  // The true length goes in just ahead of storedSizeField, so a test can falsify the second and
  // leave the first right.
  Bytes bytes = CTestPayload()
                    .Int64(projectId)
                    .Int64(fileId)
                    .Int32(0)
                    .Int64(1)
                    .Int64(2)
                    .Int64(3)
                    .Int32(0x1234)
                    .Int32(static_cast<int32_t>(stored.size()))
                    .Int32(storedSizeField)
                    .Text(comment)
                    .Bytes();
  // The contents go after the comment's reserved size T = n + 9.
  bytes.resize(66 + comment.size() + 9, 0);
  // With the comment "x" the contents start at 66 + 1 + 9 = 76; the zero fill above brings the
  // payload to that length.
  bytes.insert(bytes.end(), stored.begin(), stored.end());
  return bytes;
}

Bytes CEntityRequests::CheckIn(int64_t projectId, int64_t fileId, const Bytes& stored, const std::string& comment) {
  return CheckIn(projectId, fileId, stored, comment, static_cast<int32_t>(stored.size()));
}

Bytes CEntityRequests::TwoIds(int64_t first, int64_t second) { return CTestPayload().Int64(first).Int64(second).Bytes(); }

Bytes CEntityRequests::OneId(int64_t id) { return CTestPayload().Int64(id).Bytes(); }

Bytes CEntityRequests::GetContent(int32_t fileNumber, int32_t entry, int32_t size) {
  return CTestPayload().Int32(fileNumber).Int32(entry).Int32(size).Bytes();
}

Bytes CEntityRequests::CreateLabel(int64_t projectId, const std::string& name, uint8_t duplicatesAllowed,
                                   uint8_t backLabel, int64_t wantedTime) {
  return CTestPayload()
      .Int64(projectId)
      .Int32(0)
      .Byte(1)
      .Byte(duplicatesAllowed)
      .Byte(backLabel)
      .Byte(0)
      .Int64(wantedTime)
      .Text(name)
      .Text("a label comment")
      .Bytes();
}

// --- the fixture ------------------------------------------------------------------------------

void EntityTransactionTest::SetUp() {
  // A failed ASSERT in SetUp keeps the test body from running. kUnknown is not announced here,
  // which is what makes it an unknown user.
  std::string problem;
  ASSERT_TRUE(m_server.Start(&problem)) << problem;
  ASSERT_TRUE(m_server.Announce(kOwner, "owner", 0, {}));
  ASSERT_TRUE(m_server.Announce(kOther, "other", 0, {}));
  ASSERT_TRUE(m_server.Announce(kReader, "reader", 2, {}));
  // Full on Alpha's tree, nothing anywhere else.
  std::map<int64_t, int32_t> alphaOnly;
  // Each project is closed first and Alpha's two are then opened, so a project added to the
  // fixture stays closed to this user.
  for (const CStandardFixtureDatabase::Project& project : Fixture().GetProjects()) {
    alphaOnly[project.id] = 3;
  }
  alphaOnly[Project(CStandardFixtureDatabase::kAlpha)] = 0;
  alphaOnly[Project(CStandardFixtureDatabase::kBeta)] = 0;
  ASSERT_TRUE(m_server.Announce(kAlphaOnly, "alpha only", 0, alphaOnly));
}

CTestReply EntityTransactionTest::Send(int32_t type, int64_t userId, const Bytes& payload) {
  CTestReply reply;
  // A missing reply fails the test without ending it; the caller goes on with an empty reply.
  EXPECT_TRUE(m_server.Send(type, userId, payload, &reply)) << "no reply to " << type;
  return reply;
}

CTestReply EntityTransactionTest::AddFile(int64_t userId, int64_t projectId, const std::string& name) {
  return Send(ToWire(ETransactionType::kAddFile), userId,
              CTestPayload().Int64(projectId).Text(name).Text("added by a test").Bytes());
}

// The 32 bytes are the result (4), time (8), entry, version number and file number (4 each) and
// version id (8). The result is not checked here, because tests also use this for refusals.
CCheckInResult EntityTransactionTest::CheckIn(int64_t userId, int64_t projectId, int64_t fileId,
                                              const Bytes& stored) {
  const CTestReply reply =
      Send(ToWire(ETransactionType::kCheckInFile), userId, CEntityRequests::CheckIn(projectId, fileId, stored));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kCheckInFileReply));
  EXPECT_EQ(reply.payload.size(), 32u);
  CCheckInResult result;
  result.result = reply.Int32At(0);
  result.time = reply.Int64At(4);
  result.entry = reply.Int32At(12);
  result.versionNumber = reply.Int32At(16);
  result.fileNumber = reply.Int32At(20);
  result.versionId = reply.Int64At(24);
  return result;
}

CTestReply EntityTransactionTest::GetContent(int64_t userId, int32_t fileNumber, int32_t entry, int32_t size) {
  return Send(ToWire(ETransactionType::kGetVersionContent), userId,
              CEntityRequests::GetContent(fileNumber, entry, size));
}

Bytes EntityTransactionTest::ContentOf(const CTestReply& reply) {
  // The count decides, not the payload's size: 4096 bytes of contents come in a payload of 4104
  // and fill 6 to 4101. The status byte is not looked at.
  const int32_t count = reply.Int32At(2);
  if (count <= 0 || reply.payload.size() < 6 + static_cast<size_t>(count)) {
    return {};
  }
  return Bytes(reply.payload.begin() + 6, reply.payload.begin() + 6 + count);
}

CTestReply EntityTransactionTest::CheckOut(int64_t userId, int64_t projectId, int64_t fileId) {
  return Send(ToWire(ETransactionType::kCheckOutFile), userId, CEntityRequests::TwoIds(projectId, fileId));
}

bool EntityTransactionTest::UndoCheckOut(int64_t userId, int64_t projectId, int64_t fileId) {
  return StatusOf(
      Send(ToWire(ETransactionType::kUndoCheckOutFile), userId, CEntityRequests::TwoIds(projectId, fileId)));
}

// A project check-out with a pattern that matches no file reports on the files without taking one,
// and result 3 marks those the sender holds. This relies on 3 being given ahead of 5, the code for
// a name outside the pattern.
bool EntityTransactionTest::IsHeldBy(int64_t holder, int64_t projectId, int64_t fileId) {
  const CTestReply reply = Send(ToWire(ETransactionType::kCheckOutProject), holder,
                                CTestPayload().Int64(projectId).Text("no-such-name.none").Bytes());
  const int32_t count = reply.Int32At(2);
  for (int32_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 28 * static_cast<size_t>(i);
    if (reply.Int64At(entry) == fileId) {
      return reply.Int32At(entry + 24) == 3;
    }
  }
  // A refused request has no entries and ends here too, as not held.
  return false;
}

bool EntityTransactionTest::StatusOf(const CTestReply& reply) {
  return reply.Type() == kStatusReplyType && !reply.payload.empty() && reply.payload[0] == 1;
}

int64_t EntityTransactionTest::ValueOf(const CTestReply& reply) {
  // The odd value keeps a reply of another type from passing as a count of 0.
  return reply.Type() == kValueReplyType ? reply.Int64At(0) : -12345;
}

void EntityTransactionTest::ExpectReply(const CEntityReplyCase& c) {
  SCOPED_TRACE(c.name);
  const CTestReply reply = Send(c.type, c.userId, c.payload);
  EXPECT_EQ(reply.Type(), c.replyType);
  switch (c.width) {
    case 1:
      // The payload is indexed directly here, so its size is asserted first. ASSERT leaves this
      // helper only, and the calling test goes on.
      ASSERT_GT(reply.payload.size(), c.offset);
      EXPECT_EQ(reply.payload[c.offset], c.value);
      break;
    case 4:
      EXPECT_EQ(reply.Int32At(c.offset), c.value);
      break;
    // A width other than 1 or 4 is compared as 8 bytes.
    default:
      EXPECT_EQ(reply.Int64At(c.offset), c.value);
      break;
  }
}

Bytes EntityTransactionTest::MakeStored(uint32_t seed, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // i * 31 alone repeats every 256 bytes; i >> 9 adds one for each further 512, so a block read
    // from the wrong place can show. With seed 1, bytes 0 and 256 are both 97 and byte 512 is 98.
    bytes[i] = static_cast<uint8_t>((seed * 97 + i * 31 + (i >> 9)) & 0xFF);
  }
  return bytes;
}
