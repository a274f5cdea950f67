/*
 * Checks how the merge manager pairs the changes of a source and a target project and which pairs
 * become conflicts. The tests enter files, renames and times in the data double, hand over one
 * list of changes per side, run the merge, and then read the conflicts, the surviving comparison
 * entries and the requests the double received. The lists stand in for the comparison's answer, so
 * a rename has to be entered both in the double and in the list. Some tests call a single step,
 * such as SetUpTimes, ProjectOf or CreateConflict, without running the merge. Loops call Reset and
 * SetUpMerge before each case so that no earlier result is counted.
 */
#include "client/engines/HierarchyMergeManager.h"

#include <gtest/gtest.h>

#include "HierarchyMergeTestFixture.h"

namespace {

using Conflict = CHierarchyComparisonResultsConflict;

// Files 100 and 200 are the source file and its target copy. Both sides renamed it, but the names
// agree, so there is nothing to decide.
TEST_F(HierarchyMergeTest, RenamesToTheSameNameMakeNoConflict) {
  m_data.RenameFile(100, 2000, "same.txt");
  m_data.RenameFile(200, 2500, "same.txt");
  SourceChanges({Rename(100, kSource, "a.txt", "same.txt")});
  TargetChanges({Rename(200, kTarget, "a.txt", "same.txt")});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.GetConflictCount(), 0);
}

TEST_F(HierarchyMergeTest, RenamesToDifferentNamesMakeOneRenameConflict) {
  m_data.RenameFile(100, 2000, "mine.txt");
  m_data.RenameFile(200, 2500, "theirs.txt");
  SourceChanges({Rename(100, kSource, "a.txt", "mine.txt")});
  TargetChanges({Rename(200, kTarget, "a.txt", "theirs.txt")});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.GetConflictCount(), 1);
  EXPECT_EQ(CountConflicts(Conflict::kRename), 1);
  // A conflict is found by the source entity's id; the target's id 200 is reached through the
  // second entry.
  const Conflict* conflict = m_merge.FindConflict(100);
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->m_first->GetEntityId(), 100);
  EXPECT_EQ(conflict->m_second->GetEntityId(), 200);
  // Both entries are marked as being in a conflict, but not as handled, since detecting a conflict
  // does not settle it.
  EXPECT_EQ(conflict->m_first->m_inConflict, 1);
  EXPECT_EQ(conflict->m_second->m_inConflict, 1);
  EXPECT_EQ(conflict->m_first->m_handled, 0);
}

TEST_F(HierarchyMergeTest, NamesAgreeReadsTheSourceAtSourceTimeAndTheTargetNow) {
  // The source file was renamed back after SourceTime: only the name at
  // SourceTime agrees with the target's.
  m_data.RenameFile(100, 2000, "x.txt");
  m_data.RenameFile(100, kSourceTime + 1, "a.txt");
  m_data.RenameFile(200, 2500, "x.txt");
  CHierarchyComparisonResultEntry source;
  source.m_changeKind = CHierarchyComparisonResultEntry::kRenamed;
  source.m_itemType = CHierarchyComparisonResultEntry::kFile;
  // A renamed entry is identified by its second id, so this is the one to fill in.
  source.m_secondId = 100;
  CHierarchyComparisonResultEntry target;
  target.m_changeKind = CHierarchyComparisonResultEntry::kRenamed;
  target.m_itemType = CHierarchyComparisonResultEntry::kFile;
  target.m_secondId = 200;
  // The snapshot shows that comparing the names only reads and leaves the data as it was.
  const CEngineDataDouble::State before = m_data.TakeSnapshot();
  EXPECT_TRUE(m_merge.NamesAgree(&source, &target));
  EXPECT_TRUE(m_data.IsAsAt(before));
  // Exactly two names are read, the source's first. The second must be read later than kSourceTime
  // + 1, which rules out using the source time for the target as well.
  ASSERT_EQ(m_data.GetNameTimesRead().size(), 2u);
  EXPECT_EQ(m_data.GetNameTimesRead()[0], kSourceTime);
  EXPECT_GT(m_data.GetNameTimesRead()[1], kSourceTime + 1);

  // The names still agree, but a file and a subproject are never the same item, so the item type
  // alone makes the answer false.
  target.m_itemType = CHierarchyComparisonResultEntry::kSubproject;
  EXPECT_FALSE(m_merge.NamesAgree(&source, &target));
}

