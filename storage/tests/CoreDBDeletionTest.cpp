// Deleting projects and files: marking deleted where a label may still show
// them, purging otherwise, the records that go with a purge, restoring a
// project with its ancestors, and a purge interrupted by a failing write.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "EntityRemovalTestSupport.h"
#include "IntegrityTestSupport.h"
#include "support/FileFaultInjection.h"

namespace {

// Builds small project trees, deletes or restores part of them, and compares records, counters,
// size totals and stored contents with what was read beforehand. Most expectations are differences
// from those earlier readings, so a reading has to be taken after the tree is built and before the
// deletion. Where activities or deletion times are checked, the change set is selected and the
// clock ticked in that same gap. Deletions go either through the database facade or straight to
// the file manager behind Files(). The last two tests hand setup, operation and check to a fault
// loop, which makes a write fail during the deletion and then looks at the reopened database.
constexpr int64_t kDeletingUser = 8181;

class DeletionTest : public EntityRemovalTest {};

// Both cases build the same tree and make the same DeleteFile call, which takes no mode. The label
// alone decides the outcome, and it is created after the versions so that it shows them.
TEST_F(DeletionTest, DeletingAFileMarksItWhenALaterLabelShowsItAndPurgesItOtherwise) {
  struct Case {
    const char* name;
    bool labelled;
  };
  for (const Case& c : {Case{"later label", true}, Case{"no label", false}}) {
    SCOPED_TRACE(c.name);
    // A fresh database for each case keeps the counters, totals and label of the first from
    // reaching the second.
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t root = NewProject(kNoneId, "Root");
    const int64_t project = NewProject(root, "P");
    // The contents are 5 and 7 bytes long, which gives the 12 that the totals must lose when the
    // file is purged.
    const int64_t file = NewFileWith(project, "a.txt", {"first", "second!"});
    const int64_t kept = NewFileWith(project, "b.txt", {"kept"});
    if (c.labelled) {
      Label(project, "L");
    }
    // Read before the deletion, because the purge case needs the ids to look up index entries and
    // contents that should be gone by then.
    const std::vector<int64_t> versions = VersionIds(file);
    const int32_t number = Project(project).versionDataFileNumber;
    // Selected after the tree is built, so the activity that the deletion records can be looked up
    // in this change set.
    const int64_t changeSet = SelectChangeSet();
    const uint64_t first = FirstTotal();
    const uint64_t second = SecondTotal();
    const int32_t projectFiles = Counters(project).fileCount;
    const int32_t rootFiles = Counters(root).fileCount;
    // The deletion is expected to store exactly this time, so nothing may tick the clock between
    // here and the DeleteFile call.
    const QVFileTime now = Tick();

    ASSERT_TRUE(m_database.DeleteFile(project, file, kDeletingUser));

    EXPECT_EQ(Counters(project).fileCount, projectFiles - 1);
    // Counters include what lies below a project, so the parent loses the file as well, whether it
    // was marked or purged.
    EXPECT_EQ(Counters(root).fileCount, rootFiles - 1);
    // Both files keep their contents in the same version data file, so this shows that a purge
    // takes out its own file's contents and leaves the neighbour's readable.
    EXPECT_EQ(ContentsIn(number, VersionIds(kept)[0]), "kept");
    if (c.labelled) {
      const CCoreDBFileRecord record = File(file);
      EXPECT_EQ(record.deletedFlag, 1);
      EXPECT_EQ(record.deletionTime, now);
      EXPECT_EQ(record.deletedByUserId, kDeletingUser);
      EXPECT_EQ(VersionIds(file), versions);
      // Marking keeps the versions and their contents, so neither total may move.
      EXPECT_EQ(FirstTotal(), first);
      EXPECT_EQ(SecondTotal(), second);
      EXPECT_EQ(ActivityKinds(changeSet)[kActivityKindFileDeleted], 1);
    } else {
      CCoreDBFileRecord record;
      EXPECT_FALSE(Files().GetFile(file, &record));
      for (const int64_t version : versions) {
        EXPECT_FALSE(EntryLive(Files().GetFileVersionIndex(), version));
        // ContentsIn returns this text in place of contents it cannot read, so the comparison
        // expects the read to fail.
        EXPECT_EQ(ContentsIn(number, version), "<unreadable>");
      }
      // "first" and "second!" make 5 + 7 = 12 bytes, and both totals drop by that amount.
      EXPECT_EQ(FirstTotal(), first - 12);
      EXPECT_EQ(SecondTotal(), second - 12);
    }
  }
}

// Repeating a deletion counts as success, but the first deletion's time and user must stay in the
// record.
TEST_F(DeletionTest, DeletingAFileAlreadyMarkedDeletedChangesNothing) {
  const int64_t project = NewProject(kNoneId, "P");
  const int64_t file = NewFileWith(project, "a.txt", {"one"});
  Label(project, "L");
  ASSERT_TRUE(Files().DeleteFile(project, file, kDeletingUser));
  const CCoreDBFileRecord before = File(file);
  const CCoreDBAccumulationRecord counters = Counters(project);
  // The later time, together with the different user in the second call, makes a rewritten record
  // differ from the first one.
  Tick();

  EXPECT_TRUE(Files().DeleteFile(project, file, kBranchOtherUser));
  // Comparing the encoded records covers all encoded fields at once, including deletionTime and
  // deletedByUserId.
  EXPECT_EQ(File(file).Encode(), before.Encode());
  EXPECT_EQ(Counters(project), counters);
}

// The project passed to DeleteFile has to be the one that holds the file. On a mismatch the call
// fails before it marks the file or touches the counters of the project named.
TEST_F(DeletionTest, AFileOfAnotherProjectIsRefused) {
  const int64_t project = NewProject(kNoneId, "P");
  const int64_t other = NewProject(kNoneId, "Q");
  const int64_t file = NewFileWith(project, "a.txt", {"one"});
  const CCoreDBAccumulationRecord counters = Counters(other);

  EXPECT_FALSE(Files().DeleteFile(other, file, kDeletingUser));
  EXPECT_EQ(File(file).deletedFlag, 0);
  EXPECT_EQ(Counters(other), counters);
}

TEST_F(DeletionTest, DeletingACheckedOutFileLowersTheCheckedOutCountOnce) {
  // Catches a deletion that clears the check-out but leaves it counted.
  for (const bool labelled : {true, false}) {
    SCOPED_TRACE(labelled ? "marked" : "purged");
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t root = NewProject(kNoneId, "Root");
    const int64_t project = NewProject(root, "P");
    const int64_t file = NewFileWith(project, "a.txt", {"one"});
    const int64_t other = NewFileWith(project, "b.txt", {"two"});
    if (labelled) {
      Label(project, "L");
    }
    ASSERT_TRUE(Files().CheckOutFile(project, file, kBranchTestUser, nullptr));
    // A second check-out brings the count to 2, so the three outcomes can be told apart
    // afterwards: 1 is right, 2 means the check-out stayed counted, and 0 means it was taken off
    // twice.
    ASSERT_TRUE(Files().CheckOutFile(project, other, kBranchTestUser, nullptr));
    ASSERT_EQ(Counters(project).checkedOutCount, 2);

    ASSERT_TRUE(Files().DeleteFile(project, file, kDeletingUser));
    EXPECT_EQ(Counters(project).checkedOutCount, 1);
    // The checked-out count is summed into the parent too, so it has to fall there by the same
    // single step.
    EXPECT_EQ(Counters(root).checkedOutCount, 1);
  }
}

TEST_F(DeletionTest, MarkingAProjectTreeDeletedMarksEverythingAtOneTime) {
  // Two levels above the deleted project show that the counters are corrected all the way up and
  // not just in the direct parent.
  const int64_t top = NewProject(kNoneId, "Top");
  const int64_t root = NewProject(top, "Root");
  const int64_t project = NewProject(root, "P");
  const int64_t sub1 = NewProject(project, "S1");
  const int64_t sub2 = NewProject(project, "S2");
  const std::vector<int64_t> files = {NewFileWith(project, "p.txt", {"p"}), NewFileWith(sub1, "s1.txt", {"s1"}),
                                      NewFileWith(sub2, "s2.txt", {"s2"})};
  const int64_t changeSet = SelectChangeSet();
  const CCoreDBAccumulationRecord rootBefore = Counters(root);
  const CCoreDBAccumulationRecord topBefore = Counters(top);
  const QVFileTime now = Tick();

  // The second argument chooses between purging and marking. With false the whole tree is marked,
  // even though no label shows these files.
  ASSERT_TRUE(m_database.DeleteProject(project, false, kDeletingUser, nullptr));

  for (const int64_t id : {project, sub1, sub2}) {
    SCOPED_TRACE(id);
    const CCoreDBProjectRecord record = Project(id);
    EXPECT_EQ(record.deletedFlag, 1);
    // One time is shared by the deleted project, its subprojects and their files, so the cascade
    // must pass it down and not read the clock again for each record.
    EXPECT_EQ(record.deletionTime, now);
    EXPECT_EQ(record.deletedByUserId, kDeletingUser);
  }
  for (const int64_t id : files) {
    SCOPED_TRACE(id);
    EXPECT_EQ(File(id).deletedFlag, 1);
    EXPECT_EQ(File(id).deletionTime, now);
  }
  // Kept in a variable because the activities after the second deletion are compared with this
  // whole map.
  std::map<int32_t, int32_t> kinds = ActivityKinds(changeSet);
  EXPECT_EQ(kinds[kActivityKindProjectDeleted], 3);
  EXPECT_EQ(kinds[kActivityKindFileDeleted], 3);
  for (const auto& [id, before] : {std::pair{root, rootBefore}, std::pair{top, topBefore}}) {
    SCOPED_TRACE(id);
    // P, S1 and S2 make 3 projects with one file each, so Root and Top each lose 3 projects and 3
    // files.
    EXPECT_EQ(Counters(id).projectCount, before.projectCount - 3);
    EXPECT_EQ(Counters(id).fileCount, before.fileCount - 3);
  }

  // A second deletion finds everything marked and records nothing more.
  EXPECT_TRUE(m_database.DeleteProject(project, false, kDeletingUser, nullptr));
  EXPECT_EQ(ActivityKinds(changeSet), kinds);
  EXPECT_EQ(Counters(root).projectCount, rootBefore.projectCount - 3);
}

TEST_F(DeletionTest, PurgingAProjectTreeRemovesItsRecordsAndLowersTheTotals) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t project = NewProject(root, "P");
  const int64_t sub = NewProject(project, "S");
  const int64_t file = NewFileWith(project, "p.txt", {"abc", "defg"});
  const int64_t subFile = NewFileWith(sub, "s.txt", {"hi"});
  // Leaves a rename record behind, so the count of 0 after the purge has something to prove.
  RenameFile(project, file, "q.txt");
  Label(project, "L");
  const int64_t partner = NewProject(kNoneId, "Partner");
  const int64_t partnerLabel = Label(partner, "M");
  // The merge joins the purged project to one outside its tree, so the purge has to remove the
  // merge record without harming the partner.
  ASSERT_TRUE(Files().StartMerge(partner, project, partnerLabel, 0, kBranchTestUser));
  const int32_t number = Project(project).versionDataFileNumber;
  const int32_t subNumber = Project(sub).versionDataFileNumber;
  // Without this check, the file's absence after the purge could also mean that it was never
  // created.
  ASSERT_TRUE(m_folder.FileExists(VersionDataFileName(number)));
  const uint64_t first = FirstTotal();
  const CCoreDBAccumulationRecord rootBefore = Counters(root);
  const std::vector<std::string> partnerBefore = Snapshot(partner);

