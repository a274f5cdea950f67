// The client data layer through the three servers as child processes: a
// program connects to the connection point server, logs in, creates a
// project, adds a file, checks versions in, lists them, fetches their
// contents back and checks the file out; and the same by many clients at
// once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/data/DataManager.h"
#include "client/data/VersionContentCodec.h"
#include "integration/ClientFiles.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "support/ClientVersionContents.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// Runs whole client sessions against real server processes: the fixture registers users and one
// empty database, starts the servers, and the tests then talk to them through CSessionClient.
// Contents take one path: PrepareVersion encodes plain bytes into a version entity and a stored
// block, CheckIn sends both, and FetchAndDecode reads the block back by the listed version's index
// and compares it with what was sent. Entities refer to one another by pointer, version to file to
// project, so the project and the file must outlive the versions.
Bytes TextOf(size_t size) {
  const std::string line = "Quindralvestone keeps every version of every file.\n";
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

// A client program: the data manager, with the connection lost counted.
class CSessionClient : public CDataManager {
 public:
  void OnConnectionLost() override { ++lost; }
  std::atomic<int32_t> lost{0};
};

// A version of plain, encoded for the check-in; the stored block in *stored.
std::unique_ptr<CFileVersionEntity> PrepareVersion(CFileEntity* file, const Bytes& plain, const char* comment,
                                                   Bytes* stored) {
  CVersionContentCodec codec;
  CVersionContentCodec::SEncoded encoded;
  // On failure *stored is left untouched, so a caller must look at the returned pointer before it
  // uses the block.
  if (!codec.Encode(plain.data(), static_cast<int64_t>(plain.size()), &encoded)) return nullptr;
  auto version = std::make_unique<CFileVersionEntity>();
  version->file = file;
  version->comment = comment;
  version->crc = encoded.crc;
  version->plainSize = encoded.plainSize;
  // The size is taken before the block is moved into *stored; afterwards encoded.stored no longer
  // holds it.
  version->storedSize = static_cast<int32_t>(encoded.stored.size());
  version->contentKind = encoded.contentKind;
  *stored = std::move(encoded.stored);
  return version;
}

// Returns the server's result code: 0 for a stored version, 3 where another user holds the file.
// On success the tests read the version number and content index from the entity passed in; after
// a refusal the index is still -1. An empty block goes as a null pointer with length 0.
int32_t CheckIn(CDataManager& client, int64_t database, CFileVersionEntity* version, const Bytes& stored) {
  return client.GetServerInterface().CheckInFile(database, version, stored.empty() ? nullptr : stored.data(),
                                                 static_cast<int64_t>(stored.size()));
}

// Fetches the stored block of version and decodes it with both coders.
bool FetchAndDecode(CDataManager& client, int64_t database, const CFileVersionEntity& version, const Bytes& stored,
                    const Bytes& plain) {
  // Sixteen bytes more than the listed size, so that a block longer than expected can arrive and
  // then fail the comparison.
  Bytes buffer(static_cast<size_t>(version.storedSize) + 16);
  int32_t length = static_cast<int32_t>(buffer.size());
  // Here 0 means failure, unlike the check-in and check-out results. length goes in as the room in
  // the buffer and comes back as the length received.
  if (client.GetServerInterface().GetVersionContent(database, version.file->project->contentStoreNumber,
                                                    version.contentIndex, buffer.data(), &length) == 0) {
    return false;
  }
  buffer.resize(static_cast<size_t>(length));
  if (buffer != stored) return false;
  CVersionContentCodec codec;
  Bytes decoded;
  if (codec.Decode(buffer.data(), length, version.storedSize, version.plainSize, version.crc, &decoded) !=
      CVersionContentCodec::EDecodeResult::kDecoded) {
    return false;
  }
  Bytes other;
  // The second decoder must agree with the codec, so an error the codec makes alike in both
  // directions is still found.
  return decoded == plain && DecodeClientContents(buffer, version.plainSize, version.crc, &other) && other == plain;
}

constexpr int32_t kLoadClients = 20;

class ClientSessionTest : public ::testing::Test {
 protected:
  // Users and the database are registered before Start, and the watch begins once the servers run.
  // A failed assertion or the skip here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    m_aliceId = m_side.AddUser("alice", "Alice Smith", "first password");
    m_bobId = m_side.AddUser("bob", "Bob Jones", "bob password");
    ASSERT_NE(m_aliceId, -1);
    ASSERT_NE(m_bobId, -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    for (int32_t i = 0; i < kLoadClients; ++i) {
      m_loadUsers.push_back("load" + std::to_string(i));
      ASSERT_NE(m_side.AddUser(m_loadUsers.back(), "Load " + std::to_string(i), "pw"), -1);
    }
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    ASSERT_TRUE(m_watch.Start(m_side));
  }
  // After a skip no server runs, so there is nothing to stop. The password test has already
  // stopped the central server; the data server is still up then, so the rest is stopped here.
  void TearDown() override {
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // Gives a client with its address set but not yet connected. The checks are EXPECT ones because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<CSessionClient> MakeClient() {
    auto client = std::make_unique<CSessionClient>();
    EXPECT_TRUE(client->SetServerAddress("127.0.0.1"));
    EXPECT_TRUE(client->SetServerPort(m_side.GetClientPort()));
    return client;
  }

  // Alice, connected and logged in, her identity checked.
  std::unique_ptr<CSessionClient> LogInAlice() {
    // Failures are recorded but a client is returned all the same, so a test that depends on the
    // log-in asserts IsLoggedIn itself.
    std::unique_ptr<CSessionClient> alice = MakeClient();
    EXPECT_TRUE(alice->Connect());
    EXPECT_EQ(alice->LogIn("alice", "first password"), 0);
    EXPECT_EQ(alice->GetUserId(), m_aliceId);
    EXPECT_TRUE(alice->GetUserName() == "Alice Smith");
    EXPECT_TRUE(alice->GetConnectionPointServerName() == CTestServerSide::kCPServerName);
    return alice;
  }

  CTestServerSide m_side;
  CTestSystemChangeWatch m_watch;
  CTemporaryFolder m_userFolder{"client-user"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  int64_t m_aliceId = -1;
  int64_t m_bobId = -1;
  std::vector<std::string> m_loadUsers;
};

// Follows one password through its change: the new one is accepted, the old one refused with 2,
// and a stopped central server gives 3, so the two failures can be told apart.
TEST_F(ClientSessionTest, AProgramLogsInChangesItsPasswordAndLogsOut) {
  std::unique_ptr<CSessionClient> alice = LogInAlice();
  CClientDataServerInterface& server = alice->GetServerInterface();
  ASSERT_TRUE(alice->IsLoggedIn());
  ASSERT_TRUE(server.GetGlobalOptions());
  EXPECT_TRUE(server.GetGlobalOptionsSnapshot().GetAllowPasswordChange());
  // Success is 1 here, while LogIn reports it as 0.
  EXPECT_EQ(alice->ChangePassword("second password"), 1);
  EXPECT_TRUE(alice->Disconnect());
  ASSERT_TRUE(alice->Connect());
  EXPECT_EQ(alice->LogIn("alice", "first password"), 2);
  // A refused log-in also drops the connection, which is why the next try begins with Connect.
  EXPECT_FALSE(alice->IsConnected());
  ASSERT_TRUE(alice->Connect());
  ASSERT_EQ(alice->LogIn("alice", "second password"), 0);
  EXPECT_TRUE(alice->Disconnect());
  EXPECT_EQ(alice->lost.load(), 0);

  // Without the central server the connection point server cannot log in.
  m_side.Stop(ETestServer::kCentral);
  ASSERT_TRUE(alice->Connect());
  EXPECT_EQ(alice->LogIn("alice", "second password"), 3);
  EXPECT_FALSE(alice->IsConnected());
}

TEST_F(ClientSessionTest, AProgramCreatesAProjectAndKeepsVersionsThroughTheThreeServers) {
  std::unique_ptr<CSessionClient> alice = LogInAlice();
  CClientDataServerInterface& server = alice->GetServerInterface();
  ASSERT_TRUE(alice->IsLoggedIn());

  std::vector<int64_t> databases;
  // Being listed and being accessible can come at different moments, so both are waited for before
  // the record is read.
  ASSERT_TRUE(WaitForListedDatabases(server, m_watch, 1, &databases));
  ASSERT_TRUE(WaitForDatabaseAccess(server, databases[0]));
  const int64_t database = databases[0];
  std::unique_ptr<CClientDataDatabase> record = server.GetDatabaseRecord(database);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->name == "Default");
  EXPECT_EQ(record->online, 1);
  EXPECT_EQ(record->accessLevel, 0);
  ASSERT_TRUE(alice->SynchronizeAfterConnect());
  ASSERT_EQ(alice->GetDatabaseInterfaceCount(), 1);

  CProjectEntity project;
  project.name = "Main";
  project.description = "The main line";
  project.creatorId = alice->GetUserId();
  ASSERT_EQ(server.CreateProjectUnderParent(database, &project), 0);
  ASSERT_NE(project.GetEntityId(), -1);

  CFileEntity file;
  file.project = &project;
  file.name = "a.txt";
  ASSERT_EQ(server.AddFile(database, &file), 0);
  ASSERT_NE(file.GetEntityId(), -1);

  const Bytes text = TextOf(300 * 1024);
  Bytes textStored;
  std::unique_ptr<CFileVersionEntity> first = PrepareVersion(&file, text, "Created", &textStored);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(CheckIn(*alice, database, first.get(), textStored), 0);
  EXPECT_EQ(first->versionNumber, 1);
  EXPECT_NE(first->contentIndex, -1);

  ASSERT_EQ(server.CheckOutFile(database, &file), 0);
  EXPECT_EQ(server.CheckOutFile(database, &file), 3);

  // Another user cannot check in a file that alice holds.
  std::unique_ptr<CSessionClient> bob = MakeClient();
  ASSERT_TRUE(bob->Connect());
  ASSERT_EQ(bob->LogIn("bob", "bob password"), 0);
  Bytes bobStored;
  std::unique_ptr<CFileVersionEntity> refused = PrepareVersion(&file, TextOf(100), "bob's", &bobStored);
  EXPECT_EQ(CheckIn(*bob, database, refused.get(), bobStored), 3);
  // The refused entity gets no content index, and no version number is used up: the next two
  // check-ins are 2 and 3.
  EXPECT_EQ(refused->contentIndex, -1);
  EXPECT_TRUE(bob->Disconnect());

  const Bytes random = RandomOf(1 << 20, 3);
  Bytes randomStored;
  std::unique_ptr<CFileVersionEntity> second = PrepareVersion(&file, random, "random", &randomStored);
  ASSERT_EQ(CheckIn(*alice, database, second.get(), randomStored), 0);
  EXPECT_EQ(second->versionNumber, 2);

  ASSERT_TRUE(server.ListFileVersions(database, &file));
  ASSERT_EQ(file.GetVersions().size(), 2u);
  // The list runs from the oldest version on. Both references point into the file's own list and
  // hold only as long as that list is left alone.
  const CFileVersionEntity& listedFirst = *file.GetVersions()[0];
  const CFileVersionEntity& listedSecond = *file.GetVersions()[1];
  EXPECT_EQ(listedFirst.plainSize, static_cast<int32_t>(text.size()));
  EXPECT_EQ(listedFirst.storedSize, static_cast<int32_t>(textStored.size()));
  EXPECT_EQ(listedFirst.crc, first->crc);
  EXPECT_EQ(listedFirst.contentKind, kContentKindText);
  EXPECT_EQ(listedSecond.plainSize, static_cast<int32_t>(random.size()));
  EXPECT_EQ(listedSecond.crc, second->crc);
  EXPECT_EQ(listedSecond.contentKind, kContentKindBinary);
  for (const auto& version : file.GetVersions()) {
    // PrepareVersion sets no creator, so the name and id listed here come from the server's
    // knowledge of the logged-in user.
    EXPECT_TRUE(version->userName == "Alice Smith");
    EXPECT_EQ(version->creatorId, m_aliceId);
  }
  EXPECT_TRUE(listedFirst.comment == "Created");
  EXPECT_TRUE(FetchAndDecode(*alice, database, listedFirst, textStored, text));
  EXPECT_TRUE(FetchAndDecode(*alice, database, listedSecond, randomStored, random));

  // An empty file: no stored block.
  Bytes emptyStored;
  std::unique_ptr<CFileVersionEntity> empty = PrepareVersion(&file, {}, "empty", &emptyStored);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CheckIn(*alice, database, empty.get(), emptyStored), 0);
  EXPECT_EQ(empty->versionNumber, 3);

  EXPECT_TRUE(alice->Disconnect());
  EXPECT_EQ(alice->lost.load(), 0);
}

