// Rolling a project tree back to a time: one table of what is created,
// deleted, restored, checked in, renamed and labelled around the time, and
// what the roll-back leaves of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EntityRemovalTestSupport.h"

namespace {

constexpr QVFileTime kSecond = kFileTimeTicksPerSecond;
// T lies 100000 seconds after the start time of the branch tests, so even the earliest moment used
// here, T - 1000 seconds, comes after that start.
constexpr QVFileTime kT = kBranchTestStart + 100000 * kSecond;
// The clock while the roll-back runs. It is later than every time the cases set, so a record
// stamped with exactly this value was written by the roll-back and not by a case's build.
constexpr QVFileTime kRollBackClock = kT + 500 * kSecond;
// The clock's resolution: a millisecond.
constexpr QVFileTime kMoment = 10000;

// One fixture object serves the whole table of cases, so its members keep their values from one
// case to the next. A build must therefore set each member that its own check reads.
class RollBackTest : public EntityRemovalTest {
 protected:
  // The clock so that the next ticking verb happens at time.
  void Before(QVFileTime time) { m_clock.SetSystemFileTime(time - kSecond); }
  // For calls made straight on Files() or m_database, which stamp the time the clock shows without
  // moving it first. With Before() they would land a second early, and the cases at T itself would
  // test the wrong side of the border.
  void At(QVFileTime time) { m_clock.SetSystemFileTime(time); }

  // Root > P, made well before T.
  void BuildProject() {
    // The verbs tick a second each, so Root is made at T - 1000 seconds and P at T - 999. Both are
    // older than T and outlive each roll-back.
    Before(kT - 1000 * kSecond);
    m_root = NewProject(kNoneId, "Root");
    m_project = NewProject(m_root, "P");
  }

  int64_t FileAt(QVFileTime time, const char* name) {
    Before(time);
    return NewFile(m_project, name);
  }
  // Gives the id of the new version, not of the file. The length of text matters, since several
  // checks count the totals in its bytes.
  int64_t CheckInAt(int64_t fileId, QVFileTime time, const std::string& text) {
    Before(time);
    return CheckIn(m_project, fileId, text);
  }
  int64_t SubprojectAt(QVFileTime time, const char* name) {
    Before(time);
    return NewProject(m_project, name);
  }
  // A file of P marked deleted at deletionTime, as DeleteFile does when a
  // later label shows it.
  int64_t DeletedFile(QVFileTime creationTime, QVFileTime deletionTime) {
    const int64_t file = FileAt(creationTime, "deleted.txt");
    // The label must fall between creation and deletion. With a file made at T - 100 seconds it
    // stands at T - 90, which is before T, so the roll-back does not take it away.
    Before(creationTime + 10 * kSecond);
    Label(m_project, "shows it");
    At(deletionTime);
    EXPECT_TRUE(Files().DeleteFile(m_project, file, kBranchTestUser));
    // Makes sure the record was marked and kept. Had the deletion removed it outright, there would
    // be nothing to restore or to delete again.
    EXPECT_EQ(File(file).deletedFlag, 1);
    return file;
  }
  // Clears the deleted flag of a file as a restore outside a roll-back
  // does: the deletion time stays.
  void RestoreFileKeepingTime(int64_t fileId) {
    CCoreDBFileRecord record = File(fileId);
    record.deletedFlag = 0;
    ASSERT_TRUE(Files().WriteFileRecord(fileId, record));
    // Counts the file again by hand, because writing the record does not go through the verbs that
    // keep P's count. The checks compare that count before and after the roll-back.
    ASSERT_TRUE(Files().AdjustFileCount(m_project, 1, 0));
  }

  bool FileLive(int64_t fileId) {
    CCoreDBFileRecord record;
    return Files().GetFile(fileId, &record);
  }

