// QVDataServer as a process: start-up and stop, the link registration, the
// database list, creating, attaching and removing databases, user sessions
// and selected change sets, notifications, and requests that are cut or
// overrun their payload. Every server runs on 127.0.0.1 in a temporary data
// folder (CTestDataServer) and is stopped by the test.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/DataServerOptions.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "dataserver/rights/UserRightsManager.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "foundation/CoreTime.h"
#include "foundation/OptionsUser.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/RecordingDataServerInterface.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// Type of the reply that the tests expect when the server does not take a request on this link,
// for example a database list request before the link has registered.
constexpr int32_t kNotHandled = 6;
constexpr int32_t kStatus = ToWire(ETransactionType::kStatusReply);
constexpr int64_t kUserId = 4242;
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

// A text record's characters at offset of payload and its record span
// (8 + n narrow); empty and 0 when it does not fit.
std::string ReadText(const std::vector<uint8_t>& payload, size_t offset, size_t* span = nullptr) {
  if (span != nullptr) {
    *span = 0;
  }
  // A record needs its four count bytes and one more byte before the characters start, so anything
  // shorter is treated as no text at all.
  if (offset + 5 > payload.size()) {
    return std::string();
  }
  // The count goes through uint32_t before it widens to size_t. A count of -1 then becomes
  // 4294967295 and fails the next check; widened directly from int32_t it would wrap with 64-bit
  // sizes, so that offset + 5 + count gave offset + 4 and passed.
  const auto count =
      static_cast<size_t>(static_cast<uint32_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(offset))));
  // This covers the characters but not the terminator and padding behind them, so the span may
  // reach past the payload. A following call at that offset then returns an empty text instead of
  // reading outside the vector.
  if (offset + 5 + count > payload.size()) {
    return std::string();
  }
  if (span != nullptr) {
    *span = 8 + count;
  }
  return std::string(payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

// CVLStringManager's reserved size of a narrow text: n + 9.
size_t TextSize(const std::string& text) { return text.size() + 9; }

// Counts what has arrived at the moment of the call and does not wait. A caller that expects an
// exact number has to wait for that many notifications first.
size_t CountOfType(const CTestConnectionPoint& cp, int32_t type) {
  size_t count = 0;
  for (const CTestReply& notification : cp.GetNotifications()) {
    count += notification.Type() == type ? 1 : 0;
  }
  return count;
}

bool Contains(const std::vector<uint32_t>& events, uint32_t id) {
  return std::find(events.begin(), events.end(), id) != events.end();
}

size_t CountOf(const std::vector<uint32_t>& events, uint32_t id) {
  return static_cast<size_t>(std::count(events.begin(), events.end(), id));
}

// One entry of reply 40.
struct ListedDatabase {
  int64_t id = -1;
  uint8_t available = 0;
  int32_t state = -1;
  std::string name;
  std::string description;
  std::string folder;
};

// Each test gets its own fixture object and so its own server and link. The server is not started
// here, because many tests must first change options or add databases that the server reads while
// it starts.
class DataServerProcessTest : public ::testing::Test {
 protected:
  // Starts the server and connects and registers link 1.
  void StartAndRegister() {
    // A failed ASSERT returns from this helper alone, not from the test. Callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, as this method does with Connect, or the test would go
    // on without a server or a link.
    ASSERT_TRUE(m_server.Start());
    ASSERT_NO_FATAL_FAILURE(Connect(m_link));
    ASSERT_TRUE(m_link.Register(kSecret, 1));
  }
  void Connect(CTestConnectionPoint& link) { ASSERT_TRUE(link.Connect(m_server.GetPort())); }
  // The tests call this before the start, so that the server opens the folder on its own. Added
  // folders are copies of one fixture and share its id and name. The check is an EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  std::string AddFixture(const std::string& name) {
    std::string problem;
    std::string folder = m_server.AddFixtureDatabase(name, &problem);
    EXPECT_FALSE(folder.empty()) << problem;
    return folder;
  }

  // When no reply comes, the failure is recorded and the reply is returned as it was constructed,
  // so the test runs on and its checks of type and payload have to cope with that.
  CTestReply Send(int32_t type, std::vector<uint8_t> payload = {}, int64_t databaseId = -1, int64_t userId = -1,
                  bool relayed = false) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(type, databaseId, userId, payload, &reply, relayed)) << "type " << type;
    return reply;
  }
  // The status of a generic reply 7; -1 for another reply.
  int32_t Status(const CTestReply& reply) const {
    return reply.Type() == kStatus && !reply.payload.empty() ? reply.payload[0] : -1;
  }
  // Gives 1 when the database was made, 0 when the server refused and -1 when the reply was no
  // status reply. Comparing with 0 therefore proves a proper refusal and not just a missing
  // success. The last argument puts the routing ids before the three texts.
  int32_t CreateDatabase(const std::string& wire, const std::string& name) {
    return Status(Send(ToWire(ETransactionType::kCreateDatabase),
                       CTestPayload().Text(wire).Text(name).Text("made by a test").Bytes(), -1, -1, true));
  }
  int32_t AttachDatabase(const std::string& wire) {
    return Status(Send(ToWire(ETransactionType::kOpenDatabase), CTestPayload().Text(wire).Bytes(), -1, -1, true));
  }
  int32_t RemoveDatabase(int64_t id) {
    return Status(Send(ToWire(ETransactionType::kRemoveDatabase), CTestPayload().Int64(id).Bytes(), -1, -1, true));
  }

  // Walks reply 40 with a running offset, since the three texts make the entries differ in length.
  // The raw reply is handed out as well for tests that check the payload's size and the bytes
  // behind the last entry.
  std::vector<ListedDatabase> ListDatabases(CTestReply* raw = nullptr) {
    CTestReply reply = Send(ToWire(ETransactionType::kListDataServerDatabases));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListDataServerDatabasesReply));
    std::vector<ListedDatabase> listed;
    const int32_t count = reply.Int32At(0);
    size_t at = 4;
    // An entry has its id at 0, the available flag at 8, the state at 10 and the first text at 14.
    // The first entry starts at 4, behind the count, so its id is read at 4, the flag at 12, the
    // state at 14 and the name at 18. A name such as "Made" spans 8 + 4 = 12 bytes, which puts the
    // description at 30.
    for (int32_t i = 0; i < count; ++i) {
      ListedDatabase entry;
      entry.id = reply.Int64At(at);
      entry.available = at + 8 < reply.payload.size() ? reply.payload[at + 8] : 0;
      entry.state = reply.Int32At(at + 10);
      size_t span = 0;
      at += 14;
      // A text that does not fit sets the span to 0, so the offset stays where it is and the
      // remaining texts of the entry come back empty too.
      entry.name = ReadText(reply.payload, at, &span);
      at += span;
      entry.description = ReadText(reply.payload, at, &span);
      at += span;
      entry.folder = ReadText(reply.payload, at, &span);
      at += span;
      listed.push_back(entry);
    }
    if (raw != nullptr) {
      *raw = reply;
    }
    return listed;
  }
  // The server process makes its own changes to the entries, so the test's options object is
  // reloaded before it is asked. The callers stop the server first and read the entries after it
  // has ended.
  std::vector<CDataServerDatabaseEntry> Option38() {
    m_server.ReloadOptions();
    return m_server.GetOptions().GetDatabaseEntries();
  }
  // The server still answers: its clock.
  void ExpectAnswers() {
    // Besides showing that the server is alive, this round trip gives a fixed point in time: the
    // server has dealt with the requests that were answered before it.
    CTestReply reply = Send(ToWire(ETransactionType::kGetServerTime));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetServerTimeReply));
    EXPECT_EQ(reply.payload.size(), 8u);
  }

  // Members are destroyed in reverse order, so the link goes before the server it is connected to.
  // Keep the server declared first.
  CTestDataServer m_server;
  CTestConnectionPoint m_link;
};

