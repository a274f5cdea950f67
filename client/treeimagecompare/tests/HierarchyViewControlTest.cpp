/*
 * Checks the comparison tree pane by painting real widgets and reading single pixels back, and by
 * calling its input methods and recording what it reports. The fixture turns six comparison
 * results into a tree of eight numbered rows, shown by two panes that share one display manager
 * and one recording owner. Show creates, fills and paints both panes, so rows that are added or
 * renumbered must be in place before it runs. Later changes reach the pixel checks only through
 * another Paint, because those checks read stored images and not the live widgets.
 */
#include "client/treeimagecompare/HierarchyViewControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewControlOwner.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "platform/gui/ResourceImages.h"
#include "support/ProjectTreeFixture.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Result = CHierarchyComparisonResultEntry;
using Pane = CHierarchyViewControl;

// Row height and top margin in pixels: row 4 starts at 5 + 4 * 18 = 77. The expected positions
// below are worked out from these two numbers, so they must agree with the pane's own layout.
constexpr int kRow = 18;
constexpr int kTop = 5;
const QColor kWhite(255, 255, 255);
// The colour of the dots that make up the tree lines.
const QColor kGrey(120, 120, 120);

// Cell i of the test's icon picture is one plain colour of its own.
QColor CellColour(int cell) { return QColor(10 + cell * 20, 200 - cell * 15, 40 + cell * 10); }

// A window that holds two panes and records what they report.
class CRecordingOwner final : public CHierarchyViewControlOwner {
 public:
  QWidget* GetOwnerWindow() override { return window; }
  void OnRowSelected(Pane& /*pane*/, CHierarchyViewControlEntry* entry) override { selected.push_back(entry); }
  void OnRowContextMenu(Pane& /*pane*/, CHierarchyViewControlEntry* entry, const QPoint& /*point*/) override {
    menus.push_back(entry);
  }
  void OnRowExpansionChanged(Pane& /*pane*/, CHierarchyViewControlEntry* entry, bool expanded) override {
    expansions.emplace_back(entry, expanded);
  }
  void OnRowDoubleClicked(Pane& /*pane*/, CHierarchyViewControlEntry* entry) override { doubled.push_back(entry); }
  void OnPaneScrolled(Pane& /*pane*/, CHierarchyViewControlEntry* entry) override { scrolled.push_back(entry); }
  void OnPaneLeftButtonDown(Pane& /*pane*/, const QPoint& point) override { presses.push_back(point); }
  void OnPaneWheel(Pane& /*pane*/, int delta) override { wheels.push_back(delta); }
  void OnPaneKeyDown(Pane& /*pane*/, int key, Qt::KeyboardModifiers /*modifiers*/) override {
    keys.push_back(key);
  }

  QWidget* window = nullptr;
  // Each list keeps its calls in order, so a test can check both how often and in which order the
  // panes reported. Entries are stored as plain pointers and compared by address; a null entry is
  // recorded too, as for a right click below the last row.
  std::vector<CHierarchyViewControlEntry*> selected;
  std::vector<CHierarchyViewControlEntry*> menus;
  std::vector<std::pair<CHierarchyViewControlEntry*, bool>> expansions;
  std::vector<CHierarchyViewControlEntry*> doubled;
  std::vector<CHierarchyViewControlEntry*> scrolled;
  std::vector<QPoint> presses;
  std::vector<int> wheels;
  std::vector<int> keys;
};

