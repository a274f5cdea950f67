// The project entity's rules that need no server: effective access rights,
// labels by time, existence in time, names at a time, the name maps and
// the rights question that cannot be asked.
#include "client/data/ProjectEntity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ProjectTreeFixture.h"
#include "client/data/EntityNameIndex.h"

namespace client_test {
namespace {

using ProjectRulesTest = ProjectTreeTest;

// In these rows the effective right is the largest of the four numbers, since a larger number
// allows less. For example, 3 on the grandparent with 1 on the parent and 1 on the project gives
// 3. It makes no difference which level holds the strictest value.
TEST_F(ProjectRulesTest, EffectiveRightTakesTheMostRestrictiveOfOwnAncestorsAndDatabase) {
  struct Case {
    const char* label;
    int32_t database;
    int32_t grandparent;
    int32_t parent;
    int32_t own;
    int32_t expected;
    bool writable;
  };
  const Case cases[] = {
      {"all full", 0, 0, 0, 0, 0, true},
      {"own read-only", 0, 0, 0, 2, 2, false},
      {"parent read/write", 0, 0, 1, 0, 1, true},
      {"none on the grandparent", 0, 3, 0, 0, 3, false},
      {"none on the grandparent, own read/write", 0, 3, 1, 1, 3, false},
      {"database read-only", 2, 0, 0, 0, 2, false},
      {"database read/write, own read-only", 1, 0, 0, 2, 2, false},
      {"database none", 3, 0, 1, 0, 3, false},
  };
  CProjectEntity* grandparent = Root("G", 1);
  CProjectEntity* parent = Child(grandparent, "P", 2);
  CProjectEntity* own = Child(parent, "C", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The same three projects serve all rows, so each round sets all four values again. A value
    // left over from the row before could raise the maximum and hide what the current row is meant
    // to show.
    database.SetAccessLevel(c.database);
    grandparent->accessRight = c.grandparent;
    parent->accessRight = c.parent;
    own->accessRight = c.own;
    EXPECT_EQ(own->GetEffectiveAccessRight(), c.expected);
    // Full access means exactly 0, while 1 still allows writing. The "parent read/write" row
    // separates the two: there HasFullAccess is false and IsWritable is true.
    EXPECT_EQ(own->HasFullAccess(), c.expected == 0);
    EXPECT_EQ(own->IsWritable(), c.writable);
  }
}

TEST_F(ProjectRulesTest, WritableAndAdministrableOnlyWhileActive) {
  CProjectEntity* project = Root("P", 1);
  const int32_t statuses[] = {kProjectStatusActive, kProjectStatusMergeInProgress, kProjectStatusCommittedFeature};
  for (int32_t value : statuses) {
    SCOPED_TRACE(value);
    project->status = value;
    // The access rights stay the same through the loop, so only the status changes the answers. A
    // running merge refuses both writing and administering, while a committed feature refuses
    // writing but can still be administered.
    EXPECT_EQ(project->IsWritable(), value == kProjectStatusActive);
    EXPECT_EQ(project->CanAdminister(), value != kProjectStatusMergeInProgress);
  }
}

TEST_F(ProjectRulesTest, LabelByTimeNeedsTheExactTimeAndSearchesTheProjectBeforeItsAncestors) {
  CProjectEntity* root = Root("R", 1);
  CProjectEntity* child = Child(root, "C", 2);
  // This label and the child's label share one time, so the result of a search from the child
  // shows which project is looked at first: label 12 comes back, not 10.
  CLabelEntity* rootLabel = Label(root, "release", 10, kBaseTime + 5 * kSecond);
  CLabelEntity* rootOnly = Label(root, "old", 11, kBaseTime + 2 * kSecond);
  CLabelEntity* childLabel = Label(child, "release-c", 12, kBaseTime + 5 * kSecond);

  EXPECT_EQ(child->FindLabelByTime(kBaseTime + 5 * kSecond), childLabel);
  // The child has no label at this time, so the search goes on to the root.
  EXPECT_EQ(child->FindLabelByTime(kBaseTime + 2 * kSecond), rootOnly);
  EXPECT_EQ(root->FindLabelByTime(kBaseTime + 5 * kSecond), rootLabel);
  // One time unit later or earlier already misses. The search does not fall back to the nearest
  // label.
  EXPECT_EQ(child->FindLabelByTime(kBaseTime + 5 * kSecond + 1), nullptr);
  EXPECT_EQ(child->FindLabelByTime(kBaseTime + 5 * kSecond - 1), nullptr);
  EXPECT_EQ(child->FindLabelByIdInAncestors(10), rootLabel);
  EXPECT_EQ(child->FindLabelByIdInAncestors(-1), nullptr);
  // Unlike the lookup through the ancestors, this one covers only the project's own labels, and
  // label 10 belongs to the root.
  EXPECT_EQ(child->FindLabelById(10), nullptr);
  // Newest goes by time and not by id: label 10 at 5 seconds wins over label 11 at 2 seconds.
  EXPECT_EQ(root->GetNewestLabel(), rootLabel);
  // The child's own "release-c" merely starts with the name, so it is the root's "release" that
  // makes it taken: the check includes the ancestors and ignores case. The second argument names a
  // label to leave out, so the next line finds the same name free.
  EXPECT_TRUE(child->IsLabelNameTaken("RELEASE", nullptr));
  EXPECT_FALSE(child->IsLabelNameTaken("release", rootLabel));
}

TEST_F(ProjectRulesTest, NewestLabelOfATieIsTheFirst) {
  CProjectEntity* project = Root("P", 1);
  CLabelEntity* first = Label(project, "a", 1, kBaseTime + 7);
  Label(project, "b", 2, kBaseTime + 7);
  // A later label replaces the candidate only if its time is strictly greater, so with equal times
  // the one added first stays.
  EXPECT_EQ(project->GetNewestLabel(), first);
}

TEST_F(ProjectRulesTest, DeletedProjectDidNotExistAtItsDeletionTimeAndDidJustBefore) {
  CProjectEntity* project = Root("P", 1);
  const QVFileTime deletion = kBaseTime + 100 * kSecond;
  project->validFromTime = kBaseTime;
  project->deleted = 1;
  project->deletionTime = deletion;
  // Existence is a half-open span: it includes validFromTime and excludes deletionTime. With 0 and
  // 100 seconds, the project exists at 0 and one unit before 100, but neither at 100 nor one unit
  // before 0.
  EXPECT_FALSE(project->ExistedAt(deletion, false));
  EXPECT_TRUE(project->ExistedAt(deletion - 1, false));
  EXPECT_TRUE(project->ExistedAt(kBaseTime, false));
  EXPECT_FALSE(project->ExistedAt(kBaseTime - 1, false));

  project->deleted = 0;
  // The second argument decides whether creationTime counts as a lower bound too. With creation at
  // 10 seconds, time 0 passes without it and fails with it, and 10 seconds itself passes, as this
  // bound is inclusive as well.
  project->creationTime = kBaseTime + 10 * kSecond;
  EXPECT_TRUE(project->ExistedAt(kBaseTime, false));
  EXPECT_FALSE(project->ExistedAt(kBaseTime, true));
  EXPECT_TRUE(project->ExistedAt(kBaseTime + 10 * kSecond, true));

  project->dataManager = nullptr;
  // Without a data manager the answer is no, even though the project is not deleted and the time
  // lies after both lower bounds.
  EXPECT_FALSE(project->ExistedAt(kBaseTime + 500 * kSecond, false));
}

TEST_F(ProjectRulesTest, NameAtTimeBeforeARenameIsTheOldNameAndTheResolutionTimeIsRestored) {
  CProjectEntity* root = Root("Root", 1);
  CProjectEntity* project = Child(root, "NewName", 2);
  auto rename = std::make_unique<CRenameDataEntity>();
  // A rename record holds the name that was valid until its time. A question for 10 seconds lies
  // before 50 and gives "OldName", while one for 60 seconds lies after it and gives the current
  // name.
  rename->time = kBaseTime + 50 * kSecond;
  rename->oldName = "OldName";
  ASSERT_TRUE(project->AddRenameRecord(std::move(rename)));
  // The test fills in only the time and the old name. Adding the record gives it the owner's id,
  // here 2, and the kind, which is 1 for a project and 2 for a file.
  EXPECT_EQ(project->GetRenameRecords().front()->kind, 1);
  EXPECT_EQ(project->GetRenameRecords().front()->itemId, 2);

  const QVFileTime resolution = kBaseTime + 900 * kSecond;
  // This time lies after the rename, so names resolved without an explicit time are the new ones.
  // If a question about an earlier time left its own time behind in the database, GetResolvedName
  // and GetFullPath would return the old name.
  database.SetNameResolutionTime(resolution);
  EXPECT_EQ(project->GetNameAtTime(kBaseTime + 10 * kSecond), CCoreString("OldName"));
  EXPECT_EQ(database.GetNameResolutionTime(), resolution);
  EXPECT_EQ(project->GetNameAtTime(kBaseTime + 60 * kSecond), CCoreString("NewName"));
  EXPECT_EQ(project->GetResolvedName(), CCoreString("NewName"));
  // Each element of the path is resolved at the asked time. The root has no rename record and
  // keeps its name, while the child goes back to its old one.
  EXPECT_EQ(project->GetPathAtTime(kBaseTime + 10 * kSecond), CCoreString("Root\\OldName"));
  EXPECT_EQ(project->GetFullPath(), CCoreString("Root\\NewName"));
  EXPECT_EQ(database.GetNameResolutionTime(), resolution);
}

TEST_F(ProjectRulesTest, FileNameAtTimeAndExistence) {
  CProjectEntity* project = Root("P", 1);
  CFileEntity* file = File(project, "new.txt", 5);
  auto rename = std::make_unique<CRenameDataEntity>();
  rename->time = kBaseTime + 50 * kSecond;
  rename->oldName = "old.txt";
  ASSERT_TRUE(file->AddRenameRecord(std::move(rename)));
  EXPECT_EQ(file->GetRenameRecords().front()->kind, 2);
  database.SetNameResolutionTime(kBaseTime + 900 * kSecond);
  EXPECT_EQ(file->GetNameAtTime(kBaseTime + 10 * kSecond), CCoreString("old.txt"));
  EXPECT_EQ(file->GetResolvedName(), CCoreString("new.txt"));
  // This path starts at the root project and ends with the file. The folder path on the next line
  // has "Main" in front, leaves out the file name and ends in a backslash.
  EXPECT_EQ(file->GetDatabasePath(), CCoreString("P\\new.txt"));
  EXPECT_EQ(file->GetDatabaseFolderPath(), CCoreString("Main\\P\\"));

  file->deleted = 1;
  file->deletionTime = kBaseTime + 80 * kSecond;
  EXPECT_TRUE(file->ExistedAt(kBaseTime));
  // The deletion time is excluded for files just as it is for projects: one unit before it the
  // file still exists, at the time itself it does not.
  EXPECT_TRUE(file->ExistedAt(kBaseTime + 80 * kSecond - 1));
  EXPECT_FALSE(file->ExistedAt(kBaseTime + 80 * kSecond));
  EXPECT_FALSE(file->ExistedAt(kBaseTime - 1));

  // A file that moved in counts from its arrival.
  auto move = std::make_unique<CMoveDataEntity>();
  move->firstValue = 1;
  // The arrival at 30 seconds becomes the start of the file's existence here. Time 0, which passed
  // above, would now be too early, and so is 29 seconds.
  move->firstTime = kBaseTime + 30 * kSecond;
  ASSERT_TRUE(file->AddMoveRecord(std::move(move)));
  EXPECT_EQ(file->GetEffectiveCreationTime(), kBaseTime + 30 * kSecond);
  EXPECT_FALSE(file->ExistedAt(kBaseTime + 29 * kSecond));
  // A move record takes precedence over the project's validFromTime, so the result stays at 30
  // seconds. Once the records are gone, the project's 40 seconds come through.
  project->validFromTime = kBaseTime + 40 * kSecond;
  EXPECT_EQ(file->GetEffectiveCreationTime(), kBaseTime + 30 * kSecond);
  file->DeleteMoveRecords();
  EXPECT_EQ(file->GetEffectiveCreationTime(), kBaseTime + 40 * kSecond);
}

TEST_F(ProjectRulesTest, FileIdentityTexts) {
  CProjectEntity* project = Root("P", 1);
  CFileEntity* file = File(project, "Tool.EXE", 5);
  EXPECT_FALSE(file->IsTextByExtension());
  // The name is read anew on each call, so a plain assignment is enough to change the answer.
  file->name = "notes.txt";
  EXPECT_TRUE(file->IsTextByExtension());
  // Patterns are separated by semicolons and one match is enough. Case is ignored, so "*.TXT"
  // accepts "notes.txt".
  EXPECT_TRUE(file->MatchesPatterns("*.doc;*.TXT"));
  EXPECT_FALSE(file->MatchesPatterns("*.doc"));
  // Until an origin is set, the file's own id stands in for it.
  EXPECT_EQ(file->GetOriginId(), 5);
  file->originId = 77;
  EXPECT_EQ(file->GetOriginId(), 77);
  EXPECT_TRUE(file->GetCheckOutTimeText().IsEmpty());
  file->checkedOut = 1;
  file->checkOutTime = kBaseTime;
  EXPECT_FALSE(file->GetCheckOutTimeText().IsEmpty());
  // Not logged in: nobody is the current user.
  file->holderId = -1;
  // The file is still marked as checked out at this point, so the refusal comes from the missing
  // user and not from the file being free.
  EXPECT_FALSE(file->IsCheckedOutByCurrentUser());
  EXPECT_TRUE(file->GetBranchAncestorName().IsEmpty());
  // The name is empty until a project above the file is marked as a branch base. Then it is that
  // project's name.
  project->branchBase = 1;
  EXPECT_EQ(file->GetBranchAncestorName(), CCoreString("P"));
}

TEST_F(ProjectRulesTest, VersionsAsOfATime) {
  CProjectEntity* project = Root("P", 1);
  CFileEntity* file = File(project, "a.txt", 5);
  for (int32_t number = 1; number <= 3; ++number) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = number;
    // The check-ins fall at 10, 20 and 30 seconds, so a time of 25 lies between versions 2 and 3
    // and must give 2.
    version->checkInTime = kBaseTime + static_cast<QVFileTime>(number) * 10 * kSecond;
    ASSERT_TRUE(file->AddVersionEntity(std::move(version)));
  }
  file->creationTime = kBaseTime + 10 * kSecond;
  struct Case {
    QVFileTime time;
    // A 0 stands for no version found. The two searches differ only before the first check-in:
    // FindVersionAsOf finds nothing there, while FindVersionAtTime falls back to version 1. A
    // check-in time itself already belongs to its version.
    int32_t asOf;
    int32_t atTime;
  };
  const Case cases[] = {
      {kBaseTime, 0, 1},
      {kBaseTime + 10 * kSecond, 1, 1},
      {kBaseTime + 25 * kSecond, 2, 2},
      {kBaseTime + 30 * kSecond, 3, 3},
      {kBaseTime + 99 * kSecond, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time - kBaseTime);
    const CFileVersionEntity* asOf = file->FindVersionAsOf(c.time, false);
    EXPECT_EQ(asOf == nullptr ? 0 : asOf->versionNumber, c.asOf);
    const CFileVersionEntity* atTime = file->FindVersionAtTime(c.time, false);
    EXPECT_EQ(atTime == nullptr ? 0 : atTime->versionNumber, c.atTime);
  }
  EXPECT_EQ(file->GetCurrentVersion(false)->versionNumber, 3);
  EXPECT_EQ(file->FindVersionByNumber(2)->versionNumber, 2);
}

TEST_F(ProjectRulesTest, CurrentVersionDuringAMergeIsTheOneAsOfTheActiveMerge) {
  CProjectEntity* branch = Root("B", 1);
  branch->branch = 1;
  CProjectEntity* project = Child(branch, "P", 2);
  CFileEntity* file = File(project, "a.txt", 5);
  for (int32_t number = 1; number <= 2; ++number) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = number;
    version->checkInTime = kBaseTime + static_cast<QVFileTime>(number) * 10 * kSecond;
    ASSERT_TRUE(file->AddVersionEntity(std::move(version)));
  }
  CMergeDataEntity* merge = Merge(branch, 1, 9, 0, 1, 0);
  // The merge starts between the check-ins at 10 and 20 seconds. While it runs, the current
  // version is the last one checked in by 15 seconds, which is version 1. Once the merge is over,
  // version 2 is current again.
  merge->startTime = kBaseTime + 15 * kSecond;
  branch->SetMergeInProgress(true);
  // The flag is set on the branch, yet the project below it changes its status too.
  EXPECT_EQ(project->status, kProjectStatusMergeInProgress);
  EXPECT_EQ(file->GetCurrentVersion(false)->versionNumber, 1);
  branch->SetMergeInProgress(false);
  EXPECT_EQ(file->GetCurrentVersion(false)->versionNumber, 2);
}

