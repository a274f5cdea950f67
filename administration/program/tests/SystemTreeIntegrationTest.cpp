// The system tree against the real servers of one installation.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <sys/stat.h>

#include <filesystem>

#include "AdminServerSideTest.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/library/AdminServerPrograms.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewDisplay.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "platform/ServiceRegistry.h"
#include "platform/gui/RequestRunner.h"
#include "support/TemporaryFolder.h"
#include "support/TestSshServer.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/TransactionTypes.h"

namespace {

class SystemTreeIntegrationTest : public AdminServerSideTest {
 protected:
  void SetUp() override {
    AdminServerSideTest::SetUp();
    ASSERT_GE(m_side.AddDatabase("Alpha", ETestDatabase::kStandardFixture), 0) << m_side.GetProblem();
    ASSERT_GE(m_side.AddDatabase("Beta", ETestDatabase::kEmpty), 0) << m_side.GetProblem();
    ASSERT_GE(m_side.RegisterCPServer("Other"), 0) << m_side.GetProblem();
    StartServers();
  }
  // An account for another administrator, "second" with "second-password".
  void AddSecondAdministrator() {
    CTestAdministrator first;
    ASSERT_TRUE(first.Connect(m_side.GetCentralAdminPort()));
    ASSERT_EQ(first.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
    CTestReply reply;
    ASSERT_TRUE(first.Send(ToWire(ETransactionType::kAddAdministrator),
                           CTestPayload().Byte(1).Byte(0).Text("second").Text("second-password").Bytes(), &reply));
    ASSERT_EQ(reply.payload.at(0), 1);
    first.Close();
  }
  CSystemView& View() { return m_frame->GetSystemView(); }
  CSystemViewDisplayEntry* PointEntry() { return Find(nullptr, "Test Connection Point Server"); }
  CSystemViewDisplayEntry* DataServerEntry() {
    CSystemViewDisplayEntry* point = PointEntry();
    return point != nullptr ? Find(point->GetItemHandle(), "Test Data Server") : nullptr;
  }
  void Select(CSystemViewDisplayEntry* entry) {
    ASSERT_NE(entry, nullptr);
    (void)Tree().SelectEntry(entry);
    Tree().SetSelectedEntry(entry);
  }
  bool Enabled(int id) { return View().GetCommandTable().StateOf(id).enabled; }
  // Runs command id of the view and waits for its requests.
  void Run(int id) {
    EXPECT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), id)) << id;
    Settle();
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
    Settle();
  }
};

TEST_F(SystemTreeIntegrationTest, TheTreeShowsTheInstallationsServersAndDatabases) {
  AddSecondAdministrator();
  CTestReply reply;
  CMainFrame& frame = LogInAndWaitForTheTree();
  CSystemViewDisplayEntry* point = Find(nullptr, "Test Connection Point Server");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(Images(point), std::make_pair(1, 0));
  CSystemViewDisplayEntry* data = Find(point->GetItemHandle(), "Test Data Server");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Images(data), std::make_pair(4, 3));
  ASSERT_EQ(data->GetItemHandle()->childCount(), 2);
  // The standard fixture's database keeps its own name in folder "Alpha".
  for (const char* name : {"Standard fixture", "Beta"}) {
    SCOPED_TRACE(name);
    CSystemViewDisplayEntry* database = Find(data->GetItemHandle(), name);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(Images(database), std::make_pair(7, 6));
  }
  // Registered but never connected: no children and never asked.
  CSystemViewDisplayEntry* other = Find(nullptr, "Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Images(other), std::make_pair(2, 2));
  EXPECT_EQ(other->GetChildCount(), 0);
  Tree().ExpandEntry(Find(data->GetItemHandle(), "Standard fixture"));
  (void)Tree().SelectEntry(Find(data->GetItemHandle(), "Standard fixture"));
  SaveScreenshot(frame, "tree-logged-in");

  // Another administrator adds a connection point server: it shows after
  // the system's change notification.
  CTestAdministrator second;
  ASSERT_TRUE(second.Connect(m_side.GetCentralAdminPort()));
  ASSERT_EQ(second.LogIn("second", "second-password"), 0);
  ASSERT_TRUE(second.Send(ToWire(ETransactionType::kAddConnectionPointServer),
                          CTestPayload().Text("Added Point").Text("by another").Bytes(), &reply));
  EXPECT_TRUE(SettleUntil([&] { return Find(nullptr, "Added Point") != nullptr; }));
  EXPECT_EQ(Images(Find(nullptr, "Added Point")), std::make_pair(2, 2));
  second.Close();
  frame.close();
}

