// The service operations of this computer over a temporary registry, with
// the service shell's test program standing in for the three servers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminInterface.h"
#include "platform/ChildProcess.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Network.h"
#include "platform/ServiceRegistry.h"
#include "platform/TestServiceHooks.h"
#include "support/TemporaryFolder.h"
#include "transport/CommNetHelpers.h"

namespace {

// Drives a CAdminInterface against a real registry kept in a temporary folder, so each test can
// compare what a call returned with what it asked of the registry. The fixture copies one test
// program under the three server names, hands a counting wrapper to m_admin and points its
// program, data and registry folders at the temporary tree. That setup has to finish before a
// service is placed. Requests go through m_admin and are counted, while the tests mostly read
// state from m_control->m_registry, past the counters. Processes still running at the end of a
// test are terminated before the folder is removed.
constexpr const char* kTestServer = QV_SERVICE_SHELL_TEST_SERVER_PATH;
// First of the fixture's timings, and the base for the bounds below: a start that keeps failing
// must last at least 2000 ms and may make at most 2000 / 1000 + 1 = 3 attempts.
constexpr uint32_t kWindowMs = 2000;
constexpr const char* kCentral = kCentralServerProgramName;
constexpr const char* kCP = kCPServerProgramName;
constexpr const char* kData = kDataServerProgramName;
constexpr uint32_t kFailEvent = 0xC0020104;

// The registry, counting what the operations ask of it and noting, in
// order, each creation, each start that returned with its server running
// and each stop that was waited out. (File times cannot show that order:
// they move in clock ticks, and one tick can hold several of these.)
class CCountingServiceControl final : public CServiceControl {
 public:
  explicit CCountingServiceControl(const std::string& root) : m_registry(root) {}

  EServiceResult Query(const std::string& name, CServiceStatus* out) override { return m_registry.Query(name, out); }
  EServiceResult Create(const CServiceEntry& entry) override {
    // Counted and noted before the registry is asked, so a creation that fails still shows up in
    // both the counter and the journal.
    ++creates;
    journal.push_back("create " + entry.name);
    return m_registry.Create(entry);
  }
  EServiceResult Delete(const std::string& name) override { return m_registry.Delete(name); }
  EServiceResult Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status) override {
    ++starts;
    const EServiceResult result = m_registry.Start(name, timeoutMs, status);
    CServiceStatus now;
    // A kOk result alone is not enough for a "running" entry: the state is read again from the
    // inner registry. A server that is gone by then leaves no entry.
    if (result == EServiceResult::kOk && m_registry.Query(name, &now) == EServiceResult::kOk &&
        now.state == EPlatformServiceState::kRunning) {
      journal.push_back("running " + name);
    }
    return result;
  }
  EServiceResult Stop(const std::string& name) override {
    // Only the request is counted here. It says nothing about whether the process has ended, so
    // the journal entry is left to WaitForStop.
    ++stops;
    return m_registry.Stop(name);
  }
  EServiceResult WaitForStop(const std::string& name, uint32_t timeoutMs) override {
    const EServiceResult result = m_registry.WaitForStop(name, timeoutMs);
    // A wait that times out or fails leaves no entry, so "stopped" in the journal means that the
    // wait ended with kOk.
    if (result == EServiceResult::kOk) journal.push_back("stopped " + name);
    return result;
  }
  EServiceResult Terminate(const std::string& name) override {
    ++terminates;
    return m_registry.Terminate(name);
  }
  EServiceResult List(std::vector<std::string>* names) override { return m_registry.List(names); }
  bool CheckFullAccess() override { return m_registry.CheckFullAccess(); }

  // Public so that the fixture and the tests can read state, or act on the registry, without
  // changing the counters and the journal.
  CServiceRegistry m_registry;
  int creates = 0;
  int starts = 0;
  int stops = 0;
  int terminates = 0;
  std::vector<std::string> journal;
};

// Other computers are not reached from these tests: their manager is
// counted and refused.
class CLocalOnlyAdmin final : public CAdminInterface {
 public:
  explicit CLocalOnlyAdmin(CAdminServiceTimings timings) : CAdminInterface(nullptr, nullptr, timings) {}
  std::unique_ptr<CServiceControl> OpenRemoteServiceManager(const CCoreString& /*host*/) override {
    // Counting before refusing lets a test prove that a call for another host got as far as asking
    // for that host's manager, and was not simply dropped.
    ++remoteOpens;
    return nullptr;
  }
  int remoteOpens = 0;
};

