// The merge edit control over a real three-way model of a small merge:
// keys and typing with undo and redo, the caret and the markers as
// painted, the marker menus, and the find-and-replace and editor options
// dialogs.
#include "client/textcompare/FileMergeEditControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "MergeEditPaneTestHost.h"
#include "client/app/ClientStrings.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/textcompare/FileMergeEditorOptionsDialog.h"
#include "client/textcompare/FileMergeFindAndReplaceDialog.h"
#include "client/textcompare/MergeEditStrings.h"
#include "foundation/CoreStringUtf8.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Lines = std::vector<std::string>;
using Flags = CMergeContributionFlags;

// Each character as the keyboard gives it.
void TypeInto(CEditField& field, const QString& text) {
  for (const QChar character : text) {
    // Key code 0 leaves the field only the text to go by. sendEvent delivers at once and does not
    // take ownership, so the event may live on the stack.
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
    QApplication::sendEvent(&field, &event);
  }
  ProcessPosted();
}

// Gives each test a new frame and a new host around the edit control. The helpers drive the
// control by key events and read the result back from the host and its model.
class FileMergeEditControlTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // Built in the first SetUp and kept until the process ends, so later tests register the same
    // table again.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.insert(entries.end(), kMergeEditStrings.begin(), kMergeEditStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    host = std::make_unique<CMergeEditPaneTestHost>(m_frame.get());
  }
  // The host was given a bare pointer to the frame, so it goes first, while the frame and its
  // factory still exist.
  void TearDown() override { host.reset(); }

  CFileMergeEditControl& Pane() { return host->Pane(); }
  CClientInterfaceOptions& Options() { return *m_frame->GetClientOptions(); }
  // Start text and caret of a key table row.
  void Start(const std::string& text, int32_t row, int32_t column) {
    ASSERT_TRUE(host->BuildText(text));
    Pane().SetCaret(row, column);
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&Pane(), static_cast<Qt::Key>(key), modifiers); }
  void Keys(const QString& text) { QTest::keyClicks(&Pane(), text); }
  // Sends the whole text in one key press without a key code, for characters that have no plain
  // key. Keys instead goes through keyClicks, which derives a key code from each character.
  void Typed(const QString& text) {
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(&Pane(), &event);
  }
  void Undo(int times = 1) {
    for (int i = 0; i < times; ++i) Key(Qt::Key_Z, Qt::ControlModifier);
  }
  void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
  std::pair<int32_t, int32_t> Caret() {
    int32_t row = 0;
    int32_t column = 0;
    Pane().GetCaret(&row, &column);
    return {row, column};
  }
  // Asks for a repaint before the grab, so the image shows the current caret and text.
  QImage Painted() {
    Pane().update();
    return GrabImage(Pane());
  }
  // The pane's window shows every painted state at once.
  void Paint() { (void)GrabImage(*host); }

  // Members are destroyed in reverse order, so the factory, whose address the frame received, must
  // stay declared before the frame.
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CMergeEditPaneTestHost> host;
};

