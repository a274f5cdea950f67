// Backups, their settings, the integrity analysis, the archives of a folder
// and the restore of one, through QVDataServer holding a copy of the
// standard fixture database inside its default allowed root ("a:\"). Every
// server runs on 127.0.0.1 in a temporary data folder and is stopped by the
// test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataserver/DataServerArchiveManager.h"
#include "foundation/CoreTime.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/TransactionTypes.h"

namespace {

// Drives a running data server over its link and compares reply bytes, notifications and files on
// disk with fixed expectations. SetUp only places the fixture database; a test calls Start itself,
// so that it can alter the stored files first. The helpers build request payloads and read replies
// at fixed offsets into Settings and Listed. A backup runs from stored settings (273) through a
// request (268), whose status only says that it was accepted, to a completion notification (274);
// its outcome is then read with 271. m_checked carries the notification position from one wait to
// the next.
constexpr int32_t kStatus = ToWire(ETransactionType::kStatusReply);
const std::string kSecret = CTestDataServer::kDefaultLinkSecret;
constexpr const char* kFixtureName = "Standard fixture";

std::string TextAt(const std::vector<uint8_t>& payload, size_t offset, size_t* next = nullptr) {
  // When a text does not fit the payload, next keeps the value the caller gave it, so a caller
  // that steps with it sets it beforehand.
  if (offset + 5 > payload.size()) {
    return std::string();
  }
  // The bytes are joined lowest first and cast to uint32_t before widening, so a count with its
  // top bit set turns into a large number that fails the bound check below, not into a negative
  // one.
  const auto count = static_cast<size_t>(static_cast<uint32_t>(
      payload[offset] | payload[offset + 1] << 8 | payload[offset + 2] << 16 | payload[offset + 3] << 24));
  if (offset + 5 + count > payload.size()) {
    return std::string();
  }
  // A record spans 8 + n bytes with its characters from +5. For "db.qva" at 88 the characters are
  // at 93 to 98 and the next record starts at 102.
  if (next != nullptr) {
    *next = offset + 8 + count;
  }
  return std::string(payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

struct Day {
  bool enabled = false;
  int64_t time = 0;
};

// The values before a reply is read. GetSettings hands them back unchanged, apart from
// payloadSize, when the reply holds no settings, so exists has to be checked before the rest means
// anything.
struct Settings {
  bool exists = false;
  bool enabled = false;
  bool daily = false;
  bool stamp = true;
  bool performed = false;
  // The tests expect 3 before a first backup, 0 after a successful one and 1 after a failed
  // integrity check.
  int32_t result = 3;
  int64_t lastBackup = 0;
  Day days[7];
  std::string base;
  std::string folder;
  std::string log;
  size_t payloadSize = 0;
};

// The initial values stand for a name the listing does not hold; found tells that case from a
// database listed as not available.
struct Listed {
  int64_t id = -1;
  bool found = false;
  bool available = false;
  int32_t state = -1;
};

class DataServerBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_FALSE(m_server.AddFixtureDatabase("db", &problem).empty()) << problem;
    m_database = CTestDataServer::GetFixtureDatabaseId();
  }

  // The Send helpers need the link made here. A failed ASSERT returns from this helper only, so
  // the test body still runs on to its own checks.
  void Start() {
    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(m_link.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
  }

  // The folder on disk behind the wire root "a:\". Names are appended without a separator, so
  // "a:\backups\db.qva" is looked for at Root() + "backups/db.qva".
  std::string Root() const { return m_server.GetDatabasesFolder(); }

  // A relayed database request: the prefix's database id, then parameters.
  CTestReply SendDatabase(int32_t type, const std::vector<uint8_t>& parameters, bool withId = true) {
    // With withId false the parameters are the whole payload, which lets a test send a database id
    // that is itself cut short.
    std::vector<uint8_t> payload = withId ? CTestPayload().Int64(m_database).Bytes() : std::vector<uint8_t>();
    payload.insert(payload.end(), parameters.begin(), parameters.end());
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(type, m_database, -1, payload, &reply, true)) << "type " << type;
    return reply;
  }
  CTestReply SendServer(int32_t type, const std::vector<uint8_t>& parameters) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(type, -1, -1, parameters, &reply, true)) << "type " << type;
    return reply;
  }
  static int32_t Status(const CTestReply& reply) {
    // The status is the first payload byte; -1 cannot be mistaken for one, since a byte gives 0 to
    // 255.
    return reply.Type() == kStatus && !reply.payload.empty() ? reply.payload[0] : -1;
  }

  // Builds the parameters of a 273: 16 fixed bytes, seven day entries of 10 bytes and three texts,
  // so the first text starts at 86, or at 94 behind the database id. The stamp is off by default,
  // and the backup tests rely on that to find the archive under exactly its base name.
  static std::vector<uint8_t> SettingsPayload(bool enabled, const std::string& base, const std::string& folder,
                                              bool stamp = false, int32_t monday = 1) {
    CTestPayload p;
    p.Byte(enabled ? 1 : 0).Byte(1).Byte(stamp ? 1 : 0).Byte(0).Int32(0).Int64(0);
    for (int32_t i = 0; i < 7; ++i) {
      // Only the first day can be enabled, and the times differ by one from day to day, so entries
      // that were swapped or shifted would show when read back.
      p.Byte(i == 0 ? static_cast<uint8_t>(monday) : 0).Byte(0).Int64(0x01DB000000000000 + i);
    }
    p.Text(base).Text(folder).Text("set by the test");
    return p.Bytes();
  }
  int32_t SetSettings(const std::vector<uint8_t>& parameters) { return Status(SendDatabase(273, parameters)); }

  Settings GetSettings() {
    const CTestReply reply = SendDatabase(271, {});
    Settings s;
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetBackupSettingsReply));
    const std::vector<uint8_t>& p = reply.payload;
    s.payloadSize = p.size();
    // An answer without settings has 0 in its first byte. The size check comes first because the
    // fixed offsets below reach up to 88 and three empty texts of 8 bytes take it to 112.
    if (p.size() < 112 || p[0] == 0) {
      return s;
    }
    s.exists = true;
    s.enabled = p[2] != 0;
    s.daily = p[3] != 0;
    s.stamp = p[4] != 0;
    s.performed = p[5] != 0;
    s.result = reply.Int32At(6);
    s.lastBackup = reply.Int64At(10);
    // Day entries are 10 bytes from 18, with the flag at +0 and the time at +2. The seventh starts
    // at 78 and ends at 88, where the texts begin.
    for (size_t i = 0; i < 7; ++i) {
      s.days[i].enabled = p[18 + 10 * i] != 0;
      s.days[i].time = reply.Int64At(20 + 10 * i);
    }
    size_t at = 88;
    // TextAt takes at by value as the offset and writes the next record's offset back through the
    // pointer, so the three calls must stay in the order of the payload.
    s.base = TextAt(p, at, &at);
    s.folder = TextAt(p, at, &at);
    s.log = TextAt(p, at, &at);
    return s;
  }

  // Reads the whole listing and keeps the entry whose first text is name; if the name came twice,
  // the later entry would win.
  Listed ListDatabase(const std::string& name) {
    const CTestReply reply = SendServer(39, {});
    Listed listed;
    size_t at = 4;
    // An entry has 14 fixed bytes and three texts, of which the last two are read only to step
    // over them. A text that does not fit leaves next where it was, but at still moves on by at
    // least 14.
    for (int32_t i = 0; i < reply.Int32At(0) && at + 14 <= reply.payload.size(); ++i) {
      const int64_t id = reply.Int64At(at);
      const bool available = reply.payload[at + 8] != 0;
      const int32_t state = reply.Int32At(at + 10);
      size_t next = at + 14;
      const std::string listedName = TextAt(reply.payload, next, &next);
      TextAt(reply.payload, next, &next);
      TextAt(reply.payload, next, &next);
      if (listedName == name) {
        listed = {id, true, available, state};
      }
      at = next;
    }
    return listed;
  }

  // Waits for the next 274 and returns how many have come.
  size_t WaitForBackupCompleted() {
    size_t seen = 0;
    // Goes on behind the last notification an earlier call looked at, so one already consumed
    // cannot satisfy this wait. Notifications of other types are passed over.
    for (size_t n = m_checked + 1;; ++n) {
      CTestReply notification;
      if (!m_link.WaitForNotification(n, &notification)) {
        ADD_FAILURE() << "no 274";
        return 0;
      }
      m_checked = n;
      if (notification.Type() == ToWire(ETransactionType::kBackupCompletedNotification)) {
        EXPECT_EQ(notification.Int64At(4), m_database);
        break;
      }
    }
    // Counts over everything received so far, not only up to the one waited for, so a surplus
    // completion that has already come raises the result above 1.
    for (const CTestReply& notification : m_link.GetNotifications()) {
      seen += notification.Type() == ToWire(ETransactionType::kBackupCompletedNotification) ? 1 : 0;
    }
    return seen;
  }

  std::vector<std::string> ListArchives(const std::string& wire) {
    const CTestReply reply = SendServer(47, CTestPayload().Text(wire).Bytes());
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListDataServerFolderEntriesReply));
    std::vector<std::string> names;
    size_t at = 4;
    for (int32_t i = 0; i < reply.Int32At(0); ++i) {
      const std::string name = TextAt(reply.payload, at);
      names.push_back(name);
      // An entry takes n + 17 bytes: the text's 8 + n and 9 more. With "db.qva" at 4 the next
      // entry starts at 27.
      at += name.size() + 9 + 8;
    }
    return names;
  }

  int32_t Restore(const std::string& archive, const std::string& target, const std::string& name) {
    const CTestReply reply = SendServer(269, CTestPayload().Text(archive).Text(target).Text(name).Bytes());
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRestoreDatabaseArchiveReply));
    // The payload is measured first, so a reply too short for a result gives -1, which none of the
    // expected codes equals.
    return reply.payload.size() >= 4 ? reply.Int32At(0) : -1;
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  int64_t m_database = -1;
  // The number of the last notification WaitForBackupCompleted has looked at; they are numbered
  // from 1, so 0 means none yet.
  size_t m_checked = 0;
};

