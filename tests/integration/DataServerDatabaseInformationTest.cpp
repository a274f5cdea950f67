// What a database is and who uses it, through QVDataServer: its
// properties, its renaming, the names of users, the users the server knows
// and those the database's records name. Every server runs on 127.0.0.1
// over a copy of the standard fixture database and is stopped by the test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/TransactionTypes.h"

namespace {

// SetUp announces this user to the server, and Send uses it unless told otherwise. It must differ
// from the fixture's kUserId, whose texts are expected to be empty until the last test announces
// that user.
constexpr int64_t kWriter = 6101;
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;

// A narrow text record's characters at *offset; *offset moves by its span.
std::string NextText(const std::vector<uint8_t>& payload, size_t* offset) {
  // Five bytes precede the characters: a four-byte count and one more. A record that does not fit
  // yields an empty string and leaves *offset where it was, so the reads after it fail too.
  if (*offset + 5 > payload.size()) {
    return std::string();
  }
  // The step through uint32_t keeps a negative count from being sign-extended: -1 becomes
  // 4294967295, which the bound below then rejects.
  const auto count =
      static_cast<size_t>(static_cast<uint32_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(*offset))));
  if (*offset + 5 + count > payload.size()) {
    return std::string();
  }
  // The step of 8 + count also skips three bytes after the characters. "Writer" moves the offset
  // by 14, one less than the 15 that T gives, so the two sizes are not interchangeable.
  std::string text(payload.begin() + static_cast<std::ptrdiff_t>(*offset + 5),
                   payload.begin() + static_cast<std::ptrdiff_t>(*offset + 5 + count));
  *offset += 8 + count;
  return text;
}

// CVLStringManager's reserved size of a narrow text.
size_t T(const std::string& text) { return text.size() + 9; }

struct ListedUser {
  int64_t id = -1;
  std::string name;
  std::string domain;
};

// Entries of 242 and 303 from +6: id, name, domain; stride 24 + T + T.
std::vector<ListedUser> Users(const CTestReply& reply, int32_t count, size_t* end) {
  std::vector<ListedUser> users;
  // Both list replies have six bytes ahead of their entries, though the count and the flag are
  // arranged differently in them. With no entries, *end stays 6.
  size_t at = 6;
  for (int32_t i = 0; i < count; ++i) {
    ListedUser user;
    user.id = reply.Int64At(at);
    size_t text = at + 8;
    user.name = NextText(reply.payload, &text);
    user.domain = NextText(reply.payload, &text);
    // The next entry is found from the reserved sizes, not from where the texts stopped. For
    // "Writer" and "DOMAIN" the stride is 24 + 15 + 15 = 54, while reading the id and both texts
    // covers only 36 bytes.
    at += 24 + T(user.name) + T(user.domain);
    users.push_back(user);
  }
  *end = at;
  return users;
}

// Each test gets a server of its own with one fixture database, and one registered connection
// point through which the helpers send. Renames and announcements therefore do not carry over from
// one test to the next.
class DataServerDatabaseInformationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    m_folder = m_server.AddFixtureDatabase("info", &problem);
    ASSERT_FALSE(m_folder.empty()) << problem;
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
    uint8_t status = 0;
    ASSERT_TRUE(m_link.AnnounceUsers("DOMAIN", {{kWriter, "Writer", {}}}, &status));
    ASSERT_EQ(status, 1);
  }
  CTestReply Send(int32_t type, const std::vector<uint8_t>& payload, int64_t user = kWriter, bool relayed = false) {
    CTestReply reply;
    // A fatal assertion needs a function returning void, so a failed send is only recorded here
    // and the reply is still returned. Callers check its type or contents themselves.
    EXPECT_TRUE(m_link.Send(type, m_database, user, payload, &reply, relayed)) << "type " << type;
    return reply;
  }
  // Administrator requests: the two routing ids (added by the link), then
  // the database id.
  CTestReply SendRelayed(int32_t type, const CTestPayload& parameters) {
    std::vector<uint8_t> payload = CTestPayload().Int64(m_database).Bytes();
    payload.insert(payload.end(), parameters.Bytes().begin(), parameters.Bytes().end());
    return Send(type, payload, -1, true);
  }
  // Gives the server's result: 0 for an accepted edit, 1 for a name another open database has. A
  // reply of another type becomes -1, which matches no result the tests expect.
  int32_t Edit(const std::string& name, const std::string& description) {
    const CTestReply reply = SendRelayed(77, CTestPayload().Text(name).Text(description));
    return reply.Type() == 78 ? reply.Int32At(0) : -1;
  }

  // Declared before the connection point, so it is destroyed after it.
  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  std::string m_folder;
  const int64_t m_database = CTestDataServer::GetFixtureDatabaseId();
};

