/*
 * Exercises a tree whose entries carry tick boxes, through direct calls and through simulated
 * mouse clicks. The fixture writes a base picture to disk, registers its folder as an image
 * source, creates the tree and then appends the two box pictures to the base images. Tests build
 * small hierarchies with Add() and AddChildEntry() and compare three things that must agree: the
 * flag in the entry, the picture shown by its item and the tree's running counts. Tests that click
 * have to call Show() first, because click points come from the laid-out items.
 */
#include "gui/CheckboxTreeControl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "gui/GuiResources.h"
#include "platform/gui/ResourceImages.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Also the file name: SetUp() saves the base picture as 990.png, and SetBaseBitmap() finds it by
// this number through the registered prefix.
constexpr int kBaseBitmap = 990;
constexpr int kBoxes = 2028;

class CheckboxTreeControlTest : public testing::Test {
 protected:
  void SetUp() override {
    // The base bitmap: three 16-px images in a picture folder.
    QImage base(48, 16, QImage::Format_ARGB32);
    // One solid green makes a base image easy to tell from a box picture by a single pixel.
    base.fill(QColor(0, 128, 0));
    ASSERT_TRUE(base.save(QString::fromStdString(m_folder.PathOf(std::to_string(kBaseBitmap) + ".png"))));
    // chopped(1) removes the last character of the folder path. The result is kept in a member
    // because TearDown() has to unregister the same prefix.
    m_prefix = QString::fromStdString(m_folder.GetPath()).chopped(1);
    CResourceImages::RegisterPrefix(m_prefix);
    RegisterGuiResources();

    auto* layout = new QVBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the parent and deletes the tree, so m_tree is a plain pointer that must not be
    // deleted here.
    m_tree = new CCheckboxTreeControl(&m_window);
    layout->addWidget(m_tree);
    m_window.resize(220, 200);
    ASSERT_TRUE(m_tree->CreateControl());
    // The base bitmap comes before the boxes, because the box pictures are numbered after the
    // images already in the list: three base images take 0 to 2, the boxes 3 and 4.
    m_tree->SetBaseBitmap(kBaseBitmap);
    ASSERT_TRUE(m_tree->SetCheckboxImages(kBoxes));
  }
  // Runs before the fixture's members are destroyed, so the prefix is gone before the temporary
  // folder is.
  void TearDown() override { CResourceImages::UnregisterPrefix(m_prefix); }

  CCheckboxTreeControlEntry* Add(const char* text, CCheckboxTreeControlEntry* parent = nullptr,
                                 int32_t kind = CCheckboxTreeControlEntry::kCheckable) {
    QTreeWidgetItem* item = m_tree->AddEntry(text, parent, kind, nullptr);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_NE(item, nullptr);
    return static_cast<CCheckboxTreeControlEntry*>(m_tree->FindEntryByItem(item));
  }

  void Show() {
    ASSERT_TRUE(ShowActive(m_window));
    // Children of a collapsed entry have no visible rectangle to click, so everything is expanded
    // and pending layout events are run before points are taken.
    m_tree->ExpandAll();
    QCoreApplication::processEvents();
  }

  // Reads the picture number stored in the item itself, so a test can notice when the picture and
  // the entry's flag differ.
  [[nodiscard]] int ImageOf(const CCheckboxTreeControlEntry* entry) const {
    return entry->GetItemHandle()->data(0, CBaseTreeControl::kImageRole).toInt();
  }

  QPoint LabelPoint(const CCheckboxTreeControlEntry* entry) {
    CPixelRect rect;
    EXPECT_TRUE(m_tree->GetItemRect(entry->GetItemHandle(), true, rect));
    return QPoint(rect.left + 3, (rect.top + rect.bottom) / 2);
  }

  QPoint BoxPoint(const CCheckboxTreeControlEntry* entry) {
    const QRect cell = m_tree->visualItemRect(entry->GetItemHandle());
    // Eight pixels are half the width of a 16-px image, which puts the point in the middle of the
    // box. It is in viewport coordinates, like the clicks.
    return QPoint(cell.left() + 8, cell.center().y());
  }

  CTemporaryFolder m_folder{"gui-checkbox-tree"};
  QString m_prefix;
  QWidget m_window;
  CCheckboxTreeControl* m_tree = nullptr;
};