// The comparison: Main holds Sub (with a file moved into it) and one file
// of every other kind of change.
//   row 0 Main, 1 Sub, 2 arrived.txt (moved in), 3 added.txt, 4 changed.txt,
//   5 deleted.txt, 6 gone.txt (moved out), 7 old.txt / new.txt (renamed)
class HierarchyViewControlTest : public client_test::ProjectTreeTest {
 protected:
  void SetUp() override {
    // Ten cells of 16 px side by side. As no two cells share a colour, one pixel from the middle
    // of a drawn icon is enough to tell which icon the pane chose.
    QImage icons(160, 16, QImage::Format_ARGB32);
    for (int cell = 0; cell < 10; ++cell) {
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) icons.setPixelColor(cell * 16 + x, y, CellColour(cell));
      }
    }
    ASSERT_TRUE(icons.save(QString::fromStdString(m_folder.PathOf("2064.png"))));
    // The folder path without its last character. It is kept in a member because TearDown has to
    // unregister the same string.
    m_prefix = QString::fromStdString(m_folder.GetPath()).chopped(1);
    CResourceImages::RegisterPrefix(m_prefix);

    database.SetOnline(true);
    manager.SetDatabaseInterface(&database);
    CProjectEntity* main = Root("Main", 1);
    // Main has id 1 and Sub id 2. The results below use these as parent ids, so arrived.txt with
    // parent 2 lands in Sub and the others directly under Main.
    Child(main, "Sub", 2);
    m_display.m_dataManager = &manager;
    m_display.m_comparisonManager = &m_engine;
    m_display.m_project = main;
    // The moved flag is set before Build makes the display rows. It is what separates this row
    // from the plain addition in row 3, and gone.txt in row 6 from the plain deletion in row 5.
    Add(Result::kAdded, 20, 2, 2, "arrived.txt", "arrived.txt")->m_moved = 1;
    Add(Result::kAdded, 10, 1, 1, "added.txt", "added.txt");
    Add(Result::kContentChanged, 9012, 12, 1, "changed.txt", "changed.txt");
    Add(Result::kDeleted, 11, 1, 1, "deleted.txt", "deleted.txt");
    Add(Result::kDeleted, 21, 1, 1, "gone.txt", "gone.txt")->m_moved = 1;
    Add(Result::kRenamed, 9013, 13, 1, "old.txt", "new.txt");
    ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);

    auto* layout = new QHBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int side = 0; side < 2; ++side) {
      // The window is the Qt parent of both panes and deletes them, so the fixture holds only
      // plain pointers.
      m_panes[side] = new Pane(&m_window);
      m_panes[side]->m_owner = &m_owner;
      m_panes[side]->m_side = side;
      m_panes[side]->m_displayManager = &m_display;
      layout->addWidget(m_panes[side]);
    }
    m_owner.window = &m_window;
    // Two panes of 260 px and the 4 px gap make 524 px, which gives each pane exactly kWidth. The
    // pixel checks at the right edge depend on that.
    m_window.resize(2 * kWidth + 4, 200);
  }
  // The panes are emptied while the display rows and the owner still exist. Registered images and
  // prefixes are static and outlive a test, so the icon picture is replaced by an empty one;
  // otherwise the theme pictures registered by one test could show up in the next.
  void TearDown() override {
    for (Pane* pane : m_panes) pane->Clear();
    CResourceImages::RegisterImage(Pane::kIconBitmap, QImage());
    CResourceImages::UnregisterPrefix(m_prefix);
  }

  // Makes one file result and hands it to the engine. The unique_ptr then lets go of it, so the
  // fixture never deletes the result; the returned pointer is for setting further fields before
  // Build.
  Result* Add(int32_t kind, int64_t firstId, int64_t secondId, int64_t parentId, const char* name,
              const char* newName) {
    auto result = std::make_unique<CClientHierarchyComparisonResultEntry>();
    result->m_changeKind = kind;
    result->m_itemType = Result::kFile;
    result->m_firstId = firstId;
    result->m_secondId = secondId;
    result->m_parentId = parentId;
    result->m_databaseId = 7;
    result->m_name = name;
    result->m_newName = newName;
    EXPECT_TRUE(m_engine.AddResult(result.get()));
    return result.release();
  }

  // Creates and fills both panes, shows the window and paints.
  void Show() {
    // A failed ASSERT here leaves only Show, not the test that called it. The checks after it then
    // still run, on panes that may be unfilled, so the first failure reported is the one to look
    // at.
    for (Pane* pane : m_panes) {
      ASSERT_TRUE(pane->Create(&m_window));
      ASSERT_TRUE(pane->Populate());
    }
    ASSERT_TRUE(ShowActive(m_window));
    Paint();
  }
  void Paint() {
    // Replaces the stored image of each pane. Call it after a change and before the next pixel
    // check, or the check sees the old picture.
    for (int side = 0; side < 2; ++side) m_images[side] = GrabImage(*m_panes[side]);
  }
  Pane& Left() { return *m_panes[0]; }
  Pane& Right() { return *m_panes[1]; }
  // The display row of a row number on one side.
  Row* RowOf(int side, int32_t number) {
    // Searches the tree with a stack of child lists instead of recursion. Row numbers are shared
    // by both sides, so the same number finds a row and its counterpart. An unknown number fails
    // the test and gives null, which the callers do not expect.
    std::vector<const std::vector<std::unique_ptr<Row>>*> pending{side == 0 ? &m_display.GetFirstRoots()
                                                                            : &m_display.GetSecondRoots()};
    while (!pending.empty()) {
      const auto* list = pending.back();
      pending.pop_back();
      for (const auto& row : *list) {
        if (row->m_rowNumber == number) return row.get();
        pending.push_back(&row->m_children);
      }
    }
    ADD_FAILURE() << "no row " << number;
    return nullptr;
  }
  // A point inside row index, clear of icons and text.
  static int Y(int index) { return kTop + index * kRow; }
  // For a pane 260 px wide this is x = 252: inside the row, which ends before 255, and left of the
  // selection frame's edge at 254.
  QPoint Inside(int index) const { return QPoint(kWidth - kTop - 3, Y(index) + 9); }
  // The entity icon of a row of depth: its middle pixel.
  static QPoint IconAt(int index, int depth) { return QPoint(16 * depth + 5 + 17 + 8, Y(index) + 8); }

  static constexpr int kWidth = 260;
  // Members are destroyed in reverse order, so the window and its child panes go before the
  // display manager, and that goes before the engine. Keep this order, as the panes point to the
  // display manager and it points to the engine.
  CHierarchyComparisonManager m_engine;
  CHierarchyDisplayManager m_display;
  QWidget m_window;
  Pane* m_panes[2] = {nullptr, nullptr};
  QImage m_images[2];
  CRecordingOwner m_owner;
  QString m_prefix;
};

