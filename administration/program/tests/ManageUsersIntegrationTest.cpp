// Manage Users, Manage Security Groups and their dialogs against the real
// servers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>

#include "AdministratorTestFixture.h"
#include "administration/program/AddAdministratorDialog.h"
#include "administration/program/AddGroupDialog.h"
#include "administration/program/AddUserDialog.h"
#include "administration/program/CopyGroupDialog.h"
#include "administration/program/ManageAdministratorsDialog.h"
#include "administration/program/ManageGroupsDialog.h"
#include "administration/program/ManageUserAssignmentsDialog.h"
#include "administration/program/ManageUsersDialog.h"
#include "administration/program/SelectGroupDialog.h"
#include "administration/program/SelectUserDialog.h"
#include "administration/program/SetPolicyDialog.h"
#include "administration/program/SystemView.h"
#include "dataserver/rights/UserRightsManager.h"
#include <QRadioButton>
#include <memory>
#include "administration/program/UserGroupCommands.h"
#include "integration/TestAdministrator.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "gui/StaticField.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/RequestRunner.h"
#include "support/AdminRecordLists.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestServerProcess.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Drives the administrator's dialogs against a live server side whose users and groups are seeded
// first. A test logs in through LogInAdministrator, opens a dialog by its command with OpenAndRun,
// and works its toolbar with Run. Requests go through m_runner, so results are read only after a
// wait for it to be idle. Dialogs and message boxes are answered by handlers queued beforehand; a
// nested dialog's handler is therefore queued inside the outer one's, before the command that
// opens it.
class ManageUsersTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    // From here the GUI code runs on m_environment, which is bound to m_runner. TearDown has to
    // undo this, because both are members and die with the fixture.
    SetGuiEnvironment(&m_environment);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    // Only the fifth flag is set. The group policy test relies on it: it expects box 0 clear and
    // box 4 ticked, and later reads back 1, 0, 0, 0, 1.
    const int32_t readers = m_side.AddGroup("Readers", {0, 0, 0, 0, 1});
    ASSERT_GE(readers, 0) << m_side.GetProblem();
    // This user gets no group and no session, so its row can show the empty group cell and a
    // log-in count of 0. The group comes before "active" because AddUser needs its id.
    ASSERT_GE(m_side.AddUser("never", "Never Here", "never-password"), 0) << m_side.GetProblem();
    ASSERT_GE(m_side.AddUser("active", "Active One", "active-password", readers), 0) << m_side.GetProblem();
    m_readers = readers;
    // An ASSERT that fails inside Seed returns only from Seed. This wrapper carries the failure
    // on, so the servers are not started on half the data.
    ASSERT_NO_FATAL_FAILURE(Seed());
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  // The runner is shut down before the base class takes the frame apart, so no request is still
  // working for it. The shared environment is put back next, and the servers stop last, once
  // nothing here talks to them.
  void TearDown() override {
    m_runner.Shutdown();
    AdministratorFrameTest::TearDown();
    SetGuiEnvironment(&TestGuiEnvironment());
    EXPECT_TRUE(m_side.Stop());
  }

  // The handler is queued before OnLogIn, which brings up the dialog it answers. The password
  // comes from the server side, so the test doesn't depend on a fixed one.
  void LogInAdministrator(CMainFrame& frame) {
    Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
      auto& login = static_cast<CLoginDialog&>(dialog);
      login.UserNameEdit()->setText("admin");
      login.PasswordEdit()->setText(ToQString(m_side.GetAdministratorPassword().c_str()));
      // The spy is attached before the click so that it is already listening when the answer
      // comes. It waits at most 60000 ms, one minute.
      QSignalSpy done(&m_runner, &CRequestRunner::completed);
      login.LogInButton()->click();
      EXPECT_TRUE(done.wait(60000));
      Settle();
    });
    frame.OnLogIn();
    // Being connected is not enough: requests that follow the log-in may still be running, and a
    // command issued then would meet a busy runner.
    ASSERT_TRUE(SettleUntil([&] { return frame.IsConnected() && !m_runner.IsBusy(); }));
    Settle();
  }
  // Runs command of dialog's toolbar and waits for its requests.
  bool Run(CResizableDialog& dialog, int command) {
    // A runner that never becomes idle makes this return false without trying the command, so the
    // caller's ASSERT stops the test there.
    if (!WaitIdle()) {
      return false;
    }
    // The tests change selections directly on the list or tree. The command states are brought up
    // to date here, so that Execute judges the present selection.
    dialog.GetCommandTarget()->UpdateAll();
    const bool ran = dialog.GetCommandTarget()->Execute(command);
    // WaitIdle stands first on purpose: with the operands swapped, a command that didn't run would
    // skip the wait and leave requests going into the next step.
    return WaitIdle() && ran;
  }
  // Callers pass the result of a row lookup straight in. A null row just leaves the selection
  // empty, and the checks that follow then fail without a crash. The change is reported once at
  // the end, so the dialog sees the final selection and not the cleared one in between.
  static void SelectOnly(CColumnViewControl& list, const CColumnViewControlEntry* row) {
    (void)list.ClearSelection();
    if (row != nullptr) {
      (void)list.SelectById(row->m_id);
    }
    (void)list.OnSelectionChanged();
  }
  // Compares the first column exactly, so "Writers" is found only if the blanks typed around it
  // were dropped. Returns null when no row matches. The cast holds only for this dialog's own
  // list. Look the row up again after a command that reloads the list instead of keeping the
  // pointer.
  static CManageGroupsDisplayEntry* GroupRowOf(CManageGroupsDialog& dialog, const QString& name) {
    CColumnViewControl& list = dialog.List();
    for (int32_t i = 0; i < list.GetRowCount(); ++i) {
      auto* row = static_cast<CManageGroupsDisplayEntry*>(list.GetEntry(i));
      if (ToQString(row->GetColumnText(0)) == name) {
        return row;
      }
    }
    return nullptr;
  }
  // Opens the dialog of frame's command under the editing lock; action
  // runs with it open, its loads done.
  template <typename Dialog>
  void OpenAndRun(CMainFrame& frame, int command, const char* name, const std::function<void(Dialog&)>& action) {
    // The runner is idle both before the dialog opens and after it is done. This flag tells the
    // two apart, so the wait below can't end before the dialog was shown.
    bool opened = false;
    Env().ExpectDialog(name, [&](QDialog& shown) {
      opened = true;
      auto& dialog = static_cast<Dialog&>(shown);
      EXPECT_TRUE(WaitIdle());
      action(dialog);
      // An ASSERT that fails in action returns from action only, so control still gets here and
      // the dialog is closed. One that action has closed itself is left alone.
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    ASSERT_TRUE(WaitIdle());
    frame.GetCommandTable()->Post(command);
    ASSERT_TRUE(SettleUntil([&] { return opened && !m_runner.IsBusy(); }));
    Settle();
    // Fails the test if a queued dialog or message box never came up, so an expected question that
    // was silently skipped is noticed.
    Env().ScriptedPrompts().VerifyAllShown();
  }

  // The same exact search as GroupRowOf, over user rows. The tests also pass a CSelectUserDialog,
  // so that class must stay usable as a CManageUsersDialog with the same kind of rows.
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
  // A missing row gives a text that no expected cell equals. A comparison then fails with a
  // readable message, and checks may read cells before they assert that the row exists.
  static QString Cell(const CManageUsersDisplayEntry* row, int32_t column) {
    return row == nullptr ? QStringLiteral("<no row>") : ToQString(row->GetColumnText(column));
  }

  // More for the servers before they start.
  virtual void Seed() {}

  CTestServerSide m_side;
  // Set by SetUp once the group exists; the policy test names the group by this id in its own
  // request to the server.
  int32_t m_readers = -1;
  // Must be declared before m_environment, which is constructed from it: members are built in the
  // order of declaration and destroyed in reverse.
  CThreadRequestRunner m_runner;
  CRealRunnerEnvironment m_environment{m_runner};
};

// Compares a user who never logged in with one who is online, then adds a third and logs in as
// that user. The client "active" lives to the end of the test, so its session is open while the
// dialog counts who is logged in.
TEST_F(ManageUsersTest, ListsUsersWithStatisticsAndAddsAUserWhoLogsIn) {
  CTestClient active;
  ASSERT_TRUE(active.Connect(m_side.GetClientPort()));
  ASSERT_EQ(active.LogIn("active", "active-password").result, 0);

  // The port is known only once the servers run, so the address is written here, before the frame
  // starts and logs in.
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));
  bool opened = false;
  Env().ExpectDialog("CManageUsersDialog", [&](QDialog& shown) {
    opened = true;
    // A failed assertion returns early: the dialog still ends, so the test
    // reports instead of waiting on it.
    const std::unique_ptr<QDialog, void (*)(QDialog*)> closer(&shown, [](QDialog* d) {
      // The deleter only closes the dialog and never frees it: the pointer is a scope guard, not
      // an owner. After the normal reject at the end the dialog is hidden and this does nothing.
      if (d->isVisible()) d->reject();
    });
    auto& dialog = static_cast<CManageUsersDialog&>(shown);
    // Two rows are the two seeded users, "never" and "active"; the administrator's account is not
    // among them.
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
    // The cell checks above put up with a null row, but reading m_image does not, so the row is
    // asserted only here.
    ASSERT_NE(never, nullptr);
    // The image follows the session: 1 for this user, who is logged out, and 2 for "active" below,
    // who is online.
    EXPECT_EQ(never->m_image, 1);
    const CManageUsersDisplayEntry* logged = RowOf(dialog, "active");
    EXPECT_EQ(Cell(logged, 5), "Yes");
    EXPECT_EQ(Cell(logged, 6), "Readers");
    // The one log-in made at the top of the test is the whole count.
    EXPECT_EQ(Cell(logged, 4), "1");
    // Date and time with seconds: two colons in the time.
    EXPECT_EQ(Cell(logged, 3).count(':'), 2) << Cell(logged, 3).toStdString();
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->m_image, 2);
    // Both seeded users count as active whether or not they are online. With one of the 2 logged
    // in, the text must give 2 - 1 = 1 as logged out.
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
      // A blank alone is trimmed to nothing as it is set, so it can't pass for a user name.
      add.UserNameEdit()->setText(" ");
      EXPECT_EQ(add.UserNameEdit()->text(), "");
      // Blanks on both sides check the trimming of a real name: the exact lookup of "walker" and
      // the log-in at the end work only if they are gone.
      add.UserNameEdit()->setText("  walker  ");
      add.FullNameEdit()->setText("Walker Wide");
      // Regression: two empty password fields once let a user be added
      // without a password.
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.PasswordEdit()->setText("walker-password");
      // Both fields are filled but differ, which must keep OK disabled. It becomes enabled only
      // when the two are equal and not empty.
      add.ConfirmEdit()->setText("walker-other");
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.ConfirmEdit()->setText("walker-password");
      EXPECT_TRUE(add.OkButton()->isEnabled());
      (void)SaveScreenshot(add, "add-user");
      add.OkButton()->click();
      // Read straight after the click, before the test waits for anything, because the text
      // describes the request still under way. The dialog closes only after the answer, which the
      // next line waits for.
      EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Adding user...");
      EXPECT_TRUE(SettleUntil([&] { return !add.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(ExecuteWhenIdle(*dialog.Commands(), kCommandAddUser));
    // The list is read again after the add, on the request runner.
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && RowOf(dialog, "walker") != nullptr; }));
    Settle();
    const CManageUsersDisplayEntry* walker = RowOf(dialog, "walker");
    ASSERT_NE(walker, nullptr);
    // The reload after an add leaves the new user selected, so the next command would act on it.
    EXPECT_TRUE(walker->m_selected);
    EXPECT_EQ(Cell(walker, 1), "Walker Wide");
    EXPECT_EQ(Cell(walker, 2), "");
    EXPECT_EQ(Cell(walker, 3), "Never Logged In");
    EXPECT_EQ(Cell(walker, 6), "");
    // The statistics are renewed along with the list: the 2 seeded users and the new one.
    EXPECT_EQ(dialog.Statistics().activeUsers, 3);
    dialog.reject();
  });
  // The command is posted only with the runner idle. As in OpenAndRun, the flag opened then
  // separates the idle time before the dialog from that after it.
  ASSERT_TRUE(WaitIdle());
  frame.GetCommandTable()->Post(kCommandManageUsers);
  ASSERT_TRUE(SettleUntil([&] { return opened && !m_runner.IsBusy(); }));
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();

  CTestClient walker;
  ASSERT_TRUE(walker.Connect(m_side.GetClientPort()));
  // A log-in through the client port shows that the server stored the password as typed, which the
  // list can't show.
  EXPECT_EQ(walker.LogIn("walker", "walker-password").result, 0);
  frame.close();
}

