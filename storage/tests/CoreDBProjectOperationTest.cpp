// Project and file operations: paths, tree counts, the rebuilt counters,
// merge and branch states, tree walks, and copying and removing versions.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "CheckInTestSupport.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBMergeRecord.h"

namespace {

// Alpha (a.txt, gone.txt marked deleted) / Beta (readme.txt) and
// Alpha / Old (old.txt), Old marked deleted.
class ProjectOperationTest : public CheckInTest {
 protected:
  // A fatal failure in the base SetUp returns only from that function. The macro around it is what
  // ends this SetUp too, before it builds a tree on a database that was not set up.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CheckInTest::SetUp());
    m_alpha = NewProject(kNoneId, "Alpha");
    m_beta = NewProject(m_alpha, "Beta");
    m_readme = NewFile(m_beta, "readme.txt");
    m_a = NewFile(m_alpha, "a.txt");
    const int64_t gone = NewFile(m_alpha, "gone.txt");
    // The whole record is read, changed in one field and written back, so the name and the other
    // fields of gone.txt stay as they are.
    CCoreDBFileRecord record = File(gone);
    record.deletedFlag = 1;
    ASSERT_TRUE(Files().WriteFileRecord(gone, record));
    m_old = NewProject(m_alpha, "Old");
    // old.txt itself is not marked. A count that leaves it out must do so because of the flag on
    // its project.
    NewFile(m_old, "old.txt");
    CCoreDBProjectRecord old = Project(m_old);
    old.deletedFlag = 1;
    ASSERT_TRUE(Files().WriteProjectRecord(m_old, old));
  }

  // Both times of the merge get the same value. In these tests state 1 stands for a merge in
  // progress and state 0 for one that is finished. The assertion ends only this helper, so a
  // failed add is reported while the calling test runs on.
  void AddMerge(int64_t projectId, int32_t kind, int32_t state, QVFileTime secondTime) {
    CCoreDBMergeRecord merge;
    CCoreDBFileManager::InitMergeRecord(&merge);
    merge.mergeKind = kind;
    merge.state = state;
    merge.startTime = secondTime;
    merge.secondTime = secondTime;
    ASSERT_TRUE(Files().AddMergeRecord(&merge, projectId));
  }

  int64_t m_alpha = kNoneId;
  int64_t m_beta = kNoneId;
  int64_t m_old = kNoneId;
  int64_t m_readme = kNoneId;
  int64_t m_a = kNoneId;
};

TEST_F(ProjectOperationTest, PathsJoinTheNamesFromTheRoot) {
  EXPECT_EQ(Files().GetProjectPath(m_alpha), CCoreString("Alpha"));
  // One path is asked of the database object and the others of the file manager, so both ways in
  // have to give the same form.
  EXPECT_EQ(m_database.GetProjectPath(m_beta), CCoreString("Alpha/Beta"));
  EXPECT_EQ(Files().GetFilePath(m_beta, m_readme), CCoreString("Alpha/Beta/readme.txt"));
  EXPECT_EQ(Files().GetProjectPath(kNoneId), CCoreString());
}

TEST_F(ProjectOperationTest, RecountGivesEverySubtreeItsProjectsAndLiveFiles) {
  ASSERT_TRUE(Files().CheckOutFile(m_beta, m_readme, kCheckInTestUser, nullptr));
  // Read after the check-out and before the wrong counters go in, since the recount has to leave
  // this time as it was.
  const QVFileTime latest = Counters(m_alpha).latestChangeTime;
  for (const int64_t id : {m_alpha, m_beta}) {
    // Starting from the stored counters keeps latestChangeTime right, so the four numbers set
    // below are the ones that differ from the truth.
    CCoreDBAccumulationRecord wrong = Counters(id);
    wrong.projectCount = 17;
    wrong.fileCount = 23;
    wrong.checkedOutCount = 5;
    wrong.mergeCounter = 9;
    ASSERT_TRUE(Files().WriteProjectCounters(id, wrong));
  }
  AddMerge(m_beta, 0, 1, kCheckInTestNow);

  ASSERT_TRUE(Files().RecountAllProjects());

  // Alpha's numbers cover its subtree. The 2 files are its own a.txt and Beta's readme.txt, and
  // the check-out and the merge both lie in Beta. The project itself is not in projectCount, which
  // is why Beta has 0.
  const CCoreDBAccumulationRecord alpha = Counters(m_alpha);
  EXPECT_EQ(alpha.projectCount, 1) << "Old is marked deleted";
  EXPECT_EQ(alpha.fileCount, 2) << "a.txt and readme.txt";
  EXPECT_EQ(alpha.checkedOutCount, 1);
  EXPECT_EQ(alpha.mergeCounter, 1) << "Beta's merge is in progress";
  EXPECT_EQ(alpha.latestChangeTime, latest);
  const CCoreDBAccumulationRecord beta = Counters(m_beta);
  EXPECT_EQ(beta.projectCount, 0);
  EXPECT_EQ(beta.fileCount, 1);
  EXPECT_EQ(beta.checkedOutCount, 1);
  // A merge in progress is counted in the project above and not in the one being merged: Beta has
  // the merge and stays at 0, while Alpha shows 1.
  EXPECT_EQ(beta.mergeCounter, 0);
  EXPECT_EQ(Files().GetSubprojectCount(m_alpha), 1);
  EXPECT_EQ(Files().GetCheckedOutCount(m_beta), 1);
}

