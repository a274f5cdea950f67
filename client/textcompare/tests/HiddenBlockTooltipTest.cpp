/*
 * Checks when the hover tip of a hidden block appears, what it says and what takes it away, on a
 * simulated clock and cursor. Show has to run first, because RestOnBlockOf reads the block and its
 * rectangle from the model that Show built. Tick then moves time on by one sampling period, and
 * the tests read the tip and the hovered block between ticks.
 */
#include "client/textcompare/HiddenBlockTooltipManager.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <string>

#include "TextPaneTestHost.h"
#include "client/textcompare/TextCompareStrings.h"
#include "platform/StringTable.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// n lines with the lines at changed different in the second text.
std::string Lines(int32_t n, const std::vector<int32_t>& changed, const char* word) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    bool isChanged = false;
    for (int32_t c : changed) isChanged = isChanged || c == i;
    text += (isChanged ? std::string(word) : std::string("line")) + " " + std::to_string(i) + "\n";
  }
  return text;
}

class HiddenBlockTooltipTest : public testing::Test {
 protected:
  void SetUp() override { PlatformRegisterStringTable(nullptr, kTextCompareStrings); }
  void TearDown() override { PlatformUnregisterStringTable(nullptr); }

  // Changes at the given lines of a 30-line text, changes-only on, the
  // left pane painted.
  void Show(const std::vector<int32_t>& changed) {
    // A failed ASSERT returns from this helper only, so the calling test still goes on.
    ASSERT_TRUE(m_host.Build(Lines(30, changed, "old"), Lines(30, changed, "new")));
    m_host.SetChangesOnly(true);
    Tips().Tip().SetFading(false);
    (void)GrabImage(m_host.Left());
    // The tick due since the pane started, with the cursor elsewhere.
    TestGuiEnvironment().Advance(0);
  }
  // Puts the cursor on the marker of the hidden block holding row.
  void RestOnBlockOf(int32_t row) {
    // The row is zero-based and must lie in a hidden block, as the result is dereferenced
    // unchecked.
    const CFileDisplayRect& r = m_host.Model().GetHiddenBlockOfRow(row)->m_rect;
    ASSERT_GT(r.m_bottom, r.m_top) << "the block has a marker";
    TestGuiEnvironment().TestCursor().MoveTo(m_host.Left().mapToGlobal(QPoint(r.m_left + 30, r.m_top + 6)));
  }
  void Tick() { TestGuiEnvironment().Advance(CHiddenBlockTooltipManager::kPeriodMs); }
  [[nodiscard]] CHiddenBlockTooltipManager& Tips() { return m_host.Left().HiddenBlockTooltips(); }
  [[nodiscard]] bool TipShown() { return Tips().Tip().IsShown() && Tips().Tip().isVisible(); }
  [[nodiscard]] QString TipText() {
    const auto& lines = Tips().Tip().Lines();
    return lines.empty() ? QString() : lines.front();
  }

  CTextPaneTestHost m_host;
};

TEST_F(HiddenBlockTooltipTest, TheTipShowsAtTheThirdTickAfterTheOneThatFirstSeesTheMarker) {
  // Two unchanged rows stay visible beside each change, so rows 3 to 7 are hidden between rows 0
  // and 10, and the one-based tip reads 4 - 8.
  Show({0, 10});
  RestOnBlockOf(3);
  Tick();
  ASSERT_NE(Tips().HoveredBlock(), nullptr) << "this tick starts the rest";
  Tick();
  Tick();
  EXPECT_FALSE(TipShown()) << "1000 ms is not enough";
  Tick();
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(TipText(), QString("Unchanged Lines 4 - 8"));
  // The pane with the tip over it, as the user sees them.
  QPixmap picture = m_host.grab();
  {
    QPainter painter(&picture);
    // The tip's position is on the screen, so subtracting the host's screen origin gives the place
    // to paint it in the host's picture.
    painter.drawPixmap(Tips().Tip().pos() - m_host.mapToGlobal(QPoint(0, 0)), Tips().Tip().grab());
  }
  QLabel view;
  view.setPixmap(picture);
  view.resize(picture.size());
  SaveScreenshot(view, "hidden-block-tip");
}

TEST_F(HiddenBlockTooltipTest, AOneLineBlockNamesItsLine) {
  // Rows 1, 2, 4 and 5 stay visible around the changes, which leaves row 3 as the whole block and
  // selects the singular text.
  Show({0, 6});
  ASSERT_EQ(m_host.Model().GetHiddenBlockOfRow(3)->m_lastRow, 3);
  RestOnBlockOf(3);
  for (int i = 0; i < 4; ++i) Tick();
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(TipText(), QString("Unchanged Line 4"));
}

TEST_F(HiddenBlockTooltipTest, AnotherMarkerHidesTheTipAndNeedsItsOwnRest) {
  Show({0, 10, 20});
  RestOnBlockOf(3);
  for (int i = 0; i < 4; ++i) Tick();
  ASSERT_TRUE(TipShown());
  RestOnBlockOf(13);
  Tick();
  EXPECT_FALSE(TipShown());
  // The first tick on the new marker only drops the old block; the second takes up the new one, so
  // this tip needs five ticks instead of four.
  EXPECT_EQ(Tips().HoveredBlock(), nullptr);
  Tick();
  ASSERT_EQ(Tips().HoveredBlock(), m_host.Model().GetHiddenBlockOfRow(13));
  Tick();
  Tick();
  EXPECT_FALSE(TipShown());
  Tick();
  ASSERT_TRUE(TipShown());
  EXPECT_EQ(TipText(), QString("Unchanged Lines 14 - 18"));
}

TEST_F(HiddenBlockTooltipTest, NothingShowsOutsideChangesOnlyForAnInactivePaneOrDisconnected) {
  struct Case {
    const char* name;
    bool changesOnly;
    bool leftActive;
    bool connected;
  };
  const Case cases[] = {
      {"all changes shown", false, true, true},
      {"the other pane is active", true, false, true},
      {"disconnected", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show({0, 10});
    RestOnBlockOf(3);
    // Set after the cursor is placed, since the marker is looked up while changes-only is on.
    m_host.SetChangesOnly(c.changesOnly);
    m_host.active = c.leftActive ? &m_host.Left() : &m_host.Right();
    m_host.connected = c.connected;
    // Six ticks exceed the four that would show a tip, so its absence comes from the case's
    // condition.
    for (int i = 0; i < 6; ++i) Tick();
    EXPECT_FALSE(TipShown());
    // The host is shared by the cases, and Show resets the changes-only mode but not these two
    // fields.
    m_host.connected = true;
    m_host.active = &m_host.Left();
  }
}

TEST_F(HiddenBlockTooltipTest, SwitchingTheTipsOffHidesTheTipAndStopsSampling) {
  Show({0, 10});
  RestOnBlockOf(3);
  for (int i = 0; i < 4; ++i) Tick();
  ASSERT_TRUE(TipShown());
  m_host.Left().EnableTooltips(false);
  // No tick runs in between, so the switch itself must hide the tip.
  EXPECT_FALSE(Tips().Tip().IsShown());
  EXPECT_FALSE(Tips().IsSampling());
  EXPECT_EQ(Tips().HoveredBlock(), nullptr);
  m_host.Left().EnableTooltips(true);
  EXPECT_TRUE(Tips().IsSampling());
}

}  // namespace