TEST_F(DataServerBackupTest, SettingsAreStoredAndReadBackAndABadBaseNameChangesNothing) {
  Start();
  const Settings defaults = GetSettings();
  ASSERT_TRUE(defaults.exists);
  // The three empty texts already lie within the 112 bytes, and each text adds n + 9 to the size
  // although its record steps by n + 8.
  EXPECT_EQ(defaults.payloadSize, 112u + 3 * 9);
  EXPECT_FALSE(defaults.enabled);
  EXPECT_TRUE(defaults.stamp);
  EXPECT_EQ(defaults.result, 3);

  ASSERT_EQ(SetSettings(SettingsPayload(true, "db.qva", "a:\\backups", true)), 1);
  const Settings set = GetSettings();
  EXPECT_TRUE(set.enabled);
  EXPECT_TRUE(set.daily);
  EXPECT_TRUE(set.stamp);
  EXPECT_FALSE(set.performed);
  // The request carried 0 as its last backup time, and the reply gives the epoch as a file time.
  EXPECT_EQ(set.lastBackup, static_cast<int64_t>(GetEpochFileTime()));
  EXPECT_EQ(set.base, "db.qva");
  EXPECT_EQ(set.folder, "a:\\backups");
  EXPECT_EQ(set.log, "set by the test");
  EXPECT_EQ(set.payloadSize, 112u + (6 + 9) + (10 + 9) + (15 + 9));
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(set.days[i].enabled, i == 0);
    EXPECT_EQ(set.days[i].time, 0x01DB000000000000 + static_cast<int64_t>(i));
  }

  // Both kinds of separator are refused, and so are two dots in a row even in the middle of a
  // name. The refused request also carries another folder and enabled off, and must not take
  // effect in part.
  for (const std::string bad : {"a/b.qva", "a\\b.qva", "..", "x..y"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(SetSettings(SettingsPayload(false, bad, "a:\\elsewhere")), 0);
    EXPECT_EQ(GetSettings().base, "db.qva");
  }
  // A good base name does not help when the folder lies outside the allowed root; the stored
  // folder stays as it was.
  EXPECT_EQ(SetSettings(SettingsPayload(false, "db.qva", "z:\\outside")), 0);
  EXPECT_EQ(GetSettings().folder, "a:\\backups");
}

