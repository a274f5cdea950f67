// The security policy dialog against a scripted central server: one
// connection point server "Point" (1) with data server "Data" (5) holding
// "Alpha" (10) and "Beta" (11); Alpha's projects B (100, holding C 102 and
// E 103) and D (101).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <map>
#include <string>
#include <vector>

#include "AdministratorTestFixture.h"
#include "administration/library/AdminDataBase.h"
#include "administration/program/SetPolicyDialog.h"
#include "administration/program/UserGroupCommands.h"
#include "dataserver/rights/UserRightsManager.h"
#include "platform/gui/CommandTable.h"
#include "support/AdminListPayload.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// The server script and the checks share these ids. C and E lie below B, so a test reaches them
// only after B's children are loaded.
constexpr int64_t kAlpha = 10;
constexpr int64_t kB = 100;
constexpr int64_t kD = 101;
constexpr int64_t kC = 102;
constexpr int64_t kE = 103;

// children is the count sent to the dialog with the project, so it must agree with the list stored
// under its id: 2 for B, which holds C and E.
struct CProject {
  int64_t id;
  std::string name;
  int32_t children;
};

// Children of each parent project of Alpha (-1: the top level).
const std::map<int64_t, std::vector<CProject>>& AlphaProjects() {
  // The leaves have empty lists of their own, so they are known parents without children.
  static const std::map<int64_t, std::vector<CProject>> projects = {
      {-1, {{kB, "B", 2}, {kD, "D", 0}}}, {kB, {{kC, "C", 0}, {kE, "E", 0}}}, {kC, {}}, {kD, {}}, {kE, {}}};
  return projects;
}

// Builds a project list answer: two bytes, the count, then one record per project with its fixed
// part and its name. An empty list gives just the head with count 0.
std::vector<uint8_t> ProjectsPayload(const std::vector<CProject>& projects) {
  CListPayload payload(CTestPayload().Byte(1).Byte(0).Int32(static_cast<int32_t>(projects.size())).Bytes());
  for (const CProject& project : projects) {
    payload.Record(CTestPayload().Int64(project.id).Int32(project.children).Int32(0).Byte(0).Byte(0).Bytes(), 26,
                   {project.name});
  }
  return payload.Get();
}

// A count followed by that many Int64 ids. For C and E this is 2, 102, 103, which takes 4 + 16 =
// 20 bytes.
std::vector<uint8_t> IdsPayload(const std::vector<int64_t>& ids) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(ids.size()));
  for (const int64_t id : ids) {
    payload.Int64(id);
  }
  return payload.Bytes();
}

