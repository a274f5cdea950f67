/*
 * Merges, stages into real folders, and checks the result code, the staged files and what must
 * survive. A test edits the records in m_data, scripts comparison entries to match, runs the
 * merge, resolves the conflicts and then calls Stage. Records and entries are set apart from each
 * other, so both have to tell the same story. The hook m_afterGet runs between the get of the
 * target's files and the work on the changes, which is where tests put obstacles into stage/.
 * Restart begins a new merge but leaves m_data alone, so looping tests add their records again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HierarchyMergeStagingFixture.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/Checksum.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/PathHelpers.h"

namespace {

using Manager = CHierarchyMergeManager;

class HierarchyMergeRenameStagingTest : public HierarchyMergeStagingTest {
 protected:
  // a.txt renamed to x.txt in the source and to y.txt in the target.
  Conflict* RenameConflictOfA() {
    // The record of file 200 decides what the get writes, so a0 is staged as y.txt; the entries
    // below are what makes the merge see two renames of one file.
    m_data.RenameFile(100, kNew, "x.txt");
    m_data.RenameFile(200, kNew, "y.txt");
    SourceChanges({Rename(100, kSource, "a.txt", "x.txt")});
    TargetChanges({Rename(200, kTarget, "a.txt", "y.txt")});
    EXPECT_TRUE(RunMerge());
    return OnlyConflict();
  }
};

// A missing file counts as not writable, because a failing stat gives false. The owner's mode bit
// is read, since an attempt to open the file would succeed for root whatever its mode.
bool IsWritable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) != 0;
}

TEST_F(HierarchyMergeStagingTest, ASuccessfulRunLeavesTheMarkerAndTheTargetsLatestFilesWritable) {
  ASSERT_TRUE(MergeWithoutChanges());
  ASSERT_EQ(Stage(), Manager::kStaged);
  // The marker is what lets the second run below take a folder that is no longer empty.
  EXPECT_TRUE(m_root.FileExists(std::string("stage/") + Manager::kStagingMarkerName));
  EXPECT_EQ(Staged("a.txt"), "a0\n");
  EXPECT_EQ(Staged("c.txt"), "c0\n");
  EXPECT_TRUE(IsWritable(m_root.PathOf("stage/b.txt")));
  // Subproject 21 has no files in this test, so its folder must be made for its own sake and not
  // as the parent of a staged file.
  struct stat info {};
  EXPECT_EQ(stat(m_root.PathOf("stage/Sub").c_str(), &info), 0);
  // The folder takes its canonical form.
  EXPECT_EQ(CoreStringToUtf8(m_merge.m_stagingFolder), m_root.PathOf("stage/"));

  // A second run rebuilds the folder: what was added by hand is gone.
  PutStaged("by-hand.txt", "mine");
  // No merge is run in between: one merge result can be staged more than once.
  ASSERT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Staged("by-hand.txt"), "<missing>");
  EXPECT_EQ(Staged("a.txt"), "a0\n");
}

TEST_F(HierarchyMergeStagingTest, ResultsOneAndFourComeBeforeTheFolderIsTouched) {
  PutStaged("kept.txt", "x");
  // No merge has run yet, so there are no results to stage even though the folder is set.
  EXPECT_EQ(Stage(), Manager::kResultsNotUsable);
  ASSERT_TRUE(MergeWithoutChanges());
  m_merge.m_stagingFolder = "";
  EXPECT_EQ(Stage(), Manager::kNothingToStage);
  m_merge.m_stagingFolder = m_root.PathOf("stage").c_str();
  // The fixture has no project 99. The folder is valid again at this point, so the result comes
  // from the base project.
  m_merge.m_branchBaseProject = 99;
  EXPECT_EQ(Stage(), Manager::kNothingToStage);
  // stage/ holds a file and no marker, so a run that got as far as judging the folder would have
  // given kStagingFolderRefused instead.
  EXPECT_EQ(Staged("kept.txt"), "x");
}

// Regression: the staging folder was deleted with everything in it whenever
// its root existed and it was not the program's folder.
TEST_F(HierarchyMergeStagingTest, FoldersThatStagingDidNotMakeAreRefusedAndKeepEveryFile) {
  ASSERT_TRUE(MergeWithoutChanges());
  // This file makes stage/ a non-empty folder without a marker, and it is also the witness that a
  // refused run deleted nothing.
  PutStaged("own.txt", "precious");
  EXPECT_TRUE(m_root.WriteFile("other/file.txt", Bytes("other")));
  const std::string module = CoreStringToUtf8(GetModuleFolder());
  const char* home = std::getenv("HOME");
  struct Case {
    std::string name;
    std::string folder;
  };
  // Relative paths depend on the process's current folder, and the dot-dot path names stage/ by
  // way of other/. Both witness files are checked after each case, whichever folder the case
  // names.
  std::vector<Case> cases = {
      {"relative", "stage"},
      {"relative with dots", "./stage"},
      {"root", "/"},
      {"program folder", module},
      {"program folder's parent", CoreStringToUtf8(GetParentFolder(GetModuleFolder()))},
      {"non-empty without marker", m_root.PathOf("stage")},
      {"through a dot-dot", m_root.PathOf("other/../stage/")},
  };
  // HOME may be unset, and a std::string cannot be built from null. An empty value would test
  // something else: an empty folder name gives kNothingToStage, not a refusal.
  if (home != nullptr && *home != '\0') cases.push_back({"home", home});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_merge.m_stagingFolder = c.folder.c_str();
    EXPECT_EQ(Stage(), Manager::kStagingFolderRefused);
    EXPECT_EQ(Staged("own.txt"), "precious");
    EXPECT_EQ(m_root.ReadFile("other/file.txt"), Bytes("other"));
    EXPECT_FALSE(m_root.FileExists(std::string("stage/") + Manager::kStagingMarkerName));
  }
  // An empty folder and one staging made are taken.
  EXPECT_TRUE(m_root.RemoveFile("stage/own.txt"));
  // The loop leaves its last case in m_stagingFolder, so the plain path has to be set again. The
  // first run below finds an empty folder, the second finds the marker of the first.
  m_merge.m_stagingFolder = m_root.PathOf("stage").c_str();
  EXPECT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Stage(), Manager::kStaged);
}

TEST_F(HierarchyMergeStagingTest, AnUnresolvedAddConflictBlocksAndLeavesTheFolderUntouched) {
  ASSERT_TRUE(MergeWithoutChanges());
  // This run leaves the marker, so the next one could not be refused for its folder. If it got
  // past the conflict check, the rebuild would delete edited.txt.
  ASSERT_EQ(Stage(), Manager::kStaged);
  PutStaged("edited.txt", "user's work");
  Restart();
  // Two unrelated files with one name, 150 in the source and 250 in the target, collide as
  // additions. The conflict gets no resolution, which is what makes it blocking.
  m_data.AddFile(150, kSource, "new.txt", kNew);
  m_data.AddFile(250, kTarget, "new.txt", kNew);
  m_data.AddVersion(150, 1500, kNew, "one");
  m_data.AddVersion(250, 2500, kNew, "two");
  SourceChanges({Addition(150, kSource, "new.txt")});
  TargetChanges({Addition(250, kTarget, "new.txt")});
  ASSERT_TRUE(RunMerge());
  ASSERT_EQ(m_merge.CountBlockingConflicts(), 1);
  EXPECT_EQ(Stage(), Manager::kBlockingConflicts);
  EXPECT_EQ(Staged("edited.txt"), "user's work");
}

TEST_F(HierarchyMergeStagingTest, FailuresAndCancelsOfTheGetGiveSix) {
  ASSERT_TRUE(MergeWithoutChanges());
  StagingProgress progress;
  // Every question is answered with a cancel, so the run ends in the first phase that asks, the
  // get.
  progress.m_always = true;
  m_merge.m_progressEvent = &progress;
  EXPECT_EQ(Stage(), Manager::kGetFailed);
  // Without the progress object the next failure can come only from the data layer.
  m_merge.m_progressEvent = nullptr;
  m_data.Fail("GetLatestVersion");
  EXPECT_EQ(Stage(), Manager::kGetFailed);
}

TEST_F(HierarchyMergeStagingTest, SourceAdditionsRenamesAndDeletionsReachTheStagedTree) {
  m_data.AddFile(150, kSource, "new.txt", kNew);
  m_data.AddVersion(150, 1500, kNew, "added\n");
  m_data.AddProject(15, kSource, "Lib", kNew);
  // The change is recorded on source file 101, but the staged b.txt comes from target file 201.
  // Staging has to find it through the origin, which is 101.
  m_data.RenameFile(101, kNew, "b2.txt");
  m_data.GetFileRecord(102).deleted = true;
  // The source is itself the branch base, so the deleted file 102 is passed as its own origin.
  SourceChanges({Addition(150, kSource, "new.txt"), Addition(15, kSource, "Lib", ResultEntry::kSubproject),
                 Rename(101, kSource, "b.txt", "b2.txt"), Deletion(102, kSource, 102)});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  ASSERT_EQ(m_merge.GetConflictCount(), 0);
  ASSERT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Staged("new.txt"), "added\n");
  EXPECT_TRUE(IsWritable(m_root.PathOf("stage/new.txt")));
  EXPECT_EQ(Staged("b.txt"), "<missing>");
  // The text is still the one staged from the target: the file was moved to its new name.
  EXPECT_EQ(Staged("b2.txt"), "b0\n");
  EXPECT_EQ(Staged("c.txt"), "<missing>");
  struct stat info {};
  EXPECT_EQ(stat(m_root.PathOf("stage/Lib").c_str(), &info), 0);
}

TEST_F(HierarchyMergeStagingTest, FileDeletionsAndRenamesMeetingTheStagedTree) {
  // A deletion whose staged file is missing succeeds.
  m_data.GetFileRecord(102).deleted = true;
  SourceChanges({Deletion(102, kSource, 102)});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  // The get stages c.txt and the hook removes it again before the source's deletion is applied, so
  // the deletion finds nothing to delete.
  m_data.m_afterGet = [this] { EXPECT_TRUE(m_root.RemoveFile("stage/c.txt")); };
  EXPECT_EQ(Stage(), Manager::kStaged);

  // A rename onto a staged name fails that entry and leaves both files.
  Restart();
  // Undoes the deletion of the first half, so that the rename is the one difference left.
  m_data.GetFileRecord(102).deleted = false;
  m_data.RenameFile(101, kNew, "taken.txt");
  // Puts a file under the new name before the rename is applied. Overwriting it would lose "by
  // hand", so the entry must fail and b.txt must stay where it is.
  m_data.m_afterGet = [this] { PutStaged("taken.txt", "by hand"); };
  SourceChanges({Rename(101, kSource, "b.txt", "taken.txt")});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  ASSERT_EQ(m_merge.GetConflictCount(), 0);
  EXPECT_EQ(Stage(), Manager::kSourceChangesFailed);
  EXPECT_EQ(Staged("taken.txt"), "by hand");
  EXPECT_EQ(Staged("b.txt"), "b0\n");
  m_data.m_afterGet = nullptr;
}

TEST_F(HierarchyMergeStagingTest, SubprojectRenamesMoveTheirStagedFolders) {
  struct Case {
    const char* name;
    const char* newName;
    // What lies in the staged folder of the new name after the get.
    const char* existing;  // null: nothing; "": an empty folder; else a file in it
    int32_t result;
  };
  const Case cases[] = {
      {"to a new name", "Lib", nullptr, Manager::kStaged},
      {"onto an empty folder", "Lib", "", Manager::kStaged},
      {"onto a folder with files", "Lib", "there.txt", Manager::kSourceChangesFailed},
      {"in letter case only", "SUB", nullptr, Manager::kStaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // A file of the target alone, with origin -1. It gives the staged folder some content, so the
    // checks can tell a moved folder from one newly made.
    m_data.AddFile(210, 21, "in-sub.txt", kBranch, -1);
    m_data.AddVersion(210, 2100, kBranch, "sub\n");
    // The turn before renamed project 11, so it is added again as "Sub" before the next rename.
    m_data.AddProject(11, kSource, "Sub", 100);
    m_data.RenameProject(11, kNew, c.newName);
    m_data.m_afterGet = [&] {
      if (c.existing == nullptr) return;
      const std::string folder = std::string("stage/") + c.newName;
      // A failing ASSERT inside a lambda leaves the lambda and not the test, so the checks after
      // Stage would still run.
      ASSERT_EQ(mkdir(m_root.PathOf(folder).c_str(), 0700), 0);
      if (*c.existing != '\0') PutStaged(std::string(c.newName) + "/" + c.existing, "theirs");
    };
    SourceChanges({Rename(11, kSource, "Sub", c.newName, ResultEntry::kSubproject)});
    TargetChanges({});
    ASSERT_TRUE(RunMerge());
    ASSERT_EQ(m_merge.GetConflictCount(), 0);
    EXPECT_EQ(Stage(), c.result);
    const std::string moved = std::string(c.newName) + "/in-sub.txt";
    // On success the folder moved as a whole: Sub/in-sub.txt is now Lib/in-sub.txt. The
    // letter-case row expects "Sub" and "SUB" to be two names, which holds on a case-sensitive
    // file system.
    if (c.result == Manager::kStaged) {
      EXPECT_EQ(Staged(moved), "sub\n");
      EXPECT_EQ(Staged("Sub/in-sub.txt"), "<missing>");
    } else {
      EXPECT_EQ(Staged("Sub/in-sub.txt"), "sub\n");
      // A row that expects failure needs a file name in existing, because null cannot be appended
      // to a string. Both folders must be as they were: nothing merged, nothing replaced.
      EXPECT_EQ(Staged(std::string(c.newName) + "/" + c.existing), "theirs");
    }
  }
  // The hook captures this test's locals by reference, so it must not stay set once the test body
  // ends.
  m_data.m_afterGet = nullptr;
}

// Regression: a renamed folder also rewrote every path that merely began
// with its text, and every later occurrence of it.
TEST_F(HierarchyMergeStagingTest, RenamedFoldersReplaceOnlyWholeLeadingComponents) {
  // These calls work on path text alone; no such folders exist on disk.
  EXPECT_TRUE(m_merge.RecordRenamedFolder("/stage/src", "/stage/lib"));
  // A trailing slash does not make a new folder: "/stage/src/" is already recorded. The second
  // call is rejected and the first mapping stays, as the cases below show with "/stage/lib".
  EXPECT_FALSE(m_merge.RecordRenamedFolder("/stage/src/", "/stage/other"));
  EXPECT_FALSE(m_merge.RecordRenamedFolder("", "/stage/other"));
  EXPECT_TRUE(m_merge.RecordRenamedFolder("/stage/docs", "/stage/manual"));
  struct Case {
    const char* path;
    const char* translated;
  };
  // "/stage/src2/x" shares the text but not the component, "/stage/src/src/x" is replaced once,
  // "/stage/Src/x" differs in letter case, and "/other/stage/src/x" has the folder in the middle.
  // A plain text replacement would get the first two wrong and the last as well.
  const Case cases[] = {
      {"/stage/src/x", "/stage/lib/x"},
      {"/stage/src2/x", "/stage/src2/x"},
      {"/stage/src", "/stage/lib"},
      {"/stage/src/", "/stage/lib/"},
      {"/stage/src/src/x", "/stage/lib/src/x"},
      {"/stage/Src/x", "/stage/Src/x"},
      {"/stage/docs/a", "/stage/manual/a"},
      {"/other/stage/src/x", "/other/stage/src/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CoreStringToUtf8(m_merge.TranslateRenamedFolders(c.path)), c.translated);
  }
  ASSERT_NE(m_merge.FindRenamedFolder("/stage/src"), nullptr);
  EXPECT_EQ(CoreStringToUtf8(*m_merge.FindRenamedFolder("/stage/src")), "/stage/lib");
  EXPECT_EQ(m_merge.FindRenamedFolder("/stage/src2"), nullptr);
  m_merge.ClearRenamedFolders();
  // With the records cleared, a path comes back as it went in.
  EXPECT_EQ(CoreStringToUtf8(m_merge.TranslateRenamedFolders("/stage/src/x")), "/stage/src/x");
}

TEST_F(HierarchyMergeRenameStagingTest, ARenameConflictRenamesTheStagedEntityAndTheTargetEntity) {
  Conflict* conflict = RenameConflictOfA();
  ASSERT_NE(conflict, nullptr);
  ASSERT_EQ(conflict->m_kind, Conflict::kRename);
  ASSERT_TRUE(conflict->SetRenameResolution("z.txt"));
  // The get writes a0 as y.txt, the target's current name, and the resolution moves that file to
  // z.txt. Neither side's own name may remain.
  ASSERT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Staged("z.txt"), "a0\n");
  EXPECT_EQ(Staged("y.txt"), "<missing>");
  EXPECT_EQ(Staged("x.txt"), "<missing>");
  CCoreString name;
  // Staging also renames file 200 in the data layer. Stage's snapshot check does not object, as it
  // covers the name-resolution time and the working folders.
  ASSERT_TRUE(m_data.GetFileName(200, &name));
  EXPECT_EQ(CoreStringToUtf8(name), "z.txt");
}

TEST_F(HierarchyMergeStagingTest, DeletionConflictsKeepTheirMeaningWhicheverSideDeleted) {
  struct Case {
    const char* name;
    bool sourceDeletes;
    int32_t resolution;
    const char* staged;
  };
  // With the target deleting, the get brings no n.txt: keeping the deletion leaves it so, and
  // keeping the change writes source version 1801. With the source deleting, the get brings target
  // version 2801: keeping the deletion removes it, and keeping the change leaves it.
  const Case cases[] = {
      {"target deleted, kept", false, Conflict::kKeepDeletion, "<missing>"},
      {"target deleted, change kept", false, Conflict::kKeepChange, "changed\n"},
      // Regression: with the source deleting, both resolutions meant the opposite.
      {"source deleted, kept", true, Conflict::kKeepDeletion, "<missing>"},
      {"source deleted, change kept", true, Conflict::kKeepChange, "target changed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // Both files are added again on each turn, because the turn before left one of them deleted.
    m_data.AddFile(180, kSource, "n.txt", kNew);
    m_data.AddFile(280, kTarget, "n.txt", kNew);
    m_data.AddVersion(180, 1800, kNew, "n0\n");
    m_data.AddVersion(280, 2800, kNew, "n0\n");
    // The files share no origin. The link, set in both directions, is what lets a deletion on one
    // side meet a change on the other.
    m_data.SetUnbased(180, kTarget, 280, 0);
    m_data.SetUnbased(280, kSource, 180);
    if (c.sourceDeletes) {
      m_data.AddVersion(280, 2801, kNew + 1, "target changed\n");
      m_data.GetFileRecord(180).deleted = true;
      SourceChanges({Deletion(180, kSource)});
      TargetChanges({ContentChange(280, kTarget, 2801)});
    } else {
      m_data.AddVersion(180, 1801, kNew + 1, "changed\n");
      m_data.GetFileRecord(280).deleted = true;
      SourceChanges({ContentChange(180, kSource, 1801)});
      TargetChanges({Deletion(280, kTarget)});
    }
    ASSERT_TRUE(RunMerge());
    Conflict* conflict = OnlyConflict();
    ASSERT_NE(conflict, nullptr);
    ASSERT_EQ(conflict->m_kind, Conflict::kDeletion);
    // The resolutions mean the same for both sides, so the conflict itself has to know which side
    // deleted.
    ASSERT_EQ(conflict->IsSourceDeletion(), c.sourceDeletes);
    ASSERT_TRUE(conflict->SetDeletionResolution(c.resolution));
    EXPECT_EQ(Stage(), Manager::kStaged);
    EXPECT_EQ(Staged("n.txt"), c.staged);
  }
}

// Regression: a subproject restore that failed still counted as staged.
TEST_F(HierarchyMergeStagingTest, AFailedSubprojectRestoreFailsTheConflict) {
  m_data.DeleteProject(21, kNew);
  m_data.RenameProject(11, kNew, "Sub2");
  // Deletion sets no item type, so the entry is made a subproject by hand. Its origin 11 is the
  // project the source renames, and that pairs the two changes into one deletion conflict.
  Entry deletion = Deletion(21, kTarget, 11);
  deletion.itemType = ResultEntry::kSubproject;
  SourceChanges({Rename(11, kSource, "Sub", "Sub2", ResultEntry::kSubproject)});
  TargetChanges({deletion});
  ASSERT_TRUE(RunMerge());
  Conflict* conflict = OnlyConflict();
  ASSERT_NE(conflict, nullptr);
  ASSERT_EQ(conflict->m_kind, Conflict::kDeletion);
  // Keeping the source's rename means bringing the deleted subproject back, which is the step the
  // failing call below breaks.
  ASSERT_TRUE(conflict->SetDeletionResolution(Conflict::kKeepChange));
  m_data.Fail("GetVersionsAtTime");
  EXPECT_EQ(Stage(), Manager::kResolutionsFailed);
  m_data.Heal("GetVersionsAtTime");
  // The same merge and resolution are staged again without a new merge: a failed run must leave
  // the conflict fit for another try.
  EXPECT_EQ(Stage(), Manager::kStaged);
}

TEST_F(HierarchyMergeStagingTest, ContentAndAddConflictsWriteTheChosenSideWithItsChecksum) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t resolution;
    const char* staged;
  };
  const Case cases[] = {
      {"content, source", Conflict::kCounterpartContent, Conflict::kKeepSource, "source\n"},
      {"content, target", Conflict::kCounterpartContent, Conflict::kKeepTarget, "target\n"},
      {"add, source", Conflict::kAdd, Conflict::kKeepSource, "source\n"},
      {"add, target", Conflict::kAdd, Conflict::kKeepTarget, "target\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // Additions of files with a counterpart would be dropped: other ids.
    const int64_t source = c.kind == Conflict::kAdd ? 190 : 180;
    // A target id is the source id plus 100 and a version id is the file id times ten: 180 pairs
    // with 280 and has version 1800. The content turns link 180 and 280 in m_data, and Restart
    // does not undo that.
    const int64_t target = source + 100;
    m_data.AddFile(source, kSource, "n.txt", kNew);
    m_data.AddFile(target, kTarget, "n.txt", kNew);
    m_data.AddVersion(source, source * 10, kNew, "source\n");
    m_data.AddVersion(target, target * 10, kNew, "target\n");
    if (c.kind == Conflict::kAdd) {
      SourceChanges({Addition(source, kSource, "n.txt")});
      TargetChanges({Addition(target, kTarget, "n.txt")});
    } else {
      m_data.SetUnbased(source, kTarget, target, 0);
      m_data.SetUnbased(target, kSource, source);
      SourceChanges({ContentChange(source, kSource, source * 10)});
      TargetChanges({ContentChange(target, kTarget, target * 10)});
    }
    ASSERT_TRUE(RunMerge());
    Conflict* conflict = OnlyConflict();
    ASSERT_NE(conflict, nullptr);
    ASSERT_EQ(conflict->m_kind, c.kind);
    // Assigned to the field directly, so one loop serves both conflict kinds.
    conflict->m_resolution = c.resolution;
    ASSERT_EQ(Stage(), Manager::kStaged);
    EXPECT_EQ(Staged("n.txt"), c.staged);
    // Recorded under the source file's id either way.
    const CMergeControlFileEntry* file = m_control.FindFileEntry(source);
    ASSERT_NE(file, nullptr);
    const std::string text = c.staged;
    // The checksum covers the chosen side's bytes without a terminating null, 7 for "source\n".
    // With the target kept, the entry found by source id 180 or 190 must therefore carry the
    // checksum of "target\n".
    EXPECT_EQ(file->m_checksum, UpdateCRC64(text.data(), text.size(), kCRC64Start, false));
  }
}

TEST_F(HierarchyMergeStagingTest, AnUnbasedConflictWithTheSourceWritesTheEntrysVersion) {
  m_data.AddFile(180, kSource, "n.txt", kNew);
  m_data.AddFile(280, kTarget, "n.txt", kNew);
  m_data.AddVersion(180, 1800, kNew, "older\n");
  // Version 1801 is newer than the 1800 named by the comparison entry, so a run that took the
  // source's latest version would stage "newest".
  m_data.AddVersion(180, 1801, kNew + 5, "newest\n");
  m_data.AddVersion(280, 2800, kNew, "target\n");
  m_data.SetUnbased(180, kTarget, 280, 1);
  m_data.SetUnbased(280, kSource, 180, 1);
  SourceChanges({ContentChange(180, kSource, 1800)});
  TargetChanges({ContentChange(280, kTarget, 2800)});
  ASSERT_TRUE(RunMerge());
  ASSERT_EQ(m_merge.GetConflictCount(), 0);
  // The merge raised no conflict here, so one is built by hand from the first entry of each side.
  // The entries are used after their iterations have ended.
  ResultEntry* first = m_merge.m_sourceComparison.GetFirstResult();
  m_merge.m_sourceComparison.EndResultIteration();
  ResultEntry* second = m_merge.m_targetComparison.GetFirstResult();
  m_merge.m_targetComparison.EndResultIteration();
  Conflict* conflict = m_merge.CreateConflict(first, second, Conflict::kUnbasedFile);
  ASSERT_NE(conflict, nullptr);
  ASSERT_TRUE(conflict->SetUnbasedResolution(Conflict::kKeepSource));
  ASSERT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Staged("n.txt"), "older\n");
  // The conflict object is reused with the other choice. The rebuild starts from a fresh get, so
  // nothing of "older" may be left.
  ASSERT_TRUE(conflict->SetUnbasedResolution(Conflict::kKeepTarget));
  ASSERT_EQ(Stage(), Manager::kStaged);
  EXPECT_EQ(Staged("n.txt"), "target\n");
}

// Regression: names from the server and from the user were joined into
// staged paths as they came, so "../x" wrote, renamed or deleted outside.
TEST_F(HierarchyMergeStagingTest, NamesThatAreNoPathComponentFailTheirEntry) {
  CCoreString withNul("ab.txt");
  // The null is set afterwards because a C string would end at it. The name stays 6 characters
  // long, but code that reads it as a C string would see just "a".
  ASSERT_TRUE(withNul.SetAt(1, '\0'));
  const CCoreString names[] = {"..", "a/b", withNul, "../out.txt", "."};
  for (const bool rename : {false, true}) {
    for (const CCoreString& name : names) {
      SCOPED_TRACE(std::string(rename ? "rename to " : "addition of ") + CoreStringToUtf8(name));
      Restart();
      if (rename) {
        // File 100 is added again because the turn before gave it a bad name. The staged a.txt
        // comes from target file 200 and must survive in both modes.
        m_data.AddFile(100, kSource, "a.txt", 100);
        m_data.AddVersion(100, 1000, 500, "a0\n");
        m_data.RenameFile(100, kNew, name);
        SourceChanges({Rename(100, kSource, "a.txt", name)});
      } else {
        m_data.AddFile(150, kSource, name, kNew);
        m_data.AddVersion(150, 1500, kNew, "escaped\n");
        SourceChanges({Addition(150, kSource, name)});
      }
      TargetChanges({});
      ASSERT_TRUE(RunMerge());
      EXPECT_EQ(Stage(), Manager::kSourceChangesFailed);
      EXPECT_EQ(Staged("a.txt"), "a0\n");
      // Joined as it comes, "../out.txt" would leave stage/ and land here, in the root of the
      // test's folder.
      EXPECT_FALSE(m_root.FileExists("out.txt"));
    }
  }
}

TEST_F(HierarchyMergeStagingTest, StagingFollowsNoLinkOutOfTheStagingFolder) {
  EXPECT_TRUE(m_root.WriteFile("other/file.txt", Bytes("other")));
  EXPECT_TRUE(m_root.WriteFile("other/old.txt", Bytes("outside")));
  m_data.AddFile(150, 11, "new.txt", kNew);
  m_data.AddVersion(150, 1500, kNew, "escaped\n");
  // Target file 211 has origin 110, so deleting 110 in the source means removing
  // stage/Sub/old.txt. Through the link made below, that path would reach other/old.txt.
  m_data.AddFile(110, 11, "old.txt", 100);
  m_data.AddFile(211, 21, "old.txt", kBranch, 110);
  m_data.AddVersion(211, 2110, kBranch, "old\n");
  m_data.GetFileRecord(110).deleted = true;
  // The staged subproject's folder becomes a link to a folder outside.
  m_data.m_afterGet = [this] {
    // The real folder is moved aside, so the path stage/Sub still exists but now leads to other/.
    ASSERT_EQ(rename(m_root.PathOf("stage/Sub").c_str(), m_root.PathOf("stage/Sub-moved").c_str()), 0);
    ASSERT_EQ(symlink(m_root.PathOf("other").c_str(), m_root.PathOf("stage/Sub").c_str()), 0);
  };
  for (const Entry& change : {Addition(150, 11, "new.txt"), Deletion(110, 11, 110)}) {
    SCOPED_TRACE(change.changeKind);
    // On the second turn stage/ still holds the link from the first. The rebuild must remove the
    // link itself and not the files behind it.
    Restart();
    SourceChanges({change});
    TargetChanges({});
    ASSERT_TRUE(RunMerge());
    EXPECT_EQ(Stage(), Manager::kSourceChangesFailed);
    // The four are beside.txt, merge, other and stage. Stage rejects unknown names; the count also
    // shows that none of these has gone.
    EXPECT_EQ(m_root.ListNames().size(), 4u);
    EXPECT_EQ(m_root.ReadFile("other/file.txt"), Bytes("other"));
    EXPECT_EQ(m_root.ReadFile("other/old.txt"), Bytes("outside"));
    EXPECT_FALSE(m_root.FileExists("other/new.txt"));
  }
  m_data.m_afterGet = nullptr;
}

// Regression: the same, for a resolved name that reaches staging from a
// control file written by hand.
TEST_F(HierarchyMergeRenameStagingTest, AResolvedNameThatLeavesTheFolderFailsTheConflict) {
  Conflict* conflict = RenameConflictOfA();
  ASSERT_NE(conflict, nullptr);
  // The fields are set directly, which goes around SetRenameResolution, so staging has to check
  // the name itself.
  conflict->m_resolution = Conflict::kUseResolvedName;
  conflict->m_resolvedName = "../x.txt";
  EXPECT_EQ(Stage(), Manager::kResolutionsFailed);
  EXPECT_EQ(Staged("y.txt"), "a0\n");
  // From stage/, "../x.txt" would have ended up here.
  EXPECT_FALSE(m_root.FileExists("x.txt"));
  CCoreString stored;
  // A name that could not be applied must not be recorded for source file 100 either, or later
  // work would rely on a rename that did not happen.
  EXPECT_FALSE(m_merge.LookUpResolvedName(100, &stored));
}

TEST_F(HierarchyMergeStagingTest, ProgressNamesEachEntryAndACancelStopsItsPhase) {
  m_data.AddFile(150, kSource, "one.txt", kNew);
  m_data.AddFile(151, kSource, "two.txt", kNew);
  m_data.AddFile(152, kSource, "three.txt", kNew);
  for (int64_t id = 150; id <= 152; ++id) m_data.AddVersion(id, id * 10, kNew, "n\n");
  SourceChanges({Addition(150, kSource, "one.txt"), Addition(151, kSource, "two.txt"),
                 Addition(152, kSource, "three.txt")});
  TargetChanges({});
  ASSERT_TRUE(RunMerge());
  StagingProgress progress;
  m_merge.m_progressEvent = &progress;
  ASSERT_EQ(Stage(), Manager::kStaged);
  // One text and one notification per entry, in the order in which the entries were scripted.
  EXPECT_EQ(progress.m_texts, (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
  EXPECT_EQ(progress.m_codes, (std::vector<int32_t>(3, Manager::kStagingProgressCode)));

  // A new object is needed, since the cancel counts the codes recorded so far and the first one
  // already holds three.
  StagingProgress cancelling;
  cancelling.m_cancelAt = 3;
  m_merge.m_progressEvent = &cancelling;
  // The third notification makes the count reach 3, and the question that follows it stops the
  // phase. So "two.txt" is finished, while "three.txt" is announced but not written.
  EXPECT_EQ(Stage(), Manager::kSourceChangesFailed);
  EXPECT_EQ(Staged("two.txt"), "n\n");
  EXPECT_EQ(Staged("three.txt"), "<missing>");
}

TEST_F(HierarchyMergeStagingTest, ACancelAmongTheConflictsGivesThree) {
  for (int64_t i = 0; i < 3; ++i) {
    m_data.RenameFile(100 + i, kNew, ("s" + std::to_string(i)).c_str());
    m_data.RenameFile(200 + i, kNew, ("t" + std::to_string(i)).c_str());
  }
  SourceChanges({Rename(100, kSource, "a.txt", "s0"), Rename(101, kSource, "b.txt", "s1"),
                 Rename(102, kSource, "c.txt", "s2")});
  TargetChanges({Rename(200, kTarget, "a.txt", "t0"), Rename(201, kTarget, "b.txt", "t1"),
                 Rename(202, kTarget, "c.txt", "t2")});
  ASSERT_TRUE(RunMerge());
  ASSERT_EQ(m_merge.GetConflictCount(), 3);
  for (Conflict* conflict = m_merge.GetFirstConflict(); conflict != nullptr; conflict = m_merge.GetNextConflict()) {
    // The second entry is the target's, so the resolved names are r-t0, r-t1 and r-t2.
    EXPECT_TRUE(conflict->SetRenameResolution(("r-" + CoreStringToUtf8(conflict->m_second->m_newName)).c_str()));
  }
  m_merge.EndConflictIteration();
  StagingProgress cancelling;
  cancelling.m_cancelAt = 3;
  m_merge.m_progressEvent = &cancelling;
  EXPECT_EQ(Stage(), Manager::kResolutionsFailed);
  // The source's renames are part of conflicts and are not applied as plain source changes, so
  // they send no texts of their own. The third conflict is announced and then cancelled: t1 has
  // become r-t1, and t2 keeps the name the get gave it.
  EXPECT_EQ(cancelling.m_texts, (std::vector<std::string>{"t0", "t1", "t2"}));
  EXPECT_EQ(Staged("r-t1"), "b0\n");
  EXPECT_EQ(Staged("t2"), "c0\n");
}

}  // namespace
