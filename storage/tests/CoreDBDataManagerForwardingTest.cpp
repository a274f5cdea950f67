/*
 * Exercises the storage facade through work it passes down to its file manager and change-set
 * store: compaction, user-id remapping and the change-set calls. The fixture holds the database
 * and has helpers that insert records and hand back their ids. The compaction and remapping tests
 * each build records, run the operation, check the outcome with a lambda, then reopen the database
 * and run the same lambda again, so a result held only in memory would be caught. The last test
 * runs one table of calls against three states in which no change-set store is available.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DatabaseTestSupport.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBRenameRecord.h"

namespace {

// The fixture is constructed with this time, and the category test expects it as creationTime
// although AddCategory receives no time argument.
constexpr QVFileTime kNow = 133'000'000'000'000'000ULL;
constexpr int64_t kUser = 7;

// Building a std::string from a null pointer is undefined, so a null buffer is turned into an
// empty string first.
std::string Text(CCoreString text) { return text.GetBuffer() == nullptr ? "" : text.GetBuffer(); }

class ForwardingTest : public DatabaseTest<> {
 protected:
  ForwardingTest() : DatabaseTest<>(kNow, "forwarding", "Main", "The main database", kUser) {}

  int64_t NewProject(int64_t parentId, const char* name) {
    return CreateProjectNow(parentId, name, CCoreDBProjectRecord(), CCoreString(""), kUser);
  }

  // The value 5 is the same for each category made here, and the category test reads it back. A
  // failed add is reported without stopping the test, so callers that depend on the id check it
  // against kNoneId or fail later on.
  int64_t NewCategory(int64_t parentId, const char* name, int64_t userId = kUser) {
    int64_t id = kNoneId;
    EXPECT_TRUE(m_database.AddCategory(parentId, 5, CCoreString(name), CCoreString("about it"), userId, &id));
    return id;
  }

  int64_t NewChangeSet(int64_t categoryId, const char* name, int64_t userId = kUser) {
    int64_t id = kNoneId;
    EXPECT_TRUE(m_database.AddChangeSet(categoryId, CCoreString(name), CCoreString(""), kNow, userId, &id));
    return id;
  }

  // AddLabelRecord writes the new id into the record passed to it, which is why the id is read
  // from label after the call.
  int64_t NewLabel(int64_t parentId, int64_t userId) {
    CCoreDBLabelRecord label;
    label.userId = userId;
    EXPECT_TRUE(Files().AddLabelRecord(&label, parentId));
    return label.id;
  }

  // A failed lookup is recorded with the id in its message, and the name is still returned, so the
  // caller's comparison fails as well.
  CCoreString ProjectName(int64_t projectId) {
    CCoreDBProjectRecord record;
    CCoreString name;
    CCoreString description;
    EXPECT_TRUE(m_database.GetProjectAndTexts(projectId, &record, &name, &description)) << projectId;
    return name;
  }

  CCoreString FileName(int64_t fileId) {
    CCoreDBFileRecord record;
    CCoreString name;
    CCoreString description;
    EXPECT_TRUE(m_database.GetFileAndTexts(fileId, &record, &name, &description)) << fileId;
    return name;
  }
};

// --- compaction -------------------------------------------------------------------------------

TEST_F(ForwardingTest, CompactionKeepsEveryLiveRecordAndCountersAgreeWithARecount) {
  // Two kinds of deletion are prepared: c.txt is removed on its own from a project that lives on,
  // while Doomed goes together with the file inside it. Root and Sub keep one live file each.
  const int64_t root = NewProject(kNoneId, "Root");
  const int64_t sub = NewProject(root, "Sub");
  const int64_t doomed = NewProject(root, "Doomed");
  const int64_t kept = NewFile(root, "a.txt");
  const int64_t below = NewFile(sub, "b.txt");
  const int64_t purged = NewFile(sub, "c.txt");
  NewFile(doomed, "d.txt");
  const int64_t label = NewLabel(root, kUser);
  const int64_t category = NewCategory(kNoneId, "Release");
  const int64_t changeSet = NewChangeSet(category, "Fixes");
  ASSERT_TRUE(m_database.DeleteFile(sub, purged, kUser));
  ASSERT_TRUE(m_database.DeleteProject(doomed, true, kUser, nullptr));
  // Guards the test against passing for nothing: without deleted records, compaction would have
  // nothing to drop and the later zero would prove little.
  ASSERT_GT(m_database.GetDeletedRecordPercentage(), 0);
  // The counters are taken after the deletions, so from here on compaction is the only thing that
  // could change them.
  const CCoreDBAccumulationRecord rootBefore = Counters(root);
  const CCoreDBAccumulationRecord subBefore = Counters(sub);

  ASSERT_TRUE(m_database.CompactDatabase());
  EXPECT_EQ(m_database.GetDeletedRecordPercentage(), 0);

  // Captures by reference and is run twice, once on the compacted database and once after the
  // reopen, so both states are held to the same expectations.
  const std::function<void()> expectLiveRecords = [&] {
    EXPECT_EQ(Text(ProjectName(root)), "Root");
    EXPECT_EQ(Text(ProjectName(sub)), "Sub");
    EXPECT_EQ(m_database.GetProjectParentId(sub), root);
    EXPECT_EQ(Text(FileName(kept)), "a.txt");
    EXPECT_EQ(Text(FileName(below)), "b.txt");
    EXPECT_EQ(m_database.GetFileParentId(below), sub);
    // Compaction must not bring deleted records back, so the ids of the purged file and the doomed
    // project still have to miss.
    CCoreDBFileRecord file;
    EXPECT_FALSE(m_database.GetFile(purged, &file));
    CCoreDBProjectRecord project;
    EXPECT_FALSE(m_database.GetProject(doomed, &project));
    EXPECT_EQ(LabelRecord(label).userId, kUser);
    EXPECT_EQ(Text(m_database.GetCategoryName(category)), "Release");
    EXPECT_EQ(Text(m_database.GetChangeSetName(changeSet)), "Fixes");
  };
  {
    // The braces end this trace before the later checks, so their failures are not labelled with
    // it.
    SCOPED_TRACE("after compaction");
    expectLiveRecords();
  }
  const CCoreDBAccumulationRecord rootAfter = Counters(root);
  EXPECT_EQ(rootAfter, rootBefore);
  EXPECT_EQ(Counters(sub), subBefore);
  // Recounting works the totals out anew. Equal values before and after it show that the counters
  // compaction left behind match the records, and not merely that they went unchanged.
  ASSERT_TRUE(Files().RecountAllProjects());
  EXPECT_EQ(Counters(root), rootAfter);
  EXPECT_EQ(Counters(sub), subBefore);

  // A fatal assertion leaves only the function it is in, so this wrapper is needed to stop the
  // test when Reopen fails; otherwise the checks would run on a database that is not open.
  ASSERT_NO_FATAL_FAILURE(Reopen());
  SCOPED_TRACE("reopened");
  expectLiveRecords();
  EXPECT_EQ(Counters(root), rootAfter);
}

// --- user ids ---------------------------------------------------------------------------------

TEST_F(ForwardingTest, RemappingAUserRewritesEveryRecordThatHoldsIt) {
  // This id stays out of the map and must survive, while kNew is held by no record beforehand, so
  // finding it later can only be the work of the remap.
  constexpr int64_t kOther = 8;
  constexpr int64_t kNew = 9;
  const int64_t projectId = NewProject(kNoneId, "Root");
  // The record is read, changed and written back whole, so the other fields keep their values.
  // Setting the ids directly puts kUser in all three fields without a real deletion or branch.
  CCoreDBProjectRecord project = Project(projectId);
  project.ownerUserId = kUser;
  project.deletedByUserId = kUser;
  project.branchedByUserId = kUser;
  ASSERT_TRUE(m_database.WriteProjectRecord(projectId, project));
  const int64_t fileId = NewFile(projectId, "a.txt");
  CCoreDBFileRecord file = File(fileId);
  // ownerUserId is not set here, yet it is later expected to become kNew, so the test relies on
  // NewFile having stored kUser as the owner.
  file.deletedByUserId = kUser;
  file.checkedOutByUserId = kUser;
  ASSERT_TRUE(Files().WriteFileRecord(fileId, file));

  CCoreDBFileVersionRecord version;
  version.userId = kUser;
  // Storing a version takes two steps: the first call yields the record's position and id, and the
  // second enters both in the version index under the file. Without the index entry the version
  // could not be looked up by its id.
  int64_t position = 0;
  ASSERT_TRUE(Files().AddFileVersionRecord(&version, &position));
  ASSERT_TRUE(Files().GetFileVersionIndex()->AddRecord(version.id, fileId, position));
  const int64_t labelId = NewLabel(projectId, kUser);
  const int64_t otherLabelId = NewLabel(projectId, kOther);
  CCoreDBBranchRecord branch;
  branch.userId = kUser;
  ASSERT_TRUE(Files().AddBranchRecord(&branch, projectId));
  CCoreDBMergeRecord merge;
  merge.userId = kUser;
  ASSERT_TRUE(Files().AddMergeRecord(&merge, projectId));
  CCoreDBRenameRecord rename;
  rename.userId = kUser;
  // Renames and moves report their id as the return value, with kNoneId for failure, unlike the
  // labels, branches and merges above, which return a bool and fill in the record.
  const int64_t renameId = Files().AddRenameRecord(&rename, projectId);
  ASSERT_NE(renameId, kNoneId);
  CCoreDBMoveRecord move;
  move.userId = kUser;
  const int64_t moveId = Files().AddMoveRecord(&move, projectId);
  ASSERT_NE(moveId, kNoneId);

  const int64_t categoryId = NewCategory(kNoneId, "Release");
  const int64_t changeSetId = NewChangeSet(categoryId, "Fixes");
  // An activity holds two user ids. Both are set to kUser, so a remap that rewrote only the first
  // would be caught. Its id is filled in by AddActivityRecord and used later to read it back.
  CCoreDBChangeSetActivityRecord activity;
  activity.userId = kUser;
  activity.secondUserId = kUser;
  activity.entityId = projectId;
  CCoreDBChangeSetDataManager* changeSets = Files().GetChangeSetStore();
  ASSERT_NE(changeSets, nullptr);
  ASSERT_TRUE(changeSets->AddActivityRecord(changeSetId, &activity, CCoreString("edited")));

  std::set<int64_t> before;
  ASSERT_TRUE(m_database.CollectUserIds(before));
  // A set holds an id at most once, so a count of 1 means only that the id was found, however many
  // records carry it.
  EXPECT_EQ(before.count(kUser), 1u);
  EXPECT_EQ(before.count(kOther), 1u);

  // The return value tells whether anything was rewritten: the first pass turns 7 into 9 and gives
  // true, and the second finds no 7 left and gives false.
  ASSERT_TRUE(m_database.RemapUserIds({{kUser, kNew}}));
  EXPECT_FALSE(m_database.RemapUserIds({{kUser, kNew}})) << "nobody holds the old id any more";

  // ASSERT macros need a function that returns void, which this lambda does. A fatal failure
  // inside it skips the rest of the lambda but does not end the test.
  const std::function<void()> expectRemapped = [&] {
    const CCoreDBProjectRecord p = Project(projectId);
    EXPECT_EQ(p.ownerUserId, kNew);
    EXPECT_EQ(p.deletedByUserId, kNew);
    EXPECT_EQ(p.branchedByUserId, kNew);
    CCoreDBFileRecord f;
    ASSERT_TRUE(m_database.GetFile(fileId, &f));
    EXPECT_EQ(f.ownerUserId, kNew);
    EXPECT_EQ(f.deletedByUserId, kNew);
    EXPECT_EQ(f.checkedOutByUserId, kNew);
    EXPECT_EQ(Version(version.id).userId, kNew);
    EXPECT_EQ(LabelRecord(labelId).userId, kNew);
    EXPECT_EQ(LabelRecord(otherLabelId).userId, kOther) << "an id outside the map stays";
    CCoreDBBranchRecord b;
    ASSERT_TRUE(m_database.ReadBranchRecord(branch.id, &b));
    EXPECT_EQ(b.userId, kNew);
    CCoreDBMergeRecord m;
    ASSERT_TRUE(m_database.ReadMergeRecord(merge.id, &m));
    EXPECT_EQ(m.userId, kNew);
    CCoreDBRenameRecord r;
    ASSERT_TRUE(Files().ReadRenameRecord(renameId, &r));
    EXPECT_EQ(r.userId, kNew);
    CCoreDBMoveRecord mv;
    ASSERT_TRUE(m_database.ReadMoveRecord(moveId, &mv));
    EXPECT_EQ(mv.userId, kNew);
    CCoreDBChangeSetCategoryRecord c;
    ASSERT_TRUE(m_database.ReadCategory(&c, categoryId));
    EXPECT_EQ(c.userId, kNew);
    CCoreDBChangeSetRecord s;
    ASSERT_TRUE(m_database.ReadChangeSet(&s, changeSetId));
    EXPECT_EQ(s.userId, kNew);
    CCoreDBChangeSetActivityRecord a;
    ASSERT_TRUE(m_database.ReadActivity(&a, activity.id));
    EXPECT_EQ(a.userId, kNew);
    EXPECT_EQ(a.secondUserId, kNew);
    std::set<int64_t> after;
    ASSERT_TRUE(m_database.CollectUserIds(after));
    // Comparing the whole set, {8, 9}, is stricter than looking for kNew: it fails if a 7 is left
    // anywhere the collection looks, or if a stray id turns up.
    EXPECT_EQ(after, (std::set<int64_t>{kOther, kNew}));
  };
  {
    SCOPED_TRACE("remapped");
    expectRemapped();
  }
  ASSERT_NO_FATAL_FAILURE(Reopen());
  SCOPED_TRACE("reopened");
  expectRemapped();
}

// --- change sets --------------------------------------------------------------------------------

TEST_F(ForwardingTest, AddCategoryBuildsTheRecordFromItsArguments) {
  // Parent and child get different user ids, 11 and 12, so a child that took its parent's user
  // would show.
  const int64_t parent = NewCategory(kNoneId, "Release", 11);
  ASSERT_NE(parent, kNoneId);
  const int64_t child = NewCategory(parent, "Hotfixes", 12);
  ASSERT_NE(child, kNoneId);
  CCoreDBChangeSetCategoryRecord record;
  ASSERT_TRUE(m_database.ReadCategory(&record, child));
  EXPECT_EQ(record.id, child);
  EXPECT_EQ(record.parentId, parent);
  EXPECT_EQ(record.value, 5);
  EXPECT_EQ(record.userId, 12);
  EXPECT_EQ(record.creationTime, kNow);
  EXPECT_EQ(Text(m_database.GetCategoryName(child)), "Hotfixes");
  // The lookup uses lower case for a category stored as "Hotfixes", so names under one parent are
  // matched without regard to case.
  EXPECT_TRUE(m_database.CategoryNameExists(CCoreString("hotfixes"), parent));
  EXPECT_EQ(m_database.CountSubcategories(parent), 1);
  // Asked before and after the first change set is added, so the answer has to follow the content
  // and cannot be a constant.
  EXPECT_TRUE(m_database.CategoryHasNoChangeSets(child));
  const int64_t changeSet = NewChangeSet(child, "First");
  EXPECT_FALSE(m_database.CategoryHasNoChangeSets(child));
  EXPECT_EQ(m_database.CountChangeSets(child), 1);
  CCoreList ids;
  ASSERT_TRUE(m_database.ListChangeSetIds(child, ids));
  EXPECT_EQ(Values(ids), std::vector<int64_t>{changeSet});
}

// Each change-set operation, with what it gives when the store is missing.
struct ChangeSetCall {
  // Used as the trace text, so a failure names the operation and not just the shared loop.
  const char* name;
  // True means the call gave its failure result, such as false, a zero count or an empty name, so
  // a true here is what the test wants.
  std::function<bool(CCoreDBDataManager&, int64_t category, int64_t changeSet)> fails;
};

std::vector<ChangeSetCall> ChangeSetCalls() {
  // The lambdas capture this string by value because they are returned in the vector and run after
  // this local is gone.
  const CCoreString name("Other");
  return {
      {"CountSubcategories", [](CCoreDBDataManager& d, int64_t, int64_t) { return d.CountSubcategories(kNoneId) == 0; }},
      {"CountChangeSets", [](CCoreDBDataManager& d, int64_t c, int64_t) { return d.CountChangeSets(c) == 0; }},
      {"CountChildActivities", [](CCoreDBDataManager& d, int64_t, int64_t s) { return d.CountChildActivities(s) == 0; }},
      {"ReadCategory",
       [](CCoreDBDataManager& d, int64_t c, int64_t) {
         // Besides returning false, the failed read must leave the id at kNoneId, so a caller
         // cannot mistake the record for a loaded one.
         CCoreDBChangeSetCategoryRecord r;
         return !d.ReadCategory(&r, c) && r.id == kNoneId;
       }},
      {"CategoryNameExists",
       [](CCoreDBDataManager& d, int64_t, int64_t) { return !d.CategoryNameExists(CCoreString("Release"), kNoneId); }},
      {"AddCategory",
       [name](CCoreDBDataManager& d, int64_t, int64_t) {
         // Starts at 1 so that the final comparison holds only if the failing call itself sets the
         // id to kNoneId.
         int64_t id = 1;
         return !d.AddCategory(kNoneId, 0, name, name, kUser, &id) && id == kNoneId;
       }},
      {"UpdateCategory", [name](CCoreDBDataManager& d, int64_t c, int64_t) { return !d.UpdateCategory(c, name, name); }},
      {"DeleteCategory", [](CCoreDBDataManager& d, int64_t c, int64_t) { return !d.DeleteCategory(c); }},
      {"CategoryHasNoChangeSets", [](CCoreDBDataManager& d, int64_t, int64_t) { return !d.CategoryHasNoChangeSets(kNoneId); }},
      {"MoveCategory", [](CCoreDBDataManager& d, int64_t c, int64_t) { return !d.MoveCategory(c, kNoneId); }},
      {"GetCategoryName", [](CCoreDBDataManager& d, int64_t c, int64_t) { return d.GetCategoryName(c).IsEmpty(); }},
      {"ChangeSetNameExists",
       [](CCoreDBDataManager& d, int64_t c, int64_t) { return !d.ChangeSetNameExists(c, kNoneId, CCoreString("Fixes")); }},
      {"AddChangeSet",
       [name](CCoreDBDataManager& d, int64_t c, int64_t) {
         // As with AddCategory, the starting value of 1 shows whether the failed add resets the
         // caller's id.
         int64_t id = 1;
         return !d.AddChangeSet(c, name, name, kNow, kUser, &id) && id == kNoneId;
       }},
      {"ListChangeSetIds",
       [](CCoreDBDataManager& d, int64_t c, int64_t) {
         CCoreList ids;
         return !d.ListChangeSetIds(c, ids);
       }},
      {"ReadChangeSet",
       [](CCoreDBDataManager& d, int64_t, int64_t s) {
         CCoreDBChangeSetRecord r;
         return !d.ReadChangeSet(&r, s) && r.id == kNoneId;
       }},
      {"UpdateChangeSet", [name](CCoreDBDataManager& d, int64_t, int64_t s) { return !d.UpdateChangeSet(s, name, name); }},
      {"DeleteChangeSet", [](CCoreDBDataManager& d, int64_t, int64_t s) { return !d.DeleteChangeSet(s); }},
      {"MoveChangeSet", [](CCoreDBDataManager& d, int64_t c, int64_t s) { return !d.MoveChangeSet(s, c + 1000); }},
      {"GetChangeSetName", [](CCoreDBDataManager& d, int64_t, int64_t s) { return d.GetChangeSetName(s).IsEmpty(); }},
      {"ListActivityIds",
       [](CCoreDBDataManager& d, int64_t, int64_t s) {
         CCoreList ids;
         return !d.ListActivityIds(s, ids);
       }},
      {"ReadActivity",
       [](CCoreDBDataManager& d, int64_t, int64_t s) {
         CCoreDBChangeSetActivityRecord r;
         return !d.ReadActivity(&r, s + 1);
       }},
      {"MoveActivity", [](CCoreDBDataManager& d, int64_t c, int64_t s) { return !d.MoveActivity(s + 1, c); }},
      {"AddAssociation", [](CCoreDBDataManager& d, int64_t c, int64_t s) { return !d.AddAssociation(s, c); }},
      {"RemoveAssociation", [](CCoreDBDataManager& d, int64_t c, int64_t s) { return !d.RemoveAssociation(s, c); }},
      {"RemoveAllAssociations", [](CCoreDBDataManager& d, int64_t, int64_t s) { return !d.RemoveAllAssociations(s); }},
      {"ListAssociatedIds",
       [](CCoreDBDataManager& d, int64_t, int64_t s) {
         CCoreList ids;
         return !d.ListAssociatedIds(s, ids);
       }},
  };
}

// Uses a non-fatal check, so one operation that misbehaves does not hide the results of those
// after it.
void ExpectEveryChangeSetCallFails(CCoreDBDataManager& database, int64_t category, int64_t changeSet) {
  for (const ChangeSetCall& call : ChangeSetCalls()) {
    SCOPED_TRACE(call.name);
    EXPECT_TRUE(call.fails(database, category, changeSet));
  }
}

TEST_F(ForwardingTest, WithoutAChangeSetStoreEveryChangeSetOperationFails) {
  const int64_t category = NewCategory(kNoneId, "Release");
  const int64_t changeSet = NewChangeSet(category, "Fixes");
  // Real data is stored first, so a failure result cannot come from an empty database: with its
  // store present, the category would count 2 change sets, not 0.
  int64_t other = kNoneId;
  ASSERT_TRUE(m_database.AddChangeSet(category, CCoreString("Other"), CCoreString(""), kNow, kUser, &other));
  ASSERT_TRUE(m_database.AddAssociation(changeSet, other));
  {
    SCOPED_TRACE("a facade that never opened a database");
    // This facade has no store from the outset, and the ids passed to it belong to another
    // database.
    CCoreDBDataManager fresh;
    ASSERT_EQ(fresh.GetFileManager().GetChangeSetStore(), nullptr);
    ExpectEveryChangeSetCallFails(fresh, category, changeSet);
  }
  // Regression: a closed database still answered CategoryHasNoChangeSets as true.
  {
    SCOPED_TRACE("a closed database");
    ASSERT_TRUE(m_database.CloseDatabase());
    ExpectEveryChangeSetCallFails(m_database, category, changeSet);
  }
  // Opened again so that the third state differs from the second: the facade is open, and only the
  // stores beneath it are gone.
  ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  {
    SCOPED_TRACE("an open database whose file manager dropped its stores");
    ASSERT_TRUE(Files().DeleteStores());
    ASSERT_EQ(Files().GetChangeSetStore(), nullptr);
    ExpectEveryChangeSetCallFails(m_database, category, changeSet);
    // Collecting must report failure and not pass off an incomplete set as the answer. The remap's
    // false cannot mean that nobody holds the id, since the category and change sets above were
    // stored with kUser.
    std::set<int64_t> ids;
    EXPECT_FALSE(m_database.CollectUserIds(ids));
    EXPECT_FALSE(m_database.RemapUserIds({{kUser, 9}}));
  }
}

}  // namespace
