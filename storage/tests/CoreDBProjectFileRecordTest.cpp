// The project and file record operations of the entity file manager and
// their forwarding through the facade: adding projects and files with
// their counters, names and texts, tree walks, existence in time, version
// look-ups and check-outs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ProjectFileRecordTestSupport.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRecordHead.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// --- names ---------------------------------------------------------------------------------------

TEST_F(ProjectFileRecordTest, NameChecksumIgnoresCaseAndCollidesAsExpected) {
  // The first pair differs in case alone and shares one checksum, so the checksum is taken over a
  // case-folded name. The second pair holds two different names that both give 0xA6DA178E; the
  // file look-up test below needs such a collision, so these two names cannot be swapped for
  // others freely.
  const struct {
    const char* name;
    uint32_t checksum;
  } kCases[] = {
      {"readme.txt", 0xDCFB3E34u},
      {"ReadMe.TXT", 0xDCFB3E34u},
      {"uejgtcuo.txt", 0xA6DA178Eu},
      {"iiwucoup.txt", 0xA6DA178Eu},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CCoreDBFileManager::NameChecksum(c.name), c.checksum);
  }
}

TEST_F(ProjectFileRecordTest, FindFileByNameComparesTheNameAfterTheChecksum) {
  const int64_t project = NewProject(kNoneId, "Root");
  // The colliding name is stored in a second project. Looking up "iiwucoup.txt" in the first
  // project must therefore give none for two reasons: the file there with the same checksum has
  // another name, and the file with the right name has another parent.
  const int64_t other = NewProject(kNoneId, "Other");
  const int64_t file = NewFile(project, "uejgtcuo.txt");
  NewFile(other, "iiwucoup.txt");
  const struct {
    const char* name;
    int64_t expected;
  } kCases[] = {
      // Regression: a file was found by the name checksum alone, so a name
      // with the same checksum found another file.
      {"iiwucoup.txt", kNoneId},
      {"UEJGTCUO.TXT", file},
      {"uejgtcuo.txt", file},
      {"readme.txt", kNoneId},
  };
  // Each name is asked of the file manager and of the facade, so a facade that mixed up its
  // arguments or changed the result would show up here as well.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Files().FindFileByName(project, c.name), c.expected);
    EXPECT_EQ(m_database.FindFileByName(project, c.name), c.expected);
  }
  EXPECT_EQ(Files().FindFileByName(kNoneId, "uejgtcuo.txt"), kNoneId);
}

TEST_F(ProjectFileRecordTest, FindFileByNamePassesOverDeletedFilesToALaterNamesake) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t first = NewFile(project, "a.txt");
  const int64_t second = NewFile(project, "A.TXT");
  // The flag is set in the stored record while the index entry stays, so the look-up still meets
  // the first file and has to read its record to pass over it. "A.TXT" then matches "a.txt"
  // because case is ignored.
  CCoreDBFileRecord record = File(first);
  record.deletedFlag = 1;
  ASSERT_TRUE(Files().WriteFileRecord(first, record));
  EXPECT_EQ(Files().FindFileByName(project, "a.txt"), second);
  EXPECT_FALSE(Files().FileRecordExists(first));
  EXPECT_TRUE(Files().FileRecordExists(second));
}

TEST_F(ProjectFileRecordTest, FindFileByNameSkipsDamagedAndCutOffRecordsOnly) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t a = NewFile(project, "a.txt");
  const int64_t b = NewFile(project, "b.txt");
  const int64_t c = NewFile(project, "c.txt");
  const std::string repository = CCoreDBDataManager::kRepositoryFileName;
  // Gives the byte offset of a file's record within the repository file, which is what FlipByte
  // and Truncate need to damage one chosen record.
  const auto position = [&](int64_t id) { return static_cast<uint64_t>(Files().GetFileRecordPosition(id)); };
  // Changing the kind field in the head makes b's record unreadable while its index entry remains.
  // The search must treat that as no match and go on, otherwise c.txt, added after b, would be
  // lost too.
  ASSERT_TRUE(m_folder.FlipByte(repository, position(b) + kRecordHeadOffsetKind));
  EXPECT_EQ(Files().FindFileByName(project, "a.txt"), a);
  EXPECT_EQ(Files().FindFileByName(project, "b.txt"), kNoneId);
  EXPECT_EQ(Files().FindFileByName(project, "c.txt"), c);
  // Only the first 100 bytes of c's record remain. The search for a.txt must still succeed, so a
  // record that runs past the end of the file may not spoil the reading of an earlier one.
  ASSERT_TRUE(m_folder.Truncate(repository, position(c) + 100));
  EXPECT_EQ(Files().FindFileByName(project, "a.txt"), a) << "read on its own";
  EXPECT_EQ(Files().FindFileByName(project, "c.txt"), kNoneId);
}

