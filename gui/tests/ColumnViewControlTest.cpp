/*
 * Drives a real column list view through Qt events and direct calls, then checks row order,
 * geometry, scroll position and painted pixels. Each test starts from a fresh view in a 400 by 382
 * window, adds columns, then rows, and makes the rows appear with a rebuild or a sort before
 * reading them back. Steps that change widths or row heights by hand are followed by a layout or
 * paint, since cell lines and rectangles are read from the last one. Expected coordinates derive
 * from a 1-px border, a 20-px header and 18-px rows, so a change to those metrics shifts many of
 * the numbers here.
 */
#include "gui/ColumnViewControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gui/GradientDrawing.h"
#include "gui/GuiStrings.h"
#include "gui/GuiText.h"
#include "platform/StringTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr int kWidth = 400;
// 20 rows of 18 px below the 20-px header, inside the 1-px border.
constexpr int kHeight = 382;
// Border, header and a 5-px offset give 26. An unwrapped row i therefore starts at 26 + 18 * i:
// 26, 44, 62 and so on.
constexpr int kFirstRowTop = 1 + 20 + 5;

// Owns the window and the view under test, with helpers that fill the view, feed it input and read
// back what it shows. Tests also set public members of the view and its rows directly, so they
// must keep related members consistent themselves.
class ColumnViewControlTest : public testing::Test {
 protected:
  ColumnViewControlTest() {
    PlatformRegisterStringTable(nullptr, kGuiFrameworkStrings);
    m_window.resize(kWidth, kHeight);
    m_view = new CColumnViewControl();
    // A constructor cannot use the ASSERT macros, because they return on failure, so a failed
    // creation is recorded and construction goes on.
    EXPECT_TRUE(m_view->CreateInParentDefault(&m_window));
  }

  // Adds the columns (title, kind) and fits the view to the window.
  void Columns(std::initializer_list<std::pair<const char*, int32_t>> columns) {
    for (const auto& [title, kind] : columns) {
      // A failed ASSERT leaves only this helper; the calling test carries on with the columns
      // added so far.
      ASSERT_TRUE(m_view->AddColumn(title, kind));
    }
    ASSERT_TRUE(m_view->FitToParent());
  }

  // A row of texts; its id.
  int32_t AddRow(std::initializer_list<const char*> texts) {
    // Texts fill the columns from 0 upwards. The new row is not displayed until the test rebuilds
    // or sorts the view.
    auto row = std::make_unique<CColumnViewControlEntry>();
    int32_t column = 0;
    for (const char* text : texts) {
      EXPECT_TRUE(row->SetColumnText(column++, text));
    }
    // The unique pointer is empty after the move, so a plain pointer is kept to read the id once
    // the view has taken the row.
    CColumnViewControlEntry* added = row.get();
    EXPECT_TRUE(m_view->AddEntry(std::move(row)));
    return added->m_id;
  }

  // Gives each row two texts, even where a test has only one column; the text for the missing
  // column is simply never displayed.
  void AddNumberedRows(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string text = "row " + std::to_string(i);
      AddRow({text.c_str(), "x"});
    }
  }

  // The displayed rows' texts in column.
  std::vector<std::string> Texts(int32_t column) const {
    // GetEntry counts by display position, not by id, so the result reflects the current sort
    // order.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < m_view->GetRowCount(); ++i) {
      texts.push_back(ToQString(m_view->GetEntry(i)->GetColumnText(column)).toStdString());
    }
    return texts;
  }

  void ClickTitle(int section) {
    QHeaderView* header = m_view->GetHeader();
    // Clicks 10 px inside the title, because a press close to a section's edge would start a
    // column resize in QHeaderView instead of a sort. The section position already includes any
    // scrolling inside the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(section) + 10, 10));
  }

  void RightClickHeader() {
    QHeaderView* header = m_view->GetHeader();
    const QPoint pos(10, 10);
    // The event carries both local and global positions, as a menu is placed in screen
    // coordinates. sendEvent delivers it synchronously, so the menu has been handled when the
    // helper returns. The point lies over the first title.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, header->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(header->viewport(), &event);
  }

  // The content rectangle's geometry after the last layout.
  CPixelRect Content(bool margin = false) const {
    CPixelRect rect;
    m_view->GetContentRect(rect, margin);
    return rect;
  }

  // Rendering has side effects: painting refreshes the cell lines and the visible row range.
  // Several tests therefore call this and drop the image.
  QImage Paint() { return GrabImage(*m_view); }

  QWidget m_window;
  CColumnViewControl* m_view = nullptr;
};

// --- sorting -------------------------------------------------------------------------------

