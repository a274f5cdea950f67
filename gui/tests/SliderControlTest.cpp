/*
 * Checks the slider's mapping between values and pixels, its mouse handling and its painting. A
 * press or drag turns the cursor's x into a position, which the counting subclass records through
 * OnPositionChanged; painting uses the reverse mapping to place thumb and ticks. The track length
 * depends on the thumb width, so the fixture sets geometry and thumb images before a test asks for
 * coordinates.
 */
#include "gui/SliderControl.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

const QColor kNormalThumb(0, 128, 0);
const QColor kHotThumb(200, 0, 200);
const QColor kAccent(76, 158, 220);
const QColor kHotAccent(180, 250, 252);

// The strip holds two 10-px pictures side by side, the resting thumb on the left and the hovered
// one on the right. Their plain colours let a single pixel tell which was drawn.
CImageStrip ThumbImages() {
  QImage strip(20, 10, QImage::Format_ARGB32);
  strip.fill(kNormalThumb);
  for (int y = 0; y < 10; ++y) {
    for (int x = 10; x < 20; ++x) {
      strip.setPixelColor(x, y, kHotThumb);
    }
  }
  return CImageStrip(strip, 10);
}

class CCountingSlider : public CSliderControl {
 public:
  void OnPositionChanged(int position) override { changes.push_back(position); }
  std::vector<int> changes;
};

// A slider 110 px wide (track length 100) in a parent, with 10-px thumbs.
class SliderControlTest : public testing::Test {
 protected:
  void SetUp() override {
    m_parent.resize(200, 100);
    ASSERT_TRUE(m_slider.Create(&m_parent, 5));
    // 110 px less one thumb width leaves a track of 100, running from x 5 to 105, half a thumb in
    // from both ends.
    m_slider.setGeometry(0, 0, 110, 30);
    ASSERT_TRUE(m_slider.SetThumbImages(ThumbImages(), 10));
  }
  // Press and release at one point, so that no drag is left open for the next press.
  void PressAt(int x) {
    QTest::mousePress(&m_slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, m_slider.TrackCentreY()));
    QTest::mouseRelease(&m_slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, m_slider.TrackCentreY()));
  }

  QWidget m_parent;
  CCountingSlider m_slider;
};

TEST_F(SliderControlTest, RangeAndPositionAreChecked) {
  EXPECT_FALSE(m_slider.SetRange(5, 5));
  EXPECT_FALSE(m_slider.SetRange(-1, 10));
  // The refused ranges, one empty and one starting below 0, must leave the former range of 1 to
  // 100 in place.
  EXPECT_EQ(m_slider.Minimum(), 1);
  EXPECT_EQ(m_slider.Maximum(), 100);
  EXPECT_FALSE(m_slider.SetSliderPosition(101));
  EXPECT_FALSE(m_slider.SetSliderPosition(0));
  EXPECT_TRUE(m_slider.SetSliderPosition(100));
  EXPECT_EQ(m_slider.Position(), 100);
}

// With a minimum above 0 the thumb stayed off the track's ends.
TEST_F(SliderControlTest, PositionsMapFromTheMinimum) {
  EXPECT_EQ(m_slider.TrackLength(), 100);
  EXPECT_EQ(m_slider.ValueToX(1), 5);
  EXPECT_EQ(m_slider.ValueToX(100), 105);
  // A value outside the range maps to 0, which lies left of the track's start at 5 and so can't be
  // mistaken for a real place.
  EXPECT_EQ(m_slider.ValueToX(101), 0);
  struct Case {
    int x;
    int value;
  };
  // The position is the minimum plus the offset times the span over the track length, rounded
  // down. x 55 gives 1 + 50 * 99 / 100 = 50, and x 6 gives 1 + 99 / 100 = 1.
  for (const Case& c : {Case{6, 1}, Case{105, 100}, Case{55, 50}}) {
    SCOPED_TRACE(c.x);
    m_slider.changes.clear();
    PressAt(c.x);
    EXPECT_EQ(m_slider.Position(), c.value);
    // One press gives exactly one notification; the release adds none.
    EXPECT_EQ(m_slider.changes, std::vector<int>{c.value});
  }
  // Left of the track a press sets nothing.
  m_slider.changes.clear();
  PressAt(2);
  EXPECT_EQ(m_slider.Position(), 50);
  EXPECT_TRUE(m_slider.changes.empty());
  ASSERT_TRUE(m_slider.SetRange(0, 10));
  // The same x with the range 0 to 10 gives 50 * 10 / 100 = 5.
  PressAt(55);
  EXPECT_EQ(m_slider.Position(), 5);
}

