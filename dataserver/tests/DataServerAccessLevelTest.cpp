#include "dataserver/DataServerAccessLevel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using L = CDataServerAccessLevel;

// What the three pairs of rights checks give, database first.
struct Pairs {
  bool read;
  bool write;
  bool full;
  bool operator==(const Pairs&) const = default;
};

Pairs PairsOf(int32_t databaseLevel, int32_t projectLevel) {
  return {L::CanRead(databaseLevel) && L::CanRead(projectLevel), L::CanWrite(databaseLevel) && L::CanWrite(projectLevel),
          L::HasFull(databaseLevel) && L::HasFull(projectLevel)};
}

TEST(DataServerAccessLevelTest, MostRestrictiveLevelOfTheTreeAndTheDatabaseGoverns) {
  // Unlisted entries count as Full (0); a user unknown to the data server
  // has None (3) on the database and every project.
  const struct {
    const char* what;
    int32_t database;
    std::vector<int32_t> projectLevels;  // root first, the project last
    int32_t effective;
    Pairs pairs;
  } cases[] = {
      {"nothing listed", L::kFull, {0, 0, 0}, L::kFull, {true, true, true}},
      {"a root project of its own", L::kFull, {1}, L::kReadWrite, {true, true, false}},
      {"None on the grandparent", L::kFull, {3, 0, 0}, L::kNone, {false, false, false}},
      {"Read Only on the parent", L::kFull, {0, 2, 0}, L::kReadOnly, {true, false, false}},
      {"own level tighter than the ancestors'", L::kFull, {1, 1, 2}, L::kReadOnly, {true, false, false}},
      {"Read Only on the database over an unlisted project", L::kReadOnly, {0}, L::kReadOnly, {true, false, false}},
      {"Read/Write on the database over a Full project", L::kReadWrite, {0, 0}, L::kReadWrite, {true, true, false}},
      {"None on the database", L::kNone, {0, 0}, L::kNone, {false, false, false}},
      {"unknown user", L::kNone, {3, 3, 3}, L::kNone, {false, false, false}},
      {"None on the project itself", L::kFull, {0, 3}, L::kNone, {false, false, false}},
      {"no such project", L::kFull, {}, L::kNone, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t effective = L::GetEffectiveProjectLevel(c.database, c.projectLevels);
    EXPECT_EQ(effective, c.effective);
    EXPECT_EQ(PairsOf(c.database, effective), c.pairs);
  }
}

// A subproject of a project the user may not read was read and written by
// its id when only the subproject's own level was looked at.
TEST(DataServerAccessLevelTest, SubprojectOfAnUnreadableProjectIsNotReadable) {
  const std::vector<int32_t> levels = {0, 3, 0, 0};
  EXPECT_FALSE(L::CanRead(L::GetEffectiveProjectLevel(L::kFull, levels)));
}

}  // namespace