TEST_F(DataServerDatabaseInformationTest, PropertiesGiveTheFixturesCountsAndTheFolderInWireForm) {
  const CTestReply reply = SendRelayed(87, CTestPayload());
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetDatabasePropertiesReply));
  // The texts follow the fixed fields: three 32-bit counts at 0, 4 and 8, then four 64-bit values
  // at 12, 20, 28 and 36, which end at 44.
  size_t at = 44;
  const std::string name = NextText(reply.payload, &at);
  const std::string description = NextText(reply.payload, &at);
  const std::string folder = NextText(reply.payload, &at);
  EXPECT_EQ(name, CStandardFixtureDatabase::kDatabaseName);
  EXPECT_EQ(description, CStandardFixtureDatabase::kDatabaseDescription);
  // The reply names the folder by the name given to AddFixtureDatabase under "a:", not by the path
  // on disk kept in m_folder.
  EXPECT_EQ(folder, "a:\\info");
  EXPECT_EQ(reply.payload.size(), 68 + T(name) + T(description) + T(folder));
  const int32_t projects = reply.Int32At(0);
  const int32_t files = reply.Int32At(4);
  const int32_t versions = reply.Int32At(8);
  const int64_t folderBytes = reply.Int64At(12);
  const int64_t original = reply.Int64At(20);
  const int64_t stored = reply.Int64At(28);
  EXPECT_GT(folderBytes, 0);

  // The server has to be gone before the test opens the same folder itself. The figures to compare
  // were taken from the reply beforehand.
  EXPECT_EQ(m_server.Stop(), 0);
  CCoreDBDataManager database;
  ASSERT_TRUE(database.OpenDatabase(CCoreString(m_folder.c_str())));
  EXPECT_EQ(projects, database.GetFileManager().CountLiveProjects());
  EXPECT_EQ(files, database.GetFileManager().CountLiveFiles());
  EXPECT_EQ(versions, database.GetFileManager().CountFileVersions());
  EXPECT_EQ(original, static_cast<int64_t>(database.GetFirstSizeTotal()));
  EXPECT_EQ(stored, static_cast<int64_t>(database.GetSecondSizeTotal()));
  EXPECT_EQ(static_cast<uint64_t>(reply.Int64At(36)), database.GetCreationTime());
  database.CloseDatabase();
}

TEST_F(DataServerDatabaseInformationTest, ARenameToItsOwnNameSucceedsAndToAnotherOpenDatabasesNameIsRefused) {
  const CTestReply created =
      Send(ToWire(ETransactionType::kCreateDatabase),
           CTestPayload().Text("a:\\other").Text("Other").Text("a second database").Bytes(), -1, true);
  ASSERT_EQ(created.Type(), ToWire(ETransactionType::kStatusReply));
  ASSERT_EQ(created.payload[0], 1);
  // Drops what creating the second database may have sent to this link, so that the wait below is
  // met by the edits.
  m_link.ClearNotifications();
  CTestConnectionPoint second;
  ASSERT_TRUE(second.ConnectAndRegister(m_server.GetPort(), kSecret, 2));

  EXPECT_EQ(Edit("Other", "taken"), 1);
  EXPECT_EQ(Edit(CStandardFixtureDatabase::kDatabaseName, "a new description"), 0);
  // The link that asked for the edit and the one that did not must both be told.
  for (CTestConnectionPoint* link : {&m_link, &second}) {
    CTestReply notification;
    ASSERT_TRUE(link->WaitForNotification(1, &notification));
    EXPECT_EQ(notification.Type(), ToWire(ETransactionType::kDatabaseListChangedNotification));
  }
  EXPECT_EQ(Edit("Renamed", "renamed by a test"), 0);
  const CTestReply properties = SendRelayed(87, CTestPayload());
  size_t at = 44;
  EXPECT_EQ(NextText(properties.payload, &at), "Renamed");
  EXPECT_EQ(NextText(properties.payload, &at), "renamed by a test");

  // A text past the payload, at every cut: result 2 and the name stays.
  const std::vector<uint8_t> good = CTestPayload().Int64(m_database).Text("Cut").Text("d").Bytes();
  // The payload is 8 bytes of id, 11 for "Cut" and 9 for "d", 28 in all, so the cuts run from 0 to
  // 25. The shortest ones break off inside the database id.
  for (size_t cut = 0; cut + 2 < good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const CTestReply reply =
        Send(ToWire(ETransactionType::kEditDatabase),
             std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), -1, true);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kEditDatabaseReply));
    EXPECT_EQ(reply.Int32At(0), 2);
  }
  // Offsets of the two counts: the first text follows the 8-byte id, and the second comes 8 + 3
  // bytes later, at 19.
  for (const size_t text : {8u, 19u}) {
    SCOPED_TRACE("raised at " + std::to_string(text));
    std::vector<uint8_t> raised = good;
    // A count one above the size of the whole payload cannot fit, whichever text it belongs to.
    SetFrameInt32(raised.data(), static_cast<int32_t>(text), static_cast<int32_t>(raised.size()) + 1);
    EXPECT_EQ(Send(ToWire(ETransactionType::kEditDatabase), raised, -1, true).Int32At(0), 2);
  }
  const CTestReply after = SendRelayed(87, CTestPayload());
  at = 44;
  EXPECT_EQ(NextText(after.payload, &at), "Renamed");
}

