// QVCentralServer as an operator runs it: a child process in a prepared
// data folder, its listening lines, its event log, its exit status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "ScriptedCPServer.h"
#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerUserManager.h"
#include "centralserver/PasswordHash.h"
#include "platform/Socket.h"
#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"
#include "transport/TransactionTypes.h"

namespace {

// Runs the server program as a child process and judges it from outside: by the lines it prints,
// the event ids it logs, its exit status and the files it leaves. The fixture prepares a data
// folder with a settings file and an options file, and each test starts the child in that folder
// with ports given on the command line. The child has to end, through Stop or WaitForExit, before
// its status and last events mean anything. Where a test needs a user or a link secret, it writes
// them with the server's own classes before the start.
constexpr const char* kProgram = QV_CENTRAL_SERVER_PATH;
// These go into the options file while the tests pass other ports on the command line, so a run
// that saved its overrides would show up as a changed option.
constexpr const char* kCPAddress = "127.0.0.1:8105";
constexpr const char* kAdminAddress = "127.0.0.1:8106";

// A socket listening on a free port of 127.0.0.1 for the test's life.
struct HeldPort {
  // A constructor cannot use the ASSERT_ macros, which return from the function, so a failure here
  // is reported and the test goes on.
  HeldPort() {
    constexpr uint32_t kLoopback = 0x7F000001;
    EXPECT_EQ(CPlatformSocket::Create(PlatformSocketType::kTcp, &socket), kSocketErrorNone);
    // Port 0 lets the system pick a free port, so no fixed number can collide with another
    // program; Port() reads the chosen one back.
    EXPECT_EQ(socket.Bind(PlatformIPv4SocketAddress{kLoopback, 0}), kSocketErrorNone);
    EXPECT_EQ(socket.Listen(), kSocketErrorNone);
  }
  [[nodiscard]] std::string Port() const { return std::to_string(socket.GetLocalPort()); }
  CPlatformSocket socket;
};

class CentralServerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSettingsFile(m_folder, MinimumCostSettings() +
                                                "initial_administrator_name = admin\n"
                                                "initial_administrator_password = FirstPassword\n"));
    CCentralServerOptions options;
    options.SetFilePath(m_folder.GetPathString() + "QVCentralServer.cfg");
    ASSERT_TRUE(options.SetText(kCentralOptionCPListenerAddress, kCPAddress));
    ASSERT_TRUE(options.SetText(kCentralOptionAdminListenerAddress, kAdminAddress));
    ASSERT_TRUE(options.Save());
  }

  // Passing "0" makes the child listen on a port the system chooses; the test then asks
  // m_process.GetPort for the real number.
  std::vector<std::string> Arguments(const std::string& cpPort, const std::string& adminPort) {
    return {"--cp-port", cpPort, "--admin-port", adminPort, "--listen-address", "127.0.0.1"};
  }
  // Runs a start-up that fails by itself: its exit status.
  int32_t RunFailing(const std::vector<std::string>& arguments) {
    // The last argument is 2 because both listeners are wanted; a child that gives up first makes
    // Start return false, and its status is then collected.
    EXPECT_FALSE(m_process.Start(kProgram, m_folder.GetPath(), arguments, 2));
    return m_process.WaitForExit();
  }
  // Reads the file anew with its own options object, so the value is what the child left on disk
  // and not something the fixture still holds.
  std::string Option(int32_t id) {
    CCentralServerOptions options;
    options.SetFilePath(m_folder.GetPathString() + "QVCentralServer.cfg");
    (void)options.Load();
    options.SelectUser(CCoreString(kCentralServerOptionsSection));
    return options.GetText(id);
  }
  // Everything the run left to read: its output and its event log.
  std::string Everything() {
    std::string text;
    for (const std::string& line : m_process.GetLines()) text += line + "\n";
    const std::vector<uint8_t> log = m_folder.ReadFile("QVCentralServer.events.log");
    return text + std::string(log.begin(), log.end());
  }

  // Declared before the process and therefore destroyed after it, so the folder outlives the
  // object that runs a child in it.
  CTemporaryFolder m_folder{"cs-process"};
  CTestServerProcess m_process{kCentralServerServiceName};
};

