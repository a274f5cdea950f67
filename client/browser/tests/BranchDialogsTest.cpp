// The branch, copy-branch and create-workspace dialogs over the real
// project view, logged in through the real servers, with Alpha holding the
// standard fixture: Zeta a branch of Epsilon with its labels, Gamma with
// Theta below it. The test adds a base with a label and its feature
// branch, a workspace, a project below a branch and one without labels.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "BrowserServerFixture.h"
#include "client/browser/BranchDialog.h"
#include "client/browser/CopyBranchDialog.h"
#include "client/browser/CreateWorkspaceDialog.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/CreateWorkspaceParameters.h"
#include "client/data/LabelEntity.h"
#include "foundation/CoreTime.h"
#include "gui/StaticField.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Runs the dialogs that create branches, copies and workspaces against live servers and checks
// both their controls and what arrives in the database. SetUp prepares the projects as bob and
// then logs in the frame's client. A test opens a dialog with Open, works its picker and label
// list with Click and Select, and reads buttons and results. Select changes the row flags
// directly, so where the dialog should react the test calls OnLabelSelected or UpdateOK
// afterwards. FreshType comes last in a test, as it ends the frame's connection.
CCoreString Text(const char* text) { return CCoreString(text); }

// AliceRoot takes its projects from Manager(), the client the dialogs work with, so its pointers
// can be compared directly with a dialog's results. FreshType returns a plain number instead,
// because its own client is gone when it returns.
class BranchDialogsTest : public BrowserServerTest {
 protected:
  // The kind has to be chosen before SetUp runs, and the constructor comes before it.
  BranchDialogsTest() { m_alphaKind = ETestDatabase::kStandardFixture; }

  void SetUp() override {
    BrowserServerTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the clients are used.
    if (IsSkipped() || HasFatalFailure()) return;
    // bob: "Base" with label "Base 1", its feature branch, "Plain" without
    // labels, "Below" under the branch Zeta.
    CProjectEntity* base = MakeRoot(m_alpha, "Base");
    ASSERT_NE(base, nullptr);
    const QVFileTime now = GetCurrentUtcFileTime();
    // The 64-bit time is passed as two 32-bit halves, the low one first: 0x01DB000012345678
    // becomes 0x12345678 and 0x01DB0000. The casts keep the bits, so a half with its top bit set
    // is passed as a negative number.
    CLabelEntity* label =
        base->CreateLabel(Text("Base 1"), Text(""), 0, false, 0, static_cast<int32_t>(now & 0xFFFFFFFFU),
                          static_cast<int32_t>(now >> 32U), 0);
    ASSERT_NE(label, nullptr);
    CCreateBranchParameters branch;
    branch.sourceProject = base;
    branch.branchLabel = label;
    branch.name = Text("Base feature");
    branch.labelName = Text("Base feature start");
    branch.userId = m_filler->GetUserId();
    ASSERT_EQ(m_filler->CreateFeatureBranch(&branch), 0);
    ASSERT_NE(MakeRoot(m_alpha, "Plain"), nullptr);
    CProjectEntity* zeta = m_filler->FindRootProjectByName(Text("Zeta"), false);
    ASSERT_NE(zeta, nullptr);
    ASSERT_NE(MakeSub(zeta, "Below"), nullptr);
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
    // alice's own workspace of Zeta at its creation.
    CCreateWorkspaceParameters workspace;
    workspace.sourceProject = AliceRoot("Zeta");
    ASSERT_NE(workspace.sourceProject, nullptr);
    std::vector<CLabelEntity*> zetaLabels;
    ASSERT_TRUE(workspace.sourceProject->GetLabels(&zetaLabels));
    ASSERT_FALSE(zetaLabels.empty());
    workspace.sourceLabel = zetaLabels.front();
    // The time is taken from the same label as sourceLabel, so both describe one point in Zeta's
    // history.
    workspace.time = zetaLabels.front()->time;
    workspace.SetWorkspaceName(Text("Alice Work"));
    workspace.labelName = Text("Alice Work start");
    workspace.userId = Manager().GetUserId();
    ASSERT_EQ(Manager().CreateWorkspace(&workspace), 0);
    Expand(EntryAt(m_alpha, ""));
  }

