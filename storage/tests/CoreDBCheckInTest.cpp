// Check-ins through the facade: numbering, time stamps, totals, check-out
// state and change-set activities; a failing contents append; the first
// check-in into a branch project; version data files that vanished before
// a compaction; and fault loops over a check-in.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CheckInTestSupport.h"
#include "DataStoreTestSupport.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "support/FileFaultInjection.h"

namespace {

// One minute after the fixture's start time, far enough apart to tell the stamps of two check-ins
// from each other.
constexpr QVFileTime kLater = kCheckInTestNow + 60 * kFileTimeTicksPerSecond;

// Works on a small tree: Alpha at the root, Beta under it and readme.txt in Beta. Check-ins go
// into Beta, so whatever shows up in Alpha's counters was carried up from the child project.
class CheckInPathTest : public CheckInTest {
 protected:
  // One test calls this again in its loop, so it has to build everything anew and overwrite the
  // three ids. The macro is needed because a fatal failure in the base set-up returns only from
  // that function, not from this one.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CheckInTest::SetUp());
    m_alpha = NewProject(kNoneId, "Alpha");
    m_beta = NewProject(m_alpha, "Beta");
    m_readme = NewFile(m_beta, "readme.txt");
  }

  // Selects a new change set for the requesting user; with a group, opens
  // a check-in group activity under it and makes it the current activity.
  // The parent that new activities go under.
  int64_t SelectChangeSet(bool withGroup) {
    // The category comes first because the change set is added under its id.
    CCoreDBChangeSetCategoryRecord category;
    category.userId = kCheckInTestUser;
    EXPECT_TRUE(Files().GetChangeSetStore()->AddCategory(&category, "Releases", ""));
    int64_t changeSetId = kNoneId;
    EXPECT_TRUE(Files().GetChangeSetStore()->AddChangeSet(category.id, "Fixes", "", kCheckInTestNow,
                                                          kCheckInTestUser, &changeSetId));
    // User and change set are selected before the group is recorded, since RecordChangeSetActivity
    // is given neither of them.
    m_database.SetRequestingUser(kCheckInTestUser);
    m_database.SetSelectedChangeSet(changeSetId);
    if (!withGroup) {
      return changeSetId;
    }
    const int64_t group = Files().RecordChangeSetActivity(8, m_beta, m_alpha, "group");
    EXPECT_NE(group, kNoneId);
    // From here on new activities go under the group, which is why its id is returned in place of
    // the change set's.
    m_database.SetCurrentActivity(group);
    return group;
  }

  // Looks at the ids listed for this one parent and keeps file order as the store lists it. An
  // activity that can't be read is skipped without a failure, so callers have to check the size of
  // the result.
  std::vector<CCoreDBChangeSetActivityRecord> ActivitiesOfKind(int64_t parentId, int32_t kind) {
    std::vector<CCoreDBChangeSetActivityRecord> found;
    CCoreList ids;
    Files().GetChangeSetStore()->ListActivityIds(parentId, ids);
    for (const int64_t id : Values(ids)) {
      CCoreDBChangeSetActivityRecord record;
      if (Files().GetChangeSetStore()->ReadActivity(&record, id) && record.activityKind == kind) {
        found.push_back(record);
      }
    }
    return found;
  }

  int64_t m_alpha = kNoneId;
  int64_t m_beta = kNoneId;
  int64_t m_readme = kNoneId;
};

