/*
 * Tests the dialogs that add and edit colour profiles and their keywords. A test opens the dialog
 * over the fixture's profiles, types or clicks, and then checks the controls, the message boxes
 * and the stored profile. Nested dialogs and message boxes are answered by expectations that are
 * set up before the click that raises them. Edits stay in the dialog until OK writes them to the
 * profile, and two tests go on to save the profile list.
 */
#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "ColorProfileTestFixture.h"
#include "client/textcompare/ColorProfileAddEditDialog.h"
#include "client/textcompare/ColorProfileAddKeywordDialog.h"
#include "client/textcompare/model/ColorProfileOptions.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using color_profile_test::ColorProfileTest;
using Style = CFileColorProfileEntry::Style;

// The type expected of the delete and cancel questions: Yes and No with the error icon, and the
// second button, No, as the default.
constexpr uint32_t kQuestion = kMbYesNo | kMbIconError | kMbDefButton2;

// The add/edit dialog over the fixture's profiles, shown so that it starts.
class AddEditDialogTest : public ColorProfileTest {
 protected:
  // A null profile opens the dialog for adding, otherwise it edits the given one. Each call
  // replaces m_dialog, so a reference from an earlier call must not be used afterwards.
  CColorProfileAddEditDialog& Open(CFileColorProfileEntry* profile = nullptr) {
    m_dialog = std::make_unique<CColorProfileAddEditDialog>(m_manager.get(), profile, nullptr);
    m_dialog->SetOwnerFrame(&m_frame);
    m_dialog->show();
    // Runs the work posted by showing the dialog, so the caller finds it fully started.
    ProcessPosted();
    return *m_dialog;
  }
  void Type(const char* name, const char* extensions) {
    m_dialog->m_name.setText(QString::fromUtf8(name));
    m_dialog->m_extensions.setText(QString::fromUtf8(extensions));
  }
  // Answers the add-keyword dialog with text.
  static void ExpectKeywordDialog(const QString& text) {
    // The answer runs later, when the dialog appears, so the lambda keeps its own copy of text. It
    // has to be set up before the add button is clicked.
    TestGuiEnvironment().ExpectDialog("4034", [text](QDialog& dialog) {
      auto& keyword = static_cast<CColorProfileAddKeywordDialog&>(dialog);
      keyword.m_edit.setText(text);
      keyword.m_ok.click();
    });
  }
  // Returns the words in list order, which the tests rely on when they check the first and last
  // entry.
  [[nodiscard]] QStringList Keywords() const {
    QStringList words;
    for (int row = 0; row < m_dialog->m_keywords.count(); ++row) words << m_dialog->m_keywords.item(row)->text();
    return words;
  }

  std::unique_ptr<CColorProfileAddEditDialog> m_dialog;
};

TEST_F(AddEditDialogTest, OkIsEnabledOnlyForAFreeNameAndFreeExtensions) {
  struct Case {
    const char* edited;
    const char* name;
    const char* extensions;
    bool enabled;
  };
  // Names and extensions are compared without regard to case, so "JAVA" and "*.CPP" are taken.
  // Commas, semicolons and spaces all separate extensions, and one taken extension is enough to
  // refuse the list. An edited profile does not clash with itself: "C/C++" may become "c/C++" with
  // "*.C", but not "java", nor may it claim "*.cs".
  const Case cases[] = {
      {nullptr, "", "*.foo", false},
      {nullptr, "Foo", "", false},
      {nullptr, "Foo", "*.foo", true},
      {nullptr, "c/c++", "*.foo", false},
      {nullptr, "JAVA", "*.foo", false},
      {nullptr, "Foo", "*.h, *.CPP", false},
      {nullptr, "Foo", "*.zzz;*.CPP", false},
      {nullptr, "Foo", "*.zzz   *.Hpp", false},
      {nullptr, "Foo", "*.zzz,*.yyy;*.xxx", true},
      {"C/C++", "C/C++", "*.c;*.cpp;*.h", true},
      {"C/C++", "c/C++", "*.C", true},
      {"C/C++", "java", "*.c", false},
      {"C/C++", "C/C++", "*.cs", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " / " + test.extensions);
    Open(test.edited != nullptr ? Profile(test.edited) : nullptr);
    Type(test.name, test.extensions);
    // The button and the check behind it must agree in every case.
    EXPECT_EQ(m_dialog->m_ok.isEnabled(), test.enabled);
    EXPECT_EQ(m_dialog->CanStore(), test.enabled);
  }
}

