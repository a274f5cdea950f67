#pragma once
// CSteppedContextManager: a transaction context manager whose reply waits,
// while stepping is on, move a manual clock by each wait slice instead of
// waiting, so that a test runs a request's whole wait (its continue-waiting
// questions included) at once. Tests install the clock (PlatformSetClock)
// around the stepped call.
//
// A stepped wait first waits in real time until the reply comes or the
// scripted peer has let the request go, so that stepping never overtakes a
// reply that is on its way.
//
// Thread safety: stepping may be switched on any thread; the clock and the
// peer are the test's and outlive the manager.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/Clock.h"
#include "support/ScriptedPeer.h"
#include "transport/CommTransactionContextManager.h"

class CSteppedContextManager : public CCommTransactionContextManager {
 public:
  CSteppedContextManager(CPlatformManualClock& clock, const CScriptedPeer& peer) : m_clock(clock), m_peer(peer) {}
  std::atomic<bool> stepping{false};

  // A bound for a peer that has failed, never a measure of anything.
  static constexpr std::chrono::milliseconds kRealWaitBound{30000};

  // Runs call with the manual clock installed, starting at the process
  // clock's tick, and every reply wait stepped; call's result.
  template <typename Call>
  auto RunStepped(Call call) {
    m_clock.SetTickMs(PlatformTickMs());
    PlatformSetClock(&m_clock);
    stepping = true;
    auto result = call();
    stepping = false;
    PlatformSetClock(nullptr);
    return result;
  }

 protected:
  [[nodiscard]] bool WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs) override {
    if (!stepping.load()) return CCommTransactionContextManager::WaitForContextEvent(context, timeoutMs);
    const int64_t id = context.GetTransactionId();
    if (m_realWaitDoneFor.exchange(id) != id && WaitInRealTime(context, id)) return true;
    m_clock.AdvanceMs(timeoutMs);
    return CCommTransactionContextManager::WaitForContextEvent(context, 0);
  }

 private:
  // True when the context's event came; false once the peer let the
  // request go or after the bound.
  bool WaitInRealTime(CCommTransactionContext& context, int64_t id) {
    const auto deadline = std::chrono::steady_clock::now() + kRealWaitBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (CCommTransactionContextManager::WaitForContextEvent(context, kRealSliceMs)) return true;
      if (m_peer.WasLeftUnanswered(id)) return false;
    }
    return false;
  }

  static constexpr uint32_t kRealSliceMs = 2;
  CPlatformManualClock& m_clock;
  const CScriptedPeer& m_peer;
  // The request whose wait has had its real-time part.
  std::atomic<int64_t> m_realWaitDoneFor{-1};
};
