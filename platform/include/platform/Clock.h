#pragma once
// Time as the system keeps it: FILETIME values (100 ns since 1601-01-01
// UTC), the broken-down calendar record, conversions between UTC and the
// computer's local time, a monotonic millisecond tick, and the process
// clock that every program reads its time from, so that tests can replace
// it with a clock they move by hand. The foundation's time and date helpers
// and the transport's timers build on it.
//
// Thread safety: every function may run on any thread. PlatformSetClock must
// not race with the end of the life of the clock it replaces. The local-time
// conversions read TZ; changing TZ (setenv) while another thread converts is
// not safe, as everywhere in the C library.

#include <atomic>
#include <cstdint>

// 100-ns intervals since 1601-01-01 00:00:00 UTC (or local, where a name
// says so); 0 means no time.
using QVFileTime = uint64_t;

inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000;
inline constexpr uint64_t kFileTimeTicksPerMs = 10000;
inline constexpr uint64_t kFileTimeTicksPerDay = 864000000000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600;
// The FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr QVFileTime kFileTimeUnixEpoch = 116444736000000000;

// The system clock read from the operating system, with its sub-second
// precision. Code whose tests control time reads PlatformGetClock() instead.
[[nodiscard]] QVFileTime PlatformGetSystemFileTime();

// Monotonic milliseconds from an unspecified start; never goes back. Read
// through PlatformGetClock() where tests control time.
[[nodiscard]] uint64_t PlatformTickMs();

// FILETIME of seconds and nanoseconds since 1970-01-01 UTC: 0 for a time
// before 1601, UINT64_MAX for one beyond the FILETIME range.
// REQUIRES: nanoseconds < 1000000000.
[[nodiscard]] QVFileTime PlatformUnixToFileTime(int64_t seconds, uint32_t nanoseconds = 0);

// Seconds since 1970-01-01 UTC, rounded down (negative before 1970); the
// remaining nanoseconds go to *nanoseconds when it is not null.
[[nodiscard]] int64_t PlatformFileTimeToUnix(QVFileTime time, uint32_t* nanoseconds = nullptr);

// Converts with the computer's time-zone rules (TZ honoured) for that date,
// daylight-saving time included; the sub-second part is kept. A local
// FILETIME counts 100-ns intervals since 1601-01-01 00:00 local time. False
// when the result falls outside the FILETIME range or the C library cannot
// convert; *out is 0 then. A local time that the clock skips or repeats at
// a daylight-saving change takes the C library's choice (mktime with
// tm_isdst = -1).
[[nodiscard]] bool PlatformUtcToLocalFileTime(QVFileTime utc, QVFileTime* local);
[[nodiscard]] bool PlatformLocalToUtcFileTime(QVFileTime local, QVFileTime* utc);

// Broken-down time, as the system's calendar record: proleptic Gregorian,
// month 1-12, dayOfWeek 0-6 with 0 = Sunday, day 1-31.
struct PlatformSystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// Splits a FILETIME into its calendar record, dropping the part below one
// millisecond. False for a value of 2^63 or more; *out is all 0 then.
[[nodiscard]] bool PlatformFileTimeToSystemTime(QVFileTime time, PlatformSystemTime* out);

// The FILETIME of a calendar record; dayOfWeek is ignored. False when a
// field is out of range (year before 1601, month, day of that month, hour
// above 23, minute or second above 59, milliseconds above 999) or the value
// would reach 2^63; *out is 0 then.
[[nodiscard]] bool PlatformSystemTimeToFileTime(const PlatformSystemTime& time, QVFileTime* out);

// Where the process reads the time. The system clock is used unless a test
// installs another with PlatformSetClock.
class CPlatformClock {
 public:
  virtual ~CPlatformClock() = default;
  // Current UTC FILETIME.
  [[nodiscard]] virtual QVFileTime GetSystemFileTime() const = 0;
  // Current monotonic milliseconds.
  [[nodiscard]] virtual uint64_t GetTickMs() const = 0;
};

// The process clock. The reference stays valid until the next
// PlatformSetClock.
[[nodiscard]] CPlatformClock& PlatformGetClock();

// Installs clock as the process clock; null restores the system clock. The
// caller keeps the clock alive until it is replaced.
void PlatformSetClock(CPlatformClock* clock);

// A clock that moves only when told, for tests.
class CPlatformManualClock final : public CPlatformClock {
 public:
  explicit CPlatformManualClock(QVFileTime systemFileTime = kFileTimeUnixEpoch, uint64_t tickMs = 0);

  [[nodiscard]] QVFileTime GetSystemFileTime() const override;
  [[nodiscard]] uint64_t GetTickMs() const override;

  void SetSystemFileTime(QVFileTime time);
  void SetTickMs(uint64_t ms);
  // Moves the system time and the tick forward together.
  void AdvanceMs(uint64_t ms);

 private:
  std::atomic<QVFileTime> m_systemFileTime;
  std::atomic<uint64_t> m_tickMs;
};
