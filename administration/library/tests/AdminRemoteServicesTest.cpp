// The services of another computer through CAdminInterface: the
// reachability gate, and the remote operations through a stand-in of ssh
// and through a real sshd on 127.0.0.1 (CTestSshServer), with
// QVServiceControl and the service shell's test program there.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RemoteStandIn.h"
#include "administration/library/AdminInterface.h"
#include "administration/library/RemoteServiceControl.h"
#include "platform/Network.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"
#include "support/TestHostResolver.h"
#include "support/TestSshServer.h"
#include "transport/CommNetHelpers.h"

namespace {

constexpr const char* kTestServer = QV_SERVICE_SHELL_TEST_SERVER_PATH;
constexpr const char* kServiceControl = QV_SERVICE_CONTROL_PATH;
constexpr const char* kCP = kCPServerProgramName;
constexpr const char* kData = kDataServerProgramName;
constexpr uint32_t kWindowMs = 5000;
const CCoreString kLoopback("127.0.0.1");

// Tally of one admin. Tests assign CCounts{} to start again from zero, so that calls made while
// setting up do not show in the numbers they compare.
struct CCounts {
  int echoes = 0;
  int probes = 0;
  int backends = 0;
  int calls = 0;
};

// Another computer's manager, counting every call made of it.
class CCountingControl final : public CServiceControl {
 public:
  // Takes ownership of inner but only borrows counts, which points into the admin that made this
  // manager; no call may be made of the manager once that admin is gone.
  CCountingControl(std::unique_ptr<CServiceControl> inner, CCounts* counts)
      : m_inner(std::move(inner)), m_counts(counts) {}

  // As in the other overrides, the count rises before the call is passed on, so an operation that
  // fails is counted as well.
  EServiceResult Query(const std::string& name, CServiceStatus* out) override {
    ++m_counts->calls;
    return m_inner->Query(name, out);
  }
  EServiceResult Create(const CServiceEntry& entry) override {
    ++m_counts->calls;
    return m_inner->Create(entry);
  }
  EServiceResult Delete(const std::string& name) override {
    ++m_counts->calls;
    return m_inner->Delete(name);
  }
  EServiceResult Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status) override {
    ++m_counts->calls;
    return m_inner->Start(name, timeoutMs, status);
  }
  EServiceResult Stop(const std::string& name) override {
    ++m_counts->calls;
    return m_inner->Stop(name);
  }
  EServiceResult WaitForStop(const std::string& name, uint32_t timeoutMs) override {
    ++m_counts->calls;
    return m_inner->WaitForStop(name, timeoutMs);
  }
  EServiceResult Terminate(const std::string& name) override {
    ++m_counts->calls;
    return m_inner->Terminate(name);
  }
  EServiceResult List(std::vector<std::string>* names) override {
    ++m_counts->calls;
    return m_inner->List(names);
  }
  // Counted like the service operations, so a total of 0 also proves that no access test got
  // through.
  bool CheckFullAccess() override {
    ++m_counts->calls;
    return m_inner->CheckFullAccess();
  }

 private:
  std::unique_ptr<CServiceControl> m_inner;
  CCounts* m_counts;
};

// Counts the gate's echoes and probes and wraps every remote manager.
class CCountingAdmin final : public CAdminInterface {
 public:
  // Only the window differs between tests; the other two timings stay fixed.
  explicit CCountingAdmin(uint32_t windowMs) : CAdminInterface(nullptr, nullptr, CAdminServiceTimings{windowMs, 100, 1000}) {}

  // Counts and then sends the real echo, so the gate decides as it would without the counter. The
  // free function PingHost, which tests use to decide on skipping, does not add to this count.
  bool PingRemoteHost(const CCoreString& host) override {
    ++counts.echoes;
    return CAdminInterface::PingRemoteHost(host);
  }
  bool IsHostReachable(const CCoreString& host) override {
    ++counts.probes;
    return CAdminInterface::IsHostReachable(host);
  }
  // The manager gets the address of counts, a member of this object, so the admin must outlive the
  // managers it makes.
  std::unique_ptr<CServiceControl> MakeRemoteServiceControl(const std::string& host) override {
    ++counts.backends;
    return std::make_unique<CCountingControl>(CAdminInterface::MakeRemoteServiceControl(host), &counts);
  }

  CCounts counts;
};

