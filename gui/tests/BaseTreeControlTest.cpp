/*
 * Drives the tree control inside a live Qt window and checks its entries, items, hooks, drag state
 * and painted pixels. A test adds entries, shows the window where geometry, focus or painting
 * matters, sends mouse or key events to the tree, then compares the control's state with what the
 * recording subclass collected. Ownership runs through it all: an entry belongs to its creator
 * until an insertion returns an item, and to the tree after that, so pointers to deleted entries
 * must not be followed. Hit points are computed from the live layout rather than fixed, and are
 * meaningful only once the rows have been laid out.
 */
#include "gui/BaseTreeControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// A tree that records its hooks and accepts drops where told.
class CRecordingTree final : public CBaseTreeControl {
 public:
  using CBaseTreeControl::CBaseTreeControl;

  void OnEntryClicked(CBaseTreeControlEntry* entry) override { clicked.push_back(entry); }
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override {
    // A click on the empty area is stored too, as a null entry, so the size counts calls and not
    // entries hit.
    rightClicked.push_back(entry);
    // Pushed together with the entry, so the same index in both vectors describes the same click.
    rightClickPoints.push_back(globalPoint);
  }
  void OnExpandButtonClicked(CBaseTreeControlEntry* entry) override { buttonClicked.push_back(entry); }
  void OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) override {
    // Collapses are dropped, which leaves the openings in order. An entry that is opened, closed
    // and opened again appears twice.
    if (expanded) {
      expandedEntries.push_back(entry);
    }
  }
  // The null test is needed because dropAllowedOn starts out null: by the comparison alone, a null
  // entry would then count as an accepted target.
  bool CanDropOn(CBaseTreeControlEntry* entry) override { return entry != nullptr && entry == dropAllowedOn; }

  std::vector<CBaseTreeControlEntry*> clicked;
  std::vector<CBaseTreeControlEntry*> rightClicked;
  std::vector<QPoint> rightClickPoints;
  std::vector<CBaseTreeControlEntry*> buttonClicked;
  std::vector<CBaseTreeControlEntry*> expandedEntries;
  // While this is null every drop is refused.
  CBaseTreeControlEntry* dropAllowedOn = nullptr;
};

// The window is a member and the parent of both widgets, so Qt deletes them with it. The raw
// pointers stay valid for the whole test and must not be deleted by hand.
class BaseTreeControlTest : public testing::Test {
 protected:
  BaseTreeControlTest() {
    auto* layout = new QVBoxLayout(&m_window);
    // Without margins the tree takes the full window width, which the pixel checks at the right
    // end of a row build on.
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new CRecordingTree(&m_window);
    m_other = new QLineEdit(&m_window);
    layout->addWidget(m_tree);
    layout->addWidget(m_other);
    // High enough to leave blank space below a handful of rows; several tests click or hover there
    // to hit no entry.
    m_window.resize(200, 240);
    // The base has nothing to populate.
    EXPECT_FALSE(m_tree->CreateControl());
  }

  // Inserts a new entry under parent (the top level for null).
  CBaseTreeControlEntry* Add(const char* text, CBaseTreeControlEntry* parent = nullptr) {
    // The unique_ptr keeps the entry until the insertion is known to have worked. If it fails, the
    // entry is deleted here and the caller gets null.
    std::unique_ptr<CBaseTreeControlEntry> entry = m_tree->CreateEntry();
    QTreeWidgetItem* item =
        m_tree->InsertEntry(entry.get(), parent != nullptr ? parent->GetItemHandle() : nullptr, text, nullptr);
    EXPECT_NE(item, nullptr);
    return item != nullptr ? entry.release() : nullptr;
  }

  // Call it after adding the entries and before using LabelPoint or ButtonPoint. The event loop
  // pass lets pending layout and paint events run first.
  void Show() {
    // A failed ASSERT leaves only this function; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(ShowActive(m_window));
    QCoreApplication::processEvents();
  }

  // Passing true asks for the rectangle of the text alone, false for the whole row. The result is
  // the middle in viewport coordinates: a text from x 20 to 60 gives x 40.
  QPoint LabelPoint(CBaseTreeControlEntry* entry) {
    CPixelRect rect;
    EXPECT_TRUE(m_tree->GetItemRect(entry->GetItemHandle(), true, rect));
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  }

  // The item's cell begins after its indentation and the button is drawn in the last indentation
  // step before it, so half a step left of the cell is the button's middle. With a step of 20 and
  // a cell starting at 20 that is x 10. A top-level entry needs a decorated root, or its cell
  // starts at 0 and the point lies outside the viewport.
  QPoint ButtonPoint(CBaseTreeControlEntry* entry) {
    const QRect cell = m_tree->visualItemRect(entry->GetItemHandle());
    return QPoint(cell.left() - m_tree->indentation() / 2, cell.center().y());
  }

  // Item views take their mouse events on the viewport, and the points are in its coordinates, so
  // the click is not sent to the tree widget itself.
  void Click(const QPoint& point) { QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, point); }

  QWidget m_window;
  CRecordingTree* m_tree = nullptr;
  QLineEdit* m_other = nullptr;
};

