/*
 * Drives the weekly backup schedule of CDataServerAutoBackupManager with a clock set by hand and
 * checks which database ids it asks to have backed up. Time zone and clock are process-wide, so
 * the fixture sets both up before a test and puts them back afterwards. Schedule makes an entry,
 * TickAt moves the clock and runs CheckSchedule, and the requester set in SetUp collects the ids.
 * No backup runs here, so FinishBackup makes the changes to the entry that the end of one would.
 * The later tests write and read the list file, with whole, cut and foreign contents.
 */
#include "dataserver/DataServerAutoBackupManager.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "foundation/CoreTime.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// Needs more than 32 bits: cut to 32 it would become 7 and no longer match.
constexpr int64_t kDatabase = 0x100000007;
// Index into m_days, where the week runs from Monday at 0 to Sunday at 6.
constexpr int32_t kMonday = 0;
constexpr int32_t kSunday = 6;
constexpr uint64_t kMinute = 60 * kFileTimeTicksPerSecond;

// The UTC time of a local time in the zone the test set.
QVFileTime Local(int year, int month, int day, int hour, int minute) {
  PlatformSystemTime time;
  time.year = static_cast<uint16_t>(year);
  time.month = static_cast<uint16_t>(month);
  time.day = static_cast<uint16_t>(day);
  time.hour = static_cast<uint16_t>(hour);
  time.minute = static_cast<uint16_t>(minute);
  QVFileTime local = 0;
  QVFileTime utc = 0;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(PlatformSystemTimeToFileTime(time, &local));
  EXPECT_TRUE(PlatformLocalToUtcFileTime(local, &utc));
  return utc;
}

class AutoBackupScheduleTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so TZ is already set when tzset makes the C
  // library read it.
  AutoBackupScheduleTest() { tzset(); }
  ~AutoBackupScheduleTest() override {
    // The platform holds a pointer to m_clock, so it must let go of it before the member is
    // destroyed.
    PlatformSetClock(nullptr);
    // The zone is given up here and not with the other members, so that the tzset after it reads
    // the environment as it is without the test's zone.
    m_zone.reset();
    tzset();
  }

  void SetUp() override {
    PlatformSetClock(&m_clock);
    m_clock.SetSystemFileTime(Local(2026, 12, 13, 12, 0));  // a Sunday
    m_manager.SetAutoBackupDataFileName(CCoreString(m_folder.PathOf("QVDataServerAutoBackupData.cfg").c_str()));
    // The id is noted even when the answer is false, so a test sees the attempt to queue as well
    // as its outcome.
    m_manager.SetBackupRequester([this](int64_t id) {
      m_queued.push_back(id);
      return m_queueWorks;
    });
  }

  // An entry on, with a folder and a name, whose slot day is enabled at
  // hour:minute local time (the time taken on a winter day).
  CDataServerAutoBackupEntry* Schedule(int32_t day, int hour, int minute, const char* folder = "a:\\backups") {
    CDataServerAutoBackupEntry* entry = m_manager.EnsureEntry(kDatabase);
    entry->m_enabled = true;
    entry->SetOutputFolder(folder);
    entry->SetBaseFileName("db.qva");
    entry->m_days[day].enabled = true;
    // Only the local hour and minute of this time count. The slot is used on other dates, in
    // summer time as well.
    entry->m_days[day].time = Local(2026, 1, 15, hour, minute);
    // A slot is due only if it falls after the last check, so slots before the present clock time
    // are not made up for.
    entry->m_lastScheduleCheck = m_clock.GetSystemFileTime();
    return entry;
  }

  // A tick at t; the ids it queued.
  std::vector<int64_t> TickAt(QVFileTime t) {
    m_clock.SetSystemFileTime(t);
    // Only the ids of this tick are returned, not those of earlier ones.
    m_queued.clear();
    m_manager.CheckSchedule(t);
    return m_queued;
  }

  // What the backup does with the entry when it ends.
  void FinishBackup(QVFileTime start) {
    // Clearing m_requested is what lets the entry become due again. Until then ticks pass it over.
    CDataServerAutoBackupEntry* entry = m_manager.FindEntry(kDatabase);
    entry->m_lastScheduleCheck = start;
    entry->m_lastBackupTime = start;
    entry->m_requested = false;
  }

  std::unique_ptr<CScopedEnvironment> m_zone = std::make_unique<CScopedEnvironment>("TZ", "Europe/Berlin");
  CPlatformManualClock m_clock;
  CTemporaryFolder m_folder{"autobackup"};
  CDataServerAutoBackupManager m_manager;
  std::vector<int64_t> m_queued;
  bool m_queueWorks = true;
};

