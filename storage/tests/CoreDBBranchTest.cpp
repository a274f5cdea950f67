/*
 * Checks the creation of branches: what the copied tree, its labels and its pair of branch records
 * hold, which requests are refused, and what remains after a failed write. The main source tree
 * has history on both sides of a label, so a copy of the present state can be told from one of the
 * state at the label. A test fills a parameters object, passes it to CreateBranch and reads the
 * new top project's id back from it. A refused request must leave that id at "none" and write
 * nothing.
 */
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BranchTestSupport.h"
#include "IntegrityTestSupport.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBLabelRecord.h"
#include "support/FileFaultInjection.h"

namespace {

// The same numbers serve as the kind asked for in the parameters and as the project type stored in
// the new projects. 0 stands for an unmanaged tree in the cases further down.
constexpr int32_t kMaintenance = 1;
constexpr int32_t kFeature = 2;
constexpr int32_t kWorkspace = 3;

// A source tree with history around a label L:
//   Src: a.txt (3 versions before L, a 4th after), old.txt (renamed
//        renamed.txt after L), gone-later.txt (deleted after L),
//        gone-before.txt (deleted before L), late.txt (added after L)
//   Src/Sub: s.txt;  Src/LateSub (made after L)
class BranchCreationTest : public BranchTest {
 protected:
  // Order is the point here: what comes before the label must appear in a branch made at it, and
  // what comes after must not. Tests call this themselves, since some need a database with other
  // contents.
  void BuildSource() {
    m_source = NewProject(kNoneId, "Src");
    m_sub = NewProject(m_source, "Sub");
    m_a = NewFileWith(m_source, "a.txt", {"a1", "a2", "a3"});
    m_renamed = NewFileWith(m_source, "old.txt", {"o1"});
    m_goneLater = NewFileWith(m_source, "gone-later.txt", {"g1"});
    m_goneBefore = NewFileWith(m_source, "gone-before.txt", {"b1"});
    m_s = NewFileWith(m_sub, "s.txt", {"s1"});
    MarkFileDeleted(m_goneBefore);
    m_label = Label(m_source, "L");
    // Kept so that a branch can also be asked for by time alone, at the very moment of the label.
    m_labelTime = LabelRecord(m_label).labelTime;
    CheckIn(m_source, m_a, "a4");
    RenameFile(m_source, m_renamed, "renamed.txt");
    MarkFileDeleted(m_goneLater);
    m_late = NewFileWith(m_source, "late.txt", {"l1"});
    m_lateSub = NewProject(m_source, "LateSub");
  }

  // The new project's one file named name; none when there is none.
  int64_t CopiedFile(int64_t projectId, const char* name) { return Files().FindFileByName(projectId, name); }

