/*
 * Drives a real CEditField inside a shown window with synthetic key, mouse and input-method
 * events, then checks text, caret, selection, undo, clipboard, scrolling, change notices and
 * pixels. A test first calls MakeField, which replaces the fixture's field and focuses it; Press
 * then feeds key steps to that field. Change notices are posted, so they reach m_notices only once
 * ProcessPosted has run. Caret positions count the gaps between characters, while both ends of a
 * selection are indexes of selected characters.
 */
#include "gui/EditField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <memory>
#include <vector>

#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/SystemColours.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// One key of a sequence: a key with its modifiers, or typed text.
struct Step {
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  // When this is set, Press sends the text and ignores key and modifiers. The pointer is not
  // owned; the tests pass string literals, which outlive the step.
  const char* typed = nullptr;
};

// Leaves typed null, which is what makes Press take the key route.
Step K(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return Step{key, modifiers, nullptr}; }
Step T(const char* text) { return Step{Qt::Key_unknown, Qt::NoModifier, text}; }
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

// A field in a 300 x 60 window; focusing it selects its whole text.
class EditFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    m_window.resize(300, 60);
    // The font goes on the window, so that a field using its parent's font can be compared with it
    // later.
    m_window.setFont(CFontTable::DialogFont());
    // A widget has keyboard focus only in the active window, so without this the focus check in
    // MakeField would fail. A fatal failure here also keeps the test body from running.
    ASSERT_TRUE(ShowActive(m_window));
  }
  // Builds a fresh field, so undo history, caret and scroll position start anew, and destroys the
  // one before it: a reference from an earlier call dangles afterwards. m_notices is not cleared
  // here.
  CEditField& MakeField(const char* text, int width = 200) {
    m_field = std::make_unique<CEditField>();
    EXPECT_TRUE(m_field->CreateInParent(&m_window, 100));
    m_field->setGeometry(10, 10, width, 22);
    m_field->SetText(CCoreString(FromQString(QString::fromUtf8(text), false)));
    // Connected after the first SetText, so only what happens from here on can be recorded.
    QObject::connect(m_field.get(), &CEditField::changed, [this](int id) { m_notices.push_back(id); });
    // Focus comes after the text is set, so the selection covers it. A test that types at once
    // replaces everything; one that wants a bare caret presses Home or End first.
    m_field->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(m_field->hasFocus());
    return *m_field;
  }
  void Press(const Step& step) {
    if (step.typed != nullptr) {
      // Key code 0 leaves the text as the only thing the field can act on, so characters without a
      // key of their own can be typed too. Only a press is sent, while keyClick below sends press
      // and release.
      QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(step.typed));
      QApplication::sendEvent(m_field.get(), &event);
      return;
    }
    QTest::keyClick(m_field.get(), step.key, step.modifiers);
  }
  // Runs the steps in order without handling posted events in between, so the notices of the whole
  // sequence are still waiting when it returns.
  void Press(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      Press(step);
    }
  }
  // Measures with the font the field uses now, so expected x positions stay right when it changes
  // face. It needs a field made by MakeField.
  [[nodiscard]] int Width(const QString& text) const {
    return QFontMetrics(m_field->FieldFont()).horizontalAdvance(text);
  }
  static void SetClipboard(const QString& text) { QApplication::clipboard()->setText(text); }
  static QString Clipboard() { return QApplication::clipboard()->text(); }

  // Declared before m_field and therefore destroyed after it: the field goes while its parent
  // still exists, and the window is not left to delete a child that m_field owns.
  QWidget m_window;
  std::unique_ptr<CEditField> m_field;
  // Ids carried by the changed signal, in order of arrival. MakeField gives each field the id 100.
  std::vector<int> m_notices;
};

struct KeyCase {
  const char* name;
  const char* text;
  std::vector<Step> steps;
  const char* result;
  // A gap index: 0 is before the first character, and the length of the text is after the last.
  int caret;
  // -1: no selection.
  int selectionStart;
  // Index of the last selected character, not one past it: in "abc", Home and Shift+Right give
  // caret 1 with start 0 and end 0.
  int selectionEnd;
};