// Fixture for the policy dialog. SetUp scripts the server, StartLoggedIn brings up the main frame,
// and Open shows a dialog on it. The helpers then select tree entries, press rights buttons and
// read the matrix the dialog holds.
class SetPolicyDialogTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    CTestPayload points;
    points.Int32(1).Int32(1).Byte(1).Byte(0).Text("Point").Text("").Text("127.0.0.1");
    // The answers are scripted before the frame starts, because the login already asks for the
    // server lists.
    Central().Answer(35, {36, points.Bytes()});
    CTestPayload data;
    data.Int32(1).Byte(1).Byte(0).Int32(5).Int32(2).Int32(8107).Text("127.0.0.1").Text("Data").Text("");
    // The two databases follow directly on the record of their data server, in the same payload.
    for (const auto& [id, name] : {std::pair<int64_t, const char*>{kAlpha, "Alpha"}, {11, "Beta"}}) {
      data.Int64(id).Byte(1).Byte(0).Int32(0).Text(name).Text("").Text("/f");
    }
    Central().Answer(37, {38, data.Bytes()});
    Central().AnswerBy(259, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      // The database id goes in the frame's header, the parent at +8.
      const auto found = AlphaProjects().find(request.frame.Int64At(8));
      // Without the check of the database id, Beta's top level (parent -1) would be found in the
      // map too and show B and D. Beta and unknown parents get an empty list.
      const bool alpha = request.frame.DatabaseId() == kAlpha && found != AlphaProjects().end();
      return CScriptedAnswer{260, ProjectsPayload(alpha ? found->second : std::vector<CProject>{})};
    });
    // Returns just the ids of a parent's direct children. An unknown parent gives a count of 0,
    // not a refusal.
    Central().AnswerBy(284, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      std::vector<int64_t> ids;
      const auto found = AlphaProjects().find(request.frame.Int64At(8));
      if (found != AlphaProjects().end()) {
        for (const CProject& project : found->second) {
          ids.push_back(project.id);
        }
      }
      return CScriptedAnswer{285, IdsPayload(ids)};
    });
    // Never edited: no rights follow; flags 1 0 1 0 1.
    Central().Answer(261, {262, CTestPayload().Byte(0).Byte(1).Byte(0).Byte(1).Byte(0).Byte(1).Bytes()});
    // The policy's walk finds no user of the group.
    Central().Answer(89, {90, CTestPayload().Int32(0).Bytes()});
    // Id 7 is expected at the start of the request that sets the policy, and the name appears in
    // the title and the error message.
    m_group.groupId = 7;
    m_group.name = "Readers";
  }

  CMainFrame& StartLoggedIn() {
    WriteAddress(CentralAddress());
    // The login dialog opens during Start, so its handler is registered first.
    Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
    CMainFrame& frame = Start();
    Settle();
    (void)Env().RunPending();
    Settle();
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(frame.IsConnected());
    return frame;
  }
  // The dialog is shown without running its own event loop, so the test can drive it step by step.
  // The caller owns it, while it keeps working on the fixture's group.
  std::unique_ptr<CSetPolicyDialog> Open(CMainFrame& frame) {
    auto dialog = std::make_unique<CSetPolicyDialog>(&frame, &frame, &m_group);
    dialog->show();
    Settle();
    // Several rounds are run because handling one answer can send the next request.
    for (int i = 0; i < 3; ++i) {
      (void)Env().RunPending();
      Settle();
    }
    return dialog;
  }
  static void Drain() {
    for (int i = 0; i < 3; ++i) {
      (void)TestGuiEnvironment().RunPending();
      Settle();
    }
  }

  // Selects the entry, loading its projects.
  static void Select(CSetPolicyDialog& dialog, CSystemViewDisplayEntry* entry) {
    // A missing entry fails the test here instead of being dereferenced. The ASSERT leaves only
    // Select, so the caller continues.
    ASSERT_NE(entry, nullptr);
    dialog.Tree().setCurrentItem(entry->GetItemHandle());
    Drain();
  }
  static CSystemViewDisplayEntry* Alpha(CSetPolicyDialog& dialog) {
    return dialog.Tree().FindDatabaseEntry(1, 5, kAlpha);
  }
  // The project of id below Alpha, its parents selected (and so loaded)
  // on the way.
  static CSystemViewDisplayEntry* Project(CSetPolicyDialog& dialog, int64_t id) {
    // Selecting an entry loads one level below it. B and D are found once Alpha is loaded, C and E
    // only after B has been selected as well. The selection ends on the parent, not on the project
    // returned, so callers select the result themselves.
    CSystemViewDisplayEntry* alpha = Alpha(dialog);
    Select(dialog, alpha);
    if (id == kB || id == kD) {
      return alpha->FindChildProject(id);
    }
    CSystemViewDisplayEntry* b = alpha->FindChildProject(kB);
    Select(dialog, b);
    return b != nullptr ? b->FindChildProject(id) : nullptr;
  }
  // The value is the index of the rights button: 0 Full, 1 Read/Write, 2 Read Only, 3 None. The
  // buttons act on the selected entry, so the selection comes first.
  static void Choose(CSetPolicyDialog& dialog, int64_t project, int32_t value) {
    Select(dialog, project == kAlpha ? Alpha(dialog) : Project(dialog, project));
    dialog.RightsButton(value)->click();
  }
  // Reads the value stored for the entry itself, not what it takes over from above. 0 means Full
  // and is also what an entry gives once it was reset. The matrix is asked, not the tree, so the
  // project need not be loaded.
  static int32_t Own(CSetPolicyDialog& dialog, int64_t project) {
    return project == kAlpha ? dialog.Rights().GetDatabaseRights(kAlpha)
                             : dialog.Rights().GetProjectRights(kAlpha, project);
  }

  CAdminDataGroup m_group;
};

