/*
 * Checks that the application's style, palette, font and locale have fixed values and that colours
 * are found by number. The first test only reads global state, so it depends on the test main
 * having applied the look beforehand; the second calls the lookup directly.
 */
#include "platform/gui/ApplicationLook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <clocale>
#include <cstring>

#include "platform/gui/SystemColours.h"

namespace {

// The test main applied the look; also run with QT_QPA_PLATFORMTHEME naming
// a desktop theme, which must change none of it.
TEST(ApplicationLookTest, FixedStylePaletteAndCLocale) {
  EXPECT_EQ(QApplication::style()->name(), "fusion");
  const QPalette palette = QApplication::palette();
  EXPECT_EQ(palette.color(QPalette::Button), QColor(240, 240, 240));
  EXPECT_EQ(palette.color(QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(palette.color(QPalette::ToolTipBase), QColor(255, 255, 225));
  EXPECT_EQ(palette.color(QPalette::ToolTipText), QColor(0, 0, 0));
  // Regression: disabled buttons, items and edits drew their text as
  // enabled ones do.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    // Disabled and active are compared with different colours, so a palette that uses one text
    // colour for both fails.
    EXPECT_EQ(palette.color(QPalette::Disabled, role), QColor(109, 109, 109));
    EXPECT_EQ(palette.color(QPalette::Active, role), QColor(0, 0, 0));
  }
  EXPECT_EQ(QApplication::font().family(), "DejaVu Sans");
  EXPECT_EQ(QApplication::font().pixelSize(), 11);
  // A null locale argument only asks for the current setting and changes nothing.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
}

TEST(SystemColoursTest, GivesTheSilverColoursByNumber) {
  struct Case {
    int n;
    QColor colour;
  };
  // The last case, 99, is a number the lookup does not know, so it covers the default.
  for (const Case& c : {Case{5, QColor(255, 255, 255)}, Case{8, QColor(0, 0, 0)}, Case{13, QColor(51, 153, 255)},
                        Case{14, QColor(255, 255, 255)}, Case{15, QColor(240, 240, 240)},
                        Case{17, QColor(109, 109, 109)}, Case{23, QColor(0, 0, 0)},
                        Case{24, QColor(255, 255, 225)}, Case{99, QColor(0, 0, 0)}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(CSystemColours::Get(c.n), c.colour);
  }
}

}  // namespace