TEST_F(HierarchyMergeTest, ContentChangeAgainstATargetDeletionMakesOneDeletionConflict) {
  struct Case {
    const char* name;
    Entry source;
    int32_t deletionConflicts;
  };
  // The target deleted its copy 201 of file 101. Only a content change in the source clashes with
  // that; when both sides deleted the file they agree and the count is 0.
  const Case cases[] = {
      {"content change", ContentChange(101, kSource), 1},
      {"deleted on both sides", Deletion(101, kSource), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    SourceChanges({c.source});
    TargetChanges({Deletion(201, kTarget, 101)});
    ASSERT_TRUE(RunMerge());
    EXPECT_EQ(m_merge.GetConflictCount(), c.deletionConflicts);
    EXPECT_EQ(CountConflicts(Conflict::kDeletion), c.deletionConflicts);
  }
}

// The target has two entries for file 202, a rename and a deletion. The deletion makes the new
// name pointless, so one group with one conflict is expected and not a second conflict for the
// rename.
TEST_F(HierarchyMergeTest, TargetRenameAndDeleteAgainstAContentChangeMakeOnlyTheDeletionConflict) {
  m_data.RenameFile(202, 2500, "gone.txt");
  SourceChanges({ContentChange(102, kSource)});
  TargetChanges({Rename(202, kTarget, "c.txt", "gone.txt"), Deletion(202, kTarget, 102)});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.GetGroupCount(), 1);
  EXPECT_EQ(CountConflicts(Conflict::kDeletion), 1);
  EXPECT_EQ(CountConflicts(Conflict::kRename), 0);
}

TEST_F(HierarchyMergeTest, TargetAdditionWithACounterpartIsDroppedBeforePairing) {
  m_data.AddFile(250, kTarget, "new.txt", kNew);
  m_data.AddFile(150, kSource, "new.txt", kNew);
  // Records that the new target file 250 already has file 150 as its counterpart in the source
  // project. The merge then removes the addition from the target's results, leaving the content
  // change of 200 as the single entry.
  m_data.SetUnbased(250, kSource, 150);
  SourceChanges({ContentChange(100, kSource)});
  TargetChanges({Addition(250, kTarget, "new.txt"), ContentChange(200, kTarget)});
  ASSERT_TRUE(RunMerge());
  EXPECT_EQ(m_merge.m_targetComparison.FindResultByEntityId(250), nullptr);
  EXPECT_EQ(m_merge.m_targetComparison.GetResultCount(), 1);
}

// The merge leaves both additions in the target's results, and the conflict for two.txt is then
// made by hand. Collecting has to come after that, because it goes by the entries' conflict state
// at the time of the call.
TEST_F(HierarchyMergeTest, CollectTargetAdditionsLeavesOutAdditionsInAConflict) {
  m_data.AddFile(250, kTarget, "one.txt", kNew);
  m_data.AddFile(251, kTarget, "two.txt", kNew);
  m_data.AddFile(150, kSource, "two.txt", kNew);
  SourceChanges({Addition(150, kSource, "two.txt")});
  TargetChanges({Addition(250, kTarget, "one.txt"), Addition(251, kTarget, "two.txt")});
  ASSERT_TRUE(RunMerge());
  ASSERT_NE(m_merge.CreateConflict(m_merge.m_sourceComparison.FindResultByEntityId(150),
                                   m_merge.m_targetComparison.FindResultByEntityId(251), Conflict::kAdd),
            nullptr);
  CCoreOptimizedMap additions;
  EXPECT_TRUE(m_merge.CollectTargetAdditions(&additions));
  EXPECT_EQ(additions.GetCount(), 1);
  ASSERT_NE(additions.Lookup(250), nullptr);
  // The map is keyed by the id and its value points to that same id.
  EXPECT_EQ(*static_cast<const int64_t*>(additions.Lookup(250)), 250);
}

