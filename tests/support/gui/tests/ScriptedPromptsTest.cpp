/*
 * Tests the scripted environment from both sides: prompts and requests go in through
 * GuiEnvironment(), as application code makes them, while expectations and records go through
 * TestGuiEnvironment(). Both must reach the same environment for a test to pass. Failures that the
 * script should raise are caught by the gtest macros and checked by part of their text. An
 * expectation left waiting would fail its test at the end, so each test uses up or drops its own.
 */
#include "support/gui/TestGuiEnvironment.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

CUserPrompts& Prompts() { return GuiEnvironment().Prompts(); }

TEST(ScriptedPromptsTest, MessageBoxIsAnsweredAndRecorded) {
  TestGuiEnvironment().ExpectMessageBox("Delete*", kIdYes);
  EXPECT_EQ(Prompts().ShowMessageBox(nullptr, "Delete the file?", "Files", kMbYesNo | kMbIconQuestion), kIdYes);
  const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, EPromptKind::kMessageBox);
  EXPECT_EQ(records[0].text, "Delete the file?");
  EXPECT_EQ(records[0].caption, "Files");
  EXPECT_EQ(records[0].type, kMbYesNo | kMbIconQuestion);
  EXPECT_EQ(records[0].answer, kIdYes);
}

TEST(ScriptedPromptsTest, UnexpectedPromptsFailAndAreAnsweredCancel) {
  // Starts at a value other than cancel, so the checks below show that the prompt gave the answer.
  int answer = 0;
  EXPECT_NONFATAL_FAILURE(answer = Prompts().ShowMessageBox(nullptr, "Surprise", "X", kMbOkCancel),
                          "unexpected message box \"Surprise\"");
  EXPECT_EQ(answer, kIdCancel);
  TestGuiEnvironment().ExpectMessageBox("Delete*", kIdYes);
  // "Rename?" does not match "Delete*", so the prompt is refused and the expectation stays queued
  // for the next check.
  EXPECT_NONFATAL_FAILURE(answer = Prompts().ShowMessageBox(nullptr, "Rename?", "X", kMbYesNo), "unexpected");
  EXPECT_EQ(answer, kIdCancel);
  // This also empties the queue, without which the test would fail again at its end.
  EXPECT_NONFATAL_FAILURE(TestGuiEnvironment().ScriptedPrompts().VerifyAllShown(),
                          "expected message box \"Delete*\" was never shown");
  QMenu menu;
  EXPECT_NONFATAL_FAILURE(answer = Prompts().RunMenu(menu, QPoint()), "unexpected menu");
  EXPECT_EQ(answer, 0);
}

TEST(ScriptedPromptsTest, DialogActionRunsInsideTheRealExec) {
  QDialog dialog;
  dialog.setObjectName("4090");
  auto* button = new QPushButton("1", &dialog);
  button->setObjectName("1");
  // The code given to done becomes the result of exec, and so the 1 that RunDialog returns.
  QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(1); });
  bool wasVisible = false;
  TestGuiEnvironment().ExpectDialog("4090", [&wasVisible](QDialog& shown) {
    // Copied out here because the dialog is hidden again by the time RunDialog returns.
    wasVisible = shown.isVisible();
    QTest::mouseClick(shown.findChild<QPushButton*>("1"), Qt::LeftButton);
  });
  EXPECT_EQ(Prompts().RunDialog(dialog), 1);
  EXPECT_TRUE(wasVisible);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(ScriptedPromptsTest, DialogLeftOpenFailsAndIsRejected) {
  QDialog dialog;
  // The dialog has no object name, so it is found by its class name. The empty action leaves it
  // open on purpose.
  TestGuiEnvironment().ExpectDialog("QDialog", [](QDialog&) {});
  int result = -1;
  EXPECT_NONFATAL_FAILURE(result = Prompts().RunDialog(dialog), "left open");
  EXPECT_EQ(result, QDialog::Rejected);
}

TEST(ScriptedPromptsTest, MenuAnswerIsReturnedAndItsItemsChecked) {
  QMenu menu;
  menu.addAction("Open")->setData(9326);
  menu.addSeparator();
  menu.addAction("Close")->setData(9327);
  // The separator is left out of the list, as only real items are compared.
  TestGuiEnvironment().ExpectMenu(9326, {{9326, "Open"}, {9327, "Close"}});
  EXPECT_EQ(Prompts().RunMenu(menu, QPoint(10, 10)), 9326);
  // One item is expected where the menu has two, so the comparison fails, yet the scripted answer
  // 9327 is still returned.
  TestGuiEnvironment().ExpectMenu(9327, {{9326, "Open"}});
  int answer = 0;
  EXPECT_NONFATAL_FAILURE(answer = Prompts().RunMenu(menu, QPoint()), "other items");
  EXPECT_EQ(answer, 9327);
}

TEST(ManualRequestRunnerTest, RunPendingDeliversDoneBeforeItReturns) {
  int result = 0;
  CRequestRunner& runner = GuiEnvironment().Requests();
  // Run only queues the work: the runner is busy and result stays 0 until RunPending runs the job
  // and delivers its 5.
  ASSERT_TRUE(runner.Run<int>(&TestGuiEnvironment().ManualRunner(), [] { return 5; }, [&](int v) { result = v; }));
  EXPECT_TRUE(runner.IsBusy());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1u);
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(runner.IsBusy());
}

TEST(TestGuiEnvironmentTest, CursorAndShellRecordRequests) {
  // SetPos both moves the cursor and records the request, unlike MoveTo.
  GuiEnvironment().Cursor().SetPos(QPoint(3, 4));
  EXPECT_EQ(GuiEnvironment().Cursor().Pos(), QPoint(3, 4));
  EXPECT_EQ(TestGuiEnvironment().TestCursor().SetPosRequests(), (std::vector<QPoint>{QPoint(3, 4)}));
  EXPECT_TRUE(GuiEnvironment().Shell().OpenUrl(QUrl("https://example.invalid/help")));
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls(), (std::vector<QUrl>{QUrl("https://example.invalid/help")}));
}

}  // namespace