TEST_F(AddEditDialogTest, SwitchesAndKeywordsDecideWhichControlsAreEnabled) {
  struct Case {
    bool blocks;
    bool lineComments;
    bool blockComments;
    bool keywords;
  };
  const Case cases[] = {{true, true, true, true},   {false, true, true, true},  {true, false, true, true},
                        {true, true, false, false}, {true, false, false, true}, {false, false, false, false}};
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.blocks << test.lineComments << test.blockComments << test.keywords);
    CColorProfileAddEditDialog& dialog = Open();
    if (test.keywords) {
      // The word goes straight into the list and not through the add button, so the states are
      // refreshed by hand further down.
      dialog.m_keywords.addItem("int");
    }
    // A new dialog starts with its switches on, so a click is needed just for those the case wants
    // off.
    if (!test.blocks) dialog.m_blockDelimiters.click();
    if (!test.lineComments) dialog.m_lineComments.click();
    if (!test.blockComments) dialog.m_blockComments.click();
    dialog.UpdateControlStates();
    for (QWidget* control : std::initializer_list<QWidget*>{&dialog.m_blockStart, &dialog.m_blockEnd,
                                                            &dialog.m_blockColour, &dialog.m_blockFont}) {
      EXPECT_EQ(control->isEnabled(), test.blocks) << control->objectName().toStdString();
    }
    EXPECT_EQ(dialog.m_lineCommentStart.isEnabled(), test.lineComments);
    EXPECT_EQ(dialog.m_blockCommentStart.isEnabled(), test.blockComments);
    EXPECT_EQ(dialog.m_blockCommentEnd.isEnabled(), test.blockComments);
    // Both kinds of comment share one colour and one font, which stay enabled while either kind is
    // on. With line comments off and block comments on, the line start field is disabled but the
    // comment colour is not.
    const bool comments = test.lineComments || test.blockComments;
    EXPECT_EQ(dialog.m_commentColour.isEnabled(), comments);
    EXPECT_EQ(dialog.m_commentFont.isEnabled(), comments);
    // The keyword controls have no switch of their own: they follow whether the list holds a word.
    EXPECT_EQ(dialog.m_keywordColour.isEnabled(), test.keywords);
    EXPECT_EQ(dialog.m_keywordFont.isEnabled(), test.keywords);
    EXPECT_EQ(dialog.m_deleteKeyword.isEnabled(), test.keywords);
    EXPECT_TRUE(dialog.m_textColour.isEnabled());
    EXPECT_TRUE(dialog.m_cancel.isEnabled());
    EXPECT_TRUE(dialog.m_help.isEnabled());
  }
}

TEST_F(AddEditDialogTest, KeywordsAreAddedOnceExactlyAndDeletedOnlyOnYes) {
  CColorProfileAddEditDialog& dialog = Open(Profile("C/C++"));
  const int count = dialog.m_keywords.count();
  ExpectKeywordDialog("Class");
  dialog.m_addKeyword.click();
  EXPECT_EQ(Keywords().last(), "Class");
  EXPECT_TRUE(dialog.IsModified());

  ExpectKeywordDialog("class");
  TestGuiEnvironment().ExpectMessageBox("The keyword 'class' already exists.", kIdOk);
  dialog.m_addKeyword.click();
  // The refused word leaves the list alone, so the count is up by one, from "Class".
  EXPECT_EQ(dialog.m_keywords.count(), count + 1);
  EXPECT_EQ(MessageBoxes().back().type, kMbOk | kMbIconError);

  dialog.m_keywords.setCurrentRow(0);
  // The first answer is No and must leave "align" in place; the same question answered Yes removes
  // it and moves "__asm" to the top.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete keyword 'align'?", kIdNo);
  dialog.m_deleteKeyword.click();
  EXPECT_EQ(Keywords().first(), "align");
  EXPECT_EQ(MessageBoxes().back().type, kQuestion);
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete keyword 'align'?", kIdYes);
  dialog.m_deleteKeyword.click();
  EXPECT_EQ(Keywords().first(), "__asm");
  // One word added and one deleted bring the count back to where it began.
  EXPECT_EQ(dialog.m_keywords.count(), count);
}

