#pragma once
// CCentralServerGroup: one group: its texts, its id and creation time, the
// rights of its members on databases and projects, and the five flags that
// override the system-wide options for them (require user workspaces,
// require explicit log-in, require check-in comments, require change set
// association, allow users to change their passwords).
//
// Thread safety: CCentralServerGroupManager's lock guards the texts, the id,
// the time and the flags; the rights matrix has its own lock as well.

#include <array>
#include <cstdint>
#include <string>

#include "dataserver/rights/UserRightsManager.h"
#include "platform/Clock.h"

inline constexpr int32_t kGroupFlagCount = 5;

struct CCentralServerGroup {
  std::string name;
  std::string description;
  int32_t id = -1;
  QVFileTime creationTime = 0;
  std::array<uint8_t, kGroupFlagCount> flags{};
  CUserRightsManager rights;
};