TEST_F(ProjectFileRecordTest, FindProjectsByNameIgnoringCase) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t child = NewProject(root, "Child");
  // This workspace belongs to user 77 and has no parent, which is why the subproject look-up under
  // kNoneId finds it further down, beside the workspace look-up by user.
  const int64_t workspace = NewProject(kNoneId, "Desk", 3, 77);
  // The child keeps its index entry and gets the flag in its record. Project look-ups by name
  // still return it, unlike FindFileByName, which passes over a file flagged the same way.
  CCoreDBProjectRecord record = Project(child);
  record.deletedFlag = 1;
  ASSERT_TRUE(Files().WriteProjectRecord(child, record));

  EXPECT_EQ(Files().FindRootProjectByName("ROOT"), root);
  EXPECT_EQ(Files().FindSubprojectByName(root, "cHILD"), child) << "projects marked deleted count too";
  EXPECT_EQ(Files().FindSubprojectByName(root, "Root"), kNoneId);
  EXPECT_EQ(m_database.FindSubprojectByName(kNoneId, "desk"), workspace);
  EXPECT_TRUE(Files().HasWorkspaceNamed(77, "DESK"));
  EXPECT_FALSE(Files().HasWorkspaceNamed(kRecordTestUser, "Desk")) << "another user's workspace";
  EXPECT_FALSE(Files().HasWorkspaceNamed(kRecordTestUser, "Root")) << "not a workspace";
}

// --- adding projects and files --------------------------------------------------------------------

TEST_F(ProjectFileRecordTest, CreateProjectAppendsItsRecordAndCountsItInEveryAncestor) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t parent = NewProject(root, "Parent");
  m_clock.SetSystemFileTime(kRecordTestNow + 500);
  // Taken after both ancestors exist, so the growth measured below belongs to the child alone. It
  // is exactly 118 bytes, one project record, and the record starts at the old end of the file;
  // the name and description therefore do not go into the repository file.
  const int64_t sizeBefore = m_folder.FileSize(CCoreDBDataManager::kRepositoryFileName);

  CCoreDBProjectRecord record;
  record.creationTime = kRecordTestNow + 500;
  record.projectType = 2;
  const int64_t id = m_database.CreateProject(parent, &record, "Child", "the child", 31);
  ASSERT_NE(id, kNoneId);

  EXPECT_EQ(m_folder.FileSize(CCoreDBDataManager::kRepositoryFileName), sizeBefore + 118);
  const int64_t position = Files().GetProjectIndex()->GetDataReference(id);
  EXPECT_EQ(position, sizeBefore);
  // The record is decoded from the raw bytes of the file rather than through the manager, so the
  // test sees what was really written. The size check has to come first, since subspan with an
  // offset beyond the end is undefined.
  const std::vector<uint8_t> bytes = m_folder.ReadFile(CCoreDBDataManager::kRepositoryFileName);
  ASSERT_GE(bytes.size(), static_cast<size_t>(position) + 118);
  CCoreDBProjectRecord stored;
  ASSERT_TRUE(CCoreDBProjectRecord::Decode(std::span(bytes).subspan(static_cast<size_t>(position)), &stored));
  EXPECT_EQ(stored.id, id);
  EXPECT_EQ(stored.ownerUserId, 31);
  EXPECT_EQ(stored.projectType, 2);
  EXPECT_EQ(Files().GetProjectParentId(id), parent);

  CCoreString name;
  CCoreString description;
  ASSERT_TRUE(m_database.GetProjectAndTexts(id, &stored, &name, &description));
  EXPECT_TRUE(name == "Child");
  EXPECT_TRUE(description == "the child");
  EXPECT_TRUE(m_database.GetProjectText(id) == "Child");

  // A new project starts with zero counts of its own. Its ancestors count all projects below them,
  // not just direct children: Parent gets 1 for Child, while Root gets 2 for Parent and Child.
  const CCoreDBAccumulationRecord counters = Counters(id);
  EXPECT_EQ(counters.parentId, parent);
  EXPECT_EQ(counters.projectCount, 0);
  EXPECT_EQ(counters.fileCount, 0);
  EXPECT_EQ(counters.checkedOutCount, 0);
  EXPECT_EQ(counters.mergeCounter, 0);
  EXPECT_EQ(counters.latestChangeTime, kRecordTestNow + 500);
  EXPECT_EQ(Counters(parent).projectCount, 1);
  EXPECT_EQ(Counters(root).projectCount, 2);
}

TEST_F(ProjectFileRecordTest, CreateProjectRefusesWithoutWritingAnything) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t sizeBefore = m_folder.FileSize(CCoreDBDataManager::kRepositoryFileName);
  CCoreDBProjectRecord record;
  // Both refusals must come before anything is appended or counted. The unchanged file size shows
  // that no record was left behind, and the root's count of 0 shows that no ancestor was touched.
  EXPECT_EQ(Files().CreateProject(root, &record, "", "no name", 1), kNoneId);
  EXPECT_EQ(Files().CreateProject(987654, &record, "Orphan", "", 1), kNoneId) << "a parent that does not exist";
  EXPECT_EQ(m_folder.FileSize(CCoreDBDataManager::kRepositoryFileName), sizeBefore);
  EXPECT_EQ(Counters(root).projectCount, 0);
}

