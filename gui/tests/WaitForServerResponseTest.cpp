/*
 * Checks when the wait box opens, what it shows and how it ends, by putting elapsed times to the
 * policy directly on the GUI thread, with no request or server behind them. Ask passes a time to
 * the policy and then runs the posted calls, because the box opens and closes through those;
 * OpenBox then looks for the box among the application's windows. The policy keeps its executor
 * and box from one call to the next, so the order of calls in a test matters. A test that opens a
 * box also ends its wait, by a refused consultation or WaitEnded, so that none is left for the
 * next.
 */
#include "gui/WaitForServerResponsePolicy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/GuiStrings.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "gui/WaitForServerResponseDialog.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The open wait box; null when there is none.
CWaitForServerResponseDialog* OpenBox() {
  CWaitForServerResponseDialog* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<CWaitForServerResponseDialog*>(widget)) {
      // The search goes on after the first match, so that a box left over beside a new one fails
      // the test.
      EXPECT_EQ(found, nullptr) << "two wait boxes";
      found = box;
    }
  }
  return found;
}

// A missing string gives an empty text, which would equal an empty field; the tests therefore also
// check that the loaded text is not empty.
QString LoadedText(int id) {
  CCoreString text;
  return text.LoadString(id) ? ToQString(text) : QString();
}

class WaitForServerResponseTest : public testing::Test {
 protected:
  void SetUp() override {
    PlatformRegisterStringTable(nullptr, kGuiFrameworkStrings);
    m_frame.resize(400, 300);
    ASSERT_TRUE(ShowActive(m_frame));
  }
  void TearDown() override { PlatformUnregisterStringTable(nullptr); }

  bool Ask(uint64_t elapsedMs, bool hasContext = true) {
    // The answer is taken before the posted calls run, so a Cancel counts here only if it was made
    // before Ask.
    const bool answer = m_policy.ContinueWaiting(hasContext, elapsedMs, &m_frame);
    ProcessPosted();
    return answer;
  }

  // Declared before the policy so that it outlives it: the policy is given this window as the
  // box's owner.
  QWidget m_frame;
  CWaitForServerResponsePolicy m_policy;
};

TEST_F(WaitForServerResponseTest, TheBoxFollowsTheConsultations) {
  enum class EStep { kAsk, kAskNoContext, kCancelThenAsk, kEnded };
  struct Row {
    const char* name;
    EStep step;
    uint64_t elapsedMs;
    bool answer;
    int bar;  // -1: no box afterwards
    bool cancelSet;
  };
  // One policy goes through the rows in order, each starting from the state the row before left.
  // The bar is in whole percent of 600000 ms, cut off: 70000 gives 11. By itself 89000 would give
  // 14, but the bar keeps the 15 it had at 90000. The row after Cancel gets a new box, whose flag
  // is set because the full bar requests the cancel itself; 601000 is then refused.
  const std::vector<Row> rows = {
      {"no context", EStep::kAskNoContext, 5000, false, -1, false},
      {"5 s", EStep::kAsk, 5000, true, -1, false},
      {"just below a minute", EStep::kAsk, 59999, true, -1, false},
      {"a minute", EStep::kAsk, 60000, true, 10, false},
      {"90 s", EStep::kAsk, 90000, true, 15, false},
      {"an earlier time", EStep::kAsk, 89000, true, 15, false},
      {"Cancel, then 91 s", EStep::kCancelThenAsk, 91000, false, -1, false},
      {"ten minutes without Cancel", EStep::kAsk, 600000, true, 100, true},
      {"after ten minutes", EStep::kAsk, 601000, false, -1, false},
      {"wait ended without a box", EStep::kEnded, 0, false, -1, false},
      {"70 s", EStep::kAsk, 70000, true, 11, false},
      {"wait ended with a box", EStep::kEnded, 0, false, -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    switch (row.step) {
      case EStep::kAsk:
        EXPECT_EQ(Ask(row.elapsedMs), row.answer);
        break;
      case EStep::kAskNoContext:
        EXPECT_EQ(Ask(row.elapsedMs, false), row.answer);
        break;
      case EStep::kCancelThenAsk: {
        CWaitForServerResponseDialog* box = OpenBox();
        ASSERT_NE(box, nullptr);
        box->CancelButton()->click();
        EXPECT_TRUE(box->isVisible()) << "Cancel alone closes nothing";
        EXPECT_EQ(Ask(row.elapsedMs), row.answer);
        break;
      }
      case EStep::kEnded:
        m_policy.WaitEnded();
        ProcessPosted();
        break;
    }
    CWaitForServerResponseDialog* box = OpenBox();
    if (row.bar < 0) {
      EXPECT_EQ(box, nullptr);
      // With the executor gone too, the next consultation starts afresh, which the rows after a
      // closed box rely on.
      EXPECT_FALSE(m_policy.HasExecutor());
      continue;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), &m_frame);
    EXPECT_EQ(box->Bar()->value(), row.bar);
    EXPECT_EQ(box->IsCancelRequested(), row.cancelSet);
  }
}

