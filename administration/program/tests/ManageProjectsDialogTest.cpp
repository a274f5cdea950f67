// The Manage Projects dialog against a scripted central server.
#include "administration/program/ManageProjectsDialog.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMenu>
#include <map>
#include <mutex>

#include "AdministratorTestFixture.h"
#include "AdminScriptedSystemTest.h"
#include "administration/library/AdminDataBase.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Request and answer go in pairs: a request with code 259 is answered with 260. The other two
// codes are the dialog's two commands, which are answered with a status.
constexpr int32_t kListProjects = 259;
constexpr int32_t kListProjectsReply = 260;
constexpr int32_t kUndoAll = 275;
constexpr int32_t kCancelMerge = 276;

// The scripted server builds its project lists from m_projects at the moment it is asked. A test
// can therefore change the lists with SetProjects while the dialog is open and see the change
// after the next refresh.
class ManageProjectsDialogTest : public AdminScriptedSystemTest {
 protected:
  void SetUp() override {
    AdminScriptedSystemTest::SetUp();
    // These two answers give the upper part of the tree: connection point 1 "Point", data server 5
    // "Data" and database 10 "Alpha". The tests reach projects by the path Point, Data, Alpha.
    Central().Answer(35, {36, CPPayload({{1, true, "Point", "127.0.0.1"}})});
    Central().Answer(37, {38, DSPayload({{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}}}})});
    // Under the database: Tools (with Build below it) and Site.
    SetProjects(-1, {{100, "Tools", 1, false, false}, {102, "Site", 0, true, false}});
    // After id, name and number of children come two marks: the first enables cancelling a merge,
    // as on Site, the second undoing checkouts, as on Build. Tools has neither.
    SetProjects(100, {{101, "Build", 0, false, true}});
    // Looks up the parent's id, which the request carries at byte 8; -1 stands for the top level
    // under the database. A parent without a list gets an empty one. The lock is needed because
    // requests may be answered while the test changes the map.
    Central().AnswerBy(kListProjects, [this](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::lock_guard<std::mutex> lock(m_mutex);
      return CScriptedAnswer{kListProjectsReply, ProjectsPayload(m_projects[request.frame.Int64At(8)])};
    });
  }

  // Replaces the whole list of one parent. The dialog notices only when it next fetches that list.
  void SetProjects(int64_t parent, std::vector<CProject> projects) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_projects[parent] = std::move(projects);
  }
  // Opens the dialog by its command; action runs once its tree is built.
  void Open(const std::function<void(CManageProjectsDialog&)>& action) {
    bool opened = false;
    Env().ExpectDialog("CManageProjectsDialog", [&](QDialog& dialog) {
      opened = true;
      Run();
      action(static_cast<CManageProjectsDialog&>(dialog));
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    EXPECT_TRUE(m_frame->GetCommandTable()->Execute(kCommandManageProjects));
    Run();
    EXPECT_TRUE(opened);
  }
  void Run() {
    for (int i = 0; i < 4; ++i) {
      (void)Env().RunPending();
      Settle();
    }
  }
  // The entry reached by the texts from the root down; null when missing.
  static CSystemViewDisplayEntry* Find(CManageProjectsDialog& dialog, const std::vector<std::string>& path) {
    CSystemViewDisplay& tree = dialog.Tree();
    QTreeWidgetItem* item = nullptr;
    for (const std::string& text : path) {
      QTreeWidgetItem* next = nullptr;
      const int count = item == nullptr ? tree.topLevelItemCount() : item->childCount();
      for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = item == nullptr ? tree.topLevelItem(i) : item->child(i);
        if (child->text(0).toStdString() == text) {
          next = child;
        }
      }
      if (next == nullptr) {
        return nullptr;
      }
      item = next;
    }
    return static_cast<CSystemViewDisplayEntry*>(tree.FindEntryByItem(item));
  }
  // Selects the entry as a click does, and runs what that fetches.
  void Click(CManageProjectsDialog& dialog, const std::vector<std::string>& path) {
    CSystemViewDisplayEntry* entry = Find(dialog, path);
    ASSERT_NE(entry, nullptr) << path.back();
    (void)dialog.Tree().SelectEntry(entry);
    dialog.Tree().SetSelectedEntry(entry);
    dialog.Tree().OnEntryClicked(entry);
    Run();
  }
  // The first value is for undoing all checkouts, the second for cancelling the merge. The states
  // are recomputed first, since the table would otherwise give those of the previous selection.
  static std::pair<bool, bool> Enabled(CManageProjectsDialog& dialog) {
    CCommandTable* table = dialog.Commands();
    table->UpdateAll();
    return {table->StateOf(kCommandUndoAllCheckouts).enabled, table->StateOf(kCommandCancelMerge).enabled};
  }
  static int32_t ImageOf(CSystemViewDisplayEntry* entry) {
    int32_t image = -1;
    int32_t selected = -1;
    entry->GetImages(image, selected);
    return image;
  }
  // The enabled items of the pop-up as it shows now.
  static std::vector<int> MenuEnabled(CManageProjectsDialog& dialog) {
    // The command states are brought up to date before the menu is built from them. Each action
    // carries its command id as data, which is what the tests compare.
    dialog.Commands()->UpdateAll();
    std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(kSystemViewMenu, kManageProjectsPopup, *dialog.Commands()));
    std::vector<int> ids;
    for (QAction* action : menu->actions()) {
      if (action->isEnabled()) {
        ids.push_back(action->data().toInt());
      }
    }
    return ids;
  }

  // Guards m_projects, which the test changes and the scripted server reads.
  std::mutex m_mutex;
  std::map<int64_t, std::vector<CProject>> m_projects;
};