TEST_F(ProjectFileRecordTest, AddFileFillsTheRecordAndCountsItUpTheTree) {
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t project = NewProject(root, "Project");
  m_clock.SetSystemFileTime(kRecordTestNow + 77);
  // Receives the time AddFile took from the clock. It has to equal the creation time in the stored
  // record, so a caller can use it without reading the record back.
  QVFileTime created = 0;
  const int64_t file = m_database.AddFile(project, "Main.cpp", "the main file", 12, &created);
  ASSERT_NE(file, kNoneId);
  EXPECT_EQ(created, kRecordTestNow + 77);

  CCoreDBFileRecord record;
  CCoreString name;
  CCoreString description;
  ASSERT_TRUE(m_database.GetFileAndTexts(file, &record, &name, &description));
  EXPECT_TRUE(name == "Main.cpp");
  EXPECT_TRUE(description == "the main file");
  EXPECT_TRUE(m_database.GetFileNameById(file) == "Main.cpp");
  // The stored checksum of "Main.cpp" equals that of "main.cpp". FindFileByName depends on this to
  // find a file whatever the case of the name it is given.
  EXPECT_EQ(record.nameChecksum, CCoreDBFileManager::NameChecksum("main.cpp"));
  EXPECT_EQ(record.ownerUserId, 12);
  EXPECT_EQ(record.deletedByUserId, kNoneId);
  EXPECT_EQ(record.checkedOutByUserId, kNoneId);
  EXPECT_EQ(record.creationTime, kRecordTestNow + 77);
  EXPECT_EQ(record.modificationTime, 0u);
  EXPECT_EQ(record.originFileId, kNoneId);
  EXPECT_EQ(Files().GetFileParentId(file), project);

  EXPECT_EQ(Counters(project).fileCount, 1);
  EXPECT_EQ(Counters(root).fileCount, 1);
  EXPECT_EQ(Counters(project).latestChangeTime, kRecordTestNow + 77);

  // An empty name and an unknown project are refused, and the count in the project stays at 1 from
  // the one file added above.
  EXPECT_EQ(Files().AddFile(project, "", "", 12, nullptr), kNoneId);
  EXPECT_EQ(Files().AddFile(987654, "x.txt", "", 12, nullptr), kNoneId) << "a project that does not exist";
  EXPECT_EQ(Counters(project).fileCount, 1);
}

TEST_F(ProjectFileRecordTest, GetProjectRefusesAnEntryFlaggedDeleted) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t marked = NewProject(project, "Marked");
  // A project can be deleted in two ways. The flag in the record, set here, makes the project no
  // longer live but leaves it readable; the mark on the index entry, set further down, makes
  // GetProject fail as well.
  CCoreDBProjectRecord record = Project(marked);
  record.deletedFlag = 1;
  ASSERT_TRUE(Files().WriteProjectRecord(marked, record));
  EXPECT_TRUE(m_database.ProjectIsLive(project));
  EXPECT_FALSE(m_database.ProjectIsLive(marked)) << "marked deleted";
  EXPECT_TRUE(m_database.GetProject(marked, &record)) << "still readable";

  // This project's record is left unflagged, so the refusals that follow come from the index entry
  // alone. The text look-up then gives an empty string instead of the stored name.
  ASSERT_TRUE(Files().GetProjectIndex()->MarkDeleted(project));
  EXPECT_FALSE(m_database.GetProject(project, &record));
  EXPECT_FALSE(m_database.ProjectIsLive(project));
  EXPECT_TRUE(m_database.GetProjectText(project).IsEmpty());
  EXPECT_FALSE(m_database.GetProject(kNoneId, &record));
}

// --- texts -------------------------------------------------------------------------------------------

TEST_F(ProjectFileRecordTest, ReplacingATextByAnEqualOneKeepsItsId) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t file = NewFile(project, "a.txt");
  CCoreDBFileVersionRecord first;
  const int64_t version = AddVersion(file, kRecordTestNow, first);

  ASSERT_TRUE(m_database.SetFileVersionComment(version, "first"));
  const int64_t firstText = Version(version).commentTextId;
  ASSERT_NE(firstText, kNoneId);
  // Writing the same comment again must not create a new text: the id in the version record stays
  // as it was.
  ASSERT_TRUE(m_database.SetFileVersionComment(version, "first"));
  EXPECT_EQ(Version(version).commentTextId, firstText);

  // A different comment gets a new text id, and the text it replaces is marked deleted. A text id
  // must therefore not be shared between records, or replacing the text of one would delete that
  // of the other.
  ASSERT_TRUE(m_database.SetFileVersionComment(version, "second"));
  const int64_t secondText = Version(version).commentTextId;
  EXPECT_NE(secondText, firstText);
  EXPECT_TRUE(TextIsDeleted(firstText));
  CCoreDBFileVersionRecord record;
  CCoreString comment;
  ASSERT_TRUE(m_database.GetFileVersionAndComment(version, &record, &comment));
  EXPECT_TRUE(comment == "second");

  CCoreDBProjectRecord projectRecord = Project(project);
  const int64_t nameText = projectRecord.nameTextId;
  // The two texts are compared separately. The name is equal and keeps its id, while the
  // description, empty until now, gets one of its own.
  ASSERT_TRUE(Files().WriteProjectRecordAndTexts(&projectRecord, project, "Root", "now described"));
  EXPECT_EQ(Project(project).nameTextId, nameText);
  EXPECT_NE(Project(project).descriptionTextId, kNoneId);
}