TEST_F(CheckboxTreeControlTest, TickingALeafTicksItsAncestorsAndUntickingLeavesThem) {
  CCheckboxTreeControlEntry* top = Add("Top");
  CCheckboxTreeControlEntry* parent = m_tree->AddChildEntry("Parent", top);
  CCheckboxTreeControlEntry* child = m_tree->AddChildEntry("Child", parent);
  CCheckboxTreeControlEntry* leaf = m_tree->AddChildEntry("Leaf", child);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(m_tree->GetCheckableCount(), 4);
  EXPECT_EQ(top->GetItemHandle()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

  // The tick climbs from the leaf through child and parent to top, so one call raises the checked
  // count from 0 to 4.
  EXPECT_TRUE(m_tree->SetEntryChecked(leaf, true));
  for (const CCheckboxTreeControlEntry* entry : {top, parent, child, leaf}) {
    SCOPED_TRACE(entry->GetDisplayText().toStdString());
    EXPECT_TRUE(entry->IsChecked());
    EXPECT_EQ(ImageOf(entry), m_tree->GetCheckedImage());
  }
  EXPECT_EQ(m_tree->GetCheckedCount(), 4);

  // Unticking does not climb: the three ancestors stay ticked and the count falls by one, to 3.
  EXPECT_TRUE(m_tree->SetItemChecked(leaf->GetItemHandle(), false));
  EXPECT_FALSE(leaf->IsChecked());
  EXPECT_EQ(ImageOf(leaf), m_tree->GetUncheckedImage());
  EXPECT_TRUE(top->IsChecked());
  EXPECT_TRUE(parent->IsChecked());
  EXPECT_TRUE(child->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 3);
}

TEST_F(CheckboxTreeControlTest, TickingAParentTicksItsWholeSubtreeAndUntickingUnticksIt) {
  CCheckboxTreeControlEntry* parent = Add("Parent");
  CCheckboxTreeControlEntry* a = m_tree->AddChildEntry("A", parent);
  CCheckboxTreeControlEntry* b = m_tree->AddChildEntry("B", parent);
  CCheckboxTreeControlEntry* b1 = m_tree->AddChildEntry("B1", b);
  EXPECT_TRUE(m_tree->SetEntryChecked(parent, true));
  for (const CCheckboxTreeControlEntry* entry : {parent, a, b, b1}) {
    EXPECT_TRUE(entry->IsChecked());
  }
  EXPECT_EQ(m_tree->GetCheckedCount(), 4);
  // In contrast to its ancestors, the entries below an unticked one do follow it, so the count
  // returns from 4 to 0.
  EXPECT_TRUE(m_tree->SetEntryChecked(parent, false));
  for (const CCheckboxTreeControlEntry* entry : {parent, a, b, b1}) {
    EXPECT_FALSE(entry->IsChecked());
  }
  EXPECT_EQ(m_tree->GetCheckedCount(), 0);
  EXPECT_FALSE(m_tree->SetEntryChecked(nullptr, true));
  EXPECT_FALSE(m_tree->SetItemChecked(nullptr, true));
}

TEST_F(CheckboxTreeControlTest, PlainEntriesPassTheTickOnOnlyWhileAllCount) {
  CCheckboxTreeControlEntry* top = Add("Top");
  CCheckboxTreeControlEntry* plain = Add("Plain", top, CCheckboxTreeControlEntry::kPlain);
  CCheckboxTreeControlEntry* a = m_tree->AddChildEntry("A", plain);
  // With this switch off, a plain entry refuses the tick and passes nothing to its children. With
  // it on, the tick reaches A below and Top above, while the plain entry itself stays unticked and
  // uncounted, hence 2 of 2.
  m_tree->SetAllCheckable(false);
  EXPECT_FALSE(m_tree->SetEntryChecked(plain, true));
  EXPECT_FALSE(a->IsChecked());
  m_tree->SetAllCheckable(true);
  EXPECT_TRUE(m_tree->SetEntryChecked(plain, true));
  EXPECT_TRUE(a->IsChecked());
  EXPECT_TRUE(top->IsChecked());
  EXPECT_FALSE(plain->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 2);
  EXPECT_EQ(m_tree->GetCheckableCount(), 2);
}

TEST_F(CheckboxTreeControlTest, ClickOnAPlainLabelTicksItsCheckableRelatives) {
  CCheckboxTreeControlEntry* top = Add("Top");
  CCheckboxTreeControlEntry* plain = Add("Plain", top, CCheckboxTreeControlEntry::kPlain);
  CCheckboxTreeControlEntry* a = m_tree->AddChildEntry("A", plain);
  CCheckboxTreeControlEntry* b = m_tree->AddChildEntry("B", plain);
  Show();
  // The click below depends on this setting, which the test leaves at its initial value.
  ASSERT_TRUE(m_tree->IsAllCheckable());
  QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, LabelPoint(plain));
  EXPECT_TRUE(a->IsChecked());
  EXPECT_TRUE(b->IsChecked());
  EXPECT_TRUE(top->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 3);
  // The plain entry shows the base image, no box.
  EXPECT_EQ(ImageOf(plain), 0);
  EXPECT_EQ(ImageOf(a), m_tree->GetCheckedImage());
  SaveScreenshot(m_window, "partly-ticked");

  // A click on a checkable label toggles it.
  QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, LabelPoint(b));
  // Only B changes: A and Top keep their ticks, so the count goes from 3 to 2.
  EXPECT_FALSE(b->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 2);
}