TEST_F(DataServerProcessTest, AFirstStartWritesItsOptionsAndReportsItsStepsInOrder) {
  ASSERT_TRUE(m_server.Start());
  // The shell writes the started event after the listening line, so the
  // events are read once the server has ended.
  EXPECT_EQ(m_server.Stop(), 0);
  // The whole list is compared, not just searched, so an additional event, a missing one or a
  // changed order fails the test.
  EXPECT_EQ(m_server.GetEvents(),
            (std::vector<uint32_t>{kDataServerEventTimeSyncStarted, kDataServerEventTimeSyncCompleted,
                                   kDataServerEventAutoBackupDataRead, kDataServerEventStarted,
                                   kDataServerEventStopped}));

  // A second options object reads the file from disk, so the checks below see what the server
  // process stored and not what the test's own object holds.
  CDataServerOptions options;
  options.SetOptionsFilePath(CCoreString((m_server.GetDataFolder() + kDataServerOptionsFileName).c_str()));
  ASSERT_EQ(options.LoadOptions(), EOptionsLoadResult::kLoaded);
  EXPECT_NE(options.FindUser(CCoreString("dataserver")), nullptr);
  int32_t port = 0;
  EXPECT_TRUE(options.GetInteger(kDataServerOptionPort, port));
  EXPECT_EQ(port, 8108);
  // Starts as false, so the check below also fails when the call leaves the flag untouched.
  bool exists = false;
  EXPECT_TRUE(options.GetTimeSynchronization(&exists));
  EXPECT_TRUE(exists);
}

TEST_F(DataServerProcessTest, APortOutsideTheValidRangeEndsTheStartWithTheSocketEventAndStatus2) {
  // 70000 lies above 65535, the highest TCP port. The arguments below name no port, so the server
  // takes this one from its options. The failure then comes during the start, with an event and
  // status 2, while a bad port on the command line ends with status 1 and no event.
  m_server.GetOptions().SetPort(70000);
  ASSERT_TRUE(m_server.StartWithArguments({"--listen-address", "127.0.0.1"}));
  EXPECT_EQ(m_server.WaitForExit(), 2);
  EXPECT_TRUE(Contains(m_server.GetEvents(), kDataServerEventSocketFailed));
}

// Fault caught: the data server's program took ports 1 and 65535, which the other two servers refuse.
TEST_F(DataServerProcessTest, APortOfOneOr65535OnTheCommandLineIsRefusedBeforeTheStartWithStatus1) {
  for (const char* port : {"1", "65535"}) {
    SCOPED_TRACE(port);
    // A new server object for each port keeps the event lists apart, so that an empty list speaks
    // for this port alone.
    CTestDataServer server;
    ASSERT_TRUE(server.StartWithArguments({"--port", port, "--listen-address", "127.0.0.1"}));
    EXPECT_EQ(server.WaitForExit(), 1);
    EXPECT_TRUE(server.GetEvents().empty());
  }
}