TEST_F(ProjectRulesTest, TreeRenameRightsAreRefusedWhenTheyCannotBeAsked) {
  CProjectEntity* project = Root("P", 1);
  // Not logged in: the request cannot go out.
  EXPECT_EQ(project->CheckTreeRenameRights(), 1);
  // The answer 1 means refused. Each step removes one more condition, first the connection and
  // then the interface itself, and the result has to stay a refusal and not turn into an error or
  // a grant.
  database.SetOnline(false);
  EXPECT_EQ(project->CheckTreeRenameRights(), 1);
  project->databaseInterface = nullptr;
  EXPECT_EQ(project->CheckTreeRenameRights(), 1);
  project->databaseInterface = &database;
}

TEST_F(ProjectRulesTest, MapsFindNamesIgnoringAsciiCaseAndFollowRenamesAndDeletion) {
  CProjectEntity* root = Root("R", 1);
  CProjectEntity* child = Child(root, "Source", 2);
  CFileEntity* file = File(root, "ReadMe.TXT", 3);
  CLabelEntity* label = Label(root, "Beta", 4, kBaseTime);
  EXPECT_EQ(root->FindSubprojectByName("sOURCE"), child);
  EXPECT_EQ(root->FindFileByName("readme.txt", false), file);
  EXPECT_EQ(root->FindFileById(3), file);
  EXPECT_EQ(root->FindLabelByName("BETA"), label);
  // A name has to match in full. A leading part of it is not enough.
  EXPECT_EQ(root->FindSubprojectByName("Sourc"), nullptr);

  // The rename goes through the parent because the parent's map finds the child by name. The old
  // key has to disappear and the new one has to work, in whatever case it is asked for.
  ASSERT_TRUE(root->RenameSubprojectEntity(child, "Target"));
  EXPECT_EQ(root->FindSubprojectByName("source"), nullptr);
  EXPECT_EQ(root->FindSubprojectByName("TARGET"), child);

  file->deleted = 1;
  // The second argument restricts the search to files that are not deleted. Marking a file as
  // deleted leaves it in the map, so the unrestricted search on the next line still finds it.
  EXPECT_EQ(root->FindFileByName("README.txt", true), nullptr);
  EXPECT_EQ(root->FindFileByName("README.txt", false), file);
  // A deleted file does not block its name. Two entries now share one folded name, and the
  // restricted search has to pass over the deleted one to reach the new one.
  CFileEntity* again = File(root, "readme.txt", 6);
  EXPECT_EQ(root->FindFileByName("README.txt", true), again);

  child->MarkDeletedRecursive();
  EXPECT_EQ(root->FindSubprojectByName("Target"), nullptr);
  // Deleting the child also updates the parent: its count of deleted subprojects goes up and the
  // child no longer counts as a subproject.
  EXPECT_EQ(root->deletedSubprojectCount, 1);
  EXPECT_EQ(root->GetSubprojectCount(), 0);

  // Removal hands ownership to the caller, so the file is still alive here. The empty lookups
  // below therefore show that both the project and the database have let go of it.
  std::unique_ptr<CFileEntity> taken = root->RemoveFileEntity(again);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(root->FindFileById(6), nullptr);
  EXPECT_EQ(database.FindFile(6), nullptr);
}

