// The change-set selection manager's answers and the selection dialog.
#include <gtest/gtest.h>

#include <QPushButton>

#include "ChangeSetInputFixture.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/history/ChangeSetAssociationSelectionDialog.h"
#include "client/history/ChangeSetSelectionDialog.h"
#include "client/history/ChangeSetSelectionManager.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

// Checks what the selection manager answers as the frame's usable flag, the categories and the
// association-required option change, and then drives two dialogs that pick a change set. Server
// replies are scripted on the peer before the call that requests them. A dialog is scripted the
// same way: the callback given to ExpectDialog is registered first and plays the user once the
// manager or the prompts open the dialog. The chosen id travels through the client options, which
// is how one selection influences the next dialog.
class ChangeSetSelectionTest : public ChangeSetInputTest {
 protected:
  // The global options' association-required switch, read again.
  void RequireAssociation(bool required) {
    // The switch is the fourth byte of the option list; the others stay constant, so two calls
    // differ in nothing but this option. The reply must be in place before GetGlobalOptions asks
    // for it.
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply),
                   client_test::GlobalOptionsReply({1, 0, 1, static_cast<uint8_t>(required ? 1 : 0), 1}, 1, "corp")});
    // A failed ASSERT here leaves this helper but not the calling test, which goes on with the
    // previous options.
    ASSERT_TRUE(Client().GetServerInterface().GetGlobalOptions());
  }
  CClientInterfaceOptions& Options() { return *m_frame->GetClientOptions(); }
};

TEST_F(ChangeSetSelectionTest, AvailabilityRequirementAndPlaceholder) {
  struct Case {
    bool usable;
    bool categories;
    bool required;
    bool available;
    bool mustSelect;
    const char* placeholder;
  };
  // Being required is not enough to demand a selection: the second row has the option on but
  // nothing to choose from, so mustSelect stays false and the ordinary placeholder is shown. The
  // usable flag changes the wording from change set to Veltmark item.
  const Case cases[] = {
      {false, false, false, false, false, "No Change Set Selected"},
      {false, false, true, false, false, "No Change Set Selected"},
      {false, true, false, true, false, "No Change Set Selected"},
      {false, true, true, true, true, "<< Change Set Selection Required >>"},
      {true, false, false, true, false, "No Veltmark Item Selected"},
      {true, false, true, true, true, "<< Veltmark Item Selection Required >>"},
  };
  CChangeSetSelectionManager manager;
  // Without a main frame the manager has no source of data, and it must answer with false and
  // empty text instead of failing.
  EXPECT_FALSE(manager.IsSelectionAvailable());
  EXPECT_TRUE(manager.GetPlaceholderText().IsEmpty());
  EXPECT_FALSE(manager.SelectChangeSet(nullptr));
  manager.SetMainFrame(m_frame.get());
  for (const Case& item : cases) {
    SCOPED_TRACE(::testing::Message() << item.usable << item.categories << item.required);
    m_frame->usable = item.usable;
    // The category is added once and stays for the later rows, so the rows that expect no change
    // sets have to come before the first one that adds it.
    if (item.categories && Db(kAlpha)->GetCategories().IsEmpty()) AddCategory(kAlpha, 1, "Release");
    RequireAssociation(item.required);
    EXPECT_EQ(manager.IsSelectionAvailable(), item.available);
    EXPECT_EQ(manager.HasChangeSets(), item.available);
    EXPECT_EQ(manager.IsSelectionRequired(), item.mustSelect);
    EXPECT_EQ(ToQString(manager.GetPlaceholderText()).toStdString(), item.placeholder);
  }
  EXPECT_TRUE(manager.GetSelectionText().IsEmpty());
}

