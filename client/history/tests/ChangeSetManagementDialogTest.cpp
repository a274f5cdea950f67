// The change-set management window: its command rules, context menus,
// commands (Find among them) and toolbar.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "ChangeSetInputFixture.h"
#include "client/browser/FindChangeSetDialog.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/history/AddChangeSetDataDialog.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "gui/ThemePictures.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

using Dialog = CChangeSetManagementDialog;
using client_test::Bytes;

// Adds the management window to the input fixture. Tests put data, options and scripted replies in
// place first and then call Open, because opening already fills the tree and may send requests.
class ChangeSetManagementTest : public ChangeSetInputTest {
 protected:
  // The window holds a plain pointer to the frame and shows its data, so it has to go before the
  // base class destroys the frame.
  void TearDown() override {
    m_dialog.reset();
    ChangeSetInputTest::TearDown();
  }
  // The window of the frame, initialised and shown, its tree filled.
  Dialog& Open() {
    // The owner frame is set before the initialisation, which needs it to reach the data. No
    // dialog loop runs here, so OnInitDialog is called by hand and the queued fill is completed by
    // running the pending work.
    m_dialog = std::make_unique<Dialog>(4003, nullptr);
    m_dialog->SetOwnerFrame(m_frame.get());
    EXPECT_TRUE(m_dialog->OnInitDialog());
    m_dialog->show();
    TestGuiEnvironment().RunPending();
    return *m_dialog;
  }
  // Looks in the tree as it is now. After a refill, entries found earlier are no longer valid and
  // have to be looked up again.
  CChangeSetDisplayControlEntry* Root(const std::string& name) {
    for (CCoreListElement* element = m_dialog->GetTree()->GetRootEntries().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* entry = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(entry->GetText()).toStdString() == name) return entry;
    }
    return nullptr;
  }
  // The assertion leaves only this helper, not the calling test. The selection's pending work runs
  // before the commands are updated, so that Enabled sees the rules applied to the new entry.
  void Select(CChangeSetDisplayControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(m_dialog->GetTree()->SelectEntry(entry));
    TestGuiEnvironment().RunPending();
    m_dialog->Commands()->UpdateAll();
  }
  // Reads the state from the last update and does not work it out again. After a change to access
  // or selection, Select or UpdateAll has to come first.
  bool Enabled(int id) { return m_dialog->Commands()->Action(id)->isEnabled(); }
  // The result is dropped, so a screenshot that cannot be saved does not fail a test.
  static void Shot(QWidget& widget, const char* name) { (void)SaveScreenshot(widget, QString::fromUtf8(name)); }

  std::unique_ptr<Dialog> m_dialog;
};

TEST_F(ChangeSetManagementTest, CommandsFollowTheAccessLevelAndTheEntryKind) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  CChangeSetCategory* parent = AddCategory(kAlpha, 2, "Parent");
  AddCategory(kAlpha, 3, "Child", parent);
  (void)fix;
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  CChangeSetDisplayControlEntry* releaseEntry = ChildNamed(Root("Alpha"), "Release");
  Expand(*m_dialog->GetTree(), releaseEntry);
  CChangeSetDisplayControlEntry* fixEntry = ChildNamed(releaseEntry, "Fix");
  CChangeSetDisplayControlEntry* parentEntry = ChildNamed(Root("Alpha"), "Parent");
  // Expected state of the commands for one access level and one selected entry. The entry pointers
  // stay usable through the loop because nothing in it refills the tree.
  struct Case {
    int32_t access;
    CChangeSetDisplayControlEntry* entry;
    bool addCategory, addChangeSet, edit, remove, properties;
  };
  // At level 0 the entry decides: Release holds a change set and takes further ones but no
  // subcategory, while Parent holds a category and takes only categories. Level 1 keeps Edit and
  // Properties but loses adding and deleting, and levels 2 and 3 leave Properties alone.
  const Case cases[] = {
      {0, Root("Alpha"), true, false, false, false, false},
      {0, releaseEntry, false, true, true, true, true},
      {0, parentEntry, true, false, true, true, true},
      {0, fixEntry, false, false, true, true, true},
      {1, releaseEntry, false, false, true, false, true},
      {1, fixEntry, false, false, true, false, true},
      {2, fixEntry, false, false, false, false, true},
      {3, releaseEntry, false, false, false, false, true},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(::testing::Message() << "access " << item.access << " entry "
                                      << (item.entry ? ToQString(item.entry->GetText()).toStdString() : "none"));
    // Set before the selection, because Select ends with the update that reads the level.
    Db(kAlpha)->SetAccessLevel(item.access);
    Select(item.entry);
    EXPECT_EQ(Enabled(Dialog::kCommandAddCategory), item.addCategory);
    EXPECT_EQ(Enabled(Dialog::kCommandAddChangeSet), item.addChangeSet);
    EXPECT_EQ(Enabled(Dialog::kCommandEdit), item.edit);
    EXPECT_EQ(Enabled(Dialog::kCommandDelete), item.remove);
    // The menu command and the button have separate ids but must follow the same rule.
    EXPECT_EQ(Enabled(Dialog::kCommandDeleteButton), item.remove);
    EXPECT_EQ(Enabled(Dialog::kCommandProperties), item.properties);
  }
  // The last case left the level at 3, so it is put back to let the picture show the commands
  // enabled for Fix.
  Db(kAlpha)->SetAccessLevel(0);
  Select(fixEntry);
  Shot(*m_dialog, "toolbar");
}

