/*
 * Builds two small texts into a pair of panes, paints a pane into an image and compares single
 * pixels with fixed colours, or asks the pane about rows, columns, selection and navigation. The
 * host in the fixture supplies the model, both panes and the connection flag, and receives the
 * mouse input. Tests that need positions paint first and then take them from the pane's own row
 * rectangles and column spans, so they do not depend on one font. The colours are written out
 * here, so a changed colour in the control shows up as a failure.
 */
#include "client/textcompare/FileViewControl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <set>
#include <string>

#include "TextPaneTestHost.h"
#include "client/textcompare/FileViewControlThreeWay.h"
#include "client/textcompare/model/FileDisplayManagerThreeWay.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Type = EFileDisplayRowType;

const QColor kWhite(255, 255, 255);
const QColor kAdded(192, 220, 192);
const QColor kDeleted(195, 213, 253);
const QColor kChanged(255, 200, 175);
const QColor kNoLine(240, 240, 240);
const QColor kMoved(132, 193, 193);
const QColor kSelectedRow(230, 230, 230);
const QColor kLineNumber(9, 116, 247);
const QColor kConflict(255, 20, 20);

// Gives the background expected for a row type. The switch has no default, so a compiler can warn
// when a type is added; unchanged rows leave it and get white.
QColor ColourOfType(Type type) {
  switch (type) {
    case Type::kAdded:
      return kAdded;
    case Type::kDeleted:
      return kDeleted;
    case Type::kChanged:
      return kChanged;
    case Type::kNoLine:
      return kNoLine;
    case Type::kUnchanged:
      break;
  }
  return kWhite;
}

class FileViewControlTest : public testing::Test {
 protected:
  [[nodiscard]] QImage Paint(CFileViewControl& pane) { return GrabImage(pane); }
  [[nodiscard]] CFileDisplayEntry& Entry(CFileViewControl& pane, int32_t row) { return *pane.GetEntry(row); }
  [[nodiscard]] CPixelRect RowRect(CFileViewControl& pane, int32_t row) { return pane.GetRowRect(row); }
  // The text's x in the pane.
  [[nodiscard]] int TextX(CFileViewControl& pane) {
    // The left edge of the text area without regard to horizontal scrolling. Use ColumnSpan for
    // the place of a particular column.
    return pane.ClientRect().left + pane.GetGutterWidth() + pane.GetLeftMargin();
  }
  // The x range [left, right) of column on a painted row.
  [[nodiscard]] std::pair<int, int> ColumnSpan(CFileViewControl& pane, int32_t row, int32_t column) {
    // Both ends start at 0, so a failed query gives an empty span along with the failure. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value.
    int32_t left = 0;
    int32_t right = 0;
    EXPECT_TRUE(pane.GetColumnSpan(row, column, &left, &right));
    return {left, right};
  }
  // The middle of a row's band.
  [[nodiscard]] int MidY(CFileViewControl& pane, int32_t row) {
    const CPixelRect rect = RowRect(pane, row);
    return (rect.top + rect.bottom) / 2;
  }
  // Types the rows of the first pane; the second stays as built.
  void SetTypes(const std::string& letters) {
    for (size_t i = 0; i < letters.size(); ++i) {
      const Type type = letters[i] == 'A'   ? Type::kAdded
                        : letters[i] == 'D' ? Type::kDeleted
                        : letters[i] == 'C' ? Type::kChanged
                                            : Type::kUnchanged;
      m_host.Model().GetFirstPaneEntry(static_cast<int32_t>(i))->SetType(type);
    }
  }

  CTextPaneTestHost m_host;
};

// Lines up as six rows: 0 unchanged, 1 changed, 2 deleted, 3 and 4 unchanged, 5 added. The left
// pane has no line at row 5 and the right pane none at row 2, so the two together show every row
// type. Other tests rely on these row numbers.
const char* const kEveryTypeFirst = "same\nchanged one\ndeleted\nsame two\nsame three\n";
const char* const kEveryTypeSecond = "same\nchanged two\nsame two\nsame three\nadded\n";

TEST_F(FileViewControlTest, RowsArePaintedInTheColourOfTheirType) {
  ASSERT_TRUE(m_host.Build(std::string("/* rows */\n") + kEveryTypeFirst + "int x; // same\n",
                           std::string("/* rows */\n") + kEveryTypeSecond + "int x; // same\n", "a.cpp"));
  std::set<Type> seen;
  for (CFileViewControl* pane : {&m_host.Left(), &m_host.Right()}) {
    const QImage image = Paint(*pane);
    std::vector<CExpectedPixel> expected;
    for (int32_t row = 0; row < pane->GetRowCount(); ++row) {
      CFileDisplayEntry& entry = Entry(*pane, row);
      seen.insert(entry.GetType());
      // Sampled three pixels from the row's right edge, past the end of these short texts, so that
      // no glyph covers the background.
      expected.push_back({RowRect(*pane, row).right - 3, MidY(*pane, row), ColourOfType(entry.GetType())});
    }
    SCOPED_TRACE(pane->GetPane());
    EXPECT_TRUE(ExpectPixels(image, expected));
  }
  // Guards the loop above: if a change in the line matching stopped producing a type, its colour
  // would go untested without a failure.
  EXPECT_EQ(seen.size(), 5U) << "every row type is shown";
  SaveScreenshot(m_host, "rows");
}