TEST_F(DataServerBackupTest, ABackupWritesAnArchiveThatRestoresToTheFixtureDatabase) {
  Start();
  // The settings have to be stored first: a 268 without them is refused with status 0.
  ASSERT_EQ(SetSettings(SettingsPayload(true, "db.qva", "a:\\backups")), 1);
  EXPECT_EQ(Status(SendDatabase(268, {})), 1);
  // The settings are read only after the completion has come, because the 268 is answered before
  // the outcome is known.
  EXPECT_EQ(WaitForBackupCompleted(), 1u);
  const Settings after = GetSettings();
  EXPECT_EQ(after.result, 0);
  EXPECT_TRUE(after.performed);
  EXPECT_EQ(after.log, "Backup successful to a:\\backups\\db.qva");
  ASSERT_TRUE(std::filesystem::exists(Root() + "backups/db.qva"));
  EXPECT_TRUE(ListDatabase(kFixtureName).available);

  // The archive holds the database as it was built.
  CTemporaryFolder restored("restored");
  // The archive is unpacked here in the test's own process, without the server, so the check does
  // not depend on the server's restore request.
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString((restored.GetPath() + "db").c_str()));
  archives.SetArchivePathToRead(CCoreString((Root() + "backups/db.qva").c_str()));
  ASSERT_TRUE(archives.RestoreArchive());
  CCoreDBDataManager database;
  ASSERT_TRUE(database.OpenDatabase(CCoreString((restored.GetPath() + "db").c_str())));
  std::string problem;
  // The fixture's own checker compares the content, which shows more than that the restored folder
  // opens.
  EXPECT_TRUE(CDatabaseServerHarness::GetFixture().Check(database, &problem)) << problem;
  database.CloseDatabase();

  // 47 lists the archives only, in natural order.
  std::filesystem::copy_file(Root() + "backups/db.qva", Root() + "backups/db10.qva");
  std::filesystem::copy_file(Root() + "backups/db.qva", Root() + "backups/db9");
  CTemporaryFolder scratch("notes");
  ASSERT_TRUE(scratch.WriteFile("notes.txt", {'n', 'o'}));
  std::filesystem::copy_file(scratch.PathOf("notes.txt"), Root() + "backups/notes.txt");
  EXPECT_EQ(ListArchives("a:\\backups"), (std::vector<std::string>{"db.qva", "db9", "db10.qva"}));
  // The folder of a live database holds no archives, so its listing is empty.
  EXPECT_TRUE(ListArchives("a:\\db").empty());
}

