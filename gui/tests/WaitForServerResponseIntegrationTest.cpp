// A request on the real request thread to a scripted peer that is late:
// the wait box on the GUI thread, Cancel, the full bar and a late reply.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "gui/GuiStrings.h"
#include "gui/WaitForServerResponseDialog.h"
#include "gui/WaitForServerResponsePolicy.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScriptedPeer.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/TestGuiEnvironment.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr int32_t kRequestType = ToWire(ETransactionType::kListLabels);
constexpr int32_t kReplyType = ToWire(ETransactionType::kListLabelsReply);

// Each slice of a reply wait waits for the test: it then moves the manual
// clock by the slice, or waits in real time for the reply the test let the
// peer send. Open lets every slice through on the manual clock.
class CGatedContextManager final : public CCommTransactionContextManager {
 public:
  explicit CGatedContextManager(CPlatformManualClock& clock) : m_clock(clock) {}

  // Until this is called, waits go to the base class with their own timeouts, so whatever SetUp
  // waits for before it runs in real time.
  void Gate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gated = true;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gated = false;
    m_opened = true;
    // Wakes a slice already held at the gate; later slices find m_gated false and ask for no
    // permit.
    m_permit = true;
    m_changed.notify_all();
  }
  // Lets one slice pass and waits until the next one is waiting or the
  // request has ended.
  void Release(bool realTime) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_inSlice || m_finished; });
    if (m_finished) {
      return;
    }
    m_permit = true;
    m_realTime = realTime;
    m_changed.notify_all();
    // Right after the permit is given, m_inSlice is still true for the old slice, so m_permit
    // tells the two apart: the request thread clears both under the lock, and only the next slice
    // sets m_inSlice again with no permit.
    m_changed.wait(lock, [this] { return (m_inSlice && !m_permit) || m_finished; });
  }
  void Finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Does not go back to false, so a later Release returns at once instead of waiting for a slice
    // that will not come.
    m_finished = true;
    m_changed.notify_all();
  }

 protected:
  [[nodiscard]] bool WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs) override {
    bool realTime = false;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_gated) {
        m_inSlice = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_permit; });
        m_permit = false;
        m_inSlice = false;
        // m_realTime keeps its value from the last Release, so a slice freed by Open checks
        // m_gated too; otherwise teardown could sit in a real wait of up to 30 seconds.
        realTime = m_realTime && m_gated;
      } else if (!m_opened) {
        // The base wait must run unlocked, or Gate on the test's thread would block until it ends.
        lock.unlock();
        return CCommTransactionContextManager::WaitForContextEvent(context, timeoutMs);
      }
    }
    if (realTime) {
      return CCommTransactionContextManager::WaitForContextEvent(context, kRealWaitBoundMs);
    }
    // The clock moves first and the base call then only polls, so a slice of 1000 ms takes a wait
    // from 60000 to 61000 with no real delay.
    m_clock.AdvanceMs(timeoutMs);
    return CCommTransactionContextManager::WaitForContextEvent(context, 0);
  }

 private:
  // A bound for a peer that has failed, never a measure of anything.
  static constexpr uint32_t kRealWaitBoundMs = 30000;

  CPlatformManualClock& m_clock;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_gated = false;
  // Tells the time before Gate from the time after Open: m_gated is false in both, but the first
  // waits in real time and the second moves the manual clock.
  bool m_opened = false;
  bool m_inSlice = false;
  bool m_permit = false;
  bool m_realTime = false;
  bool m_finished = false;
};

// The program's connection: its waiting hooks are one call each into the
// policy.
class CWaitingConnection final : public CCommSocketClient {
 public:
  CWaitingConnection(CWaitForServerResponsePolicy& policy, QWidget& owner) : m_policy(policy), m_owner(owner) {}

  bool ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) override {
    // Written on the request thread and read on the GUI thread, hence the atomic. It is stored
    // before the policy answers, so a refused consultation leaves its time too, such as 61000
    // after Cancel.
    lastElapsedMs.store(elapsedMs);
    return m_policy.ContinueWaiting(true, elapsedMs, &m_owner);
  }
  void OnWaitEnded(CCommTransactionContext& /*context*/, bool /*result*/) override { m_policy.WaitEnded(); }

  std::atomic<uint64_t> lastElapsedMs{0};

 private:
  CWaitForServerResponsePolicy& m_policy;
  QWidget& m_owner;
};

// Qt's top-level widgets include hidden ones, so null means that the box object is gone and not
// merely hidden.
CWaitForServerResponseDialog* OpenBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<CWaitForServerResponseDialog*>(widget)) {
      return box;
    }
  }
  return nullptr;
}

class WaitForServerResponseIntegrationTest : public testing::Test {
 protected:
  WaitForServerResponseIntegrationTest() { SetGuiEnvironment(&m_environment); }
  ~WaitForServerResponseIntegrationTest() override {
    // A test that stops early can leave the request held at the gate and the peer waiting for its
    // word. Both are let go before the runner shuts down, and what the request uses is taken down
    // only after that.
    m_manager.Open();
    m_replyNow.Set();
    m_runner.Shutdown();
    PlatformSetClock(nullptr);
    m_connection.reset();
    m_peer.Stop();
    m_manager.Stop();
    SetGuiEnvironment(&TestGuiEnvironment());
  }

