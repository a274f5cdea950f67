// The branch and merge queries over records built by hand: nothing is sent.
#include <gtest/gtest.h>

#include "support/ProjectTreeFixture.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"

namespace client_test {
namespace {

// "Base" (1) with a branch "Branch" (2) made from it.
class BranchQueriesTest : public ProjectTreeTest {
 protected:
  // The relation is stored twice: base holds a side 0 record naming project 2, branch a side 1
  // record naming project 1. The two times on branchRecord, +20 and +30 seconds, differ on
  // purpose, because they stand in for merge times while no merge has been completed, and a test
  // can then tell which one a query took.
  void SetUp() override {
    base = Root("Base", 1);
    // GetWorkspaceCount gives 0 for a project without this mark, whatever records it holds.
    base->branchBase = 1;
    branch = Root("Branch", 2);
    branch->branch = 1;
    baseRecord = Branch(base, 0, 2);
    branchRecord = Branch(branch, 1, 1);
    branchRecord->secondTime = kBaseTime + 20 * kSecond;
    branchRecord->branchCreationTime = kBaseTime + 30 * kSecond;
  }

  CProjectEntity* base = nullptr;
  CProjectEntity* branch = nullptr;
  // The side 0 record, held by the project branched from.
  CBranchDataEntity* baseRecord = nullptr;
  // The side 1 record, held by the branch. A query that starts in a child of the branch reaches it
  // through the parent chain.
  CBranchDataEntity* branchRecord = nullptr;
};

// Records 10 and 11 have the same partner, direction and merge time of +50, and 10, added first,
// is kept, so a later record must be strictly newer to replace it. Record 12 is newer at +90 but
// still in progress and does not count. Record 13 has direction 1 and is seen only when that
// direction is asked for.
TEST_F(BranchQueriesTest, OfEqualMergeTimesTheOlderCompletedMergeWins) {
  CMergeDataEntity* older = Merge(branch, 10, 1, 0, 0, kBaseTime + 50 * kSecond);
  Merge(branch, 11, 1, 0, 0, kBaseTime + 50 * kSecond);
  Merge(branch, 12, 1, 0, 1, kBaseTime + 90 * kSecond);
  CMergeDataEntity* rebase = Merge(branch, 13, 1, 1, 0, kBaseTime + 40 * kSecond);
  EXPECT_EQ(branch->FindLatestCompletedMerge(base, 0), older);
  EXPECT_EQ(branch->FindLatestCompletedMerge(base, 1), rebase);
  EXPECT_EQ(branch->FindLatestCompletedMerge(branch, 0), nullptr);
  EXPECT_EQ(branch->FindLatestCompletedMerge(nullptr, 0), nullptr);
  // One second past the tie is enough: +51 replaces +50, while the open merge at +90 is still
  // passed over.
  CMergeDataEntity* later = Merge(branch, 14, 1, 0, 0, kBaseTime + 51 * kSecond);
  EXPECT_EQ(branch->FindLatestCompletedMerge(base, 0), later);
  // Without a data manager the query gives null although matching records exist. The pointer is
  // put back so the project does not leave the test without its manager.
  branch->dataManager = nullptr;
  EXPECT_EQ(branch->FindLatestCompletedMerge(base, 0), nullptr);
  branch->dataManager = &manager;
}

// The flag only admits an open merge as a fallback. With record 10 alone, false gives null and
// true gives 10. Once the completed record 11 exists, both calls give 11, although 10 was added
// first.
TEST_F(BranchQueriesTest, FirstMergeDataPassesOverAMergeInProgressUnlessAsked) {
  EXPECT_EQ(branch->GetFirstMergeData(true), nullptr);
  CMergeDataEntity* active = Merge(branch, 10, 1, 0, 1, kBaseTime);
  EXPECT_EQ(branch->GetFirstMergeData(false), nullptr);
  EXPECT_EQ(branch->GetFirstMergeData(true), active);
  EXPECT_EQ(branch->GetActiveMergeData(), active);
  CMergeDataEntity* done = Merge(branch, 11, 1, 0, 0, kBaseTime);
  EXPECT_EQ(branch->GetFirstMergeData(false), done);
  EXPECT_EQ(branch->GetFirstMergeData(true), done);
  // The lookup by id does not look at the state, so the open merge is found with a completed one
  // beside it.
  EXPECT_EQ(branch->FindMergeDataById(10), active);
  EXPECT_EQ(branch->FindMergeData(1, nullptr), active);
  EXPECT_EQ(branch->GetNewestMergePartner(), base);
  EXPECT_EQ(branch->GetActiveMergePartner(), base);
}

// The start time is used only when the project status says a merge is in progress and an active
// record exists. Status without record gives the creation time, +3; both together give the start
// time, +70; the record without the status gives +3 again.
TEST_F(BranchQueriesTest, ActiveMergeTimeIsTheCreationTimeWithoutAnActiveRecord) {
  branch->creationTime = kBaseTime + 3 * kSecond;
  branch->status = kProjectStatusMergeInProgress;
  EXPECT_EQ(branch->GetActiveMergeTime(), kBaseTime + 3 * kSecond);
  CMergeDataEntity* active = Merge(branch, 10, 1, 0, 1, kBaseTime);
  active->startTime = kBaseTime + 70 * kSecond;
  EXPECT_EQ(branch->GetActiveMergeTime(), kBaseTime + 70 * kSecond);
  branch->status = kProjectStatusActive;
  EXPECT_EQ(branch->GetActiveMergeTime(), kBaseTime + 3 * kSecond);
}

// The answer does not depend on which of the two projects is asked: both calls name base, the
// project branched from. The search stays with the records of the project it is called on and does
// not climb to the parent.
TEST_F(BranchQueriesTest, BranchSourceComesOnlyFromTheProjectsOwnRecords) {
  EXPECT_EQ(branch->FindBranchSource(base), base);
  EXPECT_EQ(base->FindBranchSource(branch), base);
  // The child's ancestor has the relation; the child itself has none.
  CProjectEntity* child = Child(branch, "Child", 3);
  EXPECT_EQ(child->FindBranchSource(base), nullptr);
  // A record of its own does not help the child when it names another project: 99 is not base.
  // Being of side 0, it also must not stop the climb to the side 1 record checked below.
  Branch(child, 0, 99);
  EXPECT_EQ(child->FindBranchSource(base), nullptr);
  EXPECT_EQ(branch->FindBranchSource(nullptr), nullptr);
  // The own branch record is found through the parent chain.
  EXPECT_EQ(child->FindOwnBranchRecord(), branchRecord);
  EXPECT_EQ(child->FindBaseProject(), base);
}

// With no completed merge, base is measured against +20 and branch against +30. A change counts
// only when it is strictly later, so the first case, with both changes exactly on their limits,
// reports none, and one second more on either project is enough.
TEST_F(BranchQueriesTest, WithoutCompletedMergesChangesCompareWithTheBranchRecordsTimes) {
  // first time: the branch record's second time; second time: the branch
  // creation time.
  struct Case {
    const char* label;
    QVFileTime baseChange;
    QVFileTime branchChange;
    bool expected;
  };
  const Case cases[] = {
      {"neither changed", kBaseTime + 20 * kSecond, kBaseTime + 30 * kSecond, false},
      {"base changed after the second time", kBaseTime + 21 * kSecond, kBaseTime + 30 * kSecond, true},
      {"branch changed after its creation", kBaseTime + 20 * kSecond, kBaseTime + 31 * kSecond, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetLatestChange(base, c.baseChange);
    SetLatestChange(branch, c.branchChange);
    EXPECT_EQ(branch->HasChangesSinceLastMerge(base), c.expected);
    // Asked from base, the limits must stay with their projects. If they followed the caller
    // instead, the unchanged branch at +30 would be held against +20 and the first case would
    // report a change.
    EXPECT_EQ(base->HasChangesSinceLastMerge(branch), c.expected);
  }
  // Values other than the expected ones, so the checks below show that both outputs were really
  // written.
  QVFileTime first = 1;
  QVFileTime second = 2;
  ASSERT_TRUE(branch->GetLastMergeTimes(base, &first, &second));
  EXPECT_EQ(first, kBaseTime + 20 * kSecond);
  EXPECT_EQ(second, kBaseTime + 30 * kSecond);
  EXPECT_FALSE(branch->HasChangesSinceLastMerge(nullptr));
}

// Each direction has its own latest merge. The first time comes from direction 1 (+70) and limits
// changes in base; the second comes from direction 0 (+60) and limits changes in branch. Both
// replace the times of the branch record.
TEST_F(BranchQueriesTest, CompletedMergesGiveTheTimesOfEachDirection) {
  Merge(branch, 10, 1, 0, 0, kBaseTime + 60 * kSecond);
  Merge(branch, 11, 1, 1, 0, kBaseTime + 70 * kSecond);
  QVFileTime first = 0;
  QVFileTime second = 0;
  ASSERT_TRUE(branch->GetLastMergeTimes(base, &first, &second));
  EXPECT_EQ(first, kBaseTime + 70 * kSecond);
  EXPECT_EQ(second, kBaseTime + 60 * kSecond);
  // Base sits exactly on its limit of +70, so only the branch decides: +61 is past +60 and reports
  // a change, +60 does not. With the limits exchanged, base at +70 would be past +60 and the last
  // check would fail.
  SetLatestChange(base, kBaseTime + 70 * kSecond);
  SetLatestChange(branch, kBaseTime + 61 * kSecond);
  EXPECT_TRUE(branch->HasChangesSinceLastMerge(base));
  SetLatestChange(branch, kBaseTime + 60 * kSecond);
  EXPECT_FALSE(branch->HasChangesSinceLastMerge(base));
}

// Base now has four records: the one from SetUp, which is not made as a workspace, two workspaces
// of side 0 and one of side 1. Only the two that meet both conditions count.
TEST_F(BranchQueriesTest, WorkspaceCountCountsTheSide0RecordsOfKind3) {
  Branch(base, 0, 50, kProjectTypeWorkspace);
  Branch(base, 0, 51, kProjectTypeWorkspace);
  Branch(base, 1, 52, kProjectTypeWorkspace);
  EXPECT_EQ(base->GetWorkspaceCount(), 2);
  base->branchBase = 0;
  EXPECT_EQ(base->GetWorkspaceCount(), 0);
  base->branchBase = 1;
  // The mark is set again first, so the 0 here comes from the project's own type: a workspace
  // reports no workspaces, even with the records in place.
  base->projectType = kProjectTypeWorkspace;
  EXPECT_EQ(base->GetWorkspaceCount(), 0);
}

// Before any merge the latest merge time is the branch creation time in the branch record, +30,
// not the project's creation time, +1. A completed merge then gives its completion time, +80, and
// the open record 11 changes nothing.
TEST_F(BranchQueriesTest, LatestMergeTimeAndEffectiveTime) {
  branch->creationTime = kBaseTime + kSecond;
  EXPECT_EQ(branch->GetLatestMergeTime(), kBaseTime + 30 * kSecond);
  CMergeDataEntity* done = Merge(branch, 10, 1, 0, 0, kBaseTime);
  done->completionTime = kBaseTime + 80 * kSecond;
  Merge(branch, 11, 1, 0, 1, kBaseTime);
  EXPECT_EQ(branch->GetLatestMergeTime(), kBaseTime + 80 * kSecond);
  EXPECT_EQ(branch->GetEffectiveTime(), kBaseTime + kSecond);
  // The merge was already complete above, yet the effective time stayed at +1. It is this status
  // that switches it to the latest merge time.
  branch->status = kProjectStatusCommittedFeature;
  EXPECT_EQ(branch->GetEffectiveTime(), kBaseTime + 80 * kSecond);
}

TEST_F(BranchQueriesTest, CommitTimeIsTheLatestMergeOfACommittedFeatureOnly) {
  branch->creationTime = kBaseTime + kSecond;
  CMergeDataEntity* done = Merge(branch, 10, 1, 0, 0, kBaseTime);
  done->completionTime = kBaseTime + 80 * kSecond;
  // A completed merge alone does not make a commit: the creation time is given until the status
  // changes.
  EXPECT_EQ(branch->GetCommitTime(), kBaseTime + kSecond);
  branch->status = kProjectStatusCommittedFeature;
  EXPECT_EQ(branch->GetCommitTime(), kBaseTime + 80 * kSecond);
}

// Both projects get a branch record of the workspace type, so a merge can be classed from either
// end: the workspace's record naming partner 1, or base's record naming partner 3. Direction must
// be 0 as well, which rules out the rebase, and partner 2 is an ordinary branch.
TEST_F(BranchQueriesTest, WorkspaceDeliveryIsADeliveryFromAWorkspaceSide) {
  CProjectEntity* workspace = Root("Workspace", 3);
  workspace->projectType = kProjectTypeWorkspace;
  Branch(workspace, 1, 1, kProjectTypeWorkspace);
  Branch(base, 0, 3, kProjectTypeWorkspace);
  struct Case {
    const char* name;
    CProjectEntity* owner;
    int64_t partner;
    int32_t direction;
    bool delivery;
  };
  const Case cases[] = {
      {"the workspace's own record", workspace, 1, 0, true},
      {"the base's record, the workspace not looked up", base, 3, 0, true},
      {"a rebase of the workspace", workspace, 1, 1, false},
      {"a delivery of a branch", base, 2, 0, false},
  };
  int64_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every record is made in progress and stays with its owner. The checks after the loop need
    // this, since the workspace then holds an open delivery, record 21.
    CMergeDataEntity* record = Merge(c.owner, ++id, c.partner, c.direction, 1, kBaseTime);
    EXPECT_EQ(record->IsWorkspaceDelivery(), c.delivery);
  }
  // The open delivery record is not enough by itself; the project status must also say that a
  // merge is in progress.
  EXPECT_FALSE(workspace->IsWorkspaceDeliveryInProgress()) << "not in a merge";
  workspace->status = kProjectStatusMergeInProgress;
  EXPECT_TRUE(workspace->IsWorkspaceDeliveryInProgress());
}

TEST_F(BranchQueriesTest, BothRecordsOfOneMergeGiveTheSameMergePointLabel) {
  CLabelEntity* point = Label(base, "merge point", 100, kBaseTime + 10 * kSecond);
  CLabelEntity* target = Label(branch, "target", 200, kBaseTime + 11 * kSecond);
  CLabelEntity* second = Label(branch, "second", 300, kBaseTime + 12 * kSecond);
  // One merge from base into branch, seen from the source (side 0) and
  // from the target (side 1).
  CMergeDataEntity* sourceRecord = Merge(base, 10, 2, 1, 0, kBaseTime);
  // On side 0 the record's own label is the merge point and the partner's label is the target. On
  // side 1 the two change places, so 100 and 200 are stored crosswise while the second target,
  // 300, is the same in both.
  sourceRecord->side = 0;
  sourceRecord->labelId = 100;
  sourceRecord->partnerLabelId = 200;
  sourceRecord->secondTargetLabelId = 300;
  CMergeDataEntity* targetRecord = Merge(branch, 10, 1, 1, 0, kBaseTime);
  targetRecord->side = 1;
  targetRecord->labelId = 200;
  targetRecord->partnerLabelId = 100;
  targetRecord->secondTargetLabelId = 300;

  EXPECT_EQ(sourceRecord->GetMergeLabel(&database), point);
  EXPECT_EQ(targetRecord->GetMergeLabel(&database), point);
  EXPECT_EQ(sourceRecord->GetTargetLabel(&database), target);
  EXPECT_EQ(targetRecord->GetTargetLabel(&database), target);
  EXPECT_EQ(targetRecord->GetSecondTargetLabel(), second);
  // The target is the partner for the side 0 record and the owner for the side 1 record.
  EXPECT_EQ(sourceRecord->GetTargetProject(&database), branch);
  EXPECT_EQ(targetRecord->GetTargetProject(&database), branch);
  // Direction 1 (a rebase of the branch) names the source; the partner
  // is looked up in the current database.
  manager.SetDatabaseInterface(&database);
  EXPECT_EQ(sourceRecord->GetProjectOfDirection(), base);
  EXPECT_EQ(targetRecord->GetProjectOfDirection(), base);
  // Owner and side stay as they were, so the change from base to branch is due to the direction
  // alone. The value 2 is neither direction and gives null.
  sourceRecord->direction = 0;
  EXPECT_EQ(sourceRecord->GetProjectOfDirection(), branch);
  sourceRecord->direction = 2;
  EXPECT_EQ(sourceRecord->GetProjectOfDirection(), nullptr);
  // A side 0 record takes the merge point from labelId, so -1 there gives null. The partner label,
  // still 200, is not used in its place.
  sourceRecord->labelId = -1;
  EXPECT_EQ(sourceRecord->GetMergeLabel(&database), nullptr);
}

TEST_F(BranchQueriesTest, LiveAndOutsideBranches) {
  EXPECT_TRUE(base->HasLiveBranches());
  EXPECT_TRUE(base->HasBranchesOutsideOf(nullptr));
  // Base has a single branch, so leaving that one out leaves nothing, while null leaves out no
  // project.
  EXPECT_FALSE(base->HasBranchesOutsideOf(branch));
  EXPECT_TRUE(base->HasBranchRecordOfSide1() == false);
  branch->hidden = 1;
  EXPECT_FALSE(base->HasLiveBranches());
  // Shown again before the next step, so that the result below depends on type and creator and not
  // on the hidden mark.
  branch->hidden = 0;
  branch->projectType = kProjectTypeWorkspace;
  branch->creatorId = 12345;
  EXPECT_FALSE(base->HasUsableBranches());
  // The creator id is unchanged, so it rules out a workspace here but not a feature.
  branch->projectType = kProjectTypeFeature;
  EXPECT_TRUE(base->HasUsableBranches());
}

TEST(MergeRecordTest, FillsItsFieldsAndTextAndRefusesACutRecord) {
  std::vector<uint8_t> record(CMergeDataEntity::kRecordSize, 0);
  const int32_t int64Offsets[] = {8, 20, 40, 48, 56, 64, 80, 88, 96, 104};
  // Each 64-bit field gets its own value, so a field read from the wrong offset shows up: index 0
  // at offset 8 gives id 1000, index 5 at offset 64 gives the fourth time 1005, and index 9 at
  // offset 104 gives 1009.
  for (int32_t i = 0; i < 10; ++i) SetFrameInt64(record.data(), int64Offsets[i], 1000 + i);
  SetFrameInt32(record.data(), 28, 1);
  SetFrameInt32(record.data(), 32, 1);
  SetFrameInt32(record.data(), 36, 1);
  const std::vector<uint8_t> text = CTestPayload().Text("merged").Bytes();
  record.insert(record.end(), text.begin(), text.end());

  CMergeDataEntity merge;
  int64_t reserved = 0;
  ASSERT_TRUE(merge.FillFromRecord(CClientReplyReader(record.data(), static_cast<int64_t>(record.size())), 0,
                                   &reserved));
  EXPECT_EQ(merge.GetEntityId(), 1000);
  EXPECT_EQ(merge.mergeUserId, 1001);
  EXPECT_EQ(merge.direction, 1);
  EXPECT_TRUE(merge.IsInProgress());
  EXPECT_EQ(merge.side, 1);
  EXPECT_EQ(merge.startTime, 1002u);
  EXPECT_EQ(merge.completionTime, 1003u);
  EXPECT_EQ(merge.mergeTime, 1004u);
  EXPECT_EQ(merge.fourthTime, 1005u);
  EXPECT_EQ(merge.labelId, 1006);
  EXPECT_EQ(merge.partnerProjectId, 1007);
  EXPECT_EQ(merge.partnerLabelId, 1008);
  EXPECT_EQ(merge.secondTargetLabelId, 1009);
  EXPECT_EQ(merge.mergeText, CCoreString("merged"));
  EXPECT_GT(reserved, 8);

  // Cut in the record or in the text's count, flag or characters.
  for (size_t cut = 0; cut <= CMergeDataEntity::kRecordSize + 10; ++cut) {
    SCOPED_TRACE(cut);
    CMergeDataEntity partial;
    EXPECT_FALSE(partial.FillFromRecord(CClientReplyReader(record.data(), static_cast<int64_t>(cut)), 0, &reserved));
    // The id stays at -1 after a refusal, even when the cut lies in the text and the bytes of the
    // id were all there.
    EXPECT_EQ(partial.GetEntityId(), -1);
  }
}

}  // namespace
}  // namespace client_test
