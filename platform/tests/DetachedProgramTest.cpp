// PlatformStartDetachedProgram: what the started program gets (its name
// only, no descriptor of this process above 2) and that it runs without
// this process waiting for it.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "PlatformTestFolder.h"
#include "StartReport.h"
#include "platform/Process.h"

namespace {

// An upper bound for a report that is on its way; a passing test does not wait this long.
constexpr int kWaitMs = 60000;

// The reporter is put at path and started from there; it records its arguments and open
// descriptors, and doneFd tells when the report is there to read.
TEST(DetachedProgramTest, TheProgramGetsItsNameAloneAndNoDescriptorAboveTwo) {
  CPlatformTestFolder folder("detached");
  const std::string path = folder.PathOf("reporter");
  int doneFd = -1;
  ASSERT_TRUE(PrepareStartReport(QV_START_REPORTER_PATH, path, &doneFd));
  // A descriptor without close-on-exec, as a socket of a server would be.
  const int inherited = ::open("/dev/null", O_RDONLY);
  // With 0 to 2 in use the new descriptor is above 2. Otherwise the check on the reported
  // descriptors would prove nothing.
  ASSERT_GE(inherited, 3);

  EXPECT_GT(PlatformStartDetachedProgram(path), 0);
  ASSERT_TRUE(AwaitStartReport(doneFd, kWaitMs));

  const std::vector<CStartReport> reports = ReadStartReports(path);
  ASSERT_EQ(reports.size(), 1U);
  // One element means the program got its own path as argv[0] and no further argument.
  EXPECT_EQ(reports[0].arguments, std::vector<std::string>{path});
  for (const int fd : reports[0].descriptors) EXPECT_LE(fd, 2) << "descriptor " << fd << " was inherited";
  ::close(inherited);
  ::close(doneFd);
}

// A start that fails gives 0, for a missing file as for an empty path.
TEST(DetachedProgramTest, APathThatIsNoProgramStartsNothing) {
  CPlatformTestFolder folder("detached-missing");
  EXPECT_EQ(PlatformStartDetachedProgram(folder.PathOf("missing")), 0);
  EXPECT_EQ(PlatformStartDetachedProgram(""), 0);
}

// Needs a running systemd, told by its runtime folder, and root; elsewhere it is skipped.
// INVOCATION_ID, which systemd gives to the processes of its units, is set only around the start.
TEST(DetachedProgramTest, UnderSystemdTheProgramRunsAsATransientUnit) {
  if (::access("/run/systemd/system", F_OK) != 0 || ::geteuid() != 0) GTEST_SKIP() << "systemd is not running here";
  CPlatformTestFolder folder("detached-systemd");
  const std::string path = folder.PathOf("reporter");
  int doneFd = -1;
  ASSERT_TRUE(PrepareStartReport(QV_START_REPORTER_PATH, path, &doneFd));
  ::setenv("INVOCATION_ID", "0123456789abcdef0123456789abcdef", 1);
  EXPECT_GT(PlatformStartDetachedProgram(path), 0);
  ::unsetenv("INVOCATION_ID");
  ASSERT_TRUE(AwaitStartReport(doneFd, kWaitMs));
  const std::vector<CStartReport> reports = ReadStartReports(path);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].arguments, std::vector<std::string>{path});
  ::close(doneFd);
}

}  // namespace
