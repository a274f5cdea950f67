/*
 * Checks the magnifier of the two text compare panes through painted pixels, box geometry and the
 * calls its host records. The fixture builds two texts, paints both panes, has the magnifier show
 * one row and paints again for the tests to examine. Order matters: row positions and gutter
 * widths are read after a paint, and a box after Show. Two tests build a host of their own,
 * because their line breaks depend on the pane width.
 */
#include "client/textcompare/FileMagViewManager.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <string>

#include "TextPaneTestHost.h"
#include "support/gui/GuiTestPixels.h"

namespace {

const QColor kWhite(255, 255, 255);

class FileMagViewTest : public testing::Test {
 protected:
  // Shows row in the magnifier and paints both panes.
  void Magnify(int32_t row) {
    (void)GrabImage(m_host.Left());
    (void)GrabImage(m_host.Right());
    // ASSERT_TRUE returns from this helper alone: if Show fails, the calling test runs on with the
    // images it had before.
    ASSERT_TRUE(m_host.Magnifier().Show(row));
    m_left = GrabImage(m_host.Left());
    m_right = GrabImage(m_host.Right());
  }
  [[nodiscard]] const CPixelRect& LeftBox() { return m_host.Magnifier().FirstDisplay().Box(); }
  [[nodiscard]] int CharWidth() { return QFontMetrics(m_host.Left().NormalFont()).horizontalAdvance(QLatin1Char('x')); }

  CTextPaneTestHost m_host;
  QImage m_left;
  QImage m_right;
};

TEST_F(FileMagViewTest, TheBoxIsFramedAndCastsAShadow) {
  ASSERT_TRUE(m_host.Build("one\ntwo\nthree\n", "one\ntwo\nthree\n"));
  // Painted without the magnifier, as the baseline that shows which pixels the shadow darkened.
  const QImage before = GrabImage(m_host.Left());
  Magnify(1);
  const CPixelRect b = LeftBox();
  ASSERT_FALSE(b.IsEmpty());
  const int x = b.left + 20;
  // right and bottom lie one past the box, hence the - 1 on the last column and row. The colours
  // step from light to dark over the five top rows, and the two corners probed do not have the
  // blue of the frame.
  EXPECT_TRUE(ExpectPixels(m_left, {{b.left, b.top + 12, QColor(0, 0, 255)},
                                    {b.right - 1, b.top + 12, QColor(0, 0, 255)},
                                    {x, b.top, QColor(152, 178, 232)},
                                    {x, b.top + 1, QColor(97, 137, 220)},
                                    {x, b.top + 2, QColor(97, 137, 220)},
                                    {x, b.top + 3, QColor(52, 103, 209)},
                                    {x, b.top + 4, QColor(52, 103, 209)},
                                    {x, b.bottom - 5, QColor(152, 178, 232)},
                                    {x, b.bottom - 4, QColor(97, 137, 220)},
                                    {x, b.bottom - 3, QColor(52, 103, 209)},
                                    {x, b.bottom - 2, QColor(52, 103, 209)},
                                    {x, b.bottom - 1, QColor(0, 0, 255)},
                                    {b.left, b.top, kWhite},
                                    {b.right - 1, b.bottom - 1, QColor(120, 120, 120)}}));
  // The shadow: 4 px right of the box from 10 px below its top, 8 px below
  // it from 10 px right of its left.
  const auto darker = [&](int px, int py) { return m_left.pixelColor(px, py).red() < before.pixelColor(px, py).red(); };
  // The red value is compared with the same pixel of the earlier image, so text or background
  // under the shadow does not matter. Offsets 0 to 3 are the shadow's columns; offset 4, checked
  // after the loop, is the first one clear of it.
  for (int dx = 0; dx < 4; ++dx) {
    SCOPED_TRACE(dx);
    EXPECT_TRUE(darker(b.right + dx, b.top + 10));
    EXPECT_FALSE(darker(b.right + dx, b.top + 9));
  }
  EXPECT_FALSE(darker(b.right + 4, b.top + 20));
  for (int dy = 0; dy < 8; ++dy) {
    SCOPED_TRACE(dy);
    EXPECT_TRUE(darker(b.left + 10, b.bottom + dy));
    EXPECT_FALSE(darker(b.left + 9, b.bottom + dy));
  }
  EXPECT_FALSE(darker(b.left + 20, b.bottom + 8));
}

TEST_F(FileMagViewTest, ARowNearTheBottomOpensItsBoxUpward) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(m_host.Build(text, text));
  (void)GrabImage(m_host.Left());
  // Depends on the paint just above, as it asks for the last row painted.
  const int32_t row = m_host.Left().GetLastPaintedRow() - 1;
  Magnify(row);
  // The 8 px left free are the depth of the shadow below a box, so the shadow still fits into the
  // pane.
  EXPECT_EQ(LeftBox().bottom, m_host.Left().ClientRect().bottom - 8);
  EXPECT_LT(LeftBox().top, m_host.Left().GetRowRect(row).top);
}