TEST_F(DataServerProcessTest, ARegistrationWithoutTheRightProofIsRefusedAndTheLinkStaysUnusable) {
  ASSERT_TRUE(m_server.Start());
  const QVFileTime now = GetCurrentUtcFileTime();
  // One row is one way to spoil a registration. Where the kind is kRight, the proof is well
  // formed, and the secret or the time in the row is what makes the server refuse it.
  struct Case {
    const char* name;
    ETestRegistration how;
    std::string secret;
    QVFileTime time;
  };
  const std::vector<Case> cases = {
      {"wrong MAC", ETestRegistration::kWrongMac, kSecret, 0},
      {"time 301 s behind", ETestRegistration::kOldTime, kSecret, now},
      // Well past the window: the server reads its clock later, on a loaded
      // machine seconds later; the verifier's own tests take the boundary.
      {"time 360 s ahead", ETestRegistration::kRight, kSecret, now + 360 * kFileTimeTicksPerSecond},
      {"replayed challenge", ETestRegistration::kReplayed, kSecret, 0},
      {"missing texts", ETestRegistration::kMissingTexts, kSecret, 0},
      {"cut", ETestRegistration::kCut, kSecret, 0},
      {"another secret", ETestRegistration::kRight, std::string(64, 'a'), 0},
  };
  // One server runs through all the cases, so its events add up: after the third case exactly
  // three refusals must be logged. The exact count also shows that the accepted registration in
  // the replay case logs no refusal.
  size_t refusals = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestConnectionPoint link;
    ASSERT_NO_FATAL_FAILURE(Connect(link));
    // A replay needs a challenge that the server has already accepted. The link registers properly
    // first and then reconnects, so the refusal below is due to the used challenge and not to the
    // state of the old connection.
    if (c.how == ETestRegistration::kReplayed) {
      // Accepted once on another connection of the same connection point.
      ASSERT_TRUE(link.Register(kSecret, 5));
      link.Disconnect();
      ASSERT_NO_FATAL_FAILURE(Connect(link));
    }
    const CTestRegistration registration = link.RegisterWith(c.how, c.secret, 5, c.time);
    ASSERT_TRUE(registration.replied);
    EXPECT_EQ(registration.reply.Type(), ToWire(ETransactionType::kRegisterConnectionPointReply));
    EXPECT_EQ(registration.result, 1);
    EXPECT_TRUE(registration.proof.empty());
    ++refusals;
    EXPECT_EQ(CountOf(m_server.GetEvents(), kDataServerEventUnauthorizedCPServer), refusals);
    CTestReply reply;
    // Sent through the local link, because the fixture's Send would use m_link, which is not
    // connected in this test. The reply shows that a refused registration leaves no part of the
    // link usable.
    ASSERT_TRUE(link.Send(ToWire(ETransactionType::kListDataServerDatabases), -1, -1, {}, &reply));
    EXPECT_EQ(reply.Type(), kNotHandled);
  }
}

TEST_F(DataServerProcessTest, TheRightProofRegistersTheLinkAndAnswersWithTheServersProof) {
  ASSERT_TRUE(m_server.Start());
  ASSERT_NO_FATAL_FAILURE(Connect(m_link));
  // The same request is sent before and after the registration, so the change from not handled to
  // a list reply can be put down to the registration alone.
  EXPECT_EQ(Send(ToWire(ETransactionType::kListDataServerDatabases)).Type(), kNotHandled);
  const CTestRegistration first = m_link.RegisterWith(ETestRegistration::kRight, kSecret, 3);
  EXPECT_EQ(first.result, 0);
  EXPECT_TRUE(first.proofValid);
  EXPECT_EQ(Send(ToWire(ETransactionType::kListDataServerDatabases)).Type(),
            ToWire(ETransactionType::kListDataServerDatabasesReply));
  // Registering again on the connection replaces its link: one 51 per change.
  ASSERT_TRUE(m_link.Register(kSecret, 4));
  // Creating brings two notifications and removing brings two more, four in all. Had the
  // registration with id 3 stayed beside the one with id 4, more would arrive and some would carry
  // a 3.
  ASSERT_EQ(CreateDatabase("a:\\again", "Again"), 1);
  ASSERT_TRUE(m_link.WaitForNotification(2));
  ASSERT_EQ(RemoveDatabase(ListDatabases().at(0).id), 1);
  ASSERT_TRUE(m_link.WaitForNotification(4));
  for (const CTestReply& notification : m_link.GetNotifications()) {
    EXPECT_EQ(notification.Type(), ToWire(ETransactionType::kDatabaseListChangedNotification));
    // The 4 here is the link id of the second registration; it is not the number of notifications
    // waited for above.
    EXPECT_EQ(notification.Int32At(0), 4);
  }
  // Waiting for four notifications does not rule out a fifth. This further request and its reply
  // give a surplus one time to arrive before the count is compared exactly.
  ExpectAnswers();
  EXPECT_EQ(m_link.GetNotificationCount(), 4u);
}