TEST_F(HierarchyViewControlTest, RowsAreColouredByTheirKindOnEachSide) {
  Show();
  struct Case {
    int index;
    QColor left;
    QColor right;
  };
  const QColor moved(132, 193, 193);
  const QColor added(192, 220, 192);
  const QColor deleted(195, 213, 253);
  const QColor changed(255, 200, 175);
  const QColor renamed(238, 220, 147);
  const QColor absent(240, 240, 240);
  // Row 6 differs by side: a file moved out has the moved colour where it used to be and the
  // deleted colour on the other side. Rows 2 and 3 have nothing on the left, so they are grey
  // there.
  for (const Case& c : {Case{0, kWhite, kWhite}, Case{1, kWhite, kWhite}, Case{2, absent, moved},
                        Case{3, absent, added}, Case{4, changed, changed}, Case{5, deleted, deleted},
                        Case{6, moved, deleted}, Case{7, renamed, renamed}}) {
    SCOPED_TRACE(c.index);
    // Besides the inner point, the first and last pixel of the row are checked, (5, Y) and (254, Y
    // + 17), to show that the colour fills the whole row.
    EXPECT_TRUE(ExpectPixels(m_images[0], {{Inside(c.index).x(), Inside(c.index).y(), c.left},
                                           {kTop, Y(c.index), c.left},
                                           {kWidth - kTop - 1, Y(c.index) + kRow - 1, c.left}}));
    EXPECT_TRUE(ExpectPixels(m_images[1], {{Inside(c.index).x(), Inside(c.index).y(), c.right}}));
  }
  // The frame inside the pane; nothing drawn in the margin.
  EXPECT_TRUE(ExpectPixels(m_images[0], {{0, 0, QColor(169, 177, 184)},
                                         {kWidth - 1, 100, QColor(169, 177, 184)},
                                         {kTop - 1, Y(4) + 9, kWhite},
                                         {kWidth - kTop, Y(4) + 9, kWhite}}));
  (void)SaveScreenshot(m_window, "every-row-kind");
}

TEST_F(HierarchyViewControlTest, AbsentRowOfACopyIsShownWithItsName) {
  // A copy the three-way rows inserted of the deletion's absent row.
  RowOf(1, 5)->m_isOriginal = 0;
  Show();
  // With the original flag cleared, the absent row changes from a block in the deleted colour to a
  // white row with a file icon. Only the right side's row was changed.
  EXPECT_TRUE(ExpectPixels(m_images[1], {{Inside(5).x(), Inside(5).y(), kWhite},
                                         {IconAt(5, 1).x(), IconAt(5, 1).y(), CellColour(Pane::kIconFile)}}));
  // Placeholders draw no icon.
  EXPECT_TRUE(ExpectPixels(m_images[0], {{IconAt(3, 1).x(), IconAt(3, 1).y(), QColor(240, 240, 240)}}));
}