// Regression: Add Category from the empty-space menu added a subcategory to
// the selected entry whatever its kind.
TEST_F(ChangeSetManagementTest, TheEmptySpaceMenuLeavesThreeCommandsAndChecksAddCategoryAgain) {
  AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  CChangeSetDisplayControlEntry* release = ChildNamed(Root("Alpha"), "Release");
  Expand(*m_dialog->GetTree(), release);
  Select(ChildNamed(release, "Fix"));
  // The scripted user picks Add Category. The menu is opened over empty space, yet Fix stays
  // selected, and a change set cannot take a category, so the rule has to be checked again when
  // the command runs.
  TestGuiEnvironment().ExpectMenu(Dialog::kCommandAddCategory);
  m_peer.ClearRequests();
  m_dialog->ShowContextMenu(nullptr, m_dialog->mapToGlobal(QPoint(40, 200)));
  // Posted events and queued work are both run before counting. Otherwise a count of 0 could just
  // mean that the request had not been sent yet.
  QCoreApplication::processEvents();
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kAddChangeSetCategory)), 0u);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetManagementTest, TheEntryMenuDisablesWhatItsRulesRefuse) {
  AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  CChangeSetDisplayControlEntry* release = ChildNamed(Root("Alpha"), "Release");
  Select(release);
  // The menu closes without a choice; only the enabled states it leaves on the commands are of
  // interest. Release holds a change set, so it accepts another one and refuses a category.
  TestGuiEnvironment().ExpectMenu(0);
  m_dialog->ShowContextMenu(release, m_dialog->mapToGlobal(QPoint(60, 80)));
  ASSERT_FALSE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(Enabled(Dialog::kCommandAddChangeSet));
  EXPECT_FALSE(Enabled(Dialog::kCommandAddCategory));
}

TEST_F(ChangeSetManagementTest, AddCategoryWithAnExistingPathSendsNothing) {
  AddCategory(kAlpha, 1, "Release");
  Open();
  Select(Root("Alpha"));
  m_peer.ClearRequests();
  // Registered before AddCategory, since the dialog opens and is answered inside that call. The
  // name entered is one that Alpha already has at this level, so the call reports false and no
  // request goes out.
  TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CAddChangeSetDataDialog&>(shown);
    dialog.SetName("Release");
    dialog.done(kDialogOkId);
  });
  EXPECT_FALSE(m_dialog->AddCategory());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kAddChangeSetCategory)), 0u);
}