TEST_F(ProjectFileRecordTest, EditProjectPropertiesKeepsTheNameTextId) {
  const int64_t project = NewProject(kNoneId, "Root");
  const CCoreDBProjectRecord before = Project(project);
  // Starts as a copy of the stored record and then receives two sorts of values. The record id and
  // name text id are made wrong on purpose and must not reach the stored record; the owner, type,
  // status, hidden flag and origin must.
  CCoreDBProjectRecord values = before;
  values.nameTextId = 999999;
  values.id = 888888;
  values.ownerUserId = 5;
  values.projectType = 1;
  values.status = 2;
  values.hiddenFlag = 1;
  values.originProjectId = 77;
  ASSERT_TRUE(m_database.EditProjectProperties(project, values, "described"));

  const CCoreDBProjectRecord after = Project(project);
  EXPECT_EQ(after.id, project);
  EXPECT_EQ(after.nameTextId, before.nameTextId);
  EXPECT_EQ(after.ownerUserId, 5);
  EXPECT_EQ(after.projectType, 1);
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.hiddenFlag, 1);
  EXPECT_EQ(after.originProjectId, 77);
  EXPECT_TRUE(m_database.GetProjectText(project) == "Root");
  EXPECT_FALSE(m_database.EditProjectProperties(12345, values, "x"));
}

// --- trees -------------------------------------------------------------------------------------------

class ProjectTreeTest : public ProjectFileRecordTest {
 protected:
  // root
  // +- a        (files a1, a2)
  // |  +- a_x   (file ax1)
  // +- b
  void SetUp() override {
    // A failed ASSERT in the base SetUp leaves only that function. Without this wrapper the tree
    // would go on being built on a fixture that was not set up.
    ASSERT_NO_FATAL_FAILURE(ProjectFileRecordTest::SetUp());
    root = NewProject(kNoneId, "Root");
    a = NewProject(root, "A");
    ax = NewProject(a, "AX");
    b = NewProject(root, "B");
    // The root holds a file of its own, which the diagram leaves out. It is added after the
    // subprojects, so its place at the head of the collected files comes from the order of the
    // walk between projects.
    rootFile = NewFile(root, "r1");
    a1 = NewFile(a, "a1");
    a2 = NewFile(a, "a2");
    ax1 = NewFile(ax, "ax1");
  }

  int64_t root = kNoneId, a = kNoneId, ax = kNoneId, b = kNoneId;
  int64_t rootFile = kNoneId, a1 = kNoneId, a2 = kNoneId, ax1 = kNoneId;
};

TEST_F(ProjectTreeTest, GetProjectAncestorsGivesTheRootFirstAndTheProjectLast) {
  CCoreList ids;
  ASSERT_TRUE(m_database.GetProjectAncestors(ax, ids));
  EXPECT_THAT(Values(ids), ElementsAre(root, a, ax));
  // The list still holds three ids from the call before. Getting just the root back shows that the
  // call replaces the contents, and the unknown project below shows that a failure leaves the list
  // empty.
  ASSERT_TRUE(m_database.GetProjectAncestors(root, ids));
  EXPECT_THAT(Values(ids), ElementsAre(root));
  EXPECT_FALSE(m_database.GetProjectAncestors(987654, ids));
  EXPECT_THAT(Values(ids), IsEmpty());
}

TEST_F(ProjectTreeTest, IsDescendantProjectSearchesLiveEntriesBelowTheAncestor) {
  const struct {
    const char* what;
    int64_t ancestor;
    int64_t candidate;
    bool expected;
  } kCases[] = {
      {"itself", root, root, false}, {"child", root, a, true}, {"grandchild", root, ax, true},
      {"parent", a, root, false},    {"sibling", a, b, false}, {"none", kNoneId, a, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m_database.IsDescendantProject(c.ancestor, c.candidate), c.expected);
  }
  // The entry of ax itself stays live. It is no longer found because the search goes down from the
  // ancestor through live entries, and the only way from root to ax leads through a.
  ASSERT_TRUE(Files().GetProjectIndex()->MarkDeleted(a));
  EXPECT_FALSE(Files().IsDescendantProject(root, ax)) << "below an entry flagged deleted";
}

TEST_F(ProjectTreeTest, CollectProjectTreeAddsAProjectsFilesBeforeItsSubprojects) {
  CCoreList projects;
  CCoreList files;
  // The walk goes depth first: a, then ax below it, then b. The starting project is not in the
  // project list, but its own files are in the file list and come first.
  ASSERT_TRUE(m_database.CollectProjectTree(root, projects, files));
  EXPECT_THAT(Values(projects), ElementsAre(a, ax, b));
  EXPECT_THAT(Values(files), ElementsAre(rootFile, a1, a2, ax1));

  ASSERT_TRUE(Files().GetFileIndex()->MarkDeleted(a2));
  ASSERT_TRUE(Files().GetProjectIndex()->MarkDeleted(b));
  // Fresh lists are used here so that nothing from the first walk can mix with the second. Marking
  // a2 and b deleted in their indexes removes just those two ids.
  CCoreList fewerProjects;
  CCoreList fewerFiles;
  ASSERT_TRUE(Files().CollectProjectTree(root, fewerProjects, fewerFiles));
  EXPECT_THAT(Values(fewerProjects), ElementsAre(a, ax));
  EXPECT_THAT(Values(fewerFiles), ElementsAre(rootFile, a1, ax1));
}

