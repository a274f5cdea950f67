/*
 * Checks how the timeline turns a list of event times and positions into an axis, ticks and date
 * labels, and how hovering marks one event. Lay feeds the axis, spacing and events in and calls
 * Build, which makes the strokes and labels; tests then count these by colour, compare their
 * positions or draw them on the image host. Hover works on the positions laid out before and
 * reports the event found to the host as well as keeping it as the marker. Pixels are read only
 * after the host's painter is closed.
 */
#include "client/history/BranchHistoryTimeline.h"

#include <gtest/gtest.h>

#include "BranchHistoryEntityFixture.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"

namespace {

constexpr int kAxisY = 60;
// 2026-03-01 12:34:56 UTC as a FILETIME.
constexpr QVFileTime kDay = 134168384960000000ull;
// A FILETIME counts steps of 100 nanoseconds: 86,400 seconds times 10,000,000.
constexpr QVFileTime kOneDay = 864000000000ull;

// A timeline on a 400 x 100 image with count events a spacing apart.
class BranchHistoryTimelineTest : public ::testing::Test {
 protected:
  BranchHistoryTimelineTest() : m_host(400, 100), m_timeline(&m_host) {}

  void Lay(int count, double spacing, int xStart = 20, int xEnd = 380) {
    m_timeline.SetAxis(kAxisY, xStart, xEnd);
    m_timeline.SetSpacing(spacing);
    m_timeline.SetFirstLabelX(xStart + 10);
    // The count comes before the times and positions, as an index outside it is refused, and Build
    // comes last because it works from all of them.
    m_timeline.SetEventCount(count);
    for (int i = 0; i < count; ++i) {
      m_timeline.SetEventTime(i, kDay + static_cast<QVFileTime>(i) * kOneDay);
      // Positions are cut to whole pixels: with a spacing of 11.6 the second event, at 41.6, lands
      // on 41.
      m_timeline.SetEventX(i, static_cast<int>(xStart + 10 + i * spacing));
    }
    m_timeline.Build();
  }

  [[nodiscard]] size_t CountStrokes(uint32_t color) const {
    size_t n = 0;
    for (const auto& stroke : m_timeline.GetStrokes()) {
      n += stroke->GetColor() == color ? 1 : 0;
    }
    return n;
  }

