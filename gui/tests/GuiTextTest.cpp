/*
 * Checks the conversion between QString and CCoreString in both directions, and the test for
 * characters outside ASCII.
 */
#include "gui/GuiText.h"

#include <gtest/gtest.h>

namespace {

TEST(GuiTextTest, NarrowIsUtf8AndWideIsUtf16BothWays) {
  const QString text = QString::fromUtf8("gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5");
  const CCoreString narrow = FromQString(text, false);
  EXPECT_FALSE(narrow.IsWide());
  // Two letters, two umlaut-range characters of 2 bytes each, a letter, a blank and a 3-byte
  // character: 2 + 4 + 2 + 3 = 11. As UTF-16 they are 7 units.
  EXPECT_EQ(narrow.GetLength(), 11);
  EXPECT_EQ(ToQString(narrow), text);
  const CCoreString wide = FromQString(text, true);
  EXPECT_TRUE(wide.IsWide());
  EXPECT_EQ(wide.GetLength(), 7);
  EXPECT_EQ(ToQString(wide), text);
  EXPECT_TRUE(ToQString(CCoreString()).isEmpty());
  EXPECT_TRUE(FromQString(QString(), true).IsEmpty());
}

TEST(GuiTextTest, CharactersBeyondSevenBitsAreNonAscii) {
  EXPECT_FALSE(HasNonAsciiCharacter(QString()));
  // 0x7f is the last ASCII code; 0x80 below is the first beyond it.
  EXPECT_FALSE(HasNonAsciiCharacter(QString::fromLatin1("plain ~\x7f")));
  EXPECT_TRUE(HasNonAsciiCharacter(QString::fromUtf8("caf\xC3\xA9")));
  EXPECT_TRUE(HasNonAsciiCharacter(QString(QChar(0x80))));
}

}  // namespace