TEST_F(ProjectTreeTest, CollectSubprojectTreeThroughTheFacadeEmptiesTheContainerFirst) {
  CCoreList ids;
  // The first call finds ax. The second adds a, ax and b behind it, so ax appears twice. A caller
  // of the file manager must empty the list itself, while the facade does that for its callers.
  ASSERT_TRUE(Files().CollectSubprojectTree(a, ids));
  ASSERT_TRUE(Files().CollectSubprojectTree(root, ids));
  EXPECT_THAT(Values(ids), ElementsAre(ax, a, ax, b)) << "the file manager appends";
  ASSERT_TRUE(m_database.CollectSubprojectTree(root, ids));
  EXPECT_THAT(Values(ids), ElementsAre(a, ax, b));
  // Finding nothing counts as false here, and the list is emptied all the same, so the ids of the
  // previous call do not survive.
  EXPECT_FALSE(m_database.CollectSubprojectTree(b, ids));
  EXPECT_THAT(Values(ids), IsEmpty());
}

TEST_F(ProjectTreeTest, ListingsGiveLiveChildrenInOrder) {
  CCoreList ids;
  ASSERT_TRUE(m_database.CollectRootProjectIds(ids));
  EXPECT_THAT(Values(ids), ElementsAre(root));
  ASSERT_TRUE(m_database.ListSubprojectIds(root, ids));
  EXPECT_THAT(Values(ids), ElementsAre(a, b));
  ASSERT_TRUE(m_database.ListFileIds(a, ids));
  EXPECT_THAT(Values(ids), ElementsAre(a1, a2));
  // Listings return false for an empty result as well, so false alone does not tell a caller that
  // something went wrong. Here b is a valid project without files.
  EXPECT_FALSE(m_database.ListFileIds(b, ids));
  EXPECT_THAT(Values(ids), IsEmpty());
  EXPECT_FALSE(m_database.ListLabelIds(a, ids));
  EXPECT_FALSE(m_database.ListBranchIds(a, ids));
  EXPECT_FALSE(m_database.ListMergeIds(a, ids));
  EXPECT_FALSE(m_database.ListRenameIds(a, ids));

  CCoreDBMoveRecord move;
  move.entityId = a1;
  const int64_t moveId = Files().AddMoveRecord(&move, a1);
  ASSERT_NE(moveId, kNoneId);
  ASSERT_TRUE(m_database.ListMoveIds(a1, ids));
  EXPECT_THAT(Values(ids), ElementsAre(moveId));
  // The list already holds this move id from the call before. A single element afterwards shows
  // that this call does not append a second one, unlike CollectSubprojectTree of the same class.
  ASSERT_TRUE(Files().CollectMoveIds(a1, ids));
  EXPECT_THAT(Values(ids), ElementsAre(moveId));
  EXPECT_FALSE(m_database.CollectRenameIds(a1, ids));
}

TEST_F(ProjectTreeTest, AddUnlessBelowKeepsTheRootAndRefusesWhatLiesUnderIt) {
  const struct {
    const char* what;
    int64_t project;
    int64_t rootId;
    bool added;
  } kCases[] = {
      {"project equal to the root", a, a, true}, {"project below the root", ax, a, false},
      {"project beside the root", b, a, true},   {"project above the root", root, a, true},
      {"already present", b, a, false},          {"project none", kNoneId, a, false},
      {"root none", ax, kNoneId, false},
  };
  // One set is carried through all the cases, so their order matters: "already present" is refused
  // only because an earlier case added b. Three of the seven cases add something, which gives the
  // final set of a, b and root.
  std::set<int64_t> ids;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Files().AddUnlessBelow(ids, c.project, c.rootId), c.added);
  }
  EXPECT_EQ(ids, (std::set<int64_t>{a, b, root}));
}

TEST_F(ProjectTreeTest, SetProjectStatusTreeReachesEveryLiveDescendant) {
  // The status is written to the starting project and down to ax. It spreads neither up to root
  // nor across to b.
  ASSERT_TRUE(Files().SetProjectStatusTree(a, 1));
  EXPECT_EQ(Project(a).status, 1);
  EXPECT_EQ(Project(ax).status, 1);
  EXPECT_EQ(Project(root).status, 0);
  EXPECT_EQ(Project(b).status, 0);
  EXPECT_FALSE(Files().SetProjectStatusTree(987654, 1));
}

TEST_F(ProjectTreeTest, ReparentProjectMovesTheEntry) {
  // The old parent is passed before the new one: ax goes from a to b.
  ASSERT_TRUE(Files().ReparentProject(ax, a, b));
  EXPECT_EQ(Files().GetProjectParentId(ax), b);
  EXPECT_FALSE(Files().ReparentProject(kNoneId, a, b));
}