TEST_F(DataServerBackupTest, ARestoreMakesANewDatabaseOnlyInANewOrEmptyFolderInsideTheRoots) {
  Start();
  // A user who holds a check-out when the backup is taken; the restored copy must not inherit it.
  constexpr int64_t kOwner = 8100;
  uint8_t announced = 0;
  ASSERT_TRUE(m_link.AnnounceUsers("D", {{kOwner, "owner", {}}}, &announced));
  ASSERT_EQ(announced, 1);
  const CStandardFixtureDatabase::File& readme = CDatabaseServerHarness::GetFixture().GetFiles().at(0);
  CTestReply checkedOut;
  ASSERT_TRUE(m_link.Send(
      ToWire(ETransactionType::kCheckOutFile), m_database, kOwner,
      CTestPayload().Int64(CDatabaseServerHarness::GetFixture().GetProjectId(readme.project)).Int64(readme.id).Bytes(),
      &checkedOut));
  ASSERT_EQ(checkedOut.Type(), ToWire(ETransactionType::kCheckOutFileReply));
  ASSERT_EQ(checkedOut.Int32At(8), 0);
  // Gives the number of files kOwner has checked out in a database, or -1 when the reply is of
  // another type, so an error cannot pass for zero check-outs.
  const auto checkedOutFiles = [this](int64_t databaseId) {
    CTestReply reply;
    EXPECT_TRUE(m_link.Send(ToWire(ETransactionType::kGetDatabaseCheckedOutFileCount), databaseId, kOwner, {}, &reply));
    return reply.Type() == 8 ? reply.Int64At(0) : -1;
  };
  ASSERT_EQ(checkedOutFiles(m_database), 1);
  ASSERT_EQ(SetSettings(SettingsPayload(true, "db.qva", "a:\\backups")), 1);
  // The backup has to follow the check-out, otherwise the copy would have no check-out to lose and
  // the comparison further down would show nothing.
  ASSERT_EQ(Status(SendDatabase(268, {})), 1);
  WaitForBackupCompleted();
  std::filesystem::create_directories(Root() + "full");
  CTemporaryFolder scratch("keep");
  ASSERT_TRUE(scratch.WriteFile("keep.txt", {'k'}));
  std::filesystem::copy_file(scratch.PathOf("keep.txt"), Root() + "full/keep.txt");
  const auto filesBelow = [this](const std::string& folder) {
    size_t n = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(Root() + folder)) {
      n += item.is_regular_file() ? 1 : 0;
    }
    return n;
  };
  // Taken before the refused restores, so that a single file added to the live database by one of
  // them is noticed.
  const size_t databaseFiles = filesBelow("db");

  // One request per refusal: 5 for an empty name, 6 for a name already in use, 1 for an archive
  // that is missing or outside the roots, and 3 for a target outside them.
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "a:\\other", ""), 5);
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "a:\\other", kFixtureName), 6);
  EXPECT_EQ(Restore("a:\\backups\\missing.qva", "a:\\other", "Copy"), 1);
  EXPECT_EQ(Restore("z:\\backups\\db.qva", "a:\\other", "Copy"), 1);
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "z:\\other", "Copy"), 3);
  EXPECT_FALSE(std::filesystem::exists(Root() + "other"));
  // Regression: a restore wrote into any folder, a live database's too.
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "a:\\db", "Copy"), 2);
  // The folder "inner" does not exist yet, but it would lie within a live database, so being new
  // is not enough.
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "a:\\db\\inner", "Copy"), 2);
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "a:\\full", "Copy"), 2);
  EXPECT_EQ(filesBelow("db"), databaseFiles);
  EXPECT_EQ(filesBelow("full"), 1u);
  EXPECT_FALSE(std::filesystem::exists(Root() + "db/inner"));

  // The same archive and name now succeed, so the refusals above came from their targets and left
  // nothing behind that blocks a later restore.
  EXPECT_EQ(Restore("a:\\backups\\db.qva", "a:\\copy", "Copy"), 0);
  const Listed copy = ListDatabase("Copy");
  EXPECT_TRUE(copy.found);
  EXPECT_TRUE(copy.available);
  EXPECT_NE(copy.id, m_database);
  // The archive was made while one file was checked out. The copy starts with none, and the
  // original keeps its one.
  EXPECT_EQ(checkedOutFiles(copy.id), 0);
  EXPECT_EQ(checkedOutFiles(m_database), 1);
  EXPECT_TRUE(ListDatabase(kFixtureName).found);
  // The entries are looked at after the server has stopped, so they show what remains of the
  // restore once it no longer runs.
  ASSERT_EQ(m_server.Stop(), 0);
  bool listed = false;
  for (const CDataServerDatabaseEntry& entry : m_server.GetOptions().GetDatabaseEntries()) {
    listed = listed || std::string(CCoreString(entry.folder).GetBuffer()) == Root() + "copy";
  }
  EXPECT_TRUE(listed) << "option 38 names the restored database";
}