TEST_F(FileViewControlTest, MovedAndSelectedRowsTakeTheirOwnColours) {
  ASSERT_TRUE(m_host.Build(kEveryTypeFirst, kEveryTypeSecond));
  CFileViewControl& left = m_host.Left();
  // Row 2 is a deleted line. Giving it a partner in the other pane turns it into a moved one, and
  // that colour wins over the deleted colour.
  Entry(left, 2).SetPartner(0, kSecondPane);
  // The selection ends at column 2 of row 4, yet the pixels are taken at the far right: the grey
  // covers the full width of a selected row, not just the selected characters.
  ASSERT_TRUE(left.SetCaret(3, 0, 4, 2));
  const QImage image = Paint(left);
  EXPECT_TRUE(ExpectPixels(image, {{RowRect(left, 2).right - 3, MidY(left, 2), kMoved},
                                   {RowRect(left, 3).right - 3, MidY(left, 3), kSelectedRow},
                                   {RowRect(left, 4).right - 3, MidY(left, 4), kSelectedRow},
                                   {RowRect(left, 0).right - 3, MidY(left, 0), kWhite}}));
}

TEST_F(FileViewControlTest, GeometryOfTheTextAreaAndTheRows) {
  ASSERT_TRUE(m_host.Build(kEveryTypeFirst, kEveryTypeSecond));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  const CPixelRect client = left.ClientRect();
  // One pixel on each side belongs to the window frame. Right and bottom are exclusive, as in the
  // other pixel rectangles here.
  EXPECT_EQ(client, CPixelRect(1, 1, left.width() - 1, left.height() - 1));
  EXPECT_EQ(left.TextArea(), CPixelRect(client.left + 4, client.top + 4, client.right - 5, client.bottom - 5));
  EXPECT_EQ(RowRect(left, 0).top, client.top + 5);
  const int fontHeight = QFontMetrics(left.NormalFont()).height();
  const int area = left.TextArea().Height();
  // Division rounded up, so a row that is cut off at the bottom counts as visible. With a font
  // height of 14 and an area of 100, 114 / 15 gives 7, while 6 rows fit completely.
  EXPECT_EQ(left.GetVisibleRowCount(), (area + fontHeight) / (fontHeight + 1));
  EXPECT_EQ(left.GetRowHeight(), fontHeight + 1);
  EXPECT_EQ(RowRect(left, 1).top, RowRect(left, 0).bottom);
  // The gutter is the last line's number, as measured, and 19 pixels.
  EXPECT_EQ(left.GetGutterWidth(), QFontMetrics(left.NormalFont()).horizontalAdvance(QString("4 :")) + 19);
}

TEST_F(FileViewControlTest, LineNumbersEndSevenPixelsLeftOfTheText) {
  ASSERT_TRUE(m_host.Build(kEveryTypeFirst, kEveryTypeSecond));
  CFileViewControl& left = m_host.Left();
  // Row 3 becomes an open conflict, so its number must be red while row 0 keeps the normal number
  // colour.
  Entry(left, 3).SetConflict(true, false, false);
  const QImage image = Paint(left);
  const int textX = TextX(left);
  const int charWidth = QFontMetrics(left.NormalFont()).horizontalAdvance(QLatin1Char('0'));
  for (int32_t row : {0, 3}) {
    SCOPED_TRACE(row);
    const CPixelRect rect = RowRect(left, row);
    const QColor ink = row == 3 ? kConflict : kLineNumber;
    const QColor background = row == 3 ? kWhite : kWhite;
    int rightmostInk = -1;
    bool exactInk = false;
    for (int y = rect.top; y < rect.bottom; ++y) {
      // Starts 8 pixels in, so the 7 pixel wide conflict box is not mistaken for part of the
      // number.
      for (int x = rect.left + 8; x < textX; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel != background) rightmostInk = std::max(rightmostInk, x);
        // Smoothed glyph edges mix with the background, so one pixel of the pure colour is enough.
        // The rightmost mark, in contrast, counts any pixel that differs from the background.
        exactInk = exactInk || pixel == ink;
      }
    }
    // The two limits allow for the blank space inside a glyph. With the text at 60 and digits 8
    // wide, the last ink must lie between 45 and 52.
    EXPECT_LT(rightmostInk, textX - 7);
    EXPECT_GE(rightmostInk, textX - 7 - charWidth);
    EXPECT_TRUE(exactInk);
  }
  // The open conflict's red box, 7 pixels wide at the row's left.
  const CPixelRect conflict = RowRect(left, 3);
  EXPECT_TRUE(ExpectPixels(image, {{conflict.left, MidY(left, 3), kConflict},
                                   {conflict.left + 6, MidY(left, 3), kConflict},
                                   {conflict.left + 7, MidY(left, 3), kWhite}}));
}