// A project's own marks decide which command is enabled. Tools has no mark, so both stay disabled
// although its child Build has checkouts. Leaving a marked project for the data server or
// connection point must disable them again.
TEST_F(ManageProjectsDialogTest, TheCommandsFollowTheProjectsMarks) {
  StartLoggedIn();
  Open([&](CManageProjectsDialog& dialog) {
    Click(dialog, {"Point", "Data", "Alpha"});
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, false));
    Click(dialog, {"Point", "Data", "Alpha", "Tools"});
    EXPECT_EQ(ImageOf(Find(dialog, {"Point", "Data", "Alpha", "Tools"})), kImageProject);
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, false));
    Click(dialog, {"Point", "Data", "Alpha", "Site"});
    EXPECT_EQ(ImageOf(Find(dialog, {"Point", "Data", "Alpha", "Site"})), kImageProjectHighlighted);
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, true));
    EXPECT_EQ(MenuEnabled(dialog), std::vector<int>{kCommandCancelMerge});
    Click(dialog, {"Point", "Data", "Alpha", "Tools", "Build"});
    EXPECT_EQ(ImageOf(Find(dialog, {"Point", "Data", "Alpha", "Tools", "Build"})), kImageProjectHighlighted);
    EXPECT_EQ(Enabled(dialog), std::make_pair(true, false));
    EXPECT_EQ(MenuEnabled(dialog), std::vector<int>{kCommandUndoAllCheckouts});
    SaveScreenshot(dialog, "manage-projects-marked");
    Click(dialog, {"Point", "Data"});
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, false));
    Click(dialog, {"Point"});
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, false));
  });
}

// Clicks down to Build, answers No and then Yes. Only the Yes may send the request, after which
// the tree is fetched again and opened along the former path.
TEST_F(ManageProjectsDialogTest, UndoAllCheckoutsAsksSendsAndReopensTheTreeDownToTheProject) {
  Central().AnswerStatus(kUndoAll, 1);
  StartLoggedIn();
  Open([&](CManageProjectsDialog& dialog) {
    Click(dialog, {"Point", "Data", "Alpha"});
    Click(dialog, {"Point", "Data", "Alpha", "Tools"});
    Click(dialog, {"Point", "Data", "Alpha", "Tools", "Build"});
    // No sends nothing.
    Env().ExpectMessageBox("Are you sure you want to undo all the check outs in 'Build'?", 7);
    dialog.OnUndoAllCheckouts();
    Run();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 276U);
    EXPECT_EQ(Central().CountRequests(kUndoAll), 0U);

    // Changed before the Yes, as a server would after undoing the checkouts. The mark can vanish
    // only if the dialog really fetches the list again.
    SetProjects(100, {{101, "Build", 0, false, false}});
    Env().ExpectMessageBox("Are you sure you want to undo all the check outs in 'Build'?", 6);
    dialog.OnUndoAllCheckouts();
    Run();
    Env().ScriptedPrompts().VerifyAllShown();
    // The request is handled apart from the test, so its arrival is waited for before it is read.
    ASSERT_TRUE(Central().WaitForRequests(kUndoAll, 1));
    const CTestReply sent = Central().GetRequests(kUndoAll).at(0).frame;
    // The ids follow the tree from SetUp: connection point 1, data server 5 and, at byte 16,
    // project 101, which is Build.
    EXPECT_EQ(sent.Int32At(0), 1);
    EXPECT_EQ(sent.Int32At(4), 5);
    EXPECT_EQ(sent.Int64At(16), 101);
    // Rebuilt, opened down to the same project, its mark gone.
    CSystemViewDisplayEntry* build = Find(dialog, {"Point", "Data", "Alpha", "Tools", "Build"});
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(dialog.Tree().GetSelectedSystemEntry(), build);
    EXPECT_EQ(ImageOf(build), kImageProject);
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, false));
  });
}