TEST_F(AddEditDialogTest, TheKeywordDialogAcceptsOnlyText) {
  CColorProfileAddKeywordDialog dialog(nullptr);
  dialog.show();
  ProcessPosted();
  EXPECT_EQ(dialog.windowTitle(), "Add Keyword");
  // OK follows the text in the field: disabled when empty, enabled after "x", and disabled again
  // once the field is cleared.
  EXPECT_FALSE(dialog.m_ok.isEnabled());
  QTest::keyClicks(&dialog.m_edit, "x");
  EXPECT_TRUE(dialog.m_ok.isEnabled());
  dialog.m_edit.clear();
  EXPECT_FALSE(dialog.m_ok.isEnabled());
  dialog.m_edit.setText("while");
  dialog.m_ok.click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetKeyword(), "while");
}

TEST_F(AddEditDialogTest, CancelAsksOnlyAfterATrackedChange) {
  CColorProfileAddEditDialog& untouched = Open(Profile("Java"));
  // Changes to these two fields are not tracked, so cancelling afterwards closes the dialog
  // without a question.
  untouched.m_lineCommentStart.setText("#");
  untouched.m_blockCommentEnd.setText("*)");
  untouched.m_cancel.click();
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_FALSE(untouched.isVisible());
  EXPECT_EQ(untouched.result(), kDialogCancelId);

  CColorProfileAddEditDialog& changed = Open(Profile("Java"));
  // The case switch is tracked, so this click alone is enough to bring up the question.
  changed.m_caseSensitive.click();
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to cancel?", kIdNo);
  changed.m_cancel.click();
  EXPECT_TRUE(changed.isVisible());
  EXPECT_EQ(MessageBoxes().back().type, kQuestion);
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to cancel?", kIdYes);
  // Escape takes the same path as the cancel button, including the question. Yes then closes the
  // dialog.
  QTest::keyClick(&changed.m_name, Qt::Key_Escape);
  EXPECT_FALSE(changed.isVisible());
  // The click on the switch never reached the profile, because the dialog was not confirmed.
  EXPECT_TRUE(Profile("Java")->GetCaseSensitive());
}

TEST_F(AddEditDialogTest, AddStoresEveryFieldWithTheDefaultColours) {
  const int32_t before = m_manager->GetProfileCount();
  // Remembers the id of the last profile, since the new one is expected to get the next number.
  const int32_t lastId = m_manager->GetProfile(before - 1)->GetId();
  CColorProfileAddEditDialog& dialog = Open();
  EXPECT_EQ(dialog.windowTitle(), "Add Colorization Profile");
  EXPECT_EQ(dialog.m_ok.text(), "Add");
  Type("Pascal", "*.PAS; *.Pp");
  dialog.m_blockStart.setText("begin");
  dialog.m_blockEnd.setText("end");
  dialog.m_lineCommentStart.setText("//");
  dialog.m_blockCommentStart.setText("{");
  dialog.m_blockCommentEnd.setText("}");
  // Both switches start on, so these clicks turn them off.
  dialog.m_caseSensitive.click();
  dialog.m_lineComments.click();
  // The capital letter in "Begin" must survive, as must the order in which the words were added.
  for (const char* word : {"program", "var", "Begin"}) {
    ExpectKeywordDialog(word);
    dialog.m_addKeyword.click();
  }
  SaveScreenshot(dialog, "colour-profile-add");
  dialog.m_ok.click();
  ASSERT_EQ(m_manager->GetProfileCount(), before + 1);
  const CFileColorProfileEntry* added = Profile("Pascal");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetId(), lastId + 1);
  // Patterns are stored in lower case, while the separator and the space after it stay as typed.
  EXPECT_EQ(added->GetFilePatterns(), "*.pas; *.pp");
  EXPECT_EQ(added->GetBlockStart(), "begin");
  EXPECT_EQ(added->GetBlockEnd(), "end");
  EXPECT_EQ(added->GetLineCommentStart(), "//");
  EXPECT_EQ(added->GetBlockCommentStart(), "{");
  EXPECT_EQ(added->GetBlockCommentEnd(), "}");
  // Line comments are switched off, yet the "//" typed for them is stored all the same.
  EXPECT_FALSE(added->GetLineComments());
  EXPECT_TRUE(added->GetBlockComments());
  EXPECT_TRUE(added->GetBlockDelimiters());
  EXPECT_FALSE(added->GetCaseSensitive());
  EXPECT_EQ(added->GetKeywords(), (std::vector<CCoreString>{"program", "var", "Begin"}));
  // Regression: a new profile's colours were all 0, so comments and
  // keywords came out black.
  const CFileColorProfileEntry defaults;
  for (const Style style : {Style::kText, Style::kComment, Style::kKeyword, Style::kBlock}) {
    EXPECT_EQ(added->GetColour(style), defaults.GetColour(style));
    EXPECT_EQ(added->GetFont(style), defaults.GetFont(style));
  }
  // Fixed values back up the comparison above, which would also pass if the defaults themselves
  // were all 0.
  EXPECT_EQ(added->GetColour(Style::kComment), ProfileRGB(10, 140, 5));
  EXPECT_EQ(added->GetColour(Style::kKeyword), ProfileRGB(0, 0, 255));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(AddEditDialogTest, EditReadsTheProfileAndUpdatesIt) {
  CFileColorProfileEntry* profile = Profile("C/C++");
  CColorProfileAddEditDialog& dialog = Open(profile);
  EXPECT_EQ(dialog.windowTitle(), "Edit Colorization Profile");
  EXPECT_EQ(dialog.m_ok.text(), "Update");
  EXPECT_EQ(dialog.m_name.text(), "C/C++");
  EXPECT_EQ(dialog.m_blockCommentStart.text(), "/*");
  EXPECT_EQ(dialog.m_keywords.count(), 77);
  // Filling the controls from the profile must not count as a change.
  EXPECT_FALSE(dialog.IsModified());
  SaveScreenshot(dialog, "colour-profile-edit");
  const int32_t count = m_manager->GetProfileCount();
  Type("C and C++", "*.C;*.CC");
  dialog.m_ok.click();
  // Update writes into the existing profile, so the count stays the same and the profile pointer
  // shows the new values.
  EXPECT_EQ(m_manager->GetProfileCount(), count);
  EXPECT_EQ(profile->GetName(), "C and C++");
  EXPECT_EQ(profile->GetFilePatterns(), "*.c;*.cc");
  EXPECT_EQ(profile->GetKeywords().size(), 77u);
}