TEST_F(FileViewControlTest, ChangedCharactersAreUnderlinedTwiceByState) {
  // The pair holds a replaced part, c against XYZ, and a tail that exists on the left side alone.
  // Both panes are needed to collect all three states.
  ASSERT_TRUE(m_host.Build("keep abcdef tail end\n", "keep abXYZdef tail\n"));
  std::set<int32_t> states;
  for (CFileViewControl* pane : {&m_host.Left(), &m_host.Right()}) {
    SCOPED_TRACE(pane->GetPane());
    const QImage image = Paint(*pane);
    CFileDisplayEntry& entry = Entry(*pane, 0);
    ASSERT_EQ(entry.GetType(), Type::kChanged);
    const CPixelRect rect = RowRect(*pane, 0);
    std::vector<CExpectedPixel> expected;
    for (int32_t column = 0; column < entry.GetCharacterCount(); ++column) {
      const int32_t state = entry.GetCharacter(column)->m_state;
      const auto [left, right] = ColumnSpan(*pane, 0, column);
      const int x = (left + right) / 2;
      // State 3 means no underline, so the row's own background is expected there.
      QColor underline = kChanged;
      if (state == 0) underline = QColor(0, 192, 0);
      if (state == 1) underline = QColor(0, 0, 240);
      if (state == 2) underline = QColor(255, 105, 40);
      // A state outside 0 to 3 would also land in the set and make the comparison at the end fail.
      if (state != 3) states.insert(state);
      // The underline fills the two lowest pixel lines of the row, and it is sampled in the middle
      // of the character.
      expected.push_back({x, rect.bottom - 1, underline});
      expected.push_back({x, rect.bottom - 2, underline});
    }
    EXPECT_TRUE(ExpectPixels(image, expected));
  }
  EXPECT_EQ(states, (std::set<int32_t>{0, 1, 2})) << "every kind of change is seen";
}

TEST_F(FileViewControlTest, PlaceholdersAreFiveWideBoxesBeforeTheirCharacter) {
  ASSERT_TRUE(m_host.Build("keep abdef\n", "keep abXYZdef\n"));
  CFileViewControl& left = m_host.Left();
  const QImage image = Paint(left);
  CFileDisplayEntry& entry = Entry(left, 0);
  // Without this the loop below would have nothing to check and the test would pass. The left text
  // lacks XYZ, so a placeholder must stand between b and d.
  ASSERT_FALSE(entry.GetPlaceholders().empty());
  for (const CFileDisplayPlaceholderEntry& placeholder : entry.GetPlaceholders()) {
    SCOPED_TRACE(placeholder.m_column);
    const CFileDisplayRect& r = placeholder.m_rect;
    EXPECT_EQ(r.m_right - r.m_left, 5);
    EXPECT_EQ(r.m_bottom - r.m_top, left.GetRowHeight());
    const auto [charLeft, charRight_] = ColumnSpan(left, 0, placeholder.m_column);
    // For group 0 the box ends exactly where its character begins. Other groups are left out of
    // this check.
    if (placeholder.m_group == 0) {
      EXPECT_EQ(r.m_right, charLeft);
    }
    const QColor fill = placeholder.m_kind == 1 ? kDeleted : kAdded;
    // Five pixels wide means the outline lies at offsets 0 and 4, with the fill between them.
    EXPECT_TRUE(ExpectPixels(image, {{r.m_left, r.m_top + 3, QColor(0, 0, 255)},
                                     {r.m_left + 4, r.m_top + 3, QColor(0, 0, 255)},
                                     {r.m_left + 2, r.m_top, QColor(0, 0, 255)},
                                     {r.m_left + 2, r.m_top + 4, fill}}));
  }
  SaveScreenshot(m_host, "placeholders");
}

TEST_F(FileViewControlTest, FindMatchAndSelectionAreBlendedIntoTheRow) {
  ASSERT_TRUE(m_host.Build("ab  cd\nab  same\nmore\n", "ab  cX\nab  same\nmore\n"));
  CFileViewControl& left = m_host.Left();
  struct Case {
    const char* name;
    int32_t row;
    bool selection;
    QColor colour;
  };
  // The colours are the row's background combined bit by bit (AND) with (176, 216, 255). On white
  // that is the colour itself. On the changed row, 255 & 176 = 176, 200 & 216 = 200 and 175 & 255
  // = 175. On the selected row, 230 & 176 = 160, 230 & 216 = 192 and 230 & 255 = 230.
  const Case cases[] = {
      {"find match on a changed row", 0, false, QColor(176, 200, 175)},
      {"find match on an unchanged row", 1, false, QColor(176, 216, 255)},
      {"selection on a selected row", 1, true, QColor(160, 192, 230)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the highlight or selection of the previous case, which would otherwise be painted
    // too.
    left.ResetDisplayState();
    if (c.selection) {
      ASSERT_TRUE(left.SetCaret(c.row, 1, c.row, 6));
    } else {
      // Columns 2 and 3 are the two blanks, so the sampled column 3 lies inside the match. The
      // selection from column 1 to 6 covers it as well.
      left.Highlight().m_row = c.row;
      left.Highlight().m_column = 2;
      left.Highlight().m_length = 2;
    }
    const QImage image = Paint(left);
    // Column 3 is a blank in both rows: no glyph there.
    const auto [from, to] = ColumnSpan(left, c.row, 3);
    EXPECT_TRUE(ExpectPixels(image, {{(from + to) / 2, MidY(left, c.row), c.colour}}));
  }
  left.ResetDisplayState();
  left.Highlight().m_row = 1;
  left.Highlight().m_column = 0;
  left.Highlight().m_length = 4;
  // A framed highlight gets a blue outline, seen here on the left edge of its first column.
  left.Highlight().m_framed = 1;
  const QImage framed = Paint(left);
  const auto [frameLeft, unused] = ColumnSpan(left, 1, 0);
  EXPECT_TRUE(ExpectPixels(framed, {{frameLeft, MidY(left, 1), QColor(0, 0, 255)}}));
}

// A text of n unchanged lines with lines at changed replaced.
std::string Lines(int32_t n, const std::vector<int32_t>& changed, const char* word) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) {
    bool isChanged = false;
    for (int32_t c : changed) isChanged = isChanged || c == i;
    text += (isChanged ? std::string(word) : std::string("line")) + " " + std::to_string(i) + "\n";
  }
  return text;
}