  CProjectEntity* AliceRoot(const char* name) { return Manager().FindRootProjectByName(Text(name), true); }
  // A missing entry gives an empty list, just like an entry without children; a test that needs
  // the difference checks the pointer itself.
  static QStringList Children(const CProjectSelectControlEntry* entry) {
    QStringList texts;
    if (entry == nullptr || entry->GetItemHandle() == nullptr) return texts;
    // The fixture's deleted root comes without a name; it is not counted.
    for (int i = 0; i < entry->GetItemHandle()->childCount(); ++i) {
      if (!entry->GetItemHandle()->child(i)->text(0).isEmpty()) texts << entry->GetItemHandle()->child(i)->text(0);
    }
    return texts;
  }
  // A click on the picker's entry, its loading delivered.
  static void Click(CProjectSelectControl& picker, CProjectSelectControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    picker.SetSelectedEntry(entry);
    picker.OnEntryClicked(entry);
    RunAll();
  }
  template <typename Dialog>
  void Open(Dialog& dialog) {
    // The owner frame and the view are set before show, so they are there when the dialog fills
    // its controls. show does not block, so the test can go on working with the open dialog.
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetProjectView(&View());
    dialog.show();
    RunAll();
  }
  // The rows of the list whose names are given selected, nothing else.
  static void Select(CHistoryViewControl& list, std::initializer_list<const char*> names) {
    (void)list.ClearSelection();
    for (const char* name : names) {
      bool found = false;
      for (int32_t i = 0; i < list.GetRowCount(); ++i) {
        CHistoryViewEntry* row = list.GetHistoryEntry(i);
        if (ToQString(row->GetColumnText(CHistoryViewControl::kColumnName)) != QString::fromLatin1(name)) continue;
        // The flag and the count are changed together, because the list keeps the number of
        // selected rows separately. The dialog is not told here, so its handler has to be called
        // where it should take over the new selection.
        row->m_selected = true;
        ++list.m_selectedCount;
        found = true;
      }
      ASSERT_TRUE(found) << name;
    }
  }
  static QVFileTime TimeOf(CHistoryViewControl& list, const char* name) {
    for (int32_t i = 0; i < list.GetRowCount(); ++i) {
      CHistoryViewEntry* row = list.GetHistoryEntry(i);
      if (ToQString(row->GetColumnText(CHistoryViewControl::kColumnName)) == QString::fromLatin1(name)) {
        return row->element->GetTime();
      }
    }
    // ASSERT macros need a function returning void, so a missing name is recorded as a failure and
    // 0 is returned.
    ADD_FAILURE() << name;
    return 0;
  }
  // A fresh log-in's project of that name (the frame's own connection is
  // dropped by it, so the test does it last) at the top (below parent when
  // given); its type, -1 when missing.
  int32_t FreshType(const char* name, const char* parent = nullptr) {
    std::unique_ptr<CDataManager> fresh =
        LogInClient(m_side.GetClientPort(), "alice", kAlicePassword, m_cache.GetPath() + "/fresh");
    // -2 keeps a failed log-in or database selection apart from -1, a project that was not found.
    if (fresh == nullptr || !fresh->SelectDatabase(m_alpha)) return -2;
    CProjectEntity* found = nullptr;
    if (parent == nullptr) {
      found = fresh->FindRootProjectByName(Text(name), false);
    } else if (CProjectEntity* above = fresh->FindRootProjectByName(Text(parent), false)) {
      (void)above->EnsureLoaded();
      // The parent is loaded before its subprojects are searched. If the parent itself is not
      // found, found stays null and the result is -1.
      found = above->FindSubprojectByName(Text(name));
    }
    // The type is copied before Disconnect, as the project comes from the client that ends with
    // this function.
    const int32_t type = found != nullptr ? found->projectType : -1;
    (void)fresh->Disconnect();
    return type;
  }
};

