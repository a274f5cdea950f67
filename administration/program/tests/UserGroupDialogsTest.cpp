// The user and group lists and their pickers against a scripted central
// server: the failures the real server does not give, malformed replies,
// the pickers' buttons, the toolbar layouts and the pictures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "AdministratorTestFixture.h"
#include "AdminScriptedSystemTest.h"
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
#include "administration/program/UserGroupCommands.h"
#include "administration/program/UserGroupPictures.h"
#include "gui/ResizableDialog.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// These are compared with a box's whole type and not as a mask: 276, seen further down, contains
// the bit 16 but is not equal to kIconError.
constexpr uint32_t kIconError = 16;
constexpr uint32_t kIconInformation = 64;

class UserGroupDialogsTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    (void)EnsureUserGroupPictures();
  }

  // Request 89 asks for the users and 90 carries them. A later call changes what the next load
  // gets, so a test can switch lists without a new log-in.
  void ScriptUsers(const std::vector<CUserRow>& users) { Central().Answer(89, {90, UsersPayload(users).Get()}); }
  void ScriptGroups(const std::vector<CGroupRow>& groups) {
    Central().Answer(251, {252, GroupsPayload(groups).Get()});
  }
  // A user row here is id, name, number of log-ins, group id and whether logged in. So ann and bo
  // are in group 1, cy is in none (-1), and bo and cy are logged in. Many of the expected values
  // below follow from this table.
  void ScriptStandard() {
    ScriptGroups({{1, "Readers", "read\r\nonly", 2}, {2, "Empty", "", 0}});
    ScriptUsers({{10, "ann", 3, 1, false}, {11, "bo", 10, 1, true}, {12, "cy", 2, -1, true}});
  }

  CMainFrame& StartLoggedIn() {
    // The address and the log-in handler must be in place before Start(), which brings up the
    // log-in dialog. Lists scripted before this call are there for whatever the frame asks for on
    // connecting.
    WriteAddress(CentralAddress());
    Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
    CMainFrame& frame = Start();
    Settle();
    (void)Env().RunPending();
    Settle();
    EXPECT_TRUE(frame.IsConnected());
    return frame;
  }

  // Shows the dialog as a window and runs its loads.
  template <typename Dialog>
  void Show(Dialog& dialog) {
    // show() and not exec(): the call returns with the lists loaded, and the test drives the
    // dialog step by step. Each test therefore closes its dialog itself.
    dialog.show();
    Settle();
    (void)Env().RunPending();
    Settle();
  }
  // Dialogs and message boxes that a command brings up appear during this call, so their
  // expectations must be registered before it. A failed ASSERT here leaves only this helper, and
  // the test goes on.
  static void Run(CResizableDialog& dialog, int command) {
    ASSERT_TRUE(dialog.GetCommandTarget()->Execute(command)) << command;
    (void)TestGuiEnvironment().RunPending();
    Settle();
  }
  static bool Enabled(CResizableDialog& dialog, int command) {
    // States are refreshed first, so that the answer fits the current selection and not the one at
    // the last update.
    dialog.GetCommandTarget()->UpdateAll();
    return dialog.GetCommandTarget()->StateOf(command).enabled;
  }
  // The indexes are rows in display order, not ids. Rows are toggled after a clear, so an index
  // given twice would end up unselected. The final call tells the dialog of the change, as a click
  // by the user would.
  static void SelectRows(CColumnViewControl& list, const std::vector<int32_t>& indexes) {
    (void)list.ClearSelection();
    for (const int32_t index : indexes) {
      (void)list.ToggleSelectionAt(index);
    }
    (void)list.OnSelectionChanged();
  }
  // Names come in display order, so comparing them checks the sorting as well as the content.
  static std::vector<std::string> Names(CColumnViewControl& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.GetRowCount(); ++i) {
      names.push_back(ToQString(list.GetEntry(i)->GetColumnText(0)).toStdString());
    }
    return names;
  }
  // Gives the ids in the order sent. The requests it is used for, 94 and 96, start with the user's
  // 64-bit id.
  std::vector<int64_t> SentUserIds(int32_t type) {
    std::vector<int64_t> ids;
    for (const CScriptedRequest& request : Central().GetRequests(type)) {
      ids.push_back(request.frame.Int64At(0));
    }
    return ids;
  }
  // Dialogs leave records too, not only message boxes, so this is meaningful only straight after a
  // message box. With no records it gives 0.
  uint32_t LastMessageType() {
    const auto& records = Env().ScriptedPrompts().Records();
    return records.empty() ? 0 : records.back().type;
  }
};

// --- Manage Users --------------------------------------------------------------------------

TEST_F(UserGroupDialogsTest, NumberAndDateColumnsSortByValue) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  CManageUsersDialog dialog(&frame, &frame);
  Show(dialog);
  struct Case {
    int32_t column;
    std::vector<std::string> order;
  };
  // Log-ins 3, 10, 2: as numbers 2 before 10. Last log-ins: bo, then cy,
  // then ann.
  for (const Case& c : {Case{4, {"cy", "ann", "bo"}}, Case{3, {"bo", "cy", "ann"}}, Case{0, {"ann", "bo", "cy"}}}) {
    SCOPED_TRACE(c.column);
    dialog.List().SortByColumn(c.column, true);
    EXPECT_EQ(Names(dialog.List()), c.order);
  }
  (void)SaveScreenshot(dialog, "manage-users-scripted");
  dialog.reject();
}