// Two check-ins a minute apart into the same file, with contents of 100 and 300 bytes, checked in
// the returned parameters, the records, the project counters and the totals.
TEST_F(CheckInPathTest, VersionsAreNumberedStampedAndAddedToTheTotals) {
  const uint64_t firstTotal = m_database.GetFirstSizeTotal();
  const uint64_t secondTotal = m_database.GetSecondSizeTotal();
  const Bytes first = MakeBytes(1, 100);
  const Bytes second = MakeBytes(2, 300);

  const int64_t v1 = CheckIn(m_beta, m_readme, first, "first");
  ASSERT_NE(v1, kNoneId);
  m_clock.SetSystemFileTime(kLater);
  // Calls AddFileVersion directly because the values it writes back into the parameters are
  // compared with the stored record below.
  CAddFileVersionParameters parameters = Parameters(m_beta, m_readme, second, "second");
  ASSERT_TRUE(m_database.AddFileVersion(&parameters));

  EXPECT_EQ(Version(v1).versionNumber, 1);
  EXPECT_EQ(Version(v1).versionTime, kCheckInTestNow);
  const CCoreDBFileVersionRecord record = Version(parameters.versionId);
  EXPECT_EQ(record.versionNumber, 2);
  EXPECT_EQ(parameters.versionNumber, 2);
  EXPECT_EQ(record.versionTime, kLater);
  EXPECT_EQ(parameters.versionTime, kLater);
  EXPECT_EQ(record.contentEntryIndex, parameters.contentEntry);
  EXPECT_EQ(parameters.versionDataFileNumber, Project(m_beta).versionDataFileNumber);
  EXPECT_EQ(record.userId, kCheckInTestUser);
  EXPECT_EQ(record.storedSize, 300U);
  // The test parameters give an original size of twice the stored size, so 300 stored bytes stand
  // for 600 and a mix-up of the two fields would show.
  EXPECT_EQ(record.originalSize, 600U);
  EXPECT_EQ(Files().GetText(record.commentTextId), CCoreString("second"));
  EXPECT_EQ(File(m_readme).modificationTime, kLater);
  EXPECT_EQ(Counters(m_beta).latestChangeTime, kLater);
  // The file lies in Beta, but the change time has to reach the parent project as well.
  EXPECT_EQ(Counters(m_alpha).latestChangeTime, kLater);
  EXPECT_EQ(Project(m_beta).versionDataFileFlag, 1);

  // The first total adds up original sizes, 2 * 100 + 2 * 300 = 800; the second adds up stored
  // sizes, 100 + 300 = 400.
  EXPECT_EQ(m_database.GetFirstSizeTotal(), firstTotal + 200 + 600);
  EXPECT_EQ(m_database.GetSecondSizeTotal(), secondTotal + 100 + 300);

  // Reading after a reopen shows that both contents reached the disk and can be found from the
  // stored records.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  Bytes read;
  ASSERT_TRUE(ReadProjectContents(m_beta, v1, &read));
  EXPECT_EQ(read, first);
  ASSERT_TRUE(ReadProjectContents(m_beta, parameters.versionId, &read));
  EXPECT_EQ(read, second);
}

// A comment takes an id of its own just before the version does: if the version gets 21, its text
// has 20 and the counter on disk must say 22. An empty comment creates no text record, and the
// version refers to the none id.
TEST_F(CheckInPathTest, TheCommentAndTheVersionTakeSuccessiveIdsThatTheCounterOnDiskCovers) {
  for (const char* comment : {"with a comment", ""}) {
    SCOPED_TRACE(comment);
    const int64_t versionId = CheckIn(m_beta, m_readme, MakeBytes(60, 10), comment);
    ASSERT_NE(versionId, kNoneId);
    const int64_t textId = Version(versionId).commentTextId;
    EXPECT_EQ(textId, *comment == '\0' ? kNoneId : versionId - 1);
    // The file is read while the database is still open, so the counter must have been written by
    // the time the check-in returns. A counter left behind would hand out the same ids again after
    // a reopen.
    EXPECT_EQ(LoadInt64At(m_folder.ReadFile("HierarchyData.dat"), 700), versionId + 1);
  }
}