// Regression: a refused delete left the entry out of the tree although the
// server kept it.
TEST_F(ChangeSetManagementTest, ARefusedDeleteBringsTheEntryBack) {
  AddCategory(kAlpha, 1, "Release");
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  Select(ChildNamed(Root("Alpha"), "Release"));
  // The refusal makes the window read the server's list again. The two answers below therefore
  // still contain Release, with no change sets in it.
  m_peer.AnswerStatus(ToWire(ETransactionType::kDeleteChangeSetCategory), 0);
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                {ToWire(ETransactionType::kListChangeSetCategoriesReply), CategoryList(1, "Release", 0)});
  m_peer.Answer(ToWire(ETransactionType::kListChangeSets),
                {ToWire(ETransactionType::kListChangeSetsReply), CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete 'Release'?", kIdYes);
  // True means that the delete was confirmed and started, not that the server accepted it.
  EXPECT_TRUE(m_dialog->DeleteEntry(ChildNamed(Root("Alpha"), "Release")));
  // The entry goes at once, before any reply. That is why a refusal needs the reload to bring it
  // back.
  EXPECT_EQ(ChildNamed(Root("Alpha"), "Release"), nullptr);
  TestGuiEnvironment().RunPending();
  // The second run is for work that the first one queued, such as the refill after the refusal.
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteChangeSetCategory)), 1u);
  EXPECT_GE(m_peer.CountRequests(ToWire(ETransactionType::kListChangeSetCategories)), 1u);
  ASSERT_NE(Root("Alpha"), nullptr);
  // The refill made new entries, so Alpha is looked up and expanded afresh before Release is
  // searched for.
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  EXPECT_NE(ChildNamed(Root("Alpha"), "Release"), nullptr);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetManagementTest, DeleteAnsweredNoKeepsTheEntry) {
  AddCategory(kAlpha, 1, "Release");
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  Select(ChildNamed(Root("Alpha"), "Release"));
  m_peer.ClearRequests();
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete 'Release'?", kIdNo);
  EXPECT_FALSE(m_dialog->DeleteEntry(ChildNamed(Root("Alpha"), "Release")));
  EXPECT_NE(ChildNamed(Root("Alpha"), "Release"), nullptr);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteChangeSetCategory)), 0u);
  // The second button, No, is the default, so pressing Enter by reflex does not delete anything.
  const CPromptRecord& asked = TestGuiEnvironment().ScriptedPrompts().Records().back();
  EXPECT_EQ(asked.type, kMbYesNo | kMbIconWarning | kMbDefButton2);
}

TEST_F(ChangeSetManagementTest, EditSendsOnlyAChangeAndNamesATakenName) {
  CChangeSet* fix = AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  fix->description = "about";
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  CChangeSetDisplayControlEntry* release = ChildNamed(Root("Alpha"), "Release");
  Expand(*m_dialog->GetTree(), release);
  Select(ChildNamed(release, "Fix"));
  // Scripts one dialog, so it has to be called once before each EditEntry. The checks on the title
  // run while the dialog is open.
  const auto answer = [](const char* name, const char* description) {
    TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [name, description](QDialog& shown) {
      auto& dialog = static_cast<CAddChangeSetDataDialog&>(shown);
      EXPECT_EQ(dialog.windowTitle(), "Edit Change Set");
      dialog.SetName(name);
      dialog.SetDescription(description);
      dialog.done(kDialogOkId);
    });
  };
  m_peer.ClearRequests();
  // Name and description are both as before, so accepting the dialog counts as no change: false is
  // returned and no request is sent.
  answer("Fix", "about");
  EXPECT_FALSE(m_dialog->EditEntry());
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kEditChangeSet)), 0u);

  // The result 1 in the reply stands for a name already in use, as the message expected below
  // shows.
  m_peer.Answer(ToWire(ETransactionType::kEditChangeSet),
                {ToWire(ETransactionType::kEditChangeSetReply), CTestPayload().Int32(1).Bytes()});
  answer("Other", "about");
  TestGuiEnvironment().ExpectMessageBox("A change set named 'Other' already exists in Alpha.", kIdOk);
  // True because a request was started. The refusal arrives only with the pending work, which then
  // shows the error.
  EXPECT_TRUE(m_dialog->EditEntry());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kEditChangeSet)), 1u);
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconError);
  // The new name must not be written into the change set before the server has accepted it.
  EXPECT_EQ(ToQString(fix->name), "Fix");
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetManagementTest, TheLastTargetIsRevealedAndAGoneOneSelectsTheDatabase) {
  AddChangeSet(AddCategory(kAlpha, 1, "Release"), 10, "Fix");
  // Stored in the client options before the window opens, because the target is read while the
  // window fills its tree.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetManagedChangeSetId(10));
  // The revealed change set's activities are read again.
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetActivities),
                {ToWire(ETransactionType::kListChangeSetActivitiesReply), client_test::Bytes(8, 0)});
  Open();
  ASSERT_NE(m_dialog->SelectedEntry(), nullptr);
  EXPECT_EQ(ToQString(m_dialog->SelectedEntry()->GetText()), "Fix");
  m_dialog.reset();

  // No change set has the id 999. The window then falls back to the root entry of the client's
  // current database instead of leaving nothing selected.
  ASSERT_TRUE(m_frame->GetClientOptions()->SetManagedChangeSetId(999));
  Open();
  ASSERT_NE(m_dialog->SelectedEntry(), nullptr);
  EXPECT_EQ(m_dialog->SelectedEntry()->GetKind(), kEntryDatabase);
  EXPECT_EQ(m_dialog->SelectedEntry()->GetDatabase(), Client().GetDatabaseInterface());
}

