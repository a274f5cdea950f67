/*
 * Drives a real progress box through its executor and reads the widgets back, covering the bar,
 * the two text lines, caption, cancelling, closing, updates from another thread and path
 * shortening. The executor's setters take effect through the event queue, so a test calls
 * ProcessPosted, directly or through Bar, before it looks at the box. Cancelling runs the other
 * way: the button, Escape or RequestCancel writes 1 into an atomic word owned by the caller. The
 * fixture registers the string table before a box is made, because a title number is looked up
 * there.
 */
#include "gui/ProgressIndicatorExecutor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>
#include <vector>

#include "gui/GuiStrings.h"
#include "gui/ProgressIndicatorDialog.h"
#include "gui/StaticField.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

constexpr int kTitleString = 9120;

class ProgressIndicatorTest : public testing::Test {
 protected:
  // The frame must be shown and active before Begin, which uses it as the box's parent. The table
  // is registered under the null key, and TearDown removes it by that same key, so no strings leak
  // into the next test.
  void SetUp() override {
    std::vector<PlatformStringEntry> strings(kGuiFrameworkStrings.begin(), kGuiFrameworkStrings.end());
    strings.push_back({kTitleString, "Getting the Latest Versions"});
    PlatformRegisterStringTable(nullptr, strings);
    m_frame.resize(500, 400);
    ASSERT_TRUE(ShowActive(m_frame));
  }
  void TearDown() override { PlatformUnregisterStringTable(nullptr); }

  // A title of 0 means no title number, and a null cancel word gives a box without a visible
  // Cancel button. Tests that pass a word declare it before the executor, so it outlives the
  // executor that holds its address.
  std::unique_ptr<CProgressIndicatorExecutor> Begin(int title = 0, std::atomic<int32_t>* cancelWord = nullptr) {
    auto executor = std::make_unique<CProgressIndicatorExecutor>(&m_frame, title, cancelWord);
    EXPECT_NE(executor->Dialog(), nullptr);
    return executor;
  }
  // Delivers pending updates first; without that the value read would be the one from before the
  // last setter call.
  static int Bar(const CProgressIndicatorExecutor& executor) {
    ProcessPosted();
    return executor.Dialog()->Bar()->value();
  }

  QWidget m_frame;
};

TEST_F(ProgressIndicatorTest, StepsAndPercentMoveTheBar) {
  {
    SCOPED_TRACE("ten steps of a range of ten, and an eleventh");
    auto executor = Begin();
    executor->SetRange(10);
    executor->SetPosition(0);
    for (int i = 1; i <= 11; ++i) {
      executor->Step();
      // Step 3 of 10 must give 30. Step 11 is past the range and must stay at 100, hence the min.
      EXPECT_EQ(Bar(*executor), std::min(i, 10) * 10) << "step " << i;
    }
  }
  {
    SCOPED_TRACE("a percent of 0 starts over, shown one by one or together");
    // Reading the bar delivers what is queued, so the first round handles 0 and 5 in separate
    // deliveries. The second round leaves both queued and delivers them at once; the restart asked
    // for by 0 must survive that merging, or 5 would be refused as a move back from 40.
    for (const bool together : {false, true}) {
      auto executor = Begin();
      executor->SetPercent(40);
      ASSERT_EQ(Bar(*executor), 40);
      executor->SetPercent(20);
      EXPECT_EQ(Bar(*executor), 40) << "the bar does not move back";
      executor->SetPercent(0);
      if (!together) {
        EXPECT_EQ(Bar(*executor), 40) << "0 alone does not move the bar";
      }
      executor->SetPercent(5);
      EXPECT_EQ(Bar(*executor), 5);
    }
  }
  {
    SCOPED_TRACE("without a range a step shows nothing; a position past it fails nothing");
    auto executor = Begin();
    const int before = Bar(*executor);
    executor->Step();
    executor->SetPosition(3);
    EXPECT_EQ(Bar(*executor), before);
    executor->SetRange(4);
    // Position 9 of a range of 4 is held at 100 percent.
    executor->SetPosition(9);
    EXPECT_EQ(Bar(*executor), 100);
  }
}

TEST_F(ProgressIndicatorTest, TheDetailAndStepLines) {
  auto executor = Begin();
  CProgressIndicatorDialog* box = executor->Dialog();
  // The line starts out visible in a box without a title number, so this shows that an empty text
  // hides it.
  executor->SetDetailText("");
  ProcessPosted();
  EXPECT_FALSE(box->DetailLine()->isVisible());
  executor->SetDetailText("Processing Folder: /work/reports");
  ProcessPosted();
  EXPECT_TRUE(box->DetailLine()->isVisible());
  EXPECT_EQ(box->DetailLine()->FullText(), "Processing Folder: /work/reports");

  executor->SetRange(10);
  executor->SetPosition(0);
  // The first %ld takes the position and the second the range. Position 0 is shown as 1, and two
  // steps later position 2 is shown as 2, so the text reads 1 for the first item both before and
  // after its step.
  executor->SetStepText("Processing Project %ld of %ld");
  ProcessPosted();
  EXPECT_EQ(box->StepLine()->FullText(), "Processing Project 1 of 10");
  executor->Step();
  executor->Step();
  ProcessPosted();
  EXPECT_EQ(box->StepLine()->FullText(), "Processing Project 2 of 10");
  executor->SetStepText("");
  ProcessPosted();
  EXPECT_EQ(box->StepLine()->FullText(), "");
}

