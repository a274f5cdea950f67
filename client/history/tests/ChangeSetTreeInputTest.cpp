// The change-set tree's answers to the mouse and the keys, its drag moves,
// selection after removal, and expanding and collapsing all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "ChangeSetInputFixture.h"
#include "client/data/DataManager.h"

namespace history_test {
namespace {

using client_test::Bytes;

// The ids matter, as the drop tests look for them in the requests: categories 1, 2 and 5, change
// sets 10, 11 and 20, activities 100 to 102.
class ChangeSetTreeInputTest : public ChangeSetInputTest {
 protected:
  // Alpha: Release (Fix with two activities, Hotfix), Archive (empty);
  // Beta: Release (Fix).
  void SetUp() override {
    // The base goes first, since AddCategory looks up databases that exist only after the log-in.
    ChangeSetInputTest::SetUp();
    m_release = AddCategory(kAlpha, 1, "Release");
    m_archive = AddCategory(kAlpha, 2, "Archive");
    m_fix = AddChangeSet(m_release, 10, "Fix");
    m_hotfix = AddChangeSet(m_release, 11, "Hotfix");
    m_deleted = AddActivity(m_fix, 100, kActivityDeleteFile, "\\Proj\\old.txt");
    // A day later than old.txt, so the two activities differ in time as well as in kind and path.
    m_renamed = AddActivity(m_fix, 101, kActivityRenameFile, "\\Proj\\new.txt", client_test::kUserId, kTime + kDay);
    // Hangs below another activity and not directly below the change set, which is what makes it
    // undraggable in the drag tests.
    m_nested = AddChild(m_renamed, 102, kActivityDeleteFile, "\\Proj\\nested.txt");
    m_betaRelease = AddCategory(kBeta, 5, "Release");
    m_betaFix = AddChangeSet(m_betaRelease, 20, "Fix");
  }

  // These pointers are borrowed from the data layer. A successful drop gives a change set or an
  // activity a new owner but keeps the object, so they can still be compared afterwards.
  CChangeSetCategory* m_release = nullptr;
  CChangeSetCategory* m_archive = nullptr;
  CChangeSetCategory* m_betaRelease = nullptr;
  CChangeSet* m_fix = nullptr;
  CChangeSet* m_hotfix = nullptr;
  CChangeSet* m_betaFix = nullptr;
  CChangeSetActivity* m_deleted = nullptr;
  CChangeSetActivity* m_renamed = nullptr;
  CChangeSetActivity* m_nested = nullptr;
};

// Tries each kind of input after the connection is gone and compares the tree with a snapshot
// taken before.
TEST_F(ChangeSetTreeInputTest, WhileDisconnectedClicksKeysAndDragsChangeNothing) {
  CRecordingTree& tree = InputTree();
  // Dragging is allowed here, so the missing drag image further down is due to the lost connection
  // and not to this switch.
  tree.m_allowDrag = true;
  CChangeSetDisplayControlEntry* archive = At({"Alpha", "Archive"});
  CChangeSetDisplayControlEntry* release = At({"Alpha", "Release"});
  CBaseTreeControlEntry* selectedBefore = tree.GetSelectedEntry();
  QTreeWidgetItem* currentBefore = tree.currentItem();
  // Finding the entries may already have recorded selections; only those made after the disconnect
  // should count.
  tree.selections.clear();
  Client().Disconnect();
  ASSERT_FALSE(tree.IsEnabledForInput());
  Click(archive);
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, LabelOf(archive));
  QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(archive));
  // Delete, F1 and F5 each have a hook or counter checked below, while Down would move Qt's
  // current item.
  for (int key : {Qt::Key_Delete, Qt::Key_F1, Qt::Key_F5, Qt::Key_Down}) Key(key);
  BeginDrag(release, archive);
  EXPECT_EQ(tree.GetDragImageList(), nullptr);
  QTest::mouseRelease(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(archive));
  // Pending and posted work has to run before the checks, or a late reaction would be missed and
  // the test would pass for the wrong reason.
  TestGuiEnvironment().RunPending();
  ProcessPosted();
  EXPECT_EQ(tree.GetSelectedEntry(), selectedBefore);
  EXPECT_EQ(tree.currentItem(), currentBefore);
  EXPECT_TRUE(tree.selections.empty());
  EXPECT_TRUE(tree.opened.empty());
  EXPECT_TRUE(tree.contextMenus.empty());
  EXPECT_TRUE(tree.deleteRequests.empty());
  EXPECT_EQ(tree.refreshes, 0);
  EXPECT_EQ(helpCommands, 0);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kMoveChangeSet)), 0U);
}