TEST_F(BaseTreeControlTest, ClickOnTheLabelExpandsOnceAndNeverCollapses) {
  CBaseTreeControlEntry* parent = Add("Parent");
  // Gives the parent something to open; the returned entry is not needed.
  Add("Child", parent);
  Show();
  ASSERT_FALSE(parent->IsExpanded());
  Click(LabelPoint(parent));
  EXPECT_TRUE(parent->IsExpanded());
  ASSERT_EQ(m_tree->clicked.size(), 1u);
  EXPECT_EQ(m_tree->clicked[0], parent);
  EXPECT_EQ(m_tree->GetSelectedEntry(), parent);
  EXPECT_TRUE(m_tree->buttonClicked.empty());
  // The second click still reaches the hook, which makes two calls, but the open branch stays
  // open.
  Click(LabelPoint(parent));
  EXPECT_TRUE(parent->IsExpanded());
  EXPECT_EQ(m_tree->clicked.size(), 2u);
}

TEST_F(BaseTreeControlTest, ClickOnTheButtonGoesToTheHookAndQtStillToggles) {
  CBaseTreeControlEntry* parent = Add("Parent");
  Add("Child", parent);
  Show();
  // Without root decoration a top-level row has no button to hit.
  ASSERT_TRUE(m_tree->rootIsDecorated());
  const CTreeHitTest hit = m_tree->HitTest(ButtonPoint(parent));
  EXPECT_EQ(hit.item, parent->GetItemHandle());
  EXPECT_EQ(hit.flags, kOnItemButton);
  Click(ButtonPoint(parent));
  ASSERT_EQ(m_tree->buttonClicked.size(), 1u);
  EXPECT_EQ(m_tree->buttonClicked[0], parent);
  EXPECT_TRUE(parent->IsExpanded());
  // The hook runs for both clicks while the branch opens on the first and closes on the second, so
  // the hook adds to Qt's toggling and does not replace it.
  Click(ButtonPoint(parent));
  EXPECT_EQ(m_tree->buttonClicked.size(), 2u);
  EXPECT_FALSE(parent->IsExpanded());
}

TEST_F(BaseTreeControlTest, HitTestTellsTheRowsParts) {
  CBaseTreeControlEntry* parent = Add("Parent");
  CBaseTreeControlEntry* child = Add("Child", parent);
  // Only the room a picture takes in the row matters here, not its pixels, which are left unset.
  CImageStrip images(QImage(32, 16, QImage::Format_ARGB32), 16);
  m_tree->SetImageList(images);
  Show();
  // The child's row must be visible, or there is no rectangle to take the test points from.
  parent->GetItemHandle()->setExpanded(true);
  const QRect cell = m_tree->visualItemRect(child->GetItemHandle());
  CPixelRect text;
  ASSERT_TRUE(m_tree->GetItemRect(child->GetItemHandle(), true, text));
  struct Case {
    int x;
    uint32_t flags;
  };
  // All but the first x come from the measured rectangles, so they hold for any font. The child
  // sits two indentation steps in: with a step of 20 its button lies between 20 and 40, and x 2
  // falls into the step before that.
  const Case cases[] = {
      {2, kOnItemIndent},                   // left of the button
      {cell.left() + 5, kOnItemIcon},       // the picture
      {text.left + 2, kOnItemLabel},        // the text
      {text.right + 5, kOnItemRight},       // right of the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const CTreeHitTest hit = m_tree->HitTest(QPoint(c.x, cell.center().y()));
    EXPECT_EQ(hit.item, child->GetItemHandle());
    EXPECT_EQ(hit.flags, c.flags);
  }
  // Two short rows end far above this point, so it belongs to no item.
  const CTreeHitTest below = m_tree->HitTest(QPoint(20, m_tree->viewport()->height() - 2));
  EXPECT_EQ(below.item, nullptr);
  EXPECT_EQ(below.flags, kTreeHitNowhere);
}

TEST_F(BaseTreeControlTest, ABranchAlwaysOpensOneLevelDeep) {
  CBaseTreeControlEntry* top = Add("Top");
  CBaseTreeControlEntry* middle = Add("Middle", top);
  Add("Bottom", middle);
  Show();
  top->GetItemHandle()->setExpanded(true);
  middle->GetItemHandle()->setExpanded(true);
  ASSERT_TRUE(middle->IsExpanded());
  // Closing and reopening the top must leave the middle closed, although it was open before.
  top->GetItemHandle()->setExpanded(false);
  top->GetItemHandle()->setExpanded(true);
  EXPECT_TRUE(top->IsExpanded());
  EXPECT_FALSE(middle->IsExpanded());
  // The list reads as first opening, middle opening, second opening of the top. The middle is
  // missing from the end because reopening the top did not open it again.
  EXPECT_EQ(m_tree->expandedEntries, (std::vector<CBaseTreeControlEntry*>{top, middle, top}));
}