class AdminServiceControlTest : public ::testing::Test {
 protected:
  AdminServiceControlTest()
      : m_root(m_folder.PathOf("services/")),
        m_bin(m_folder.PathOf("bin/")),
        m_dataRoot(m_folder.PathOf("data/")),
        m_admin(CAdminServiceTimings{kWindowMs, 100, 1000}) {
    // The three folder paths end in a slash because names are appended to them directly. They must
    // exist before the copies are made and the registry is used.
    EXPECT_EQ(::mkdir(m_root.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(m_bin.c_str(), 0755), 0);
    EXPECT_EQ(::mkdir(m_dataRoot.c_str(), 0755), 0);
    // Each server gets its own copy, so a test can remove or replace one program without touching
    // the other two.
    for (const char* name : {kCentral, kCP, kData}) {
      std::error_code error;
      // With the error_code overload a failed copy is reported by the expectation below instead of
      // an exception thrown from the constructor.
      std::filesystem::copy_file(kTestServer, m_bin + name, error);
      EXPECT_FALSE(error) << error.message();
    }
    auto control = std::make_unique<CCountingServiceControl>(m_root);
    // The raw pointer has to be taken before the move on the next line, which leaves control
    // empty.
    m_control = control.get();
    m_admin.SetLocalServiceControl(std::move(control), m_root);
    m_admin.SetProgramFolder(CCoreString(m_bin.c_str()));
    m_admin.SetServerDataRoot(CCoreString(m_dataRoot.c_str()));
    m_admin.SetServiceEnvironment({});
  }

  ~AdminServiceControlTest() override {
    std::vector<std::string> names;
    // This body runs while the members still exist, so the registry can still be read and its
    // folder is still there. Going straight to m_registry covers whatever a test left behind,
    // including after a failed assertion.
    if (m_control->m_registry.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) m_control->m_registry.Terminate(name);
    }
  }

  CServiceStatus Status(const char* name) {
    CServiceStatus status;
    // A service that is not installed fails the test here, so callers use this only for services
    // they expect to be known.
    EXPECT_EQ(m_control->m_registry.Query(name, &status), EServiceResult::kOk);
    return status;
  }
  bool Running(const char* name) { return Status(name).state == EPlatformServiceState::kRunning; }

  // Places name, not started, with these variables.
  bool Place(const char* name, std::vector<std::string> environment = {}) {
    // Set before creation because the variables are stored in the service's entry. The default
    // empty list also clears variables left by an earlier Place in the same test.
    m_admin.SetServiceEnvironment(std::move(environment));
    return m_admin.CreateServerService(name, name, "test", false);
  }


  // Must stay the first member: the path members below are built from it, and since members are
  // destroyed in reverse order, the folder outlives m_admin and the registry inside it.
  CTemporaryFolder m_folder{"admin-services"};
  const std::string m_root;
  const std::string m_bin;
  const std::string m_dataRoot;
  CLocalOnlyAdmin m_admin;
  // Not owned: the object belongs to m_admin after SetLocalServiceControl.
  CCountingServiceControl* m_control = nullptr;
};

TEST(AdminThisComputerTest, OnlyTheEmptyHostTheHostNameAndInterfaceAddressesNameThisComputer) {
  std::string hostName;
  ASSERT_TRUE(PlatformGetHostName(&hostName));
  std::string upper = hostName;
  // The cast to unsigned char is needed because toupper is undefined for negative char values. The
  // upper-case form checks that host names are compared without regard to case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string interfaceAddress;
  std::vector<PlatformInterfaceAddress> interfaces;
  // A machine that cannot list its interfaces, or has none that qualifies, just runs without that
  // case.
  if (PlatformGetInterfaceAddresses(&interfaces)) {
    for (const PlatformInterfaceAddress& entry : interfaces) {
      if ((entry.address >> 24) != 127 && entry.address != 0) {
        interfaceAddress = std::to_string(entry.address >> 24) + "." + std::to_string((entry.address >> 16) & 255) +
                           "." + std::to_string((entry.address >> 8) & 255) + "." + std::to_string(entry.address & 255);
        break;
      }
    }
  }
  struct Case {
    std::string host;
    bool expected;
  };
  std::vector<Case> cases = {{"", true},           {upper, true},          {"127.0.0.1", false},
                             {"localhost", false}, {"198.51.100.77", false}, {"127.0.1.1", false}};
  if (!interfaceAddress.empty()) cases.push_back({interfaceAddress, true});
  for (const Case& each : cases) {
    SCOPED_TRACE("host \"" + each.host + "\"");
    EXPECT_EQ(IsThisComputerHost(CCoreString(each.host.c_str())), each.expected);
  }
}