// Status 0 means refused, where the test above answers 1 for success. The dialog reports the error
// and refreshes all the same, since the state on the server may differ from what the tree shows.
TEST_F(ManageProjectsDialogTest, ARefusedCancelSaysSoAndStillRefreshesKeepingThePlace) {
  Central().AnswerStatus(kCancelMerge, 0);
  StartLoggedIn();
  Open([&](CManageProjectsDialog& dialog) {
    Click(dialog, {"Point", "Data", "Alpha"});
    Click(dialog, {"Point", "Data", "Alpha", "Site"});
    // Request 35 fetches the connection points, the root of the tree. A higher count afterwards
    // shows that the whole tree was rebuilt and not just the project's level.
    const size_t fetches = Central().CountRequests(35);
    Env().ExpectMessageBox("Are you sure you want to cancel the active merge in 'Site'?", 6);
    Env().ExpectMessageBox("An error occurred cancelling the merge for Site.", 1);
    dialog.OnCancelMerge();
    Run();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
    EXPECT_GT(Central().CountRequests(35), fetches);
    CSystemViewDisplayEntry* site = Find(dialog, {"Point", "Data", "Alpha", "Site"});
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(dialog.Tree().GetSelectedSystemEntry(), site);
    // The scripted list still has the merge mark on Site, so the command must be available for
    // another try.
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, true));
  });
}

// The former path was Tools, then Build, but Tools no longer exists. Reopening has to pass over
// the missing step and look for Build at the level it has reached, where it now lies directly
// under Alpha.
TEST_F(ManageProjectsDialogTest, F5RefreshesAndAProjectGoneOnTheWayStopsNothing) {
  StartLoggedIn();
  Open([&](CManageProjectsDialog& dialog) {
    Click(dialog, {"Point", "Data", "Alpha"});
    Click(dialog, {"Point", "Data", "Alpha", "Tools"});
    Click(dialog, {"Point", "Data", "Alpha", "Tools", "Build"});
    // Tools went; Build now lies at the top.
    SetProjects(-1, {{101, "Build", 0, false, true}, {102, "Site", 0, true, false}});
    const size_t fetches = Central().CountRequests(35);
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // The key event is handed straight to the tree's handler, so the test does not depend on which
    // widget has the focus.
    dialog.Tree().OnKeyDown(f5);
    Run();
    EXPECT_GT(Central().CountRequests(35), fetches);
    CSystemViewDisplayEntry* build = Find(dialog, {"Point", "Data", "Alpha", "Build"});
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(dialog.Tree().GetSelectedSystemEntry(), build);
    EXPECT_EQ(Enabled(dialog), std::make_pair(true, false));
  });
}

TEST_F(ManageProjectsDialogTest, AProjectListWhoseTextRunsPastItsEndLeavesTheEntryWithoutChildren) {
  // Starts from a well-formed list with one project, so the changed length is the only thing wrong
  // with it.
  std::vector<uint8_t> cut = ProjectsPayload({{100, "Tools", 0, false, false}});
  // The name's length reaches past the payload.
  cut[6 + 18] = 200;
  // Takes the place of the answer set up in SetUp for this request, and must do so before the
  // login and the first fetch.
  Central().Answer(kListProjects, {kListProjectsReply, cut});
  StartLoggedIn();
  Open([&](CManageProjectsDialog& dialog) {
    Click(dialog, {"Point", "Data", "Alpha"});
    CSystemViewDisplayEntry* alpha = Find(dialog, {"Point", "Data", "Alpha"});
    ASSERT_NE(alpha, nullptr);
    // A list that cannot be read to its end must add no entry at all, not even a partly read one.
    // The database entry itself stays in the tree and can still be selected.
    EXPECT_EQ(alpha->GetItemHandle()->childCount(), 0);
    EXPECT_EQ(Enabled(dialog), std::make_pair(false, false));
  });
}

}  // namespace