TEST_F(ColumnViewControlTest, TitleClicksToggleTheDirectionAlsoAcrossColumns) {
  Columns({{"Name", 0}, {"Rank", 0}, {"Size", 2}});
  AddRow({"a", "b2", "30"});
  AddRow({"b", "b10", "4"});
  AddRow({"c", "b1", "100"});
  ASSERT_TRUE(m_view->RebuildRows());
  // Leaves the view sorted descending, which makes the first title click below toggle to
  // ascending.
  m_view->ResetSortDescending();
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"c", "b", "a"}));

  ClickTitle(1);
  // Digit runs compare as numbers, so b2 comes before b10; a plain character comparison would give
  // b1, b10, b2.
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"b1", "b2", "b10"}));
  EXPECT_EQ(m_view->GetHeader()->sortIndicatorSection(), 1);
  EXPECT_EQ(m_view->GetHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

  ClickTitle(1);
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"b10", "b2", "b1"}));
  EXPECT_EQ(m_view->GetHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  // After a descending sort another title sorts ascending: the flag toggles.
  ClickTitle(2);
  // The Size column has kind 2 and compares by value. As plain text the order would be 100, 30, 4.
  EXPECT_EQ(Texts(2), (std::vector<std::string>{"4", "30", "100"}));
  EXPECT_EQ(m_view->GetHeader()->sortIndicatorSection(), 2);
  EXPECT_EQ(m_view->GetHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
  // Sorting must not leave an override cursor behind, since that would stay in force for the whole
  // application.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Runs one text set per column kind through an ascending sort. The inputs are chosen so that a
// plain text comparison would give a different order in the number and natural text cases: "1,024
// KB" would come before "999 KB", and "File10" before "file1".
TEST_F(ColumnViewControlTest, ColumnKindsGiveTheirKeys) {
  struct Case {
    const char* name;
    int32_t kind;
    std::vector<const char*> texts;
    std::vector<std::string> ascending;
  };
  const std::vector<Case> cases = {
      // An empty date reads as now, after every past date.
      {"date", 1, {"", "2010-01-15", "2009-05-01"}, {"2009-05-01", "2010-01-15", ""}},
      // Group separators and units are not part of a number.
      {"number", 2, {"1,024 KB", "999 KB"}, {"999 KB", "1,024 KB"}},
      {"natural text", 0, {"file2", "File10", "file1"}, {"file1", "file2", "File10"}},
  };
  // Now is a present time, later than every date of the cases.
  TestGuiEnvironment().Advance(1704067200000ULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One view serves all cases, so both the columns and the rows of the previous case must go
    // before the next kind is added.
    m_view->DeleteColumns();
    m_view->ResetContents();
    ASSERT_TRUE(m_view->AddColumn("Value", c.kind));
    for (const char* text : c.texts) {
      AddRow({text});
    }
    m_view->SortByColumn(0, true);
    EXPECT_EQ(Texts(0), c.ascending);
  }
}

TEST_F(ColumnViewControlTest, LastRowStaysLastInBothDirections) {
  Columns({{"Name", 0}});
  AddRow({"b"});
  const int32_t total = AddRow({"a"});
  AddRow({"c"});
  // This member takes a row id, not a display position. The chosen row "a" would sort first in
  // ascending order, so finding it at the end proves that it is held out of the comparison.
  m_view->m_lastRowId = total;
  m_view->SortByColumn(0, true);
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"b", "c", "a"}));
  m_view->SortByColumn(0, false);
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"c", "b", "a"}));
  // Without a sort the rows return to the order they were added in, b, a, c, with the pinned row
  // moved to the end.
  ASSERT_TRUE(m_view->RebuildRowsLastRowLast());
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"b", "c", "a"}));
  // The stored index must follow the move: the pinned row was added second but is now displayed at
  // position 2.
  EXPECT_EQ(m_view->GetEntry(2)->m_rowIndex, 2);
}

TEST_F(ColumnViewControlTest, TiesGoToTheSecondaryColumnByItsOwnKind) {
  Columns({{"Group", 0}, {"Size", 2}});
  AddRow({"g", "1,024"});
  AddRow({"g", "999"});
  AddRow({"a", "5"});
  // Only the two "g" rows tie on the first column, so only they are ordered by size; the "a" row
  // leads whatever its size is.
  m_view->GetSortManager().m_secondaryColumn = 1;
  m_view->SortByColumn(0, true);
  // As text "1,024" would come first; as a number 999 does.
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"5", "999", "1,024"}));
}

