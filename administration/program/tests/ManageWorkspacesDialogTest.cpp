// The Manage Workspaces dialog against a scripted central server.
#include "administration/program/ManageWorkspacesDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <map>
#include <mutex>

#include "AdministratorTestFixture.h"
#include "AdminScriptedSystemTest.h"
#include "dataserver/rights/UserRightsManager.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// The numbers here are message types: a request constant is what the script answers, its Reply
// constant the type it answers with. kReaders and kFailing are group ids instead, and must match
// the ids in the user and group lists that SetUp scripts.
constexpr int32_t kGroupRights = 261;
constexpr int32_t kGroupRightsReply = 262;
constexpr int32_t kListWorkspaces = 277;
constexpr int32_t kListWorkspacesReply = 278;
constexpr int32_t kMove = 279;
constexpr int32_t kReassign = 296;
constexpr int32_t kReaders = 3;
constexpr int32_t kFailing = 7;

// Builds the successful answer to a rights request: a byte of 1, five zero bytes, the length of
// the packed rights, then the packed bytes themselves. The length has to match what follows, so it
// is taken from Pack and not written by hand.
std::vector<uint8_t> RightsPayload(const CUserRightsManager& rights) {
  std::unique_ptr<uint8_t[]> packed;
  int32_t length = 0;
  EXPECT_TRUE(rights.Pack(&packed, &length));
  std::vector<uint8_t> payload = CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(length).Bytes();
  payload.insert(payload.end(), packed.get(), packed.get() + length);
  return payload;
}