// The stored size decides, not the pointer: with size 0 the version is still recorded, but its
// entry index is -1 and the stored-size total doesn't move.
TEST_F(CheckInPathTest, EmptyContentsAreRecordedWithoutAnEntry) {
  const Bytes bytes = MakeBytes(3, 10);
  struct Case {
    const char* name;
    const void* contents;
  };
  for (const Case& c : {Case{"no pointer", nullptr}, Case{"a pointer but no size", bytes.data()}}) {
    SCOPED_TRACE(c.name);
    const uint64_t secondTotal = m_database.GetSecondSizeTotal();
    CAddFileVersionParameters parameters = Parameters(m_beta, m_readme, {});
    // Overrides what Parameters() filled in, so that the two cases differ in nothing but the
    // pointer.
    parameters.contents = c.contents;
    parameters.storedSize = 0;
    ASSERT_TRUE(m_database.AddFileVersion(&parameters));
    EXPECT_EQ(parameters.contentEntry, -1);
    EXPECT_EQ(Version(parameters.versionId).contentEntryIndex, -1);
    EXPECT_EQ(m_database.GetSecondSizeTotal(), secondTotal);
  }
}

TEST_F(CheckInPathTest, SecondVersionRecordsOneCheckInActivity) {
  for (const bool withGroup : {false, true}) {
    SCOPED_TRACE(withGroup ? "under the current activity" : "under the change set");
    // Runs the set-up again so that each pass has a new readme.txt, whose next check-in is a first
    // version once more.
    ASSERT_NO_FATAL_FAILURE(SetUp());
    const int64_t parent = SelectChangeSet(withGroup);

    ASSERT_NE(CheckIn(m_beta, m_readme, MakeBytes(4, 50)), kNoneId);
    EXPECT_TRUE(ActivitiesOfKind(parent, 9).empty()) << "the first version is part of adding the file";

    const int64_t second = CheckIn(m_beta, m_readme, MakeBytes(5, 50));
    ASSERT_NE(second, kNoneId);
    const std::vector<CCoreDBChangeSetActivityRecord> activities = ActivitiesOfKind(parent, 9);
    ASSERT_EQ(activities.size(), 1U);
    // The activity names the version first and the file second. The nested flag is set only when
    // the parent is a group, and the text holds the full project path of the file.
    EXPECT_EQ(activities[0].entityId, second);
    EXPECT_EQ(activities[0].secondEntityId, m_readme);
    EXPECT_EQ(activities[0].nestedFlag, withGroup ? 1 : 0);
    EXPECT_EQ(activities[0].userId, kCheckInTestUser);
    EXPECT_EQ(Files().GetText(activities[0].textId), CCoreString("Alpha/Beta/readme.txt"));
  }
}

// Two files are checked out, so the count is 2, and checking in readme.txt brings it to 1.
// Checking it in again must leave 1: lowering the count without looking at the file's flag would
// give 0 while notes.txt is still out.
TEST_F(CheckInPathTest, CheckInClearsACheckOutAndLowersTheCountOnlyThen) {
  const int64_t notes = NewFile(m_beta, "notes.txt");
  ASSERT_TRUE(Files().CheckOutFile(m_beta, notes, kCheckInTestUser, nullptr));
  ASSERT_TRUE(Files().CheckOutFile(m_beta, m_readme, kCheckInTestUser, nullptr));
  ASSERT_EQ(Counters(m_alpha).checkedOutCount, 2);

  ASSERT_NE(CheckIn(m_beta, m_readme, MakeBytes(6, 20)), kNoneId);
  EXPECT_EQ(File(m_readme).checkedOutFlag, 0);
  EXPECT_EQ(File(m_readme).checkedOutByUserId, kNoneId);
  EXPECT_EQ(Counters(m_beta).checkedOutCount, 1);
  EXPECT_EQ(Counters(m_alpha).checkedOutCount, 1);

  // Not checked out any more: the count stays.
  ASSERT_NE(CheckIn(m_beta, m_readme, MakeBytes(7, 20)), kNoneId);
  EXPECT_EQ(Counters(m_beta).checkedOutCount, 1);
  EXPECT_EQ(File(notes).checkedOutFlag, 1);
}