TEST_F(SetPolicyDialogTest, AGroupNeverEditedIsFullEverywhere) {
  CMainFrame& frame = StartLoggedIn();
  auto dialog = Open(frame);
  EXPECT_EQ(dialog->windowTitle(), "Set Policy For Readers");
  ASSERT_TRUE(dialog->IsRightsFetched());
  // The five flags of the scripted answer 262, in its order.
  const bool flags[] = {true, false, true, false, true};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(dialog->PolicyBox(i)->isChecked(), flags[i]) << i;
  }
  // No entry has a value of its own, so each one shows Full and none is marked.
  for (const int64_t id : {kAlpha, kB, kD, kC, kE}) {
    SCOPED_TRACE(id);
    CSystemViewDisplayEntry* entry = id == kAlpha ? Alpha(*dialog) : Project(*dialog, id);
    Select(*dialog, entry);
    EXPECT_TRUE(dialog->RightsButton(0)->isChecked());
    EXPECT_TRUE(dialog->RightsButton(0)->isEnabled());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->GetData().marked);
  }
  // A server shows no rights.
  Select(*dialog, dialog->Tree().FindDataServerEntry(1, 5));
  EXPECT_FALSE(dialog->RightsButton(0)->isEnabled());
  dialog->reject();
}

TEST_F(SetPolicyDialogTest, RightsChangesRelaxTheAncestorsAndResetsClearThem) {
  CMainFrame& frame = StartLoggedIn();
  struct Step {
    int64_t project;
    int32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Own values after the steps: Alpha, B, C.
    std::array<int32_t, 3> own;
  };
  // A lower value is a wider right. Widening a project lowers any ancestor that is narrower: with
  // Alpha 3, choosing B 2 brings Alpha to 2, and choosing C 1 then brings both to 1. Ancestors
  // that are already wider stay, as Alpha 0 does above B 2 and C 1. None widens nothing, so C 3
  // leaves Alpha and B at 1.
  const Case cases[] = {
      {"database Read Only", {{kAlpha, 2}}, {2, 0, 0}},
      {"Full below Read Only", {{kAlpha, 2}, {kB, 2}, {kC, 0}}, {0, 0, 0}},
      {"Read/Write below Read Only and None", {{kAlpha, 3}, {kB, 2}, {kC, 1}}, {1, 1, 1}},
      {"Read/Write below a Full database", {{kB, 2}, {kC, 1}}, {0, 1, 1}},
      {"Read Only below None", {{kB, 3}, {kC, 2}}, {0, 2, 2}},
      {"None changes no ancestor", {{kAlpha, 2}, {kB, 1}, {kC, 3}}, {1, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog fetches the rights again, and the previous one was rejected, so no case sees
    // the steps of another.
    auto dialog = Open(frame);
    for (const Step& step : c.steps) {
      Choose(*dialog, step.project, step.value);
    }
    EXPECT_EQ(Own(*dialog, kAlpha), c.own[0]);
    EXPECT_EQ(Own(*dialog, kB), c.own[1]);
    EXPECT_EQ(Own(*dialog, kC), c.own[2]);
    // Marks follow the own values; effective rights show on the others.
    EXPECT_EQ(Alpha(*dialog)->GetData().marked, c.own[0] != 0);
    EXPECT_EQ(Project(*dialog, kC)->GetData().marked, c.own[2] != 0);
    // No step touches D, so it has no value of its own and takes over Alpha's. That makes its
    // rights narrower, but it does not get a mark.
    EXPECT_EQ(dialog->EffectiveRights(Project(*dialog, kD)), c.own[0]);
    EXPECT_FALSE(Project(*dialog, kD)->GetData().marked);
    dialog->reject();
  }

  auto dialog = Open(frame);
  Choose(*dialog, kB, 2);
  Choose(*dialog, kC, 3);
  // Alpha gets a value of its own here so that the check below can show the reset of B leaves it
  // alone.
  Choose(*dialog, kAlpha, 1);
  // Reset Rights for Project B: its entry and those 264 returned go.
  Central().Answer(264, {265, IdsPayload({kC, kE})});
  Select(*dialog, Project(*dialog, kB));
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(kCommandResetProjectRights));
  // The projects to clear come from the server, so the reset is complete only after the reply. The
  // database and group resets below are checked right after Execute.
  Drain();
  EXPECT_EQ(Own(*dialog, kB), 0);
  EXPECT_EQ(Own(*dialog, kC), 0);
  EXPECT_EQ(Own(*dialog, kAlpha), 1);
  // Reset Rights for Database: Full without project entries.
  Choose(*dialog, kC, 3);
  Select(*dialog, Alpha(*dialog));
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(kCommandResetDatabaseRights));
  EXPECT_EQ(Own(*dialog, kAlpha), 0);
  EXPECT_EQ(Own(*dialog, kC), 0);
  // Resetting the database drops its project values but keeps the database in the matrix, as Full.
  // Resetting the group below removes the database too.
  EXPECT_TRUE(dialog->Rights().HasDatabases());
  // Reset Rights for Group: an empty matrix.
  Choose(*dialog, kD, 2);
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(kCommandResetGroupRights));
  EXPECT_FALSE(dialog->Rights().HasDatabases());
  dialog->reject();
}