// A socket listening on 127.0.0.1 that never accepts: the probe's
// connections wait in its backlog, which holds every probe of a test.
class CLoopbackListener {
 public:
  // The port is left at 0 by the zeroed address, which makes the kernel choose a free one;
  // getsockname then reads back which it was. Tests running side by side therefore do not fight
  // over a fixed port.
  CLoopbackListener() {
    // Close-on-exec keeps the socket out of programs started by a test; an inherited copy would
    // keep the port listening after Close.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Must be set before getsockname, which takes the room available from it and writes the used
    // size back.
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_fd, SOMAXCONN), 0);
    EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    m_port = ntohs(address.sin_port);
  }
  ~CLoopbackListener() { Close(); }
  // A copy would close the same descriptor a second time.
  CLoopbackListener(const CLoopbackListener&) = delete;
  CLoopbackListener& operator=(const CLoopbackListener&) = delete;

  [[nodiscard]] uint16_t GetPort() const { return m_port; }
  // May be called more than once: the descriptor becomes -1 after the first close, so the
  // destructor does nothing after an explicit Close and cannot hit a descriptor number reused
  // meanwhile.
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A port of 127.0.0.1 that nothing listens on.
uint16_t ClosedPort() {
  // The kernel hands out a free port, and closing the listener before returning means a connection
  // to it is refused instead of waiting in a backlog.
  CLoopbackListener listener;
  const uint16_t port = listener.GetPort();
  listener.Close();
  return port;
}