// The steps build on each other: "never" becomes "seldom", gets a new password, then a group, and
// is last selected together with "active". The session of "active" has to stay open until the
// forced log-out, which is what ends it.
TEST_F(ManageUsersTest, EditsUsersForcesThemOffAndSetsTheirGroup) {
  CTestClient active;
  ASSERT_TRUE(active.Connect(m_side.GetClientPort()));
  ASSERT_EQ(active.LogIn("active", "active-password").result, 0);
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));

  OpenAndRun<CManageUsersDialog>(frame, kCommandManageUsers, "CManageUsersDialog", [&](CManageUsersDialog& dialog) {
    ASSERT_EQ(dialog.List().GetRowCount(), 2);
    SelectOnly(dialog.List(), RowOf(dialog, "never"));
    ASSERT_TRUE(dialog.Commands()->StateOf(kCommandEditUser).enabled);
    // Empty passwords keep the stored one.
    Env().ExpectDialog("CAddUserDialog", [&](QDialog& shown) {
      auto& edit = static_cast<CAddUserDialog&>(shown);
      EXPECT_EQ(edit.windowTitle(), "Edit User");
      EXPECT_EQ(edit.UserNameEdit()->text(), "never");
      EXPECT_EQ(edit.PasswordEdit()->text(), "");
      EXPECT_EQ(edit.ConfirmEdit()->text(), "");
      // With both password fields empty OK is enabled here, unlike when a user is added, because
      // an existing user already has a password.
      EXPECT_TRUE(edit.OkButton()->isEnabled());
      // Another user's name: 6026, still open.
      edit.UserNameEdit()->setText("active");
      // Queued before the click, since the box comes up while the request's answer is handled.
      Env().ExpectMessageBox("The user name 'active' already exists.", 1);
      edit.OkButton()->click();
      EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Updating user...");
      EXPECT_TRUE(WaitIdle());
      // A refused name leaves the dialog open, so the same dialog can be used again with another
      // one. The rename below does just that.
      EXPECT_TRUE(edit.isVisible());
      edit.UserNameEdit()->setText("seldom");
      edit.FullNameEdit()->setText("Seldom Seen");
      (void)SaveScreenshot(edit, "edit-user");
      edit.OkButton()->click();
      EXPECT_TRUE(SettleUntil([&] { return !edit.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(Run(dialog, kCommandEditUser));
    const CManageUsersDisplayEntry* seldom = RowOf(dialog, "seldom");
    ASSERT_NE(seldom, nullptr);
    EXPECT_EQ(Cell(seldom, 1), "Seldom Seen");
    {
      // The client lives only in this block. Later checks expect exactly one user logged in, and
      // that one is "active".
      CTestClient client;
      ASSERT_TRUE(client.Connect(m_side.GetClientPort()));
      // The new name with the old password: the rename went through and the empty fields did not
      // overwrite the password.
      EXPECT_EQ(client.LogIn("seldom", "never-password").result, 0);
    }
    // A new password takes effect.
    SelectOnly(dialog.List(), seldom);
    Env().ExpectDialog("CAddUserDialog", [&](QDialog& shown) {
      auto& edit = static_cast<CAddUserDialog&>(shown);
      edit.PasswordEdit()->setText("fresh-password");
      // Once one field is filled the two must match again: "fresh-password" against an empty
      // confirmation is refused until the next line fills it.
      EXPECT_FALSE(edit.OkButton()->isEnabled());
      edit.ConfirmEdit()->setText("fresh-password");
      edit.OkButton()->click();
      EXPECT_TRUE(SettleUntil([&] { return !edit.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(Run(dialog, kCommandEditUser));
    {
      CTestClient client;
      ASSERT_TRUE(client.Connect(m_side.GetClientPort()));
      EXPECT_EQ(client.LogIn("seldom", "fresh-password").result, 0);
    }

    // Select Group for "seldom": Readers.
    SelectOnly(dialog.List(), RowOf(dialog, "seldom"));
    Env().ExpectDialog("CSelectGroupDialog", [&](QDialog& shown) {
      auto& picker = static_cast<CSelectGroupDialog&>(shown);
      EXPECT_TRUE(WaitIdle());
      // This user has no group yet, so the picker must open with no current row instead of
      // offering some other group.
      EXPECT_EQ(picker.CurrentRow(), nullptr);
      SelectOnly(picker.List(), picker.List().FindRowByFirstText("Readers"));
      EXPECT_TRUE(picker.OkButton()->isEnabled());
      picker.OkButton()->click();
    });
    ASSERT_TRUE(Run(dialog, kCommandSelectGroup));
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(Cell(RowOf(dialog, "seldom"), 6), "Readers");
    // Setting the group must not lose the place in the list: the same user is still the current
    // one.
    ASSERT_NE(dialog.CurrentRow(), nullptr);
    EXPECT_EQ(dialog.CurrentRow(), RowOf(dialog, "seldom"));

    // Force Log Out of a mixed selection: only "active" is sent, and the
    // server closes its connection.
    (void)dialog.List().ClearSelection();
    // The rows are toggled one by one because SelectOnly would leave only the last selected. The
    // change is reported once, after both are in.
    for (const char* name : {"seldom", "active"}) {
      (void)dialog.List().ToggleSelection(RowOf(dialog, name));
    }
    (void)dialog.List().OnSelectionChanged();
    ASSERT_TRUE(dialog.Commands()->StateOf(kCommandForceLogOut).enabled);
    // The count before the command, so that the 0 expected after it is a real change.
    EXPECT_EQ(dialog.Statistics().loggedIn, 1);
    Env().ExpectMessageBox("Are you sure you want to force the log out of the selected users?", 6);
    ASSERT_TRUE(Run(dialog, kCommandForceLogOut));
    EXPECT_EQ(Cell(RowOf(dialog, "active"), 5), "No");
    EXPECT_EQ(dialog.Statistics().loggedIn, 0);
    // Seen from the client's own end: the connection is really closed, beyond the "No" in the
    // list.
    EXPECT_TRUE(active.WaitForClosed());
    SelectOnly(dialog.List(), RowOf(dialog, "active"));
    // A selection with nobody logged in leaves nothing to force off, so the command must be
    // disabled. The mixed selection above was enough to enable it.
    EXPECT_FALSE(dialog.Commands()->StateOf(kCommandForceLogOut).enabled);
  });

  // Select User over the same list.
  CSelectUserDialog picker(&frame, &frame);
  // Shown without a handler, so the test goes on running and works the picker itself. It waits for
  // the two users to load before it selects one.
  picker.show();
  ASSERT_TRUE(SettleUntil([&] { return picker.List().GetRowCount() == 2 && !m_runner.IsBusy(); }));
  Settle();
  EXPECT_FALSE(picker.OkButton()->isEnabled());
  SelectOnly(picker.List(), RowOf(picker, "seldom"));
  EXPECT_TRUE(picker.OkButton()->isEnabled());
  (void)SaveScreenshot(picker, "select-user");
  picker.OkButton()->click();
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  EXPECT_GE(picker.GetSelectedUserId(), 0);
  frame.close();
}

// One group grows and shrinks the list: Readers is seeded, Writers is added and renamed to
// Authors, Reviewers is copied and deleted. That leaves 1 + 1 + 1 - 1 = 2 rows, the count checked
// at the end.
TEST_F(ManageUsersTest, ManagesSecurityGroups) {
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));
  OpenAndRun<CManageGroupsDialog>(frame, kCommandManageGroups, "CManageGroupsDialog", [&](CManageGroupsDialog& dialog) {
    ASSERT_EQ(dialog.List().GetColumnCount(), 4);
    const char* titles[] = {"Name", "Description", "Number Users", "Creation Date"};
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(ToQString(dialog.List().GetColumn(i)->m_title), titles[i]);
    }
    const CManageGroupsDisplayEntry* readers = GroupRowOf(dialog, "Readers");
    ASSERT_NE(readers, nullptr);
    // The one member is the seeded user "active". A group with a member has image 2; Writers,
    // which has none, shows image 1 below.
    EXPECT_EQ(ToQString(readers->GetColumnText(2)), "1");
    EXPECT_EQ(readers->m_image, 2);
    EXPECT_EQ(dialog.List().GetColumnWidth(1), CManageGroupsDialog::kDescriptionWidth);
    EXPECT_GE(dialog.List().GetColumnWidth(2), dialog.List().GetTitleWidth(2));

    // Add Group: a taken name, then one stored trimmed.
    Env().ExpectDialog("CAddGroupDialog", [&](QDialog& shown) {
      auto& add = static_cast<CAddGroupDialog&>(shown);
      EXPECT_EQ(add.windowTitle(), "Add Group");
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.NameEdit()->setText(" ");
      EXPECT_EQ(add.NameEdit()->text(), "");
      EXPECT_FALSE(add.OkButton()->isEnabled());
      add.NameEdit()->setText("Readers");
      Env().ExpectMessageBox("The group name 'Readers' already exists.", 1);
      // The name is well formed, so OK is enabled and only the server's answer refuses it. The
      // dialog must stay open for the next try.
      add.OkButton()->click();
      EXPECT_TRUE(WaitIdle());
      EXPECT_TRUE(add.isVisible());
      add.NameEdit()->setText("  Writers ");
      // The line break is typed on purpose: the list shows a description on one line, so it must
      // come out there as a blank, "They write and read".
      add.DescriptionEdit()->setPlainText("They write\nand read");
      (void)SaveScreenshot(add, "add-group");
      add.OkButton()->click();
      EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Adding group...");
      EXPECT_TRUE(SettleUntil([&] { return !add.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(Run(dialog, kCommandAddGroup));
    const CManageGroupsDisplayEntry* writers = GroupRowOf(dialog, "Writers");
    ASSERT_NE(writers, nullptr);
    // The edit below depends on this: it runs without a new selection and so acts on the group
    // just added.
    EXPECT_TRUE(writers->m_selected);
    EXPECT_EQ(ToQString(writers->GetColumnText(1)), "They write and read");
    EXPECT_EQ(writers->m_image, 1);

    // Edit: a taken name shows 6022; then a new name.
    Env().ExpectDialog("CAddGroupDialog", [&](QDialog& shown) {
      auto& edit = static_cast<CAddGroupDialog&>(shown);
      EXPECT_EQ(edit.windowTitle(), "Edit Group");
      EXPECT_EQ(edit.NameEdit()->text(), "Writers");
      edit.NameEdit()->setText("Readers");
      Env().ExpectMessageBox("The group name 'Readers' already exists.", 1);
      edit.OkButton()->click();
      EXPECT_EQ(ToQString(frame.GetStatusBar()->PaneText(CStatusBarManager::kMessagePane)), "Updating group...");
      EXPECT_TRUE(WaitIdle());
      edit.NameEdit()->setText("Authors");
      edit.OkButton()->click();
      EXPECT_TRUE(SettleUntil([&] { return !edit.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(Run(dialog, kCommandEditGroup));
    ASSERT_NE(GroupRowOf(dialog, "Authors"), nullptr);

    // Copy Readers: the list reloads with the source selected and the copy.
    SelectOnly(dialog.List(), GroupRowOf(dialog, "Readers"));
    Env().ExpectDialog("CCopyGroupDialog", [&](QDialog& shown) {
      auto& copy = static_cast<CCopyGroupDialog&>(shown);
      EXPECT_EQ(copy.SourceField()->text(), "Readers");
      // The source name is filled in already, but a copy needs a name of its own before OK is
      // enabled.
      EXPECT_FALSE(copy.OkButton()->isEnabled());
      copy.NewNameEdit()->setText("Reviewers");
      (void)SaveScreenshot(copy, "copy-group");
      copy.OkButton()->click();
      EXPECT_TRUE(SettleUntil([&] { return !copy.isVisible() && !m_runner.IsBusy(); }));
    });
    ASSERT_TRUE(Run(dialog, kCommandCopyGroup));
    EXPECT_TRUE(WaitIdle());
    ASSERT_NE(GroupRowOf(dialog, "Reviewers"), nullptr);
    ASSERT_NE(dialog.CurrentRow(), nullptr);
    EXPECT_EQ(dialog.CurrentRow(), GroupRowOf(dialog, "Readers"));
    (void)SaveScreenshot(dialog, "manage-groups");

    // Delete the copy.
    SelectOnly(dialog.List(), GroupRowOf(dialog, "Reviewers"));
    Env().ExpectMessageBox("Are you sure you want to delete group 'Reviewers'?", 6);
    ASSERT_TRUE(Run(dialog, kCommandDeleteGroup));
    EXPECT_EQ(GroupRowOf(dialog, "Reviewers"), nullptr);
    // Readers and Authors are left.
    EXPECT_EQ(dialog.List().GetRowCount(), 2);
  });
  // Another look at the server's list: what the dialog did is there.
  CManageGroupsDialog again(&frame, &frame);
  again.show();
  ASSERT_TRUE(SettleUntil([&] { return again.List().GetRowCount() == 2 && !m_runner.IsBusy(); }));
  EXPECT_NE(GroupRowOf(again, "Authors"), nullptr);
  EXPECT_EQ(ToQString(GroupRowOf(again, "Authors")->GetColumnText(1)), "They write and read");
  again.reject();
  frame.close();
}

// Adds an administrator account through a connection of its own.
bool AddAccount(CTestServerSide& side, const std::string& name, const std::string& password, bool allowEditing) {
  CTestAdministrator admin;
  CTestReply reply;
  // The steps are joined with &&, so the first failure ends the chain and gives false. Success is
  // a reply of type 7 whose first byte is 1; the payload is checked for being empty before that
  // byte is read.
  return admin.Connect(side.GetCentralAdminPort()) && admin.LogIn("admin", side.GetAdministratorPassword()) == 0 &&
         admin.Send(55, CTestPayload().Byte(allowEditing ? 1 : 0).Byte(0).Text(name).Text(password).Bytes(), &reply) &&
         reply.Type() == 7 && !reply.payload.empty() && reply.payload[0] == 1;
}

// The connection op10 stays open throughout. It makes that account one that is logged in elsewhere
// while it is edited, and at the end it asks for the editing lock.
TEST_F(ManageUsersTest, ManagesAdministratorAccountsAndRenamesItsOwn) {
  ASSERT_TRUE(AddAccount(m_side, "op10", "op10-password", false));
  ASSERT_TRUE(AddAccount(m_side, "op2", "op2-password", true));
  CTestAdministrator op10;
  ASSERT_TRUE(op10.Connect(m_side.GetCentralAdminPort()));
  ASSERT_EQ(op10.LogIn("op10", "op10-password"), 0);
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));

  OpenAndRun<CManageAdministratorsDialog>(
      frame, kCommandManageAdministrators, "CManageAdministratorsDialog", [&](CManageAdministratorsDialog& dialog) {
        CManageAdminDisplay& tree = dialog.Tree();
        ASSERT_EQ(tree.topLevelItemCount(), 3);
        EXPECT_EQ(tree.topLevelItem(0)->text(0), "admin");
        // Digits in names are ordered by their value: op2 comes before op10 because 2 < 10, while
        // a plain text comparison would put op10 first.
        EXPECT_EQ(tree.topLevelItem(1)->text(0), "op2");
        EXPECT_EQ(tree.topLevelItem(2)->text(0), "op10");
        CManageAdminDisplayEntry* admin = tree.FindAccount("admin");
        ASSERT_NE(admin, nullptr);
        EXPECT_TRUE(admin->m_loggedIn);
        int32_t image = -1;
        int32_t selected = -1;
        // Both images come back through the arguments. They start at -1, so a call that wrote
        // nothing would fail the check.
        admin->GetImages(image, selected);
        EXPECT_EQ(image, 1);
        (void)tree.SelectEntry(admin);
        // The states are read directly here, without Run, which would have refreshed them, so the
        // change of selection has to be passed on by hand.
        dialog.UpdateCommandStates();
        // The account this frame is logged in with can be edited but not deleted.
        EXPECT_FALSE(dialog.GetCommandTarget()->StateOf(kCommandDeleteAdministrator).enabled);
        EXPECT_TRUE(dialog.GetCommandTarget()->StateOf(kCommandEditAdministrator).enabled);
        (void)SaveScreenshot(dialog, "manage-administrators");

        // Add: empty passwords keep OK disabled (regression: an account
        // could once be added without a password); op3 with one.
        Env().ExpectDialog("CAddAdministratorDialog", [&](QDialog& shown) {
          auto& add = static_cast<CAddAdministratorDialog&>(shown);
          // The password fields stay disabled until there is a user name.
          EXPECT_FALSE(add.PasswordEdit()->isEnabled());
          add.UserNameEdit()->setText("op3");
          EXPECT_TRUE(add.PasswordEdit()->isEnabled());
          EXPECT_FALSE(add.OkButton()->isEnabled());
          add.PasswordEdit()->setText("op3-password");
          add.ConfirmEdit()->setText("op3-password");
          EXPECT_TRUE(add.OkButton()->isEnabled());
          (void)SaveScreenshot(add, "add-administrator");
          add.OkButton()->click();
          EXPECT_TRUE(SettleUntil([&] { return !add.isVisible() && !m_runner.IsBusy(); }));
        });
        ASSERT_TRUE(Run(dialog, kCommandAddAdministrator));
        EXPECT_TRUE(WaitIdle());
        EXPECT_NE(tree.FindAccount("op3"), nullptr);
        CTestAdministrator op3;
        ASSERT_TRUE(op3.Connect(m_side.GetCentralAdminPort()));
        EXPECT_EQ(op3.LogIn("op3", "op3-password"), 0);

        // Renaming op2 only in letter case matches the account itself.
        (void)tree.SelectEntry(tree.FindAccount("op2"));
        Env().ExpectDialog("CEditAdministratorDialog", [&](QDialog& shown) {
          auto& edit = static_cast<CEditAdministratorDialog&>(shown);
          EXPECT_EQ(edit.windowTitle(), "Edit Administrator");
          EXPECT_EQ(edit.PasswordEdit()->text(), "");
          edit.UserNameEdit()->setText("OP2");
          // Names are compared without regard to case, so "OP2" collides with the "op2" being
          // edited.
          Env().ExpectMessageBox("The administrator user name 'OP2' already exists.", 1);
          edit.OkButton()->click();
          EXPECT_TRUE(WaitIdle());
          EXPECT_TRUE(edit.isVisible());
          // Closed without a change: the account keeps the name "op2", which the delete question
          // below has to show.
          edit.reject();
        });
        ASSERT_TRUE(Run(dialog, kCommandEditAdministrator));

        // op10 is logged in elsewhere: its own right (none) shown, fixed and
        // sent back; empty passwords keep its password. Regression: the
        // editor's right was once shown and sent instead.
        (void)tree.SelectEntry(tree.FindAccount("op10"));
        Env().ExpectDialog("CEditAdministratorDialog", [&](QDialog& shown) {
          auto& edit = static_cast<CEditAdministratorDialog&>(shown);
          EXPECT_FALSE(edit.AllowEditingBox()->isEnabled());
          EXPECT_FALSE(edit.AllowEditingBox()->isChecked());
          EXPECT_TRUE(edit.OkButton()->isEnabled());
          (void)SaveScreenshot(edit, "edit-administrator");
          edit.OkButton()->click();
          EXPECT_TRUE(SettleUntil([&] { return !edit.isVisible() && !m_runner.IsBusy(); }));
        });
        ASSERT_TRUE(Run(dialog, kCommandEditAdministrator));
        EXPECT_TRUE(WaitIdle());
        ASSERT_NE(tree.FindAccount("op10"), nullptr);
        EXPECT_FALSE(tree.FindAccount("op10")->m_allowEditing);

        // Delete op2.
        (void)tree.SelectEntry(tree.FindAccount("op2"));
        dialog.UpdateCommandStates();
        // Nobody is logged in as op2, so in contrast to the own account it may be deleted.
        ASSERT_TRUE(dialog.GetCommandTarget()->StateOf(kCommandDeleteAdministrator).enabled);
        Env().ExpectMessageBox("Are you sure you want to delete administrator 'op2'?", 6);
        ASSERT_TRUE(Run(dialog, kCommandDeleteAdministrator));
        EXPECT_TRUE(WaitIdle());
        // Checked right after the delete, while the newest record is still its question.
        EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 20U);
        EXPECT_EQ(tree.FindAccount("op2"), nullptr);

        // The own account renamed: the kept name and the status bar follow.
        (void)tree.SelectEntry(tree.FindAccount("admin"));
        Env().ExpectDialog("CEditAdministratorDialog", [&](QDialog& shown) {
          auto& edit = static_cast<CEditAdministratorDialog&>(shown);
          edit.UserNameEdit()->setText("root");
          edit.OkButton()->click();
          EXPECT_TRUE(SettleUntil([&] { return !edit.isVisible() && !m_runner.IsBusy(); }));
        });
        ASSERT_TRUE(Run(dialog, kCommandEditAdministrator));
        EXPECT_TRUE(WaitIdle());
        EXPECT_NE(tree.FindAccount("root"), nullptr);
      });
  EXPECT_TRUE(frame.GetCommunications().GetAdministratorName() == "root");
  EXPECT_EQ(UserPane(), "Administrator: root");
  // The lock went back under the new name: another administrator gets it.
  CTestReply reply;
  // Asked on the connection op10 opened before the rename, and only after the dialog is closed,
  // since the dialog holds the lock while it is open. A first byte of 1 means the lock was
  // granted.
  ASSERT_TRUE(op10.Send(97, CTestPayload().Text("op10").Bytes(), &reply));
  EXPECT_EQ(reply.Type(), 7);
  ASSERT_FALSE(reply.payload.empty());
  EXPECT_EQ(reply.payload[0], 1);
  {
    CTestAdministrator again;
    // op10 is still logged in on its first connection, so success isn't demanded of this second
    // one; only the answer for a wrong password is ruled out.
    ASSERT_TRUE(again.Connect(m_side.GetCentralAdminPort()));
    // The password still holds (2 would be a wrong one).
    EXPECT_NE(again.LogIn("op10", "op10-password"), 2);
  }
  {
    CTestAdministrator op2;
    ASSERT_TRUE(op2.Connect(m_side.GetCentralAdminPort()));
    // The deleted account gets the same answer as a wrong password.
    EXPECT_EQ(op2.LogIn("op2", "op2-password"), 2);
  }
  frame.close();
}

// Adds two databases and a user without a group to the seeded data, for tests of rights and user
// assignments. The tests change rights only on the first database, so the second shows what a
// member of Readers may do where nothing was set. FindByText and SetReadersRights work the policy
// dialog's tree, and Eventually bridges the moment until a data server knows a new session.
class GroupPolicyTest : public ManageUsersTest {
 protected:
  void Seed() override {
    // The standard fixture keeps its own name, "Standard fixture".
    m_alpha = m_side.AddDatabase("Alpha", ETestDatabase::kStandardFixture);
    ASSERT_GE(m_alpha, 0) << m_side.GetProblem();
    m_beta = m_side.AddDatabase("Beta", ETestDatabase::kEmpty);
    ASSERT_GE(m_beta, 0) << m_side.GetProblem();
    m_walker = m_side.AddUser("walker", "Walker Wide", "walker-password");
    ASSERT_GE(m_walker, 0) << m_side.GetProblem();
  }
  // The first entry of the tree with that text, depth first.
  static CSystemViewDisplayEntry* FindByText(CSystemViewDisplay& tree, const QString& text) {
    // The search keeps its own stack and takes entries from its back, so siblings are visited last
    // to first: with A and B on top, B and all below it come before A. Texts looked for should
    // therefore be unique in the tree.
    std::vector<QTreeWidgetItem*> pending;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
      pending.push_back(tree.topLevelItem(i));
    }
    while (!pending.empty()) {
      QTreeWidgetItem* item = pending.back();
      pending.pop_back();
      if (item->text(0) == text) {
        // The tree widget's item is translated to the display entry that belongs to it, which is
        // what callers work with.
        return static_cast<CSystemViewDisplayEntry*>(tree.LookupItem(item));
      }
      for (int i = 0; i < item->childCount(); ++i) {
        pending.push_back(item->child(i));
      }
    }
    return nullptr;
  }

  // Readers' rights on the database named database become rights.
  void SetReadersRights(CMainFrame& frame, const QString& database, int rights) {
    // Two dialogs are nested here: the groups dialog selects Readers, and its policy command opens
    // the second, whose handler is queued first. The argument rights is the index of the button to
    // click, so 2 clicks RightsButton(2).
    OpenAndRun<CManageGroupsDialog>(frame, kCommandManageGroups, "CManageGroupsDialog", [&](CManageGroupsDialog& groups) {
      SelectOnly(groups.List(), GroupRowOf(groups, "Readers"));
      Env().ExpectDialog("CSetPolicyDialog", [&](QDialog& shown) {
        auto& dialog = static_cast<CSetPolicyDialog&>(shown);
        // The tree is filled by requests, so the database's entry may not be there when the dialog
        // first shows. Selecting it any earlier would find null.
        ASSERT_TRUE(SettleUntil([&] { return FindByText(dialog.Tree(), database) != nullptr && !m_runner.IsBusy(); }));
        Settle();
        CSystemViewDisplayEntry* entry = FindByText(dialog.Tree(), database);
        ASSERT_NE(entry, nullptr);
        // The rights buttons stand for the current entry, so it is made current, and any request
        // this starts is finished, before a button is clicked.
        dialog.Tree().setCurrentItem(entry->GetItemHandle());
        EXPECT_TRUE(WaitIdle());
        dialog.RightsButton(rights)->click();
        dialog.OkButton()->click();
        EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible() && !m_runner.IsBusy(); }));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
      });
      ASSERT_TRUE(Run(groups, kCommandSetGroupPolicy));
    });
  }
  // Asks until found gives true, within the harness's bound (never meant
  // to run out): a data server learns of a user a moment after the log-in
  // is answered, and nothing announces it.
  static bool Eventually(const std::function<bool()>& found) {
    // The steady clock only moves forward, so a change of the system time can't stretch or cut the
    // bound. The condition may be called many times; one that creates something must give true as
    // soon as it succeeds, as the tests' CreateProject calls do, or it would create it again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
      if (found()) return true;
    }
    return false;
  }

  int64_t m_alpha = -1;
  int64_t m_beta = -1;
  int64_t m_walker = -1;
};

// Changes one right and one flag in the dialog and reads both back from the server over a separate
// connection. The extra account is needed for that, as the frame stays logged in as "admin".
TEST_F(GroupPolicyTest, SetGroupPolicySendsTheMatrixTheServerKeeps) {
  ASSERT_TRUE(AddAccount(m_side, "auditor", "auditor-password", true));
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));
  OpenAndRun<CManageGroupsDialog>(frame, kCommandManageGroups, "CManageGroupsDialog", [&](CManageGroupsDialog& groups) {
    SelectOnly(groups.List(), GroupRowOf(groups, "Readers"));
    ASSERT_TRUE(groups.Commands()->StateOf(kCommandSetGroupPolicy).enabled);
    Env().ExpectDialog("CSetPolicyDialog", [&](QDialog& shown) {
      auto& dialog = static_cast<CSetPolicyDialog&>(shown);
      ASSERT_TRUE(SettleUntil([&] { return FindByText(dialog.Tree(), "Standard fixture") != nullptr && !m_runner.IsBusy(); }));
      Settle();
      EXPECT_EQ(dialog.windowTitle(), "Set Policy For Readers");
      // Until the group's rights have arrived, the boxes and buttons do not yet show what the
      // server holds, so this comes before any of them is read.
      ASSERT_TRUE(dialog.IsRightsFetched());
      // Seeded with the last flag only.
      EXPECT_FALSE(dialog.PolicyBox(0)->isChecked());
      EXPECT_TRUE(dialog.PolicyBox(4)->isChecked());
      CSystemViewDisplayEntry* alpha = FindByText(dialog.Tree(), "Standard fixture");
      ASSERT_NE(alpha, nullptr);
      dialog.Tree().setCurrentItem(alpha->GetItemHandle());
      EXPECT_TRUE(WaitIdle());
      // Nothing was set for this database yet, and that shows as button 0. The click on button 2
      // is thus a real change.
      EXPECT_TRUE(dialog.RightsButton(0)->isChecked());
      dialog.RightsButton(2)->click();
      dialog.PolicyBox(0)->setChecked(true);
      dialog.OkButton()->click();
      EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible() && !m_runner.IsBusy(); }));
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    ASSERT_TRUE(Run(groups, kCommandSetGroupPolicy));
  });
  // Another administrator reads the same matrix and flags back.
  CTestAdministrator reader;
  ASSERT_TRUE(reader.Connect(m_side.GetCentralAdminPort()));
  ASSERT_EQ(reader.LogIn("auditor", "auditor-password"), 0);
  CTestReply reply;
  ASSERT_TRUE(reader.Send(261, CTestPayload().Int32(m_readers).Bytes(), &reply));
  ASSERT_EQ(reply.Type(), 262);
  const std::vector<uint8_t>& payload = reply.payload;
  // The reply starts with one result byte, then 5 flag bytes, then a 4-byte length, so 1 + 5 + 4 =
  // 10 bytes must be there before the matrix begins.
  ASSERT_GE(payload.size(), 10U);
  EXPECT_EQ(payload[0], 1);
  // The seeded flags 0, 0, 0, 0, 1 with box 0 ticked in the dialog.
  EXPECT_EQ((std::vector<uint8_t>(payload.begin() + 1, payload.begin() + 6)), (std::vector<uint8_t>{1, 0, 0, 0, 1}));
  const int32_t length = reply.Int32At(6);
  ASSERT_GT(length, 0);
  // The length comes from the reply itself, so it is compared with the bytes received before Load
  // reads that many from offset 10.
  ASSERT_GE(payload.size(), 10U + static_cast<size_t>(length));
  CUserRightsManager rights;
  ASSERT_TRUE(rights.Load(payload.data() + 10, length));
  // The index of the clicked button is the value kept for the database.
  EXPECT_EQ(rights.GetDatabaseRights(m_alpha), 2);
  frame.close();
}

}  // namespace

namespace {

// The index of the rights button to click. It only happens to equal kNoRights, which is a result
// of CreateProject; the two are not interchangeable.
constexpr int kReadOnly = 2;
constexpr int32_t kNoRights = 2;

// The administrator's walk: the group's rights set through the policy
// dialog, a user put into the group through Manage Users; the user's next
// session is refused a project where the group may only read and makes one
// where it has every right.
TEST_F(GroupPolicyTest, AUserPutIntoAGroupTakesItsRightsOnTheDataServer) {
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));
  // The rights are in place before the user joins the group and logs in, so the session below
  // starts with both.
  ASSERT_NO_FATAL_FAILURE(SetReadersRights(frame, "Standard fixture", kReadOnly));
  OpenAndRun<CManageUsersDialog>(frame, kCommandManageUsers, "CManageUsersDialog", [&](CManageUsersDialog& dialog) {
    SelectOnly(dialog.List(), RowOf(dialog, "walker"));
    Env().ExpectDialog("CSelectGroupDialog", [&](QDialog& shown) {
      const std::unique_ptr<QDialog, void (*)(QDialog*)> closer(&shown, [](QDialog* d) {
        if (d->isVisible()) d->reject();
      });
      auto& picker = static_cast<CSelectGroupDialog&>(shown);
      // The groups come on the request runner after the picker shows.
      ASSERT_TRUE(SettleUntil(
          [&] { return !m_runner.IsBusy() && picker.List().FindRowByFirstText("Readers") != nullptr; }));
      SelectOnly(picker.List(), picker.List().FindRowByFirstText("Readers"));
      picker.OkButton()->click();
    });
    ASSERT_TRUE(Run(dialog, kCommandSelectGroup));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Cell(RowOf(dialog, "walker"), 6), "Readers");
  });

  CTestClient walker;
  ASSERT_TRUE(walker.Connect(m_side.GetClientPort()));
  ASSERT_EQ(walker.LogIn("walker", "walker-password").result, 0);
  int64_t made = -1;
  // Trying the allowed database first matters: once this succeeds, the data server is known to
  // have learned of walker. The refusal checked next can then be tested with a single call and is
  // down to rights, not to a user still unknown there.
  ASSERT_TRUE(Eventually([&] { return walker.CreateProject(m_beta, -1, "Walked", &made) == 0; }));
  EXPECT_GE(made, 0);
  EXPECT_EQ(walker.CreateProject(m_alpha, -1, "Refused"), kNoRights);
  // A user outside the group keeps every right there.
  CTestClient never;
  ASSERT_TRUE(never.Connect(m_side.GetClientPort()));
  ASSERT_EQ(never.LogIn("never", "never-password").result, 0);
  // The same database that refused walker, so the refusal comes from the group and not from the
  // database. It is asked repeatedly because this session is new to the data server too.
  EXPECT_TRUE(Eventually([&] { return never.CreateProject(m_alpha, -1, "Allowed") == 0; }));
  frame.close();
}

// The users a database has recorded, mapped to the system's users through
// Manage User Assignments (4012 on the open database); another session
// reads the mapping back.
TEST_F(GroupPolicyTest, UserAssignmentsMapARecordedUserToASystemUser) {
  ASSERT_TRUE(AddAccount(m_side, "auditor", "auditor-password", true));
  WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
  CMainFrame& frame = Start();
  ASSERT_NO_FATAL_FAILURE(LogInAdministrator(frame));
  CSystemView& view = frame.GetSystemView();
  // The tree fills after the log-in, so the test waits for the database's entry before it selects
  // it.
  ASSERT_TRUE(SettleUntil([&] { return FindByText(view.GetDisplay(), "Standard fixture") != nullptr && !m_runner.IsBusy(); }));
  CSystemViewDisplayEntry* alpha = FindByText(view.GetDisplay(), "Standard fixture");
  ASSERT_NE(alpha, nullptr);
  (void)view.GetDisplay().SelectEntry(alpha);
  // The view derives the selected database and its servers from this entry; the two checks below
  // make sure it did before their ids are read.
  view.GetDisplay().SetSelectedEntry(alpha);
  ASSERT_NE(view.GetSelectedDatabaseDataServer(), nullptr);
  ASSERT_NE(view.GetSelectedDatabaseCPServer(), nullptr);
  // Both ids are kept now, while the database is selected, because the last part of the test asks
  // for its users over another connection that has no view.
  const auto cp = static_cast<int32_t>(view.GetSelectedDatabaseCPServer()->id);
  const auto ds = static_cast<int32_t>(view.GetSelectedDatabaseDataServer()->id);
  constexpr int64_t kRecorded = CStandardFixtureDatabase::kUserId;

  bool opened = false;
  Env().ExpectDialog("CManageUserAssignmentsDialog", [&](QDialog& shown) {
    opened = true;
    const std::unique_ptr<QDialog, void (*)(QDialog*)> closer(&shown, [](QDialog* d) {
      if (d->isVisible()) d->reject();
    });
    auto& dialog = static_cast<CManageUserAssignmentsDialog&>(shown);
    ASSERT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && dialog.List().GetRowCount() > 0; }));
    Settle();
    CManageUserAssignmentsEntity* row = nullptr;
    // GetEntry gives null past the last row, which ends the loop without a row count.
    for (int32_t i = 0; CColumnViewControlEntry* entry = dialog.List().GetEntry(i); ++i) {
      auto* candidate = static_cast<CManageUserAssignmentsEntity*>(entry);
      if (candidate->m_databaseUserId == kRecorded) row = candidate;
    }
    ASSERT_NE(row, nullptr);
    // The recorded id belongs to no user of the system, so the list has only a placeholder name to
    // show. Image 2 marks it as not assigned; it turns to 1 once a user is chosen.
    EXPECT_EQ(ToQString(row->GetColumnText(0)), "Unknown User 1");
    EXPECT_EQ(row->m_image, 2);
    (void)dialog.List().ClearSelection();
    (void)dialog.List().SelectById(row->m_id);
    (void)dialog.List().OnSelectionChanged();
    Env().ExpectDialog("CSelectUserDialog", [&](QDialog& pickerShown) {
      const std::unique_ptr<QDialog, void (*)(QDialog*)> pickerCloser(&pickerShown, [](QDialog* d) {
        if (d->isVisible()) d->reject();
      });
      auto& picker = static_cast<CSelectUserDialog&>(pickerShown);
      // The picker loads its users after it shows. The row is awaited by name, so an idle moment
      // before the load can't end the wait.
      ASSERT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && RowOf(picker, "walker") != nullptr; }));
      SelectOnly(picker.List(), RowOf(picker, "walker"));
      picker.OkButton()->click();
    });
    ASSERT_TRUE(Run(dialog, kCommandSelectAssignedUser));
    ASSERT_TRUE(WaitIdle());
    // The choice changes the row in place, so the pointer found above still serves here. Nothing
    // is sent yet, which is why the dialog counts as changed until the update command runs.
    EXPECT_EQ(ToQString(row->GetColumnText(1)), "Walker Wide");
    EXPECT_EQ(row->m_image, 1);
    EXPECT_TRUE(dialog.IsChanged());
    (void)SaveScreenshot(dialog, "assignments-real-servers");
    ASSERT_TRUE(Run(dialog, kCommandUpdateAssignments));
    EXPECT_TRUE(WaitIdle());
    EXPECT_FALSE(dialog.IsChanged());
    // Read again: the recorded user is walker now.
    std::vector<int64_t> ids;
    // The ids are collected from the list anew, not through row, because the update has read the
    // list again.
    for (int32_t i = 0; CColumnViewControlEntry* entry = dialog.List().GetEntry(i); ++i) {
      ids.push_back(static_cast<CManageUserAssignmentsEntity*>(entry)->m_databaseUserId);
    }
    // The two checks belong together: walker's id has come in and the recorded one is gone, so the
    // user was replaced and not just added.
    EXPECT_NE(std::find(ids.begin(), ids.end(), m_walker), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), kRecorded), ids.end());
    dialog.reject();
  });
  ASSERT_TRUE(ExecuteWhenIdle(view.GetCommandTable(), kCommandUserAssignments));
  ASSERT_TRUE(SettleUntil([&] { return opened && !m_runner.IsBusy(); }));
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();

  CAdminInterface fresh;
  fresh.SetHost("127.0.0.1");
  fresh.SetPort(m_side.GetCentralAdminPort());
  // A second account with a connection of its own, so the answer comes from the server and not
  // from anything the frame holds.
  ASSERT_EQ(fresh.Login("auditor", "auditor-password"), 0);
  CCoreList users;
  ASSERT_TRUE(fresh.GetDatabaseUsers(cp, ds, m_alpha, &users));
  std::vector<std::pair<int64_t, std::string>> listed;
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    const auto* user = static_cast<const CAdminDataDatabaseUser*>(p);
    // The name is copied into a string of its own, because the records are deleted right after the
    // loop while the list of pairs is still needed.
    listed.emplace_back(user->userId, AdminText(user->name));
  }
  users.IterEnd();
  DeleteAdminRecords(users);
  // The data server knows the user by the full name it was given.
  EXPECT_NE(std::find(listed.begin(), listed.end(), std::make_pair(m_walker, std::string("Walker Wide"))),
            listed.end());
  for (const auto& [id, name] : listed) EXPECT_NE(id, kRecorded) << name;
  frame.close();
}

}  // namespace
