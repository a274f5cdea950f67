/*
 * Checks the map that translates entity ids between the source and target side of a merge. Most
 * tests store changes for both sides, let RunMerge build m_merge.m_idMap and then look ids up in
 * either direction. The conflict tests create a conflict by hand and call Build themselves,
 * because the map takes in the conflicts that exist when it is built.
 */
#include "client/engines/HierarchyEntityIDManager.h"

#include <gtest/gtest.h>

#include "HierarchyMergeTestFixture.h"

namespace {

using HierarchyEntityIDManagerTest = HierarchyMergeTest;

TEST_F(HierarchyEntityIDManagerTest, BranchPairsLeadBothWays) {
  SourceChanges({ContentChange(101, kSource)});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.m_idMap.LookupThirdId(101), 201);
  EXPECT_EQ(m_merge.m_idMap.LookupFirstId(201), 101);
  EXPECT_EQ(m_merge.GetTargetSideId(11), 21);
  // The two merged projects are a pair themselves, just like the folders and files inside them. An
  // id that the map does not know gives -1.
  EXPECT_EQ(m_merge.GetTargetSideId(kSource), kTarget);
  EXPECT_EQ(m_merge.GetTargetSideId(999), -1);
}

TEST_F(HierarchyEntityIDManagerTest, BranchPairsWithTheTargetAsBranchBase) {
  // The arguments are swapped against the other tests, so the 200 ids now belong to the source
  // side.
  SetUpMerge(kTarget, kSource);
  SourceChanges({});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  // The source side is the branch here: its ids go first.
  EXPECT_EQ(m_merge.m_idMap.LookupFirstId(100), 200);
  EXPECT_EQ(m_merge.m_idMap.LookupThirdId(200), 100);
}

TEST_F(HierarchyEntityIDManagerTest, NewEntityWithoutCounterpartMapsToItself) {
  m_data.AddFile(150, kSource, "new.txt", kNew);
  SourceChanges({Addition(150, kSource, "new.txt")});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  // Without a counterpart the lookups return the entity's own id and not -1.
  EXPECT_EQ(m_merge.m_idMap.LookupFirstId(150), 150);
  EXPECT_EQ(m_merge.m_idMap.LookupSecondId(150), 150);
  EXPECT_EQ(m_merge.m_idMap.LookupThirdId(150), 150);
}

TEST_F(HierarchyEntityIDManagerTest, AncestorsOfChangedEntitiesAreMappedFromTheirUnbasedData) {
  m_data.AddProject(30, kSource, "Later", kNew);
  m_data.AddFile(300, 30, "deep.txt", kNew);
  m_data.SetUnbased(30, kTarget, 40);
  // Project 30 has no change entry of its own. It gets into the map as the parent of the changed
  // file 300, and its target id 40 comes from the unbased data.
  SourceChanges({ContentChange(300, 30)});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.GetTargetSideId(30), 40);
}

TEST_F(HierarchyEntityIDManagerTest, LaterEntryWithTheSameOwnIdKeepsTheEarlierKeys) {
  CHierarchyEntityIDManager map;
  map.IndexEntry(map.SetEntry(1, 5, 9));
  // Own id 5 exists already, so its entry is rewritten and no second one made. The old keys 1 and
  // 9 still lead to it and now give 2 and 8.
  map.IndexEntry(map.SetEntry(2, 5, 8));
  EXPECT_EQ(map.GetEntryCount(), 1);
  for (const int64_t key : {1, 2, 5, 8, 9}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(map.LookupFirstId(key), 2);
    EXPECT_EQ(map.LookupThirdId(key), 8);
  }
  EXPECT_FALSE(map.Build());
}

