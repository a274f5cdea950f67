// The log-in, network and change-password dialogs and the frame's
// connection to the server of option 60, without a server.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ClientAppFixture.h"
#include "client/app/ClientChangePasswordDialog.h"
#include "client/app/ClientCommunicationsSetupDialog.h"
#include "client/app/ClientLoginDialog.h"
#include "client/data/ClientInterface.h"
#include "gui/StatusBarManager.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommNetHelpers.h"

namespace client_app_test {
namespace {

// A loopback port nobody listens on (bound, read, closed).
int32_t DeadPort() {
  // The zeroed address leaves sin_port at 0, which asks the system for a free port; getsockname
  // then reads back the one it picked. If bind or getsockname fails, the result stays 0, so a
  // caller has to test for 0 before using it as an address.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int32_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The helpers go through m_frame, so a test calls MakeFrame before using any of them. Options()
// hands out the frame's own options by reference: a value set through it is what the frame reads
// at its next connect or network setup.
class LogInTest : public ClientAppTest {
 protected:
  CClientInterfaceOptions& Options() { return *m_frame->GetClientOptions(); }
  QString Server() { return ToQString(Options().GetConnectionPointServer()); }
  bool HasServerOption() { return Options().FindEntity(kOptionConnectionPointServer) != nullptr; }
  // The address the connect would be given.
  QString ConnectAddress() {
    // This call carries the stored server over to the connection. Without it the two reads below
    // would show whatever address an earlier call had left there.
    m_frame->GiveServerToConnection();
    CClientInterface& connection = m_frame->GetDataManager().GetServerInterface();
    return ToQString(connection.GetServerAddress()) + ":" + QString::number(connection.GetOptions().GetServerPort());
  }
};

TEST_F(LogInTest, ConnectToServerUsesOption60OnlyWhenItSplits) {
  MakeFrame();
  const QString defaults = ToQString(GetLocalHostName()) + ":8107";
  // Missing: the defaults, written.
  EXPECT_EQ(ConnectAddress(), defaults);
  // The connect itself stored the defaults, so the option that was missing before now reads like a
  // value the user had entered.
  EXPECT_EQ(Server(), defaults);
  struct Case {
    QString stored;
    QString address;
  };
  // A value splits only with a colon and a usable port. Ports 0, 1 and 65535 are refused like
  // text, so "host:1" falls back to the local host name and 8107, while "server.example:9001"
  // passes through unchanged.
  const Case cases[] = {
      {"host", defaults},
      {"host:0", defaults},
      {"host:1", defaults},
      {"host:65535", defaults},
      {"host:abc", defaults},
      {"", defaults},
      {QString(1000, 'h'), defaults},
      {"server.example:9001", "server.example:9001"},
  };
  for (const Case& entry : cases) {
    // The trace is cut to 40 characters so that the host of 1000 letters does not flood a failure
    // message.
    SCOPED_TRACE(entry.stored.left(40).toStdString());
    ASSERT_TRUE(Options().SetConnectionPointServer(FromQString(entry.stored, false)));
    EXPECT_EQ(ConnectAddress(), entry.address);
    // Nothing else is written over a malformed value.
    EXPECT_EQ(Server(), entry.stored);
  }
}

TEST_F(LogInTest, TheLogInDialogNeedsAUserNameAndOffersRemembering) {
  CMainFrame& frame = MakeFrame();
  // The handler is registered first and runs while RunDialog below shows the dialog. It has to end
  // the dialog itself, here with reject, which is where the kDialogCancelId at the end comes from.
  TestGuiEnvironment().ExpectDialog("CClientLoginDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CClientLoginDialog&>(shown);
    EXPECT_TRUE(dialog.UserNameEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.LogInButton()->isEnabled());
    EXPECT_TRUE(dialog.RememberBox()->isEnabled());
    EXPECT_FALSE(dialog.RememberBox()->isChecked());
    (void)SaveScreenshot(dialog, "client_login_dialog_empty");
    // One character of user name is enough to enable Log In. The password is still empty at this
    // point, so it plays no part in the rule.
    QTest::keyClicks(dialog.UserNameEdit(), "a");
    EXPECT_TRUE(dialog.LogInButton()->isEnabled());
    dialog.UserNameEdit()->clear();
    EXPECT_FALSE(dialog.LogInButton()->isEnabled());
    QTest::keyClicks(dialog.UserNameEdit(), "alice");
    QTest::keyClicks(dialog.PasswordEdit(), "secret");
    dialog.RememberBox()->setChecked(true);
    (void)SaveScreenshot(dialog, "client_login_dialog_remember");
    dialog.reject();
  });
  CClientLoginDialog dialog(&frame);
  dialog.SetOwnerFrame(&frame);
  EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(dialog), kDialogCancelId);
}

TEST_F(LogInTest, TheNetworkDialogShowsTheDefaultsAndRefusesBadPorts) {
  CMainFrame& frame = MakeFrame();
  ASSERT_FALSE(HasServerOption());
  TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CClientCommunicationsSetupDialog&>(shown);
    EXPECT_EQ(dialog.HostEdit()->text(), ToQString(GetLocalHostName()));
    EXPECT_EQ(dialog.PortEdit()->text(), "8107");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // Both ends of the port range are refused here as well, matching the values the connect falls
    // back on: a port the dialog takes is one the connect can use.
    for (const char* port : {"65535", "0", "1", "x", ""}) {
      SCOPED_TRACE(port);
      dialog.PortEdit()->setText(port);
      EXPECT_FALSE(dialog.OkButton()->isEnabled());
    }
    // A good port is put back before the host is cleared, so that only the empty host can be what
    // disables OK.
    dialog.PortEdit()->setText("8107");
    dialog.HostEdit()->clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Both fields now hold the texts the dialog opened with. OK is judged by the final texts, so
    // the edits made in between do not count as a change.
    dialog.HostEdit()->setText(ToQString(GetLocalHostName()));
    // OK without a change stores nothing.
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.Changed());
  });
  frame.OnSetupNetwork();
  ProcessPosted();
  // The defaults were shown but not stored, and with nothing changed no Log In was posted and no
  // request waits in the runner.
  EXPECT_FALSE(HasServerOption());
  EXPECT_EQ(Executions(kCommandLogIn), 0);
  EXPECT_EQ(TestGuiEnvironment().ManualRunner().PendingCount(), 0U);
}

