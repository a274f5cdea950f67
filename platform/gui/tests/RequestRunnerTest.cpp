/*
 * Checks a runner that does blocking work on a request thread and hands the result to a done
 * callback on the GUI thread. Tests hold the work back with a promise, look at the busy state,
 * release the work and then process events until the callbacks have come. While a request runs,
 * input to ordinary windows is held off, and further requests and idle calls queue in order.
 * Shutdown ends waiting work and joins the thread.
 */
#include "platform/gui/RequestRunner.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// A window that records the keys it gets.
class CKeyWindow : public QWidget {
 public:
  std::vector<int> keys;

 protected:
  void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// A real runner whose work the test releases.
class RequestRunnerTest : public testing::Test {
 protected:
  RequestRunnerTest() { SetGuiEnvironment(&m_environment); }
  ~RequestRunnerTest() override {
    // This body runs before the members are destroyed, so the work is stopped and the environment
    // pointer put back while both objects still exist. One test has already called Shutdown
    // itself, so a second call must do no harm.
    m_runner.Shutdown();
    SetGuiEnvironment(&TestGuiEnvironment());
  }

  // Delivers GUI events until done holds; waits for them without a bound.
  void ProcessUntil(const std::function<bool()>& done) {
    while (!done()) {
      // This sleeps until an event arrives, so the condition is looked at again only after one. It
      // must be something that a call delivered on this thread makes true.
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }

  CThreadRequestRunner m_runner;
  // Refers to m_runner and must therefore stay declared after it.
  CRealRunnerEnvironment m_environment{m_runner};
  QObject m_owner;
};

TEST_F(RequestRunnerTest, WorkRunsOnTheRequestThreadAndDoneOnTheGuiThread) {
  // Starts as true so that false can only come from the work itself. It is atomic because the
  // request thread writes it; the two values below are written on the GUI thread.
  std::atomic<bool> workOnGui{true};
  int result = 0;
  bool doneOnGui = false;
  ASSERT_TRUE(m_runner.Run<int>(
      &m_owner,
      [&] {
        workOnGui = IsGuiThread();
        return 42;
      },
      [&](int value) {
        result = value;
        doneOnGui = IsGuiThread();
      }));
  // The runner stays busy until done has been delivered here, even if the work has already
  // returned.
  EXPECT_TRUE(m_runner.IsBusy());
  ProcessUntil([&] { return result != 0; });
  EXPECT_FALSE(workOnGui.load());
  EXPECT_TRUE(doneOnGui);
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(m_runner.IsBusy());
}

TEST_F(RequestRunnerTest, WhileBusyOnlyBoxesGetInputRulesAnswerDisabledAndIdleCallsWaitForDone) {
  CCommandTable table;
  int ruleRuns = 0;
  table.Add(1, [] {}, [&ruleRuns] {
    ++ruleRuns;
    return CCommandState{};
  });
  CKeyWindow window;
  CKeyWindow box;
  CRequestRunner::MarkAsBox(&box);
  window.show();
  box.show();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> order;
  ASSERT_TRUE(m_runner.Run<int>(
      &m_owner, [released] {
        released.wait();
        return 1;
      },
      [&](int) { order.push_back("done"); }));
  // The key for the ordinary window is thrown away and not kept for later: after the request its
  // list is still empty, and after the next click it holds only Key_C.
  QTest::keyClick(&window, Qt::Key_A);
  QTest::keyClick(&box, Qt::Key_B);
  // The user's close request (the title bar's) waits; the program's own
  // close goes through.
  QCloseEvent titleBarClose;
  QSpontaneKeyEvent::setSpontaneous(&titleBarClose);
  // notify, not sendEvent, which would clear the spontaneous mark.
  (void)QCoreApplication::instance()->notify(&window, &titleBarClose);
  // A QCloseEvent starts out accepted, so this shows that the request was turned down.
  EXPECT_FALSE(titleBarClose.isAccepted());
  EXPECT_TRUE(window.isVisible());
  QWidget closedByTheProgram;
  closedByTheProgram.show();
  EXPECT_TRUE(closedByTheProgram.close());
  EXPECT_FALSE(closedByTheProgram.isVisible());
  m_runner.WhenIdle(&m_owner, [&] { order.push_back("idle"); });
  EXPECT_TRUE(order.empty());
  // While busy the table answers disabled without running the rule, which the count of 0 confirms.
  EXPECT_FALSE(table.StateOf(1).enabled);
  EXPECT_EQ(ruleRuns, 0);
  release.set_value();
  ProcessUntil([&] { return order.size() == 2; });
  EXPECT_TRUE(window.keys.empty());
  EXPECT_EQ(box.keys, (std::vector<int>{Qt::Key_B}));
  EXPECT_EQ(order, (std::vector<std::string>{"done", "idle"}));
  // The action is looked at before StateOf is called again, so that call cannot be what enabled
  // it.
  EXPECT_TRUE(table.Action(1)->isEnabled());
  EXPECT_TRUE(table.StateOf(1).enabled);
  QTest::keyClick(&window, Qt::Key_C);
  EXPECT_EQ(window.keys, (std::vector<int>{Qt::Key_C}));
  bool ranAtOnce = false;
  m_runner.WhenIdle(&m_owner, [&] { ranAtOnce = true; });
  // On an idle runner the call runs inside WhenIdle, without any event being processed.
  EXPECT_TRUE(ranAtOnce);
}

TEST_F(RequestRunnerTest, DoneOfADestroyedOwnerIsDroppedAndTheRunnerIdles) {
  auto owner = std::make_unique<QObject>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool delivered = false;
  bool completed = false;
  // With the owner gone, done cannot tell the test that the request has ended, so it waits for the
  // completed signal instead.
  QObject::connect(&m_runner, &CRequestRunner::completed, &m_owner, [&] { completed = true; });
  ASSERT_TRUE(m_runner.Run<int>(
      owner.get(), [released] {
        released.wait();
        return 1;
      },
      [&](int) { delivered = true; }));
  // The owner goes while the work is still held, so its done cannot have been delivered before.
  owner.reset();
  release.set_value();
  ProcessUntil([&] { return completed; });
  EXPECT_FALSE(delivered);
  EXPECT_FALSE(m_runner.IsBusy());
}

TEST_F(RequestRunnerTest, AskRunsOnTheGuiThread) {
  int result = 0;
  ASSERT_TRUE(m_runner.Run<int>(
      &m_owner,
      [this] {
        // Ask blocks the request thread until the GUI thread has answered, so events must be
        // processed meanwhile. The fallback -1 would also end the wait below, and the check for 7
        // then tells the two apart.
        return m_runner.Ask<int>(
            [] {
              EXPECT_TRUE(IsGuiThread());
              return 7;
            },
            -1);
      },
      [&](int value) { result = value; }));
  ProcessUntil([&] { return result != 0; });
  EXPECT_EQ(result, 7);
}

TEST_F(RequestRunnerTest, ShutdownAnswersAPendingAskWithItsFallbackAndJoins) {
  std::promise<void> asking;
  std::atomic<bool> askRan{false};
  std::atomic<int> answer{0};
  std::atomic<bool> sawCancel{false};
  ASSERT_TRUE(m_runner.Run<int>(
      &m_owner,
      [&] {
        asking.set_value();
        answer = m_runner.Ask<int>(
            [&] {
              askRan = true;
              return 7;
            },
            -1);
        sawCancel = m_runner.IsCancelRequested();
        return 0;
      },
      [](int) {}));
  // Makes sure the work has begun before Shutdown. Ask may be waiting already or be just about to
  // start, and both must give -1.
  asking.get_future().wait();
  // The GUI thread is held here for the join and cannot run the question, so Shutdown has to
  // release Ask with its fallback or both threads would wait for each other.
  m_runner.Shutdown();
  EXPECT_EQ(answer.load(), -1);
  EXPECT_TRUE(sawCancel.load());
  // Processes what may still be queued, to show that the abandoned question does not run late.
  QCoreApplication::processEvents();
  EXPECT_FALSE(askRan.load());
  EXPECT_FALSE(m_runner.Run<int>(&m_owner, [] { return 1; }, [](int) {}));
}

// A dialog's request can meet one started by a server's notice: it waits its
// turn, behind the calls queued before it, and its owner still gets done.
TEST_F(RequestRunnerTest, ARunWhileBusyWaitsForTheRunningRequestAndThoseQueuedBeforeIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> order;
  std::atomic<bool> secondStartedEarly{false};
  std::atomic<bool> firstEnded{false};
  ASSERT_TRUE(m_runner.Run<int>(
      &m_owner, [released, &firstEnded] {
        released.wait();
        firstEnded = true;
        return 1;
      },
      [&](int) { order.push_back("first"); }));
  m_runner.WhenIdle(&m_owner, [&] { order.push_back("idle"); });
  // A second Run while busy is accepted and queued, so true does not mean that the work has
  // started.
  ASSERT_TRUE(m_runner.Run<int>(
      &m_owner, [&] {
        secondStartedEarly = !firstEnded.load();
        return 2;
      },
      [&](int value) { order.push_back("second " + std::to_string(value)); }));
  m_runner.WhenIdle(&m_owner, [&] { order.push_back("idle after second"); });
  EXPECT_TRUE(order.empty());
  release.set_value();
  ProcessUntil([&] { return order.size() == 4; });
  EXPECT_FALSE(secondStartedEarly.load());
  // Requests and idle calls share one queue: "idle" runs between the two requests although another
  // is waiting, and the last call waits until the second request's done has run.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "idle", "second 2", "idle after second"}));
  EXPECT_FALSE(m_runner.IsBusy());
}

}  // namespace