TEST_F(BaseTreeControlTest, LazyBranchShowsItsButtonAndFillsWhenOpened) {
  // A derived tree inserts the children of a lazy entry when it opens.
  class CLazyTree final : public CBaseTreeControl {
   public:
    void OnEntryExpanded(CBaseTreeControlEntry* entry, bool expanded) override {
      // Only the first opening may fill the branch. Without the child count test each later
      // opening would insert another "Loaded" entry.
      if (!expanded || entry == nullptr || entry->GetChildCount() > 0) {
        return;
      }
      std::unique_ptr<CBaseTreeControlEntry> child = CreateEntry();
      // Released only on success; after a failed insertion the unique_ptr still owns the child and
      // deletes it.
      if (InsertEntry(child.get(), entry->GetItemHandle(), "Loaded", nullptr) != nullptr) {
        (void)child.release();
      }
      ++fills;
    }
    int fills = 0;
  } tree;
  std::unique_ptr<CBaseTreeControlEntry> entry = tree.CreateEntry();
  ASSERT_NE(tree.InsertEntry(entry.get(), nullptr, "Lazy", nullptr), nullptr);
  CBaseTreeControlEntry* lazy = entry.release();
  // The entry has no children yet, so Qt would show no button by itself; the forced indicator
  // makes the branch look openable.
  lazy->SetHasChildren(true);
  EXPECT_EQ(lazy->GetItemHandle()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  // As a click on its button opens it.
  lazy->GetItemHandle()->setExpanded(true);
  EXPECT_EQ(tree.fills, 1);
  ASSERT_EQ(lazy->GetChildCount(), 1);
  EXPECT_EQ(static_cast<CBaseTreeControlEntry*>(lazy->GetChildren().GetHead())->GetText(), "Loaded");
  EXPECT_TRUE(lazy->IsExpanded());
}

// Nested items count as well as roots. One root alone gives no lines, two roots do, and so does
// one root with one child, because that makes two items. Deleting back to a single item takes the
// lines away again.
TEST_F(BaseTreeControlTest, LinesAtRootFollowTheNumberOfItems) {
  CBaseTreeControlEntry* first = Add("First");
  EXPECT_FALSE(m_tree->rootIsDecorated());
  CBaseTreeControlEntry* second = Add("Second");
  EXPECT_TRUE(m_tree->rootIsDecorated());
  EXPECT_TRUE(m_tree->DeleteEntry(second));
  EXPECT_FALSE(m_tree->rootIsDecorated());
  CBaseTreeControlEntry* child = Add("Child", first);
  EXPECT_TRUE(m_tree->rootIsDecorated());
  EXPECT_TRUE(m_tree->DeleteEntry(child));
  EXPECT_FALSE(m_tree->rootIsDecorated());
}

TEST_F(BaseTreeControlTest, NextRootEntryWrapsAndNeedsTwoRoots) {
  CBaseTreeControlEntry* a = Add("A");
  EXPECT_EQ(m_tree->GetNextRootEntry(), nullptr);  // nothing selected
  m_tree->SetSelectedEntry(a);
  EXPECT_EQ(m_tree->GetNextRootEntry(), nullptr);  // one root
  CBaseTreeControlEntry* b = Add("B");
  CBaseTreeControlEntry* c = Add("C");
  CBaseTreeControlEntry* child = Add("B1", b);
  struct Case {
    CBaseTreeControlEntry* selected;
    CBaseTreeControlEntry* next;
  };
  // The roots are A, B and C, and the walk wraps from C to A. With the child B1 selected the
  // answer is A and not C: a selected child does not stand for its root, and the walk starts from
  // the front.
  const Case cases[] = {{a, b}, {b, c}, {c, a}, {child, a}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.selected->GetDisplayText().toStdString());
    m_tree->SetSelectedEntry(item.selected);
    EXPECT_EQ(m_tree->GetNextRootEntry(), item.next);
  }
}

TEST_F(BaseTreeControlTest, RightClickOnTheEmptyAreaCallsTheHookWithNull) {
  CBaseTreeControlEntry* a = Add("A");
  Add("B");
  Show();
  // Below the two rows, five pixels above the lower edge of the viewport.
  const QPoint empty(40, m_tree->viewport()->height() - 5);
  QTest::mouseClick(m_tree->viewport(), Qt::RightButton, {}, empty);
  ASSERT_EQ(m_tree->rightClicked.size(), 1u);
  EXPECT_EQ(m_tree->rightClicked[0], nullptr);
  // The hook receives screen coordinates, while the click was given in viewport coordinates.
  EXPECT_EQ(m_tree->rightClickPoints[0], m_tree->viewport()->mapToGlobal(empty));
  QTest::mouseClick(m_tree->viewport(), Qt::RightButton, {}, LabelPoint(a));
  ASSERT_EQ(m_tree->rightClicked.size(), 2u);
  EXPECT_EQ(m_tree->rightClicked[1], a);
  // A right click on an entry also makes its item the current one.
  EXPECT_EQ(m_tree->currentItem(), a->GetItemHandle());
}