TEST_F(CentralServerProcessTest, ARunListensOnTheGivenPortsAndStopsOnSigterm) {
  ASSERT_TRUE(m_process.Start(kProgram, m_folder.GetPath(), Arguments("0", "0"), 2));
  const std::vector<std::string>& lines = m_process.GetLines();
  // Compares only the end of a line, since the beginning varies with the port. The size test must
  // come first: for a line shorter than the ending, the subtraction would wrap and compare would
  // throw.
  const auto has = [&lines](const std::string& end) {
    return std::any_of(lines.begin(), lines.end(), [&end](const std::string& line) {
      return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    });
  };
  EXPECT_TRUE(has(" for connection point servers"));
  EXPECT_TRUE(has(" for administrators"));
  EXPECT_NE(m_process.GetPort(0), 0);
  EXPECT_NE(m_process.GetPort(1), m_process.GetPort(0));
  EXPECT_EQ(m_process.Stop(), 0);
  const std::vector<uint32_t> events = m_process.GetEvents();
  // Fatal, because end() - 2 below is only valid with two events or more.
  ASSERT_GE(events.size(), 2U);
  EXPECT_EQ(std::vector<uint32_t>(events.end() - 2, events.end()),
            (std::vector<uint32_t>{kCentralServerEventStarted, kCentralServerEventStopped}));
  // The child ran on other ports, yet the saved addresses still read 8105 and 8106: command line
  // ports hold for one run only.
  EXPECT_EQ(Option(kCentralOptionCPListenerAddress), kCPAddress);
  EXPECT_EQ(Option(kCentralOptionAdminListenerAddress), kAdminAddress);
  EXPECT_EQ(Everything().find("FirstPassword"), std::string::npos);
}

TEST_F(CentralServerProcessTest, ListenersThatCannotListenDecideTheStart) {
  {
    SCOPED_TRACE("both ports held");
    // Both sockets keep listening until the block ends, so the child finds the two ports taken for
    // its whole start.
    const HeldPort cp;
    const HeldPort admin;
    EXPECT_EQ(RunFailing(Arguments(cp.Port(), admin.Port())), 2);
    EXPECT_EQ(m_process.GetEvents().back(), kCentralServerEventSocketFailed);
  }
  {
    SCOPED_TRACE("one port held");
    const HeldPort cp;
    // One listener is enough to run: the administrators' port is free, so the start succeeds with
    // 1 listener expected, and the stop still gives status 0.
    ASSERT_TRUE(m_process.Start(kProgram, m_folder.GetPath(), Arguments(cp.Port(), "0"), 1));
    EXPECT_EQ(m_process.Stop(), 0);
    const std::vector<uint32_t> events = m_process.GetEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), kCentralServerEventStarted), 1);
  }
}

TEST_F(CentralServerProcessTest, AConnectionPointServersFileThatCannotBeWrittenEndsTheStart) {
  // A folder under the file's name makes the write fail even for a privileged user, whom file
  // permissions would not stop.
  ASSERT_EQ(mkdir(m_folder.PathOf("QVCentralServerCPData.cfg").c_str(), 0700), 0);
  EXPECT_EQ(RunFailing(Arguments("0", "0")), 4);
  EXPECT_EQ(m_process.GetEvents().back(), kCentralServerEventCPServersFailed);
}

TEST_F(CentralServerProcessTest, RefusedSettingsEndTheStartWithoutTheirValues) {
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
  };
  // The marker Value-7Q stands in keys, values and a comment, so a message that quotes any of
  // these pieces is caught by the search below.
  const Case cases[] = {
      {"readable by others", "initial_administrator_name = Value-7Q\ninitial_administrator_password = Value-7Q\n",
       0644},
      {"an unknown key", "Value-7Q = Value-7Q\n", 0600},
      {"a cost libsodium refuses", "password_hash_memory = 7\n# Value-7Q\n", 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteSettingsFile(m_folder, c.text, c.mode));
    // Every refused file gives the same status, 5, whether its mode, a key or a cost is at fault.
    EXPECT_EQ(RunFailing(Arguments("0", "0")), 5);
    EXPECT_EQ(m_process.GetEvents().back(), kCentralServerEventSettingsUnreadable);
    EXPECT_EQ(Everything().find("Value-7Q"), std::string::npos);
  }
}