TEST_F(UserGroupDialogsTest, DeleteUserStopsAtTheFirstRefusalAndKeepsWhatWasDone) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  CManageUsersDialog dialog(&frame, &frame);
  Show(dialog);
  ASSERT_EQ(Names(dialog.List()), (std::vector<std::string>{"ann", "bo", "cy"}));
  EXPECT_FALSE(Enabled(dialog, kCommandDeleteUser));
  SelectRows(dialog.List(), {0, 1, 2});
  ASSERT_TRUE(Enabled(dialog, kCommandDeleteUser));
  // Deleting takes several rows, editing does not.
  EXPECT_FALSE(Enabled(dialog, kCommandEditUser));
  // No: nothing is sent.
  Env().ExpectMessageBox("Are you sure you want to delete the selected users?", 7);
  Run(dialog, kCommandDeleteUser);
  EXPECT_EQ(LastMessageType(), 292U);
  // Counted before the second run, so a request sent in spite of the No cannot hide among the
  // later ones.
  EXPECT_EQ(Central().CountRequests(94), 0U);
  // The second refused.
  auto answered = std::make_shared<int>(0);
  // The counter is shared with the lambda, which the server keeps. Only the second call is
  // refused: a third would succeed, so a loop that went on past the refusal would show up as user
  // 12 in the list of ids.
  Central().AnswerBy(94, [answered](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
    return CScriptedAnswer{7, CTestPayload().Byte(++*answered == 2 ? 0 : 1).Bytes()};
  });
  Env().ExpectMessageBox("Are you sure you want to delete the selected users?", 6);
  Env().ExpectMessageBox("An error occurred deleting user 'bo'.", 1);
  Run(dialog, kCommandDeleteUser);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(LastMessageType(), kIconError);
  EXPECT_EQ(SentUserIds(94), (std::vector<int64_t>{10, 11}));
  // ann went before the refusal and stays gone; bo was refused and cy was not tried, so both
  // remain and the statistics count two.
  EXPECT_EQ(Names(dialog.List()), (std::vector<std::string>{"bo", "cy"}));
  EXPECT_EQ(dialog.Statistics().activeUsers, 2);
  dialog.reject();
}

TEST_F(UserGroupDialogsTest, ForceLogOutSendsOnlyForLoggedInUsersAndStopsAtARefusal) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  CManageUsersDialog dialog(&frame, &frame);
  Show(dialog);
  SelectRows(dialog.List(), {0});
  EXPECT_FALSE(Enabled(dialog, kCommandForceLogOut));  // ann is not logged in
  SelectRows(dialog.List(), {0, 1, 2});
  // One logged-in user among the selected rows is enough to enable the command.
  ASSERT_TRUE(Enabled(dialog, kCommandForceLogOut));
  EXPECT_EQ(dialog.Statistics().loggedIn, 2);
  // Refuses by id and not by count: user 12 gets 0, anyone else 1.
  Central().AnswerBy(96, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    return CScriptedAnswer{7, CTestPayload().Byte(request.frame.Int64At(0) == 12 ? 0 : 1).Bytes()};
  });
  Env().ExpectMessageBox("Are you sure you want to force the log out of the selected users?", 6);
  Env().ExpectMessageBox("An error occurred forcing the user 'cy' off the system.", 1);
  Run(dialog, kCommandForceLogOut);
  Env().ScriptedPrompts().VerifyAllShown();
  // ann is selected but not logged in, so no request names her; bo is done before cy is refused.
  EXPECT_EQ(SentUserIds(96), (std::vector<int64_t>{11, 12}));
  // The row, its picture and the counts change for the user who was logged off and for nobody
  // else: bo turns to "No" while cy keeps "Yes". That leaves one logged in and two logged out, ann
  // and bo.
  EXPECT_EQ(ToQString(dialog.FindRow(11)->GetColumnText(5)), "No");
  EXPECT_EQ(dialog.FindRow(11)->m_image, 1);
  EXPECT_EQ(ToQString(dialog.FindRow(12)->GetColumnText(5)), "Yes");
  EXPECT_EQ(dialog.Statistics().loggedIn, 1);
  EXPECT_TRUE(dialog.StatisticsText().contains("Logged Out: 2")) << dialog.StatisticsText().toStdString();
  dialog.reject();
}