TEST_F(CheckboxTreeControlTest, ClickOnTheIndentChangesNoStateButRefreshes) {
  CCheckboxTreeControlEntry* top = Add("Top");
  CCheckboxTreeControlEntry* child = m_tree->AddChildEntry("Child", top);
  Show();
  // The flag alone, as a derived tree could set it: the picture lags.
  child->SetChecked(true);
  // SetChecked() on the entry touches neither the picture nor the count. The click must then bring
  // the picture up to date from the flag, without counting the entry or ticking its parent.
  ASSERT_EQ(ImageOf(child), m_tree->GetUncheckedImage());
  // Two pixels from the left edge lies in the indent of a second-level entry; the HitTest() line
  // makes sure of it before the click.
  const QPoint indent(2, m_tree->visualItemRect(child->GetItemHandle()).center().y());
  ASSERT_EQ(m_tree->HitTest(indent).flags, kOnItemIndent);
  QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, indent);
  EXPECT_TRUE(child->IsChecked());
  EXPECT_FALSE(top->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 0);
  EXPECT_EQ(ImageOf(child), m_tree->GetCheckedImage());
}

TEST_F(CheckboxTreeControlTest, RightClickOnTheBoxTicksAndNeverUnticks) {
  CCheckboxTreeControlEntry* top = Add("Top");
  CCheckboxTreeControlEntry* child = m_tree->AddChildEntry("Child", top);
  CCheckboxTreeControlEntry* other = Add("Other");
  Show();
  ASSERT_EQ(m_tree->HitTest(BoxPoint(child)).flags, kOnItemIcon);
  QTest::mouseClick(m_tree->viewport(), Qt::RightButton, {}, BoxPoint(child));
  EXPECT_TRUE(child->IsChecked());
  EXPECT_TRUE(top->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 2);
  // A second right click on the same box changes nothing, unlike a left click on a label, which
  // toggles.
  QTest::mouseClick(m_tree->viewport(), Qt::RightButton, {}, BoxPoint(child));
  EXPECT_TRUE(child->IsChecked());
  EXPECT_EQ(m_tree->GetCheckedCount(), 2);
  // Only the box counts.
  QTest::mouseClick(m_tree->viewport(), Qt::RightButton, {}, LabelPoint(other) + QPoint(6, 0));
  // The point was 3 + 6 = 9 px into the label, well away from the box.
  EXPECT_FALSE(other->IsChecked());
}

TEST_F(CheckboxTreeControlTest, SetAllChecksCountsEveryCheckableEntry) {
  CCheckboxTreeControlEntry* entries[5];
  for (int i = 0; i < 5; ++i) {
    entries[i] = Add(("Entry " + std::to_string(i)).c_str());
  }
  ASSERT_TRUE(m_tree->SetEntryChecked(entries[1], true));
  ASSERT_TRUE(m_tree->SetEntryChecked(entries[3], true));
  ASSERT_EQ(m_tree->GetCheckedCount(), 2);
  // Starts from two ticked entries on purpose: the total must be 5, not 2 + 5, so entries that are
  // already ticked are not counted again.
  EXPECT_TRUE(m_tree->SetAllChecks(true));
  EXPECT_EQ(m_tree->GetCheckedCount(), 5);
  EXPECT_TRUE(m_tree->SetAllChecks(false));
  EXPECT_EQ(m_tree->GetCheckedCount(), 0);
  EXPECT_EQ(m_tree->GetCheckableCount(), 5);
  // Destroying the control resets the count, and with no entries left SetAllChecks() reports
  // failure.
  m_tree->DestroyControl();
  EXPECT_EQ(m_tree->GetCheckableCount(), 0);
  EXPECT_FALSE(m_tree->SetAllChecks(true));
}