TEST_F(EditFieldTest, KeySequencesEditMoveAndSelect) {
  // Backspace and Delete treat a selection differently. In "hello", End and two Shift+Left give
  // caret 3 with 3 to 4 selected; Delete removes those two and leaves "hel", while Backspace
  // removes the character at 2 and leaves "helo" with caret 2. In the anchor case the anchor is
  // gap 1 and the caret goes 1, 2, 1, 0, so the selection ends as character 0 alone.
  const std::vector<KeyCase> cases = {
      {"typing", "", {T("x")}, "x", 1, -1, -1},
      {"typing replaces the focus selection", "old", {T("n")}, "n", 1, -1, -1},
      {"undo of typing", "", {T("x"), K(Qt::Key_Z, kCtrl)}, "", 0, -1, -1},
      {"redo of typing", "", {T("x"), K(Qt::Key_Z, kCtrl), K(Qt::Key_Y, kCtrl)}, "x", 1, -1, -1},
      {"a new change drops the undone one",
       "",
       {T("a"), T("b"), K(Qt::Key_Z, kCtrl), T("c"), K(Qt::Key_Y, kCtrl)},
       "ac",
       2,
       -1,
       -1},
      {"undo reaches back to the start",
       "",
       {T("a"), T("b"), K(Qt::Key_Z, kCtrl), K(Qt::Key_Z, kCtrl), K(Qt::Key_Z, kCtrl)},
       "",
       0,
       -1,
       -1},
      {"backspace with a selection deletes before the caret",
       "hello",
       {K(Qt::Key_End), K(Qt::Key_Left, kShift), K(Qt::Key_Left, kShift), K(Qt::Key_Backspace)},
       "helo",
       2,
       -1,
       -1},
      {"backspace at the start", "ab", {K(Qt::Key_Home), K(Qt::Key_Backspace)}, "ab", 0, -1, -1},
      {"delete removes the selection",
       "hello",
       {K(Qt::Key_End), K(Qt::Key_Left, kShift), K(Qt::Key_Left, kShift), K(Qt::Key_Delete)},
       "hel",
       3,
       -1,
       -1},
      {"delete at the caret", "abc", {K(Qt::Key_Home), K(Qt::Key_Delete)}, "bc", 0, -1, -1},
      {"delete at the end", "abc", {K(Qt::Key_End), K(Qt::Key_Delete)}, "abc", 3, -1, -1},
      {"shift+right selects the character passed", "abc", {K(Qt::Key_Home), K(Qt::Key_Right, kShift)}, "abc", 1, 0, 0},
      {"shift+left selects the character passed", "abc", {K(Qt::Key_End), K(Qt::Key_Left, kShift)}, "abc", 2, 2, 2},
      {"shift+home from the end", "abc", {K(Qt::Key_End), K(Qt::Key_Home, kShift)}, "abc", 0, 0, 2},
      {"shift back over the anchor",
       "abcd",
       {K(Qt::Key_Home), K(Qt::Key_Right), K(Qt::Key_Right, kShift), K(Qt::Key_Left, kShift), K(Qt::Key_Left, kShift)},
       "abcd",
       0,
       0,
       0},
      {"ctrl+a", "abc", {K(Qt::Key_Home), K(Qt::Key_A, kCtrl)}, "abc", 3, 0, 2},
      {"ctrl+right jumps to the next word",
       "one two three",
       {K(Qt::Key_Home), K(Qt::Key_Right, kCtrl), K(Qt::Key_Right, kCtrl)},
       "one two three",
       8,
       -1,
       -1},
      {"ctrl+left jumps to the word's start",
       "one two three",
       {K(Qt::Key_End), K(Qt::Key_Left, kCtrl), K(Qt::Key_Left, kCtrl)},
       "one two three",
       4,
       -1,
       -1},
      {"right at the end", "ab", {K(Qt::Key_End), K(Qt::Key_Right)}, "ab", 2, -1, -1},
      {"enter and escape are not text", "ab", {K(Qt::Key_End), K(Qt::Key_Return), K(Qt::Key_Escape)}, "ab", 2, -1, -1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new field for each case keeps the undo steps of one case out of the next.
    MakeField(c.text);
    Press(c.steps);
    EXPECT_EQ(m_field->Text(), QString::fromUtf8(c.result));
    EXPECT_EQ(m_field->CaretIndex(), c.caret);
    if (c.selectionStart < 0) {
      EXPECT_FALSE(m_field->HasSelection());
    } else {
      // ASSERT ends the whole test here, unlike EXPECT, so later cases do not run after this
      // failure.
      ASSERT_TRUE(m_field->HasSelection());
      EXPECT_EQ(m_field->SelectionStart(), c.selectionStart);
      EXPECT_EQ(m_field->SelectionEnd(), c.selectionEnd);
    }
  }
}

TEST_F(EditFieldTest, TextFromTheProgramRecordsNothing) {
  MakeField("abc");
  m_field->SetText("replaced");
  // SetText leaves no undo entry, so the Ctrl+Z below has nothing to take back.
  EXPECT_EQ(m_field->UndoCount(), 0U);
  Press(K(Qt::Key_Z, kCtrl));
  EXPECT_EQ(m_field->Text(), "replaced");
  // Without this a posted notice would still be waiting, and the empty list would prove nothing.
  ProcessPosted();
  EXPECT_TRUE(m_notices.empty());
  EXPECT_EQ(m_field->GetText(), CCoreString(FromQString("replaced", true)));
  EXPECT_TRUE(m_field->GetText().IsWide());
}

TEST_F(EditFieldTest, ClipboardKeys) {
  MakeField("xy");
  SetClipboard("a\r\nb");
  // Home drops the selection made by focusing, which the paste would otherwise replace. The line
  // break is removed, and the pasted text goes in behind the caret, which stays at 1 between x and
  // a.
  Press({K(Qt::Key_Home), K(Qt::Key_Right), K(Qt::Key_V, kCtrl)});
  EXPECT_EQ(m_field->Text(), "xaby");
  EXPECT_EQ(m_field->CaretIndex(), 1);

  MakeField("hello");
  // No key comes before this one, so it copies the selection that focusing made.
  Press(K(Qt::Key_Insert, kCtrl));
  EXPECT_EQ(Clipboard(), "hello");
  EXPECT_EQ(m_field->Text(), "hello");

  SetClipboard("Q");
  Press({K(Qt::Key_Home), K(Qt::Key_Insert, kShift)});
  EXPECT_EQ(m_field->Text(), "Qhello");

  Press({K(Qt::Key_A, kCtrl), K(Qt::Key_Delete, kShift)});
  EXPECT_EQ(m_field->Text(), "");
  EXPECT_EQ(Clipboard(), "Qhello");
  // Cut and paste are one undo step each: the first Ctrl+Z brings back "Qhello", the second takes
  // the Q away again.
  Press(K(Qt::Key_Z, kCtrl));
  EXPECT_EQ(m_field->Text(), "Qhello");
  Press(K(Qt::Key_Z, kCtrl));
  EXPECT_EQ(m_field->Text(), "hello");

  Press({K(Qt::Key_A, kCtrl), K(Qt::Key_X, kCtrl)});
  EXPECT_EQ(m_field->Text(), "");
  EXPECT_EQ(Clipboard(), "hello");
  Press(K(Qt::Key_V, kCtrl));
  EXPECT_EQ(m_field->Text(), "hello");
  Press({K(Qt::Key_Home), K(Qt::Key_Right, kShift), K(Qt::Key_C, kCtrl)});
  EXPECT_EQ(Clipboard(), "h");
}

TEST_F(EditFieldTest, ReadOnlyFieldKeepsItsText) {
  MakeField("fixed");
  m_field->SetReadOnly(true);
  SetClipboard("pasted");
  // Ctrl+A comes before the cuts so that they have a selection to remove, and End comes before
  // Backspace so that there is a character in front of the caret.
  Press({T("z"), K(Qt::Key_V, kCtrl), K(Qt::Key_Insert, kShift), K(Qt::Key_A, kCtrl), K(Qt::Key_X, kCtrl),
         K(Qt::Key_Delete, kShift), K(Qt::Key_Delete), K(Qt::Key_End), K(Qt::Key_Backspace)});
  EXPECT_EQ(m_field->Text(), "fixed");
  EXPECT_EQ(m_field->UndoCount(), 0U);
  ProcessPosted();
  EXPECT_TRUE(m_notices.empty());
  Press({K(Qt::Key_A, kCtrl), K(Qt::Key_C, kCtrl)});
  EXPECT_EQ(Clipboard(), "fixed");
}

TEST_F(EditFieldTest, ShiftEndInANarrowFieldScrollsAndSelectsToTheEnd) {
  MakeField("abcdefghijklmnopqrstuvwxyz", 60);
  // Two steps right put the anchor at 2, so the selection starts with c. The caret ends at 26,
  // behind the last character.
  Press({K(Qt::Key_Home), K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_End, kShift)});
  EXPECT_GT(m_field->ScrollLimit(), 0);
  EXPECT_EQ(m_field->FirstVisible(), m_field->ScrollLimit());
  EXPECT_EQ(m_field->CaretIndex(), 26);
  EXPECT_EQ(m_field->GetSelectedText(), "cdefghijklmnopqrstuvwxyz");
  // FirstVisible is a character index, so mid gives the visible tail. It has the field's width
  // less 10 pixels to fit in; the text itself starts 5 pixels from the left.
  EXPECT_LE(Width(m_field->Text().mid(m_field->FirstVisible())), 60 - 10);
  Press(K(Qt::Key_Home));
  EXPECT_EQ(m_field->FirstVisible(), 0);
}