// Logs in against scripted answers and drives the dialog through its lists, tree and command
// table. SetUp scripts the answers and StartLoggedIn comes later, so a test that needs other
// answers or workspaces sets them before logging in. The workspace lists live in m_workspaces,
// which both the list answer and SetWorkspaces reach under m_mutex.
class ManageWorkspacesDialogTest : public AdminScriptedSystemTest {
 protected:
  // The fixture world is small: ann (1) owns a workspace on each of the two data servers, inactive
  // carl (4) owns one on server 5, and user 99, who is not in the user list, owns "ghost" on
  // server 6. bob is in Readers, dave in Failing, and ann, carl and eve have -1 for a group.
  void SetUp() override {
    AdminScriptedSystemTest::SetUp();
    Central().Answer(35, {36, CPPayload({{1, true, "Point", "127.0.0.1"}})});
    Central().Answer(37, {38, DSPayload({{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}}},
                                         {6, true, "127.0.0.1", "Other Data", {{20, "Beta", true, 0}}}})});
    Central().Answer(89, {90, UsersPayload({{1, "ann", 1, -1, false},
                                            {2, "bob", 1, kReaders, false},
                                            {4, "carl", 1, -1, false, false},
                                            {5, "dave", 1, kFailing, false},
                                            {8, "eve", 1, -1, false}})
                                  .Get()});
    Central().Answer(251, {252, GroupsPayload({{kReaders, "Readers", "", 1}, {kFailing, "Failing", "", 1}}).Get()});
    // Readers may only read Alpha; Failing's rights cannot be fetched.
    CUserRightsManager readers;
    // Rights are set for database 10, Alpha, and for no other. Beta, database 20, keeps the
    // default, which is why bob may take ann-beta but not ann-alpha in the move test.
    EXPECT_TRUE(readers.SetDatabaseRights(10, 2));
    const std::vector<uint8_t> readersRights = RightsPayload(readers);
    // The packed rights are captured by copy because the answer is given long after SetUp has
    // returned. The group id is read from the start of the request.
    Central().AnswerBy(kGroupRights, [readersRights](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      if (request.frame.Int32At(0) == kReaders) {
        return CScriptedAnswer{kGroupRightsReply, readersRights};
      }
      // Any group but Readers gets an answer of another type than kGroupRightsReply, so the dialog
      // ends up with no rights for Failing.
      return CScriptedAnswer{7, CTestPayload().Byte(0).Bytes()};
    });
    SetWorkspaces(5, {{50, 500, 1, "ann-alpha"}, {51, 501, 4, "carl-alpha"}});
    SetWorkspaces(6, {{60, 600, 1, "ann-beta"}, {61, 601, 99, "ghost"}});
    // The list is looked up when the request arrives, so a later SetWorkspaces takes effect
    // without scripting the answer again. The data server's id stands at offset 4 of the request;
    // a server without an entry gets an empty list.
    Central().AnswerBy(kListWorkspaces, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> lock(m_mutex);
      return CScriptedAnswer{kListWorkspacesReply, WorkspacesPayload(m_workspaces[request.frame.Int32At(4)])};
    });
    Central().AnswerStatus(kMove, 1);
    Central().AnswerStatus(kReassign, 1);
  }

  // Replaces the whole list of one data server; an empty vector leaves it with no workspaces.
  void SetWorkspaces(int32_t ds, std::vector<CWorkspace> workspaces) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workspaces[ds] = std::move(workspaces);
  }
  // Opens the dialog through the frame's command and runs the action while it is up. The
  // expectation is set before Execute, because the dialog is handled from within the command. The
  // opened flag makes the test fail if the command never showed the dialog, since the checks in
  // the action would then be skipped silently.
  void Open(const std::function<void(CManageWorkspacesDialog&)>& action) {
    bool opened = false;
    Env().ExpectDialog("CManageWorkspacesDialog", [&](QDialog& dialog) {
      opened = true;
      Run();
      action(static_cast<CManageWorkspacesDialog&>(dialog));
      // An action may have closed the dialog itself. One still visible is rejected so that it does
      // not stay open past the helper.
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    EXPECT_TRUE(m_frame->GetCommandTable()->Execute(kCommandManageWorkspaces));
    Run();
    EXPECT_TRUE(opened);
  }
  // Handling one reply can queue further work, so a single pass is not enough. Four is a fixed
  // number of rounds and not a wait for idleness: a longer chain of requests needs an explicit
  // wait, as the WaitForRequests in the move test.
  void Run() {
    for (int i = 0; i < 4; ++i) {
      (void)Env().RunPending();
      Settle();
    }
  }
  static std::vector<std::string> Items(QComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) {
      items.push_back(list->itemText(i).toStdString());
    }
    return items;
  }
  // A missing text ends this helper but not the calling test, which goes on with the old choice.
  // Run lets the dialog react to the new choice before the caller looks at it.
  void Choose(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    Run();
  }
  // The workspace entry of that name; null when it is not shown.
  static CManageWorkspacesDisplayEntry* Workspace(CManageWorkspacesDialog& dialog, const std::string& name) {
    // Walks the tree at all depths and compares the first column. The cast is unchecked, so pass
    // workspace names and not those of servers or databases. Look the entry up again after a
    // choice or a move instead of keeping the pointer.
    CManageWorkspacesDisplay& tree = dialog.Tree();
    for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it) {
      if ((*it)->text(0).toStdString() == name) {
        return static_cast<CManageWorkspacesDisplayEntry*>(tree.FindEntryByItem(*it));
      }
    }
    return nullptr;
  }
  // The enabled state is worked out by UpdateAll; without that call StateOf would report the state
  // from before the latest click or choice.
  static bool MoveEnabled(CManageWorkspacesDialog& dialog) {
    dialog.Commands()->UpdateAll();
    return dialog.Commands()->StateOf(kCommandMoveWorkspace).enabled;
  }
  static std::string Count(CManageWorkspacesDialog& dialog) { return dialog.CountLabel()->text().toStdString(); }

  std::mutex m_mutex;
  std::map<int32_t, std::vector<CWorkspace>> m_workspaces;
};

