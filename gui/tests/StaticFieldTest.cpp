/*
 * Tests a read-only text field that shows one line, cuts it with an ellipsis, scrolls it by keys
 * and gives a tip with the full text. SetText collapses breaks and blanks into the display text;
 * the field then shows the part from the scroll offset on, shortened to the room it has. The tip
 * depends on three things together: the text doesn't fit, the field has the focus, and the cursor
 * rests. Time is advanced by hand through the test environment, so the waits take no real time.
 */
#include "gui/StaticField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <vector>

#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/SystemColours.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

const char* const kLongText = "C:\\Work\\Projects\\Quarterly report\\Drafts\\Version seven of the summary.txt";

// A 160 x 22 field in a dialog-like window, with a second field to take the
// focus away.
class StaticFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    m_window.resize(300, 100);
    // The window is the parent of both fields and deletes them, so there is no TearDown.
    m_field = new CStaticField(&m_window);
    m_field->setGeometry(10, 10, 160, 22);
    m_other = new CStaticField(&m_window);
    m_other->setGeometry(10, 50, 160, 22);
    ASSERT_TRUE(ShowActive(m_window));
    // Starts each test with the focus elsewhere, so a test that needs it has to call Focus.
    m_other->setFocus(Qt::OtherFocusReason);
  }
  void Focus() {
    m_field->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(m_field->hasFocus());
  }
  [[nodiscard]] int TextWidth(const QString& text) const {
    return QFontMetrics(m_field->font()).horizontalAdvance(text);
  }
  // The field keeps 10 px of its width free of text: 160 leaves 150.
  [[nodiscard]] int Room() const { return m_field->width() - 10; }
  void Key(Qt::Key key) { QTest::keyClick(m_field, key); }
  void RestCursor() { TestGuiEnvironment().TestCursor().MoveTo(m_field->mapToGlobal(QPoint(40, 11))); }
  void Advance(uint64_t ms) { TestGuiEnvironment().Advance(ms); }

  QWidget m_window;
  CStaticField* m_field = nullptr;
  CStaticField* m_other = nullptr;
};

TEST_F(StaticFieldTest, LineBreaksAndBlankRunsCollapse) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // A break and the blanks next to it count as one run: "\r\n" and two blanks become a single
  // blank.
  for (const Case& c :
       std::vector<Case>{{"a\r\n  b", "a b"}, {"one\rtwo\nthree", "one two three"}, {"x     y", "x y"}, {"", ""}}) {
    SCOPED_TRACE(c.text);
    m_field->SetText(c.text);
    EXPECT_EQ(m_field->GetDisplayText(), QString::fromLatin1(c.shown));
    EXPECT_EQ(m_field->text(), QString::fromLatin1(c.shown));
  }
  m_field->SetText("");
  EXPECT_EQ(m_field->GetPreferredWidth(), 0);
  m_field->SetText("abc");
  // The preferred width adds 20 px to the text, more than the 10 that Room takes off, so a field
  // of that width shows its text uncut. An empty text asks for 0, without the margin.
  EXPECT_EQ(m_field->GetPreferredWidth(), TextWidth("abc") + 20);
}

TEST_F(StaticFieldTest, FittingTextShowsWholeAndNeverGivesATip) {
  m_field->SetText("short");
  EXPECT_EQ(m_field->text(), "short");
  EXPECT_FALSE(m_field->IsTextCut());
  EXPECT_FALSE(m_field->NeedsScrolling());
  Focus();
  RestCursor();
  // Advance(0) lets the first cursor sample happen at the resting point; the long wait after it
  // then shows that time alone brings no tip for a text that fits.
  Advance(0);
  Advance(10000);
  EXPECT_FALSE(m_field->Tooltip().IsShown());
}

TEST_F(StaticFieldTest, LongTextIsCutWithEllipsisAsLateAsItFits) {
  m_field->SetText(kLongText);
  const QString shown = m_field->text();
  ASSERT_TRUE(shown.endsWith("..."));
  EXPECT_TRUE(m_field->IsTextCut());
  const QString prefix = shown.chopped(3);
  EXPECT_TRUE(QString::fromLatin1(kLongText).startsWith(prefix));
  EXPECT_LE(TextWidth(shown), Room());
  // One more character before the ellipsis would be too wide, so the cut can't come any later.
  EXPECT_GT(TextWidth(QString::fromLatin1(kLongText).left(prefix.size() + 1) + "..."), Room());
}

TEST_F(StaticFieldTest, KeysScrollACutTextWithinItsLimits) {
  m_field->SetText(kLongText);
  Focus();
  const QString start = m_field->text();
  Key(Qt::Key_Left);
  EXPECT_EQ(m_field->ScrollOffset(), 0);
  EXPECT_EQ(m_field->text(), start);

  Key(Qt::Key_End);
  // The limit is the offset from which the rest of the text fits whole, so at the end there is no
  // ellipsis.
  const int limit = m_field->ScrollLimit();
  EXPECT_GT(limit, 0);
  EXPECT_EQ(m_field->ScrollOffset(), limit);
  EXPECT_EQ(m_field->text(), QString::fromLatin1(kLongText).mid(limit));
  EXPECT_FALSE(m_field->IsTextCut());
  EXPECT_LE(TextWidth(m_field->text()), Room());
  // Right at the limit does nothing, as Left does at offset 0 above.
  Key(Qt::Key_Right);
  EXPECT_EQ(m_field->ScrollOffset(), limit);

  Key(Qt::Key_Left);
  EXPECT_EQ(m_field->ScrollOffset(), limit - 1);
  // One character back from the limit the rest is too wide again, so the ellipsis returns.
  EXPECT_TRUE(m_field->text().endsWith("..."));
  Key(Qt::Key_Home);
  EXPECT_EQ(m_field->ScrollOffset(), 0);
  EXPECT_EQ(m_field->text(), start);

  Key(Qt::Key_End);
  m_field->SetText("Another long text that starts where it should and goes on");
  // A new text starts at offset 0; keeping the old offset would hide its beginning.
  EXPECT_EQ(m_field->ScrollOffset(), 0);
  EXPECT_TRUE(m_field->text().startsWith("Another"));
}

