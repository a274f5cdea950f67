#include "platform/Daemon.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "PlatformTestFolder.h"
#include "platform/ForkedChild.h"
#include "platform/Process.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;

bool IsDevNull(int fd) {
  struct stat null {};
  struct stat stream {};
  return stat("/dev/null", &null) == 0 && fstat(fd, &stream) == 0 && stream.st_rdev == null.st_rdev &&
         S_ISCHR(stream.st_mode);
}

class PlatformDaemonTest : public testing::Test {
 protected:

  // Starts a process that detaches; the daemon writes what it sees to the
  // info file and then does what speak says. The starter's exit status goes
  // to *exitCode.
  void RunStarter(const std::function<void(CPlatformDaemon&)>& speak, int32_t* exitCode) {
    const std::string infoPath = m_infoPath;
    CPlatformForkedChild starter;
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [&](CPlatformForkedChild::CReporter&) -> int32_t {
          CPlatformDaemon daemon;
          if (!CPlatformDaemon::Detach(&daemon)) {
            return 20;
          }
          char cwd[4096] = {};
          {
            std::ofstream info(infoPath);
            info << getpid() << ' ' << getsid(0) << ' ' << (getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "?") << ' '
                 << (IsDevNull(0) && IsDevNull(1) && IsDevNull(2) ? "null" : "streams") << '\n';
          }
          speak(daemon);
          return 0;
        },
        &starter));
    ASSERT_TRUE(starter.WaitForExit(kBoundMs, exitCode));
    m_starterId = starter.GetId();
  }

  CPlatformTestFolder m_folder{"daemon"};
  const std::string m_infoPath = m_folder.PathOf("daemon");
  int32_t m_starterId = 0;
};

TEST_F(PlatformDaemonTest, TheStarterEndsWithTheDaemonsFirstWord) {
  const struct {
    const char* name;
    std::function<void(CPlatformDaemon&)> speak;
    int32_t expected;
  } cases[] = {
      {"ready, then a later word", [](CPlatformDaemon& d) { d.ReportReady(); d.ReportExit(5); }, 0},
      {"an exit before it was ready", [](CPlatformDaemon& d) { d.ReportExit(3); d.ReportReady(); }, 3},
      {"no word at all", [](CPlatformDaemon&) {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t exitCode = -1;
    ASSERT_NO_FATAL_FAILURE(RunStarter(c.speak, &exitCode));
    EXPECT_EQ(exitCode, c.expected);
  }
}

TEST_F(PlatformDaemonTest, TheDaemonIsAnotherProcessInItsOwnSessionWithoutStreamsInTheRootFolder) {
  int32_t exitCode = -1;
  ASSERT_NO_FATAL_FAILURE(RunStarter([](CPlatformDaemon& d) { d.ReportReady(); }, &exitCode));
  ASSERT_EQ(exitCode, 0);
  // Written before the word, so complete now.
  std::ifstream info(m_infoPath);
  int32_t pid = 0;
  int32_t session = 0;
  std::string cwd;
  std::string streams;
  ASSERT_TRUE(info >> pid >> session >> cwd >> streams);
  EXPECT_NE(pid, m_starterId);
  EXPECT_NE(session, static_cast<int32_t>(getsid(0)));
  // Not the session leader, so it can never take a terminal again.
  EXPECT_NE(session, pid);
  EXPECT_EQ(cwd, "/");
  EXPECT_EQ(streams, "null");
  CPlatformProcess daemon;
  if (CPlatformProcess::Open(pid, &daemon)) {
    EXPECT_TRUE(daemon.WaitForExit(kBoundMs));
  }
}

// Regression: a starter ended before the daemon's word left the daemon running.
TEST_F(PlatformDaemonTest, AStarterEndedBeforeTheWordEndsTheDaemonFirst) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    CPlatformForkedChild starter;
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [](CPlatformForkedChild::CReporter& reporter) -> int32_t {
          CPlatformDaemon daemon;
          if (!CPlatformDaemon::Detach(&daemon)) {
            return 20;
          }
          reporter.WriteLine(std::to_string(getpid()));
          // Never ready.
          while (true) {
            (void)pause();
          }
        },
        &starter));
    std::string line;
    ASSERT_TRUE(starter.ReadLine(kBoundMs, &line));
    CPlatformProcess daemon;
    ASSERT_TRUE(CPlatformProcess::Open(std::atoi(line.c_str()), &daemon));
    ASSERT_EQ(kill(starter.GetId(), signal), 0);
    int32_t exitCode = -1;
    ASSERT_TRUE(starter.WaitForExit(kBoundMs, &exitCode));
    EXPECT_EQ(exitCode, CPlatformForkedChild::kSignalExitBase + signal);
    // The starter waited for the daemon's end before its own.
    EXPECT_TRUE(daemon.WaitForExit(0));
    if (!daemon.WaitForExit(0)) {
      (void)daemon.SendSignal(SIGKILL);
      (void)daemon.WaitForExit(kBoundMs);
    }
  }
}

}  // namespace