TEST_F(EditFieldTest, TypingPastTheRightEdgeScrolls) {
  MakeField("", 60);
  // Thirty of these wide letters do not fit in 50 pixels, so the field must move its first visible
  // character to keep the caret in view.
  for (int i = 0; i < 30; ++i) {
    Press(T("m"));
  }
  EXPECT_EQ(m_field->CaretIndex(), 30);
  EXPECT_GT(m_field->FirstVisible(), 0);
  EXPECT_LE(m_field->CaretPosition().x() - 5, 60 - 10);
}

TEST_F(EditFieldTest, DoubleClickSelectsABlankOrAWord) {
  MakeField("ab  cd ef");
  const int y = 11;
  // One pixel past "ab" lies on the first of two blanks. Only that blank, index 2, is selected,
  // not the run of blanks.
  QTest::mouseDClick(m_field.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5 + Width("ab") + 1, y));
  ASSERT_TRUE(m_field->HasSelection());
  EXPECT_EQ(m_field->SelectionStart(), 2);
  EXPECT_EQ(m_field->SelectionEnd(), 2);
  // This point is on the d. The selection widens to the word at 4 to 5, and the caret goes to its
  // start rather than its end.
  QTest::mouseDClick(m_field.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5 + Width("ab  c") + 1, y));
  EXPECT_EQ(m_field->GetSelectedText(), "cd");
  EXPECT_EQ(m_field->CaretIndex(), 4);
}

