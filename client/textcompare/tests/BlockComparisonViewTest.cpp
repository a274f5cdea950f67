// The block comparison window over entries recorded from versions held in
// memory, with a main frame whose connection the test answers.
#include "client/textcompare/BlockComparisonView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "../model/tests/MemoryVersionSource.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/textcompare/TextComparePictures.h"
#include "client/textcompare/TextCompareStrings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Answers the connection question with a fixed yes, so the tests need no live connection behind
// the frame.
class CConnectedBlockView : public CBlockComparisonView {
 public:
  explicit CConnectedBlockView(QWidget* parent) : CBlockComparisonView(parent) {}
  [[nodiscard]] bool IsConnected() const override { return true; }
};

// count lines "line n", those of changed replaced.
std::string Lines(int count, const std::map<int, std::string>& changed = {}) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Keys count from 0, so {11, "eleven v2"} replaces the twelfth line. A key outside 0 to count
    // - 1 is never looked up and has no effect. Each line, the last one too, ends in a newline.
    const auto found = changed.find(i);
    text += found != changed.end() ? found->second + "\n" : "line " + std::to_string(i) + "\n";
  }
  return text;
}

class BlockComparisonViewTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // The table is static, so it is built once and outlives each test's fixture.
    static const std::vector<PlatformStringEntry> table(kTextCompareStrings.begin(), kTextCompareStrings.end());
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_source.Add(1, Lines(20));
    m_source.Add(2, Lines(20, {{11, "eleven v2"}}));
    m_source.Add(3, Lines(20, {{11, "eleven v2"}, {1, "one v3"}}));
    m_source.Add(4, Lines(20, {{11, "eleven v2"}, {1, "one v3"}, {10, "ten v4"}, {12, "twelve v4"}}));
    CBlockVersionSource::CDetails details;
    details.userName = "Alice Smith";
    // The comment mixes both kinds of line break on purpose: the panel test expects them drawn as
    // single spaces, "a b c".
    details.comment = "a\r\nb\nc";
    details.checkInTime = 133000000000000000ULL;
    m_source.SetDetails(2, details);
    m_source.SetDetails(4, details);
  }

  // The window over the walk of lines first..last from version 1 to 4.
  CConnectedBlockView& Open(bool contribution, int32_t first = 10, int32_t last = 12) {
    // The source, file name, version range and selection are set before Compare, which works from
    // them. The window then gets the compared manager before OnInitDialog, because it opens on one
    // of the manager's entries.
    m_manager = std::make_unique<CBlockComparisonManager>();
    m_manager->m_pSource = &m_source;
    m_manager->SetFileName("block.txt");
    m_manager->m_nFirstVersion = 1;
    m_manager->m_nLastVersion = 4;
    m_manager->m_nSelFirstLine = first;
    m_manager->m_nSelLastLine = last;
    EXPECT_TRUE(m_manager->Compare());
    m_window = std::make_unique<CConnectedBlockView>(m_frame.get());
    m_window->m_pOwner = m_frame.get();
    m_window->m_pManager = m_manager.get();
    m_window->m_pSource = &m_source;
    m_window->m_bContributionMode = contribution;
    EXPECT_TRUE(m_window->OnInitDialog());
    m_window->resize(700, 500);
    m_window->show();
    // Lets the show and resize take effect before a test reads positions or sends input.
    QApplication::processEvents();
    return *m_window;
  }
  // Asks the command target for the state, the same object through which the tests execute
  // commands.
  bool Enabled(int id) { return m_window->GetCommandTarget()->StateOf(id).enabled; }
  static void Press(QWidget& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // sendEvent delivers the key straight to the window and returns after it was handled, so a
    // test can check the outcome on the next line, whichever widget has the focus.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&window, &event);
  }

  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CMemoryVersionSource m_source;
  std::unique_ptr<CBlockComparisonManager> m_manager;
  // Declared last and so destroyed first: the window holds plain pointers to the frame, the source
  // and the manager above.
  std::unique_ptr<CConnectedBlockView> m_window;
};

