#pragma once
// The developer setup tool's command line: "qv_dev_setup <part> <folder>"
// prepares the data folder of one server part for a developer's run on
// loopback (./run.sh calls it before it starts the servers). Each part is a
// row of the command table in DevSetup.cpp with its own source file; a part
// makes only what is missing, so a second run changes nothing.
//
// Exit statuses: 0 done or nothing to do, 1 the setup failed (the reason on
// the error stream), 2 a bad command line (the usage on the error stream).
//
// Thread safety: one call at a time (the parts use the process's options
// and files).

#include <iosfwd>
#include <string>
#include <vector>

inline constexpr int kDevSetupExitDone = 0;
inline constexpr int kDevSetupExitFailed = 1;
inline constexpr int kDevSetupExitUsage = 2;

// Runs the command in arguments (without the program's name); what was done
// goes to out, failures and the usage to err.
[[nodiscard]] int RunDevSetup(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