TEST_F(FileMergeEditControlTest, KeysEditAndUndoAsTheTableSays) {
  Start("", 0, 0);
  Keys("abc");
  EXPECT_EQ(host->Lines(), Lines({"abc"}));
  // Each typed character is an undo entry of its own: three undos empty the text and one redo
  // brings back only the a.
  Undo(3);
  Redo();
  EXPECT_EQ(host->Lines(), Lines({"a"}));

  Start("abcd\n", 0, 1);
  Key(Qt::Key_Insert);
  // In overwrite mode X and Y take the places of b and c. The second Insert switches the mode
  // back, and the undos afterwards change the text but not the mode.
  Keys("XY");
  Key(Qt::Key_Insert);
  EXPECT_EQ(host->Lines(), Lines({"aXYd"}));
  Undo(2);
  EXPECT_EQ(host->Lines(), Lines({"abcd"}));
  EXPECT_TRUE(host->Model().IsInsertMode());

  Start("ab\n", 0, 2);
  Key(Qt::Key_Tab);
  // The file's line keeps the tab character while the displayed row holds three blanks for it, so
  // the caret goes from column 2 to 5.
  EXPECT_EQ(host->Lines(), Lines({"ab\t"}));
  EXPECT_EQ(ToQString(host->Model().GetRow(0)->GetText()), "ab   ");
  EXPECT_EQ(Caret(), std::make_pair(0, 5));
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"ab"}));

  // The caret may stand beyond the end of the text. Typing at column 5 of a two-character row
  // first fills columns 2 to 4 with blanks, and one undo removes blanks and character together.
  Start("ab\n", 0, 5);
  Keys("x");
  EXPECT_EQ(host->Lines(), Lines({"ab   x"}));
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"ab"}));

  Start("abcd\n", 0, 2);
  Key(Qt::Key_Return);
  EXPECT_EQ(host->Lines(), Lines({"ab", "cd"}));
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"abcd"}));

  Start("a\n", 0, 1);
  // With nothing after the caret to delete, the text stays as it is, yet the row is marked as
  // edited and an undo entry is made.
  Key(Qt::Key_Delete);
  EXPECT_EQ(host->Lines(), Lines({"a"}));
  EXPECT_TRUE(host->Model().GetRow(0)->GetUnsavedEdit());
  EXPECT_TRUE(host->Model().Undo().CanUndo());
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"a"}));

  Start("ab\n", 0, 0);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(host->Lines(), Lines({"ab"}));
  EXPECT_TRUE(host->Model().Undo().CanUndo()) << "Backspace at the start leaves its entry";
  // The caret is moved away first, since otherwise the caret check after the undo would pass even
  // if nothing had been restored.
  Pane().SetCaret(0, 2);
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"ab"}));
  EXPECT_EQ(Caret(), std::make_pair(0, 0)) << "its undo restores only the caret";

  Start("  ab\n", 0, 3);
  // Home goes to the first character that is not blank, column 2, and from there to column 0.
  Key(Qt::Key_Home);
  EXPECT_EQ(Caret(), std::make_pair(0, 2));
  Key(Qt::Key_Home);
  EXPECT_EQ(Caret(), std::make_pair(0, 0));

  // Regression: only printable ASCII could be typed into a Unicode file.
  Start("\xEF\xBB\xBF" "ab\n", 0, 1);
  // The three bytes before ab are the UTF-8 byte order mark, which makes this a Unicode file; they
  // do not appear in its lines. The literals are split because a hex escape would swallow the
  // letters a and b as further digits.
  Typed(QString::fromUtf8("\xC3\xA9"));
  EXPECT_EQ(host->Lines(), Lines({"a\xC3\xA9" "b"}));
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"ab"}));

  Start("", 0, 0);
  Keys("abc");
  // Two undos leave a and the redo makes it ab. Typing x then discards the undone c, so the next
  // redo has nothing to bring back.
  Undo(2);
  Redo();
  Keys("x");
  EXPECT_EQ(host->Lines(), Lines({"abx"}));
  Redo();
  EXPECT_EQ(host->Lines(), Lines({"abx"})) << "the undone entry is gone";
}

// Regression: pasted text with LF or CR line ends became one line holding
// line breaks.
TEST_F(FileMergeEditControlTest, PastedLinesAreCutAtEveryLineBreak) {
  // CR with LF must count as a single break, or an empty line would appear between the two. The
  // text goes in after the a, so the b ends up behind the last pasted line, and one undo takes
  // back the whole paste.
  for (const char* text : {"x\ny", "x\ry", "x\r\ny"}) {
    SCOPED_TRACE(text);
    Start("ab\n", 0, 1);
    ASSERT_TRUE(CopyTextToClipboard(nullptr, CCoreString(text)));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(host->Lines(), Lines({"ax", "yb"}));
    Undo();
    EXPECT_EQ(host->Lines(), Lines({"ab"}));
  }
}

