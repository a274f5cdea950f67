/*
 * Exercises a hierarchy merge from start to end: a branch is merged back into the project it was
 * made from, and the target tree is read back. The fixture builds both trees and opens the window
 * after them; a test then changes either side, calls Analyse, sets resolutions on the conflicts
 * found, and calls Apply. Analyse also starts the merge in the database, so it comes after the
 * changes, and Apply works on the analysis left in m_merge.
 */
#include "storage/CoreDBHierarchyMergeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "support/FileFaultInjection.h"

#include "BranchTestSupport.h"

namespace {

using Merge = CCoreDBHierarchyMergeManager;
using Conflict = CCoreDBComparisonResultsConflict;

// A base tree (Base with a.txt, b.txt and Sub with s.txt) and its branch;
// the verbs change either side after the branch, then merge the branch
// (the source) into the base (the target) as the data server does.
class HierarchyMergeTest : public BranchTest {
 protected:
  void SetUp() override {
    BranchTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(BuildPair());
  }

  void BuildPair() {
    m_base = NewProject(kNoneId, "Base");
    m_baseSub = NewProject(m_base, "Sub");
    m_a = NewFileWith(m_base, "a.txt", {"a1"});
    m_b = NewFileWith(m_base, "b.txt", {"b1"});
    m_s = NewFileWith(m_baseSub, "s.txt", {"s1"});
    CCoreCreateBranchParameters parameters = Branch(m_base, 1, "Br");
    parameters.branchTime = Tick();
    Tick();
    ASSERT_TRUE(m_database.CreateBranch(&parameters));
    m_branch = parameters.newProjectId;
    // The copies on the branch have ids of their own, so they are looked up by place and name; Sub
    // is the only subproject at this point.
    m_branchSub = SubprojectIds(m_branch)[0];
    m_branchA = Files().FindFileByName(m_branch, "a.txt");
    m_branchB = Files().FindFileByName(m_branch, "b.txt");
    m_branchS = Files().FindFileByName(m_branchSub, "s.txt");
    // A later label shows the base's files, so that deleting one marks it.
    Label(m_base, "Shown");
    // Later than all of the setup, so the trees, the branch and the label aren't taken for changes
    // to merge.
    m_windowStart = Tick();
  }

  // The CRC is handed in by the test, which thereby decides whether two contents count as equal.
  int64_t CheckInWithCrc(int64_t projectId, int64_t fileId, const std::string& text, uint32_t crc) {
    return CheckIn(projectId, fileId, text, "", crc);
  }

  void DeleteFile(int64_t projectId, int64_t fileId) {
    Tick();
    ASSERT_TRUE(Files().DeleteFile(projectId, fileId, kBranchTestUser));
  }

  // Starts the merge of the branch into the base and analyses it.
  bool Analyse() {
    const int64_t label = Label(m_branch, "MergeFrom");
    Tick();
    EXPECT_TRUE(m_database.StartMerge(m_branch, m_base, label, 0, kBranchTestUser));
    m_mergeStart = Now();
    Tick();
    return AnalyseAgain();
  }

  // A new manager over the merge already started.
  bool AnalyseAgain() {
    // Replacing the manager destroys the old analysis, so pointers and references to its conflicts
    // must not be kept across this call.
    m_merge = std::make_unique<Merge>();
    m_merge->SetFileManager(&Files());
    m_merge->SetSourceId(m_branch);
    m_merge->SetBaseSideId(m_base);
    m_merge->SetTargetId(m_base);
    m_merge->SetSourceWindow(m_windowStart, Now());
    m_merge->SetTargetWindowStart(m_windowStart);
    // Differs from the user who makes the tests' changes, so records written by the merge can be
    // told apart by their user.
    m_merge->SetActingUserId(kBranchOtherUser);
    return m_merge->Analyse();
  }

  // The step forward gives the writes of the merge a time after the analysis. The fault test takes
  // this step in its own preparation and calls ApplyMerge directly.
  int32_t Apply() {
    Tick();
    return m_merge->ApplyMerge();
  }