TEST_F(StaticFieldTest, EndOfAVeryLongTextIsCutAgain) {
  // Leaves 40 - 10 = 30 px for text, so just a few characters fit at the end.
  m_field->resize(40, 22);
  m_field->SetText("abcdefghijklmnop qrstuvwxyz");
  Focus();
  Key(Qt::Key_End);
  const QString shown = m_field->text();
  EXPECT_LE(TextWidth(shown), Room());
  EXPECT_EQ(m_field->ScrollOffset(), m_field->ScrollLimit());
  EXPECT_EQ(QString("abcdefghijklmnop qrstuvwxyz").mid(m_field->ScrollOffset()), shown);
}

TEST_F(StaticFieldTest, TipShowsAfterTwoSecondsAtRestBelowTheField) {
  m_field->SetText(kLongText);
  Focus();
  RestCursor();
  Advance(0);
  // Half of the two seconds is not enough; the tip comes with the second half.
  Advance(1000);
  EXPECT_FALSE(m_field->Tooltip().IsShown());
  Advance(1000);
  ASSERT_TRUE(m_field->Tooltip().IsShown());
  const QRect tip = m_field->Tooltip().geometry();
  EXPECT_EQ(tip.top(), m_field->mapToGlobal(QPoint(0, m_field->height())).y());
  EXPECT_EQ(tip.left(), TestGuiEnvironment().TestCursor().Pos().x());
  ASSERT_FALSE(m_field->Tooltip().Lines().empty());
  // The tip wraps the text: 61 characters end just before the blank that follows "of the".
  EXPECT_EQ(m_field->Tooltip().Lines().front(), QString::fromLatin1(kLongText).left(61));

  SendMouseMove(*m_field, QPoint(40, 11));
  EXPECT_TRUE(m_field->Tooltip().IsShown()) << "a move to the point of the tip keeps it";
  // One pixel away from the point where the tip came up is enough to hide it, and the wait starts
  // over.
  SendMouseMove(*m_field, QPoint(41, 11));
  EXPECT_FALSE(m_field->Tooltip().IsShown());
  Advance(0);
  Advance(2000);
  EXPECT_TRUE(m_field->Tooltip().IsShown());
  m_other->setFocus(Qt::OtherFocusReason);
  EXPECT_FALSE(m_field->Tooltip().IsShown());
}

TEST_F(StaticFieldTest, NoTipWithoutFocusOrWhenTheCursorMoved) {
  m_field->SetText(kLongText);
  RestCursor();
  // The text is cut and the cursor rests, so the missing focus is the one thing that keeps the tip
  // away.
  SendMouseMove(*m_field, QPoint(40, 11));
  Advance(0);
  Advance(5000);
  EXPECT_FALSE(m_field->Tooltip().IsShown());

  Focus();
  RestCursor();
  Advance(0);
  // The sample at 0 ms saw x 40 and the one at 2000 ms sees x 60, so that is not a rest. The
  // sample at 4000 ms finds x 60 again, and the tip appears.
  TestGuiEnvironment().TestCursor().MoveTo(m_field->mapToGlobal(QPoint(60, 11)));
  Advance(1000);
  Advance(1000);
  EXPECT_FALSE(m_field->Tooltip().IsShown());
  // Resting at the new point from the 2000-ms sample on.
  Advance(2000);
  EXPECT_TRUE(m_field->Tooltip().IsShown());
}

TEST_F(StaticFieldTest, RightClickOpensNothingAndDoubleClickCopiesTheLine) {
  m_field->SetText("first\r\nsecond  line");
  QTest::mouseClick(m_field, Qt::RightButton, Qt::NoModifier, QPoint(20, 11));
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::mouseDClick(m_field, Qt::LeftButton, Qt::NoModifier, QPoint(20, 11));
  EXPECT_TRUE(m_field->hasFocus());
  EXPECT_EQ(m_field->selectedText(), "first second line");
  // The clipboard gets the collapsed line as displayed, not the original with its line break.
  EXPECT_EQ(ToQString(GetClipboardText()), "first second line");
}

TEST_F(StaticFieldTest, FocusColourIsBlueGrey) {
  m_field->SetText("colour");
  const QColor face = CSystemColours::Get(kColourButtonFace);
  EXPECT_EQ(m_field->palette().color(QPalette::Base), face);
  Focus();
  EXPECT_EQ(m_field->palette().color(QPalette::Base), QColor(220, 220, 230));
  // Turning the colouring off takes effect at once, while the field still has the focus.
  m_field->SetFocusColouring(false);
  EXPECT_EQ(m_field->palette().color(QPalette::Base), face);
}

TEST_F(StaticFieldTest, Screenshot) {
  // One picture shows both states: a cut text in the focused field and a short one in the other.
  m_field->SetText(kLongText);
  m_other->SetText("A short text");
  Focus();
  SaveScreenshot(m_window, "cut-and-focused");
}

}  // namespace