TEST_F(ColumnViewControlTest, EqualRowsKeepTheirOrderAscendingAndReverseDescending) {
  Columns({{"Name", 0}, {"Tag", 0}});
  AddRow({"same", "1"});
  AddRow({"same", "2"});
  AddRow({"same", "3"});
  m_view->SortByColumn(0, true);
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"1", "2", "3"}));
  // Puts the rows back in the order they were added, so that the descending sort starts from the
  // same input as the ascending one.
  ASSERT_TRUE(m_view->RebuildRowsLastRowLast());
  m_view->SortByColumn(0, false);
  // Descending order is the exact reverse of ascending order, ties included. A stable sort with a
  // swapped comparison would leave 1, 2, 3 here.
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(ColumnViewControlTest, HeaderMenuSortsTheArrowsColumn) {
  Columns({{"Name", 0}, {"Size", 2}});
  AddRow({"a", "1"});
  AddRow({"b", "2"});
  m_view->SetHeaderMenu(CColumnViewControl::kHeaderMenuId, 0);
  m_view->SortByColumn(1, true);
  // Must be set up before the click, because the menu is answered while the event is being
  // delivered. It lists the two items the menu has to offer and picks 9326, the descending one.
  TestGuiEnvironment().ExpectMenu(9326, {{9325, "Sort Ascending"}, {9326, "Sort Descending"}});
  RightClickHeader();
  // The click landed on the first title, yet column 1 stays the sort column: the menu acts on the
  // column that shows the arrow.
  EXPECT_EQ(m_view->GetSortColumn(), 1);
  EXPECT_TRUE(m_view->IsSortDescending());
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"2", "1"}));

  // Any menu now would fail the test as unexpected.
  m_view->setProperty(CColumnViewControl::kNoHeaderMenuProperty, true);
  RightClickHeader();
  // The count is still that of the first click, so the property kept the second menu from opening.
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().size(), 1U);
}

// --- content ---------------------------------------------------------------------------------

TEST_F(ColumnViewControlTest, ColumnsNeedTitlesAndStart50Wide) {
  // An empty title is refused without leaving a column behind. Widths are read here before any
  // FitToParent call, which the Columns helper would have made.
  EXPECT_FALSE(m_view->AddColumn(""));
  EXPECT_EQ(m_view->GetColumnCount(), 0);
  ASSERT_TRUE(m_view->AddColumn("Name"));
  ASSERT_TRUE(m_view->AddColumn("Size", 2));
  EXPECT_EQ(m_view->GetColumnWidth(0), 50);
  EXPECT_EQ(m_view->GetColumnWidth(1), 50);
  EXPECT_EQ(m_view->GetHeader()->count(), 2);
  EXPECT_EQ(m_view->GetColumn(1)->m_kind, 2);
  m_view->DeleteColumns();
  EXPECT_EQ(m_view->GetHeader()->count(), 0);
  // Asking for the width of a column that does not exist yields 0.
  EXPECT_EQ(m_view->GetColumnWidth(0), 0);
}

// Regression: a row removed without a rebuild stayed in the displayed list
// and was painted after it was freed.
TEST_F(ColumnViewControlTest, RemovedRowLeavesNoTraceBeforeOrAfterTheRebuild) {
  Columns({{"Name", 0}});
  AddRow({"a"});
  const int32_t gone = AddRow({"b"});
  AddRow({"c"});
  ASSERT_TRUE(m_view->RebuildRows());
  // The row's flag and the view's count are set by hand and have to agree, so that removal has a
  // selection to take back.
  m_view->GetEntryById(gone)->m_selected = true;
  m_view->m_selectedCount = 1;
  // Passing false skips the rebuild. The row must leave the displayed list at once all the same,
  // or the Paint below would reach freed memory. A second removal of the same id finds nothing and
  // returns false.
  ASSERT_TRUE(m_view->RemoveEntryById(gone, false));
  EXPECT_FALSE(m_view->RemoveEntryById(gone, false));
  EXPECT_EQ(m_view->GetRowCount(), 2);
  Paint();
  ASSERT_TRUE(m_view->RebuildRows());
  EXPECT_EQ(m_view->GetEntryById(gone), nullptr);
  EXPECT_EQ(m_view->GetEntryCount(), 2);
  EXPECT_EQ(m_view->m_selectedCount, 0);
  EXPECT_EQ(Texts(0), (std::vector<std::string>{"a", "c"}));
  // The search ignores case: "B" would have matched the removed "b", and "C" finds "c", now at
  // position 1.
  EXPECT_EQ(m_view->FindRowByFirstText("B"), nullptr);
  EXPECT_EQ(m_view->FindRowByFirstText("C"), m_view->GetEntry(1));
}

TEST_F(ColumnViewControlTest, ResetContentsKeepsColumnsAndDirection) {
  Columns({{"Name", 0}, {"Size", 2}});
  AddRow({"a", "1"});
  AddRow({"b", "2"});
  m_view->SortByColumn(1, false);
  EXPECT_TRUE(m_view->ResetContents());
  // The result tells whether there was anything to clear, so a second reset in a row returns
  // false.
  EXPECT_FALSE(m_view->ResetContents());
  EXPECT_EQ(m_view->GetColumnCount(), 2);
  // The sort column falls back to 0 while the descending direction set by the earlier sort
  // survives.
  EXPECT_EQ(m_view->GetSortColumn(), 0);
  EXPECT_TRUE(m_view->IsSortDescending());
  EXPECT_EQ(m_view->GetRowCount(), 0);
  // Ids start again from 0.
  EXPECT_EQ(AddRow({"c", "3"}), 0);
}

