/*
 * Runs the real message box and checks its size, wrapped lines, buttons, answers, font and
 * drawing. A run blocks until the box is ended, so a test first hands the environment an action
 * for the expected dialog and then starts the box; the action looks at it and closes it with a key
 * or a click. Run wraps this sequence, and Look builds on it to copy out the layout, which can
 * then be compared after the box has gone. Pictures and strings are registered before each test,
 * since the box gets its icons and button texts from them.
 */
#include "gui/MessageBoxDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "gui/GuiResources.h"
#include "gui/GuiStrings.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using BoxAction = std::function<void(CMessageBoxDialog&)>;

class MessageBoxDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    PlatformRegisterStringTable(nullptr, kGuiFrameworkStrings);
  }
  void TearDown() override {
    PlatformUnregisterStringTable(nullptr);
    // An empty runner undoes InstallMessageBoxRunner, so the tests that install one do not affect
    // later ones.
    CUserPrompts::SetMessageBoxRunner({});
  }

  // Runs the real box; action sees it shown and active and must end it.
  int Run(const QString& text, uint32_t type, const BoxAction& action, const QString& caption = "Quindralvestone",
          const CMessageBoxResources& resources = ClientMessageBoxResources(), bool topmost = false) {
    // The action has to be registered before RunMessageBox, which returns only when the box has
    // ended.
    TestGuiEnvironment().ExpectDialog("CMessageBoxDialog", [action](QDialog& dialog) {
      auto& box = static_cast<CMessageBoxDialog&>(dialog);
      // Makes the box active first, because the actions send keys to the focused widget.
      ShowActive(box);
      action(box);
    });
    return RunMessageBox(nullptr, text, caption, type, topmost, resources);
  }
  // The box's geometry and lines, read while it runs, ended with Escape.
  struct Seen {
    QSize size;
    std::vector<QRect> buttons;
    QStringList lines;
    QFont font;
  };
  Seen Look(const QString& text, uint32_t type = kMbIconInformation) {
    Seen seen;
    // Capturing seen by reference works because Run does not return before the action has
    // finished.
    Run(text, type, [&seen](CMessageBoxDialog& box) {
      seen.size = box.size();
      for (int i = 0; i < 3; ++i) {
        // A hidden button gives an empty rectangle, so that an index in the list is still the
        // button's number.
        seen.buttons.push_back(box.Button(i)->isVisible() ? box.Button(i)->geometry() : QRect());
      }
      seen.lines = box.Lines();
      seen.font = box.TextFont();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    return seen;
  }
};

// The texts of the visible buttons from left to right, with their ampersands.
std::vector<QString> ShownTexts(const CMessageBoxDialog& box) {
  std::vector<QString> texts;
  for (int i = 0; i < 3; ++i) {
    if (box.Button(i)->isVisible()) {
      texts.push_back(box.Button(i)->text());
    }
  }
  return texts;
}

TEST_F(MessageBoxDialogTest, TheBoxIsSizedToItsText) {
  {
    SCOPED_TRACE("one short line: the minimum size, OK centred");
    const Seen seen = Look("Done.");
    // The text area is at least 32 high, the buttons are 26 and the rest of the box takes 72: 130
    // in all. The button is centred at (250 - 88) / 2 = 81, and its top at 92 leaves 12 pixels
    // below it.
    EXPECT_EQ(seen.size, QSize(250, 32 + 26 + 72));
    EXPECT_EQ(seen.buttons[0], QRect(81, 92, 88, 26));
  }
  {
    SCOPED_TRACE("an empty line between two takes a character height");
    const Seen seen = Look("A\n\nB");
    ASSERT_EQ(seen.lines, QStringList({"A", "", "B"}));
    const QFontMetrics metrics(seen.font);
    // The two lines with text take the font's line height, but the empty one takes only its pixel
    // size.
    const int textHeight = 2 * metrics.height() + seen.font.pixelSize();
    // Below 32 the minimum height would apply and the check that follows would say nothing about
    // the empty line.
    ASSERT_GT(textHeight, 32);
    EXPECT_EQ(seen.size.height(), textHeight + 26 + 72);
  }
  {
    SCOPED_TRACE("a line wider than 158 pixels");
    const QString line = "The connection point server could not be reached on this port";
    const Seen seen = Look(line);
    const int width = CMessageBoxDialog::TextWidth(QFontMetrics(seen.font), line);
    // 158 + 92 = 250 is the minimum width, so only a wider line makes the box grow. The next check
    // makes sure that the line is not wrapped either.
    ASSERT_GT(width, 158);
    ASSERT_LE(width, CMessageBoxDialog::kWrapLimit);
    EXPECT_EQ(seen.size.width(), width + 92);
  }
}

TEST_F(MessageBoxDialogTest, LongTextsWrapAtBlanksAndLoseNothing) {
  {
    SCOPED_TRACE("a long sentence breaks at blanks, which end the upper lines");
    QString text;
    for (int i = 0; i < 12; ++i) {
      text += QStringLiteral("The working folder of project number %1 is missing. ").arg(i);
    }
    // Removes the blank after the last sentence, which the loop adds, so that the text ends in a
    // word.
    text = text.trimmed();
    const Seen seen = Look(text);
    ASSERT_GT(seen.lines.size(), 2);
    const QFontMetrics metrics(seen.font);
    int endingInBlank = 0;
    for (qsizetype i = 0; i + 1 < seen.lines.size(); ++i) {
      SCOPED_TRACE(seen.lines[i].toStdString());
      // No word is split: a blank lies on one side of every break.
      EXPECT_TRUE(seen.lines[i].endsWith(' ') || seen.lines[i + 1].startsWith(' '));
      endingInBlank += seen.lines[i].endsWith(' ') ? 1 : 0;
      // Everything before the character that reached the limit lies below it.
      EXPECT_LT(CMessageBoxDialog::TextWidth(metrics, seen.lines[i].chopped(1)), CMessageBoxDialog::kWrapLimit);
    }
    EXPECT_GT(endingInBlank, 0);
    // Joined with nothing in between, the lines give back the text, so the blanks at the breaks
    // are kept in the lines.
    EXPECT_EQ(seen.lines.join(QString()), text);
    int widest = 0;
    for (const QString& line : seen.lines) {
      widest = std::max(widest, CMessageBoxDialog::TextWidth(metrics, line));
    }
    // The box follows its widest line and not the wrap limit.
    EXPECT_EQ(seen.size.width(), widest + 92);
  }
  {
    SCOPED_TRACE("one unbroken word is cut where the limit is reached");
    const QString word = QString(150, QLatin1Char('W'));
    const Seen seen = Look(word);
    ASSERT_GE(seen.lines.size(), 2);
    const QFontMetrics metrics(seen.font);
    const QString& first = seen.lines[0];
    // The character that reaches the limit still belongs to the line, so a line can be slightly
    // wider than the limit; without that character it is below it.
    EXPECT_GE(CMessageBoxDialog::TextWidth(metrics, first), CMessageBoxDialog::kWrapLimit);
    EXPECT_LT(CMessageBoxDialog::TextWidth(metrics, first.chopped(1)), CMessageBoxDialog::kWrapLimit);
    EXPECT_EQ(seen.lines.join(QString()), word);
  }
  {
    SCOPED_TRACE("carriage returns and tabs are dropped, line feeds end lines");
    const QFontMetrics metrics(CFontTable::ToQFont(CFontDescription{kDialogFaceName, 13}));
    // The return and the tab vanish without a blank in their place, which joins two and three. The
    // line feed at the end adds no empty line.
    EXPECT_EQ(CMessageBoxDialog::WrapText(metrics, "one\r\ntwo\tthree\n", 496), QStringList({"one", "twothree"}));
    EXPECT_TRUE(CMessageBoxDialog::WrapText(metrics, "", 496).isEmpty());
  }
}

TEST_F(MessageBoxDialogTest, EachKindHasItsButtonsDefaultAndAnswers) {
  // One kind of box: its visible buttons, the text of the default one, the answers to Return and
  // Escape, and the number of its icon.
  struct Case {
    uint32_t type;
    std::vector<QString> buttons;
    QString defaultText;
    int enter;
    int escape;
    int bitmap;
  };
  // Escape answers Cancel where there is such a button, otherwise No, and OK in a box with nothing
  // else. Without an icon flag the information picture 2098 is used.
  const std::vector<Case> cases = {
      {kMbIconInformation, {"&OK"}, "&OK", kIdOk, kIdOk, 2098},
      {kMbYesNo | kMbIconQuestion | kMbDefButton2, {"&Yes", "&No"}, "&No", kIdNo, kIdNo, 2099},
      {0x7 | kMbDefButton3, {"&Yes", "&Yes to All", "&No"}, "&No", kIdNo, kIdNo, 2098},
      {kMbYesNoCancel | kMbIconWarning, {"&Yes", "&No", "&Cancel"}, "&Yes", kIdYes, kIdCancel, 2101},
      {kMbOkCancel | kMbIconError, {"&OK", "&Cancel"}, "&OK", kIdOk, kIdCancel, 2100},
      // Kinds the box does not know are OK boxes.
      {kMbAbortRetryIgnore, {"&OK"}, "&OK", kIdOk, kIdOk, 2098},
      {kMbRetryCancel, {"&OK"}, "&OK", kIdOk, kIdOk, 2098},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
    // Each key needs a run of its own, because it ends the box.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      const int result = Run("Go on?", c.type, [&c, key](CMessageBoxDialog& box) {
        EXPECT_EQ(ShownTexts(box), c.buttons);
        EXPECT_EQ(box.BitmapNumber(), c.bitmap);
        auto* focus = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->text(), c.defaultText);
        EXPECT_TRUE(focus->isDefault());
        // The key goes to the focused button, which has just been shown to be the default one.
        QTest::keyClick(focus, key);
      });
      EXPECT_EQ(result, key == Qt::Key_Return ? c.enter : c.escape);
    }
  }
}