// The drag is held with the right button, and a press of the left one ends it at once, before any
// release.
TEST_F(ChangeSetTreeInputTest, AButtonDownEndsADragInProgress) {
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  CChangeSetDisplayControlEntry* hotfix = At({"Alpha", "Release", "Hotfix"});
  CChangeSetDisplayControlEntry* archive = At({"Alpha", "Archive"});
  BeginDrag(hotfix, archive);
  ASSERT_NE(tree.GetDragImageList(), nullptr);
  // The archive accepts the change set as a target, so the later absence of a move request comes
  // from the ended drag and not from a refused drop.
  EXPECT_EQ(tree.GetDropTarget(), archive);
  EXPECT_TRUE(SaveScreenshot(*m_parent, "change-set-tree-drag-over-category"));
  QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, LabelOf(archive));
  EXPECT_EQ(tree.GetDragImageList(), nullptr);
  EXPECT_EQ(tree.GetDropTarget(), nullptr);
  QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, LabelOf(archive));
  // This is the release that would otherwise drop the change set on the archive. With the drag
  // already over it must send nothing.
  QTest::mouseRelease(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(archive));
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kMoveChangeSet)), 0U);
}

// Delete, F5 and F1 are handed on to hooks; the tree does not act on Delete by itself.
TEST_F(ChangeSetTreeInputTest, KeysReachTheOwnerHooks) {
  CRecordingTree& tree = InputTree();
  CChangeSetDisplayControlEntry* archive = At({"Alpha", "Archive"});
  tree.setCurrentItem(archive->GetItemHandle());
  // Lets the tree's selection catch up with Qt's current item before a key is sent.
  TestGuiEnvironment().RunPending();
  tree.setFocus();
  tree.m_allowDeleteKey = false;
  Key(Qt::Key_Delete);
  EXPECT_TRUE(tree.deleteRequests.empty());
  tree.m_allowDeleteKey = true;
  Key(Qt::Key_Delete);
  ASSERT_EQ(tree.deleteRequests.size(), 1U);
  EXPECT_EQ(tree.deleteRequests.front(), archive);
  // The request was only reported: the entry is still in the tree, and is the same object.
  // Removing it is up to whoever takes the request.
  EXPECT_NE(RootNamed("Alpha"), nullptr);
  EXPECT_EQ(ChildNamed(RootNamed("Alpha"), "Archive"), archive);
  Key(Qt::Key_F5);
  EXPECT_EQ(tree.refreshes, 1);
  // Help goes to the parent also with nothing selected.
  tree.setCurrentItem(nullptr);
  // Qt's current item and the tree's selected entry are separate state, so both are cleared to
  // have nothing selected.
  tree.SetSelectedEntry(nullptr);
  Key(Qt::Key_F1);
  // The help command arrives through the event queue, so the count is read only after the posted
  // events are handled.
  ProcessPosted();
  EXPECT_EQ(helpCommands, 1);
}