TEST_F(BaseTreeControlTest, DeletingASubtreeTakesExactlyItsItemsAndEntries) {
  CBaseTreeControlEntry* root = Add("Root");
  CBaseTreeControlEntry* branch = Add("Branch", root);
  CBaseTreeControlEntry* leafA = Add("Leaf A", branch);
  CBaseTreeControlEntry* leafB = Add("Leaf B", branch);
  CBaseTreeControlEntry* other = Add("Other");
  Add("Other child", other);
  Show();
  m_tree->ExpandAll();
  ASSERT_TRUE(branch->IsExpanded());
  // The selected leaf lies inside the branch deleted next, so the tree has to drop its selection
  // along with the subtree.
  m_tree->SetSelectedEntry(leafA);
  ASSERT_EQ(m_tree->GetItemMap().GetCount(), 6);
  // Collected before the deletion, since the entries cannot be asked afterwards. From then on the
  // pointers serve only as lookup keys and are not dereferenced.
  std::vector<QTreeWidgetItem*> oldItems = {branch->GetItemHandle(), leafA->GetItemHandle(), leafB->GetItemHandle()};

  EXPECT_TRUE(m_tree->DeleteEntry(branch));
  for (QTreeWidgetItem* item : oldItems) {
    EXPECT_EQ(m_tree->LookupItem(item), nullptr);
  }
  // Six items less Branch, Leaf A and Leaf B leave Root, Other and Other child.
  EXPECT_EQ(m_tree->GetItemMap().GetCount(), 3);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(root->GetItemHandle()->childCount(), 0);
  // The deleted entry was selected: the tree no longer points at it.
  EXPECT_EQ(m_tree->GetSelectedEntry(), nullptr);
  // Root has lost its last child, so it must not go on forcing a button for an empty branch.
  EXPECT_NE(root->GetItemHandle()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  QTreeWidgetItem* otherItem = other->GetItemHandle();
  QTreeWidgetItem* otherChildItem = static_cast<CBaseTreeControlEntry*>(other->GetChildren().GetHead())->GetItemHandle();
  EXPECT_TRUE(m_tree->DeleteEntry(other));
  EXPECT_EQ(m_tree->LookupItem(otherItem), nullptr);
  EXPECT_EQ(m_tree->LookupItem(otherChildItem), nullptr);
  // Other and its child are gone as well, which leaves Root alone and, with a single item, no
  // lines at the root.
  EXPECT_EQ(m_tree->GetItemMap().GetCount(), 1);
  EXPECT_EQ(m_tree->GetRootEntryCount(), 1);
  EXPECT_FALSE(m_tree->rootIsDecorated());

  EXPECT_TRUE(m_tree->DeleteAllEntries());
  EXPECT_EQ(m_tree->topLevelItemCount(), 0);
  EXPECT_EQ(m_tree->GetItemMap().GetCount(), 0);
  // With nothing left to delete the call reports false.
  EXPECT_FALSE(m_tree->DeleteAllEntries());
}

TEST_F(BaseTreeControlTest, RemovingFromTheTreeForgetsTheSubtreesItems) {
  CBaseTreeControlEntry* root = Add("Root");
  CBaseTreeControlEntry* child = Add("Child", root);
  // Saved first, because the removal clears the handle in the entry.
  QTreeWidgetItem* childItem = child->GetItemHandle();
  EXPECT_TRUE(root->RemoveFromTreeRecursive());
  EXPECT_EQ(root->GetItemHandle(), nullptr);
  EXPECT_EQ(child->GetItemHandle(), nullptr);
  EXPECT_EQ(m_tree->LookupItem(childItem), nullptr);
  EXPECT_EQ(m_tree->GetItemMap().GetCount(), 0);
  EXPECT_EQ(m_tree->topLevelItemCount(), 0);
  // The entry no longer has an item, so a second removal has nothing to do and reports false.
  EXPECT_FALSE(root->RemoveFromTree());
  // The entries stay in their lists until deleted.
  EXPECT_EQ(m_tree->GetRootEntryCount(), 1);
  EXPECT_EQ(root->GetChildCount(), 1);
}

TEST_F(BaseTreeControlTest, FailedInsertionLeavesTheEntryWithItsCaller) {
  // Supplies a parent item that is valid but belongs to a different tree.
  CBaseTreeControl otherTree;
  std::unique_ptr<CBaseTreeControlEntry> foreign = otherTree.CreateEntry();
  QTreeWidgetItem* foreignItem = otherTree.InsertEntry(foreign.get(), nullptr, "Foreign", nullptr);
  ASSERT_NE(foreignItem, nullptr);
  (void)foreign.release();

  std::unique_ptr<CBaseTreeControlEntry> entry = m_tree->CreateEntry();
  // An item the tree does not hold is refused as a parent. The refusal must leave no trace: no
  // handle or parent in the entry, no root or map record in this tree, and no child in the other
  // one.
  EXPECT_EQ(m_tree->InsertEntry(entry.get(), foreignItem, "Lost", nullptr), nullptr);
  EXPECT_EQ(entry->GetItemHandle(), nullptr);
  EXPECT_EQ(entry->GetParent(), nullptr);
  EXPECT_EQ(m_tree->GetRootEntryCount(), 0);
  EXPECT_EQ(m_tree->GetItemMap().GetCount(), 0);
  EXPECT_EQ(otherTree.GetRootEntries().GetCount(), 1);
  EXPECT_EQ(static_cast<CBaseTreeControlEntry*>(otherTree.GetRootEntries().GetHead())->GetChildCount(), 0);
  EXPECT_EQ(m_tree->InsertEntry(nullptr, nullptr, "None", nullptr), nullptr);
  // entry is still the caller's: the unique_ptr deletes it.
}

TEST_F(BaseTreeControlTest, ItemTextAndItemData) {
  CBaseTreeControlEntry* a = Add("A");
  std::unique_ptr<CBaseTreeControlEntry> entry = m_tree->CreateEntry();
  // The last argument is stored as the item's data. Passing a while inserting b makes the two
  // distinguishable below.
  QTreeWidgetItem* item = m_tree->InsertEntry(entry.get(), nullptr, "B", a);
  ASSERT_NE(item, nullptr);
  CBaseTreeControlEntry* b = entry.release();
  // The lookup yields b although the item's data holds a, so the data does not decide which entry
  // an item belongs to.
  EXPECT_EQ(m_tree->LookupItem(item), b);
  EXPECT_EQ(reinterpret_cast<CBaseTreeControlEntry*>(item->data(0, CBaseTreeControl::kEntryRole).value<quintptr>()), a);
  EXPECT_TRUE(m_tree->SetItemText(item, "Renamed"));
  EXPECT_EQ(item->text(0), QString("Renamed"));
  EXPECT_EQ(b->GetText(), "Renamed");
  EXPECT_FALSE(m_tree->SetItemText(nullptr, "x"));
  // SetText changes the entry alone and the item keeps its old text; SetItemText is the call that
  // updates both.
  b->SetText("Entry only");
  EXPECT_EQ(item->text(0), QString("Renamed"));
}

TEST_F(BaseTreeControlTest, RightDragTracksOnlyAcceptedDropTargets) {
  CBaseTreeControlEntry* a = Add("Alpha");
  CBaseTreeControlEntry* b = Add("Beta");
  CBaseTreeControlEntry* c = Add("Gamma");
  Show();
  QWidget* viewport = m_tree->viewport();
  const QPoint start = LabelPoint(a);
  QTest::mousePress(viewport, Qt::RightButton, {}, start);
  // One pixel beyond Qt's drag distance, so the move counts as a drag and not as an unsteady
  // click.
  SendMouseMove(*viewport, start + QPoint(QApplication::startDragDistance() + 1, 0), Qt::RightButton);
  ASSERT_NE(m_tree->GetDragImageList(), nullptr);
  EXPECT_EQ(m_tree->GetSelectedEntry(), a);

  // Over the dragged entry itself and over entries CanDropOn refuses.
  for (const QPoint& point : {LabelPoint(a), LabelPoint(b), LabelPoint(c)}) {
    SendMouseMove(*viewport, point, Qt::RightButton);
    EXPECT_EQ(m_tree->GetDropTarget(), nullptr);
    EXPECT_EQ(m_tree->GetDropHighlightItem(), nullptr);
  }
  m_tree->dropAllowedOn = b;
  // No target has been accepted yet, so hovering over the dragged entry gives none. Further down
  // the same move keeps a target that was already set.
  SendMouseMove(*viewport, LabelPoint(a), Qt::RightButton);
  EXPECT_EQ(m_tree->GetDropTarget(), nullptr);
  SendMouseMove(*viewport, LabelPoint(b), Qt::RightButton);
  EXPECT_EQ(m_tree->GetDropTarget(), b);
  EXPECT_EQ(m_tree->GetDropHighlightItem(), b->GetItemHandle());
  EXPECT_EQ(m_tree->GetDragImagePoint(), LabelPoint(b));
  // The drop highlight is the selection gradient's frame colour.
  CPixelRect text;
  ASSERT_TRUE(m_tree->GetItemRect(b->GetItemHandle(), true, text));
  // The sample lies one pixel left of the text, where the fill shows and no glyph covers it.
  EXPECT_TRUE(ExpectPixels(GrabImage(*viewport), {{text.left - 1, text.top + 8, QColor(132, 172, 221)}}));
  SaveScreenshot(m_window, "drag-over-drop-target");
  // Over the dragged entry the last target stays.
  SendMouseMove(*viewport, LabelPoint(a), Qt::RightButton);
  EXPECT_EQ(m_tree->GetDropTarget(), b);
  // Unlike the dragged entry, a refusing entry clears the target.
  SendMouseMove(*viewport, LabelPoint(c), Qt::RightButton);
  EXPECT_EQ(m_tree->GetDropTarget(), nullptr);
  SendMouseMove(*viewport, LabelPoint(b), Qt::RightButton);
  ASSERT_EQ(m_tree->GetDropTarget(), b);

  // The release ends the drag, and the drag image, target and highlight must all be reset with it.
  QTest::mouseRelease(viewport, Qt::RightButton, {}, LabelPoint(b));
  EXPECT_EQ(m_tree->GetDragImageList(), nullptr);
  EXPECT_EQ(m_tree->GetDropTarget(), nullptr);
  EXPECT_EQ(m_tree->GetDropHighlightItem(), nullptr);
  // The release that ends a drag is no right click.
  EXPECT_TRUE(m_tree->rightClicked.empty());
}

TEST_F(BaseTreeControlTest, NoDragWhileDragsAreOffAndAKeyEndsADrag) {
  CBaseTreeControlEntry* a = Add("Alpha");
  Add("Beta");
  Show();
  QWidget* viewport = m_tree->viewport();
  const QPoint start = LabelPoint(a);
  m_tree->SetDragEnabled(false);
  QTest::mousePress(viewport, Qt::RightButton, {}, start);
  // The same 20 pixel move starts a drag once dragging is enabled below, so it is the switch and
  // not the distance that prevents it here.
  SendMouseMove(*viewport, start + QPoint(20, 0), Qt::RightButton);
  EXPECT_EQ(m_tree->GetDragImageList(), nullptr);
  // Ends the first press, so that the next one starts from a clean state.
  QTest::mouseRelease(viewport, Qt::RightButton, {}, start + QPoint(20, 0));

  m_tree->SetDragEnabled(true);
  QTest::mousePress(viewport, Qt::RightButton, {}, start);
  SendMouseMove(*viewport, start + QPoint(20, 0), Qt::RightButton);
  ASSERT_NE(m_tree->GetDragImageList(), nullptr);
  QTest::keyClick(m_tree, Qt::Key_Escape);
  EXPECT_EQ(m_tree->GetDragImageList(), nullptr);
  // The key has already ended the drag, so there is none left to end.
  EXPECT_FALSE(m_tree->EndDrag());
}

TEST_F(BaseTreeControlTest, SortingIsNaturalAndKeepsExpansion) {
  CBaseTreeControlEntry* ten = Add("Item 10");
  Add("item 9");
  Add("Item 1");
  CBaseTreeControlEntry* deep = Add("b", ten);
  Add("a", ten);
  Add("x", deep);
  Show();
  ten->GetItemHandle()->setExpanded(true);
  deep->GetItemHandle()->setExpanded(true);
  m_tree->setCurrentItem(deep->GetItemHandle());
  // Sorting moves items about, and restoring their open state must not reach the hook as new
  // expansions. The count is compared after the sort.
  const size_t expandedBefore = m_tree->expandedEntries.size();

  EXPECT_TRUE(m_tree->SortRootEntries());
  std::vector<std::string> order;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    order.push_back(m_tree->LookupItem(m_tree->topLevelItem(i))->GetDisplayText().toStdString());
  }
  // Digit runs compare as numbers and case is ignored. Plain character order would put "Item 10"
  // before a 9, and the lower-case "item 9" last.
  EXPECT_EQ(order, (std::vector<std::string>{"Item 1", "item 9", "Item 10"}));
  EXPECT_TRUE(ten->IsExpanded());
  EXPECT_TRUE(deep->IsExpanded());
  EXPECT_EQ(m_tree->currentItem(), deep->GetItemHandle());
  EXPECT_EQ(m_tree->expandedEntries.size(), expandedBefore);

  EXPECT_TRUE(ten->SortChildren());
  // The children were added as "b", "a". The opened "b" moves to second place and has to stay
  // open.
  EXPECT_EQ(m_tree->LookupItem(ten->GetItemHandle()->child(0))->GetText(), "a");
  EXPECT_TRUE(deep->IsExpanded());
}