TEST_F(AdminServiceControlTest, ProgramPathsAndPresence) {
  EXPECT_EQ(std::string(m_admin.GetServerProgramPath("QVCPServer").GetBuffer()), m_bin + "QVCPServer");
  // The same folder without its closing slash must give the same program path.
  m_admin.SetProgramFolder(CCoreString(m_bin.substr(0, m_bin.size() - 1).c_str()));
  EXPECT_EQ(std::string(m_admin.GetServerProgramPath("QVCPServer").GetBuffer()), m_bin + "QVCPServer");

  EXPECT_TRUE(m_admin.IsCPServerProgramPresent());
  ASSERT_TRUE(std::filesystem::remove(m_bin + kCP));
  // A folder now bears the program's name, so a check for mere existence would wrongly succeed.
  ASSERT_EQ(::mkdir((m_bin + kCP).c_str(), 0755), 0);
  EXPECT_FALSE(m_admin.IsCPServerProgramPresent()) << "a folder is not the program";
  EXPECT_TRUE(m_admin.IsAnyServerProgramPresent());
  // With the central program gone and a folder in place of the connection point's, only the data
  // server's file can make the next answer true.
  ASSERT_TRUE(std::filesystem::remove(m_bin + kCentral));
  EXPECT_TRUE(m_admin.IsAnyServerProgramPresent()) << "the data server, asked last, is there";
  ASSERT_TRUE(std::filesystem::remove(m_bin + kData));
  EXPECT_FALSE(m_admin.IsAnyServerProgramPresent());
  EXPECT_TRUE(m_admin.EnableDebugPrivilege());
  EXPECT_FALSE(m_admin.TerminateServerProcess("QVDataServer"));
}

TEST_F(AdminServiceControlTest, PlacingTheLocalServersMakesTheirEntriesAndStartsThemInOrder) {
  EXPECT_TRUE(m_admin.CanPlaceLocalServersIntoService());
  EXPECT_FALSE(m_admin.CheckLocalServerServices()) << "none installed";
  m_admin.SetServiceEnvironment({"QV_KEY_SETTINGS=/nowhere/keys.conf"});
  ASSERT_TRUE(m_admin.PlaceLocalServersIntoService(true));
  EXPECT_TRUE(m_admin.AreLocalServerServicesPlaced());
  EXPECT_FALSE(m_admin.CanPlaceLocalServersIntoService());
  EXPECT_TRUE(m_admin.CheckLocalServerServices());

  std::vector<std::string> names;
  ASSERT_EQ(m_control->List(&names), EServiceResult::kOk);
  // The list follows the order of creation that the journal shows further down, not the order of
  // the table below, where each entry is looked up by name.
  EXPECT_EQ(names, (std::vector<std::string>{kCentral, kData, kCP}));
  const struct {
    const char* name;
    const char* description;
    const char* folder;
  } expected[] = {{kCentral, "Quindralvestone Central Server", "centralserver/"},
                  {kCP, "Quindralvestone Connection Point Server", "cpserver/"},
                  {kData, "Quindralvestone Data Server", "dataserver/"}};
  for (const auto& each : expected) {
    SCOPED_TRACE(each.name);
    CServiceEntry entry;
    ASSERT_EQ(m_control->m_registry.ReadEntry(each.name, &entry), EServiceResult::kOk);
    EXPECT_EQ(entry.displayName, each.name);
    EXPECT_EQ(entry.description, each.description);
    // The entry holds the resolved path, which differs from m_bin + name when the temporary folder
    // is reached through a symbolic link.
    EXPECT_EQ(entry.program, PlatformGetCanonicalPath(m_bin + each.name));
    EXPECT_EQ(entry.dataFolder, m_dataRoot + each.folder);
    EXPECT_EQ(entry.startType, EServiceStartType::kAuto);
    // The registry's own folder comes first, then the variables given to SetServiceEnvironment.
    EXPECT_EQ(entry.environment,
              (std::vector<std::string>{"QV_SERVICE_DIR=" + m_root, "QV_KEY_SETTINGS=/nowhere/keys.conf"}));
    EXPECT_TRUE(Running(each.name));
    EXPECT_EQ(std::string(m_admin.GetServerDataFolder(each.name).GetBuffer()), m_dataRoot + each.folder);
  }
  // Each was created and running before the next was created.
  const std::string central = kCentral;
  const std::string data = kData;
  const std::string cp = kCP;
  EXPECT_EQ(m_control->journal, (std::vector<std::string>{"create " + central, "running " + central, "create " + data,
                                                          "running " + data, "create " + cp, "running " + cp}));

  ASSERT_TRUE(m_admin.StopCPServerService(""));
  EXPECT_FALSE(m_admin.CheckLocalServerServices()) << "one stopped";
  EXPECT_TRUE(m_admin.IsAnyLocalServerServiceRunning());
  // Two of the three are already running, and that must not turn the call into a failure.
  ASSERT_TRUE(m_admin.StartAllLocalServers());
  EXPECT_TRUE(m_admin.CheckLocalServerServices());

  // Drops the creations, the starts and the earlier single stop, so the comparison below sees only
  // what StopAllLocalServers does.
  m_control->journal.clear();
  ASSERT_TRUE(m_admin.StopAllLocalServers());
  EXPECT_FALSE(m_admin.IsAnyLocalServerServiceRunning());
  // Each had stopped before the next was asked: connection point, data, central.
  EXPECT_EQ(m_control->journal, (std::vector<std::string>{"stopped " + cp, "stopped " + data, "stopped " + central}));
  EXPECT_FALSE(m_admin.StopAllLocalServers()) << "nothing ran";
  EXPECT_FALSE(m_admin.StopLocalServerServices());

  ASSERT_TRUE(m_admin.RemoveLocalServersFromService());
  names.clear();
  ASSERT_EQ(m_control->List(&names), EServiceResult::kOk);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(m_admin.IsAnyLocalServerServiceInstalled());
}

