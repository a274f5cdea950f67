// The two-way and single-file text comparison windows, filled as the
// launcher fills them, over a main frame that is not logged in; the
// windows' connection check is answered by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/textcompare/FileComparisonViewSingle.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/TextCompareStrings.h"
#include "client/textcompare/TextComparisonReports.h"
#include "platform/gui/ResourceImages.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "client/textcompare/FileComparisonFindTextDialog.h"
#include "client/textcompare/FileGotoLineDialog.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The window with the owner's log-in answered by the test.
template <class Window>
class CConnectedWindow : public Window {
 public:
  explicit CConnectedWindow(QWidget* parent) : Window(parent) {}
  [[nodiscard]] bool IsConnected() const override { return connected; }
  // Can be flipped in the middle of a test to act out a lost connection. It takes effect at the
  // window's next check, as IsConnected reads it each time.
  bool connected = true;
};

// Empty input skips Parse, so the result is then a manager in its freshly constructed state, not a
// null pointer.
std::unique_ptr<CReadOnlyTextFileManager> Parse(const std::string& bytes) {
  auto text = std::make_unique<CReadOnlyTextFileManager>();
  if (!bytes.empty()) (void)text->Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
  return text;
}

// Numbers start at 0 and every line ends in a break: Lines(3, "l") gives "l0\nl1\nl2\n". The
// number in a line is therefore also its zero-based row when nothing is inserted above it.
std::string Lines(int count, const char* prefix) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(prefix) + std::to_string(i) + "\n";
  return text;
}

// Owns the texts and windows the tests work on. The windows get raw pointers to the texts and the
// frame, so the fixture has to keep those alive for as long as a window uses them.
class FileComparisonViewTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
  }

  // A two-way window over the texts, initialised as a modal run would.
  CConnectedWindow<CFileComparisonViewTwoWay>& OpenTwoWay(const std::string& first, const std::string& second,
                                                          const char* title = "file.txt") {
    m_first = Parse(first);
    m_second = Parse(second);
    m_twoWay = std::make_unique<CConnectedWindow<CFileComparisonViewTwoWay>>(m_frame.get());
    Fill(*m_twoWay, title);
    // Both texts must be in place before OnInitDialog, which compares them: the statistics can be
    // read as soon as it returns, even while the window is hidden.
    m_twoWay->m_pSecondText = m_second.get();
    EXPECT_TRUE(m_twoWay->OnInitDialog());
    // Set after the initialisation, which applies a size of its own, so that tests counting pages
    // and rows start from the same window size.
    m_twoWay->resize(900, 600);
    return *m_twoWay;
  }
  CConnectedWindow<CFileComparisonViewSingle>& OpenSingle(const std::string& text, int32_t kind) {
    m_first = Parse(text);
    m_single = std::make_unique<CConnectedWindow<CFileComparisonViewSingle>>(m_frame.get());
    // The kind decides how all rows of the one text are marked, so it is set before the
    // initialisation. With 2 every row is a deleted one.
    m_single->m_nSingleKind = kind;
    Fill(*m_single, "gone.txt");
    EXPECT_TRUE(m_single->OnInitDialog());
    m_single->resize(900, 600);
    return *m_single;
  }
  // Hands over plain pointers without passing ownership. No file entity and no calling pane are
  // set here; tests that need them set them afterwards and clear them again.
  void Fill(CFileComparisonViewBase& window, const char* title) {
    window.m_pOwner = m_frame.get();
    window.m_pFirstText = m_first.get();
    window.SetTitle(title);
    window.SetFirstCaption("C:/left/file.txt");
    window.SetSecondCaption("C:/right/file.txt");
  }
  // Sends the key straight to the window, not to whichever child has the focus, and returns when
  // it has been handled. This also works while the window is hidden, which several tests rely on.
  static void Press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&window, &event);
  }

  // The order matters for destruction: the windows go first, then the texts they point to, then
  // the frame, and the factory last.
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CReadOnlyTextFileManager> m_first;
  std::unique_ptr<CReadOnlyTextFileManager> m_second;
  std::unique_ptr<CConnectedWindow<CFileComparisonViewTwoWay>> m_twoWay;
  std::unique_ptr<CConnectedWindow<CFileComparisonViewSingle>> m_single;
};