TEST(ProjectOriginTest, IsSameProjectOrOriginMatchesANoneFirstIdOnlyOnTheOrigin) {
  CCoreDBProjectRecord copied;
  copied.id = 10;
  copied.originProjectId = 20;
  CCoreDBProjectRecord original;
  original.id = 10;
  // The second id is compared with the record's own id only when the first is given. With a first
  // id of none it can match the origin alone: for own id 10 and origin 20, the pair none and 10
  // fails, while none and 20 matches.
  const struct {
    const char* what;
    const CCoreDBProjectRecord& record;
    int64_t first;
    int64_t second;
    bool expected;
  } kCases[] = {
      {"own id first", copied, 10, kNoneId, true},
      {"own id second", copied, 30, 10, true},
      {"none first, own id second", copied, kNoneId, 10, false},
      {"none first, origin second", copied, kNoneId, 20, true},
      {"origin first", copied, 20, kNoneId, true},
      {"unrelated", copied, 30, 40, false},
      {"no origin, none first", original, kNoneId, 10, false},
      {"no origin, unrelated", original, 30, 40, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CCoreDBFileManager::IsSameProjectOrOrigin(c.record, c.first, c.second), c.expected);
    // The file variant follows the same rule, so the same cases run against a file record given
    // the same own id and origin.
    CCoreDBFileRecord file;
    file.id = c.record.id;
    file.originFileId = c.record.originProjectId;
    EXPECT_EQ(CCoreDBFileManager::IsSameFileOrOrigin(file, c.first, c.second), c.expected);
  }
  // A copied project gives its origin, 20; one without an origin gives its own id, 10.
  EXPECT_EQ(CCoreDBFileManager::GetProjectOriginOrSelf(copied), 20);
  EXPECT_EQ(CCoreDBFileManager::GetProjectOriginOrSelf(original), 10);
}

TEST(MappedIdTest, LookUpMappedIdGivesNoneForWhatTheMapLacks) {
  const std::map<int64_t, int64_t> map{{1, 11}, {2, 22}};
  EXPECT_EQ(CCoreDBFileManager::LookUpMappedId(map, 2), 22);
  EXPECT_EQ(CCoreDBFileManager::LookUpMappedId(map, 3), kNoneId);
  EXPECT_EQ(CCoreDBFileManager::LookUpMappedId(map, kNoneId), kNoneId);
  EXPECT_EQ(CCoreDBFileManager::LookUpMappedId({}, 1), kNoneId);
}

// --- time ----------------------------------------------------------------------------------------------

TEST_F(ProjectFileRecordTest, FindVersionAtTimeGivesTheLatestVersionNotAfterTheTime) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t file = NewFile(project, "a.txt");
  const QVFileTime t = kRecordTestNow;
  const int64_t first = AddVersion(file, t);
  const int64_t second = AddVersion(file, t + 10);
  const int64_t third = AddVersion(file, t + 20);
  // The versions lie at t, t + 10 and t + 20. A time equal to a version's own counts as reached,
  // and a time in between goes to the earlier neighbour: t + 15 gives the second. Before the first
  // version there is none.
  const struct {
    QVFileTime time;
    int64_t expected;
  } kCases[] = {
      {t - 1, kNoneId}, {t, first}, {t + 9, first}, {t + 15, second}, {t + 20, third}, {t + 1000, third},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time - t);
    EXPECT_EQ(Files().FindVersionAtTime(file, c.time), c.expected);
  }
  EXPECT_EQ(Files().FindVersionAtTime(kNoneId, t), kNoneId);

  CCoreDBFileVersionRecord oldest;
  ASSERT_TRUE(Files().ReadFirstFileVersion(file, &oldest));
  EXPECT_EQ(oldest.id, first);
  EXPECT_FALSE(Files().ReadFirstFileVersion(project, &oldest));
}