TEST_F(AddEditDialogTest, ColoursComeFromTheColourDialog) {
  CFileColorProfileEntry* profile = Profile("C/C++");
  CColorProfileAddEditDialog& dialog = Open(profile);
  TestGuiEnvironment().ExpectDialog("QColorDialog", [](QDialog& shown) {
    auto& colours = static_cast<QColorDialog&>(shown);
    EXPECT_TRUE(colours.testOption(QColorDialog::DontUseNativeDialog));
    // The colour dialog has to start from the profile's present comment colour.
    EXPECT_EQ(colours.currentColor(), QColor(10, 140, 5));
    colours.setCurrentColor(QColor(200, 100, 50));
    colours.accept();
  });
  dialog.m_commentColour.click();
  // The chosen colour is held by the dialog at first; the profile receives it when OK is clicked
  // at the end.
  EXPECT_EQ(dialog.GetColour(Style::kComment), ProfileRGB(200, 100, 50));
  EXPECT_TRUE(dialog.IsModified());
  TestGuiEnvironment().ExpectDialog("QColorDialog", [](QDialog& shown) { shown.reject(); });
  dialog.m_keywordColour.click();
  // A rejected colour dialog leaves the keyword colour as it was.
  EXPECT_EQ(dialog.GetColour(Style::kKeyword), ProfileRGB(0, 0, 255));
  dialog.m_ok.click();
  EXPECT_EQ(profile->GetColour(Style::kComment), ProfileRGB(200, 100, 50));
}