// Two clicks on an unloaded category have to give two selection reports but one list request. The
// test then goes on to right clicks and a double click.
TEST_F(ChangeSetTreeInputTest, AClickSelectsExpandsOnceAndReports) {
  // Unloaded before the tree exists, so the first fill has something to ask for; the scripted
  // answer has to be in place by then too.
  m_archive->changeSetsLoaded = 0;
  m_peer.Answer(ToWire(ETransactionType::kListChangeSets),
                {ToWire(ETransactionType::kListChangeSetsReply), Bytes(8, 0)});
  CRecordingTree& tree = InputTree();
  // Drops what the fill asked for, so the single request counted below is the click's.
  m_peer.ClearRequests();
  // The fill loaded every shown category; the archive is made to load again.
  m_archive->changeSetsLoaded = 0;
  // ChildNamed only reads the tree, so the entry is still unexpanded for the check that follows.
  CChangeSetDisplayControlEntry* archive = ChildNamed(RootNamed("Alpha"), "Archive");
  ASSERT_NE(archive, nullptr);
  ASSERT_FALSE(archive->WasExpanded());
  tree.selections.clear();
  // The second click comes once the first one's load has ended.
  Click(archive);
  TestGuiEnvironment().RunPending();
  Click(archive);
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(tree.GetSelectedEntry(), archive);
  EXPECT_TRUE(archive->WasExpanded());
  // The first click loads the category and the second finds it expanded, which leaves one request.
  // Both report the selection, although the second does not change it.
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListChangeSets)), 1U);
  ASSERT_EQ(tree.selections.size(), 2U);
  EXPECT_EQ(tree.selections.back(), archive);

  CChangeSetDisplayControlEntry* release = ChildNamed(RootNamed("Alpha"), "Release");
  QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(release));
  TestGuiEnvironment().RunPending();
  ASSERT_EQ(tree.contextMenus.size(), 1U);
  EXPECT_EQ(tree.contextMenus.back().first, release);
  // The click is given in viewport coordinates but the menu position comes out in screen
  // coordinates, hence the mapping.
  EXPECT_EQ(tree.contextMenus.back().second, tree.viewport()->mapToGlobal(LabelOf(release)));
  EXPECT_EQ(tree.GetSelectedEntry(), release);
  // No entry lies at this point. The menu is still asked for, with a null entry, so a handler has
  // to cope with null.
  const QPoint empty(200, 300);
  QTest::mouseClick(tree.viewport(), Qt::RightButton, Qt::NoModifier, empty);
  ASSERT_EQ(tree.contextMenus.size(), 2U);
  EXPECT_EQ(tree.contextMenus.back().first, nullptr);
  EXPECT_EQ(tree.contextMenus.back().second, tree.viewport()->mapToGlobal(empty));

  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, LabelOf(archive));
  // Unlike the context menu, a double click reports its position in viewport coordinates.
  ASSERT_EQ(tree.opened.size(), 1U);
  EXPECT_EQ(tree.opened.front().first, archive);
  EXPECT_EQ(tree.opened.front().second, LabelOf(archive));
}

// GetEntryToSelectAfterRemoval only answers a question and removes nothing, so one tree serves all
// the cases.
TEST_F(ChangeSetTreeInputTest, TheEntryToSelectAfterARemoval) {
  CRecordingTree& tree = InputTree();
  CChangeSetDisplayControlEntry* alpha = RootNamed("Alpha");
  CChangeSetDisplayControlEntry* beta = RootNamed("Beta");
  CChangeSetDisplayControlEntry* release = At({"Alpha", "Release"});
  CChangeSetDisplayControlEntry* archive = At({"Alpha", "Archive"});
  CChangeSetDisplayControlEntry* fix = At({"Alpha", "Release", "Fix"});
  CChangeSetDisplayControlEntry* hotfix = At({"Alpha", "Release", "Hotfix"});
  struct Case {
    const char* name;
    CChangeSetDisplayControlEntry* selected;
    CChangeSetDisplayControlEntry* expected;
  };
  // The next sibling comes first. Without one, a change set falls back to its category, while a
  // category or a database root falls back to the first root.
  const Case cases[] = {
      {"the next sibling", fix, hotfix},
      {"a change set without next sibling: its category", hotfix, release},
      {"a category without next sibling: the first root", release, alpha},
      {"the last root: the first root", beta, alpha},
  };
  // The items are sorted by name, so Release is last although it was added first. The cases for a
  // category without a next sibling depend on this.
  ASSERT_EQ(ItemTexts(alpha), (std::vector<std::string>{"Archive", "Release"}));
  (void)archive;
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    tree.SetSelectedEntry(item.selected);
    EXPECT_EQ(tree.GetEntryToSelectAfterRemoval(), item.expected);
  }
}

// Release has no next sibling, so the first root would be the fallback, as in the test above. With
// a single root the answer is null instead.
TEST_F(ChangeSetTreeInputTest, OneRootLeavesNothingToSelectAfterARemoval) {
  CRecordingTree& tree = InputTree();
  // The switch takes effect only with the refill below, which leaves the current database as the
  // one root.
  tree.m_currentDatabaseOnly = true;
  EXPECT_TRUE(Fill(tree));
  ASSERT_EQ(tree.GetRootEntryCount(), 1);
  tree.SetSelectedEntry(At({"Alpha", "Release"}));
  EXPECT_EQ(tree.GetEntryToSelectAfterRemoval(), nullptr);
}

