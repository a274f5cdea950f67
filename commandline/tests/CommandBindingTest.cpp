// The command table's binding of arguments to entries, with its checks and
// conversions; the result line's stamp; the reply wait's bound.

#include <gtest/gtest.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "commandline/CommandClientInterface.h"
#include "commandline/CommandEntries.h"
#include "commandline/CommandGenerator.h"
#include "commandline/CommandLineParser.h"
#include "commandline/CommandLineStrings.h"
#include "commandline/CommandProcessorEventNotify.h"
#include "foundation/CoreTime.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "transport/CommTransactionContext.h"

namespace {

// The entry of the first command of argv, and what Generate answered.
class CommandBindingTest : public ::testing::Test {
 protected:
  // The date order is set through a free function and outlives the fixture, so it goes back to 0
  // here, or a test that sets 1 would change how later tests read dates.
  void TearDown() override { SetDateOrder(0); }

  // Parses the arguments as a command line, with a program name in front, and generates the entry
  // for the command at index 0. The answer is returned and the entry stays in m_entry for the test
  // to look at.
  int32_t Bind(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv = {"QVCommandLine"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    CCommandLineParser parser;
    parser.Parse(static_cast<int>(argv.size()), argv.data());
    // Drops the entry of an earlier Bind, so a command that yields none leaves null and not the
    // old entry.
    m_entry.reset();
    return CCommandGenerator().Generate(0, parser, &m_entry);
  }

  // Gives the bound entry as its concrete type. A wrong type throws std::bad_cast, but a null
  // entry must not be dereferenced, so tests assert the result of Bind first.
  template <typename T>
  T& Entry() {
    return dynamic_cast<T&>(*m_entry);
  }

  CTemporaryFolder m_folder{"commandline-binding"};
  // Keeps a password set in the tester's own environment out of the tests; otherwise a login
  // without a password would not bind an empty one.
  CScopedEnvironment m_password{kPasswordVariable, nullptr};
  std::unique_ptr<CCommandEntryBase> m_entry;
};

std::string Text(const CCoreString& text) {
  CCoreString copy(text);
  return copy.GetBuffer();
}

// Both command lines have three arguments, so only the form of the second one decides. "u" is no
// number: it becomes the user and the port is 8107. "8200" is taken as the port, and the user
// moves one place on.
TEST_F(CommandBindingTest, LoginTakesThePortOnlyWhenItIsANumber) {
  ASSERT_EQ(Bind({"-login", "h", "u", "p"}), kGenerateValid);
  EXPECT_EQ(Entry<CCommandEntryLogin>().m_port, 8107);
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_user), "u");
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_password), "p");

  ASSERT_EQ(Bind({"-login", "h", "8200", "u"}), kGenerateValid);
  EXPECT_EQ(Entry<CCommandEntryLogin>().m_port, 8200);
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_user), "u");
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_password), "");
}

TEST_F(CommandBindingTest, LoginWithoutPasswordTakesTheEnvironments) {
  // Covers the fixture's setting of the same variable until this test ends.
  CScopedEnvironment password(kPasswordVariable, "from the environment");
  ASSERT_EQ(Bind({"-login", "h", "8200", "u"}), kGenerateValid);
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_password), "from the environment");
  ASSERT_EQ(Bind({"-login", "h", "u"}), kGenerateValid);
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_password), "from the environment");
  // A password given as an argument wins.
  ASSERT_EQ(Bind({"-login", "h", "u", "typed"}), kGenerateValid);
  EXPECT_EQ(Text(Entry<CCommandEntryLogin>().m_password), "typed");
}

