/*
 * Seeds the two projects, connects the manager to them and lets a test script what each side's
 * comparison returns. A test builds entries with the static helpers, passes them to SourceChanges
 * and TargetChanges, and then calls RunMerge. The two setters file a script under the manager's
 * current project ids, so SetUpMerge has to come before them when the projects change.
 */
#pragma once
// A source project and a target branched from it, in the engine data
// double, with verbs that script each side's changes and run the merge.
//
//   source 10 (the branch base)       target 20 (branched at 1000)
//     subproject 11                     subproject 21 (origin 11)
//     files 100, 101, 102 in 10         files 200, 201, 202 (origins 100..102)
//
// Everything of the base entered its tree at 100 and the branch's copies at
// the branch; what a test adds later enters at kNew.

#include <gtest/gtest.h>

#include <vector>

#include "EngineDataDouble.h"
#include "client/engines/HierarchyMergeManager.h"

class HierarchyMergeTest : public testing::Test {
 protected:
  using Entry = CEngineDataDouble::Entry;

  static constexpr int64_t kSource = 10;
  static constexpr int64_t kTarget = 20;
  // The times are in order: branch 1000, last merges 1100 and 1200, new changes 5000, source time
  // 9000. A change at kNew therefore comes after both last merges and before the source time.
  static constexpr QVFileTime kBranch = 1000;
  static constexpr QVFileTime kTimeA = 1100;
  static constexpr QVFileTime kTimeB = 1200;
  static constexpr QVFileTime kNew = 5000;
  static constexpr QVFileTime kSourceTime = 9000;

  HierarchyMergeTest() {
    m_data.AddProject(kSource, -1, "Source", 100);
    m_data.AddProject(11, kSource, "Sub", 100);
    m_data.AddProject(kTarget, -1, "Target", kBranch, kSource);
    m_data.SetBranchTimes(kTarget, kBranch, kBranch);
    m_data.AddProject(21, kTarget, "Sub", kBranch, 11);
    for (int64_t i = 0; i < 3; ++i) {
      const CCoreString name = i == 0 ? "a.txt" : (i == 1 ? "b.txt" : "c.txt");
      m_data.AddFile(100 + i, kSource, name, 100);
      // The fourth argument is the origin: for i = 1, file 201 is the branch's copy of 101.
      m_data.AddFile(200 + i, kTarget, name, kBranch, 100 + i);
    }
    m_data.SetLastMergeTimes(kSource, kTarget, kTimeA, kTimeB);
    SetUpMerge(kSource, kTarget);
  }

  void SetUpMerge(int64_t source, int64_t target) {
    m_merge.m_dataManager = &m_data;
    // The base stays project 10 whichever projects are merged, even with source and target
    // exchanged.
    m_merge.m_branchBaseProject = kSource;
    m_merge.m_sourceProject = source;
    m_merge.m_targetProject = target;
    m_merge.m_sourceTime = kSourceTime;
  }

  // The renamed item's id goes into secondId, and firstId keeps its default. Deletion and Addition
  // put the item's id into firstId instead.
  static Entry Rename(int64_t id, int64_t parent, const CCoreString& from, const CCoreString& to,
                      int32_t itemType = CHierarchyComparisonResultEntry::kFile) {
    Entry entry;
    entry.itemType = itemType;
    entry.changeKind = CHierarchyComparisonResultEntry::kRenamed;
    entry.secondId = id;
    entry.parentId = parent;
    entry.name = from;
    entry.newName = to;
    return entry;
  }

  // firstId is the version and secondId the file. A test whose content is to be staged must pass
  // the id of a version it has added.
  static Entry ContentChange(int64_t fileId, int64_t parent, int64_t versionId = 9000) {
    Entry entry;
    entry.changeKind = CHierarchyComparisonResultEntry::kContentChanged;
    entry.firstId = versionId;
    entry.secondId = fileId;
    entry.parentId = parent;
    return entry;
  }

  // secondId repeats the parent here. An originId of -1 stands for an item without an origin.
  static Entry Deletion(int64_t id, int64_t parent, int64_t originId = -1) {
    Entry entry;
    entry.changeKind = CHierarchyComparisonResultEntry::kDeleted;
    entry.firstId = id;
    entry.secondId = parent;
    entry.parentId = parent;
    entry.firstOriginId = originId;
    return entry;
  }

  // Both names are filled with the same text, unlike a rename, where they differ.
  static Entry Addition(int64_t id, int64_t parent, const CCoreString& name,
                        int32_t itemType = CHierarchyComparisonResultEntry::kFile) {
    Entry entry;
    entry.itemType = itemType;
    entry.changeKind = CHierarchyComparisonResultEntry::kAdded;
    entry.firstId = id;
    entry.secondId = parent;
    entry.parentId = parent;
    entry.name = name;
    entry.newName = name;
    return entry;
  }

  void SourceChanges(std::vector<Entry> entries, int32_t result = 0) {
    m_data.SetComparison(m_merge.m_sourceProject, result, std::move(entries));
  }
  void TargetChanges(std::vector<Entry> entries, int32_t result = 0) {
    m_data.SetComparison(m_merge.m_targetProject, result, std::move(entries));
  }

  // Merges and checks that the data layer's state is as it was before.
  bool RunMerge() {
    // Taken after the test's own setup, so a difference can only come from Merge. The check does
    // not change the return value.
    const CEngineDataDouble::State before = m_data.TakeSnapshot();
    const bool merged = m_merge.Merge();
    EXPECT_TRUE(m_data.IsAsAt(before));
    return merged;
  }

  // The manager keeps the position of the iteration, so this must not be called from within
  // another loop over the conflicts.
  [[nodiscard]] int32_t CountConflicts(int32_t kind) {
    int32_t count = 0;
    for (auto* conflict = m_merge.GetFirstConflict(); conflict != nullptr; conflict = m_merge.GetNextConflict()) {
      if (conflict->m_kind == kind) ++count;
    }
    m_merge.EndConflictIteration();
    return count;
  }

  // Declared before m_merge, which holds a pointer to it, so it is built first and destroyed last.
  CEngineDataDouble m_data;
  CHierarchyMergeManager m_merge;
};
