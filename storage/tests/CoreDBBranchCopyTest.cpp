/*
 * Copies a branch as it stood at a chosen time and compares the copy with the source branch and
 * its base. A shared history is built first, with the clock moved between changes, so the copy
 * time decides how many of them the copy must hold. Some tests add one more kind of change, such
 * as a deletion, a move or a relation to a base file, and look for it in the copy under the copy's
 * own ids. The others make copying fail, through a wrong source, a broken version or a failing
 * write, and check that no part of a copy remains.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "BranchTestSupport.h"
#include "IntegrityTestSupport.h"
#include "storage/CoreCopyBranchParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "support/FileFaultInjection.h"

namespace {

// Base: x.txt (x1), y.txt (y1), S/s.txt (s1); Br, a maintenance branch of
// Base, then, one second apart: x.txt gets x2 (m_afterCheckIn), new.txt
// is added with n1 (m_afterAdd), y.txt becomes yy.txt, a label is set,
// S/s.txt is deleted, NewSub/n.txt is made with m1 (m_afterAll).
class BranchCopyTest : public BranchTest {
 protected:
  // Runs the history in a fixed order, as the expected contents in the tests depend on which
  // change comes before which recorded time. The ids and times it keeps are set anew on each call,
  // so the fault loop can repeat it on a new database.
  void BuildBranch() {
    m_base = NewProject(kNoneId, "Base");
    m_baseSub = NewProject(m_base, "S");
    NewFileWith(m_base, "x.txt", {"x1"});
    NewFileWith(m_base, "y.txt", {"y1"});
    NewFileWith(m_baseSub, "s.txt", {"s1"});
    CCoreCreateBranchParameters parameters = Branch(m_base, 1, "Br");
    parameters.branchTime = Tick();
    // Ticks once more, so that the time the branch starts from and the time it is made are
    // different and a mix-up between them would show.
    Tick();
    ASSERT_TRUE(m_database.CreateBranch(&parameters));
    m_branch = parameters.newProjectId;
    // Only S exists under the branch at this point; NewSub comes later. The branch's files have
    // ids of their own, apart from the base's, and so are looked up by name inside the branch.
    m_branchSub = SubprojectIds(m_branch)[0];
    m_x = Files().FindFileByName(m_branch, "x.txt");
    m_y = Files().FindFileByName(m_branch, "y.txt");
    m_s = Files().FindFileByName(m_branchSub, "s.txt");
    CheckIn(m_branch, m_x, "x2");
    m_afterCheckIn = Tick();
    m_new = NewFileWith(m_branch, "new.txt", {"n1"});
    m_afterAdd = Tick();
    // No time is recorded between this rename and the end, so a copy at m_afterAdd has none of
    // these last changes and one at m_afterAll has all of them.
    RenameFile(m_branch, m_y, "yy.txt");
    Label(m_branch, "Mid");
    MarkFileDeleted(m_s);
    // Read back from the record, so a copy can be checked for the original deletion time rather
    // than the time of copying.
    m_deletionTime = File(m_s).deletionTime;
    const int64_t newSub = NewProject(m_branch, "NewSub");
    NewFileWith(newSub, "n.txt", {"m1"});
    m_afterAll = Tick();
  }

  CCoreCopyBranchParameters CopyOf(int64_t sourceId, QVFileTime copyTime) {
    CCoreCopyBranchParameters parameters;
    parameters.sourceProjectId = sourceId;
    parameters.name = "Copy";
    parameters.description = "a copy";
    parameters.labelName = "Copied";
    // A different user from the one who works on the branch, so a test can tell who made the copy
    // from who owns it.
    parameters.userId = kBranchOtherUser;
    parameters.copyTime = copyTime;
    return parameters;
  }

  // The copy's file's contents, version by version.
  std::vector<std::string> ContentsOf(int64_t projectId, const char* name) {
    std::vector<std::string> texts;
    const int64_t file = Files().FindFileByName(projectId, name);
    // A name that is not found gives an empty list instead of a failure, which is how a case
    // states that a file must not be in the copy.
    for (const int64_t version : file == kNoneId ? std::vector<int64_t>() : VersionIds(file)) {
      texts.push_back(Contents(projectId, version));
    }
    return texts;
  }

  int64_t m_base = kNoneId;
  int64_t m_baseSub = kNoneId;
  int64_t m_branch = kNoneId;
  int64_t m_branchSub = kNoneId;
  int64_t m_x = kNoneId;
  int64_t m_y = kNoneId;
  int64_t m_s = kNoneId;
  int64_t m_new = kNoneId;
  QVFileTime m_afterCheckIn = 0;
  QVFileTime m_afterAdd = 0;
  QVFileTime m_afterAll = 0;
  QVFileTime m_deletionTime = 0;
};

TEST_F(BranchCopyTest, ACopyHoldsWhatTheSourceBranchHeldAtTheCopyTime) {
  // A fatal assertion inside BuildBranch returns only from BuildBranch; the wrapper stops the test
  // too, before it uses ids that were never set.
  ASSERT_NO_FATAL_FAILURE(BuildBranch());
  CCoreDBBranchRecord sourceBranch;
  int64_t sourceBranchId = kNoneId;
  ASSERT_TRUE(Files().FindBranchSideRecord(m_branch, &sourceBranch, &sourceBranchId));

  struct Case {
    const char* what;
    QVFileTime copyTime;
    std::vector<std::string> x;
    std::vector<std::string> added;
    const char* yName;
    bool sDeleted;
    bool newSub;
    // The label Mid makes the difference: 1 without it, 2 once the copy time lies after it.
    size_t labels;
  };
  // Each row takes in more of the history. At the creation time x.txt has x1 alone; after the
  // check-in it has x1 and x2, while new.txt is still absent and y.txt keeps its old name.
  const std::vector<Case> cases = {
      {"at the branch's creation", sourceBranch.creationTime, {"x1"}, {}, "y.txt", false, false, 1},
      {"after the check-in", m_afterCheckIn, {"x1", "x2"}, {}, "y.txt", false, false, 1},
      {"after the added file", m_afterAdd, {"x1", "x2"}, {"n1"}, "y.txt", false, false, 1},
      {"after everything", m_afterAll, {"x1", "x2"}, {"n1"}, "yy.txt", true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCoreCopyBranchParameters parameters = CopyOf(m_branch, c.copyTime);
    // All the copies stay in the same database, so each is named after its case.
    parameters.name = c.what;
    // Taken after the copy time was chosen, so the moment of copying can be told from the moment
    // copied. The first must appear in furtherTime, while creationTime is carried over from the
    // source branch.
    const QVFileTime now = Tick();
    ASSERT_TRUE(m_database.CopyBranch(&parameters));
    const int64_t copy = parameters.newProjectId;
    ASSERT_NE(copy, kNoneId);
    EXPECT_EQ(Files().GetProjectText(copy), CCoreString(c.what));
    EXPECT_EQ(Text(Project(copy).descriptionTextId), "a copy");
    EXPECT_EQ(m_database.m_branched.back().second, SubprojectIds(copy)[0]);
    // Two ids in every case, also in the last one, where the copy ends up with three projects:
    // itself, S and NewSub.
    EXPECT_EQ(parameters.GetSelectedIds().size(), 2u);
    const CCoreDBProjectRecord top = Project(copy);
    EXPECT_EQ(top.hiddenFlag, 1);
    EXPECT_EQ(top.furtherTime, now);
    EXPECT_EQ(top.creationTime, sourceBranch.creationTime);
    EXPECT_EQ(top.branchedByUserId, kBranchOtherUser);
    EXPECT_EQ(top.ownerUserId, sourceBranch.userId);
    // The copy hangs on the base beside the source branch, not beneath it.
    EXPECT_EQ(Files().GetBranchBaseProjectId(copy), m_base);
    CCoreDBBranchRecord copyBranch;
    int64_t copyBranchId = kNoneId;
    ASSERT_TRUE(Files().FindBranchSideRecord(copy, &copyBranch, &copyBranchId));
    EXPECT_EQ(copyBranch.startTime, sourceBranch.startTime);
    EXPECT_EQ(copyBranch.branchTime, sourceBranch.branchTime);
    EXPECT_EQ(copyBranch.creationTime, sourceBranch.creationTime);
    EXPECT_EQ(LabelRecord(copyBranch.startLabelId).labelTime, sourceBranch.startTime);

    EXPECT_EQ(ContentsOf(copy, "x.txt"), c.x);
    EXPECT_EQ(ContentsOf(copy, "new.txt"), c.added);
    EXPECT_NE(Files().FindFileByName(copy, c.yName), kNoneId);
    EXPECT_EQ(LabelIds(copy).size(), c.labels);
    const int64_t sub = Files().FindSubprojectByName(copy, "S");
    ASSERT_NE(sub, kNoneId);
    CCoreDBFileRecord s;
    // The file list still holds s.txt after its deletion, so the record is fetched from there and
    // its flag is compared in both kinds of case.
    ASSERT_EQ(FileIds(sub).size(), 1u);
    ASSERT_TRUE(Files().GetFile(FileIds(sub)[0], &s));
    EXPECT_EQ(s.deletedFlag, c.sDeleted ? 1 : 0);
    if (c.sDeleted) {
      EXPECT_EQ(s.deletionTime, m_deletionTime);
    }
    const int64_t newSub = Files().FindSubprojectByName(copy, "NewSub");
    EXPECT_EQ(newSub != kNoneId, c.newSub);
    if (newSub != kNoneId) {
      EXPECT_EQ(ContentsOf(newSub, "n.txt"), std::vector<std::string>{"m1"});
    }
    // The source branch and its base are as they were.
    EXPECT_EQ(ContentsOf(m_branch, "x.txt"), (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(ContentsOf(m_base, "x.txt"), std::vector<std::string>{"x1"});
  }
}

TEST_F(BranchCopyTest, ASubprojectDeletedInTheWindowIsMarkedDeletedInTheCopy) {
  ASSERT_NO_FATAL_FAILURE(BuildBranch());
  // The deletion is written straight into the record, at a time after the branch was made and
  // before the copy time.
  CCoreDBProjectRecord sub = Project(m_branchSub);
  sub.deletedFlag = 1;
  sub.deletionTime = Tick();
  sub.deletedByUserId = kBranchTestUser;
  ASSERT_TRUE(Files().WriteProjectRecord(m_branchSub, sub));
  CCoreCopyBranchParameters parameters = CopyOf(m_branch, Tick());
  ASSERT_TRUE(m_database.CopyBranch(&parameters));
  const int64_t copy = parameters.newProjectId;
  const int64_t copiedSub = Files().FindSubprojectByName(copy, "S");
  ASSERT_NE(copiedSub, kNoneId);
  EXPECT_EQ(Project(copiedSub).deletedFlag, 1);
  EXPECT_EQ(Project(copiedSub).deletionTime, sub.deletionTime);
  // The user who deleted the subproject, not the one who copies the branch.
  EXPECT_EQ(Project(copiedSub).deletedByUserId, kBranchTestUser);
  EXPECT_EQ(Counters(copy).projectCount, 1);  // NewSub only
}

TEST_F(BranchCopyTest, AMoveInsideTheWindowBetweenCopiedFilesIsAMovePairInTheCopy) {
  ASSERT_NO_FATAL_FAILURE(BuildBranch());
  const int64_t moving = NewFileWith(m_branch, "m.txt", {"m1", "m2"});
  Label(m_branch, "shows m");
  // Starts as true so that the assertion after the move proves the call cleared it; only a move
  // that keeps its history leaves the pair this test looks for.
  bool withoutHistory = true;
  ASSERT_TRUE(m_database.MoveFile(moving, m_branchSub, kBranchTestUser, &withoutHistory));
  ASSERT_FALSE(withoutHistory);
  CCoreCopyBranchParameters parameters = CopyOf(m_branch, Tick());
  ASSERT_TRUE(m_database.CopyBranch(&parameters));
  const int64_t copy = parameters.newProjectId;
  const int64_t copiedSub = Files().FindSubprojectByName(copy, "S");
  const int64_t arrived = Files().FindFileByName(copiedSub, "m.txt");
  ASSERT_NE(arrived, kNoneId);
  EXPECT_EQ(ContentsOf(copiedSub, "m.txt"), (std::vector<std::string>{"m1", "m2"}));
  // The entry left behind is marked deleted, so it is searched for by its text in the copy's whole
  // file list.
  int64_t left = kNoneId;
  for (const int64_t file : FileIds(copy)) {
    left = Text(File(file).nameTextId) == "m.txt" ? file : left;
  }
  ASSERT_NE(left, kNoneId);
  EXPECT_EQ(File(left).deletedFlag, 1);
  const std::vector<int64_t> moves = MoveIds(arrived);
  ASSERT_EQ(moves.size(), 1u);
  CCoreDBMoveRecord pair;
  ASSERT_TRUE(Files().ReadMoveRecord(moves[0], &pair));
  // The arrived file must point at the left one inside the copy. A pair still naming the source
  // branch's file would tie the two branches together.
  EXPECT_EQ(pair.otherEntityId, left);
  EXPECT_EQ(pair.side, 1);
  EXPECT_EQ(MoveIds(left).size(), 1u);
}

TEST_F(BranchCopyTest, AnUnbasedRelationOfTheWindowIsRecordedForTheCopy) {
  ASSERT_NO_FATAL_FAILURE(BuildBranch());
  const int64_t baseX = Files().FindFileByName(m_base, "x.txt");
  const int64_t unrelated = NewFileWith(m_branch, "u.txt", {"u1"});
  Tick();
  ASSERT_TRUE(Files().RecordUnbasedRelation(unrelated, baseX, 2));
  // A second relation between the same two files is refused, with the same last argument or with
  // another, so one pair of records stands for them.
  EXPECT_FALSE(Files().RecordUnbasedRelation(unrelated, baseX, 2));
  EXPECT_FALSE(Files().RecordUnbasedRelation(unrelated, baseX, 3));
  CCoreDBUnbasedRecord record;
  ASSERT_TRUE(Files().GetUnbasedData(unrelated, m_base, &record));
  EXPECT_EQ(record.partnerEntityId, baseX);
  EXPECT_EQ(record.openFlag, 1);
  CCoreDBUnbasedRecord partner;
  // The relation is kept as two records, one under each file, and each names the other's id. They
  // have to be found from both ends.
  ASSERT_TRUE(Files().GetUnbasedData(baseX, m_branch, &partner));
  EXPECT_EQ(partner.partnerEntityId, unrelated);
  EXPECT_EQ(partner.partnerRecordId, record.id);
  EXPECT_EQ(record.partnerRecordId, partner.id);

  CCoreCopyBranchParameters parameters = CopyOf(m_branch, Tick());
  ASSERT_TRUE(m_database.CopyBranch(&parameters));
  const int64_t copied = Files().FindFileByName(parameters.newProjectId, "u.txt");
  ASSERT_NE(copied, kNoneId);
  ASSERT_TRUE(Files().GetUnbasedDataByPartner(copied, baseX, &record));
  EXPECT_EQ(record.partnerBranchRootId, m_base);
  // The same base file now has a relation for the copy as well, looked up by the copy's project
  // and not by the source branch's.
  ASSERT_TRUE(Files().GetUnbasedData(baseX, parameters.newProjectId, &partner));
  EXPECT_EQ(partner.partnerEntityId, copied);
}

TEST_F(BranchCopyTest, AReplayThatFailsRemovesTheCopyForGood) {
  ASSERT_NO_FATAL_FAILURE(BuildBranch());
  const int64_t broken = VersionIds(m_new)[0];
  CCoreDBFileVersionRecord record = Version(broken);
  // Points the only version of new.txt at a contents entry far beyond the few made here and writes
  // the record back in place. The file was added before m_afterAll, so the copy has to deal with
  // it.
  record.contentEntryIndex = 9999;
  ASSERT_TRUE(Files().WriteFileVersionRecordAt(record, Files().GetFileVersionIndex()->GetDataReference(broken)));
  const size_t baseBranches = BranchIds(m_base).size();
  const size_t baseLabels = LabelIds(m_base).size();

  CCoreCopyBranchParameters parameters = CopyOf(m_branch, m_afterAll);
  EXPECT_FALSE(m_database.CopyBranch(&parameters));
  EXPECT_EQ(parameters.newProjectId, kNoneId);
  EXPECT_EQ(Files().FindRootProjectByName("Copy"), kNoneId);
  // Base and Br are the only roots. The counts taken beforehand show that the base keeps no branch
  // record or label from the failed attempt.
  EXPECT_EQ(RootIds().size(), 2u);
  EXPECT_EQ(BranchIds(m_base).size(), baseBranches);
  EXPECT_EQ(LabelIds(m_base).size(), baseLabels);
}

TEST_F(BranchCopyTest, OnlyABranchCanBeCopied) {
  ASSERT_NO_FATAL_FAILURE(BuildBranch());
  // Counted before both refused calls, so that one comparison at the end shows neither left an
  // entry behind.
  const int64_t entries = Files().CountAllEntries();
  CCoreCopyBranchParameters parameters = CopyOf(m_base, m_afterAll);
  EXPECT_FALSE(m_database.CopyBranch(&parameters));
  parameters = CopyOf(m_branch, m_afterAll);
  parameters.labelName = "";
  EXPECT_FALSE(m_database.CopyBranch(&parameters));
  EXPECT_EQ(Files().CountAllEntries(), entries);
  const CCoreCopyBranchParameters defaults;
  EXPECT_EQ(defaults.kind, 0);
  // Exact equality works because the test clock stands still between the construction and this
  // line.
  EXPECT_EQ(defaults.copyTime, Now());
  EXPECT_EQ(defaults.branchTime, Now());
}

// Every write of a branch copy fails once in turn: the source branch and
// its base read back whole, and a failed copy leaves nothing behind.
TEST_F(BranchCopyTest, AFailedWriteLeavesTheSourceAndItsBaseWhole) {
  // Lives outside the lambdas, as it carries the result of the copy step to the check of the same
  // run.
  bool copied = false;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&] {
        // A new database for each run, so a copy finished or broken off in an earlier run cannot
        // affect this one.
        ASSERT_NO_FATAL_FAILURE(NewDatabase());
        ASSERT_NO_FATAL_FAILURE(BuildBranch());
      },
      [&] {
        CCoreCopyBranchParameters parameters = CopyOf(m_branch, m_afterAll);
        copied = m_database.CopyBranch(&parameters);
      },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        // Opens the database again before reading, so that the checks see what reached the files.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        EXPECT_EQ(ContentsOf(m_base, "x.txt"), std::vector<std::string>{"x1"});
        EXPECT_EQ(ContentsOf(m_base, "y.txt"), std::vector<std::string>{"y1"});
        EXPECT_EQ(ContentsOf(m_baseSub, "s.txt"), std::vector<std::string>{"s1"});
        EXPECT_EQ(ContentsOf(m_branch, "x.txt"), (std::vector<std::string>{"x1", "x2"}));
        EXPECT_EQ(ContentsOf(m_branch, "new.txt"), std::vector<std::string>{"n1"});
        EXPECT_EQ(ContentsOf(m_branch, "yy.txt"), std::vector<std::string>{"y1"});
        // x.txt, yy.txt and new.txt. The next line counts S and NewSub, so the failed copy may
        // neither add to the source branch nor take from it.
        EXPECT_EQ(FileIds(m_branch).size(), 3u);
        EXPECT_EQ(SubprojectIds(m_branch).size(), 2u);
        EXPECT_EQ(BranchIds(m_branch).size(), 1u);
        const int64_t copy = Files().FindRootProjectByName("Copy");
        // A fault may be hit and the copy still succeed; then it must be complete, like one
        // without a fault. The base has 2 branch records with the copy, for Br and Copy, and 1
        // without it.
        if (!run.hit || copied) {
          ASSERT_NE(copy, kNoneId);
          EXPECT_EQ(ContentsOf(copy, "x.txt"), (std::vector<std::string>{"x1", "x2"}));
          EXPECT_EQ(BranchIds(m_base).size(), 2u);
        } else {
          EXPECT_EQ(copy, kNoneId);
          EXPECT_EQ(BranchIds(m_base).size(), 1u);
        }
        EXPECT_TRUE(copied || run.hit) << "failed without a fault";
        ExpectStructureCleanAfterAtMostOneRepair(m_database);
      },
      1000);
  EXPECT_TRUE(result.finished);
  // Makes sure the faults struck many different writes of the copy and the loop did not end after
  // the first few.
  EXPECT_GT(result.faultedRuns, 10u);
}

}  // namespace