TEST_F(CheckInPathTest, RefusedCheckInsWriteNothing) {
  // Regression: a failed contents append was recorded as a version without contents.
  ASSERT_NE(CheckIn(m_beta, m_readme, MakeBytes(8, 40), "kept"), kNoneId);
  // A sibling of Beta that doesn't contain readme.txt, used for the case where project and file
  // don't belong together.
  const int64_t gamma = NewProject(m_alpha, "Gamma");
  const Bytes bytes = MakeBytes(9, 64);
  // The row's values replace those of a valid check-in. With writeFault the arguments are valid
  // and the file layer fails instead.
  struct Case {
    const char* name;
    bool writeFault;
    const void* contents;
    int32_t storedSize;
    int32_t originalSize;
    int64_t projectId;
    int64_t fileId;
  };
  // Valid arguments are 64 stored and 128 original bytes for readme.txt in Beta. Each row departs
  // from that in one respect, so a refusal can be put down to it.
  const Case cases[] = {
      {"the contents append fails", true, bytes.data(), 64, 128, m_beta, m_readme},
      {"no contents for a stored size", false, nullptr, 64, 128, m_beta, m_readme},
      {"negative stored size", false, bytes.data(), -1, 128, m_beta, m_readme},
      {"negative original size", false, bytes.data(), 64, -1, m_beta, m_readme},
      {"file of another project", false, bytes.data(), 64, 128, gamma, m_readme},
      {"no file", false, bytes.data(), 64, 128, m_beta, kNoneId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves the clock on, so that a time stamp written by a refused check-in would differ from the
    // values saved below.
    m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
    const int64_t versions = Files().CountFileVersions();
    const int64_t texts = Files().CountTextRecords();
    // The file size is compared in addition to the counts, because an appended record that isn't
    // linked anywhere might not be counted.
    const int64_t repositorySize = m_folder.FileSize("HierarchyData.dat");
    const uint64_t firstTotal = m_database.GetFirstSizeTotal();
    const uint64_t secondTotal = m_database.GetSecondSizeTotal();
    const CCoreDBAccumulationRecord beta = Counters(m_beta);
    const CCoreDBAccumulationRecord alpha = Counters(m_alpha);
    const QVFileTime modified = File(m_readme).modificationTime;

    CAddFileVersionParameters parameters = Parameters(c.projectId, c.fileId, bytes, "lost");
    parameters.contents = c.contents;
    parameters.storedSize = c.storedSize;
    parameters.originalSize = c.originalSize;
    bool added = false;
    {
      // The scope ends before the checks, so that their own file access runs without the fault.
      CFileFaultScope faults;
      if (c.writeFault) {
        // Makes the first write fail. The contents have to be appended before anything is
        // recorded, otherwise the repository file would already have changed when the failure is
        // noticed.
        faults.Fail(FileFaultKind::kWrite, 1);
      }
      added = m_database.AddFileVersion(&parameters);
      // For the row with a fault this shows that the check-in got as far as a write; in the other
      // rows nothing was armed.
      EXPECT_EQ(faults.IsArmed(), false) << "the fault was reached";
    }
    EXPECT_FALSE(added);
    EXPECT_EQ(parameters.versionId, kNoneId);
    EXPECT_EQ(Files().CountFileVersions(), versions);
    EXPECT_EQ(Files().CountTextRecords(), texts);
    EXPECT_EQ(m_folder.FileSize("HierarchyData.dat"), repositorySize);
    EXPECT_EQ(m_database.GetFirstSizeTotal(), firstTotal);
    EXPECT_EQ(m_database.GetSecondSizeTotal(), secondTotal);
    // Comparing whole counter records, for the project and its parent, also catches changes in
    // fields that aren't named here.
    EXPECT_EQ(Counters(m_beta), beta);
    EXPECT_EQ(Counters(m_alpha), alpha);
    EXPECT_EQ(File(m_readme).modificationTime, modified);
  }
}

// A base project with two files and four versions, and a branch project
// made of it from records: the same files, each version copied with the
// base's contents entry.
class BranchCheckInTest : public CheckInTest {
 protected:
  // Build() is kept apart from the set-up because the fault test below has to run it again for
  // every pass.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CheckInTest::SetUp());
    Build();
  }

  // Checks in the base versions first, then creates the branch and copies the version records into
  // it. The order matters: the copies take over entry numbers that exist only after the check-ins.
  void Build() {
    m_base = NewProject(kNoneId, "Alpha");
    const int64_t readme = NewFile(m_base, "readme.txt");
    m_baseReadme = readme;
    const int64_t notes = NewFile(m_base, "notes.txt");
    // Pairs of file and version. The version starts as the none id and is filled in by the first
    // loop through the reference, and the second loop uses it to make the copies.
    std::vector<std::pair<int64_t, int64_t>> files = {{readme, kNoneId}, {readme, kNoneId}, {readme, kNoneId},
                                                      {notes, kNoneId}};
    uint32_t seed = 10;
    // Ids from an earlier build mean nothing in a new database, so the maps start empty.
    m_baseVersions.clear();
    m_branchVersions.clear();
    for (auto& [file, version] : files) {
      m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
      // Seeds 10 to 13 give contents of 510 to 513 bytes, so a read that ends up at the wrong
      // version is noticed by length as well as by bytes.
      const Bytes bytes = MakeBytes(seed, 500 + seed);
      ++seed;
      version = CheckIn(m_base, file, bytes);
      ASSERT_NE(version, kNoneId);
      m_baseVersions[version] = bytes;
    }
    m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
    // The branch starts a second after the last base version, so the four versions all lie before
    // its start.
    m_branch = NewBranchProject(m_base, "Alpha branch", m_clock.GetSystemFileTime());
    m_branchReadme = NewFile(m_branch, "readme.txt");
    const int64_t branchNotes = NewFile(m_branch, "notes.txt");
    for (const auto& [file, version] : files) {
      // Copies the record and not the contents: until the branch gets a file of its own, its
      // versions are read from the base's version data file.
      const int64_t copy = CopyVersionRecord(version, file == readme ? m_branchReadme : branchNotes);
      ASSERT_NE(copy, kNoneId);
      m_branchVersions[copy] = m_baseVersions[version];
    }
    m_branchNotes = branchNotes;
  }

  // Needs the project as well as the version, because a base version and its branch copy carry the
  // same entry number but may belong to different data files. The checks are non-fatal, so one
  // unreadable version doesn't hide the others.
  void ExpectVersionsRead(int64_t projectId, const std::map<int64_t, Bytes>& versions) {
    for (const auto& [version, bytes] : versions) {
      Bytes read;
      EXPECT_TRUE(ReadProjectContents(projectId, version, &read)) << "version " << version;
      EXPECT_EQ(read, bytes) << "version " << version;
    }
  }

  int64_t m_base = kNoneId;
  int64_t m_baseReadme = kNoneId;
  int64_t m_branch = kNoneId;
  int64_t m_branchReadme = kNoneId;
  int64_t m_branchNotes = kNoneId;
  // The contents expected for each version id. A branch copy has an id of its own but the same
  // bytes as the base version it was made from.
  std::map<int64_t, Bytes> m_baseVersions;
  std::map<int64_t, Bytes> m_branchVersions;
};