TEST_F(ColumnViewControlTest, AutoSizeWidensToTheTitleWithoutRowsAndFitsTheTextsWithThem) {
  // The last column fills the rest of the view, so the two before it are
  // the ones sized here.
  ASSERT_TRUE(m_view->AddColumn("Name"));
  ASSERT_TRUE(m_view->AddColumn("A rather long title"));
  ASSERT_TRUE(m_view->AddColumn("Rest"));
  const QFontMetrics header(m_view->GetHeader()->font());
  // A title needs 31 px beyond its text.
  const int title = header.horizontalAdvance("A rather long title") + 31;
  EXPECT_EQ(m_view->GetTitleWidth(1), title);

  EXPECT_TRUE(m_view->AutoSizeColumn(1));
  EXPECT_EQ(m_view->GetColumnWidth(1), title);
  ASSERT_TRUE(m_view->SetColumnWidth(1, title + 40));
  // Without rows, auto-sizing only widens. The column is already 40 px wider than its title needs,
  // so nothing changes and the result is false.
  EXPECT_FALSE(m_view->AutoSizeColumn(1));
  EXPECT_EQ(m_view->GetColumnWidth(1), title + 40);

  const char* longText = "a text far wider than either title of the two columns";
  AddRow({longText, "x", "-"});
  AddRow({"short", "y", "-"});
  ASSERT_TRUE(m_view->RebuildRows());
  const QFontMetrics rows(*m_view->GetFontObject());
  const int text = rows.horizontalAdvance(longText);
  EXPECT_TRUE(m_view->AutoSizeColumn(0));
  // A cell needs 14 px around its text, and the first column another 21 while images are shown.
  // Switching images off below takes exactly those 21 away.
  EXPECT_EQ(m_view->GetColumnWidth(0), text + 14 + 21);
  m_view->m_showImages = false;
  EXPECT_TRUE(m_view->AutoSizeColumn(0));
  EXPECT_EQ(m_view->GetColumnWidth(0), text + 14);
  // Texts narrower than the title: the title wins.
  EXPECT_TRUE(m_view->AutoSizeColumn(1));
  // With rows present a column can also shrink: it was 40 px wider than the title and drops back
  // to the title's width.
  EXPECT_EQ(m_view->GetColumnWidth(1), title);

  // A changed text is measured again, and so is a removed row's.
  const char* longer = "a text far wider than either title of the two columns, and longer still";
  ASSERT_TRUE(m_view->GetEntry(1)->SetColumnText(0, longer));
  EXPECT_TRUE(m_view->AutoSizeColumn(0));
  EXPECT_EQ(m_view->GetColumnWidth(0), rows.horizontalAdvance(longer) + 14);
  // Removes the row that holds the longest text, so the width has to fall back to that of the
  // first row.
  ASSERT_TRUE(m_view->RemoveEntryById(m_view->GetEntry(1)->m_id, true));
  EXPECT_TRUE(m_view->AutoSizeColumn(0));
  EXPECT_EQ(m_view->GetColumnWidth(0), text + 14);
}

TEST_F(ColumnViewControlTest, SeparatorLinesNeedAnIdOfTheirOwn) {
  EXPECT_FALSE(m_view->AddSeparatorLine(-1, Qt::red, Qt::blue));
  EXPECT_TRUE(m_view->AddSeparatorLine(3, Qt::red, Qt::blue));
  // A duplicate id is refused and the existing line keeps its colours, which is why red is still
  // found below.
  EXPECT_FALSE(m_view->AddSeparatorLine(3, Qt::green, Qt::blue));
  EXPECT_EQ(m_view->GetSeparatorLineCount(), 1);
  EXPECT_EQ(m_view->FindSeparatorLine(3)->m_first, QColor(Qt::red));
  EXPECT_EQ(m_view->FindSeparatorLine(4), nullptr);
}

// --- layout and scrolling ----------------------------------------------------------------------

TEST_F(ColumnViewControlTest, LongListsScrollInScaledSteps) {
  Columns({{"Name", 0}});
  AddNumberedRows(70000);
  ASSERT_TRUE(m_view->RebuildRowsLastRowLast());
  m_view->UpdateScrollBarsAndLayout();
  EXPECT_EQ(m_view->GetVisibleRowCount(), 20);
  // The bar's range is capped, so for 70000 rows one bar step stands for three rows. Position 1000
  // then means first row 1000 * 3 = 3000.
  EXPECT_EQ(m_view->GetVerticalScale(), 3);
  EXPECT_LE(m_view->GetVerticalBar()->maximum(), CColumnViewControl::kMaxScrollRange);
  m_view->OnVScroll(kSbThumbPosition, 1000);
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 3000);
  EXPECT_EQ(m_view->GetVerticalBar()->value(), 1000);
  Paint();
  // Painting must not round or reset the scrolled position. With 20 visible rows starting at 3000
  // the last one is at least 3019.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 3000);
  EXPECT_GE(m_view->GetLastVisibleRow(), 3019);
}