TEST_F(FileComparisonViewTest, StatisticsCountBlocks) {
  struct Case {
    const char* first;
    const char* second;
    CFileViewStatistics expected;
  };
  const auto counts = [](int adds, int deletes, int moves, int changes, int total, int lines) {
    CFileViewStatistics s;
    s.m_nAdds = adds;
    s.m_nDeletes = deletes;
    s.m_nMoves = moves;
    s.m_nChanges = changes;
    s.m_nTotalModifications = total;
    s.m_nTotalLinesInvolved = lines;
    return s;
  };
  // In the second case "b" and "c" move below "e" and gain two spaces, and still count as one move
  // with no add or delete. In the third, two lines replaced by two others form one change and the
  // surplus "qr" one add: two modifications over three lines.
  const Case cases[] = {
      {"a\nb\nc\n", "a\nb\nc\n", counts(0, 0, 0, 0, 0, 0)},
      {"a\nb\nc\nd\ne\n", "a\nd\ne\n  b\n  c\n", counts(0, 0, 1, 0, 1, -1)},
      {"ab\ncd\n", "xy\nzw\nqr\n", counts(1, 0, 0, 1, 2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    auto& window = OpenTwoWay(c.first, c.second);
    const CFileViewStatistics& s = window.Statistics();
    EXPECT_EQ(s.m_nAdds, c.expected.m_nAdds);
    EXPECT_EQ(s.m_nDeletes, c.expected.m_nDeletes);
    EXPECT_EQ(s.m_nMoves, c.expected.m_nMoves);
    EXPECT_EQ(s.m_nChanges, c.expected.m_nChanges);
    EXPECT_EQ(s.m_nTotalModifications, c.expected.m_nTotalModifications);
    // An expected line count of -1 means that the case makes no claim about it.
    if (c.expected.m_nTotalLinesInvolved >= 0) {
      EXPECT_EQ(s.m_nTotalLinesInvolved, c.expected.m_nTotalLinesInvolved);
      // The figure in the statistics must agree with the count the comparison keeps itself.
      EXPECT_EQ(s.m_nTotalLinesInvolved, window.GetDisplayManager()->GetComparison().GetChangedLineCount());
    }
  }
}

TEST_F(FileComparisonViewTest, IdenticalTextsStayAtTheTopWithNavigationOff) {
  auto& window = OpenTwoWay(Lines(50, "same "), Lines(50, "same "));
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  EXPECT_FALSE(window.CanGoToNextChange());
  EXPECT_FALSE(window.CanGoToPreviousChange());
  // With no change to go to, the key must neither scroll nor mark anything; -1 stands for no
  // current change.
  Press(window, Qt::Key_F8);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  EXPECT_EQ(window.GetCurrentChangeRow(), -1);
}

TEST_F(FileComparisonViewTest, HeaderDrawsTheSixValuesAtTheirPlaces) {
  auto& window = OpenTwoWay("ab\ncd\n", "xy\nzw\nqr\n");
  window.show();
  QApplication::processEvents();
  // Draws at once instead of waiting for the event loop, so that the list of drawn values is
  // filled before it is read.
  window.Header().repaint();
  const auto& drawn = window.DrawnStatistics();
  // Stops the test here if the count is wrong, because the loop below indexes six entries.
  ASSERT_EQ(drawn.size(), 6U);
  CViewHeaderPanelGroup* group = window.Header().FindGroup(8355);
  ASSERT_NE(group, nullptr);
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  // Each row holds the label's string id, its y, its x, the x of the value, and the value. The
  // places are offsets from the group's corner: two lines at 5 and 20, and three columns at 12,
  // 144 and 286 whose values stand 60, 70 and 130 pixels to the right of their labels.
  const int expected[6][5] = {{8277, y + 5, x + 12, x + 72, 1},     {8279, y + 20, x + 12, x + 72, 0},
                              {8282, y + 5, x + 144, x + 214, 0},   {8278, y + 20, x + 144, x + 214, 1},
                              {8281, y + 5, x + 286, x + 416, 2},   {8280, y + 20, x + 286, x + 416, 3}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].stringId, expected[i][0]);
    EXPECT_EQ(drawn[i].y, expected[i][1]);
    EXPECT_EQ(drawn[i].x, expected[i][2]);
    EXPECT_EQ(drawn[i].valueX, expected[i][3]);
    EXPECT_EQ(drawn[i].value, expected[i][4]);
  }
  // For a layout 900 wide a pane gets (900 - 30) / 2 = 435, and the two views together cover 2 *
  // 435 - 12 = 858.
  EXPECT_EQ(window.GetPaneWidth(), (window.GetLayoutRect().Width() - 30) / 2);
  EXPECT_EQ(window.GetFirstView()->width() + window.GetSecondView()->width(), 2 * window.GetPaneWidth() - 12);
  // QRect::right() is the last pixel inside the rectangle, so one more means that the scroll bar
  // touches the second view without a gap.
  EXPECT_EQ(window.VerticalScrollBar().x(), window.GetSecondView()->geometry().right() + 1);
  EXPECT_EQ(window.VerticalScrollBar().width(), 18);
  // The same rule for bottom() explains the extra 1: exactly 12 free pixels remain below the
  // horizontal scroll bar.
  EXPECT_EQ(window.GetLayoutRect().bottom - window.HorizontalScrollBar().geometry().bottom() - 1, 12);
  (void)SaveScreenshot(window, "two-way");
}

TEST_F(FileComparisonViewTest, DiskFilesHideSideNamesAndTitleTheCaption) {
  // Only a path is given as the title and no file entity is set, so there is nothing to open in a
  // viewer and no versions to list.
  auto& window = OpenTwoWay("a\n", "b\n", "C:/left/file.txt");
  EXPECT_TRUE(window.FirstNameField().isHidden());
  EXPECT_TRUE(window.SecondNameField().isHidden());
  EXPECT_EQ(window.windowTitle(), "File Comparison View for C:/left/file.txt");
  EXPECT_FALSE(window.CanViewFile());
  EXPECT_FALSE(window.CanShowBlockVersions());
  window.SetChangesOnly(true);
  EXPECT_EQ(window.windowTitle(), "File Comparison View for C:/left/file.txt (Changes Only Shown)");
  // Leaving the mode must take the suffix off again and restore the title as it was.
  window.SetChangesOnly(false);
  EXPECT_EQ(window.windowTitle(), "File Comparison View for C:/left/file.txt");
}

TEST_F(FileComparisonViewTest, CtrlClickOpensTheMagnifier) {
  auto& window = OpenTwoWay("alpha beta\ngamma\n", "alpha beta gamma\ngamma\n");
  window.show();
  QApplication::processEvents();
  CFileViewControl& pane = *window.GetFirstView();
  // The row's rectangle is relative to the pane, while the window expects its own coordinates, so
  // the pane's corner is added.
  const QPoint point = pane.geometry().topLeft() + pane.GetRowRect(0).ToQRect().center();
  // Calls the window directly; no mouse event with the Ctrl key is sent here.
  ASSERT_TRUE(window.ShowMagnificationAt(point));
  EXPECT_TRUE(window.Magnifier().IsShown());
  EXPECT_TRUE(window.windowTitle().endsWith(" (Magnification View)"));
  QApplication::processEvents();
  (void)SaveScreenshot(window, "magnifier");
  // The caption suffix lasts just as long as the magnifier is open.
  window.CloseMagnificationView();
  EXPECT_FALSE(window.windowTitle().endsWith(" (Magnification View)"));
}

TEST_F(FileComparisonViewTest, ContextMenuPostsTheChosenCommand) {
  auto& window = OpenTwoWay("a\nb\n", "a\nc\n");
  window.show();
  QApplication::processEvents();
  const bool placeholders = window.IsShowPlaceholders();
  // The menu's answer is registered before the right click that opens the menu. Placeholders make
  // a handy choice because their state can be read back.
  TestGuiEnvironment().ExpectMenu(CFileComparisonViewBase::kCommandPlaceholders);
  CFileViewControl& pane = *window.GetSecondView();
  window.OnPaneRightButtonDown(pane, pane.geometry().center());
  // The chosen command is posted rather than run inside the click, so the toggle shows only after
  // the queue has been emptied.
  ProcessPosted();
  EXPECT_NE(window.IsShowPlaceholders(), placeholders);
}

TEST_F(FileComparisonViewTest, BothWindowsSharePlacementOption85) {
  m_first = Parse("a\n");
  m_second = Parse("b\n");
  int templateWidth = 0;
  {
    CConnectedWindow<CFileComparisonViewTwoWay> window(m_frame.get());
    // Read before the initialisation, which changes the width.
    templateWidth = window.width();
    Fill(window, "file.txt");
    window.m_pSecondText = m_second.get();
    ASSERT_TRUE(window.OnInitDialog());
    // Without a stored placement: the dialog size, one pixel wider.
    EXPECT_EQ(window.width(), templateWidth + 1);
    window.setGeometry(40, 50, 900, 640);
    // Stores the placement explicitly, as the window is destroyed at the end of this block without
    // being closed.
    window.SaveWindowPlacement();
  }
  int32_t left = 0, top = 0, width = 0, height = 0;
  // Reading the entry through the frame proves that it was saved under 85, apart from whether the
  // next window uses it.
  ASSERT_TRUE(m_frame->GetClientWindowPosition(85, left, top, width, height));
  CConnectedWindow<CFileComparisonViewSingle> single(m_frame.get());
  Fill(single, "file.txt");
  ASSERT_TRUE(single.OnInitDialog());
  // The single-file window must come up exactly where the two-way window was left, so the two
  // share one entry.
  EXPECT_EQ(single.geometry(), QRect(40, 50, 900, 640));
}