TEST_F(ClientSessionTest, TwentyClientsRunTheWholeSessionFiftyTimesEach) {
  constexpr int32_t kClients = kLoadClients;
  constexpr int32_t kRounds = 50;
  const std::vector<std::string>& names = m_loadUsers;
  ASSERT_EQ(names.size(), static_cast<size_t>(kClients));

  {
    // Every client below finds the database once one has.
    std::unique_ptr<CSessionClient> alice = LogInAlice();
    // Waiting once here lets the threads take databases[0] from a single listing. The assertions
    // also come before any thread exists: leaving the test with an unjoined thread would end the
    // process.
    std::vector<int64_t> databases;
    ASSERT_TRUE(WaitForListedDatabases(alice->GetServerInterface(), m_watch, 1, &databases));
    ASSERT_TRUE(WaitForDatabaseAccess(alice->GetServerInterface(), databases[0]));
    EXPECT_TRUE(alice->Disconnect());
  }
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kClients; ++t) {
    // t is captured by value as it changes while the threads run; the other captures are
    // references to locals that last until the joins.
    threads.emplace_back([&, t] {
      // Returning fail(...) ends that client's session at its first failure, while the other
      // clients go on.
      auto fail = [&](const char* what) {
        ++failures;
        ADD_FAILURE() << "client " << t << ": " << what;
      };
      std::unique_ptr<CSessionClient> client = MakeClient();
      CClientDataServerInterface& server = client->GetServerInterface();
      std::vector<int64_t> databases;
      if (!client->Connect() || client->LogIn(names[static_cast<size_t>(t)].c_str(), "pw") != 0) {
        return fail("log-in");
      }
      if (!server.ListDatabases(&databases)) return fail("databases");
      const int64_t database = databases[0];
      CProjectEntity project;
      project.name = ("Load project " + std::to_string(t)).c_str();
      if (server.CreateProjectUnderParent(database, &project) != 0) return fail("project");
      for (int32_t round = 0; round < kRounds; ++round) {
        // Declared before the round's versions, so it outlives the pointers they hold to it.
        CFileEntity file;
        file.project = &project;
        file.name = ("f" + std::to_string(round) + ".txt").c_str();
        if (server.AddFile(database, &file) != 0) return fail("add");
        const Bytes text = TextOf(4096 + static_cast<size_t>(round));
        // The seed is unique for each client and round as long as rounds stay below 1000: client 3
        // in round 7 uses 3007.
        const Bytes random = RandomOf(16384, static_cast<uint32_t>(t * 1000 + round));
        Bytes textStored;
        Bytes randomStored;
        std::unique_ptr<CFileVersionEntity> first = PrepareVersion(&file, text, "Created", &textStored);
        if (first == nullptr || CheckIn(*client, database, first.get(), textStored) != 0) return fail("check-in 1");
        if (server.CheckOutFile(database, &file) != 0) return fail("check-out");
        std::unique_ptr<CFileVersionEntity> second = PrepareVersion(&file, random, "second", &randomStored);
        if (second == nullptr || CheckIn(*client, database, second.get(), randomStored) != 0) {
          return fail("check-in 2");
        }
        if (!server.ListFileVersions(database, &file) || file.GetVersions().size() != 2) return fail("list");
        // The random block differs by client and round, so a reply delivered to the wrong client
        // would show here.
        if (!FetchAndDecode(*client, database, *file.GetVersions()[0], textStored, text) ||
            !FetchAndDecode(*client, database, *file.GetVersions()[1], randomStored, random)) {
          return fail("contents");
        }
      }
      if (!client->Disconnect()) fail("log-out");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