class AdminRemoteServicesTest : public ::testing::Test {
 protected:
  // windowMs: the window of the service operations.
  explicit AdminRemoteServicesTest(uint32_t windowMs = kWindowMs)
      : m_admin(windowMs),
        m_localRoot(m_folder.PathOf("local-services/")),
        m_remoteRoot(m_folder.PathOf("remote-services/")),
        m_standIn(m_remoteRoot),
        m_remote(m_remoteRoot) {
    EXPECT_EQ(::mkdir(m_localRoot.c_str(), 0755), 0);
    // The admin's own services live in a temporary folder, so a call that wrongly acts here shows
    // up in LocalNames and does not touch the machine's real services.
    m_admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(m_localRoot), m_localRoot);
    UseStandIn(m_listener.GetPort());
  }

  // Ends programs a test left running, such as one that ignores SIGTERM, which would otherwise
  // outlive the test. The body runs before the members are destroyed, so the registry folders
  // still exist.
  ~AdminRemoteServicesTest() override {
    for (const std::string& root : {m_localRoot, m_remoteRoot}) {
      CServiceRegistry registry(root);
      std::vector<std::string> names;
      if (registry.List(&names) == EServiceResult::kOk) {
        for (const std::string& name : names) registry.Terminate(name);
      }
    }
  }

  // ssh is the stand-in; the probe connects to probePort.
  void UseStandIn(uint16_t probePort) {
    // Built afresh, so no key or known hosts file of an earlier UseSshd is carried over.
    CRemoteServiceSettings settings;
    settings.sshProgram = m_standIn.Ssh();
    settings.port = probePort;
    settings.remoteProgram = kServiceControl;
    settings.connectTimeoutMs = 1000;
    m_admin.SetRemoteServiceSettings(settings);
  }

  // ssh is the real one, logging in to sshd with key and knownHosts.
  void UseSshd(const CTestSshServer& sshd, const std::string& key, const std::string& knownHosts) {
    // sshProgram keeps its default here, and that is what selects the real ssh.
    CRemoteServiceSettings settings;
    settings.port = sshd.GetPort();
    settings.identityFile = key;
    settings.knownHostsFile = knownHosts;
    settings.remoteProgram = kServiceControl;
    settings.connectTimeoutMs = 5000;
    m_admin.SetRemoteServiceSettings(settings);
  }

  // Places the test program there under name.
  void PlaceRemote(const char* name, std::vector<std::string> environment = {}) {
    CServiceEntry entry;
    entry.name = name;
    entry.displayName = name;
    entry.program = kTestServer;
    entry.dataFolder = m_folder.PathOf(std::string("remote-data-") + name);
    entry.environment = std::move(environment);
    // A failed ASSERT leaves this helper only; the calling test runs on.
    ASSERT_EQ(m_remote.Create(entry), EServiceResult::kOk);
  }

  // False both when the query fails and for any state other than running, stop pending included.
  bool RunsThere(const char* name) {
    CServiceStatus status;
    return m_remote.Query(name, &status) == EServiceResult::kOk && status.state == EPlatformServiceState::kRunning;
  }

  // After a stop that did not end it: still there, stop pending, since
  // nothing is terminated on another computer; nothing placed here.
  void ExpectStillStoppingThere(const char* name) {
    CServiceStatus status;
    ASSERT_EQ(m_remote.Query(name, &status), EServiceResult::kOk);
    EXPECT_EQ(status.state, EPlatformServiceState::kStopPending);
    // A process id shows that the program itself is still alive, not just its entry.
    EXPECT_GT(status.pid, 0);
    EXPECT_TRUE(LocalNames().empty());
  }

  // Reads the folder through a registry of its own, so it sees what is stored there and not what
  // the admin believes.
  [[nodiscard]] std::vector<std::string> LocalNames() {
    CServiceRegistry local(m_localRoot);
    std::vector<std::string> names;
    EXPECT_EQ(local.List(&names), EServiceResult::kOk);
    return names;
  }

  // Query, installed, start and stop of the connection point server on
  // host, and the access test: each answers false.
  void ExpectEveryOperationFalse(const CCoreString& host) {
    // A false means little if the service is simply absent, so tests that want to prove a refusal
    // place it there first.
    EXPECT_FALSE(m_admin.QueryCPServerServiceState(host));
    EXPECT_FALSE(m_admin.IsCPServerServiceInstalled(host));
    EXPECT_FALSE(m_admin.StartCPServerService(host));
    EXPECT_FALSE(m_admin.StopCPServerService(host));
    EXPECT_FALSE(m_admin.CanControlRemoteServices(host));
  }

  // The remote operations, as the administrator runs them, against what
  // the admin's settings reach.
  void RunRemoteOperations() {
    PlaceRemote(kCP);
    EXPECT_FALSE(m_admin.QueryCPServerServiceState(kLoopback));
    EXPECT_TRUE(m_admin.IsCPServerServiceInstalled(kLoopback));
    // Only the connection point server was placed, so the answer must depend on the service's name
    // and not merely on the host being reached.
    EXPECT_FALSE(m_admin.IsDataServerServiceInstalled(kLoopback));
    // ASSERT, because the checks that follow assume a running program.
    ASSERT_TRUE(m_admin.StartCPServerService(kLoopback));
    EXPECT_TRUE(RunsThere(kCP));
    EXPECT_TRUE(LocalNames().empty());
    EXPECT_TRUE(m_admin.QueryCPServerServiceState(kLoopback));
    // Started already: true, nothing new started.
    EXPECT_TRUE(m_admin.StartCPServerService(kLoopback));
    EXPECT_TRUE(m_admin.StopCPServerService(kLoopback));
    EXPECT_FALSE(RunsThere(kCP));
    EXPECT_FALSE(m_admin.QueryCPServerServiceState(kLoopback));
    // Not running: false.
    EXPECT_FALSE(m_admin.StopCPServerService(kLoopback));
    EXPECT_TRUE(m_admin.CanControlRemoteServices(kLoopback));
    EXPECT_TRUE(LocalNames().empty());
  }

  CCountingAdmin m_admin;
  CTemporaryFolder m_folder{"admin-remote"};
  const std::string m_localRoot;
  const std::string m_remoteRoot;
  CRemoteStandIn m_standIn;
  CServiceRegistry m_remote;
  CLoopbackListener m_listener;
};