TEST_F(FileViewControlTest, AHiddenBlockOfAnyLengthTakesTwelvePixelsAndOneMarker) {
  for (int32_t hidden : {1, 10000}) {
    SCOPED_TRACE(hidden);
    // The changes stand at rows 0 and hidden + 5, and two unchanged rows stay visible next to
    // each. With hidden = 1 the changes are rows 0 and 6, rows 1, 2, 4 and 5 stay, and row 3 alone
    // is hidden.
    const int32_t last = hidden + 5;
    ASSERT_TRUE(m_host.Build(Lines(last + 3, {0, last}, "old"), Lines(last + 3, {0, last}, "new")));
    m_host.SetChangesOnly(true);
    CFileViewControl& left = m_host.Left();
    const QImage image = Paint(left);
    ASSERT_EQ(m_host.Model().GetHiddenBlockOfRow(3)->m_lastRow, 2 + hidden);
    const int32_t after = 3 + hidden;
    // The height of the gap does not depend on the number of hidden rows: one row and ten thousand
    // take the same space.
    EXPECT_EQ(RowRect(left, after).top, RowRect(left, 2).bottom + CFileViewControl::kHiddenBlockHeight);
    // The rows after the block fill the rest of the pane.
    EXPECT_EQ(left.GetLastPaintedRow(), std::min(last + 2, left.GetLastPaintedRow()));
    // Three rows stand above the block and five below it: two before the second change, the change
    // itself and the two last lines.
    EXPECT_GE(left.GetPaintedRowCount(), 3 + 5);
    const int y = RowRect(left, 2).bottom;
    const int x = left.TextArea().left + 2;
    const int centre = (left.TextArea().left + left.TextArea().right) / 2;
    // The marker is a band from y + 5 to y + 9 with a darker line at its top and bottom. It is
    // interrupted by a white box 16 pixels wide around the centre, so centre + 8 is the first
    // pixel of the band again.
    EXPECT_TRUE(ExpectPixels(image, {{x, y + 4, kWhite},
                                     {x, y + 5, QColor(200, 200, 255)},
                                     {x, y + 6, QColor(230, 230, 255)},
                                     {x, y + 8, QColor(230, 230, 255)},
                                     {x, y + 9, QColor(200, 200, 255)},
                                     {x, y + 10, kWhite},
                                     {centre - 8, y + 1, kWhite},
                                     {centre + 7, y + 10, kWhite},
                                     {centre + 8, y + 7, QColor(230, 230, 255)}}));
    bool icon = false;
    for (int iy = y; iy < y + 12; ++iy) {
      for (int ix = centre - 8; ix < centre + 8; ++ix) icon = icon || image.pixelColor(ix, iy) != kWhite;
    }
    EXPECT_TRUE(icon) << "the hidden-block icon is drawn in the box";
  }
}

TEST_F(FileViewControlTest, ChangesOnlyWithTwoMarkers) {
  ASSERT_TRUE(m_host.Build(Lines(30, {0, 10, 20}, "old"), Lines(30, {0, 10, 20}, "new"), "a.cpp"));
  m_host.SetChangesOnly(true);
  (void)Paint(m_host.Left());
  // A block gets its rectangle when it is painted, so a bottom other than 0 shows that its marker
  // was drawn. Rows 4 and 14 lie in the blocks 3 to 7 and 13 to 17.
  EXPECT_FALSE(m_host.Model().GetHiddenBlockOfRow(4)->m_rect.m_bottom == 0);
  EXPECT_FALSE(m_host.Model().GetHiddenBlockOfRow(14)->m_rect.m_bottom == 0);
  SaveScreenshot(m_host, "changes-only");
}

// Regression: the pane kept the blocks it had marked by address and wrote
// to them after the model had built its blocks anew.
TEST_F(FileViewControlTest, HiddenBlocksBuiltAnewBetweenPaintsAreFoundAgain) {
  ASSERT_TRUE(m_host.Build(Lines(30, {0, 10}, "old"), Lines(30, {0, 10}, "new")));
  m_host.SetChangesOnly(true);
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  // Replaces the model's blocks without telling the pane, so the ones it painted are gone.
  m_host.Model().ComputeVisibleRows();
  int32_t first = -1;
  int32_t last = -1;
  // The query takes a screen position, hence mapToGlobal. Six pixels below row 2 is the middle of
  // the 12 pixel gap.
  EXPECT_FALSE(left.FindHiddenBlockAtPoint(left.mapToGlobal(QPoint(40, RowRect(left, 2).bottom + 6)), &first, &last))
      << "the new blocks have no markers yet";
  (void)Paint(left);
  // Painting again gives the new blocks their markers. With changes at rows 0 and 10 and two rows
  // of context, rows 3 to 7 are hidden.
  ASSERT_TRUE(left.FindHiddenBlockAtPoint(left.mapToGlobal(QPoint(40, RowRect(left, 2).bottom + 6)), &first, &last));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 7);
}

