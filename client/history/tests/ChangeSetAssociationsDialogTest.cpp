// The associations dialog: its tree, Add Association and Delete.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <atomic>

#include "ChangeSetInputFixture.h"
#include "client/history/ChangeSetAssociationSelectionDialog.h"
#include "client/history/ChangeSetManageAssociationsDialog.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace history_test {
namespace {

// The dialog fills its tree from the scripted list reply, so m_associated decides what a listing
// shows: Other below Side, or nothing. Open has to run before Alpha or any direct use of m_dialog,
// which is null until then.
class ChangeSetAssociationsTest : public ChangeSetInputTest {
 protected:
  void SetUp() override {
    ChangeSetInputTest::SetUp();
    CChangeSetCategory* release = AddCategory(kAlpha, 1, "Release");
    m_fix = AddChangeSet(release, 10, "Fix");
    m_other = AddChangeSet(AddCategory(kAlpha, 2, "Side"), 11, "Other");
    AddChangeSet(release, 12, "Free");
    // Fix is associated with Other until a 233 succeeds.
    m_peer.AnswerBy(ToWire(ETransactionType::kListChangeSetAssociations), [this](const CScriptedRequest&) {
      CTestPayload payload;
      // The count and the ids after it have to agree. While associated, the count 1 is followed by
      // the id 11, which is Other's; afterwards the count is 0 and no id follows.
      payload.Byte(1).Byte(0).Int32(m_associated ? 1 : 0);
      if (m_associated) payload.Int64(11);
      return std::optional<CScriptedAnswer>(
          CScriptedAnswer{ToWire(ETransactionType::kListChangeSetAssociationsReply), payload.Bytes()});
    });
  }
  void TearDown() override {
    // The dialog was given raw pointers to the frame and to m_fix, so it is destroyed before the
    // base fixture tears down.
    m_dialog.reset();
    ChangeSetInputTest::TearDown();
  }
  // The frame and the managed change set are set before OnInitDialog, and RunPending then lets
  // queued work finish, so callers find a filled tree. m_dialog owns the result, and a second call
  // would destroy the first dialog.
  CChangeSetManageAssociationsDialog& Open() {
    m_dialog = std::make_unique<CChangeSetManageAssociationsDialog>(nullptr);
    m_dialog->SetOwnerFrame(m_frame.get());
    m_dialog->SetManagedChangeSet(m_fix);
    EXPECT_TRUE(m_dialog->OnInitDialog());
    m_dialog->show();
    TestGuiEnvironment().RunPending();
    return *m_dialog;
  }
  CChangeSetDisplayControlEntry* Alpha() {
    return static_cast<CChangeSetDisplayControlEntry*>(m_dialog->GetTree()->GetRootEntries().GetHead());
  }

  CChangeSet* m_fix = nullptr;
  CChangeSet* m_other = nullptr;
  // Atomic, so that the peer's answer callbacks may read and write it on a thread other than the
  // test's.
  std::atomic<bool> m_associated{true};
  std::unique_ptr<CChangeSetManageAssociationsDialog> m_dialog;
};

TEST_F(ChangeSetAssociationsTest, DeleteAsksThenRemovesTheEntryAndItsEmptiedCategory) {
  Open();
  EXPECT_EQ(m_dialog->windowTitle(), "Change Set Associations [Fix]");
  ASSERT_NE(Alpha(), nullptr);
  CChangeSetDisplayControlEntry* side = ChildNamed(Alpha(), "Side");
  ASSERT_NE(side, nullptr);
  CChangeSetDisplayControlEntry* other = ChildNamed(side, "Other");
  ASSERT_NE(other, nullptr);
  // Release holds only Fix and Free, neither of them associated with Fix, so a category without an
  // associated change set is left out.
  EXPECT_EQ(ChildNamed(Alpha(), "Release"), nullptr);
  (void)SaveScreenshot(*m_dialog, "associations-dialog");

  // No: nothing sent, but the opener refreshes.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete the association with 'Other'?", kIdNo);
  // Answering No returns false and keeps the entry, which is why the same pointer can be passed
  // again below.
  EXPECT_FALSE(m_dialog->DeleteEntry(other));
  EXPECT_TRUE(m_dialog->IsChanged());
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, 308u);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteChangeSetAssociation)), 0u);

  // The flag drops while the delete request is being answered, so a listing sent after it already
  // reports 0 associations. The status byte 1 means success; the next test uses 0 for a refusal.
  m_peer.AnswerBy(ToWire(ETransactionType::kDeleteChangeSetAssociation), [this](const CScriptedRequest&) {
    m_associated = false;
    return std::optional<CScriptedAnswer>(
        CScriptedAnswer{ToWire(ETransactionType::kStatusReply), CTestPayload().Byte(1).Bytes()});
  });
  // The answer has to be scripted before the call, because the box is shown while DeleteEntry is
  // running.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete the association with 'Other'?", kIdYes);
  EXPECT_TRUE(m_dialog->DeleteEntry(other));
  // This is read before RunPending: afterwards the tree has no root entry left for Alpha to
  // return.
  EXPECT_EQ(ChildNamed(Alpha(), "Side"), nullptr);
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kDeleteChangeSetAssociation)), 1u);
  EXPECT_EQ(m_dialog->GetTree()->GetRootEntryCount(), 0);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ChangeSetAssociationsTest, ARefusedAssociationNamesBothChangeSets) {
  Open();
  m_peer.AnswerStatus(ToWire(ETransactionType::kAddChangeSetAssociation), 0);
  // The callback runs while the selection dialog is open inside AddAssociation, so the expectation
  // comes first and all the picking happens in here.
  TestGuiEnvironment().ExpectDialog("CChangeSetAssociationSelectionDialog", [this](QDialog& shown) {
    TestGuiEnvironment().RunPending();
    auto& selection = static_cast<CChangeSetAssociationSelectionDialog&>(shown);
    EXPECT_EQ(selection.windowTitle(), "Select Associated Change Set [Fix]");
    auto* alpha = static_cast<CChangeSetDisplayControlEntry*>(selection.GetTree()->GetRootEntries().GetHead());
    CChangeSetDisplayControlEntry* release = ChildNamed(alpha, "Release");
    ASSERT_NE(release, nullptr);
    if (!release->WasExpanded()) Expand(*selection.GetTree(), release);
    // The managed change set is not offered, so it cannot be associated with itself.
    EXPECT_EQ(ChildNamed(release, "Fix"), nullptr);
    CChangeSetDisplayControlEntry* free = ChildNamed(release, "Free");
    ASSERT_NE(free, nullptr);
    selection.GetTree()->SelectEntry(free);
    // Work queued by the selection is finished before OK is clicked.
    TestGuiEnvironment().RunPending();
    selection.OkButton()->click();
  });
  TestGuiEnvironment().ExpectMessageBox(
      "An error occurred adding the change set association between 'Free' and 'Fix'.", kIdOk);
  // The result is true although the peer refused, and IsChanged is set as well, so neither tells
  // whether the association exists. The refusal shows only in the message box.
  EXPECT_TRUE(m_dialog->AddAssociation());
  TestGuiEnvironment().RunPending();
  EXPECT_TRUE(m_dialog->IsChanged());
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kAddChangeSetAssociation)), 1u);
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconError);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

}  // namespace
}  // namespace history_test