TEST_F(UserGroupDialogsTest, SelectGroupSetsEveryUserAndTellsAboutLoggedInUsers) {
  ScriptStandard();
  // Every request to set a group succeeds until the last part of the test turns this to 0.
  Central().AnswerStatus(95, 1);
  CMainFrame& frame = StartLoggedIn();
  CManageUsersDialog dialog(&frame, &frame);
  Show(dialog);
  struct Case {
    const char* name;
    std::vector<int32_t> rows;
    bool clear;
    int32_t sentGroup;
    const char* message;
  };
  // The message names the user when one row is selected and speaks of "one or more" for several.
  // Without a logged-in user among them there is none, which the null stands for.
  const Case cases[] = {
      // Clear then OK: -1 for every selected user; bo is logged in.
      {"two users cleared", {0, 1}, true, -1,
       "One or more of the selected users is currently logged in. The security group\nselection will not take "
       "effect until the next time they log in."},
      {"one logged-in user", {2}, false, 2,
       "The user 'cy' is currently logged in. The security group\nselection will not take effect until the next time "
       "they log in."},
      {"one user not logged in", {0}, false, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts and ids below must cover this case alone, not the first load or the cases before.
    Central().ClearRequests();
    SelectRows(dialog.List(), c.rows);
    // The id is read before the command runs, because the list is loaded again afterwards and its
    // entries may be replaced.
    const int64_t first = static_cast<CManageUsersDisplayEntry*>(dialog.List().GetEntry(c.rows.front()))->m_userId;
    Env().ExpectDialog("CSelectGroupDialog", [&](QDialog& shown) {
      auto& picker = static_cast<CSelectGroupDialog&>(shown);
      (void)Env().RunPending();
      Settle();
      // The first selected user's group, preselected.
      EXPECT_EQ(picker.CurrentRow() != nullptr ? picker.CurrentRow()->m_groupId : -1, dialog.FindUser(first)->groupId);
      if (c.clear) {
        picker.ClearButton()->click();
        EXPECT_EQ(picker.CurrentRow(), nullptr);
        // After Clear no row is selected, yet OK stays enabled: no group is a valid choice and is
        // sent as -1.
        EXPECT_TRUE(picker.OkButton()->isEnabled());
      } else {
        // Groups are sorted by name, so row 0 is "Empty", whose id is 2. That is where the
        // sentGroup of the last two cases comes from.
        picker.List().SelectAt(0);
        picker.OnListSelectionChanged();
      }
      picker.OkButton()->click();
    });
    if (c.message != nullptr) {
      Env().ExpectMessageBox(c.message, 1);
    }
    Run(dialog, kCommandSelectGroup);
    (void)Env().RunPending();
    Settle();
    Env().ScriptedPrompts().VerifyAllShown();
    if (c.message != nullptr) {
      EXPECT_EQ(LastMessageType(), kIconInformation);
    }
    const auto sent = Central().GetRequests(95);
    // One request goes out for each selected user, whether logged in or not. The group follows the
    // 64-bit user id, hence offset 8.
    ASSERT_EQ(sent.size(), c.rows.size());
    for (const CScriptedRequest& request : sent) {
      EXPECT_EQ(request.frame.Int32At(8), c.sentGroup);
    }
    // The list came again, the first selected user selected.
    EXPECT_EQ(Central().CountRequests(89), 1U);
    ASSERT_NE(dialog.CurrentRow(), nullptr);
    EXPECT_EQ(dialog.CurrentRow()->m_userId, first);
  }
  // A refusal stops the loop: 6285 with the name.
  Central().ClearRequests();
  Central().AnswerStatus(95, 0);
  // ann is the first of the two rows and is refused, so bo is never sent and only one request is
  // counted. OK is pressed on the group already preselected.
  SelectRows(dialog.List(), {0, 1});
  Env().ExpectDialog("CSelectGroupDialog", [&](QDialog& shown) {
    (void)Env().RunPending();
    static_cast<CSelectGroupDialog&>(shown).OkButton()->click();
  });
  Env().ExpectMessageBox("An error occurred setting the group associated for user 'ann'.", 1);
  Run(dialog, kCommandSelectGroup);
  (void)Env().RunPending();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Central().CountRequests(95), 1U);
  dialog.reject();
}

TEST_F(UserGroupDialogsTest, AddUserFailuresShowTheirMessagesAndStayOpen) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  CManageUsersDialog dialog(&frame, &frame);
  Show(dialog);
  // The id -1 marks a failure and the number after it the reason: 3 gives the general message
  // here, 1 the one about a name already taken.
  Central().Answer(91, {92, CTestPayload().Int64(-1).Int32(3).Bytes()});
  Env().ExpectDialog("CAddUserDialog", [&](QDialog& shown) {
    auto& add = static_cast<CAddUserDialog&>(shown);
    add.UserNameEdit()->setText("dee");
    add.FullNameEdit()->setText("Dee D");
    add.PasswordEdit()->setText("pw");
    add.ConfirmEdit()->setText("pw");
    // Registered inside the handler because the message appears while the Add User dialog is still
    // open. The dialog stays up with its fields as typed, so OK can be pressed again straight
    // away.
    Env().ExpectMessageBox("An error occurred processing the user request.", 1);
    add.OkButton()->click();
    (void)Env().RunPending();
    EXPECT_TRUE(add.isVisible());
    // Takes the place of the earlier answer, so the same input now meets the other failure.
    Central().Answer(91, {92, CTestPayload().Int64(-1).Int32(1).Bytes()});
    Env().ExpectMessageBox("The user name 'dee' already exists.", 1);
    add.OkButton()->click();
    (void)Env().RunPending();
    EXPECT_TRUE(add.isVisible());
    add.reject();
  });
  Run(dialog, kCommandAddUser);
  Env().ScriptedPrompts().VerifyAllShown();
  // Neither failed attempt has added a row.
  EXPECT_EQ(dialog.List().GetRowCount(), 3);
  dialog.reject();
}

// A malformed user list leaves the list empty; a malformed group list
// keeps the groups read before the fault. Nothing is read outside the
// frame (the asan preset) and no message shows.
TEST_F(UserGroupDialogsTest, MalformedListRepliesShowNoMessage) {
  // shown is what the list must hold after the bad reply. For groups, a cut in record two leaves
  // "Readers", while a count that is too high still leaves both whole records.
  struct Case {
    const char* name;
    bool users;
    // Cut at the second record's end less one byte, or its count raised.
    bool cut;
    std::vector<std::string> shown;
  };
  const Case cases[] = {{"89 cut in a text", true, true, {}},
                        {"89 count past the payload", true, false, {}},
                        {"251 cut in a text", false, true, {"Readers"}},
                        {"251 count past the payload", false, false, {"Readers", "Writers"}}};
  CMainFrame& frame = StartLoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CListPayload users = UsersPayload({{10, "ann", 1, -1, false}, {11, "bo", 1, -1, false}});
    CListPayload groups = GroupsPayload({{1, "Readers", "", 0}, {2, "Writers", "", 0}});
    // Refers to whichever of the two lists this case spoils. The bytes are copied from it, so the
    // good list is sent unchanged.
    CListPayload& bad = c.users ? users : groups;
    std::vector<uint8_t> bytes = bad.Get();
    if (c.cut) {
      // Ends()[1] is where the second record stops. One byte less leaves the first record whole
      // and cuts the second one's last text.
      bytes.resize(bad.Ends()[1] - 1);
    } else {
      // The first byte belongs to the record count, so the reply now claims many more records than
      // the two it holds.
      bytes[0] = 50;
    }
    Central().Answer(89, {90, c.users ? bytes : users.Get()});
    Central().Answer(251, {252, c.users ? groups.Get() : bytes});
    if (c.users) {
      CManageUsersDialog dialog(&frame, &frame);
      Show(dialog);
      EXPECT_EQ(Names(dialog.List()), c.shown);
      dialog.reject();
    } else {
      CManageGroupsDialog dialog(&frame, &frame);
      Show(dialog);
      EXPECT_EQ(Names(dialog.List()), c.shown);
      dialog.reject();
    }
    // The log-in dialog has left a record, so the list need not be empty; what matters is that the
    // latest record is no message box.
    EXPECT_TRUE(Env().ScriptedPrompts().Records().empty() ||
                Env().ScriptedPrompts().Records().back().kind != EPromptKind::kMessageBox);
  }
}

