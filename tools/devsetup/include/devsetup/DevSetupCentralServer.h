#pragma once
// The central server's part of the developer setup: a data folder in which
// QVCentralServer runs on loopback beside the data server of
// DevSetupDataServer.h. On the first run it writes, in this order:
// - <folder>QVCentralServer.settings (0600): the initial administrator
//   "admin" with a random 16-character password;
// - <folder>QVCentralServerUserData.cfg: the first user, named after the
//   login name of whoever runs the tool (else "user"), in no group, with a
//   random 16-character password (through CCentralServerUserManager, so
//   only its hash is stored);
// - the credentials file (0600) with both names and passwords;
// - <folder>QVCentralServer.cfg (section "CentralServer"): 42
//   "127.0.0.1:8105", 43 "127.0.0.1:8106" and the data server's link
//   secret (its option 54).
// The options file comes last, so an interrupted run is done again whole by
// the next one. Once it is there nothing is changed.
//
// Thread safety: one call at a time.

#include <cstddef>
#include <string>

#include "devsetup/DevSetupDataServer.h"

inline constexpr const char* kDevSetupCPListenerAddress = "127.0.0.1:8105";
inline constexpr const char* kDevSetupAdminListenerAddress = "127.0.0.1:8106";
inline constexpr const char* kDevSetupAdministratorName = "admin";
inline constexpr const char* kDevSetupDefaultUserName = "user";
inline constexpr size_t kDevSetupPasswordLength = 16;

// Prepares folder (made private when missing) with the link secret of the
// data server whose folder is dataServerFolder; the credentials go to
// credentialsPath. *report receives the lines to show the developer (the
// addresses and where the credentials are; never a password or the
// secret), *problem the reason of a failure.
// REQUIRES: report and problem are not null.
[[nodiscard]] EDevSetupOutcome SetUpCentralServerFolder(const std::string& folder,
                                                        const std::string& dataServerFolder,
                                                        const std::string& credentialsPath, std::string* report,
                                                        std::string* problem);