TEST_F(AutoBackupScheduleTest, AMondaySlotIsDueOnceFromItsLocalTime) {
  Schedule(kMonday, 2, 0);
  // 14 December 2026 is a Monday, and one minute before the slot nothing is due.
  EXPECT_TRUE(TickAt(Local(2026, 12, 14, 1, 59)).empty());
  const QVFileTime start = Local(2026, 12, 14, 2, 0);
  EXPECT_EQ(TickAt(start), std::vector<int64_t>{kDatabase});
  // Queued and not finished: not again.
  EXPECT_TRUE(TickAt(start + kMinute).empty());
  FinishBackup(start);
  EXPECT_TRUE(TickAt(start + 2 * kMinute).empty());
  EXPECT_TRUE(TickAt(Local(2026, 12, 15, 2, 0)).empty());  // Tuesday is off
  EXPECT_EQ(TickAt(Local(2026, 12, 21, 2, 0)), std::vector<int64_t>{kDatabase});
}

TEST_F(AutoBackupScheduleTest, AServerStartedAfterTheSlotDoesNotBackUpThatDay) {
  Schedule(kMonday, 2, 0);
  ASSERT_TRUE(m_manager.WriteSchedule());
  m_clock.SetSystemFileTime(Local(2026, 12, 14, 3, 0));
  // Reading the list sets the last check to the present time, 03:00. The slot at 02:00 lies before
  // it, so the next one due is a week later.
  ASSERT_TRUE(m_manager.ReadSchedule());
  ASSERT_EQ(m_manager.GetEntryCount(), 1u);
  EXPECT_TRUE(TickAt(Local(2026, 12, 14, 3, 0)).empty());
  EXPECT_TRUE(TickAt(Local(2026, 12, 14, 23, 59)).empty());
  EXPECT_EQ(TickAt(Local(2026, 12, 21, 2, 0)), std::vector<int64_t>{kDatabase});
}

TEST_F(AutoBackupScheduleTest, OnTheDaysTheClocksChangeTheSlotKeepsItsLocalTime) {
  Schedule(kSunday, 4, 0);
  const struct {
    const char* name;
    int month;
    int day;
    int utcHour;
  } cases[] = {{"spring forward", 3, 29, 2}, {"fall back", 10, 25, 3}};
  // Berlin is two hours ahead of UTC once the clocks have gone forward and one hour ahead once
  // they have gone back, so 04:00 local is 02:00 UTC on 29 March and 03:00 UTC on 25 October.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's clock starts in December, after both dates. The last check is moved back to
    // noon on the day before, so that the slot lies ahead of it.
    m_manager.FindEntry(kDatabase)->m_lastScheduleCheck = Local(2026, c.month, c.day - 1, 12, 0);
    PlatformSystemTime utc;
    utc.year = 2026;
    utc.month = static_cast<uint16_t>(c.month);
    utc.day = static_cast<uint16_t>(c.day);
    utc.hour = static_cast<uint16_t>(c.utcHour);
    QVFileTime due = 0;
    ASSERT_TRUE(PlatformSystemTimeToFileTime(utc, &due));
    EXPECT_EQ(due, Local(2026, c.month, c.day, 4, 0));
    EXPECT_TRUE(TickAt(due - kMinute).empty());
    EXPECT_EQ(TickAt(due), std::vector<int64_t>{kDatabase});
    FinishBackup(due);
  }
}

