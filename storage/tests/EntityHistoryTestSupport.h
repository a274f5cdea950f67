#pragma once
// A database for the tests of the entity file manager's history records
// and branch queries: made in a temporary folder through the facade, with
// the process clock replaced by a manual one, and verbs that add projects,
// files and history records through the record family alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"

#include "DatabaseTestSupport.h"

// Far from the null time in every time zone.
inline constexpr QVFileTime kTestNow = kFileTimeUnixEpoch + 1000 * kFileTimeTicksPerDay;

class EntityHistoryTest : public DatabaseTest<> {
 protected:
  EntityHistoryTest() : DatabaseTest(kTestNow, "history", "History", "history tests", kNoneId) {}

  // A project record under parent (none: a root) with its counter record.
  int64_t AddProject(int64_t parentId, QVFileTime creationTime = kTestNow) {
    CCoreDBProjectRecord record;
    record.creationTime = creationTime;
    record.modificationTime = creationTime;
    const int64_t id = Append(Files().GetProjectIndex(), &record, parentId);
    EXPECT_TRUE(id != kNoneId && Files().InitProjectCounters(record));
    return id;
  }

  int64_t AddFile(int64_t projectId) {
    CCoreDBFileRecord record;
    record.creationTime = kTestNow;
    return Append(Files().GetFileIndex(), &record, projectId);
  }

  int64_t AddRename(int64_t entityId, QVFileTime time, const char* oldName) {
    CCoreDBRenameRecord record;
    record.renameTime = time;
    record.entityId = entityId;
    record.entityKind = 1;
    EXPECT_TRUE(Files().AddText(oldName, &record.oldNameTextId));
    return Files().AddRenameRecord(&record, entityId);
  }

  int64_t AddLabel(int64_t entityId, QVFileTime time) {
    CCoreDBLabelRecord record;
    record.labelTime = time;
    return Files().AddLabelRecord(&record, entityId) ? record.id : kNoneId;
  }

  int64_t AddMove(int64_t entityId, QVFileTime firstTime, int32_t side = 1, int64_t otherId = 999) {
    CCoreDBMoveRecord record;
    record.firstTime = firstTime;
    record.secondTime = firstTime;
    record.side = side;
    record.entityId = entityId;
    record.otherEntityId = otherId;
    return Files().AddMoveRecord(&record, entityId);
  }

  // The pair of branch records of a branch of base: side 0 under base, side
  // 1 under branch, both made at creationTime.
  void AddBranch(int64_t baseId, int64_t branchId, QVFileTime creationTime = kTestNow,
                 int64_t startLabelId = kNoneId) {
    CCoreDBBranchRecord record;
    record.creationTime = creationTime;
    record.otherProjectId = branchId;
    record.side = 0;
    ASSERT_TRUE(Files().AddBranchRecord(&record, baseId));
    record.otherProjectId = baseId;
    record.side = 1;
    record.startLabelId = startLabelId;
    ASSERT_TRUE(Files().AddBranchRecord(&record, branchId));
  }

  // An open unbased relation recorded at time between a (whose partner
  // branch root is bRoot) and b (whose partner branch root is aRoot); the
  // record id under a.
  int64_t Relate(int64_t a, int64_t aRoot, int64_t b, int64_t bRoot, QVFileTime time) {
    CCoreDBUnbasedRecord underA;
    underA.recordedTime = time;
    underA.partnerBranchRootId = bRoot;
    underA.partnerEntityId = b;
    underA.relationKind = 1;
    underA.openFlag = 1;
    underA.openFlagTime = time;
    CCoreDBUnbasedRecord underB = underA;
    underB.partnerBranchRootId = aRoot;
    underB.partnerEntityId = a;
    const int64_t idA = Files().AddUnbasedRecord(&underA, a);
    const int64_t idB = Files().AddUnbasedRecord(&underB, b);
    underA.partnerRecordId = idB;
    underB.partnerRecordId = idA;
    EXPECT_TRUE(idA != kNoneId && idB != kNoneId && Files().WriteUnbasedRecord(idA, underA) &&
                Files().WriteUnbasedRecord(idB, underB));
    return idA;
  }

  // The live child ids of parent in index, oldest first.
  static std::vector<int64_t> LiveIds(const CCoreDBIndexFileManager* index, int64_t parentId) {
    CCoreList list;
    std::vector<int64_t> ids;
    if (index != nullptr && index->CollectLiveChildIds(parentId, list)) {
      ids = Values(list);
    }
    return ids;
  }

 private:
  template <typename Record>
  int64_t Append(CCoreDBIndexFileManager* index, Record* record, int64_t parentId) {
    const int64_t id = Files().TakeNextEntityId();
    record->id = id;
    const typename Record::Image bytes = record->Encode();
    int64_t position = 0;
    if (id == kNoneId || index == nullptr || !Files().AppendRecord(bytes, &position) ||
        !index->AddRecord(id, parentId, position)) {
      ADD_FAILURE() << "record not added";
      return kNoneId;
    }
    return id;
  }
};