TEST_F(DataServerProcessTest, AnEmptyLinkSecretRefusesEveryRegistration) {
  m_server.GetOptions().SetLinkSecret(CCoreString());
  ASSERT_TRUE(m_server.Start());
  ASSERT_NO_FATAL_FAILURE(Connect(m_link));
  // The empty text matches the configured secret, so a plain comparison of proofs would let it in.
  // It must be refused like the other one, which gives the two events counted below.
  for (const std::string& secret : {std::string(), kSecret}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(m_link.RegisterWith(ETestRegistration::kRight, secret, 1).result, 1);
  }
  EXPECT_EQ(CountOf(m_server.GetEvents(), kDataServerEventUnauthorizedCPServer), 2u);
  EXPECT_EQ(Send(ToWire(ETransactionType::kListDataServerDatabases)).Type(), kNotHandled);
}

TEST_F(DataServerProcessTest, TheListGivesEachOpenDatabaseWithItsWireFolderAndTheTotalsSumThem) {
  AddFixture("first");
  AddFixture("second");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  CTestReply raw;
  const std::vector<ListedDatabase> listed = ListDatabases(&raw);
  ASSERT_EQ(listed.size(), 2u);
  size_t textSizes = 0;
  for (const ListedDatabase& entry : listed) {
    EXPECT_EQ(entry.available, 1);
    EXPECT_EQ(entry.state, 0);
    EXPECT_EQ(entry.description.empty(), false);
    textSizes += TextSize(entry.name) + TextSize(entry.description) + TextSize(entry.folder);
  }
  // Both folders hold the same fixture, so they start with one id and one name. The first listed
  // keeps both; the second must get another id and the suffix _2.
  EXPECT_EQ(listed[0].id, CTestDataServer::GetFixtureDatabaseId());
  EXPECT_NE(listed[1].id, listed[0].id);
  EXPECT_EQ(listed[0].name, CStandardFixtureDatabase::kDatabaseName);
  EXPECT_EQ(listed[1].name, std::string(CStandardFixtureDatabase::kDatabaseName) + "_2");
  EXPECT_EQ(listed[0].folder, "a:\\first");
  EXPECT_EQ(listed[1].folder, "a:\\second");
  // The payload is reserved larger than it is filled. With N characters in its three texts, an
  // entry reserves 76 + 27 + N = 103 + N bytes but uses 14 + 24 + N = 38 + N, which leaves 65
  // bytes. Two entries leave 130 bytes at the end.
  ASSERT_EQ(raw.payload.size(), 4 + 76 * listed.size() + textSizes);
  size_t end = 4;
  for (const ListedDatabase& entry : listed) {
    end += 14 + 8 + entry.name.size() + 8 + entry.description.size() + 8 + entry.folder.size();
  }
  // The unused tail has to be zero, so that no leftover memory of the server goes out with the
  // reply.
  for (size_t i = end; i < raw.payload.size(); ++i) {
    ASSERT_EQ(raw.payload[i], 0) << "byte " << i;
  }

  CTestReply totals = Send(ToWire(ETransactionType::kGetDataServerTotals));
  ASSERT_EQ(totals.Type(), ToWire(ETransactionType::kGetDataServerTotalsReply));
  // The fields are an int32 at 0, an int64 at 4, three int32 from 12 on and two int64 at 24 and
  // 32, which gives 4 + 8 + 12 + 16 = 40 bytes.
  ASSERT_EQ(totals.payload.size(), 40u);
  int64_t projects = 0;
  int64_t files = 0;
  int64_t versions = 0;
  int64_t original = 0;
  int64_t stored = 0;
  {
    // The expected numbers come from a separate copy opened in the test process, so the folders
    // that the running server has open are left alone. Both server databases are copies of the
    // same fixture, hence the factor 2 below.
    CTemporaryFolder copy("ds-totals");
    std::string problem;
    ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(copy.GetPath(), &problem)) << problem;
    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(copy.GetPathString()));
    projects = database.GetFileManager().CountLiveProjects();
    files = database.GetFileManager().CountLiveFiles();
    versions = database.GetFileManager().CountFileVersions();
    original = static_cast<int64_t>(database.GetFirstSizeTotal());
    stored = static_cast<int64_t>(database.GetSecondSizeTotal());
    database.CloseDatabase();
  }
  uint64_t bytes = 0;
  for (const char* name : {"first", "second"}) {
    for (const auto& file : std::filesystem::recursive_directory_iterator(m_server.GetDatabasesFolder() + name)) {
      // Directories come up in the walk too and are counted as 0, since file_size is meant for
      // files. The sum is taken after the reply, so the comparison relies on the idle server not
      // changing its files in between.
      bytes += file.is_regular_file() ? file.file_size() : 0;
    }
  }
  EXPECT_EQ(totals.Int32At(0), 2);
  EXPECT_EQ(static_cast<uint64_t>(totals.Int64At(4)), bytes);
  EXPECT_EQ(totals.Int32At(12), 2 * projects);
  EXPECT_EQ(totals.Int32At(16), 2 * files);
  EXPECT_EQ(totals.Int32At(20), 2 * versions);
  EXPECT_EQ(totals.Int64At(24), 2 * original);
  EXPECT_EQ(totals.Int64At(32), 2 * stored);
}