TEST_F(CommandBindingTest, LoginChecks) {
  // The port limits are exclusive: 1 and 65535 fail while 2 and 65534 pass. 99999999999 does not
  // fit in 32 bits and must not wrap round to a usable port. In the last case 8200 counts as the
  // port, which leaves no user.
  const std::vector<std::vector<std::string>> invalid = {
      {"-login"}, {"-login", "h"}, {"-login", "h", "70000", "u"}, {"-login", "h", "0", "u"},
      {"-login", "h", "1", "u"}, {"-login", "h", "65535", "u"}, {"-login", "h", "99999999999", "u"},
      {"-login", "h", "8200"},
  };
  for (const auto& arguments : invalid) {
    SCOPED_TRACE(arguments.size() > 2 ? arguments[2] : "short");
    EXPECT_EQ(Bind(arguments), kGenerateInvalid);
  }
  EXPECT_EQ(Bind({"-login", "h", "2", "u"}), kGenerateValid);
  EXPECT_EQ(Bind({"-login", "h", "65534", "u"}), kGenerateValid);
}

TEST_F(CommandBindingTest, NamesAreCaseBlindAndArgumentsKeepTheirCase) {
  // The empty argument is dropped and does not take a place: "/" still becomes the parent path and
  // "MyName" the name.
  ASSERT_EQ(Bind({"-AddProject", "DeFault", "", "/", "MyName"}), kGenerateValid);
  EXPECT_EQ(m_entry->GetCommandId(), kCommandAddProject);
  auto& entry = Entry<CCommandEntryAddProject>();
  EXPECT_EQ(Text(entry.m_database), "DeFault");
  EXPECT_EQ(Text(entry.m_parentPath), "/");
  EXPECT_EQ(Text(entry.m_name), "MyName");
  EXPECT_EQ(Bind({"-frobnicate", "Default", "/", "X"}), kGenerateUnknownCommand);
  EXPECT_EQ(m_entry, nullptr);
  EXPECT_EQ(Bind({"-5"}), kGenerateUnknownCommand);
}

TEST_F(CommandBindingTest, EveryNameHasItsId) {
  // The order is part of the test: the name at index i must have the id i + 1, so addproject at
  // index 3 has 4. A new command has to be put at the place its id gives it, and the list needs at
  // least kCommandCount names.
  const char* names[] = {"login", "logout", "cmd", "addproject", "deleteproject", "renameproject", "moveproject",
                         "checkoutproject", "checkinproject", "undocoproject", "setworkingfolder", "createlabel",
                         "createbacklabel", "deletelabel", "getlatestproject", "getlabelproject", "addtree",
                         "createbranch", "addfile", "renamefile", "deletefile", "movefile", "checkoutfile",
                         "checkinfile", "undocofile", "getlatestfile", "getlabelfile", "addcategory",
                         "editcategory", "movecategory", "deletecategory", "addchangeset", "editchangeset",
                         "deletechangeset", "movechangeset", "movechangesetactivity", "addassociation",
                         "deleteassociation", "selectchangeset", "unselectchangeset"};
  for (int32_t i = 0; i < kCommandCount; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(LookupCommandName(names[i]), i + 1);
    // Only an unknown command is ruled out here, as a bare "-login" is invalid for lack of
    // arguments. An invalid command still leaves its entry, and the next line reads the id from
    // it.
    ASSERT_NE(Bind({std::string("-") + names[i]}), kGenerateUnknownCommand);
    EXPECT_EQ(m_entry->GetCommandId(), i + 1);
  }
  // The lookup itself minds case and gives 0 for no match. Bind accepts "-AddProject", so the name
  // is put into lower case before it gets here.
  EXPECT_EQ(LookupCommandName("Login"), 0);
  EXPECT_EQ(LookupCommandName(""), 0);
}

