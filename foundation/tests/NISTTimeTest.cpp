/*
 * Runs CNISTTime against scripted SNTP responders on the local machine and checks which servers
 * are asked, how often, and what happens to the computer's clock. A walk goes through the
 * configured servers in order, asks a silent one twice and then moves on, unless it is told to
 * stop at the first server it reached. The current time comes from an installed test clock, and
 * setting the clock ends in a recording override, so no test changes the real one.
 */
#include "foundation/NISTTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SntpTestSupport.h"
#include "foundation/CoreTime.h"

namespace {

// For servers that are meant to stay silent: each of their two tries waits this long, so it sets
// the running time of those tests.
constexpr uint32_t kShortTimeoutMs = 50;
// For walks where a server must answer within the time-out.
constexpr uint32_t kWalkTimeoutMs = 100;
// Only ever waited out when something is broken.
constexpr uint32_t kPatientTimeoutMs = 5000;
constexpr int64_t kUnix2024 = 1704067200;

// Never sets the computer's clock: records the time and gives the scripted
// result.
class CRecordingNISTTime final : public CNISTTime {
 public:
  PlatformSetTimeResult m_result = PlatformSetTimeResult::kSet;
  std::vector<QVFileTime> m_setTimes;

 protected:
  // Records before returning, so a scripted failure is still seen as an attempt.
  PlatformSetTimeResult SetSystemClock(QVFileTime utc) override {
    m_setTimes.push_back(utc);
    return m_result;
  }
};

// The two values are captured by copy because the script runs after this function has returned.
// The reply is made from the latest request, which matters when a server is asked more than once.
CSntpResponder::Script Answering(double receiveAfter, double transmitAfter) {
  return [receiveAfter, transmitAfter](const std::vector<SntpBytes>& requests) {
    return std::vector<SntpBytes>{MakeReply(requests.back(), receiveAfter, transmitAfter)};
  };
}

class NISTTimeTest : public ::testing::Test {
 protected:
  NISTTimeTest() : m_clock(kTime2024, 0) { m_time.SetAnswerTimeoutMs(kShortTimeoutMs); }

  void UseServers(const std::vector<std::string>& servers) {
    std::vector<CCoreString> names;
    for (const std::string& server : servers) {
      names.emplace_back(server.c_str());
    }
    m_time.SetTimeServers(names);
  }

