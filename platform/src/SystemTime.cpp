/*
 * Sets the system's real-time clock from a UTC file time by converting it to Unix seconds and
 * nanoseconds, and reports a refusal as a result value.
 */
#include "platform/SystemTime.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

PlatformSetTimeResult PlatformSetSystemTime(QVFileTime utc) {
  if (utc == 0 || utc >= static_cast<QVFileTime>(std::numeric_limits<int64_t>::max())) {
    return PlatformSetTimeResult::kFailed;
  }
  uint32_t nanoseconds = 0;
  const int64_t seconds = PlatformFileTimeToUnix(utc, &nanoseconds);
  // A time before 1970, or beyond a 32-bit time_t, is no time to set.
  if (seconds <= 0 || seconds > static_cast<int64_t>(std::numeric_limits<time_t>::max())) {
    return PlatformSetTimeResult::kFailed;
  }
  timespec value{};
  value.tv_sec = static_cast<time_t>(seconds);
  value.tv_nsec = static_cast<decltype(value.tv_nsec)>(nanoseconds);
  if (clock_settime(CLOCK_REALTIME, &value) == 0) {
    return PlatformSetTimeResult::kSet;
  }
  // EPERM means that the process lacks the privilege to set the clock, which the caller can tell
  // from other failures.
  return errno == EPERM ? PlatformSetTimeResult::kNotPermitted : PlatformSetTimeResult::kFailed;
}
