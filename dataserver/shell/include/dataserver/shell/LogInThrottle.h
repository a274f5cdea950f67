#pragma once
// CLogInThrottle: how the servers slow the guessing of passwords. Failed
// log-ins are counted per user name and per peer address; after n failures
// in a row for either, the next attempt for that name or from that address
// waits first (the first delay, doubled with every further failure, never
// more than the cap), and a success forgets the name's and the address's
// failures. Nobody is ever locked out: the wait ends by itself. A wait
// belongs only to its name and its address: other users' log-ins from
// other addresses never wait for it, since the caller holds a waiting
// attempt aside (CServiceWorkQueue's due time) instead of blocking a thread
// that others need. The connection of an attempt counts too: after
// maxFailuresInRow failures in a row on one connection the caller closes
// it. The connection point server runs one for the users' log-ins (peer:
// the client's address), the central server one for the administrators'.
//
// Memory stays bounded: at most maxEntries names and addresses are kept; an
// entry whose last failure is older than forgetAfterMs is dropped first,
// then the one whose last failure is oldest.
//
// Times are the caller's milliseconds (the process clock's tick), so tests
// decide what time it is.
//
// Thread safety: every operation may run on any thread; one lock guards it.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"

struct LogInThrottlePolicy {
  uint32_t freeFailures = 2;
  uint64_t firstDelayMs = 500;
  uint64_t maxDelayMs = 30000;
  int32_t maxFailuresInRow = 5;
  size_t maxEntries = 20000;
  uint64_t forgetAfterMs = 15 * 60 * 1000;
};

// What the throttle has decided so far.
struct LogInThrottleCounters {
  uint64_t failures = 0;
  uint64_t successes = 0;
  // Attempts that were told to wait.
  uint64_t delayed = 0;
  // Connections whose failures in a row reached the limit.
  uint64_t connectionsClosed = 0;
};

class CLogInThrottle {
 public:
  explicit CLogInThrottle(LogInThrottlePolicy policy = {});

  CLogInThrottle(const CLogInThrottle&) = delete;
  CLogInThrottle& operator=(const CLogInThrottle&) = delete;

  // How many milliseconds from nowMs an attempt for name from address must
  // wait before its password is checked; 0: at once. Names compare
  // ignoring ASCII case.
  [[nodiscard]] uint64_t GetDelayMs(std::string_view name, std::string_view address, uint64_t nowMs);
  // A failed attempt on connection: the waits of name and address grow.
  // True when the connection has now failed maxFailuresInRow times in a
  // row and is to be closed (its count starts again).
  [[nodiscard]] bool RecordFailure(std::string_view name, std::string_view address, int64_t connection,
                                   uint64_t nowMs);
  // A log-in that succeeded: name, address and connection start afresh.
  void RecordSuccess(std::string_view name, std::string_view address, int64_t connection);
  // The connection ended: its count goes.
  void ForgetConnection(int64_t connection);

  [[nodiscard]] LogInThrottleCounters GetCounters() const;
  [[nodiscard]] const LogInThrottlePolicy& GetPolicy() const { return m_policy; }
  // The wait after failures failures in a row: 0 for none.
  [[nodiscard]] uint64_t DelayAfter(uint32_t failures) const;

 private:
  struct Entry {
    uint32_t failures = 0;
    uint64_t lastFailureMs = 0;
  };
  using Entries = std::unordered_map<std::string, Entry>;

  [[nodiscard]] uint64_t RemainingLocked(const Entries& entries, const std::string& key, uint64_t nowMs) const
      QV_REQUIRES(m_lock);
  void CountLocked(Entries& entries, const std::string& key, uint64_t nowMs) QV_REQUIRES(m_lock);
  void MakeRoomLocked(Entries& entries, uint64_t nowMs) QV_REQUIRES(m_lock);

  const LogInThrottlePolicy m_policy;
  mutable CCoreLock m_lock;
  Entries m_names QV_GUARDED_BY(m_lock);
  Entries m_addresses QV_GUARDED_BY(m_lock);
  std::unordered_map<int64_t, int32_t> m_connections QV_GUARDED_BY(m_lock);
  LogInThrottleCounters m_counters QV_GUARDED_BY(m_lock);
};
