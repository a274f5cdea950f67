// The Manage Individual Remote Servers dialog: typed hosts that never
// reach ssh, a host without a daemon, and "another computer" that is
// 127.0.0.1 behind a test sshd with its own service registry.
#include "administration/program/ManageIndividualRemoteServersDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "AdministratorTestFixture.h"
#include "administration/library/AdminServerPrograms.h"
#include "administration/library/RemoteServiceControl.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"
#include "support/TestSshServer.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommNetHelpers.h"

namespace {

using CDialog = CManageIndividualRemoteServersDialog;

// By default ssh is replaced by a script that only leaves a mark, so a test can prove that no
// process was started. The test with a real connection replaces these settings with those of its
// own sshd.
class ManageIndividualRemoteServersDialogTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    m_snapshot.known = true;
    // A start that never succeeds gives up within this window.
    m_serviceTimings = CAdminServiceTimings{1500, 50, 100};
    (void)Start();
    Settle();
    // An ssh stand-in that only leaves a mark, so that a test sees whether
    // any process was started for a typed host.
    m_marker = m_folder.GetPath() + "ssh-ran";
    m_fakeSsh = m_folder.GetPath() + "fake-ssh";
    {
      // The block closes the script before it is made executable and used; the system can refuse
      // to run a file that is still open for writing. The exit code 255 is the one ssh itself
      // returns when a connection fails.
      std::ofstream script(m_fakeSsh);
      script << "#!/bin/sh\ntouch '" << m_marker << "'\nexit 255\n";
    }
    ASSERT_EQ(::chmod(m_fakeSsh.c_str(), 0755), 0);
    CRemoteServiceSettings remote;
    remote.sshProgram = m_fakeSsh;
    // A port nothing listens on.
    remote.port = 9;
    remote.connectTimeoutMs = 2000;
    // Set after Start, because the communications object belongs to the frame that Start creates.
    m_frame->GetCommunications().SetRemoteServiceSettings(remote);
  }

  // The handler runs the action once the dialog has settled and closes the dialog if the action
  // left it open, also when an ASSERT ended the action early. The flag catches a command that
  // opened nothing.
  void Open(const std::function<void(CDialog&)>& action) {
    bool opened = false;
    Env().ExpectDialog("CManageIndividualRemoteServersDialog", [&](QDialog& dialog) {
      opened = true;
      Settle();
      action(static_cast<CDialog&>(dialog));
      if (dialog.isVisible()) {
        dialog.done(0);
      }
    });
    EXPECT_TRUE(m_frame->GetCommandTable()->Execute(4031));
    Settle();
    EXPECT_TRUE(opened);
    Env().ScriptedPrompts().VerifyAllShown();
  }
  static void Run() {
    for (int i = 0; i < 4; ++i) {
      (void)TestGuiEnvironment().RunPending();
      Settle();
    }
  }
  // Changing the text drops an existing connection and enables the button, so the address has to
  // be set before the click.
  static void Connect(CDialog& dialog, const QString& host) {
    dialog.AddressEdit()->setText(host);
    dialog.ConnectButton()->click();
    Run();
  }

  CTemporaryFolder m_folder{"remote-servers"};
  std::string m_marker;
  std::string m_fakeSsh;
};

// Each address is refused by a check made before ssh is used, and the missing mark proves it. A
// refused address must also leave the dialog unconnected, with Start and the data server's radio
// button disabled.
TEST_F(ManageIndividualRemoteServersDialogTest, TypedAddressesThatCannotBeManagedGiveTheirMessages) {
  const QString hostName = ToQString(GetLocalHostName());
  struct CCase {
    QString host;
    QString message;
  };
  // The ending .invalid is reserved and never resolves, so the second case needs no particular
  // network. The third would be read by ssh as an option and not as a host.
  std::vector<CCase> cases = {
      {hostName, "The address '" + hostName + "' is the local computer address.*"},
      {"no-such-host.invalid", "The server address 'no-such-host.invalid' is not valid."},
      // Regression: a typed host reached the ssh command line unchecked.
      {"-oProxyCommand=x", "The server address '-oProxyCommand=x' is not valid."},
  };
  const QString adapter = ToQString(GetLocalHostAddress());
  if (adapter != "127.0.0.1") {
    cases.push_back({adapter, "The address '" + adapter + "' is the local computer address.*"});
  }
  Open([&](CDialog& dialog) {
    EXPECT_FALSE(dialog.ConnectButton()->isEnabled());
    for (const CCase& c : cases) {
      SCOPED_TRACE(c.host.toStdString());
      Env().ExpectMessageBox(c.message, kIdOk);
      Connect(dialog, c.host);
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
      EXPECT_FALSE(dialog.IsConnected());
      EXPECT_FALSE(dialog.StartButton()->isEnabled());
      EXPECT_FALSE(dialog.Radio(CDialog::kData)->isEnabled());
      EXPECT_FALSE(std::filesystem::exists(m_marker));
    }
    // A valid address that passes the checks above but gives no connection. The mark is not looked
    // at here, since this address may get as far as the ssh program.
    Env().ExpectMessageBox("The server '127.0.0.2' is not available.", kIdOk);
    Connect(dialog, "127.0.0.2");
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_FALSE(dialog.IsConnected());
  });
}