TEST_F(CheckboxTreeControlTest, RemoveEntryCountedUncountsTheWholeSubtree) {
  CCheckboxTreeControlEntry* leaf = Add("Leaf");
  // Fault caught: removing a plain entry left its checkable children counted.
  CCheckboxTreeControlEntry* plain = Add("Plain", nullptr, CCheckboxTreeControlEntry::kPlain);
  CCheckboxTreeControlEntry* a = m_tree->AddChildEntry("A", plain);
  m_tree->AddChildEntry("B", plain);
  ASSERT_TRUE(m_tree->SetEntryChecked(leaf, true));
  ASSERT_TRUE(m_tree->SetEntryChecked(a, true));
  // Leaf, A and B are checkable; the plain entry is not. Leaf and A are ticked. Removing Leaf
  // leaves 2 and 1, and removing the plain entry takes A and B with it, down to 0 and 0.
  ASSERT_EQ(m_tree->GetCheckableCount(), 3);
  ASSERT_EQ(m_tree->GetCheckedCount(), 2);

  EXPECT_TRUE(m_tree->RemoveEntryCounted(leaf));
  EXPECT_EQ(m_tree->GetCheckableCount(), 2);
  EXPECT_EQ(m_tree->GetCheckedCount(), 1);
  EXPECT_TRUE(m_tree->RemoveEntryCounted(plain));
  EXPECT_EQ(m_tree->GetCheckableCount(), 0);
  EXPECT_EQ(m_tree->GetCheckedCount(), 0);
  EXPECT_EQ(m_tree->GetItemMap().GetCount(), 0);
  EXPECT_FALSE(m_tree->RemoveEntryCounted(nullptr));
}

TEST_F(CheckboxTreeControlTest, CheckboxImagesFollowTheBaseBitmap) {
  // The 48-px bitmap holds three 16-px images, and the two boxes make five.
  EXPECT_EQ(m_tree->GetImageList().Count(), 5);
  EXPECT_EQ(m_tree->GetUncheckedImage(), 3);
  EXPECT_EQ(m_tree->GetCheckedImage(), 4);
  // A refused number must leave the boxes already loaded in place; the pixel of image 3 is read
  // after this call.
  EXPECT_FALSE(m_tree->SetCheckboxImages(0));
  // The box pictures: the empty box's inside is white, the base is green.
  EXPECT_EQ(m_tree->GetImageList().Image(3).pixelColor(7, 5), QColor(Qt::white));
  EXPECT_EQ(m_tree->GetImageList().Image(0).pixelColor(7, 5), QColor(0, 128, 0));

  // Without a base bitmap the boxes are the first images, so they get 0 and 1. No CreateControl()
  // is needed for that.
  CCheckboxTreeControl bare;
  ASSERT_TRUE(bare.SetCheckboxImages(kBoxes));
  EXPECT_EQ(bare.GetUncheckedImage(), 0);
  EXPECT_EQ(bare.GetCheckedImage(), 1);
}

TEST_F(CheckboxTreeControlTest, SetEntryKindUncountsAndRecounts) {
  CCheckboxTreeControlEntry* entry = Add("Entry");
  ASSERT_TRUE(m_tree->SetEntryChecked(entry, true));
  // Turning a ticked entry plain takes it out of both counts, clears its flag and gives it base
  // image 0. Turning it back counts it again, but the old tick does not return.
  EXPECT_TRUE(m_tree->SetEntryKind(entry->GetItemHandle(), CCheckboxTreeControlEntry::kPlain));
  EXPECT_EQ(m_tree->GetCheckableCount(), 0);
  EXPECT_EQ(m_tree->GetCheckedCount(), 0);
  EXPECT_FALSE(entry->IsChecked());
  EXPECT_EQ(ImageOf(entry), 0);
  EXPECT_TRUE(m_tree->SetEntryKind(entry->GetItemHandle(), CCheckboxTreeControlEntry::kCheckable));
  EXPECT_EQ(m_tree->GetCheckableCount(), 1);
  EXPECT_EQ(ImageOf(entry), m_tree->GetUncheckedImage());
  EXPECT_FALSE(m_tree->SetEntryKind(nullptr, CCheckboxTreeControlEntry::kPlain));
}

TEST_F(CheckboxTreeControlTest, EmptyTextsAndMissingParentsAddNothing) {
  CCheckboxTreeControlEntry* top = Add("Top");
  EXPECT_EQ(m_tree->AddEntry("", nullptr, CCheckboxTreeControlEntry::kCheckable, nullptr), nullptr);
  EXPECT_EQ(m_tree->AddChildEntry("", top), nullptr);
  // RemoveFromTree() takes the entry out of the tree but does not lower the checkable count, which
  // is still 1 below; RemoveEntryCounted() is the call that adjusts the counts.
  ASSERT_TRUE(top->RemoveFromTree());
  EXPECT_EQ(m_tree->AddChildEntry("Orphan", top), nullptr);
  EXPECT_EQ(m_tree->GetCheckableCount(), 1);
  EXPECT_FALSE(m_tree->IsDragEnabled());
}

}  // namespace