TEST_F(HierarchyViewControlTest, IconsExpandersAndNamesSitInTheirPlaces) {
  Show();
  CHierarchyViewControlEntry* main = Left().FindEntry(0);
  CHierarchyViewControlEntry* sub = Left().FindEntry(1);
  CHierarchyViewControlEntry* changed = Left().FindEntry(4);
  // The expander is a 16 px square that starts 1 px below the row's top and moves 16 px right per
  // level. For Sub at depth 1 that is x from 21 to 37 and y from 24 to 40, the right and bottom
  // edges not included.
  EXPECT_EQ(main->m_expanderRect, CPixelRect(5, Y(0) + 1, 21, Y(0) + 17));
  EXPECT_EQ(sub->m_expanderRect, CPixelRect(21, Y(1) + 1, 37, Y(1) + 17));
  EXPECT_TRUE(changed->m_expanderRect.IsEmpty());
  EXPECT_EQ(changed->m_rowRect, CPixelRect(5, Y(4), kWidth - 5, Y(4) + kRow));
  EXPECT_TRUE(ExpectPixels(m_images[0], {{8, Y(0) + 8, CellColour(Pane::kIconMinus)},
                                         {IconAt(0, 0).x(), IconAt(0, 0).y(), CellColour(Pane::kIconFolder)},
                                         {IconAt(1, 1).x(), IconAt(1, 1).y(), CellColour(Pane::kIconFolder)},
                                         {IconAt(4, 1).x(), IconAt(4, 1).y(), CellColour(Pane::kIconFile)}}));
  // The name starts 38 px after the expander's place: nothing of it before.
  const int nameX = 16 + 5 + 38;
  // Looks for the leftmost column with a pixel that differs from the row colour. The scan starts
  // at x = 54, just after the icon's columns 38 to 53. The name is placed at 59, and up to 3 px
  // more are allowed because a glyph may not fill its first columns.
  int firstInk = -1;
  for (int x = 16 + 5 + 17 + 16; x < kWidth - 10 && firstInk < 0; ++x) {
    for (int y = Y(4); y < Y(4) + kRow; ++y) {
      if (m_images[0].pixelColor(x, y) != QColor(255, 200, 175) && x != 12) {
        firstInk = x;
        break;
      }
    }
  }
  EXPECT_GE(firstInk, nameX);
  EXPECT_LT(firstInk, nameX + 4);

  // The selected project shows the open folder.
  Left().OnMouseDown(IconAt(1, 1));
  Paint();
  EXPECT_TRUE(ExpectPixels(m_images[0], {{IconAt(1, 1).x(), IconAt(1, 1).y(), CellColour(Pane::kIconOpenFolder)}}));
}