TEST(ExistenceTest, ProjectExistedAtComparesCreationAndDeletionWithTheTime) {
  constexpr QVFileTime kCreated = 1000;
  constexpr QVFileTime kModified = 1500;
  constexpr QVFileTime kDeleted = 2000;
  // The span of existence includes its start and excludes its end: a project created at 1000 and
  // deleted at 2000 exists at 1000 and at 1999, but not at 2000. The useCreation value chooses
  // whether the creation or the modification time is the start.
  const struct {
    const char* what;
    bool deleted;
    bool useCreation;
    QVFileTime time;
    bool expected;
  } kCases[] = {
      {"before creation", false, true, kCreated - 1, false},
      {"at creation", false, true, kCreated, true},
      {"after creation", false, true, kDeleted + 5, true},
      {"before modification", false, false, kModified - 1, false},
      {"at modification", false, false, kModified, true},
      {"deleted, before deletion", true, true, kDeleted - 1, true},
      {"deleted, at deletion", true, true, kDeleted, false},
      {"deleted, after deletion", true, true, kDeleted + 1, false},
      {"deleted, before creation", true, true, kCreated - 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CCoreDBProjectRecord record;
    record.creationTime = kCreated;
    record.modificationTime = kModified;
    record.deletedFlag = c.deleted ? 1 : 0;
    // The deletion time is filled in for projects that are not deleted too. The case at 2005 still
    // expects existence, so this time may count only when the deleted flag is set.
    record.deletionTime = kDeleted;
    EXPECT_EQ(CCoreDBFileManager::ProjectExistedAt(record, c.time, c.useCreation), c.expected);
  }
}

TEST_F(ProjectFileRecordTest, FileExistedAtUsesTheMoveTimeOfAMovedFile) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t file = NewFile(project, "a.txt");
  const int64_t moved = NewFile(project, "b.txt");
  const QVFileTime created = File(file).creationTime;
  CCoreDBMoveRecord move;
  move.side = 1;
  // The two times of the move differ so that the test can tell them apart. The effective creation
  // time becomes the second one, created + 100, and not created + 50 or the file's own creation
  // time.
  move.entityId = moved;
  move.firstTime = created + 50;
  move.secondTime = created + 100;
  ASSERT_NE(Files().AddMoveRecord(&move, moved), kNoneId);
  EXPECT_EQ(Files().GetFileEffectiveCreationTime(File(moved)), created + 100);
  EXPECT_EQ(Files().GetFileEffectiveCreationTime(File(file)), created);

  const struct {
    const char* what;
    int64_t id;
    bool deleted;
    QVFileTime time;
    bool expected;
  } kCases[] = {
      {"before creation", file, false, created - 1, false},
      {"at creation", file, false, created, true},
      {"deleted, before deletion", file, true, created + 199, true},
      {"deleted, at deletion", file, true, created + 200, false},
      {"deleted, after deletion", file, true, created + 201, false},
      {"moved, before the move", moved, false, created + 99, false},
      {"moved, at the move", moved, false, created + 100, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The changes go into a local copy and are not written back. FileExistedAt takes the flag and
    // deletion time from the record it is given, and uses the database for the move of that file.
    CCoreDBFileRecord record = File(c.id);
    record.deletedFlag = c.deleted ? 1 : 0;
    record.deletionTime = created + 200;
    EXPECT_EQ(Files().FileExistedAt(record, c.time), c.expected);
  }
}

TEST_F(ProjectFileRecordTest, FileModificationTimeIsTheNowOfAFileThatCannotBeRead) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t file = NewFile(project, "a.txt");
  ASSERT_TRUE(Files().SetFileModificationTime(file, 4711));
  EXPECT_EQ(m_database.GetFileModificationTime(file), 4711u);
  // An unreadable file gives the current time of the test clock, not zero or an error, whereas
  // setting the time of such a file reports failure.
  EXPECT_EQ(m_database.GetFileModificationTime(987654), kRecordTestNow);
  EXPECT_FALSE(Files().SetFileModificationTime(987654, 1));
}

// --- check-outs -------------------------------------------------------------------------------------------

TEST_F(ProjectTreeTest, CheckOutFileCountsInTheProjectAndEveryAncestor) {
  m_clock.SetSystemFileTime(kRecordTestNow + 9);
  QVFileTime time = 0;
  ASSERT_TRUE(m_database.CheckOutFile(ax, ax1, 55, &time));
  EXPECT_EQ(time, kRecordTestNow + 9);
  const CCoreDBFileRecord record = File(ax1);
  EXPECT_EQ(record.checkedOutFlag, 1);
  EXPECT_EQ(record.checkedOutByUserId, 55);
  EXPECT_EQ(record.checkOutTime, kRecordTestNow + 9);
  EXPECT_EQ(Counters(ax).checkedOutCount, 1);
  EXPECT_EQ(Counters(a).checkedOutCount, 1);
  EXPECT_EQ(Counters(root).checkedOutCount, 1);
  EXPECT_EQ(Counters(b).checkedOutCount, 0);
  // This file lies one level higher, so a now counts both check-outs, 1 + 1 = 2, and so does root,
  // while ax stays at 1.
  ASSERT_TRUE(m_database.CheckOutFile(a, a1, 56, nullptr));
  EXPECT_EQ(Counters(a).checkedOutCount, 2);
  EXPECT_EQ(Counters(root).checkedOutCount, 2);
  // The count by user covers the whole tree below the given project: user 55's file lies two
  // levels under root. User 56's file is in a, so asking from ax gives 0.
  EXPECT_EQ(m_database.CountFilesCheckedOutByUser(55, root), 1);
  EXPECT_EQ(m_database.CountFilesCheckedOutByUser(56, a), 1);
  EXPECT_EQ(m_database.CountFilesCheckedOutByUser(56, ax), 0);

  // The undo clears the flag and the user in the file and takes one off at each level. Root falls
  // from 2 to 1, because a1 is still checked out.
  ASSERT_TRUE(m_database.UndoCheckOutFile(ax, ax1));
  EXPECT_EQ(File(ax1).checkedOutFlag, 0);
  EXPECT_EQ(File(ax1).checkedOutByUserId, kNoneId);
  EXPECT_EQ(Counters(ax).checkedOutCount, 0);
  EXPECT_EQ(Counters(root).checkedOutCount, 1);
}

TEST_F(ProjectTreeTest, UndoCheckOutFileOfAFileNotCheckedOutChangesNoCount) {
  // One real check-out puts the counts at 1 first. A wrong decrement for a2 would then show as 0.
  ASSERT_TRUE(m_database.CheckOutFile(a, a1, 55, nullptr));
  EXPECT_FALSE(m_database.UndoCheckOutFile(a, a2));
  EXPECT_EQ(Counters(a).checkedOutCount, 1);
  EXPECT_EQ(Counters(root).checkedOutCount, 1);
}