TEST_F(FileMergeEditControlTest, UndoPastTheSaveAsksFirst) {
  Start("ab\n", 0, 2);
  Keys("cd");
  host->Model().AddSaveMarker();
  host->Model().SetModified(false);
  // The answer is arranged before the key is sent, because the question comes up while the undo is
  // running. With No the text stays as it was saved.
  TestGuiEnvironment().ExpectMessageBox("You are about to undo past the last save.*Do you want to continue?", kIdNo);
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"abcd"}));
  TestGuiEnvironment().ExpectMessageBox("You are about to undo past the last save.*", kIdYes);
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"abc"}));
  // No further question is expected here: the save was passed with the undo before. The model
  // counts as modified afterwards, since the text is now behind the saved one.
  Undo();
  EXPECT_EQ(host->Lines(), Lines({"ab"}));
  EXPECT_TRUE(host->Model().IsModified());
}

TEST_F(FileMergeEditControlTest, CaretBlinksAndTheLineIsFramed) {
  ASSERT_TRUE(host->BuildMerge());
  Pane().SetCaret(0, 1);
  Paint();
  TestGuiEnvironment().Advance(500);
  // The blink phase at this moment is not assumed. One image is taken in each phase, 500 ms apart,
  // and this flag later tells which of them shows the caret.
  const bool first = Pane().Caret().IsCaretDrawn();
  QImage one = Painted();
  TestGuiEnvironment().Advance(500);
  EXPECT_NE(Pane().Caret().IsCaretDrawn(), first);
  QImage two = Painted();
  const QImage& drawn = first ? one : two;
  const QImage& erased = first ? two : one;
  const CPixelRect caret = Pane().Caret().CaretRect();
  const CPixelRect line = Pane().Caret().LineRect();
  ASSERT_FALSE(caret.IsEmpty());
  EXPECT_EQ(caret.Width(), 2);
  const int mid = (caret.top + caret.bottom) / 2;
  EXPECT_TRUE(ExpectPixels(drawn, {{caret.left, mid, QColor(0, 0, 0)}, {caret.left + 1, mid, QColor(0, 0, 0)}}));
  EXPECT_NE(erased.pixelColor(caret.left, mid), QColor(0, 0, 0));
  EXPECT_TRUE(ExpectPixels(drawn, {{line.left, mid, QColor(0, 0, 255)}, {line.left + 30, line.top, QColor(0, 0, 255)},
                                    {line.left + 30, line.bottom - 1, QColor(0, 0, 255)}}));

  // An open conflict row's frame starts 8 px further right.
  const int32_t plainLeft = line.left;
  Pane().SetCaret(1, 0);
  (void)Painted();
  EXPECT_TRUE(Pane().IsOpenConflictRow(1));
  EXPECT_EQ(Pane().Caret().LineRect().left, plainLeft + CFileEditCursorManager::kConflictIndent);

  // Scrolled out of view on the left, or beyond the frame: no caret, the frame stays.
  for (const auto& [left, column] : {std::pair{3, 1}, std::pair{0, 500}}) {
    SCOPED_TRACE(column);
    Pane().SetLeftColumn(left);
    Pane().SetCaret(0, column);
    // Waits for the phase in which the caret would be drawn, so that its absence comes from its
    // position and not from the blinking.
    if (!Pane().Caret().IsCaretDrawn()) TestGuiEnvironment().Advance(500);
    const QImage image = Painted();
    EXPECT_FALSE(Pane().Caret().IsCaretVisible());
    const CPixelRect frame = Pane().Caret().LineRect();
    EXPECT_TRUE(ExpectPixels(image, {{frame.left + 40, frame.top, QColor(0, 0, 255)}}));
  }
}

