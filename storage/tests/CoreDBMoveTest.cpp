/*
 * Moves projects and files to new parents in a test database and checks the records left on both
 * sides. A case builds its tree, mostly through BuildTree, calls MoveProject, MoveFile or the
 * conflict check, and reads the outcome back by id, name and counter. A label on the old parent
 * decides the path: with it, the move makes a copy and leaves the old records marked deleted;
 * without it, a project is reparented under its own id and an old file is dropped. Refused or
 * failed moves must leave records and counters as they were.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "BranchTestSupport.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBUnbasedRecord.h"

namespace {

constexpr int32_t kFeature = 2;

class MoveTest : public BranchTest {
 protected:
  // A/P (f.txt: 2 versions, renamed from first.txt; own label PL), A/P/Q
  // (q.txt), and B of type 2 to move to.
  void BuildTree() {
    m_a = NewProject(kNoneId, "A");
    m_b = NewProject(kNoneId, "B", kFeature);
    m_p = NewProject(m_a, "P");
    m_q = NewProject(m_p, "Q");
    m_f = NewFileWith(m_p, "first.txt", {"f1", "f2"});
    RenameFile(m_p, m_f, "f.txt");
    m_qFile = NewFileWith(m_q, "q.txt", {"q1"});
    // P's own label does not force a copy, since the reparenting test moves this same tree in
    // place. The copying tests add a label on A, which lies outside the moved tree.
    Label(m_p, "PL");
  }

  CCoreDBMoveRecord MoveRecord(int64_t moveId) {
    CCoreDBMoveRecord record;
    EXPECT_TRUE(Files().ReadMoveRecord(moveId, &record)) << "move " << moveId;
    return record;
  }

  // The other entity of the entity's one move record.
  int64_t MovedPartner(int64_t entityId) {
    // Suits an entity that was moved once. A wrong count is reported without ending the test, so
    // the empty case has to be handled before moves[0] is read.
    const std::vector<int64_t> moves = MoveIds(entityId);
    EXPECT_EQ(moves.size(), 1u) << "moves of " << entityId;
    return moves.empty() ? kNoneId : MoveRecord(moves[0]).otherEntityId;
  }

  int64_t m_a = kNoneId;
  int64_t m_b = kNoneId;
  int64_t m_p = kNoneId;
  int64_t m_q = kNoneId;
  int64_t m_f = kNoneId;
  int64_t m_qFile = kNoneId;
};

TEST_F(MoveTest, ALabelledProjectMovesByCopyAndItsOldTreeStaysMarkedDeleted) {
  ASSERT_NO_FATAL_FAILURE(BuildTree());
  Label(m_a, "later");  // shows P's tree at its old place
  const CCoreDBProjectRecord old = Project(m_p);
  const int32_t aProjects = Counters(m_a).projectCount;
  int64_t moved = kNoneId;
  const QVFileTime now = Tick();
  ASSERT_TRUE(m_database.MoveProject(m_p, m_b, kBranchOtherUser, &moved));
  ASSERT_NE(moved, kNoneId);
  ASSERT_NE(moved, m_p);

  EXPECT_EQ(Files().GetProjectParentId(moved), m_b);
  EXPECT_EQ(Files().GetProjectParentId(m_p), m_a);
  EXPECT_EQ(Project(m_p).deletedFlag, 1);
  EXPECT_EQ(Project(m_q).deletedFlag, 1);
  EXPECT_EQ(File(m_f).deletedFlag, 1);
  // The counters cover the whole tree below a project and leave out deleted entries. A loses P and
  // Q, hence the minus 2, and its files f.txt and q.txt, down to 0; B gains the same two projects
  // and two files.
  EXPECT_EQ(Counters(m_a).projectCount, aProjects - 2);
  EXPECT_EQ(Counters(m_a).fileCount, 0);
  EXPECT_EQ(Counters(m_b).projectCount, 2);
  EXPECT_EQ(Counters(m_b).fileCount, 2);

  const CCoreDBProjectRecord copy = Project(moved);
  EXPECT_EQ(Files().GetProjectText(moved), CCoreString("P"));
  // Catches a copy that owns the old project's version data file, so that
  // a purge or split of either takes the other's contents.
  EXPECT_EQ(copy.versionDataFileNumber, old.versionDataFileNumber);
  EXPECT_EQ(copy.versionDataFileFlag, 0);
  EXPECT_EQ(Project(m_p).versionDataFileFlag, 1);
  EXPECT_EQ(copy.originProjectId, kNoneId);
  EXPECT_EQ(copy.movedFlag, 1);
  EXPECT_EQ(copy.projectType, kFeature);
  EXPECT_EQ(copy.modificationTime, now);

  const int64_t f = Files().FindFileByName(moved, "f.txt");
  ASSERT_NE(f, kNoneId);
  const std::vector<int64_t> versions = VersionIds(f);
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(Version(versions[0]).versionNumber, 1);
  EXPECT_EQ(Version(versions[1]).versionNumber, 2);
  EXPECT_EQ(Contents(moved, versions[0]), "f1");
  EXPECT_EQ(Contents(moved, versions[1]), "f2");
  CCoreList renames;
  EXPECT_TRUE(Files().CollectRenameIds(f, renames));
  EXPECT_EQ(renames.GetCount(), 1);
  // At the old file's creation time the rename had not happened yet, so the copied rename record
  // must lead back from f.txt to first.txt.
  EXPECT_EQ(Files().GetNameAtTime(f, File(m_f).creationTime, "f.txt"), CCoreString("first.txt"));
  ASSERT_EQ(LabelIds(moved).size(), 1u);
  EXPECT_EQ(Text(LabelRecord(LabelIds(moved)[0]).nameTextId), "PL");

  const std::vector<int64_t> subprojects = SubprojectIds(moved);
  ASSERT_EQ(subprojects.size(), 1u);
  EXPECT_EQ(Project(subprojects[0]).movedFlag, 1);
  EXPECT_EQ(Project(subprojects[0]).projectType, kFeature);
  const int64_t q = Files().FindFileByName(subprojects[0], "q.txt");
  ASSERT_NE(q, kNoneId);

  // A move pair joins each old entity and its copy.
  EXPECT_EQ(MovedPartner(moved), m_p);
  EXPECT_EQ(MovedPartner(m_p), moved);
  EXPECT_EQ(MovedPartner(f), m_f);
  EXPECT_EQ(MovedPartner(subprojects[0]), m_q);
  EXPECT_EQ(MovedPartner(q), m_qFile);
  const CCoreDBMoveRecord pair = MoveRecord(MoveIds(moved)[0]);
  EXPECT_EQ(pair.side, 1);
  EXPECT_EQ(pair.firstTime, now);
  EXPECT_EQ(pair.userId, kBranchOtherUser);
}

TEST_F(MoveTest, AnUnlabelledProjectIsReparentedInPlace) {
  ASSERT_NO_FATAL_FAILURE(BuildTree());
  const int64_t g = NewFileWith(m_a, "g.txt", {"g1"});
  // Two records that name each other take three steps: add the first without a partner record, add
  // the second with the first's id, then write the second's id back into the first. One belongs to
  // f.txt inside the moved tree, the other to g.txt, which stays in A.
  CCoreDBUnbasedRecord mine;
  mine.partnerEntityId = g;
  mine.relationKind = 2;
  const int64_t mineId = Files().AddUnbasedRecord(&mine, m_f);
  CCoreDBUnbasedRecord theirs;
  theirs.partnerEntityId = m_f;
  theirs.partnerRecordId = mineId;
  theirs.relationKind = 2;
  ASSERT_NE(Files().AddUnbasedRecord(&theirs, g), kNoneId);
  mine.partnerRecordId = theirs.id;
  ASSERT_TRUE(Files().WriteUnbasedRecordOwnId(mine));

  int64_t moved = kNoneId;
  const QVFileTime now = Tick();
  ASSERT_TRUE(m_database.MoveProject(m_p, m_b, kBranchTestUser, &moved));
  EXPECT_EQ(moved, m_p);
  EXPECT_EQ(Files().GetProjectParentId(m_p), m_b);
  for (const int64_t id : {m_p, m_q}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Project(id).movedFlag, 1);
    EXPECT_EQ(Project(id).projectType, kFeature);
    EXPECT_EQ(Project(id).modificationTime, now);
    EXPECT_EQ(Project(id).deletedFlag, 0);
  }
  // Both halves of the pair must go, including the one of g.txt, which did not move; a half left
  // behind would name a partner record that is gone.
  EXPECT_EQ(Files().CountUnbasedRecords(), 0);
  EXPECT_EQ(Counters(m_a).projectCount, 0);
  EXPECT_EQ(Counters(m_a).fileCount, 1);
  EXPECT_EQ(Counters(m_b).projectCount, 2);
  EXPECT_EQ(Counters(m_b).fileCount, 2);
  EXPECT_TRUE(MoveIds(m_p).empty());

  // Back to the root: the tree takes type 0 and its creation time.
  ASSERT_TRUE(m_database.MoveProject(m_p, kNoneId, kBranchTestUser, &moved));
  EXPECT_EQ(Files().GetProjectParentId(m_p), kNoneId);
  EXPECT_EQ(Project(m_p).projectType, 0);
  EXPECT_EQ(Project(m_p).modificationTime, Project(m_p).creationTime);
  EXPECT_EQ(Counters(m_b).projectCount, 0);
}

// Catches a move that takes a parent inside the project's own tree, which
// cuts the tree off from the root in a loop.
TEST_F(MoveTest, AMoveBelowItselfFailsAndChangesNothing) {
  // The reparenting and the copying path each have to refuse. A fresh database per round keeps ids
  // and counters independent of the round before.
  for (const bool labelled : {false, true}) {
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildTree());
    const int64_t r = NewProject(m_q, "R");
    if (labelled) {
      Label(m_a, "later");
    }
    for (const int64_t target : {m_p, m_q, r}) {
      SCOPED_TRACE(std::to_string(labelled) + " under " + std::to_string(target));
      // The entry count exposes a copy that was begun and then given up, which the parent and flag
      // checks below would miss.
      const int64_t entries = Files().CountAllEntries();
      // A marker that must not survive: a failed move has to reset the output to kNoneId.
      int64_t moved = 7;
      EXPECT_FALSE(m_database.MoveProject(m_p, target, kBranchTestUser, &moved));
      EXPECT_EQ(moved, kNoneId);
      EXPECT_EQ(Files().CountAllEntries(), entries);
      EXPECT_EQ(Files().GetProjectParentId(m_p), m_a);
      EXPECT_EQ(Project(m_p).movedFlag, 0);
      // The file manager's own reparenting call is tried directly as well, because it has to
      // refuse the loop without relying on MoveProject.
      EXPECT_FALSE(Files().MoveProjectWithCounters(m_p, target));
    }
    EXPECT_EQ(Counters(m_a).projectCount, 3);
  }
}

TEST_F(MoveTest, AMovedFileKeepsItsCreationTimeAndItsHistoryOnlyWhenLabelled) {
  for (const bool labelled : {false, true}) {
    SCOPED_TRACE(labelled ? "labelled" : "not labelled");
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildTree());
    const int64_t g = NewFileWith(m_a, "g.txt", {"g1", "g2"});
    const QVFileTime created = File(g).creationTime;
    if (labelled) {
      Label(m_a, "shows g");
    }
    // Goes in as the caller's wish and comes back as the outcome. A move that succeeds here keeps
    // the value; a failed one sets it to false, as the next test shows.
    bool withoutHistory = !labelled;
    const QVFileTime now = Tick();
    ASSERT_TRUE(m_database.MoveFile(g, m_b, kBranchOtherUser, &withoutHistory));
    EXPECT_EQ(withoutHistory, !labelled);
    const int64_t moved = Files().FindFileByName(m_b, "g.txt");
    ASSERT_NE(moved, kNoneId);
    EXPECT_EQ(File(moved).creationTime, created);
    const std::vector<int64_t> versions = VersionIds(moved);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(Contents(m_b, versions[0]), "g1");
    EXPECT_EQ(Contents(m_b, versions[1]), "g2");
    // BuildTree gives A two files and g.txt makes three, so two remain after either kind of move.
    // The old record that a label keeps is not counted.
    EXPECT_EQ(Counters(m_a).fileCount, 2);
    EXPECT_EQ(Counters(m_b).fileCount, 1);
    CCoreDBFileRecord old;
    if (labelled) {
      ASSERT_TRUE(Files().GetFile(g, &old));
      EXPECT_EQ(old.deletedFlag, 1);
      EXPECT_EQ(old.deletionTime, now);
      EXPECT_EQ(old.deletedByUserId, kBranchOtherUser);
      EXPECT_EQ(VersionIds(g).size(), 2u);
      EXPECT_EQ(MovedPartner(moved), g);
    } else {
      EXPECT_FALSE(Files().GetFile(g, &old));
      EXPECT_TRUE(MoveIds(moved).empty());
    }
  }
}

// Catches a file move that goes on when only some versions were copied and
// then drops the old file with the versions the copy lacks.
TEST_F(MoveTest, AFileWhoseVersionCannotBeCopiedStaysWhereItWas) {
  ASSERT_NO_FATAL_FAILURE(BuildTree());
  const int64_t g = NewFileWith(m_a, "g.txt", {"g1", "g2", "g3"});
  // With the middle version broken, a copy can succeed for a neighbour before it fails, whichever
  // end it starts from.
  const int64_t broken = VersionIds(g)[1];
  CCoreDBFileVersionRecord record = Version(broken);
  // Points the version at a content entry that does not exist. The record is then written over at
  // the position its index gives, so the version can still be found but its contents cannot be
  // copied.
  record.contentEntryIndex = 9999;
  ASSERT_TRUE(Files().WriteFileVersionRecordAt(record, Files().GetFileVersionIndex()->GetDataReference(broken)));
  const int32_t bFiles = Counters(m_b).fileCount;

  bool withoutHistory = true;
  EXPECT_FALSE(m_database.MoveFile(g, m_b, kBranchTestUser, &withoutHistory));
  EXPECT_FALSE(withoutHistory);
  EXPECT_EQ(File(g).deletedFlag, 0);
  EXPECT_EQ(VersionIds(g).size(), 3u);
  EXPECT_EQ(Contents(m_a, VersionIds(g)[2]), "g3");
  EXPECT_EQ(Files().FindFileByName(m_b, "g.txt"), kNoneId);
  EXPECT_TRUE(FileIds(m_b).empty());
  EXPECT_EQ(Counters(m_b).fileCount, bFiles);
  EXPECT_EQ(Counters(m_a).fileCount, 3);
}

// CheckMoveBranchConflict returns true when the move may go ahead. Base and its branch count as
// related, so a move between them is refused in both directions, while either may exchange
// projects with an unrelated tree.
TEST_F(MoveTest, MovesAcrossBranchRelatedTreesAreRefused) {
  const int64_t base = NewProject(kNoneId, "Base");
  const int64_t inner = NewProject(base, "Inner");
  NewFileWith(inner, "i.txt", {"i1"});
  CCoreCreateBranchParameters parameters = Branch(base, 1, "Br");
  parameters.branchTime = Tick();
  ASSERT_TRUE(m_database.CreateBranch(&parameters));
  const int64_t branch = parameters.newProjectId;
  const int64_t loose = NewProject(kNoneId, "Loose");
  const int64_t looseSub = NewProject(loose, "LooseSub");
  const int64_t looseFile = NewFileWith(looseSub, "l.txt", {"l1"});
  const int64_t other = NewProject(kNoneId, "Other");
  const int64_t branchSub = SubprojectIds(branch)[0];

  EXPECT_FALSE(m_database.CheckMoveBranchConflict(inner, branch));
  EXPECT_FALSE(m_database.CheckMoveBranchConflict(branchSub, base));
  EXPECT_TRUE(m_database.CheckMoveBranchConflict(inner, other));
  EXPECT_TRUE(m_database.CheckMoveBranchConflict(looseSub, other));
  EXPECT_TRUE(m_database.CheckMoveBranchConflict(looseSub, branch));
  EXPECT_FALSE(m_database.CheckMoveBranchConflict(looseSub, kNoneId));

  // One checked-out file inside the tree is enough for a refusal. The check-out is undone before
  // the next step, so that the target's status is the one reason left for the last refusal.
  ASSERT_TRUE(Files().CheckOutFile(looseSub, looseFile, kBranchTestUser, nullptr));
  EXPECT_FALSE(m_database.CheckMoveBranchConflict(looseSub, other));
  ASSERT_TRUE(Files().UndoCheckOutFile(looseSub, looseFile));
  CCoreDBProjectRecord record = Project(other);
  record.status = 1;
  ASSERT_TRUE(Files().WriteProjectRecord(other, record));
  EXPECT_FALSE(m_database.CheckMoveBranchConflict(looseSub, other));
}

}  // namespace
