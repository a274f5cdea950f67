#pragma once
// CDataServerAccessLevel: the access-right levels of a user on a database
// and its projects, and the rule that turns the levels the rights list for
// a project and its ancestors into the level that governs the project. The
// database interface's rights checks are built on it, and so is every
// computation that reports a user's level on a project, so that a
// subproject of a project the user may not read cannot be read or written
// by its id either.
//
// Levels: 0 Full, 1 Read/Write, 2 Read Only, 3 None. A database or project
// the rights do not list counts as Full; a user unknown to the data server
// has None everywhere. Those are the callers' look-ups; this class only
// combines what they found.
//
// Thread safety: pure functions.

#include <cstdint>
#include <span>

class CDataServerAccessLevel {
 public:
  static constexpr int32_t kFull = 0;
  static constexpr int32_t kReadWrite = 1;
  static constexpr int32_t kReadOnly = 2;
  static constexpr int32_t kNone = 3;

  // The effective level on a project: the last of projectLevels (the
  // project's own level) made as restrictive as each one before it (its
  // ancestors, root first, as the storage engine lists the project's
  // ancestors) and as databaseLevel, through CombineInheritedLevel: the most
  // restrictive wins. An empty list (no such project) gives kNone.
  [[nodiscard]] static int32_t GetEffectiveProjectLevel(int32_t databaseLevel,
                                                        std::span<const int32_t> projectLevels);

  // What a level allows: read below 3, write below 2, full at 0.
  [[nodiscard]] static constexpr bool CanRead(int32_t level) { return level < kNone; }
  [[nodiscard]] static constexpr bool CanWrite(int32_t level) { return level < kReadOnly; }
  [[nodiscard]] static constexpr bool HasFull(int32_t level) { return level == kFull; }
};