TEST_F(FileComparisonViewTest, ToolBarLayoutKeptUnderKey20WithoutAPane) {
  // Regression: closing cast a tool button under the pointer that was being destroyed.
  auto& window = OpenTwoWay("a\n", "b\n");
  ASSERT_NE(window.GetToolBar(), nullptr);
  window.show();
  QApplication::processEvents();
  (void)SaveScreenshot(window, "toolbar");
  // Closing is what stores the tool bar's layout. No calling pane was set on this window, so the
  // layout belongs under 20 and nothing may appear under 10.
  window.close();
  CCoreString layout;
  EXPECT_TRUE(m_frame->GetClientOptions()->GetDialogLayout(20, layout));
  EXPECT_FALSE(layout.IsEmpty());
  EXPECT_FALSE(m_frame->GetClientOptions()->GetDialogLayout(10, layout));
}

TEST_F(FileComparisonViewTest, BuiltForAReportWithoutBeingShown) {
  m_first = Parse("ab\ncd\n");
  m_second = Parse("xy\nzw\nqr\n");
  // The plain class is used, without the answered connection check and without a parent: building
  // for a report has to work over a frame that is not logged in.
  CFileComparisonViewTwoWay window(nullptr);
  window.m_pOwner = m_frame.get();
  window.m_pFirstText = m_first.get();
  window.m_pSecondText = m_second.get();
  window.SetTitle("report.txt");
  window.SetFirstCaption("Version 1");
  window.SetSecondCaption("Version 2");
  // Takes the place of OnInitDialog, so the texts, title and captions have to be set by now.
  ASSERT_TRUE(window.BuildForReport());
  EXPECT_FALSE(window.isVisible());
  CReportTextData data;
  ASSERT_TRUE(window.Snapshot(&data));
  EXPECT_EQ(data.title, "report.txt");
  EXPECT_EQ(data.firstVersionTitle, "Version 1");
  EXPECT_EQ(data.adds, 1);
  EXPECT_EQ(data.changes, 1);
  EXPECT_EQ(data.totalLinesInvolved, 3);
  ASSERT_EQ(data.rightLines.size(), 3U);
  EXPECT_EQ(data.rightLines[2].text, "qr");
  EXPECT_EQ(data.rightLines[2].kind, 1);
  // The first text has two lines, but the left side is filled up to three so that both sides stay
  // aligned beside the added "qr".
  EXPECT_EQ(data.leftLines.size(), 3U);
}

TEST_F(FileComparisonViewTest, MovedBlockJumpsToItsPartner) {
  auto& window = OpenTwoWay("a\nb\nc\nd\ne\n", "a\nd\ne\n  b\n  c\n");
  window.show();
  QApplication::processEvents();
  CFileViewControl& pane = *window.GetFirstView();
  int32_t moved = -1;
  // Stops at the first row whose entry names a partner block; rows outside a move have a negative
  // one.
  for (int32_t row = 0; row < pane.GetRowCount() && moved < 0; ++row) {
    if (pane.GetEntry(row)->GetPartnerBlock() >= 0) moved = row;
  }
  ASSERT_GE(moved, 0);
  // Makes the first pane the active one before the jump starts from it.
  window.ActivatePane(1);
  const auto pointOf = [&](int32_t row) { return pane.geometry().topLeft() + pane.GetRowRect(row).ToQRect().center(); };
  ASSERT_TRUE(window.GoToMovedBlock(pointOf(moved)));
  // The current change row now refers to the partner in the second pane, so the checks below look
  // into that view.
  const int32_t partner = window.GetCurrentChangeRow();
  EXPECT_GE(partner, 0);
  EXPECT_NE(window.GetSecondView()->GetEntry(partner)->GetType(), EFileDisplayRowType::kUnchanged);
  EXPECT_TRUE(window.GetSecondView()->IsLineVisible(partner));
  // Row 0 ("a") is part of no move.
  EXPECT_FALSE(window.GoToMovedBlock(pointOf(0)));
  // A refused jump must leave the current change where it was.
  EXPECT_EQ(window.GetCurrentChangeRow(), partner);
}

TEST_F(FileComparisonViewTest, AcceleratorsOffWhileTheWindowExists) {
  m_frame->SetAcceleratorsEnabled(true);
  OpenTwoWay("a\n", "b\n");
  EXPECT_FALSE(m_frame->AreAcceleratorsEnabled());
  // Destroying the window, even without closing it, has to give the frame its accelerators back;
  // otherwise the main window's keys would stay dead.
  m_twoWay.reset();
  EXPECT_TRUE(m_frame->AreAcceleratorsEnabled());
}

TEST_F(FileComparisonViewTest, NextChangeMarksFromTheFirstRowWithContextAbove) {
  // Changes at rows 20..22 and 60..61 of 100.
  std::string first = Lines(100, "line ");
  std::string second;
  for (int i = 0; i < 100; ++i) {
    // Replaces lines one for one, so nothing is inserted and row numbers in the window equal the
    // line numbers in both texts.
    second += (i >= 20 && i <= 22) || (i >= 60 && i <= 61) ? "other " + std::to_string(i) + "\n"
                                                           : "line " + std::to_string(i) + "\n";
  }
  auto& window = OpenTwoWay(first, second);
  // The window opened on the first change.
  EXPECT_EQ(window.GetCurrentChangeRow(), 20);
  // A change is shown with five rows of context above it: 20 - 5 = 15 here, and 60 - 5 = 55 for
  // the second one.
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 15);
  Press(window, Qt::Key_F8);
  EXPECT_EQ(window.GetCurrentChangeRow(), 60);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 55);
  // No wrap-around.
  EXPECT_FALSE(window.CanGoToNextChange());
  Press(window, Qt::Key_F8);
  EXPECT_EQ(window.GetCurrentChangeRow(), 60);
  Press(window, Qt::Key_F7);
  EXPECT_EQ(window.GetCurrentChangeRow(), 20);
  EXPECT_FALSE(window.CanGoToPreviousChange());
  Press(window, Qt::Key_F7);
  EXPECT_EQ(window.GetCurrentChangeRow(), 20);
  // A top row inside a change (scrolling forgets the current change): the
  // change is marked from its first row.
  (void)window.ScrollToLine(20);
  Press(window, Qt::Key_Down);
  // Row 21 lies inside the change at 20..22, and scrolling there has cleared the current change.
  // The next F8 must therefore go back to 20 instead of on to 60.
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 21);
  EXPECT_EQ(window.GetCurrentChangeRow(), -1);
  Press(window, Qt::Key_F8);
  EXPECT_EQ(window.GetCurrentChangeRow(), 20);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 15);
}

