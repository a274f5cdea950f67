// Merges: starting one (statuses, the record pair, the kept merge label,
// the counters), completing it, a start that fails half-way, cancelling and
// undoing, the labels they give back, and the correspondence queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "EntityRemovalTestSupport.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBRecordHead.h"
#include "support/FileFaultInjection.h"

namespace {

// This id is passed to StartMerge only. CompleteMerge takes no user, so finding the id on the
// completion label shows that it was carried over from the merge record.
constexpr int64_t kMergingUser = 9191;

// Two trees under roots of their own: A (with A1) in RootA, B (with B1)
// in RootB, a file in each and a label L on A.
class MergeTest : public EntityRemovalTest {
 protected:
  // Each call replaces all the ids held by the fixture, so a test that loops must call NewDatabase
  // first and then use only the new ids. The label starts with flag 1, whatever its kind.
  void BuildTrees(int32_t typeOfA = 0, int32_t labelKind = 0) {
    m_rootA = NewProject(kNoneId, "RootA");
    m_a = NewProject(m_rootA, "A", typeOfA);
    m_a1 = NewProject(m_a, "A1");
    m_rootB = NewProject(kNoneId, "RootB");
    m_b = NewProject(m_rootB, "B");
    m_b1 = NewProject(m_b, "B1");
    m_fileA = NewFileWith(m_a, "a.txt", {"a1"});
    m_fileB = NewFileWith(m_b, "b.txt", {"b1"});
    m_label = Files().CreateLabel(m_a, "L", "", labelKind, 1, Tick(), kBranchTestUser);
    ASSERT_NE(m_label, kNoneId);
    // Moves the clock past the label's time, so that a merge started next begins later than the
    // label it uses.
    Tick();
  }

  // The order is A, A1, B, B1, and the expected vectors below rely on it. The two roots are left
  // out.
  std::vector<int32_t> Statuses() {
    std::vector<int32_t> statuses;
    for (const int64_t id : {m_a, m_a1, m_b, m_b1}) {
      statuses.push_back(Project(id).status);
    }
    return statuses;
  }

  // The raw bytes of the project's only live merge record.
  std::array<uint8_t, CCoreDBMergeRecord::kSize> RawMerge(int64_t projectId, CCoreDBMergeRecord* record) {
    // The bytes start as zeros and the failures are EXPECTs, because the function must return a
    // value. A missing record is therefore reported and gives zeros, and the null checks keep it
    // from being dereferenced.
    std::array<uint8_t, CCoreDBMergeRecord::kSize> bytes{};
    const std::vector<int64_t> ids = MergeIds(projectId);
    EXPECT_EQ(ids.size(), 1U);
    const CCoreDBIndexRecord* entry = ids.empty() ? nullptr : Files().GetMergeIndex()->FindRecord(ids[0]);
    EXPECT_TRUE(entry != nullptr && Files().ReadBytesAt(bytes, entry->dataReference));
    EXPECT_TRUE(!ids.empty() && Files().ReadMergeRecord(ids[0], record));
    return bytes;
  }
  static int64_t IdAt(const std::array<uint8_t, CCoreDBMergeRecord::kSize>& bytes, size_t offset) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) {
      // The ids are stored with the lowest byte first, so the bytes 2, 1 and six zeros give 2 + 1
      // * 256 = 258. Each byte is widened before the shift, since shifting an int by 32 bits or
      // more is undefined.
      value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    }
    return static_cast<int64_t>(value);
  }

  std::vector<int64_t> MergeIds(int64_t projectId) {
    CCoreList ids;
    (void)Files().ListMergeIds(projectId, ids);
    return Values(ids);
  }

  int64_t m_rootA = kNoneId;
  int64_t m_a = kNoneId;
  int64_t m_a1 = kNoneId;
  int64_t m_rootB = kNoneId;
  int64_t m_b = kNoneId;
  int64_t m_b1 = kNoneId;
  int64_t m_fileA = kNoneId;
  int64_t m_fileB = kNoneId;
  int64_t m_label = kNoneId;
};