// --- names ---------------------------------------------------------------------------------------

TEST_F(BranchDialogsTest, ANameTheServerRefusesKeepsEachDialogsButtonDisabled) {
  struct Case {
    QString name;
    bool enabled;
  };
  // The last name must be accepted by all three dialogs; it shows that nothing but the name kept
  // the buttons disabled for the others. Those are blank, made of dots, contain a separator, a
  // colon or a tab, or are 260 characters long.
  const std::vector<Case> cases = {
      {"", false},      {"  ", false},   {".", false},
      {"..", false},    {"a/b", false},  {"a\\b", false},
      {"a:b", false},   {"a\tb", false}, {QString(260, 'n'), false},
      {"Zeta 2", true},
  };
  // The three dialogs are first brought to a state in which only the name is open: the two branch
  // dialogs get Gamma as parent, the workspace dialog the current time as its point.
  CBranchDialog branch;
  branch.SetSourceProject(AliceRoot("Zeta"));
  Open(branch);
  Click(branch.Picker(), branch.Picker().FindProjectEntry(AliceRoot("Gamma")));
  CCopyBranchDialog copy;
  copy.SetSourceProject(AliceRoot("Zeta"));
  Open(copy);
  Click(copy.Picker(), copy.Picker().FindProjectEntry(AliceRoot("Gamma")));
  CCreateWorkspaceDialog workspace;
  workspace.SetParentBranch(AliceRoot("Zeta"));
  Open(workspace);
  workspace.CurrentTimeBox()->click();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.left(12).toStdString());
    branch.NameEdit()->setText(c.name);
    EXPECT_EQ(branch.OkButton()->isEnabled(), c.enabled);
    copy.NameEdit()->setText(c.name);
    EXPECT_EQ(copy.OkButton()->isEnabled(), c.enabled);
    workspace.NameEdit()->setText(c.name);
    EXPECT_EQ(workspace.OkButton()->isEnabled(), c.enabled);
  }
  EXPECT_EQ(CBranchDialog::kHelpTopic, 1044);
  EXPECT_EQ(CCopyBranchDialog::kHelpTopic, 1057);
  EXPECT_EQ(CCreateWorkspaceDialog::kHelpTopic, 1038);
}

// --- the branch dialog -------------------------------------------------------------------------------