TEST_F(ProjectRulesTest, FindNextFileByPatternWalksOnFromTheCursor) {
  CProjectEntity* root = Root("R", 1);
  CProjectEntity* child = Child(root, "C", 2);
  CFileEntity* c = File(root, "c.TXT", 10);
  CFileEntity* a = File(root, "a.txt", 11);
  File(root, "b.cpp", 12);
  CFileEntity* gone = File(root, "e.txt", 13);
  gone->deleted = 1;
  CFileEntity* d = File(child, "d.txt", 14);
  struct Case {
    const CFileEntity* cursor;
    const CFileEntity* expected;
  };
  // The walk goes by name within a project and then on to its subprojects, although c.TXT was
  // added before a.txt. b.cpp does not match and e.txt is deleted, so neither appears. A null
  // cursor starts at the beginning, and null after the last match ends the walk.
  const Case cases[] = {{nullptr, a}, {a, c}, {c, d}, {d, nullptr}};
  for (const Case& step : cases) {
    SCOPED_TRACE(step.cursor == nullptr ? -1 : step.cursor->GetEntityId());
    const CFileEntity* cursor = step.cursor;
    EXPECT_EQ(root->FindFileByPattern("*.TXT", &cursor), step.expected);
  }
  const CFileEntity* cursor = nullptr;
  // An empty pattern, a missing cursor pointer and a hidden starting project each give no match.
  EXPECT_EQ(root->FindFileByPattern("", &cursor), nullptr);
  EXPECT_EQ(root->FindFileByPattern("*.txt", nullptr), nullptr);
  root->hidden = 1;
  EXPECT_EQ(root->FindFileByPattern("*.txt", &cursor), nullptr);
}