TEST_F(ProjectOperationTest, TreeFileCountLeavesOutDeletedFilesAndExcludedTrees) {
  struct Case {
    const char* name;
    int64_t projectId;
    std::set<int64_t> excluded;
    int32_t count;
  };
  // The whole tree gives a.txt and readme.txt, 1 + 1 = 2; excluding Beta takes readme.txt away and
  // leaves 1. An exclusion also holds for the project the count starts from, and so does its
  // deleted flag: starting at Old gives 0 although old.txt is not marked.
  const Case cases[] = {
      {"whole tree", m_alpha, {}, 2},
      {"Beta excluded", m_alpha, {m_beta}, 1},
      {"the root excluded", m_alpha, {m_alpha}, 0},
      {"a subproject", m_beta, {}, 1},
      {"a deleted project", m_old, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_database.CountProjectTreeFiles(c.projectId, c.excluded), c.count);
  }
}

TEST_F(ProjectOperationTest, MergeInProgressFollowsTheLatestMerge) {
  EXPECT_FALSE(m_database.IsMergeInProgress(m_beta));
  AddMerge(m_beta, 0, 1, kCheckInTestNow);
  EXPECT_TRUE(m_database.IsMergeInProgress(m_beta));
  // This merge has the same time as the one before it, so the time cannot tell them apart. The one
  // added last decides, and the older record with state 1 no longer matters.
  AddMerge(m_beta, 0, 0, kCheckInTestNow);
  EXPECT_FALSE(m_database.IsMergeInProgress(m_beta));
}

TEST_F(ProjectOperationTest, BranchStatesOfWorkspacesAndBranches) {
  CCoreDBProjectRecord workspace;
  // The type alone does not make a workspace branch: the first check fails until the relation
  // below is added.
  workspace.projectType = 3;
  const int64_t work = NewProject(kNoneId, "Mine", workspace);
  EXPECT_FALSE(m_database.IsWorkspaceBranch(work)) << "no branch relation";
  CCoreDBBranchRecord side;
  // Side 1 puts the relation on the branch, with otherProjectId naming the project it was made
  // from. The hide-set test uses side 0 for the opposite direction.
  side.side = 1;
  side.otherProjectId = m_alpha;
  side.branchKind = 3;
  side.creationTime = kCheckInTestNow;
  side.startTime = kCheckInTestNow;
  ASSERT_TRUE(Files().AddBranchRecord(&side, work));
  EXPECT_TRUE(m_database.IsWorkspaceBranch(work));
  EXPECT_FALSE(m_database.IsWorkspaceBranch(m_alpha));

  // Unchanged since the branch was made: nothing to merge.
  EXPECT_FALSE(m_database.QueryProjectBranchState(work));
  // The change lies 10 ticks after the start of the branch, which makes it something to merge. The
  // merge below is dated 20 ticks after the start, later than the change, and so turns the answer
  // back to false.
  ASSERT_TRUE(Files().RaiseLatestChangeTime(work, kCheckInTestNow + 10, false));
  EXPECT_TRUE(m_database.QueryProjectBranchState(work));
  AddMerge(work, 0, 0, kCheckInTestNow + 20);
  EXPECT_FALSE(m_database.QueryProjectBranchState(work)) << "merged since the change";
  EXPECT_FALSE(m_database.QueryProjectBranchState(m_beta)) << "no branch";
  EXPECT_EQ(Files().GetBranchRecordStartTime(work), kCheckInTestNow);
}