TEST_F(HierarchyEntityIDManagerTest, ConflictBetweenTwoAdditionsIsCategoryOne) {
  m_data.AddFile(150, kSource, "same.txt", kNew);
  m_data.AddFile(250, kTarget, "same.txt", kNew);
  SourceChanges({Addition(150, kSource, "same.txt")});
  TargetChanges({Addition(250, kTarget, "same.txt")});
  ASSERT_TRUE(RunMerge());
  ASSERT_NE(m_merge.CreateConflict(m_merge.m_sourceComparison.FindResultByEntityId(150),
                                   m_merge.m_targetComparison.FindResultByEntityId(250),
                                   CHierarchyComparisonResultsConflict::kAdd),
            nullptr);
  // The conflict was created after RunMerge had built the map, so the map has to be emptied and
  // built again to include it.
  m_merge.m_idMap.Clear();
  ASSERT_TRUE(m_merge.m_idMap.Build());
  EXPECT_TRUE(m_merge.m_idMap.IsConflictEntity(150));
  EXPECT_TRUE(m_merge.m_idMap.IsConflictEntity(250));
  EXPECT_FALSE(m_merge.m_idMap.IsConflictEntity(-1));
  EXPECT_EQ(m_merge.m_idMap.GetConflictCategory(150), 1);
  EXPECT_EQ(m_merge.m_idMap.GetConflictCategory(250), 1);
  EXPECT_EQ(m_merge.m_idMap.LookupThirdId(150), 250);
  EXPECT_EQ(m_merge.m_idMap.GetConflictCategory(100), 0);
}

TEST_F(HierarchyEntityIDManagerTest, ConflictCategoryFollowsTheChangeKinds) {
  struct Case {
    int32_t first;
    int32_t second;
    int32_t category;
  };
  // The order within a pair counts: 1/0 gives category 4, while 0/0 and 3/0 give 1. The pair 3/3
  // gives 0, the value an entity without a conflict has, although a conflict exists.
  const Case cases[] = {{0, 2, 2}, {4, 1, 3}, {1, 0, 4}, {3, 3, 0}, {0, 0, 1}, {3, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "/" << c.second);
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    CHierarchyComparisonResultEntry first;
    CHierarchyComparisonResultEntry second;
    first.m_changeKind = c.first;
    first.m_firstId = 150;
    first.m_secondId = 150;
    // Marking the first entry alone as new since the base is enough for the conflict to get its
    // category.
    first.m_newSinceBase = 1;
    second.m_changeKind = c.second;
    second.m_firstId = 250;
    second.m_secondId = 250;
    ASSERT_NE(m_merge.CreateConflict(&first, &second, CHierarchyComparisonResultsConflict::kAdd), nullptr);
    SourceChanges({});
    TargetChanges({});
    ASSERT_TRUE(m_merge.m_idMap.Build());
    EXPECT_EQ(m_merge.m_idMap.GetConflictCategory(150), c.category);
    // The conflict points at two local entries, so it is dropped while they still exist.
    m_merge.Reset();
  }
}

TEST_F(HierarchyEntityIDManagerTest, UnequalConflictMapsAreBothEmptied) {
  CHierarchyComparisonResultEntry first;
  CHierarchyComparisonResultEntry second;
  first.m_firstId = 150;
  first.m_newSinceBase = 1;
  second.m_firstId = 250;
  ASSERT_NE(m_merge.CreateConflict(&first, &second, CHierarchyComparisonResultsConflict::kAdd), nullptr);
  // An extra pair in the forward map makes it larger than the backward one. Build then empties
  // both and still succeeds, so 150 no longer counts as a conflict entity.
  ASSERT_TRUE(m_merge.m_idMap.ConflictForward().AddInt64(7, 8));
  ASSERT_TRUE(m_merge.m_idMap.Build());
  EXPECT_EQ(m_merge.m_idMap.GetForwardConflictCount(), 0);
  EXPECT_EQ(m_merge.m_idMap.GetBackwardConflictCount(), 0);
  EXPECT_FALSE(m_merge.m_idMap.IsConflictEntity(150));
  m_merge.Reset();
}

}  // namespace