// Removing an entry from the display has to leave the data layer's entities alone and ask the peer
// for nothing.
TEST_F(ChangeSetTreeInputTest, DeletingTheSelectedEntryTouchesTheTreeOnly) {
  CRecordingTree& tree = InputTree();
  CChangeSetDisplayControlEntry* release = At({"Alpha", "Release"});
  CChangeSetDisplayControlEntry* fix = At({"Alpha", "Release", "Fix"});
  CChangeSetDisplayControlEntry* hotfix = ChildNamed(release, "Hotfix");
  Expand(tree, hotfix);
  tree.SetSelectedEntry(fix);
  m_peer.ClearRequests();
  // A deliberately wrong count, so the 2 found below can only come from a recount. It is 2 and not
  // 1 because the change set Fix stays in its category; only its entry is gone.
  m_release->entryCount = 99;
  EXPECT_TRUE(tree.DeleteSelectedEntry());
  TestGuiEnvironment().RunPending();
  EXPECT_EQ(ItemTexts(release), std::vector<std::string>{"Hotfix"});
  EXPECT_EQ(release->FindChild(10), nullptr);
  // Hotfix is the next sibling of the removed entry, so the selection moves there.
  EXPECT_EQ(tree.GetSelectedEntry(), hotfix);
  EXPECT_EQ(m_release->entryCount, 2);
  EXPECT_TRUE(m_peer.GetRequests().empty());

  CChangeSetDisplayControlEntry* archive = At({"Alpha", "Archive"});
  // Checked before the removal too, so that the null afterwards shows the index dropping the entry
  // and not that it never held one. A stale pointer would stay behind otherwise.
  ASSERT_NE(tree.GetCrossDatabaseIndex().FindCategoryEntry(m_archive), nullptr);
  tree.SetSelectedEntry(archive);
  EXPECT_TRUE(tree.DeleteSelectedEntry());
  EXPECT_EQ(tree.GetCrossDatabaseIndex().FindCategoryEntry(m_archive), nullptr);
  EXPECT_EQ(ItemTexts(RootNamed("Alpha")), std::vector<std::string>{"Release"});
  EXPECT_EQ(tree.GetSelectedEntry(), release);
  EXPECT_TRUE(m_peer.GetRequests().empty());
}

// Asks CanDropOn directly for pairs of entries, then makes one real gesture with an entry that may
// not be dragged.
TEST_F(ChangeSetTreeInputTest, WhereADragMayDrop) {
  CRecordingTree& tree = InputTree();
  CChangeSetDisplayControlEntry* alpha = RootNamed("Alpha");
  CChangeSetDisplayControlEntry* beta = RootNamed("Beta");
  // Added after the tree was filled, so it shows only after the refill below.
  CChangeSetCategory* sub = AddCategory(kAlpha, 3, "Sub", m_archive);
  tree.RefillTree();
  TestGuiEnvironment().RunPending();
  // Looked up again, since entries from before the refill may no longer exist.
  alpha = RootNamed("Alpha");
  beta = RootNamed("Beta");
  (void)sub;
  CChangeSetDisplayControlEntry* release = At({"Alpha", "Release"});
  CChangeSetDisplayControlEntry* archive = At({"Alpha", "Archive"});
  CChangeSetDisplayControlEntry* subEntry = At({"Alpha", "Archive", "Sub"});
  CChangeSetDisplayControlEntry* fix = At({"Alpha", "Release", "Fix"});
  CChangeSetDisplayControlEntry* hotfix = At({"Alpha", "Release", "Hotfix"});
  Expand(tree, fix);
  CChangeSetDisplayControlEntry* deleted = ChildNamed(fix, "\\Proj\\old.txt");
  CChangeSetDisplayControlEntry* renamed = ChildNamed(fix, "\\Proj\\new.txt");
  Expand(tree, renamed);
  CChangeSetDisplayControlEntry* nested = ChildNamed(renamed, "\\Proj\\nested.txt");
  CChangeSetDisplayControlEntry* betaFix = At({"Beta", "Release", "Fix"});
  auto item = std::make_unique<CChangeSet>();
  item->name = "Item 12";
  item->workItemId = 12;
  CChangeSet* workItem = item.get();
  // release() hands the change set to the tree. The raw pointer taken before it serves only to
  // compare.
  ASSERT_TRUE(tree.AddRootChangeSet(item.release()));
  TestGuiEnvironment().RunPending();
  CChangeSetDisplayControlEntry* workItemEntry = RootNamed("Item 12");
  ASSERT_NE(workItemEntry, nullptr);
  ASSERT_EQ(workItemEntry->GetChangeSet(), workItem);
  ASSERT_NE(nested, nullptr);
  struct Case {
    const char* name;
    CChangeSetDisplayControlEntry* dragged;
    CChangeSetDisplayControlEntry* target;
    bool drops;
  };
  // A category holds either subcategories or change sets. Release has change sets, so it refuses
  // the archive; the archive has Sub, so it refuses Fix; Sub is empty and takes either kind. Moves
  // to another database, below the dragged entry itself or onto the present parent are refused.
  // The work-item root accepts the activity although it has no category.
  const Case cases[] = {
      {"onto the dragged entry's parent", release, alpha, false},
      {"a category onto a database", subEntry, alpha, true},
      {"a category onto a category with change sets", archive, release, false},
      {"a category onto an empty category", release, subEntry, true},
      {"a category below itself", archive, subEntry, false},
      {"a category onto another database", release, beta, false},
      {"a change set onto a category with subcategories", fix, archive, false},
      {"a change set onto a leaf category", fix, subEntry, true},
      {"a top-level activity onto a change set of its database", deleted, hotfix, true},
      {"a top-level activity onto a change set of another database", deleted, betaFix, false},
      {"a top-level activity onto a work-item change set", deleted, workItemEntry, true},
      {"an activity onto its own change set", deleted, fix, false},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Both pointers are checked first, as a misspelt path would otherwise end in a null
    // dereference and not in a named failure.
    ASSERT_NE(entry.dragged, nullptr);
    ASSERT_NE(entry.target, nullptr);
    EXPECT_EQ(entry.dragged->CanDropOn(entry.target), entry.drops);
  }
  // An activity below another activity stays with its parent, and a database root cannot be moved
  // at all; only the top-level activity may be dragged.
  EXPECT_FALSE(nested->CanDrag());
  EXPECT_TRUE(deleted->CanDrag());
  EXPECT_FALSE(alpha->CanDrag());
  // Dragging is switched on, so the refused gesture is due to the nested entry alone.
  tree.m_allowDrag = true;
  BeginDrag(nested, hotfix);
  EXPECT_EQ(tree.GetDragImageList(), nullptr);
  // Ends the gesture, so that no button stays pressed when the test is over.
  QTest::mouseRelease(tree.viewport(), Qt::RightButton, Qt::NoModifier, LabelOf(hotfix));
}