TEST_F(BranchDialogsTest, TheBranchPickerOffersOnlyProjectsThatMayHoldABranchEachOnce) {
  CProjectEntity* theta = nullptr;
  CProjectEntity* gamma = AliceRoot("Gamma");
  ASSERT_NE(gamma, nullptr);
  ASSERT_TRUE(gamma->EnsureLoaded() || gamma->loaded != 0);
  theta = gamma->FindSubprojectByName(Text("Theta"));
  ASSERT_NE(theta, nullptr);
  std::vector<CLabelEntity*> labels;
  ASSERT_TRUE(AliceRoot("Alpha")->GetLabels(&labels));
  ASSERT_FALSE(labels.empty());

  CBranchDialog dialog;
  dialog.SetSourceProject(theta);
  dialog.SetLabel(labels.front());
  Open(dialog);
  CBranchParentPicker& picker = dialog.Picker();
  CProjectSelectControlEntry* root = picker.GetRootEntry();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetItemHandle()->text(0), ToQString(Manager().GetDatabaseName()));
  // Branches, bases, workspaces, the hidden copy: none; the source never.
  EXPECT_EQ(Children(root), QStringList({"Gamma", "Plain"}));
  CProjectSelectControlEntry* gammaEntry = picker.FindProjectEntry(gamma);
  EXPECT_EQ(Children(gammaEntry), QStringList());
  EXPECT_EQ(picker.GetSelectedEntry(), gammaEntry);
  EXPECT_TRUE(dialog.MaintenanceButton()->isChecked());
  // The source's own name under its own parent: disabled.
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Theta"));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  (void)SaveScreenshot(dialog, "branch_dialog");
  for (int round = 0; round < 2; ++round) Click(picker, gammaEntry);
  EXPECT_EQ(Children(gammaEntry), QStringList());
  Click(picker, picker.FindProjectEntry(AliceRoot("Plain")));
  Click(picker, picker.FindProjectEntry(AliceRoot("Plain")));
  EXPECT_EQ(Children(root), QStringList({"Gamma", "Plain"}));
  // In any case, under another parent: enabled.
  dialog.NameEdit()->setText(QStringLiteral("THETA"));
  // Plain is the selected parent at this point and has no child named Theta, so the name is free
  // there.
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  Click(picker, gammaEntry);
  // Under Gamma the same text is refused, because THETA and the existing Theta differ only in
  // case.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.NameEdit()->setText(QStringLiteral("Theta 2"));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  // A parent without full access.
  gamma->accessRight = 2;
  // The click makes the dialog judge the changed right. Only the client's copy of Gamma is
  // altered, and it is set back to 0 afterwards.
  Click(picker, gammaEntry);
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  gamma->accessRight = 0;

  // The results: the database entry gives no parent.
  Click(picker, root);
  dialog.NameEdit()->setText(QStringLiteral("  Theta 2 "));
  dialog.FeatureButton()->setChecked(true);
  dialog.findChild<QPlainTextEdit*>(QString::number(CBranchDialog::kDescriptionId))
      ->setPlainText(QStringLiteral("a branch"));
  dialog.OnOK();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(ToQString(dialog.GetBranchName()), QStringLiteral("Theta 2"));
  EXPECT_EQ(ToQString(dialog.GetDescription()), QStringLiteral("a branch"));
  EXPECT_EQ(dialog.GetBranchType(), 2);
  EXPECT_EQ(dialog.GetParentProject(), nullptr);
}

TEST_F(BranchDialogsTest, AProjectBelowABranchIsNeverOfferedAndTheTypeButtonsGiveTheirKinds) {
  CProjectEntity* zeta = AliceRoot("Zeta");
  ASSERT_NE(zeta, nullptr);
  (void)zeta->EnsureLoaded();
  CProjectEntity* below = zeta->FindSubprojectByName(Text("Below"));
  ASSERT_NE(below, nullptr);
  struct Case {
    const char* button;
    int32_t type;
  };
  // The numbers are the types the dialog reports: 1 for maintenance, 2 for feature, 0 for
  // unmanaged. A new dialog is made for each case, so no choice carries over.
  for (const Case& c : {Case{"maintenance", 1}, Case{"feature", 2}, Case{"unmanaged", 0}}) {
    SCOPED_TRACE(c.button);
    CBranchDialog dialog;
    dialog.SetSourceProject(below);
    Open(dialog);
    CProjectSelectControlEntry* root = dialog.Picker().GetRootEntry();
    EXPECT_EQ(Children(root), QStringList({"Gamma", "Plain"}));
    EXPECT_EQ(dialog.Picker().FindProjectEntry(zeta), nullptr);
    // Its parent is not offered: nothing is selected.
    EXPECT_EQ(dialog.Picker().GetSelectedEntry(), nullptr);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    Click(dialog.Picker(), dialog.Picker().FindProjectEntry(AliceRoot("Gamma")));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    QRadioButton* button =
        c.type == 1 ? dialog.MaintenanceButton() : (c.type == 2 ? dialog.FeatureButton() : dialog.UnmanagedButton());
    button->setChecked(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.GetBranchType(), c.type);
    EXPECT_EQ(dialog.GetParentProject(), AliceRoot("Gamma"));
  }
}

// --- the copy-branch dialog ----------------------------------------------------------------------------