TEST_F(EditFieldTest, DragSelectsBetweenPressAndCursor) {
  MakeField("abcdef");
  // One pixel into the b puts the caret before it, at 1, and clears the selection made by
  // focusing. That gap is the anchor of the drag.
  QTest::mousePress(m_field.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5 + Width("a") + 1, 11));
  EXPECT_FALSE(m_field->HasSelection());
  EXPECT_EQ(m_field->CaretIndex(), 1);
  // One pixel into the e is gap 4, so characters 1 to 3 are selected.
  SendMouseMove(*m_field, QPoint(5 + Width("abcd") + 1, 11), Qt::LeftButton);
  EXPECT_EQ(m_field->GetSelectedText(), "bcd");
  QTest::mouseRelease(m_field.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5 + Width("abcd") + 1, 11));
  // With no button held, a move must leave the selection as it is.
  SendMouseMove(*m_field, QPoint(5, 11));
  EXPECT_EQ(m_field->GetSelectedText(), "bcd");
}

TEST_F(EditFieldTest, NonAsciiTextSwitchesFaceAndBack) {
  MakeField("");
  EXPECT_TRUE(m_field->UsesParentFont());
  // The two UTF-8 bytes make one character outside ASCII, so a single Backspace empties the field
  // and brings the parent's font back.
  Press(T("\xC3\xA9"));
  EXPECT_FALSE(m_field->UsesParentFont());
  EXPECT_EQ(CFontTable::FromQFont(m_field->FieldFont()).face, QString::fromLatin1(kNonAsciiFaceName));
  Press(K(Qt::Key_Backspace));
  EXPECT_TRUE(m_field->UsesParentFont());
  EXPECT_EQ(m_field->FieldFont().family(), m_window.font().family());
  EXPECT_EQ(m_field->FieldFont().pixelSize(), m_window.font().pixelSize());
}

TEST_F(EditFieldTest, CommittedInputMethodTextIsTyped) {
  MakeField("");
  QInputMethodEvent event;
  // Six UTF-8 bytes make two characters, hence caret 2. Each one gets an undo step of its own, as
  // if typed singly.
  event.setCommitString(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));
  QApplication::sendEvent(m_field.get(), &event);
  EXPECT_EQ(m_field->Text(), QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));
  EXPECT_EQ(m_field->CaretIndex(), 2);
  EXPECT_EQ(m_field->UndoCount(), 2U);
}