TEST_F(ProjectRulesTest, SubprojectsSortNaturallyAndTheTreeIsVisitedVisibleOnly) {
  CProjectEntity* root = Root("R", 1);
  Child(root, "b10", 2);
  Child(root, "b9", 3);
  CProjectEntity* hiddenChild = Child(root, "a", 4);
  Child(hiddenChild, "below", 5);
  ASSERT_TRUE(root->SortSubprojects());
  std::vector<std::string> order;
  // GetNextSubproject takes no position, so the parent keeps the place of the walk. Starting
  // another walk over the same parent inside this loop would disturb it.
  for (CProjectEntity* p = root->GetFirstSubproject(); p != nullptr; p = root->GetNextSubproject()) {
    CCoreString text = p->name;
    order.emplace_back(text.GetBuffer());
  }
  // Digits compare as numbers, so b9 comes before b10. Character by character it would be the
  // other way round.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b9", "b10"}));
  hiddenChild->hidden = 1;
  std::vector<int64_t> visited;
  EXPECT_TRUE(root->VisitTree([&visited](CProjectEntity& p) {
    visited.push_back(p.GetEntityId());
    return true;
  }));
  // A project comes before its subprojects, and those follow in sorted order. Hiding "a" also
  // leaves out "below", which is not hidden itself.
  EXPECT_EQ(visited, (std::vector<int64_t>{1, 3, 2}));
  EXPECT_EQ(root->GetVisibleSubprojectCount(), 2);
  // This count includes the root, so it is one more than the number of visible subprojects.
  EXPECT_EQ(root->CountVisibleProjects(), 3);
}