TEST_F(AdminServiceControlTest, RemovingTheLocalServersWorksWhenOneWasNeverPlaced) {
  ASSERT_TRUE(m_admin.PlaceCentralServerIntoService(true));
  // Leaves three different states: central running, data installed but stopped, connection point
  // not installed. Removal has to cope with all of them and still report success.
  ASSERT_TRUE(m_admin.PlaceDataServerIntoService(false));
  EXPECT_FALSE(m_admin.AreLocalServerServicesPlaced());
  EXPECT_TRUE(m_admin.CheckLocalServerServices() == false) << "the data server is installed but stopped";
  EXPECT_TRUE(m_admin.RemoveLocalServersFromService());
  EXPECT_FALSE(m_admin.IsAnyLocalServerServiceInstalled());
  EXPECT_FALSE(m_admin.CheckLocalServerServices());
}

TEST_F(AdminServiceControlTest, AnotherComputerIsNeverControlledThroughThisOnesManager) {
  ASSERT_TRUE(Place(kCP));
  ASSERT_TRUE(m_admin.StartCPServerService(""));
  // Taken after the legitimate local start, so any increase later would come from a call meant for
  // another host.
  const int starts = m_control->starts;
  for (const char* host : {"127.0.0.1", "localhost", "198.51.100.77"}) {
    SCOPED_TRACE(host);
    const int opens = m_admin.remoteOpens;
    EXPECT_FALSE(m_admin.QueryCPServerServiceState(host));
    EXPECT_FALSE(m_admin.IsCPServerServiceInstalled(host));
    EXPECT_FALSE(m_admin.StartCPServerService(host));
    EXPECT_FALSE(m_admin.StopCPServerService(host));
    // Query, installed check, start and stop each ask once for the remote manager, hence four more
    // per host.
    EXPECT_EQ(m_admin.remoteOpens, opens + 4);
  }
  EXPECT_EQ(m_control->stops, 0);
  EXPECT_EQ(m_control->starts, starts);
  EXPECT_TRUE(Running(kCP));
}