TEST_F(BranchCheckInTest, FirstCheckInGivesTheBranchItsOwnCopyOfEveryVersion) {
  // Regression: the split copied only the version current at the branch start.
  const int32_t shared = Project(m_base).versionDataFileNumber;
  // Entry numbers before the split. They must stay valid in the new file, so the copy has to keep
  // each entry under its old number.
  std::map<int64_t, int32_t> entries;
  for (const auto& [version, bytes] : m_branchVersions) {
    entries[version] = Version(version).contentEntryIndex;
  }
  // The check-in comes after the branch start and is the moment at which the branch stops sharing
  // the base's file.
  m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
  const Bytes fresh = MakeBytes(99, 700);
  const int64_t added = CheckIn(m_branch, m_branchReadme, fresh);
  ASSERT_NE(added, kNoneId);

  const CCoreDBProjectRecord branch = Project(m_branch);
  EXPECT_EQ(branch.versionDataFileFlag, 1);
  EXPECT_NE(branch.versionDataFileNumber, shared);
  EXPECT_NE(branch.versionDataFileNumber, -1);
  // The branch's readme.txt has three copied versions, so the new one is the fourth.
  EXPECT_EQ(Version(added).versionNumber, 4);
  for (const auto& [version, entry] : entries) {
    EXPECT_EQ(Version(version).contentEntryIndex, entry) << "version records stay as they are";
  }
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ExpectVersionsRead(m_branch, m_branchVersions);
  // The base is read too, because the split must leave the shared file usable for it.
  ExpectVersionsRead(m_base, m_baseVersions);
  Bytes read;
  ASSERT_TRUE(ReadProjectContents(m_branch, added, &read));
  EXPECT_EQ(read, fresh);
  EXPECT_FALSE(ReadContents(added, shared, &read)) << "the new version went to the branch's own file";
}