TEST_F(BaseTreeControlTest, CenterItemBringsItToTheMiddle) {
  std::vector<CBaseTreeControlEntry*> entries;
  for (int i = 1; i <= 1000; ++i) {
    entries.push_back(Add(("Item " + std::to_string(i)).c_str()));
  }
  Show();
  // Index 499 is "Item 500", far enough from both ends that the scroll range cannot stop it from
  // reaching the middle.
  QTreeWidgetItem* item = entries[499]->GetItemHandle();
  EXPECT_TRUE(m_tree->CenterItem(item));
  CPixelRect rect;
  ASSERT_TRUE(m_tree->GetItemRect(item, false, rect));
  const int middle = m_tree->viewport()->height() / 2;
  // One row height of tolerance allows for a scroll position that falls on a row boundary.
  EXPECT_LE(std::abs((rect.top + rect.bottom) / 2 - middle), m_tree->GetItemHeight());
  EXPECT_FALSE(m_tree->CenterItem(nullptr));
}

// A tree 200 px wide with "Alpha" and "Beta"; pixels in Alpha's fill.
class TreeHighlightTest : public BaseTreeControlTest {
 protected:
  // Runs after the base constructor, so the tree already exists. The size is set before showing,
  // so the rows are laid out for it from the start.
  void SetUp() override {
    m_alpha = Add("Alpha");
    m_beta = Add("Beta");
    m_window.resize(200, 120);
    Show();
  }