TEST_F(WaitForServerResponseTest, TheBoxIsAModelessApplicationModalBoxWithoutCloseButton) {
  ASSERT_TRUE(Ask(60000));
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->objectName(), "4121");
  EXPECT_EQ(box->windowTitle(), "Wait for Server Response");
  // The box blocks input to the other windows, yet Ask has already returned: it is shown without
  // holding its caller in an event loop.
  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(CRequestRunner::IsBox(box));
  EXPECT_TRUE((box->windowFlags() & Qt::CustomizeWindowHint) != 0);
  // Qt::CustomizeWindowHint turns off the default title bar hints, so a close button would need
  // its own hint.
  EXPECT_FALSE((box->windowFlags() & Qt::WindowCloseButtonHint) != 0);
  EXPECT_EQ(box->Bar()->objectName(), "3485");
  EXPECT_EQ(box->CancelButton()->objectName(), "2");
  ASSERT_EQ(box->TextField()->objectName(), "3486");
  EXPECT_EQ(box->TextField()->FullText(), LoadedText(8801));
  EXPECT_FALSE(LoadedText(8801).isEmpty());
  {
    SCOPED_TRACE("a close request counts as Cancel and closes nothing");
    box->close();
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->IsCancelRequested());
  }
  EXPECT_FALSE(Ask(61000));
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseTest, EscapeActsAsCancel) {
  ASSERT_TRUE(Ask(60000));
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(ShowActive(*box));
  // The key goes to the focused control, as a typed key would, and must take effect on the box
  // from there. A plain QDialog hides on Escape; this one has to stay until the policy is asked
  // again.
  QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box, Qt::Key_Escape);
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->IsCancelRequested());
  EXPECT_FALSE(Ask(61000));
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseTest, TheAdministratorsBoxHasItsOwnNumbers) {
  PlatformRegisterStringTable(nullptr, kGuiAdministratorStrings);
  CWaitForServerResponsePolicy policy(AdministratorWaitForServerResponseResources());
  // The first consultation here comes later than a minute, so the box opens with its bar already
  // at 15.
  ASSERT_TRUE(policy.ContinueWaiting(true, 90000, &m_frame));
  ProcessPosted();
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->objectName(), "3043");
  EXPECT_EQ(box->Bar()->objectName(), "2228");
  EXPECT_EQ(box->Bar()->value(), 15);
  EXPECT_EQ(box->TextField()->objectName(), "2229");
  EXPECT_EQ(box->TextField()->FullText(), LoadedText(6261));
  EXPECT_FALSE(LoadedText(6261).isEmpty());
  // This policy is local to the test and not the one Ask uses, so its wait is ended here by hand.
  policy.WaitEnded();
  ProcessPosted();
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseTest, TheBoxRegistersWithTheFrameAndItsCloseRequestCancels) {
  int registered = 0;
  int unregistered = 0;
  // The hooks hold references to this test's counters, so empty ones replace them at its end.
  SetDialogRegistrationHook([&registered](CDialogBase&) { ++registered; },
                            [&unregistered](CDialogBase&) { ++unregistered; });
  ASSERT_TRUE(Ask(60000));
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(registered, 1);
  // What the frame does to every registered dialog when the connection is lost.
  box->CloseDialog();
  ProcessPosted();
  // CloseDialog acts as the Cancel button does: it sets the flag, and the next consultation is
  // refused.
  EXPECT_TRUE(box->IsCancelRequested());
  EXPECT_FALSE(Ask(61000));
  EXPECT_EQ(OpenBox(), nullptr);
  EXPECT_EQ(unregistered, 1);
  SetDialogRegistrationHook({}, {});
}

TEST_F(WaitForServerResponseTest, AShutdownRunnerEndsTheWait) {
  ASSERT_TRUE(Ask(60000));
  TestGuiEnvironment().ManualRunner().Shutdown();
  // Cancel was not pressed and 62000 is far below the limit, so the refusal comes from the runner
  // alone. The later 70000 would otherwise open a box at 11.
  EXPECT_FALSE(Ask(62000));
  EXPECT_EQ(OpenBox(), nullptr);
  EXPECT_FALSE(Ask(70000));
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseTest, AnExecutorClosedBeforeItsBoxCameUpShowsNothing) {
  {
    CWaitForServerResponseExecutor executor(&m_frame, ClientWaitForServerResponseResources());
    // The opening of the box is still a posted call when this scope ends, so the executor is
    // destroyed first; the call then has nothing to show, although 90000 is past the minute.
    executor.SetElapsedTime(90000);
  }
  ProcessPosted();
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseTest, Screenshot) {
  ASSERT_TRUE(Ask(90000));
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Bar()->value(), 15);
  SaveScreenshot(*box, "wait-box-15");
  m_policy.WaitEnded();
  ProcessPosted();
}

}  // namespace