  void SetUp() override {
    PlatformRegisterStringTable(nullptr, kGuiFrameworkStrings);
    m_frame.resize(400, 300);
    ASSERT_TRUE(ShowActive(m_frame));
    ASSERT_TRUE(m_peer.Start());
    // The reply waits for the test's word.
    m_peer.AnswerBy(kRequestType, [this](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
      if (!m_replyNow.Wait(60000)) {
        return std::nullopt;
      }
      return CScriptedAnswer{kReplyType, CTestPayload().Int32(0).Bytes()};
    });
    m_connection = std::make_unique<CWaitingConnection>(m_policy, m_frame);
    ASSERT_TRUE(m_manager.Start());
    ASSERT_GE(m_connection->SetContextManager(&m_manager), 0);
    ASSERT_TRUE(m_connection->Connect(CCoreString("127.0.0.1"), m_peer.GetPort()));
    // The manual clock takes over at the present tick, so time does not jump for what has already
    // started. Gate comes last, after the steps that need real waits.
    m_clock.SetTickMs(PlatformTickMs());
    PlatformSetClock(&m_clock);
    m_manager.Gate();
  }
  void TearDown() override { PlatformUnregisterStringTable(nullptr); }

  // Sends the request on the request thread; its result lands in m_result.
  void Send() {
    ASSERT_TRUE(m_runner.Run<bool>(
        &m_frame,
        [this] {
          CTestReply reply;
          const bool ok = CDatabaseTestClient::ExchangeOver(m_manager, *m_connection, kRequestType, 0, 0, {},
                                                            &reply, false);
          // The last Release of a test waits for another slice or for this call; without it the
          // GUI thread would block there and never take the result.
          m_manager.Finish();
          return ok && reply.Type() == kReplyType;
        },
        [this](bool ok) { m_result = ok; }));
  }
  // Lets slices pass until the connection was consulted at elapsedMs.
  void AdvanceTo(uint64_t elapsedMs) {
    // The request must still be running when elapsedMs is reached, as Release returns at once
    // after Finish and the value would stop growing. With slices of 1000 ms the loop stops exactly
    // at 59000 or 60000.
    while (m_connection->lastElapsedMs.load() < elapsedMs) {
      m_manager.Release(false);
    }
    // The policy was consulted on the request thread, so its work on the box reaches the GUI
    // thread as posted calls; they run here, before a test looks for the box.
    ProcessPosted();
  }
  void WaitForResult() {
    // The completion that sets m_result runs inside processEvents on this same thread, so the
    // result needs no lock.
    while (!m_result.has_value()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ProcessPosted();
  }

  QWidget m_frame;
  // Declared before the manager, which holds a reference to it. SetUp replaces the tick of 0.
  CPlatformManualClock m_clock{PlatformGetSystemFileTime(), 0};
  CGatedContextManager m_manager{m_clock};
  CScriptedPeer m_peer{CCommSocketClient::kConnectionClass};
  CPlatformEvent m_replyNow{true, false};
  CWaitForServerResponsePolicy m_policy;
  std::unique_ptr<CWaitingConnection> m_connection;
  CThreadRequestRunner m_runner;
  CRealRunnerEnvironment m_environment{m_runner};
  std::optional<bool> m_result;
};

TEST_F(WaitForServerResponseIntegrationTest, CancelEndsTheRequestAtTheNextConsultation) {
  Send();
  AdvanceTo(59000);
  EXPECT_EQ(OpenBox(), nullptr);
  AdvanceTo(60000);
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  // The bar is the elapsed time as a percentage of ten minutes: 60000 of 600000 ms gives 10.
  EXPECT_EQ(box->Bar()->value(), 10);
  {
    SCOPED_TRACE("the GUI thread goes on serving calls meanwhile");
    bool ran = false;
    PostToGui(&m_frame, [&ran] { ran = IsGuiThread(); });
    ProcessPosted();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(m_runner.IsBusy());
  }
  box->CancelButton()->click();
  // The click only records the wish. The request thread is still held in its slice, and the
  // refusal comes when that slice ends and the policy is asked at 61000.
  EXPECT_FALSE(m_result.has_value());
  m_manager.Release(false);
  WaitForResult();
  EXPECT_FALSE(*m_result);
  EXPECT_EQ(m_connection->lastElapsedMs.load(), 61000U);
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseIntegrationTest, WithoutCancelTheRequestFailsAfterTenMinutes) {
  Send();
  AdvanceTo(600000);
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Bar()->value(), 100);
  // Exactly ten minutes is still allowed, with the bar full; the next slice brings 601000, which
  // is refused.
  EXPECT_FALSE(m_result.has_value());
  m_manager.Release(false);
  WaitForResult();
  EXPECT_FALSE(*m_result);
  EXPECT_EQ(m_connection->lastElapsedMs.load(), 601000U);
  EXPECT_EQ(OpenBox(), nullptr);
}

TEST_F(WaitForServerResponseIntegrationTest, AReplyAtNinetySecondsClosesTheBox) {
  Send();
  AdvanceTo(90000);
  CWaitForServerResponseDialog* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Bar()->value(), 15);
  // The event is set before the slice is let go, and the slice waits in real time: on the manual
  // clock it would only poll and could miss a reply still on its way.
  m_replyNow.Set();
  m_manager.Release(true);
  WaitForResult();
  EXPECT_TRUE(*m_result);
  EXPECT_EQ(OpenBox(), nullptr);
}

}  // namespace
