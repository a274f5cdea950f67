/*
 * Exercises the four kinds of history record an entity can have: renames, labels, moves and
 * unbased relations. Each test builds projects and files through the fixture's helpers, calls the
 * manager returned by Files(), and checks the answer, often together with the records stored in
 * the matching index. Times are given as tick offsets from kR, so the edges of a window can be
 * probed one tick to either side. kNoneId is passed where an entity is required, to pin the
 * refusal. A derived fixture adds two parallel project trees for the tree moves, and one test
 * repeats a move under injected write faults.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EntityHistoryTestSupport.h"
#include "foundation/CoreTime.h"
#include "support/FileFaultInjection.h"

namespace {

constexpr QVFileTime kMs = kFileTimeTicksPerMs;
// Base time 100 ms before kTestNow. The tests shift it by a few ticks only, so the record times
// built on it stay below kTestNow.
constexpr QVFileTime kR = kTestNow - 100 * kMs;

using HistoryRecordTest = EntityHistoryTest;

// --- renames ------------------------------------------------------------------------------------

TEST_F(HistoryRecordTest, NameAtTimeUndoesEveryRenameMadeAtOrAfterTheTime) {
  const int64_t project = AddProject(kNoneId);
  // A rename record holds the name that was replaced, so this project was A until kR, B until kR +
  // 10, and is C now. The name at a time is the old name of the earliest rename at or after it:
  // for kR + 5 that is the rename at kR + 10, giving B. No rename follows kR + 11, so the current
  // name passed in stands.
  ASSERT_NE(AddRename(project, kR, "A"), kNoneId);
  ASSERT_NE(AddRename(project, kR + 10, "B"), kNoneId);
  const struct {
    QVFileTime time;
    const char* name;
  } cases[] = {{kR - 1, "A"}, {kR, "A"}, {kR + 5, "B"}, {kR + 10, "B"}, {kR + 11, "C"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time - kR);
    EXPECT_STREQ(Files().GetNameAtTime(project, c.time, "C").GetBuffer(), c.name);
  }
  // Without an entity there is no rename to undo, and the current name comes back unchanged.
  EXPECT_STREQ(Files().GetNameAtTime(kNoneId, kR, "C").GetBuffer(), "C");
}

TEST_F(HistoryRecordTest, CopyRenamesInPeriodCopiesTheWindowWithNewTexts) {
  const int64_t source = AddProject(kNoneId);
  const int64_t target = AddProject(kNoneId);
  // The three renames lie on the start of the window, inside it and past its end, so a wrong bound
  // on either side changes the number of copies.
  const int64_t before = AddRename(source, kR, "A");
  const int64_t inside = AddRename(source, kR + 10, "B");
  ASSERT_NE(AddRename(source, kR + 30, "C"), kNoneId);
  ASSERT_NE(before, kNoneId);

  // Starts at the window's own start and comes back as the time of the copied rename, kR + 10.
  QVFileTime latest = kR;
  ASSERT_TRUE(Files().CopyRenamesInPeriod(source, target, kR, kR + 20, &latest));
  EXPECT_EQ(latest, kR + 10);

  const std::vector<int64_t> copies = LiveIds(Files().GetRenameIndex(), target);
  // The window leaves out its start: the rename at kR is not copied, and the one at kR + 30 is
  // past the end at kR + 20.
  ASSERT_EQ(copies.size(), 1u);
  CCoreDBRenameRecord original;
  CCoreDBRenameRecord copy;
  CCoreString oldName;
  ASSERT_TRUE(Files().GetRenameAndName(inside, &original, &oldName));
  ASSERT_TRUE(Files().GetRenameAndName(copies[0], &copy, &oldName));
  EXPECT_STREQ(oldName.GetBuffer(), "B");
  EXPECT_EQ(copy.renameTime, kR + 10);
  // The old names are equal but their text ids differ, so the copy has its own stored text and
  // does not share the original's.
  EXPECT_NE(copy.oldNameTextId, original.oldNameTextId);
  EXPECT_STREQ(Files().GetNameAtTime(target, kR + 10, "X").GetBuffer(), "B");

  QVFileTime untouched = 7;
  // The rename at kR + 30 sits exactly on the excluded start, so nothing is copied. The result is
  // then false and the time passed in keeps its value of 7.
  EXPECT_FALSE(Files().CopyRenamesInPeriod(source, target, kR + 30, kR + 40, &untouched));
  EXPECT_EQ(untouched, 7u);
  // This window covers all three renames, which leaves the missing target as the reason for the
  // refusal.
  EXPECT_FALSE(Files().CopyRenamesInPeriod(source, kNoneId, kR - 1, kR + 40, &untouched));
}

TEST_F(HistoryRecordTest, GetRenameAndNameFailsForAMissingRecord) {
  CCoreDBRenameRecord record;
  // Filled beforehand to show that a failed read clears the name, so a caller cannot take an old
  // value for the answer.
  CCoreString name("stale");
  EXPECT_FALSE(Files().GetRenameAndName(12345, &record, &name));
  EXPECT_TRUE(name.IsEmpty());
}

// --- labels ----------------------------------------------------------------------------------------

TEST_F(HistoryRecordTest, CollectLabelsInPeriodTakesTheEndOfTheWindowButNotItsStart) {
  const int64_t project = AddProject(kNoneId);
  const int64_t at10 = AddLabel(project, kR + 10);
  const int64_t at20 = AddLabel(project, kR + 20);
  const int64_t at30 = AddLabel(project, kR + 30);
  const int64_t deleted = AddLabel(project, kR + 25);
  // Lies at kR + 25, inside the first window below, so its absence from that result shows that
  // deleted labels are skipped.
  ASSERT_TRUE(Files().GetLabelIndex()->MarkDeleted(deleted));
  // Because the start is left out and the end taken, windows that share an edge do not report a
  // label twice: the label at kR + 10 belongs to the window ending there and not to the one
  // starting there.
  const struct {
    QVFileTime from;
    QVFileTime to;
    std::vector<int64_t> ids;
  } cases[] = {
      {kR + 10, kR + 30, {at20, at30}},
      {kR, kR + 10, {at10}},
      {kR + 9, kR + 19, {at10}},
      {kR + 30, kR + 40, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from - kR);
    CCoreList ids;
    ids.UseInt64Values();
    // A value already in the list must be gone after the call, also when no label matches. The
    // call replaces the contents and does not append to them.
    const int64_t stale = 4711;
    ASSERT_TRUE(ids.AddValueTail(&stale));
    // The result tells whether any label was found, so an empty window gives false just as a
    // missing project does.
    EXPECT_EQ(Files().CollectLabelsInPeriod(project, ids, c.from, c.to), !c.ids.empty());
    EXPECT_EQ(Values(ids), c.ids);
  }
  CCoreList ids;
  EXPECT_FALSE(Files().CollectLabelsInPeriod(kNoneId, ids, 0, kTestNow));
}

TEST_F(HistoryRecordTest, BranchAndStartLabelsCarryTheirFlagKindTimeAndTexts) {
  const int64_t project = AddProject(kNoneId);
  CCoreDBLabelRecord branchLabel;
  ASSERT_TRUE(Files().AddBranchLabel(project, kR, "branch point", "from main", &branchLabel, 42));
  // AddBranchLabel is given its time, while AddStartLabel takes it from the clock. Moving the
  // clock by 5 ms makes that stamp differ from both kR and kTestNow.
  m_clock.SetSystemFileTime(kTestNow + 5 * kMs);
  const int64_t startId = Files().AddStartLabel(project, "start", "", 43);
  ASSERT_NE(startId, kNoneId);

  const std::vector<int64_t> labels = LiveIds(Files().GetLabelIndex(), project);
  ASSERT_EQ(labels, (std::vector<int64_t>{branchLabel.id, startId}));
  CCoreDBLabelRecord stored;
  // The index gives the position of the label's data, and the record is read again from there, so
  // the checks see what was stored and not the structure AddBranchLabel filled in.
  ASSERT_TRUE(Files().ReadLabelRecordAt(&stored, Files().GetLabelIndex()->GetDataReference(branchLabel.id)));
  EXPECT_EQ(stored.labelTime, kR);
  // Flag and kind together tell the two sorts of label apart: a branch label has flag 0 and kind
  // 3, a start label has flag 1 and kind 0.
  EXPECT_EQ(stored.labelFlag, 0);
  EXPECT_EQ(stored.labelKind, 3);
  EXPECT_EQ(stored.userId, 42);
  EXPECT_EQ(Files().GetText(stored.nameTextId).GetBuffer(), std::string("branch point"));
  EXPECT_EQ(Files().GetText(stored.descriptionTextId).GetBuffer(), std::string("from main"));

  ASSERT_TRUE(Files().ReadLabelRecordAt(&stored, Files().GetLabelIndex()->GetDataReference(startId)));
  EXPECT_EQ(stored.labelTime, kTestNow + 5 * kMs);
  EXPECT_EQ(stored.labelFlag, 1);
  EXPECT_EQ(stored.labelKind, 0);
  EXPECT_EQ(stored.userId, 43);
  // An empty description gets no text of its own. The record holds kNoneId instead of the id of an
  // empty text.
  EXPECT_EQ(stored.descriptionTextId, kNoneId);

  // A branch label without a project is a failure, not -1 read as true.
  CCoreDBLabelRecord refused;
  EXPECT_FALSE(Files().AddBranchLabel(kNoneId, kR, "x", "y", &refused, 42));
  EXPECT_EQ(Files().AddStartLabel(kNoneId, "x", "y", 42), kNoneId);
  // Only the two labels made above are counted, so the refused calls left no record behind.
  EXPECT_EQ(Files().CountLabels(), 2);
}

TEST_F(HistoryRecordTest, CopyLabelRecordGivesTheCopyItsOwnTexts) {
  const int64_t source = AddProject(kNoneId);
  const int64_t target = AddProject(kNoneId);
  CCoreDBLabelRecord label;
  ASSERT_TRUE(Files().AddBranchLabel(source, kR, "release", "notes", &label, 42));
  // The source is passed as a filled record, not as an id. The copy keeps its time and user and is
  // filed under the target project.
  ASSERT_TRUE(Files().CopyLabelRecord(label, target));
  EXPECT_FALSE(Files().CopyLabelRecord(label, kNoneId));

  const std::vector<int64_t> copies = LiveIds(Files().GetLabelIndex(), target);
  ASSERT_EQ(copies.size(), 1u);
  CCoreDBLabelRecord copy;
  ASSERT_TRUE(Files().ReadLabelRecordAt(&copy, Files().GetLabelIndex()->GetDataReference(copies[0])));
  EXPECT_NE(copy.nameTextId, label.nameTextId);
  EXPECT_NE(copy.descriptionTextId, label.descriptionTextId);
  EXPECT_EQ(Files().GetText(copy.nameTextId).GetBuffer(), std::string("release"));
  EXPECT_EQ(Files().GetText(copy.descriptionTextId).GetBuffer(), std::string("notes"));
  EXPECT_EQ(copy.labelTime, label.labelTime);
  EXPECT_EQ(copy.userId, 42);

  // Ownership is decided by the project the label is filed under. Another project, no project and
  // an unknown label id all give false.
  EXPECT_TRUE(Files().LabelBelongsTo(target, copies[0]));
  EXPECT_FALSE(Files().LabelBelongsTo(source, copies[0]));
  EXPECT_FALSE(Files().LabelBelongsTo(kNoneId, copies[0]));
  EXPECT_FALSE(Files().LabelBelongsTo(target, 98765));
}

// --- moves ---------------------------------------------------------------------------------------

TEST_F(HistoryRecordTest, RecordProjectMoveWritesTwoRecordsThatNameEachOther) {
  const int64_t a = AddProject(kNoneId);
  const int64_t b = AddProject(kNoneId);
  ASSERT_TRUE(Files().RecordProjectMove(a, b, kR, kR + 1, 42));

  const std::vector<int64_t> underA = LiveIds(Files().GetMoveIndex(), a);
  const std::vector<int64_t> underB = LiveIds(Files().GetMoveIndex(), b);
  ASSERT_EQ(underA.size(), 1u);
  ASSERT_EQ(underB.size(), 1u);
  // The raw bytes are checked as well as the decoded records, because a writer and a reader that
  // changed together would still agree with each other while the file layout had moved.
  const std::vector<uint8_t> repository = m_folder.ReadFile(CCoreDBDataManager::kRepositoryFileName);
  for (const int64_t id : {underA[0], underB[0]}) {
    // The data reference of an index entry serves as the byte offset of its record in the
    // repository file.
    const int64_t at = Files().GetMoveIndex()->GetDataReference(id);
    // Keeps the two reads below, at offsets 0 and 4 of the record, inside the bytes that were
    // read.
    ASSERT_LE(static_cast<size_t>(at) + 8, repository.size());
    EXPECT_EQ(repository[at], 14);
    EXPECT_EQ(repository[at + 4], 76);
  }
  CCoreDBMoveRecord first;
  CCoreDBMoveRecord second;
  ASSERT_TRUE(Files().ReadMoveRecord(underA[0], &first));
  ASSERT_TRUE(Files().ReadMoveRecord(underB[0], &second));
  // The entity passed first gets side 1 and the second gets side 0. FindFirstSideMove depends on
  // this, which is why it finds the record of a and none for b further down.
  EXPECT_EQ(first.side, 1);
  EXPECT_EQ(second.side, 0);
  EXPECT_EQ(first.entityKind, 0);
  EXPECT_EQ(first.entityId, a);
  EXPECT_EQ(first.otherEntityId, b);
  EXPECT_EQ(second.entityId, b);
  EXPECT_EQ(second.otherEntityId, a);
  // Each record holds the id of the other, so either end of a move leads to its counterpart.
  EXPECT_EQ(first.partnerRecordId, second.id);
  EXPECT_EQ(second.partnerRecordId, first.id);
  EXPECT_EQ(second.firstTime, kR);
  EXPECT_EQ(second.secondTime, kR + 1);
  EXPECT_EQ(second.userId, 42);

  CCoreDBMoveRecord found;
  EXPECT_TRUE(Files().FindFirstSideMove(a, &found));
  EXPECT_EQ(found.id, first.id);
  EXPECT_FALSE(Files().FindFirstSideMove(b, &found));

  const int64_t file = AddFile(a);
  const int64_t other = AddFile(b);
  // File moves go into the same index as project moves and differ by entityKind, 1 for a file and
  // 0 for a project.
  ASSERT_TRUE(Files().RecordFileMove(file, other, kR, kR, 42));
  ASSERT_TRUE(Files().FindFirstSideMove(file, &found));
  EXPECT_EQ(found.entityKind, 1);

  EXPECT_FALSE(Files().RecordProjectMove(a, kNoneId, kR, kR, 42));
  EXPECT_FALSE(Files().RecordFileMove(kNoneId, b, kR, kR, 42));
  // One project pair and one file pair make four records. The two refused calls added none, not
  // even for the side that did exist.
  EXPECT_EQ(Files().CountMoveRecords(), 4);
}

// Catches a move pair left half recorded, naming no partner, when a write fails.
TEST_F(HistoryRecordTest, RecordProjectMoveLeavesAWholePairOrNone) {
  // Declared outside the lambdas because setup, action and check share them: setup stores the ids,
  // the action stores its result, and the check reads all three.
  int64_t a = kNoneId;
  int64_t b = kNoneId;
  bool done = false;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&] {
        // Each run needs a fresh database. Records left by an earlier run would otherwise confuse
        // the check that nothing or exactly one pair exists.
        ASSERT_NO_FATAL_FAILURE(NewDatabase());
        a = AddProject(kNoneId);
        b = AddProject(kNoneId);
      },
      [&] { done = Files().RecordProjectMove(a, b, kR, kR, 42); },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        const std::vector<int64_t> underA = LiveIds(Files().GetMoveIndex(), a);
        const std::vector<int64_t> underB = LiveIds(Files().GetMoveIndex(), b);
        // A move that reports failure must show no live record on either side. If the first record
        // was already written when the fault struck, it may not stay listed.
        if (!done) {
          EXPECT_TRUE(underA.empty());
          EXPECT_TRUE(underB.empty());
          return;
        }
        ASSERT_EQ(underA.size(), 1u);
        ASSERT_EQ(underB.size(), 1u);
        CCoreDBMoveRecord first;
        CCoreDBMoveRecord second;
        ASSERT_TRUE(Files().ReadMoveRecord(underA[0], &first));
        ASSERT_TRUE(Files().ReadMoveRecord(underB[0], &second));
        EXPECT_EQ(first.partnerRecordId, second.id);
        EXPECT_EQ(second.partnerRecordId, first.id);
      });
  EXPECT_TRUE(result.finished);
  // Guards against a loop that passes because hardly any write was hit. Recording a pair takes
  // several writes, and more than three of them have to have failed in turn.
  EXPECT_GT(result.faultedRuns, 3u);
}

TEST_F(HistoryRecordTest, FindMoveInPeriodTakesBothEndsAndSkipsTheNullTime) {
  const QVFileTime from = kR;
  const QVFileTime to = kR + 10;
  // Unlike the windows for labels and renames, this one includes its start as well as its end. The
  // last two rows open the window at 0, so their times are not too early for it, yet they are
  // refused because they stand for no time at all.
  const struct {
    const char* what;
    QVFileTime firstTime;
    QVFileTime windowStart;
    bool found;
  } cases[] = {
      {"at the start", from, from, true},
      {"at the end", to, from, true},
      {"inside", from + 5, from, true},
      {"before", from - 1, from, false},
      {"after", to + 1, from, false},
      {"at the null time", GetEpochFileTime(), 0, false},
      {"at zero", 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets its own project, so a move added for one row cannot be found by the next.
    const int64_t project = AddProject(kNoneId);
    ASSERT_NE(AddMove(project, c.firstTime, 0, 77), kNoneId);
    // Both outputs start at 1 to show that a miss overwrites them, with kNoneId for the entity and
    // 0 for the time.
    int64_t otherId = 1;
    QVFileTime time = 1;
    EXPECT_EQ(Files().GetMoveInPeriod(project, c.windowStart, to, &otherId, &time), c.found);
    EXPECT_EQ(otherId, c.found ? 77 : kNoneId);
    EXPECT_EQ(time, c.found ? c.firstTime : 0u);
  }
}

TEST_F(HistoryRecordTest, FindMoveInPeriodTakesTheLastMatchInIndexOrder) {
  const int64_t project = AddProject(kNoneId);
  ASSERT_NE(AddMove(project, kR + 2, 1, 10), kNoneId);
  // Has the earlier time but was added later, and it wins over the move at kR + 2: index order
  // decides, not the time. The move at kR + 50 comes later still but falls outside the window.
  const int64_t last = AddMove(project, kR + 1, 0, 11);
  ASSERT_NE(AddMove(project, kR + 50, 1, 12), kNoneId);
  CCoreDBMoveRecord move;
  ASSERT_TRUE(Files().FindMoveInPeriod(project, kR, kR + 10, &move));
  EXPECT_EQ(move.id, last);
  EXPECT_FALSE(Files().FindMoveInPeriod(kNoneId, kR, kR + 10, &move));
}

// Projects first <- firstSub and second <- secondSub, each with files.
class HistoryTreeMoveTest : public HistoryRecordTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function. The macro stops this one
    // too, before it adds projects to a database that may not be there.
    ASSERT_NO_FATAL_FAILURE(HistoryRecordTest::SetUp());
    m_first = AddProject(kNoneId);
    m_second = AddProject(kNoneId);
    m_firstSub = AddProject(m_first);
    m_secondSub = AddProject(m_second);
    // Two files on each side allow one to be mapped while the other is left out.
    for (int i = 0; i < 2; ++i) {
      m_firstFiles.push_back(AddFile(m_first));
      m_secondFiles.push_back(AddFile(m_second));
    }
    m_firstSubFile = AddFile(m_firstSub);
    m_secondSubFile = AddFile(m_secondSub);
  }

  // The entity the entity's one move record names, none without one.
  int64_t MovedWith(int64_t entityId) {
    const std::vector<int64_t> ids = LiveIds(Files().GetMoveIndex(), entityId);
    CCoreDBMoveRecord move;
    // Requires exactly one live record. An entity recorded twice gives kNoneId as well, so a
    // duplicate makes the tests that expect a partner fail.
    return ids.size() == 1 && Files().ReadMoveRecord(ids[0], &move) ? move.otherEntityId : kNoneId;
  }

  int64_t m_first = kNoneId;
  int64_t m_second = kNoneId;
  int64_t m_firstSub = kNoneId;
  int64_t m_secondSub = kNoneId;
  std::vector<int64_t> m_firstFiles;
  std::vector<int64_t> m_secondFiles;
  int64_t m_firstSubFile = kNoneId;
  int64_t m_secondSubFile = kNoneId;
};

TEST_F(HistoryTreeMoveTest, RecordsPairsForTheProjectsAndTheMappedFilesAndSubprojects) {
  // Keys are ids in the second tree and values are their counterparts in the first. The two top
  // projects are not in the map, since they are passed as arguments, and m_secondFiles[1] is left
  // out on purpose.
  const std::map<int64_t, int64_t> map = {{m_secondFiles[0], m_firstFiles[0]},
                                          {m_secondSub, m_firstSub},
                                          {m_secondSubFile, m_firstSubFile}};
  ASSERT_TRUE(Files().RecordTreeMove(m_first, m_second, map, kR, kR, 42));
  EXPECT_EQ(MovedWith(m_second), m_first);
  EXPECT_EQ(MovedWith(m_secondFiles[0]), m_firstFiles[0]);
  EXPECT_EQ(MovedWith(m_secondFiles[1]), kNoneId);
  EXPECT_EQ(MovedWith(m_secondSub), m_firstSub);
  // Read from the first tree this time, to show that the pair can be followed in both directions
  // and that files inside a mapped subproject are reached.
  EXPECT_EQ(MovedWith(m_firstSubFile), m_secondSubFile);
  CCoreDBMoveRecord move;
  ASSERT_TRUE(Files().FindFirstSideMove(m_firstSubFile, &move));
  EXPECT_EQ(move.entityKind, 1);
}

TEST_F(HistoryTreeMoveTest, IsFalseWhenNoFileOfTheProjectIsMapped) {
  const std::map<int64_t, int64_t> map = {{m_secondSub, m_firstSub}, {m_secondSubFile, m_firstSubFile}};
  EXPECT_FALSE(Files().RecordTreeMove(m_first, m_second, map, kR, kR, 42));
  // False does not mean that nothing was written: the pair for the two projects is already
  // recorded. The subproject has no record although it is mapped, so the files are dealt with
  // first and a failure there ends the work.
  EXPECT_EQ(MovedWith(m_second), m_first);
  EXPECT_EQ(MovedWith(m_secondSub), kNoneId);
}

TEST_F(HistoryTreeMoveTest, IsFalseWhenNoSubprojectIsMappedAndTrueForABareProject) {
  const std::map<int64_t, int64_t> filesOnly = {{m_secondFiles[0], m_firstFiles[0]}};
  // The file is mapped but the only subproject is not, and that alone makes the result false.
  EXPECT_FALSE(Files().RecordTreeMove(m_first, m_second, filesOnly, kR, kR, 42));

  const int64_t bareFirst = AddProject(kNoneId);
  const int64_t bareSecond = AddProject(kNoneId);
  // An empty map is enough for a project with no files and no subprojects, because there is
  // nothing that needs a counterpart.
  EXPECT_TRUE(Files().RecordTreeMove(bareFirst, bareSecond, {}, kR, kR, 42));
  EXPECT_FALSE(Files().RecordTreeMove(kNoneId, bareSecond, {}, kR, kR, 42));
}

// --- unbased relations ----------------------------------------------------------------------------

TEST_F(HistoryRecordTest, GetUnbasedDataTakesTheLatestRecordOfTheBranchRoot) {
  const int64_t a = AddProject(kNoneId);
  const int64_t b = AddProject(kNoneId);
  const int64_t c = AddProject(kNoneId);
  const int64_t rootB = 500;
  // Relate takes an entity with its branch root, then the partner with its branch root. It leaves
  // a record on each side and returns the id of the one belonging to the first entity.
  const int64_t early = Relate(a, 600, b, rootB, kR);
  const int64_t late = Relate(a, 600, c, rootB, kR + 5);
  // Has the same time as the record before it, to pin the tie: the record added first is kept, so
  // a later one must be strictly newer to replace it.
  const int64_t tie = Relate(a, 600, b, rootB, kR + 5);
  const int64_t otherRoot = Relate(a, 600, c, 700, kR + 9);
  ASSERT_NE(early, kNoneId);
  ASSERT_NE(tie, kNoneId);

  CCoreDBUnbasedRecord record;
  // The lookup goes by the branch root of the partner. Of the times kR, kR + 5 and kR + 5 under
  // rootB it takes the first kR + 5, and ignores the newer record at kR + 9 because its root is
  // 700.
  ASSERT_TRUE(Files().GetUnbasedData(a, rootB, &record));
  EXPECT_EQ(record.id, late);
  // By partner the branch root plays no part, so of the two records that name c the one at kR + 9
  // wins over the one at kR + 5.
  ASSERT_TRUE(Files().GetUnbasedDataByPartner(a, c, &record));
  EXPECT_EQ(record.id, otherRoot);
  ASSERT_TRUE(Files().GetUnbasedDataByPartner(b, a, &record));
  // Seen from b the partner is a, so the record holds a's branch root, 600.
  EXPECT_EQ(record.partnerBranchRootId, 600);
  EXPECT_FALSE(Files().GetUnbasedData(a, 12345, &record));
  EXPECT_FALSE(Files().GetUnbasedData(a, kNoneId, &record));
  EXPECT_FALSE(Files().GetUnbasedData(kNoneId, rootB, &record));
}

TEST_F(HistoryRecordTest, ReopeningAUsedRelationSetsItsFlagTimeBackToItsRecordingTime) {
  const int64_t a = AddProject(kNoneId);
  const int64_t file = AddFile(a);
  const int64_t b = AddProject(kNoneId);
  const int64_t partner = AddFile(b);
  ASSERT_NE(Relate(file, 600, partner, 500, kR), kNoneId);

  ASSERT_TRUE(Files().MarkUnbasedRelationUsed(file, 500, kR + 20));
  CCoreDBUnbasedRecord record;
  ASSERT_TRUE(Files().GetUnbasedData(file, 500, &record));
  EXPECT_EQ(record.openFlag, 0);
  EXPECT_EQ(record.openFlagTime, kR + 20);
  // Only the record of the entity passed in is marked used. The partner's record stays open, so
  // the two sides can differ.
  ASSERT_TRUE(Files().GetUnbasedData(partner, 600, &record));
  EXPECT_EQ(record.openFlag, 1);

  // The limit is compared with the time the relation was marked used, kR + 20, not with its
  // recording time. The project is passed, and the relation of the file inside it is reached.
  EXPECT_FALSE(Files().ReopenUnbasedRelationsSince(a, kR + 21));
  ASSERT_TRUE(Files().ReopenUnbasedRelationsSince(a, kR + 10));
  ASSERT_TRUE(Files().GetUnbasedData(file, 500, &record));
  EXPECT_EQ(record.openFlag, 1);
  EXPECT_EQ(record.openFlagTime, kR);

  ASSERT_TRUE(Files().MarkUnbasedRelationUsed(file, 500, kR + 20));
  // The limit equals the time of use, and the relation is still reopened, so the bound is
  // inclusive.
  EXPECT_TRUE(Files().ReopenFileUnbasedRelationsSince(file, kR + 20));
  // A default-constructed record corresponds to no stored one, so there is nothing to write back
  // and the call fails.
  CCoreDBUnbasedRecord unknown;
  EXPECT_FALSE(Files().ReopenUnbasedRecord(&unknown));
}

TEST_F(HistoryRecordTest, DeleteUnbasedRelationMarksBothRecords) {
  const int64_t a = AddProject(kNoneId);
  const int64_t b = AddProject(kNoneId);
  const int64_t relation = Relate(a, 600, b, 500, kR);
  // Both arguments have to fit: a real relation without an entity fails, and so does a real entity
  // with an unknown relation.
  EXPECT_FALSE(Files().DeleteUnbasedRelation(relation, kNoneId));
  EXPECT_FALSE(Files().DeleteUnbasedRelation(98765, a));
  ASSERT_TRUE(Files().DeleteUnbasedRelation(relation, a));
  CCoreDBUnbasedRecord record;
  EXPECT_FALSE(Files().GetUnbasedDataByPartner(a, b, &record));
  EXPECT_FALSE(Files().GetUnbasedDataByPartner(b, a, &record));
  EXPECT_EQ(Files().CountUnbasedRecords(), 0);
}

TEST_F(HistoryRecordTest, TreeDeletionsReachFilesAndSubprojectsAndHonourTheTime) {
  const int64_t root = AddProject(kNoneId);
  const int64_t sub = AddProject(root);
  const int64_t file = AddFile(sub);
  const int64_t outside = AddProject(kNoneId);
  const int64_t partner = AddProject(kNoneId);
  // The times rise through the tree so that one limit splits it: with kR + 10 the root's relation
  // is too old, the file's lies exactly on the limit and the subproject's is newer. The outside
  // project has the newest relation but is not in the tree.
  ASSERT_NE(Relate(root, 1, partner, 2, kR), kNoneId);
  ASSERT_NE(Relate(file, 1, partner, 2, kR + 10), kNoneId);
  ASSERT_NE(Relate(sub, 1, partner, 2, kR + 20), kNoneId);
  ASSERT_NE(Relate(outside, 1, partner, 2, kR + 30), kNoneId);

  ASSERT_TRUE(Files().DeleteUnbasedRelationsSince(root, kR + 10));
  EXPECT_EQ(LiveIds(Files().GetUnbasedIndex(), root).size(), 1u);
  EXPECT_TRUE(LiveIds(Files().GetUnbasedIndex(), file).empty());
  EXPECT_TRUE(LiveIds(Files().GetUnbasedIndex(), sub).empty());
  // Four relations ended at this partner. Two lost their records on both sides, which leaves those
  // of root and outside.
  EXPECT_EQ(LiveIds(Files().GetUnbasedIndex(), partner).size(), 2u);

  ASSERT_TRUE(Files().DeleteUnbasedRelationsOfTree(root));
  // The first call removed the last relation in the tree, and a call that finds nothing to delete
  // returns false.
  EXPECT_FALSE(Files().DeleteUnbasedRelationsOfTree(root));
  EXPECT_EQ(LiveIds(Files().GetUnbasedIndex(), partner).size(), 1u);
  EXPECT_EQ(LiveIds(Files().GetUnbasedIndex(), outside).size(), 1u);

  const int64_t lone = AddFile(outside);
  ASSERT_NE(Relate(lone, 1, partner, 2, kR), kNoneId);
  // The relation dates from kR, one tick before the limit, so it stays until the next call passes
  // kR itself.
  EXPECT_FALSE(Files().DeleteFileUnbasedRelationsSince(lone, kR + 1));
  EXPECT_TRUE(Files().DeleteFileUnbasedRelationsSince(lone, kR));
  EXPECT_TRUE(Files().DeleteUnbasedRelationsOf(outside));
  EXPECT_EQ(Files().CountUnbasedRecords(), 0);
}

}  // namespace
