/*
 * Feeds mouse, key and automation input to a column view and checks the rows it selects, its focus
 * row, its scroll position and the hooks it calls. CRecordingView logs the hooks, and CKeyRecorder
 * logs the keys that the view leaves to its parent window. Tests fill the view with AddRows() and
 * Show(), put it into a known state, send one input and compare. Two derived fixtures add rows for
 * text search and for the automation calls. Most expected numbers follow from the fixed window
 * height and row height, so changing either constant changes the tables.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "gui/ColumnViewControl.h"
#include "gui/GradientDrawing.h"
#include "gui/GuiStrings.h"
#include "platform/StringTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr int kWidth = 400;
// 20 rows of 18 px below the 20-px header, inside the 1-px border.
constexpr int kHeight = 382;
// Comes to 26. Row n is addressed from 26 + 18 * n, so the twentieth row would end at 26 + 360 =
// 386, beyond the window's 382 px. That is why only 19 rows fit wholly, although 20 count as
// visible.
constexpr int kFirstRowTop = 1 + 20 + 5;
constexpr int kRowHeight = 18;

// Records the hooks in the order they are called.
class CRecordingView : public CColumnViewControl {
 public:
  bool OnClick() override { return Record("click"); }
  bool OnActivate() override { return Record("activate"); }
  bool OnContextMenu() override { return Record("context"); }
  bool OnSelectionChanged() override { return Record("selection"); }
  bool OnHoverChanged() override { return Record("hover"); }
  bool OnKeyboardNavigate() override { return Record("navigate"); }
  bool OnDeleteKey() override { return Record("delete"); }
  bool OnMouseLeft() override { return Record("left"); }

  // Tells only whether a hook was called since the log was last cleared, not how often or in what
  // order; tests that need the order compare m_calls directly.
  [[nodiscard]] bool Called(const std::string& hook) const {
    return std::find(m_calls.begin(), m_calls.end(), hook) != m_calls.end();
  }

  std::vector<std::string> m_calls;

 private:
  // The overrides log and return true without calling the base class, so a test sees the call
  // itself and none of the base class's own reaction to it.
  bool Record(const char* hook) {
    m_calls.emplace_back(hook);
    return true;
  }
};

// The keys that reach the window behind the view.
class CKeyRecorder : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // QTest sends a modifier as a key press of its own before the modified key, so Ctrl+G would
      // otherwise be logged as two keys.
      if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt) {
        m_keys.push_back(key);
      }
    }
    // The base class filter returns false, so the recorded key still goes on to the window.
    return QObject::eventFilter(watched, event);
  }
  std::vector<int> m_keys;
};

class ColumnViewControlInputTest : public testing::Test {
 protected:
  // Set up in the constructor so that derived fixtures can add and show rows in their own
  // constructors, when the view is already complete. Fatal assertions cannot be used in a
  // constructor, hence EXPECT.
  ColumnViewControlInputTest() {
    PlatformRegisterStringTable(nullptr, kGuiFrameworkStrings);
    m_window.resize(kWidth, kHeight);
    m_view = new CRecordingView();
    EXPECT_TRUE(m_view->CreateInParentDefault(&m_window));
    EXPECT_TRUE(m_view->AddColumn("Name"));
    EXPECT_TRUE(m_view->AddColumn("Kind"));
    EXPECT_TRUE(m_view->AddColumn("Comment"));
    EXPECT_TRUE(m_view->FitToParent());
    m_window.installEventFilter(&m_parentKeys);
  }

  // Fills the columns from the left; a shorter list leaves the remaining ones unset. The rows get
  // their display places only with the rebuild in ShowRows(), so that call has to follow.
  void AddRows(std::initializer_list<std::vector<const char*>> rows) {
    for (const auto& texts : rows) {
      auto row = std::make_unique<CColumnViewControlEntry>();
      int32_t column = 0;
      for (const char* text : texts) {
        EXPECT_TRUE(row->SetColumnText(column++, text));
      }
      EXPECT_TRUE(m_view->AddEntry(std::move(row)));
    }
  }

  // count rows "row 0" … in display order, shown in an active window.
  void Show(int count) {
    // Rows added earlier stay in front: after four calls' worth of named rows, "row 0" has index
    // 4.
    for (int i = 0; i < count; ++i) {
      const std::string text = "row " + std::to_string(i);
      AddRows({{text.c_str(), "x", "-"}});
    }
    ShowRows();
  }

  void ShowRows() {
    // Rebuilding with the last added row last makes a row's index equal to the order of adding,
    // which the tests rely on.
    ASSERT_TRUE(m_view->RebuildRowsLastRowLast());
    // A first column of 150 px keeps the x of 60 used by RowPoint() inside it.
    ASSERT_TRUE(m_view->SetColumnWidth(0, 150));
    m_view->UpdateScrollBarsAndLayout();
    ASSERT_TRUE(ShowActive(m_window));
    // Key events need the focus, and the window has to be active before the view can really get
    // it.
    m_view->setFocus();
    QApplication::processEvents();
  }

  // The middle of the displayed row index while the view is at the top.
  static QPoint RowPoint(int index) { return {60, kFirstRowTop + kRowHeight * index + 8}; }

  void Select(std::initializer_list<int> indices) {
    m_view->ClearSelection();
    for (int index : indices) {
      ASSERT_TRUE(m_view->SelectAt(index));
    }
    // The set-up calls may log hooks as well; clearing the log leaves only those caused by the
    // input under test.
    m_view->m_calls.clear();
  }

  // Collects the rows from their own flags rather than from m_selectedCount, so ExpectConsistent()
  // can compare two independent records of the selection.
  std::vector<int> Selected() const {
    std::vector<int> selected;
    for (int i = 0; i < m_view->GetRowCount(); ++i) {
      if (m_view->GetEntry(i)->m_selected) {
        selected.push_back(i);
      }
    }
    return selected;
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(m_view, key, modifiers); }

  // The selection count and the vertical bar agree with the rows.
  void ExpectConsistent() const {
    EXPECT_EQ(m_view->m_selectedCount, static_cast<int32_t>(Selected().size()));
    // The scroll bar counts in rows, not pixels: its value is the index of the first visible row.
    EXPECT_EQ(m_view->GetVerticalBar()->value(), m_view->GetFirstVisibleRow());
  }

  QWidget m_window;
  // Declared after m_window and so destroyed before it; Qt removes a destroyed event filter by
  // itself.
  CKeyRecorder m_parentKeys;
  CRecordingView* m_view = nullptr;
};

// --- mouse -------------------------------------------------------------------------------------

TEST_F(ColumnViewControlInputTest, ClicksSelectByModeAndModifiers) {
  Show(10);
  enum EAction { kClick, kRightClick, kDoubleClick };
  struct Case {
    const char* name;
    bool multiple;
    bool checkBoxes;
    std::vector<int> before;
    EAction action;
    int row;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> after;
    int focus;
    std::vector<std::string> hooks;
  };
  // The start rows show the rule in each case. Shift fills the range between the selection and the
  // clicked row, {2} and 5 giving 2 to 5, and selects only the clicked row when nothing was
  // selected. Check boxes make a plain click add to {2, 3} instead of replacing it. In single mode
  // Ctrl has no effect.
  const std::vector<Case> cases = {
      {"single ctrl", false, false, {1}, kClick, 3, Qt::ControlModifier, {3}, 3, {"selection", "click"}},
      {"shift below", true, false, {2}, kClick, 5, Qt::ShiftModifier, {2, 3, 4, 5}, 5, {"selection", "click"}},
      {"shift above", true, false, {7}, kClick, 5, Qt::ShiftModifier, {5, 6, 7}, 5, {"click"}},
      {"shift alone", true, false, {}, kClick, 5, Qt::ShiftModifier, {5}, 5, {"click"}},
      {"ctrl toggles off", true, false, {2, 3}, kClick, 3, Qt::ControlModifier, {2}, 3, {"click"}},
      {"plain click", true, false, {2, 3}, kClick, 7, Qt::NoModifier, {7}, 7, {"click"}},
      {"check boxes", true, true, {2, 3}, kClick, 7, Qt::NoModifier, {2, 3, 7}, 7, {"click"}},
      {"below the rows", true, false, {2}, kClick, 12, Qt::NoModifier, {2}, 0, {}},
      {"right below the rows", false, false, {2}, kRightClick, 12, Qt::NoModifier, {2}, 0, {"context"}},
      {"right on another", true, false, {2}, kRightClick, 6, Qt::NoModifier, {6}, 6, {"selection", "context"}},
      {"right on a selected", true, false, {2, 6}, kRightClick, 6, Qt::NoModifier, {2, 6}, 6, {"context"}},
      {"double", true, false, {2}, kDoubleClick, 4, Qt::NoModifier, {4}, 4, {"activate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_view->m_multipleSelection = c.multiple;
    m_view->m_checkBoxImages = c.checkBoxes;
    // All cases share one view, so focus, selection and log are reset each time. A case that
    // expects focus 0 therefore expects that the click did not move it.
    m_view->m_focusRow = 0;
    Select({});
    for (int index : c.before) {
      ASSERT_TRUE(m_view->SelectAt(index));
    }
    m_view->m_calls.clear();
    switch (c.action) {
      case kClick:
        // Row 12 lies below the ten rows: its point is at 26 + 216 + 8 = 250, while row 9 ends at
        // 206.
        QTest::mouseClick(m_view, Qt::LeftButton, c.modifiers, RowPoint(c.row));
        break;
      case kRightClick:
        QTest::mouseClick(m_view, Qt::RightButton, c.modifiers, RowPoint(c.row));
        break;
      case kDoubleClick:
        QTest::mouseDClick(m_view, Qt::LeftButton, c.modifiers, RowPoint(c.row));
        break;
    }
    EXPECT_EQ(Selected(), c.after);
    EXPECT_EQ(m_view->m_focusRow, c.focus);
    // The listed hooks must be among those called, but others may be logged too. Only an empty
    // list demands complete silence.
    for (const std::string& hook : c.hooks) {
      EXPECT_TRUE(m_view->Called(hook)) << hook;
    }
    if (c.hooks.empty()) {
      EXPECT_TRUE(m_view->m_calls.empty());
    }
    EXPECT_TRUE(m_view->hasFocus());
    ExpectConsistent();
  }
}

TEST_F(ColumnViewControlInputTest, HoverFocusFollowsTheMouseUntilAKeyMovesIt) {
  Show(10);
  m_view->m_multipleSelection = true;
  SendMouseMove(*m_view, RowPoint(4));
  EXPECT_EQ(m_view->m_focusRow, 4);
  EXPECT_TRUE(m_view->Called("hover"));
  EXPECT_TRUE(m_view->m_trackingMouseLeave);

  Key(Qt::Key_Down);
  EXPECT_EQ(m_view->m_focusRow, 5);
  // A key switches hover focus off, so the mouse move to row 8 is ignored until the click on row 2
  // switches it on again.
  EXPECT_FALSE(m_view->m_hoverFocus);
  SendMouseMove(*m_view, RowPoint(8));
  EXPECT_EQ(m_view->m_focusRow, 5);

  QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, RowPoint(2));
  EXPECT_TRUE(m_view->m_hoverFocus);
  SendMouseMove(*m_view, RowPoint(8));
  EXPECT_EQ(m_view->m_focusRow, 8);
  // Over the empty area the focus row stays where it was.
  SendMouseMove(*m_view, RowPoint(15));
  // Ten rows end at 206 px and the point for index 15 is at 304, so the mouse is over no row.
  EXPECT_EQ(m_view->m_focusRow, 8);

  m_view->m_calls.clear();
  SendLeave(*m_view);
  EXPECT_TRUE(m_view->Called("left"));
  EXPECT_FALSE(m_view->m_trackingMouseLeave);
}

TEST_F(ColumnViewControlInputTest, RowsAreHitWhereTheyAreDrawnAlsoAfterScrolling) {
  Show(100);
  // Row 30 becomes the first visible one, so the point of place 2 must hit row 32 at once, not
  // only after the next paint has placed the rows.
  m_view->OnVScroll(kSbThumbPosition, 30);
  // No paint between the scroll and the click.
  CColumnViewControlEntry* row = m_view->GetRowAtPoint(RowPoint(2));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->m_rowIndex, 32);
  EXPECT_EQ(m_view->GetRowAtPoint(QPoint(60, 10)), nullptr);  // the header's place
  (void)GrabImage(*m_view);
  // Painting must not change the answer: the same point still gives the same entry.
  EXPECT_EQ(m_view->GetRowAtPoint(RowPoint(2)), row);
}

// --- keys --------------------------------------------------------------------------------------

TEST_F(ColumnViewControlInputTest, ArrowsMoveTheFocusRowAndSelectOnlyInSingleMode) {
  Show(100);
  m_view->m_multipleSelection = true;
  Select({2});
  m_view->m_focusRow = 0;
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  // In multiple mode the arrows move only the focus row; the selection stays at row 2.
  EXPECT_EQ(m_view->m_focusRow, 3);
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  EXPECT_TRUE(m_view->Called("navigate"));
  // Right toggles the focus row, here adding 3 to {2}. After Up the focus is on row 2, and Left
  // takes that row out, leaving {3}.
  Key(Qt::Key_Right);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3}));
  Key(Qt::Key_Up);
  Key(Qt::Key_Left);
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
  ExpectConsistent();

  m_view->m_multipleSelection = false;
  Select({0});
  m_view->m_focusRow = 0;
  // In single mode the selection moves along with the focus row, from 0 to 1.
  Key(Qt::Key_Down);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_EQ(m_view->m_focusRow, 1);
  // Left and Right do nothing in single mode and go on to the parent.
  m_parentKeys.m_keys.clear();
  Key(Qt::Key_Right);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_Right}));
  // Up at the first row is not handled either.
  m_view->m_focusRow = 0;
  Key(Qt::Key_Up);
  // The log was not cleared in between, so it still holds the Right from above.
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_Right, Qt::Key_Up}));
}

TEST_F(ColumnViewControlInputTest, DownPastTheLastVisibleRowScrollsByOne) {
  Show(100);
  m_view->m_focusRow = 19;
  Key(Qt::Key_Down);
  EXPECT_EQ(m_view->m_focusRow, 20);
  EXPECT_EQ(m_view->GetLastVisibleRow(), 20);
  // The new focus row 20 must be wholly in view at the bottom. Only 19 rows fit, so the view shows
  // rows 2 to 20.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 2);
  ExpectConsistent();
  Key(Qt::Key_Up);
  // Going back up to row 19 stays inside the view and scrolls nothing. Only a step above the first
  // visible row does, as below from row 2 to row 1.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 2);
  m_view->m_focusRow = 2;
  Key(Qt::Key_Up);
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 1);
  ExpectConsistent();
}

TEST_F(ColumnViewControlInputTest, PageKeysHomeAndEnd) {
  Show(100);
  ASSERT_EQ(m_view->GetVisibleRowCount(), 20);
  ASSERT_EQ(m_view->GetLastVisibleRow(), 19);
  // The steps build on each other, so their order matters. A page moves by 18 rows: 0 to 18, 18 to
  // 36, and back from 81 to 63. Page Down and End put the focus on the last visible row, Page Up
  // and Home on the first.
  struct Step {
    Qt::Key key;
    int first;
    int last;
    int focus;
  };
  // Page Down keeps the old last row in view; End shows the rows that fit
  // wholly above the bottom margin.
  const std::vector<Step> steps = {
      {Qt::Key_PageDown, 18, 37, 37}, {Qt::Key_PageDown, 36, 55, 55}, {Qt::Key_End, 81, 99, 99},
      {Qt::Key_PageUp, 63, 81, 63},   {Qt::Key_Home, 0, 19, 0},
  };
  m_view->m_multipleSelection = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    Key(step.key);
    EXPECT_EQ(m_view->GetFirstVisibleRow(), step.first);
    EXPECT_EQ(m_view->GetLastVisibleRow(), step.last);
    EXPECT_EQ(m_view->m_focusRow, step.focus);
    EXPECT_EQ(Selected(), (std::vector<int>{step.focus}));
    ExpectConsistent();
    (void)GrabImage(*m_view);
    // The paint in between must not correct the scroll position; the key alone has to leave it
    // right.
    EXPECT_EQ(m_view->GetFirstVisibleRow(), step.first);
  }
  EXPECT_TRUE(m_parentKeys.m_keys.empty());
  // At the top Page Up has nothing to do.
  Key(Qt::Key_PageUp);
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_PageUp}));
}

TEST_F(ColumnViewControlInputTest, EnterActivatesTheFirstSelectedRowAndGoesOnToTheParent) {
  Show(10);
  m_view->m_multipleSelection = true;
  // Two rows are selected so that Enter has to choose: the first one, row 3, is activated and
  // stays as the only selection.
  Select({3, 5});
  Key(Qt::Key_Return);
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
  EXPECT_EQ(m_view->m_focusRow, 3);
  EXPECT_EQ(m_view->m_calls, (std::vector<std::string>{"selection", "activate"}));
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_Return}));
  ExpectConsistent();

  m_view->m_calls.clear();
  Key(Qt::Key_Delete);
  EXPECT_EQ(m_view->m_calls, (std::vector<std::string>{"delete"}));
  // Still only the Return from before: Delete is used up by the view, while Enter also goes on to
  // the parent.
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_Return}));
}

TEST_F(ColumnViewControlInputTest, CtrlGScrollsTheSelectedRowIntoTheMiddle) {
  Show(100);
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const std::vector<Case> cases = {
      {"ctrl g", Qt::Key_G, Qt::ControlModifier},
      {"ctrl keypad 7", Qt::Key_7, Qt::ControlModifier | Qt::KeypadModifier},
      {"ctrl keypad home", Qt::Key_Home, Qt::ControlModifier | Qt::KeypadModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the top again, because the previous one left the view at row 50.
    m_view->OnVScroll(kSbTop, 0);
    Select({60});
    m_view->m_focusRow = 0;
    Key(c.key, c.modifiers);
    // Half of the 20 visible rows lie above the selected one: 60 - 10 = 50.
    EXPECT_EQ(m_view->GetFirstVisibleRow(), 50);
    EXPECT_EQ(m_view->m_focusRow, 60);
    EXPECT_EQ(Selected(), (std::vector<int>{60}));
    EXPECT_TRUE(m_view->Called("navigate"));
    ExpectConsistent();
  }
  // Without a selection Ctrl+G is the parent's.
  Select({});
  m_parentKeys.m_keys.clear();
  Key(Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_G}));
}

TEST_F(ColumnViewControlInputTest, TypedLetterSelectsTheFirstMatchingRow) {
  AddRows({{"alpha"}, {"Beta"}, {"bravo"}, {"charlie"}});
  Show(40);
  m_view->m_multipleSelection = true;
  Select({0, 3});
  // The letter is typed twice to show that the search does not step on: both times it stops at
  // "Beta", index 1, and never reaches "bravo". Case is ignored.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QTest::keyClick(m_view, 'b');
    EXPECT_EQ(Selected(), (std::vector<int>{1}));
    EXPECT_EQ(m_view->m_focusRow, 1);
  }
  QTest::keyClick(m_view, 'R');
  // The four named rows come first, so "row 0" is at index 4.
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
  EXPECT_TRUE(m_parentKeys.m_keys.empty());
  // No row starts with z; F5 is no character at all; Alt+C is a mnemonic.
  QTest::keyClick(m_view, 'z');
  Key(Qt::Key_F5);
  QTest::keyClick(m_view, 'c', Qt::AltModifier);
  EXPECT_EQ(m_parentKeys.m_keys, (std::vector<int>{Qt::Key_Z, Qt::Key_F5, Qt::Key_C}));
  EXPECT_EQ(Selected(), (std::vector<int>{4}));
}

TEST_F(ColumnViewControlInputTest, TypedLetterScrollsTheRowIntoView) {
  Show(100);
  AddRows({{"zulu"}});
  // The extra row was added after the last rebuild, so the rows have to be rebuilt before it can
  // be found at index 100.
  ShowRows();
  QTest::keyClick(m_view, 'Z');
  EXPECT_EQ(Selected(), (std::vector<int>{100}));
  // From the last row 19 rows fit wholly, so the view starts 19 rows up.
  EXPECT_EQ(m_view->GetFirstVisibleRow(), 82);
  EXPECT_EQ(m_view->GetLastVisibleRow(), 100);
  ExpectConsistent();
}

TEST_F(ColumnViewControlInputTest, EnsureVisibleCentresRowsOutsideTheView) {
  Show(100);
  struct Case {
    int index;
    bool moved;
    int first;
  };
  // The order matters, as each case starts where the last one left the view. Row 50 is centred
  // with 50 - 10 = 40. For row 95 that would be 85, but the last start is 100 - 20 = 80. Row 85 is
  // then already visible, so nothing moves. Indices outside the rows return false and leave the
  // view alone.
  const std::vector<Case> cases = {
      {50, true, 40}, {95, true, 80}, {85, false, 80}, {10, true, 0}, {500, false, 0}, {-1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(m_view->EnsureVisible(c.index), c.moved);
    EXPECT_EQ(m_view->GetFirstVisibleRow(), c.first);
    ExpectConsistent();
  }
}

// --- selection operations --------------------------------------------------------------------------

TEST_F(ColumnViewControlInputTest, SelectionOperationsKeepTheCount) {
  Show(6);
  // Selecting everything is refused in single mode and leaves the selection empty.
  EXPECT_FALSE(m_view->SelectAll());
  EXPECT_TRUE(Selected().empty());

  m_view->m_multipleSelection = true;
  EXPECT_TRUE(m_view->SelectAll());
  EXPECT_EQ(m_view->m_selectedCount, 6);
  EXPECT_TRUE(m_view->ClearSelection());
  EXPECT_EQ(m_view->m_selectedCount, 0);
  EXPECT_FALSE(m_view->SelectAt(6));
  EXPECT_FALSE(m_view->ToggleSelectionAt(-1));
  EXPECT_FALSE(m_view->ToggleSelection(nullptr));
  EXPECT_FALSE(m_view->ContextClickRow(nullptr));
  EXPECT_TRUE(m_view->SelectById(m_view->GetEntry(4)->m_id));
  // Selecting a selected row again succeeds and does not toggle it; CollectSelected() below still
  // finds row 4.
  EXPECT_TRUE(m_view->SelectById(m_view->GetEntry(4)->m_id));
  EXPECT_FALSE(m_view->SelectById(99));
  EXPECT_TRUE(m_view->ToggleSelectionAt(1));
  // First means the lowest index, not the earliest choice: row 4 was selected before row 1.
  // CollectSelected() gives the same order.
  EXPECT_EQ(m_view->GetFirstSelected(), m_view->GetEntry(1));
  std::vector<CColumnViewControlEntry*> selected;
  EXPECT_TRUE(m_view->CollectSelected(selected));
  EXPECT_EQ(selected, (std::vector<CColumnViewControlEntry*>{m_view->GetEntry(1), m_view->GetEntry(4)}));
  EXPECT_FALSE(m_view->ExtendSelectionTo(nullptr));
  ExpectConsistent();

  // A row removed without a rebuild is still found by its place.
  ASSERT_TRUE(m_view->RemoveEntryById(m_view->GetEntry(0)->m_id, false));
  QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, RowPoint(2));
  EXPECT_EQ(m_view->m_focusRow, 2);
  // The plain click left row 2 as the only selection and the focus row, so Right toggles it off
  // and nothing remains selected.
  Key(Qt::Key_Right);
  EXPECT_EQ(Selected(), std::vector<int>{});
  ExpectConsistent();
}

// --- find ----------------------------------------------------------------------------------------------

class ColumnViewControlFindTest : public ColumnViewControlInputTest {
 protected:
  ColumnViewControlFindTest() {
    // These rows take indices 0 to 3 and the 40 rows from Show() follow, so there are 44 in all. A
    // search that runs off the end therefore stops at row 44.
    AddRows({{"one", "a", "-"}, {"two", "b", "-"}, {"three", "c", "-"}, {"four", "d", "alpha and more"}});
    Show(40);
    m_view->m_multipleSelection = true;
  }

  // The pixel just inside the left edge of the cell at (row, column).
  QColor CellColour(int row, int column) {
    // Takes a fresh picture on each call, so a frame that has just been drawn or removed is seen.
    const QImage image = GrabImage(*m_view);
    return image.pixelColor(1 + m_view->GetColumn(column)->m_rect.left + 3, kFirstRowTop + kRowHeight * row + 6);
  }
};

TEST_F(ColumnViewControlFindTest, FindNextFramesAndSelectsTheCellAndFindsItAgain) {
  Select({0, 1});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    int32_t row = 0;
    int32_t column = 0;
    // The row and column are both start and result. Each round starts again at (0, 0), which shows
    // that a cell already found and framed is found again.
    EXPECT_TRUE(m_view->FindNext("alpha", row, column, true));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
    EXPECT_EQ(m_view->m_focusRow, 3);
  }
  EXPECT_EQ(CellColour(3, 2), QColor(0, 255, 255));
  EXPECT_NE(CellColour(3, 1), QColor(0, 255, 255));
  SaveScreenshot(*m_view, "found-cell");

  int32_t row = 3;
  // Column 3 is past the last column, so the search goes on with row 4 and finds nothing. The
  // failure also removes the frame from the earlier hit.
  int32_t column = 3;
  EXPECT_FALSE(m_view->FindNext("alpha", row, column, true));
  EXPECT_EQ(row, m_view->GetRowCount());
  EXPECT_NE(CellColour(3, 2), QColor(0, 255, 255));
}

TEST_F(ColumnViewControlFindTest, FindCases) {
  struct Case {
    const char* name;
    bool next;
    const char* text;
    bool matchCase;
    int32_t row;
    int32_t column;
    bool found;
    int32_t endRow;
    int32_t endColumn;
  };
  // The start cell itself is searched: going back for "o" from (3, 2) stops right there at "more".
  // Going forward from (0, 1) skips "one" and finds "two" at (1, 0). Starts outside the table are
  // brought back in, so (1000, 5) begins at the last cell and (-3, -1) at the first.
  const std::vector<Case> cases = {
      {"next exact case", true, "alpha", true, 0, 0, true, 3, 2},
      {"next other case", true, "Alpha", true, 0, 0, false, 44, 0},
      {"next without case", true, "Alpha", false, 0, 0, true, 3, 2},
      {"next from a later column", true, "o", false, 0, 1, true, 1, 0},
      {"next empty", true, "", false, 0, 0, false, 0, 0},
      {"next past the end", true, "row", false, 44, 0, false, 44, 0},
      {"next from before the start", true, "one", false, -3, -1, true, 0, 0},
      {"previous from the end", false, "t", false, 1000, 5, true, 2, 0},
      {"previous walks left first", false, "o", false, 3, 2, true, 3, 2},
      {"previous before the start", false, "four", false, 2, 2, false, 0, 0},
      {"previous without match", false, "zzz", false, 3, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t row = c.row;
    int32_t column = c.column;
    const bool found = c.next ? m_view->FindNext(c.text, row, column, c.matchCase)
                              : m_view->FindPrevious(c.text, row, column, c.matchCase);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(row, c.endRow);
    EXPECT_EQ(column, c.endColumn);
    // A failed search must also switch off the highlight that a preceding case left on.
    EXPECT_EQ(m_view->m_foundHighlight, c.found);
    if (c.found) {
      EXPECT_EQ(Selected(), (std::vector<int>{c.endRow}));
      EXPECT_EQ(m_view->m_foundRow, c.endRow);
      EXPECT_EQ(m_view->m_foundColumn, c.endColumn);
    }
  }
}

// --- automation ----------------------------------------------------------------------------------------

class ColumnViewControlAutomationTest : public ColumnViewControlInputTest {
 protected:
  ColumnViewControlAutomationTest() {
    // Three named rows come before the 97 numbered ones, so there are 100 rows and "row n" has
    // index n + 3.
    AddRows({{"alpha"}, {"Beta"}, {"gamma"}});
    Show(97);
    m_view->m_multipleSelection = true;
  }
};

TEST_F(ColumnViewControlAutomationTest, TextCallsNeedATargetText) {
  Select({0});
  EXPECT_FALSE(m_view->HasTargetText());
  EXPECT_EQ(m_view->OnSelectTextAddMessage(), 0);
  EXPECT_EQ(m_view->OnSelectTextMessage(Qt::NoModifier), 0);
  EXPECT_EQ(m_view->OnActivateTextMessage(), 0);
  EXPECT_EQ(m_view->OnContextTextMessage(), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{0}));
  EXPECT_TRUE(m_view->m_calls.empty());

  // A null text or a length of zero is refused and leaves no target text behind.
  EXPECT_EQ(m_view->OnSetTargetText(nullptr, 4), 0);
  EXPECT_EQ(m_view->OnSetTargetText("beta", 0), 0);
  EXPECT_FALSE(m_view->HasTargetText());
  // Exactly the four bytes count, with no terminator after them.
  const char unterminated[] = {'b', 'e', 't', 'a', 'X'};
  EXPECT_EQ(m_view->OnSetTargetText(unterminated, 4), 1);
  EXPECT_TRUE(m_view->GetTargetText() == "beta");
  // The target "beta" finds the row "Beta", so the lookup ignores case.
  EXPECT_EQ(m_view->OnSelectTextMessage(Qt::NoModifier), 1);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_TRUE(m_view->Called("click"));

  // A NUL inside the given length ends the text early, so only "ab" is kept of the four bytes.
  EXPECT_EQ(m_view->OnSetTargetText("ab\0c", 4), 1);
  EXPECT_TRUE(m_view->GetTargetText() == "ab");
  // No row is called "ab".
  m_view->m_calls.clear();
  EXPECT_EQ(m_view->OnSelectTextAddMessage(), 0);
  EXPECT_TRUE(m_view->m_calls.empty());
}

TEST_F(ColumnViewControlAutomationTest, RowsByPositionAndText) {
  struct Case {
    const char* name;
    std::vector<int> before;
    // Stored as a function so that it runs only after the loop has prepared the selection for its
    // case.
    std::function<int()> call;
    int result;
    std::vector<int> after;
    const char* hook;
  };
  CRecordingView* view = m_view;
  // Without a modifier, selecting by index replaces the selection: {0} becomes {2}, and with Ctrl
  // {0, 2}. The add calls keep what was selected. A context call replaces the selection unless its
  // row is already part of it, as with {0, 7}.
  const std::vector<Case> cases = {
      {"select index", {0}, [view] { return view->OnSelectIndexAddMessage(2, Qt::NoModifier); }, 1, {2}, "click"},
      {"select index with ctrl",
       {0},
       [view] { return view->OnSelectIndexAddMessage(2, Qt::ControlModifier); },
       1,
       {0, 2},
       "click"},
      {"add index", {0}, [view] { return view->OnAddIndexMessage(5); }, 1, {0, 5}, "click"},
      {"select text adds", {0}, [view] { return view->OnSelectTextAddMessage(); }, 1, {0, 1}, "click"},
      {"select text with shift",
       {0},
       [view] { return view->OnSelectTextMessage(Qt::ShiftModifier); },
       1,
       {0, 1},
       "click"},
      {"activate index", {0, 1}, [view] { return view->OnActivateIndexMessage(4); }, 1, {4}, "activate"},
      {"activate text", {0}, [view] { return view->OnActivateTextMessage(); }, 1, {1}, "activate"},
      {"context index beyond the rows", {0}, [view] { return view->OnContextIndexMessage(500); }, 0, {0}, nullptr},
      {"context index", {0}, [view] { return view->OnContextIndexMessage(7); }, 1, {7}, "context"},
      {"context index on a selected", {0, 7}, [view] { return view->OnContextIndexMessage(7); }, 1, {0, 7}, "context"},
  };
  // Set once for the whole table: the text cases below act on "Beta", row 1, whatever the case of
  // the letters.
  ASSERT_EQ(m_view->OnSetTargetText("BETA", 4), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_view->OnVScroll(kSbTop, 0);
    Select({});
    for (int index : c.before) {
      ASSERT_TRUE(m_view->SelectAt(index));
    }
    m_view->m_calls.clear();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(Selected(), c.after);
    if (c.hook != nullptr) {
      EXPECT_TRUE(m_view->Called(c.hook));
    } else {
      // A refused call must leave no trace: no hook, no scrolling, and the selection as it was.
      EXPECT_TRUE(m_view->m_calls.empty());
      EXPECT_EQ(m_view->GetFirstVisibleRow(), 0);
    }
    ExpectConsistent();
  }
}

TEST_F(ColumnViewControlAutomationTest, ContextByTextMovesTheCursorOverTheRow) {
  Select({0});
  ASSERT_EQ(m_view->OnSetTargetText("Beta", 4), 1);
  EXPECT_EQ(m_view->OnContextTextMessage(), 1);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  EXPECT_EQ(m_view->m_focusRow, 1);
  EXPECT_TRUE(m_view->Called("context"));
  // A reference to the cursor's own list, so the second request below shows up in it without
  // asking again.
  const std::vector<QPoint>& requests = TestGuiEnvironment().TestCursor().SetPosRequests();
  ASSERT_EQ(requests.size(), 1U);
  // Row 1 gives x = 1 + 50 = 51 and y = 26 + 18 + 8 = 52 in the view, turned into screen
  // coordinates.
  EXPECT_EQ(requests.back(), m_view->mapToGlobal(QPoint(1 + 50, kFirstRowTop + kRowHeight + 8)));

  // A row far down is scrolled to first; the cursor goes where it is drawn.
  ASSERT_EQ(m_view->OnSetTargetText("row 90", 6), 1);
  EXPECT_EQ(m_view->OnContextTextMessage(), 1);
  const int first = m_view->GetFirstVisibleRow();
  // "row 90" has index 93. Centring it would start at 83, but the last start is 100 - 20 = 80, so
  // the row is drawn in place 13.
  EXPECT_EQ(first, 80);
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests.back(), m_view->mapToGlobal(QPoint(51, kFirstRowTop + kRowHeight * (93 - first) + 8)));
}

TEST_F(ColumnViewControlInputTest, ScreenshotOfAMultipleSelectionWithTheFocusRow) {
  Show(12);
  m_view->m_multipleSelection = true;
  QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, RowPoint(2));
  // Shift extends from row 2 to row 4 and Ctrl then adds row 7. The two Down keys carry the focus
  // from 7 to 9 and leave the selection alone, so the picture shows a focus row that is not
  // selected.
  QTest::mouseClick(m_view, Qt::LeftButton, Qt::ShiftModifier, RowPoint(4));
  QTest::mouseClick(m_view, Qt::LeftButton, Qt::ControlModifier, RowPoint(7));
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(m_view->m_focusRow, 9);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 7}));
  const QImage image = GrabImage(*m_view);
  std::vector<QColor> hot;
  ASSERT_TRUE(ExpandGradientStops(hot, m_view->GetHotRowGradient(), 17));
  std::vector<QColor> selected;
  ASSERT_TRUE(ExpandGradientStops(selected, m_view->GetSelectedRowGradient(), 17));
  // The row's colours start 2 px above kFirstRowTop + 18 * n, one gradient step per pixel line.
  // Eight lines down is step 8, so row 9 is sampled at 26 + 162 - 2 + 8 = 194 and row 3 at 86.
  EXPECT_TRUE(ExpectPixels(image, {{60, kFirstRowTop + kRowHeight * 9 - 2 + 8, hot[8]},
                                   {60, kFirstRowTop + kRowHeight * 3 - 2 + 8, selected[8]}}));
  SaveScreenshot(*m_view, "multiple-selection");
}

}  // namespace