  std::vector<int32_t> Kinds() const {
    std::vector<int32_t> kinds;
    for (size_t i = 0; i < m_merge->GetConflictCount(); ++i) {
      kinds.push_back(m_merge->GetConflict(i)->m_kind);
    }
    return kinds;
  }
  Conflict& OnlyConflict() {
    EXPECT_EQ(m_merge->GetConflictCount(), 1u);
    return *m_merge->GetConflict(0);
  }

  // Every conflict names only entries that its lists still hold.
  void ExpectConflictsNameListedEntries() const {
    // Compares addresses without following the conflict's pointer, so an entry that was destroyed
    // shows up as a failed check and isn't read.
    const auto listed = [](const CCoreDBHierarchyComparisonManager& list, const CCoreDBComparisonResultsBase* e) {
      return std::any_of(list.GetResults().begin(), list.GetResults().end(),
                         [e](const auto& entry) { return entry.get() == e; });
    };
    for (size_t i = 0; i < m_merge->GetConflictCount(); ++i) {
      const Conflict* conflict = m_merge->GetConflict(i);
      EXPECT_TRUE(conflict->m_source == nullptr || listed(m_merge->GetSourceComparison(), conflict->m_source)) << i;
      EXPECT_TRUE(conflict->m_target == nullptr || listed(m_merge->GetTargetComparison(), conflict->m_target)) << i;
    }
  }

