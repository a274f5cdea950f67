#pragma once
// Setting the computer's clock, for the time-synchronisation client when its
// owner has turned clock setting on. Reading the time is platform/Clock.h's
// business; nothing here touches the process clock that tests install.
//
// Thread safety: may run on any thread; the clock is the whole computer's.

#include "platform/Clock.h"

enum class PlatformSetTimeResult {
  kSet,           // the system clock now reads utc
  kNotPermitted,  // the process lacks the right to set the clock (CAP_SYS_TIME)
  kFailed,        // a time out of the system's range, or another refusal
};

// Sets the system clock (CLOCK_REALTIME) to utc. A utc of 0 or one the
// system cannot hold gives kFailed without a call.
[[nodiscard]] PlatformSetTimeResult PlatformSetSystemTime(QVFileTime utc);