TEST_F(BranchCheckInTest, FailedCopyKeepsTheSharedFile) {
  // Regression: a split that could not copy everything switched the project anyway.
  const int32_t shared = Project(m_base).versionDataFileNumber;
  // A version whose contents the shared file does not hold: its copy fails.
  CCoreDBFileVersionRecord broken = Version(m_branchVersions.begin()->first);
  // The shared file holds the contents of four versions, so there is no such entry and copying
  // everything can't succeed.
  broken.contentEntryIndex = 999;
  // The broken record isn't put into m_branchVersions, so the reads at the end don't expect
  // contents for it.
  ASSERT_TRUE(Files().CopyFileVersionRecord(broken, File(m_branchNotes), "", false));

  const Bytes fresh = MakeBytes(77, 300);
  const int64_t added = CheckIn(m_branch, m_branchReadme, fresh);
  ASSERT_NE(added, kNoneId) << "the check-in goes to the shared file";

  const CCoreDBProjectRecord branch = Project(m_branch);
  EXPECT_EQ(branch.versionDataFileNumber, shared);
  // The project stays as it was: number and flag are switched only after a complete copy,
  // otherwise older versions would point into a file that lacks their contents.
  EXPECT_EQ(branch.versionDataFileFlag, 0);
  // Looks at the file numbers 0 to 9 and expects to find only the shared one, so a half-filled new
  // file would be noticed.
  for (int32_t number = 0; number < 10; ++number) {
    EXPECT_EQ(m_folder.FileExists(VersionDataFileName(number)), number == shared) << "the new file is removed";
  }
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ExpectVersionsRead(m_branch, m_branchVersions);
  ExpectVersionsRead(m_base, m_baseVersions);
  Bytes read;
  ASSERT_TRUE(ReadProjectContents(m_branch, added, &read));
  EXPECT_EQ(read, fresh);
}