TEST_F(FileMergeEditControlTest, MarkersAndChangeBarsArePaintedBesideTheRows) {
  ASSERT_TRUE(host->BuildMerge());
  const QImage image = Painted();
  const int w = Pane().width();
  const int y = Pane().height() - 8;
  // The two sides mirror each other: columns 6 and 24 from the left match w - 7 and w - 25,
  // counted from the last column w - 1.
  EXPECT_TRUE(ExpectPixels(image, {{6, y, Qt::white}, {24, y, Qt::black}, {w - 25, y, Qt::black}, {w - 7, y, Qt::white}}));
  (void)SaveScreenshot(*host, "merge-pane");
  // A row with its own contribution and two deletion marks: an icon for
  // each contribution that has a block on the side.
  CFileDisplayEntry* row = host->Model().GetRow(4);
  // The marks are put straight into the row, without an edit, and are cleared again below so that
  // they do not affect the change bar checks.
  row->GetDeleteContributions().Add(0, 0);
  row->GetDeleteContributions().Add(2, 1);
  (void)Painted();
  const auto count = [&](const std::vector<CFileEditContributionIconDisplayEntry>& icons) {
    return std::count_if(icons.begin(), icons.end(), [&](const auto& icon) { return icon.m_row == row; });
  };
  const auto& markers = Pane().Markers();
  int expectedLeft = 0;
  int expectedRight = 0;
  // The expected number of icons comes from the control's own contribution lists: each id present
  // on a side adds one. The right side must hold all three ids, so a count of 0 on both sides
  // cannot pass.
  for (const int32_t id : {0, 1, 2}) {
    expectedLeft += static_cast<int>(markers.FirstContributions().count(id));
    expectedRight += static_cast<int>(markers.SecondContributions().count(id));
  }
  EXPECT_EQ(expectedRight, 3);
  EXPECT_EQ(count(markers.FirstIconList()), expectedLeft);
  EXPECT_EQ(count(markers.SecondIconList()), expectedRight);
  row->GetDeleteContributions().Clear();

  // Change bars: yellow before a save, green after.
  Pane().SetCaret(4, 0);
  Keys("z");
  const CFileDisplayRect rect = host->Model().GetRow(4)->GetRect();
  const int barY = (rect.m_top + rect.m_bottom) / 2;
  QImage edited = Painted();
  EXPECT_TRUE(ExpectPixels(edited, {{21, barY, QColor(232, 208, 0)}, {22, barY, QColor(255, 238, 98)}}));
  // Clearing the flags takes the place of a save here: the row keeps its change bar, but in the
  // saved colour.
  EXPECT_TRUE(host->Model().ClearModifiedFlags());
  QImage saved = Painted();
  EXPECT_TRUE(ExpectPixels(saved, {{21, barY, QColor(40, 200, 40)}, {22, barY, QColor(108, 226, 108)}}));
}

TEST_F(FileMergeEditControlTest, MarkerMenusResolveTheConflict) {
  ASSERT_TRUE(host->BuildMerge());
  (void)Painted();
  // The icon with contribution 0 is the one that opens the target's menu. The list is filled by
  // painting, so the pane is painted before it is read.
  const auto& icons = Pane().Markers().SecondIconList();
  const auto icon = std::find_if(icons.begin(), icons.end(),
                                 [](const auto& i) { return i.m_contributionEntry->m_contribution == 0; });
  ASSERT_NE(icon, icons.end());
  const QPoint at((icon->m_rect.left + icon->m_rect.right) / 2, (icon->m_rect.top + icon->m_rect.bottom) / 2);
  // Set up before the press, since the menu opens in answer to it. The entry chosen is the replace
  // command, and both entries must be offered.
  TestGuiEnvironment().ExpectMenu(CFileMergeEditControl::kCommandReplaceWithTarget,
                                  {{6161, "&Add Target Contribution"}, {6162, "&Replace With Target Contribution"}});
  QTest::mousePress(&Pane(), Qt::RightButton, Qt::NoModifier, at);
  QApplication::processEvents();
  // Only the conflict at the second line is resolved, to T1. The lines S5 and T5 further down stay
  // as they were.
  EXPECT_EQ(host->Lines(), Lines({"l0", "T1", "l2", "T3", "l4", "S5", "T5", "l6"}));
  // The contribution the menu was opened for is dropped once the menu is done, so no later command
  // can act on it.
  EXPECT_EQ(Pane().MenuContribution(), nullptr);
  EXPECT_GE(host->focusRequests, 1);
  QMenu menu;
  EXPECT_EQ(Pane().FillMarkerMenu(menu, 0, *host->Record(0)), 20);
  EXPECT_TRUE(menu.actions().at(0)->isEnabled()) << "the source's lines are no longer in the text";
  menu.show();
  (void)SaveScreenshot(menu, "marker-menu");
}