// --- Manage Security Groups -----------------------------------------------------------------

TEST_F(UserGroupDialogsTest, GroupRequestsThatFailShowTheirMessages) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  CManageGroupsDialog dialog(&frame, &frame);
  Show(dialog);
  // The order is by name: "Empty" has id 2 but stands before "Readers" with id 1. Row indexes
  // further down rely on this.
  ASSERT_EQ(Names(dialog.List()), (std::vector<std::string>{"Empty", "Readers"}));
  // The line break in the description, two characters, is shown as one space, which keeps the row
  // on a single line.
  EXPECT_EQ(ToQString(dialog.FindRow(1)->GetColumnText(1)), "read only");
  // The picture depends on the group's count: "Empty" with 0 has image 1 and "Readers" with 2 has
  // image 2.
  EXPECT_EQ(dialog.FindRow(2)->m_image, 1);
  EXPECT_EQ(dialog.FindRow(1)->m_image, 2);
  EXPECT_EQ(dialog.List().GetColumnWidth(1), CManageGroupsDialog::kDescriptionWidth);
  // With no row selected, the commands that work on an existing group are off; adding one needs no
  // selection.
  for (const int command : {kCommandEditGroup, kCommandSetGroupPolicy, kCommandCopyGroup, kCommandDeleteGroup}) {
    EXPECT_FALSE(Enabled(dialog, command)) << command;
  }
  EXPECT_TRUE(Enabled(dialog, kCommandAddGroup));

  // A refused 253.
  Central().Answer(253, {254, CTestPayload().Int32(-1).Int32(2).Bytes()});
  Env().ExpectDialog("CAddGroupDialog", [&](QDialog& shown) {
    auto& add = static_cast<CAddGroupDialog&>(shown);
    add.NameEdit()->setText("Writers");
    Env().ExpectMessageBox("An error occurred processing the group request.", 1);
    add.OkButton()->click();
    (void)Env().RunPending();
    EXPECT_TRUE(add.isVisible());
    add.reject();
  });
  Run(dialog, kCommandAddGroup);

  // Copy Group: 1 names the new name, 2 the source's.
  SelectRows(dialog.List(), {1});
  ASSERT_TRUE(Enabled(dialog, kCommandCopyGroup));
  Env().ExpectDialog("CCopyGroupDialog", [&](QDialog& shown) {
    auto& copy = static_cast<CCopyGroupDialog&>(shown);
    EXPECT_FALSE(copy.OkButton()->isEnabled());
    // The blanks around the name are kept and come back in the message, so the dialog must not
    // trim what was typed.
    copy.NewNameEdit()->setText(" Taken ");
    Central().Answer(257, {258, CTestPayload().Int32(1).Bytes()});
    Env().ExpectMessageBox("The group name ' Taken ' already exists.", 1);
    copy.OkButton()->click();
    (void)Env().RunPending();
    Central().Answer(257, {258, CTestPayload().Int32(2).Bytes()});
    Env().ExpectMessageBox("An error occurred copying the group 'Readers'.", 1);
    copy.OkButton()->click();
    (void)Env().RunPending();
    EXPECT_TRUE(copy.isVisible());
    copy.reject();
  });
  Run(dialog, kCommandCopyGroup);

  // Delete Group refused: 6275 and the list as it was.
  Central().AnswerStatus(255, 0);
  Env().ExpectMessageBox("Are you sure you want to delete group 'Readers'?", 6);
  Env().ExpectMessageBox("An error occurred deleting group 'Readers'.", 1);
  Run(dialog, kCommandDeleteGroup);
  Env().ScriptedPrompts().VerifyAllShown();
  const auto& records = Env().ScriptedPrompts().Records();
  // Guards the index below: size() is unsigned, so size() - 2 would wrap round to a huge number
  // with fewer than two records.
  ASSERT_GE(records.size(), 2U);
  // The question is the last record but one, and the error that followed it the last.
  EXPECT_EQ(records[records.size() - 2].type, 276U);
  EXPECT_EQ(records.back().type, kIconError);
  EXPECT_EQ(Names(dialog.List()), (std::vector<std::string>{"Empty", "Readers"}));
  // Copy Group's text as typed.
  const auto copies = Central().GetRequests(257);
  ASSERT_EQ(copies.size(), 2U);
  // Both attempts reached the server, and the request starts with the id of the group being
  // copied, 1 for "Readers".
  EXPECT_EQ(copies[0].frame.Int32At(0), 1);
  dialog.reject();
}

// --- the pickers --------------------------------------------------------------------------------

