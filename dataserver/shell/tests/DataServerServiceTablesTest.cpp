/*
 * Checks the data server's message, exit status and string tables through the shell functions that
 * read them. The expected values are written out here, so a change to a table needs the same
 * change in its test. Only the last test needs the string table, which it registers at its start
 * and takes out at its end.
 */
#include "dataserver/shell/DataServerServiceTables.h"

#include <gtest/gtest.h>

#include <string>

#include "dataserver/shell/ServiceEventLogSource.h"
#include "foundation/CoreString.h"
#include "platform/ServiceStatus.h"

namespace {

// Seventeen ids are tried: the table's fifteen, and 0x40020105 and 0, which get the fallback entry
// of DescribeServiceEvent. Their expected category thus also fixes kServiceDefaultCategory at 1.
TEST(DataServerServiceTablesTest, EachEventHasTheTypeAndCategoryOfItsRangeAndUnknownIdsAreStartupErrors) {
  const std::span<const ServiceMessageEntry> table = GetDataServerMessageTable();
  const struct {
    uint32_t id;
    EPlatformEventType type;
    uint16_t category;
  } cases[] = {
      {0x40020100, EPlatformEventType::kSuccess, 1},     {0x40020101, EPlatformEventType::kSuccess, 1},
      {0x4002010C, EPlatformEventType::kInformation, 1}, {0x4002010D, EPlatformEventType::kInformation, 1},
      {0x4002010E, EPlatformEventType::kInformation, 1}, {0xC0020106, EPlatformEventType::kError, 2},
      {0xC0020107, EPlatformEventType::kError, 2},       {0xC0020108, EPlatformEventType::kError, 2},
      {0xC0020109, EPlatformEventType::kError, 2},       {0xC002010A, EPlatformEventType::kError, 2},
      {0xC002010F, EPlatformEventType::kError, 2},       {0xC0020102, EPlatformEventType::kError, 1},
      {0xC0020103, EPlatformEventType::kError, 1},       {0xC0020104, EPlatformEventType::kError, 1},
      {0xC002010B, EPlatformEventType::kError, 1},       {0x40020105, EPlatformEventType::kError, 1},
      {0, EPlatformEventType::kError, 1},
  };
  for (const auto& c : cases) {
    // Failures show the id in decimal: 0xC0020106 appears as 3221356806.
    SCOPED_TRACE(std::to_string(c.id));
    const ServiceMessageEntry entry = DescribeServiceEvent(c.id, table);
    EXPECT_EQ(entry.id, c.id);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.category, c.category);
    // The reporter would accept a null text, but no entry is to have one; the fallback's empty
    // string passes.
    ASSERT_NE(entry.text, nullptr);
  }
  // The empty text is what marks the fallback here, since known events such as 0xC0020102 are
  // errors of category 1 as well.
  EXPECT_STREQ(DescribeServiceEvent(0x40020105, table).text, "");
  // Every event the table holds is one of the cases above.
  EXPECT_EQ(table.size(), 15u);
}

// Compares the whole wording. QVDataServer.cfg and QVDataServerUserData.cfg are also expected from
// the string table in the last test, so a renamed file has to change in both tables.
TEST(DataServerServiceTablesTest, TheTextsNameTheFilesTheServerReallyHas) {
  const std::span<const ServiceMessageEntry> table = GetDataServerMessageTable();
  EXPECT_STREQ(DescribeServiceEvent(kDataServerEventOptionsUnreadable, table).text,
               "The Quindralvestone Data Server was unable to read QVDataServer.cfg.");
  EXPECT_STREQ(DescribeServiceEvent(kDataServerEventUserDataUnreadable, table).text,
               "An error occurred reading the QVDataServerUserData.cfg file.");
  EXPECT_STREQ(DescribeServiceEvent(kDataServerEventStarted, table).text,
               "The Quindralvestone Data Server was started successfully.");
  EXPECT_STREQ(DescribeServiceEvent(kDataServerEventStopped, table).text,
               "The Quindralvestone Data Server stopped successfully.");
  EXPECT_STREQ(DescribeServiceEvent(kDataServerEventSocketFailed, table).text,
               "The Quindralvestone Data Server was unable to create a TCP/IP socket.");
  EXPECT_STREQ(DescribeServiceEvent(kDataServerEventDatabasesFailed, table).text,
               "The Quindralvestone Data Server was unable to open one or more of its databases.");
}

// Only the stopped event gives 0. The started event, which is no final outcome, and the id 0 end
// with 1, just like the unspecified error.
TEST(DataServerServiceTablesTest, EachOutcomeEndsTheProcessWithItsExitStatus) {
  const struct {
    uint32_t result;
    int32_t status;
  } cases[] = {
      {kDataServerEventStopped, 0},         {kDataServerEventUnspecifiedError, 1}, {kDataServerEventSocketFailed, 2},
      {kDataServerEventDatabasesFailed, 3}, {kDataServerEventStarted, 1},          {0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.result));
    EXPECT_EQ(PlatformMapExitStatus(c.result, GetDataServerExitStatuses()), c.status);
  }
}

TEST(DataServerServiceTablesTest, TheEventSourceKeyAndTheProgramPathComeFromTheStringTable) {
  // The key and the file names are looked up by string id, so the table is registered first, as
  // CServiceShell::Run does.
  PlatformRegisterStringTable(nullptr, GetDataServerStringTable());
  const ServiceShellDescription& description = GetDataServerServiceDescription();
  CCoreString key = GetEventLogSourceKey(description);
  // Nothing is put between the loaded prefix and the service name, so the last backslash has to be
  // part of the prefix.
  EXPECT_STREQ(key.GetBuffer(), "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QVDataServer");
  CCoreString path = GetServiceExecutablePath(description);
  const std::string text = path.GetBuffer();
  // The folder depends on where the test program lies, so only the leading slash and the part
  // after the last one are checked.
  EXPECT_EQ(text.front(), '/');
  EXPECT_EQ(text.substr(text.rfind('/') + 1), "QVDataServer");
  // The order matters as well as the names, as the shell passes them to SetFileNames in the order
  // of the ids.
  const char* names[] = {"QVDataServer.cfg", "QVDataServerUserData.cfg", "QVDataServerAutoBackupData.cfg"};
  // An ASSERT, because the loop below would read past the end of a shorter list.
  ASSERT_EQ(description.fileNameStringIds.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    CCoreString name;
    EXPECT_TRUE(name.LoadString(description.fileNameStringIds[i]));
    EXPECT_STREQ(name.GetBuffer(), names[i]);
  }
  // RegisterEventLogSource writes this number as CategoryCount; it matches the categories 1 and 2
  // used by the events above.
  EXPECT_EQ(description.categories.size(), 2u);
  // Leaves no strings registered for tests that run later in the same process.
  PlatformUnregisterStringTable(nullptr);
}

}  // namespace