TEST_F(FileMergeEditControlTest, FindAndReplaceSearchesReplacesAndReplacesAll) {
  ASSERT_TRUE(host->BuildText("one ab\nab two\nthree\nab ab\n"));
  // The end column is inclusive: columns 4 and 5 are the ab that the dialog then offers as its
  // search text.
  Pane().SetSelection(0, 4, 0, 5);
  Pane().SetCaret(0, 4);
  // The function runs while FindAndReplace has the dialog open, so it must be handed over before
  // that call and has to close the dialog itself.
  TestGuiEnvironment().ExpectDialog("4053", [&](QDialog& raw) {
    auto& dialog = static_cast<CFileMergeFindAndReplaceDialog&>(raw);
    EXPECT_EQ(dialog.Edit().Text(), "ab");
    // Replacing and skipping need a current match, so only the search is possible at first.
    EXPECT_TRUE(dialog.SearchButton().isEnabled());
    EXPECT_FALSE(dialog.ReplaceButton().isEnabled());
    EXPECT_FALSE(dialog.ReplaceAllButton().isEnabled());
    EXPECT_FALSE(dialog.SkipButton().isEnabled());
    // A replacement holding the find text: the next match lies inside it.
    dialog.ReplaceField().SetText("xxab");
    (void)SaveScreenshot(dialog, "find-replace");
    dialog.SearchButton().click();
    EXPECT_TRUE(dialog.HasMatch());
    EXPECT_TRUE(dialog.ReplaceButton().isEnabled());
    EXPECT_EQ(dialog.m_nRow, 0);
    EXPECT_EQ(dialog.m_nColumn, 4);
    dialog.ReplaceButton().click();
    EXPECT_EQ(host->Lines()[0], "one xxab");
    // The search goes on at the start of the replacement and not behind it. The ab inside xxab
    // begins at 4 + 2, which is column 6.
    EXPECT_EQ(dialog.m_nRow, 0);
    EXPECT_EQ(dialog.m_nColumn, 6);
    dialog.SkipButton().click();
    EXPECT_EQ(dialog.m_nRow, 1);
    // Replace All from line 1 wraps past the end and stops before line 1.
    dialog.ReplaceField().SetText("Q");
    // One match in row 1, two in row 3 and, after the wrap, the ab left inside xxab in row 0 make
    // four.
    TestGuiEnvironment().ExpectMessageBox("Made 4 replacements.", 1);
    dialog.ReplaceAllButton().click();
    EXPECT_EQ(host->Lines(), Lines({"one xxQ", "Q two", "three", "Q Q"}));
    EXPECT_FALSE(dialog.ReplaceAllButton().isEnabled());
    dialog.reject();
  });
  // The dialog was rejected, so the result is false, but the replacements stay in the text and
  // both search texts are stored in the options.
  EXPECT_FALSE(Pane().FindAndReplace());
  EXPECT_EQ(ToQString(Options().GetTextSearchText()), "ab");
  EXPECT_EQ(ToQString(Options().GetMergeReplaceText()), "Q");
  // One opening of the dialog is one undo entry.
  Undo();
  // The single replacement and the four of Replace All all go back at once, and nothing is left to
  // undo.
  EXPECT_EQ(host->Lines(), Lines({"one ab", "ab two", "three", "ab ab"}));
  EXPECT_FALSE(host->Model().Undo().CanUndo());

  TestGuiEnvironment().ExpectDialog("4053", [&](QDialog& raw) {
    auto& dialog = static_cast<CFileMergeFindAndReplaceDialog&>(raw);
    EXPECT_EQ(dialog.Edit().Text(), "ab") << "option 95";
    EXPECT_EQ(dialog.ReplaceField().Text(), "Q") << "option 99";
    dialog.Edit().SetText("three");
    ProcessPosted();
    dialog.SearchButton().click();
    TestGuiEnvironment().ExpectMessageBox("Made 1 replacement.", 1);
    dialog.ReplaceAllButton().click();
    // Replace All after the case setting changed finds nothing to replace.
    dialog.Edit().SetText("ONE");
    ProcessPosted();
    // ONE matches the one in the first row only while case is ignored. The match found this way
    // must not be replaced once the setting is switched off.
    dialog.IgnoreCaseBox().setChecked(true);
    dialog.SearchButton().click();
    ASSERT_TRUE(dialog.HasMatch());
    dialog.IgnoreCaseBox().setChecked(false);
    TestGuiEnvironment().ExpectMessageBox("Made 0 replacements.", 1);
    dialog.ReplaceAllButton().click();
    dialog.reject();
  });
  Pane().SetCaret(0, 0);
  (void)Pane().FindAndReplace();
  // Only three was replaced; the attempt with ONE left the first row alone.
  EXPECT_EQ(host->Lines(), Lines({"one ab", "ab two", "Q", "ab ab"}));
}