TEST_F(UserGroupDialogsTest, SelectGroupPickerPreselectsClearsAndCancels) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  {
    CSelectGroupDialog picker(&frame, &frame);
    // Set before the dialog is shown, because the row is selected when the list has loaded.
    picker.SetSelectedGroupId(1);
    Show(picker);
    ASSERT_NE(picker.CurrentRow(), nullptr);
    EXPECT_EQ(picker.CurrentRow()->m_groupId, 1);
    EXPECT_TRUE(picker.OkButton()->isEnabled());
    EXPECT_TRUE(picker.ClearButton()->isEnabled());
    // Cancel, OK and Clear at the bottom right, Cancel right-most, 12 px
    // apart.
    const QRect cancel = picker.CancelButton()->geometry();
    const QRect clear = picker.ClearButton()->geometry();
    const QRect ok = picker.OkButton()->geometry();
    // QRect::right() is the last pixel inside the rectangle, so 1 more is taken off to get the
    // real gap: with a layout edge at 400 and a last button pixel at 387 it is 400 - 387 - 1 = 12.
    EXPECT_EQ(picker.GetLayoutRect().right - cancel.right() - 1, 12);
    EXPECT_EQ(cancel.left() - clear.right() - 1, 12);
    EXPECT_EQ(clear.left() - ok.right() - 1, 12);
    EXPECT_EQ(cancel.top(), clear.top());
    // Clear removes the selection and turns itself off, while OK stays on so that the cleared
    // state can be confirmed.
    picker.ClearButton()->click();
    EXPECT_EQ(picker.CurrentRow(), nullptr);
    EXPECT_FALSE(picker.ClearButton()->isEnabled());
    EXPECT_TRUE(picker.OkButton()->isEnabled());
    (void)SaveScreenshot(picker, "select-group-cleared");
    // A click after Clear forgets it.
    picker.List().SelectAt(0);
    picker.OnListSelectionChanged();
    // The cleared state and a selected row exclude each other, so choosing a row again must reset
    // it. Otherwise OK would return -1 in spite of the visible choice.
    EXPECT_FALSE(picker.IsCleared());
    picker.ClearButton()->click();
    picker.OkButton()->click();
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.GetSelectedGroupId(), -1);
  }
  {
    CSelectGroupDialog picker(&frame, &frame);
    picker.SetSelectedGroupId(2);
    Show(picker);
    picker.CancelButton()->click();
    EXPECT_EQ(picker.result(), QDialog::Rejected);
    // Cancel gives -1 even though group 2 was preset, the same value as a confirmed Clear. A
    // caller must look at result() to tell the two apart.
    EXPECT_EQ(picker.GetSelectedGroupId(), -1);
  }
  // An empty list: Clear and OK disabled.
  ScriptGroups({});
  CSelectGroupDialog picker(&frame, &frame);
  Show(picker);
  EXPECT_FALSE(picker.ClearButton()->isEnabled());
  EXPECT_FALSE(picker.OkButton()->isEnabled());
  picker.reject();
}

TEST_F(UserGroupDialogsTest, SelectUserPickerReturnsTheRowDoubleClicked) {
  // The first picker gets empty lists; the standard ones are scripted before the second, which
  // loads them without a new log-in.
  ScriptUsers({});
  ScriptGroups({});
  CMainFrame& frame = StartLoggedIn();
  {
    CSelectUserDialog picker(&frame, &frame);
    Show(picker);
    EXPECT_FALSE(picker.OkButton()->isEnabled());
    // A double-click on empty space does nothing.
    picker.List().OnLButtonDblClk(QPoint(40, 60));
    EXPECT_TRUE(picker.isVisible());
    const QRect cancel = picker.CancelButton()->geometry();
    const QRect ok = picker.OkButton()->geometry();
    EXPECT_EQ(picker.GetLayoutRect().right - cancel.right() - 1, 12);
    EXPECT_EQ(cancel.left() - ok.right() - 1, 12);
    picker.CancelButton()->click();
    // Here -1 means that no user was chosen.
    EXPECT_EQ(picker.GetSelectedUserId(), -1);
  }
  ScriptStandard();
  CSelectUserDialog picker(&frame, &frame);
  picker.SetSelectedUserId(11);
  Show(picker);
  ASSERT_NE(picker.CurrentRow(), nullptr);
  EXPECT_EQ(picker.CurrentRow()->m_userId, 11);
  EXPECT_TRUE(picker.OkButton()->isEnabled());
  (void)picker.List().OnActivateIndexMessage(2);
  // Activating a row accepts the picker at once, without OK.
  EXPECT_EQ(picker.result(), QDialog::Accepted);
  // Row 2 is cy with id 12. The activated row wins over the preset user 11.
  EXPECT_EQ(picker.GetSelectedUserId(), 12);
}

// --- layouts, pictures and the lock -----------------------------------------------------------