  CCoreList purged;
  ASSERT_TRUE(m_database.DeleteProject(project, true, kDeletingUser, &purged));

  // The list names the purged projects with the parent before its subproject.
  EXPECT_EQ(Values(purged), (std::vector<int64_t>{project, sub}));
  EXPECT_FALSE(EntryLive(Files().GetProjectIndex(), project));
  EXPECT_FALSE(EntryLive(Files().GetProjectIndex(), sub));
  EXPECT_FALSE(EntryLive(Files().GetFileIndex(), file));
  EXPECT_FALSE(EntryLive(Files().GetFileIndex(), subFile));
  EXPECT_TRUE(LabelIds(project).empty());
  // These counts cover the whole database. Zero is the right answer because the partner has no
  // files, and so no renames or versions of its own.
  EXPECT_EQ(Files().CountRenameRecords(), 0);
  EXPECT_EQ(Files().CountMergeRecords(), 0);
  EXPECT_EQ(Files().CountFileVersions(), 0);
  EXPECT_FALSE(m_folder.FileExists(VersionDataFileName(number)));
  EXPECT_FALSE(m_folder.FileExists(VersionDataFileName(subNumber)));
  // "abc", "defg" and "hi" make 3 + 4 + 2 = 9 bytes, so the subproject's file is included.
  EXPECT_EQ(FirstTotal(), first - 9);
  EXPECT_EQ(Counters(root).projectCount, rootBefore.projectCount - 2);
  EXPECT_EQ(Counters(root).fileCount, rootBefore.fileCount - 2);
  // The partner keeps its records; its merge label is no longer kept.
  EXPECT_EQ(LabelRecord(partnerLabel).labelFlag, 1);
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(Snapshot(partner), partnerBefore);
}