TEST_F(CommandBindingTest, RequiredArgumentsAndChecks) {
  // Some commands check the disk: cmd and addfile want an existing file and refuse a folder, while
  // addtree wants an existing folder. The cases need a real one of each.
  ASSERT_TRUE(m_folder.WriteFile("present.txt", std::vector<uint8_t>{'x'}));
  const std::string file = m_folder.PathOf("present.txt");
  const std::string folder = m_folder.GetPath();
  struct SCase {
    std::vector<std::string> arguments;
    int32_t expected;
  };
  // Empty arguments are dropped, so an empty parent in createbranch shifts "feature" into the
  // parent's place and "B1" into that of the type. The name checks ignore case and compare whole
  // texts: "Releases/2024" may become "2024" but not "releases/2024". An association is refused
  // only if both category and change set are the same.
  const std::vector<SCase> cases = {
      {{"-logout", "ignored"}, kGenerateValid},
      {{"-unselectchangeset"}, kGenerateValid},
      {{"-cmd", file}, kGenerateValid},
      {{"-cmd", m_folder.PathOf("missing.txt")}, kGenerateInvalid},
      {{"-cmd", folder}, kGenerateInvalid},
      {{"-addproject", "D", "/"}, kGenerateInvalid},
      {{"-addfile", "D", "/P", file}, kGenerateValid},
      {{"-addfile", "D", "/P", "/no/such/file"}, kGenerateInvalid},
      {{"-addfile", "D", "/P", folder}, kGenerateInvalid},
      {{"-addtree", "D", "/P", folder}, kGenerateValid},
      {{"-addtree", "D", "/P", "/no/such/dir"}, kGenerateInvalid},
      {{"-createbranch", "D", "/P", "L1", "/B", "feature", "B1"}, kGenerateValid},
      {{"-createbranch", "D", "/P", "L1", "", "feature", "B1"}, kGenerateInvalid},
      {{"-createbranch", "D", "/P", "L1", "WorkSpace", "B1"}, kGenerateInvalid},
      {{"-createbranch", "D", "/P", "L1", "/B", "feture", "B1"}, kGenerateInvalid},
      {{"-editcategory", "D", "Releases/2024", "releases/2024"}, kGenerateInvalid},
      {{"-editcategory", "D", "Releases", "RELEASES"}, kGenerateInvalid},
      {{"-editcategory", "D", "Releases/2024", "2024"}, kGenerateValid},
      {{"-editchangeset", "D", "C", "Set", "set"}, kGenerateInvalid},
      {{"-movechangeset", "D", "C", "Set", "c"}, kGenerateInvalid},
      {{"-movechangeset", "D", "C", "Set", "Other"}, kGenerateValid},
      {{"-movechangesetactivity", "D", "C", "Set", "", "T", "Set2"}, kGenerateInvalid},
      {{"-addassociation", "D", "C", "S", "c", "s"}, kGenerateInvalid},
      {{"-addassociation", "D", "C", "S", "C", "T"}, kGenerateValid},
      {{"-deleteassociation", "D", "C", "S", "K", "S"}, kGenerateValid},
      {{"-selectchangeset", "D", "", "S"}, kGenerateInvalid},
      {{"-getlabelfile", "D", "/P", "f", "L"}, kGenerateInvalid},
      {{"-checkinfile", "D", "/P", "f"}, kGenerateValid},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + std::to_string(c.arguments.size()));
    EXPECT_EQ(Bind(c.arguments), c.expected);
  }
}

TEST_F(CommandBindingTest, WorkspaceNeedsNoParentInAnyCase) {
  for (const char* type : {"workspace", "WORKSPACE", "WorkSpace"}) {
    SCOPED_TRACE(type);
    // A workspace still needs some text in the parent's place, since the arguments are bound by
    // position.
    ASSERT_EQ(Bind({"-createbranch", "D", "/P", "L1", "ignored", type, "B1"}), kGenerateValid);
    auto& entry = Entry<CCommandEntryCreateBranch>();
    EXPECT_EQ(entry.m_kind, kBranchWorkspace);
    // Emptied on the entry itself, because an empty argument on the command line would be dropped
    // and shift the rest.
    entry.m_parentProject = "";
    EXPECT_TRUE(entry.IsValid());
  }
  ASSERT_EQ(Bind({"-createbranch", "D", "/P", "L1", "/B", "FEATURE", "B1"}), kGenerateValid);
  // The counterpart: without a parent, a feature branch is no longer valid.
  Entry<CCommandEntryCreateBranch>().m_parentProject = "";
  EXPECT_FALSE(Entry<CCommandEntryCreateBranch>().IsValid());
  ASSERT_EQ(Bind({"-createbranch", "D", "/P", "L1", "/B", "Maintenance", "B1", "text"}), kGenerateValid);
  EXPECT_EQ(Entry<CCommandEntryCreateBranch>().m_kind, kBranchMaintenance);
  EXPECT_EQ(Text(Entry<CCommandEntryCreateBranch>().m_description), "text");
}

