// Labels of the entity file manager: their life, the labels a project
// shows, where a new label's time falls and which entities have a later
// label. Merge, move and branch records are written through the record
// family.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ProjectFileRecordTestSupport.h"
#include "foundation/CoreTime.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"

namespace {

constexpr QVFileTime kDay = kFileTimeTicksPerDay;

// The helpers write through Files(), the file manager, so a test can set up records in states of
// its choosing. Tests that need the facade call m_database instead, and the two can give different
// answers to the same request.
class LabelTest : public ProjectFileRecordTest {
 protected:
  // The defaults give an ordinary label, with flag 1 and kind 0; a flag of 0 makes a kept one. The
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value, so after
  // a failure the test goes on with kNoneId.
  int64_t Label(int64_t entityId, const char* name, QVFileTime time, uint8_t flag = 1, int32_t kind = 0) {
    const int64_t id = Files().CreateLabel(entityId, name, "about it", kind, flag, time, kRecordTestUser);
    EXPECT_NE(id, kNoneId) << "label " << name;
    return id;
  }

  // A merge record under the project from start to second.
  void Merge(int64_t projectId, QVFileTime start, QVFileTime second, int32_t state) {
    CCoreDBMergeRecord record;
    CCoreDBFileManager::InitMergeRecord(&record);
    // State 0 stands for a completed merge and state 1 for a running one. Callers give a running
    // merge a second time equal to its start, because it has no end yet.
    record.state = state;
    record.startTime = start;
    record.secondTime = second;
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(Files().AddMergeRecord(&record, projectId));
  }

  void Move(int64_t entityId, QVFileTime first, QVFileTime second) {
    CCoreDBMoveRecord record;
    record.firstTime = first;
    record.secondTime = second;
    record.side = 1;
    record.entityId = entityId;
    // This helper creates no entity 999; the move test rests on the two times alone.
    record.otherEntityId = 999;
    ASSERT_NE(Files().AddMoveRecord(&record, entityId), kNoneId);
  }

  // The side-1 record that makes the project a branch of baseId.
  void MakeBranch(int64_t projectId, int64_t baseId) {
    // Only the branch gets a record. Nothing is written under the base, which therefore still
    // counts as an ordinary project.
    CCoreDBBranchRecord record;
    record.otherProjectId = baseId;
    record.side = 1;
    ASSERT_TRUE(Files().AddBranchRecord(&record, projectId));
  }

  // The call's result is dropped, so a failed listing and an empty one both give an empty vector.
  // Tests that must tell them apart call ListProjectLabels themselves. The order of the list is
  // kept, and comparisons check it.
  std::vector<int64_t> Shown(int64_t projectId) {
    CCoreList list;
    (void)Files().ListProjectLabels(projectId, list);
    return Values(list);
  }
};

TEST_F(LabelTest, CreateEditAndDeleteKeepTheTextsRight) {
  const int64_t project = NewProject(kNoneId, "Root");
  const QVFileTime when = kRecordTestNow + kDay;
  const int64_t label = Files().CreateLabel(project, "Release", "first cut", 0, 1, when, 77);
  ASSERT_NE(label, kNoneId);

  CCoreDBLabelRecord record;
  CCoreString name;
  CCoreString description;
  ASSERT_TRUE(Files().GetLabelAndTexts(label, &record, &name, &description));
  EXPECT_EQ(name, CCoreString("Release"));
  EXPECT_EQ(description, CCoreString("first cut"));
  EXPECT_EQ(record.userId, 77);
  EXPECT_EQ(record.labelTime, when);
  EXPECT_TRUE(Files().LabelBelongsTo(project, label));
  EXPECT_TRUE(Files().IsLabelFlagSet(label));
  EXPECT_EQ(Files().GetLabelName(label), CCoreString("Release"));

  // An unchanged name keeps its text; a new description replaces the old.
  ASSERT_TRUE(Files().EditLabel(label, "Release", "second cut"));
  // The first record is kept beside this one because both sets of text ids are needed: the old
  // description must be gone after the edit, and the edited pair after the deletion.
  const CCoreDBLabelRecord edited = LabelRecord(label);
  EXPECT_EQ(edited.nameTextId, record.nameTextId);
  EXPECT_NE(edited.descriptionTextId, record.descriptionTextId);
  EXPECT_TRUE(TextIsDeleted(record.descriptionTextId));

  // The file manager takes the label first and then the project, while the facade's DeleteLabel
  // takes them the other way round. Both are int64 ids, so the compiler does not notice a swap.
  ASSERT_TRUE(Files().DeleteLabel(label, project));
  EXPECT_TRUE(TextIsDeleted(edited.nameTextId));
  EXPECT_TRUE(TextIsDeleted(edited.descriptionTextId));
  EXPECT_EQ(Files().CountLabels(), 0);
  // Deleting a deleted label again was reported as success.
  EXPECT_FALSE(Files().DeleteLabel(label, project));
  EXPECT_FALSE(Files().EditLabel(label, "Again", ""));
  EXPECT_FALSE(Files().IsLabelFlagSet(label));
  EXPECT_TRUE(Files().GetLabelName(label).IsEmpty());
}

TEST_F(LabelTest, KeptLabelsAndMissingIdsAreRefused) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t kept = Label(project, "Branched", kRecordTestNow, 0, 3);
  EXPECT_FALSE(Files().IsLabelFlagSet(kept));
  EXPECT_EQ(LabelRecord(kept).labelKind, 3);