TEST_F(EditFieldTest, EveryUserEditIsAnnouncedOnceAfterItsHandler) {
  MakeField("abc");
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The cases share one field and depend on their order: undo needs the typing before it, and redo
  // needs that undo. The paste over everything leaves "clip", Delete makes it "lip" and Backspace
  // "li".
  const std::vector<Case> cases = {{"typing over a selection", {T("x")}},
                                   {"undo", {K(Qt::Key_Z, kCtrl)}},
                                   {"redo", {K(Qt::Key_Y, kCtrl)}},
                                   {"paste over a selection", {K(Qt::Key_A, kCtrl), K(Qt::Key_V, kCtrl)}},
                                   {"delete", {K(Qt::Key_Home), K(Qt::Key_Delete)}},
                                   {"backspace", {K(Qt::Key_End), K(Qt::Key_Backspace)}}};
  SetClipboard("clip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_notices.clear();
    Press(c.steps);
    // The key handlers have returned and nothing has arrived yet, so a receiver of the notice sees
    // the finished edit.
    EXPECT_TRUE(m_notices.empty());
    ProcessPosted();
    // Replacing a selection both removes and inserts text, yet it must give a single notice.
    EXPECT_EQ(m_notices, std::vector<int>{100});
  }
  m_notices.clear();
  // From "li", these keys select the i, and the capital replaces it.
  Press({K(Qt::Key_End), K(Qt::Key_Left), K(Qt::Key_Right, kShift), T("Z")});
  ProcessPosted();
  EXPECT_EQ(m_notices, std::vector<int>{100}) << "typing a capital over the selection";
}

TEST_F(EditFieldTest, TextStartsAtFiveAndTheCaretFollowsTheCharacters) {
  MakeField("abc");
  EXPECT_EQ(m_field->objectName(), "100");
  Press({K(Qt::Key_Home), K(Qt::Key_Right), K(Qt::Key_Right)});
  // The caret at gap 2 stands at the left margin of 5 plus the width of the two characters before
  // it.
  EXPECT_EQ(m_field->CaretPosition(), QPoint(Width("ab") + 5, 3));
  Press(K(Qt::Key_A, kCtrl));
  const int y = m_field->TextTop() + 2;
  const QImage image = GrabImage(*m_field);
  const QColor background = CSystemColours::Get(kColourWindow);
  // The highlight begins exactly with the text: x 4 is background, x 5 has the selection colour.
  // Two pixels past the text is background again, so the highlight does not run on to the field's
  // edge.
  EXPECT_TRUE(ExpectPixels(image, {{4, y, background},
                                   {5, y, QColor(49, 106, 197)},
                                   {0, 5, QColor(169, 177, 184)},
                                   {5 + Width("abc") + 2, y, background}}));
}

TEST_F(EditFieldTest, CaretBlinksOnlyWhileFocused) {
  MakeField("ab");
  Press(K(Qt::Key_End));
  // Kept now, because losing focus sends the caret back to 0 while the last pixel check still
  // looks at this spot.
  const QPoint caret = m_field->CaretPosition();
  const QColor background = CSystemColours::Get(kColourWindow);
  const QColor black(0, 0, 0);
  TestGuiEnvironment().Advance(0);
  EXPECT_TRUE(ExpectPixels(GrabImage(*m_field), {{caret.x(), caret.y() + 2, black}}));
  // Each advance of 530 flips the caret: black at first, then background, then black again.
  TestGuiEnvironment().Advance(530);
  EXPECT_TRUE(ExpectPixels(GrabImage(*m_field), {{caret.x(), caret.y() + 2, background}}));
  TestGuiEnvironment().Advance(530);
  EXPECT_TRUE(ExpectPixels(GrabImage(*m_field), {{caret.x(), caret.y() + 2, black}}));
  m_window.setFocus(Qt::OtherFocusReason);
  m_field->clearFocus();
  ASSERT_FALSE(m_field->hasFocus());
  EXPECT_FALSE(m_field->HasSelection());
  EXPECT_EQ(m_field->CaretIndex(), 0);
  TestGuiEnvironment().Advance(530 * 3);
  EXPECT_TRUE(ExpectPixels(GrabImage(*m_field), {{caret.x(), caret.y() + 2, background}}));
}

TEST_F(EditFieldTest, Screenshot) {
  MakeField("Find this text");
  // Ctrl+Right stops at the start of the second word, so "this text" is the highlighted part of
  // the picture.
  Press({K(Qt::Key_Home), K(Qt::Key_Right, kCtrl), K(Qt::Key_End, kShift)});
  SaveScreenshot(m_window, "selection");
}

}  // namespace