// The dragged entries belong to Alpha while Beta is current, so a move that went to the current
// database, or that switched it and did not switch back, would show.
class ChangeSetTreeDropTest : public ChangeSetTreeInputTest {
 protected:
  // Every drop leaves the current database as it found it.
  void ExpectCurrentUnchanged() { EXPECT_EQ(Client().GetDatabaseInterface(), Db(kBeta)); }
  void MakeBetaCurrent() { ASSERT_TRUE(Client().SelectDatabase(kBeta)); }
};

// The database entry stands for the root level, so dropping a subcategory there takes its parent
// away.
TEST_F(ChangeSetTreeDropTest, ACategoryDroppedOnItsDatabaseMovesToTheRoot) {
  CChangeSetCategory* sub = AddCategory(kAlpha, 3, "Sub", m_archive);
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  ScriptResult(ETransactionType::kMoveChangeSetCategory, ETransactionType::kMoveChangeSetCategoryReply, 0);
  CChangeSetDisplayControlEntry* subEntry = At({"Alpha", "Archive", "Sub"});
  // The fill's traffic is dropped here, so the requests read below belong to the drag.
  m_peer.ClearRequests();
  Drag(subEntry, RootNamed("Alpha"));
  const auto requests = m_peer.GetRequests(ToWire(ETransactionType::kMoveChangeSetCategory));
  ASSERT_EQ(requests.size(), 1U);
  // The request carries the moved category's id, 3, at offset 0 and the new parent's at offset 8,
  // where -1 stands for the root level.
  EXPECT_EQ(requests.front().frame.Int64At(0), 3);
  EXPECT_EQ(requests.front().frame.Int64At(8), -1);
  EXPECT_EQ(ItemTexts(RootNamed("Alpha")), (std::vector<std::string>{"Archive", "Release", "Sub"}));
  // The entry is moved and not made anew: the pointer from before the drag is still the selected
  // one, now with another parent. The index must keep finding it too.
  EXPECT_EQ(tree.GetSelectedEntry(), subEntry);
  EXPECT_EQ(subEntry->GetParent(), RootNamed("Alpha"));
  EXPECT_EQ(sub->parent, nullptr);
  EXPECT_NE(tree.GetCrossDatabaseIndex().FindCategoryEntry(sub), nullptr);
  ExpectCurrentUnchanged();
}