TEST_F(SetPolicyDialogTest, EnableProjectOnlyGivesThePathAndNoneToTheRest) {
  CMainFrame& frame = StartLoggedIn();
  auto dialog = Open(frame);
  Select(*dialog, Project(*dialog, kC));
  // With None on the project there is no right to give its path, so the command must be disabled.
  dialog->RightsButton(3)->click();
  // Command states are refreshed by UpdateAll, so StateOf is asked after it.
  dialog->GetCommandTarget()->UpdateAll();
  EXPECT_FALSE(dialog->GetCommandTarget()->StateOf(kCommandEnableProjectOnly).enabled);
  dialog->RightsButton(2)->click();
  // Cleared so that the 284 requests counted below come from this command alone.
  Central().ClearRequests();
  ASSERT_TRUE(dialog->GetCommandTarget()->Execute(kCommandEnableProjectOnly));
  Drain();
  // One 284 per walked parent: the top level and B.
  const auto walked = Central().GetRequests(284);
  ASSERT_EQ(walked.size(), 2U);
  EXPECT_EQ(walked[0].frame.Int64At(8), -1);
  EXPECT_EQ(walked[1].frame.Int64At(8), kB);
  // The path Alpha, B, C gets C's value 2, although Alpha and B were Full before. D and E lie
  // beside the path and get None.
  EXPECT_EQ(Own(*dialog, kAlpha), 2);
  EXPECT_EQ(Own(*dialog, kB), 2);
  EXPECT_EQ(Own(*dialog, kC), 2);
  EXPECT_EQ(Own(*dialog, kD), 3);
  EXPECT_EQ(Own(*dialog, kE), 3);
  (void)SaveScreenshot(*dialog, "policy-marked");
  dialog->reject();
}