TEST_F(ProgressIndicatorTest, StepTextsTakeOnlyIntegerConversions) {
  struct Case {
    const char* format;
    const char* shown;
  };
  // With 3 and 7 as the numbers, integer conversions of any listed kind use them up in order, and
  // a third conversion stays as written. %s is left alone and takes no number, so the %ld after it
  // still gets 3. %% becomes one percent sign, and a lone % at the end is kept.
  for (const Case& c : std::vector<Case>{{"Adding File %ld of %ld", "Adding File 3 of 7"},
                                         {"%d/%i", "3/7"},
                                         {"100%% done, step %lu", "100% done, step 3"},
                                         {"%s of %ld", "%s of 3"},
                                         {"%ld %ld %ld", "3 7 %ld"},
                                         {"ends in %", "ends in %"}}) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatStepText(c.format, 3, 7), QString(c.shown));
  }
}

TEST_F(ProgressIndicatorTest, TheTitleNumberSetsCaptionAndRange) {
  {
    SCOPED_TRACE("no title number");
    auto executor = Begin();
    CProgressIndicatorDialog* box = executor->Dialog();
    EXPECT_EQ(box->objectName(), "4093");
    EXPECT_EQ(box->windowTitle(), "Progress");
    EXPECT_EQ(box->Bar()->minimum(), 0);
    EXPECT_EQ(box->Bar()->maximum(), 100);
    EXPECT_TRUE(box->DetailLine()->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(CRequestRunner::IsBox(box));
  }
  {
    SCOPED_TRACE("a title number");
    auto executor = Begin(kTitleString);
    CProgressIndicatorDialog* box = executor->Dialog();
    EXPECT_EQ(box->windowTitle(), "Getting the Latest Versions");
    EXPECT_EQ(box->Bar()->minimum(), 1);
    EXPECT_EQ(box->Bar()->maximum(), 100);
    EXPECT_FALSE(box->DetailLine()->isVisible());
  }
}

TEST_F(ProgressIndicatorTest, CancelStoresIntoTheCancelWord) {
  {
    SCOPED_TRACE("with a cancel word");
    std::atomic<int32_t> cancel{0};
    auto executor = Begin(0, &cancel);
    CProgressIndicatorDialog* box = executor->Dialog();
    ASSERT_TRUE(box->CancelButton()->isVisible());
    box->CancelButton()->click();
    EXPECT_EQ(cancel.load(), 1);
    EXPECT_TRUE(box->isVisible());
    // The word is cleared by hand so that the next way of cancelling has to set it again.
    // Cancelling leaves the box open; it only tells the worker.
    cancel = 0;
    ASSERT_TRUE(ShowActive(*box));
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box, Qt::Key_Escape);
    EXPECT_EQ(cancel.load(), 1);
    EXPECT_TRUE(box->isVisible());
    cancel = 0;
    executor->RequestCancel();
    EXPECT_EQ(cancel.load(), 1);
  }
  {
    SCOPED_TRACE("without one");
    auto executor = Begin();
    CProgressIndicatorDialog* box = executor->Dialog();
    EXPECT_FALSE(box->CancelButton()->isVisible());
    ASSERT_TRUE(ShowActive(*box));
    // Escape must not close a box that can't be cancelled, and RequestCancel below must cope with
    // having no word to write to.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(box->isVisible());
    executor->RequestCancel();
  }
}

TEST_F(ProgressIndicatorTest, CloseDeletesTheBoxAndLaterUpdatesAreDropped) {
  auto executor = Begin();
  QPointer<CProgressIndicatorDialog> box = executor->Dialog();
  // Left undelivered on purpose: Close has to cope with an update that is still queued.
  executor->SetPercent(30);
  executor->Close();
  // The QPointer is null directly after Close, with no event processing in between, so the box is
  // deleted inside the call and not later.
  EXPECT_EQ(box, nullptr);
  EXPECT_EQ(executor->Dialog(), nullptr);
  executor->SetPercent(60);
  executor->Step();
  ProcessPosted();
  executor.reset();
  // Runs whatever is still queued after the executor is gone; nothing of it may touch the deleted
  // objects.
  ProcessPosted();
}