TEST_F(FileComparisonViewTest, FirstRowChangedOpensAtTheTop) {
  auto& window = OpenTwoWay("x\n" + Lines(40, "l"), "y\n" + Lines(40, "l"));
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  // With the change in row 0 there is nothing to scroll to and it is not marked on opening, unlike
  // the change at row 20 in the test above.
  EXPECT_EQ(window.GetCurrentChangeRow(), -1);
}

TEST_F(FileComparisonViewTest, PagingAndTheBottom) {
  auto& window = OpenTwoWay(Lines(300, "l"), Lines(300, "l"));
  window.show();
  QApplication::processEvents();
  // Goes to the very end. The row reached depends on the pane's height, so it is remembered
  // instead of being compared with a fixed number.
  Press(window, Qt::Key_PageDown, Qt::ControlModifier);
  const int32_t last = window.GetFirstView()->GetTopRow();
  EXPECT_GT(last, 0);
  Press(window, Qt::Key_PageDown);
  // Another page down at the end must stop at the same top row and not run past the text.
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), last);
  Press(window, Qt::Key_Home);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
}

TEST_F(FileComparisonViewTest, EndOnAShortTextKeepsTheTop) {
  // Regression: scrolling to the bottom set a negative top row.
  auto& window = OpenTwoWay("a\nb\n", "a\nc\n");
  window.show();
  QApplication::processEvents();
  Press(window, Qt::Key_End);
  // Both lines fit into the pane, so the last possible top row is the first row, and the scroll
  // bars have to agree with that.
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  EXPECT_EQ(window.VerticalScrollBar().value(), 0);
  EXPECT_EQ(window.HorizontalScrollBar().value(), 0);
}

TEST_F(FileComparisonViewTest, ScrollScaleByShownRows) {
  // The scale stays 1 up to 30000 rows. The larger cases agree with rows / 30000 + 1 in whole
  // numbers: 30001 gives 1 + 1 = 2 and 90000 gives 3 + 1 = 4, where rounding the quotient up would
  // give 3.
  const std::pair<int, int> cases[] = {{30000, 1}, {30001, 2}, {90000, 4}};
  for (const auto& [rows, scale] : cases) {
    SCOPED_TRACE(rows);
    auto& window = OpenTwoWay(Lines(rows, "l"), Lines(rows, "l"));
    EXPECT_EQ(window.GetPaneScrollScale(), scale);
    // The range shrinks with the scale: 29999 / 1 = 29999, 30000 / 2 = 15000 and 89999 / 4 =
    // 22499.
    EXPECT_EQ(window.VerticalScrollBar().maximum(), (rows - 1) / scale);
  }
}

TEST_F(FileComparisonViewTest, ChangesOnlyThumbMapsBackToTheRow) {
  // Regression: the thumb stood at GetPositionOfRow(top / scale).
  std::string first;
  std::string second;
  // Every even line differs, so with changes only about half the rows are hidden and a row's index
  // no longer equals its position among the shown ones.
  for (int i = 0; i < 80000; ++i) {
    first += "l" + std::to_string(i) + "\n";
    second += (i % 2 == 0 ? "x" : "l") + std::to_string(i) + "\n";
  }
  auto& window = OpenTwoWay(first, second);
  window.SetChangesOnly(true);
  window.show();
  QApplication::processEvents();
  CFileDisplayManager& model = *window.GetDisplayManager();
  // Below this count the scale would be 1 and the test would not exercise the scaling at all.
  ASSERT_GT(model.CountVisibleRows(), 30000);
  const int32_t scale = window.GetPaneScrollScale();
  EXPECT_GT(scale, 1);
  // The position is a multiple of the scale, so dividing it for the thumb loses nothing. With a
  // scale of 2, position 24690 must put the thumb at 12345, and 12345 * 2 leads back to the same
  // row.
  const int32_t row = model.GetRowAtPosition(12345 * scale);
  ASSERT_TRUE(window.ScrollToLine(row));
  window.RefreshPanes();
  const int32_t thumb = window.VerticalScrollBar().value();
  EXPECT_EQ(model.GetRowAtPosition(thumb * scale), row);
  (void)SaveScreenshot(window, "changes-only");
}

TEST_F(FileComparisonViewTest, DisconnectedInputDoesNothingButTogglesAct) {
  std::string second = Lines(100, "line ");
  // Turns row 50 into "xxxx 50", the one change in the text, so that F8 would have somewhere to go
  // if it acted.
  second.replace(second.find("line 50"), 4, "xxxx");
  auto& window = OpenTwoWay(Lines(100, "line "), second);
  window.connected = false;
  (void)window.ScrollToLine(0);
  Press(window, Qt::Key_F8);
  Press(window, Qt::Key_End);
  // Calling ScrollToLine directly still works without a connection. The window had opened at the
  // change, so this zero comes from that call, and the two keys have not moved it.
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  // The scroll bar's action and the wheel are separate ways in, and each has to respect the
  // connection check.
  window.OnVerticalScroll(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  SendWheel(window, QPoint(100, 200), -120);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  window.connected = true;
  SendWheel(window, QPoint(100, 200), -120);
  // The same wheel step of -120 that did nothing before now moves ten rows down, so the earlier
  // zeros came from the missing connection.
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 10);
  (void)window.ScrollToLine(0);
  window.connected = false;
  EXPECT_FALSE(window.CanGoToNextChange());
  ASSERT_NE(window.GetCommandTarget(), nullptr);
  // Goes through the command target instead of a key. Display toggles act on texts already loaded
  // and are not held back by the connection check.
  EXPECT_TRUE(window.GetCommandTarget()->Execute(CFileComparisonViewBase::kCommandChangesOnly));
  EXPECT_TRUE(window.IsChangesOnly());
}

TEST_F(FileComparisonViewTest, ViewFileGateRefusesProgramsAndScripts) {
  // Regression: View File handed programs and scripts to the opener.
  auto& window = OpenTwoWay("a\n", "b\n");
  CFileEntity file;
  window.m_pFile = &file;
  const std::pair<const char*, bool> cases[] = {{"setup.exe", false}, {"run.sh", false}, {"notes.txt", true}};
  for (const auto& [name, viewable] : cases) {
    SCOPED_TRACE(name);
    file.name = name;
    // One window serves all cases while the entity's name changes, so the answer has to be worked
    // out from the current name at each call.
    EXPECT_EQ(window.CanViewFile(), viewable);
  }
  // The entity is a local of this test, while the window lives on in the fixture.
  window.m_pFile = nullptr;
}