TEST_F(AutoBackupScheduleTest, AnEntryWithoutAnOutputFolderRecordsResultTwoEachTimeItIsDue) {
  CDataServerAutoBackupEntry* entry = Schedule(kMonday, 2, 0, "");
  const QVFileTime due = Local(2026, 12, 14, 2, 0);
  // The entry is due, but without a folder the requester is not called. The failure is recorded in
  // the entry instead.
  EXPECT_TRUE(TickAt(due).empty());
  EXPECT_EQ(entry->m_resultCode, kDataServerBackupCouldNotCreateOutput);
  EXPECT_EQ(entry->m_logText, "Unable to create output path 'db.qva'.");
  // Both times move on although no backup was made, so the entry waits for its next slot and is
  // not tried on each tick.
  EXPECT_EQ(entry->m_lastBackupTime, due);
  EXPECT_EQ(entry->m_lastScheduleCheck, due);
  // Saved at once.
  CDataServerAutoBackupManager reread;
  reread.SetAutoBackupDataFileName(CCoreString(m_folder.PathOf("QVDataServerAutoBackupData.cfg").c_str()));
  ASSERT_TRUE(reread.ReadSchedule());
  EXPECT_EQ(reread.FindEntry(kDatabase)->m_resultCode, kDataServerBackupCouldNotCreateOutput);
}

// Regression: a backup that could not be queued kept its database marked
// requested, so it was never backed up again until a restart.
TEST_F(AutoBackupScheduleTest, ABackupThatCannotBeQueuedIsAskedForAgainOnTheNextTick) {
  CDataServerAutoBackupEntry* entry = Schedule(kMonday, 2, 0);
  m_queueWorks = false;
  const QVFileTime due = Local(2026, 12, 14, 2, 0);
  EXPECT_EQ(TickAt(due), std::vector<int64_t>{kDatabase});
  // The requester answered false, so the mark is taken back. With the mark left set, the tick a
  // minute later would skip the entry.
  EXPECT_FALSE(entry->m_requested);
  m_queueWorks = true;
  EXPECT_EQ(TickAt(due + kMinute), std::vector<int64_t>{kDatabase});
  EXPECT_TRUE(entry->m_requested);
}

TEST_F(AutoBackupScheduleTest, TheListFileKeepsEveryFieldAndTheFirstRecordOfAnId) {
  CDataServerAutoBackupEntry* entry = Schedule(kSunday, 23, 30);
  entry->m_daily = true;
  entry->m_performed = true;
  entry->m_timeStamp = false;
  entry->m_resultCode = 1;
  entry->m_lastBackupTime = Local(2026, 12, 1, 8, 0);
  entry->SetLogText("Integrity check failed for a:\\db");
  // A record is 136 fixed bytes plus each string with 9 more: 136 + 15 + 19 + 41 = 211.
  EXPECT_EQ(CDataServerAutoBackupManager::RecordSize(*entry),
            136 + (6 + 9) + (std::string("a:\\backups").size() + 9) + (std::string("Integrity check failed for a:\\db").size() + 9));
  // Two records of one id, the first with its own name.
  CDataServerAutoBackupEntry second = *entry;
  second.SetBaseFileName("other.qva");
  const int64_t firstSize = CDataServerAutoBackupManager::RecordSize(*entry);
  // The payload has an 8-byte head, with the version at 0 and the record count at 4, followed by
  // the records one after the other.
  std::vector<uint8_t> payload(static_cast<size_t>(8 + firstSize + CDataServerAutoBackupManager::RecordSize(second)));
  payload[0] = 1;
  payload[4] = 2;
  ASSERT_TRUE(CDataServerAutoBackupManager::WriteRecord(*entry, payload.data() + 8));
  ASSERT_TRUE(CDataServerAutoBackupManager::WriteRecord(second, payload.data() + 8 + firstSize));
  CEncryptedFile file;
  ASSERT_TRUE(file.WriteFile(CCoreString(m_folder.PathOf("QVDataServerAutoBackupData.cfg").c_str()), payload.data(),
                             static_cast<int32_t>(payload.size())));
  m_clock.SetSystemFileTime(Local(2026, 12, 16, 9, 0));
  // The repeated id makes the read report failure, yet the first record stays loaded and can be
  // used.
  EXPECT_FALSE(m_manager.ReadSchedule());
  ASSERT_EQ(m_manager.GetEntryCount(), 1u);
  const CDataServerAutoBackupEntry* read = m_manager.FindEntry(kDatabase);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->m_baseFileName, "db.qva");
  EXPECT_EQ(read->m_outputFolder, "a:\\backups");
  EXPECT_EQ(read->m_logText, "Integrity check failed for a:\\db");
  EXPECT_TRUE(read->m_enabled);
  EXPECT_TRUE(read->m_daily);
  EXPECT_TRUE(read->m_performed);
  EXPECT_FALSE(read->m_timeStamp);
  EXPECT_EQ(read->m_resultCode, 1);
  EXPECT_EQ(read->m_lastBackupTime, Local(2026, 12, 1, 8, 0));
  // The last check is the time of reading, not a stored value, and the requested mark does not
  // survive a restart either.
  EXPECT_EQ(read->m_lastScheduleCheck, Local(2026, 12, 16, 9, 0));
  EXPECT_FALSE(read->m_requested);
  EXPECT_TRUE(read->m_days[kSunday].enabled);
  EXPECT_EQ(read->m_days[kSunday].time, Local(2026, 1, 15, 23, 30));
  EXPECT_FALSE(read->m_days[kMonday].enabled);
  EXPECT_TRUE(m_manager.HasFailedIntegrityCheck(kDatabase));
}