TEST_F(ColumnViewControlTest, VerticalBarShowsOnceRowsOverflowAndTheContentShrinks) {
  Columns({{"Name", 0}, {"Size", 2}});
  AddNumberedRows(5);
  ASSERT_TRUE(m_view->RebuildRows());
  m_view->UpdateScrollBarsAndLayout();
  QScrollBar* bar = m_view->GetVerticalBar();
  EXPECT_TRUE(bar->isHidden());
  const int wide = Content().right;
  EXPECT_EQ(wide, kWidth - 1);

  // Raises the total to 35 rows, more than the 20 that fit, so the bar has to appear and take its
  // width from the content.
  AddNumberedRows(30);
  ASSERT_TRUE(m_view->RebuildRows());
  EXPECT_TRUE(m_view->UpdateScrollBars(false));
  EXPECT_FALSE(bar->isHidden());
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(Content().right, wide - bar->width());
  // The return value reports a change, so a repeated call with the same rows returns false.
  EXPECT_FALSE(m_view->UpdateScrollBars(false));
}

TEST_F(ColumnViewControlTest, WideColumnsScrollWithTheirTitles) {
  Columns({{"Name", 0}, {"Size", 2}, {"Rest", 0}});
  AddNumberedRows(3);
  ASSERT_TRUE(m_view->RebuildRows());
  // Two columns of 300 px exceed the 400-px window and force the horizontal bar to show.
  ASSERT_TRUE(m_view->SetColumnWidth(0, 300));
  ASSERT_TRUE(m_view->SetColumnWidth(1, 300));
  QScrollBar* bar = m_view->GetHorizontalBar();
  EXPECT_FALSE(bar->isHidden());
  EXPECT_GT(bar->maximum(), 0);
  m_view->OnHScroll(kSbLineDown, 0);
  EXPECT_EQ(m_view->GetHorizontalPosition(), 50);
  QHeaderView* header = m_view->GetHeader();
  // The header widget itself is moved left by the scroll distance, which keeps the titles above
  // their columns.
  EXPECT_EQ(header->x(), -50);
  Paint();
  // Each title's left edge is its column's left edge on screen.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const int titleLeft = header->mapTo(m_view, QPoint(header->sectionViewportPosition(i), 0)).x();
    // Column rectangles are in unscrolled content coordinates: subtracting the 50 px scrolled and
    // adding the 1-px border gives the position within the view.
    EXPECT_EQ(titleLeft, m_view->GetColumn(i)->m_rect.left - 50 + 1);
  }
  // A position beyond the range is clamped to the bar's maximum. A page step sideways is 50 px,
  // the same as a line step.
  m_view->OnHScroll(kSbThumbPosition, 100000);
  EXPECT_EQ(m_view->GetHorizontalPosition(), bar->maximum());
  m_view->OnHScroll(kSbPageUp, 0);
  EXPECT_EQ(m_view->GetHorizontalPosition(), bar->maximum() - 50);
}

TEST_F(ColumnViewControlTest, VerticalScrollCodes) {
  Columns({{"Name", 0}});
  AddNumberedRows(100);
  ASSERT_TRUE(m_view->RebuildRowsLastRowLast());
  m_view->UpdateScrollBarsAndLayout();
  ASSERT_EQ(m_view->GetVisibleRowCount(), 20);
  m_view->OnVScroll(kSbPageDown, 0);
  // A page is half of the 20 visible rows, so ten rows stay in view as context.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 10);
  m_view->OnVScroll(kSbLineUp, 0);
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 9);
  m_view->OnVScroll(kSbPageUp, 0);
  // Ten rows up from row 9 would be -1, so the position stops at 0.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 0);
  m_view->OnVScroll(kSbBottom, 0);
  // The last full view starts at 100 - 20 = 80 and ends with row 99.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 80);
  Paint();
  EXPECT_EQ(m_view->GetLastVisibleRow(), 99);
  m_view->OnVScroll(kSbLineDown, 0);
  EXPECT_EQ(m_view->GetLastVisibleRow(), 99);
  Paint();
  // The last row is still drawn at the bottom: the view stays full.
  EXPECT_EQ(m_view->GetLastVisibleRow(), 99);
  EXPECT_GE(m_view->GetFirstVisibleRow(), 80);
  m_view->OnVScroll(kSbTop, 0);
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 0);
}