TEST_F(HierarchyViewControlTest, LocalStateIconsShowOnTheSecondSideAndCheckOutOnBoth) {
  // Rows 4 (changed) and 7 (renamed) are shown on both sides.
  struct Case {
    const char* trace;
    int number;
    std::vector<uint8_t Row::*> flags;
    int left;
    int right;
  };
  // Together the cases fix the order on the second side: missing, then checked out, then renegade,
  // then stale, then the plain file icon. The first side shows only the checkout and ignores the
  // other three flags.
  const std::vector<Case> cases{
      {"missing", 4, {&Row::m_missing}, Pane::kIconFile, Pane::kIconMissing},
      {"renegade", 7, {&Row::m_renegade}, Pane::kIconFile, Pane::kIconRenegade},
      {"stale", 4, {&Row::m_stale}, Pane::kIconFile, Pane::kIconStale},
      {"checked out", 7, {&Row::m_checkedOut}, Pane::kIconCheckedOut, Pane::kIconCheckedOut},
      {"missing before checked out", 4, {&Row::m_missing, &Row::m_checkedOut}, Pane::kIconCheckedOut,
       Pane::kIconMissing},
      {"checked out before renegade", 7, {&Row::m_checkedOut, &Row::m_renegade}, Pane::kIconCheckedOut,
       Pane::kIconCheckedOut},
      {"renegade before stale", 4, {&Row::m_renegade, &Row::m_stale}, Pane::kIconFile, Pane::kIconRenegade},
  };
  Show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    for (int side = 0; side < 2; ++side) {
      Row* row = RowOf(side, c.number);
      // All four flags are cleared first, since rows 4 and 7 are used by several cases and would
      // otherwise keep flags from an earlier one. Paint alone is enough afterwards: the icon is
      // chosen from the row's flags at drawing time.
      row->m_missing = row->m_renegade = row->m_stale = row->m_checkedOut = 0;
      for (uint8_t Row::*flag : c.flags) row->*flag = 1;
    }
    Paint();
    const QPoint at = IconAt(c.number, 1);
    EXPECT_TRUE(ExpectPixels(m_images[0], {{at.x(), at.y(), CellColour(c.left)}}));
    EXPECT_TRUE(ExpectPixels(m_images[1], {{at.x(), at.y(), CellColour(c.right)}}));
  }
  RowOf(1, 7)->m_stale = 1;
  RowOf(1, 7)->m_checkedOut = 0;
  Paint();
  (void)SaveScreenshot(m_window, "local-states");
}

TEST_F(HierarchyViewControlTest, ConflictBandsAndTheSelectionFrame) {
  // The rows store the addresses of these two locals, so both must stay alive until the last paint
  // of the test.
  CHierarchyComparisonResultsConflict resolved;
  resolved.m_resolution = CHierarchyComparisonResultsConflict::kKeepSource;
  CHierarchyComparisonResultsConflict open;
  Show();
  // Row 4: every conflict resolved, no band; row 5: resolved but not marked
  // so, the red band only; row 7: an open conflict, red and yellow.
  for (int side = 0; side < 2; ++side) {
    RowOf(side, 4)->m_hasConflict = 1;
    RowOf(side, 4)->m_conflictsAllResolved = 1;
    RowOf(side, 5)->m_hasConflict = 1;
    RowOf(side, 7)->m_hasConflict = 1;
    RowOf(side, 7)->m_conflicts.push_back(&open);
    RowOf(side, 5)->m_conflicts.push_back(&resolved);
  }
  Left().OnMouseDown(Inside(7));
  Right().OnMouseDown(Inside(4));
  Paint();
  const QColor red(255, 20, 20);
  const QColor yellow(255, 255, 0);
  const QColor blue(0, 0, 255);
  // Row 5 is red at x = 8, where row 7 is yellow: the yellow field lies inside the red band, from
  // x = 7 to 10 and from 2 to 15 px below the row's top. In the selected row 7 the blue frame
  // begins to the right of the band, so it covers none of it.
  EXPECT_TRUE(ExpectPixels(m_images[0], {{5, Y(4) + 9, QColor(255, 200, 175)},
                                         {5, Y(5) + 9, red},
                                         {12, Y(5) + 1, red},
                                         {8, Y(5) + 9, red},
                                         {5, Y(7) + 1, red},
                                         {6, Y(7) + 2, red},
                                         {7, Y(7) + 2, yellow},
                                         {10, Y(7) + 15, yellow},
                                         {11, Y(7) + 9, red},
                                         {7, Y(7) + 16, red},
                                         {12, Y(7), red},
                                         {14, Y(7), blue},
                                         {14, Y(7) + 9, blue},
                                         {kWidth - 6, Y(7) + 9, blue},
                                         {30, Y(7) + kRow - 1, blue}}));
  // Row 4 has no band, so its frame starts at the row's own left edge, x = 5. The conflict icon
  // still shows although everything is resolved.
  EXPECT_TRUE(ExpectPixels(m_images[1], {{5, Y(4), blue},
                                         {5, Y(4) + 9, blue},
                                         {kWidth - 6, Y(4) + kRow - 1, blue},
                                         {IconAt(4, 1).x(), IconAt(4, 1).y(), CellColour(Pane::kIconConflict)}}));
  (void)SaveScreenshot(m_window, "conflict-bands");
}