// The blocks share one fixture and depend on their order: most remove the data service at their
// end so that the next can place it anew, but the block that deletes a running service needs the
// one before it to leave it running.
TEST_F(AdminServiceControlTest, StartStopAndCreateAtTheirEdges) {
  const std::string fifo = m_folder.PathOf("hold");
  ASSERT_TRUE(PlatformTestMakeFifo(fifo));
  std::string hostName;
  ASSERT_TRUE(PlatformGetHostName(&hostName));

  {
    SCOPED_TRACE("start of a running service, named by the host name");
    ASSERT_TRUE(Place(kData));
    ASSERT_TRUE(m_admin.StartDataServerService(""));
    const int32_t pid = Status(kData).pid;
    const int starts = m_control->starts;
    EXPECT_TRUE(m_admin.StartDataServerService(hostName.c_str()));
    // The host name is recognised as this computer. An unchanged count shows that no second start
    // was requested, and the unchanged pid that the first process was kept.
    EXPECT_EQ(m_control->starts, starts);
    EXPECT_EQ(Status(kData).pid, pid);
  }
  {
    SCOPED_TRACE("stop of a stopped service");
    ASSERT_TRUE(m_admin.StopDataServerService(""));
    const int stops = m_control->stops;
    EXPECT_FALSE(m_admin.StopDataServerService(""));
    // The false answer comes without troubling the registry: stopping what is not running is
    // settled by looking at its state.
    EXPECT_EQ(m_control->stops, stops);
    ASSERT_TRUE(m_admin.RemoveDataServerService());
  }
  {
    SCOPED_TRACE("a program held in start-up longer than the window");
    // The test never writes to the fifo, so the program stays in start-up beyond the 2000 ms
    // window. The pid of 0 checked afterwards shows that the failed start left no process behind.
    ASSERT_TRUE(Place(kData, {"QV_TEST_HOLD_FIFO=" + fifo}));
    EXPECT_FALSE(m_admin.StartDataServerService(""));
    EXPECT_FALSE(Running(kData));
    EXPECT_EQ(Status(kData).pid, 0);
    ASSERT_TRUE(m_admin.RemoveDataServerService());
  }
  {
    SCOPED_TRACE("a program that dies at start-up");
    char event[16];
    std::snprintf(event, sizeof event, "0x%08X", kFailEvent);
    ASSERT_TRUE(Place(kData, {std::string("QV_TEST_FAIL_EVENT=") + event}));
    const int starts = m_control->starts;
    const uint64_t begin = PlatformTickMs();
    EXPECT_FALSE(m_admin.StartDataServerService(""));
    // A dying program must not end the call early, since the start is tried again until the window
    // is over. The two limits below require at least one attempt and allow three at most, so the
    // retries cannot spin.
    EXPECT_GE(PlatformTickMs() - begin, kWindowMs);
    EXPECT_GE(m_control->starts - starts, 1);
    EXPECT_LE(m_control->starts - starts, static_cast<int>(kWindowMs / 1000 + 1));
    ASSERT_TRUE(m_admin.RemoveDataServerService());
  }
  {
    SCOPED_TRACE("a program that ignores SIGTERM; an unrelated copy of it lives");
    CPlatformChildProcess copy;
    // Runs the very same executable outside the registry. Ending a service by program path or name
    // would take this process along, so its survival proves that only the service's own process
    // was ended.
    ASSERT_TRUE(CPlatformChildProcess::Start(m_bin + kData, {"--data-dir", m_folder.PathOf("unrelated")}, &copy));
    ASSERT_TRUE(Place(kData, {"QV_TEST_IGNORE_TERM=1"}));
    ASSERT_TRUE(m_admin.StartDataServerService(""));
    const int terminates = m_control->terminates;
    // The service does end, but only after being terminated, and a forced end is reported as
    // false.
    EXPECT_FALSE(m_admin.StopDataServerService(""));
    EXPECT_EQ(m_control->terminates, terminates + 1);
    EXPECT_FALSE(Running(kData));
    int32_t exitCode = 0;
    // A wait of 0 ms only looks: false means that the copy is still running.
    EXPECT_FALSE(copy.WaitForExit(0, &exitCode)) << "the unrelated copy was ended";
    EXPECT_TRUE(copy.SendSignal(SIGTERM));
    EXPECT_TRUE(copy.WaitForExit(kWindowMs * 5, &exitCode));
    ASSERT_TRUE(m_admin.RemoveDataServerService());
  }
  {
    SCOPED_TRACE("create of an existing service");
    ASSERT_TRUE(Place(kData));
    const int creates = m_control->creates;
    // An existing service counts as success, yet nothing is written: the entry keeps its first
    // display name. The last argument still matters, as true starts the service that was already
    // there.
    EXPECT_TRUE(m_admin.CreateServerService(kData, "other", "other", false));
    EXPECT_EQ(m_control->creates, creates);
    EXPECT_FALSE(Running(kData));
    EXPECT_TRUE(m_admin.CreateServerService(kData, "other", "other", true));
    EXPECT_EQ(m_control->creates, creates);
    EXPECT_TRUE(Running(kData));
    CServiceEntry entry;
    ASSERT_EQ(m_control->m_registry.ReadEntry(kData, &entry), EServiceResult::kOk);
    EXPECT_EQ(entry.displayName, kData);
  }
  {
    SCOPED_TRACE("create right after deleting a running service");
    const int32_t pid = Status(kData).pid;
    ASSERT_GT(pid, 0);
    // Deleting while the process runs only marks the entry. Stop is then requested without
    // waiting, so the creation below may meet an old service that is still on its way out.
    ASSERT_EQ(m_control->m_registry.Delete(kData), EServiceResult::kOk);
    EXPECT_TRUE(Status(kData).markedForDelete);
    ASSERT_EQ(m_control->m_registry.Stop(kData), EServiceResult::kOk);
    EXPECT_TRUE(m_admin.CreateServerService(kData, kData, "again", false));
    const CServiceStatus status = Status(kData);
    EXPECT_TRUE(status.installed);
    EXPECT_FALSE(status.markedForDelete);
    EXPECT_EQ(status.pid, 0);
    CServiceEntry entry;
    ASSERT_EQ(m_control->m_registry.ReadEntry(kData, &entry), EServiceResult::kOk);
    // The new description proves that a fresh entry was made and the marked one was not simply
    // revived.
    EXPECT_EQ(entry.description, "again");
    ASSERT_TRUE(m_admin.RemoveDataServerService());
  }
  {
    SCOPED_TRACE("create with the program missing");
    ASSERT_TRUE(std::filesystem::remove(m_bin + kCP));
    EXPECT_FALSE(m_admin.CreateServerService(kCP, kCP, "missing", true));
    EXPECT_FALSE(m_admin.IsCPServerServiceInstalled(""));
  }
  {
    SCOPED_TRACE("a created service whose first start fails");
    char event[16];
    std::snprintf(event, sizeof event, "0x%08X", kFailEvent);
    m_admin.SetServiceEnvironment({std::string("QV_TEST_FAIL_EVENT=") + event});
    EXPECT_FALSE(m_admin.PlaceCentralServerIntoService(true));
    // Creation itself worked, so the service being absent shows that the failed first start also
    // took the new entry away.
    EXPECT_FALSE(m_admin.IsCentralServerServiceInstalled(""));
  }
}