TEST_F(SetPolicyDialogTest, OkSendsTheFlagsAndTheMatrixAndARefusalKeepsTheDialog) {
  CMainFrame& frame = StartLoggedIn();
  auto dialog = Open(frame);
  Choose(*dialog, kAlpha, 2);
  // Turns the fetched flags 1 0 1 0 1 into 1 1 1 0 1, which the request must carry.
  dialog->PolicyBox(1)->setChecked(true);
  // Status 0 refuses the change and 1 accepts it. After the refusal the dialog stays open with its
  // edits, so a second OK sends them again.
  Central().AnswerStatus(263, 0);
  Env().ExpectMessageBox("An error occurred setting the rights for group 'Readers'.", 1);
  dialog->OkButton()->click();
  Drain();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Own(*dialog, kAlpha), 2);
  Central().AnswerStatus(263, 1);
  // Drops the refused request, so exactly one is left to examine.
  Central().ClearRequests();
  dialog->OkButton()->click();
  Drain();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const auto sent = Central().GetRequests(263);
  ASSERT_EQ(sent.size(), 1U);
  const std::vector<uint8_t>& payload = sent[0].frame.payload;
  // The layout read below is the group id in bytes 0 to 3, the rights byte at 4, five flags at 5
  // to 9, the block length at 10 to 13, and the block from 14 on. The ASSERT guards these reads.
  ASSERT_GE(payload.size(), 14U);
  EXPECT_EQ(sent[0].frame.Int32At(0), 7);
  EXPECT_EQ(payload[4], 1);  // rights follow
  EXPECT_EQ((std::vector<uint8_t>(payload.begin() + 5, payload.begin() + 10)),
            (std::vector<uint8_t>{1, 1, 1, 0, 1}));
  // The block is read back with the rights manager from the data server code, so the test depends
  // on what the block means and not on its bytes.
  CUserRightsManager back;
  const int32_t length = sent[0].frame.Int32At(10);
  ASSERT_GT(length, 0);
  ASSERT_TRUE(back.Load(payload.data() + 14, length));
  EXPECT_EQ(back.GetDatabaseRights(kAlpha), 2);
  // The policy walk followed (its user list).
  EXPECT_GE(Central().CountRequests(89), 1U);
}

TEST_F(SetPolicyDialogTest, AFailedFetchNeverSendsFullRights) {
  // Regression: a failed 261 once left an empty matrix that OK sent,
  // granting the group Full on every database and project.
  struct Case {
    const char* name;
    CScriptedAnswer answer;
  };
  // The second case says that rights follow and gives a block length of 1000, but only four bytes
  // come after it. It must count as a failed fetch just like the refusal.
  const Case cases[] = {
      {"refused", {7, CTestPayload().Byte(0).Bytes()}},
      {"block length past the payload",
       {262, CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0).Int32(1000).Int32(0).Bytes()}},
  };
  CMainFrame& frame = StartLoggedIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the answer from SetUp and has to come before Open, as the dialog fetches the rights
    // when it opens.
    Central().Answer(261, c.answer);
    auto dialog = Open(frame);
    EXPECT_FALSE(dialog->IsRightsFetched());
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
    // A database is selected because the buttons are off for a server anyway, which would prove
    // nothing about the failed fetch.
    Select(*dialog, Alpha(*dialog));
    for (int value = 0; value < 4; ++value) {
      EXPECT_FALSE(dialog->RightsButton(value)->isEnabled()) << value;
    }
    // Qt ignores a click on a disabled button, so this must send nothing. Cancel then closes the
    // dialog.
    dialog->OkButton()->click();
    dialog->CancelButton()->click();
    Drain();
    // The requests are not cleared between the cases, so the zero covers the ones before as well.
    EXPECT_EQ(Central().CountRequests(263), 0U);
  }
}

TEST_F(SetPolicyDialogTest, CancelAfterEditsSendsNothing) {
  CMainFrame& frame = StartLoggedIn();
  auto dialog = Open(frame);
  // Makes a real change first, so that there would be something to send.
  Choose(*dialog, kB, 3);
  dialog->CancelButton()->click();
  Drain();
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  // Nothing clears the requests in this test, so none may have been sent since the start, not even
  // when the button was pressed.
  EXPECT_EQ(Central().CountRequests(263), 0U);
}

}  // namespace