  // Counting before and after shows that the refused creation leaves no label record behind, which
  // its return value alone would not prove.
  const int64_t labelsBefore = Files().CountLabels();
  EXPECT_EQ(Files().CreateLabel(kNoneId, "Orphan", "", 0, 1, kRecordTestNow, kRecordTestUser), kNoneId);
  EXPECT_EQ(Files().CountLabels(), labelsBefore);
  EXPECT_FALSE(Files().DeleteLabel(kNoneId, project));
  EXPECT_FALSE(Files().EditLabel(kNoneId, "x", ""));
  CCoreList list;
  EXPECT_FALSE(Files().ListProjectLabels(kNoneId, list));
  // With no project the count is simply 0, whereas the listing above reports failure.
  EXPECT_EQ(Files().CountProjectLabels(kNoneId), 0);
}

TEST_F(LabelTest, LabelNameExistsIgnoresCaseOnTheEntityItself) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t child = NewProject(root, "Child");
  Label(root, "Release", kRecordTestNow);
  // A deleted label must free its name, so "Withdrawn" is expected not to exist below.
  const int64_t gone = Label(root, "Withdrawn", kRecordTestNow);
  ASSERT_TRUE(Files().DeleteLabel(gone, root));

  // The child's row finds nothing although its parent has a "Release": the name check looks at one
  // entity only, unlike the label listing, which also takes in the ancestors.
  struct Case {
    int64_t entity;
    const char* name;
    bool exists;
  } const cases[] = {
      {root, "release", true},   {root, "RELEASE", true},   {root, "Release 2", false},
      {root, "Withdrawn", false}, {child, "Release", false}, {kNoneId, "Release", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Files().LabelNameExists(c.entity, c.name), c.exists);
  }
}

TEST_F(LabelTest, LabelTimeLeavesTheWindowsInWhichTheTreeChanged) {
  const QVFileTime t0 = kRecordTestNow;
  // Each project holds one kind of window from t0 + 10 days to t0 + 20 days.
  const int64_t completed = NewProject(kNoneId, "Completed");
  ASSERT_NO_FATAL_FAILURE(Merge(completed, t0 + 10 * kDay, t0 + 20 * kDay, 0));
  const int64_t running = NewProject(kNoneId, "Running");
  // Both times are day 10, yet the window has no end while the state is 1. A request for day 90
  // therefore falls back to day 10.
  ASSERT_NO_FATAL_FAILURE(Merge(running, t0 + 10 * kDay, t0 + 10 * kDay, 1));
  const int64_t moved = NewProject(kNoneId, "Moved");
  ASSERT_NO_FATAL_FAILURE(Move(moved, t0 + 10 * kDay, t0 + 20 * kDay));
  const int64_t withFile = NewProject(kNoneId, "WithFile");
  // The file is created on day 10 and gets its first version on day 20. The days between form a
  // window in which the file exists without a version.
  m_clock.SetSystemFileTime(t0 + 10 * kDay);
  const int64_t file = NewFile(withFile, "late.c");
  AddVersion(file, t0 + 20 * kDay);
  const int64_t parent = NewProject(kNoneId, "Parent");
  // The clock goes back to t0 so that Below is created before its own merge window opens.
  m_clock.SetSystemFileTime(t0);
  const int64_t below = NewProject(parent, "Below");
  ASSERT_NO_FATAL_FAILURE(Merge(below, t0 + 10 * kDay, t0 + 20 * kDay, 0));

  // A time inside a window moves back to the window's start. A completed merge includes its end:
  // day 20 becomes day 10, and one tick later stays as requested. A file's window excludes its
  // end, so day 20 is kept there. The parent's row shows that windows of subprojects count too.
  struct Case {
    const char* what;
    int64_t project;
    QVFileTime requested;
    QVFileTime expected;
  } const cases[] = {
      {"inside a completed merge", completed, t0 + 15 * kDay, t0 + 10 * kDay},
      {"at a completed merge's end", completed, t0 + 20 * kDay, t0 + 10 * kDay},
      {"at a completed merge's start", completed, t0 + 10 * kDay, t0 + 10 * kDay},
      {"after a completed merge", completed, t0 + 20 * kDay + 1, t0 + 20 * kDay + 1},
      {"long after a running merge", running, t0 + 90 * kDay, t0 + 10 * kDay},
      {"inside a move", moved, t0 + 15 * kDay, t0 + 10 * kDay},
      {"after a move", moved, t0 + 21 * kDay, t0 + 21 * kDay},
      {"before a file's first version", withFile, t0 + 15 * kDay, t0 + 10 * kDay},
      {"at a file's first version", withFile, t0 + 20 * kDay, t0 + 20 * kDay},
      {"inside a subproject's merge", parent, t0 + 15 * kDay, t0 + 10 * kDay},
      {"for no project", kNoneId, t0 + 15 * kDay, t0 + 15 * kDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Files().GetLabelTime(c.project, c.requested, false), c.expected);
  }
}