// A project comparison window as the text window sees it.
class CCallingPaneDouble : public CComparisonCallingPane {
 public:
  bool HasNextChangedFile() override { return true; }
  bool HasPreviousChangedFile() override { return true; }
  // Gives the same answer for both directions. When it returns false, the output is left
  // untouched.
  bool GetAdjacentFile(bool /*next*/, CAdjacentFile* out) override {
    if (!hasFile) return false;
    *out = answer;
    return true;
  }
  int32_t GetSelectedRowKind() override { return kind; }
  bool IsSelectedChangedOnBothSides() override { return true; }
  // Counts the requests instead of reopening anything, so a test can tell one request from none or
  // several.
  void RequestReopen() override { ++reopenRequests; }
  // Reports that nothing was reopened, which leaves the text window to close without a successor.
  bool ReopenIfRequested() override { return false; }
  void ClearReopenRequest() override {}
  CCoreString GetSourceCaption() const override { return {}; }
  CCoreString GetTargetCaption() const override { return {}; }

  bool hasFile = true;
  // Kind 3 is paired below with a missing neighbour, equal versions or no second version, so in
  // those cases the kind alone is not what rules the file out.
  int32_t kind = 3;
  CAdjacentFile answer;
  int reopenRequests = 0;
};

TEST_F(FileComparisonViewTest, SingleWindowLeavesTwoSidedFilesToThePane) {
  CFileEntity file;
  file.name = "notes.txt";
  CFileVersionEntity one;
  // These kinds need two sides, which a window for one text cannot show, so it has to hand the
  // file back to the pane.
  for (const int32_t kind : {0, 3, 4}) {
    SCOPED_TRACE(kind);
    CCallingPaneDouble pane;
    pane.kind = kind;
    pane.answer.file1 = &file;
    pane.answer.version1 = &one;
    auto& window = OpenSingle("a\n", 1);
    window.m_pPane = &pane;
    window.m_pFile = &file;
    window.show();
    Press(window, Qt::Key_F7, Qt::ShiftModifier);
    // The request is recorded during the key press, but the window closes through a posted call;
    // that is why the queue is emptied before its visibility is checked.
    EXPECT_EQ(pane.reopenRequests, 1);
    ProcessPosted();
    EXPECT_FALSE(window.isVisible());
    // The pane is a local of this pass, while the window survives until the next OpenSingle or the
    // end of the test, so the pointers are cleared first.
    window.m_pPane = nullptr;
    window.m_pFile = nullptr;
  }
}

