/*
 * Checks the bounded program runner with small shell scripts: what it keeps of both output
 * streams, how it reports the end, and that no process of the run survives it. RunShell fills the
 * run's settings and returns the result for the test to inspect. Scripts that leave a background
 * process print its id, which Ends then uses to see that it is gone.
 */
#include "platform/BoundedProgram.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "platform/Process.h"

namespace {

// Bounds runs that end by themselves; never meant to run out.
constexpr uint32_t kBoundMs = 20000;

// One limit serves both streams. The program is a bare name, so each such run also relies on the
// search path.
CPlatformBoundedResult RunShell(const std::string& script, uint32_t timeoutMs = kBoundMs, size_t limit = 4096) {
  CPlatformBoundedRun run;
  run.program = "sh";
  run.arguments = {"-c", script};
  run.timeoutMs = timeoutMs;
  run.graceMs = 200;
  run.outputLimit = limit;
  run.errorLimit = limit;
  CPlatformBoundedResult result;
  PlatformRunBoundedProgram(run, &result);
  return result;
}

// True once the process with that id has ended (or never was), waiting
// for what is on its way.
bool Ends(int pid) {
  CPlatformProcess process;
  // An id of 0 or less, as atoi gives for missing output, fails the check instead of passing as an
  // ended process. A process that cannot be opened counts as ended.
  return pid > 0 && (!CPlatformProcess::Open(pid, &process) || process.WaitForExit(kBoundMs));
}

TEST(PlatformBoundedProgramTest, KeepsBothStreamsAndTheExitStatusWithNoInput) {
  // cat returns only when its input is at an end, so the later output shows that the program got
  // empty input.
  const CPlatformBoundedResult result = RunShell("cat; echo out; echo err >&2; exit 7");
  EXPECT_EQ(result.end, EPlatformBoundedEnd::kExited);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(result.error, "err\n");
  EXPECT_FALSE(result.outputCut);
  EXPECT_FALSE(result.errorCut);
}

TEST(PlatformBoundedProgramTest, CutsEachStreamAtItsLimitAndReadsOnToTheEnd) {
  // 100000 bytes are more than a Linux pipe holds by default. If reading stopped at the limit of
  // 512, the script would block and never reach its exit status of 3.
  const CPlatformBoundedResult result =
      RunShell("head -c 100000 /dev/zero | tr '\\0' x; head -c 100000 /dev/zero | tr '\\0' y >&2; exit 3", kBoundMs, 512);
  EXPECT_EQ(result.end, EPlatformBoundedEnd::kExited);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, std::string(512, 'x'));
  EXPECT_TRUE(result.outputCut);
  EXPECT_EQ(result.error, std::string(512, 'y'));
  EXPECT_TRUE(result.errorCut);
}

TEST(PlatformBoundedProgramTest, LeadsASessionOfItsOwn) {
  // Fields 1 and 6 of its stat line: its id and its session's.
  const CPlatformBoundedResult result = RunShell("cut -d' ' -f1,6 /proc/$$/stat");
  ASSERT_EQ(result.end, EPlatformBoundedEnd::kExited);
  const size_t space = result.output.find(' ');
  ASSERT_NE(space, std::string::npos);
  // A session's leader has the same id as the session. For "123 123" and a line feed both sides
  // are "123" with the line feed.
  EXPECT_EQ(result.output.substr(0, space) + "\n", result.output.substr(space + 1));
}

TEST(PlatformBoundedProgramTest, AtTheTimeLimitTheWholeGroupEndsEvenWhenItIgnoresSigterm) {
  // The shell ignores SIGTERM, and so does the background child it leaves.
  const CPlatformBoundedResult result = RunShell("trap '' TERM; sleep 1000 & echo $!; wait; wait", 300);
  EXPECT_EQ(result.end, EPlatformBoundedEnd::kTimedOut);
  EXPECT_EQ(result.exitCode, -1);
  const int child = std::atoi(result.output.c_str());
  EXPECT_GT(child, 0);
  EXPECT_TRUE(Ends(child));
}

TEST(PlatformBoundedProgramTest, WhatTheProgramLeftBehindDoesNotHoldTheRunOpen) {
  // The sleep inherits the shell's output pipe, so waiting for the end of output would take 1000
  // seconds. The run must end with the shell and still clear away the sleep.
  const CPlatformBoundedResult result = RunShell("sleep 1000 & echo $!");
  EXPECT_EQ(result.end, EPlatformBoundedEnd::kExited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(Ends(std::atoi(result.output.c_str())));
}

TEST(PlatformBoundedProgramTest, AProgramThatCannotBeRunIsNotStarted) {
  // One program is given by path and the other is looked up by name; both must fail the same way.
  for (const std::string program : {"/nonexistent/program", "qv-no-such-program-on-path"}) {
    SCOPED_TRACE(program);
    CPlatformBoundedRun run;
    run.program = program;
    CPlatformBoundedResult result;
    PlatformRunBoundedProgram(run, &result);
    EXPECT_EQ(result.end, EPlatformBoundedEnd::kNotStarted);
    EXPECT_EQ(result.exitCode, -1);
  }
}

}  // namespace