TEST_F(LabelTest, TheFacadeRaisesTheLabelTimeToTheProjectsTimes) {
  const int64_t project = NewProject(kNoneId, "Root");
  const QVFileTime early = kRecordTestNow - 5 * kDay;
  // The request lies five days before the project was created. The file manager only looks for
  // windows and finds none, so it returns the time unchanged; the facade lifts the same request to
  // the project's own time.
  EXPECT_EQ(Files().GetLabelTime(project, early, false), early);
  EXPECT_EQ(m_database.GetLabelTime(project, early), kRecordTestNow);
}

TEST_F(LabelTest, AnInheritedLabelMatchingAnOwnKeptLabelIsShownOnce) {
  const QVFileTime t1 = kRecordTestNow + kDay;
  const QVFileTime t2 = kRecordTestNow + 2 * kDay;
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t ordinary = Label(root, "Ordinary", t1);
  const int64_t base = Label(root, "Base", t2, 0, 3);

  // An inherited label is hidden only if its time and its exact name match an own label and both
  // have flag 0. Each later row breaks one of these conditions, and that is enough to show Base
  // again.
  struct Case {
    const char* what;
    const char* ownName;
    QVFileTime ownTime;
    uint8_t ownFlag;
    bool inheritedShown;
  } const cases[] = {
      {"same time, name and both kept", "Base", t2, 0, false},
      {"name differs in case", "base", t2, 0, true},
      {"own label is ordinary", "Base", t2, 1, true},
      {"time differs", "Base", t1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own child of the same root, so the own labels of earlier cases, held by
    // siblings, cannot appear in its list.
    const int64_t child = NewProject(root, c.what);
    const int64_t own = Label(child, c.ownName, c.ownTime, c.ownFlag, 3);
    const std::vector<int64_t> expected =
        c.inheritedShown ? std::vector<int64_t>{own, ordinary, base} : std::vector<int64_t>{own, ordinary};
    EXPECT_EQ(Shown(child), expected);
    // The count must apply the same hiding as the list: 2 for the first case and 3 for the others.
    EXPECT_EQ(Files().CountProjectLabels(child), static_cast<int32_t>(expected.size()));
  }
}

TEST_F(LabelTest, AProjectShowsEveryAncestorsLabelsNearestFirst) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t middle = NewProject(root, "Middle");
  const int64_t leaf = NewProject(middle, "Leaf");
  const int64_t rootLabel = Label(root, "R", kRecordTestNow);
  const int64_t middleLabel = Label(middle, "M", kRecordTestNow);
  EXPECT_EQ(Shown(leaf), (std::vector<int64_t>{middleLabel, rootLabel}));
  EXPECT_EQ(Shown(root), (std::vector<int64_t>{rootLabel}));

  // A list of int64 values is appended to, another kind of list replaced.
  CCoreList list;
  // Setting the value type first is what makes the listing append. The marker then has to stay in
  // front of the project's labels.
  list.UseInt64Values();
  const int64_t marker = 5;
  ASSERT_TRUE(list.AddValueTail(&marker));
  ASSERT_TRUE(Files().ListProjectLabels(root, list));
  EXPECT_EQ(Values(list), (std::vector<int64_t>{marker, rootLabel}));

  CCoreList empty;
  // An id that belongs to no project makes the listing fail, just as kNoneId does.
  EXPECT_FALSE(Files().ListProjectLabels(leaf + 1000, empty));
}

