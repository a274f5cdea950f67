// Manage Users and Add User against the real servers.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AdministratorTestFixture.h"
#include "administration/program/AddUserDialog.h"
#include "administration/program/ManageUsersDialog.h"
#include "administration/program/UserGroupCommands.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestPixels.h"

namespace {

class ManageUsersTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    SetGuiEnvironment(&m_environment);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    const int32_t readers = m_side.AddGroup("Readers", {0, 0, 0, 0, 1});
    ASSERT_GE(readers, 0) << m_side.GetProblem();
    ASSERT_GE(m_side.AddUser("never", "Never Here", "never-password"), 0) << m_side.GetProblem();
    ASSERT_GE(m_side.AddUser("active", "Active One", "active-password", readers), 0) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  void TearDown() override {
    m_runner.Shutdown();
    AdministratorFrameTest::TearDown();
    SetGuiEnvironment(&TestGuiEnvironment());
    EXPECT_TRUE(m_side.Stop());
  }

  void LogInAdministrator(CMainFrame& frame) {
    Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
      auto& login = static_cast<CLoginDialog&>(dialog);
      login.UserNameEdit()->setText("admin");
      login.PasswordEdit()->setText(ToQString(m_side.GetAdministratorPassword().c_str()));
      QSignalSpy done(&m_runner, &CRequestRunner::completed);
      login.LogInButton()->click();
      EXPECT_TRUE(done.wait(60000));
      Settle();
    });
    frame.OnLogIn();
    ASSERT_TRUE(SettleUntil([&] { return frame.IsConnected() && !m_runner.IsBusy(); }));
    Settle();
  }
  bool WaitIdle() { return SettleUntil([&] { return !m_runner.IsBusy(); }); }

  static CManageUsersDisplayEntry* RowOf(CManageUsersDialog& dialog, const QString& name) {
    CColumnViewControl& list = dialog.List();
    for (int32_t i = 0; i < list.GetRowCount(); ++i) {
      auto* row = static_cast<CManageUsersDisplayEntry*>(list.GetEntry(i));
      if (ToQString(row->GetColumnText(0)) == name) {
        return row;
      }
    }
    return nullptr;
  }
  static QString Cell(const CManageUsersDisplayEntry* row, int32_t column) {
    return row == nullptr ? QStringLiteral("<no row>") : ToQString(row->GetColumnText(column));
  }

  CTestServerSide m_side;
  CThreadRequestRunner m_runner;
  CRealRunnerEnvironment m_environment{m_runner};
};

TEST_F(ManageUsersTest, ListsUsersWithStatisticsAndAddsAUserWhoLogsIn) {
  CTestClient active;
  ASSERT_TRUE(active.Connect(m_side.GetClientPort()));
  ASSERT_EQ(active.LogIn("active", "active-password").result, 0);

  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));
  bool opened = false;
  Env().ExpectDialog("CManageUsersDialog", [&](QDialog& shown) {
    opened = true;
    auto& dialog = static_cast<CManageUsersDialog&>(shown);
    ASSERT_TRUE(SettleUntil([&] { return dialog.List().GetRowCount() == 2; }));
    Settle();
    ASSERT_EQ(dialog.List().GetColumnCount(), 7);
    const char* titles[] = {"User Name", "Full Name", "Creation Date", "Last Log In", "Total Log Ins",
                            "Currently Logged In", "Group"};
    for (int32_t i = 0; i < 7; ++i) {
      EXPECT_EQ(ToQString(dialog.List().GetColumn(i)->m_title), titles[i]);
    }
    const CManageUsersDisplayEntry* never = RowOf(dialog, "never");
    EXPECT_EQ(Cell(never, 3), "Never Logged In");
    EXPECT_EQ(Cell(never, 4), "0");
    EXPECT_EQ(Cell(never, 5), "No");
    EXPECT_EQ(Cell(never, 6), "");
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->m_image, 1);
    const CManageUsersDisplayEntry* logged = RowOf(dialog, "active");
    EXPECT_EQ(Cell(logged, 5), "Yes");
    EXPECT_EQ(Cell(logged, 6), "Readers");
    EXPECT_EQ(Cell(logged, 4), "1");
    // Date and time with seconds: two colons in the time.
    EXPECT_EQ(Cell(logged, 3).count(':'), 2) << Cell(logged, 3).toStdString();
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->m_image, 2);
    EXPECT_EQ(dialog.Statistics().activeUsers, 2);
    EXPECT_EQ(dialog.Statistics().loggedIn, 1);
    EXPECT_TRUE(dialog.StatisticsText().contains("Active Users: 2")) << dialog.StatisticsText().toStdString();
    EXPECT_TRUE(dialog.StatisticsText().contains("Logged Out: 1"));
    EXPECT_FALSE(dialog.StatisticsText().contains("Never Logged In"));
    (void)SaveScreenshot(dialog, "manage-users");

    Env().ExpectDialog("CAddUserDialog", [&](QDialog& addShown) {
      auto& add = static_cast<CAddUserDialog&>(addShown);
      EXPECT_EQ(add.windowTitle(), "Add User");
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.UserNameEdit()->setText(" ");
      EXPECT_EQ(add.UserNameEdit()->text(), "");
      add.UserNameEdit()->setText("  walker  ");
      add.FullNameEdit()->setText("Walker Wide");
      // Regression: two empty password fields once let a user be added
      // without a password.
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.PasswordEdit()->setText("walker-password");
      add.ConfirmEdit()->setText("walker-other");
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.ConfirmEdit()->setText("walker-password");
      EXPECT_TRUE(add.OkButton()->isEnabled());
      (void)SaveScreenshot(add, "add-user");
      add.OkButton()->click();
      EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Adding user...");
      EXPECT_TRUE(SettleUntil([&] { return !add.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(dialog.Commands()->Execute(kCommandAddUser));
    Settle();
    const CManageUsersDisplayEntry* walker = RowOf(dialog, "walker");
    ASSERT_NE(walker, nullptr);
    EXPECT_TRUE(walker->m_selected);
    EXPECT_EQ(Cell(walker, 1), "Walker Wide");
    EXPECT_EQ(Cell(walker, 2), "");
    EXPECT_EQ(Cell(walker, 3), "Never Logged In");
    EXPECT_EQ(Cell(walker, 6), "");
    EXPECT_EQ(dialog.Statistics().activeUsers, 3);
    dialog.reject();
  });
  frame.GetCommandTable()->Post(kCommandManageUsers);
  ASSERT_TRUE(SettleUntil([&] { return opened && !m_runner.IsBusy(); }));
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();

  CTestClient walker;
  ASSERT_TRUE(walker.Connect(m_side.GetClientPort()));
  EXPECT_EQ(walker.LogIn("walker", "walker-password").result, 0);
  frame.close();
}

}  // namespace
