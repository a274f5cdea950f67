// Services as systemd units: the unit text everywhere, and where systemd
// is process 1 and the test runs as root, the shell's test program placed
// as a unit of a prefix of the test's own.

#include "platform/SystemdServiceControl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "platform/File.h"
#include "platform/Random.h"
#include "platform/TestServiceHooks.h"
#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"

namespace {

constexpr const char* kTestServer = QV_SERVICE_SHELL_TEST_SERVER_PATH;
constexpr uint32_t kBoundMs = CTestServerProcess::kBoundMs;

// Covers the quoting: the space in the program path calls for quotes, quotes inside the data
// folder are escaped with a backslash, and each percent sign is doubled, since systemd would
// otherwise read it as a specifier. So 100% becomes 100%% and k%s becomes k%%s. Pure text, so it
// runs without systemd.
TEST(SystemdUnitTest, TheUnitRunsTheProgramInTheForegroundWithItsFoldersAccountAndVariables) {
  CServiceEntry entry;
  entry.name = "QVDataServer";
  entry.description = "Quindralvestone Data Server 100%";
  entry.program = "/opt/qv bin/QVDataServer";
  entry.dataFolder = "/var/lib/qv/\"data\"/";
  entry.account = "qv";
  entry.environment = {"QV_SERVICE_DIR=/var/lib/quindralvestone/services/", "QV_KEY_SETTINGS=/etc/k%s.conf"};
  EXPECT_EQ(FormatSystemdUnit(entry, "/var/lib/quindralvestone/services/QVDataServer.state/status"),
            "[Unit]\n"
            "Description=Quindralvestone Data Server 100%%\n"
            "\n"
            "[Service]\n"
            "Type=notify\n"
            "NotifyAccess=main\n"
            "ExecStart=\"/opt/qv bin/QVDataServer\" --data-dir \"/var/lib/qv/\\\"data\\\"/\" --status-file "
            "\"/var/lib/quindralvestone/services/QVDataServer.state/status\"\n"
            "User=qv\n"
            "Environment=\"QV_SERVICE_DIR=/var/lib/quindralvestone/services/\"\n"
            "Environment=\"QV_KEY_SETTINGS=/etc/k%%s.conf\"\n"
            "TimeoutStartSec=120\n"
            "TimeoutStopSec=120\n"
            "KillMode=mixed\n"
            "Restart=no\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
}

TEST(SystemdServiceControlTest, ATestServiceAsAUnitIsActiveOnlyAfterItsReadinessAndGoesWithItsUnitFile) {
  if (!PlatformIsSystemdUsable()) GTEST_SKIP() << "systemd is not running here";
  CTemporaryFolder folder("systemd");
  const std::string root = folder.PathOf("services/");
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  uint8_t random[4] = {};
  ASSERT_TRUE(PlatformGetRandomBytes(random, sizeof random));
  CSystemdSettings settings;
  // Three random bytes give a number from 0 to 16777215, so that units of runs on the same machine
  // hardly collide; bytes 1, 2 and 3 give 1 + 512 + 196608 = 197121.
  settings.unitPrefix = "qvtest-" + std::to_string(random[0] | (random[1] << 8) | (random[2] << 16)) + "-";
  CSystemdServiceControl control(root, settings);
  CServiceEntry entry;
  entry.name = "QVDataServer";
  entry.displayName = "QVDataServer";
  entry.description = "test service";
  entry.program = kTestServer;
  entry.dataFolder = folder.PathOf("data");
  entry.startType = EServiceStartType::kDemand;
  const std::string hold = folder.PathOf("hold");
  ASSERT_TRUE(PlatformTestMakeFifo(hold));
  // The test program turns to this FIFO when START_PENDING is about to be reported and stays there
  // until it ends, which lets the test look at the unit before it is ready.
  entry.environment = {"QV_TEST_HOLD_FIFO=" + hold};

  ASSERT_EQ(control.Create(entry), EServiceResult::kOk);
  EXPECT_TRUE(PlatformFileExists(control.UnitPath("QVDataServer")));
  CServiceStatus status;
  ASSERT_EQ(control.Query("QVDataServer", &status), EServiceResult::kOk);
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.state, EPlatformServiceState::kStopped);
  // Held in start-up, before its READY=1, the unit is activating.
  EServiceResult started = EServiceResult::kInvalid;
  // Start is to return after readiness, which the held FIFO puts off, so it needs a thread of its
  // own; started is read after the join.
  std::thread starter([&control, &started] { started = control.Start("QVDataServer", kBoundMs); });
  {
    // Leaving this block destroys the writer and so ends the hold; it has to happen before the
    // join, which would otherwise wait for a service that stays in start-up.
    CPlatformTestFifoWriter writer;
    ASSERT_TRUE(writer.Open(hold));
    // A second control object, as control is busy in the starter thread.
    CSystemdServiceControl observer(root, settings);
    EXPECT_EQ(observer.Query("QVDataServer", &status), EServiceResult::kOk);
    EXPECT_EQ(status.state, EPlatformServiceState::kStartPending);
  }
  starter.join();
  ASSERT_EQ(started, EServiceResult::kOk);
  ASSERT_EQ(control.Query("QVDataServer", &status), EServiceResult::kOk);
  EXPECT_EQ(status.state, EPlatformServiceState::kRunning);
  EXPECT_TRUE(status.acceptsStop);
  EXPECT_GT(status.pid, 0);
  EXPECT_EQ(control.Start("QVDataServer", kBoundMs), EServiceResult::kAlreadyRunning);
  ASSERT_EQ(control.Stop("QVDataServer"), EServiceResult::kOk);
  EXPECT_EQ(control.WaitForStop("QVDataServer", kBoundMs), EServiceResult::kOk);
  // After a finished stop a further one answers kNotRunning, just as a second start of a running
  // unit answered kAlreadyRunning.
  EXPECT_EQ(control.Stop("QVDataServer"), EServiceResult::kNotRunning);
  ASSERT_EQ(control.Delete("QVDataServer"), EServiceResult::kOk);
  EXPECT_FALSE(PlatformFileExists(control.UnitPath("QVDataServer")));
  // A deleted service is not an error for Query: it succeeds and tells the absence through
  // installed.
  ASSERT_EQ(control.Query("QVDataServer", &status), EServiceResult::kOk);
  EXPECT_FALSE(status.installed);
}

}  // namespace