TEST_F(DataServerProcessTest, CreatingADatabaseListsItInOption38AndTellsEveryLinkTwice) {
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  CTestConnectionPoint second;
  ASSERT_NO_FATAL_FAILURE(Connect(second));
  // The second link has to be registered before the database is made, or it would miss the
  // notifications. Its id 9 differs from the first link's 1, so a notification with the wrong id
  // is noticed.
  ASSERT_TRUE(second.Register(kSecret, 9));
  ASSERT_EQ(CreateDatabase("a:\\x", "Made"), 1);
  const std::vector<ListedDatabase> listed = ListDatabases();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "Made");
  EXPECT_EQ(listed[0].folder, "a:\\x");
  EXPECT_TRUE(std::filesystem::exists(m_server.GetDatabasesFolder() + "x/HierarchyData.dat"));
  // Both links are waited for before anything is compared, since notifications arrive
  // independently of the reply to the create request.
  for (CTestConnectionPoint* link : {&m_link, &second}) {
    ASSERT_TRUE(link->WaitForNotification(2));
  }
  for (const auto& [link, id] : {std::pair{&m_link, 1}, std::pair{&second, 9}}) {
    for (const CTestReply& notification : link->GetNotifications()) {
      EXPECT_EQ(notification.Type(), ToWire(ETransactionType::kDatabaseListChangedNotification));
      EXPECT_EQ(notification.payload.size(), 4u);
      EXPECT_EQ(notification.Int32At(0), id);
    }
    EXPECT_EQ(CountOfType(*link, 51), 2u);
  }
  EXPECT_EQ(m_server.Stop(), 0);
  const std::vector<CDataServerDatabaseEntry> entries = Option38();
  ASSERT_EQ(entries.size(), 1u);
  // The option holds the real folder on disk, not the wire form: a:\x becomes the databases folder
  // followed by x.
  EXPECT_EQ(std::string(CCoreString(entries[0].folder).GetBuffer()), m_server.GetDatabasesFolder() + "x");
  EXPECT_EQ(entries[0].databaseId, listed[0].id);
}

// Regression: folders named on the wire were used as given, so ".." or a
// link led out of the folders administrators may use.
TEST_F(DataServerProcessTest, AFolderOutsideTheAllowedRootsIsRefusedAndNothingIsCreated) {
  CTemporaryFolder outside("ds-outside");
  // The link sits inside the allowed folder but points outside it. A path through it looks
  // harmless as text, so a check of the text alone would let it pass.
  std::filesystem::create_symlink(outside.GetPath(), m_server.GetDatabasesFolder() + "link");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  // The paths climb out with "..", name a drive that is not offered, go through the link or name
  // it directly, contain a "." part, climb out after a normal part, or are empty.
  for (const char* wire : {"a:\\..\\x", "q:\\x", "a:\\link\\x", "a:\\link", "a:\\.\\x", "a:\\x\\..\\..\\y", ""}) {
    SCOPED_TRACE(wire);
    EXPECT_EQ(CreateDatabase(wire, "Escaped"), 0);
    EXPECT_EQ(AttachDatabase(wire), 0);
  }
  EXPECT_TRUE(ListDatabases().empty());
  // Looks for what a:\..\x would have left one folder up; the next line looks for what the paths
  // through the link would have left.
  EXPECT_FALSE(std::filesystem::exists(m_server.GetDataFolder() + "x"));
  EXPECT_TRUE(std::filesystem::is_empty(outside.GetPath()));
}

TEST_F(DataServerProcessTest, AttachedDatabasesNamedLikeAnOpenOneTakeTheNextNumber) {
  AddFixture("listed");
  std::string problem;
  for (const char* name : {"one", "two"}) {
    // These copies are only placed on disk and not entered in the options, so the server does not
    // open them at the start and they can be attached by request.
    ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(m_server.GetDatabasesFolder() + name, &problem)) << problem;
  }
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  EXPECT_EQ(AttachDatabase("a:\\one"), 1);
  EXPECT_EQ(AttachDatabase("a:\\two"), 1);
  // The folder is already open from the line before. The refusal must also add no entry, which the
  // three entries at the end confirm.
  EXPECT_EQ(AttachDatabase("a:\\two"), 0);
  const std::vector<ListedDatabase> listed = ListDatabases();
  ASSERT_EQ(listed.size(), 3u);
  const std::string name = CStandardFixtureDatabase::kDatabaseName;
  EXPECT_EQ(listed[1].name, name + "_2");
  EXPECT_EQ(listed[2].name, name + "_3");
  EXPECT_NE(listed[1].id, listed[0].id);
  EXPECT_NE(listed[2].id, listed[1].id);
  EXPECT_EQ(m_server.Stop(), 0);
  EXPECT_EQ(Option38().size(), 3u);
}

