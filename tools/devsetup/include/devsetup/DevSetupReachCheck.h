#pragma once
// The check ./run.sh makes once the servers run: the first user of the
// credentials file logs in through the connection point server on
// 127.0.0.1:<port> (25), lists the databases (104) and logs out (28), as a
// client would.
//
// Client form of 25: +0 int32 0, +4 text name, then text password (each
// text n + 8 bytes after the previous). 27: +0 int32 result, +4 int64 user
// id. 104: no payload; 105: +0 int32 count, +4 count int64 ids. 28: +0
// int64 user id; status reply 7.
//
// Thread safety: one call at a time.

#include <cstdint>
#include <string>

#include "devsetup/DevSetupDataServer.h"

// *report: the user and the number of databases; *problem: the step that
// failed. Never shows the password. REQUIRES: report and problem are not
// null.
[[nodiscard]] EDevSetupOutcome CheckReach(const std::string& credentialsPath, int32_t port, std::string* report,
                                          std::string* problem);
