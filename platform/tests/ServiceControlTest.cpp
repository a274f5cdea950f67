#include "platform/ServiceControl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/ForkedChild.h"

namespace {

// Bounds waits for what is on its way; never meant to run out.
constexpr uint32_t kBoundMs = 10000;

// The lines a forked child reports until it ends, and its exit code. The
// child starts with one thread, as main does.
void RunInChild(const CPlatformForkedChild::Body& body, std::vector<std::string>* lines, int32_t* exitCode) {
  CPlatformForkedChild child;
  ASSERT_TRUE(CPlatformForkedChild::Start(body, &child));
  std::string line;
  while (child.ReadLine(kBoundMs, &line)) {
    lines->push_back(line);
  }
  ASSERT_TRUE(child.WaitForExit(kBoundMs, exitCode));
}

TEST(PlatformControlSignalsTest, EachSignalReachesTheHandlerInOrderAlsoOneSentBeforeTheThreadStarted) {
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  RunInChild(
      [](CPlatformForkedChild::CReporter& reporter) -> int32_t {
        if (!PlatformBlockControlSignals()) {
          return 10;
        }
        std::mutex mutex;
        std::vector<EPlatformServiceControl> taken;
        CPlatformEvent handled(false, false);
        // Held, blocked, until the thread takes it.
        (void)kill(getpid(), SIGINT);
        CPlatformControlSignalThread thread;
        if (!thread.Start([&](EPlatformServiceControl control) {
              {
                const std::lock_guard<std::mutex> guard(mutex);
                taken.push_back(control);
              }
              handled.Set();
            })) {
          return 11;
        }
        bool allHandled = handled.Wait(kBoundMs);
        for (const int signal : {SIGHUP, SIGTERM}) {
          (void)kill(getpid(), signal);
          allHandled = handled.Wait(kBoundMs) && allHandled;
        }
        thread.Stop();
        // Blocked and no longer taken: the process lives on.
        (void)kill(getpid(), SIGTERM);
        const std::lock_guard<std::mutex> guard(mutex);
        for (const EPlatformServiceControl control : taken) {
          reporter.WriteLine(std::to_string(static_cast<uint32_t>(control)));
        }
        return allHandled ? 0 : 12;
      },
      &lines, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "4", "1"}));
}

TEST(PlatformControlSignalsTest, TheThreadDoesNotStartWhileTheSignalsAreNotBlocked) {
  std::vector<std::string> lines;
  int32_t exitCode = -1;
  RunInChild(
      [](CPlatformForkedChild::CReporter&) -> int32_t {
        CPlatformControlSignalThread thread;
        if (thread.Start([](EPlatformServiceControl) {})) {
          return 10;
        }
        if (!PlatformBlockControlSignals() || !thread.Start([](EPlatformServiceControl) {})) {
          return 11;
        }
        // A second start while it runs is refused.
        return thread.Start([](EPlatformServiceControl) {}) ? 12 : 0;
      },
      &lines, &exitCode);
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