TEST_F(HierarchyViewControlTest, TreeLinesAreDottedInTheirDepthsColumn) {
  Show();
  // Main's children hang on column 0 (x = 12); Sub's on column 1 (x = 28).
  const int column0 = 5 + 7;
  const int column1 = 5 + 16 + 7;
  // Dots on even coordinates; rows start on odd ones.
  const QColor changed(255, 200, 175);
  // Y(4) is 77, so the first dot of that row is at 78 and the last at 94. The short branch towards
  // the icon has a dot at x = 14 and none at 15. Column 1 is empty in the left row 2, as Sub has
  // no further child whose line would pass there.
  EXPECT_TRUE(ExpectPixels(m_images[0], {{column0, Y(1) + 1, kGrey},
                                         {column0, Y(4), changed},
                                         {column0, Y(4) + 1, kGrey},
                                         {column0, Y(4) + 17, kGrey},
                                         {column0 + 2, Y(4) + 9, kGrey},
                                         {column0 + 3, Y(4) + 9, changed},
                                         {column1, Y(2) + 1, QColor(240, 240, 240)}}));
  // A placeholder only lets its siblings' line pass; its shown counterpart
  // hangs on its parent's line.
  EXPECT_TRUE(ExpectPixels(m_images[1], {{column1, Y(2) + 1, kGrey}, {column1, Y(2) + 2, QColor(132, 193, 193)}}));
  EXPECT_TRUE(ExpectPixels(m_images[0], {{column0, Y(3) + 1, kGrey}, {column0 + 2, Y(3) + 9, QColor(240, 240, 240)}}));
  // The last child's line ends at its middle.
  EXPECT_TRUE(ExpectPixels(m_images[0], {{column0, Y(7) + 9, kGrey}, {column0, Y(7) + 13, QColor(238, 220, 147)}}));
  // Scrolled right by 4 px, the lines move with the rows.
  Left().SetHorizontalOffset(4);
  Paint();
  EXPECT_TRUE(ExpectPixels(m_images[0], {{column0 - 4, Y(4) + 1, kGrey}}));
}

TEST_F(HierarchyViewControlTest, ExpanderClicksExpandOneLevelAndOtherClicksSelect) {
  Show();
  Left().CollapseAll();
  ASSERT_EQ(Left().GetVisibleCount(), 1);
  Paint();
  // (12, 13) lies in Main's expander square, which spans 5 to 21 across and 6 to 22 down. Such a
  // click is reported as an expansion only and leaves the selection alone.
  Left().OnMouseDown(QPoint(12, Y(0) + 8));
  EXPECT_EQ(Left().GetVisibleCount(), 7);  // Main and its six children
  EXPECT_FALSE(Left().FindEntry(1)->IsExpanded());
  ASSERT_EQ(m_owner.expansions.size(), 1u);
  EXPECT_EQ(m_owner.expansions[0].first, Left().FindEntry(0));
  EXPECT_TRUE(m_owner.expansions[0].second);
  EXPECT_TRUE(m_owner.selected.empty());

  // A file has no expander: a click where it would be selects the row.
  Paint();
  // FindEntry takes a row number, GetEntryAt a position among the visible rows. Sub is still
  // collapsed and hides row 2, so row 3 is at position 2 here.
  CHierarchyViewControlEntry* added = Left().FindEntry(3);
  ASSERT_EQ(added->m_visibleIndex, 2);
  EXPECT_TRUE(added->m_expanderRect.IsEmpty());
  Left().OnMouseDown(QPoint(28, Y(2) + 8));
  EXPECT_EQ(Left().GetSelected(), added);
  EXPECT_EQ(m_owner.selected, std::vector<CHierarchyViewControlEntry*>{added});
  EXPECT_EQ(Left().GetVisibleCount(), 7);

  Left().OnDoubleClick(Inside(3));
  EXPECT_EQ(m_owner.doubled, std::vector<CHierarchyViewControlEntry*>{Left().GetEntryAt(3)});
  // The seven visible rows end at 5 + 7 * 18 = 131, so y = 190 is below them and the owner gets a
  // null entry.
  Left().OnRightButtonDown(QPoint(30, 190));
  EXPECT_EQ(m_owner.menus, std::vector<CHierarchyViewControlEntry*>{nullptr});
}