TEST_F(CheckInPathTest, VanishedVersionDataFileLeavesNoEntryToMisread) {
  // Regression: versions of a vanished file kept entry ids that a new file hands out again.
  const int64_t v1 = CheckIn(m_beta, m_readme, MakeBytes(20, 80));
  const int64_t v2 = CheckIn(m_beta, m_readme, MakeBytes(21, 90));
  ASSERT_NE(v2, kNoneId);
  // Remembered before the clean-up, which sets the project's number to -1.
  const int32_t number = Project(m_beta).versionDataFileNumber;
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ASSERT_TRUE(m_folder.RemoveFile(VersionDataFileName(number)));

  // The project share of BeforeCompaction.
  Files().CleanUpProjectVersionData();
  // The project no longer names a data file but is still marked as having its own, so the next
  // check-in can create one.
  EXPECT_EQ(Project(m_beta).versionDataFileNumber, -1);
  EXPECT_EQ(Project(m_beta).versionDataFileFlag, 1);
  // Without this reset the old versions would keep entry numbers that the new file gives to other
  // contents.
  EXPECT_EQ(Version(v1).contentEntryIndex, -1);
  EXPECT_EQ(Version(v2).contentEntryIndex, -1);

  // As long as the contents of v1, 80 bytes, so a misread of the new entry through v1 couldn't be
  // caught by its length.
  const Bytes fresh = MakeBytes(22, 80);
  const int64_t v3 = CheckIn(m_beta, m_readme, fresh);
  ASSERT_NE(v3, kNoneId);
  Bytes read;
  EXPECT_FALSE(ReadProjectContents(m_beta, v1, &read)) << "an older version must not read the new bytes";
  EXPECT_FALSE(ReadProjectContents(m_beta, v2, &read));
  ASSERT_TRUE(ReadProjectContents(m_beta, v3, &read));
  EXPECT_EQ(read, fresh);
}

// Removes a version of 4000 bytes and keeps one of 120, which makes the space won by the clean-up
// easy to see in the file size.
TEST_F(CheckInPathTest, CleanUpRegeneratesWithoutRemovedEntries) {
  const Bytes kept = MakeBytes(30, 120);
  const int64_t v1 = CheckIn(m_beta, m_readme, MakeBytes(31, 4000));
  const int64_t v2 = CheckIn(m_beta, m_readme, kept);
  ASSERT_NE(v2, kNoneId);
  const int32_t number = Project(m_beta).versionDataFileNumber;
  ASSERT_TRUE(Files().RemoveFileVersion(number, v1));
  // Measured after the removal, so that the shrinking below is the work of the clean-up alone.
  const int64_t before = m_folder.FileSize(VersionDataFileName(number));

  EXPECT_TRUE(Files().CleanUpProjectVersionData());
  EXPECT_LT(m_folder.FileSize(VersionDataFileName(number)), before);
  // The file is rewritten under the same number, and the remaining version must still be found in
  // it.
  EXPECT_EQ(Project(m_beta).versionDataFileNumber, number);
  Bytes read;
  ASSERT_TRUE(ReadProjectContents(m_beta, v2, &read));
  EXPECT_EQ(read, kept);
}

// A new version gets the number of live versions plus one. After 1, 2 and 3 the second is removed,
// which leaves two, so the next is 3 again and the one after it 4. Rolling back takes that one
// away and 4 is given out again; compaction and reopening don't disturb the count, giving 5 and 6.
TEST_F(CheckInPathTest, VersionNumbersCountTheLiveVersionsThroughRemovalRollBackCompactionAndReopen) {
  uint32_t seed = 50;
  QVFileTime time = kCheckInTestNow;
  // Checks a version in a second after the last one; its number.
  auto checkIn = [&]() {
    // The time is kept here and moves on by a second per call, so no two versions share a stamp
    // and the roll-back below can cut off exactly one.
    time += kFileTimeTicksPerSecond;
    m_clock.SetSystemFileTime(time);
    const Bytes bytes = MakeBytes(seed++, 10);
    CAddFileVersionParameters parameters = Parameters(m_beta, m_readme, bytes);
    EXPECT_TRUE(m_database.AddFileVersion(&parameters));
    // Returned for the id, number and time. The contents belong to this call and aren't to be used
    // by the caller.
    return parameters;
  };
  EXPECT_EQ(checkIn().versionNumber, 1);
  const CAddFileVersionParameters second = checkIn();
  EXPECT_EQ(checkIn().versionNumber, 3);
  const int32_t number = Project(m_beta).versionDataFileNumber;

  ASSERT_TRUE(Files().RemoveFileVersion(number, second.versionId));
  EXPECT_EQ(checkIn().versionNumber, 3) << "after the removal of the second";
  const CAddFileVersionParameters fourth = checkIn();
  EXPECT_EQ(fourth.versionNumber, 4);
  // Rolls back to the fourth version's own time, and a version stamped with exactly that time is
  // removed.
  ASSERT_TRUE(m_database.RollBackToTime(m_beta, fourth.versionTime, nullptr));
  EXPECT_EQ(checkIn().versionNumber, 4) << "after the roll-back took the fourth away";
  ASSERT_TRUE(m_database.CompactDatabase());
  EXPECT_EQ(checkIn().versionNumber, 5) << "after the compaction";
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(checkIn().versionNumber, 6) << "after a reopen";
}

