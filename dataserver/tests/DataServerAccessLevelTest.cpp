#include "dataserver/DataServerAccessLevel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What the three pairs of rights checks give, database first.
struct Pairs {
  bool read;
  bool write;
  bool full;
  bool operator==(const Pairs&) const = default;
};

Pairs PairsOf(int32_t databaseLevel, int32_t projectLevel) {
  return {CDataServerAccessLevel::CanRead(databaseLevel) && CDataServerAccessLevel::CanRead(projectLevel),
          CDataServerAccessLevel::CanWrite(databaseLevel) && CDataServerAccessLevel::CanWrite(projectLevel),
          CDataServerAccessLevel::HasFull(databaseLevel) && CDataServerAccessLevel::HasFull(projectLevel)};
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
      {"nothing listed", CDataServerAccessLevel::kFull, {0, 0, 0}, CDataServerAccessLevel::kFull, {true, true, true}},
      {"a root project of its own",
       CDataServerAccessLevel::kFull,
       {1},
       CDataServerAccessLevel::kReadWrite,
       {true, true, false}},
      {"None on the grandparent",
       CDataServerAccessLevel::kFull,
       {3, 0, 0},
       CDataServerAccessLevel::kNone,
       {false, false, false}},
      {"Read Only on the parent",
       CDataServerAccessLevel::kFull,
       {0, 2, 0},
       CDataServerAccessLevel::kReadOnly,
       {true, false, false}},
      {"own level tighter than the ancestors'",
       CDataServerAccessLevel::kFull,
       {1, 1, 2},
       CDataServerAccessLevel::kReadOnly,
       {true, false, false}},
      {"Read Only on the database over an unlisted project",
       CDataServerAccessLevel::kReadOnly,
       {0},
       CDataServerAccessLevel::kReadOnly,
       {true, false, false}},
      {"Read/Write on the database over a Full project",
       CDataServerAccessLevel::kReadWrite,
       {0, 0},
       CDataServerAccessLevel::kReadWrite,
       {true, true, false}},
      {"None on the database",
       CDataServerAccessLevel::kNone,
       {0, 0},
       CDataServerAccessLevel::kNone,
       {false, false, false}},
      {"unknown user", CDataServerAccessLevel::kNone, {3, 3, 3}, CDataServerAccessLevel::kNone, {false, false, false}},
      {"None on the project itself",
       CDataServerAccessLevel::kFull,
       {0, 3},
       CDataServerAccessLevel::kNone,
       {false, false, false}},
      {"no such project", CDataServerAccessLevel::kFull, {}, CDataServerAccessLevel::kNone, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t effective = CDataServerAccessLevel::GetEffectiveProjectLevel(c.database, c.projectLevels);
    EXPECT_EQ(effective, c.effective);
    EXPECT_EQ(PairsOf(c.database, effective), c.pairs);
  }
}

// A subproject of a project the user may not read was read and written by
// its id when only the subproject's own level was looked at.
TEST(DataServerAccessLevelTest, SubprojectOfAnUnreadableProjectIsNotReadable) {
  const std::vector<int32_t> levels = {0, 3, 0, 0};
  EXPECT_FALSE(CDataServerAccessLevel::CanRead(
      CDataServerAccessLevel::GetEffectiveProjectLevel(CDataServerAccessLevel::kFull, levels)));
}

}  // namespace
