#pragma once
// The connection point server's part of the developer setup: a data folder
// in which QVCPServer runs on loopback beside the data server of
// DevSetupDataServer.h and the central server of DevSetupCentralServer.h.
// On the first run it writes <folder>QVCPServer.cfg (section "CPServer"):
// 39 = 8107, 104 = "127.0.0.1", 40 = "127.0.0.1:8105" (the central server),
// 41 = "<host> Connection Point Server" (the name the central server
// registers by default) and the data server's link secret as 54. Once the
// options file is there nothing is changed.
//
// Thread safety: one call at a time.

#include <cstdint>
#include <string>

#include "devsetup/DevSetupDataServer.h"
#include "transport/DefaultPorts.h"

inline constexpr const char* kDevSetupCentralServerAddress = "127.0.0.1:8105";

// Prepares folder (made private when missing) with the link secret of the
// data server whose folder is dataServerFolder. *report receives the lines
// to show the developer (the address clients use; never the secret),
// *problem the reason of a failure. REQUIRES: report and problem are not
// null.
[[nodiscard]] EDevSetupOutcome SetUpCPServerFolder(const std::string& folder, const std::string& dataServerFolder,
                                                   std::string* report, std::string* problem);