// Result 1 means that the name is taken and brings up a message; result 2 fails silently. Either
// way the change set stays where it was, in the tree and in the data.
TEST_F(ChangeSetTreeDropTest, OnlyATakenNameOfAMoveIsReported) {
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  struct Case {
    int32_t result;
    bool message;
  };
  for (const Case& item : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(item.result);
    ScriptResult(ETransactionType::kMoveChangeSet, ETransactionType::kMoveChangeSetReply, item.result);
    if (item.message) {
      // Scripted before the drag, because the message box appears during the drop.
      TestGuiEnvironment().ExpectMessageBox("A change set 'Hotfix' already exists in category 'Archive'.", 1);
    }
    Drag(At({"Alpha", "Release", "Hotfix"}), At({"Alpha", "Archive"}));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(ItemTexts(At({"Alpha", "Release"})), (std::vector<std::string>{"Fix", "Hotfix"}));
    EXPECT_EQ(m_hotfix->category, m_release);
    ExpectCurrentUnchanged();
  }
  // One record after two refused moves shows that result 2 brought up nothing. Of its type only
  // bits 4 to 7 are compared.
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(records.front().type & 0xF0U, 0x10U);

  ScriptResult(ETransactionType::kMoveChangeSetCategory, ETransactionType::kMoveChangeSetCategoryReply, 1);
  AddCategory(kAlpha, 3, "Sub", m_archive);
  // Sub was added to the data layer after the tree was filled, so the tree needs a refill before
  // the drag can find it.
  tree.RefillTree();
  TestGuiEnvironment().RunPending();
  // A category move shares the text of a change-set move: it calls Sub a change set, and names the
  // database as the category when the target is the root level.
  TestGuiEnvironment().ExpectMessageBox("A change set 'Sub' already exists in category 'Alpha'.", 1);
  Drag(At({"Alpha", "Archive", "Sub"}), RootNamed("Alpha"));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

// An accepted move has to change the entry and the entity alike, or the tree and the data layer
// would disagree about the category.
TEST_F(ChangeSetTreeDropTest, AChangeSetDroppedOnAnotherCategoryMovesThere) {
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  ScriptResult(ETransactionType::kMoveChangeSet, ETransactionType::kMoveChangeSetReply, 0);
  CChangeSetDisplayControlEntry* hotfix = At({"Alpha", "Release", "Hotfix"});
  Drag(hotfix, At({"Alpha", "Archive"}));
  const auto requests = m_peer.GetRequests(ToWire(ETransactionType::kMoveChangeSet));
  ASSERT_EQ(requests.size(), 1U);
  // Change set 11, Hotfix, goes to category 2, the archive.
  EXPECT_EQ(requests.front().frame.Int64At(0), 11);
  EXPECT_EQ(requests.front().frame.Int64At(8), 2);
  EXPECT_EQ(ItemTexts(At({"Alpha", "Archive"})), std::vector<std::string>{"Hotfix"});
  EXPECT_EQ(ItemTexts(At({"Alpha", "Release"})), std::vector<std::string>{"Fix"});
  EXPECT_EQ(tree.GetSelectedEntry(), hotfix);
  EXPECT_EQ(hotfix->GetCategory(), m_archive);
  EXPECT_EQ(m_hotfix->category, m_archive);
  ExpectCurrentUnchanged();
}

// Works like the change-set move one level further down: the entry hangs below the new change set,
// and the activity's owner changes with it.
TEST_F(ChangeSetTreeDropTest, AnActivityDroppedOnAChangeSetMovesBelowIt) {
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  ScriptResult(ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply, 0);
  CChangeSetDisplayControlEntry* deleted = At({"Alpha", "Release", "Fix", "\\Proj\\old.txt"});
  CChangeSetDisplayControlEntry* hotfix = At({"Alpha", "Release", "Hotfix"});
  Drag(deleted, hotfix);
  const auto requests = m_peer.GetRequests(ToWire(ETransactionType::kMoveChangeSetActivity));
  ASSERT_EQ(requests.size(), 1U);
  // Activity 100, old.txt, goes to change set 11, Hotfix.
  EXPECT_EQ(requests.front().frame.Int64At(0), 100);
  EXPECT_EQ(requests.front().frame.Int64At(8), 11);
  EXPECT_EQ(ItemTexts(hotfix), std::vector<std::string>{"\\Proj\\old.txt"});
  EXPECT_EQ(ItemTexts(At({"Alpha", "Release", "Fix"})), std::vector<std::string>{"\\Proj\\new.txt"});
  EXPECT_EQ(tree.GetSelectedEntry(), deleted);
  // The entry and the activity each give their change set, and both must name the new one.
  EXPECT_EQ(deleted->GetChangeSet(), m_hotfix);
  EXPECT_EQ(m_deleted->GetChangeSet(), m_hotfix);
  ExpectCurrentUnchanged();
}

// A work item's root belongs to no database at first, so a drop on it has to find or make a real
// change set in the activity's database before the move can be sent.
class ChangeSetTreeWorkItemDropTest : public ChangeSetTreeDropTest {
 protected:
  // The work item's root change set (no category, no id yet) in the tree.
  CChangeSetDisplayControlEntry* WorkItemRoot(CRecordingTree& tree) {
    auto item = std::make_unique<CChangeSet>();
    item->name = "Item 12";
    item->workItemId = 12;
    // Kept for the checks, since release() gives the change set to the tree.
    m_workItem = item.get();
    EXPECT_TRUE(tree.AddRootChangeSet(item.release()));
    TestGuiEnvironment().RunPending();
    return RootNamed("Item 12");
  }
  // Borrowed from the tree, whose root entry owns it.
  CChangeSet* m_workItem = nullptr;
};

// The root's name is looked up in the uncategorized category of Alpha, the activity's database,
// and not in Beta, which is current.
TEST_F(ChangeSetTreeWorkItemDropTest, TheWorkItemsChangeSetIsFoundByNameInTheActivitysDatabase) {
  CChangeSetCategory* workItems = AddCategory(kAlpha, 9, "Work Items", nullptr, kCategoryKindUncategorized);
  // Differs from the root's "Item 12" in case only, so the match has to ignore case.
  CChangeSet* existing = AddChangeSet(workItems, 90, "item 12");
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  m_frame->usable = true;
  ScriptResult(ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply, 0);
  CChangeSetDisplayControlEntry* root = WorkItemRoot(tree);
  CChangeSetDisplayControlEntry* deleted = At({"Alpha", "Release", "Fix", "\\Proj\\old.txt"});
  Drag(deleted, root);
  const auto requests = m_peer.GetRequests(ToWire(ETransactionType::kMoveChangeSetActivity));
  ASSERT_EQ(requests.size(), 1U);
  // The move names the set that was found, 90, and the root's change set takes over its id and
  // category.
  EXPECT_EQ(requests.front().frame.Int64At(8), existing->GetEntityId());
  EXPECT_EQ(m_workItem->GetEntityId(), 90);
  EXPECT_EQ(m_workItem->category, workItems);
  // A work-item root groups its activities by database, so the moved entry lands in Alpha's
  // sub-entry and not directly below the root.
  CChangeSetDisplayControlEntry* sub = root->FindDatabaseSubEntry(Db(kAlpha));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(deleted->GetParent(), sub);
  EXPECT_TRUE(root->OwnsChangeSet());
  // The moved entry never owns the root's change set.
  EXPECT_FALSE(deleted->OwnsChangeSet());
  ExpectCurrentUnchanged();
}

// No change set has the item's name here, so one is added first and the activity is then moved to
// the id that the peer gave it.
TEST_F(ChangeSetTreeWorkItemDropTest, AMissingWorkItemChangeSetIsMadeWhileTheIntegrationIsUsable) {
  CChangeSetCategory* workItems = AddCategory(kAlpha, 9, "Work Items", nullptr, kCategoryKindUncategorized);
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  m_frame->usable = true;
  // The second field of the reply is the new change set's id; the same 91 turns up as the move's
  // target below.
  m_peer.Answer(ToWire(ETransactionType::kAddChangeSet),
                {ToWire(ETransactionType::kAddChangeSetReply), CTestPayload().Int64(kTime).Int64(91).Int32(0).Bytes()});
  ScriptResult(ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply, 0);
  CChangeSetDisplayControlEntry* root = WorkItemRoot(tree);
  Drag(At({"Alpha", "Release", "Fix", "\\Proj\\old.txt"}), root);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kAddChangeSet)), 1U);
  const auto requests = m_peer.GetRequests(ToWire(ETransactionType::kMoveChangeSetActivity));
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests.front().frame.Int64At(8), 91);
  EXPECT_EQ(m_workItem->category, workItems);
  ExpectCurrentUnchanged();
}