TEST_F(ProjectOperationTest, HideSetTakesBranchesButOthersWorkspaces) {
  struct Branch {
    const char* name;
    int32_t kind;
    int64_t owner;
    bool hidden;
  };
  const Branch branches[] = {
      {"maintenance", 1, kCheckInTestUser, true},
      {"own workspace", 3, kCheckInTestUser, true},
      {"someone else's workspace", 3, kCheckInTestUser + 1, false},
  };
  std::vector<int64_t> ids;
  for (const Branch& b : branches) {
    CCoreDBProjectRecord record;
    record.projectType = b.kind;
    CCoreDBProjectRecord added = record;
    added.creationTime = kCheckInTestNow;
    // The branches are root projects, outside the tree under Alpha. The walk can reach them only
    // through the relations added to Beta, and the owner given here decides whether a workspace is
    // hidden.
    const int64_t id = Files().CreateProject(kNoneId, &added, b.name, "", b.owner);
    ASSERT_NE(id, kNoneId);
    CCoreDBBranchRecord base;
    base.side = 0;
    base.otherProjectId = id;
    base.branchKind = b.kind;
    ASSERT_TRUE(Files().AddBranchRecord(&base, m_beta));
    ids.push_back(id);
  }
  std::set<int64_t> hidden;
  bool anyBranch = false;
  EXPECT_TRUE(Files().CollectHideSet(m_alpha, hidden, &anyBranch, kCheckInTestUser));
  EXPECT_TRUE(anyBranch);
  // The project the walk starts from belongs to the set as well.
  EXPECT_TRUE(hidden.contains(m_alpha));
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(branches[i].name);
    EXPECT_EQ(hidden.contains(ids[i]), branches[i].hidden);
  }
  std::set<int64_t> facade;
  EXPECT_TRUE(m_database.CollectHideSet(m_alpha, facade, &anyBranch));
  // ids[1] is the user's own workspace, which the first call did hide. Without a user to compare
  // with, its owner does not match and it stays out.
  EXPECT_FALSE(facade.contains(ids[1])) << "the facade asks for no user";
}

TEST_F(ProjectOperationTest, TreeWalksFinishAddsAndUndoCheckOuts) {
  ASSERT_TRUE(Files().CheckOutFile(m_beta, m_readme, kCheckInTestUser, nullptr));
  ASSERT_TRUE(Files().CheckOutFile(m_alpha, m_a, kCheckInTestUser, nullptr));
  // One call from Alpha has to undo the check-out in Beta too. The second call finds nothing left
  // and reports that as false, so the result tells whether there was work to do.
  EXPECT_TRUE(m_database.UndoAllCheckOuts(m_alpha));
  EXPECT_EQ(File(m_readme).checkedOutFlag, 0);
  EXPECT_EQ(File(m_a).checkedOutFlag, 0);
  EXPECT_EQ(Counters(m_alpha).checkedOutCount, 0);
  EXPECT_FALSE(m_database.UndoAllCheckOuts(m_alpha)) << "nothing checked out";

  const QVFileTime later = kCheckInTestNow + kFileTimeTicksPerDay;
  // The clock moves on a day so that the new stamps differ from those the tree got in SetUp.
  m_clock.SetSystemFileTime(later);
  EXPECT_TRUE(m_database.FinishProjectTreeAdd(m_alpha));
  EXPECT_EQ(Project(m_alpha).creationTime, later);
  EXPECT_EQ(Project(m_beta).modificationTime, later);
  // The stamp also reaches Old, which is marked deleted and which the file count leaves out.
  EXPECT_EQ(Project(m_old).creationTime, later);
  EXPECT_EQ(File(m_readme).creationTime, later);
  EXPECT_EQ(File(m_a).creationTime, later);
}

TEST_F(ProjectOperationTest, EditFileDescriptionReplacesTheText) {
  EXPECT_TRUE(m_database.EditFileDescription(m_readme, "what it says"));
  // The file record is read again after the edit, so the check follows the text id the record
  // holds now.
  EXPECT_EQ(Files().GetText(File(m_readme).descriptionTextId), CCoreString("what it says"));
  EXPECT_FALSE(m_database.EditFileDescription(kNoneId, "x"));
}

