// The three real servers placed into service from the build's program
// folder by the administration library, over a temporary registry, on the
// data folders the harness prepared.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminInterface.h"
#include "integration/SystemChangeWait.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"
#include "support/TestServerProcess.h"

namespace {

// Takes one local installation through its whole life. The fixture points an administration object
// at a registry in a temporary folder, and the test prepares the data folders, places the servers,
// logs in, waits until a client sees the database, then stops and removes everything. The test
// reads the results through registry objects of its own on the same folder, so it sees what was
// stored there and not only what the library reports.
constexpr uint32_t kStoppedEvent = 0x40020101;

// Keeps the last slash: "/a/b/prog" gives "/a/b/". Without a slash, rfind returns npos, npos + 1
// wraps to 0 and the result is empty.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

class AdminLocalServicesProcessTest : public ::testing::Test {
 protected:
  AdminLocalServicesProcessTest() : m_root(m_services.PathOf("services/")) {
    EXPECT_EQ(::mkdir(m_root.c_str(), 0755), 0);
    m_admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(m_root), m_root);
    m_admin.SetProgramFolder(FolderOf(CTestServerSide::GetProgramPath(ETestServer::kCentral)).c_str());
    m_admin.SetServerDataRoot(m_side.GetFolder().c_str());
    m_admin.SetServiceEnvironment({"QV_KEY_SETTINGS=" + m_side.GetKeySettingsPath()});
  }

  // Runs after a failed ASSERT too, so servers left in the registry do not outlive the test. After
  // a full pass the list is empty and nothing is terminated. The members, and with them the
  // folder, still exist while this body runs.
  ~AdminLocalServicesProcessTest() override {
    CServiceRegistry registry(m_root);
    std::vector<std::string> names;
    if (registry.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) registry.Terminate(name);
    }
  }

  CTestServerSide m_side;
  CTemporaryFolder m_services{"admin-local-services"};
  // Initialised from m_services, so it must stay declared after it.
  const std::string m_root;
  CSystemChangeAdmin m_admin;
};

TEST_F(AdminLocalServicesProcessTest, TheRealServersArePlacedReachedStoppedAndRemoved) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  ASSERT_NE(m_side.AddUser("walker", "Walker", "walker-password"), -1) << m_side.GetProblem();
  ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1) << m_side.GetProblem();
  ASSERT_TRUE(m_side.Prepare()) << m_side.GetProblem();

  ASSERT_TRUE(m_admin.PlaceLocalServersIntoService(true));
  ASSERT_TRUE(m_admin.CheckLocalServerServices());
  const std::pair<ETestServer, const char*> servers[] = {{ETestServer::kData, kDataServerProgramName},
                                                         {ETestServer::kCentral, kCentralServerProgramName},
                                                         {ETestServer::kConnectionPoint, kCPServerProgramName}};
  for (const auto& [which, name] : servers) {
    SCOPED_TRACE(name);
    CServiceEntry entry;
    ASSERT_EQ(CServiceRegistry(m_root).ReadEntry(name, &entry), EServiceResult::kOk);
    EXPECT_EQ(entry.dataFolder, m_side.GetDataFolder(which));
    EXPECT_EQ(entry.program, CTestServerSide::GetProgramPath(which));
  }

  m_admin.SetHost("127.0.0.1");
  m_admin.SetPort(m_side.GetCentralAdminPort());
  EXPECT_EQ(m_admin.Login(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword().c_str()), 0);

  // The data server is connected: its database reaches a client of the
  // connection point server (the administrator is told when the link
  // comes up).
  CTestClient client;
  ASSERT_TRUE(client.Connect(m_side.GetClientPort()));
  ASSERT_EQ(client.LogIn("walker", "walker-password").result, 0);
  std::vector<int64_t> ids;
  // Needs the log-in above, since the waiting hangs on the administrator's change notices. The
  // list is cleared on each try so that ids of an earlier one cannot count towards the size.
  EXPECT_TRUE(UntilSystemChange(m_admin.changes, [&] {
    ids.clear();
    return client.ListDatabases(&ids) && ids.size() == 1;
  }));
  client.Close();
  EXPECT_TRUE(m_admin.Disconnect());

  ASSERT_TRUE(m_admin.StopLocalServerServices());
  EXPECT_FALSE(m_admin.IsAnyLocalServerServiceRunning());
  CServiceRegistry registry(m_root);
  for (const char* name : {kCentralServerProgramName, kCPServerProgramName, kDataServerProgramName}) {
    SCOPED_TRACE(name);
    const std::string folder = std::string(m_admin.GetServerDataFolder(name).GetBuffer());
    const std::vector<CTestServerEvent> events = CTestServerProcess::ReadEventLog(folder + name + ".events.log");
    // Must be fatal: back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().id, kStoppedEvent);
    CServiceStatus status;
    ASSERT_EQ(registry.Query(name, &status), EServiceResult::kOk);
    EXPECT_EQ(status.state, EPlatformServiceState::kStopped);
    // The stopped state alone does not tell a normal end from a failed one; both codes have to be
    // zero as well.
    EXPECT_EQ(status.exitCode, 0u);
    EXPECT_EQ(status.serviceSpecificExitCode, 0u);
  }

  ASSERT_TRUE(m_admin.RemoveLocalServersFromService());
  std::vector<std::string> names;
  ASSERT_EQ(registry.List(&names), EServiceResult::kOk);
  EXPECT_TRUE(names.empty());
}

}  // namespace