TEST_F(AdminRemoteServicesTest, TheGateTriesOnlyOtherComputersAndRefusesOneThatAnswersButDoesNotListen) {
  if (!PingHost(kLoopback)) {
    GTEST_SKIP() << "no ICMP echo may be sent here";
  }
  std::vector<PlatformInterfaceAddress> interfaces;
  std::string interfaceAddress;
  if (PlatformGetInterfaceAddresses(&interfaces)) {
    for (const PlatformInterfaceAddress& address : interfaces) {
      if (address.address >> 24 != 127) {
        interfaceAddress = FormatHostAddress({address.address}).GetBuffer();
        break;
      }
    }
  }
  const uint16_t open = m_listener.GetPort();
  const uint16_t closed = ClosedPort();
  const struct {
    std::string what;
    std::string host;
    uint16_t port;
    bool available;
    int echoes;
    int probes;
  } cases[] = {
      {"the empty host", "", open, true, 0, 0},
      {"this computer's name", GetLocalHostName().GetBuffer(), open, true, 0, 0},
      {"an interface address", interfaceAddress, open, true, 0, 0},
      {"loopback, listening", "127.0.0.1", open, true, 1, 1},
      {"loopback, nothing listening", "127.0.0.1", closed, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without an interface address this case would only repeat the empty host.
    if (c.what == "an interface address" && c.host.empty()) continue;
    UseStandIn(c.port);
    m_admin.counts = CCounts{};
    EXPECT_EQ(m_admin.IsServerHostAvailable(CCoreString(c.host.c_str())), c.available);
    EXPECT_EQ(m_admin.counts.echoes, c.echoes);
    EXPECT_EQ(m_admin.counts.probes, c.probes);
  }

  // Refused by the gate: every operation false, no manager made, no ssh.
  UseStandIn(closed);
  // The service does exist there, so the false answers below come from the gate and not from a
  // missing service.
  PlaceRemote(kCP);
  m_admin.counts = CCounts{};
  ExpectEveryOperationFalse(kLoopback);
  EXPECT_EQ(m_admin.counts.backends, 0);
  EXPECT_EQ(m_admin.counts.calls, 0);
  EXPECT_TRUE(m_standIn.Calls().empty());
}

TEST_F(AdminRemoteServicesTest, TheEmptyHostNeedsNoEchoNoProbeAndNoImpersonation) {
  // An echo to the empty host fails, yet the gate calls that host available; it must therefore
  // settle the case before sending anything.
  EXPECT_FALSE(PingHost(CCoreString()));
  EXPECT_FALSE(m_admin.IsHostReachable(CCoreString()));
  EXPECT_FALSE(m_admin.ImpersonateSelf(CCoreString()));
  EXPECT_FALSE(m_admin.ImpersonateSelf(kLoopback));
  EXPECT_FALSE(m_admin.CanControlRemoteServices(CCoreString()));
  EXPECT_TRUE(m_standIn.Calls().empty());
}

TEST_F(AdminRemoteServicesTest, AMalformedHostTextStartsNothing) {
  PlaceRemote(kCP);
  const std::string touched = m_folder.PathOf("x");
  // The first text would make ssh run touch if it were taken as an option, leaving the file x
  // behind. The last has labels of legal length but 3 * 63 + 62 + 3 dots = 254 characters, one
  // more than a DNS name may have.
  const std::string hosts[] = {
      "-oProxyCommand=touch " + touched,
      "a b",
      "a;b",
      "$(id)",
      "host\n",
      "-",
      std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'),
  };
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    ExpectEveryOperationFalse(CCoreString(host.c_str()));
  }
  EXPECT_FALSE(m_folder.FileExists("x"));
  // No echo either: the text is refused before the network is used.
  EXPECT_EQ(m_admin.counts.echoes, 0);
  EXPECT_EQ(m_admin.counts.backends, 0);
  EXPECT_TRUE(m_standIn.Calls().empty());
  EXPECT_TRUE(LocalNames().empty());
}

// The unresolved host's name went to the system's resolver, a DNS query beyond this machine.
TEST_F(AdminRemoteServicesTest, AHostThatDoesNotResolveChangesNothingHere) {
  CTestHostResolver resolver;
  const CCoreString host("no-such-host.invalid");
  ExpectEveryOperationFalse(host);
  // Proves that a lookup was tried, so the false answers come from the name not resolving and not
  // from an earlier refusal of its text.
  EXPECT_GT(resolver.GetQuestionCount(), 0);
  EXPECT_EQ(m_admin.counts.backends, 0);
  EXPECT_TRUE(m_standIn.Calls().empty());
  EXPECT_TRUE(LocalNames().empty());
}

TEST_F(AdminRemoteServicesTest, RemoteOperationsThroughTheStandInWorkThereAndLeaveThisComputerAlone) {
  RunRemoteOperations();
  // What stays on this computer never went there.
  const auto calls = m_standIn.Calls();
  // Without this the loop below would pass on an empty list.
  EXPECT_FALSE(calls.empty());
  for (const auto& call : calls) {
    const auto end = std::find(call.begin(), call.end(), "--");
    // The command is the third argument after "--", so at least four entries must remain from
    // there. If "--" is missing, end equals call.end(), the difference is 0 and the test stops
    // before reading end[3].
    ASSERT_GE(call.end() - end, 4);
    const std::string& command = end[3];
    EXPECT_TRUE(command == "query" || command == "start" || command == "stop" || command == "check-access") << command;
  }
}