TEST_F(HierarchyViewControlTest, KeyboardMovesScrollByOneRowAtTheEdgeOfTheDrawnRows) {
  // At 70 px height, less 5 px of margin above and below, 60 / 18 leaves three whole rows. The
  // size must be set before Show so that the first paint already draws only these.
  m_window.resize(2 * kWidth + 4, 70);
  Show();
  EXPECT_EQ(Left().RowsPerPage(), (70 - 10) / kRow);
  ASSERT_EQ(Left().GetRowsDrawn(), 3);
  ASSERT_TRUE(Left().SelectAt(2));
  // Rows 0 to 2 are drawn, so moving to row 3 shifts the top to 1 and reports the new top entry.
  // Moving back to row 2 stays within rows 1 to 3 and must not scroll again.
  Left().MoveSelection(1);
  EXPECT_EQ(Left().GetSelected(), Left().GetEntryAt(3));
  EXPECT_EQ(Left().GetTopIndex(), 1);
  EXPECT_EQ(m_owner.scrolled, std::vector<CHierarchyViewControlEntry*>{Left().GetEntryAt(1)});
  EXPECT_EQ(m_owner.selected.back(), Left().GetEntryAt(3));
  Left().MoveSelection(-1);
  EXPECT_EQ(m_owner.scrolled.size(), 1u);
  EXPECT_EQ(Left().GetTopIndex(), 1);
  // At the top of the list the move stops.
  ASSERT_TRUE(Left().SelectAt(0));
  Left().MoveSelection(-1);
  EXPECT_EQ(Left().GetSelected(), Left().GetEntryAt(0));
  EXPECT_EQ(Left().GetTopIndex(), 0);
}

