// CTestServerProcess against the service shell's test server, which runs
// the data server's service around a server object whose steps its flags
// control.

#include "support/TestServerProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "dataserver/shell/DataServerServiceTables.h"
#include "platform/Socket.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// A completed TCP connect is the whole check; no bytes are sent, so true means that something
// listens on the port, not that the service answers.
bool Accepts(uint16_t port) {
  CPlatformSocket socket;
  return CPlatformSocket::Create(PlatformSocketType::kTcp, &socket) == kSocketErrorNone &&
         socket.Connect(PlatformIPv4SocketAddress{kLoopback, port}) == kSocketErrorNone;
}

class TestServerProcessTest : public testing::Test {
 protected:
  // listeningLines is the number of listening lines to wait for and goes with the number after
  // "--listen"; a test with two listeners passes 2 in both places.
  [[nodiscard]] bool Start(const std::vector<std::string>& extra, size_t listeningLines = 1) {
    return m_server.Start(QV_SERVICE_SHELL_TEST_SERVER_PATH, m_dataFolder, extra, listeningLines);
  }

  // The order of these members matters: m_dataFolder is built from m_folder, and m_server,
  // declared last, is destroyed before the folder it runs in.
  CTemporaryFolder m_folder{"server-process"};
  std::string m_dataFolder = m_folder.PathOf("data/");
  CTestServerProcess m_server;
};

TEST_F(TestServerProcessTest, StartsReadsItsPortAndStopsOnSigtermWithItsExitStatus) {
  ASSERT_TRUE(Start({"--listen", "1"}));
  ASSERT_EQ(m_server.GetPortCount(), 1U);
  EXPECT_EQ(m_server.GetAddress(0), "127.0.0.1");
  EXPECT_NE(m_server.GetPort(0), 0);
  EXPECT_TRUE(Accepts(m_server.GetPort(0)));
  EXPECT_EQ(m_server.GetLines().back(), "QVDataServer listening on 127.0.0.1:" + std::to_string(m_server.GetPort(0)));

  // Stop returns the server's exit status, so 0 means that it left by its normal path; the stopped
  // event below confirms this.
  EXPECT_EQ(m_server.Stop(), 0);
  EXPECT_EQ(m_server.GetEvents(), (std::vector<uint32_t>{kDataServerEventStarted, kDataServerEventStopped}));
  const std::vector<CTestServerEvent> events = m_server.GetEventRecords();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[1].source, "QVDataServer");
  EXPECT_EQ(events[1].type, "success");
  EXPECT_EQ(events[1].category, 1U);
  EXPECT_EQ(events[1].text, "The Quindralvestone Data Server stopped successfully.");
  // rest holds the record from the source to the text, joined by single spaces, without the time.
  EXPECT_EQ(events[1].rest, "QVDataServer success 1 0x40020101 " + events[1].text);
  // The time differs on every run, so its length is compared and not its value: 24 characters,
  // with milliseconds and the closing Z.
  EXPECT_EQ(events[1].time.size(), std::string("2024-05-01T12:00:00.123Z").size());
  EXPECT_EQ(m_server.GetProcessId(), 0);
}

TEST_F(TestServerProcessTest, ReadsEveryListeningLineInOrderAmongOtherOutput) {
  ASSERT_TRUE(Start({"--report-stdout", "--listen", "2"}, 2));
  ASSERT_EQ(m_server.GetPortCount(), 2U);
  EXPECT_NE(m_server.GetPort(0), m_server.GetPort(1));
  EXPECT_TRUE(Accepts(m_server.GetPort(0)));
  EXPECT_TRUE(Accepts(m_server.GetPort(1)));
  EXPECT_TRUE(m_server.ReadUntilLine("step WaitForStop"));
  // rfind with position 0 can match at the start of the line alone, so a result of 0 means "begins
  // with"; the rest of the status line is left open.
  EXPECT_EQ(m_server.GetLines().front().rfind("status START_PENDING", 0), 0U);
  EXPECT_EQ(m_server.Stop(), 0);
  EXPECT_EQ(m_server.GetLines().back().rfind("status STOPPED", 0), 0U);
}

TEST_F(TestServerProcessTest, AKilledServerEndsBySigkillWithoutItsStopEvent) {
  ASSERT_TRUE(Start({"--report-stdout", "--listen", "1"}));
  // The started event is written before the server waits for its stop.
  ASSERT_TRUE(m_server.ReadUntilLine("step WaitForStop"));
  // A death by signal is reported as a base plus the signal's number, which lets the test tell
  // SIGKILL from a status the server chose itself.
  EXPECT_EQ(m_server.Kill(), CPlatformChildProcess::kSignalExitBase + SIGKILL);
  // SIGKILL cannot be caught, so the server gets no chance to write its stopped event.
  EXPECT_EQ(m_server.GetEvents(), std::vector<uint32_t>{kDataServerEventStarted});
  // Kill has already collected the process, so there is none left to stop and no status to give.
  EXPECT_EQ(m_server.Stop(), -1);
}

TEST_F(TestServerProcessTest, AStartUpThatFailsEndsTheStartAndGivesItsStatusAndEvent) {
  const struct {
    const char* flag;
    int32_t exitStatus;
    std::vector<uint32_t> events;
  } cases[] = {
      {"--fail-listen", 2, {kDataServerEventSocketFailed}},
      {"--fail-open", 3, {kDataServerEventDatabasesFailed}},
      {"--bogus-argument", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    // Adding 2 skips the dashes: "--fail-listen" gives the folder "fail-listen/". Every case thus
    // gets a data folder of its own, while m_server is used again.
    m_dataFolder = m_folder.PathOf(std::string(c.flag + 2) + "/");
    EXPECT_FALSE(Start({c.flag, "--listen", "1"}));
    EXPECT_EQ(m_server.GetPortCount(), 0U);
    // The status can still be asked for after Start has returned false.
    EXPECT_EQ(m_server.WaitForExit(), c.exitStatus);
    EXPECT_EQ(m_server.GetEvents(), c.events);
  }
}

TEST_F(TestServerProcessTest, AProgramThatCannotRunDoesNotStart) {
  EXPECT_FALSE(m_server.Start(m_folder.PathOf("no-such-program"), m_dataFolder, {}));
  // No process ever ran, so -1 stands in place of an exit status.
  EXPECT_EQ(m_server.WaitForExit(), -1);
  EXPECT_TRUE(m_server.GetEvents().empty());
}

}  // namespace