  // These ids stay "none" until BuildSource has run, and each further run replaces them with ids
  // of the current database.
  int64_t m_source = kNoneId;
  int64_t m_sub = kNoneId;
  int64_t m_lateSub = kNoneId;
  int64_t m_a = kNoneId;
  int64_t m_renamed = kNoneId;
  int64_t m_goneLater = kNoneId;
  int64_t m_goneBefore = kNoneId;
  int64_t m_late = kNoneId;
  int64_t m_s = kNoneId;
  int64_t m_label = kNoneId;
  QVFileTime m_labelTime = 0;
};

TEST_F(BranchCreationTest, ABranchAtALabelHoldsTheTreeAsItStoodAtTheLabel) {
  ASSERT_NO_FATAL_FAILURE(BuildSource());
  // Taken before branching, to show at the end that the first check-in moves the branch off the
  // source's data file.
  const int32_t sourceNumber = Project(m_source).versionDataFileNumber;
  CCoreCreateBranchParameters parameters = Branch(m_source, kMaintenance, "Br", m_label);
  // This is the time that the new projects must bear, as opposed to m_labelTime, which marks the
  // point in the source's history.
  const QVFileTime now = Tick();
  ASSERT_TRUE(m_database.CreateBranch(&parameters));
  const int64_t top = parameters.newProjectId;
  ASSERT_NE(top, kNoneId);
  EXPECT_EQ(Files().FindRootProjectByName("Br"), top);

  // Catches a copy that keeps the checksum of the current name, so that it
  // cannot be found under the name it bears in the branch.
  EXPECT_NE(CopiedFile(top, "old.txt"), kNoneId);
  EXPECT_EQ(CopiedFile(top, "renamed.txt"), kNoneId);
  EXPECT_EQ(CopiedFile(top, "late.txt"), kNoneId);
  EXPECT_EQ(CopiedFile(top, "gone-before.txt"), kNoneId);
  const int64_t goneLater = CopiedFile(top, "gone-later.txt");
  ASSERT_NE(goneLater, kNoneId);
  // The file was deleted only after the label, so its copy must be live although the source file
  // is marked deleted.
  EXPECT_EQ(File(goneLater).deletedFlag, 0);
  // The three are a.txt, old.txt and gone-later.txt. The counter on the next line is 4 because it
  // also takes in files of subprojects.
  EXPECT_EQ(FileIds(top).size(), 3u);
  EXPECT_EQ(Counters(top).fileCount, 4);  // with Sub's s.txt

  const std::vector<int64_t> subprojects = SubprojectIds(top);
  // Only Sub existed at the label; LateSub must be left out.
  ASSERT_EQ(subprojects.size(), 1u);
  const int64_t sub = subprojects[0];
  EXPECT_EQ(Files().GetProjectText(sub), CCoreString("Sub"));
  EXPECT_EQ(Counters(top).projectCount, 1);

  struct Copy {
    int64_t copy;
    int64_t source;
    int64_t sourceVersion;
    int32_t sourceNumber;
  };
  // The list starts with the oldest version, so index 2 is version 3, the last one before the
  // label. Index 3 holds a4, which was checked in afterwards.
  const std::vector<int64_t> aVersions = VersionIds(m_a);
  const std::vector<Copy> copies = {
      {CopiedFile(top, "a.txt"), m_a, aVersions[2], 3},
      {CopiedFile(top, "old.txt"), m_renamed, VersionIds(m_renamed)[0], 1},
      {CopiedFile(sub, "s.txt"), m_s, VersionIds(m_s)[0], 1},
  };
  for (const Copy& c : copies) {
    SCOPED_TRACE(c.source);
    ASSERT_NE(c.copy, kNoneId);
    EXPECT_EQ(File(c.copy).originFileId, c.source);
    const std::vector<int64_t> versions = VersionIds(c.copy);
    // A copy does not take the history along. It begins with a single version numbered 1, and the
    // number it came from survives in the comment text.
    ASSERT_EQ(versions.size(), 1u);
    const CCoreDBFileVersionRecord version = Version(versions[0]);
    const CCoreDBFileVersionRecord original = Version(c.sourceVersion);
    EXPECT_EQ(version.versionNumber, 1);
    EXPECT_EQ(Text(version.commentTextId), "Branched from version " + std::to_string(c.sourceNumber));
    // The new version points at the same content entry as its original, and the projects below
    // share the same data file number, so the contents are shared rather than stored again.
    EXPECT_EQ(version.contentEntryIndex, original.contentEntryIndex);
    EXPECT_EQ(version.storedSize, original.storedSize);
    // Versions keep their original time, whereas the new projects are stamped with the time of the
    // branching.
    EXPECT_EQ(version.versionTime, original.versionTime);
  }
  EXPECT_EQ(Contents(top, VersionIds(CopiedFile(top, "a.txt"))[0]), "a3");

  // Top and subproject follow the same rules, and each names its own counterpart in the source
  // tree as its origin.
  for (const auto& [id, origin] : {std::pair{top, m_source}, std::pair{sub, m_sub}}) {
    SCOPED_TRACE(id);
    const CCoreDBProjectRecord project = Project(id);
    EXPECT_EQ(project.projectType, kMaintenance);
    EXPECT_EQ(project.status, 0);
    EXPECT_EQ(project.versionDataFileNumber, Project(origin).versionDataFileNumber);
    EXPECT_EQ(project.versionDataFileFlag, 0);
    EXPECT_EQ(project.creationTime, now);
    EXPECT_EQ(project.modificationTime, now);
    EXPECT_EQ(Files().GetLatestChangeTime(id), now);
    EXPECT_EQ(project.originProjectId, origin);
  }
  EXPECT_EQ(Project(top).ownerUserId, kBranchTestUser);
  EXPECT_EQ(Text(Project(top).descriptionTextId), "the branch");
  EXPECT_EQ(Text(Project(sub).descriptionTextId), "about Sub");

  // The pairs are source and new project, with the top before its subproject. The selected ids in
  // the parameters follow the same order.
  const std::vector<std::pair<int64_t, int64_t>> branched = {{m_source, top}, {m_sub, sub}};
  EXPECT_EQ(m_database.m_branched, branched);
  EXPECT_EQ(parameters.GetSelectedIds(), (std::vector<int64_t>{top, sub}));

  // The two kept labels and the branch record pair.
  const std::vector<int64_t> sourceLabels = LabelIds(m_source);
  ASSERT_EQ(sourceLabels.size(), 2u);
  // Index 0 is the label L from BuildSource; index 1 is the one that branching added to the
  // source.
  const CCoreDBLabelRecord sourceLabel = LabelRecord(sourceLabels[1]);
  const std::vector<int64_t> topLabels = LabelIds(top);
  ASSERT_EQ(topLabels.size(), 1u);
  const CCoreDBLabelRecord topLabel = LabelRecord(topLabels[0]);
  for (const CCoreDBLabelRecord& label : {sourceLabel, topLabel}) {
    EXPECT_EQ(label.labelKind, 3);
    EXPECT_EQ(label.labelFlag, 0);
    EXPECT_EQ(label.userId, kBranchTestUser);
    EXPECT_EQ(Text(label.nameTextId), "Branched");
  }
  // The two labels differ in time: the source's marks the point branched from, the new project's
  // the moment the branch was made.
  EXPECT_EQ(sourceLabel.labelTime, m_labelTime);
  EXPECT_EQ(topLabel.labelTime, now);

  ASSERT_EQ(BranchIds(m_source).size(), 1u);
  ASSERT_EQ(BranchIds(top).size(), 1u);
  // One branching writes two records, one listed under each project, and each names the other
  // project. Side 0 marks the base and side 1 the branch.
  const CCoreDBBranchRecord base = BranchRecord(BranchIds(m_source)[0]);
  const CCoreDBBranchRecord branch = BranchRecord(BranchIds(top)[0]);
  EXPECT_EQ(base.side, 0);
  EXPECT_EQ(base.otherProjectId, top);
  EXPECT_EQ(base.branchTime, m_labelTime);
  // The base's side starts at the label time and the branch's side at the creation time, in step
  // with the kept label that each record names. Both have the label time as branch time.
  EXPECT_EQ(base.startTime, m_labelTime);
  EXPECT_EQ(base.startLabelId, sourceLabels[1]);
  EXPECT_EQ(branch.side, 1);
  EXPECT_EQ(branch.otherProjectId, m_source);
  EXPECT_EQ(branch.branchTime, m_labelTime);
  EXPECT_EQ(branch.startTime, now);
  EXPECT_EQ(branch.startLabelId, topLabels[0]);
  // These fields describe the branching itself and so must be equal on both sides.
  for (const CCoreDBBranchRecord& record : {base, branch}) {
    EXPECT_EQ(record.branchPointLabelId, m_label);
    EXPECT_EQ(record.branchKind, kMaintenance);
    EXPECT_EQ(record.creationTime, now);
    EXPECT_EQ(record.userId, kBranchTestUser);
  }
  EXPECT_TRUE(Files().IsBranch(top));
  EXPECT_TRUE(Files().IsBranchBase(m_source));

  // All of it is on disk, and the first check-in gives the branch its own
  // contents while the source keeps its own.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(FileIds(top).size(), 3u);
  const int64_t copyOfA = Files().FindFileByName(top, "a.txt");
  CheckIn(top, copyOfA, "branch a");
  // Until now the branch read from the source's data file; the check-in must give it another
  // number. Its first version must still read a3 afterwards, so the shared contents may not get
  // lost in the change.
  EXPECT_NE(Project(top).versionDataFileNumber, sourceNumber);
  EXPECT_EQ(Contents(top, VersionIds(copyOfA)[0]), "a3");
  EXPECT_EQ(Contents(m_source, VersionIds(m_a)[3]), "a4");
}

TEST_F(BranchCreationTest, ABranchAtATimeWithoutLabelUsesThatTime) {
  ASSERT_NO_FATAL_FAILURE(BuildSource());
  CCoreCreateBranchParameters parameters = Branch(m_source, kFeature, "ByTime");
  // The same moment as the label, given only as a time: the copied tree has the same size, but the
  // branch point names no label.
  parameters.branchTime = m_labelTime;
  ASSERT_TRUE(m_database.CreateBranch(&parameters));
  const int64_t top = parameters.newProjectId;
  EXPECT_EQ(FileIds(top).size(), 3u);
  EXPECT_EQ(SubprojectIds(top).size(), 1u);
  const CCoreDBBranchRecord base = BranchRecord(BranchIds(m_source)[0]);
  EXPECT_EQ(base.branchTime, m_labelTime);
  EXPECT_EQ(base.branchPointLabelId, kNoneId);
  EXPECT_EQ(Project(top).projectType, kFeature);
}

TEST_F(BranchCreationTest, NamesMustBeFreeWhereTheBranchGoes) {
  const int64_t source = NewProject(kNoneId, "Src");
  NewFileWith(source, "f.txt", {"f1"});
  const int64_t target = NewProject(kNoneId, "Target");
  // This child occupies a name below Target, for the case where the name is free at the root but
  // not under the chosen parent.
  const int64_t inTarget = NewProject(target, "Taken");
  (void)inTarget;
  NewProject(kNoneId, "Other");
  // Two workspaces with different owners, because workspace names need to be free only among those
  // of the same user.
  NewProject(kNoneId, "MyWork", kWorkspace, kBranchTestUser);
  NewProject(kNoneId, "TheirWork", kWorkspace, kBranchOtherUser);
  const int64_t sourceSub = NewProject(source, "Inner");
  Tick();

  struct Case {
    const char* what;
    int32_t kind;
    const char* name;
    int64_t target;
    int64_t label;
    bool created;
    const char* expectedName;
  };
  // All cases run on one database, so a branch made by one case is still there for the next; its
  // name must not be needed by a later case. "mywork", "OTHER" and "taken" differ from the
  // existing names only in case and must still collide.
  const std::vector<Case> cases = {
      {"a workspace may take another user's workspace name", kWorkspace, "TheirWork", kNoneId, kNoneId, true,
       "TheirWork"},
      {"a workspace may not take its own user's workspace name", kWorkspace, "mywork", kNoneId, kNoneId, false,
       nullptr},
      {"a root branch needs a name free among root projects", kMaintenance, "OTHER", kNoneId, kNoneId, false,
       nullptr},
      {"a root branch with a free name", kMaintenance, "Fresh", kNoneId, kNoneId, true, "Fresh"},
      // Catches the check of the empty name given instead of the source's
      // name that the new top project then bears.
      {"an empty name at the root meets the source itself", kMaintenance, "", kNoneId, kNoneId, false, nullptr},
      {"an empty name under a parent takes the source's name", kMaintenance, "", target, kNoneId, true, "Src"},
      {"a child of the parent has the name", kMaintenance, "taken", target, kNoneId, false, nullptr},
      {"a parent inside the source's own tree", kMaintenance, "Deep", sourceSub, kNoneId, false, nullptr},
      {"a parent that is the source", kMaintenance, "Deep", source, kNoneId, false, nullptr},
      {"a branch-point label that does not exist", kMaintenance, "NoLabel", kNoneId, 987654321, false, nullptr},
      {"a branch-point id that names a project, not a label", kMaintenance, "NoLabel", kNoneId, target, false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CCoreCreateBranchParameters parameters = Branch(source, c.kind, c.name, c.label);
    parameters.targetParentId = c.target;
    parameters.branchTime = Now();
    // Counted before the call, so that a refusal which had already written records is noticed even
    // when no new project shows up.
    const int64_t entriesBefore = Files().CountAllEntries();
    const size_t rootsBefore = RootIds().size();
    const bool created = m_database.CreateBranch(&parameters);
    EXPECT_EQ(created, c.created);
    // A refused request has no new project to look at; what matters is that nothing changed.
    if (!created) {
      EXPECT_EQ(parameters.newProjectId, kNoneId);
      EXPECT_EQ(Files().CountAllEntries(), entriesBefore) << "something was written";
      EXPECT_EQ(RootIds().size(), rootsBefore);
      continue;
    }
    EXPECT_EQ(Files().GetProjectText(parameters.newProjectId), CCoreString(c.expectedName));
    // For a root branch the target is "none", and the parent must then be "none" too.
    EXPECT_EQ(Files().GetProjectParentId(parameters.newProjectId), c.target);
    Tick();
  }
}

TEST_F(BranchCreationTest, EmptyLabelNameOrNoSourceIsRefused) {
  const int64_t source = NewProject(kNoneId, "Src");
  CCoreCreateBranchParameters parameters = Branch(source, kMaintenance, "B");
  parameters.branchTime = Now();
  // The kept labels take their name from here, and an empty one is refused although everything
  // else is in order.
  parameters.labelName = "";
  EXPECT_FALSE(m_database.CreateBranch(&parameters));
  // Starting from new parameters brings back a usable label name, so the missing source is what
  // this refusal is about.
  parameters = Branch(kNoneId, kMaintenance, "B");
  EXPECT_FALSE(m_database.CreateBranch(&parameters));
  EXPECT_EQ(RootIds().size(), 1u);
}

TEST_F(BranchCreationTest, WhetherATreeMayBranchDependsOnItsTypeStatusAndSubprojects) {
  struct Case {
    const char* what;
    int32_t type;
    int32_t status;
    bool deleted;
    bool subHasBranch;
    int32_t kind;
    bool expected;
  };
  // A tree may not be branched as its own type, except that a workspace may have workspaces.
  // Status 1 on the top blocks every kind tried here, while status 2 does not block a workspace.
  // The last row combines status 1 with a subproject that has a branch record, and the deleted
  // mark still lets it through.
  const std::vector<Case> cases = {
      {"an unmanaged tree as maintenance", 0, 0, false, false, kMaintenance, true},
      {"an unmanaged tree as unmanaged", 0, 0, false, false, 0, true},
      {"a subproject with a branch record", 0, 0, false, true, kMaintenance, false},
      {"a subproject with a branch record as workspace", 0, 0, false, true, kWorkspace, false},
      {"a top in a merge", 0, 1, false, false, kMaintenance, false},
      {"a top in a merge as workspace", 2, 1, false, false, kWorkspace, false},
      {"maintenance of a maintenance tree", 1, 0, false, false, kMaintenance, false},
      {"feature of a feature tree", 2, 0, false, false, kFeature, false},
      {"unmanaged of a workspace", 3, 0, false, false, 0, false},
      {"a workspace of a feature tree", 2, 0, false, false, kWorkspace, true},
      {"a workspace of a workspace", 3, 2, false, false, kWorkspace, true},
      {"a project marked deleted", 2, 1, true, true, kMaintenance, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each row keeps branch records and flags of earlier rows out of the
    // answer.
    ASSERT_NO_FATAL_FAILURE(NewDatabase());
    const int64_t top = NewProject(kNoneId, "Top", c.type);
    const int64_t sub = NewProject(top, "Sub", c.type);
    // The record is read, changed and written back whole, so the fields not under test keep the
    // values that NewProject gave them.
    CCoreDBProjectRecord record = Project(top);
    record.status = c.status;
    record.deletedFlag = c.deleted ? 1 : 0;
    ASSERT_TRUE(Files().WriteProjectRecord(top, record));
    if (c.subHasBranch) {
      // Only the subproject gets a record, and only on its own side. The top has none, so a
      // refusal must come from looking below the top.
      CCoreDBBranchRecord branch;
      branch.otherProjectId = top;
      branch.side = 1;
      ASSERT_TRUE(Files().AddBranchRecord(&branch, sub));
    }
    EXPECT_EQ(Files().CheckProjectCanBranch(top, c.kind), c.expected);
    // The facade's version takes no kind; it is compared only for kind 0, where both must give the
    // same answer.
    if (c.kind == 0) {
      EXPECT_EQ(m_database.CheckProjectCanBranch(top), c.expected);
    }
  }
  // An id that leads to no project is refused rather than treated as a tree without obstacles.
  EXPECT_FALSE(Files().CheckProjectCanBranch(kNoneId, 0));
  EXPECT_FALSE(Files().CheckProjectCanBranch(424242, 3));
}

TEST_F(BranchCreationTest, TheSelectedEntriesOfTheParameters) {
  CCoreCreateBranchParameters parameters;
  // The default kind equals kMaintenance.
  EXPECT_EQ(parameters.kind, 1);
  EXPECT_FALSE(parameters.AddSelectedEntry(kNoneId, 1));
  EXPECT_TRUE(parameters.AddSelectedEntry(5, 1));
  EXPECT_TRUE(parameters.AddSelectedEntry(6, 2));
  CCoreCreateBranchParameters other;
  // Copying from parameters without entries reports false, as nothing was taken over.
  EXPECT_FALSE(other.CopySelectedEntries(CCoreCreateBranchParameters()));
  EXPECT_TRUE(other.CopySelectedEntries(parameters));
  // Ids and values are two lists in step: entry 0 is id 5 with value 1, and entry 1 is id 6 with
  // value 2.
  EXPECT_EQ(other.GetSelectedIds(), (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(other.GetSelectedValues(), (std::vector<int32_t>{1, 2}));
  other.ClearSelectedEntries();
  EXPECT_TRUE(other.GetSelectedIds().empty());
  EXPECT_TRUE(other.GetSelectedValues().empty());
}

// Every write of a branch creation fails once in turn: the source still
// reads back whole, and a failed creation leaves no project behind.
TEST_F(BranchCreationTest, AFailedWriteLeavesTheSourceWholeAndNoHalfBranch) {
  std::vector<std::string> before;
  // Set by the step under fault and read by the check, which must know whether creation claimed
  // success.
  bool created = false;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce,
      [&] {
        // Each run rebuilds the source on a new database, so every fault meets the same sequence
        // of writes and the ids belong to the current run.
        ASSERT_NO_FATAL_FAILURE(NewDatabase());
        ASSERT_NO_FATAL_FAILURE(BuildSource());
      },
      [&] {
        CCoreCreateBranchParameters parameters = Branch(m_source, kMaintenance, "Br", m_label);
        created = m_database.CreateBranch(&parameters);
      },
      [&](const FileFaultRun& run) {
        SCOPED_TRACE(run.Describe());
        // Reopening makes the checks read what reached the disk, not what the database still held
        // in memory.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        // Five files, because deleted ones are only marked and still listed: a.txt, renamed.txt,
        // gone-later.txt, gone-before.txt and late.txt.
        EXPECT_EQ(FileIds(m_source).size(), 5u);
        EXPECT_EQ(VersionIds(m_a).size(), 4u);
        EXPECT_EQ(Contents(m_source, VersionIds(m_a)[2]), "a3");
        EXPECT_EQ(Contents(m_source, VersionIds(m_a)[3]), "a4");
        EXPECT_EQ(Contents(m_sub, VersionIds(m_s)[0]), "s1");
        EXPECT_EQ(SubprojectIds(m_source).size(), 2u);
        const int64_t branch = Files().FindRootProjectByName("Br");
        // A creation that reports success must be complete even when a write failed on the way; so
        // must one that met no fault. Otherwise nothing may remain.
        if (!run.hit || created) {
          ASSERT_NE(branch, kNoneId);
          EXPECT_EQ(FileIds(branch).size(), 3u);
          EXPECT_EQ(SubprojectIds(branch).size(), 1u);
          EXPECT_EQ(BranchIds(m_source).size(), 1u);
        } else {
          EXPECT_EQ(branch, kNoneId);
          EXPECT_EQ(RootIds().size(), 1u);
          EXPECT_TRUE(BranchIds(m_source).empty());
          // Only L may be left: a "Branched" label on the source without its branch record would
          // be half a branch.
          EXPECT_EQ(LabelIds(m_source).size(), 1u);
        }
        // Failure is acceptable only when a write was made to fail.
        EXPECT_TRUE(created || run.hit) << "failed without a fault";
        ExpectStructureCleanAfterAtMostOneRepair(m_database);
      },
      400);
  EXPECT_TRUE(result.finished);
  // A creation takes many writes, so more than ten faulted runs are expected; fewer would mean
  // that the loop had hardly tested it.
  EXPECT_GT(result.faultedRuns, 10u);
}

}  // namespace