// Regression: removing a database removed every option 38 entry with its
// id, and so the other folder listed with that id.
TEST_F(DataServerProcessTest, RemovingADatabaseRemovesOnlyItsOwnFolderAndId) {
  const std::string folder = AddFixture("kept");
  const CCoreString missing((m_server.GetDatabasesFolder() + "missing").c_str());
  // This entry shares the id of the open database but has a folder that does not exist. It cannot
  // be opened, yet it must survive the removal, which therefore has to match on the folder as well
  // as the id.
  ASSERT_TRUE(m_server.GetOptions().AddDatabaseEntry(missing, CTestDataServer::GetFixtureDatabaseId()));
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  EXPECT_EQ(RemoveDatabase(CTestDataServer::GetFixtureDatabaseId()), 1);
  EXPECT_EQ(RemoveDatabase(CTestDataServer::GetFixtureDatabaseId()), 0);
  EXPECT_TRUE(ListDatabases().empty());
  EXPECT_EQ(
      Send(ToWire(ETransactionType::kDeleteLabelReply), {}, CTestDataServer::GetFixtureDatabaseId(), kUserId).Type(),
      kNotHandled);
  EXPECT_EQ(m_server.Stop(), 0);
  const std::vector<CDataServerDatabaseEntry> entries = Option38();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].folder == missing);
  // Removing takes the database off the list but leaves its files on disk.
  EXPECT_TRUE(std::filesystem::exists(folder + "/HierarchyData.dat"));
}

TEST_F(DataServerProcessTest, AtStartAMissingFolderStaysListedAndADamagedDatabaseLeavesWithItsReason) {
  const CCoreString missing((m_server.GetDatabasesFolder() + "missing").c_str());
  ASSERT_TRUE(m_server.GetOptions().AddDatabaseEntry(missing, 77));
  const std::string damaged = AddFixture("damaged");
  {
    // Truncating replaces the content while the folder and its option entry stay, so the server
    // finds the database and fails while reading it, unlike the missing folder.
    std::ofstream out(damaged + "/HierarchyData.dat", std::ios::binary | std::ios::trunc);
    out << "not a hierarchy";
  }
  ASSERT_TRUE(m_server.Start());
  EXPECT_EQ(m_server.Stop(), 0);
  const std::vector<CTestServerEvent> events = m_server.GetEventRecords();
  size_t failures = 0;
  bool reasonGiven = false;
  for (const CTestServerEvent& event : events) {
    if (event.id == kDataServerEventDatabasesFailed) {
      ++failures;
      // Both failures log the same event, so the text is searched for the damaged file's name. One
      // event that names it is enough, as the missing folder's event need not.
      reasonGiven = reasonGiven || event.text.find("HierarchyData.dat") != std::string::npos;
    }
  }
  EXPECT_EQ(failures, 2u);
  EXPECT_TRUE(reasonGiven);
  const std::vector<CDataServerDatabaseEntry> entries = Option38();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].folder == missing);
  EXPECT_EQ(entries[0].databaseId, 77);
}

// Regression: the second folder with an id was given a new id but its
// entry was removed with the first's id, so it was not opened again.
TEST_F(DataServerProcessTest, TwoFoldersWithOneIdBothOpenAndBothOpenAgainAtTheNextStart) {
  AddFixture("first");
  AddFixture("second");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  const std::vector<ListedDatabase> before = ListDatabases();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(before[0].id, before[1].id);
  EXPECT_EQ(m_server.Stop(), 0);

  ASSERT_TRUE(m_server.Start());
  // The old link belonged to the first server process. A new one connects to the port that the
  // restarted server reports.
  CTestConnectionPoint again;
  ASSERT_NO_FATAL_FAILURE(Connect(again));
  ASSERT_TRUE(again.Register(kSecret, 1));
  CTestReply reply;
  ASSERT_TRUE(again.Send(ToWire(ETransactionType::kListDataServerDatabases), -1, -1, {}, &reply));
  ASSERT_EQ(reply.Int32At(0), 2);
  // The first id lies at 4, directly behind the count. The same ids after the restart show that
  // the new id given to the second folder was stored.
  EXPECT_EQ(reply.Int64At(4), before[0].id);
  EXPECT_EQ(m_server.Stop(), 0);
  const std::vector<CDataServerDatabaseEntry> entries = Option38();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].databaseId, before[0].id);
  EXPECT_EQ(entries[1].databaseId, before[1].id);
  EXPECT_FALSE(Contains(m_server.GetEvents(), kDataServerEventDatabasesFailed));
}

TEST_F(DataServerProcessTest, DatabaseInformationAnswersForAnOpenDatabaseOnly) {
  AddFixture("info");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  const int64_t id = CTestDataServer::GetFixtureDatabaseId();
  CTestReply found = Send(ToWire(ETransactionType::kGetDatabaseInformation), CTestPayload().Int64(id).Bytes());
  ASSERT_EQ(found.Type(), ToWire(ETransactionType::kGetDatabaseInformationReply));
  EXPECT_EQ(found.Int32At(0), 0);
  EXPECT_EQ(found.Int64At(4), id);
  // The reply has the result at 0, the id at 4, the available flag at 12, another int64 at 14 and
  // the two texts from 22 on. The description starts where the name's span ends.
  EXPECT_EQ(found.payload.at(12), 1);
  EXPECT_NE(found.Int64At(14), 0);
  size_t span = 0;
  const std::string name = ReadText(found.payload, 22, &span);
  const std::string description = ReadText(found.payload, 22 + span);
  EXPECT_EQ(name, CStandardFixtureDatabase::kDatabaseName);
  EXPECT_EQ(found.payload.size(), 38 + TextSize(name) + TextSize(description));
  CTestReply missing = Send(ToWire(ETransactionType::kGetDatabaseInformation), CTestPayload().Int64(id + 1).Bytes());
  ASSERT_EQ(missing.Type(), ToWire(ETransactionType::kGetDatabaseInformationReply));
  EXPECT_EQ(missing.Int32At(0), 2);
  // Without a database the reply keeps its fixed 38 bytes and has no room for texts, whereas the
  // found one adds n + 9 for each of its two.
  EXPECT_EQ(missing.payload.size(), 38u);
}