TEST_F(ProjectOperationTest, RemovedVersionsAreNotCountedForTheNextNumber) {
  const int64_t v1 = CheckIn(m_beta, m_readme, MakeBytes(1, 10));
  const int64_t v2 = CheckIn(m_beta, m_readme, MakeBytes(2, 10));
  ASSERT_NE(v2, kNoneId);
  // A version is addressed by its data file number together with its id, so the number is taken
  // from the project before the removals.
  const int32_t number = Project(m_beta).versionDataFileNumber;
  const uint64_t secondTotal = m_database.GetSecondSizeTotal();
  EXPECT_TRUE(Files().RemoveFileVersionAndTouchFile(number, v1, m_readme));
  EXPECT_FALSE(Files().RemoveFileVersion(number, v1)) << "removed once";
  // Compared after both removals: the total falls by the 10 bytes of v1 once, and the refused
  // second call takes nothing more.
  EXPECT_EQ(m_database.GetSecondSizeTotal(), secondTotal - 10);
  Bytes read;
  EXPECT_FALSE(ReadContents(v1, number, &read));
  const int64_t v3 = CheckIn(m_beta, m_readme, MakeBytes(3, 10));
  // One of two versions is left after the removal, and the next number is that count plus one, 1 +
  // 1 = 2.
  EXPECT_EQ(Version(v3).versionNumber, 2) << "numbers can repeat";
}

TEST_F(ProjectOperationTest, CopiedVersionsKeepAuthorCommentAndTime) {
  const Bytes first = MakeBytes(40, 33);
  const Bytes second = MakeBytes(41, 44);
  ASSERT_NE(CheckIn(m_beta, m_readme, first, "one"), kNoneId);
  m_clock.SetSystemFileTime(kCheckInTestNow + kFileTimeTicksPerSecond);
  ASSERT_NE(CheckIn(m_beta, m_readme, second, "two"), kNoneId);
  const int64_t target = NewFile(m_alpha, "copy.txt");
  const int32_t source = Project(m_beta).versionDataFileNumber;

  // With the clock a day ahead, a copy stamped with the current time would stand out from one that
  // kept its version time.
  m_clock.SetSystemFileTime(kCheckInTestNow + kFileTimeTicksPerDay);
  // The last two arguments bound the version times, upper end included: the first version lies
  // exactly on kCheckInTestNow and is copied, the second is one second later and is not.
  EXPECT_TRUE(Files().CopyFileVersions(m_readme, target, source, m_alpha, 0, kCheckInTestNow));
  CCoreList ids;
  ASSERT_TRUE(Files().ListFileVersionIds(target, ids));
  ASSERT_EQ(Values(ids).size(), 1U) << "only the version inside the window";
  EXPECT_TRUE(Files().CopyFileVersions(m_readme, target, source, m_alpha, 0, kCheckInTestNow + kFileTimeTicksPerDay));
  EXPECT_TRUE(Files().CopyFileVersions(m_readme, target, source, m_alpha, 0, kCheckInTestNow + kFileTimeTicksPerDay));
  // The same list is filled again and has to be replaced. Adding to it would give 1 + 2 = 3 ids.
  ASSERT_TRUE(Files().ListFileVersionIds(target, ids));
  const std::vector<int64_t> copies = Values(ids);
  ASSERT_EQ(copies.size(), 2U) << "the second call copies nothing";

  const CCoreDBFileVersionRecord copy = Version(copies[1]);
  EXPECT_EQ(copy.versionNumber, 2);
  EXPECT_EQ(copy.versionTime, kCheckInTestNow + kFileTimeTicksPerSecond);
  EXPECT_EQ(copy.userId, kCheckInTestUser);
  EXPECT_EQ(Files().GetText(copy.commentTextId), CCoreString("two"));
  Bytes read;
  // Read through Alpha, the target's project, which shows that the contents can be reached from
  // there and not just from Beta.
  ASSERT_TRUE(ReadProjectContents(m_alpha, copies[1], &read));
  EXPECT_EQ(read, second);
}

TEST_F(ProjectOperationTest, CountChangeSetEntriesSumsTheFourLists) {
  // The difference is compared, so entries the database already holds do not matter. The category
  // and the change set add one each.
  const int32_t before = Files().CountChangeSetEntries();
  CCoreDBChangeSetCategoryRecord category;
  ASSERT_TRUE(Files().GetChangeSetStore()->AddCategory(&category, "Cat", ""));
  int64_t changeSet = kNoneId;
  ASSERT_TRUE(Files().GetChangeSetStore()->AddChangeSet(category.id, "Set", "", kCheckInTestNow, 1, &changeSet));
  EXPECT_EQ(Files().CountChangeSetEntries(), before + 2);
}

}  // namespace