TEST_F(FileViewControlTest, FocusFrameAndWindowFrame) {
  ASSERT_TRUE(m_host.Build(kEveryTypeFirst, kEveryTypeSecond));
  CFileViewControl& left = m_host.Left();
  left.SetFocused(true);
  const QImage image = Paint(left);
  const QColor frame(169, 177, 184);
  // The grey window frame is the outermost pixel. The focus frame lies directly inside it and is
  // dotted: red at 1 and 3, background at 2.
  EXPECT_TRUE(ExpectPixels(image, {{0, 0, frame},
                                   {left.width() - 1, 50, frame},
                                   {40, left.height() - 1, frame},
                                   {1, 1, QColor(255, 0, 0)},
                                   {3, 1, QColor(255, 0, 0)},
                                   {2, 1, kWhite},
                                   {1, 3, QColor(255, 0, 0)}}));
  // Losing the focus must bring back the background under the dots and leave the window frame
  // alone.
  left.SetFocused(false);
  EXPECT_TRUE(ExpectPixels(Paint(left), {{1, 1, kWhite}, {0, 0, frame}}));
}

TEST_F(FileViewControlTest, ADisconnectedPanePaintsOnlyItsBackgroundAndFrame) {
  ASSERT_TRUE(m_host.Build(kEveryTypeFirst, kEveryTypeSecond));
  CFileViewControl& left = m_host.Left();
  const QImage connected = Paint(left);
  const int x = RowRect(left, 1).right - 3;
  const int y = MidY(left, 1);
  // Makes sure the pixel was coloured while connected, so that white afterwards means the row was
  // left out.
  ASSERT_EQ(connected.pixelColor(x, y), kChanged);
  m_host.connected = false;
  const QImage offline = Paint(left);
  // Samples every third pixel inside the frame, which is dense enough to meet text or a coloured
  // row. The first wrong pixel ends the test, so a failure does not print thousands of lines.
  for (int py = 1; py < offline.height() - 1; py += 3) {
    for (int px = 1; px < offline.width() - 1; px += 3) {
      ASSERT_EQ(offline.pixelColor(px, py), kWhite) << px << "," << py;
    }
  }
  EXPECT_TRUE(ExpectPixels(offline, {{0, 0, QColor(169, 177, 184)}}));
  // Connecting again is enough: the model is kept, and the next paint shows the rows without a new
  // build.
  m_host.connected = true;
  EXPECT_TRUE(ExpectPixels(Paint(left), {{x, y, kChanged}}));
}

TEST_F(FileViewControlTest, RepaintingRowsPaintsOnlyThoseRows) {
  ASSERT_TRUE(m_host.Build("a\nb\nc\nd\n", "a\nb\nc\nd\n"));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  const int x = RowRect(left, 0).right - 3;
  // The types change after the first paint. Row 3 is now deleted in the model but not part of the
  // repaint, so it must still be white in the buffer.
  SetTypes("UAAD");
  ASSERT_TRUE(left.RepaintRows(1, 2));
  // Reads the off-screen buffer directly, since a grab would ask the pane to paint again and hide
  // which rows RepaintRows had touched.
  const QImage& image = left.OffScreen().Image();
  EXPECT_TRUE(
      ExpectPixels(image, {{x, MidY(left, 1), kAdded}, {x, MidY(left, 2), kAdded}, {x, MidY(left, 3), kWhite}}));
  m_host.connected = false;
  EXPECT_FALSE(left.RepaintRows(1, 2));
}

TEST_F(FileViewControlTest, HitTestingGivesRowsAndColumns) {
  ASSERT_TRUE(m_host.Build("short\nlonger line\n", "short\nlonger line\n"));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  int32_t row = -1;
  int32_t column = -1;
  ASSERT_TRUE(left.HitTest(QPoint(left.width() - 20, MidY(left, 0)), &row, &column));
  EXPECT_EQ(row, 0);
  // "short" has five characters, so its last column is 4. The hit is held inside the text.
  EXPECT_EQ(column, 4) << "right of the text: its last column";
  ASSERT_TRUE(left.HitTest(QPoint(TextX(left) - 10, MidY(left, 1)), &row, &column));
  EXPECT_EQ(row, 1);
  // A point left of the text counts as the first visible column, which is column 0 while the pane
  // is not scrolled sideways.
  EXPECT_EQ(column, left.GetLeftColumn()) << "in the gutter";
  const auto [from, to] = ColumnSpan(left, 1, 3);
  // Tries both ends of the half-open span: the second pixel and the last one must give the same
  // column.
  ASSERT_TRUE(left.HitTest(QPoint(from + 1, MidY(left, 1)), &row, &column));
  EXPECT_EQ(column, 3);
  ASSERT_TRUE(left.HitTest(QPoint(to - 1, MidY(left, 1)), &row, &column));
  EXPECT_EQ(column, 3);
  // With false as the last argument the answer may lie past the text, as if blanks went on to the
  // right. With true it is held to the last character.
  EXPECT_EQ(left.ColumnAtX(Entry(left, 0), QPoint(left.width() + 40, 0), false) > 4, true)
      << "unclamped, beyond the text in blanks";
}