TEST_F(BranchDialogsTest, CopyBranchFollowsTheSourcesTypeRefusesItsOwnNameAndCopiesUnderTheChosenParent) {
  CProjectEntity* zeta = AliceRoot("Zeta");
  CCopyBranchDialog dialog;
  dialog.SetSourceProject(zeta);
  Open(dialog);
  EXPECT_TRUE(dialog.IsIdle());
  EXPECT_TRUE(dialog.MaintenanceButton()->isChecked());
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Zeta"));
  EXPECT_FALSE(dialog.CurrentTimeBox()->isChecked());
  EXPECT_TRUE(dialog.CurrentTimeBox()->isEnabled());
  CCopyBranchHistoryViewControl& list = dialog.List();
  ASSERT_GE(list.GetRowCount(), 2);
  (void)SaveScreenshot(dialog, "copy_branch_dialog");
  // The newest label whichever row is selected.
  const QVFileTime merge = TimeOf(list, "Zeta merge");
  const QVFileTime start = TimeOf(list, "Zeta start");
  ASSERT_LT(start, merge);
  // The newest time is worked out from the rows, so the test depends neither on the sort order nor
  // on which label is the newest.
  QVFileTime newest = 0;
  for (int32_t i = 0; i < list.GetRowCount(); ++i)
    newest = std::max(newest, list.GetHistoryEntry(i)->element->GetTime());
  Select(list, {"Zeta start"});
  dialog.CurrentTimeBox()->click();
  // Ticking the box clears the selection and locks the list, since the current time replaces a
  // label.
  EXPECT_EQ(list.m_selectedCount, 0);
  EXPECT_FALSE(list.isEnabled());
  Select(list, {"Zeta start"});
  dialog.CurrentTimeBox()->click();
  // With the box off again the time is that of the newest label, even though "Zeta start" was
  // marked before the click.
  EXPECT_EQ(dialog.GetUpThroughTime(), newest);
  Select(list, {"Zeta merge"});
  dialog.OnLabelSelected();
  EXPECT_EQ(dialog.GetUpThroughTime(), merge);

  // Its own name at the top: 8660, and the dialog stays with its fields.
  Click(dialog.Picker(), dialog.Picker().GetRootEntry());
  // OK is enabled although Zeta already exists at the top, so the clash comes to light only after
  // OnOK.
  ASSERT_TRUE(dialog.OkButton()->isEnabled());
  TestGuiEnvironment().ExpectMessageBox(
      QStringLiteral("A project with the name 'Zeta' already exists in Standard fixture."), kIdOk);
  dialog.OnOK();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(dialog.isHidden());
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Zeta"));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());

  // Copied under Gamma up through "Zeta merge" as a feature branch.
  Click(dialog.Picker(), dialog.Picker().FindProjectEntry(AliceRoot("Gamma")));
  dialog.NameEdit()->setText(QStringLiteral("Zeta 2"));
  dialog.FeatureButton()->setChecked(true);
  Select(list, {"Zeta merge"});
  dialog.OnLabelSelected();
  dialog.OnOK();
  // The copy is finished by the events RunAll delivers, so the result and the new project are read
  // only afterwards.
  RunAll();
  EXPECT_EQ(dialog.result(), 1);
  CProjectEntity* made = dialog.GetNewProject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ToQString(made->name), QStringLiteral("Zeta 2"));
  EXPECT_EQ(View().GetSelectedProject(), made);
  // Type 2 under Gamma shows that the chosen button, not the source's maintenance type, reached
  // the server.
  EXPECT_EQ(FreshType("Zeta 2", "Gamma"), 2);
}