TEST_F(ManageWorkspacesDialogTest, TheListsAndTheTreeShowWhoHoldsWhat) {
  StartLoggedIn();
  Open([&](CManageWorkspacesDialog& dialog) {
    // The from-list names owners of workspaces, so bob, dave and eve are missing, while carl and
    // the unknown user 99 appear as inactive. The to-list names active users, whether or not they
    // may write: bob and dave are offered and are held back later by the move command.
    EXPECT_EQ(Items(dialog.FromList()),
              (std::vector<std::string>{"ann", "carl (Inactive)", "Unknown User (Inactive)"}));
    EXPECT_EQ(Items(dialog.ToList()), (std::vector<std::string>{"ann", "bob", "dave", "eve"}));
    EXPECT_EQ(dialog.FromList()->currentText(), "ann");
    ASSERT_NE(Workspace(dialog, "ann-alpha"), nullptr);
    ASSERT_NE(Workspace(dialog, "ann-beta"), nullptr);
    EXPECT_EQ(Workspace(dialog, "carl-alpha"), nullptr);
    EXPECT_TRUE(Workspace(dialog, "ann-alpha")->IsChecked());
    EXPECT_EQ(dialog.Tree().topLevelItemCount(), 1);
    EXPECT_EQ(dialog.Tree().topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(Count(dialog), "Workspaces: 2 of 2 selected");
    SaveScreenshot(dialog, "manage-workspaces-checked");

    // A click toggles; a right click on a database checks what is below.
    dialog.Tree().OnEntryClicked(Workspace(dialog, "ann-alpha"));
    EXPECT_FALSE(Workspace(dialog, "ann-alpha")->IsChecked());
    EXPECT_EQ(Count(dialog), "Workspaces: 1 of 2 selected");
    // The parent is taken from the workspace entry, so the test needs no lookup for databases. The
    // click has just unchecked ann-alpha, and the right click must check it again, taking the
    // count from 1 back to 2.
    CBaseTreeControlEntry* alpha = Workspace(dialog, "ann-alpha")->GetParent();
    Env().ExpectMenu(0, {{kCommandMoveWorkspace, "&Move Workspace"},
                         {kCommandSelectAllWorkspaces, "&Select All"},
                         {kCommandUnselectAllWorkspaces, "&Unselect All"},
                         {kCommandExpandAllWorkspaces, "&Expand All"},
                         {kCommandCollapseAllWorkspaces, "&Collapse All"}});
    dialog.Tree().OnEntryRightClicked(alpha, QPoint(10, 10));
    EXPECT_TRUE(Workspace(dialog, "ann-alpha")->IsChecked());
    EXPECT_EQ(Count(dialog), "Workspaces: 2 of 2 selected");

    CCommandTable& commands = *dialog.Commands();
    // With 2 of 2 checked there is nothing left to select, so Select All is off; after Unselect
    // All the two commands swap.
    commands.UpdateAll();
    EXPECT_FALSE(commands.StateOf(kCommandSelectAllWorkspaces).enabled);
    EXPECT_TRUE(commands.StateOf(kCommandUnselectAllWorkspaces).enabled);
    EXPECT_TRUE(commands.Execute(kCommandUnselectAllWorkspaces));
    EXPECT_EQ(Count(dialog), "Workspaces: 0 of 2 selected");
    commands.UpdateAll();
    EXPECT_TRUE(commands.StateOf(kCommandSelectAllWorkspaces).enabled);
    EXPECT_FALSE(commands.StateOf(kCommandUnselectAllWorkspaces).enabled);
    EXPECT_TRUE(commands.StateOf(kCommandExpandAllWorkspaces).enabled);

    // Another from-user shows that user's workspaces, all checked.
    Choose(dialog.FromList(), "Unknown User (Inactive)");
    ASSERT_NE(Workspace(dialog, "ghost"), nullptr);
    EXPECT_EQ(Count(dialog), "Workspaces: 1 of 1 selected");
  });
}

TEST_F(ManageWorkspacesDialogTest, MoveNeedsADifferentTargetThatMayWrite) {
  StartLoggedIn();
  Open([&](CManageWorkspacesDialog& dialog) {
    struct CCase {
      const char* to;
      bool alphaChecked;
      bool betaChecked;
      bool enabled;
    };
    // Regression: a target whose group's rights could not be fetched was let
    // through.
    for (const CCase& c : {CCase{"eve", false, false, false}, CCase{"ann", true, true, false},
                           CCase{"bob", true, true, false}, CCase{"bob", false, true, true},
                           CCase{"eve", true, true, true}, CCase{"dave", true, true, false}}) {
      SCOPED_TRACE(std::string(c.to) + (c.alphaChecked ? " alpha" : "") + (c.betaChecked ? " beta" : ""));
      Choose(dialog.ToList(), c.to);
      // Both boxes are set in each case, since the checks of the case before would otherwise carry
      // over.
      dialog.Tree().SetChecked(Workspace(dialog, "ann-alpha"), c.alphaChecked);
      dialog.Tree().SetChecked(Workspace(dialog, "ann-beta"), c.betaChecked);
      EXPECT_EQ(MoveEnabled(dialog), c.enabled);
    }
    // The rights of a group are fetched once, not at every update.
    EXPECT_EQ(Central().CountRequests(kGroupRights), 2U);
    Choose(dialog.ToList(), "bob");
    for (int i = 0; i < 3; ++i) {
      (void)MoveEnabled(dialog);
    }
    EXPECT_EQ(Central().CountRequests(kGroupRights), 2U);
  });
}

TEST_F(ManageWorkspacesDialogTest, MovingEveryWorkspaceTakesTheUserOffTheFromList) {
  StartLoggedIn();
  Open([&](CManageWorkspacesDialog& dialog) {
    Choose(dialog.ToList(), "eve");
    ASSERT_TRUE(MoveEnabled(dialog));
    EXPECT_TRUE(dialog.Commands()->Execute(kCommandMoveWorkspace));
    Run();
    // A move takes two steps per workspace: the move itself, then the reassignment to the new
    // owner. Two reassignments therefore mean that both of ann's workspaces are through.
    ASSERT_TRUE(Central().WaitForRequests(kReassign, 2));
    // The first move names data server 5 at offset 4, workspace 50 at offset 16 and the new owner,
    // eve (8), at offset 24.
    const CTestReply first = Central().GetRequests(kMove).at(0).frame;
    EXPECT_EQ(first.Int32At(0), 1);
    EXPECT_EQ(first.Int32At(4), 5);
    EXPECT_EQ(first.Int64At(16), 50);
    EXPECT_EQ(first.Int64At(24), 8);
    // The scripted lists still give ann as the owner, so the new state comes from the dialog's own
    // records and not from a fresh fetch. ann has nothing left and drops out, eve joins in name
    // order, and the choice falls to the first name.
    EXPECT_EQ(Items(dialog.FromList()),
              (std::vector<std::string>{"carl (Inactive)", "eve", "Unknown User (Inactive)"}));
    EXPECT_EQ(dialog.FromList()->currentText(), "carl (Inactive)");
    Choose(dialog.FromList(), "eve");
    EXPECT_NE(Workspace(dialog, "ann-alpha"), nullptr);
    EXPECT_NE(Workspace(dialog, "ann-beta"), nullptr);
  });
}

// Regression: a workspace the data server moved but whose new owner the
// central server refused looked moved without a word.
TEST_F(ManageWorkspacesDialogTest, AMovedWorkspaceWithoutItsNewOwnersRightsIsReportedOnce) {
  Central().AnswerStatus(kReassign, 0);
  StartLoggedIn();
  Open([&](CManageWorkspacesDialog& dialog) {
    Choose(dialog.ToList(), "eve");
    // Both reassignments are refused, yet one box is scripted: the failure is told once for the
    // whole command and not per workspace.
    Env().ExpectMessageBox("An error occurred processing the user request.", 1);
    EXPECT_TRUE(dialog.Commands()->Execute(kCommandMoveWorkspace));
    Run();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
    // The data server did move the workspace, so it is listed under eve despite the message.
    Choose(dialog.FromList(), "eve");
    EXPECT_NE(Workspace(dialog, "ann-alpha"), nullptr);
  });
}

TEST_F(ManageWorkspacesDialogTest, ARefusedMoveLeavesTheWorkspaceWithoutAMessage) {
  Central().AnswerStatus(kMove, 0);
  StartLoggedIn();
  Open([&](CManageWorkspacesDialog& dialog) {
    Choose(dialog.ToList(), "eve");
    // Earlier prompts are counted first, so the comparison covers just what the move itself shows.
    const size_t shown = Env().ScriptedPrompts().Records().size();
    EXPECT_TRUE(dialog.Commands()->Execute(kCommandMoveWorkspace));
    Run();
    EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown);
    // A refused move must stop before the second step; otherwise the central server would record
    // an owner that the data server does not have.
    EXPECT_EQ(Central().CountRequests(kReassign), 0U);
    EXPECT_EQ(dialog.FromList()->currentText(), "ann");
    ASSERT_NE(Workspace(dialog, "ann-alpha"), nullptr);
    // The workspace stays with ann but loses its check, which marks it as handled by the command.
    EXPECT_FALSE(Workspace(dialog, "ann-alpha")->IsChecked());
  });
}