// The frame is not marked usable here, so no change set is added. The move still goes out with the
// target's unset id, -1, and the refusal leaves the entry under Fix.
TEST_F(ChangeSetTreeWorkItemDropTest, WithoutTheIntegrationTheTargetKeepsItsIdAndTheMoveIsTried) {
  AddCategory(kAlpha, 9, "Work Items", nullptr, kCategoryKindUncategorized);
  MakeBetaCurrent();
  CRecordingTree& tree = InputTree();
  tree.m_allowDrag = true;
  ScriptResult(ETransactionType::kMoveChangeSetActivity, ETransactionType::kMoveChangeSetActivityReply, 4);
  CChangeSetDisplayControlEntry* root = WorkItemRoot(tree);
  CChangeSetDisplayControlEntry* deleted = At({"Alpha", "Release", "Fix", "\\Proj\\old.txt"});
  Drag(deleted, root);
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kAddChangeSet)), 0U);
  const auto requests = m_peer.GetRequests(ToWire(ETransactionType::kMoveChangeSetActivity));
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests.front().frame.Int64At(8), -1);
  EXPECT_EQ(m_workItem->GetEntityId(), -1);
  EXPECT_EQ(ChildNamed(At({"Alpha", "Release", "Fix"}), "\\Proj\\old.txt"), deleted);
  ExpectCurrentUnchanged();
}