TEST_F(MergeTest, StartingAMergeWritesThePairAndKeepsTheLabel) {
  ASSERT_NO_FATAL_FAILURE(BuildTrees());
  // Read before the merge starts, so the copy in the merge record is compared with the label's
  // original time.
  const QVFileTime labelTime = LabelRecord(m_label).labelTime;
  const QVFileTime now = Tick();

  ASSERT_TRUE(m_database.StartMerge(m_a, m_b, m_label, 7, kMergingUser));

  EXPECT_EQ(Statuses(), (std::vector<int32_t>{1, 1, 1, 1}));
  CCoreDBMergeRecord first;
  const auto firstBytes = RawMerge(m_a, &first);
  CCoreDBRecordHead head;
  ASSERT_TRUE(DecodeCoreDBRecordHead(firstBytes, &head));
  EXPECT_EQ(head.kind, 7);
  // The last id checked below starts at offset 104 and takes 8 bytes, so it ends exactly at 112.
  EXPECT_EQ(head.size, 112);
  EXPECT_EQ(first.direction, 0);
  EXPECT_EQ(first.state, 1);
  EXPECT_EQ(first.mergeKind, 7);
  EXPECT_EQ(first.userId, kMergingUser);
  EXPECT_EQ(first.startTime, now);
  // While a merge is running its second time equals its start; completing it sets the second time
  // anew.
  EXPECT_EQ(first.secondTime, now);
  EXPECT_EQ(first.labelTime, labelTime);
  // The two records mirror each other. A's record has the label at 80 and B at 88, with 96 empty.
  // B's record has 80 empty, A at 88 and the label at 96. The empty slots are filled on
  // completion.
  EXPECT_EQ(IdAt(firstBytes, 80), m_label);
  EXPECT_EQ(IdAt(firstBytes, 88), m_b);
  EXPECT_EQ(IdAt(firstBytes, 96), kNoneId);
  EXPECT_EQ(IdAt(firstBytes, 72), kNoneId);

  CCoreDBMergeRecord second;
  const auto secondBytes = RawMerge(m_b, &second);
  EXPECT_EQ(second.direction, 1);
  EXPECT_EQ(IdAt(secondBytes, 80), kNoneId);
  EXPECT_EQ(IdAt(secondBytes, 88), m_a);
  EXPECT_EQ(IdAt(secondBytes, 96), m_label);
  EXPECT_EQ(IdAt(secondBytes, 104), kNoneId);

  // Starting the merge turns the label's flag from 1 to 0, which makes it a kept label.
  EXPECT_EQ(LabelRecord(m_label).labelFlag, 0);
  // A running merge is counted on the parent of each merged project, not on the project itself.
  EXPECT_EQ(Counters(m_rootA).mergeCounter, 1);
  EXPECT_EQ(Counters(m_rootB).mergeCounter, 1);
  EXPECT_EQ(Counters(m_a).mergeCounter, 0);
  EXPECT_EQ(Counters(m_b).mergeCounter, 0);
  EXPECT_TRUE(m_database.IsMergeInProgress(m_b));
}