// Regression: a 268 that did not start left the entry requested and still
// queued a 274.
TEST_F(DataServerBackupTest, ARefusedBackupQueuesNoCompletion) {
  Start();
  // No settings have been stored yet, so there is nothing to back up to and the request is
  // refused.
  EXPECT_EQ(Status(SendDatabase(268, {})), 0);
  ASSERT_EQ(SetSettings(SettingsPayload(true, "db.qva", "a:\\backups")), 1);
  EXPECT_EQ(Status(SendDatabase(268, {})), 1);
  // Two requests were sent and one was accepted; a count of 1 means that the refused one had added
  // no completion by then.
  EXPECT_EQ(WaitForBackupCompleted(), 1u);
}

TEST_F(DataServerBackupTest, ADamagedDatabaseFailsItsBackupAndIsNoLongerAvailable) {
  // Every version data file gets a byte spoilt in every 256 of its stored
  // contents (which follow the 6064-byte header and entry table).
  size_t spoilt = 0;
  for (const auto& item : std::filesystem::directory_iterator(Root() + "db/FileData")) {
    std::fstream file(item.path(), std::ios::in | std::ios::out | std::ios::binary);
    // The first byte touched is at 6164, then 6420 and so on. A file of 6164 bytes or fewer is
    // left as it is.
    for (uintmax_t at = 6064 + 100; at < item.file_size(); at += 256) {
      file.seekg(static_cast<std::streamoff>(at));
      char byte = 0;
      file.read(&byte, 1);
      byte = static_cast<char>(byte ^ 0x5A);
      // The read moved the position on by one, so it is set back to overwrite the same byte; a
      // file stream also needs a seek between reading and writing. The mask is not zero, so the
      // byte does change.
      file.seekp(static_cast<std::streamoff>(at));
      file.write(&byte, 1);
      ++spoilt;
    }
  }
  // Without this check a fixture whose files were too short would leave the database undamaged and
  // the failures below unexplained.
  ASSERT_GT(spoilt, 0u);
  Start();
  ASSERT_EQ(SetSettings(SettingsPayload(true, "db.qva", "a:\\backups")), 1);
  // The damage does not stop the request from being accepted; it shows in the result once the
  // completion has come.
  EXPECT_EQ(Status(SendDatabase(268, {})), 1);
  WaitForBackupCompleted();
  const Settings after = GetSettings();
  EXPECT_EQ(after.result, 1);
  EXPECT_EQ(after.log, "Integrity check failed for a:\\db");
  const Listed listed = ListDatabase(kFixtureName);
  EXPECT_FALSE(listed.available);
  EXPECT_EQ(listed.state, 5);
  // A failed check must leave no archive that could later be taken for a good backup.
  EXPECT_FALSE(std::filesystem::exists(Root() + "backups/db.qva"));
}

