// The database information handlers through the database-level switch: a
// fixture database on loopback and a client that sends as a chosen user.

#include "dataserver/DataServerDatabaseInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dataserver/DataServerAccessLevel.h"
#include "support/DatabaseServerHarness.h"
#include "support/FileFaultInjection.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Level = CDataServerAccessLevel;

constexpr int32_t kDetailsType = ToWire(ETransactionType::kGetDatabaseDetails);
constexpr int32_t kUnlisted = -1;
constexpr int64_t kFirstUser = 5001;
// Must stay unannounced: AnnounceUser counts up from 5001 and would reach 5999 only at its 999th
// call.
constexpr int64_t kUnknownUser = 5999;

// The fields of a reply 107.
struct Details {
  // Defaults such as a result of -1 and 0xFF for the open byte are expected by no test, so a reply
  // that was not read fails the checks.
  int32_t result = -1;
  int64_t databaseId = 0;
  uint8_t open = 0xFF;
  uint8_t zero = 0xFF;
  int32_t level = -1;
  int64_t creationTime = 0;
  std::string name;
  std::string description;
  size_t payloadLength = 0;
  // Every byte from +26 to the end is zero.
  bool textRoomZero = false;
};

// A narrow text record at offset of payload; *next is where the next one starts.
std::string NarrowTextAt(const CTestReply& reply, size_t offset, size_t* next) {
  // A record holds the count in four bytes, a byte that is 0 for narrow text, and then the
  // characters. At offset 26 with a count of 4, the text takes bytes 31 to 34 and the next record
  // starts at 38.
  const auto count = static_cast<size_t>(reply.Int32At(offset));
  *next = offset + 8 + count;
  if (offset + 5 + count > reply.payload.size() || reply.payload[offset + 4] != 0) {
    ADD_FAILURE() << "no narrow text at " << offset;
    return std::string();
  }
  return std::string(reply.payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     reply.payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

class DatabaseInformationHandlersTest : public ::testing::Test {
 protected:
  // No user is announced here; the tests announce users with the rights they need.
  void SetUp() override {
    ASSERT_TRUE(m_harness.Start());
    std::string problem;
    m_database = m_harness.AddFixtureDatabase(&problem);
    ASSERT_NE(m_database, nullptr) << problem;
    ASSERT_TRUE(m_client.Connect(m_harness.GetPort()));
  }

  CDataServerUserManager& Users() { return m_harness.GetServer().GetUserManager(); }

  // A new user, announced with that level on the database (kUnlisted: its
  // rights do not name the database).
  int64_t AnnounceUser(int32_t level) {
    const int64_t userId = m_nextUser++;
    EXPECT_TRUE(Users().StoreUserSession(userId, CCoreString("user"), CCoreString("domain"), nullptr, 0));
    if (level != kUnlisted) {
      // The user found is changed through the pointer FindUser returns, so the manager's lock is
      // held until the rights are set.
      CCoreLockGuard guard(Users().GetLock());
      EXPECT_TRUE(Users().FindUser(userId)->GetRights().SetDatabaseRights(m_database->GetDatabaseId(), level));
    }
    return userId;
  }

  // Sends the details request as userId and takes the reply apart. The checks that hold for
  // granted and refused answers alike stand here: type, transaction id, user and database. If
  // there is no reply or it is too short, the returned Details keep their defaults (result -1), so
  // the caller's checks fail as well.
  Details Ask(int64_t userId, const Bytes& payload = {}, bool encoded = true) {
    CTestReply reply;
    Details details;
    if (!m_client.Exchange(kDetailsType, m_database->GetDatabaseId(), userId, payload, &reply, encoded)) {
      ADD_FAILURE() << "no reply";
      return details;
    }
    EXPECT_EQ(reply.Type(), kDetailsType + 1);
    EXPECT_TRUE(reply.IsReply());
    EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
    EXPECT_EQ(reply.UserId(), userId);
    EXPECT_EQ(reply.DatabaseId(), m_database->GetDatabaseId());
    details.payloadLength = reply.payload.size();
    // The fixed part ends at 26: result 4, database id 8, two single bytes, level 4 and creation
    // time 8.
    if (reply.payload.size() < 26) {
      ADD_FAILURE() << "payload of " << reply.payload.size() << " bytes";
      return details;
    }
    details.result = reply.Int32At(0);
    details.databaseId = reply.Int64At(4);
    details.open = reply.payload[12];
    details.zero = reply.payload[13];
    details.level = reply.Int32At(14);
    details.creationTime = reply.Int64At(18);
    details.textRoomZero = true;
    for (size_t i = 26; i < reply.payload.size(); ++i) {
      details.textRoomZero = details.textRoomZero && reply.payload[i] == 0;
    }
    // Texts are read only from a granted answer; for a refusal the names stay empty and
    // textRoomZero tells what the room holds.
    if (details.result == 0) {
      size_t next = 0;
      details.name = NarrowTextAt(reply, 26, &next);
      // next goes in by value as the offset and by address as the result, so the old value is used
      // before the new one is written.
      details.description = NarrowTextAt(reply, next, &next);
    }
    return details;
  }

  // 42 + T(name) + T(description) for the fixture's narrow texts.
  static size_t FixturePayloadLength() {
    // Each text counts with its characters plus 9, so two empty texts would give 42 + 9 + 9 = 60
    // bytes.
    return 42 + std::string(CStandardFixtureDatabase::kDatabaseName).size() + 9 +
           std::string(CStandardFixtureDatabase::kDatabaseDescription).size() + 9;
  }

  // A refused answer is as long as a granted one, but its text room is all zeros, its level is
  // kNone and the open byte is 0 although the database is open. Id and creation time are still
  // given.
  void ExpectRefused(const Details& details) const {
    EXPECT_EQ(details.result, 1);
    EXPECT_EQ(details.databaseId, m_database->GetDatabaseId());
    EXPECT_EQ(details.open, 0);
    EXPECT_EQ(details.zero, 0);
    EXPECT_EQ(details.level, Level::kNone);
    EXPECT_EQ(details.creationTime, static_cast<int64_t>(m_database->GetCreationTime()));
    EXPECT_EQ(details.payloadLength, FixturePayloadLength());
    EXPECT_TRUE(details.textRoomZero);
  }

  CDatabaseServerHarness m_harness;
  CTestDatabaseInterface* m_database = nullptr;
  CDatabaseTestClient m_client;
  int64_t m_nextUser = kFirstUser;
};

TEST_F(DatabaseInformationHandlersTest, AReaderGetsTheDatabaseWithItsEffectiveLevel) {
  // A user whose rights do not name the database is expected to get kFull, the same as one granted
  // it; the other levels come back unchanged.
  const struct {
    const char* what;
    int32_t level;
    int32_t expected;
  } cases[] = {
      {"the database not in its rights", kUnlisted, Level::kFull},
      {"full", Level::kFull, Level::kFull},
      {"read/write", Level::kReadWrite, Level::kReadWrite},
      {"read only", Level::kReadOnly, Level::kReadOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Details details = Ask(AnnounceUser(c.level));
    EXPECT_EQ(details.result, 0);
    EXPECT_EQ(details.databaseId, m_database->GetDatabaseId());
    EXPECT_EQ(details.open, 1);
    EXPECT_EQ(details.zero, 0);
    EXPECT_EQ(details.level, c.expected);
    EXPECT_EQ(details.creationTime, static_cast<int64_t>(m_database->GetCreationTime()));
    // Keeps the comparison above from passing on two zeros.
    EXPECT_NE(details.creationTime, 0);
    EXPECT_EQ(details.name, CStandardFixtureDatabase::kDatabaseName);
    EXPECT_EQ(details.description, CStandardFixtureDatabase::kDatabaseDescription);
    EXPECT_EQ(details.payloadLength, FixturePayloadLength());
  }
}

TEST_F(DatabaseInformationHandlersTest, AUserWhoMayNotReadGetsTheIdAndCreationTimeOnly) {
  ExpectRefused(Ask(AnnounceUser(Level::kNone)));
  ExpectRefused(Ask(kUnknownUser));
  // This user is added but has no announced session. m_nextUser is not advanced, so a later
  // AnnounceUser in this test would take the same id.
  ASSERT_NE(Users().AddUser(CCoreString("quiet"), m_nextUser, CCoreString()), nullptr);
  ExpectRefused(Ask(m_nextUser));
}

TEST_F(DatabaseInformationHandlersTest, WhateverThePayloadTheAnswerIsTheHeaderUsers) {
  const int64_t reader = AnnounceUser(Level::kReadOnly);
  const int64_t refused = AnnounceUser(Level::kNone);
  const std::vector<Bytes> payloads = {
      {},
      {0x01},
      CTestPayload().Int64(m_database->GetDatabaseId()).Bytes(),
      CTestPayload().Int32(-1).Text("name").Bytes(),
      Bytes(2000, 0xFF),
  };
  for (size_t i = 0; i < payloads.size(); ++i) {
    // Each of the five payloads goes out encoded and plain, for both users: 5 * 2 * 2 = 20
    // requests whose answers must depend on the user id alone.
    for (const bool encoded : {true, false}) {
      SCOPED_TRACE(testing::Message() << "payload " << i << (encoded ? " encoded" : " plain"));
      const Details read = Ask(reader, payloads[i], encoded);
      EXPECT_EQ(read.result, 0);
      EXPECT_EQ(read.level, Level::kReadOnly);
      EXPECT_EQ(read.name, CStandardFixtureDatabase::kDatabaseName);
      ExpectRefused(Ask(refused, payloads[i], encoded));
    }
  }
}

TEST_F(DatabaseInformationHandlersTest, AClosedDatabaseAnswersWithoutTextsAndNotOpen) {
  const int64_t reader = AnnounceUser(kUnlisted);
  // A closed database still answers with result 0, the level and the creation time; the empty
  // texts shrink the payload to 42 + 9 + 9 = 60 bytes.
  ASSERT_TRUE(m_database->CloseDatabase());
  const Details details = Ask(reader);
  EXPECT_EQ(details.result, 0);
  EXPECT_EQ(details.databaseId, m_database->GetDatabaseId());
  EXPECT_EQ(details.open, 0);
  EXPECT_EQ(details.level, Level::kFull);
  EXPECT_NE(details.creationTime, 0);
  EXPECT_EQ(details.name, "");
  EXPECT_EQ(details.description, "");
  EXPECT_EQ(details.payloadLength, 42U + 9 + 9);
}

// 77's reply: 78 with the result.
int32_t RenameResult(const CTestReply& reply) {
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kEditDatabaseReply));
  EXPECT_EQ(reply.payload.size(), 4u);
  // EXPECT_EQ does not stop the function, so an unexpected type gives -1, which cannot be taken
  // for the 2 the test looks for.
  return reply.Type() == 78 ? reply.Int32At(0) : -1;
}

// Regression: a rename whose reopen failed answered 0 though the new name
// never reached the disk, or the database stayed closed.
TEST_F(DatabaseInformationHandlersTest, ARenameWhoseReopenFailsAnswersFailed) {
  const Bytes rename = CTestPayload()
                           .Int32(1)
                           .Int32(1)
                           .Int64(m_database->GetDatabaseId())
                           .Text("Renamed")
                           .Text("renamed by a test")
                           .Bytes();
  const int64_t reader = AnnounceUser(kUnlisted);
  CTestReply reply;
  {
    // The close of the reopen cannot write: the database opens again as the
    // disk holds it.
    CFileFaultScope faults;
    // Writes, flushes and renames fail together until the scope ends, so that the new name does
    // not reach the disk.
    faults.Fail(FileFaultKind::kWrite, 1, FileFaultPersistence::kFromThenOn);
    faults.Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn);
    faults.Fail(FileFaultKind::kRename, 1, FileFaultPersistence::kFromThenOn);
    ASSERT_TRUE(
        m_client.Exchange(ToWire(ETransactionType::kEditDatabase), m_database->GetDatabaseId(), -1, rename, &reply));
  }
  EXPECT_EQ(RenameResult(reply), 2);
  Details details = Ask(reader);
  EXPECT_EQ(details.open, 1);
  EXPECT_EQ(details.name, CStandardFixtureDatabase::kDatabaseName);

  // The folder gone: the database does not open again and stays closed.
  std::string folder = m_database->GetDatabaseFolder().GetBuffer();
  // With a trailing slash left, the new path would lie inside the folder: "/db/" gives "/db/.away"
  // and not "/db.away". The size test leaves a lone "/" as it is.
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  const std::string away = folder + ".away";
  ASSERT_EQ(std::rename(folder.c_str(), away.c_str()), 0) << folder;
  ASSERT_TRUE(
      m_client.Exchange(ToWire(ETransactionType::kEditDatabase), m_database->GetDatabaseId(), -1, rename, &reply));
  // Put back before the results are judged; the database stays closed all the same, as the open
  // byte of 0 below shows.
  EXPECT_EQ(std::rename(away.c_str(), folder.c_str()), 0);
  EXPECT_EQ(RenameResult(reply), 2);
  details = Ask(reader);
  EXPECT_EQ(details.result, 0);
  EXPECT_EQ(details.open, 0);
}

TEST_F(DatabaseInformationHandlersTest, TheDetailsHandlerGivenAnotherTypeAnswersNotHandled) {
  // Installed in the slot of another request, so OnGetDatabaseDetails is handed a context of type
  // kGetProject, and the client must get the not handled reply instead of details.
  m_database->InstallHandler(EDataServerDatabaseHandler::kGetProject,
                             [](CTestDatabaseInterface& database, CCommTransactionContext* context) {
                               return database.OnGetDatabaseDetails(context);
                             });
  CTestReply reply;
  ASSERT_TRUE(m_client.Exchange(ToWire(ETransactionType::kGetProject), m_database->GetDatabaseId(),
                                AnnounceUser(kUnlisted), {}, &reply));
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);
}

}  // namespace