TEST_F(HierarchyMergeTest, ComparisonResultsDecideWhetherTheMergeGoesOn) {
  struct Case {
    int32_t source;
    int32_t target;
    bool merged;
  };
  // The two sides are judged differently: the source has to return 0, while the target may return
  // 0 or 3. A 2 from either side, or a 4 from the source, stops the merge.
  const Case cases[] = {{0, 0, true}, {0, 3, true}, {2, 0, false}, {4, 0, false}, {0, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << "/" << c.target);
    m_merge.Reset();
    SetUpMerge(kSource, kTarget);
    // The two names differ, so a merge that goes on finds one conflict. A count of 0 therefore
    // shows that the pairing was not reached.
    m_data.RenameFile(100, 2000, "mine.txt");
    m_data.RenameFile(200, 2500, "theirs.txt");
    SourceChanges({Rename(100, kSource, "a.txt", "mine.txt")}, c.source);
    TargetChanges({Rename(200, kTarget, "a.txt", "theirs.txt")}, c.target);
    EXPECT_EQ(RunMerge(), c.merged);
    EXPECT_EQ(m_merge.ResultsUsable(), c.merged);
    EXPECT_EQ(m_merge.HasChanges(), c.merged);
    EXPECT_EQ(m_merge.GetConflictCount(), c.merged ? 1 : 0);
  }
}

TEST_F(HierarchyMergeTest, ResultsUsableAndHasChangesFollowTheResults) {
  // Before a merge has run there are no results, so they must not pass as usable.
  EXPECT_FALSE(m_merge.ResultsUsable());
  SourceChanges({});
  TargetChanges({}, 3);
  ASSERT_TRUE(RunMerge());
  EXPECT_TRUE(m_merge.ResultsUsable());
  // Usable results and changes are separate questions: here both comparisons are accepted, but
  // their lists are empty.
  EXPECT_FALSE(m_merge.HasChanges());
}

