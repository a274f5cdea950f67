/*
 * Exercises the child process class with real shell children: reading lines, ending the input,
 * collecting the exit code, signals, moves and the environment. Most scripts print a line first,
 * and reading it tells the test how far the child has come before it acts. Collecting the exit
 * code ends the started state, after which a second wait or signal is refused while output already
 * written stays readable.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A shell child running script.
CPlatformChildProcess StartShell(const std::string& script) {
  CPlatformChildProcess child;
  // The expectation does not stop the test, because a function that returns a value cannot use the
  // fatal form; on failure the caller gets a child that is not started.
  EXPECT_TRUE(CPlatformChildProcess::Start("/bin/sh", {"-c", script}, &child));
  return child;
}

TEST(PlatformChildProcessTest, ReadsTheChildsLinesAndItsExitCodeAfterItsInputEnds) {
  // The second line ends in a carriage return and a line feed, and both must be gone from what is
  // read. cat then keeps the child alive until its input is closed.
  CPlatformChildProcess child = StartShell("echo first; printf 'second\\r\\nthird\\n'; cat >/dev/null; exit 7");
  ASSERT_TRUE(child.IsStarted());
  EXPECT_GT(child.GetId(), 0);
  std::string line;
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "second");
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "third");
  // Still waiting for its input to end.
  int32_t exitCode = 0;
  EXPECT_FALSE(child.WaitForExit(0, &exitCode));
  // The variable was 0 before the call, so -1 shows that a wait that runs out writes it as well.
  EXPECT_EQ(exitCode, -1);
  EXPECT_FALSE(child.ReadLine(0, &line));

  child.CloseInput();
  ASSERT_TRUE(child.WaitForExit(kBoundMs, &exitCode));
  EXPECT_EQ(exitCode, 7);
  EXPECT_FALSE(child.IsStarted());
  // The lines are used up and the child has ended, so this returns false and also clears the text
  // left from before.
  EXPECT_FALSE(child.ReadLine(kBoundMs, &line));
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(child.WaitForExit(0, &exitCode));
}

TEST(PlatformChildProcessTest, OutputLeftAfterTheExitCanStillBeReadAndAnUnendedLineIsLost) {
  CPlatformChildProcess child = StartShell("echo done; printf partial");
  int32_t exitCode = -1;
  ASSERT_TRUE(child.WaitForExit(kInfinite, &exitCode));
  EXPECT_EQ(exitCode, 0);
  std::string line;
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "done");
  // "partial" was written without a line end, so it is not handed out even though the output has
  // ended.
  EXPECT_FALSE(child.ReadLine(kBoundMs, &line));
  EXPECT_TRUE(line.empty());
}

TEST(PlatformChildProcessTest, KillEndsAChildAndASignalShowsInTheExitCode) {
  // exec puts sleep in the shell's place, so the kill reaches sleep itself and leaves no process
  // behind.
  CPlatformChildProcess killed = StartShell("exec sleep 1000");
  EXPECT_TRUE(killed.Kill());
  EXPECT_FALSE(killed.IsStarted());
  EXPECT_FALSE(killed.Kill());

  CPlatformChildProcess signalled = StartShell("kill -TERM $$");
  int32_t exitCode = -1;
  ASSERT_TRUE(signalled.WaitForExit(kBoundMs, &exitCode));
  // SIGTERM is 15, and a child ended by a signal reports the base plus that number.
  EXPECT_EQ(exitCode, CPlatformChildProcess::kSignalExitBase + 15);
}

TEST(PlatformChildProcessTest, ASignalSentToTheChildEndsItAsTheOperatorsWould) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // The shell prints once its own handling is in place, so the signal
    // meets the program that it runs.
    CPlatformChildProcess child = StartShell("echo ready; exec cat >/dev/null");
    std::string line;
    ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
    EXPECT_TRUE(child.SendSignal(signal));
    int32_t exitCode = -1;
    ASSERT_TRUE(child.WaitForExit(kBoundMs, &exitCode));
    EXPECT_EQ(exitCode, CPlatformChildProcess::kSignalExitBase + signal);
    // The exit has been collected, so the id may belong to another process by now and nothing must
    // be sent to it.
    EXPECT_FALSE(child.SendSignal(signal));
  }
  CPlatformChildProcess none;
  EXPECT_FALSE(none.SendSignal(SIGTERM));
}

// A child of a server, which blocks its control signals, ignored SIGTERM.
TEST(PlatformChildProcessTest, AChildOfAThreadWithBlockedSignalsStillStopsOnThem) {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
  // A blocked signal mask passes through fork and exec. Unless starting a child resets it, SIGTERM
  // would stay pending in cat and the wait below would run out.
  CPlatformChildProcess child = StartShell("echo ready; exec cat >/dev/null");
  // Restored right after the start, before a later assertion can leave the test with SIGTERM still
  // blocked.
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
  std::string line;
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  EXPECT_TRUE(child.SendSignal(SIGTERM));
  int32_t exitCode = -1;
  ASSERT_TRUE(child.WaitForExit(kBoundMs, &exitCode));
  EXPECT_EQ(exitCode, CPlatformChildProcess::kSignalExitBase + SIGTERM);
}

TEST(PlatformChildProcessTest, AMovedChildIsOwnedByItsNewHolderAndAMissingProgramDoesNotStart) {
  CPlatformChildProcess first = StartShell("echo moved; cat >/dev/null");
  CPlatformChildProcess second(std::move(first));
  // The source of the move gives up the child, so only the new holder can read from it and wait
  // for it.
  EXPECT_FALSE(first.IsStarted());
  std::string line;
  ASSERT_TRUE(second.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "moved");
  second.CloseInput();
  int32_t exitCode = -1;
  ASSERT_TRUE(second.WaitForExit(kBoundMs, &exitCode));
  EXPECT_EQ(exitCode, 0);

  CPlatformChildProcess missing;
  EXPECT_FALSE(CPlatformChildProcess::Start("/nonexistent/program", {}, &missing));
  EXPECT_FALSE(missing.IsStarted());
  EXPECT_FALSE(missing.ReadLine(0, &line));
}

TEST(PlatformChildProcessTest, EnvironmentEntriesReachThatChildAloneAndReplaceTheirNames) {
  ASSERT_EQ(setenv("QV_CHILD_TEST_SHARED", "parent", 1), 0);
  ASSERT_EQ(setenv("QV_CHILD_TEST_REPLACED", "parent", 1), 0);
  unsetenv("QV_CHILD_TEST_ADDED");
  CPlatformChildProcess child;
  // Of the three names one is only inherited, one replaced and one added.
  // "QV_CHILD_TEST_ADDED=a=b" is split at its first equals sign, so the value is "a=b".
  ASSERT_TRUE(CPlatformChildProcess::Start(
      "/bin/sh",
      {"-c", "echo \"$QV_CHILD_TEST_SHARED $QV_CHILD_TEST_REPLACED $QV_CHILD_TEST_ADDED\"; env | grep -c "
             "'^QV_CHILD_TEST_REPLACED='"},
      {"QV_CHILD_TEST_REPLACED=child", "QV_CHILD_TEST_ADDED=a=b"}, &child));
  std::string line;
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  EXPECT_EQ(line, "parent child a=b");
  ASSERT_TRUE(child.ReadLine(kBoundMs, &line));
  // A count of 1 shows that the entry took the place of the inherited one and was not put beside
  // it.
  EXPECT_EQ(line, "1");
  int32_t exitCode = -1;
  ASSERT_TRUE(child.WaitForExit(kBoundMs, &exitCode));
  EXPECT_EQ(exitCode, 0);
  // The entries were for the child alone, so the test's own environment must be as before.
  EXPECT_STREQ(std::getenv("QV_CHILD_TEST_REPLACED"), "parent");
  EXPECT_EQ(std::getenv("QV_CHILD_TEST_ADDED"), nullptr);

  // An entry needs a name and an equals sign; without either one the start is refused as a whole.
  for (const char* entry : {"NO_EQUALS", "=value"}) {
    SCOPED_TRACE(entry);
    CPlatformChildProcess refused;
    EXPECT_FALSE(CPlatformChildProcess::Start("/bin/sh", {"-c", "exit 0"}, {entry}, &refused));
    EXPECT_FALSE(refused.IsStarted());
  }
  // The environment belongs to the whole test process, so the names are removed for the tests that
  // follow.
  unsetenv("QV_CHILD_TEST_SHARED");
  unsetenv("QV_CHILD_TEST_REPLACED");
}

}  // namespace