  // Every project and file below the project, with its name and whether
  // it is marked deleted, as the tree reads back.
  std::vector<std::string> Tree(int64_t projectId, const std::string& path = "") {
    // Builds one line per item, such as "/Base/Sub/s.txt (deleted)". The mark belongs to the
    // item's own line and isn't carried into the paths below it. The lines are sorted and hold no
    // ids, so trees read in another order or from a rebuilt database still compare equal.
    CCoreDBProjectRecord project = Project(projectId);
    const std::string here = path + "/" + Files().GetProjectText(projectId).GetBuffer();
    std::vector<std::string> lines{here + (project.deletedFlag != 0 ? " (deleted)" : "")};
    for (const int64_t fileId : FileIds(projectId)) {
      CCoreString name = Files().GetFileNameById(fileId);
      lines.push_back(here + "/" + name.GetBuffer() + (File(fileId).deletedFlag != 0 ? " (deleted)" : ""));
    }
    for (const int64_t childId : SubprojectIds(projectId)) {
      for (const std::string& line : Tree(childId, here)) {
        lines.push_back(line);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  int64_t m_base = kNoneId;
  int64_t m_baseSub = kNoneId;
  int64_t m_a = kNoneId;
  int64_t m_b = kNoneId;
  int64_t m_s = kNoneId;
  int64_t m_branch = kNoneId;
  int64_t m_branchSub = kNoneId;
  int64_t m_branchA = kNoneId;
  int64_t m_branchB = kNoneId;
  int64_t m_branchS = kNoneId;
  QVFileTime m_windowStart = 0;
  QVFileTime m_mergeStart = 0;
  std::unique_ptr<Merge> m_merge;
};

// A2.txt and a2.txt are different texts, so the two sides disagree; with the very same name on
// both sides there is no conflict, as a later test checks.
TEST_F(HierarchyMergeTest, RenamesToNamesThatDifferInCaseConflict) {
  RenameFile(m_base, m_a, "A2.txt");
  RenameFile(m_branch, m_branchA, "a2.txt");
  ASSERT_TRUE(Analyse());
  EXPECT_EQ(Kinds(), std::vector<int32_t>{Merge::kConflictRenames});
  // The id of a conflict is its source entry's first id: here the rename.
  EXPECT_EQ(m_merge->GetConflictId(0), OnlyConflict().m_source->m_firstId);
  EXPECT_EQ(OnlyConflict().m_source->GetKey(), m_branchA);
  EXPECT_EQ(OnlyConflict().m_target->GetKey(), m_a);
}

// Regression: the Delete entry an unbased re-add drops stayed reachable
// from the merge's groups and conflicts after it was destroyed.
TEST_F(HierarchyMergeTest, AJoinedItemDeletedAndAddedAgainIsJoinedToTheNewItem) {
  // The two files are joined by an unbased relation, then the target's one is deleted and a new
  // J.txt takes its place. The name matches in spite of its case, so the branch's rename must go
  // to the new file and not to the deleted one.
  const int64_t onBase = NewFile(m_base, "j.txt");
  const int64_t onBranch = NewFile(m_branch, "j.txt");
  ASSERT_TRUE(Files().RecordUnbasedRelation(onBranch, onBase, 2));
  // This j.txt is newer than the label made in BuildPair, so it needs a later label for its
  // deletion to mark it.
  Label(m_base, "Again");
  RenameFile(m_branch, onBranch, "jj.txt");
  ASSERT_NO_FATAL_FAILURE(DeleteFile(m_base, onBase));
  const int64_t again = NewFile(m_base, "J.txt");
  RenameFile(m_base, m_b, "only-on-the-target.txt");
  ASSERT_TRUE(Analyse());
  ASSERT_EQ(Kinds(), std::vector<int32_t>{Merge::kConflictUnbasedReadd});
  // The analysis has already settled this conflict with the source's new name, so Apply below
  // needs no decision from the test.
  EXPECT_EQ(OnlyConflict().m_resolution, Merge::kTakeText);
  EXPECT_EQ(OnlyConflict().m_text, CCoreString("jj.txt"));
  EXPECT_EQ(OnlyConflict().m_source->GetKey(), onBranch);
  EXPECT_EQ(OnlyConflict().m_target->GetKey(), again);
  ExpectConflictsNameListedEntries();
  // Neither the deleted file nor the file renamed on the target alone may be left in the target's
  // list; the second has no change on the source to meet.
  for (const auto& entry : m_merge->GetTargetComparison().GetResults()) {
    EXPECT_NE(entry->GetKey(), onBase);
    EXPECT_NE(entry->GetKey(), m_b);
  }
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  EXPECT_EQ(Files().GetFileNameById(again), CCoreString("jj.txt"));
  CCoreDBUnbasedRecord relation;
  EXPECT_TRUE(Files().GetUnbasedDataByPartner(onBranch, again, &relation));
}

// Added and ADDED count as the same name. The conflict is still recorded, under the source
// project's id, but it doesn't count as unresolved.
TEST_F(HierarchyMergeTest, ProjectsAddedOnBothSidesAtOnePlaceNeedNoDecision) {
  NewProject(m_base, "Added");
  const int64_t added = NewProject(m_branch, "ADDED");
  ASSERT_TRUE(Analyse());
  EXPECT_EQ(Kinds(), std::vector<int32_t>{Merge::kConflictBothAdded});
  EXPECT_EQ(OnlyConflict().m_resolution, Merge::kNoDecision);
  EXPECT_EQ(m_merge->GetConflictId(0), added);
  EXPECT_EQ(m_merge->CountUnresolvedConflicts(), 0);
}

// With CRC 11 on both sides the files count as equal and the conflict needs no decision; with 11
// against 22 it stays unresolved and the count is 1.
TEST_F(HierarchyMergeTest, FilesAddedOnBothSidesNeedADecisionUnlessTheirContentsAgree) {
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same CRC" : "different CRC");
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildPair());
    const int64_t onBase = NewFile(m_base, "n.txt");
    CheckInWithCrc(m_base, onBase, "one", 11);
    const int64_t onBranch = NewFile(m_branch, "n.txt");
    CheckInWithCrc(m_branch, onBranch, same ? "one" : "two", same ? 11 : 22);
    ASSERT_TRUE(Analyse());
    EXPECT_EQ(Kinds(), std::vector<int32_t>{Merge::kConflictBothAdded});
    EXPECT_EQ(OnlyConflict().m_resolution, same ? Merge::kNoDecision : Merge::kUnresolved);
    EXPECT_EQ(m_merge->CountUnresolvedConflicts(), same ? 0 : 1);
  }
}

TEST_F(HierarchyMergeTest, ASourceChangeAgainstATargetDeletionConflictsButTwoDeletionsDoNot) {
  struct Case {
    const char* name;
    bool sourceDeletes;
    std::vector<int32_t> kinds;
  };
  const Case cases[] = {
      {"rename against delete", false, {Merge::kConflictDeleteChange}},
      {"delete against delete", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildPair());
    Label(m_branch, "Shown");
    if (c.sourceDeletes) {
      ASSERT_NO_FATAL_FAILURE(DeleteFile(m_branch, m_branchA));
    } else {
      RenameFile(m_branch, m_branchA, "renamed.txt");
    }
    ASSERT_NO_FATAL_FAILURE(DeleteFile(m_base, m_a));
    ASSERT_TRUE(Analyse());
    EXPECT_EQ(Kinds(), c.kinds);
  }
}

// Taking a text counts as a resolution once the text isn't empty. The refused ApplyMerge leaves
// the analysis usable: after z.txt is set, the same manager applies it.
TEST_F(HierarchyMergeTest, AResolutionThatTakesAnEmptyTextIsUnresolved) {
  RenameFile(m_base, m_a, "x.txt");
  RenameFile(m_branch, m_branchA, "y.txt");
  ASSERT_TRUE(Analyse());
  Conflict& conflict = OnlyConflict();
  EXPECT_EQ(m_merge->CountUnresolvedConflicts(), 1);
  conflict.m_resolution = Merge::kTakeText;
  EXPECT_EQ(m_merge->CountUnresolvedConflicts(), 1);
  EXPECT_EQ(m_merge->ApplyMerge(), Merge::kApplyUnresolved);
  conflict.m_text = "z.txt";
  EXPECT_EQ(m_merge->CountUnresolvedConflicts(), 0);
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  EXPECT_EQ(Files().GetFileNameById(m_a), CCoreString("z.txt"));
}

// Regression: conflicts sharing an id were found only through the last of
// them, so the first could never receive its resolution.
TEST_F(HierarchyMergeTest, EachConflictOfASharedIdReceivesTheResolutionSentForIt) {
  // Both n.txt and N.TXT on the target match the one file added on the branch. A conflict's id
  // comes from its source entry, so the two conflicts have the same id.
  const int64_t first = NewFile(m_base, "n.txt");
  CheckInWithCrc(m_base, first, "one", 1);
  const int64_t second = NewFile(m_base, "N.TXT");
  CheckInWithCrc(m_base, second, "two", 2);
  const int64_t added = NewFile(m_branch, "n.txt");
  CheckInWithCrc(m_branch, added, "three", 3);
  ASSERT_TRUE(Analyse());
  ASSERT_EQ(Kinds(), (std::vector<int32_t>{Merge::kConflictBothAdded, Merge::kConflictBothAdded}));
  ASSERT_EQ(m_merge->GetConflictId(0), added);
  ASSERT_EQ(m_merge->GetConflictId(1), added);
  // As the data server stores the resolutions sent, one per conflict.
  for (const char* text : {"first.txt", "second.txt"}) {
    // Finds the first conflict with this id that is still unresolved. The first round gets
    // conflict 0 and resolves it, so the second round gets conflict 1.
    Conflict* conflict = m_merge->FindConflict(added);
    ASSERT_NE(conflict, nullptr);
    conflict->m_resolution = Merge::kTakeText;
    conflict->m_text = text;
  }
  EXPECT_EQ(m_merge->GetConflict(0)->m_text, CCoreString("first.txt"));
  EXPECT_EQ(m_merge->GetConflict(1)->m_text, CCoreString("second.txt"));
  // With none left unresolved, the last conflict with the id is returned and not null; null means
  // that the id is unknown.
  EXPECT_EQ(m_merge->FindConflict(added), m_merge->GetConflict(1));
  EXPECT_EQ(m_merge->FindConflict(123456789), nullptr);
  EXPECT_EQ(m_merge->CountUnresolvedConflicts(), 0);
  EXPECT_EQ(Apply(), Merge::kApplyDone);
}

TEST_F(HierarchyMergeTest, ApplyCodesForMissingInputsUnresolvedConflictsAndNothingToMerge) {
  Merge unanalysed;
  unanalysed.SetFileManager(&Files());
  unanalysed.SetSourceId(m_branch);
  unanalysed.SetTargetId(m_base);
  EXPECT_FALSE(unanalysed.Analyse());
  EXPECT_EQ(unanalysed.ApplyMerge(), Merge::kApplyNotAnalysed);
  EXPECT_FALSE(m_database.ApplyHierarchyMerge(&unanalysed));
  EXPECT_FALSE(m_database.ApplyHierarchyMerge(nullptr));

  ASSERT_TRUE(Analyse());
  EXPECT_EQ(m_merge->GetSourceComparison().GetResults().size(), 0u);
  // With no source changes the code is kApplyChangeFailed and not kApplyDone, so that code alone
  // doesn't tell a caller that a write failed.
  EXPECT_EQ(Apply(), Merge::kApplyChangeFailed);

  RenameFile(m_base, m_b, "x.txt");
  RenameFile(m_branch, m_branchB, "y.txt");
  // Analyse would start a second merge; this repeats the analysis on the one already started and
  // takes in the two renames.
  ASSERT_TRUE(AnalyseAgain());
  EXPECT_EQ(Apply(), Merge::kApplyUnresolved);
  EXPECT_EQ(Files().GetFileNameById(m_b), CCoreString("x.txt"));
}

TEST_F(HierarchyMergeTest, AnAddWithoutATargetParentFailsAndRollsTheTargetBack) {
  // A project of the branch made before the window has no counterpart.
  const int64_t early = NewProject(m_branch, "Early");
  // Moving the start past the creation of Early keeps it out of the source's list, so nothing
  // creates it on the target and orphan.txt has no parent there.
  m_windowStart = Tick();
  NewFile(m_branch, "first.txt");
  NewFile(early, "orphan.txt");
  RenameFile(m_branch, m_branchB, "bb.txt");
  ASSERT_TRUE(Analyse());
  // Taken after the merge is started, so it is the state that the failed apply must return to.
  const std::vector<std::string> atStart = Tree(m_base);
  EXPECT_EQ(Apply(), Merge::kApplyChangeFailed);
  EXPECT_EQ(Tree(m_base), atStart);
  EXPECT_EQ(Files().FindFileByName(m_base, "first.txt"), kNoneId);
  EXPECT_TRUE(m_merge->GetAddedFilePairs().empty());
  // The analysis no longer describes the rolled-back target.
  EXPECT_FALSE(m_database.ApplyHierarchyMerge(m_merge.get()));
  EXPECT_EQ(Tree(m_base), atStart);
}

TEST_F(HierarchyMergeTest, ItemsAddedOnBothSidesAreJoinedAndNotCreated) {
  const int64_t baseProject = NewProject(m_base, "Both");
  const int64_t branchProject = NewProject(m_branch, "Both");
  const int64_t baseFile = NewFile(m_base, "both.txt");
  CheckInWithCrc(m_base, baseFile, "x", 1);
  const int64_t branchFile = NewFile(m_branch, "both.txt");
  CheckInWithCrc(m_branch, branchFile, "y", 2);
  ASSERT_TRUE(Analyse());
  ASSERT_EQ(Kinds(), (std::vector<int32_t>{Merge::kConflictBothAdded, Merge::kConflictBothAdded}));
  // The order of the two conflicts isn't relied on: the project pair needs no decision, and the
  // file pair, CRC 1 against 2, is the one left unresolved.
  for (size_t i = 0; i < 2; ++i) {
    Conflict* conflict = m_merge->GetConflict(i);
    if (conflict->m_resolution == Merge::kUnresolved) {
      conflict->m_resolution = Merge::kDropSourceChange;
    }
  }
  // Equal counts before and after show that nothing was created; the source items are tied to the
  // existing ones by unbased relations instead.
  const size_t subprojects = SubprojectIds(m_base).size();
  const size_t files = FileIds(m_base).size();
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  EXPECT_EQ(SubprojectIds(m_base).size(), subprojects);
  EXPECT_EQ(FileIds(m_base).size(), files);
  EXPECT_TRUE(m_merge->GetAddedFilePairs().empty());
  CCoreDBUnbasedRecord relation;
  EXPECT_TRUE(Files().GetUnbasedDataByPartner(branchProject, baseProject, &relation));
  EXPECT_TRUE(Files().GetUnbasedDataByPartner(branchFile, baseFile, &relation));
}

TEST_F(HierarchyMergeTest, ARenameToTheTargetsCurrentNameAddsNoRename) {
  RenameFile(m_base, m_a, "same.txt");
  RenameFile(m_branch, m_branchA, "same.txt");
  // The rename of b.txt shows that Apply did its work, while a.txt, which already has the wanted
  // name, keeps the same list of rename ids.
  RenameFile(m_branch, m_branchB, "other.txt");
  ASSERT_TRUE(Analyse());
  EXPECT_EQ(m_merge->GetConflictCount(), 0u);
  CCoreList before;
  ASSERT_TRUE(Files().ListRenameIds(m_a, before));
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  CCoreList after;
  ASSERT_TRUE(Files().ListRenameIds(m_a, after));
  EXPECT_EQ(Values(after), Values(before));
  EXPECT_EQ(Files().GetFileNameById(m_b), CCoreString("other.txt"));
}

// Regression: restoring the deleted target file left its project's file
// count one short.
TEST_F(HierarchyMergeTest, ADeletedTargetFileComesBackRenamedOnlyWhenRestored) {
  const int32_t files = Counters(m_base).fileCount;
  struct Case {
    int32_t resolution;
    bool deleted;
    const char* name;
    int32_t fileCount;
  };
  const Case cases[] = {
      {Merge::kDropSourceChange, true, "a.txt", files - 1},
      {Merge::kRestoreTarget, false, "renamed.txt", files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildPair());
    RenameFile(m_branch, m_branchA, "renamed.txt");
    ASSERT_NO_FATAL_FAILURE(DeleteFile(m_base, m_a));
    ASSERT_EQ(Counters(m_base).fileCount, files - 1);
    ASSERT_TRUE(Analyse());
    // With n files at first, the deletion leaves n - 1. Dropping the source change keeps n - 1 and
    // the name a.txt; restoring the target clears the mark, gives the file its name from the
    // branch and brings the count back to n.
    OnlyConflict().m_resolution = c.resolution;
    ASSERT_EQ(Apply(), Merge::kApplyDone);
    EXPECT_EQ(File(m_a).deletedFlag != 0, c.deleted);
    EXPECT_EQ(Files().GetFileNameById(m_a), CCoreString(c.name));
    EXPECT_EQ(Counters(m_base).fileCount, c.fileCount);
  }
}

TEST_F(HierarchyMergeTest, AddedFilesAreListedAndFileChangesLeaveTheTargetAlone) {
  const int64_t added = NewFileWith(m_branch, "new.txt", {"n1"});
  const int64_t deeper = NewFileWith(m_branchSub, "deeper.txt", {"d1"});
  const int64_t project = NewProject(m_branch, "NewProject");
  const int64_t inProject = NewFile(project, "inside.txt");
  CheckIn(m_branch, m_branchA, "a2");
  // The check-in on the branch changes an existing file. The merge adds no version to the target's
  // a.txt, so this count must hold after Apply.
  const size_t versions = VersionIds(m_a).size();
  ASSERT_TRUE(Analyse());
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  const int64_t newProject = Files().FindSubprojectByName(m_base, "NewProject");
  ASSERT_NE(newProject, kNoneId);
  const std::vector<CCoreDBHierarchyAddedFilePair> expected{
      {added, Files().FindFileByName(m_base, "new.txt")},
      {deeper, Files().FindFileByName(m_baseSub, "deeper.txt")},
      {inProject, Files().FindFileByName(newProject, "inside.txt")},
  };
  std::vector<CCoreDBHierarchyAddedFilePair> pairs = m_merge->GetAddedFilePairs();
  // Three pairs in all, with each expected one found below, means there are no others; the order
  // of the list is left open.
  EXPECT_EQ(pairs.size(), 3u);
  for (const CCoreDBHierarchyAddedFilePair& pair : expected) {
    EXPECT_NE(pair.targetFileId, kNoneId);
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), pair), pairs.end()) << pair.sourceFileId;
  }
  EXPECT_EQ(VersionIds(m_a).size(), versions);
  CCoreDBUnbasedRecord relation;
  EXPECT_TRUE(Files().GetUnbasedDataByPartner(project, newProject, &relation));
}