// The sshd and the object there work on the same registry folder. The dialog acts through ssh
// while the test looks at the result directly, so a caption is checked against the real state of
// the service.
TEST_F(ManageIndividualRemoteServersDialogTest, ConnectedStartAndStopActThere) {
  // The loopback address answers wherever an echo may be sent, so a failure tells about this
  // environment and not about the dialog. The test is then skipped.
  if (!PingHost("127.0.0.1")) {
    GTEST_SKIP() << "no ICMP echo may be sent here";
  }
  const std::string registryRoot = m_folder.GetPath() + "remote-services/";
  ASSERT_EQ(::mkdir(registryRoot.c_str(), 0755), 0);
  CTestSshServer sshd(registryRoot);
  std::string reason;
  if (!sshd.Start(&reason)) {
    GTEST_SKIP() << "sshd cannot run here: " << reason;
  }
  // A fresh settings object, so the marking script from SetUp is no longer used as the ssh
  // program.
  CRemoteServiceSettings remote;
  remote.port = sshd.GetPort();
  remote.identityFile = sshd.GetClientKey();
  remote.knownHostsFile = sshd.GetKnownHosts();
  remote.remoteProgram = QV_SERVICE_CONTROL_PATH;
  m_frame->GetCommunications().SetRemoteServiceSettings(remote);
  CServiceRegistry there(registryRoot);
  CServiceEntry entry;
  entry.name = kDataServerProgramName;
  entry.displayName = "Quindralvestone Data Server";
  entry.program = QV_SERVICE_SHELL_TEST_SERVER_PATH;
  entry.dataFolder = m_folder.GetPath() + "remote-data";
  ASSERT_EQ(there.Create(entry), EServiceResult::kOk);
  CServiceStatus status;
  ASSERT_EQ(there.Start(kDataServerProgramName, 30000, &status), EServiceResult::kOk);
  // In service there, but its program ends at once: it never starts.
  CServiceEntry broken = entry;
  broken.name = kCentralServerProgramName;
  broken.displayName = "Quindralvestone Central Server";
  broken.program = "/bin/false";
  ASSERT_EQ(there.Create(broken), EServiceResult::kOk);

  Open([&](CDialog& dialog) {
    Connect(dialog, "127.0.0.1");
    // Everything below needs the connection, so a failure leaves the action here and Open closes
    // the dialog.
    ASSERT_TRUE(dialog.IsConnected());
    SaveScreenshot(dialog, "remote-servers-connected");
    EXPECT_TRUE(dialog.Radio(CDialog::kData)->isEnabled());
    EXPECT_FALSE(dialog.Radio(CDialog::kCP)->isEnabled());
    EXPECT_TRUE(dialog.Radio(CDialog::kCentral)->isEnabled());
    EXPECT_EQ(dialog.Radio(CDialog::kData)->text(), "Data Server (Running)");
    EXPECT_EQ(dialog.Radio(CDialog::kCentral)->text(), "Central Server (Not Running)");
    EXPECT_EQ(dialog.Radio(CDialog::kCP)->text(), "Connection Point Server (Not In Service)");
    EXPECT_FALSE(dialog.StartButton()->isEnabled());

    dialog.StopButton()->click();
    Run();
    ASSERT_EQ(there.Query(kDataServerProgramName, &status), EServiceResult::kOk);
    EXPECT_NE(status.state, EPlatformServiceState::kRunning);
    EXPECT_EQ(dialog.Radio(CDialog::kData)->text(), "Data Server (Not Running)");
    dialog.StartButton()->click();
    Run();
    ASSERT_EQ(there.Query(kDataServerProgramName, &status), EServiceResult::kOk);
    EXPECT_EQ(status.state, EPlatformServiceState::kRunning);

    // A stop that the service layer answers false for gives its text.
    ASSERT_EQ(there.Terminate(kDataServerProgramName), EServiceResult::kOk);
    Env().ExpectMessageBox("The server failed to stop.", kIdOk);
    dialog.StopButton()->click();
    Run();
    Env().ScriptedPrompts().VerifyAllShown();

    dialog.Radio(CDialog::kCentral)->click();
    Run();
    // The program /bin/false exits at once, so the service never reports running and the start is
    // given up.
    Env().ExpectMessageBox("The server failed to start.", kIdOk);
    dialog.StartButton()->click();
    Run();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);

    // Typing disables everything until the next Connect.
    dialog.AddressEdit()->setText("127.0.0.1 ");
    // The new text differs from the connected address only by a blank at the end. Any change drops
    // the connection, so an action can never go to a host other than the one shown.
    EXPECT_FALSE(dialog.IsConnected());
    EXPECT_FALSE(dialog.StartButton()->isEnabled());
    EXPECT_FALSE(dialog.StopButton()->isEnabled());
    EXPECT_FALSE(dialog.Radio(CDialog::kData)->isEnabled());
  });
  (void)there.Terminate(kDataServerProgramName);
  (void)there.Delete(kDataServerProgramName);
  (void)there.Delete(kCentralServerProgramName);
}

}  // namespace