  // Declared before m_time, so the test clock is in place when m_time is built and stays until
  // after it is destroyed.
  CClockInstaller m_clock;
  CRecordingNISTTime m_time;
};

TEST_F(NISTTimeTest, NoConfiguredServerGivesNoTimeWithoutTraffic) {
  // Starts at 1 so that the zero below shows that a failed call clears the result.
  QVFileTime time = 1;
  EXPECT_FALSE(m_time.GetTimeFromServers(&time, false));
  EXPECT_EQ(time, 0u);
  EXPECT_FALSE(m_time.GetTimeFromServers(&time, true));
  EXPECT_EQ(m_time.SetSystemTimeFromTimeServer(true), TimeSyncResult::kNoTime);
  EXPECT_TRUE(m_time.m_setTimes.empty());

  // A list emptied after it was configured asks nobody.
  CSntpResponder server(Answering(1.0, 1.0));
  UseServers({server.Server()});
  m_time.GetServerManager()->RemoveAllServers();
  EXPECT_FALSE(m_time.GetTimeFromServers(&time, false));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(NISTTimeTest, ServerThatTimesOutTwiceGivesWayToTheNext) {
  m_time.SetAnswerTimeoutMs(kWalkTimeoutMs);
  CSntpResponder silent;
  CSntpResponder answering(Answering(10.0, 10.0));
  UseServers({silent.Server(), answering.Server()});
  QVFileTime time = 0;
  ASSERT_TRUE(m_time.GetTimeFromServers(&time, false));
  // Both stamps of the reply are 10 s ahead of the test clock, so the time is 10 s later and the
  // offset 10000 ms.
  EXPECT_EQ(time, UnixTimeToFileTime(kUnix2024 + 10));
  EXPECT_EQ(silent.Requests().size(), 2u);
  EXPECT_EQ(answering.Requests().size(), 1u);
  EXPECT_EQ(m_time.GetAnsweringServer(), answering.Server().c_str());
  EXPECT_EQ(m_time.GetOffsetMs(), 10000);
}

TEST_F(NISTTimeTest, StopSettingEndsTheWalkAtTheFirstReachableServer) {
  CSntpResponder silent;
  CSntpResponder answering(Answering(10.0, 10.0));
  // A port the server texts refuse is not reached, so the walk goes on.
  UseServers({"127.0.0.1:1", silent.Server(), answering.Server()});
  m_time.SetStopAfterFirstReachableServer(true);
  QVFileTime time = 1;
  EXPECT_FALSE(m_time.GetTimeFromServers(&time, false));
  EXPECT_EQ(time, 0u);
  // The silent server counts as reached although no answer came. It gets its two requests, and
  // then the walk ends before the server that would have answered.
  EXPECT_EQ(silent.Requests().size(), 2u);
  EXPECT_TRUE(answering.Requests().empty());
}

TEST_F(NISTTimeTest, ShortListTakesTheFirstFiveServers) {
  CSntpResponder silent;
  CSntpResponder answering(Answering(1.0, 1.0));
  const std::string unreachable = "127.0.0.1:1";
  // Four unreachable entries and the silent server make up the first five; the answering one is
  // sixth and outside the short list. Repeated and unreachable entries count towards the five.
  UseServers({unreachable, unreachable, unreachable, unreachable, silent.Server(), answering.Server()});
  QVFileTime time = 0;
  EXPECT_FALSE(m_time.GetTimeFromServers(&time, true));
  EXPECT_EQ(silent.Requests().size(), 2u);
  EXPECT_TRUE(answering.Requests().empty());
  // The whole list again.
  ASSERT_TRUE(m_time.GetServerManager()->ResetToDefaultList());
  m_time.SetAnswerTimeoutMs(kWalkTimeoutMs);
  EXPECT_TRUE(m_time.GetTimeFromServers(&time, false));
  EXPECT_EQ(answering.Requests().size(), 1u);
}

TEST_F(NISTTimeTest, ClockIsSetOnlyWhenTheSettingAllowsIt) {
  // One row per outcome. A platform that does not permit the change gives the same result as the
  // setting switched off, but with one attempt made; only a real failure gives kSetFailed.
  const struct {
    const char* name;
    bool enabled;
    PlatformSetTimeResult platform;
    TimeSyncResult result;
    size_t calls;
  } cases[] = {
      {"clock setting off", false, PlatformSetTimeResult::kSet, TimeSyncResult::kOffsetReported, 0},
      {"clock set", true, PlatformSetTimeResult::kSet, TimeSyncResult::kClockSet, 1},
      {"not permitted", true, PlatformSetTimeResult::kNotPermitted, TimeSyncResult::kOffsetReported, 1},
      {"refused", true, PlatformSetTimeResult::kFailed, TimeSyncResult::kSetFailed, 1},
  };
  EXPECT_FALSE(m_time.IsClockSettingEnabled());
  m_time.SetAnswerTimeoutMs(kPatientTimeoutMs);
  // 2.5 s ahead: the clock is set to whole seconds.
  CSntpResponder server(Answering(2.5, 2.5));
  UseServers({server.Server()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same object serves every row, so calls recorded by the row before must go first.
    m_time.m_setTimes.clear();
    m_time.SetClockSettingEnabled(c.enabled);
    m_time.m_result = c.platform;
    EXPECT_EQ(m_time.SetSystemTimeFromTimeServer(true), c.result);
    EXPECT_EQ(m_time.GetOffsetMs(), 2500);
    EXPECT_EQ(m_time.GetAnsweringServer(), server.Server().c_str());
    ASSERT_EQ(m_time.m_setTimes.size(), c.calls);
    if (c.calls == 1) {
      // The fraction is dropped, not rounded: 2.5 s ahead sets the clock to 2 s, while the
      // reported offset keeps the full 2500 ms.
      EXPECT_EQ(m_time.m_setTimes[0], UnixTimeToFileTime(kUnix2024 + 2));
    }
  }
}

TEST_F(NISTTimeTest, ServerWithoutTimeLeavesTheClockAlone) {
  CSntpResponder silent;
  UseServers({silent.Server()});
  // Clock setting is allowed here, so the missing time alone must prevent the call.
  m_time.SetClockSettingEnabled(true);
  EXPECT_EQ(m_time.SetSystemTimeFromTimeServer(true), TimeSyncResult::kNoTime);
  EXPECT_TRUE(m_time.m_setTimes.empty());
  EXPECT_TRUE(m_time.GetAnsweringServer().IsEmpty());
}

}  // namespace