TEST_F(LogInTest, AMalformedServerOptionOpensTheNetworkDialogOnTheDefaults) {
  CMainFrame& frame = MakeFrame();
  for (const char* stored : {"host", "host:0", "host:65535", "host:abc"}) {
    SCOPED_TRACE(stored);
    ASSERT_TRUE(Options().SetConnectionPointServer(stored));
    // Each pass opens one dialog, so each pass registers its own expectation. The stored host is
    // dropped together with the bad port: "host:0" shows the local host name, not "host".
    TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [](QDialog& shown) {
      auto& dialog = static_cast<CClientCommunicationsSetupDialog&>(shown);
      EXPECT_EQ(dialog.HostEdit()->text(), ToQString(GetLocalHostName()));
      EXPECT_EQ(dialog.PortEdit()->text(), "8107");
      dialog.reject();
    });
    frame.OnSetupNetwork();
  }
}

TEST_F(LogInTest, AChangedServerIsStoredAndLogInPosted) {
  CMainFrame& frame = MakeFrame();
  TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CClientCommunicationsSetupDialog&>(shown);
    dialog.HostEdit()->setText("server.example");
    dialog.PortEdit()->setText("9001");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  frame.OnSetupNetwork();
  // These checks come before ProcessPosted on purpose: the option and the connection are already
  // up to date when OnSetupNetwork returns, and only the Log In is left to the queue. It therefore
  // finds the new server when it runs.
  EXPECT_EQ(Server(), "server.example:9001");
  CClientInterface& connection = frame.GetDataManager().GetServerInterface();
  EXPECT_EQ(ToQString(connection.GetServerAddress()), "server.example");
  EXPECT_EQ(connection.GetOptions().GetServerPort(), 9001);
  // The posted Log In starts the connect; it stays queued here.
  ProcessPosted();
  EXPECT_EQ(Executions(kCommandLogIn), 1);
  // The override cursor belongs to the application, not to the frame, so one left by the
  // unfinished connect would last into later tests. Qt ignores the call when no override cursor is
  // set.
  QApplication::restoreOverrideCursor();
}