TEST_F(ProjectRulesTest, LabelsThatTheServerDidNotTakeAreNotKeptAndOnlyDeletableOnesGoUnforced) {
  CProjectEntity* project = Root("P", 1);
  int32_t result = 0;
  // Nothing can be sent: the label is not kept.
  EXPECT_EQ(project->CreateLabel("L", "why", 0, false, 1, 0, 0, 0, &result), nullptr);
  EXPECT_EQ(result, 3);
  EXPECT_TRUE(project->GetLabelEntities().empty());
  CLabelEntity* kept = Label(project, "kept", 5, kBaseTime);
  kept->flag = 0;
  EXPECT_EQ(project->CreateLabel("KEPT", "", 0, false, 1, 0, 0, 0, &result), nullptr);
  EXPECT_FALSE(project->DeleteLabel(5, false));
  EXPECT_EQ(project->FindLabelById(5), kept);
  // Forcing removes the label from the project even though nothing can be sent. The unforced
  // attempt before it left the label in place.
  EXPECT_TRUE(project->DeleteLabel(5, true));
  EXPECT_EQ(project->FindLabelByName("kept"), nullptr);
  // Forcing does not make up for a missing label: a second deletion of the same id fails.
  EXPECT_FALSE(project->DeleteLabel(5, true));
}