TEST_F(FileMergeEditControlTest, OptionsDialogKeepsDigitsAndClampsTheSpaces) {
  struct Case {
    QString typed;
    QString shown;
    int32_t stored;
    bool keepTabs;
  };
  // The a of 12a is refused, and 12 is cut to the upper limit 8. An empty field is not read as 0
  // but gives 3, while a typed 0 is raised to the lower limit 1.
  const std::vector<Case> cases = {{"12a", "12", 8, false}, {"", "", 3, false}, {"0", "0", 1, false}, {"5", "5", 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TestGuiEnvironment().ExpectDialog("4052", [&](QDialog& raw) {
      auto& dialog = static_cast<CFileMergeEditorOptionsDialog&>(raw);
      dialog.ReplaceTabs().click();
      EXPECT_TRUE(dialog.Spaces().isEnabled());
      // Emptied first, so that the typed characters are not added to the value the dialog was
      // opened with.
      dialog.Spaces().SetText("");
      TypeInto(dialog.Spaces(), c.typed);
      EXPECT_EQ(dialog.Spaces().Text(), c.shown);
      if (c.keepTabs) {
        // Choosing to keep tabs disables the field without clearing it, and its 5 is stored all
        // the same.
        dialog.KeepTabs().click();
        EXPECT_FALSE(dialog.Spaces().isEnabled());
        EXPECT_EQ(dialog.Spaces().Text(), c.shown);
      }
      if (c.stored == 8) (void)SaveScreenshot(dialog, "editor-options");
      dialog.accept();
    });
    CMergeEditorOptionsCommand command;
    EXPECT_EQ(command.Run(*m_frame), 1);
    // No case stores 0, so a size that was never written would be noticed.
    int32_t size = 0;
    bool replace = true;
    ASSERT_TRUE(Options().GetMergeTabSize(size));
    ASSERT_TRUE(Options().GetMergeReplaceTabs(replace));
    EXPECT_EQ(size, c.stored);
    EXPECT_EQ(replace, !c.keepTabs);
  }
}

}  // namespace