TEST_F(UserGroupDialogsTest, ToolbarLayoutsAreKeptPerDialog) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  {
    CManageUsersDialog dialog(&frame, &frame);
    Show(dialog);
    ASSERT_NE(dialog.GetToolBar(), nullptr);
    EXPECT_EQ(dialog.ToolBarPosition(), kBarPositionTop);
    // Turning the bar upright and laying out again moves it from the top to the left. The position
    // is looked up under the dialog's own key once the dialog has closed.
    dialog.GetToolBar()->setOrientation(Qt::Vertical);
    dialog.RepositionBars();
    dialog.reject();
  }
  CCoreString layout;
  EXPECT_TRUE(frame.GetAdministratorOptions().GetDialogLayout(kUsersLayoutKey, layout));
  // The user picker has not been opened yet, so nothing may be stored under its key. This shows
  // that the change above did not spill over into another dialog.
  EXPECT_FALSE(frame.GetAdministratorOptions().GetDialogLayout(kSelectUserLayoutKey, layout));
  {
    CManageUsersDialog dialog(&frame, &frame);
    Show(dialog);
    // A new dialog object shares nothing with the first but the frame's options, so the left
    // position must come from there.
    EXPECT_EQ(dialog.ToolBarPosition(), kBarPositionLeft);
    dialog.reject();
  }
  CSelectUserDialog picker(&frame, &frame);
  Show(picker);
  EXPECT_EQ(picker.ToolBarPosition(), kBarPositionTop);
  picker.reject();
  // Closing the picker stores its layout too, even though its bar was not moved.
  EXPECT_TRUE(frame.GetAdministratorOptions().GetDialogLayout(kSelectUserLayoutKey, layout));
}

TEST_F(UserGroupDialogsTest, EveryPictureCellIsDrawn) {
  for (const CThemePicture& picture : UserGroupPictureTable()) {
    SCOPED_TRACE(picture.number);
    EXPECT_EQ(picture.cellSize, 16);
    // The strip holds a picture's cells side by side, each 16 pixels wide, so cell 3 starts at x =
    // 48.
    const QImage strip = CThemePictures::Render(picture, DrawUserGroupCell);
    ASSERT_FALSE(strip.isNull());
    for (int cell = 0; cell < static_cast<int>(picture.cells.size()); ++cell) {
      // Fails for a cell that is listed in the table but for which DrawUserGroupCell draws
      // nothing.
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 16, 0, 16, 16))) << "cell " << cell;
    }
  }
}

TEST_F(UserGroupDialogsTest, TheListsOpenOnlyUnderTheEditingLock) {
  ScriptStandard();
  CMainFrame& frame = StartLoggedIn();
  // The expectations show 97 as the request for the editing lock and 98 as the one that gives it
  // back; the latter is always granted here.
  Central().AnswerStatus(98, 1);
  struct Case {
    Qt::Key key;
    const char* dialog;
  };
  for (const Case& c : {Case{Qt::Key_U, "CManageUsersDialog"}, Case{Qt::Key_G, "CManageGroupsDialog"}}) {
    SCOPED_TRACE(c.dialog);
    Central().ClearRequests();
    Central().AnswerStatus(97, 0);
    Env().ExpectMessageBox("Another administrator is currently editing user information.", 1);
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::ControlModifier);
    // Sent straight to the frame, so the shortcut works without the window having the keyboard
    // focus.
    QCoreApplication::sendEvent(&frame, &press);
    (void)Env().RunPending();
    Env().ScriptedPrompts().VerifyAllShown();
    // A lock that was refused must not be given back, since another administrator holds it.
    EXPECT_EQ(Central().CountRequests(98), 0U);
    Central().AnswerStatus(97, 1);
    bool opened = false;
    Env().ExpectDialog(c.dialog, [&](QDialog& shown) {
      opened = true;
      (void)Env().RunPending();
      shown.reject();
    });
    QCoreApplication::sendEvent(&frame, &press);
    (void)Env().RunPending();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(opened);
    // Closing the list gives the lock back exactly once. Without that, nobody could edit users
    // after the first visit.
    EXPECT_EQ(Central().CountRequests(98), 1U);
  }
}

// --- Manage Administrators ------------------------------------------------------------------------

CListPayload AdministratorsPayload(const std::vector<std::pair<std::string, bool>>& accounts) {
  CListPayload payload(CTestPayload().Int32(static_cast<int32_t>(accounts.size())).Bytes());
  for (const auto& [name, loggedIn] : accounts) {
    payload.Record(CTestPayload().Byte(loggedIn ? 1 : 0).Byte(1).Bytes(), 18, {name, ""});
  }
  return payload;
}

TEST_F(UserGroupDialogsTest, AdministratorRequestsThatFailShowTheirMessages) {
  CMainFrame& frame = StartLoggedIn();
  const CListPayload accounts = AdministratorsPayload({{"admin", true}, {"op2", false}});
  Central().Answer(58, {59, accounts.Get()});
  CManageAdministratorsDialog dialog(&frame, &frame);
  Show(dialog);
  ASSERT_EQ(dialog.Tree().topLevelItemCount(), 2);
  // The three changing requests, 55 to 57, are all refused; the test then adds, edits and deletes
  // in turn.
  Central().AnswerStatus(55, 0);
  Central().AnswerStatus(56, 0);
  Central().AnswerStatus(57, 0);
  Env().ExpectDialog("CAddAdministratorDialog", [&](QDialog& shown) {
    auto& add = static_cast<CAddAdministratorDialog&>(shown);
    add.UserNameEdit()->setText("op3");
    add.PasswordEdit()->setText("pw");
    add.ConfirmEdit()->setText("pw");
    add.OkButton()->click();
    (void)Env().RunPending();
  });
  // The handler above does not reject the dialog: OK closes it even though the request is refused,
  // unlike in Add User, where it stays open.
  Env().ExpectMessageBox("An error occurred adding administrator 'op3'.", 1);
  Run(dialog, kCommandAddAdministrator);
  (void)dialog.Tree().SelectEntry(dialog.Tree().FindAccount("op2"));
  Env().ExpectDialog("CEditAdministratorDialog", [&](QDialog& shown) {
    auto& edit = static_cast<CEditAdministratorDialog&>(shown);
    // Nothing is typed here, so OK must be available for an account that is left as it is.
    edit.OkButton()->click();
    (void)Env().RunPending();
  });
  Env().ExpectMessageBox("An error occurred changing administrator 'op2'.", 1);
  Run(dialog, kCommandEditAdministrator);
  Env().ExpectMessageBox("Are you sure you want to delete administrator 'op2'?", 6);
  Env().ExpectMessageBox("An error occurred deleting administrator 'op2'.", 1);
  Run(dialog, kCommandDeleteAdministrator);
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(LastMessageType(), kIconError);
  // None of the three refusals has changed the tree.
  EXPECT_EQ(dialog.Tree().topLevelItemCount(), 2);
  // A list cut in its second record, or one counting past its end: the
  // tree keeps what it showed, nothing is read outside the frame.
  for (const bool cutShort : {true, false}) {
    SCOPED_TRACE(cutShort ? "cut" : "count");
    // The bad list names op7 and op8 but not op2. If it replaced what the tree shows, op2 would be
    // gone and the checks below would fail.
    std::vector<uint8_t> bad = AdministratorsPayload({{"admin", true}, {"op7", false}, {"op8", false}}).Get();
    if (cutShort) {
      bad.resize(bad.size() - 2);
    } else {
      bad[0] = 50;
    }
    Central().Answer(58, {59, bad});
    dialog.Reload();
    (void)Env().RunPending();
    // Unlike the user list, which a malformed reply leaves empty, the tree is changed only by a
    // reply that reads through to its end.
    ASSERT_EQ(dialog.Tree().topLevelItemCount(), 2);
    EXPECT_NE(dialog.Tree().FindAccount("op2"), nullptr);
  }
  dialog.reject();
}