TEST_F(DataServerDatabaseInformationTest, UserNamesAndUserListsComeFromTheServersUsers) {
  struct NameCase {
    const char* what;
    int64_t id;
    uint8_t found;
    std::string name;
    std::string domain;
  };
  const std::vector<NameCase> names = {
      {"a known user", kWriter, 1, "Writer", "DOMAIN"},
      {"no user", -1, 0, "", ""},
      {"an unknown user", 999999, 0, "", ""},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.what);
    const CTestReply reply = Send(ToWire(ETransactionType::kGetUserNames), CTestPayload().Int64(c.id).Bytes());
    ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetUserNamesReply));
    EXPECT_EQ(reply.payload[0], c.found);
    size_t at = 2;
    EXPECT_EQ(NextText(reply.payload, &at), c.name);
    EXPECT_EQ(NextText(reply.payload, &at), c.domain);
    // The size follows from the reserved sizes even when nothing is found: 18 + 15 + 15 = 48 for
    // the known user, 18 + 9 + 9 = 36 for the others.
    EXPECT_EQ(reply.payload.size(), 18 + T(c.name) + T(c.domain));
  }
  // Three bytes are too few for a 64-bit id; the request is still answered, as not found.
  EXPECT_EQ(Send(ToWire(ETransactionType::kGetUserNames), {1, 2, 3}).payload[0], 0);

  const CTestReply listed = Send(ToWire(ETransactionType::kListDatabaseUsers), {});
  ASSERT_EQ(listed.Type(), ToWire(ETransactionType::kListDatabaseUsersReply));
  EXPECT_EQ(listed.payload[0], 1);
  size_t end = 0;
  const std::vector<ListedUser> users = Users(listed, listed.Int32At(2), &end);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].id, kWriter);
  EXPECT_EQ(users[0].name, "Writer");
  EXPECT_EQ(end, listed.payload.size());
  // The asking user was never announced, so the list is refused: flag 0, count 0, and 24 bytes
  // after the six leading ones.
  const CTestReply refused = Send(ToWire(ETransactionType::kListDatabaseUsers), {}, 999999);
  EXPECT_EQ(refused.payload[0], 0);
  EXPECT_EQ(refused.Int32At(2), 0);
  EXPECT_EQ(refused.payload.size(), 30u);

  // The fixture's records name only its user, whom the server does not
  // know. Regression: the zero of its projects' deleted-by and branched-by
  // fields was listed as a user too.
  const CTestReply assigned = SendRelayed(302, CTestPayload());
  ASSERT_EQ(assigned.Type(), ToWire(ETransactionType::kListDatabaseUserAssignmentsReply));
  // Here the count comes first and the flag is at 4, whereas the reply to kListDatabaseUsers has
  // the flag at 0 and the count at 2.
  EXPECT_EQ(assigned.payload[4], 1);
  const std::vector<ListedUser> named = Users(assigned, assigned.Int32At(0), &end);
  // kWriter must be absent although the server knows it, since this list is drawn from the
  // records.
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].id, CStandardFixtureDatabase::kUserId);
  EXPECT_EQ(named[0].name, "");
  EXPECT_EQ(named[0].domain, "");
  // Unlike the other list, 24 bytes follow the entries: one entry with empty texts ends at 6 + 42
  // = 48, making 72.
  EXPECT_EQ(assigned.payload.size(), end + 24);

  // Once the server knows the user, its texts come too.
  ASSERT_TRUE(m_link.AnnounceUsers("FIXTURE", {{CStandardFixtureDatabase::kUserId, "Builder", {}}}));
  const CTestReply known = SendRelayed(302, CTestPayload());
  ASSERT_EQ(known.Type(), ToWire(ETransactionType::kListDatabaseUserAssignmentsReply));
  const std::vector<ListedUser> knownUsers = Users(known, known.Int32At(0), &end);
  ASSERT_EQ(knownUsers.size(), 1u);
  EXPECT_EQ(knownUsers[0].name, "Builder");
  EXPECT_EQ(knownUsers[0].domain, "FIXTURE");
  EXPECT_EQ(known.payload.size(), end + 24);
}

}  // namespace