TEST_F(ProjectTreeTest, CheckOutRefusesAFileGivenWithAnotherProject) {
  // A project that does not hold the file would have its counts moved.
  EXPECT_FALSE(m_database.CheckOutFile(b, a1, 55, nullptr));
  EXPECT_EQ(File(a1).checkedOutFlag, 0);
  EXPECT_EQ(Counters(b).checkedOutCount, 0);
  ASSERT_TRUE(m_database.CheckOutFile(a, a1, 55, nullptr));
  // The undo checks the parent in the same way. The file stays checked out, and the count in the
  // project that really holds it stays at 1.
  EXPECT_FALSE(m_database.UndoCheckOutFile(b, a1));
  EXPECT_EQ(File(a1).checkedOutFlag, 1);
  EXPECT_EQ(Counters(a).checkedOutCount, 1);

  CCoreDBFileRecord record = File(a2);
  record.deletedFlag = 1;
  ASSERT_TRUE(Files().WriteFileRecord(a2, record));
  EXPECT_FALSE(m_database.CheckOutFile(a, a2, 55, nullptr)) << "marked deleted";
}

// --- versions ---------------------------------------------------------------------------------------------

TEST_F(ProjectFileRecordTest, HaveSameFirstVersionComparesTheFirstContentsCrc) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t a = NewFile(project, "a");
  const int64_t b = NewFile(project, "b");
  const int64_t c = NewFile(project, "c");
  const int64_t empty = NewFile(project, "empty");
  CCoreDBFileVersionRecord version;
  version.contentCrc = 0x1234;
  AddVersion(a, kRecordTestNow, version);
  AddVersion(b, kRecordTestNow, version);
  // The second version of a gets the same checksum as the first version of c. A comparison that
  // used later versions could take these two files for equal.
  version.contentCrc = 0x9999;
  AddVersion(a, kRecordTestNow + 1, version);
  AddVersion(c, kRecordTestNow, version);
  EXPECT_TRUE(Files().HaveSameFirstVersion(a, b));
  EXPECT_FALSE(Files().HaveSameFirstVersion(a, c)) << "only the first version counts";
  // A file without versions has no first version to compare, and the answer is then true. A file
  // id of none gives false instead.
  EXPECT_TRUE(Files().HaveSameFirstVersion(a, empty)) << "a first version that cannot be read";
  EXPECT_FALSE(Files().HaveSameFirstVersion(a, kNoneId));
}

TEST_F(ProjectFileRecordTest, CopyFileVersionRecordAddsTheCopyUnderTheTargetWithANewComment) {
  const int64_t project = NewProject(kNoneId, "Root");
  const int64_t source = NewFile(project, "source");
  const int64_t target = NewFile(project, "target");
  CCoreDBFileVersionRecord version;
  version.versionNumber = 3;
  version.contentCrc = 0xABCD;
  const int64_t original = AddVersion(source, kRecordTestNow, version);
  ASSERT_TRUE(m_database.SetFileVersionComment(original, "old"));

  // The first round keeps version number 3. The second gives the copy number 1, although the
  // target already holds the copy from the first round.
  for (const bool renumber : {false, true}) {
    SCOPED_TRACE(renumber);
    ASSERT_TRUE(Files().CopyFileVersionRecord(Version(original), File(target), "copied", renumber));
    CCoreList ids;
    ASSERT_TRUE(m_database.ListFileVersionIds(target, ids));
    // Listings run in the order of adding, so the last id is the copy made in this round.
    const int64_t copy = Values(ids).back();
    CCoreDBFileVersionRecord record;
    CCoreString comment;
    ASSERT_TRUE(m_database.GetFileVersionAndComment(copy, &record, &comment));
    EXPECT_NE(copy, original);
    EXPECT_EQ(record.versionNumber, renumber ? 1 : 3);
    EXPECT_EQ(record.contentCrc, 0xABCDu);
    EXPECT_TRUE(comment == "copied");
    // The copy needs a text of its own. Replacing a comment marks the old text deleted, so with a
    // shared id an edit of one version would take the comment from the other.
    EXPECT_NE(record.commentTextId, Version(original).commentTextId);
  }
}

TEST_F(ProjectFileRecordTest, AssignVersionDataFileGivesAProjectItsOwnFileOnce) {
  const int64_t project = NewProject(kNoneId, "Root");
  CCoreDBProjectRecord record = Project(project);
  // The call fills in the number and flag in the caller's record and also stores them, so the
  // record in memory and the one read back agree. The version controller must know the number as
  // well.
  ASSERT_TRUE(Files().AssignVersionDataFile(&record, project));
  EXPECT_GE(record.versionDataFileNumber, 0);
  EXPECT_EQ(record.versionDataFileFlag, 1);
  EXPECT_EQ(Project(project).versionDataFileNumber, record.versionDataFileNumber);
  EXPECT_NE(Files().GetVersionController().FindEntry(record.versionDataFileNumber), nullptr);
  const int32_t number = record.versionDataFileNumber;
  // The record now carries a data file, so a second call is refused and leaves the number alone. A
  // new number here would separate the project from the file it was first given.
  EXPECT_FALSE(Files().AssignVersionDataFile(&record, project));
  EXPECT_EQ(record.versionDataFileNumber, number);
}

}  // namespace