TEST_F(FileMagViewTest, ALongRowBreaksIntoLinesWithTheContinuationMark) {
  CTextPaneTestHost wide(640, 300);
  std::string line;
  // The letters repeat after 26, and the row ends at column 299, the last column the segments must
  // reach.
  for (int i = 0; i < 300; ++i) line += static_cast<char>('a' + i % 26);
  std::string after;
  for (int i = 0; i < 12; ++i) after += "int value_" + std::to_string(i) + " = " + std::to_string(i) + "; // after\n";
  ASSERT_TRUE(wide.Build("short\n" + line + "\n" + after, "short\n" + line + "X\n" + after, "a.cpp"));
  QImage image = GrabImage(wide.Left());
  // 80 characters fit beside the gutter.
  const int eighty = QFontMetrics(wide.Left().NormalFont()).horizontalAdvance(QString(80, QLatin1Char('x')));
  // The surplus beyond 80 characters is taken off the left pane. The right pane is then moved up
  // against it and the host set to twice the new width, so both panes wrap at the same column.
  const int extra = wide.Left().TextArea().Width() - wide.Left().GetGutterWidth() - eighty;
  wide.Left().resize(wide.Left().width() - extra, wide.Left().height());
  wide.Right().setGeometry(wide.Left().width(), 0, wide.Left().width(), wide.Left().height());
  wide.resize(2 * wide.Left().width(), wide.height());
  image = GrabImage(wide.Left());
  (void)GrabImage(wide.Right());
  ASSERT_EQ(wide.Left().TextArea().Width() - wide.Left().GetGutterWidth(), eighty);
  ASSERT_TRUE(wide.Magnifier().Show(1));
  image = GrabImage(wide.Left());
  const CFileMagViewDisplay& display = wide.Magnifier().FirstDisplay();
  // 300 characters at 80 to a line fill three lines and leave 60, so at least four segments are
  // needed.
  ASSERT_GE(display.SegmentCount(), 4);
  EXPECT_EQ(display.Segments().front().m_firstColumn, 0);
  EXPECT_EQ(display.Segments().back().m_lastColumn, 299);
  // First and last columns are both inclusive. Each segment therefore starts one past the end of
  // the one before, with no character lost or shown twice.
  for (size_t i = 1; i < display.Segments().size(); ++i) {
    EXPECT_EQ(display.Segments()[i].m_firstColumn, display.Segments()[i - 1].m_lastColumn + 1);
  }
  // Each further line has the mark left of its text.
  const int h = wide.Left().GetRowHeight();
  const CPixelRect& b = display.Box();
  const int textX = wide.Left().ClientRect().left + 6 + wide.Left().GetGutterWidth() + 5;
  // Background colour for the scan below, taken near the right edge of the first text line, whose
  // top is one row height and 5 px below the top of the box.
  const QColor row = image.pixelColor(b.right - 8, b.top + h + 5 + h / 2);
  for (int32_t lineIndex = 0; lineIndex < display.SegmentCount(); ++lineIndex) {
    SCOPED_TRACE(lineIndex);
    const int y = b.top + h + 5 + lineIndex * h;
    bool mark = false;
    for (int py = y; py < y + h; ++py) {
      // Looks at the 16 columns from textX - 35 to textX - 20; a single pixel that differs from
      // the background counts as a mark.
      for (int px = textX - 35; px < textX - 19; ++px) mark = mark || image.pixelColor(px, py) != row;
    }
    // The first line continues nothing, so no mark is demanded of it.
    if (lineIndex == 0) {
      continue;
    }
    EXPECT_TRUE(mark);
  }
  SaveScreenshot(wide, "magnifier");
}

