#pragma once
// The data server's part of the developer setup: a data folder in which
// QVDataServer runs on loopback with one database. On the first run it
// creates the database "Default" in <folder>databases/Default through the
// storage facade and then writes <folder>QVDataServer.cfg (section
// "DataServer"): port 37 = 8108, listening address 105 = "127.0.0.1", a new
// link secret 54 (32 bytes of the system's random source in lower-case hex)
// and the database in 38 (name and value its folder, key its id). The
// options file is written last, so an interrupted run is finished by the
// next one, which takes the database it finds in the folder. Once the
// options file is there nothing is changed.
//
// Thread safety: one call at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/DefaultPorts.h"

enum class EDevSetupOutcome {
  kCreated,         // the missing pieces were made
  kNothingChanged,  // the options file was there already
  kFailed,          // *problem says why; what was made stays
};

inline constexpr const char* kDevSetupDatabaseName = "Default";
inline constexpr const char* kDevSetupListenAddress = "127.0.0.1";
inline constexpr size_t kDevSetupLinkSecretBytes = 32;

// Prepares folder (made private when missing). *report receives the lines
// to show the developer (what was done, where the server will listen; never
// the secret), *problem the reason of a failure.
// REQUIRES: report and problem are not null.
[[nodiscard]] EDevSetupOutcome SetUpDataServerFolder(const std::string& folder, std::string* report,
                                                     std::string* problem);
