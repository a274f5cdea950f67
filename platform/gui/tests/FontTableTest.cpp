/*
 * Checks the conversion between font descriptions and QFont in both directions, and the scaling of
 * dialog units to pixels. Apart from the cell height test, the font tests build a QFont with
 * ToQFont, look at the result and turn it back with FromQFont, expecting what they began with. The
 * unit tests take their base sizes from the template font, so their pixel numbers hold only while
 * that font measures 7 by 13.
 */
#include "platform/gui/FontTable.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>

#include "platform/gui/DialogUnits.h"

namespace {

TEST(FontTableTest, MapsTheFacesByRoleAndHeight) {
  struct Case {
    const char* name;
    CFontDescription description;
    QString family;
    int pixelSize;
    QFont::Weight weight;
  };
  // A negative height is the pixel size itself, so -14 becomes 14. A positive height is the whole
  // cell, which leaves room for only 12 pixels out of 14. The 8 template points become 11, in line
  // with 8 * 96 / 72 = 10.67 rounded.
  const Case cases[] = {
      {"dialog face, character height", {kDialogFaceName, -14}, "DejaVu Sans", 14, QFont::Normal},
      {"tip face, medium", {kTipFaceName, -11, 500}, "DejaVu Sans", 11, QFont::Medium},
      {"fixed-pitch face", {kFixedFaceName, -13}, "DejaVu Sans Mono", 13, QFont::Normal},
      {"dialog face, cell height", {kDialogFaceName, 14}, "DejaVu Sans", 12, QFont::Normal},
      {"template points", {kDialogFaceName, -DialogPointsToPixels(8)}, "DejaVu Sans", 11, QFont::Normal},
      {"bold", {kDialogFaceName, -14, 700}, "DejaVu Sans", 14, QFont::Bold},
      {"unknown face", {"No Such Face Anywhere", -12}, "DejaVu Sans", 12, QFont::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QFont font = CFontTable::ToQFont(c.description);
    EXPECT_EQ(font.family(), c.family);
    // family() repeats what was asked for, while QFontInfo reports the font Qt matched, so this
    // fails when the DejaVu fonts are not installed.
    EXPECT_EQ(QFontInfo(font).family(), c.family);
    EXPECT_EQ(font.pixelSize(), c.pixelSize);
    EXPECT_EQ(font.weight(), c.weight);
    // The whole description must come back even where family and pixel size no longer show it: the
    // unknown face has become DejaVu Sans, and cell height 14 has become size 12.
    EXPECT_EQ(CFontTable::FromQFont(font), c.description);
  }
}

TEST(FontTableTest, CellHeightIsTheLargestSizeThatFits) {
  const QFont font = CFontTable::ToQFont({kDialogFaceName, 14});
  EXPECT_LE(QFontMetrics(font).height(), 14);
  // One pixel more must overflow the cell; without this check a font that is far too small would
  // also pass.
  QFont larger = font;
  larger.setPixelSize(font.pixelSize() + 1);
  EXPECT_GT(QFontMetrics(larger).height(), 14);
}

TEST(FontTableTest, NonAsciiFaceHasJapaneseGlyphs) {
  const CFontDescription description{kNonAsciiFaceName, 13};
  const QFont font = CFontTable::ToQFont(description);
  EXPECT_TRUE(QRawFont::fromFont(font).supportsCharacter(QChar(0x65E5))) << font.family().toStdString();
  EXPECT_EQ(CFontTable::FromQFont(font), description);
}

TEST(FontTableTest, QualityAndStylesRoundTrip) {
  CFontDescription description{kDialogFaceName, -14};
  description.quality = EFontQuality::kNonAntialiased;
  description.italic = true;
  description.underline = true;
  description.strikeOut = true;
  const QFont font = CFontTable::ToQFont(description);
  EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
  EXPECT_TRUE(font.italic());
  EXPECT_EQ(CFontTable::FromQFont(font), description);
  description.quality = EFontQuality::kAntialiased;
  EXPECT_EQ(CFontTable::FromQFont(CFontTable::ToQFont(description)), description);
}

TEST(FontTableTest, ACopyInBoldKeepsTheFace) {
  QFont font = CFontTable::ToQFont({kTipFaceName, -11});
  font.setBold(true);
  // setBold changes the QFont itself, so FromQFont has to read the current weight from it and
  // still recover the face name once given to ToQFont.
  const CFontDescription bold = CFontTable::FromQFont(font);
  EXPECT_EQ(bold.face, kTipFaceName);
  EXPECT_EQ(bold.weight, 700);
  CFontDescription resized = bold;
  resized.height = 20;
  EXPECT_EQ(CFontTable::FromQFont(CFontTable::ToQFont(resized)).face, kTipFaceName);
}

TEST(DialogUnitsTest, TemplateFontGivesSevenAndThirteen) {
  const CDialogUnits units(CDialogUnits::TemplateFont());
  EXPECT_EQ(units.BaseX(), 7);
  EXPECT_EQ(units.BaseY(), 13);
}

TEST(DialogUnitsTest, ConvertsAMessageBoxTemplate) {
  const CDialogUnits units(CDialogUnits::TemplateFont());
  // X scales by 7 / 4 and y by 13 / 8, rounded to the nearest pixel: 225 * 7 / 4 = 393.75 gives
  // 394, and 89 * 13 / 8 = 144.625 gives 145.
  EXPECT_EQ(units.Size(225, 89), QSize(394, 145));
  struct Button {
    int x;
    QRect expected;
  };
  for (const Button& button : {Button{47, QRect(82, 98, 88, 26)}, Button{104, QRect(182, 98, 88, 26)},
                               Button{161, QRect(282, 98, 88, 26)}}) {
    SCOPED_TRACE(button.x);
    // Exact halves round up here: y is 60 * 13 / 8 = 97.5, giving 98, and the width is 50 * 7 / 4
    // = 87.5, giving 88.
    EXPECT_EQ(units.Rect(button.x, 60, 50, 16), button.expected);
  }
  // -2 * 7 / 4 is -3.5, so a negative half rounds away from zero.
  EXPECT_EQ(units.X(-2), -4);
}

}  // namespace