TEST_F(ChangeSetSelectionTest, TheDialogChoosesAChangeSetOfTheCurrentDatabase) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  AddActivity(fix, 100, kActivityDeleteFile, "\\Proj\\old.txt");
  // A change set in a second database makes the later root count meaningful: one root shows that
  // Beta is left out.
  AddChangeSet(AddCategory(kBeta, 5, "Other"), 20, "Elsewhere");
  // The revealed change set's activities are read again.
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetActivities),
                {ToWire(ETransactionType::kListChangeSetActivitiesReply), client_test::Bytes(8, 0)});
  CChangeSetSelectionManager manager;
  manager.SetMainFrame(m_frame.get());
  ASSERT_TRUE(Options().SetSelectedChangeSetId(-1));

  // Cancel: nothing chosen, option 19 unchanged.
  TestGuiEnvironment().ExpectDialog("CChangeSetSelectionDialog", [](QDialog& shown) {
    TestGuiEnvironment().RunPending();
    shown.reject();
  });
  EXPECT_FALSE(manager.SelectChangeSet(nullptr));
  EXPECT_EQ(Options().GetSelectedChangeSetId(), -1);

  TestGuiEnvironment().ExpectDialog("CChangeSetSelectionDialog", [this](QDialog& shown) {
    TestGuiEnvironment().RunPending();
    auto& dialog = static_cast<CChangeSetSelectionDialog&>(shown);
    CChangeSetDisplayControl* tree = dialog.GetTree();
    ASSERT_EQ(tree->GetRootEntryCount(), 1);
    auto* alpha = static_cast<CChangeSetDisplayControlEntry*>(tree->GetRootEntries().GetHead());
    EXPECT_EQ(ToQString(alpha->GetText()), "Alpha");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    CChangeSetDisplayControlEntry* releaseEntry = ChildNamed(alpha, "Release");
    ASSERT_NE(releaseEntry, nullptr);
    if (!releaseEntry->WasExpanded()) Expand(*tree, releaseEntry);
    CChangeSetDisplayControlEntry* fixEntry = ChildNamed(releaseEntry, "Fix");
    ASSERT_NE(fixEntry, nullptr);
    // A category can be selected but is not a valid choice, so OK must stay disabled until a
    // change set is selected. Events are run after each selection before the button is read.
    tree->SelectEntry(releaseEntry);
    TestGuiEnvironment().RunPending();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    tree->SelectEntry(fixEntry);
    TestGuiEnvironment().RunPending();
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // No activities in this tree.
    EXPECT_EQ(fixEntry->GetChildCount(), 0);
    // QRect::right() and bottom() give the last pixel inside, so 1 is added to compare edges: a
    // button at left 100 with width 75 has right() 174 and its edge at 175. The 24 above the
    // buttons is the 12 below them plus a 12 gap to the tree.
    const CPixelRect area = dialog.GetLayoutRect();
    const QRect cancel = dialog.CancelButton()->geometry();
    const QRect ok = dialog.OkButton()->geometry();
    EXPECT_EQ(cancel.right() + 1, area.right - 12);
    EXPECT_EQ(cancel.bottom() + 1, area.bottom - 12);
    EXPECT_EQ(ok.right() + 1, cancel.left() - 12);
    EXPECT_EQ(tree->geometry().bottom() + 1, area.bottom - 24 - ok.height());
    EXPECT_TRUE(SaveScreenshot(dialog, "change-set-selection-dialog"));
    EXPECT_TRUE(dialog.GetCommands().Contains(kHelpCommandId));
    EXPECT_EQ(CCommandTable::FindCommandTable(tree), &dialog.GetCommands());
    dialog.OkButton()->click();
  });
  EXPECT_TRUE(manager.SelectChangeSet(nullptr));
  EXPECT_EQ(manager.GetSelectedChangeSet(), fix);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Accepting the dialog writes the change set's id, 10, to the options; the next dialog starts
  // from this value.
  EXPECT_EQ(Options().GetSelectedChangeSetId(), 10);

  // Option 19's change set is revealed (selected) the next time.
  TestGuiEnvironment().ExpectDialog("CChangeSetSelectionDialog", [fix](QDialog& shown) {
    TestGuiEnvironment().RunPending();
    auto& dialog = static_cast<CChangeSetSelectionDialog&>(shown);
    auto* selected = static_cast<CChangeSetDisplayControlEntry*>(dialog.GetTree()->GetSelectedEntry());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->GetChangeSet(), fix);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.OkButton()->click();
  });
  EXPECT_TRUE(manager.SelectChangeSet(nullptr));
  EXPECT_EQ(ToQString(manager.GetSelectionText()), "Change Set : Fix");
  EXPECT_EQ(ToQString(manager.GetSelectionName()), "Fix");
}

TEST_F(ChangeSetSelectionTest, TheAssociationSelectionLeavesOutTheManagedAndItsAssociated) {
  CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
  CChangeSet* fix = AddChangeSet(release, 10, "Fix");
  AddChangeSet(release, 11, "Associated");
  AddChangeSet(release, 12, "Free");
  // The scripted list has a count of 1 followed by id 11. With 10 being managed and 11 already
  // associated, 12 is the one left to offer.
  m_peer.Answer(ToWire(ETransactionType::kListChangeSetAssociations),
                {ToWire(ETransactionType::kListChangeSetAssociationsReply),
                 CTestPayload().Byte(1).Byte(0).Int32(1).Int64(11).Bytes()});
  CChangeSetAssociationSelectionDialog dialog(nullptr);
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetDataManager(&Client());
  // The change set has to be set before the dialog runs, since the title and the entries left out
  // both depend on it.
  dialog.SetAssociatingChangeSet(fix);
  TestGuiEnvironment().ExpectDialog("CChangeSetAssociationSelectionDialog", [this](QDialog& shown) {
    TestGuiEnvironment().RunPending();
    auto& own = static_cast<CChangeSetAssociationSelectionDialog&>(shown);
    EXPECT_EQ(shown.windowTitle(), "Select Associated Change Set [Fix]");
    auto* alpha = static_cast<CChangeSetDisplayControlEntry*>(own.GetTree()->GetRootEntries().GetHead());
    CChangeSetDisplayControlEntry* releaseEntry = ChildNamed(alpha, "Release");
    ASSERT_NE(releaseEntry, nullptr);
    if (!releaseEntry->WasExpanded()) Expand(*own.GetTree(), releaseEntry);
    EXPECT_EQ(ItemTexts(releaseEntry), std::vector<std::string>{"Free"});
    EXPECT_TRUE(SaveScreenshot(own, "change-set-association-selection-dialog"));
    shown.reject();
  });
  // The callback rejects the dialog, and 2 is the result expected for that.
  EXPECT_EQ(GuiEnvironment().Prompts().RunDialog(dialog), 2);
  // Its placement is kept apart from the selection dialog's.
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_FALSE(m_frame->GetClientWindowPosition(4, left, top, width, height));
}

}  // namespace
}  // namespace history_test
