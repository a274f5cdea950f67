/*
 * Tests the stored list of data servers and the links built from it, both through the list manager
 * of the shared fixture. The list file cases write a payload through CEncryptedFile to the
 * fixture's list path, load it and compare link ids, names and ports. The link cases start a data
 * server, add a link to its port and call the link's timer tick by hand, so a connection attempt
 * happens at a known point of the test. The fake owner supplies the log-in state and the link
 * secret, which decide whether that attempt ends in a registered link.
 */
#include "cpserver/CPServerDSInterfaceManager.h"

#include <gtest/gtest.h>

#include <map>

#include "CPServerDataServerSideFixture.h"
#include "foundation/EncryptedFile.h"
#include "foundation/Options.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommNetHelpers.h"

namespace {

// A list file entry as the file holds it.
struct ListEntry {
  int32_t linkId;
  int32_t port;
  std::string address;
  std::string name;
  std::string description;
};

// The order of the calls is the file layout: format, entry count, then link id, port, address,
// name and description for each entry. The fields carry no tags, so a change of order here must
// match the order in which LoadList reads them. Two entries in format 1 begin with the numbers 1
// and 2.
std::vector<uint8_t> ListPayload(int32_t format, const std::vector<ListEntry>& entries) {
  CTestPayload payload;
  payload.Int32(format).Int32(static_cast<int32_t>(entries.size()));
  for (const ListEntry& entry : entries) {
    payload.Int32(entry.linkId).Int32(entry.port).Text(entry.address).Text(entry.name).Text(entry.description);
  }
  return payload.Bytes();
}

// Takes the string by value because ToNarrow converts the object it is called on, so the caller's
// string keeps its form. The result is a std::string of its own and outlives the local copy.
std::string Text(CCoreString text) {
  text.ToNarrow();
  return text.GetBuffer();
}

class ListFileTest : public CDataServerSideTest {
 protected:
  void WriteList(const std::vector<uint8_t>& payload) {
    CEncryptedFile file;
    ASSERT_TRUE(file.WriteFile(CCoreString(ListPath().c_str()), payload.data(), static_cast<int32_t>(payload.size())));
  }
  // Passes the two texts that the local entry is made of if the list has to be created: a host
  // called "plant" gives the address "plant" and the name "plant Data Server".
  [[nodiscard]] bool LoadOrCreate() {
    const CCoreString host = GetLocalHostName();
    CCoreString name;
    name.Format("%s Data Server", Text(host).c_str());
    return list.LoadOrCreateList(host, name);
  }
  void ExpectOnlyTheLocalDataServer() {
    ASSERT_EQ(list.GetLinkIds(), std::vector<int32_t>{0});
    const auto link = Link(0);
    const std::string host = Text(GetLocalHostName());
    EXPECT_EQ(Text(link->GetAddress()), host);
    // LoadOrCreate passes no port, so 8108 is the list manager's own choice for the local data
    // server.
    EXPECT_EQ(link->GetPort(), 8108);
    EXPECT_EQ(Text(link->GetName()), host + " Data Server");
    EXPECT_EQ(Text(link->GetDescription()), "");
    // And it was written: a fresh load finds it.
    ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
    EXPECT_EQ(list.GetLinkIds(), std::vector<int32_t>{0});
  }
};

// The entry itself has an address and a usable port, so the format number 2 is the reason it is
// not taken over; the other cases load the same layout with format 1.
TEST_F(ListFileTest, AFileOfAnotherFormatIsKeptBesideAndTheLocalDataServerWritten) {
  WriteList(ListPayload(2, {{0, 8200, "other", "Other", ""}}));
  // The bytes have to be read before LoadOrCreate, which puts the new list under this file name.
  const std::vector<uint8_t> before = folder.ReadFile(CCPServerDSInterfaceManager::kListFileName);
  ASSERT_TRUE(LoadOrCreate());
  EXPECT_EQ(folder.ReadFile(std::string(CCPServerDSInterfaceManager::kListFileName) + kDamagedOptionsFileSuffix),
            before);
  ExpectOnlyTheLocalDataServer();
}

TEST_F(ListFileTest, AMissingFileGetsTheLocalDataServerAndNoCopy) {
  ASSERT_TRUE(LoadOrCreate());
  EXPECT_FALSE(folder.FileExists(std::string(CCPServerDSInterfaceManager::kListFileName) + kDamagedOptionsFileSuffix));
  ExpectOnlyTheLocalDataServer();
}

// The first three entries break one rule each: no address, port 1, port 65535. The good entry
// comes last, so it is found only if the reader consumes a skipped entry in full and goes on.
// Skipping still counts as kLoaded, and the survivor keeps its id 3 instead of moving up to 0.
TEST_F(ListFileTest, EntriesWithoutAddressOrWithAnInvalidPortAreSkipped) {
  WriteList(ListPayload(1, {{0, 8200, "", "No address", ""},
                            {1, 1, "127.0.0.1", "Port 1", ""},
                            {2, 65535, "127.0.0.1", "Port 65535", ""},
                            {3, 8201, "127.0.0.1", "Good", "kept"}}));
  ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  ASSERT_EQ(list.GetLinkIds(), std::vector<int32_t>{3});
  EXPECT_EQ(Text(Link(3)->GetName()), "Good");
  EXPECT_EQ(Text(Link(3)->GetDescription()), "kept");
  EXPECT_EQ(Link(3)->GetPort(), 8201);
}

// Regression: a restart numbered the links 0, 1, 2 whatever ids the file held,
// while administrators name data servers by them.
TEST_F(ListFileTest, StoredLinkIdsSurviveARestartAndTheNextOneFollowsTheLargest) {
  WriteList(ListPayload(1, {{3, 8200, "127.0.0.1", "Three", ""}, {7, 8201, "127.0.0.2", "Seven", ""}}));
  ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  EXPECT_EQ(list.GetLinkIds(), (std::vector<int32_t>{3, 7}));
  // The next id is the largest stored one plus one, 7 + 1 = 8; the gap between 3 and 7 is not
  // filled.
  EXPECT_EQ(list.GetNextLinkId(), 8);
  ASSERT_TRUE(list.AddDataServer(CCoreString("127.0.0.3"), 8202, CCoreString("Eight"), CCoreString("")));
  ASSERT_TRUE(list.SaveList());
  ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  EXPECT_EQ(list.GetLinkIds(), (std::vector<int32_t>{3, 7, 8}));
}

// A keeps 5. B repeats 5 and gets the next id, 6. C holds -4, which is no valid id, and gets 7.
// The load still reports kLoaded, so a bad id costs an entry its number but not its place in the
// list.
TEST_F(ListFileTest, ANegativeOrRepeatedStoredIdTakesTheNextOne) {
  WriteList(ListPayload(1, {{5, 8200, "127.0.0.1", "A", ""}, {5, 8201, "127.0.0.2", "B", ""},
                            {-4, 8202, "127.0.0.3", "C", ""}}));
  ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  EXPECT_EQ(list.GetLinkIds(), (std::vector<int32_t>{5, 6, 7}));
}

TEST_F(ListFileTest, EveryCutOfTheFileIsDamagedAndKeepsTheEntriesBeforeIt) {
  const std::vector<uint8_t> whole =
      ListPayload(1, {{0, 8200, "127.0.0.1", "First", "one"}, {1, 8201, "127.0.0.2", "Second", "two"}});
  // The last record ends 2 bytes before its span (a narrow text's padding).
  for (size_t length = 1; length < whole.size() - 2; ++length) {
    SCOPED_TRACE(length);
    WriteList(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kDamaged);
    // In these cuts the second record is incomplete, so at most the first entry can have been
    // read. Short cuts end inside the first record or before it and leave none.
    EXPECT_LE(list.GetLinkIds().size(), 1u);
  }
  // The uncut payload loads, which shows that the cuts caused the damage reports above.
  WriteList(whole);
  EXPECT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  EXPECT_EQ(list.GetLinkIds(), (std::vector<int32_t>{0, 1}));
}

// --- links against a real data server ----------------------------------------------------------

class LinkTest : public CDataServerSideTest {
 protected:
  void SetUp() override {
    StartDataServer(server);
    owner.SetSessions({{42, CCoreString("Ann Example"), {}}});
  }
  CTestDataServer server;
};

// Adding a link only arms its timer; the first tick connects and registers. The checks follow Tick
// without a wait, so registration and the database list must be finished when the tick returns.
TEST_F(LinkTest, ARegisteredLinkListsAnnouncesAndStopsItsTimer) {
  const int32_t id = AddLink(server.GetPort());
  EXPECT_TRUE(Link(id)->IsTimerEnabled());
  Tick(id);
  const auto link = Link(id);
  ASSERT_TRUE(link->IsRegistered());
  EXPECT_FALSE(link->IsTimerEnabled());
  EXPECT_EQ(list.GetDatabaseCount(), 1);
  ASSERT_EQ(link->GetDatabases().size(), 1u);
  EXPECT_EQ(link->GetDatabases()[0].databaseId, CTestDataServer::GetFixtureDatabaseId());
  EXPECT_EQ(notifications.GetQueuedCount(), 1u);  // kind 0: the system changed
  std::vector<int64_t> ids;
  list.CollectDatabaseIds(&ids);
  EXPECT_EQ(ids, std::vector<int64_t>{CTestDataServer::GetFixtureDatabaseId()});
}

// The tick gives up before connecting while the owner is logged out, but the timer stays on. That
// is what lets the same link register on the next tick after the log-in state changes.
TEST_F(LinkTest, NoLinkConnectsWhileTheCentralLinkIsNotLoggedIn) {
  owner.loggedIn = false;
  const int32_t id = AddLink(server.GetPort());
  Tick(id);
  EXPECT_FALSE(Link(id)->IsConnected());
  EXPECT_TRUE(Link(id)->IsTimerEnabled());
  owner.loggedIn = true;
  Tick(id);
  EXPECT_TRUE(Link(id)->IsRegistered());
}

// The data server still expects the default secret, so the owner's other secret makes it refuse.
// The refusal must close the connection as well and leave the timer on; the third tick then
// registers the same link with the right secret.
TEST_F(LinkTest, ARefusedRegistrationClosesTheLinkAndEachTickRetries) {
  owner.SetSecret("another secret");
  const int32_t id = AddLink(server.GetPort());
  Tick(id);
  EXPECT_FALSE(Link(id)->IsRegistered());
  EXPECT_FALSE(Link(id)->IsConnected());
  EXPECT_TRUE(Link(id)->IsTimerEnabled());
  EXPECT_EQ(list.GetDatabaseCount(), 0);
  Tick(id);
  EXPECT_FALSE(Link(id)->IsRegistered());
  owner.SetSecret(CTestDataServer::kDefaultLinkSecret);
  Tick(id);
  EXPECT_TRUE(Link(id)->IsRegistered());
}

TEST_F(LinkTest, ADroppedLinkIsCountedRelistedAndRetried) {
  const int32_t id = AddLink(server.GetPort());
  Tick(id);
  ASSERT_TRUE(Link(id)->IsRegistered());
  EXPECT_EQ(server.Stop(), 0);
  // The close arrives on the socket's thread; the dropped counter tells.
  while (owner.dropped.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(Link(id)->IsTimerEnabled());
  EXPECT_FALSE(Link(id)->IsRegistered());
  // The database count belongs to the list and is rebuilt from the links here: the dropped link no
  // longer contributes, so it goes to 0.
  list.RefreshDatabaseLists();
  EXPECT_EQ(list.GetDatabaseCount(), 0);
  ASSERT_TRUE(server.Start());
  // The data server listens on a new port: the old link cannot reach it.
  EXPECT_EQ(owner.dropped.load(), 1);
}

}  // namespace