TEST_F(SliderControlTest, DragFollowsTheCursor) {
  QTest::mousePress(&m_slider, Qt::LeftButton, Qt::NoModifier, QPoint(5, m_slider.TrackCentreY()));
  // Row 0 is off the track's centre line; during a drag x alone counts. The offset 80 - 5 = 75
  // gives 1 + 74 = 75.
  SendMouseMove(m_slider, QPoint(80, 0), Qt::LeftButton);
  EXPECT_EQ(m_slider.Position(), 1 + 75 * 99 / 100);
  // Past the right end a drag holds the maximum, unlike a press left of the track, which is
  // ignored.
  SendMouseMove(m_slider, QPoint(300, 0), Qt::LeftButton);
  EXPECT_EQ(m_slider.Position(), 100);
  QTest::mouseRelease(&m_slider, Qt::LeftButton, Qt::NoModifier, QPoint(300, 0));
  // The button is up, so the position has to stay.
  SendMouseMove(m_slider, QPoint(20, 0));
  EXPECT_EQ(m_slider.Position(), 100);
}

TEST_F(SliderControlTest, WithoutThumbImagesNoThumbIsDrawn) {
  CSliderControl bare;
  ASSERT_TRUE(bare.Create(&m_parent, 6));
  bare.setGeometry(0, 40, 110, 30);
  EXPECT_FALSE(bare.LoadThumbImages(0, 10));
  EXPECT_FALSE(bare.LoadThumbImages(424242, 10));
  // Without a thumb width there is no track length either, so painting must manage with 0.
  EXPECT_EQ(bare.TrackLength(), 0);
  const QImage image = GrabImage(bare);
  EXPECT_TRUE(bare.ThumbRect().IsEmpty());
  for (int x = 5; x < 105; ++x) {
    ASSERT_NE(image.pixelColor(x, bare.TrackCentreY()), kNormalThumb) << x;
  }
}

TEST_F(SliderControlTest, TrackCapsTicksAndThumbHaveTheirColours) {
  // Parks the cursor inside the parent but off the 110 x 30 slider, so the first picture is taken
  // in the resting state.
  TestGuiEnvironment().TestCursor().MoveTo(m_parent.mapToGlobal(QPoint(190, 90)));
  ASSERT_TRUE(m_slider.SetSliderPosition(50));
  const int y0 = m_slider.TrackCentreY();
  const QImage rest = GrabImage(m_slider);
  // A tick lies at a tenth of the range: 1 + 99 * 10 / 100 = 10, turned into x by the slider's own
  // mapping.
  const int tick = m_slider.ValueToX(1 + 99 * 10 / 100);
  // Column 60 is just right of the thumb, whose middle is near 54 at position 50, so these rows
  // show the bare track.
  EXPECT_TRUE(ExpectPixels(rest, {{60, y0 - 2, QColor(164, 162, 164)},
                                  {60, y0 - 1, QColor(148, 150, 148)},
                                  {60, y0 + 1, QColor(100, 98, 100)},
                                  {60, y0 + 2, QColor(68, 70, 68)},
                                  {0, y0 - 2, QColor(4, 46, 116)},
                                  {2, y0, kAccent},
                                  {107, y0, kAccent},
                                  {tick - 2, y0 - 12, QColor(4, 46, 116)},
                                  {tick, y0 - 10, kAccent},
                                  {m_slider.ValueToX(50), y0, kNormalThumb}}));
  SaveScreenshot(m_slider, QStringLiteral("slider-rest"));

  EXPECT_FALSE(m_slider.ContainsScreenPoint(m_parent.mapToGlobal(QPoint(190, 90))));
  // Moving onto the thumb must recolour caps, ticks and thumb together, though the cursor touches
  // just the thumb.
  SendMouseMove(m_slider, QPoint(m_slider.ValueToX(50), y0));
  EXPECT_TRUE(m_slider.ContainsScreenPoint(m_slider.mapToGlobal(QPoint(m_slider.ValueToX(50), y0))));
  const QImage hovered = GrabImage(m_slider);
  EXPECT_TRUE(ExpectPixels(hovered, {{2, y0, kHotAccent},
                                     {107, y0, kHotAccent},
                                     {tick, y0 - 10, kHotAccent},
                                     {m_slider.ValueToX(50), y0, kHotThumb}}));
  SaveScreenshot(m_slider, QStringLiteral("slider-hovered"));
}

}  // namespace