TEST_F(MessageBoxDialogTest, ButtonsAreCentredAndHiddenOnesDisabled) {
  {
    SCOPED_TRACE("a Yes/No pair is centred");
    const Seen seen = Look("Delete it?", kMbYesNo | kMbIconQuestion);
    // Two buttons of 88 with a gap of 12 take 188 pixels, so the first starts at (250 - 188) / 2 =
    // 31 and the second 100 further on.
    EXPECT_EQ(seen.buttons[0], QRect(31, 92, 88, 26));
    EXPECT_EQ(seen.buttons[1], QRect(131, 92, 88, 26));
  }
  {
    SCOPED_TRACE("the OK box hides and disables the second and third buttons");
    Run("Done.", kMbOk, [](CMessageBoxDialog& box) {
      for (int i = 1; i < 3; ++i) {
        EXPECT_FALSE(box.Button(i)->isVisible());
        EXPECT_FALSE(box.Button(i)->isEnabled());
      }
      box.Button(0)->click();
    });
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "kind 7, button " << i);
    const int result = Run("Overwrite the file?", 0x7, [i](CMessageBoxDialog& box) { box.Button(i)->click(); });
    // The answers in button order: Yes, Yes to All, No.
    EXPECT_EQ(result, std::vector<int>({kIdYes, kIdYesToAll, kIdNo})[static_cast<size_t>(i)]);
  }
}

