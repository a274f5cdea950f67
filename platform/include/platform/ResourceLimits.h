#pragma once
// The process's limits on what it may hold open. A server that keeps many
// files open at once (the data server holds up to 750 version data files
// per database, beside its sockets and index files) raises its limit on
// open descriptors at start-up; tests that open as many do the same.
//
// Thread safety: process-wide; call it before the threads that open files
// start, since a lower limit may already be in use elsewhere.

#include <cstdint>

// Raises the soft limit on open descriptors to at least minimum, as far as
// the hard limit allows; a limit already at or above minimum is kept. The
// soft limit afterwards goes to *limit when it is not null (0 when it cannot
// be read). True when the soft limit is at least minimum.
[[nodiscard]] bool PlatformRaiseOpenFileLimit(uint64_t minimum, uint64_t* limit = nullptr);