TEST_F(SystemTreeIntegrationTest, BackupAllStartsTheBackupOfEveryDatabaseWithSettings) {
  CMainFrame& frame = LogInAndWaitForTheTree();
  Select(DataServerEntry());
  CAdminDataCPServer* point = View().GetSelectedDataServerCPServer();
  CAdminDataDataServer* data = View().GetSelectedDataServer();
  ASSERT_NE(point, nullptr);
  ASSERT_NE(data, nullptr);
  int64_t alpha = -1;
  for (CAdminDataDatabase* database = data->GetFirstDatabase(); database != nullptr;
       database = data->GetNextDatabase()) {
    if (database->name == "Standard fixture") {
      alpha = database->id;
    }
  }
  (void)data->EndDatabaseIteration();
  ASSERT_GE(alpha, 0);

  // "Standard fixture" gets a base name and an output folder on the data
  // server's first allowed root; "Beta" keeps none and is passed over. Stored
  // while the runner is idle, as the backup dialog stores them.
  ASSERT_FALSE(m_runner.IsBusy());
  CAdminInterface& admin = frame.GetCommunications();
  const auto cp = static_cast<int32_t>(point->id);
  const auto ds = static_cast<int32_t>(data->id);
  CAdminDatabaseBackup backup;
  ASSERT_TRUE(admin.GetBackupSettings(cp, ds, alpha, &backup));
  // The data server backs up on request only a database whose schedule is on.
  backup.scheduled = 1;
  backup.timeStampInFileName = 0;
  backup.baseFileName = "nightly.qva";
  backup.outputFolder = "a:\\BackupAll";
  ASSERT_EQ(admin.SetBackupSettings(cp, ds, alpha, backup), 1);

  ASSERT_TRUE(Enabled(kCommandBackupAll));
  Env().ExpectMessageBox("Are you sure you want to start the backups for all databases contained in 'Test Data Server'?",
                         6);
  Env().ExpectMessageBox("All database backups were started successfully for 'Test Data Server'.", 1);
  Run(kCommandBackupAll);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 64U);
  // The data server writes the archive on its own time.
  const auto archiveWritten = [this] {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(m_side.GetFolder(), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().filename() == "nightly.qva" && it->path().parent_path().filename() == "BackupAll") {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(SettleUntil(archiveWritten));
  frame.close();
}

TEST_F(SystemTreeIntegrationTest, StartAndStopReachTheServersComputerThroughSsh) {
  if (!PingHost("127.0.0.1")) {
    GTEST_SKIP() << "no ICMP echo may be sent here";
  }
  // The harness's servers stand for another computer's: their records name
  // 127.0.0.1, and the services there live in a registry of their own.
  CTemporaryFolder folder("admin-ssh-services");
  const std::string registryRoot = folder.GetPath() + "remote-services/";
  ASSERT_EQ(::mkdir(registryRoot.c_str(), 0755), 0);
  CTestSshServer sshd(registryRoot);
  std::string reason;
  if (!sshd.Start(&reason)) {
    GTEST_SKIP() << "sshd cannot run here: " << reason;
  }
  CMainFrame& frame = LogInAndWaitForTheTree();
  CRemoteServiceSettings remote;
  remote.port = sshd.GetPort();
  remote.identityFile = sshd.GetClientKey();
  remote.knownHostsFile = sshd.GetKnownHosts();
  remote.remoteProgram = QV_SERVICE_CONTROL_PATH;
  frame.GetCommunications().SetRemoteServiceSettings(remote);

  // Nothing placed there yet.
  Select(PointEntry());
  ASSERT_TRUE(Enabled(kCommandStopCPServer));
  Env().ExpectMessageBox("The Connection Point Server 'Test Connection Point Server' cannot be contacted to start or stop.",
                         1);
  Run(kCommandStopCPServer);
  Select(DataServerEntry());
  ASSERT_TRUE(Enabled(kCommandStopDataServer));
  Env().ExpectMessageBox("The Data Server 'Test Data Server' cannot be contacted to start or stop.", 1);
  Run(kCommandStopDataServer);
  Env().ScriptedPrompts().VerifyAllShown();

  // A data server service running there is stopped there, without a word.
  CServiceRegistry there(registryRoot);
  CServiceEntry entry;
  entry.name = kDataServerProgramName;
  entry.displayName = "Quindralvestone Data Server";
  entry.program = QV_SERVICE_SHELL_TEST_SERVER_PATH;
  entry.dataFolder = folder.GetPath() + "remote-data";
  ASSERT_EQ(there.Create(entry), EServiceResult::kOk);
  CServiceStatus status;
  ASSERT_EQ(there.Start(kDataServerProgramName, 30000, &status), EServiceResult::kOk);
  const size_t shown = Env().ScriptedPrompts().Records().size();
  Select(DataServerEntry());
  Run(kCommandStopDataServer);
  EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown);
  ASSERT_EQ(there.Query(kDataServerProgramName, &status), EServiceResult::kOk);
  EXPECT_NE(status.state, EPlatformServiceState::kRunning);

  // Regression: a stop the service layer answers false for (nothing runs
  // there now) was passed over without a word.
  Env().ExpectMessageBox("The server failed to stop.", 1);
  Select(DataServerEntry());
  Run(kCommandStopDataServer);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
  frame.close();
}

}  // namespace
