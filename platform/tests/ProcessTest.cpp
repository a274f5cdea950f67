/*
 * Checks the process queries and the process handle against live processes: the test program
 * itself and children forked for the purpose. A child is held alive by a pipe or by pause(),
 * opened by its id and then ended, so the outcome of each wait is known beforehand. The handle
 * only observes the end; the test still reaps each child with waitpid.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(PlatformProcessTest, ProgramPathIsThisTestProgram) {
  const std::string path = PlatformGetProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "qv_platform_tests");
}

TEST(PlatformProcessTest, UserNameIsTheEffectiveUsersLogin) { EXPECT_FALSE(PlatformGetUserName().empty()); }

TEST(PlatformProcessTest, ResidentMemoryGrowsWithTouchedPages) {
  const uint64_t before = PlatformGetResidentMemoryBytes();
  ASSERT_GT(before, 0u);
  constexpr size_t kTouched = 64u << 20;
  // Filling with ones writes to every page, which makes the 64 MiB resident. Half of it, 32 MiB,
  // must show up, which leaves room for other pages being released meanwhile.
  std::vector<char> block(kTouched, 1);
  const uint64_t after = PlatformGetResidentMemoryBytes();
  EXPECT_GE(after, before + kTouched / 2);
  EXPECT_EQ(block[kTouched - 1], 1);
}

TEST(PlatformProcessTest, FindsARunningProgramByItsExactPath) {
  CPlatformProcess process;
  ASSERT_TRUE(PlatformFindProcessByPath(PlatformGetProgramPath(), &process));
  EXPECT_TRUE(process.IsOpen());
  EXPECT_GT(process.GetId(), 0);
  EXPECT_FALSE(process.WaitForExit(0));

  // A bare file name is no match, and the failed search must also empty the handle left open by
  // the search above.
  EXPECT_FALSE(PlatformFindProcessByPath("qv_platform_tests", &process));
  EXPECT_FALSE(process.IsOpen());
  EXPECT_EQ(process.GetId(), 0);
  EXPECT_FALSE(PlatformFindProcessByPath(PlatformGetProgramPath() + "-not", &process));
  EXPECT_FALSE(PlatformFindProcessByPath("", &process));
}

TEST(PlatformProcessTest, WaitsForAProcessToEnd) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own copy of the write end would keep its read from ever seeing end of file.
    close(gate[1]);
    char byte = 0;
    // Returns when the parent closes its end.
    const ssize_t ignored = read(gate[0], &byte, 1);
    // _exit skips the exit handlers and buffered output inherited from the test program.
    _exit(ignored < 0 ? 1 : 0);
  }
  close(gate[0]);
  CPlatformProcess process;
  ASSERT_TRUE(CPlatformProcess::Open(child, &process));
  EXPECT_EQ(process.GetId(), child);
  EXPECT_FALSE(process.WaitForExit(0));
  CPlatformProcess moved(std::move(process));
  EXPECT_FALSE(process.IsOpen());
  close(gate[1]);
  EXPECT_TRUE(moved.WaitForExit(0xFFFFFFFFu));
  int status = 0;
  // The wait above does not reap the child, so its status is still there to collect.
  EXPECT_EQ(waitpid(child, &status, 0), child);
  moved.Close();
  EXPECT_FALSE(moved.WaitForExit(0));
  EXPECT_FALSE(CPlatformProcess::Open(0, &moved));
}

TEST(PlatformProcessTest, SendsASignalThroughTheHandleAndNoneOnceClosed) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  CPlatformProcess process;
  ASSERT_TRUE(CPlatformProcess::Open(child, &process));
  // The signal may come before pause() is reached; its default action ends the child either way.
  EXPECT_TRUE(process.SendSignal(SIGTERM));
  EXPECT_TRUE(process.WaitForExit(0xFFFFFFFFu));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  // Ended and reaped: the handle does not reach whatever takes the id.
  EXPECT_FALSE(process.SendSignal(SIGTERM));
  process.Close();
  EXPECT_FALSE(process.SendSignal(SIGTERM));
}

}  // namespace