// --- Manage User Assignments ----------------------------------------------------------------------

CListPayload DatabaseUsersPayload(const std::vector<std::pair<int64_t, std::string>>& users) {
  CListPayload payload(CTestPayload().Int32(static_cast<int32_t>(users.size())).Byte(1).Byte(0).Bytes());
  for (const auto& [id, name] : users) {
    payload.Record(CTestPayload().Int64(id).Bytes(), 24, {name, ""});
  }
  return payload;
}

class UserAssignmentsTest : public UserGroupDialogsTest {
 protected:
  static QString Cell(CManageUserAssignmentsDialog& dialog, int32_t index, int32_t column) {
    CColumnViewControlEntry* row = dialog.List().GetEntry(index);
    // A missing row gives a text that fails the comparison visibly, where using the null entry
    // would crash the test.
    return row == nullptr ? QStringLiteral("<no row>") : ToQString(row->GetColumnText(column));
  }
  static CManageUserAssignmentsEntity* Row(CManageUserAssignmentsDialog& dialog, int64_t databaseUserId) {
    // Looks a row up by its database user and not by position, since the order follows the
    // displayed names. The loop ends at the first index without an entry.
    for (int32_t i = 0; CColumnViewControlEntry* entry = dialog.List().GetEntry(i); ++i) {
      auto* row = static_cast<CManageUserAssignmentsEntity*>(entry);
      if (row->m_databaseUserId == databaseUserId) {
        return row;
      }
    }
    return nullptr;
  }
  // Select User on the row of databaseUserId, picking the picker's row at
  // index.
  void Assign(CManageUserAssignmentsDialog& dialog, int64_t databaseUserId, int32_t pickerRow) {
    // The database user must be in the list: the result of Row() is used unchecked.
    SelectRows(dialog.List(), {Row(dialog, databaseUserId)->m_rowIndex});
    Env().ExpectDialog("CSelectUserDialog", [&](QDialog& shown) {
      auto& picker = static_cast<CSelectUserDialog&>(shown);
      (void)Env().RunPending();
      (void)picker.List().OnActivateIndexMessage(pickerRow);
    });
    Run(dialog, kCommandSelectAssignedUser);
  }
};