TEST_F(BranchDialogsTest, AWorkspaceIsCopiedAsAWorkspaceAtTheTopAndASourceWithoutLabelsUsesNow) {
  CCopyBranchDialog plain;
  plain.SetSourceProject(AliceRoot("Plain"));
  Open(plain);
  EXPECT_EQ(plain.List().GetRowCount(), 0);
  // Without a label the current time is the only possible point, so the box is ticked and cannot
  // be unticked.
  EXPECT_TRUE(plain.CurrentTimeBox()->isChecked());
  EXPECT_FALSE(plain.CurrentTimeBox()->isEnabled());
  EXPECT_TRUE(plain.UnmanagedButton()->isChecked());

  CCopyBranchDialog dialog;
  dialog.SetSourceProject(AliceRoot("Alice Work"));
  Open(dialog);
  // A workspace has neither a parent to choose nor a branch type: the picker stays empty and
  // disabled, and none of the three buttons is checked or enabled.
  EXPECT_EQ(dialog.Picker().topLevelItemCount(), 0);
  EXPECT_FALSE(dialog.Picker().isEnabled());
  for (QRadioButton* button : {dialog.MaintenanceButton(), dialog.FeatureButton(), dialog.UnmanagedButton()}) {
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(button->isEnabled());
  }
  (void)SaveScreenshot(dialog, "copy_branch_dialog_workspace");
  dialog.NameEdit()->setText(QStringLiteral("Alice Work copy"));
  ASSERT_TRUE(dialog.OkButton()->isEnabled());
  dialog.OnOK();
  RunAll();
  EXPECT_EQ(dialog.result(), 1);
  // Type 3 is that of a workspace; the search without a parent shows that the copy is at the top.
  EXPECT_EQ(FreshType("Alice Work copy"), 3);
}

// --- the create-workspace dialog --------------------------------------------------------------------

TEST_F(BranchDialogsTest, CreateWorkspaceNeedsAFreeNameAndOnePointAndShowsTheWorkspaceAtTheTop) {
  CCreateWorkspaceDialog dialog;
  dialog.SetParentBranch(AliceRoot("Zeta"));
  Open(dialog);
  CCreateWorkspaceHistoryViewControl& list = dialog.List();
  ASSERT_GE(list.GetRowCount(), 2);
  (void)SaveScreenshot(dialog, "create_workspace_dialog");
  // The parent's own name, and a top-level workspace's in any case.
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Zeta"));
  Select(list, {"Zeta merge"});
  dialog.UpdateOK();
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.NameEdit()->setText(QStringLiteral("alice WORK"));
  // The workspace "Alice Work" from SetUp already has this name apart from case.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.NameEdit()->setText(QStringLiteral("Zeta Work"));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  // Two rows: only with the current time.
  Select(list, {"Zeta merge", "Zeta start"});
  dialog.UpdateOK();
  // Two marked rows do not give one point in time, so OK is disabled although the name is free.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.CurrentTimeBox()->click();
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(list.m_selectedCount, 0);
  EXPECT_FALSE(list.isEnabled());
  (void)SaveScreenshot(dialog, "create_workspace_dialog_current_time");
  dialog.CurrentTimeBox()->click();
  EXPECT_TRUE(list.isEnabled());
  // The earlier selection does not come back with the list, so there is no point to start from.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());

  Select(list, {"Zeta merge"});
  dialog.UpdateOK();
  ASSERT_TRUE(dialog.OkButton()->isEnabled());
  dialog.OnOK();
  RunAll();
  EXPECT_EQ(dialog.result(), 1);
  CProjectEntity* made = dialog.GetNewWorkspace();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsWorkspace());
  EXPECT_EQ(made->parent, nullptr);
  EXPECT_EQ(View().GetSelectedProject(), made);
  EXPECT_EQ(FreshType("Zeta Work"), 3);
  // The placement is kept.
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_TRUE(m_frame->GetClientWindowPosition(79, left, top, w, h));
  EXPECT_GT(w, 0);
}

TEST_F(BranchDialogsTest, AParentWithoutLabelsIsToldAndTheDialogCloses) {
  CCreateWorkspaceDialog dialog;
  dialog.SetParentBranch(AliceRoot("Plain"));
  // Queued before Open, because the message appears while the dialog is being opened.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("There are no history labels for project 'Plain'."), kIdOk);
  Open(dialog);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(dialog.isHidden());
  // The dialog ends as cancelled by itself, so its caller sees the same result as after Cancel and
  // gets no workspace.
  EXPECT_EQ(dialog.result(), kIdCancel);
  EXPECT_EQ(dialog.GetNewWorkspace(), nullptr);
}

}  // namespace
}  // namespace browser_test