TEST_F(LabelTest, LaterLabelsDecideWhatDeletionKeeps) {
  const QVFileTime t0 = kRecordTestNow;
  const int64_t root = NewProject(kNoneId, "Root");
  // The child and its file are created on day 10, and that is the time labels are measured against
  // below. The root is older.
  m_clock.SetSystemFileTime(t0 + 10 * kDay);
  const int64_t child = NewProject(root, "Child");
  const int64_t file = NewFile(child, "a.c");

  EXPECT_FALSE(Files().ProjectHasLaterLabel(child));
  EXPECT_FALSE(Files().FileHasLaterLabel(child, file));

  // Labels set on the project itself count for its files, not for it.
  Label(child, "Own", t0 + 11 * kDay);
  EXPECT_FALSE(Files().ProjectHasLaterLabel(child));
  EXPECT_TRUE(Files().FileHasLaterLabel(child, file));
  // With true as the last argument the project's own label counts: day 11 is later than day 10,
  // and no other label exists yet.
  EXPECT_TRUE(Files().HasLaterLabel(child, t0 + 10 * kDay, true));

  // Day 5 comes before the child's creation on day 10, so this label changes nothing. The one on
  // day 12 does, since a label on an ancestor covers the child from then on.
  Label(root, "Before", t0 + 5 * kDay);
  EXPECT_FALSE(Files().ProjectHasLaterLabel(child));
  Label(root, "After", t0 + 12 * kDay);
  EXPECT_TRUE(Files().ProjectHasLaterLabel(child));
  // A missing file has no later label even though the project by now has both an own and an
  // inherited one.
  EXPECT_FALSE(Files().FileHasLaterLabel(child, kNoneId));
  EXPECT_FALSE(Files().HasLaterLabel(kNoneId, t0, true));
}

// No label is created in this test, so the true answers come from the branch record alone. Deeper
// lies two levels below the branch's top, which shows that the search goes past the direct parent.
TEST_F(LabelTest, AProjectInsideABranchBelowItsTopAlwaysHasALaterLabel) {
  const int64_t base = NewProject(kNoneId, "Base");
  const int64_t branch = NewProject(kNoneId, "Branch");
  ASSERT_NO_FATAL_FAILURE(MakeBranch(branch, base));
  const int64_t inside = NewProject(branch, "Inside");
  const int64_t deeper = NewProject(inside, "Deeper");

  EXPECT_FALSE(Files().ProjectHasLaterLabel(branch));
  EXPECT_TRUE(Files().ProjectHasLaterLabel(inside));
  EXPECT_TRUE(Files().ProjectHasLaterLabel(deeper));
  EXPECT_FALSE(Files().ProjectHasLaterLabel(base));
}

// A damaged index whose projects form a circle sent the walks into endless recursion.
TEST_F(LabelTest, ProjectsInACircleAreWalkedOnce) {
  const int64_t top = NewProject(kNoneId, "Top");
  const int64_t below = NewProject(top, "Below");
  const int64_t topLabel = Label(top, "T", kRecordTestNow);
  const int64_t belowLabel = Label(below, "B", kRecordTestNow);
  // Top now has Below as its parent while Below still has Top, which closes the circle.
  ASSERT_TRUE(Files().ReparentProject(top, kNoneId, below));

  // The walk upwards goes from Below to Top and would then reach Below again. It must stop there,
  // with each label listed once.
  EXPECT_EQ(Shown(below), (std::vector<int64_t>{belowLabel, topLabel}));
  // No window exists here, so the time comes back unchanged; the point is that the search through
  // the subprojects ends at all.
  EXPECT_EQ(Files().GetLabelTime(top, kRecordTestNow + kDay, false), kRecordTestNow + kDay);
}

TEST_F(LabelTest, TheFacadeHandsTheDeletedLabelOnFirst) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t label = Label(project, "Release", kRecordTestNow);
  EXPECT_TRUE(m_database.LabelNameExists(project, "RELEASE"));
  // The facade takes the project first and then the label.
  ASSERT_TRUE(m_database.DeleteLabel(project, label));
  EXPECT_FALSE(m_database.LabelNameExists(project, "Release"));
  EXPECT_EQ(m_database.CountProjectLabels(project), 0);
}

}  // namespace