  int64_t m_root = kNoneId;
  int64_t m_project = kNoneId;
  int64_t m_id = kNoneId;
  int64_t m_other = kNoneId;
  int32_t m_number = -1;
  // Read at the end of a build, after its last change to the files, so a check can state the
  // roll-back's effect as a difference of one.
  int32_t m_fileCount = 0;
  uint64_t m_first = 0;
  uint64_t m_second = 0;
  std::vector<uint8_t> m_bytes;
};

TEST_F(RollBackTest, RollingBackATreeToATime) {
  // The steps of a case are functions because ids exist only once its database is built. They
  // capture the fixture by reference and pass values from build to check through its members.
  struct Case {
    const char* name;
    std::function<void()> build;
    std::function<void()> check;
    // The tree rolled back; P when none.
    std::function<int64_t()> tree = nullptr;
  };
  const std::vector<Case> cases = {
      {"a file created at T is removed",
       [&] {
         // T itself belongs to what is undone: a creation at exactly T goes, while the next
         // case's, a millisecond earlier, stays.
         m_id = FileAt(kT, "new.txt");
         CheckInAt(m_id, kT + kSecond, "abc");
         m_fileCount = Counters(m_project).fileCount;
       },
       [&] {
         EXPECT_FALSE(FileLive(m_id));
         EXPECT_EQ(Counters(m_project).fileCount, m_fileCount - 1);
         // The check-in had put the three bytes of "abc" on the totals. Zero shows that the
         // version went together with its file.
         EXPECT_EQ(FirstTotal(), 0U);
       }},
      {"a file created a moment before T is kept",
       [&] {
         At(kT - kMoment);
         m_id = Files().AddFile(m_project, "old.txt", "", kBranchTestUser, nullptr);
       },
       [&] { EXPECT_TRUE(FileLive(m_id)); }},
      {"a file deleted at T is restored",
       [&] {
         m_id = DeletedFile(kT - 100 * kSecond, kT);
         // Taken after the deletion, so the restored file must raise it by one.
         m_fileCount = Counters(m_project).fileCount;
       },
       [&] {
         EXPECT_EQ(File(m_id).deletedFlag, 0);
         // Undoing a deletion clears its time along with the flag. A time left behind would look
         // like that of a file restored outside a roll-back, as in the case after next.
         EXPECT_EQ(File(m_id).deletionTime, 0U);
         EXPECT_EQ(Counters(m_project).fileCount, m_fileCount + 1);
       }},
      {"a file deleted a moment before T stays deleted",
       [&] { m_id = DeletedFile(kT - 100 * kSecond, kT - kMoment); },
       [&] {
         EXPECT_EQ(File(m_id).deletedFlag, 1);
         EXPECT_EQ(File(m_id).deletionTime, kT - kMoment);
       }},
      {"a file deleted before T and restored after T is deleted again",
       [&] {
         // The restore leaves the deletion time at T - 50 seconds. That time, being before T, is
         // what tells the roll-back that the file was already gone at T.
         m_id = DeletedFile(kT - 100 * kSecond, kT - 50 * kSecond);
         RestoreFileKeepingTime(m_id);
         m_fileCount = Counters(m_project).fileCount;
       },
       [&] {
         EXPECT_EQ(File(m_id).deletedFlag, 1);
         // The old deletion time stands. A deletion done afresh would carry the clock of the
         // roll-back, T + 500 seconds.
         EXPECT_EQ(File(m_id).deletionTime, kT - 50 * kSecond);
         EXPECT_EQ(Counters(m_project).fileCount, m_fileCount - 1);
       }},
      // Catches a roll-back that marks deleted again whatever came back,
      // also what was deleted only after T.
      {"a file deleted after T and restored stays live",
       [&] {
         m_id = DeletedFile(kT - 100 * kSecond, kT + 50 * kSecond);
         RestoreFileKeepingTime(m_id);
       },
       [&] { EXPECT_EQ(File(m_id).deletedFlag, 0); }},
      {"a project deleted before T and restored after T is deleted again",
       [&] {
         m_id = SubprojectAt(kT - 100 * kSecond, "S");
         At(kT - 50 * kSecond);
         ASSERT_TRUE(m_database.DeleteProject(m_id, false, kBranchTestUser, nullptr));
         // Brings the project back but leaves its deletion time in the record, as
         // RestoreFileKeepingTime does for a file.
         ASSERT_TRUE(Files().RestoreProjectAndAncestors(m_id));
       },
       [&] {
         EXPECT_EQ(Project(m_id).deletedFlag, 1);
         EXPECT_EQ(Project(m_id).deletionTime, kT - 50 * kSecond);
       }},
      // Catches the same for projects.
      {"a project deleted after T and restored stays live",
       [&] {
         m_id = SubprojectAt(kT - 100 * kSecond, "S");
         At(kT + 50 * kSecond);
         ASSERT_TRUE(m_database.DeleteProject(m_id, false, kBranchTestUser, nullptr));
         ASSERT_TRUE(Files().RestoreProjectAndAncestors(m_id));
       },
       [&] { EXPECT_EQ(Project(m_id).deletedFlag, 0); }},
      {"a project deleted at T is restored",
       [&] {
         m_id = SubprojectAt(kT - 100 * kSecond, "S");
         At(kT);
         ASSERT_TRUE(m_database.DeleteProject(m_id, false, kBranchTestUser, nullptr));
       },
       [&] {
         EXPECT_EQ(Project(m_id).deletedFlag, 0);
         EXPECT_EQ(Project(m_id).deletionTime, 0U);
       }},
      {"a project created at T goes for good, deleted since or not",
       [&] {
         m_id = SubprojectAt(kT, "New");
         // Already marked deleted when the roll-back comes. A walk that passed over deleted
         // projects would leave this record behind.
         m_other = SubprojectAt(kT + 10 * kSecond, "NewAndDeleted");
         At(kT + 20 * kSecond);
         ASSERT_TRUE(m_database.DeleteProject(m_other, false, kBranchTestUser, nullptr));
       },
       [&] {
         // Looks in the index itself, because a project merely marked deleted would still have a
         // live entry there.
         EXPECT_FALSE(EntryLive(Files().GetProjectIndex(), m_id));
         EXPECT_FALSE(EntryLive(Files().GetProjectIndex(), m_other));
         EXPECT_EQ(Counters(m_project).projectCount, 0);
       }},
      {"a version at T is removed and the file touched",
       [&] {
         m_id = FileAt(kT - 100 * kSecond, "v.txt");
         CheckInAt(m_id, kT - 50 * kSecond, "kept");
         m_other = CheckInAt(m_id, kT, "gone");
         // Noted before the roll-back, so the check looks for the contents in the data file they
         // were written to.
         m_number = Project(m_project).versionDataFileNumber;
       },
       [&] {
         EXPECT_EQ(VersionIds(m_id).size(), 1U);
         EXPECT_FALSE(EntryLive(Files().GetFileVersionIndex(), m_other));
         // The contents must be gone from the data file as well as the version's entry from the
         // index.
         EXPECT_EQ(ContentsIn(m_number, m_other), "<unreadable>");
         EXPECT_EQ(File(m_id).modificationTime, kRollBackClock);
         // "kept" and "gone" have four bytes each, so the total falls from 8 to 4.
         EXPECT_EQ(FirstTotal(), 4U);
       }},
      {"renames and labels at or after T go and the names come back",
       [&] {
         m_id = FileAt(kT - 100 * kSecond, "a.txt");
         m_other = SubprojectAt(kT - 100 * kSecond, "S");
         Before(kT - 50 * kSecond);
         Label(m_project, "Before");
         // RenameFile ticks and so needs Before(), while CreateLabel and RenameProject below are
         // called directly and need At().
         Before(kT);
         RenameFile(m_project, m_id, "b.txt");
         At(kT);
         ASSERT_TRUE(Files().CreateLabel(m_project, "AtT", "", 0, 1, kT, kBranchTestUser) != kNoneId);
         At(kT + 10 * kSecond);
         ASSERT_TRUE(Files().RenameProject(m_other, "S2", kBranchTestUser));
       },
       [&] {
         EXPECT_EQ(std::string(Files().GetFileNameById(m_id).GetBuffer()), "a.txt");
         // The checksum is stored next to the name and has to go back with it, or the record would
         // describe "b.txt" under the name "a.txt".
         EXPECT_EQ(File(m_id).nameChecksum, CCoreDBFileManager::NameChecksum("a.txt"));
         EXPECT_EQ(Files().FindFileByName(m_project, "a.txt"), m_id);
         EXPECT_EQ(std::string(Files().GetProjectText(m_other).GetBuffer()), "S");
         EXPECT_EQ(Files().CountRenameRecords(), 0);
         const std::vector<int64_t> labels = LabelIds(m_project);
         ASSERT_EQ(labels.size(), 1U);
         EXPECT_EQ(LabelRecord(labels[0]).labelTime, kT - 50 * kSecond);
       }},
      // Catches a roll-back of a branch that removes the contents its base
      // still owns, or takes their sizes off the totals.
      {"a branch before its first check-in leaves the base's contents whole",
       [&] {
         const int64_t file = FileAt(kT - 100 * kSecond, "a.txt");
         CheckInAt(file, kT - 90 * kSecond, "one");
         CheckInAt(file, kT + 10 * kSecond, "two");
         Before(kT + 20 * kSecond);
         m_other = BranchOf(m_project, "Br");
         // The second version in order of check-in, "two", made at T + 10 seconds. It is the
         // base's own version, whose contents must survive although the branch drops its copy.
         m_id = VersionIds(file)[1];
         m_number = Project(m_project).versionDataFileNumber;
         // The ground for this case: until its first check-in the branch points at the base's data
         // file, so removing contents through the branch would destroy the base's.
         ASSERT_EQ(Project(m_other).versionDataFileNumber, m_number);
         ASSERT_EQ(Project(m_other).versionDataFileFlag, 0);
         // Both readings of the file's bytes follow a reopen, so the comparison is between two
         // files in the same settled state.
         ASSERT_NO_FATAL_FAILURE(Reopen());
         m_bytes = VersionDataFileBytes(m_number);
         m_first = FirstTotal();
       },
       [&] {
         for (const int64_t file : FileIds(m_other)) {
           EXPECT_TRUE(VersionIds(file).empty()) << "the branch's copy of the version at T+10 goes";
         }
         // The sizes belong to the base, which is not rolled back, so the branch losing its
         // versions takes nothing off.
         EXPECT_EQ(FirstTotal(), m_first);
         ASSERT_NO_FATAL_FAILURE(Reopen());
         EXPECT_EQ(VersionDataFileBytes(m_number), m_bytes);
         EXPECT_EQ(ContentsIn(m_number, m_id), "two");
       },
       [&] { return m_other; }},
      // Catches a roll-back that takes a version already removed off the
      // totals a second time.
      {"the totals lose each removed version once",
       [&] {
         m_id = FileAt(kT - 100 * kSecond, "t.txt");
         CheckInAt(m_id, kT - 10 * kSecond, "abc");
         CheckInAt(m_id, kT, "defg");
         const int64_t removed = CheckInAt(m_id, kT + 10 * kSecond, "hijkl");
         ASSERT_TRUE(Files().RemoveFileVersion(Project(m_project).versionDataFileNumber, removed));
         // Read after "hijkl" was removed by hand, so the four bytes of "defg" are all that may
         // still come off. Taking "hijkl" off again would make it nine.
         m_first = FirstTotal();
         m_second = SecondTotal();
       },
       [&] {
         EXPECT_EQ(FirstTotal(), m_first - 4);
         EXPECT_EQ(SecondTotal(), m_second - 4);
         EXPECT_EQ(VersionIds(m_id).size(), 1U);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own database. The wrapper is needed because a fatal failure inside a
    // called function ends that function but not the test.
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    ASSERT_NO_FATAL_FAILURE(BuildProject());
    ASSERT_NO_FATAL_FAILURE(c.build());
    // Asked for after the build, since a branch's id is not known before.
    const int64_t tree = c.tree ? c.tree() : m_project;
    At(kRollBackClock);
    m_database.RollBackToTime(tree, kT, nullptr);
    ASSERT_NO_FATAL_FAILURE(c.check());
  }
}

TEST_F(RollBackTest, RemovedProjectsAreReportedAndTheTreeRaisesItsChangeTime) {
  ASSERT_NO_FATAL_FAILURE(BuildProject());
  const int64_t fresh = SubprojectAt(kT, "Fresh");
  Before(kT + kSecond);
  const int64_t below = NewProject(fresh, "Below");
  At(kRollBackClock);
  CCoreList removed;

  EXPECT_TRUE(m_database.RollBackToTime(m_project, kT, &removed));
  // The child follows its parent in the list, and both are reported although the roll-back was
  // asked for P alone.
  EXPECT_EQ(Values(removed), (std::vector<int64_t>{fresh, below}));
  EXPECT_GE(Counters(m_project).latestChangeTime, kT);
  // The result tells whether anything changed, so repeating the same roll-back gives false.
  EXPECT_FALSE(m_database.RollBackToTime(m_project, kT, nullptr)) << "nothing left to change";
}

}  // namespace
