#pragma once
// CCentralServerGroup: one group: its texts, its id and creation time, the
// rights of its members on databases and projects, and the five flags that
// override the system-wide options for them (require user workspaces,
// require explicit log-in, require check-in comments, require change set
// association, allow users to change their passwords).
//
// The rights stay in their packed form (CUserRightsManager's) as the group
// file holds them and every log-in hands them out; the matrix is made the
// first time they are read level by level or changed, and then holds them.
// A server with a thousand groups so starts without a thousand matrices.
//
// Thread safety: none of its own; CCentralServerGroupManager's lock guards
// every field.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"
#include "platform/Clock.h"

inline constexpr int32_t kGroupFlagCount = 5;

class CCentralServerGroup {
 public:
  CCentralServerGroup();
  ~CCentralServerGroup();

  CCentralServerGroup(const CCentralServerGroup&) = delete;
  CCentralServerGroup& operator=(const CCentralServerGroup&) = delete;

  // Takes packed rights of length bytes as the group's. False, the rights
  // unchanged, unless they are whole records as their heads announce (no
  // negative count, nothing left over). Levels outside 0-3 are kept as 3.
  [[nodiscard]] bool SetPackedRights(const uint8_t* bytes, int32_t length);
  // *packed receives the packed rights; empty when the group has none.
  void GetPackedRights(std::vector<uint8_t>* packed) const;
  // The number of databases the rights list.
  [[nodiscard]] int32_t GetDatabaseCount() const;
  // The matrix, made from the packed rights on the first call; changes go
  // through it from then on.
  [[nodiscard]] CUserRightsManager& GetRights();

  std::string name;
  std::string description;
  int32_t id = -1;
  QVFileTime creationTime = 0;
  std::array<uint8_t, kGroupFlagCount> flags{};

 private:
  // Empty once m_rights is made.
  std::vector<uint8_t> m_packed;
  std::unique_ptr<CUserRightsManager> m_rights;
};