TEST_F(ChangeSetManagementTest, EveryToolBarCellIsDrawn) {
  ASSERT_EQ(RegisterChangeSetToolBarPictures(), 0);
  // Takes the strips and their cell counts from the picture table, so a cell added there is
  // covered without a change here. Cells are 20 pixels wide and lie side by side, so cell 3 starts
  // at 60.
  for (const CThemePicture& picture : ChangeSetToolBarPictureTable()) {
    SCOPED_TRACE(picture.number);
    const QImage strip = CResourceImages::Bitmap(picture.number);
    ASSERT_FALSE(strip.isNull());
    EXPECT_EQ(picture.cellSize, 20);
    for (int cell = 0; cell < static_cast<int>(picture.cells.size()); ++cell) {
      EXPECT_FALSE(CThemePictures::IsBlank(strip, QRect(cell * 20, 0, 20, 20))) << cell;
    }
  }
}

}  // namespace
}  // namespace history_test

namespace history_test {
namespace {

TEST_F(ChangeSetManagementTest, FindOpensTheChangeSetFindFromTheSelectionAndKeepsItsText) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  AddChangeSet(release, 10, "Fix");
  AddChangeSet(release, 11, "Feature");
  Open();
  Expand(*m_dialog->GetTree(), Root("Alpha"));
  CChangeSetDisplayControlEntry* releaseEntry = ChildNamed(Root("Alpha"), "Release");
  Expand(*m_dialog->GetTree(), releaseEntry);
  Select(releaseEntry);
  ASSERT_TRUE(Enabled(Dialog::kCommandFind));
  // The script runs inside the trigger call further down, while the dialog is open, and must close
  // it or that call would not return.
  TestGuiEnvironment().ScriptedPrompts().ExpectDialog("CFindChangeSetDialog", [this](QDialog& shown) {
    auto& find = static_cast<CFindChangeSetDialog&>(shown);
    find.ParentOnlyBox()->setChecked(true);
    // Occurs in "Feature" but not in "Fix" or "Release", so exactly one entry is found. Ticking
    // the box first limits the search to the selected parent, Release.
    find.NameEdit()->setText("eat");
    find.OnFindFirst();
    // The search result may depend on queued work and posted events, so both are run before the
    // found entries are counted.
    TestGuiEnvironment().RunPending();
    QCoreApplication::processEvents();
    EXPECT_EQ(find.GetFoundEntries().size(), 1u);
    Shot(find, "find_dialog_over_the_tree");
    find.OnCancel();
  });
  m_dialog->Commands()->Action(Dialog::kCommandFind)->trigger();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(m_dialog->GetTree()->GetSelectedEntry());
  ASSERT_NE(selected, nullptr);
  // Cancelling the dialog leaves the found entry selected in the tree behind it.
  EXPECT_EQ(ToQString(selected->GetText()).toStdString(), "Feature");
  Shot(*m_dialog, "find_selected_in_tree");
  // The window offers the last text again.
  TestGuiEnvironment().ScriptedPrompts().ExpectDialog("CFindChangeSetDialog", [](QDialog& shown) {
    auto& find = static_cast<CFindChangeSetDialog&>(shown);
    EXPECT_EQ(find.NameEdit()->text(), "eat");
    find.OnCancel();
  });
  m_dialog->Commands()->Action(Dialog::kCommandFind)->trigger();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

}  // namespace
}  // namespace history_test