// With one hash for every name, all entries collide, so the index can tell them apart only by
// comparing the names themselves.
uint64_t OneHashForAll(const CCoreString& /*name*/) { return 17; }

struct CNamed {
  CCoreString name;
};

TEST(EntityNameIndexTest, NamesOfOneHashStayApart) {
  CEntityNameIndex<CNamed, OneHashForAll> index;
  CNamed first{"alpha"};
  CNamed second{"beta"};
  ASSERT_TRUE(index.Add(&first));
  ASSERT_TRUE(index.Add(&second));
  EXPECT_EQ(index.Find("ALPHA"), &first);
  EXPECT_EQ(index.Find("Beta"), &second);
  EXPECT_EQ(index.Find("gamma"), nullptr);
  // The entity is passed along with the name. "beta" has the same hash and has to survive the
  // removal.
  EXPECT_TRUE(index.Remove("alpha", &first));
  EXPECT_EQ(index.Find("alpha"), nullptr);
  EXPECT_EQ(index.Find("beta"), &second);
}

TEST(EntityNameIndexTest, FoldsOnlyAsciiLettersAndIgnoresTheWidth) {
  CCoreString wide = "Name";
  wide.ToWide();
  EXPECT_TRUE(FoldedNamesEqual(wide, "nAME"));
  // Names that compare equal have to hash equally whatever their character width, or a lookup
  // would search in the wrong place.
  EXPECT_EQ(FoldedNameHash(wide), FoldedNameHash("NAME"));
  CCoreString upper;
  // These two characters are the upper and lower case of one letter outside ASCII. They are not
  // folded, so names that differ only there count as different.
  upper.AssignWide(u"\u00C4");
  CCoreString lower;
  lower.AssignWide(u"\u00E4");
  EXPECT_FALSE(FoldedNamesEqual(upper, lower));
  EXPECT_FALSE(FoldedNamesEqual("ab", "abc"));
}

}  // namespace
}  // namespace client_test