TEST_F(AutoBackupScheduleTest, SpoiltOrForeignListFilesGiveNoEntries) {
  Schedule(kMonday, 2, 0);
  ASSERT_TRUE(m_manager.WriteSchedule());
  CEncryptedFile file;
  const CCoreString path(m_folder.PathOf("QVDataServerAutoBackupData.cfg").c_str());
  uint8_t* payload = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(file.ReadFile(path, &payload, &length));
  const std::vector<uint8_t> good(payload, payload + length);
  // The buffer belongs to the CEncryptedFile and goes back to it, so its bytes are copied first.
  file.FreeBuffer(payload);
  // The shortest cut keeps the 8-byte head and one byte of the record. The head still promises a
  // whole record, so each cut must be refused without leaving a partial entry.
  for (int32_t cut = 9; cut < length; ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(file.WriteFile(path, good.data(), cut));
    EXPECT_FALSE(m_manager.ReadSchedule());
    EXPECT_EQ(m_manager.GetEntryCount(), 0u);
  }
  std::vector<uint8_t> version2 = good;
  version2[0] = 2;
  ASSERT_TRUE(file.WriteFile(path, version2.data(), static_cast<int32_t>(version2.size())));
  // Unlike a cut list, one of another version is read without an error and simply gives no
  // entries.
  EXPECT_TRUE(m_manager.ReadSchedule());
  EXPECT_EQ(m_manager.GetEntryCount(), 0u);
}

TEST_F(AutoBackupScheduleTest, EntriesComeWithTheirDatabasesAndGo) {
  EXPECT_EQ(m_manager.EnsureEntry(-1), nullptr);
  CDataServerAutoBackupEntry* entry = m_manager.EnsureEntry(kDatabase);
  ASSERT_NE(entry, nullptr);
  // Asking again returns the same entry and does not reset it.
  EXPECT_EQ(m_manager.EnsureEntry(kDatabase), entry);
  EXPECT_FALSE(entry->m_enabled);
  EXPECT_TRUE(entry->m_timeStamp);
  EXPECT_EQ(entry->m_resultCode, kDataServerBackupUnspecified);
  EXPECT_EQ(entry->m_lastBackupTime, GetEpochFileTime());
  // A new entry's slot times start at the present clock time, noon on the 13th in this fixture.
  EXPECT_EQ(entry->m_days[kMonday].time, Local(2026, 12, 13, 12, 0));
  EXPECT_FALSE(m_manager.HasFailedIntegrityCheck(kDatabase));
  EXPECT_TRUE(m_manager.RemoveEntry(kDatabase));
  EXPECT_FALSE(m_manager.RemoveEntry(kDatabase));
  CDataServerAutoBackupManager reread;
  reread.SetAutoBackupDataFileName(CCoreString(m_folder.PathOf("QVDataServerAutoBackupData.cfg").c_str()));
  // A second manager finds no entry either, though the test never calls WriteSchedule itself.
  ASSERT_TRUE(reread.ReadSchedule());
  EXPECT_EQ(reread.GetEntryCount(), 0u);
}

}  // namespace