  // The fill's left column and the columns at its right end.
  void ExpectFill(const QColor& left, const QColor& rightEnd) {
    // Samples four pixels. The fill starts one column left of the text and its last column is five
    // before the row's right edge: with a right edge of 200, x 195 is filled and 196 is white. The
    // row's top line stays white, so the fill does not cover the full row height.
    CPixelRect text;
    CPixelRect full;
    ASSERT_TRUE(m_tree->GetItemRect(m_alpha->GetItemHandle(), true, text));
    ASSERT_TRUE(m_tree->GetItemRect(m_alpha->GetItemHandle(), false, full));
    const int y = (full.top + full.bottom) / 2;
    EXPECT_TRUE(ExpectPixels(GrabImage(*m_tree->viewport()),
                             {{text.left - 1, y, left}, {full.right - 5, y, rightEnd}, {full.right - 4, y, Qt::white},
                              {text.left - 1, full.top, Qt::white}}));
  }

  CBaseTreeControlEntry* m_alpha = nullptr;
  CBaseTreeControlEntry* m_beta = nullptr;
};

TEST_F(TreeHighlightTest, SelectedWithTheFocusHasTheSelectionGradient) {
  m_tree->setFocus();
  ASSERT_TRUE(m_tree->SelectEntry(m_alpha));
  ASSERT_TRUE(m_tree->hasFocus());
  ExpectFill(QColor(132, 172, 221), QColor(132, 172, 221));
  SaveScreenshot(m_window, "selected");
}