TEST_F(DataServerBackupTest, AnAdministratorsAnalysisReportsUntilItEnds) {
  Start();
  // One byte of 0 follows the database id. It is required: a 79 without it is answered with status
  // 0.
  std::vector<uint8_t> repair = {0};
  EXPECT_EQ(Status(SendDatabase(79, repair)), 1);
  // Waits for the notification whose int32 at +20 is 1, the end of the analysis. A wait that runs
  // out fails the ASSERT and leaves the loop.
  for (size_t n = 1;; ++n) {
    CTestReply notification;
    ASSERT_TRUE(m_link.WaitForNotification(n, &notification));
    if (notification.Type() == ToWire(ETransactionType::kIntegrityCheckNotification) && notification.Int32At(20) == 1) {
      break;
    }
  }
  int32_t percent = 0;
  int32_t last = -1;
  // Goes through the notifications again from the first: the percentage at +16 may repeat but not
  // fall, and must be 100 at the end. As last follows each one, a progress notice after the ending
  // one would fail the check below.
  for (const CTestReply& notification : m_link.GetNotifications()) {
    if (notification.Type() != ToWire(ETransactionType::kIntegrityCheckNotification)) {
      continue;
    }
    EXPECT_EQ(notification.Int64At(4), m_database);
    EXPECT_GE(notification.Int32At(16), percent);
    percent = notification.Int32At(16);
    last = notification.Int32At(20);
    if (last == 1) {
      EXPECT_EQ(percent, 100);
      EXPECT_EQ(notification.Int32At(12), 0);
    }
  }
  EXPECT_EQ(last, 1);
  EXPECT_EQ(ListDatabase(kFixtureName).state, 1);
}