TEST_F(HierarchyMergeTest, AChainOfMovesIsReplayedAsOnePairBetweenCounterparts) {
  Label(m_branch, "Shown");
  // The file goes from a.txt to Sub/a.txt and then to c.txt, with a new file id each time. On the
  // target this becomes one move from m_a to the new c.txt, without a move record for the stop in
  // Sub.
  const int64_t middle = NewFile(m_branchSub, "a.txt");
  QVFileTime t = Tick();
  ASSERT_TRUE(Files().RecordFileMove(middle, m_branchA, t, t, kBranchTestUser));
  MarkFileDeleted(m_branchA);
  const int64_t last = NewFile(m_branch, "c.txt");
  t = Tick();
  ASSERT_TRUE(Files().RecordFileMove(last, middle, t, t, kBranchTestUser));
  MarkFileDeleted(middle);
  // A move between items that have no counterpart on the target.
  const int64_t lone = NewProject(m_branch, "Lone");
  (void)lone;
  ASSERT_TRUE(Analyse());
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  const int64_t counterpart = Files().FindFileByName(m_base, "c.txt");
  ASSERT_NE(counterpart, kNoneId);
  ASSERT_EQ(MoveIds(counterpart).size(), 1u);
  ASSERT_EQ(MoveIds(m_a).size(), 1u);
  CCoreDBMoveRecord move;
  ASSERT_TRUE(Files().ReadMoveRecord(MoveIds(counterpart)[0], &move));
  EXPECT_EQ(move.otherEntityId, m_a);
  EXPECT_EQ(move.userId, kBranchOtherUser);
  // Each move is stored as two records, one at either end: two moves on the branch make 4, and the
  // one replayed on the target brings the count to 6.
  EXPECT_EQ(Files().CountMoveRecords(), 6);
}