TEST_F(ManageWorkspacesDialogTest, NothingToManageSaysSoAndCloses) {
  SetWorkspaces(5, {});
  SetWorkspaces(6, {});
  StartLoggedIn();
  bool closed = false;
  // Open is not used here because the dialog closes itself while its lists arrive. The reject is
  // there so that a dialog which wrongly stays up fails the test instead of blocking it.
  Env().ExpectDialog("CManageWorkspacesDialog", [&](QDialog& dialog) {
    Run();
    closed = !dialog.isVisible();
    if (!closed) {
      dialog.reject();
    }
  });
  Env().ExpectMessageBox("There are no workspaces to manage.", 1);
  EXPECT_TRUE(m_frame->GetCommandTable()->Execute(kCommandManageWorkspaces));
  Run();
  EXPECT_TRUE(closed);
  Env().ScriptedPrompts().VerifyAllShown();
  const auto& records = Env().ScriptedPrompts().Records();
  // The message is found by its text, so other prompts recorded before or after it do not matter.
  const auto message = std::find_if(records.begin(), records.end(),
                                    [](const CPromptRecord& r) { return r.text == "There are no workspaces to manage."; });
  ASSERT_NE(message, records.end());
  EXPECT_EQ(message->type, 16U);
}

TEST_F(ManageWorkspacesDialogTest, AWorkspaceListCountingPastItsPayloadKeepsTheWorkspacesBeforeTheFault) {
  std::vector<uint8_t> cut = WorkspacesPayload({{50, 500, 1, "ann-alpha"}});
  // The list now announces 3 workspaces while the payload still holds 1. ann-alpha, read before
  // the data runs out, must be kept.
  cut[2] = 3;
  Central().AnswerBy(kListWorkspaces, [cut, this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    if (request.frame.Int32At(4) == 5) {
      return CScriptedAnswer{kListWorkspacesReply, cut};
    }
    // The other data server still answers in full, which shows that a damaged list from one server
    // does not cost the workspaces of the next: one from each makes 2 of 2.
    std::lock_guard<std::mutex> lock(m_mutex);
    return CScriptedAnswer{kListWorkspacesReply, WorkspacesPayload(m_workspaces[6])};
  });
  StartLoggedIn();
  Open([&](CManageWorkspacesDialog& dialog) {
    EXPECT_NE(Workspace(dialog, "ann-alpha"), nullptr);
    EXPECT_NE(Workspace(dialog, "ann-beta"), nullptr);
    EXPECT_EQ(Count(dialog), "Workspaces: 2 of 2 selected");
  });
}

}  // namespace
