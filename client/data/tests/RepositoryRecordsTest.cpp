/*
 * Checks the fixed-offset record parsers, the lookup of past item names and the per-database sets
 * of hidden projects, all in memory and without a server. The record tests write known values into
 * a byte buffer, hand it to a reader with an explicit length, and compare each field with the
 * offset it was written at. The two manager tests drive their objects directly, and the
 * hidden-project test is one running sequence in which later expectations depend on the earlier
 * adds and removals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/BranchDataEntity.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/HiddenProjectManager.h"
#include "client/data/MoveDataEntity.h"
#include "client/data/RenameEntityManager.h"
#include "transport/CommFrameHeader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record whose every 8-byte slot from 8 holds its own offset, so each
// field shows where it was read from.
Bytes SlotRecord(size_t size) {
  Bytes bytes(size, 0);
  for (size_t at = 8; at + 8 <= size; at += 4) SetFrameInt32(bytes.data(), static_cast<int32_t>(at), static_cast<int32_t>(at));
  return bytes;
}

void Put64(Bytes& bytes, size_t at, int64_t value) { SetFrameInt64(bytes.data(), static_cast<int32_t>(at), value); }
void Put32(Bytes& bytes, size_t at, int32_t value) { SetFrameInt32(bytes.data(), static_cast<int32_t>(at), value); }

// Each 64-bit slot holds its own offset, so a field read from the wrong place shows that place's
// number: lastId would give 28 instead of 20. The last branch field is four bytes at 80, which is
// why the reader gets exactly 84 bytes.
TEST(BranchAndMoveRecordTest, FieldsComeFromTheirOwnOffsets) {
  Bytes branch(CBranchDataEntity::kRecordSize, 0);
  for (size_t at : {8, 20, 28, 36, 44, 52, 60, 68}) Put64(branch, at, static_cast<int64_t>(at));
  Put32(branch, 76, 1);
  Put32(branch, 80, 3);
  CBranchDataEntity entity;
  ASSERT_TRUE(entity.FillFromRecord(CClientReplyReader(branch.data(), 84), 0));
  EXPECT_EQ(entity.GetEntityId(), 8);
  EXPECT_EQ(entity.lastId, 20);
  EXPECT_EQ(entity.otherProjectId, 28);
  EXPECT_EQ(entity.branchStartTime, 36u);
  EXPECT_EQ(entity.secondTime, 44u);
  EXPECT_EQ(entity.branchCreationTime, 52u);
  EXPECT_EQ(entity.firstFurtherId, 60);
  EXPECT_EQ(entity.secondFurtherId, 68);
  EXPECT_EQ(entity.sideFlag, 1);
  EXPECT_TRUE(entity.IsWorkspace());
  // The same entity is filled again, so the second fill must overwrite the kind left by the first:
  // 3 is a workspace, 2 is not.
  Put32(branch, 80, 2);
  ASSERT_TRUE(entity.FillFromRecord(CClientReplyReader(branch.data(), 84), 0));
  EXPECT_FALSE(entity.IsWorkspace());

  Bytes move(CMoveDataEntity::kRecordSize, 0);
  for (size_t at : {8, 20, 28, 36, 52, 60, 68}) Put64(move, at, static_cast<int64_t>(at));
  Put32(move, 44, 44);
  Put32(move, 48, 48);
  CMoveDataEntity moved;
  ASSERT_TRUE(moved.FillFromRecord(CClientReplyReader(move.data(), 76), 0));
  EXPECT_EQ(moved.GetEntityId(), 8);
  EXPECT_EQ(moved.firstId, 20);
  EXPECT_EQ(moved.firstTime, 28u);
  EXPECT_EQ(moved.secondTime, 36u);
  EXPECT_EQ(moved.firstValue, 44);
  EXPECT_EQ(moved.secondValue, 48);
  EXPECT_EQ(moved.furtherIds[0], 52);
  EXPECT_EQ(moved.furtherIds[1], 60);
  EXPECT_EQ(moved.furtherIds[2], 68);
}

// A refused record must leave the entity as it was constructed, with id -1. The buffer is full of
// non-zero offsets, so a fill that stopped halfway would show in the fields checked.
TEST(BranchAndMoveRecordTest, ARecordCutShortChangesNothing) {
  const Bytes bytes = SlotRecord(100);
  CBranchDataEntity branch;
  EXPECT_FALSE(branch.FillFromRecord(CClientReplyReader(bytes.data(), 83), 0));
  // The length is ample here, but starting at 17 leaves 100 - 17 = 83 bytes, one short of the 84
  // needed.
  EXPECT_FALSE(branch.FillFromRecord(CClientReplyReader(bytes.data(), 100), 17));
  EXPECT_EQ(branch.GetEntityId(), -1);
  EXPECT_EQ(branch.branchKind, 1);
  CMoveDataEntity move;
  EXPECT_FALSE(move.FillFromRecord(CClientReplyReader(bytes.data(), 75), 0));
  EXPECT_EQ(move.GetEntityId(), -1);
  EXPECT_EQ(move.secondValue, 1);
}

std::unique_ptr<CRenameDataEntity> Rename(QVFileTime time, const char* oldName) {
  auto rename = std::make_unique<CRenameDataEntity>();
  rename->time = time;
  rename->oldName = oldName;
  return rename;
}

// The answer is the old name of the earliest rename at or after the set time, or the current name
// when there is none. At time 100, renames at 150 and 200 give the old name from 150, and a rename
// at exactly 100 still counts as later. The renames in each row are in ascending time.
TEST(RenameEntityManagerTest, ResolveNameGivesTheNameTheItemHadAtTheTime) {
  struct Case {
    const char* what;
    std::vector<std::pair<QVFileTime, const char*>> renames;
    const char* expected;
  };
  const Case cases[] = {
      {"no renames", {}, "Now"},
      {"renames only before", {{10, "A"}, {20, "B"}}, "Now"},
      {"two renames after", {{150, "Old"}, {200, "Older than now"}}, "Old"},
      {"one before, one after", {{50, "First"}, {150, "Second"}}, "Second"},
      {"a rename exactly at the time", {{100, "AtTime"}, {300, "Later"}}, "AtTime"},
  };
  CRenameEntityManager manager;
  manager.SetTime(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<CRenameDataEntity>> list;
    for (const auto& [time, name] : c.renames) list.push_back(Rename(time, name));
    EXPECT_EQ(manager.ResolveName("Now", list), CCoreString(c.expected));
  }
}

TEST(HiddenProjectManagerTest, KeepsOneSetPerDatabaseWithoutDuplicates) {
  CHiddenProjectManager hidden;
  EXPECT_FALSE(hidden.IsProjectHidden(1, 10));
  EXPECT_EQ(hidden.GetHiddenCount(1), 0);
  // The stale 99 shows that a failed collection still empties the list.
  std::vector<int64_t> ids{99};
  EXPECT_FALSE(hidden.CollectHiddenProjects(1, &ids));
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(hidden.GetFirstHiddenProject(1), -1);
  EXPECT_FALSE(hidden.RemoveHiddenProject(1, 10));

  EXPECT_TRUE(hidden.AddHiddenProject(1, 10));
  EXPECT_FALSE(hidden.AddHiddenProject(1, 10));
  EXPECT_TRUE(hidden.AddHiddenProject(1, 11));
  EXPECT_TRUE(hidden.AddHiddenProject(2, 10));
  EXPECT_EQ(hidden.GetHiddenCount(1), 2);
  EXPECT_TRUE(hidden.IsProjectHidden(2, 10));
  EXPECT_FALSE(hidden.IsProjectHidden(2, 11));
  EXPECT_TRUE(hidden.CollectHiddenProjects(1, &ids));
  EXPECT_EQ(ids, (std::vector<int64_t>{10, 11}));
  EXPECT_TRUE(hidden.CollectDatabaseIds(&ids));
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));

  std::vector<int64_t> walked;
  // The first call starts the walk for that database and each next call moves it on, with -1
  // marking the end. The walk is ended explicitly before the set is changed below.
  for (int64_t id = hidden.GetFirstHiddenProject(1); id != -1; id = hidden.GetNextHiddenProject(1)) walked.push_back(id);
  hidden.EndHiddenProjectIteration(1);
  EXPECT_EQ(walked, (std::vector<int64_t>{10, 11}));

  EXPECT_TRUE(hidden.RemoveHiddenProject(1, 10));
  EXPECT_FALSE(hidden.IsProjectHidden(1, 10));
  // Project 11 of database 1 and project 10 of database 2 are still hidden, so there is something
  // to clear. The second call finds nothing and returns false.
  EXPECT_TRUE(hidden.Clear());
  EXPECT_FALSE(hidden.Clear());
  EXPECT_EQ(hidden.GetHiddenCount(1), 0);
  EXPECT_FALSE(hidden.CollectDatabaseIds(&ids));
}

}  // namespace
