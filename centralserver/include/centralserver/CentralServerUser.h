#pragma once
// CCentralServerUser: one user as the central server keeps it: the texts,
// the 64-bit id the data servers record, its times and log-in count, its
// group, and (in memory only) the connection point server it is logged in
// through. The password is never kept: passwordHash is a CPasswordHash
// string, or a text that never verifies.
//
// Thread safety: none of its own; CCentralServerUserManager's lock guards
// every field.

#include <cstdint>
#include <string>

#include "platform/Clock.h"

struct CCentralServerUser {
  std::string name;
  std::string fullName;
  std::string passwordHash;
  int64_t id = -1;
  QVFileTime creationTime = 0;
  QVFileTime lastLogInTime = 0;
  int32_t logInCount = 0;
  bool active = true;
  int32_t groupId = -1;
  bool loggedIn = false;
  // The connection point server the user is logged in through; -1 when none.
  int32_t cpServerId = -1;
};