TEST_F(BlockComparisonViewTest, ModesOpenOnTheirEntryAndStepThroughTheVersions) {
  using View = CBlockComparisonView;
  auto& window = Open(false);
  ASSERT_EQ(m_manager->GetEntryCount(), 3);
  EXPECT_EQ(window.GetCurrentIndex(), 0);
  EXPECT_EQ(window.windowTitle(), "Block Comparison View for block.txt");
  struct Step {
    const char* name;
    int key;
    int32_t index;
    bool back;
    bool forward;
    bool toggles;
  };
  // The first entry: nothing to go back to, nothing to toggle.
  EXPECT_FALSE(Enabled(View::kCommandFirst));
  EXPECT_FALSE(Enabled(View::kCommandPrevious));
  EXPECT_TRUE(Enabled(View::kCommandNext));
  EXPECT_FALSE(Enabled(View::kCommandChangesOnly));
  EXPECT_FALSE(Enabled(View::kCommandDetail));
  // Each step starts where the one before it ended: from index 0, F8 goes to 1 and 2, a further F8
  // stays at 2, and F7 returns to 1. Going back is possible from index 1 on, going forward up to
  // index 1.
  const Step steps[] = {
      {"F8", Qt::Key_F8, 1, true, true, true},
      {"F8 again", Qt::Key_F8, 2, true, false, true},
      {"F8 at the last", Qt::Key_F8, 2, true, false, true},
      {"F7", Qt::Key_F7, 1, true, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Press(window, step.key);
    EXPECT_EQ(window.GetCurrentIndex(), step.index);
    EXPECT_EQ(Enabled(View::kCommandFirst), step.back);
    EXPECT_EQ(Enabled(View::kCommandPrevious), step.back);
    EXPECT_EQ(Enabled(View::kCommandNext), step.forward);
    EXPECT_EQ(Enabled(View::kCommandLast), step.forward);
    EXPECT_EQ(Enabled(View::kCommandChangesOnly), step.toggles);
  }
  // The steps above ended on index 1, where changes-only can be switched on; the first entry does
  // not offer it.
  Press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(window.windowTitle(), "Block Comparison View for block.txt (Changes Only Shown)");
  // Back on the first entry changes-only is off again.
  EXPECT_TRUE(window.GetCommandTarget()->Execute(View::kCommandFirst));
  EXPECT_FALSE(window.TextView().GetChangesOnly());
  EXPECT_EQ(window.windowTitle(), "Block Comparison View for block.txt");
  (void)window.GetCommandTarget()->Execute(View::kCommandLast);
  QApplication::processEvents();
  (void)SaveScreenshot(window, "block-versions");

  // Open replaces m_window, so the earlier window reference must not be used from here on. In
  // contribution mode the window starts on the last entry, index 2, and not on index 0.
  auto& contribution = Open(true);
  EXPECT_EQ(contribution.GetCurrentIndex(), 2);
  EXPECT_EQ(contribution.windowTitle(), "Contribution View for block.txt");
  EXPECT_NE(contribution.InfoPanel().FindGroup(8039), nullptr);
  (void)SaveScreenshot(contribution, "contribution-view");
}

TEST_F(BlockComparisonViewTest, CtrlClickMagnifiesARowUntilTheNextAction) {
  auto& window = Open(true);
  CFileViewControl& pane = window.TextView();
  (void)pane.grab();
  // The control key turns the click into a magnification. The point is the centre of row 0, taken
  // after the pane has been rendered once by grab.
  QTest::mouseClick(&pane, Qt::LeftButton, Qt::ControlModifier, pane.GetRowRect(0).ToQRect().center());
  EXPECT_TRUE(window.Magnifier().IsShown());
  EXPECT_EQ(window.windowTitle(), "Contribution View for block.txt (Magnification View)");
  // An ordinary key ends the magnification, and the title loses its suffix with it.
  Press(window, Qt::Key_Down);
  EXPECT_FALSE(window.Magnifier().IsShown());
  EXPECT_EQ(window.windowTitle(), "Contribution View for block.txt");
  // Find runs the shared dialog over the pane.
  TestGuiEnvironment().ExpectDialog("4049", [](QDialog& dialog) { dialog.reject(); });
  // The expected dialog is announced before the key is sent, because the dialog is answered while
  // the key press is being handled.
  Press(window, Qt::Key_F, Qt::ControlModifier);
}

TEST_F(BlockComparisonViewTest, InformationPanelShowsTheVersion) {
  auto& window = Open(true);
  EXPECT_EQ(window.InfoPanel().height(), CBlockComparisonView::kPanelHeight);
  (void)window.InfoPanel().grab();
  // The labels are read after the panel was rendered by grab, as they record what was drawn.
  const std::vector<CBlockComparisonView::LabelDrawn>& drawn = window.DrawnLabels();
  ASSERT_EQ(drawn.size(), 5U);
  CViewHeaderPanelGroup* group = window.InfoPanel().FindGroup(8039);
  ASSERT_NE(group, nullptr);
  const CPixelRect rect = group->GetRect();
  // The ids are in drawing order from top to bottom, not in numeric order.
  const int ids[] = {8037, 8033, 8036, 8034, 8035};
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].stringId, ids[i]);
    // Labels start 5 pixels below the group's top and are 15 apart, so the fifth one is at top +
    // 65. Names start 12 pixels from the left edge and values 97.
    EXPECT_EQ(drawn[i].y, rect.top + 5 + 15 * static_cast<int>(i));
    EXPECT_EQ(drawn[i].x, rect.left + 12);
    EXPECT_EQ(drawn[i].valueX, rect.left + 97);
  }
  // The panel describes version 4, the last entry, whose details were set in SetUp. The time is
  // only checked for being present, not for its exact text.
  EXPECT_EQ(drawn[0].text, "4");
  EXPECT_FALSE(drawn[1].text.isEmpty());
  EXPECT_EQ(drawn[2].text, "Alice Smith");
  EXPECT_EQ(drawn[3].text, "a b c");
  EXPECT_EQ(drawn[4].text, "2");
}