TEST_F(DataServerProcessTest, AnnouncedUsersGetTheirRightsAndOnlyReadersSelectAChangeSet) {
  AddFixture("users");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  const int64_t database = CTestDataServer::GetFixtureDatabaseId();
  const int64_t reader = kUserId;
  const int64_t blocked = kUserId + 1;
  CUserRightsManager none;
  ASSERT_TRUE(none.SetDatabaseRights(database, 3));
  // The reader is announced with empty rights and may still select, while the blocked user carries
  // packed rights for this database and may not. Empty rights therefore do not mean no access
  // here.
  const std::vector<CTestAnnouncedUser> users = {
      {reader, "Reader", {}},
      {blocked, "Blocked", CTestConnectionPoint::PackRights(none)},
  };
  uint8_t status = 0;
  ASSERT_TRUE(m_link.AnnounceUsers("DOMAIN", users, &status));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(
      Status(Send(ToWire(ETransactionType::kSelectChangeSet), CTestPayload().Int64(55).Bytes(), database, reader)), 1);
  EXPECT_EQ(
      Status(Send(ToWire(ETransactionType::kSelectChangeSet), CTestPayload().Int64(55).Bytes(), database, blocked)), 0);
  // The next two requests change one thing each against the accepted one: first a database that is
  // not open, then a user who was not announced.
  EXPECT_EQ(
      Status(Send(ToWire(ETransactionType::kSelectChangeSet), CTestPayload().Int64(55).Bytes(), database + 1, reader)),
      0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kSelectChangeSet), CTestPayload().Int64(55).Bytes(), database, 999)),
            0);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kPopChangeSetActivity), {}, database, reader)), 0);
  // The first call gives 1 because a change set was selected, the second 0 because none is left.
  // The check after the new announcement relies on this difference to see that the selection is
  // gone.
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kUnselectChangeSet), {}, database, reader)), 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kUnselectChangeSet), {}, database, reader)), 0);
  // A new announcement clears the selection.
  EXPECT_EQ(
      Status(Send(ToWire(ETransactionType::kSelectChangeSet), CTestPayload().Int64(56).Bytes(), database, reader)), 1);
  ASSERT_TRUE(m_link.AnnounceUsers("DOMAIN", users, &status));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Status(Send(ToWire(ETransactionType::kUnselectChangeSet), {}, database, reader)), 0);
  // Announced users are not stored: the user file keeps none.
  EXPECT_EQ(m_server.Stop(), 0);
  CRecordingDataServerInterface owner;
  owner.SetDataFolder(CCoreString(m_server.GetDataFolder().c_str()));
  ASSERT_TRUE(owner.GetUserManager().SetUserDataFileName(CCoreString("QVDataServerUserData.cfg")));
  // The read has to succeed, or a count of 0 could just mean that the file was not read.
  EXPECT_TRUE(owner.GetUserManager().ReadUsers());
  EXPECT_EQ(owner.GetUserManager().GetUserCount(), 0);
}

TEST_F(DataServerProcessTest, AStopDrainsClosesTheDatabasesIntactAndEndsWithStatus0) {
  const std::string first = AddFixture("first");
  const std::string second = AddFixture("second");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  ExpectAnswers();
  EXPECT_EQ(m_server.Stop(), 0);
  // The stopped event has to be the last one, so nothing may be logged after the server reports
  // its end.
  EXPECT_EQ(m_server.GetEvents().back(), kDataServerEventStopped);
  for (const std::string& folder : {first, second}) {
    SCOPED_TRACE(folder);
    // The folders are opened in the test process, which has to wait until the server has ended and
    // given them up. The check then compares the content with what the fixture should hold.
    CCoreDBDataManager database;
    ASSERT_TRUE(database.OpenDatabase(CCoreString(folder.c_str())));
    std::string problem;
    EXPECT_TRUE(CDatabaseServerHarness::GetFixture().Check(database, &problem)) << problem;
    database.CloseDatabase();
  }
}