TEST_F(MergeTest, CompletingAMergeLabelsTheSecondProjectAndSettlesTheFeature) {
  struct Case {
    int32_t mergeKind;
    int32_t labelKind;
    int32_t statusOfA;
  };
  // A is built with type 2. Merge kind 1 gives a completion label of kind 2 and returns A's tree
  // to status 0; merge kind 0 gives a label of kind 1 and leaves A's tree at status 2. B's tree
  // returns to 0 in both cases.
  for (const Case& c : {Case{1, 2, 0}, Case{0, 1, 2}}) {
    SCOPED_TRACE(c.mergeKind);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildTrees(2));
    ASSERT_TRUE(m_database.StartMerge(m_a, m_b, m_label, c.mergeKind, kMergingUser));
    const int64_t given = Label(m_b, "Given");
    // The clock moves on after the start, so the end time and the completion label's time cannot
    // be mistaken for the start time.
    const QVFileTime now = Tick();

    ASSERT_TRUE(m_database.CompleteMerge(m_a, m_b, given, "Done", "merged", "what was merged"));

    EXPECT_EQ(Statuses(), (std::vector<int32_t>{c.statusOfA, c.statusOfA, 0, 0}));
    CCoreDBMergeRecord first;
    CCoreDBMergeRecord second;
    RawMerge(m_a, &first);
    RawMerge(m_b, &second);
    EXPECT_EQ(first.state, 0);
    EXPECT_EQ(second.state, 0);
    EXPECT_EQ(second.secondTime, now);
    EXPECT_EQ(second.completionLabelId, given);
    EXPECT_EQ(second.secondLabelId, m_label);
    // Both records point to one completion label, which belongs to B. It fills the slots that were
    // empty at the start: the second label in A's record and the first label in B's.
    EXPECT_EQ(first.secondLabelId, second.firstLabelId);
    EXPECT_EQ(Text(first.descriptionTextId), "what was merged");
    const CCoreDBLabelRecord completion = LabelRecord(second.firstLabelId);
    EXPECT_EQ(completion.labelKind, c.labelKind);
    EXPECT_EQ(completion.labelFlag, 0);
    EXPECT_EQ(completion.labelTime, now);
    EXPECT_EQ(completion.userId, kMergingUser);
    EXPECT_TRUE(Files().LabelBelongsTo(m_b, second.firstLabelId));
    EXPECT_EQ(Counters(m_rootA).mergeCounter, 0);
    EXPECT_EQ(Counters(m_rootB).mergeCounter, 0);
  }
}

TEST_F(MergeTest, AMergeThatCannotStartLeavesNoTreeInAMerge) {
  // Catches a start that sets the statuses before reading the label, and
  // one that keeps them, and its first record, when a later write fails.
  ASSERT_NO_FATAL_FAILURE(BuildTrees());
  // The label id is stale from here on, so the start has to fail while reading the label, before
  // any status is changed.
  ASSERT_TRUE(Files().DeleteLabel(m_label, m_a));
  EXPECT_FALSE(m_database.StartMerge(m_a, m_b, m_label, 0, kMergingUser));
  EXPECT_FALSE(m_database.StartMerge(m_a, m_b, kNoneId, 0, kMergingUser));
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Files().CountMergeRecords(), 0);

  bool started = false;
  // Each run builds a fresh database, starts the merge with one failing write and then checks the
  // result. The outcome is passed through started, which the lambdas share by reference.
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&]() {
        ASSERT_NO_FATAL_FAILURE(NewDatabase());
        ASSERT_NO_FATAL_FAILURE(BuildTrees());
      },
      [&]() { started = m_database.StartMerge(m_a, m_b, m_label, 0, kMergingUser); },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        // Reopening makes the checks read what reached the files rather than what the open
        // database still holds in memory.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        // A start that reports success must have left the whole merge behind; one that reports
        // failure must have left nothing. A state in between fails the test either way.
        if (started) {
          EXPECT_EQ(Statuses(), (std::vector<int32_t>{1, 1, 1, 1}));
          EXPECT_EQ(Files().CountMergeRecords(), 2);
          return;
        }
        EXPECT_EQ(Statuses(), (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(Files().CountMergeRecords(), 0);
        EXPECT_EQ(LabelRecord(m_label).labelFlag, 1);
        EXPECT_EQ(Counters(m_rootA).mergeCounter, 0);
      });
  EXPECT_TRUE(result.finished);
  // Without this a loop that never hit a write of the start would pass. At least three runs must
  // have met a fault.
  EXPECT_GE(result.faultedRuns, 3U);
}

