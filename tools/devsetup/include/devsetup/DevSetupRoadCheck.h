#pragma once
// The check ./run.sh makes once the servers run: the first user of the
// credentials file logs in through the connection point server on
// 127.0.0.1:<port> (UserLogIn), lists the databases (ListDatabases) and
// logs out (UserLogOut), as a client would.
//
// Client form of UserLogIn: +0 int32 0, +4 text name, then text password
// (each text n + 8 bytes after the previous). UserLogInReply: +0 int32
// result, +4 int64 user id. ListDatabases: no payload; its reply: +0 int32
// count, +4 count int64 ids. UserLogOut: +0 int64 user id; StatusReply.
//
// Thread safety: one call at a time.

#include <cstdint>
#include <string>

#include "devsetup/DevSetupDataServer.h"

// *report: the user and the number of databases; *problem: the step that
// failed. Never shows the password. REQUIRES: report and problem are not
// null.
[[nodiscard]] EDevSetupOutcome CheckRoad(const std::string& credentialsPath, int32_t port, std::string* report,
                                         std::string* problem);
