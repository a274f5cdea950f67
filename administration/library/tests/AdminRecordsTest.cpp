/*
 * Tests the administration records, the data server's ownership of its databases, the backup
 * settings' copy and comparison, and the reader that takes values from reply frames. The record
 * checks are table driven: an entry builds an object and then tests it, with the entry's name
 * added to any failure message. The server tests go through a fixture that hands databases to a
 * server and reads them back by walking its list. The reader tests build a frame in memory, then
 * shorten it or put a malformed text into it, and check what is returned and how far the cursor
 * moved.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/library/AdminReplyReader.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

namespace {

// Every record class starts with its kind, no id, no owner and the
// initial values that its readers and dialogs rely on.
TEST(AdminRecordsTest, EachRecordStartsWithItsKindAndInitialValues) {
  // Taken before any record is made, so it is the lower bound for the times that constructors set
  // from the clock.
  const QVFileTime before = GetCurrentUtcFileTime();
  // The check casts down with static_cast, which verifies nothing at run time, so make and check
  // of one entry must name the same class.
  struct Case {
    const char* name;
    int32_t kind;
    std::function<std::unique_ptr<CAdminDataBase>()> make;
    std::function<void(const CAdminDataBase&)> check;
  };
  // Accepts a time between the start of the test and this call. An exact comparison would fail,
  // because the clock moves on between construction and check.
  const auto now = [before](QVFileTime time) {
    EXPECT_GE(time, before);
    EXPECT_LE(time, GetCurrentUtcFileTime());
  };
  // The kinds run from 0 to 14 without 7. Some checks hold a reference to the lambda above, so it
  // has to be declared before this list and outlive it.
  const std::vector<Case> cases = {
      {"connection point server", 0, [] { return std::make_unique<CAdminDataCPServer>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataCPServer&>(base);
         EXPECT_EQ(r.connected, 0);
         EXPECT_TRUE(r.name.IsEmpty() && r.description.IsEmpty() && r.address.IsEmpty());
       }},
      {"data server", 1, [] { return std::make_unique<CAdminDataDataServer>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataDataServer&>(base);
         EXPECT_EQ(r.connected, 0);
         EXPECT_EQ(r.port, 8108);
         EXPECT_EQ(r.GetDatabaseCount(), 0);
         EXPECT_TRUE(r.hostName.IsEmpty() && r.displayName.IsEmpty() && r.description.IsEmpty());
       }},
      {"database", 2, [] { return std::make_unique<CAdminDataDatabase>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataDatabase&>(base);
         EXPECT_EQ(r.open, 0);
         EXPECT_EQ(r.state, 0);
         EXPECT_TRUE(r.name.IsEmpty() && r.description.IsEmpty() && r.folder.IsEmpty());
       }},
      {"project", 3, [] { return std::make_unique<CAdminDataProject>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataProject&>(base);
         EXPECT_EQ(r.projectType, 0);
         EXPECT_EQ(r.subProjectCount, 0);
         EXPECT_EQ(r.mergeActive, 0);
         EXPECT_EQ(r.hasCheckOuts, 0);
       }},
      {"workspace", 4, [] { return std::make_unique<CAdminDataWorkspace>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataWorkspace&>(base);
         EXPECT_EQ(r.ownerUserId, -1);
         EXPECT_EQ(r.cpServerId, -1);
         EXPECT_EQ(r.dataServerId, -1);
         EXPECT_EQ(r.databaseId, -1);
         EXPECT_EQ(r.projectId, -1);
       }},
      {"data server folder", 5, [] { return std::make_unique<CAdminDataDataServerFolder>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataDataServerFolder&>(base);
         // Comparing the four flags as one list shows them together when the check fails. Of
         // these, usable alone starts at 1.
         EXPECT_EQ(std::vector<int>({r.isDatabase, r.secondFlag, r.openable, r.usable}), std::vector<int>({0, 0, 0, 1}));
       }},
      {"administrator", 6, [] { return std::make_unique<CAdminDataAdministrator>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataAdministrator&>(base);
         EXPECT_EQ(r.loggedIn, 0);
         EXPECT_EQ(r.allowEditing, 1);
       }},
      {"connection point server properties", 8, [] { return std::make_unique<CAdminDataCPServerProperties>(); },
       [&now](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataCPServerProperties&>(base);
         now(r.startTime);
         EXPECT_EQ(r.userTransactionCount, 0);
         EXPECT_EQ(r.totalCompressedVersionSize, 0);
         EXPECT_EQ(r.totalFileVersions, 0);
       }},
      {"data server properties", 9, [] { return std::make_unique<CAdminDataDataServerProperties>(); },
       [&now](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataDataServerProperties&>(base);
         now(r.startTime);
         // The port starts at 0 here, whereas the data server record itself starts with 8108.
         EXPECT_EQ(r.port, 0);
         EXPECT_EQ(r.totalTransactions, 0);
       }},
      {"database properties", 10, [] { return std::make_unique<CAdminDataDatabaseProperties>(); },
       [&now](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataDatabaseProperties&>(base);
         now(r.creationTime);
         EXPECT_EQ(r.databaseSize, 0);
       }},
      {"user", 11, [] { return std::make_unique<CAdminDataUser>(); },
       [&now](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataUser&>(base);
         EXPECT_EQ(r.userId, -1);
         now(r.creationTime);
         now(r.lastLogInTime);
         EXPECT_EQ(r.active, 1);
         EXPECT_EQ(r.logInCount, 0);
         EXPECT_EQ(r.groupId, -1);
         EXPECT_EQ(r.loggedIn, 0);
       }},
      {"group", 12, [] { return std::make_unique<CAdminDataGroup>(); },
       [&now](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataGroup&>(base);
         EXPECT_EQ(r.groupId, -1);
         now(r.creationTime);
         EXPECT_EQ(r.userCount, 0);
         // One sum covers five flags: a single flag starting at 1 would make it 1. This works as
         // long as no flag can be negative.
         EXPECT_EQ(r.requireUserWorkspaces + r.requireExplicitLogIn + r.requireCheckInComments +
                       r.requireChangeSetAssociation + r.allowPasswordChange,
                   0);
       }},
      {"backup settings", 13, [] { return std::make_unique<CAdminDatabaseBackup>(); },
       [&now](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDatabaseBackup&>(base);
         EXPECT_EQ(r.databaseId, -1);
         EXPECT_EQ(r.scheduled + r.daily + r.hasLastResult, 0);
         EXPECT_EQ(r.timeStampInFileName, 1);
         EXPECT_EQ(r.lastReturnCode, 3);
         // Unlike the weekday times below, the last backup time starts at the epoch and not at the
         // current time.
         EXPECT_EQ(r.lastBackupTime, GetEpochFileTime());
         for (const CAdminDatabaseBackup::Weekday& day : r.weekdays) {
           EXPECT_EQ(day.enabled, 0);
           now(day.time);
         }
       }},
      {"database user", 14, [] { return std::make_unique<CAdminDataDatabaseUser>(); },
       [](const CAdminDataBase& base) {
         const auto& r = static_cast<const CAdminDataDatabaseUser&>(base);
         EXPECT_EQ(r.userId, -1);
         EXPECT_TRUE(r.name.IsEmpty() && r.secondText.IsEmpty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is destroyed through a base class pointer, so CAdminDataBase needs a virtual
    // destructor.
    const std::unique_ptr<CAdminDataBase> record = c.make();
    EXPECT_EQ(record->GetKind(), c.kind);
    EXPECT_EQ(record->id, -1);
    EXPECT_EQ(record->owner, nullptr);
    c.check(*record);
  }
}

class AdminDataServerTest : public ::testing::Test {
 protected:
  // The server receives the raw pointer first and release() then gives up the local ownership, so
  // the record belongs to the server alone. The returned pointer is valid only while that record
  // exists.
  CAdminDataDatabase* Add(int64_t id) {
    auto database = std::make_unique<CAdminDataDatabase>();
    database->id = id;
    EXPECT_TRUE(m_server->AddDatabase(database.get()));
    return database.release();
  }
  // GetNextDatabase takes no argument, so the position of the walk is kept by the server and not
  // by the caller. The walk is therefore closed explicitly once the end is reached.
  std::vector<int64_t> Walk() {
    std::vector<int64_t> ids;
    for (CAdminDataDatabase* d = m_server->GetFirstDatabase(); d != nullptr; d = m_server->GetNextDatabase()) {
      ids.push_back(d->id);
    }
    m_server->EndDatabaseIteration();
    return ids;
  }

  // The framework builds a new fixture object for each test, so each starts with an empty server.
  std::unique_ptr<CAdminDataDataServer> m_server = std::make_unique<CAdminDataDataServer>();
};

TEST_F(AdminDataServerTest, DatabasesBelongToTheirServerAndGoWithIt) {
  // A null record is refused and leaves no entry, as the walk below finds just the two real ones.
  EXPECT_FALSE(m_server->AddDatabase(nullptr));
  // This id needs more than 32 bits. If it were cut to 32 bits anywhere on the way, the walk would
  // give 2 instead.
  const CAdminDataDatabase* first = Add(0x100000002);
  Add(7);
  EXPECT_EQ(first->owner, m_server.get());
  EXPECT_EQ(Walk(), std::vector<int64_t>({0x100000002, 7}));
  // Under the address sanitizer a database left behind shows as a leak.
  m_server.reset();
}

TEST_F(AdminDataServerTest, FindEndsItsWalkOnEveryPath) {
  Add(1);
  CAdminDataDatabase* second = Add(2);
  Add(3);
  // The ids cover a match at the first, middle and last record, and 9, which is not there. A find
  // that stops early and one that runs to the end must both leave the server ready for a new walk.
  for (const int64_t id : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{9}}) {
    SCOPED_TRACE(id);
    CAdminDataDatabase* found = m_server->FindDatabase(id);
    EXPECT_EQ(found == nullptr ? -1 : found->id, id == 9 ? -1 : id);
    // A walk after the find starts from the first record again.
    EXPECT_EQ(Walk(), std::vector<int64_t>({1, 2, 3}));
  }
  // The result is the stored record itself, not a copy, so changes made through it reach the
  // server's data.
  EXPECT_EQ(m_server->FindDatabase(2), second);
}

TEST_F(AdminDataServerTest, RemovingLeavesTheRecordsToTheCallerAndDeletingFrees) {
  // With nothing to delete the result is false; after a database has been added, the same call
  // returns true.
  EXPECT_FALSE(m_server->DeleteAllDatabases());
  // For a moment both this pointer and the server hold the record. RemoveAllDatabases must run
  // before the pointer goes out of scope, or the record would be deleted twice.
  std::unique_ptr<CAdminDataDatabase> kept(Add(4));
  m_server->RemoveAllDatabases();
  EXPECT_EQ(m_server->GetDatabaseCount(), 0);
  EXPECT_EQ(kept->id, 4);
  Add(5);
  EXPECT_TRUE(m_server->DeleteAllDatabases());
  EXPECT_TRUE(Walk().empty());
}

TEST(AdminDatabaseTest, OnlyAClosedDatabaseInStateFiveFailedItsIntegrityCheck) {
  struct Case {
    uint8_t open;
    int32_t state;
    bool failed;
  };
  // State 5 counts as failed only with open at 0. The same state with open at 1, and the
  // neighbouring state 4, must both give false.
  for (const Case& c : {Case{0, 5, true}, Case{1, 5, false}, Case{0, 4, false}, Case{0, 0, false}, Case{1, 0, false}}) {
    // std::to_string prints the uint8_t as a number; streamed directly it would appear as a
    // character.
    SCOPED_TRACE(std::to_string(c.open) + " " + std::to_string(c.state));
    CAdminDataDatabase database;
    database.open = c.open;
    database.state = c.state;
    EXPECT_EQ(database.IsIntegrityCheckFailed(), c.failed);
  }
}

// Sets the flags, ids and return code to values other than their initial ones, so a field that the
// assignment forgot would show up as a difference. The owner is left alone.
CAdminDatabaseBackup& Fill(CAdminDatabaseBackup& backup) {
  backup.id = 11;
  backup.databaseId = 0x100000002;
  backup.scheduled = 1;
  backup.daily = 1;
  backup.hasLastResult = 1;
  backup.timeStampInFileName = 0;
  backup.baseFileName = "Nightly";
  backup.outputFolder = "/backups";
  backup.lastReturnCode = 0;
  backup.lastLogText = "Completed";
  backup.lastBackupTime = 130000000000000000;
  // Days 0, 2, 4 and 6 are enabled and each time is one unit later than the day before, so
  // weekdays copied to the wrong place would be noticed.
  for (size_t day = 0; day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    backup.weekdays[day].enabled = day % 2 == 0 ? 1 : 0;
    backup.weekdays[day].time = 130000000000000000 + static_cast<QVFileTime>(day);
  }
  return backup;
}

TEST(AdminDatabaseBackupTest, AssignmentCopiesAllButKindAndOwner) {
  CAdminDatabaseBackup source;
  Fill(source);
  CAdminDataDataServer holder;
  source.owner = &holder;
  CAdminDatabaseBackup copy;
  EXPECT_NE(copy, source);
  copy = source;
  // The owners differ at this point, the source's being set and the copy's null, so equality also
  // shows that the comparison ignores the owner.
  EXPECT_EQ(copy, source);
  EXPECT_EQ(copy.owner, nullptr);
  EXPECT_EQ(copy.GetKind(), 13);
  EXPECT_TRUE(copy.lastLogText == "Completed");
  EXPECT_EQ(copy.weekdays[6].time, source.weekdays[6].time);
}

TEST(AdminDatabaseBackupTest, EveryCopiedFieldTakesPartInTheComparison) {
  // Each entry alters a single field away from what Fill sets. The three entries that change only
  // upper and lower case require the text comparison to be case sensitive.
  const std::vector<std::pair<const char*, std::function<void(CAdminDatabaseBackup&)>>> changes = {
      {"id", [](CAdminDatabaseBackup& b) { b.id = 12; }},
      {"database", [](CAdminDatabaseBackup& b) { b.databaseId = 3; }},
      {"scheduled", [](CAdminDatabaseBackup& b) { b.scheduled = 0; }},
      {"daily", [](CAdminDatabaseBackup& b) { b.daily = 0; }},
      {"has result", [](CAdminDatabaseBackup& b) { b.hasLastResult = 0; }},
      {"time stamp", [](CAdminDatabaseBackup& b) { b.timeStampInFileName = 1; }},
      {"name in another case", [](CAdminDatabaseBackup& b) { b.baseFileName = "NIGHTLY"; }},
      {"folder in another case", [](CAdminDatabaseBackup& b) { b.outputFolder = "/Backups"; }},
      {"log in another case", [](CAdminDatabaseBackup& b) { b.lastLogText = "completed"; }},
      {"return code", [](CAdminDatabaseBackup& b) { b.lastReturnCode = 1; }},
      {"last time", [](CAdminDatabaseBackup& b) { b.lastBackupTime += 1; }},
      {"Sunday on", [](CAdminDatabaseBackup& b) { b.weekdays[6].enabled ^= 1; }},
      {"Monday's time", [](CAdminDatabaseBackup& b) { b.weekdays[0].time += 1; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    CAdminDatabaseBackup a;
    CAdminDatabaseBackup b;
    Fill(a);
    Fill(b);
    // ASSERT ends the test here if the two filled records differ already, because the inequality
    // below would then hold whatever the change did.
    ASSERT_TRUE(a == b);
    change(b);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
  }
}

// A frame of the given payload, as a received reply.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(kCommFrameHeaderSize + payload.size());
  // The length given to the header is that of the whole frame, header included, not just the
  // payload.
  EXPECT_TRUE(InitializeFrameHeader(frame.data(), static_cast<int32_t>(frame.size())));
  // Cleared after the header has been initialized, so that this value stands whatever the call put
  // there.
  frame[kFrameOffsetEncrypt] = 0;
  std::copy(payload.begin(), payload.end(), frame.begin() + kCommFrameHeaderSize);
  return frame;
}

TEST(AdminReplyReaderTest, ReadsOnlyWithinThePayloadAtEveryCut) {
  // int32 7, then "ab" and "cde" as consecutive texts.
  std::vector<uint8_t> payload = {7, 0, 0, 0};
  for (const std::string text : {"ab", "cde"}) {
    const size_t at = payload.size();
    // A text record takes 8 bytes plus its characters: a four-byte count, a width flag, the text
    // from offset 5 and three zero bytes. Since resize fills with zeros, only the count's low byte
    // is written, which suits texts under 256 characters. "ab" fills bytes 4 to 13 and "cde" bytes
    // 14 to 24.
    payload.resize(at + 8 + text.size());
    payload[at] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), payload.begin() + static_cast<std::ptrdiff_t>(at + 5));
  }
  // The last text's terminator is its last byte that must be there.
  const size_t whole = payload.size() - 2;
  // The payload has 25 bytes and whole is 23, so the cuts run from an empty payload to the
  // complete one and pass both sides of each limit.
  for (size_t cut = 0; cut <= payload.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> frame = Frame(payload);
    // The carried length says the whole payload; the frame holds only cut.
    frame.resize(kCommFrameHeaderSize + cut);
    const CAdminReplyReader reader(frame.data(), static_cast<int64_t>(frame.size()));
    // The size follows the bytes really held: with a cut of 10 it is 10, although the header still
    // speaks of 25.
    EXPECT_EQ(reader.GetSize(), static_cast<int64_t>(cut));
    int32_t count = -1;
    EXPECT_EQ(reader.ReadInt32(0, &count), cut >= 4);
    // A failed read leaves the output untouched, so the -1 set above remains.
    EXPECT_EQ(count, cut >= 4 ? 7 : -1);
    int64_t cursor = 4;
    CCoreString first;
    CCoreString second;
    // The second read starts where the first left the cursor, at 14, and is skipped if the first
    // fails. With a cut of 12 the first text is complete and the second is refused.
    const bool both = reader.ReadText(&cursor, &first) && reader.ReadText(&cursor, &second);
    EXPECT_EQ(both, cut >= whole);
    if (both) {
      EXPECT_TRUE(first == "ab");
      EXPECT_TRUE(second == "cde");
      // The cursor ends at 25 even for a cut of 23. The two bytes after the terminator are stepped
      // over without having to be present, so the cursor can lie beyond the data.
      EXPECT_EQ(cursor, static_cast<int64_t>(payload.size()));
    }
  }
}

TEST(AdminReplyReaderTest, RefusesBadTextRecordsAndBadFrames) {
  // A null pointer gives an empty reader, whatever length is passed with it.
  const CAdminReplyReader none(nullptr, 100);
  EXPECT_EQ(none.GetSize(), 0);
  std::vector<uint8_t> header = Frame({});
  header.resize(40);
  EXPECT_EQ(CAdminReplyReader(header.data(), 40).GetSize(), 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
  };
  // The first count reads as -1, the second record has a flag other than 0 in its fifth byte, and
  // the third claims 200 characters in a payload of 9 bytes.
  for (const Case& c : {Case{"negative count", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0}},
                        Case{"width flag 2", {1, 0, 0, 0, 2, 'a', 0, 0, 0}},
                        Case{"count past the end", {200, 0, 0, 0, 0, 'a', 0, 0, 0}}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = Frame(c.payload);
    const CAdminReplyReader reader(frame.data(), static_cast<int64_t>(frame.size()));
    int64_t cursor = 0;
    // Starts with content to show that a refused text empties the output, unlike ReadInt32, which
    // leaves its output as it was. The cursor stays at the start of the refused record.
    CCoreString text = "kept";
    EXPECT_FALSE(reader.ReadText(&cursor, &text));
    EXPECT_EQ(cursor, 0);
    EXPECT_TRUE(text.IsEmpty());
  }
}

}  // namespace
