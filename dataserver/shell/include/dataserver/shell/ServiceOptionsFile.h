#pragma once
// How a server reads its options file at start: a file that is missing is
// a first start (every option at its default), a file that loads is the
// installation's, and a file that is there but does not load whole is
// never taken for either: the server refuses to start and keeps the file
// as it is, since starting on defaults would drop the administrators, the
// link secret and the listen addresses at the first save. The data server,
// the central server and the connection point server share it.
//
// Thread safety: as the options store; called once at start-up.

#include <string>

#include "foundation/Options.h"

enum class EServiceOptionsLoad {
  kMissing,  // no file at the path: the options are the defaults
  kLoaded,   // the file was read whole
  kDamaged,  // the file is there and did not load; the store is not to be saved
};

// Loads options from its file path. On kDamaged *problem says why in words
// an operator can act on (never a value of the file); else it is cleared.
// REQUIRES: the file path is set; problem is not null.
[[nodiscard]] EServiceOptionsLoad LoadServiceOptions(COptions& options, std::string* problem);
// The same for a load the caller ran itself: loaded is what options.Load()
// gave, and options still holds its last error.
[[nodiscard]] EServiceOptionsLoad ClassifyServiceOptionsLoad(const COptions& options, EOptionsLoadResult loaded,
                                                             std::string* problem);