TEST_F(HierarchyViewControlTest, NextChangeVisitsAbsentRowsAndSkipsUnchangedOnes) {
  Show();
  std::vector<int32_t> visited;
  // The search starts after the selected entry, or at the beginning when nothing is selected.
  // Selecting each hit is what moves the loop on, and it ends because the search returns null
  // after the last change and does not wrap round.
  for (CHierarchyViewControlEntry* next = Left().NextChange(); next != nullptr; next = Left().NextChange()) {
    visited.push_back(next->GetRowNumber());
    Left().SetSelected(next);
  }
  EXPECT_EQ(visited, (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Left().PreviousChange(), Left().FindEntry(6));
  Left().SetSelected(Left().FindEntry(2));
  EXPECT_EQ(Left().PreviousChange(), nullptr);
  // Collapsed entries are visited too.
  Left().CollapseAll();
  Left().SetSelected(nullptr);
  // Row 2 is hidden inside the collapsed Sub, yet it is still the first change found.
  EXPECT_EQ(Left().NextChange(), Left().FindEntry(2));
}

TEST_F(HierarchyViewControlTest, InputGoesToTheOwnerInItsCoordinates) {
  Show();
  const QPoint inRight(40, 30);
  QTest::mouseClick(&Right(), Qt::LeftButton, Qt::NoModifier, inRight);
  ASSERT_EQ(m_owner.presses.size(), 1u);
  // The right pane starts at 260 + 4 = 264, so (40, 30) in the pane becomes (304, 30) in the
  // window. Real Qt events are sent here, whereas the other tests call the pane's handlers
  // directly.
  EXPECT_EQ(m_owner.presses[0], Right().mapTo(&m_window, inRight));
  SendWheel(Right(), inRight, -120);
  EXPECT_EQ(m_owner.wheels, std::vector<int>{-120});
  Right().setFocus();
  QTest::keyClick(&Right(), Qt::Key_Down);
  EXPECT_EQ(m_owner.keys, std::vector<int>{Qt::Key_Down});
  // The pane itself changed nothing: the owner decides.
  EXPECT_EQ(Right().GetSelected(), nullptr);
}

TEST_F(HierarchyViewControlTest, NamesAreMeasuredOnceAcrossExpandAndCollapse) {
  Show();
  const int64_t measured = Left().GetMeasureCount();
  // One measurement for each entry, hidden or not. The count must stay the same through all the
  // expanding and collapsing below, while the content width follows the visible rows.
  EXPECT_EQ(measured, Left().GetEntryCount());
  const int32_t width = Left().GetContentWidth();
  // The deepest row is indented two levels, so the content must be wider than 32 + 37 = 69 px.
  EXPECT_GT(width, 16 * 2 + 37);
  Left().CollapseAll();
  EXPECT_LT(Left().GetContentWidth(), width);
  Left().ExpandAll();
  Left().CollapseAll();
  Left().ExpandTopLevel();
  Left().ExpandAll();
  EXPECT_EQ(Left().GetMeasureCount(), measured);
  EXPECT_EQ(Left().GetContentWidth(), width);
  EXPECT_EQ(Left().RowCount(), m_display.GetFirstRowCount());
}

// Regression: second-side rows without counterpart shared row number -1
// and so one pane entry; the second one vanished from the view.
TEST_F(HierarchyViewControlTest, EveryRowWithoutCounterpartGetsAnEntry) {
  Row* main = m_display.FindSecondRow(1);
  for (const int64_t key : {900, 901}) {
    // The two rows differ in key and name and exist on the second side only. The display manager
    // takes ownership of each, so they are looked up by key later.
    auto alone = std::make_unique<Row>();
    alone->m_name = key == 900 ? "x.txt" : "y.txt";
    alone->m_entityId = alone->m_rowKey = key;
    alone->m_entityKind = Row::kFile;
    alone->m_rowKind = Row::RowAdded;
    ASSERT_NE(m_display.AddRow(1, main, std::move(alone)), nullptr);
  }
  // Gives the new rows their own numbers. It has to come after the last AddRow and before Show,
  // because the panes find their entries by row number.
  m_display.NumberRows();
  Show();
  EXPECT_EQ(Right().GetEntryCount(), Left().GetEntryCount() + 2);
  EXPECT_EQ(Right().FindEntry(m_display.FindSecondRow(900)->m_rowNumber)->m_row, m_display.FindSecondRow(900));
  EXPECT_EQ(Right().FindEntry(m_display.FindSecondRow(901)->m_rowNumber)->m_row, m_display.FindSecondRow(901));
}

TEST_F(HierarchyViewControlTest, TheThemePicturesShowEveryStateForAReviewer) {
  // From here the pane draws the theme's pictures and not the coloured test cells, so the pixels
  // checked below are those of the real icons.
  ASSERT_EQ(RegisterTreeImageComparePictures(), 0);
  CHierarchyComparisonResultsConflict open;
  for (int side = 0; side < 2; ++side) {
    RowOf(side, 4)->m_checkedOut = 1;
    RowOf(side, 7)->m_hasConflict = 1;
    RowOf(side, 7)->m_conflicts.push_back(&open);
  }
  RowOf(1, 2)->m_stale = 1;
  RowOf(1, 3)->m_renegade = 1;
  RowOf(1, 5)->m_missing = 1;
  // Clearing the original flag makes this absent row draw an icon; as a placeholder it would have
  // none, and the missing state could not be seen.
  RowOf(1, 5)->m_isOriginal = 0;
  Show();
  Left().CollapseEntry(Left().FindEntry(1), true);
  Left().OnMouseDown(Inside(1));
  Right().CollapseEntry(Right().FindEntry(1), true);
  Paint();
  // The plus box of the collapsed project sits on its line.
  EXPECT_TRUE(ExpectPixels(m_images[0], {{21 + 7, Y(1) + 1 + 7, QColor(0, 0, 0)},
                                         {21 + 7, Y(1) + 1 + 5, QColor(0, 0, 0)},
                                         {21 + 3, Y(1) + 1 + 3, QColor(128, 128, 128)}}));
  (void)SaveScreenshot(m_window, "theme-icons");
}

TEST_F(HierarchyViewControlTest, CreateNeedsAnOwnerAndPopulateADisplayManager) {
  // A pane without parent, owner or display manager. Searching, hit testing and selecting must
  // give null or false on it, and the two calls with a null entry only have to return.
  Pane lone;
  EXPECT_FALSE(lone.Create(&m_window));
  EXPECT_FALSE(lone.Populate());
  EXPECT_EQ(lone.objectName(), QString("3320"));
  EXPECT_EQ(lone.NextChange(), nullptr);
  EXPECT_EQ(lone.HitTest(QPoint(10, 10)), nullptr);
  lone.ToggleExpansion(nullptr);
  lone.RevealEntry(nullptr);
  EXPECT_FALSE(lone.SelectAt(0));
}

}  // namespace