// Expanding reaches down to the change sets. Collapsing treats the selection differently depending
// on whether it is a category or a change set.
TEST_F(ChangeSetTreeInputTest, ExpandAllAndCollapseAll) {
  CRecordingTree& tree = InputTree();
  tree.ExpandAll();
  // Redrawing must be on once the call returns, or later changes to the tree would not be painted.
  EXPECT_TRUE(tree.GetRedrawFlag());
  for (const std::vector<std::string>& path :
       {std::vector<std::string>{"Alpha"}, {"Beta"}, {"Alpha", "Release"}, {"Alpha", "Release", "Fix"},
        {"Beta", "Release"}}) {
    CChangeSetDisplayControlEntry* entry = At(path);
    ASSERT_NE(entry, nullptr) << path.back();
    // WasExpanded tells that the entry was opened at some time, isExpanded that its item is open
    // now. After ExpandAll both hold.
    EXPECT_TRUE(entry->WasExpanded()) << path.back();
    EXPECT_TRUE(entry->GetItemHandle()->isExpanded()) << path.back();
  }
  CChangeSetDisplayControlEntry* release = At({"Alpha", "Release"});
  tree.SelectEntry(release);
  tree.CollapseAll();
  // The selected category is scrolled into view (its database opens) and
  // closed; everything else is closed.
  EXPECT_FALSE(release->GetItemHandle()->isExpanded());
  EXPECT_FALSE(RootNamed("Beta")->GetItemHandle()->isExpanded());
  EXPECT_FALSE(At({"Beta", "Release"})->GetItemHandle()->isExpanded());
  EXPECT_EQ(tree.GetSelectedEntry(), release);
  // A selected change set does not survive the collapse as a selected category does: the selection
  // moves up to its database.
  tree.SelectEntry(At({"Alpha", "Release", "Fix"}));
  tree.CollapseAll();
  EXPECT_EQ(tree.GetSelectedEntry(), RootNamed("Alpha"));
}

TEST_F(ChangeSetTreeInputTest, ExpandAllCategoriesLeavesChangeSetsClosed) {
  CRecordingTree& tree = InputTree();
  EXPECT_TRUE(tree.ExpandAllCategories());
  CChangeSetDisplayControlEntry* release = At({"Beta", "Release"});
  EXPECT_TRUE(RootNamed("Beta")->GetItemHandle()->isExpanded());
  EXPECT_TRUE(release->GetItemHandle()->isExpanded());
  CChangeSetDisplayControlEntry* fix = ChildNamed(At({"Alpha", "Release"}), "Fix");
  ASSERT_NE(fix, nullptr);
  // The change set counts as expanded once although its item is closed, so WasExpanded must not be
  // read as being open now.
  EXPECT_TRUE(fix->WasExpanded());
  EXPECT_FALSE(fix->GetItemHandle()->isExpanded());
}

}  // namespace
}  // namespace history_test