// A branch that has had no check-in holds the number of its base's version data file with
// versionDataFileFlag 0. Purging it must therefore remove its records and leave that file alone.
TEST_F(DeletionTest, PurgingABranchRemovesThePartnerRecordsAndLeavesTheBaseFileWhole) {
  const int64_t base = NewProject(kNoneId, "Base");
  const int64_t file = NewFileWith(base, "a.txt", {"one", "two"});
  const int64_t branch = BranchOf(base, "Br");
  ASSERT_EQ(Project(branch).versionDataFileFlag, 0);
  ASSERT_FALSE(BranchIds(base).empty());
  const int32_t number = Project(base).versionDataFileNumber;
  // Both byte images are read straight after a reopen, so writes still pending from the setup
  // cannot show up as a difference.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  const std::vector<uint8_t> bytes = VersionDataFileBytes(number);
  const uint64_t first = FirstTotal();

  ASSERT_TRUE(m_database.DeleteProject(branch, true, kDeletingUser, nullptr));
  ASSERT_NO_FATAL_FAILURE(Reopen());

  EXPECT_EQ(VersionDataFileBytes(number), bytes);
  EXPECT_EQ(FirstTotal(), first);
  EXPECT_TRUE(BranchIds(base).empty());
  for (const int64_t label : LabelIds(base)) {
    // Labels of other kinds may remain on the base. The message appears when the label that
    // belongs to the purged branch is still there.
    EXPECT_NE(LabelRecord(label).labelKind, 3) << "the base's branch label stays";
  }
  EXPECT_EQ(ContentsIn(number, VersionIds(file)[1]), "two");
}

