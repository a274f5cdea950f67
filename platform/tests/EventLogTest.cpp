/*
 * Checks that an event written to the log reaches both a text file and a syslog sink. The
 * recording sink takes the place of syslog and formats each record into a string, so both copies
 * can be compared with the same expected text. A manual clock installed for each test fixes the
 * time stamp, which only the file's lines carry.
 */
#include "platform/EventLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "PlatformTestFolder.h"
#include "platform/Clock.h"

namespace {

// What reached syslog, one entry a write.
class CRecordingSyslog final : public CPlatformSyslogSink {
 public:
  // Stores source, numeric priority and formatted record, parted by spaces. It always reports
  // success, so a false result of the log comes from the file.
  bool Write(const std::string& source, EPlatformSyslogPriority priority, const PlatformEventRecord& record) override {
    m_entries.push_back(source + " " + std::to_string(static_cast<int32_t>(priority)) + " " +
                        PlatformFormatEventRecord(record));
    return true;
  }
  std::vector<std::string> m_entries;
};

class PlatformEventLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // 2024-02-29 23:59:58.123 UTC.
    m_clock.SetSystemFileTime(PlatformUnixToFileTime(1709251198, 123456789));
    // The log gets no clock of its own, so the fixed time has to be installed for the whole
    // process.
    PlatformSetClock(&m_clock);
  }
  // Runs before the fixture's members are destroyed, so the process never points at a dead
  // m_clock.
  void TearDown() override { PlatformSetClock(nullptr); }
  [[nodiscard]] std::string Contents() const { return m_folder.ReadText("Server.events.log"); }

  CPlatformTestFolder m_folder{"eventlog"};
  // Has to stay below m_folder, because members are initialised in the order they are declared.
  const std::string m_path = m_folder.PathOf("Server.events.log");
  CPlatformManualClock m_clock;
  CRecordingSyslog m_syslog;
};

TEST_F(PlatformEventLogTest, EachEventIsOneLineOfTheFileAndOneSyslogMessageWithItsPriority) {
  CPlatformEventLog log(m_path, "QVServer", m_syslog);
  // Success and information share syslog priority 6 (info); warning is 4 and error 3. The code is
  // printed as eight hexadecimal digits, so 7 becomes 0x00000007.
  const struct {
    PlatformEventRecord record;
    const char* line;
    int32_t priority;
  } cases[] = {
      {{EPlatformEventType::kSuccess, 1, 0x40020100, "Started."}, "success 1 0x40020100 Started.", 6},
      {{EPlatformEventType::kInformation, 1, 0x4002010C, "Syncing."}, "information 1 0x4002010C Syncing.", 6},
      {{EPlatformEventType::kWarning, 2, 0x80020001, "Slow."}, "warning 2 0x80020001 Slow.", 4},
      // A text that carries line breaks still makes one line.
      {{EPlatformEventType::kError, 2, 0xC0020106, "\r\nNo databases.\r\n\r\n"}, "error 2 0xC0020106   No databases.    ", 3},
      {{EPlatformEventType::kError, 1, 7, ""}, "error 1 0x00000007 ", 3},
  };
  std::string expected;
  std::vector<std::string> expectedSyslog;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(log.Write(c.record));
    // The file's line has the time, cut to milliseconds, before the source; the syslog entry has
    // the priority after it. Each CR and LF turns into one space, so two lead and four trail "No
    // databases.".
    expected += std::string("2024-02-29T23:59:58.123Z QVServer ") + c.line + "\n";
    expectedSyslog.push_back("QVServer " + std::to_string(c.priority) + " " + c.line);
  }
  EXPECT_EQ(Contents(), expected);
  EXPECT_EQ(m_syslog.m_entries, expectedSyslog);
  struct stat status {};
  ASSERT_EQ(stat(m_path.c_str(), &status), 0);
  // Only the owner may read or write the log.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The folder "missing" does not exist, so the file cannot be opened. Write returns false for that,
// yet the sink must still have got the event.
TEST_F(PlatformEventLogTest, AFileThatCannotBeWrittenStillLeavesTheSyslogCopy) {
  CPlatformEventLog log(m_folder.PathOf("missing/Server.events.log"), "QVServer", m_syslog);
  EXPECT_FALSE(log.Write({EPlatformEventType::kError, 1, 0xC0020102, "Failed."}));
  EXPECT_EQ(m_syslog.m_entries, std::vector<std::string>{"QVServer 3 error 1 0xC0020102 Failed."});
}

TEST_F(PlatformEventLogTest, LinesAreAppendedToWhatTheFileHeld) {
  m_folder.WriteText("Server.events.log", "earlier line\n");
  CPlatformEventLog log(m_path, "QVServer", m_syslog);
  EXPECT_TRUE(log.Write({EPlatformEventType::kSuccess, 1, 0x40020101, "Stopped."}));
  EXPECT_EQ(Contents(), "earlier line\n2024-02-29T23:59:58.123Z QVServer success 1 0x40020101 Stopped.\n");
}

}  // namespace