TEST_F(CommandBindingTest, MovingAnActivityNeedsNoActivityText) {
  // Filled in by hand, since an empty activity text can't come through the command line: the
  // argument would be dropped and the command would be one short.
  CCommandEntryMoveChangeSetActivity entry;
  entry.m_database = "D";
  entry.m_sourcePath = "C";
  entry.m_sourceChangeSet = "S";
  entry.m_targetPath = "T";
  entry.m_targetChangeSet = "S2";
  EXPECT_TRUE(entry.IsValid());
}

// A missing mask becomes "*.*". The folder ends in exactly one slash, whether or not one was
// typed.
TEST_F(CommandBindingTest, CheckOutProjectAndAddTreeFillMaskAndSeparator) {
  ASSERT_EQ(Bind({"-checkoutproject", "D", "/P", "/tmp/work"}), kGenerateValid);
  EXPECT_EQ(Text(Entry<CCommandEntryCheckOutProject>().m_mask), "*.*");
  EXPECT_EQ(Text(Entry<CCommandEntryCheckOutProject>().m_folder), "/tmp/work/");
  ASSERT_EQ(Bind({"-checkoutproject", "D", "/P", "/tmp/work/", "*.c"}), kGenerateValid);
  EXPECT_EQ(Text(Entry<CCommandEntryCheckOutProject>().m_mask), "*.c");
  EXPECT_EQ(Text(Entry<CCommandEntryCheckOutProject>().m_folder), "/tmp/work/");
  ASSERT_EQ(Bind({"-addtree", "D", "/P", m_folder.GetPath()}), kGenerateValid);
  EXPECT_EQ(Text(Entry<CCommandEntryAddTree>().m_mask), "*.*");
}

// Runs the test in a time zone and puts the previous one back.
class BackLabelDateTest : public CommandBindingTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The C library takes up a changed TZ for certain only after tzset. The value from before was
  // already put aside when m_zone was constructed.
  void SetUp() override {
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    // The old TZ has to be back before tzset reads it; the other way round, the test's zone would
    // stay in effect.
    m_zone.reset();
    tzset();
    CommandBindingTest::TearDown();
  }

  // Builds the expected time from numbers, without the date text parser under test: the fields
  // become a local file time, which is then turned into UTC by the zone of the test. Seconds are
  // left out because each date compared has none or 00.
  static QVFileTime LocalTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
    PlatformSystemTime record;
    record.year = year;
    record.month = month;
    record.day = day;
    record.hour = hour;
    record.minute = minute;
    QVFileTime local = 0;
    QVFileTime utc = 0;
    EXPECT_TRUE(PlatformSystemTimeToFileTime(record, &local));
    EXPECT_TRUE(PlatformLocalToUtcFileTime(local, &utc));
    return utc;
  }

  // The check is not fatal, so a date that does not bind still gets here; 0 is returned if there
  // is no entry.
  QVFileTime BoundTime(const std::string& date) {
    EXPECT_EQ(Bind({"-createbacklabel", "D", "/P", date, "L1"}), kGenerateValid) << date;
    return m_entry == nullptr ? 0 : Entry<CCommandEntryCreateBackLabel>().m_time;
  }

  // Held by pointer so that TearDown can put TZ back early, before its tzset, and not only when
  // the fixture is destroyed.
  std::unique_ptr<CScopedEnvironment> m_zone = std::make_unique<CScopedEnvironment>("TZ", nullptr);
};

