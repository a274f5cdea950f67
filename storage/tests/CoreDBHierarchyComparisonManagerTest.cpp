/*
 * Checks which entries a comparison of one project tree lists for a time window, and in what
 * order. The fixture makes a root project, and a test adds projects, files, renames and relations
 * below it, with helpers that move the test clock on. Run then sets up a fresh comparison manager
 * and calls Compare, and Entries flattens the results into Found values that are held against an
 * expected list. The entries belong to the manager, so they must be read before the next Run
 * replaces it.
 */
#include "storage/CoreDBHierarchyComparisonManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBUnbasedRecord.h"

#include "BranchTestSupport.h"

namespace {

using Entry = CCoreDBComparisonResultsBase;

constexpr int64_t kPartnerRoot = 777;

// One entry as the tests compare it.
struct Found {
  int32_t level;
  int32_t type;
  // What the ids mean depends on the type: a changed file has the version id first and the file id
  // second, a rename has the rename id first, an added file has its own id first and its project
  // second, and a project has kNoneId second.
  int64_t first;
  int64_t second;
  int64_t parent;
  QVFileTime time;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{level " << f.level << " type " << f.type << " first " << f.first << " second " << f.second
             << " parent " << f.parent << " time " << f.time << "}";
}

class HierarchyComparisonTest : public BranchTest {
 protected:
  void SetUp() override {
    BranchTest::SetUp();
    m_root = Project(kNoneId, "Root");
    // Equals the root's creation time. A window leaves out its start, so one from here holds what
    // is made below the root and not the root's own creation.
    m_start = Now();
  }

  // A project whose creation and modification time are now (one second on).
  int64_t Project(int64_t parentId, const char* name) {
    CCoreDBProjectRecord record;
    record.modificationTime = Tick();
    return CreateProjectNow(parentId, name, record, CCoreString("d"), kBranchTestUser);
  }
  using BranchTest::Project;

  void EditProject(int64_t projectId, void (*edit)(CCoreDBProjectRecord&, QVFileTime), QVFileTime time) {
    CCoreDBProjectRecord record = BranchTest::Project(projectId);
    edit(record, time);
    ASSERT_TRUE(Files().WriteProjectRecord(projectId, record));
  }

  void OpenUnbased(int64_t entityId) {
    CCoreDBUnbasedRecord record;
    record.recordedTime = Now();
    record.partnerBranchRootId = kPartnerRoot;
    record.partnerEntityId = 4242;
    record.relationKind = 2;
    record.openFlag = 1;
    record.openFlagTime = Now();
    ASSERT_NE(Files().AddUnbasedRecord(&record, entityId), kNoneId);
  }

  void AddMerge(int64_t projectId, int64_t partnerId, QVFileTime start, QVFileTime second) {
    CCoreDBMergeRecord record;
    CCoreDBFileManager::InitMergeRecord(&record);
    record.partnerProjectId = partnerId;
    record.startTime = start;
    record.secondTime = second;
    ASSERT_TRUE(Files().AddMergeRecord(&record, projectId));
  }

  // A root of kNoneId means m_root, so a manager without a root can't be tested through this;
  // ResultCodes builds its own.
  int32_t Run(QVFileTime start, QVFileTime end, int64_t partner = kNoneId, int64_t root = kNoneId) {
    m_manager = std::make_unique<CCoreDBHierarchyComparisonManager>();
    m_manager->SetFileManager(&Files());
    m_manager->SetRootId(root == kNoneId ? m_root : root);
    m_manager->SetPartnerBranchRootId(kPartnerRoot);
    m_manager->SetPartnerId(partner);
    m_manager->SetWindow(start, end);
    return m_manager->Compare();
  }

  std::vector<Found> Entries() const {
    std::vector<Found> found;
    for (const auto& e : m_manager->GetResults()) {
      EXPECT_EQ(e->m_owner, m_manager.get());
      found.push_back({e->m_level, e->m_changeType, e->m_firstId, e->m_secondId, e->m_parentId, e->m_changeTime});
    }
    return found;
  }