TEST_F(FileMagViewTest, EveryBoxGetsTheLinesOfTheLongestRow) {
  CTextPaneTestHost wide(300, 300);
  const std::string longLine(90, 'q');
  ASSERT_TRUE(wide.Build("a\n" + longLine + "\nb\n", "a\n\nb\n"));
  (void)GrabImage(wide.Left());
  (void)GrabImage(wide.Right());
  ASSERT_TRUE(wide.Magnifier().Show(1));
  // The left row has 90 characters and the right one none. The larger count, 3, becomes the line
  // count for both boxes, so they get the same height although the second has no segment.
  EXPECT_EQ(wide.Magnifier().FirstDisplay().SegmentCount(), 3);
  EXPECT_EQ(wide.Magnifier().SecondDisplay().SegmentCount(), 0);
  EXPECT_EQ(wide.Magnifier().LineCount(), 3);
  const int h = wide.Left().GetRowHeight();
  EXPECT_EQ(wide.Magnifier().FirstDisplay().Box().Height(), 5 * h + 3 + 7);
  EXPECT_EQ(wide.Magnifier().SecondDisplay().Box().Height(), 5 * h + 3 + 7);
  // Hide tells whether there was a view to hide, so a second call returns false.
  EXPECT_TRUE(wide.Magnifier().Hide());
  EXPECT_FALSE(wide.Magnifier().Hide());
}

TEST_F(FileMagViewTest, AClickOnAPlaceholderSelectsTheMissingCharactersInTheirPane) {
  ASSERT_TRUE(m_host.Build("keep abdef\n", "keep abXYZdef\n"));
  Magnify(0);
  CFileDisplayEntry* entry = m_host.Left().GetEntry(0);
  ASSERT_FALSE(entry->GetPlaceholders().empty());
  const CFileDisplayPlaceholderEntry& placeholder = entry->GetPlaceholders().front();
  const CFileDisplayRect& r = placeholder.m_rect;
  ASSERT_TRUE(LeftBox().Contains(r.m_left, r.m_top)) << "the placeholder is drawn in the box";
  m_host.Magnifier().OnClick(m_host.Left().mapToGlobal(QPoint(r.m_left + 2, r.m_top + 2)));
  ASSERT_EQ(m_host.activated, std::vector<int32_t>{placeholder.m_contribution});
  const int32_t other = placeholder.m_otherPosition;
  ASSERT_EQ(m_host.selected.size(), 1U);
  // Both positions are inclusive, hence the + 1. XYZ stands at columns 7 to 9 of the right row,
  // and a span from 7 to 9 has length 3.
  EXPECT_EQ(m_host.selected[0], (CTextPaneTestHost::Selected{0, other, placeholder.m_matchedPosition - other + 1}));
  EXPECT_EQ(m_host.closes, 0);
  // Anywhere else in the box, or outside it, closes the view.
  m_host.Magnifier().OnClick(m_host.Left().mapToGlobal(QPoint(LeftBox().left + 3, LeftBox().top + 3)));
  EXPECT_EQ(m_host.closes, 1);
  // The same point that selected text before now only closes the view, because the left pane is no
  // longer the active one.
  m_host.active = &m_host.Right();
  m_host.Magnifier().OnClick(m_host.Left().mapToGlobal(QPoint(r.m_left + 2, r.m_top + 2)));
  EXPECT_EQ(m_host.closes, 2) << "only in the active pane's box";
  EXPECT_EQ(m_host.selected.size(), 1U);
}

}  // namespace