TEST_F(MessageBoxDialogTest, TheAdministratorsBoxHasItsOwnNumbersAndNoKindSeven) {
  // These come on top of what SetUp registers, and the resources passed to Run select the
  // administrator's numbers.
  RegisterGuiAdministratorResources();
  PlatformRegisterStringTable(nullptr, kGuiAdministratorStrings);
  const CMessageBoxResources resources = AdministratorMessageBoxResources();
  {
    SCOPED_TRACE("kind 7 shows a single OK, which Escape gives too");
    // The flag for a third default button stays in the type although only one button is shown;
    // Escape must still answer OK.
    const int result = Run(
        "Overwrite?", 0x7 | kMbDefButton3,
        [](CMessageBoxDialog& box) {
          EXPECT_EQ(box.objectName(), "3032");
          EXPECT_EQ(ShownTexts(box), std::vector<QString>({"&OK"}));
          EXPECT_EQ(box.Button(0)->objectName(), "2203");
          // A hidden button has its number as well: the three run from 2203 to 2205.
          EXPECT_EQ(box.Button(2)->objectName(), "2205");
          // These buttons are 28 high, where the client's are 26.
          EXPECT_EQ(box.Button(0)->size(), QSize(88, 28));
          QTest::keyClick(&box, Qt::Key_Escape);
        },
        "Administrator", resources);
    EXPECT_EQ(result, kIdOk);
  }
  {
    SCOPED_TRACE("Yes/No with the question icon");
    const int result = Run(
        "Remove the user?", kMbYesNo | kMbIconQuestion,
        [](CMessageBoxDialog& box) {
          EXPECT_EQ(ShownTexts(box), std::vector<QString>({"&Yes", "&No"}));
          // The question icon is 1028 here and 2099 in the client's box. The next line makes sure
          // that a picture with this number can be loaded.
          EXPECT_EQ(box.BitmapNumber(), 1028);
          EXPECT_FALSE(CResourceImages::Bitmap(1028).isNull());
          box.Button(0)->click();
        },
        "Administrator", resources);
    EXPECT_EQ(result, kIdYes);
  }
  // TearDown does not unregister this prefix, so the test has to.
  CResourceImages::UnregisterPrefix(kGuiAdministratorResourcePrefix);
}