// --- fault loops -------------------------------------------------------------------------------

struct CheckInScenario {
  // Also becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  // The base appends to the file it already has, while the branch first has to copy the shared
  // contents into a file of its own, which adds more writes that can fail.
  bool intoBranch;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the bytes
// of the struct.
void PrintTo(const CheckInScenario& scenario, std::ostream* out) { *out << scenario.name; }

class CheckInFaultTest : public BranchCheckInTest, public ::testing::WithParamInterface<CheckInScenario> {
 protected:
  // Leaves out the Build() of the parent class, because the fault loop creates and fills a new
  // database for each pass.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(CheckInTest::SetUp()); }
};

// The loop is given three callbacks: one prepares a database, one does the check-in under the
// fault and one examines the result. They share the variables declared here, which therefore have
// to outlive the loop. A check-in may survive a failed write, so the return value decides which of
// two outcomes is expected.
TEST_P(CheckInFaultTest, EveryFailedWriteLeavesTheVersionWholeOrAbsent) {
  const bool intoBranch = GetParam().intoBranch;
  // Declared outside the callbacks, because the parameters are prepared in one callback and their
  // contents are used in another.
  const Bytes fresh = MakeBytes(55, 900);
  int64_t project = kNoneId;
  int64_t file = kNoneId;
  int64_t versionsBefore = 0;
  CAddFileVersionParameters parameters;
  bool added = false;

  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&] {
        NewDatabase();
        Build();
        project = intoBranch ? m_branch : m_base;
        file = intoBranch ? m_branchReadme : m_baseReadme;
        // Counted anew in each pass, after the build, since the file belongs to the database just
        // made.
        versionsBefore = Files().CountFileVersionsOfFile(file);
        parameters = Parameters(project, file, fresh, "faulted");
        m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
      },
      [&] { added = m_database.AddFileVersion(&parameters); },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        // The check is about what is on disk, so the state the faulted session had in memory is
        // dropped first.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        if (added) {
          EXPECT_EQ(Files().CountFileVersionsOfFile(file), versionsBefore + 1);
          Bytes read;
          EXPECT_TRUE(ReadProjectContents(project, parameters.versionId, &read));
          EXPECT_EQ(read, fresh);
        } else {
          // A check-in that reported failure must not leave a version that turns up after the
          // reopen.
          EXPECT_EQ(Files().CountFileVersionsOfFile(file), versionsBefore);
        }
        // Whatever became of the new version, the older ones must stay readable in both projects,
        // even if the branch was in the middle of getting its own file.
        ExpectVersionsRead(m_base, m_baseVersions);
        ExpectVersionsRead(m_branch, m_branchVersions);
      });
  EXPECT_TRUE(result.finished);
  // Guards against a loop that finishes without having hit the writes of the check-in, which would
  // prove nothing.
  EXPECT_GT(result.faultedRuns, 3U);
}

INSTANTIATE_TEST_SUITE_P(CheckIns, CheckInFaultTest,
                         ::testing::Values(CheckInScenario{"IntoTheBase", false}, CheckInScenario{"IntoABranch", true}),
                         [](const ::testing::TestParamInfo<CheckInScenario>& param) { return param.param.name; });

}  // namespace