// Wheel movement accumulates until it makes up a whole notch of 120, as high-resolution wheels
// send small parts. Eight deltas of -15 sum to -120 and move ten rows; seven sum to -105 and move
// none.
TEST_F(ColumnViewControlTest, WheelMovesTenRowsPerWholeNotch) {
  Columns({{"Name", 0}});
  AddNumberedRows(100);
  ASSERT_TRUE(m_view->RebuildRows());
  m_view->UpdateScrollBarsAndLayout();
  struct Case {
    const char* name;
    std::vector<int> deltas;
    int first;
  };
  // The case of seven eighths has to stay last: the step after the loop relies on its remainder of
  // -105, which one more -15 completes.
  const std::vector<Case> cases = {
      {"one notch", {-120}, 10},
      {"eight eighths", {-15, -15, -15, -15, -15, -15, -15, -15}, 10},
      {"zero", {0}, 0},
      {"two notches", {-240}, 20},
      {"seven eighths", {-15, -15, -15, -15, -15, -15, -15}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_view->OnVScroll(kSbTop, 0);
    m_view->OnMouseWheel(120);  // up at the top: nothing moves
    for (int delta : c.deltas) {
      SendWheel(*m_view, QPoint(50, 100), delta);
    }
    EXPECT_EQ(m_view->GetFirstVisibleRow(), c.first);
  }
  // The eighth eighth completes the notch.
  m_view->OnMouseWheel(-15);
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 10);
  m_view->GetVerticalBar()->setEnabled(false);
  // Scrolling by code still works while the bar is disabled and brings the view from row 10 back
  // to the top; the wheel is then ignored and returns 0.
  m_view->OnVScroll(kSbTop, 0);
  EXPECT_EQ(m_view->OnMouseWheel(-120), 0);
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 0);
}

// --- cells -------------------------------------------------------------------------------------

TEST_F(ColumnViewControlTest, LongTextsEndInDotsWithinTheCell) {
  Columns({{"Name", 0}, {"Comment", 0}, {"Rest", 0}});
  const char* text = "a comment far too long for any cell of this list";
  AddRow({text, text, "-"});
  ASSERT_TRUE(m_view->RebuildRows());
  ASSERT_TRUE(m_view->SetColumnWidth(0, 120));
  ASSERT_TRUE(m_view->SetColumnWidth(1, 150));
  m_view->UpdateScrollBarsAndLayout();
  Paint();
  const QFontMetrics metrics(*m_view->GetFontObject());
  const CColumnViewControlEntry* row = m_view->GetEntry(0);
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE(column);
    const int width = m_view->GetColumnWidth(column);
    ASSERT_EQ(row->GetCell(column)->m_lines.size(), 1U);
    const QString shown = row->GetCell(column)->m_lines.front();
    EXPECT_TRUE(shown.endsWith("..."));
    // The first column gives up 36 px and the others 14, so text has 120 - 36 = 84 px in column 0
    // and 150 - 14 = 136 px in column 1.
    EXPECT_LE(metrics.horizontalAdvance(shown), width - (column == 0 ? 36 : 14));
    // One more character would not have fitted.
    const QString longer = QString(text).left(shown.size() - 3 + 1) + "...";
    EXPECT_GT(metrics.horizontalAdvance(longer), width - (column == 0 ? 36 : 14));
  }
  QString fits("ab");
  // The result is false when the text is left as it is; an empty text needs no dots even at width
  // 0.
  EXPECT_FALSE(m_view->EllipsizeText(fits, 200));
  QString empty;
  EXPECT_FALSE(m_view->EllipsizeText(empty, 0));
}

TEST_F(ColumnViewControlTest, WrappedTextsGrowTheRowByWholeLines) {
  Columns({{"Name", 0}, {"Comment", 0}, {"Rest", 0}});
  // Wrapping is set directly, so the row heights follow only after the layout call below.
  m_view->m_wrapText = true;
  AddRow({"a short", "a comment far too long for one line of its cell, so it wraps", "-"});
  AddRow({"next", "x", "-"});
  ASSERT_TRUE(m_view->RebuildRows());
  ASSERT_TRUE(m_view->SetColumnWidth(1, 80));
  m_view->UpdateScrollBarsAndLayout();
  Paint();
  CColumnViewControlEntry* row = m_view->GetEntry(0);
  const size_t lines = row->GetCell(1)->m_lines.size();
  EXPECT_GE(lines, 2U);
  // The tallest cell decides the row's line count; the first cell holds a single short text.
  EXPECT_EQ(row->m_lineCount, static_cast<int32_t>(lines));
  EXPECT_EQ(m_view->GetRowHeight(*row), 18 * static_cast<int32_t>(lines));
  // The rectangle's bottom is the row's last pixel line, so the next row starts one below it.
  EXPECT_EQ(m_view->GetEntry(1)->m_rect.top, row->m_rect.bottom + 1);
  // Joining the lines without a separator must restore the text exactly, which shows that wrapping
  // drops no characters, not even the spaces at the breaks.
  QString joined;
  for (const QString& line : row->GetCell(1)->m_lines) {
    joined += line;
  }
  EXPECT_EQ(joined.toStdString(), "a comment far too long for one line of its cell, so it wraps");
}