TEST_F(AdminRemoteServicesTest, ARemoteStopOfAProgramThatIgnoresSigtermEndsNothingThere) {
  PlaceRemote(kData, {"QV_TEST_IGNORE_TERM=1"});
  ASSERT_TRUE(m_admin.StartDataServerService(kLoopback));
  // False once the window has run out with the program still alive.
  EXPECT_FALSE(m_admin.StopDataServerService(kLoopback));
  ExpectStillStoppingThere(kData);
}

// Each ssh log-in takes seconds on a loaded machine.
constexpr uint32_t kSshWindowMs = 60000;

class AdminSshServicesTest : public AdminRemoteServicesTest {
 protected:
  AdminSshServicesTest() : AdminRemoteServicesTest(kSshWindowMs) {}

  void SetUp() override {
    std::string reason;
    // Done in SetUp because a skip there also keeps the test's body from running.
    if (!m_sshd.Start(&reason)) {
      GTEST_SKIP() << "sshd cannot run here: " << reason;
    }
    UseSshd(m_sshd, m_sshd.GetClientKey(), m_sshd.GetKnownHosts());
  }

  // Given the same folder as m_remote, so what is done through sshd can be seen by RunsThere.
  CTestSshServer m_sshd{m_remoteRoot};
};

TEST_F(AdminSshServicesTest, RemoteOperationsThroughSshdWorkThereAndLeaveThisComputerAlone) {
  if (!PingHost(kLoopback)) {
    GTEST_SKIP() << "no ICMP echo may be sent here";
  }
  m_admin.counts = CCounts{};
  EXPECT_TRUE(m_admin.IsServerHostAvailable(kLoopback));
  EXPECT_EQ(m_admin.counts.echoes, 1);
  EXPECT_EQ(m_admin.counts.probes, 1);
  RunRemoteOperations();
}

TEST_F(AdminSshServicesTest, ARemoteStopOfAProgramThatIgnoresSigtermEndsNothingThere) {
  // A shorter window than the fixture's: the stop waits all of it there.
  CCountingAdmin admin(15000);
  // The same sshd, key and known hosts as the fixture's admin.
  admin.SetRemoteServiceSettings(m_admin.GetRemoteServiceSettings());
  admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(m_localRoot), m_localRoot);
  PlaceRemote(kData, {"QV_TEST_IGNORE_TERM=1"});
  ASSERT_TRUE(admin.StartDataServerService(kLoopback));
  EXPECT_FALSE(admin.StopDataServerService(kLoopback));
  ExpectStillStoppingThere(kData);
}

TEST_F(AdminSshServicesTest, AccessIsRefusedWithoutAnAuthorisedKeyOrAKnownHostKey) {
  // Succeeds first with the right key and known hosts. Each later step changes just one of the
  // two, so a refusal can be put down to that one.
  EXPECT_TRUE(m_admin.CanControlRemoteServices(kLoopback));
  UseSshd(m_sshd, m_sshd.GetUnauthorisedKey(), m_sshd.GetKnownHosts());
  EXPECT_FALSE(m_admin.CanControlRemoteServices(kLoopback));
  // No prompt: standard input is empty and ssh runs in batch mode.
  UseSshd(m_sshd, m_sshd.GetClientKey(), m_sshd.GetKnownHostsWithoutHostKey());
  EXPECT_FALSE(m_admin.CanControlRemoteServices(kLoopback));
}

TEST_F(AdminSshServicesTest, AccessIsRefusedWhenTheRemoteRegistryIsReadOnly) {
  // Permission bits do not stop root, so the check would find full access.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root may write a read-only folder";
  }
  ASSERT_EQ(::chmod(m_remoteRoot.c_str(), 0555), 0);
  // EXPECT and not ASSERT, so that the folder's mode is restored even when this fails; the
  // clean-up needs to write there.
  EXPECT_FALSE(m_admin.CanControlRemoteServices(kLoopback));
  ASSERT_EQ(::chmod(m_remoteRoot.c_str(), 0755), 0);
}

}  // namespace
