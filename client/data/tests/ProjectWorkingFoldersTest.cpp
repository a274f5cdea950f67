// The working-folder model: the effective-folder rule, names from the
// server that cannot be folders, the override stack, and the working-folder
// records of a subtree.
#include <gtest/gtest.h>

#include "support/ProjectTreeFixture.h"
#include "client/data/ProjectEntity.h"

namespace client_test {
namespace {

// The chain down to C shows how a folder passes through several levels. D hangs beside B, so a
// change made to B must leave D alone.
class ProjectWorkingFoldersTest : public ProjectTreeTest {
 protected:
  // root "R" > "A" > "B" > "C", and "A" > "D".
  void SetUp() override {
    root = Root("R", 1);
    a = Child(root, "A", 2);
    b = Child(a, "B", 3);
    c = Child(b, "C", 4);
    d = Child(a, "D", 5);
  }

  CProjectEntity* root = nullptr;
  CProjectEntity* a = nullptr;
  CProjectEntity* b = nullptr;
  CProjectEntity* c = nullptr;
  CProjectEntity* d = nullptr;
};

TEST_F(ProjectWorkingFoldersTest, ProjectsWithoutAFolderOfTheirOwnFollowTheirParent) {
  EXPECT_FALSE(root->HasWorkingFolder());
  root->SetWorkingFolder("/work/r", false, true);
  // A missing slash at the end is added, and one that is already there is not doubled, as
  // "/elsewhere/b/" shows further down.
  EXPECT_EQ(root->ownWorkingFolder, CCoreString("/work/r/"));
  EXPECT_EQ(root->effectiveWorkingFolder, CCoreString("/work/r/"));
  // A project without a folder of its own gets its parent's effective folder, its own name and a
  // slash. For C this adds up to "/work/r/" with "A/", "B/" and "C/".
  EXPECT_EQ(a->effectiveWorkingFolder, CCoreString("/work/r/A/"));
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/work/r/A/B/C/"));

  b->SetWorkingFolder("/elsewhere/b/", false, true);
  EXPECT_EQ(b->effectiveWorkingFolder, CCoreString("/elsewhere/b/"));
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/elsewhere/b/C/"));
  // D does not lie below B, so it keeps following A.
  EXPECT_EQ(d->effectiveWorkingFolder, CCoreString("/work/r/A/D/"));

  // A folder set with clearing makes every descendant inherit again.
  a->SetWorkingFolder("/a", true, true);
  EXPECT_TRUE(b->ownWorkingFolder.IsEmpty());
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/a/B/C/"));
}

TEST_F(ProjectWorkingFoldersTest, FoldersFollowTheNamesAtTheResolutionTime) {
  root->SetWorkingFolder("/w", false, true);
  auto rename = std::make_unique<CRenameDataEntity>();
  rename->time = kBaseTime + 50 * kSecond;
  rename->oldName = "OldB";
  ASSERT_TRUE(b->AddRenameRecord(std::move(rename)));
  database.SetNameResolutionTime(kBaseTime + 10 * kSecond);
  // The effective folders are stored values, so they are computed again after each change of the
  // resolution time. At 10 seconds the rename of 50 seconds has not happened yet and B still
  // counts as "OldB".
  root->RecomputeWorkingFolder(true);
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/w/A/OldB/C/"));
  database.SetNameResolutionTime(kBaseTime + 60 * kSecond);
  root->RecomputeWorkingFolder(true);
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/w/A/B/C/"));
}

TEST_F(ProjectWorkingFoldersTest, NamesThatCannotBeAFolderGiveNoFolderThereAndBelow) {
  // As one element of a path, ".." would lead out of the parent's folder, "." and the empty name
  // would be that folder itself, and a slash or backslash would add a level.
  const char* const names[] = {"..", ".", "a/b", "a\\b", "c:", "tab\there", ""};
  root->SetWorkingFolder("/w", false, true);
  for (const char* bad : names) {
    SCOPED_TRACE(bad);
    // The assignment changes only the name, so the folders have to be recomputed before the
    // checks.
    b->name = bad;
    root->RecomputeWorkingFolder(true);
    EXPECT_EQ(a->effectiveWorkingFolder, CCoreString("/w/A/"));
    EXPECT_FALSE(b->HasWorkingFolder());
    // "C" is a valid name, but without a folder for B there is nothing to append it to. Its own
    // name cannot bring the folder back.
    EXPECT_FALSE(c->HasWorkingFolder());
    EXPECT_EQ(d->effectiveWorkingFolder, CCoreString("/w/A/D/"));
    // The override of a tree operation gives it none either.
    ASSERT_TRUE(a->OverrideWorkingFolder("/other"));
    EXPECT_FALSE(b->HasWorkingFolder());
    EXPECT_FALSE(c->HasWorkingFolder());
    EXPECT_EQ(d->effectiveWorkingFolder, CCoreString("/other/D/"));
    // Each round takes its override back, so the next name starts without one.
    ASSERT_TRUE(a->RestoreWorkingFolder());
  }
  // Only one and two dots have a special meaning in a path. Three dots are an ordinary name.
  b->name = "...";
  root->RecomputeWorkingFolder(true);
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/w/A/.../C/"));
  // Names that are safe only until the characters beyond ASCII are dropped.
  const QVWChar* const wideNames[] = {u"..\u00C4", u"\u00C4", u".\u00C4"};
  for (const QVWChar* wideName : wideNames) {
    SCOPED_TRACE(static_cast<int>(wideName[0]));
    b->name.AssignWide(wideName);
    root->RecomputeWorkingFolder(true);
    EXPECT_FALSE(b->HasWorkingFolder());
    EXPECT_FALSE(c->HasWorkingFolder());
  }
  b->name.AssignWide(u"B\u00C4");
  root->RecomputeWorkingFolder(true);
  EXPECT_TRUE(c->HasWorkingFolder());
}

TEST_F(ProjectWorkingFoldersTest, AnOverrideMovesTheWholeSubtreeAndARestoreBringsEveryFolderBack) {
  root->SetWorkingFolder("/w", false, true);
  b->SetWorkingFolder("/own/b", false, true);
  d->SetWorkingFolder("/own/d", false, true);

  ASSERT_TRUE(a->OverrideWorkingFolder("/temp/a"));
  EXPECT_EQ(a->effectiveWorkingFolder, CCoreString("/temp/a/"));
  // While A is overridden, the folders that B and D have of their own do not count. Both follow A
  // by name.
  EXPECT_EQ(b->effectiveWorkingFolder, CCoreString("/temp/a/B/"));
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/temp/a/B/C/"));
  EXPECT_EQ(d->effectiveWorkingFolder, CCoreString("/temp/a/D/"));
  EXPECT_TRUE(c->IsWorkingFolderOverridden());
  EXPECT_FALSE(root->IsWorkingFolderOverridden());
  // This is the folder that A had before the override, here the one inherited from the root.
  EXPECT_EQ(a->GetTopOverrideFolder(), CCoreString("/w/A/"));
  ASSERT_TRUE(d->OverrideWorkingFolder("/TEMP/A/D"));
  // The new folder differs from the one it replaces only in case, and D still counts as
  // overridden.
  EXPECT_TRUE(d->IsWorkingFolderOverridden());
  ASSERT_TRUE(d->RestoreWorkingFolder());

  // An empty override makes the subtree follow the parent.
  ASSERT_TRUE(b->OverrideWorkingFolder(""));
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/temp/a/B/C/"));
  // Overrides are undone in reverse order, the inner one on B before the outer one on A.
  ASSERT_TRUE(b->RestoreWorkingFolder());

  ASSERT_TRUE(a->RestoreWorkingFolder());
  // A gets back not just its old path but also the fact that it had no folder of its own, so it
  // goes on following the root.
  EXPECT_TRUE(a->ownWorkingFolder.IsEmpty());
  EXPECT_EQ(a->effectiveWorkingFolder, CCoreString("/w/A/"));
  EXPECT_EQ(b->ownWorkingFolder, CCoreString("/own/b/"));
  EXPECT_EQ(b->effectiveWorkingFolder, CCoreString("/own/b/"));
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/own/b/C/"));
  EXPECT_EQ(d->effectiveWorkingFolder, CCoreString("/own/d/"));
  EXPECT_FALSE(c->IsWorkingFolderOverridden());
  // With no override left there is nothing to restore, and the call says so. Neither A nor its
  // descendant C keeps an entry.
  EXPECT_FALSE(a->RestoreWorkingFolder());
  EXPECT_TRUE(a->GetFolderOverrides().empty());
  EXPECT_TRUE(c->GetFolderOverrides().empty());
}

TEST_F(ProjectWorkingFoldersTest, StoringAFolderDropsTheRecordsBelowButNotTheProjectsOwn) {
  ASSERT_TRUE(manager.SetProjectWorkingFolder(b, "/rec/b/"));
  ASSERT_TRUE(manager.SetProjectWorkingFolder(c, "/rec/c/"));
  ASSERT_TRUE(manager.SetProjectWorkingFolder(d, "/rec/d/"));
  ASSERT_TRUE(manager.SetProjectWorkingFolder(a, "/rec/a/"));

  EXPECT_TRUE(manager.RemoveSubprojectWorkingFolders(a));
  EXPECT_EQ(manager.GetWorkingFolder(a), CCoreString("/rec/a/"));
  EXPECT_TRUE(manager.GetWorkingFolder(b).IsEmpty());
  EXPECT_TRUE(manager.GetWorkingFolder(c).IsEmpty());
  EXPECT_TRUE(manager.GetWorkingFolder(d).IsEmpty());
  // The first call returned true because it dropped records below A. Now none are left there, and
  // A's own record does not count.
  EXPECT_FALSE(manager.RemoveSubprojectWorkingFolders(a));

  ASSERT_TRUE(manager.SetProjectWorkingFolder(c, "/rec/c/"));
  b->SetWorkingFolder("/own/b", false, true);
  // This call does both parts at once: it stores the record and sets the folder in the tree. The
  // record of C and the own folder of B, both set just before, have to go, so C follows A again.
  ASSERT_TRUE(a->SetAndStoreWorkingFolder("/stored/a"));
  EXPECT_EQ(manager.GetWorkingFolder(a), CCoreString("/stored/a/"));
  EXPECT_TRUE(manager.GetWorkingFolder(c).IsEmpty());
  EXPECT_TRUE(b->ownWorkingFolder.IsEmpty());
  EXPECT_EQ(c->effectiveWorkingFolder, CCoreString("/stored/a/B/C/"));
}

TEST_F(ProjectWorkingFoldersTest, TheFolderExistsWhenItOrAnAncestorsDoes) {
  root->SetWorkingFolder(m_folder.GetPathString(), false, true);
  // Only the root's folder is there on disk, and nothing was created for A, B or C. That is enough
  // for C.
  EXPECT_TRUE(c->CheckWorkingFolderExists());
  EXPECT_EQ(c->workingFolderExists, 1);
  // The directory above "absent" exists, but it is no longer the folder of any project in the
  // chain, so it does not count.
  root->SetWorkingFolder(m_folder.GetPathString() + "/absent", false, true);
  EXPECT_FALSE(c->CheckWorkingFolderExists());
  // The answer is also kept in the project, and a later check overwrites the earlier 1.
  EXPECT_EQ(c->workingFolderExists, 0);
}

}  // namespace
}  // namespace client_test