TEST_F(ColumnViewControlTest, RowFontRaisesItsLineHeight) {
  Columns({{"Name", 0}});
  std::unique_ptr<QFont> big = CColumnViewControl::CreateFontWithHeight(m_view->GetFontObject(), 20);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(CColumnViewControl::CreateFontWithHeight(nullptr, 20), nullptr);
  const int32_t index = m_view->AddFont(*big);
  const int32_t plain = AddRow({"plain"});
  const int32_t id = AddRow({"big"});
  m_view->GetEntryById(id)->SetColumnFont(0, index);
  ASSERT_TRUE(m_view->RebuildRows());
  EXPECT_EQ(m_view->GetRowLineHeight(*m_view->GetEntryById(plain)), 18);
  // A font of height 20 gives a line height of 24, and only in the row that uses it; the plain row
  // keeps 18.
  EXPECT_EQ(m_view->GetRowLineHeight(*m_view->GetEntryById(id)), 24);
  EXPECT_EQ(CColumnViewControl::CreateBoldFont(m_view->GetFontObject())->weight(), QFont::Bold);
}

// --- drawing -----------------------------------------------------------------------------------

TEST_F(ColumnViewControlTest, GroupSeparatorsLieBetweenGroupsOnly) {
  Columns({{"Name", 0}, {"Group", 0}});
  AddRow({"one", "A"});
  // "A" and "a" belong to the same group, so the only boundary lies before "B".
  AddRow({"two", "a"});
  AddRow({"three", "B"});
  ASSERT_TRUE(m_view->RebuildRowsLastRowLast());
  m_view->m_separatorColumn.m_enabled = true;
  m_view->m_separatorColumn.m_column = 1;
  ASSERT_TRUE(m_view->SetColumnWidth(0, 100));
  m_view->UpdateScrollBarsAndLayout();
  const QImage image = Paint();
  // Rows at 26 and 44; the band from 62, the third row at 80.
  const int band = kFirstRowTop + 2 * 18;
  // The separator is two pixel lines in the middle of an 18-px band, at y 70 and 71. It is inset
  // from both sides, so the pixels just outside its ends stay white.
  EXPECT_TRUE(ExpectPixels(image, {{6, band + 8, QColor(4, 203, 219)},
                                   {6, band + 9, QColor(0, 0, 215)},
                                   {kWidth - 1 - 6, band + 8, QColor(4, 203, 219)},
                                   {kWidth - 1 - 5, band + 9, QColor(255, 255, 255)},
                                   {5, band + 9, QColor(255, 255, 255)}}));
  EXPECT_EQ(m_view->GetEntry(2)->m_rect.top, band + 18);
  // None above the first row, nor between A and a.
  for (int y = kFirstRowTop - 5; y < band; ++y) {
    EXPECT_NE(image.pixelColor(6, y), QColor(0, 0, 215)) << y;
  }
  SaveScreenshot(*m_view, "separators");
}

TEST_F(ColumnViewControlTest, SelectedRowsFollowTheFocus) {
  Columns({{"Name", 0}, {"Size", 2}});
  AddNumberedRows(3);
  ASSERT_TRUE(m_view->RebuildRows());
  ASSERT_TRUE(m_view->SetColumnWidth(0, 150));
  m_view->GetEntry(1)->m_selected = true;
  m_view->m_focusRow = 1;
  // Keyboard focus needs a shown, active window; without it hasFocus would be false and the
  // focused colours could not be tested.
  ASSERT_TRUE(ShowActive(m_window));
  m_view->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(m_view->hasFocus());
  const int top = kFirstRowTop + 18;
  const int lineX = 1 + m_view->GetColumnWidth(0);

  struct Case {
    const char* name;
    bool focused;
    const CGradientStopList* stops;
    QColor line;
  };
  // The focused case must come first, because the loop only ever clears the focus and never sets
  // it again.
  const std::vector<Case> cases = {
      {"focused", true, &m_view->GetSelectedRowGradient(), QColor(132, 172, 221)},
      {"unfocused", false, &m_view->GetUnfocusedSelectedRowGradient(), QColor(165, 165, 165)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.focused) {
      m_view->clearFocus();
      QApplication::processEvents();
    }
    const QImage image = Paint();
    std::vector<QColor> rows;
    ASSERT_TRUE(ExpandGradientStops(rows, *c.stops, 17));
    // The row's fill starts 2 px above its top, so the pixel at top - 2 + 8 takes entry 8 of the
    // 17 expanded colours. The divider is recoloured only beside the selected row; 6 px higher, in
    // the row above, it keeps its normal grey.
    EXPECT_TRUE(ExpectPixels(image, {{60, top - 2 + 8, rows[8]},
                                     {lineX, top + 5, c.line},
                                     {lineX, top - 6, QColor(208, 211, 217)}}));
    SaveScreenshot(*m_view, c.name);
  }
}

