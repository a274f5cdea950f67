#pragma once
// Process-level helpers that every program links: the unnamed events and
// waits of the worker threads and the servers' stop events, finding another
// running process by its program file (the administration tools wait for a
// server to end), the name of the user the program runs as, and a safe
// absolute value.
//
// Thread safety: every function may run on any thread.

#include <cstdint>
#include <memory>

#include "foundation/CoreString.h"
#include "platform/Event.h"
#include "platform/Process.h"

// A new unnamed automatic-reset (manual-reset) event, not set. The caller
// owns it.
[[nodiscard]] std::unique_ptr<CPlatformEvent> CreateAutoResetEvent();
[[nodiscard]] std::unique_ptr<CPlatformEvent> CreateManualResetEvent();

// Waits at most ms milliseconds (kPlatformInfinite: without limit) for event
// to be set. True only when it was; false at once for a null event, and on
// time-out.
[[nodiscard]] bool WaitForEventSignal(CPlatformEvent* event, uint32_t ms);

// The absolute value; the most negative value stays as it is.
[[nodiscard]] int32_t AbsoluteValue(int32_t value);

// The running process with the lowest id whose program file is exactly
// executablePath and that runs as the same user as this program. Its id
// goes to *processId, which is 0 on entry and stays 0 when none is found;
// the returned handle is then closed. A bare program name never matches:
// on this system the same name may belong to any user's program.
// REQUIRES: processId is not null.
[[nodiscard]] CPlatformProcess FindProcessByName(const CCoreString& executablePath, int32_t* processId);

// The login name of the user the program runs as; empty when unknown.
[[nodiscard]] CCoreString GetWindowsUserName();