TEST_F(TreeHighlightTest, SelectedWithoutTheFocusIsGrey) {
  ASSERT_TRUE(m_tree->SelectEntry(m_alpha));
  // Focus moves to the line edit only after the selection, so the entry stays selected and just
  // its colour changes.
  m_other->setFocus();
  ASSERT_FALSE(m_tree->hasFocus());
  ExpectFill(QColor(165, 165, 165), QColor(165, 165, 165));
  SaveScreenshot(m_window, "unfocused-selected");
}

TEST_F(TreeHighlightTest, HotItemIsFilledOnlyWithTheFocusAndTheHotHighlight) {
  struct Case {
    const char* name;
    bool focus;
    bool hotHighlight;
    QColor left;
  };
  // The hot fill needs both conditions; each of the last two cases takes one away and expects
  // plain white.
  const Case cases[] = {
      {"hot", true, true, QColor(184, 214, 251)},
      {"hot-unfocused", false, true, Qt::white},
      {"hot-highlight-off", true, false, Qt::white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another entry is selected, so any fill on Alpha can only come from hovering.
    ASSERT_TRUE(m_tree->SelectEntry(m_beta));
    if (c.focus) {
      m_tree->setFocus();
    } else {
      m_other->setFocus();
    }
    ASSERT_EQ(m_tree->hasFocus(), c.focus);
    m_tree->SetHotHighlightEnabled(c.hotHighlight);
    // At x 150 the mouse is right of the short text, so the row counts as hot across its width and
    // not just on the label.
    SendMouseMove(*m_tree->viewport(), QPoint(150, m_tree->visualItemRect(m_alpha->GetItemHandle()).center().y()));
    ExpectFill(c.left, c.left == Qt::white ? QColor(Qt::white) : c.left);
    SaveScreenshot(m_window, c.name);
    // Moves off the rows, so the next case does not begin with Alpha already hot.
    SendMouseMove(*m_tree->viewport(), QPoint(150, m_tree->viewport()->height() - 2));
  }
}

TEST_F(TreeHighlightTest, LongTextKeepsTheFullWidth) {
  ASSERT_TRUE(m_tree->SetItemText(m_alpha->GetItemHandle(),
                                  "Alpha with a text far too long to fit into the two hundred pixels"));
  m_tree->setFocus();
  ASSERT_TRUE(m_tree->SelectEntry(m_alpha));
  CPixelRect full;
  ASSERT_TRUE(m_tree->GetItemRect(m_alpha->GetItemHandle(), false, full));
  // Below the text's glyphs.
  const int y = full.bottom - 3;
  // With a short text the fill stops five pixels before the right edge; here even the last column
  // of the row is filled.
  EXPECT_TRUE(ExpectPixels(GrabImage(*m_tree->viewport()), {{full.right - 1, y, QColor(132, 172, 221)}}));
}

TEST_F(TreeHighlightTest, TheGradientsAreBuiltOnceAndFreed) {
  EXPECT_EQ(m_tree->GetSelectedGradient().size(), 21u);
  EXPECT_EQ(m_tree->GetHotGradient().front().colour, QColor(184, 214, 251));
  EXPECT_EQ(m_tree->GetUnfocusedSelectedGradient().front().colour, QColor(165, 165, 165));
  // The first call has something to free and reports true, the second finds nothing. Building
  // afterwards must work again.
  EXPECT_TRUE(m_tree->FreeDrawRecords());
  EXPECT_FALSE(m_tree->FreeDrawRecords());
  EXPECT_TRUE(m_tree->BuildHighlightGradients());
}

TEST_F(BaseTreeControlTest, DeleteKeyAndSuppressedCharacters) {
  CBaseTreeControlEntry* a = Add("Alpha");
  CBaseTreeControlEntry* b = Add("Beta");
  Show();
  m_tree->setFocus();
  ASSERT_TRUE(m_tree->SelectEntry(b));
  // The Delete key then makes Beta the selected entry again but does not remove it; only
  // DeleteSelectedEntry does.
  m_tree->SetSelectedEntry(nullptr);
  QTest::keyClick(m_tree, Qt::Key_Delete);
  EXPECT_EQ(m_tree->GetSelectedEntry(), b);
  EXPECT_TRUE(m_tree->DeleteSelectedEntry());
  EXPECT_EQ(m_tree->GetSelectedEntry(), nullptr);
  EXPECT_EQ(m_tree->GetRootEntryCount(), 1);
  EXPECT_EQ(m_tree->GetRootEntries().GetHead(), a);
  EXPECT_FALSE(m_tree->DeleteSelectedEntry());
  // A key press clears the flag a derived tree sets after a shortcut.
  m_tree->SetCharSuppressed(true);
  QTest::keyClick(m_tree, Qt::Key_A);
  EXPECT_FALSE(m_tree->IsCharSuppressed());
}

TEST_F(BaseTreeControlTest, BulkExpansionAndTheRootWalk) {
  CBaseTreeControlEntry* a = Add("A");
  CBaseTreeControlEntry* a1 = Add("A1", a);
  Add("A11", a1);
  CBaseTreeControlEntry* b = Add("B");
  CBaseTreeControlEntry* b1 = Add("B1", b);
  Add("B11", b1);
  // Opens the top level only, so A1 stays closed until ExpandAll.
  m_tree->ExpandRootEntries();
  EXPECT_TRUE(a->IsExpanded());
  EXPECT_TRUE(b->IsExpanded());
  EXPECT_FALSE(a1->IsExpanded());
  EXPECT_TRUE(m_tree->GetRedrawFlag());
  m_tree->ExpandAll();
  EXPECT_TRUE(a1->IsExpanded());
  EXPECT_TRUE(b1->IsExpanded());
  m_tree->CollapseAll();
  for (const CBaseTreeControlEntry* entry : {a, a1, b, b1}) {
    EXPECT_FALSE(entry->IsExpanded());
  }
  std::vector<CBaseTreeControlEntry*> walked;
  // NextRootEntry takes no argument: the tree itself holds the position, so a walk begins with
  // FirstRootEntry and is closed by EndRootIteration.
  for (CBaseTreeControlEntry* root = m_tree->FirstRootEntry(); root != nullptr; root = m_tree->NextRootEntry()) {
    walked.push_back(root);
  }
  m_tree->EndRootIteration();
  EXPECT_EQ(walked, (std::vector<CBaseTreeControlEntry*>{a, b}));
  EXPECT_EQ(a1->GetRoot(), a);
}

TEST_F(BaseTreeControlTest, NoHookRunsWhileInputIsDisabled) {
  class CDisabledTree final : public CBaseTreeControl {
   public:
    // Switches input off for good, while entries can still be inserted by code.
    bool IsEnabledForInput() const override { return false; }
    void OnEntryClicked(CBaseTreeControlEntry*) override { ++hooks; }
    void OnEntryRightClicked(CBaseTreeControlEntry*, const QPoint&) override { ++hooks; }
    void OnEntryExpanded(CBaseTreeControlEntry*, bool) override { ++hooks; }
    void OnSelectionChanged(CBaseTreeControlEntry*) override { ++hooks; }
    // One counter for all four hooks, so a single zero at the end covers them together.
    int hooks = 0;
  };
  auto* tree = new CDisabledTree;
  // The layout gives the tree to the window as a child, which then owns and deletes it.
  m_window.layout()->addWidget(tree);
  std::unique_ptr<CBaseTreeControlEntry> made = tree->CreateEntry();
  ASSERT_NE(tree->InsertEntry(made.get(), nullptr, "Parent", nullptr), nullptr);
  CBaseTreeControlEntry* parent = made.release();
  // The pointer was emptied by the release above, so reusing it does not delete the parent.
  made = tree->CreateEntry();
  ASSERT_NE(tree->InsertEntry(made.get(), parent->GetItemHandle(), "Child", nullptr), nullptr);
  (void)made.release();
  Show();
  CPixelRect rect;
  ASSERT_TRUE(tree->GetItemRect(parent->GetItemHandle(), true, rect));
  const QPoint label(rect.left + 3, (rect.top + rect.bottom) / 2);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label);
  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, label);
  // Opening by code is held back from the hooks just like the two clicks.
  parent->GetItemHandle()->setExpanded(true);
  EXPECT_EQ(tree->hooks, 0);
  EXPECT_EQ(tree->GetSelectedEntry(), nullptr);
}

TEST_F(BaseTreeControlTest, RedrawAndFont) {
  // A tree that was never given a font reports none, until SetDefaultFont creates one.
  CBaseTreeControl fresh;
  EXPECT_EQ(fresh.GetFontHandle(), nullptr);
  EXPECT_TRUE(m_tree->SetDefaultFont());
  ASSERT_NE(m_tree->GetFontHandle(), nullptr);
  EXPECT_EQ(m_tree->GetFontHandle()->pixelSize(), 12);
  // The control's own flag and Qt's update switch have to change together in both directions.
  m_tree->SetRedraw(false);
  EXPECT_FALSE(m_tree->GetRedrawFlag());
  EXPECT_FALSE(m_tree->updatesEnabled());
  m_tree->SetRedraw(true);
  EXPECT_TRUE(m_tree->updatesEnabled());
}

}  // namespace