TEST_F(BlockComparisonViewTest, LargeEntriesScrollInStepsAndTheThumbMapsBack) {
  // Every 20th line changed: each changed row with its two neighbours on
  // either side stays shown in changes-only mode.
  std::map<int, std::string> changed;
  // Changes fall on rows 10, 30, 50 and so on up to 199990. Their shown ranges, such as 8 to 12
  // and 28 to 32, never touch, which gives 10,000 separate blocks.
  for (int i = 0; i < 200000; i += 20) changed[i + 10] = "changed " + std::to_string(i);
  m_source.Add(1, Lines(200000));
  m_source.Add(2, Lines(200000, changed));
  m_manager = std::make_unique<CBlockComparisonManager>();
  m_manager->m_pSource = &m_source;
  m_manager->SetFileName("large.txt");
  m_manager->m_nFirstVersion = 1;
  m_manager->m_nLastVersion = 2;
  m_manager->m_nSelFirstLine = 0;
  // Selected lines count from 0, so 0 to 199999 covers the whole text.
  m_manager->m_nSelLastLine = 199999;
  m_manager->m_bWholeText = 1;
  ASSERT_TRUE(m_manager->Compare());
  ASSERT_EQ(m_manager->GetEntryCount(), 2);
  m_window = std::make_unique<CConnectedBlockView>(m_frame.get());
  m_window->m_pOwner = m_frame.get();
  m_window->m_pManager = m_manager.get();
  m_window->m_pSource = &m_source;
  m_window->m_bContributionMode = true;
  ASSERT_TRUE(m_window->OnInitDialog());
  m_window->resize(700, 500);
  m_window->show();
  QApplication::processEvents();
  // 200,000 rows: 200000 / 30000 + 1 rows a unit.
  EXPECT_EQ(m_window->GetScrollScale(), 7);
  // Hiding unchanged rows changes the scale: 50,000 shown rows give 50000 / 30000 + 1 = 2 in whole
  // numbers.
  m_window->ToggleChangesOnly();
  // 10,000 changes of 5 shown rows each.
  EXPECT_EQ(m_window->GetScrollScale(), 2);
  for (const int32_t row : {0, 12345, 30000, 39999}) {
    SCOPED_TRACE(row);
    // The loop value is a position among the shown rows and is mapped to a row first. All four
    // positions are below the 50,000 that remain.
    m_window->ScrollToRow(m_window->GetCurrentEntry()->m_display.GetRowAtPosition(row), true);
    const int32_t top = m_window->TextView().GetTopRow();
    // Regression: the thumb was the top row scaled before it was mapped.
    m_window->VerticalScrollBar().setSliderPosition(m_window->VerticalScrollBar().value());
    // Puts the thumb where it already is and reports a drag, so the pane should stay near its old
    // top row. A unit stands for two rows, so an exact return cannot be expected.
    m_window->OnVerticalScroll(QAbstractSlider::SliderMove);
    EXPECT_LE(std::abs(m_window->TextView().GetTopRow() - top), 5);
  }
}