TEST_F(DataServerBackupTest, MalformedRequestsAreAnsweredAndChangeNothing) {
  Start();
  ASSERT_EQ(SetSettings(SettingsPayload(true, "db.qva", "a:\\backups")), 1);
  const Settings before = GetSettings();
  // Gives the first length bytes; length must not exceed the size of bytes, which the loop bounds
  // below ensure.
  const auto cut = [](const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
  };
  const std::vector<uint8_t> id = CTestPayload().Int64(m_database).Bytes();
  for (size_t length = 0; length < id.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "prefix cut at " << length);
    for (const int32_t type : {267, 268}) {
      EXPECT_EQ(Status(SendDatabase(type, cut(id, length), false)), 0);
    }
    // A 271 does not answer a bad prefix with a status but with its own reply type, in a form of
    // exactly 112 bytes that starts with 0.
    const CTestReply settings = SendDatabase(271, cut(id, length), false);
    EXPECT_EQ(settings.Type(), ToWire(ETransactionType::kGetBackupSettingsReply));
    ASSERT_EQ(settings.payload.size(), 112u);
    EXPECT_EQ(settings.payload[0], 0);
  }
  EXPECT_EQ(Status(SendDatabase(79, {}, true)), 0);
  // A complete 273 whose base name, folder and enabled flag all differ from the stored ones, so
  // one cut that was accepted would show in the comparison with before. It is 154 bytes long, and
  // the loop below cuts it at 0 to 151.
  const std::vector<uint8_t> good = [&] {
    std::vector<uint8_t> p = id;
    const std::vector<uint8_t> s = SettingsPayload(false, "other.qva", "a:\\elsewhere");
    p.insert(p.end(), s.begin(), s.end());
    return p;
  }();
  // The last two bytes of the log text's span lie past its terminator.
  for (size_t length = 0; length + 2 < good.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "273 cut at " << length);
    EXPECT_EQ(Status(SendDatabase(273, cut(good, length), false)), 0);
  }
  // A text raised past the payload.
  std::vector<uint8_t> raised = good;
  raised[94 + 1] = 0x7F;  // the base name's count, at +102 of the request
  // The text starts at 94: 8 bytes of id, 16 fixed and 70 of days. Its count of 9 becomes 0x7F09,
  // or 32521, far more than the payload holds.
  EXPECT_EQ(Status(SendDatabase(273, raised, false)), 0);
  const Settings after = GetSettings();
  EXPECT_EQ(after.base, before.base);
  EXPECT_EQ(after.folder, before.folder);
  EXPECT_EQ(after.enabled, before.enabled);
  EXPECT_TRUE(ListDatabase(kFixtureName).available);

  const std::vector<uint8_t> listing = CTestPayload().Text("a:\\backups").Bytes();
  for (size_t length = 0; length < listing.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "47 cut at " << length);
    const CTestReply reply = SendServer(47, cut(listing, length));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kListDataServerFolderEntriesReply));
    EXPECT_EQ(reply.Int32At(0), 0);
  }
  const std::vector<uint8_t> restore = CTestPayload().Text("a:\\backups\\db.qva").Text("a:\\new").Text("New").Bytes();
  for (size_t length = 0; length < restore.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "269 cut at " << length);
    const CTestReply reply = SendServer(269, cut(restore, length));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRestoreDatabaseArchiveReply));
    // A malformed restore also answers with its own reply type, here with result 1.
    EXPECT_EQ(reply.Int32At(0), 1);
  }
  // Each text raised past the payload.
  size_t at = 0;
  for (int text = 0; text < 3; ++text) {
    SCOPED_TRACE(testing::Message() << "269 text " << text << " raised");
    std::vector<uint8_t> raisedText = restore;
    // Raising the second byte of the count adds 0x7F00, so the 17 of the archive's path becomes
    // 32529.
    raisedText[at + 1] = 0x7F;
    const CTestReply reply = SendServer(269, raisedText);
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRestoreDatabaseArchiveReply));
    EXPECT_EQ(reply.Int32At(0), 1);
    // Steps to the next text by the low byte of its count, which is enough as the texts are
    // shorter than 256. The three start at 0, 25 and 39.
    at += 8 + static_cast<size_t>(restore[at]);
  }
  std::vector<uint8_t> raisedListing = listing;
  raisedListing[1] = 0x7F;
  const CTestReply listed = SendServer(47, raisedListing);
  EXPECT_EQ(listed.Type(), ToWire(ETransactionType::kListDataServerFolderEntriesReply));
  EXPECT_EQ(listed.Int32At(0), 0);
  EXPECT_FALSE(std::filesystem::exists(Root() + "new"));
  EXPECT_EQ(GetSettings().base, "db.qva");
}

}  // namespace