TEST_F(MergeTest, AMergeCannotBeUndoneOnceTheProjectWasBranchedAfterIt) {
  ASSERT_NO_FATAL_FAILURE(BuildTrees());
  ASSERT_TRUE(m_database.StartMerge(m_a, m_b, m_label, 0, kMergingUser));
  EXPECT_FALSE(m_database.CanUndoLastMerge(m_b)) << "in progress";
  ASSERT_TRUE(m_database.CompleteMerge(m_a, m_b, Label(m_b, "Given"), "Done", "", ""));
  EXPECT_TRUE(m_database.CanUndoLastMerge(m_b));
  EXPECT_FALSE(m_database.CanUndoLastMerge(m_a)) << "the first project received nothing";

  // The branches must be later than the completed merge, because only a branch made after it
  // blocks the undo.
  Tick();
  BranchOf(m_rootB, "BranchOfB");
  EXPECT_TRUE(m_database.CanUndoLastMerge(m_b)) << "a branch of the root is not one of B";
  BranchOf(m_b, "BranchOfB2");
  EXPECT_FALSE(m_database.CanUndoLastMerge(m_b));
  // The undo makes the same check itself, so it refuses even when the caller has not asked
  // CanUndoLastMerge first.
  EXPECT_FALSE(m_database.UndoLastMerge(m_b, nullptr));
}

TEST_F(MergeTest, CancellingOnTheFirstProjectRollsBackTheSecond) {
  ASSERT_NO_FATAL_FAILURE(BuildTrees());
  ASSERT_TRUE(m_database.StartMerge(m_a, m_b, m_label, 0, kMergingUser));
  // These three changes come after the start: a new file and a new version in B, and a new file in
  // A. Cancelling must remove the first two and leave the third.
  const int64_t mergedIntoB = NewFileWith(m_b, "merged.txt", {"m1"});
  const int64_t versionOfB = CheckIn(m_b, m_fileB, "b2");
  const int64_t addedToA = NewFileWith(m_a, "later.txt", {"l1"});

  // The cancel is called on A, yet it is B that is rolled back, as B is the project that receives
  // the merge.
  ASSERT_TRUE(m_database.CancelMerge(m_a));

  CCoreDBFileRecord record;
  EXPECT_FALSE(Files().GetFile(mergedIntoB, &record));
  EXPECT_FALSE(EntryLive(Files().GetFileVersionIndex(), versionOfB));
  EXPECT_EQ(VersionIds(m_fileB).size(), 1U);
  EXPECT_TRUE(Files().GetFile(addedToA, &record));
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(Files().CountMergeRecords(), 0);
  EXPECT_EQ(Counters(m_rootA).mergeCounter, 0);
  EXPECT_EQ(Counters(m_rootB).mergeCounter, 0);
  // The first cancel removed both merge records, so there is no running merge left to find.
  EXPECT_FALSE(m_database.CancelMerge(m_a));
}