TEST_P(BackLabelDateTest, MonthFirstAtDateOrderZero) {
  SetDateOrder(0);
  EXPECT_EQ(BoundTime("03/14/2024 10:00:00 AM"), LocalTime(2024, 3, 14, 10, 0));
  EXPECT_EQ(BoundTime("03/14/2024 10:00:00 PM"), LocalTime(2024, 3, 14, 22, 0));
  // A date that starts with the year is read as year, month, day at either date order, and a time
  // without AM or PM counts 24 hours.
  EXPECT_EQ(BoundTime("2024/03/04 10:00"), LocalTime(2024, 3, 4, 10, 0));
}

TEST_P(BackLabelDateTest, DayFirstIsTurnedOnceAtDateOrderOne) {
  SetDateOrder(1);
  EXPECT_EQ(BoundTime("14/03/2024 10:00:00 AM"), LocalTime(2024, 3, 14, 10, 0));
  EXPECT_EQ(BoundTime("14/03/2024 10:00"), LocalTime(2024, 3, 14, 10, 0));
  EXPECT_EQ(BoundTime("2024/03/04 10:00"), LocalTime(2024, 3, 4, 10, 0));
  // Both numbers could be a month, so this shows a wrong count of swaps: turned once it is March
  // 4, but turned twice or not at all it would be April 3.
  EXPECT_EQ(BoundTime("04/03/2024 10:00"), LocalTime(2024, 3, 4, 10, 0));
}

TEST_P(BackLabelDateTest, UnreadableDatesAreInvalid) {
  for (const int32_t order : {0, 1}) {
    SetDateOrder(order);
    // Each text fails at both orders: one has no time, 31/31 has no month either way, and 02/30 is
    // February 30 at order 0 and month 30 at order 1. "a:b" has the colon of a time but no
    // numbers.
    for (const char* date : {"yesterday", "03/14/2024", "31/31/2024 10:00", "02/30/2024 10:00:00 AM", "a:b"}) {
      SCOPED_TRACE(std::string(date) + " at order " + std::to_string(order));
      EXPECT_EQ(Bind({"-createbacklabel", "D", "/P", date, "L1"}), kGenerateInvalid);
    }
  }
}

// In POSIX zone texts the offset counts westwards, so JST-9 is nine hours ahead of UTC and PST8
// eight behind. None of the three has daylight saving time.
INSTANTIATE_TEST_SUITE_P(Zones, BackLabelDateTest, ::testing::Values("JST-9", "PST8", "UTC0"));

TEST(CommandMonthDayTextTest, SwapsTheFirstTwoNumbers) {
  struct SCase {
    const char* text;
    const char* expected;
  };
  // The swapped numbers lose their leading zeros and the rest of the text is kept. An empty result
  // means the text can't be turned: dashes for slashes, a missing or zero number, or no second
  // slash.
  const SCase cases[] = {
      {"14/03/2024 10:00", "3/14/2024 10:00"},
      {"1/2/3", "2/1/3"},
      {"14-03-2024", ""},
      {"/03/2024", ""},
      {"0/3/2024", ""},
      {"14/03", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(NormaliseMonthDayText(c.text)), c.expected);
  }
}

