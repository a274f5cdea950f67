/*
 * Tests how the Caps Lock state is worked out from key presses: a letter whose case disagrees with
 * Shift means on, one that agrees means off, and other keys leave the state as it was. The state
 * is global and carries over from one key to the next, also between tests.
 */
#include "platform/gui/CapsLock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

namespace {

struct CKeyCase {
  const char* what;
  Qt::Key key;
  const char* text;
  Qt::KeyboardModifiers modifiers;
  bool before;
  bool after;
};

TEST(CapsLockTest, LettersAgainstShiftSayWhetherItIsOn) {
  // The letter rows start from the opposite of the expected state, so a key that is ignored fails
  // them. The digit is tried from both states, so a fixed answer fails too.
  const CKeyCase cases[] = {
      {"upper-case without Shift", Qt::Key_A, "A", Qt::NoModifier, false, true},
      {"lower-case with Shift", Qt::Key_B, "b", Qt::ShiftModifier, false, true},
      {"lower-case without Shift", Qt::Key_C, "c", Qt::NoModifier, true, false},
      {"upper-case with Shift", Qt::Key_D, "D", Qt::ShiftModifier, true, false},
      {"a digit says nothing", Qt::Key_1, "1", Qt::NoModifier, true, true},
      {"a digit says nothing", Qt::Key_1, "1", Qt::NoModifier, false, false},
      {"no text says nothing", Qt::Key_Left, "", Qt::NoModifier, true, true},
  };
  for (const CKeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Bring the state to before with a plain letter.
    NoteKeyForCapsLock(QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, c.before ? "X" : "x"));
    // Stops here if the starting state did not take, since the result after the key would then
    // prove nothing.
    ASSERT_EQ(IsCapsLockOn(), c.before);
    NoteKeyForCapsLock(QKeyEvent(QEvent::KeyPress, c.key, c.modifiers, c.text));
    EXPECT_EQ(IsCapsLockOn(), c.after);
  }
}

TEST(CapsLockTest, TheWatchSeesWhatIsTypedIntoAnyWidget) {
  StartCapsLockWatch();
  // A repeated start must leave the results below unchanged.
  StartCapsLockWatch();
  QLineEdit edit;
  QTest::keyClick(&edit, Qt::Key_A, Qt::NoModifier);
  EXPECT_FALSE(IsCapsLockOn());
  // keyClick would type "a" for this key without Shift, so the text "A" is given explicitly.
  QTest::sendKeyEvent(QTest::KeyAction::Press, &edit, Qt::Key_A, QStringLiteral("A"), Qt::NoModifier);
  EXPECT_TRUE(IsCapsLockOn());
  EXPECT_EQ(edit.text(), QStringLiteral("aA"));
  QTest::keyClick(&edit, Qt::Key_A, Qt::NoModifier);
  EXPECT_FALSE(IsCapsLockOn());
}

// Regression: a key press made at the address of the one before was not
// counted, so after the first letter typed nothing changed the state.
TEST(CapsLockTest, KeyPressesMadeInTheSamePlaceEachCount) {
  StartCapsLockWatch();
  QLineEdit edit;
  for (const char* letter : {"a", "A", "b", "B"}) {
    SCOPED_TRACE(letter);
    // Built anew in each pass, usually at the same stack address, which is the situation this test
    // is about.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, letter);
    QCoreApplication::sendEvent(&edit, &press);
    EXPECT_EQ(IsCapsLockOn(), QChar(letter[0]).isUpper());
  }
  // The loop ends with "B", so this lower-case letter turns the global state off again for later
  // tests.
  QTest::keyClick(&edit, Qt::Key_A, Qt::NoModifier);
}

}  // namespace
