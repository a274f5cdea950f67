/*
 * Checks the queries that the file manager answers from branch, merge, counter, text and
 * change-set records, and the database facade that passes such calls on. A test builds a small
 * project tree with helpers such as AddProject and AddBranch, then asks about it through Files().
 * One fixture supplies a chain of branches, another a three-level tree whose counters roll up into
 * the ancestors. Steps inside a test build on each other: later expectations rest on records,
 * counter values or clock settings left by earlier lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "EntityHistoryTestSupport.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "support/FileFaultInjection.h"

namespace {

// File times count in ticks, so offsets are written in milliseconds times this; kTestNow - 20 *
// kMs lies 20 ms before the test's now.
constexpr QVFileTime kMs = kFileTimeTicksPerMs;

using BranchQueryTest = EntityHistoryTest;

// --- branch queries -------------------------------------------------------------------------------

// a is branched to b, b to c; d stands alone.
class BranchRecordChainTest : public BranchQueryTest {
 protected:
  // A fatal failure inside a called helper only leaves that helper, so each such call is wrapped
  // to end SetUp as well. Otherwise the tests would run on a half-built chain.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BranchQueryTest::SetUp());
    m_a = AddProject(kNoneId);
    m_b = AddProject(kNoneId);
    m_c = AddProject(kNoneId);
    m_d = AddProject(kNoneId);
    // The two links differ in both time and start label id, so a query that follows the wrong link
    // returns a visibly wrong value. 801 and 802 are only read back as ids; no label is added for
    // them here.
    ASSERT_NO_FATAL_FAILURE(AddBranch(m_a, m_b, kTestNow - 20 * kMs, 801));
    ASSERT_NO_FATAL_FAILURE(AddBranch(m_b, m_c, kTestNow - 10 * kMs, 802));
  }

  int64_t m_a = kNoneId;
  int64_t m_b = kNoneId;
  int64_t m_c = kNoneId;
  int64_t m_d = kNoneId;
};

// The middle project b is the telling case: it holds a record for each side, so both questions
// must answer yes for it. The two combined queries must agree with "base or branch" in every row,
// including the one for no project at all.
TEST_F(BranchRecordChainTest, SidesTellBasesFromBranches) {
  const struct {
    const char* what;
    int64_t project;
    bool base;
    bool branch;
  } cases[] = {
      {"a", m_a, true, false},   {"b", m_b, true, true}, {"c", m_c, false, true},
      {"d", m_d, false, false}, {"none", kNoneId, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Files().IsBranchBase(c.project), c.base);
    EXPECT_EQ(Files().IsBranch(c.project), c.branch);
    EXPECT_EQ(Files().HasBranchRelation(c.project), c.base || c.branch);
    EXPECT_EQ(Files().HasBranchRecords(c.project), c.base || c.branch);
  }
}

TEST_F(BranchRecordChainTest, BranchSideRecordNamesTheBase) {
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  ASSERT_TRUE(Files().FindBranchSideRecord(m_c, &record, &branchId));
  EXPECT_EQ(record.otherProjectId, m_b);
  // The index holds exactly one live record for c, and the id handed out must be that record's
  // own.
  EXPECT_EQ(LiveIds(Files().GetBranchIndex(), m_c), std::vector<int64_t>{branchId});
  EXPECT_EQ(Files().GetBranchBaseProjectId(m_b), m_a);
  EXPECT_EQ(Files().GetBranchBaseProjectId(m_a), kNoneId);
  // A base-side record alone does not count: a has one, yet the lookup fails. branchId still holds
  // c's record id from the first call, so the last check shows that a failed lookup resets it.
  EXPECT_FALSE(Files().FindBranchSideRecord(m_a, &record, &branchId));
  EXPECT_EQ(branchId, kNoneId);
}

TEST_F(BranchRecordChainTest, LatestBranchTimeIsTheClocksNowWithoutRecords) {
  // b has two records, as branch 20 ms ago and as base 10 ms ago, and the later one wins. The
  // branching of c from b does not touch a, which stays at 20 ms ago.
  EXPECT_EQ(Files().GetLatestBranchTime(m_b), kTestNow - 10 * kMs);
  EXPECT_EQ(Files().GetLatestBranchTime(m_a), kTestNow - 20 * kMs);
  // Moving the clock off kTestNow tells a fresh reading of the clock apart from a time stored
  // during SetUp.
  m_clock.SetSystemFileTime(kTestNow + 3 * kMs);
  EXPECT_EQ(Files().GetLatestBranchTime(m_d), kTestNow + 3 * kMs);
  EXPECT_EQ(Files().GetLatestBranchTime(kNoneId), kTestNow + 3 * kMs);
}

TEST_F(BranchRecordChainTest, CollectBranchProjectsFollowsBranchesOfBranchesInOrder) {
  // The list is switched to 64-bit values before it is filled, because project ids are int64_t and
  // are read back as such.
  CCoreList list;
  list.UseInt64Values();
  ASSERT_TRUE(Files().CollectBranchProjects(m_a, list, false));
  EXPECT_EQ(Values(list), (std::vector<int64_t>{m_b, m_c}));

  CCoreList none;
  // Finding nothing is reported as false, whether the project is the end of the chain, stands
  // alone or is no project.
  EXPECT_FALSE(Files().CollectBranchProjects(m_c, none, true));
  EXPECT_FALSE(Files().CollectBranchProjects(m_d, none, true));
  EXPECT_FALSE(Files().CollectBranchProjects(kNoneId, none, true));
}

// Catches a walk that never ends when damaged records name each other as branches.
TEST_F(BranchRecordChainTest, CollectBranchProjectsListsEachBranchOnce) {
  // This closes the ring a, b, c, a. The walk starting at a must still end, and a itself appears
  // once, last, because it is reached as a branch of c.
  ASSERT_NO_FATAL_FAILURE(AddBranch(m_c, m_a));
  CCoreList list;
  list.UseInt64Values();
  ASSERT_TRUE(Files().CollectBranchProjects(m_a, list, false));
  EXPECT_EQ(Values(list), (std::vector<int64_t>{m_b, m_c, m_a}));
}

TEST_F(BranchRecordChainTest, StartLabelIsTakenFromTheNearestBranchAbove) {
  // Neither child nor grandchild has a branch record, so the answer has to come from walking up
  // the parents to c, whose start label is 802.
  const int64_t child = AddProject(m_c);
  const int64_t grandchild = AddProject(child);
  EXPECT_EQ(Files().GetBranchStartLabelId(grandchild), 802);
  EXPECT_EQ(Files().GetBranchStartLabelId(m_b), 801);
  // Being a base gives no start label: a has only a base-side record.
  EXPECT_EQ(Files().GetBranchStartLabelId(m_a), kNoneId);
  EXPECT_TRUE(Files().IsBranchAtOrAbove(grandchild));
  // Branch links are not parent links. The grandchild's ancestors are child and c, and c is a
  // branch only; the bases a and b are not above it.
  EXPECT_FALSE(Files().IsBranchBaseAtOrAbove(grandchild));
  EXPECT_TRUE(Files().ParentIsInBranch(grandchild));
  // The question is about the parent, not the project itself: c is a branch but sits at the root
  // and so has no parent to ask about.
  EXPECT_FALSE(Files().ParentIsInBranch(m_c));
  EXPECT_FALSE(Files().IsBranchAtOrAbove(m_d));
}

TEST_F(BranchQueryTest, SubtreeRelationsLookBelowTheProjectOnly) {
  const int64_t root = AddProject(kNoneId);
  const int64_t child = AddProject(root);
  const int64_t grandchild = AddProject(child);
  const int64_t elsewhere = AddProject(kNoneId);
  // This gives root a record of its own, which must not count, since the subtree query looks only
  // at what lies below.
  ASSERT_NO_FATAL_FAILURE(AddBranch(elsewhere, root));
  EXPECT_FALSE(Files().SubtreeHasBranchRelation(root));
  ASSERT_NO_FATAL_FAILURE(AddBranch(grandchild, elsewhere));
  EXPECT_TRUE(Files().SubtreeHasBranchRelation(root));
  EXPECT_TRUE(Files().SubtreeHasBranchRelation(child));
  // The same rule at the bottom: grandchild has the record itself but nothing beneath it. The "at
  // or above" query on the next line does include the project itself.
  EXPECT_FALSE(Files().SubtreeHasBranchRelation(grandchild));
  EXPECT_TRUE(Files().IsBranchBaseAtOrAbove(grandchild));
}

TEST_F(BranchQueryTest, BranchesOutsideTheTreeAreFound) {
  const int64_t root = AddProject(kNoneId);
  const int64_t left = AddProject(root);
  const int64_t right = AddProject(root);
  const int64_t outside = AddProject(kNoneId);
  // Both ends of this branch lie under root, so seen from root nothing leaves the tree, while seen
  // from left alone the branch does.
  ASSERT_NO_FATAL_FAILURE(AddBranch(left, right));
  EXPECT_FALSE(Files().HasBranchOutsideTree(root));
  CCoreList list;
  list.UseInt64Values();
  // root has no branch record of its own; with true as the last argument the records of its
  // subprojects are taken in, which is how right is found.
  ASSERT_TRUE(Files().CollectBranchProjects(root, list, true));
  EXPECT_EQ(Values(list), std::vector<int64_t>{right});

  EXPECT_TRUE(Files().HasBranchOutsideTree(left));
  // Now a branch of right leaves the tree of root, although root itself still has no record.
  ASSERT_NO_FATAL_FAILURE(AddBranch(right, outside));
  EXPECT_TRUE(Files().HasBranchOutsideTree(root));
  EXPECT_FALSE(Files().HasBranchOutsideTree(kNoneId));
}

// --- merge queries --------------------------------------------------------------------------------

TEST_F(BranchQueryTest, FindMergeRecordNeedsThePartnerAndTheExactStartTime) {
  const int64_t project = AddProject(kNoneId);
  const int64_t partner = AddProject(kNoneId);
  EXPECT_FALSE(Files().HasMergeRecords(project));
  CCoreDBMergeRecord merge;
  // The initializer must run before the fields are filled in; it sets the user and completion
  // label to "none", which the next two lines check.
  CCoreDBFileManager::InitMergeRecord(&merge);
  EXPECT_EQ(merge.userId, kNoneId);
  EXPECT_EQ(merge.completionLabelId, kNoneId);
  merge.partnerProjectId = partner;
  merge.startTime = kTestNow;
  // Adding also fills in merge.id, which the cases below compare with the id that the lookup
  // returns.
  ASSERT_TRUE(Files().AddMergeRecord(&merge, project));
  EXPECT_TRUE(Files().HasMergeRecords(project));

  // The start time is matched to the tick: one tick either way finds nothing. The last row gives
  // the project itself as partner, so a lookup that ignored the partner would wrongly succeed.
  const struct {
    const char* what;
    int64_t partner;
    QVFileTime start;
    bool found;
  } cases[] = {
      {"exact", partner, kTestNow, true},
      {"one unit later", partner, kTestNow + 1, false},
      {"one unit earlier", partner, kTestNow - 1, false},
      {"another partner", project, kTestNow, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCoreDBMergeRecord found;
    // Starting from 1 instead of kNoneId shows that a failed lookup really resets the id.
    int64_t mergeId = 1;
    EXPECT_EQ(Files().FindMergeRecord(c.partner, project, c.start, &found, &mergeId), c.found);
    EXPECT_EQ(mergeId, c.found ? merge.id : kNoneId);
  }
}

// --- project counters -----------------------------------------------------------------------------

// root <- parent <- child, each with counters.
class ProjectCounterTest : public BranchQueryTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BranchQueryTest::SetUp());
    // Creation times rise from root to child, so the newest time has to travel upwards to be seen
    // in the root's record.
    m_root = AddProject(kNoneId, kTestNow - 30 * kMs);
    m_parent = AddProject(m_root, kTestNow - 20 * kMs);
    m_child = AddProject(m_parent, kTestNow - 10 * kMs);
  }

  // Reads the record anew on each call, so a test sees the stored state. The check is non-fatal
  // because a fatal one cannot be used in a function that returns a value; after a failed read the
  // default record is returned.
  CCoreDBAccumulationRecord Counters(int64_t projectId) {
    CCoreDBAccumulationRecord record;
    EXPECT_TRUE(Files().ReadProjectCounters(projectId, &record));
    return record;
  }

  // Sets one counter of root, parent and child.
  void SetCounters(int32_t CCoreDBAccumulationRecord::*field, int32_t root, int32_t parent, int32_t child) {
    // Reading the record first and writing it back whole keeps the other counters and the parent
    // link as they were.
    for (const auto& [id, value] : {std::pair{m_root, root}, std::pair{m_parent, parent}, std::pair{m_child, child}}) {
      CCoreDBAccumulationRecord record = Counters(id);
      record.*field = value;
      ASSERT_TRUE(Files().WriteProjectCounters(id, record));
    }
  }

  // The values come in the order root, parent, child, the same as the arguments of SetCounters.
  std::vector<int32_t> CounterValues(int32_t CCoreDBAccumulationRecord::*field) {
    return {Counters(m_root).*field, Counters(m_parent).*field, Counters(m_child).*field};
  }

  int64_t m_root = kNoneId;
  int64_t m_parent = kNoneId;
  int64_t m_child = kNoneId;
};

TEST_F(ProjectCounterTest, NewProjectsAreCountedInTheirAncestors) {
  // A project counts everything below it but not itself: root has parent and child, parent has
  // child, and child has none.
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::projectCount), (std::vector<int32_t>{2, 1, 0}));
  const CCoreDBAccumulationRecord child = Counters(m_child);
  EXPECT_EQ(child.parentId, m_parent);
  EXPECT_EQ(child.latestChangeTime, kTestNow - 10 * kMs);
  // The root was created 30 ms ago but bears the child's time of 10 ms ago, since adding a project
  // raises the latest change time of its ancestors.
  EXPECT_EQ(Counters(m_root).latestChangeTime, kTestNow - 10 * kMs);
  EXPECT_EQ(Counters(m_root).parentId, kNoneId);
}

TEST_F(ProjectCounterTest, SubtractingClampsEachRecordOnItsOwn) {
  using Adjust = bool (CCoreDBFileManager::*)(int64_t, int32_t, int32_t);
  // The three adjusting methods share one signature and one rule, so they run through the same
  // numbers by way of member pointers.
  const struct {
    const char* what;
    int32_t CCoreDBAccumulationRecord::*field;
    Adjust adjust;
  } cases[] = {
      {"project count", &CCoreDBAccumulationRecord::projectCount, &CCoreDBFileManager::AdjustProjectCount},
      {"file count", &CCoreDBAccumulationRecord::fileCount, &CCoreDBFileManager::AdjustFileCount},
      {"checked-out count", &CCoreDBAccumulationRecord::checkedOutCount,
       &CCoreDBFileManager::AdjustCheckedOutCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(SetCounters(c.field, 1, 3, 0));
    // Subtracting 2 at child starts with child's own record and goes up: 0 stays 0, parent goes
    // from 3 to 1, and root stops at 0 instead of 1 - 2 = -1. Reaching zero in one record neither
    // stops the walk nor lessens what the next one loses.
    EXPECT_TRUE((Files().*c.adjust)(m_child, 2, kAccumulationSubtract));
    EXPECT_EQ(CounterValues(c.field), (std::vector<int32_t>{0, 1, 0}));
    // Adding 4 at parent touches parent (1 + 4 = 5) and root (0 + 4 = 4) but nothing below, so
    // child stays 0.
    EXPECT_TRUE((Files().*c.adjust)(m_parent, 4, kAccumulationAdd));
    EXPECT_EQ(CounterValues(c.field), (std::vector<int32_t>{4, 5, 0}));
  }
}

TEST_F(ProjectCounterTest, MergeCounterNeverChangesTheProjectsOwn) {
  ASSERT_NO_FATAL_FAILURE(SetCounters(&CCoreDBAccumulationRecord::mergeCounter, 1, 1, 5));
  // Unlike the other counters, this one starts at the parent: 1 + 2 = 3 in parent and root, while
  // the child's own 5 stays. Subtracting 4 afterwards clamps both ancestors at 0.
  EXPECT_TRUE(Files().AdjustMergeCounter(m_child, 2, kAccumulationAdd));
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::mergeCounter), (std::vector<int32_t>{3, 3, 5}));
  EXPECT_TRUE(Files().AdjustMergeCounter(m_child, 4, kAccumulationSubtract));
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::mergeCounter), (std::vector<int32_t>{0, 0, 5}));
}

TEST_F(ProjectCounterTest, ATreeCarriesItsCountsPlusItselfToItsNewParent) {
  // The moved tree is newer than every project here, so its time must show up in the ancestors
  // once its counters are added.
  const int64_t moved = AddProject(kNoneId, kTestNow + 50 * kMs);
  CCoreDBAccumulationRecord record = Counters(moved);
  record.projectCount = 2;
  record.fileCount = 5;
  record.checkedOutCount = 1;
  record.mergeCounter = 3;
  ASSERT_TRUE(Files().WriteProjectCounters(moved, record));
  // Setting the parent changes only the link. The counts are carried over by the separate call
  // below; if both did it, the sums would come out twice.
  ASSERT_TRUE(Files().SetCountersParent(moved, m_parent));
  EXPECT_EQ(Counters(moved).parentId, m_parent);

  ASSERT_TRUE(Files().AddCountersTo(moved, m_parent));
  // The tree brings its 2 projects plus itself: parent goes from 1 to 1 + 3 = 4, and root from 2
  // to 5. The child is no ancestor of the moved tree and stays at 0.
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::projectCount), (std::vector<int32_t>{5, 4, 0}));
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::fileCount), (std::vector<int32_t>{5, 5, 0}));
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::checkedOutCount), (std::vector<int32_t>{1, 1, 0}));
  // Catches the target's own merge counter missing the merges below the tree that joined it.
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::mergeCounter), (std::vector<int32_t>{3, 3, 0}));
  EXPECT_EQ(Counters(m_root).latestChangeTime, kTestNow + 50 * kMs);

  ASSERT_TRUE(Files().SubtractCountersFrom(moved, m_parent));
  // Subtracting takes the same 3 projects off again, so the counts return to their first values of
  // 2 and 1.
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::projectCount), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::fileCount), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(CounterValues(&CCoreDBAccumulationRecord::mergeCounter), (std::vector<int32_t>{0, 0, 0}));
  // The latest change time is not taken back when the tree leaves; a record does not keep which
  // project its time came from.
  EXPECT_EQ(Counters(m_root).latestChangeTime, kTestNow + 50 * kMs);

  // Catches true reported for a move whose target has no counters to change.
  EXPECT_FALSE(Files().AddCountersTo(moved, 98765));
  // Neither side may be an id without counters: the line above lacks the target, this one the
  // source.
  EXPECT_FALSE(Files().AddCountersTo(98765, m_parent));
}

TEST_F(ProjectCounterTest, LatestChangeTimes) {
  // A time older than the stored one, 40 ms ago against 10 ms ago, changes nothing and is reported
  // as false.
  EXPECT_FALSE(Files().RaiseLatestChangeTime(m_child, kTestNow - 40 * kMs, false));
  EXPECT_TRUE(Files().RaiseLatestChangeTime(m_child, kTestNow + kMs, true));
  EXPECT_EQ(Files().GetLatestChangeTime(m_root), kTestNow + kMs);

  const int64_t sibling = AddProject(m_root, kTestNow - 5 * kMs);
  // Unlike raising, setting may move the time backwards. It reaches the project and what lies
  // below it; the root above and the sibling beside it keep their times.
  ASSERT_TRUE(Files().SetLatestChangeTimeTree(m_parent, kTestNow - 60 * kMs));
  EXPECT_EQ(Files().GetLatestChangeTime(m_parent), kTestNow - 60 * kMs);
  EXPECT_EQ(Files().GetLatestChangeTime(m_child), kTestNow - 60 * kMs);
  EXPECT_EQ(Files().GetLatestChangeTime(m_root), kTestNow + kMs);
  EXPECT_EQ(Files().GetLatestChangeTime(sibling), kTestNow - 5 * kMs);
  EXPECT_FALSE(Files().SetLatestChangeTimeTree(kNoneId, kTestNow));

  ASSERT_TRUE(Files().RemoveProjectCounters(sibling));
  // An id without counters gets the clock's present time, and the clock is moved first so that no
  // stored time can match by chance.
  m_clock.SetSystemFileTime(kTestNow + 9 * kMs);
  EXPECT_EQ(Files().GetLatestChangeTime(98765), kTestNow + 9 * kMs);
}

// Catches a parent that counts a new project whose counter record could not be added.
TEST_F(ProjectCounterTest, AProjectWhoseCountersFailToGoInIsNotCounted) {
  // Declared outside the lambdas because the preparation picks the id and the check must look for
  // that same id after the faulted step.
  CCoreDBProjectRecord record;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&] {
        // Each run starts on a new database, so the root's counter begins at 0 and nothing from
        // the previous fault is left.
        ASSERT_NO_FATAL_FAILURE(NewDatabase());
        m_root = AddProject(kNoneId, kTestNow - 30 * kMs);
        record = CCoreDBProjectRecord();
        record.id = Files().TakeNextEntityId();
        record.creationTime = kTestNow;
        // The index entry is made by hand so that the project lies under the root but has no
        // counters yet. Adding them is then the only step that runs with the fault.
        ASSERT_TRUE(Files().GetProjectIndex()->AddRecord(record.id, m_root, 100000));
      },
      [&] { (void)Files().InitProjectCounters(record); },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        CCoreDBAccumulationRecord counters;
        // The rule concerns only runs in which the record is absent. The root must then still have
        // count 0 and its own time of 30 ms ago; counting the project would have raised them to 1
        // and kTestNow.
        if (!Files().ReadProjectCounters(record.id, &counters)) {
          EXPECT_EQ(Counters(m_root).projectCount, 0);
          EXPECT_EQ(Counters(m_root).latestChangeTime, kTestNow - 30 * kMs);
        }
      });
  EXPECT_TRUE(result.finished);
  // Without this the loop could pass without a single write having failed.
  EXPECT_GT(result.faultedRuns, 0u);
}

// --- store links -----------------------------------------------------------------------------------

TEST_F(BranchQueryTest, TextsAreStoredReadAndRemoved) {
  int64_t id = 1;
  // An empty text is not stored: the call fails and resets the id, which started at 1 to make that
  // visible.
  EXPECT_FALSE(Files().AddText("", &id));
  EXPECT_EQ(id, kNoneId);
  ASSERT_TRUE(Files().AddText("comment", &id));
  // The old content shows that a successful read replaces the string; the failing read further
  // down must empty it.
  CCoreString text("stale");
  ASSERT_TRUE(Files().GetText(id, &text));
  EXPECT_STREQ(text.GetBuffer(), "comment");
  EXPECT_FALSE(Files().GetText(kNoneId, &text));
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_TRUE(Files().RemoveText(id));
  EXPECT_FALSE(Files().RemoveText(kNoneId));
}

TEST_F(BranchQueryTest, ChangeSetLinks) {
  CCoreList categories;
  EXPECT_FALSE(Files().ListChangeSetCategories(categories));
  CCoreDBChangeSetCategoryRecord category;
  category.parentId = kNoneId;
  ASSERT_TRUE(Files().GetChangeSetStore()->AddCategory(&category, "features", ""));
  CCoreDBChangeSetCategoryRecord subcategory;
  // The first category must be added before this line, since adding it is what gives it the id
  // used as parent.
  subcategory.parentId = category.id;
  ASSERT_TRUE(Files().GetChangeSetStore()->AddCategory(&subcategory, "small", ""));
  ASSERT_TRUE(Files().ListChangeSetCategories(categories));
  EXPECT_EQ(Values(categories), (std::vector<int64_t>{category.id, subcategory.id}));

  int64_t changeSet = kNoneId;
  ASSERT_TRUE(Files().GetChangeSetStore()->AddChangeSet(category.id, "cs", "", kTestNow, 42, &changeSet));
  const int64_t group = Files().GetChangeSetStore()->RecordActivity(0, changeSet, 1, 5, kNoneId, "group", 42);
  ASSERT_NE(group, kNoneId);

  int64_t selected = 1;
  int64_t activity = 1;
  // No user or selection is set yet, so the call fails and must clear the ids that were set to 1.
  EXPECT_FALSE(Files().GetSelectedChangeSetIds(&selected, &activity));
  EXPECT_EQ(selected, kNoneId);
  EXPECT_FALSE(Files().FinishSelectedActivity());
  m_database.SetRequestingUser(42);
  m_database.SetSelectedChangeSet(changeSet);
  // A selected change set is enough for success; the activity stays "none" until one is made
  // current, and until then there is nothing to finish.
  EXPECT_TRUE(Files().GetSelectedChangeSetIds(&selected, &activity));
  EXPECT_EQ(selected, changeSet);
  EXPECT_EQ(activity, kNoneId);
  EXPECT_FALSE(Files().FinishSelectedActivity());
  m_database.SetCurrentActivity(group);
  EXPECT_TRUE(Files().FinishSelectedActivity());
  CCoreList activities;
  // Finishing the group leaves the change set without activities, and listing none is reported as
  // false.
  EXPECT_FALSE(Files().GetChangeSetStore()->ListActivityIds(changeSet, activities));
}

TEST_F(BranchQueryTest, TheFacadeForwards) {
  const int64_t base = AddProject(kNoneId);
  // The branch is made a child of its base, so one pair serves two checks: no branch lies outside
  // the base's tree, and the base counts one project.
  const int64_t branch = AddProject(base);
  ASSERT_NO_FATAL_FAILURE(AddBranch(base, branch));
  EXPECT_TRUE(m_database.IsBranchBase(base));
  EXPECT_TRUE(m_database.IsBranch(branch));
  EXPECT_TRUE(m_database.HasBranchRecords(branch));
  EXPECT_FALSE(m_database.HasBranchOutsideTree(base));
  EXPECT_EQ(m_database.GetBranchBaseProjectId(branch), base);
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  EXPECT_TRUE(m_database.FindBranchSideRecord(branch, &record, &branchId));

  CCoreDBAccumulationRecord counters;
  ASSERT_TRUE(m_database.ReadProjectCounters(base, &counters));
  EXPECT_EQ(counters.projectCount, 1);

  int64_t textId = kNoneId;
  ASSERT_TRUE(m_database.AddText("name", &textId));
  CCoreString text;
  ASSERT_TRUE(m_database.GetText(textId, &text));
  EXPECT_STREQ(text.GetBuffer(), "name");
  EXPECT_TRUE(m_database.RemoveText(textId));

  const int64_t renameId = AddRename(base, kTestNow, "old");
  CCoreDBRenameRecord rename;
  ASSERT_TRUE(m_database.GetRenameAndName(renameId, &rename, &text));
  EXPECT_STREQ(text.GetBuffer(), "old");

  ASSERT_NE(Relate(base, 1, branch, 2, kTestNow), kNoneId);
  CCoreDBUnbasedRecord unbased;
  EXPECT_TRUE(m_database.GetUnbasedData(base, 2, &unbased));

  CCoreList categories;
  // Negative answers must pass through the facade as well: no category was added, and "none" is no
  // activity to finish.
  EXPECT_FALSE(m_database.ListChangeSetCategories(categories));
  EXPECT_FALSE(m_database.FinishChangeSetActivity(kNoneId));
}

}  // namespace