TEST_F(AdminServiceControlTest, ARunningServerKeepsItsOptionsFileFromTheSetters) {
  // The data folder is made by hand because the setter below writes the options file before any
  // service has been placed.
  ASSERT_EQ(::mkdir((m_dataRoot + "dataserver").c_str(), 0700), 0);
  ASSERT_TRUE(m_admin.SetDataServerAddress("d.example"));
  const std::string file = m_dataRoot + "dataserver/QVDataServer.cfg";
  std::vector<uint8_t> before;
  ASSERT_EQ(PlatformReadWholeFile(file, &before), PlatformFileResult::kOk);
  ASSERT_TRUE(Place(kData));
  ASSERT_TRUE(m_admin.StartDataServerService(""));
  EXPECT_FALSE(m_admin.SetDataServerAddress("other.example"));
  EXPECT_FALSE(m_admin.SetDataServerCPPort(9999));
  std::vector<uint8_t> after;
  ASSERT_EQ(PlatformReadWholeFile(file, &after), PlatformFileResult::kOk);
  // Comparing the bytes shows that the refused setters did not touch the file, which a false
  // return alone would not prove.
  EXPECT_EQ(after, before);
  ASSERT_TRUE(m_admin.StopDataServerService(""));
  // The call refused above succeeds once the server has stopped, so it was the running server that
  // caused the refusal.
  EXPECT_TRUE(m_admin.SetDataServerCPPort(9999));
}

}  // namespace