TEST_F(DeletionTest, PurgingWhatABranchStillReadsKeepsTheContents) {
  // Catches purges that remove contents, or delete the whole file, that a
  // branch before its first check-in still reads.
  const int64_t base = NewProject(kNoneId, "Base");
  const int64_t file = NewFileWith(base, "a.txt", {"one", "two"});
  NewFileWith(base, "b.txt", {"three"});
  const int64_t branch = BranchOf(base, "Br");
  // The branch has file records of its own, so its copies are looked up by name and not by the
  // base's file ids.
  const int64_t copied = Files().FindFileByName(branch, "a.txt");
  const int64_t copiedOther = Files().FindFileByName(branch, "b.txt");
  const int32_t number = Project(base).versionDataFileNumber;
  ASSERT_EQ(Project(branch).versionDataFileNumber, number);
  const uint64_t first = FirstTotal();

  // The branch's own label keeps the file from DeleteFile's purge.
  ASSERT_TRUE(Files().PurgeFile(file, base, Project(base), File(file)));
  // The total drops by both versions, 3 + 3 = 6, although the contents the branch reads stay in
  // the file.
  EXPECT_EQ(FirstTotal(), first - 6);
  // The branch's first version is the base's latest one, so index 0 on the copy reads "two" and
  // not "one".
  EXPECT_EQ(ContentsIn(number, VersionIds(copied)[0]), "two");

  ASSERT_TRUE(Files().DeleteProject(base, true, kDeletingUser, true, nullptr));
  // Purging the rest of the base takes off the 5 bytes of "three" as well, and 6 + 5 = 11.
  EXPECT_EQ(FirstTotal(), first - 11);
  EXPECT_TRUE(m_folder.FileExists(VersionDataFileName(number)));
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(ContentsIn(number, VersionIds(copiedOther)[0]), "three");
  // Reads through the branch's project record instead of a known file number, so that record must
  // still lead to the file after its base is gone.
  EXPECT_EQ(Contents(branch, VersionIds(copied)[0]), "two");
}