TEST_F(LogInTest, AServerThatCannotBeContactedOffersTheNetworkSetupAndLogsInAgainAfterIt) {
  CMainFrame& frame = MakeFrame();
  const int32_t dead = DeadPort();
  ASSERT_NE(dead, 0);
  ASSERT_TRUE(Options().SetConnectionPointServer(FromQString(QString("127.0.0.1:%1").arg(dead), false)));
  // The prompts are scripted in the order they appear: the first failure asks and gets Yes, the
  // setup dialog takes another port, and the second failure asks again and gets No, which ends the
  // chain.
  TestGuiEnvironment().ExpectMessageBox("The currently specified Connection Point Server*", kIdYes);
  const int32_t other = DeadPort();
  TestGuiEnvironment().ExpectDialog("CClientCommunicationsSetupDialog", [other](QDialog& shown) {
    auto& dialog = static_cast<CClientCommunicationsSetupDialog&>(shown);
    // 2 stands in when no second port could be found, since the dialog refuses 0 and 1 and its OK
    // button would stay disabled.
    dialog.PortEdit()->setText(QString::number(other == 0 ? 2 : other));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("The currently specified Connection Point Server*", kIdNo);
  frame.GetCommandTable()->Post(kCommandLogIn);
  ProcessPosted();
  // The first ProcessPosted ran the command, which queued one connect request. RunPending carries
  // that request out, and the ProcessPosted after it delivers the failure to the frame, with the
  // message box and the dialog.
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  ProcessPosted();
  // The setup's OK posted Log In again, which tried the new port.
  EXPECT_EQ(Executions(kCommandLogIn), 2);
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  ProcessPosted();
  // Still 2: answering No posts no further Log In.
  EXPECT_EQ(Executions(kCommandLogIn), 2);
  EXPECT_FALSE(frame.IsConnected());
  EXPECT_FALSE(frame.AreNotificationsSuppressed());
  EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kUserPane)), "<Not Logged In>");
}

TEST_F(LogInTest, HiddenProjectsOfTheOptionsReachTheDataManagerWithoutTheEmptyIds) {
  CMainFrame& frame = MakeFrame();
  // With no hidden project in the options there is nothing to hand over, and the answer is false.
  EXPECT_FALSE(frame.LoadHiddenProjects());
  ASSERT_TRUE(Options().HideProject(5, 7));
  // An id of -1 in either half makes the pair empty. Such pairs can be stored, but loading skips
  // them without stopping, so (9, 11), stored after them, still arrives.
  ASSERT_TRUE(Options().HideProject(5, -1));
  ASSERT_TRUE(Options().HideProject(-1, 3));
  ASSERT_TRUE(Options().HideProject(9, 11));
  EXPECT_TRUE(frame.LoadHiddenProjects());
  CClientDataManager& manager = frame.GetDataManager();
  EXPECT_TRUE(manager.IsProjectHidden(5, 7));
  EXPECT_TRUE(manager.IsProjectHidden(9, 11));
  EXPECT_FALSE(manager.IsProjectHidden(5, -1));
  EXPECT_FALSE(manager.IsProjectHidden(-1, 3));
}

TEST_F(LogInTest, TheChangePasswordDialogNeedsTwoEqualTexts) {
  CMainFrame& frame = MakeFrame();
  TestGuiEnvironment().ExpectDialog("CClientChangePasswordDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CClientChangePasswordDialog&>(shown);
    EXPECT_TRUE(dialog.NewPasswordEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.ConfirmEdit()->text().isEmpty());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.NewPasswordEdit(), "one");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // "on" is only the beginning of "one"; OK needs the whole texts to be equal, which the "e"
    // typed next brings about.
    QTest::keyClicks(dialog.ConfirmEdit(), "on");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClicks(dialog.ConfirmEdit(), "e");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.reject();
  });
  CClientChangePasswordDialog dialog(&frame);
  dialog.SetOwnerFrame(&frame);
  EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(dialog), kDialogCancelId);
}

}  // namespace
}  // namespace client_app_test