TEST_F(MessageBoxDialogTest, FontAndTopmostFollowTheTextAndTheFlag) {
  struct Case {
    QString text;
    QString caption;
    const char* face;
    bool topmost;
  };
  // One character outside ASCII, in either the text or the caption, is enough to change the face.
  // The topmost flag is set in only one of the two such cases, which keeps it apart from the
  // choice of font.
  const std::vector<Case> cases = {
      {"Plain text", "Plain caption", kDialogFaceName, false},
      {"Plain text", QString::fromUtf8("R\xC3\xA9sum\xC3\xA9"), kNonAsciiFaceName, true},
      {QString::fromUtf8("Fichier d\xC3\xA9plac\xC3\xA9"), "Plain caption", kNonAsciiFaceName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.toStdString());
    // The box is started without Run here, as the cases also vary the topmost flag and leave the
    // resources at their default.
    TestGuiEnvironment().ExpectDialog("CMessageBoxDialog", [&c](QDialog& dialog) {
      auto& box = static_cast<CMessageBoxDialog&>(dialog);
      EXPECT_EQ(CFontTable::FromQFont(box.TextFont()).face, QString(c.face));
      // The size is the same for both faces.
      EXPECT_EQ(CFontTable::FromQFont(box.TextFont()).height, 13);
      EXPECT_EQ((box.windowFlags() & Qt::WindowStaysOnTopHint) != 0, c.topmost);
      EXPECT_EQ(box.windowTitle(), c.caption);
      box.Button(0)->click();
    });
    EXPECT_EQ(RunMessageBox(nullptr, c.text, c.caption, kMbOk, c.topmost), kIdOk);
  }
}

TEST_F(MessageBoxDialogTest, AnEmptyTextOrCaptionShowsNothing) {
  // 0 is not an answer of any button; it says that no box was shown. No dialog is announced to the
  // environment in this test.
  EXPECT_EQ(RunMessageBox(nullptr, "", "Caption", kMbOk, false), 0);
  EXPECT_EQ(RunMessageBox(nullptr, "Text", "", kMbOk, false), 0);
  InstallMessageBoxRunner();
  CSystemUserPrompts prompts;
  EXPECT_EQ(prompts.ShowMessageBox(nullptr, "", "Caption", kMbOk), 0);
  // The empty text must not have gone to the scripted prompts instead of the box.
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
}

TEST_F(MessageBoxDialogTest, TheInstalledRunnerShowsTheBox) {
  InstallMessageBoxRunner();
  // The dialog is expected under its number here and not under its class name. Button 1 of a Yes,
  // No and Cancel box is No.
  TestGuiEnvironment().ExpectDialog("4090", [](QDialog& dialog) {
    static_cast<CMessageBoxDialog&>(dialog).Button(1)->click();
  });
  CSystemUserPrompts prompts;
  EXPECT_EQ(prompts.ShowMessageBox(nullptr, "Save the changes?", "Quindralvestone", kMbYesNoCancel), kIdNo);
}

TEST_F(MessageBoxDialogTest, TheIconAndTheTextAreDrawnInTheirPlaces) {
  Run("Hello there", kMbIconWarning, [](CMessageBoxDialog& box) {
    const QImage image = GrabImage(box);
    const QImage icon = CResourceImages::Bitmap(2101).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(icon.isNull());
    const QColor background = box.palette().color(QPalette::Window);
    // The warning sign's fill in the middle and its empty top corners.
    EXPECT_TRUE(ExpectPixels(image, {{12 + 8, 12 + 26, icon.pixelColor(8, 26)},
                               {12, 12, background},
                               {12 + 31, 12, background}},
                       8));
    const QFontMetrics metrics(box.TextFont());
    bool inked = false;
    for (int y = 12; y < 12 + metrics.height(); ++y) {
      // The text starts at column 68, so the columns between it and the icon must show plain
      // background over the height of the first line.
      for (int x = 45; x < 68; ++x) {
  EXPECT_EQ(image.pixelColor(x, y), background) << x << "," << y;
      }
      // Six columns are enough to meet the first letter; one pixel that differs from the
      // background counts as ink.
      for (int x = 68; x < 68 + 6; ++x) {
  inked = inked || image.pixelColor(x, y) != background;
      }
    }
    EXPECT_TRUE(inked) << "no ink at the start of the first line";
    QTest::keyClick(&box, Qt::Key_Escape);
  });
}

TEST_F(MessageBoxDialogTest, Screenshots) {
  // One short text, one with an empty line and three buttons, and one long enough to wrap.
  const std::vector<std::tuple<QString, uint32_t, QString>> boxes = {
      {"The project was checked in.", kMbIconInformation, "information"},
      {"The file has been changed outside the program.\n\nSave your changes before closing?",
       kMbYesNoCancel | kMbIconWarning, "yes-no-cancel-warning"},
      {QString("The working folder could not be written because another program holds one of its files open. ")
           .repeated(4),
       kMbIconError, "long-wrapped-text"},
  };
  for (const auto& [text, type, name] : boxes) {
    // The name is captured with an initialiser because a structured binding cannot be captured
    // directly before C++20.
    Run(text, type, [name = name](CMessageBoxDialog& box) {
      SaveScreenshot(box, name);
      QTest::keyClick(&box, Qt::Key_Escape);
    });
  }
}

}  // namespace