TEST_F(FileViewControlTest, AClickInAHundredThousandColumnLineIsAnsweredFromTheMeasuredWidths) {
  const std::string line(100000, 'x');
  ASSERT_TRUE(m_host.Build(line + "\n", line + "\n"));
  CFileViewControl& left = m_host.Left();
  // Scrolls far to the right first, so that column 99010 is in the view and can be hit with a
  // point inside the pane.
  left.SetLeftColumn(99000);
  (void)Paint(left);
  int32_t row = -1;
  int32_t column = -1;
  const auto [from, to] = ColumnSpan(left, 0, 99010);
  ASSERT_TRUE(left.HitTest(QPoint(from + 1, MidY(left, 0)), &row, &column));
  EXPECT_EQ(column, 99010);
  // Ten million pixels right of the text's start is far past its end, and the clamped answer is
  // the last index, 100000 - 1.
  EXPECT_EQ(left.ColumnAtX(Entry(left, 0), QPoint(Entry(left, 0).GetTextLeft() + 10000000, 0), true), 99999);
}

// Regression: columns measured in whole-pixel advances drifted away from
// the glyphs the painter drew at fractional ones.
TEST_F(FileViewControlTest, AGlyphFarIntoARowIsDrawnInItsColumn) {
  // The bar is the sole ink in the row and stands at column 30, so the position error of thirty
  // advances adds up there. An error of 0.4 pixels per column would already move it by 12.
  const std::string row = std::string(30, ' ') + "|";
  ASSERT_TRUE(m_host.Build(row + "\n", row + "\n"));
  CFileViewControl& left = m_host.Left();
  const QImage image = Paint(left);
  const auto [from, to] = ColumnSpan(left, 0, 30);
  const CPixelRect rect = RowRect(left, 0);
  int inkLeft = image.width();
  int inkRight = -1;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = TextX(left); x < rect.right; ++x) {
      if (image.pixelColor(x, y) == kWhite) continue;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
    }
  }
  // The ink has to stay within the half-open span of column 30, the same span that hit testing
  // uses. Otherwise clicks and glyphs would disagree.
  EXPECT_GE(inkLeft, from);
  EXPECT_LT(inkRight, to);
}

TEST_F(FileViewControlTest, DoubleClickSelectsTheWordOrTheRunOfOneSeparator) {
  ASSERT_TRUE(m_host.Build("a::b\n", "a::b\n"));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  struct Case {
    int32_t column;
    int32_t first;
    int32_t last;
  };
  // Both colons give the run 1 to 2, whichever of them is clicked, while a and b are words of one
  // character. The end column is inclusive.
  for (const Case& c : {Case{1, 1, 2}, Case{2, 1, 2}, Case{0, 0, 0}, Case{3, 3, 3}}) {
    SCOPED_TRACE(c.column);
    const auto [from, to] = ColumnSpan(left, 0, c.column);
    ASSERT_TRUE(left.SelectWordAtPoint(QPoint((from + to) / 2, MidY(left, 0))));
    int32_t startRow = -1;
    int32_t startColumn = -1;
    int32_t endRow = -1;
    int32_t endColumn = -1;
    ASSERT_TRUE(left.GetSelection(&startRow, &startColumn, &endRow, &endColumn));
    EXPECT_EQ(startColumn, c.first);
    EXPECT_EQ(endColumn, c.last);
  }
}

TEST_F(FileViewControlTest, SelectionIsOrderedAndCopiedWithOneLineBreakAcrossAMissingLine) {
  ASSERT_TRUE(m_host.Build("one\nthree four\n", "one\ntwo\nthree four\n"));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  // The left text has no "two", so row 1 is an empty filler. The copied text must not contain a
  // line for it.
  ASSERT_EQ(Entry(left, 1).GetType(), Type::kNoLine);
  // The selection is made backwards, from row 2 up to row 0. Start and end are ordered by position
  // all the same.
  left.SetCaretAt(2, 4);
  left.ExtendSelectionTo(0, 1);
  EXPECT_EQ(left.Selection().m_start, (CFileViewPosition{0, 1}));
  EXPECT_EQ(left.Selection().m_end, (CFileViewPosition{2, 4}));
  EXPECT_TRUE(left.Selection().m_active);
  // The end column belongs to the selection: columns 0 to 4 of the last row give "three". Row 1
  // adds neither text nor a line break.
  EXPECT_EQ(ToQString(left.GetSelectedText()), QString("ne\nthree"));
  left.SelectAll();
  EXPECT_TRUE(left.IsWholeTextSelected());
  ASSERT_TRUE(left.CopySelectionToClipboard());
  EXPECT_EQ(ToQString(GetClipboardText()), QString("one\nthree four\n"));
  left.ClearSelection();
  // Nothing selected is reported as false, so a caller can tell that no copy was made.
  EXPECT_FALSE(left.CopySelectionToClipboard()) << "nothing selected";
}