TEST_F(AddEditDialogTest, FontsKeepThePanesPixelHeights) {
  CFileColorProfileEntry* profile = Profile("C/C++");
  // A negative height gives the character height in pixels, so -12 means 12 pixels.
  ASSERT_EQ(profile->GetFont(Style::kText).m_height, -12);
  CColorProfileAddEditDialog& dialog = Open(profile);
  TestGuiEnvironment().ExpectDialog("QFontDialog", [](QDialog& shown) {
    auto& fonts = static_cast<QFontDialog&>(shown);
    EXPECT_TRUE(fonts.testOption(QFontDialog::DontUseNativeDialog));
    EXPECT_EQ(ChosenFontPixelHeight(fonts.currentFont()), 12);
    QFont chosen = fonts.currentFont();
    chosen.setPointSizeF(12);
    fonts.setCurrentFont(chosen);
    fonts.accept();
  });
  dialog.m_textFont.click();
  int perInch = GetScreenPixelsPerInch();
  // Falls back to 96 pixels per inch when the screen reports none. At 96, the 12 points chosen
  // above become 12 * 96 / 72 = 16 pixels, stored as -16.
  if (perInch == 0) perInch = 96;
  // Regression: the dialog showed and stored points while the panes draw
  // the height as pixels.
  EXPECT_EQ(dialog.GetFont(Style::kText).m_height, -static_cast<int>(std::lround(12.0 * perInch / 72.0)));
  EXPECT_TRUE(dialog.IsModified());

  QFont pixels(QStringLiteral("DejaVu Sans Mono"));
  pixels.setPixelSize(14);
  pixels.setItalic(true);
  // Applies a font without going through the font dialog. A font with a pixel size keeps it
  // exactly, so 14 is stored as -14.
  EXPECT_TRUE(dialog.ApplyChosenFont(Style::kBlock, pixels));
  EXPECT_EQ(dialog.GetFont(Style::kBlock).m_height, -14);
  EXPECT_EQ(dialog.GetFont(Style::kBlock).m_face, "DejaVu Sans Mono");
  EXPECT_EQ(dialog.GetFont(Style::kBlock).m_italic, 1);

  // Qt's dialog shows whole points; the font it is given is the 14-px one.
  EXPECT_EQ(CColorProfileAddEditDialog::DialogFontOf(dialog.GetFont(Style::kBlock)).pixelSize(), 14);
  TestGuiEnvironment().ExpectDialog("QFontDialog", [](QDialog& shown) { shown.reject(); });
  dialog.m_blockFont.click();
  // Rejecting the font dialog must not round or replace the stored height.
  EXPECT_EQ(dialog.GetFont(Style::kBlock).m_height, -14);
}

TEST_F(AddEditDialogTest, AFaceNameTooLongToStoreKeepsTheOldFace) {
  CFileColorProfileEntry* profile = Profile("Java");
  CColorProfileAddEditDialog& dialog = Open(profile);
  const QString longFace(40, QLatin1Char('F'));
  QFont chosen(longFace);
  chosen.setPixelSize(18);
  // Regression: a face longer than option 91 keeps made the whole list
  // unsavable.
  TestGuiEnvironment().ExpectMessageBox("The font name '" + longFace + "' is too long to be stored.", kIdOk);
  // False reports that the face was refused. The rest of the font is still taken: the old "Courier
  // New" stays, but the height becomes -18, and so the dialog counts as modified.
  EXPECT_FALSE(dialog.ApplyChosenFont(Style::kKeyword, chosen));
  EXPECT_EQ(MessageBoxes().back().type, kMbOk | kMbIconError);
  EXPECT_EQ(dialog.GetFont(Style::kKeyword).m_face, "Courier New");
  EXPECT_EQ(dialog.GetFont(Style::kKeyword).m_height, -18);
  EXPECT_TRUE(dialog.IsModified());
  dialog.m_ok.click();
  // Saving must succeed, which shows that the refused name never reached the stored list.
  EXPECT_TRUE(m_manager->Save());
}

TEST_F(AddEditDialogTest, EveryFontFieldSurvivesOption91) {
  CFileColorProfileEntry* profile = Profile("XML");
  CColorProfileAddEditDialog& dialog = Open(profile);
  QFont chosen(QStringLiteral("DejaVu Serif"));
  // Every attribute is given a value of its own, so one lost on the way to storage or back would
  // show up.
  chosen.setPixelSize(17);
  chosen.setWeight(QFont::DemiBold);
  chosen.setItalic(true);
  chosen.setUnderline(true);
  chosen.setStrikeOut(true);
  EXPECT_TRUE(dialog.ApplyChosenFont(Style::kComment, chosen));
  dialog.m_ok.click();
  // Stops the test if saving fails, because the profiles read back next would not hold the new
  // font.
  ASSERT_TRUE(m_manager->Save());
  const auto reloaded = ReloadedProfiles();
  // The entry belongs to the reloaded list, which therefore has to stay alive until the last
  // check.
  const CFileColorProfileEntry* stored = FindIn(*reloaded, "XML");
  ASSERT_NE(stored, nullptr);
  const CFileColorProfileFont& font = stored->GetFont(Style::kComment);
  EXPECT_EQ(font.m_face, "DejaVu Serif");
  EXPECT_EQ(font.m_height, -17);
  // DemiBold has the weight 600 in Qt, and the number must come back unchanged.
  EXPECT_EQ(font.m_weight, 600);
  EXPECT_EQ(font.m_italic, 1);
  EXPECT_EQ(font.m_underline, 1);
  EXPECT_EQ(font.m_strikeOut, 1);
  // Compares the reloaded profile as a whole with the one in memory, so fields other than the
  // comment font are covered too.
  EXPECT_TRUE(stored->HasSameFields(*profile));
}

}  // namespace