TEST_F(ProgressIndicatorTest, UpdatesFromTheRequestThreadNeverMoveTheBarBack) {
  auto executor = Begin();
  std::vector<int> shown;
  QObject::connect(executor->Dialog()->Bar(), &QProgressBar::valueChanged,
                   [&shown](int value) { shown.push_back(value); });
  CThreadRequestRunner runner;
  QObject owner;
  bool done = false;
  CProgressIndicatorExecutor* updates = executor.get();
  ASSERT_TRUE(runner.Run<int>(
      &owner,
      [updates] {
        for (int i = 1; i <= 1000; ++i) {
          // Integer division sends 0 for the first nine calls, then each percent ten times, and
          // 100 once at the end.
          updates->SetPercent(i / 10);
        }
        return 0;
      },
      [&done](int) { done = true; }));
  // done is a plain bool and the wait wakes for events, so the completion callback has to arrive
  // through this thread's event loop.
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  ProcessPosted();
  runner.Shutdown();
  EXPECT_EQ(executor->Dialog()->Bar()->value(), 100);
  ASSERT_FALSE(shown.empty());
  // valueChanged fires on real changes, so repeated percents add no entry and the values must rise
  // strictly.
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GT(shown[i], shown[i - 1]);
  }
}

TEST_F(ProgressIndicatorTest, CompactPathTriesShorterFormsInTurn) {
  // One unit per character makes widths countable. Prefix and candidate together must be less than
  // the width: the whole path needs 3 + 10 = 13, so it fits 14 but not 13, where ".../c.txt" (12)
  // is taken. "..." is the last resort, returned even for width 1.
  const auto perCharacter = [](const QString& text) { return static_cast<int>(text.size()); };
  struct Case {
    int width;
    const char* result;
  };
  // Prefix "P: " (3) and the candidates "/a/b/c.txt" (10), ".../a/b/c.txt"
  // (13), ".../b/c.txt" (11), ".../c.txt" (9), "...c.txt" (8), "....txt" (7).
  const std::vector<Case> cases = {
      {40, "/a/b/c.txt"}, {14, "/a/b/c.txt"}, {13, ".../c.txt"}, {15, "/a/b/c.txt"},
      {12, "...c.txt"},   {11, "....txt"},    {10, "...txt"},    {7, "..."},
      {6, "..."},         {1, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(CompactPath("P: ", "/a/b/c.txt", c.width, perCharacter), QString(c.result));
  }
  {
    SCOPED_TRACE("the order of the candidates");
    // A measure of 1000 against a width of 0 rejects each candidate, so the recorded list gives
    // their order. The measured text includes the prefix, which mid(3) removes.
    std::vector<QString> tried;
    (void)CompactPath("P: ", "/a/b/c.txt", 0, [&tried](const QString& text) {
      tried.push_back(text.mid(3));
      return 1000;
    });
    ASSERT_GE(tried.size(), 6U);
    EXPECT_EQ(std::vector<QString>(tried.begin(), tried.begin() + 6),
              std::vector<QString>({"/a/b/c.txt", ".../a/b/c.txt", ".../b/c.txt", ".../c.txt", "...c.txt", "....txt"}));
  }
  {
    SCOPED_TRACE("repository paths cut at backslashes");
    // "...\Sub\file.c" needs 14 and is too wide for 12; "...\file.c" needs 10.
    EXPECT_EQ(CompactPath("", "\\Proj\\Sub\\file.c", 12, perCharacter), "...\\file.c");
  }
  {
    SCOPED_TRACE("the executor measures with the detail line");
    auto executor = Begin();
    const QString path = "/home/user/projects/quarterly/reports/drafts/summary-of-the-seventh-version.txt";
    const QString shortened = executor->CompactPath("Processing File: ", path);
    EXPECT_TRUE(shortened.startsWith("..."));
    EXPECT_TRUE(path.endsWith(shortened.mid(3)));
    EXPECT_EQ(executor->CompactPath("", "/a.txt"), "/a.txt");
  }
}

TEST_F(ProgressIndicatorTest, Screenshot) {
  std::atomic<int32_t> cancel{0};
  auto executor = Begin(kTitleString, &cancel);
  executor->SetRange(10);
  executor->SetPosition(0);
  executor->SetStepText("Processing Project %ld of %ld");
  // The path is shortened with the same prefix it is then shown behind, so that the joined line
  // fits.
  executor->SetDetailText("Processing Folder: " + executor->CompactPath("Processing Folder: ",
                                                                          "/work/projects/quarterly/reports/drafts"));
  for (int i = 0; i < 4; ++i) {
    executor->Step();
  }
  ProcessPosted();
  EXPECT_EQ(executor->Dialog()->Bar()->value(), 40);
  SaveScreenshot(*executor->Dialog(), "progress-box");
}

}  // namespace