// Every write of an apply fails once in turn: either the whole source
// change is on the target, or the target reads back as at the merge start.
TEST_F(HierarchyMergeTest, AFailedWriteLeavesTheTargetWholeOrAsAtTheMergeStart) {
  // Run once without faults and again for every run of the loop, so it must give the same trees
  // each time. It covers additions, renames, a deletion, a file to restore and a project added on
  // both sides.
  const auto change = [this] {
    Label(m_branch, "Shown");
    NewFileWith(m_branch, "new.txt", {"n1"});
    const int64_t project = NewProject(m_branch, "NewProject");
    NewFile(project, "inside.txt");
    RenameFile(m_branch, m_branchB, "bb.txt");
    ASSERT_NO_FATAL_FAILURE(DeleteFile(m_branchSub, m_branchS));
    RenameFile(m_branch, m_branchA, "aa.txt");
    ASSERT_NO_FATAL_FAILURE(DeleteFile(m_base, m_a));
    NewProject(m_base, "Both");
    NewProject(m_branch, "Both");
  };
  ASSERT_NO_FATAL_FAILURE(change());
  ASSERT_TRUE(Analyse());
  ASSERT_EQ(Kinds(), (std::vector<int32_t>{Merge::kConflictDeleteChange, Merge::kConflictBothAdded}));
  const std::vector<std::string> atStart = Tree(m_base);
  // Conflict 0 is the rename against the deleted a.txt. The other one, the project added on both
  // sides, needs no decision.
  m_merge->GetConflict(0)->m_resolution = Merge::kRestoreTarget;
  ASSERT_EQ(Apply(), Merge::kApplyDone);
  const std::vector<std::string> merged = Tree(m_base);
  ASSERT_NE(merged, atStart);

  int32_t code = -1;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&] {
        ASSERT_NO_FATAL_FAILURE(NewDatabase());
        ASSERT_NO_FATAL_FAILURE(BuildPair());
        ASSERT_NO_FATAL_FAILURE(change());
        ASSERT_TRUE(Analyse());
        m_merge->GetConflict(0)->m_resolution = Merge::kRestoreTarget;
        Tick();
      },
      [&] { code = m_merge->ApplyMerge(); },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        // Has the trees read from a reopened database and not from what the faulted run left in
        // memory.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        if (code == Merge::kApplyDone) {
          EXPECT_EQ(Tree(m_base), merged);
        } else {
          // A failed write may surface as a failed resolution or as a failed change; with either
          // code the target must read as it did before Apply.
          EXPECT_TRUE(code == Merge::kApplyResolutionFailed || code == Merge::kApplyChangeFailed) << code;
          EXPECT_EQ(Tree(m_base), atStart);
        }
      },
      2000);
  EXPECT_TRUE(result.finished);
  // Guards against a loop that ends after failing too few writes to prove anything.
  EXPECT_GT(result.faultedRuns, 10u);
}

}  // namespace
