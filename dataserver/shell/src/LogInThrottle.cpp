/*
 * Slows down repeated failed log-ins by counting failures per name and per address, and tells the
 * caller when a connection has failed too often in a row. Nothing here waits: GetDelayMs only
 * computes the time left, from the tick the caller passes in. One lock guards the maps and
 * counters, and the methods ending in Locked expect it to be held.
 */
#include "dataserver/shell/LogInThrottle.h"

#include <algorithm>

namespace {

// Folds only ASCII letters, whatever the locale, so "Admin" and "ADMIN" share one count.
std::string NameKey(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return key;
}

}  // namespace

CLogInThrottle::CLogInThrottle(LogInThrottlePolicy policy) : m_policy(policy) {}

// Doubles the delay for each failure past the free ones, up to the cap. With 3 free, a first delay
// of 1000 and a cap of 8000, 3 failures give 0, 4 give 1000, 5 give 2000 and 7 or more give 8000.
uint64_t CLogInThrottle::DelayAfter(uint32_t failures) const {
  if (failures <= m_policy.freeFailures) return 0;
  uint64_t delay = m_policy.firstDelayMs;
  for (uint32_t i = m_policy.freeFailures + 1; i < failures && delay < m_policy.maxDelayMs; ++i) delay *= 2;
  return std::min(delay, m_policy.maxDelayMs);
}

uint64_t CLogInThrottle::RemainingLocked(const Entries& entries, const std::string& key, uint64_t nowMs) const {
  const auto found = entries.find(key);
  if (found == entries.end()) return 0;
  const uint64_t due = found->second.lastFailureMs + DelayAfter(found->second.failures);
  return due > nowMs ? due - nowMs : 0;
}

uint64_t CLogInThrottle::GetDelayMs(std::string_view name, std::string_view address, uint64_t nowMs) {
  const CCoreLockGuard guard(m_lock);
  const uint64_t delay =
      std::max(RemainingLocked(m_names, NameKey(name), nowMs), RemainingLocked(m_addresses, std::string(address), nowMs));
  if (delay > 0) ++m_counters.delayed;
  return delay;
}

// Runs before a new key is inserted: drops forgotten entries first, then the oldest until one
// place is free.
void CLogInThrottle::MakeRoomLocked(Entries& entries, uint64_t nowMs) {
  if (entries.size() < m_policy.maxEntries) return;
  for (auto it = entries.begin(); it != entries.end();) {
    // The min keeps the unsigned age at 0 when the last failure is later than nowMs, instead of
    // wrapping to a huge value.
    it = nowMs - std::min(nowMs, it->second.lastFailureMs) > m_policy.forgetAfterMs ? entries.erase(it)
                                                                                      : std::next(it);
  }
  while (!entries.empty() && entries.size() >= m_policy.maxEntries) {
    const auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.second.lastFailureMs < b.second.lastFailureMs;
    });
    entries.erase(oldest);
  }
}

void CLogInThrottle::CountLocked(Entries& entries, const std::string& key, uint64_t nowMs) {
  auto found = entries.find(key);
  if (found == entries.end()) {
    MakeRoomLocked(entries, nowMs);
    found = entries.emplace(key, Entry{}).first;
  } else if (nowMs - std::min(nowMs, found->second.lastFailureMs) > m_policy.forgetAfterMs) {
    found->second.failures = 0;
  }
  // The count stops where the cap is reached: it only decides the wait.
  if (DelayAfter(found->second.failures) < m_policy.maxDelayMs) ++found->second.failures;
  // Updated even when the count has stopped, so each failure restarts the full wait.
  found->second.lastFailureMs = nowMs;
}

bool CLogInThrottle::RecordFailure(std::string_view name, std::string_view address, int64_t connection,
                                   uint64_t nowMs) {
  const CCoreLockGuard guard(m_lock);
  ++m_counters.failures;
  CountLocked(m_names, NameKey(name), nowMs);
  CountLocked(m_addresses, std::string(address), nowMs);
  int32_t& inRow = m_connections[connection];
  if (++inRow < m_policy.maxFailuresInRow) return false;
  // Ends the life of inRow, which must not be used below.
  m_connections.erase(connection);
  ++m_counters.connectionsClosed;
  return true;
}

void CLogInThrottle::RecordSuccess(std::string_view name, std::string_view address, int64_t connection) {
  const CCoreLockGuard guard(m_lock);
  ++m_counters.successes;
  m_names.erase(NameKey(name));
  m_addresses.erase(std::string(address));
  m_connections.erase(connection);
}

// Without this call, the count of a connection that ends after a failure would stay in the map.
void CLogInThrottle::ForgetConnection(int64_t connection) {
  const CCoreLockGuard guard(m_lock);
  m_connections.erase(connection);
}

LogInThrottleCounters CLogInThrottle::GetCounters() const {
  const CCoreLockGuard guard(m_lock);
  return m_counters;
}