TEST_F(FileComparisonViewTest, NextFileTheWindowCannotShowIsLeftToThePane) {
  CFileEntity file;
  file.name = "notes.txt";
  CFileVersionEntity one;
  CFileVersionEntity two;
  struct Case {
    const char* name;
    bool hasFile;
    int32_t kind;
    CFileVersionEntity* second;
  };
  // The first three are ruled out by their kind although both versions exist. The others keep kind
  // 3 and fail on the data: no neighbouring file, the same version on both sides, or no second
  // version.
  const Case cases[] = {{"added", true, 1, &two},   {"deleted", true, 2, &two},   {"absent", true, 5, &two},
                        {"none", false, 3, &two},   {"same", true, 3, &one},      {"no second", true, 3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallingPaneDouble pane;
    pane.hasFile = c.hasFile;
    pane.kind = c.kind;
    pane.answer.file1 = &file;
    pane.answer.version1 = &one;
    pane.answer.version2 = c.second;
    auto& window = OpenTwoWay("a\n", "b\n");
    window.m_pPane = &pane;
    window.m_pFile = &file;
    window.show();
    // The double reports a next file even in the "none" case, so the command is available and the
    // missing file shows up only when the key is handled.
    EXPECT_TRUE(window.CanGoToNextFile());
    Press(window, Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(pane.reopenRequests, 1);
    ProcessPosted();
    EXPECT_FALSE(window.isVisible());
    // Cleared for the same reason as in the single-window test: the pane and the entity go away
    // before the window does.
    window.m_pPane = nullptr;
    window.m_pFile = nullptr;
  }
}

TEST_F(FileComparisonViewTest, SingleDeletedFileIsOneChange) {
  auto& window = OpenSingle(Lines(7, "gone "), 2);
  for (int32_t row = 0; row < window.GetFirstView()->GetRowCount(); ++row) {
    EXPECT_EQ(window.GetFirstView()->GetEntry(row)->GetType(), EFileDisplayRowType::kDeleted);
  }
  EXPECT_EQ(window.Statistics().m_nDeletes, 1);
  EXPECT_EQ(window.Statistics().m_nAdds, 0);
  EXPECT_EQ(window.Statistics().m_nTotalModifications, 1);
  // Blocks and lines are counted apart: seven consecutive deleted rows are one delete and one
  // modification, but seven lines.
  EXPECT_EQ(window.Statistics().m_nTotalLinesInvolved, 7);
  EXPECT_EQ(window.GetFirstView()->GetTopRow(), 0);
  EXPECT_FALSE(window.CanGoToNextChange());
  EXPECT_EQ(window.GetCurrentChangeRow(), -1);
  Press(window, Qt::Key_F8);
  // F8 marks the block in row 0, which opening the window had left unmarked, even though the
  // next-change command is reported as unavailable.
  EXPECT_EQ(window.GetCurrentChangeRow(), 0);
  // The end of a run is the index of its last row, so the seven rows 0..6 end at 6.
  EXPECT_EQ(window.GetFirstView()->ChangeRunEnd(0), 6);
  Press(window, Qt::Key_F8);
  Press(window, Qt::Key_F7);
  // With a single change, further steps in either direction stay on it.
  EXPECT_EQ(window.GetCurrentChangeRow(), 0);
  const bool detail = window.IsShowLineChangeDetail();
  Press(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  // The line detail cannot be toggled in this window, so the key must leave the setting as it was.
  EXPECT_EQ(window.IsShowLineChangeDetail(), detail);
  Press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(window.IsChangesOnly());
  const bool placeholders = window.IsShowPlaceholders();
  Press(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  // Compared with the state read just before, since the starting value is an option and not fixed
  // by the test.
  EXPECT_NE(window.IsShowPlaceholders(), placeholders);
  Press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(window.ShowMagnificationAt(window.GetFirstView()->geometry().center()));
  window.show();
  QApplication::processEvents();
  (void)SaveScreenshot(window, "single");
}

TEST_F(FileComparisonViewTest, ResourceScriptsNormalisedWhenTheOptionsSaySo) {
  // The same string table in two orders: equal once normalised.
  const std::string first = "STRINGTABLE\nBEGIN\n    IDS_B \"b\"\n    IDS_A \"a\"\nEND\n";
  const std::string second = "STRINGTABLE\nBEGIN\n    IDS_A \"a\"\n    IDS_B \"b\"\nEND\n";
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  bool enabled = false;
  // Remembers whether the option was absent at the start. Once a case has set it, the absent state
  // cannot be had again, which is why the "108 missing" case comes first in the table.
  const bool missingAtFirst = !options->GetResourceNormalizationEnabled(enabled);
  struct Case {
    const char* name;
    const char* file;
    int set;  // -1 leaves option 108 as it is
    bool normalised;
  };
  const Case cases[] = {{"108 missing", "app.rc", -1, false},
                        {"108 off", "app.rc", 0, false},
                        {"108 on", "app.rc", 1, true},
                        {"no match", "app.txt", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // If the option already had a value, the missing state cannot be tested and the case is passed
    // over.
    if (c.set < 0 && !missingAtFirst) continue;
    if (c.set >= 0) (void)options->SetResourceNormalizationEnabled(c.set == 1);
    (void)options->SetResourceFileSpec("*.rc");
    CFileEntity file;
    file.name = c.file;
    m_first = Parse(first);
    m_second = Parse(second);
    m_twoWay = std::make_unique<CConnectedWindow<CFileComparisonViewTwoWay>>(m_frame.get());
    Fill(*m_twoWay, c.file);
    m_twoWay->m_pSecondText = m_second.get();
    // The entity supplies the name that is matched against the file pattern, and it has to be
    // known before the initialisation. This is why the window is built by hand here and not by
    // OpenTwoWay.
    m_twoWay->m_pFile = &file;
    m_twoWay->m_bFirstIsVersion = true;
    ASSERT_TRUE(m_twoWay->OnInitDialog());
    // Both orders hold the same entries, so a normalised pair has no modifications and an
    // untouched pair has at least one.
    EXPECT_EQ(m_twoWay->Statistics().m_nTotalModifications == 0, c.normalised);
    // Record 2 is the third line, "IDS_B" as written. After normalising it reads "IDS_A", which
    // shows that the text held by the test is itself rewritten.
    EXPECT_EQ(m_first->GetLineRecord(2)->GetText() == CCoreString("    IDS_A \"a\""), c.normalised);
    // The window points to an entity that ends with this pass, so it is destroyed first.
    m_twoWay.reset();
  }
  // Disk files (no file entity) are never normalised.
  auto& window = OpenTwoWay(first, second, "app.rc");
  // The last case left the option on and the pattern at "*.rc", and the title ends in ".rc" too,
  // so the absent entity is what prevents the normalising.
  EXPECT_GT(window.Statistics().m_nTotalModifications, 0);
}

TEST_F(FileComparisonViewTest, WindowIconAndPlainSideFields) {
  auto& window = OpenTwoWay("a\n", "b\n");
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_FALSE(CResourceImages::Bitmap(kTextComparisonIcon).isNull());
  // The names and captions beside the texts are plain labels and must not show hover tips.
  for (CStaticField* field : {&window.FirstNameField(), &window.SecondNameField(), &window.FirstCaptionField(),
                              &window.FirstPositionField()}) {
    EXPECT_FALSE(field->HoverTips());
  }
  CStaticField field;
  // This reset is the variant that leaves hover tips on, in contrast to the window's own fields
  // checked above.
  CFileComparisonViewBase::ResetStaticTextStyleKeepHover(field);
  EXPECT_TRUE(field.HoverTips());
}

TEST_F(FileComparisonViewTest, SelectionMovesByKeys) {
  auto& window = OpenTwoWay("one two\nthree\nfour five\n", "one two\nthree\nfour six\n");
  window.show();
  QApplication::processEvents();
  CFileViewControl& pane = *window.GetFirstView();
  window.ActivatePane(1);
  // Gives the selection as start row, start column, end row and end column; values the call does
  // not fill in stay at -1.
  const auto selection = [&] {
    int32_t r0 = -1, c0 = -1, r1 = -1, c1 = -1;
    (void)pane.GetSelection(&r0, &c0, &r1, &c1);
    return std::vector<int32_t>{r0, c0, r1, c1};
  };
  // No selection: Shift+Right and Shift+Down select nothing.
  Press(window, Qt::Key_Right, Qt::ShiftModifier);
  Press(window, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_FALSE(pane.HasSelection());
  struct Step {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    std::vector<int32_t> expected;
  };
  // Sets the fixed end of the selection, row 0 column 1, which stays the first pair in all the
  // steps below.
  pane.SetCaretAt(0, 1);
  // The steps build on each other, so their order matters. Row 1 is "three": the word ends at
  // column 5, the next step enters row 2 at column 0, and going back lands on column 4, the last
  // character, not behind it. The final step up ends on the starting point itself.
  const Step steps[] = {
      {"shift right", Qt::Key_Right, Qt::ShiftModifier, {0, 1, 0, 2}},
      {"shift down keeps the column", Qt::Key_Down, Qt::ShiftModifier, {0, 1, 1, 2}},
      {"plain right does nothing", Qt::Key_Right, Qt::NoModifier, {0, 1, 1, 2}},
      {"ctrl right to the word's end", Qt::Key_Right, Qt::ControlModifier, {0, 1, 1, 5}},
      {"ctrl right again wraps to the next row", Qt::Key_Right, Qt::ControlModifier, {0, 1, 2, 0}},
      {"shift left wraps to the row above", Qt::Key_Left, Qt::ShiftModifier, {0, 1, 1, 4}},
      {"shift up", Qt::Key_Up, Qt::ShiftModifier, {0, 1, 0, 1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Press(window, step.key, step.modifiers);
    EXPECT_EQ(selection(), step.expected);
  }
  // Ctrl+A takes the whole text.
  Press(window, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(pane.IsWholeTextSelected());
}

TEST_F(FileComparisonViewTest, DraggingSelectsAndScrollsBelowThePane) {
  auto& window = OpenTwoWay(Lines(200, "line "), Lines(200, "line "));
  window.show();
  QApplication::processEvents();
  CFileViewControl& pane = *window.GetFirstView();
  // Starts past the line-number gutter and a little below the top edge, so that the press falls on
  // the text of row 0.
  const QPoint start = pane.GetRowRect(0).ToQRect().topLeft() + QPoint(pane.GetGutterWidth() + 8, 2);
  QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, start);
  // The press alone already starts a selection; the moves only extend it.
  ASSERT_TRUE(pane.HasSelection());
  const QPoint third = QPoint(start.x(), pane.GetRowRect(2).ToQRect().center().y());
  SendMouseMove(pane, third, Qt::LeftButton);
  int32_t r0 = -1, c0 = -1, r1 = -1, c1 = -1;
  ASSERT_TRUE(pane.GetSelection(&r0, &c0, &r1, &c1));
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(r1, 2);
  // Below the pane every move scrolls one row further and extends to it.
  const QPoint below(start.x(), pane.height() + 20);
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    // The pane is painted before each move, because the row the selection should reach is derived
    // from the last painted row.
    QApplication::processEvents();
    (void)pane.grab();
    SendMouseMove(pane, below, Qt::LeftButton);
    EXPECT_EQ(pane.GetTopRow(), step);
    // The two panes scroll together, so dragging in one has to carry the other along.
    EXPECT_EQ(window.GetSecondView()->GetTopRow(), step);
    ASSERT_TRUE(pane.GetSelection(&r0, &c0, &r1, &c1));
    EXPECT_EQ(r1, pane.GetLastPaintedRow() + 1);
  }
  QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, below);
  // Releasing the button ends the drag but keeps what was selected.
  EXPECT_TRUE(pane.HasSelection());
  // A click that never moves leaves no selection behind.
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::NoModifier, third);
  EXPECT_FALSE(pane.HasSelection());
  // Moves after the release change nothing.
  SendMouseMove(pane, below, Qt::LeftButton);
  EXPECT_FALSE(pane.HasSelection());
}

TEST_F(FileComparisonViewTest, ReportsInstalledAsTheProgramDoes) {
  // Sets the process-wide report factory that the next line reads back.
  InstallTextComparisonReports();
  CReportComparisonFactory* factory = GetReportComparisonFactory();
  ASSERT_NE(factory, nullptr);
  auto first = Parse("ab\ncd\n");
  auto second = Parse("xy\nzw\nqr\n");
  CReportTextData data;
  // The report is built from the two texts and their titles alone; the test creates no window for
  // it.
  ASSERT_TRUE(factory->BuildTwoWay(first.get(), second.get(), "Version 1", "Version 2", "r.txt", "r.txt", "r.txt",
                                   &data));
  EXPECT_EQ(data.title, "r.txt");
  EXPECT_EQ(data.secondVersionTitle, "Version 2");
  EXPECT_EQ(data.totalLinesInvolved, 3);
  EXPECT_EQ(data.rightLines.size(), 3U);
  CReportTextData single;
  ASSERT_TRUE(factory->BuildSingle(first.get(), "Version 3", "gone.txt", 2, &single));
  EXPECT_TRUE(single.singleVersion);
  EXPECT_EQ(single.singleColourMode, 2);
  EXPECT_EQ(single.title, "gone.txt");
  // The two deleted lines form one block, so the count is 1 although there are two rows.
  EXPECT_EQ(single.deletes, 1);
  ASSERT_EQ(single.leftLines.size(), 2U);
  EXPECT_EQ(single.leftLines[1].kind, static_cast<int32_t>(EFileDisplayRowType::kDeleted));
  // Publish to PDF runs dialog 4112 over the window.
  auto& window = OpenTwoWay("a\n", "b\n");
  bool shown = false;
  TestGuiEnvironment().ExpectDialog("CReportFileChangesDialog", [&](QDialog& dialog) {
    shown = true;
    dialog.reject();
  });
  window.OnPublishToPdf();
  EXPECT_TRUE(shown);
  // The factory and the publish handler are shared by the whole process, so both are cleared for
  // the tests that follow.
  SetReportComparisonFactory(nullptr);
  CFileComparisonViewBase::SetPublishHandler(nullptr);
}

TEST_F(FileComparisonViewTest, TheViewsTextsJoinTheProgramsTable) {
  // Regression: the program's table lacked the windows' labels, so the
  // statistics header drew none.
  AddClientStrings(kTextCompareStrings);
  // Registered after the view's texts have been added, so that the table includes them.
  RegisterClientStrings();
  EXPECT_EQ(ToQString(ClientText(8277)), "Adds:");
  EXPECT_EQ(ToQString(ClientText(8355)), "Comparison Statistics");
  EXPECT_EQ(ToQString(ClientText(kStringMessageCaption)), "Quindralvestone Client");
}

// Each character as the keyboard gives it.
void TypeInto(CEditField& field, const QString& text) {
  for (const QChar character : text) {
    // The key code is 0 and the text carries the character, so the field must take its input from
    // the event's text. The event goes straight to the field and needs no focus.
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QApplication::sendEvent(&field, &event);
  }
  // The field announces its change through a posted call.
  ProcessPosted();
}

// --- find and go to line ------------------------------------------------------------------

class FileComparisonFindTest : public FileComparisonViewTest {
 protected:
  // Runs the window's find dialog with script on the dialog.
  // Runs the window's find dialog with script on the dialog; the messages
  // the script should cause, in order.
  void RunFind(CFileComparisonViewBase& window, std::function<void(CFileComparisonFindTextDialog&)> script,
               const std::vector<QString>& messages = {}) {
    // The script is copied into the callback, which the test environment holds until the dialog
    // appears. The callback rejects the dialog itself, so a script must not close it.
    TestGuiEnvironment().ExpectDialog("4049", [script](QDialog& dialog) {
      script(static_cast<CFileComparisonFindTextDialog&>(dialog));
      dialog.reject();
    });
    // The expected message boxes are queued before the dialog runs, because they appear while the
    // script is still clicking.
    for (const QString& message : messages) TestGuiEnvironment().ExpectMessageBox(message, 1);
    ASSERT_TRUE(window.FindText());
  }
  static void Type(CFileComparisonFindTextDialog& dialog, const QString& text) { TypeInto(dialog.Edit(), text); }
  // Picks the message boxes out of all recorded prompts, so a test can show that none, or an exact
  // number, appeared.
  [[nodiscard]] static std::vector<QString> Messages() {
    std::vector<QString> texts;
    for (const CPromptRecord& record : TestGuiEnvironment().ScriptedPrompts().Records()) {
      if (record.kind == EPromptKind::kMessageBox) texts.push_back(record.text);
    }
    return texts;
  }
  // The found text is shown as a highlight in the first pane; its row and column count from zero.
  [[nodiscard]] static CFileViewControlHighlightInfo Match(CFileComparisonViewBase& window) {
    return window.GetFirstView()->Highlight();
  }
};

TEST_F(FileComparisonFindTest, ASingleOccurrenceWrapsToItself) {
  auto& window = OpenTwoWay("one\ntwo needle\nthree\n", "one\ntwo needle\nthree\n");
  RunFind(window, [&](CFileComparisonFindTextDialog& dialog) {
    Type(dialog, "needle");
    dialog.NextButton().click();
    EXPECT_EQ(Match(window).m_row, 1);
    // In "two needle" the word starts at column 4.
    EXPECT_EQ(Match(window).m_column, 4);
    dialog.NextButton().click();
    EXPECT_EQ(Match(window).m_row, 1);
    // The second search goes past the end, starts again at the top and finds the same place,
    // without a message.
    EXPECT_EQ(Match(window).m_column, 4);
    (void)SaveScreenshot(dialog, "find");
  });
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FileComparisonFindTest, AnAbsentTextIsNotFoundThenNoMore) {
  auto& window = OpenTwoWay("a\nb\n", "a\nb\n");
  RunFind(
      window,
      [&](CFileComparisonFindTextDialog& dialog) {
        Type(dialog, "zzz");
        dialog.NextButton().click();
        // The same text searched twice gives two different messages: the first search reports it
        // as not found, the repeated one that there are no more.
        dialog.NextButton().click();
      },
      {"The text 'zzz' was not found.", "No more occurrences of the text 'zzz' were found."});
  EXPECT_EQ(Messages().size(), 2U);
}

TEST_F(FileComparisonFindTest, EditingRestartsAtTheTopAndPastedBreaksAreDropped) {
  auto& window = OpenTwoWay(Lines(40, "row ") + "ab\n", Lines(40, "row ") + "ab\n");
  (void)window.ScrollToLine(30);
  RunFind(window, [&](CFileComparisonFindTextDialog& dialog) {
    // A new dialog starts its search at the top row shown, here the 30 scrolled to above.
    EXPECT_EQ(dialog.m_nRow, 30);
    Type(dialog, "row 1");
    // Typing a new text moves the start back to row 0, so a match above the visible part is found
    // as well.
    EXPECT_EQ(dialog.m_nRow, 0);
    // Going backward becomes possible only after a first search, as the check behind the click
    // shows.
    EXPECT_FALSE(dialog.PreviousButton().isEnabled());
    dialog.NextButton().click();
    EXPECT_EQ(Match(window).m_row, 1);
    EXPECT_TRUE(dialog.PreviousButton().isEnabled());
  });
  CFileComparisonFindTextDialog pasted(nullptr);
  pasted.SetSearchText("a\tb\r\n");
  // The tab is dropped together with the line breaks, because a search works within one line.
  EXPECT_EQ(pasted.GetSearchText(), "ab");
}

TEST_F(FileComparisonFindTest, PlaceholderAndHiddenRowsAreNotSearched) {
  // "only" lives in a row the first pane shows as a placeholder, and
  // "hidden" in an unchanged row that changes-only mode hides.
  std::string first = "hidden\n" + Lines(30, "same ") + "x\n";
  std::string second = "hidden\n" + Lines(30, "same ") + "only\ny\n";
  auto& window = OpenTwoWay(first, second);
  window.SetChangesOnly(true);
  // Makes sure that row 0 really is hidden; otherwise the first search below would rightly find
  // it.
  ASSERT_FALSE(window.GetDisplayManager()->IsVisibleRow(0));
  RunFind(
      window,
      [&](CFileComparisonFindTextDialog& dialog) {
        // Clears the field first, so that a text it may come up with does not end up in front of
        // the typed one.
        dialog.Edit().SetText("");
        Type(dialog, "hidden");
        dialog.NextButton().click();
      },
      {"The text 'hidden' was not found."});
  RunFind(
      window,
      [&](CFileComparisonFindTextDialog& dialog) {
        dialog.Edit().SetText("");
        Type(dialog, "only");
        dialog.NextButton().click();
      },
      {"The text 'only' was not found."});
}

TEST_F(FileComparisonFindTest, BackwardFromColumnOneFindsColumnZero) {
  // Regression: stepping back from column 1 skipped a match at column 0.
  auto& window = OpenTwoWay("zz\naa\n", "zz\naa\n");
  // The dialog is never shown: the view, the pane and the position are set by hand so that the
  // search starts from an exact column.
  CFileComparisonFindTextDialog dialog(&window);
  dialog.SetOwnerFrame(m_frame.get());
  dialog.m_pView = &window;
  dialog.m_pPane = window.GetFirstView();
  dialog.m_nRow = 1;
  dialog.m_nColumn = 1;
  dialog.m_bSearched = true;
  // The first argument, -1, searches backward. From row 1, column 1 of "aa" the nearest earlier
  // match is the first "a" of the same row.
  ASSERT_TRUE(dialog.Find(-1, "a", true));
  EXPECT_EQ(dialog.m_nRow, 1);
  EXPECT_EQ(dialog.m_nColumn, 0);
}

TEST_F(FileComparisonFindTest, RepeatFindUsesTheStoredTextAndCase) {
  auto& window = OpenTwoWay("Alpha\nbeta\nALPHA\n", "Alpha\nbeta\nALPHA\n");
  CClientInterfaceOptions* options = m_frame->GetClientOptions();
  // Stored directly in the options, because repeating a search takes its text from there without
  // opening the dialog.
  ASSERT_TRUE(options->SetString(CFileComparisonFindTextDialog::kOptionFindText, "alpha"));
  ASSERT_TRUE(window.RepeatFind());
  // The match at the starting place, "Alpha" in row 0, is passed over. "ALPHA" in row 2 is the
  // next one as long as case is ignored.
  EXPECT_EQ(Match(window).m_row, 2);
  ASSERT_TRUE(options->SetBoolean(CFileComparisonFindTextDialog::kOptionIgnoreCase, false));
  TestGuiEnvironment().ExpectMessageBox("No more occurrences of the text 'alpha' were found.", 1);
  // With case respected, no line contains "alpha" in small letters, so the search reports that and
  // fails.
  EXPECT_FALSE(window.RepeatFind());
}

TEST_F(FileComparisonFindTest, GoToLine) {
  auto& window = OpenTwoWay(Lines(200, "l"), Lines(200, "l"));
  window.show();
  QApplication::processEvents();
  struct Case {
    QString typed;
    int32_t expectedLine;
  };
  // Numbers outside the range are moved to its nearest end: 0 becomes 1 and 9999 becomes 200.
  // Letters never enter the field, so "1a2b" leaves 12.
  const Case cases[] = {{"0", 1}, {"150", 150}, {"9999", 200}, {"1a2b", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TestGuiEnvironment().ExpectDialog("4051", [&](QDialog& raw) {
      auto& dialog = static_cast<CFileGotoLineDialog&>(raw);
      EXPECT_EQ(dialog.Prompt().text(), "Enter Line Number (1 - 200):");
      dialog.Edit().SetText("");
      TypeInto(dialog.Edit(), c.typed);
      EXPECT_FALSE(dialog.Edit().Text().contains(QRegularExpression("[^0-9]")));
      EXPECT_EQ(dialog.GetEnteredLine(), c.expectedLine);
      if (c.typed == "150") (void)SaveScreenshot(dialog, "go-to-line");
      dialog.accept();
    });
    ASSERT_TRUE(window.GoToLine());
    const int32_t row = window.GetFirstView()->GetDisplayIndexOfFileLine(c.expectedLine - 1);
    EXPECT_TRUE(window.GetFirstView()->IsLineVisible(row));
  }
  TestGuiEnvironment().ExpectDialog("4051", [&](QDialog& raw) {
    auto& dialog = static_cast<CFileGotoLineDialog&>(raw);
    dialog.Edit().SetText("");
    dialog.accept();
    // An empty field cannot be accepted: the dialog shows the message registered below and stays
    // open, so it has to be rejected explicitly.
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
  });
  TestGuiEnvironment().ExpectMessageBox("Enter a line number between 1 and 200.", 1);
  // The rejected dialog makes the command report false.
  EXPECT_FALSE(window.GoToLine());
}

}  // namespace