// Two projects share one version data file here. Whether it may go depends on readers outside the
// purged tree, so a reader that is purged along with the owner must not keep it.
TEST_F(DeletionTest, AVersionDataFileGoesOnceNoProjectOutsideThePurgedTreeReadsIt) {
  struct Case {
    const char* name;
    bool readerInTree;
  };
  for (const Case& c : {Case{"reader in the tree", true}, Case{"reader elsewhere", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t tree = NewProject(kNoneId, "Tree");
    const int64_t owner = NewProject(tree, "Owner");
    const int64_t file = NewFileWith(owner, "a.txt", {"one"});
    const int32_t number = Project(owner).versionDataFileNumber;
    // As a labelled move leaves its copy: the number, without the flag.
    CCoreDBProjectRecord reader;
    reader.versionDataFileNumber = number;
    reader.versionDataFileFlag = 0;
    reader.creationTime = Tick();
    const int64_t readerId = Files().CreateProject(c.readerInTree ? tree : kNoneId, &reader, "Reader", "", 1);
    ASSERT_NE(readerId, kNoneId);
    // Gives the reader a version record that refers to the owner's contents, so there is something
    // to read after the owner has been purged.
    ASSERT_TRUE(Files().CopyFileVersionRecord(Version(VersionIds(file)[0]), File(NewFile(readerId, "a.txt")),
                                              "", false));

    ASSERT_TRUE(m_database.DeleteProject(tree, true, kDeletingUser, nullptr));
    EXPECT_EQ(m_folder.FileExists(VersionDataFileName(number)), !c.readerInTree);
    if (!c.readerInTree) {
      const int64_t copied = Files().FindFileByName(readerId, "a.txt");
      EXPECT_EQ(Contents(readerId, VersionIds(copied)[0]), "one");
    }
  }
}

// The return value says whether anything was cleared: false for a project that is live with live
// ancestors and for kNoneId, true once a mark was removed.
TEST_F(DeletionTest, RestoringAProjectClearsItAndEveryMarkedAncestor) {
  const int64_t grandparent = NewProject(kNoneId, "G");
  const int64_t parent = NewProject(grandparent, "P");
  const int64_t project = NewProject(parent, "C");

  // Live project, live ancestors: nothing written.
  const std::vector<std::string> before = Snapshot(grandparent);
  EXPECT_FALSE(Files().RestoreProjectAndAncestors(project));
  EXPECT_EQ(Snapshot(grandparent), before);

  // Deleting the parent marks the project below it too and leaves the grandparent live, so the
  // restore has two marks to clear.
  ASSERT_TRUE(m_database.DeleteProject(parent, false, kDeletingUser, nullptr));
  ASSERT_EQ(Project(project).deletedFlag, 1);
  const CCoreDBAccumulationRecord parentCounters = Counters(parent);
  const CCoreDBAccumulationRecord grandparentCounters = Counters(grandparent);

  EXPECT_TRUE(Files().RestoreProjectAndAncestors(project));
  EXPECT_EQ(Project(project).deletedFlag, 0);
  EXPECT_EQ(Project(parent).deletedFlag, 0);
  EXPECT_EQ(Counters(parent).projectCount, parentCounters.projectCount + 1);
  // The parent gets back only C, hence + 1, while the grandparent gets back both P and C, hence +
  // 2.
  EXPECT_EQ(Counters(grandparent).projectCount, grandparentCounters.projectCount + 2);
  EXPECT_FALSE(Files().RestoreProjectAndAncestors(kNoneId));
}

TEST_F(DeletionTest, APurgeCutShortByAFailingWriteLeavesEveryOtherProjectWhole) {
  int64_t target = kNoneId;
  int64_t other = kNoneId;
  std::vector<std::string> otherBefore;
  // Rebuilds everything for each run, because an interrupted purge leaves a database that the next
  // run cannot start from. The ids and the snapshot are captured by reference, so the check sees
  // those of the current run.
  auto setup = [&]() {
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    other = NewProject(kNoneId, "Other");
    const int64_t otherSub = NewProject(other, "OtherSub");
    NewFileWith(other, "o.txt", {"o1", "o2"});
    NewFileWith(otherSub, "os.txt", {"os1"});
    target = NewProject(kNoneId, "Target");
    const int64_t sub = NewProject(target, "Sub");
    const int64_t file = NewFileWith(target, "t.txt", {"t1", "t2"});
    NewFileWith(sub, "s.txt", {"s1"});
    RenameFile(target, file, "u.txt");
    Label(target, "L");
    otherBefore = Snapshot(other);
  };
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce, setup,
      [&]() { (void)m_database.DeleteProject(target, true, kDeletingUser, nullptr); },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        ASSERT_NO_FATAL_FAILURE(Reopen());
        EXPECT_EQ(Snapshot(other), otherBefore);
        // No hit means the purge finished before the chosen write was reached, so it ran
        // undisturbed and the target must be gone.
        if (!run.hit) {
          EXPECT_FALSE(EntryLive(Files().GetProjectIndex(), target));
        }
      });
  EXPECT_TRUE(result.finished);
  // Guards against a loop that ends early and so tests hardly any of the purge's writes.
  EXPECT_GT(result.faultedRuns, 10U);
}