// Every request cut at each length, and each count or text length raised
// past the payload, gets the handler's failure reply; the server goes on.
TEST_F(DataServerProcessTest, MalformedRequestsGetTheirFailureReplyAndTheServerGoesOn) {
  AddFixture("malformed");
  ASSERT_NO_FATAL_FAILURE(StartAndRegister());
  const int64_t database = CTestDataServer::GetFixtureDatabaseId();
  // Secret, label and time are right here, so a refusal below is meant to come from the damage to
  // the payload. Link id 2 differs from the id that m_link uses.
  const std::vector<uint8_t> registration = CTestConnectionPoint::RegistrationPayload(
      2, CCommLinkProof::MakeRequest(kSecret, CTestConnectionPoint::kRequestLabel, 2, GetCurrentUtcFileTime()));
  // The routing ids are built into the payload here, because check sends without the relayed flag.
  // This way the cuts also fall inside the ids.
  const std::vector<uint8_t> relayPrefix = CTestPayload().Int32(-1).Int32(-1).Bytes();
  auto relayed = [&](const CTestPayload& parameters) {
    std::vector<uint8_t> bytes = relayPrefix;
    bytes.insert(bytes.end(), parameters.Bytes().begin(), parameters.Bytes().end());
    return bytes;
  };
  const std::vector<uint8_t> create = relayed(CTestPayload().Text("a:\\cut").Text("Cut").Text("d"));
  const std::vector<uint8_t> attach = relayed(CTestPayload().Text("a:\\cut"));
  const std::vector<uint8_t> remove = relayed(CTestPayload().Int64(database));
  const std::vector<uint8_t> information = CTestPayload().Int64(database).Bytes();
  const std::vector<uint8_t> select = CTestPayload().Int64(5).Bytes();
  const std::vector<uint8_t> users = CTestConnectionPoint::UsersPayload("D", {{kUserId, "U", {}}});

  enum class Expect { kRefused12, kStatus0, kResult2 };
  struct Row {
    int32_t type;
    std::vector<uint8_t> good;
    Expect expect;
    // Where the counts and text lengths lie, each raised past the payload.
    std::vector<size_t> lengths;
  };
  // Text records at start, each after the previous one's span.
  auto texts = [](const std::vector<uint8_t>& payload, size_t start, size_t count) {
    std::vector<size_t> offsets;
    // For the create request the texts start at 8, behind the routing ids. The folder has 6
    // characters and spans 14 bytes, so the name is at 22; its 3 characters span 11, so the
    // description is at 33. The loop ends early when no full count is left.
    for (size_t i = 0, at = start; i < count && at + 4 <= payload.size(); ++i) {
      offsets.push_back(at);
      at += 8 + static_cast<size_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(at)));
    }
    return offsets;
  };
  // 99: the count, the domain; the entry at 12 + G("D") = 22: L, the name.
  const std::vector<Row> rows = {
      {11, registration, Expect::kRefused12, texts(registration, 4, 4)},
      {74, create, Expect::kStatus0, texts(create, 8, 3)},
      {75, attach, Expect::kStatus0, texts(attach, 8, 1)},
      {76, remove, Expect::kStatus0, {}},
      {108, information, Expect::kResult2, {}},
      {99, users, Expect::kStatus0, {0, 4, 30, 34}},
      {224, select, Expect::kStatus0, {}},
  };
  auto check = [&](const Row& row, const std::vector<uint8_t>& payload) {
    CTestConnectionPoint link;
    CTestConnectionPoint* sender = &m_link;
    // Registrations go out on a new connection, because m_link has to stay registered with its
    // good proof for the other rows and for the clock request after each row.
    if (row.type == 11) {
      ASSERT_NO_FATAL_FAILURE(Connect(link));
      sender = &link;
    }
    CTestReply reply;
    ASSERT_TRUE(sender->Send(row.type, database, kUserId, payload, &reply));
    switch (row.expect) {
      case Expect::kRefused12:
        EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRegisterConnectionPointReply));
        EXPECT_EQ(reply.Int32At(0), 1);
        break;
      case Expect::kStatus0:
        EXPECT_EQ(Status(reply), 0);
        break;
      case Expect::kResult2:
        EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetDatabaseInformationReply));
        EXPECT_EQ(reply.Int32At(0), 2);
        break;
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    // The fields end where the last one ends; the text records' padding
    // behind the last terminator is not needed.
    const size_t needed = row.good.size() - ((row.type == 108 || row.type == 76 || row.type == 224) ? 0 : 2);
    for (size_t cut = 0; cut < needed; ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      ASSERT_NO_FATAL_FAILURE(check(row, std::vector<uint8_t>(row.good.begin(), row.good.begin() + cut)));
    }
    for (const size_t at : row.lengths) {
      SCOPED_TRACE("raised at " + std::to_string(at));
      std::vector<uint8_t> raised = row.good;
      // The payload's size plus one is too large wherever the field lies, yet small enough not to
      // overflow when the server adds to it. The 22 bytes of the attach request give 23.
      SetFrameInt32(raised.data(), static_cast<int32_t>(at), static_cast<int32_t>(raised.size()) + 1);
      ASSERT_NO_FATAL_FAILURE(check(row, raised));
    }
    // Asked after each row, so a server that has broken down is reported with the request type
    // that caused it.
    ExpectAnswers();
  }
  // 106 reads nothing of its payload: any payload gets 107 as for its
  // header user, here one that was never announced (no rights).
  for (size_t length = 0; length <= 24; ++length) {
    SCOPED_TRACE("106 of " + std::to_string(length) + " bytes");
    const CTestReply reply =
        Send(ToWire(ETransactionType::kGetDatabaseDetails), std::vector<uint8_t>(length, 0xFF), database, kUserId);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetDatabaseDetailsReply));
    EXPECT_EQ(reply.Int32At(0), 1);
  }
  ExpectAnswers();
  EXPECT_FALSE(std::filesystem::exists(m_server.GetDatabasesFolder() + "cut"));
  // The one database left is the fixture, so the damaged requests neither created or attached
  // another nor removed this one.
  EXPECT_EQ(ListDatabases().size(), 1u);
}

}  // namespace