TEST_F(CentralServerProcessTest, AConnectionPointServerLogsInAndItsUserLogsInAndOutThroughTheProgram) {
  constexpr const char* kLinkSecret = "9d848a09b0286da905ee8031811d1066";
  {
    // The block ends before the child starts, so the objects that wrote these files are gone when
    // the program opens them.
    CCentralServerOptions options;
    options.SetFilePath(m_folder.GetPathString() + "QVCentralServer.cfg");
    // Loaded before it is changed, so that saving again keeps the listener addresses SetUp stored.
    ASSERT_EQ(options.Load(), EOptionsLoadResult::kLoaded);
    options.SelectUser(CCoreString(kCentralServerOptionsSection));
    ASSERT_TRUE(options.SetText(kCentralOptionLinkSecret, kLinkSecret));
    ASSERT_TRUE(options.Save());
    CPasswordHash hash;
    UseMinimumCost(&hash);
    CCentralServerUserManager users;
    users.SetPasswordHash(&hash);
    users.SetFilePath(m_folder.PathOf("QVCentralServerUserData.cfg"));
    ASSERT_GE(users.AddUser("carol", "Carol Example", "carol-pw"), 0);
    ASSERT_TRUE(users.Save());
  }
  ASSERT_TRUE(m_process.Start(kProgram, m_folder.GetPath(), Arguments("0", "0"), 2));
  // The first start registered this computer's server under its default name.
  CCentralServerCPInterfaceManager registered;
  CCentralServerCPInterfaceFile file;
  file.SetManager(&registered);
  file.SetFilePath(m_folder.PathOf("QVCentralServerCPData.cfg"));
  ASSERT_EQ(file.Load(), ECentralServerListLoad::kLoaded);
  std::string name;
  // Keeps the name of the last server visited, which is the registered one as long as the list
  // holds a single entry.
  registered.ForEach([&name](const CCentralServerCPInterface& server) { name = server.GetName(); });
  ASSERT_FALSE(name.empty());

  {
    CScriptedCPServer cp;
    ASSERT_TRUE(cp.ConnectAndLogIn(m_process.GetPort(0), kLinkSecret, name));
    CTestReply reply;
    ASSERT_EQ(cp.LogInUser("carol", "carol-pw", &reply), 0);
    // The user's id is the 64-bit number after the first four bytes of the reply; later requests
    // carry it to act for that user.
    const int64_t carol = reply.Int64At(4);
    ASSERT_TRUE(cp.Send(ToWire(ETransactionType::kGetGlobalOptions), carol, {}, &reply));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetGlobalOptionsReply));
    EXPECT_EQ(cp.LogOutUser(carol), 1);
    EXPECT_EQ(cp.LogInUser("carol", "wrong"), 2);
    cp.Disconnect();
  }
  // The files are read again only after this, when the child has ended and can no longer change
  // them.
  EXPECT_EQ(m_process.Stop(), 0);
  const std::vector<uint32_t> events = m_process.GetEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), kCentralServerEventUnauthorizedCPServer), 0);
  EXPECT_EQ(events.back(), kCentralServerEventStopped);

  ASSERT_EQ(file.Load(), ECentralServerListLoad::kLoaded);
  // Held while the pointer from FindByName is in use, since it points to an entry of the manager.
  const CCoreLockGuard guard(registered.GetLock());
  EXPECT_EQ(registered.FindByName(name)->GetAddress(), "127.0.0.1");
  CCentralServerUserManager users;
  users.SetFilePath(m_folder.PathOf("QVCentralServerUserData.cfg"));
  ASSERT_EQ(users.Load(), ECentralServerListLoad::kLoaded);
  const CCoreLockGuard usersGuard(users.GetLock());
  // Only the accepted log-in counts: the log-out does not lower the number and the wrong password
  // does not raise it.
  EXPECT_EQ(users.FindByName("carol")->logInCount, 1);
  EXPECT_EQ(Everything().find(kLinkSecret), std::string::npos);
}

}  // namespace