TEST_F(ColumnViewControlTest, FillsAndFramesHaveTheirColours) {
  Columns({{"Name", 0}, {"Size", 2}});
  const int32_t marked = AddRow({"a marked", "1"});
  AddRow({"b found", "2"});
  ASSERT_TRUE(m_view->RebuildRows());
  ASSERT_TRUE(m_view->SetColumnWidth(0, 150));
  ASSERT_TRUE(m_view->m_markedIds.Add(marked));
  const int x = 100;
  const int markedY = kFirstRowTop + 8;
  EXPECT_TRUE(ExpectPixels(Paint(), {{x, markedY, QColor(255, 255, 255)}}));
  // Marking an id alone changes nothing on screen, as the white pixel above shows; the row turns
  // red only once this gradient is built.
  EXPECT_TRUE(m_view->BuildMarkedRowGradient());
  EXPECT_TRUE(ExpectPixels(Paint(), {{x, markedY, QColor(230, 0, 0)}}));
  SaveScreenshot(*m_view, "marked");

  m_view->m_foundHighlight = true;
  m_view->m_foundRow = 1;
  m_view->m_foundColumn = 1;
  const int foundY = kFirstRowTop + 18 + 6;
  // The highlight covers only the found cell: 3 px right of the divider is cyan, 3 px left of it
  // is still white, and the divider itself keeps its grey.
  EXPECT_TRUE(ExpectPixels(Paint(), {{1 + 150 + 3, foundY, QColor(0, 255, 255)},
                                     {1 + 150 - 3, foundY, QColor(255, 255, 255)},
                                     {1 + 150, kFirstRowTop + 30, QColor(208, 211, 217)}}));

  m_view->setEnabled(false);
  // Sampled below the two rows, where only the background of the disabled view shows.
  EXPECT_TRUE(ExpectPixels(Paint(), {{200, 300, QColor(238, 238, 244)}}));
}

TEST_F(ColumnViewControlTest, BorderIsAFrameOrEdges) {
  Columns({{"Name", 0}});
  const QColor frame(169, 177, 184);
  EXPECT_TRUE(ExpectPixels(Paint(), {{0, 100, frame}, {kWidth - 1, 100, frame}, {100, kHeight - 1, frame}}));
  // Turns the full frame into lines at the top and bottom only, so the side pixels that were grey
  // become white.
  m_view->m_edgeBorder = true;
  EXPECT_TRUE(ExpectPixels(Paint(), {{0, 100, QColor(255, 255, 255)},
                                     {kWidth - 1, 100, QColor(255, 255, 255)},
                                     {100, kHeight - 1, frame},
                                     {100, 0, frame}}));
}

// Saves pictures of three states for viewing and compares no pixels. The view is reused, so each
// state resets what the one before it changed.
TEST_F(ColumnViewControlTest, Screenshots) {
  Columns({{"Name", 0}, {"Modified", 1}, {"Size", 2}, {"Comment", 0}});
  const char* rows[][4] = {
      {"alpha.cpp", "2010-01-15", "1,024 KB", "the first file of the list"},
      {"beta.cpp", "2009-05-01", "999 KB", "a comment long enough to be cut short by its cell"},
      {"gamma.h", "2011-07-30", "12 KB", "short"},
      {"delta.txt", "2008-02-29", "7 KB", "another"},
  };
  for (const auto& row : rows) {
    AddRow({row[0], row[1], row[2], row[3]});
  }
  ASSERT_TRUE(m_view->RebuildRows());
  ASSERT_TRUE(m_view->SetColumnWidth(0, 100));
  ASSERT_TRUE(m_view->SetColumnWidth(1, 90));
  ASSERT_TRUE(m_view->SetColumnWidth(2, 70));
  m_view->SortByColumn(2, true);
  Paint();
  SaveScreenshot(*m_view, "sort-arrow");

  m_view->m_wrapText = true;
  // Narrows the date column so that texts in more than one column have to wrap.
  ASSERT_TRUE(m_view->SetColumnWidth(1, 45));
  m_view->UpdateScrollBarsAndLayout();
  Paint();
  SaveScreenshot(*m_view, "wrapped");

  m_view->m_wrapText = false;
  ASSERT_TRUE(m_view->SetColumnWidth(1, 200));
  m_view->OnHScroll(kSbThumbPosition, 120);
  Paint();
  SaveScreenshot(*m_view, "scrolled");
}

}  // namespace