  int64_t m_root = kNoneId;
  QVFileTime m_start = 0;
  std::unique_ptr<CCoreDBHierarchyComparisonManager> m_manager;
};

constexpr int32_t kP = Entry::kLevelProject;
constexpr int32_t kF = Entry::kLevelFile;

// A change is listed when start < time <= end and no merge with the partner has it strictly
// between its bounds. With the check-in at T, the window T to T+s leaves it out and T-s to T lists
// it; a merge from T-s to T+s hides it, while one that begins or ends at T does not.
TEST_F(HierarchyComparisonTest, WindowAndMergeBoundsDecideWhetherAVersionIsListed) {
  const int64_t file = NewFile(m_root, "a.txt");
  const QVFileTime early = Tick();
  const int64_t version = CheckIn(m_root, file, "one");
  const QVFileTime at = Version(version).versionTime;
  // The earliest window starts at T-s, after the file was created, so the file's own Add stays out
  // and its version is all there is to list.
  ASSERT_GT(at, early);
  const QVFileTime s = kFileTimeTicksPerSecond;
  struct Case {
    const char* name;
    QVFileTime start;
    QVFileTime end;
    QVFileTime mergeStart;  // 0: no merge
    QVFileTime mergeEnd;
    bool listed;
  };
  const Case cases[] = {
      {"change at the window start", at, at + s, 0, 0, false},
      {"change at the window end", at - s, at, 0, 0, true},
      {"window given end first", at, at - s, 0, 0, true},
      {"change strictly inside a merge", at - s, at + s, at - s, at + s, false},
      {"change at a merge's start", at - s, at + s, at, at + s, true},
      {"change at a merge's end", at - s, at + s, at - s, at, true},
  };
  int64_t partner = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The merges of earlier cases stay stored on the root, so each case takes a new partner id and
    // sees just its own merge.
    ++partner;
    if (c.mergeStart != 0) {
      ASSERT_NO_FATAL_FAILURE(AddMerge(m_root, partner, c.mergeStart, c.mergeEnd));
    }
    ASSERT_EQ(Run(c.start, c.end, partner), 0);
    std::vector<Found> expected;
    if (c.listed) {
      expected.push_back({kF, Entry::kChangeFile, version, file, m_root, at});
    }
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(m_manager->GetMergeIntervals().size(), c.mergeStart != 0 ? 1U : 0U);
  }
}

TEST_F(HierarchyComparisonTest, AProjectCreatedAfterTheWindowHidesItsSubtree) {
  const int64_t late = Project(m_root, "Late");
  const int64_t sub = Project(late, "Sub");
  NewFile(late, "in-window.txt");
  NewFile(sub, "deeper.txt");
  const QVFileTime end = Tick();
  // Only the creation time moves, to one day past the window's end. Sub and both files keep times
  // inside the window, so the empty result shows that nothing below such a project is listed.
  ASSERT_NO_FATAL_FAILURE(EditProject(
      late, [](CCoreDBProjectRecord& r, QVFileTime t) { r.creationTime = t + kFileTimeTicksPerDay; }, end));
  ASSERT_EQ(Run(m_start, end), 0);
  EXPECT_EQ(Entries(), std::vector<Found>{});
}

TEST_F(HierarchyComparisonTest, AProjectAddedAndDeletedInTheWindowListsOnlyADeleteWhenUnbased) {
  for (const bool unbased : {false, true}) {
    SCOPED_TRACE(unbased ? "open unbased relation" : "no unbased relation");
    const int64_t gone = Project(m_root, unbased ? "Gone2" : "Gone1");
    const int64_t file = NewFile(gone, "kept.txt");
    const QVFileTime fileTime = File(file).creationTime;
    if (unbased) {
      ASSERT_NO_FATAL_FAILURE(OpenUnbased(gone));
    }
    // The deletion is written to the project's record alone; the file in it isn't deleted and is
    // therefore still expected as an Add in both passes.
    const QVFileTime deleted = Tick();
    ASSERT_NO_FATAL_FAILURE(EditProject(
        gone,
        [](CCoreDBProjectRecord& r, QVFileTime t) {
          r.deletedFlag = 1;
          r.deletionTime = t;
        },
        deleted));
    ASSERT_EQ(Run(Now(), m_start), 0);
    std::vector<Found> expected;
    if (unbased) {
      expected.push_back({kP, Entry::kChangeDelete, gone, kNoneId, m_root, deleted});
    }
    expected.push_back({kF, Entry::kChangeAdd, file, gone, gone, fileTime});
    // The project of the first pass is still in the tree during the second, so the entries are
    // narrowed to this project: its own by the first id, its file's by the second.
    std::vector<Found> mine;
    for (const Found& f : Entries()) {
      if (f.first == gone || f.second == gone) {
        mine.push_back(f);
      }
    }
    EXPECT_EQ(mine, expected);
  }
}

// Creation, branch record and rename all fall in the window, yet the project itself gets no entry.
// The expected list also fixes the order: a project's files come before its subprojects.
TEST_F(HierarchyComparisonTest, AProjectWithABranchRelationListsOnlyItsContents) {
  const int64_t branch = Project(m_root, "Branch");
  CCoreDBBranchRecord record;
  record.otherProjectId = 9999;
  record.side = 1;
  record.creationTime = Now();
  ASSERT_TRUE(Files().AddBranchRecord(&record, branch));
  ASSERT_TRUE(Files().HasBranchRelation(branch));
  Tick();
  ASSERT_TRUE(Files().RenameProject(branch, "Branch2", kBranchTestUser));
  const int64_t file = NewFile(branch, "f.txt");
  const int64_t sub = Project(branch, "Sub");
  ASSERT_EQ(Run(m_start, Now()), 0);
  const QVFileTime subAdded = BranchTest::Project(sub).modificationTime;
  EXPECT_EQ(Entries(), (std::vector<Found>{{kF, Entry::kChangeAdd, file, branch, branch, File(file).creationTime},
                                           {kP, Entry::kChangeAdd, sub, kNoneId, branch, subAdded}}));
}

TEST_F(HierarchyComparisonTest, AFileGivesOneRenameAndOneChangeForTheLatest) {
  const int64_t file = NewFile(m_root, "old.txt");
  const QVFileTime from = Tick();
  RenameFile(m_root, file, "mid.txt");
  // Two renames at one time: the later listed wins.
  RenameFile(m_root, file, "new1.txt");
  // Called on the file manager directly, without the helper's clock step, so this rename gets the
  // same time as the one before it.
  ASSERT_TRUE(Files().RenameFile(m_root, file, "new2.txt", kBranchTestUser));
  CCoreList renames;
  ASSERT_TRUE(Files().ListRenameIds(file, renames));
  const int64_t lastRename = Values(renames).back();
  CheckIn(m_root, file, "1");
  CheckIn(m_root, file, "2");
  const int64_t latest = CheckIn(m_root, file, "3");
  ASSERT_EQ(Run(from, Now()), 0);
  // Each of the three check-ins moved the clock one second, so the renames lie three seconds
  // before now.
  const QVFileTime renamed = Now() - 3 * kFileTimeTicksPerSecond;
  EXPECT_EQ(Entries(), (std::vector<Found>{{kF, Entry::kChangeRename, lastRename, file, m_root, renamed},
                                           {kF, Entry::kChangeFile, latest, file, m_root, Now()}}));
  EXPECT_EQ(m_manager->GetResults()[0]->GetNameAtTime(from), CCoreString("old.txt"));
}

TEST_F(HierarchyComparisonTest, AnAddedFileGetsItsRenameAndChangeOnlyWithAnOpenUnbasedRelation) {
  for (const bool unbased : {false, true}) {
    SCOPED_TRACE(unbased ? "open unbased relation" : "no unbased relation");
    // Taken before the file is made and left out as a window start, so the second pass doesn't
    // list the first pass's file.
    const QVFileTime from = Now();
    const int64_t file = NewFile(m_root, unbased ? "u.txt" : "p.txt");
    if (unbased) {
      ASSERT_NO_FATAL_FAILURE(OpenUnbased(file));
    }
    RenameFile(m_root, file, unbased ? "u2.txt" : "p2.txt");
    CheckIn(m_root, file, "x");
    ASSERT_EQ(Run(from, Now()), 0);
    std::vector<int32_t> types;
    for (const Found& f : Entries()) {
      types.push_back(f.type);
    }
    EXPECT_EQ(types, unbased ? (std::vector<int32_t>{Entry::kChangeAdd, Entry::kChangeRename, Entry::kChangeFile})
                             : std::vector<int32_t>{Entry::kChangeAdd});
  }
}

TEST_F(HierarchyComparisonTest, MovedItemsCarryTheOtherEntityAndTheMoveTime) {
  const int64_t target = Project(m_root, "Target");
  const int64_t oldFile = NewFile(m_root, "m.txt");
  const QVFileTime from = Tick();
  const int64_t newFile = NewFile(target, "m.txt");
  const QVFileTime moveTime = Tick();
  ASSERT_TRUE(Files().RecordFileMove(newFile, oldFile, moveTime, moveTime, kBranchTestUser));
  MarkFileDeleted(oldFile);
  ASSERT_EQ(Run(from, Now()), 0);
  int moved = 0;
  for (const auto& e : m_manager->GetResults()) {
    if (e->GetKey() == oldFile || e->GetKey() == newFile) {
      SCOPED_TRACE(e->m_changeType);
      EXPECT_TRUE(e->m_moved);
      // Each side names the other: the entry of the old file holds the new file's id, and the
      // entry of the new file holds the old one's.
      EXPECT_EQ(e->m_movedFromId, e->GetKey() == oldFile ? newFile : oldFile);
      EXPECT_EQ(e->m_moveTime, moveTime);
      ++moved;
    } else {
      EXPECT_FALSE(e->m_moved);
    }
  }
  EXPECT_EQ(moved, 2);
}

TEST_F(HierarchyComparisonTest, EntriesCarryNoBaseWhenTheRootIsThePartnersBase) {
  const int64_t partner = Project(kNoneId, "Partner");
  CCoreDBBranchRecord branch;
  branch.otherProjectId = m_root;
  branch.side = 1;
  ASSERT_TRUE(Files().AddBranchRecord(&branch, partner));
  const int64_t file = NewFile(m_root, "b.txt");
  CCoreDBFileRecord record = File(file);
  // This origin id becomes the entry's base id. When the root is the partner's own base the entry
  // has none, and GetBaseOrKey gives the file's own id where it gave 55 before.
  record.originFileId = 55;
  ASSERT_TRUE(Files().WriteFileRecord(file, record));
  for (const bool based : {false, true}) {
    SCOPED_TRACE(based ? "root is the partner's base" : "no partner");
    ASSERT_EQ(Run(m_start, Now(), based ? partner : kNoneId), 0);
    ASSERT_EQ(m_manager->GetResults().size(), 1U);
    EXPECT_EQ(m_manager->RootIsPartnersBase(), based);
    EXPECT_EQ(m_manager->GetResults()[0]->m_baseId, based ? kNoneId : 55);
    EXPECT_EQ(m_manager->GetResults()[0]->GetBaseOrKey(), based ? file : 55);
  }
}

// Compare returns 4 without a file manager, 1 without a root id, 2 when no project has the root id
// (987654 here) and 0 when it ran.
TEST_F(HierarchyComparisonTest, ResultCodes) {
  CCoreDBHierarchyComparisonManager noFiles;
  noFiles.SetRootId(m_root);
  EXPECT_EQ(noFiles.Compare(), 4);
  EXPECT_EQ(Run(m_start, Now()), 0);
  CCoreDBHierarchyComparisonManager noRoot;
  noRoot.SetFileManager(&Files());
  EXPECT_EQ(noRoot.Compare(), 1);
  EXPECT_EQ(Run(m_start, Now(), kNoneId, 987654), 2);
}

}  // namespace