TEST_F(UserAssignmentsTest, AssignsDatabaseUsersAndSendsOnlyTheChangedRows) {
  ScriptStandard();
  Central().Answer(302, {303, DatabaseUsersPayload({{10, ""}, {40, ""}, {41, ""}, {11, "bob-db"}}).Get()});
  CMainFrame& frame = StartLoggedIn();
  // The numbers 1, 5 and 10 come back as the first three fields of request 304, which is checked
  // below.
  CManageUserAssignmentsDialog dialog(&frame, &frame, 1, 5, 10);
  Show(dialog);
  ASSERT_EQ(dialog.List().GetRowCount(), 4);
  // Sorted by database user: ann, bob-db, Unknown User 1, Unknown User 2.
  EXPECT_EQ(Cell(dialog, 0, 0), "ann");
  EXPECT_EQ(Cell(dialog, 0, 1), "ann Full");
  EXPECT_EQ(Row(dialog, 10)->m_image, 1);
  // Ids 40 and 41 have no name in the reply and match no central user, so they are numbered in the
  // order received. Id 10 has no name either but is the id of ann, whose name it takes.
  EXPECT_EQ(ToQString(Row(dialog, 40)->GetColumnText(0)), "Unknown User 1");
  EXPECT_EQ(ToQString(Row(dialog, 41)->GetColumnText(0)), "Unknown User 2");
  // Image 2 marks a database user with no central user assigned, and its second column is empty.
  EXPECT_EQ(Row(dialog, 40)->m_image, 2);
  EXPECT_EQ(ToQString(Row(dialog, 40)->GetColumnText(1)), "");
  // Nothing has been changed and no row is selected, so there is nothing to send and nothing to
  // assign.
  EXPECT_FALSE(Enabled(dialog, kCommandUpdateAssignments));
  EXPECT_FALSE(Enabled(dialog, kCommandSelectAssignedUser));

  // ann's database user given to bo (picker row 1): image 3; Unknown User
  // 1 given to cy (row 2): image 1.
  Assign(dialog, 10, 1);
  EXPECT_EQ(ToQString(Row(dialog, 10)->GetColumnText(1)), "bo Full");
  EXPECT_EQ(Row(dialog, 10)->m_image, 3);
  Assign(dialog, 40, 2);
  EXPECT_EQ(Row(dialog, 40)->m_image, 1);
  EXPECT_TRUE(dialog.IsChanged());
  ASSERT_TRUE(Enabled(dialog, kCommandUpdateAssignments));
  (void)SaveScreenshot(dialog, "assignments-unknown-user");

  // 304 refused: no message, the changes kept.
  Central().AnswerStatus(304, 0);
  Run(dialog, kCommandUpdateAssignments);
  EXPECT_TRUE(dialog.IsChanged());
  EXPECT_TRUE(Enabled(dialog, kCommandUpdateAssignments));
  EXPECT_EQ(Central().CountRequests(305), 0U);
  const auto sent = Central().GetRequests(304);
  ASSERT_EQ(sent.size(), 1U);
  // The request holds 1 at offset 0, 5 at 4, the 64-bit 10 at 8 and the number of pairs at 16.
  // From 20 on come pairs of 16 bytes, database user and then central user: 10 to 11 and 40 to 12.
  // Rows 41 and 11 were not touched and are not sent.
  EXPECT_EQ(sent[0].frame.Int32At(0), 1);
  EXPECT_EQ(sent[0].frame.Int32At(4), 5);
  EXPECT_EQ(sent[0].frame.Int64At(8), 10);
  EXPECT_EQ(sent[0].frame.Int32At(16), 2);
  EXPECT_EQ((std::vector<int64_t>{sent[0].frame.Int64At(20), sent[0].frame.Int64At(28), sent[0].frame.Int64At(36),
                                  sent[0].frame.Int64At(44)}),
            (std::vector<int64_t>{10, 11, 40, 12}));

  // 304 made, 305 refused. Regression: the data server's users were once
  // left out of date without a word.
  Central().AnswerStatus(304, 1);
  // Once 304 succeeds the dialog also asks request 100, so that needs an answer before 305 can be
  // tried.
  Central().Answer(100, {101, CTestPayload().Byte(1).Byte(0).Byte(1).Byte(0).Byte(1).Byte(0).Int32(1).Int32(0)
                                  .Text("corp").Bytes()});
  Central().AnswerStatus(305, 0);
  // Leaves only the requests of the second run to be counted, in particular the single reload by
  // 302.
  Central().ClearRequests();
  Env().ExpectMessageBox("An error occurred processing the user request.", 1);
  Run(dialog, kCommandUpdateAssignments);
  (void)Env().RunPending();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(Central().CountRequests(100), 1U);
  EXPECT_EQ(Central().CountRequests(305), 1U);
  // The assignments count as stored although 305 failed: the message tells of the failure, but the
  // rows are no longer marked as changed.
  EXPECT_FALSE(dialog.IsChanged());
  // Reloaded from 302.
  EXPECT_EQ(Central().CountRequests(302), 1U);
  dialog.reject();
}

TEST_F(UserAssignmentsTest, ClosingWithUnsentChangesAsksFirst) {
  ScriptStandard();
  Central().Answer(302, {303, DatabaseUsersPayload({{40, ""}}).Get()});
  CMainFrame& frame = StartLoggedIn();
  CManageUserAssignmentsDialog dialog(&frame, &frame, 1, 5, 10);
  Show(dialog);
  // Cancel in the picker changes nothing.
  SelectRows(dialog.List(), {0});
  Env().ExpectDialog("CSelectUserDialog", [&](QDialog& shown) {
    (void)Env().RunPending();
    static_cast<CSelectUserDialog&>(shown).CancelButton()->click();
  });
  Run(dialog, kCommandSelectAssignedUser);
  // The command alone does not mark the dialog as changed; only a user accepted in the picker
  // does.
  EXPECT_FALSE(dialog.IsChanged());
  Assign(dialog, 40, 0);
  ASSERT_TRUE(dialog.IsChanged());
  Env().ExpectMessageBox("User assignments have been made but not updated.*", 7);
  // reject() asks before closing. With the answer 7 the dialog stays open and the change is kept,
  // so the second call asks again.
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(LastMessageType(), 276U);
  Env().ExpectMessageBox("User assignments have been made but not updated.*", 6);
  dialog.reject();
  // The answer 6 lets the dialog close with the assignment still unsent.
  EXPECT_FALSE(dialog.isVisible());
  Env().ScriptedPrompts().VerifyAllShown();
}

// A malformed database user list counts as failed: no rows, no message,
// nothing read outside the frame.
TEST_F(UserAssignmentsTest, AMalformedDatabaseUserListShowsNoRows) {
  ScriptStandard();
  const CListPayload users = DatabaseUsersPayload({{10, ""}, {40, "forty"}});
  // One log-in serves both turns; each turn makes a new dialog, so no rows can be left from the
  // one before.
  CMainFrame& frame = StartLoggedIn();
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut in the second record" : "count past the payload");
    std::vector<uint8_t> bytes = users.Get();
    if (cut) {
      // The first record is still whole here, yet no row may appear: this list is taken whole or
      // not at all, while the group list keeps what it read before the fault.
      bytes.resize(users.Ends()[1] - 1);
    } else {
      bytes[0] = 50;
    }
    Central().Answer(302, {303, bytes});
    CManageUserAssignmentsDialog dialog(&frame, &frame, 1, 5, 10);
    Show(dialog);
    EXPECT_EQ(dialog.List().GetRowCount(), 0);
    dialog.reject();
  }
}

}  // namespace
