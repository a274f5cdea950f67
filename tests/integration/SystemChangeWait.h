#pragma once
// Waits of the process tests on what the central server announces to its
// administrators: notification 49 ("the system changed") follows every
// change of a connection point server's link, of a data server link and
// of a data server's database list (created, edited, removed, attached,
// restored), each sent once the change is in place. A test that waits for
// such a change asks again after each notification instead of asking in a
// loop.
//
// Thread safety: Count on the administrator's notification thread; the
// rest on the test's thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "administration/library/AdminInterface.h"
#include "support/TestServerProcess.h"

// The system-changed notifications an administrator received so far.
class CSystemChangeCount {
 public:
  // From the administrator's OnSystemChanged.
  void Count() {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      ++m_count;
    }
    m_changed.notify_all();
  }
  [[nodiscard]] uint64_t Get() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_count;
  }
  // True once more than seen have come; false when end passes first.
  [[nodiscard]] bool WaitForMoreThan(uint64_t seen, std::chrono::steady_clock::time_point end) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_until(lock, end, [&] { return m_count > seen; });
  }

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  uint64_t m_count = 0;
};

// An administrator that counts the system changes it is told of.
class CSystemChangeAdmin : public CAdminInterface {
 public:
  ~CSystemChangeAdmin() override { (void)Disconnect(); }
  void OnSystemChanged() override { changes.Count(); }

  CSystemChangeCount changes;
};

// Asks found, and again after each notification that came after the last
// asking, until it gives true; false when none comes within the harness's
// bound, which is never meant to run out.
[[nodiscard]] inline bool UntilSystemChange(const CSystemChangeCount& changes, const std::function<bool()>& found) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  for (;;) {
    const uint64_t seen = changes.Get();
    if (found()) return true;
    if (!changes.WaitForMoreThan(seen, end)) return false;
  }
}