  CImageEntityHost m_host;
  CBranchHistoryTimeline m_timeline;
};

TEST_F(BranchHistoryTimelineTest, WithoutEventsOnlyTheAxisAndItsCaps) {
  Lay(0, 40);
  ASSERT_EQ(m_timeline.GetStrokes().size(), 3u);
  for (const auto& stroke : m_timeline.GetStrokes()) {
    EXPECT_EQ(stroke->GetColor(), CBranchHistoryTimeline::kAxisColor);
    EXPECT_EQ(stroke->GetWidth(), 3);
    EXPECT_FALSE(stroke->HasShadow());
  }
  EXPECT_TRUE(m_timeline.GetLabels().empty());
  // Draw gives false when there are no events, although the axis and its caps are painted, as the
  // pixels below show.
  EXPECT_FALSE(m_timeline.Draw());
  const QColor axis = Qc(CBranchHistoryTimeline::kAxisColor);
  // The caps run from 10 above the axis to 10 below with the end left out, so 9 below is the last
  // painted row.
  EXPECT_TRUE(ExpectPixels(m_host.End(), {{100, kAxisY, axis},
                                          {100, kAxisY - 1, Qc(CBranchHistoryEntityBase::AdjustColor(
                                                                CBranchHistoryTimeline::kAxisColor, 30))},
                                          {20, kAxisY - 10, axis},
                                          {380, kAxisY + 9, axis},
                                          {380, kAxisY + 10, kWhite}}));
}

TEST_F(BranchHistoryTimelineTest, OneEventHasItsTickAndItsDateCentredUnderIt) {
  Lay(1, 40);
  EXPECT_EQ(CountStrokes(CBranchHistoryTimeline::kTickColor), 1u);
  ASSERT_EQ(m_timeline.GetLabels().size(), 1u);
  const CBranchHistoryEntityText& label = *m_timeline.GetLabels()[0];
  EXPECT_EQ(label.GetText(), ToQString(FormatFileTimeText(kDay, false, false)));
  EXPECT_EQ(label.GetY(), kAxisY + 15);
  // The event sits at 20 + 10 = 30, and half the text's width is taken off to centre the date
  // there.
  EXPECT_EQ(label.GetX(), 30 - label.MeasureWidth(label.GetText()) / 2);
  EXPECT_TRUE(m_timeline.Draw());
  EXPECT_TRUE(ExpectPixels(m_host.End(), {{30, kAxisY - 5, Qc(CBranchHistoryTimeline::kTickColor)},
                                          {29, kAxisY + 4, Qc(CBranchHistoryTimeline::kTickColor)},
                                          {30, kAxisY + 5, kWhite}}));
}

TEST_F(BranchHistoryTimelineTest, MinorTicksNeedAQuarterSpacingOfThreePixels) {
  struct Case {
    double spacing;
    size_t minor;
  };
  // A quarter of 12.0 is exactly 3 pixels, giving three minor ticks in each of the two gaps
  // between three events. A quarter of 11.6 is 2.9, so there are none; that 0 also shows that
  // Build drops the strokes of the earlier layout.
  for (const Case& c : {Case{12.0, 6}, Case{11.6, 0}}) {
    SCOPED_TRACE(c.spacing);
    Lay(3, c.spacing);
    EXPECT_EQ(CountStrokes(CBranchHistoryTimeline::kMinorTickColor), c.minor);
  }
  Lay(2, 12.0);
  std::vector<int> xs;
  for (const auto& stroke : m_timeline.GetStrokes()) {
    if (stroke->GetColor() == CBranchHistoryTimeline::kMinorTickColor) {
      xs.push_back(stroke->GetStart().GetX());
      EXPECT_EQ(stroke->GetStart().GetY(), kAxisY - 3);
      EXPECT_EQ(stroke->GetEnd().GetY(), kAxisY + 3);
    }
  }
  // The events stand at 30 and 42, and the quarters between them are 3 pixels apart.
  EXPECT_EQ(xs, (std::vector<int>{33, 36, 39}));
}

TEST_F(BranchHistoryTimelineTest, LabelsStepByTwiceTheLastWidthAndKeepOffTheLastLabel) {
  Lay(20, 17.0);
  ASSERT_GE(m_timeline.GetLabels().size(), 2u);
  // The first event's label is at index 0 and the last event's at 1; those in between follow from
  // index 2.
  const CBranchHistoryEntityText& last = *m_timeline.GetLabels()[1];
  const int w = last.MeasureWidth(last.GetText());
  // With w = 60, for example, 120 / 17 is about 7.1 and rounds up to a step of 8 events.
  const int step = std::max(1, static_cast<int>(std::ceil(2.0 * w / 17.0)));
  const int lastX = 30 + static_cast<int>(19 * 17.0);
  size_t expected = 2;
  for (int i = step; i < 19; i += step) {
    const int x = static_cast<int>(i * 17.0 + 30);
    // A label is kept only if more than one label width lies between its event and the last
    // label's left edge. With w = 60 that edge is 353 - 30 = 323: event 8 at 166 leaves 157 and
    // stays, event 16 at 302 leaves 21 and is dropped.
    if ((lastX - w / 2) - x > w) {
      ++expected;
    }
  }
  EXPECT_EQ(m_timeline.GetLabels().size(), expected);
  for (size_t i = 2; i < m_timeline.GetLabels().size(); ++i) {
    const CBranchHistoryEntityText& label = *m_timeline.GetLabels()[i];
    EXPECT_LT(label.GetX() + label.MeasureWidth(label.GetText()), last.GetX());
  }
}

TEST_F(BranchHistoryTimelineTest, NoLabelsWithASpacingNotAboveZero) {
  // Regression: a narrow window gave a spacing of 0 or less, and the label step divided by it.
  for (const double spacing : {0.0, -7.5}) {
    SCOPED_TRACE(spacing);
    // The axis ends left of its start, as in a window too narrow for its margins. Axis, caps and
    // one tick per event are still made; only the labels are left out.
    Lay(4, spacing, 200, 150);
    EXPECT_TRUE(m_timeline.GetLabels().empty());
    EXPECT_EQ(CountStrokes(CBranchHistoryTimeline::kAxisColor), 3u);
    EXPECT_EQ(CountStrokes(CBranchHistoryTimeline::kTickColor), 4u);
  }
}

TEST_F(BranchHistoryTimelineTest, HoverSetsAndClearsTheMarker) {
  Lay(3, 60);
  // The events stand at 30, 90 and 150. A pointer 3 pixels from 90 still finds event 1, while 94,
  // 4 pixels off, finds none and clears the marker.
  m_timeline.Hover(93, kAxisY + 8);
  ASSERT_EQ(m_timeline.GetMarkerIndex(), 1);
  EXPECT_EQ(m_host.GetHighlightedEvent(), 1);
  const CBranchHistoryEntityText& text = m_timeline.GetMarkerText();
  // Both flags are true here and false for the axis labels, so the marker's text is formatted
  // differently from the date below the axis.
  EXPECT_EQ(text.GetText(), ToQString(FormatFileTimeText(kDay + kOneDay, true, true)));
  EXPECT_EQ(text.GetColor(), CBranchHistoryTimeline::kMarkerColor);
  EXPECT_EQ(text.GetY(), kAxisY - 28);
  EXPECT_EQ(text.GetX(), 90 - text.MeasureWidth(text.GetText()) / 2);
  EXPECT_EQ(m_timeline.GetMarkerLine().GetStart().GetY(), kAxisY - 10);
  EXPECT_EQ(m_timeline.GetMarkerLine().GetEnd().GetY(), kAxisY + 5);
  EXPECT_TRUE(m_timeline.Draw());
  // Saving closes the painter, so the marker is drawn before this; the hover after it checks state
  // only.
  SaveImage(m_host.End(), QStringLiteral("axis-with-marker"));
  m_timeline.Hover(94, kAxisY);
  EXPECT_EQ(m_timeline.GetMarkerIndex(), -1);
  EXPECT_EQ(m_host.GetHighlightedEvent(), -1);
}

TEST_F(BranchHistoryTimelineTest, EventsAreReplacedOnlyWhenTheirCountChanges) {
  EXPECT_TRUE(m_timeline.SetEventCount(2));
  EXPECT_FALSE(m_timeline.SetEventCount(2));
  // With two events the valid indexes are 0 and 1; 2 and -1 are refused with false.
  EXPECT_FALSE(m_timeline.SetEventTime(2, 5));
  EXPECT_FALSE(m_timeline.SetEventX(-1, 5));
  QVFileTime time = 77;
  m_timeline.GetEventTime(5, &time);
  // For an index out of range the caller's variable is left as it was.
  EXPECT_EQ(time, 77u);
  // A negative count is taken as 0, which differs from 2 and so counts as a change.
  EXPECT_TRUE(m_timeline.SetEventCount(-3));
  EXPECT_EQ(m_timeline.GetEventCount(), 0);
}

}  // namespace