// Every write of a deletion fails once in turn: a deletion reported done
// is complete (the entity and all below it gone or marked), one whose
// fault was not reached is reported done, and the database reopens and
// checks clean, or clean after one repair of what the interrupted deletion
// left (orphans, counts to recount).
TEST_F(DeletionTest, AFailedWriteInADeletionCascadeIsReportedAndLeavesARepairableDatabase) {
  // Catches cascade steps whose failed write was ignored and the deletion reported done.
  enum class Deletion { kPurgeProject, kMarkProject, kPurgeFile, kMarkFile };
  struct Case {
    const char* name;
    Deletion deletion;
  };
  for (const Case& c : {Case{"purge project", Deletion::kPurgeProject}, Case{"mark project", Deletion::kMarkProject},
                        Case{"purge file", Deletion::kPurgeFile}, Case{"mark file", Deletion::kMarkFile}}) {
    SCOPED_TRACE(c.name);
    int64_t target = kNoneId;
    int64_t sub = kNoneId;
    int64_t file = kNoneId;
    int64_t subFile = kNoneId;
    // Set by the operation and read by the check of the same run, while failedRuns adds up over
    // the whole loop.
    bool reported = false;
    uint32_t failedRuns = 0;
    auto setup = [&]() {
      ASSERT_NO_FATAL_FAILURE(NewDatabase());
      // With a change set selected the deletion records activities as well, so those writes can be
      // the failing ones too.
      SelectChangeSet();
      const int64_t other = NewProject(kNoneId, "Other");
      NewFileWith(other, "o.txt", {"o1"});
      const int64_t root = NewProject(kNoneId, "Root");
      target = NewProject(root, "Target");
      sub = NewProject(target, "Sub");
      file = NewFileWith(target, "t.txt", {"t1", "t2"});
      subFile = NewFileWith(sub, "s.txt", {"s1"});
      RenameFile(target, file, "u.txt");
      // DeleteFile has no argument for marking, so in the mark file case this label is what brings
      // it about. The purge file case depends on its absence.
      if (c.deletion == Deletion::kMarkFile || c.deletion == Deletion::kMarkProject) {
        Label(target, "L");
      }
      // The branch makes the project cases deal with contents that are still read from elsewhere.
      // It is left out of the purge file case because its label on the target would turn that
      // purge into a mark.
      if (c.deletion == Deletion::kPurgeProject || c.deletion == Deletion::kMarkProject) {
        BranchOf(target, "Br");
      }
    };
    auto operation = [&]() {
      switch (c.deletion) {
        case Deletion::kPurgeProject:
          reported = m_database.DeleteProject(target, true, kDeletingUser, nullptr);
          break;
        case Deletion::kMarkProject:
          reported = m_database.DeleteProject(target, false, kDeletingUser, nullptr);
          break;
        case Deletion::kPurgeFile:
        case Deletion::kMarkFile:
          reported = m_database.DeleteFile(target, file, kDeletingUser);
          break;
      }
    };
    // Judges the stored state on its own, without the reported result. The project cases also look
    // at the subproject and its file, so a cascade that stopped halfway counts as incomplete.
    const auto complete = [&]() {
      switch (c.deletion) {
        case Deletion::kPurgeProject:
          return !EntryLive(Files().GetProjectIndex(), target) && !EntryLive(Files().GetProjectIndex(), sub) &&
                 !EntryLive(Files().GetFileIndex(), file) && !EntryLive(Files().GetFileIndex(), subFile);
        case Deletion::kMarkProject:
          return Project(target).deletedFlag == 1 && Project(sub).deletedFlag == 1 && File(file).deletedFlag == 1 &&
                 File(subFile).deletedFlag == 1;
        case Deletion::kPurgeFile:
          return !EntryLive(Files().GetFileIndex(), file) && VersionIds(file).empty();
        case Deletion::kMarkFile:
          return File(file).deletedFlag == 1;
      }
      // Every enumerator returns inside the switch, so this line just gives the lambda a value on
      // the remaining path.
      return false;
    };
    const FileFaultLoopResult result = RunFileFaultLoop(
        FileFaultKind::kWrite, FileFaultPersistence::kOnce, setup, operation, [&](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          failedRuns += reported ? 0 : 1;
          // A deletion may fail only in a run where the fault was hit.
          EXPECT_TRUE(reported || run.hit) << "a deletion without a fault failed";
          ASSERT_NO_FATAL_FAILURE(Reopen());
          // A run can hit the fault and still report success, and then the deletion must be
          // complete. This is checked before the repair, which could otherwise finish what the
          // deletion left undone.
          if (reported) {
            EXPECT_TRUE(complete()) << "reported done, but not complete";
          }
          ExpectStructureCleanAfterAtMostOneRepair(m_database);
        });
    EXPECT_TRUE(result.finished);
    EXPECT_GT(result.faultedRuns, 3U);
    // At least one failed write has to come back as false, or the loop would pass without showing
    // that failures are reported at all.
    EXPECT_GT(failedRuns, 0U);
  }
}

}  // namespace