TEST_F(FileViewControlTest, TheCaretMovesAcrossRowEnds) {
  ASSERT_TRUE(m_host.Build("abc\nde\nfghij\n", "abc\nde\nfghij\n"));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  struct Case {
    const char* name;
    CFileViewPosition from;
    void (CFileViewControl::*move)();
    CFileViewPosition to;
  };
  // Moving right from the last character of "abc", column 2, goes straight to the next row. Moving
  // up from column 4 onto "de" gives column 2, which is the length of that row.
  const Case cases[] = {
      {"right inside a row", {0, 1}, &CFileViewControl::MoveCaretRight, {0, 2}},
      {"right past a row's end", {0, 2}, &CFileViewControl::MoveCaretRight, {1, 0}},
      {"left from column 0", {1, 0}, &CFileViewControl::MoveCaretLeft, {0, 2}},
      {"left on row 0 stays", {0, 0}, &CFileViewControl::MoveCaretLeft, {0, 0}},
      {"up to a shorter row", {2, 4}, &CFileViewControl::MoveCaretUp, {1, 2}},
      {"down to a longer row", {1, 1}, &CFileViewControl::MoveCaretDown, {2, 1}},
      {"down on the last row stays", {2, 3}, &CFileViewControl::MoveCaretDown, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets anchor and caret to the same place. The move shifts the caret alone, which is why the
    // anchor is compared with the starting point afterwards.
    left.SetCaretAt(c.from.m_row, c.from.m_column);
    (left.*c.move)();
    EXPECT_EQ(left.Selection().m_caret, c.to);
    EXPECT_EQ(left.Selection().m_anchor, c.from) << "each move extends the selection";
  }
}

TEST_F(FileViewControlTest, AColumnRangeIsScrolledIntoView) {
  const std::string row(300, 'w');
  ASSERT_TRUE(m_host.Build(row + "\n", row + "\n"));
  CFileViewControl& left = m_host.Left();
  (void)Paint(left);
  EXPECT_TRUE(left.IsColumnRangeVisible(0, 0, 10));
  EXPECT_FALSE(left.IsColumnRangeVisible(0, 200, 10));
  // Gives the left column needed to show columns 200 to 209. The test applies it itself, five
  // columns further left, to show that the range is still visible with that margin.
  const int32_t newLeft = left.ScrollColumnIntoView(0, 200, 10);
  EXPECT_GT(newLeft, 160);
  EXPECT_LE(newLeft, 205);
  left.SetLeftColumn(newLeft - 5);
  EXPECT_TRUE(left.IsColumnRangeVisible(0, 200, 10));
  // The view now starts well to the right of column 20, so the answer is 20 - 5 = 15.
  EXPECT_EQ(left.ScrollColumnIntoView(0, 20, 3), 15) << "left of the view: five columns before it";
}

TEST_F(FileViewControlTest, PlaceholderTipsShowTheTextThePlaceholderStandsFor) {
  ASSERT_TRUE(m_host.Build("keep abdef\n", "keep abXYZdef\n"));
  CFileViewControl& left = m_host.Left();
  // Without fading the tip is fully shown as soon as it appears, so the test need not wait for an
  // animation.
  left.PlaceholderTooltips().Tip().SetFading(false);
  (void)Paint(left);
  TestGuiEnvironment().Advance(0);
  const CFileDisplayPlaceholderEntry& placeholder = Entry(left, 0).GetPlaceholders().front();
  const CFileDisplayRect& r = placeholder.m_rect;
  // The tip follows the cursor's screen position, so the point inside the placeholder is turned
  // into global coordinates.
  TestGuiEnvironment().TestCursor().MoveTo(left.mapToGlobal(QPoint(r.m_left + 2, r.m_top + 3)));
  // Runs the test clock through several hover periods, as a single one need not be enough to bring
  // up the tip.
  for (int i = 0; i < 4; ++i) TestGuiEnvironment().Advance(CPlaceholderTooltipManager::kHoverPeriodMs);
  ASSERT_TRUE(left.PlaceholderTooltips().Tip().IsShown());
  ASSERT_FALSE(left.PlaceholderTooltips().Tip().Lines().empty());
  // The left line lacks XYZ, so the text of the tip comes from the other pane's line.
  EXPECT_EQ(left.PlaceholderTooltips().Tip().Lines().front(), QString("XYZ"));
  EXPECT_EQ(left.PlaceholderTooltips().CurrentPlaceholder(), &placeholder);
}

TEST_F(FileViewControlTest, NavigationWalksChangesAndConflicts) {
  ASSERT_TRUE(m_host.Build(Lines(10, {}, ""), Lines(10, {}, "")));
  // Rows by index: 1 and 2 added, 3 changed, 5 and 6 deleted, 8 changed, the rest unchanged. Rows
  // 1 to 3 touch, so they are two changes by type but one region.
  SetTypes("UAACUDDUCU");
  CFileViewControl& left = m_host.Left();
  EXPECT_EQ(left.FindNextChange(1), 3) << "the rest of the change is skipped; another type ends it";
  EXPECT_EQ(left.FindNextChange(3), 5);
  EXPECT_EQ(left.FindNextChange(0), 1);
  EXPECT_EQ(left.FindNextChange(8), -1);
  // Going back from row 8 passes over row 7 and meets the deleted run at row 6, then goes on to
  // its first row, 5.
  EXPECT_EQ(left.FindPreviousChange(8), 5) << "the first row of the previous change";
  EXPECT_EQ(left.FindPreviousChange(3), 1);
  EXPECT_EQ(left.FindPreviousChange(1), -1);
  EXPECT_EQ(left.FindNextChangeOfType(0, Type::kDeleted), 5);
  EXPECT_EQ(left.FindNextChangeOfType(0, Type::kChanged), 3);
  EXPECT_EQ(left.FindNextChangeOfType(5, Type::kAdded), -1);
  EXPECT_EQ(left.FindPreviousChangeOfType(9, Type::kAdded), 1);
  EXPECT_EQ(left.ChangeRunEnd(5), 6);
  // The region runs across a change of type: from the changed row 3 it reaches back over the added
  // rows to row 1. ChangeRunEnd, in contrast, stops where the type changes.
  EXPECT_EQ(left.ChangedRegionStart(3), 1);
  // Marks rows 2, 4 and 6 as conflicts, and row 4 also as done through the last argument.
  for (int32_t row : {2, 4, 6}) m_host.Model().GetFirstPaneEntry(row)->SetConflict(true, false, row == 4);
  EXPECT_EQ(left.FindNextConflict(0), 2);
  EXPECT_EQ(left.FindNextConflict(2), 6) << "a done conflict is passed over";
  EXPECT_EQ(left.FindNextConflict(6), -1);
  EXPECT_EQ(left.FindPreviousConflict(6), 2);
}

TEST_F(FileViewControlTest, LineQueriesSearchUpForARowWithALine) {
  ASSERT_TRUE(m_host.Build("a\nb\n", "a\nx\ny\nb\n"));
  CFileViewControl& left = m_host.Left();
  ASSERT_EQ(Entry(left, 2).GetType(), Type::kNoLine);
  EXPECT_EQ(left.GetFileLineAtOrAbove(2), 0);
  EXPECT_EQ(left.GetLastFileLine(), 1);
  EXPECT_EQ(left.GetDisplayIndexOfFileLine(1), 3);
  EXPECT_EQ(left.SetTopLine(9), 4);
  EXPECT_EQ(left.GetTopRow(), 0);
}

TEST_F(FileViewControlTest, TheBasePaneOfAThreeWayModel) {
  auto base = std::make_unique<CReadOnlyTextFileManager>();
  auto first = std::make_unique<CReadOnlyTextFileManager>();
  auto second = std::make_unique<CReadOnlyTextFileManager>();
  const std::string b = "a\nb\nc\n";
  const std::string f = "a\nB\nc\n";
  const std::string s = "a\nb\nc\nd\n";
  ASSERT_EQ(base->Parse(b.data(), static_cast<int64_t>(b.size())), TextFileReadResult::kOk);
  ASSERT_EQ(first->Parse(f.data(), static_cast<int64_t>(f.size())), TextFileReadResult::kOk);
  ASSERT_EQ(second->Parse(s.data(), static_cast<int64_t>(s.size())), TextFileReadResult::kOk);
  // Declared after the three files and before the pane, so the pane is destroyed first and the
  // model next, while the texts it was built from still exist.
  CFileDisplayManagerThreeWay model;
  ASSERT_EQ(model.BuildThreeWay(*first, *base, *second), 0);
  CFileViewControlThreeWay pane(&m_host, &m_host);
  pane.setGeometry(0, 0, 200, 100);
  ASSERT_TRUE(pane.CreateControl());
  pane.SetDisplayManager(&model);
  pane.SetPane(kBasePane);
  EXPECT_EQ(pane.GetRowCount(), model.GetBasePane().GetCount());
  // Compares addresses: the pane must hand out the base entry of the model itself.
  EXPECT_EQ(pane.GetEntry(0), model.GetBasePaneEntry(0));
  EXPECT_EQ(pane.GetColorManager(), &model.GetBaseColors());
  // The same pane can be switched to another side of the model without being created again.
  pane.SetPane(kSecondPane);
  EXPECT_EQ(pane.GetEntry(0), model.GetSecondPaneEntry(0));
  EXPECT_EQ(GrabImage(pane).pixelColor(0, 0), QColor(169, 177, 184));
}

TEST_F(FileViewControlTest, MouseInputGoesToTheWindowInItsCoordinates) {
  ASSERT_TRUE(m_host.Build("a\n", "a\n"));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 20), m_host.Right().mapToGlobal(QPointF(10, 20)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&m_host.Right(), &press);
  ASSERT_EQ(m_host.presses.size(), 1U);
  EXPECT_EQ(m_host.presses[0].first, &m_host.Right());
  // The host gets the point in its own coordinates, so the pane's left edge is added to x. The y
  // stays 20 because the panes start at the top of the host.
  EXPECT_EQ(m_host.presses[0].second, QPoint(m_host.Right().x() + 10, 20));
  EXPECT_EQ(m_host.Left().objectName(), QString("3285"));
}

}  // namespace