TEST_F(HierarchyMergeTest, SetUpTimesTakesTheWindowsFromTheBranchBase) {
  struct Case {
    const char* name;
    int64_t source;
    int64_t target;
    QVFileTime baseAndSourceFrom;
    QVFileTime targetFrom;
  };
  // kTimeA belongs to the project kSource and kTimeB to kTarget, whichever role they play. When
  // the roles are swapped, the base time follows the project that is now the source: kTimeB, with
  // kTimeA for the target's window.
  const Case cases[] = {
      {"source is the branch base", kSource, kTarget, kTimeA, kTimeB},
      {"target is the branch base", kTarget, kSource, kTimeB, kTimeA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_merge.Reset();
    SetUpMerge(c.source, c.target);
    ASSERT_TRUE(m_merge.SetUpTimes());
    EXPECT_EQ(m_merge.m_baseTime, c.baseAndSourceFrom);
    EXPECT_EQ(m_merge.m_sourceChangesFrom, c.baseAndSourceFrom);
    EXPECT_EQ(m_merge.m_targetChangesFrom, c.targetFrom);
  }
}

TEST_F(HierarchyMergeTest, TheComparisonsGetTheirWindowsAndProjects) {
  SourceChanges({});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  const CEngineDataDouble::ComparisonCall* source = m_data.FindComparisonCall(kSource);
  const CEngineDataDouble::ComparisonCall* target = m_data.FindComparisonCall(kTarget);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  // Each comparison names the opposite project as its other side and starts at its own side's
  // time. The source's window ends at kSourceTime, so later changes stay out of the merge.
  EXPECT_EQ(source->otherId, kTarget);
  EXPECT_EQ(source->thirdId, kTarget);
  EXPECT_EQ(source->windowStart, kTimeA);
  EXPECT_EQ(source->windowEnd, kSourceTime);
  EXPECT_EQ(target->otherId, kSource);
  EXPECT_EQ(target->windowStart, kTimeB);
}

TEST_F(HierarchyMergeTest, EntitiesEnteredAfterTheBranchAreNewSinceBase) {
  m_data.AddFile(150, kSource, "new.txt", kNew);
  m_data.AddFile(151, kSource, "newer.txt", kNew);
  // File 151 is new like 150 but has a counterpart, 251, in the target project. The last two
  // arguments are its flags, 1 and 0, which are read back below.
  m_data.SetUnbased(151, kTarget, 251, 1, 0);
  SourceChanges({Addition(150, kSource, "new.txt"), ContentChange(151, kSource), ContentChange(100, kSource)});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  const CHierarchyComparisonResultEntry* added = m_merge.m_sourceComparison.FindResultByEntityId(150);
  const CHierarchyComparisonResultEntry* related = m_merge.m_sourceComparison.FindResultByEntityId(151);
  const CHierarchyComparisonResultEntry* based = m_merge.m_sourceComparison.FindResultByEntityId(100);
  ASSERT_NE(added, nullptr);
  ASSERT_NE(related, nullptr);
  ASSERT_NE(based, nullptr);
  // Being new depends on when the file was entered and not on the kind of change: 151 is listed as
  // a content change and still counts as new, while 100, which existed before the branch, does
  // not.
  EXPECT_EQ(added->m_newSinceBase, 1);
  EXPECT_FALSE(added->HasCounterpart());
  EXPECT_EQ(related->m_newSinceBase, 1);
  EXPECT_EQ(related->m_unbasedData.m_counterpartId, 251);
  EXPECT_EQ(related->m_unbasedData.m_firstFlag, 1);
  EXPECT_FALSE(related->GetUnbasedFlag());
  EXPECT_EQ(based->m_newSinceBase, 0);
  // Once: only the source had new entities, and the map holds the ancestors already.
  EXPECT_EQ(m_data.CountCalls("GetUnbasedDataList"), 1);
}

// Regression: branch times are kept to the millisecond and entry times are
// finer, so what the branch copied within its millisecond counted as new.
TEST_F(HierarchyMergeTest, WhatTheBranchCopiedWithinItsMillisecondIsNotNew) {
  // The two files lie on either side of the limit: 20003 is still in the branch's millisecond, and
  // 30000 is 10000 units after its start and counts as new.
  constexpr QVFileTime kBranchMs = 20000;
  m_data.SetBranchTimes(kTarget, kBranchMs, kBranchMs);
  m_data.AddFile(260, kTarget, "copied.txt", kBranchMs + 3, 100);
  m_data.AddFile(261, kTarget, "later.txt", kBranchMs + 10000);
  SourceChanges({});
  TargetChanges({Addition(260, kTarget, "copied.txt"), Addition(261, kTarget, "later.txt")});
  ASSERT_TRUE(RunMerge());
  const CHierarchyComparisonResultEntry* copied = m_merge.m_targetComparison.FindResultByEntityId(260);
  const CHierarchyComparisonResultEntry* later = m_merge.m_targetComparison.FindResultByEntityId(261);
  ASSERT_NE(copied, nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(copied->m_newSinceBase, 0);
  EXPECT_EQ(later->m_newSinceBase, 1);
}

// Regression: unrelated projects and failing requests gave an empty or
// half-made merge reported as success, which staging then applied wrongly.
TEST_F(HierarchyMergeTest, UnrelatedProjectsAndFailingRequestsFailTheMerge) {
  // The empty name stands for the case without a failing request; the others name the one request
  // that the double makes fail.
  const char* const cases[] = {"", "GetUnbasedDataList", "ListProjectTreeIds", "ListOriginIdPairs"};
  for (const char* failing : cases) {
    SCOPED_TRACE(*failing == 0 ? "unrelated" : failing);
    // The double is built afresh because the unrelated case needs one without last merge times. It
    // is declared before the manager, which keeps a pointer to it, so it is destroyed after the
    // manager.
    CEngineDataDouble data;
    data.AddProject(kSource, -1, "Source", 100);
    data.AddProject(kTarget, -1, "Target", kBranch, kSource);
    data.SetBranchTimes(kTarget, kBranch, kBranch);
    data.AddFile(100, kSource, "a.txt", 100);
    data.AddFile(200, kTarget, "a.txt", kBranch, 100);
    // A file entered after the branch gives the merge a reason to ask for the unbased data, so
    // that the failure of that request is met.
    data.AddFile(150, kSource, "new.txt", kNew);
    data.RenameFile(100, 2000, "mine.txt");
    data.RenameFile(200, 2500, "theirs.txt");
    if (*failing != 0) {
      data.SetLastMergeTimes(kSource, kTarget, kTimeA, kTimeB);
      data.Fail(failing);
    }
    data.SetComparison(kSource, 0, {Rename(100, kSource, "a.txt", "mine.txt"), Addition(150, kSource, "new.txt")});
    data.SetComparison(kTarget, 0, {Rename(200, kTarget, "a.txt", "theirs.txt")});
    CHierarchyMergeManager merge;
    merge.m_dataManager = &data;
    merge.m_branchBaseProject = kSource;
    merge.m_sourceProject = kSource;
    merge.m_targetProject = kTarget;
    merge.m_sourceTime = kSourceTime;
    EXPECT_FALSE(merge.Merge());
    // The renames to different names would make a conflict, so the zero here and the empty id map
    // show that a failed merge leaves no partial result behind.
    EXPECT_EQ(merge.GetConflictCount(), 0);
    EXPECT_EQ(merge.m_idMap.GetEntryCount(), 0);
    EXPECT_EQ(merge.m_idMap.LookupThirdId(100), -1);
    if (*failing == 0) {
      // Without merge times there is no window to compare, so the merge has to give up before it
      // asks for a comparison.
      EXPECT_EQ(merge.m_sourceComparisonResult, CHierarchyMergeManager::kNotCompared);
      EXPECT_EQ(merge.m_targetComparisonResult, CHierarchyMergeManager::kNotCompared);
      EXPECT_EQ(data.CountCalls("CompareProjectTrees"), 0);
    }
  }
}

TEST_F(HierarchyMergeTest, ProjectOfByItemTypeAndChangeKind) {
  struct Case {
    const char* name;
    int32_t itemType;
    int32_t kind;
    int64_t expected;
  };
  const Case cases[] = {
      {"subproject", CHierarchyComparisonResultEntry::kSubproject, CHierarchyComparisonResultEntry::kRenamed, kSource},
      {"file added", CHierarchyComparisonResultEntry::kFile, CHierarchyComparisonResultEntry::kAdded, kSource},
      {"file renamed", CHierarchyComparisonResultEntry::kFile, CHierarchyComparisonResultEntry::kRenamed, 11},
      {"file kind 5", CHierarchyComparisonResultEntry::kFile, 5, -1},
      {"item type 2", 2, CHierarchyComparisonResultEntry::kAdded, -1},
  };
  // The file lives in project 11 while the entry's parent is kSource, so the answer tells which of
  // the two was used: the parent for an added file or a subproject, the file's record for a
  // renamed file. Other kinds and item types give -1.
  m_data.AddFile(110, 11, "in sub.txt", 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHierarchyComparisonResultEntry entry;
    entry.m_itemType = c.itemType;
    entry.m_changeKind = c.kind;
    entry.m_firstId = 110;
    entry.m_secondId = 110;
    entry.m_parentId = kSource;
    EXPECT_EQ(m_merge.ProjectOf(&entry), c.expected);
  }
}

TEST_F(HierarchyMergeTest, CreateConflictNeedsBothEntriesAndGetsTheKey) {
  CHierarchyComparisonResultEntry first;
  CHierarchyComparisonResultEntry second;
  EXPECT_EQ(m_merge.CreateConflict(&first, nullptr, Conflict::kRename), nullptr);
  // The refused call must not leave the first entry marked, or it would count as in conflict with
  // no conflict to show for it.
  EXPECT_EQ(first.m_inConflict, 0);
  first.m_changeKind = CHierarchyComparisonResultEntry::kRenamed;
  first.m_secondId = 77;
  Conflict* conflict = m_merge.CreateConflict(&first, &second, Conflict::kRename);
  ASSERT_NE(conflict, nullptr);
  // The key comes from the first entry, and for a rename that is its second id, 77. The second
  // entry is left at its defaults, hence the type 0 below.
  EXPECT_EQ(conflict->GetEntityId(), 77);
  EXPECT_EQ(m_merge.FindConflict(77), conflict);
  EXPECT_EQ(conflict->GetFirstEntryKind(), CHierarchyComparisonResultEntry::kRenamed);
  EXPECT_EQ(conflict->GetSecondEntryType(), 0);
  // The entries are local to this test and end before the fixture's manager does, so the conflict
  // that points to them is dropped here. The pointer to the conflict must not be used after this.
  m_merge.Reset();
  EXPECT_EQ(m_merge.GetConflictCount(), 0);
}

TEST_F(HierarchyMergeTest, FileConflictResultsAreKeptByNumberOnce) {
  EXPECT_TRUE(m_merge.AddFileConflictResult(100, -2, 5, 6, 1));
  // The number -2 is taken for file 100, so the call is refused and the first values stay:
  // m_firstValue is still 5, not 7. Negative numbers are valid keys.
  EXPECT_FALSE(m_merge.AddFileConflictResult(100, -2, 7, 8, 0));
  EXPECT_TRUE(m_merge.AddFileConflictResult(100, 3, 7, 8, 0));
  const CHierarchyMergeFileEntry* entry = m_merge.FindFileEntry(100);
  ASSERT_NE(entry, nullptr);
  ASSERT_EQ(entry->m_results.size(), 2u);
  EXPECT_EQ(entry->m_results.at(-2)->m_firstValue, 5);
  // Asking to add a file that already has an entry returns that entry, so the results gathered so
  // far are kept.
  EXPECT_EQ(m_merge.GetOrAddFileEntry(100), entry);
}

}  // namespace