TEST_F(MergeTest, UndoingTheLastMergeRollsTheProjectBackAndRemovesThePair) {
  ASSERT_NO_FATAL_FAILURE(BuildTrees());
  ASSERT_TRUE(m_database.StartMerge(m_a, m_b, m_label, 0, kMergingUser));
  const int64_t mergedIntoB = NewFileWith(m_b, "merged.txt", {"m1"});
  const int64_t given = Label(m_b, "Given");
  ASSERT_TRUE(m_database.CompleteMerge(m_a, m_b, given, "Done", "", ""));
  CCoreList purged;

  ASSERT_TRUE(m_database.UndoLastMerge(m_b, &purged));

  CCoreDBFileRecord record;
  EXPECT_FALSE(Files().GetFile(mergedIntoB, &record));
  // Two labels are gone: Given, made after the start, and the completion label added by
  // CompleteMerge.
  EXPECT_TRUE(LabelIds(m_b).empty());
  EXPECT_EQ(Files().CountMergeRecords(), 0);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(MergeTest, CancelAndUndoReleaseAnOrdinaryMergeLabelAndKeepABranchLabel) {
  // The label's flag is 1 before the start and 0 during the merge. Kind 0 gets its 1 back, whether
  // the merge is cancelled or undone; kind 3 stays at 0.
  struct Case {
    int32_t labelKind;
    bool undo;
    uint8_t flagAfter;
  };
  for (const Case& c : {Case{0, false, 1}, Case{3, false, 0}, Case{0, true, 1}, Case{3, true, 0}}) {
    SCOPED_TRACE(testing::Message() << "label kind " << c.labelKind << (c.undo ? ", undo" : ", cancel"));
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildTrees(0, c.labelKind));
    ASSERT_TRUE(m_database.StartMerge(m_a, m_b, m_label, 0, kMergingUser));
    if (c.undo) {
      ASSERT_TRUE(m_database.CompleteMerge(m_a, m_b, Label(m_b, "Given"), "Done", "", ""));
      ASSERT_TRUE(m_database.UndoLastMerge(m_b, nullptr));
    } else {
      // This cancels through B, the second project, so a merge can be cancelled from either side.
      ASSERT_TRUE(m_database.CancelMerge(m_b));
    }
    const CCoreDBLabelRecord label = LabelRecord(m_label);
    EXPECT_EQ(label.labelFlag, c.flagAfter);
    EXPECT_EQ(label.labelKind, c.labelKind);
  }
}

TEST_F(MergeTest, TheQueriesPairTheProjectsAndFilesOfTwoTrees) {
  ASSERT_NO_FATAL_FAILURE(BuildTrees());
  // The file must exist before the branch is made, otherwise the branch would hold no copy to pair
  // it with.
  const int64_t subFile = NewFileWith(m_a1, "s.txt", {"s1"});
  const int64_t branch = BranchOf(m_a, "BrA");
  const int64_t branchSub = Files().FindSubprojectByName(branch, "A1");
  const int64_t copied = Files().FindFileByName(branchSub, "s.txt");
  ASSERT_NE(copied, kNoneId);

  // An id from the original tree leads to its counterpart in the branch, and the branch leads to
  // itself. B is unrelated to the branch and gives kNoneId.
  EXPECT_EQ(m_database.ResolveMergeProject(branch, m_a1, kNoneId), branchSub);
  EXPECT_EQ(m_database.ResolveMergeProject(branch, branch, kNoneId), branch);
  EXPECT_EQ(m_database.ResolveMergeProject(branch, m_b, kNoneId), kNoneId);
  int64_t project = kNoneId;
  int64_t file = kNoneId;
  ASSERT_TRUE(m_database.GetMergeFileData(branch, subFile, kNoneId, &project, &file));
  EXPECT_EQ(project, branchSub);
  EXPECT_EQ(file, copied);
  EXPECT_FALSE(m_database.GetMergeFileData(branch, m_fileB, kNoneId, &project, &file));
  // The variable still held the copied file from the call before, so this shows that a failed
  // query resets its output.
  EXPECT_EQ(file, kNoneId);

  CCoreList origins;
  CCoreList own;
  // The two lists run in parallel: entry i of one is the origin of entry i of the other. Projects
  // and files share the lists, and the pair of A and its branch comes first.
  ASSERT_TRUE(m_database.CollectOriginPairs(branch, origins, own, true));
  const std::vector<int64_t> originIds = Values(origins);
  const std::vector<int64_t> ownIds = Values(own);
  ASSERT_EQ(originIds.size(), ownIds.size());
  EXPECT_EQ(originIds.front(), m_a);
  EXPECT_EQ(ownIds.front(), branch);
  EXPECT_NE(std::find(ownIds.begin(), ownIds.end(), copied), ownIds.end());
  EXPECT_NE(std::find(originIds.begin(), originIds.end(), subFile), originIds.end());
  CCoreList noOrigins;
  CCoreList noOwn;
  // B was not made by branching, so it has no origins to collect and the call fails.
  EXPECT_FALSE(m_database.CollectOriginPairs(m_b, noOrigins, noOwn, true));
}

}  // namespace