TEST_F(BlockComparisonViewTest, DraggingBelowThePaneKeepsScrollingUntilTheRelease) {
  // Versions 5 and 6 are new numbers, so the fixture's own four versions stay as they are. The 300
  // lines leave plenty of rows to scroll through.
  m_source.Add(5, Lines(300, {{150, "moved on"}}));
  m_source.Add(6, Lines(300, {{150, "moved on"}, {151, "again"}}));
  m_manager = std::make_unique<CBlockComparisonManager>();
  m_manager->m_pSource = &m_source;
  m_manager->SetFileName("drag.txt");
  m_manager->m_nFirstVersion = 5;
  m_manager->m_nLastVersion = 6;
  m_manager->m_nSelFirstLine = 0;
  m_manager->m_nSelLastLine = 299;
  ASSERT_TRUE(m_manager->Compare());
  m_window = std::make_unique<CConnectedBlockView>(m_frame.get());
  m_window->m_pOwner = m_frame.get();
  m_window->m_pManager = m_manager.get();
  m_window->m_pSource = &m_source;
  ASSERT_TRUE(m_window->OnInitDialog());
  m_window->resize(700, 500);
  m_window->show();
  QApplication::processEvents();
  CFileViewControl& pane = m_window->TextView();
  (void)pane.grab();
  // The press lands in the text of row 0, 8 pixels right of the gutter and 2 below the row's top
  // edge.
  const QPoint start = pane.GetRowRect(0).ToQRect().topLeft() + QPoint(pane.GetGutterWidth() + 8, 2);
  QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, start);
  // The point lies 30 pixels under the pane's bottom edge, with the button still held.
  const QPoint below(start.x(), pane.height() + 30);
  SendMouseMove(pane, below, Qt::LeftButton);
  EXPECT_TRUE(m_window->IsAutoScrolling());
  const int32_t first = pane.GetTopRow();
  // The move alone has already scrolled, before the clock has advanced at all.
  EXPECT_GT(first, 0);
  // The cursor rests: the timer goes on scrolling.
  for (int i = 0; i < 3; ++i) {
    (void)pane.grab();
    // The test moves the clock by one timer interval at a time, so nothing depends on real
    // waiting.
    TestGuiEnvironment().ManualClock().Advance(CBlockComparisonView::kAutoScrollMs);
  }
  const int32_t later = pane.GetTopRow();
  EXPECT_GT(later, first);
  QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, below);
  EXPECT_FALSE(m_window->IsAutoScrolling());
  // Ten more intervals must change nothing, which shows that the release stopped the timer and did
  // not just pause the view.
  TestGuiEnvironment().ManualClock().Advance(10 * CBlockComparisonView::kAutoScrollMs);
  EXPECT_EQ(pane.GetTopRow(), later);
  int32_t r0 = -1, c0 = -1, r1 = -1, c1 = -1;
  ASSERT_TRUE(pane.GetSelection(&r0, &c0, &r1, &c1));
  EXPECT_EQ(r0, 0);
  // The selection kept its start at row 0 while its end followed the scrolling beyond the top
  // visible row.
  EXPECT_GT(r1, later);
}

}  // namespace
