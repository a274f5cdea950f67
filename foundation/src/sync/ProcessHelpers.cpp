/*
 * Wraps platform events, process lookup and the user name in small helper calls.
 */
#include "foundation/ProcessHelpers.h"

#include <cstdint>
#include <string>

std::unique_ptr<CPlatformEvent> CreateAutoResetEvent() { return std::make_unique<CPlatformEvent>(false, false); }

std::unique_ptr<CPlatformEvent> CreateManualResetEvent() { return std::make_unique<CPlatformEvent>(true, false); }

// A null event gives false, just as a failed wait does.
bool WaitForEventSignal(CPlatformEvent* event, uint32_t ms) { return event != nullptr && event->Wait(ms); }

// INT32_MIN comes back unchanged, since its positive value does not fit in 32 bits.
int32_t AbsoluteValue(int32_t value) { return value < 0 && value != INT32_MIN ? -value : value; }

CPlatformProcess FindProcessByName(const CCoreString& executablePath, int32_t* processId) {
  *processId = 0;
  // The id stays 0 when no process matches.
  CCoreString copy(executablePath);
  CPlatformProcess process;
  if (PlatformFindProcessByPath(copy.GetBuffer(), &process)) {
    *processId = process.GetId();
  }
  return process;
}

CCoreString GetWindowsUserName() { return CCoreString(PlatformGetUserName().c_str()); }