TEST(CommandConsoleLineTest, StampIsMonthFirstWhateverTheDateOrder) {
  // In this zone local time equals UTC, so the stamp must show the very fields set below.
  CScopedEnvironment zone("TZ", "UTC0");
  tzset();
  PlatformSystemTime record;
  record.year = 2025;
  record.month = 3;
  record.day = 14;
  record.hour = 21;
  record.minute = 5;
  record.second = 7;
  QVFileTime utc = 0;
  ASSERT_TRUE(PlatformSystemTimeToFileTime(record, &utc));
  for (const int32_t order : {0, 1}) {
    SetDateOrder(order);
    EXPECT_EQ(FormatConsoleLine(utc, "login completed successfully"),
              "[03/14/2025 09:05:07 PM]: login completed successfully\r\n");
  }
  // Midnight is hour 12 AM on the 12-hour clock, not 00.
  record.hour = 0;
  ASSERT_TRUE(PlatformSystemTimeToFileTime(record, &utc));
  EXPECT_EQ(FormatConsoleLine(utc, "x"), "[03/14/2025 12:05:07 AM]: x\r\n");
  SetDateOrder(0);
}

TEST(CommandStringTableTest, TextsAreRegistered) {
  RegisterCommandLineStrings();
  // Adding 1 for parameter 3 relies on the ids of these texts following one another.
  EXPECT_EQ(Text(LoadCommandLineText(kTextErrorParameter2 + 1)), "Error Parameter 3");
  EXPECT_EQ(Text(LoadCommandLineText(kTextErrorParameter10)), "Error Parameter 10");
  EXPECT_EQ(Text(LoadCommandLineText(kTextFileVersionCacheFolder)), "FileVersionCache");
  // The first %s takes the command's name and the second the reason, as in "addproject << Failed
  // (Command Processing Failed) >>".
  EXPECT_EQ(Text(LoadCommandLineText(kTextFailedLine)), "%s << Failed (%s) >>");
  EXPECT_EQ(Text(LoadCommandLineText(kTextServerNotReachable)), "Server Not Reachable");
  EXPECT_EQ(Text(LoadCommandLineText(kTextNoAnswerInTime)), "No Answer In Time");
  EXPECT_EQ(Text(LoadCommandLineText(kTextResultNotKnown)), "Result Not Known: Check The File's History");
  EXPECT_EQ(Text(LoadCommandLineText(kTextDatabaseNotAvailable)), "Database Not Available Now");
}

// Regression: a check-in whose data server died was waited for ten minutes.
TEST(CommandClientInterfaceTest, WaitsUpToTheDataManagersBoundAlsoBeforeTheLogIn) {
  CTemporaryFolder folder("commandline-wait");
  CScopedEnvironment userData("QV_USER_DATA_DIR", folder.GetPath().c_str());
  CCommandClientInterface manager;
  CCommTransactionContext context;
  // The bound is exclusive: one millisecond below kMaxRequestWaitMs still waits, and the bound
  // itself gives up. Ten minutes, 600000 ms, must lie beyond it.
  EXPECT_TRUE(manager.ContinueWaiting(context, 0));
  EXPECT_TRUE(manager.ContinueWaiting(context, CDataManager::kMaxRequestWaitMs - 1));
  EXPECT_FALSE(manager.ContinueWaiting(context, CDataManager::kMaxRequestWaitMs));
  EXPECT_FALSE(manager.ContinueWaiting(context, 600000));
}

}  // namespace

namespace {

TEST(CommandEventNotifyTest, RefusesToOverwriteAndRemembersIt) {
  CCommandProcessorEventNotify notify;
  // Starts at 1 so that the 0 set by the refusal can be told from an untouched value.
  notify.answer = 1;
  notify.Notify(2);
  EXPECT_FALSE(notify.WasOverwriteRefused());
  notify.Notify(CCommandProcessorEventNotify::kEventOverwriteWritableFile);
  EXPECT_EQ(notify.answer, 0);
  EXPECT_TRUE(notify.WasOverwriteRefused());
  // A refused overwrite is not a cancellation; the two are kept apart.
  EXPECT_FALSE(notify.IsCancelled());
  // A refusal counts only for the command it happened in, so the start of the next one clears it.
  notify.BeginCommand();
  EXPECT_FALSE(notify.WasOverwriteRefused());
}

}  // namespace
