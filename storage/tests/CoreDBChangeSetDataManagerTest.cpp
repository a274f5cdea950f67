/*
 * Drives the change-set store through its calls and checks their results against its files and
 * indexes. The data form a tree: categories hold categories and change sets, change sets hold
 * activities, and activities can nest, while associations link change sets by pairs of records. A
 * test calls Create first, builds a small tree with the Add helpers, changes it, and then reads
 * records, counts or index flags, where 1 marks a deleted record. Deleted entries stay in the
 * index, so their flags can still be read. Reopen comes before the checks that must hold for what
 * is on disk and not just in memory.
 */
#include "storage/CoreDBChangeSetDataManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChangeSetTestSupport.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"

namespace {

using ChangeSetStoreTest = CChangeSetStoreFixture;

// Records are appended after a 732-byte header: 64 bytes for a category, 52 for a change set, 132
// for an activity and 28 for an association record. With one category, two change sets, one
// activity and one association the file ends at 732 + 64 + 104 + 132 + 56 = 1088.
TEST_F(ChangeSetStoreTest, ANewFileIsItsHeaderAndEachKindAppendsItsRecordSize) {
  Create();
  EXPECT_EQ(m_folder.FileSize(kChangeSetData), 732);
  for (const char* index : {"ChangeSetCategoryIndex.dat", "ChangeSetIndex.dat", "ChangeSetActivityIndex.dat",
                            "ChangeSetActivityEntityIndex.dat", "ChangeSetAssociationIndex.dat"}) {
    EXPECT_TRUE(m_folder.FileExists(index)) << index;
  }

  const int64_t category = AddCategory("Release");
  EXPECT_EQ(m_folder.FileSize(kChangeSetData), 732 + 64);
  const CCoreDBIndexRecord* entry = m_store->GetCategoryIndex()->FindRecord(category);
  ASSERT_NE(entry, nullptr);
  // The first record starts where the header ends, so its data reference equals the size of the
  // new file.
  EXPECT_EQ(entry->dataReference, 732);
  EXPECT_EQ(entry->parentId, kNoneId);

  const int64_t a = AddChangeSet(category, "A");
  EXPECT_EQ(m_folder.FileSize(kChangeSetData), 732 + 64 + 52);
  const int64_t b = AddChangeSet(category, "B");
  AddActivity(a, kActivityKindFileAdded, 4242, "a/file.txt");
  EXPECT_EQ(m_folder.FileSize(kChangeSetData), 732 + 64 + 2 * 52 + 132);
  ASSERT_TRUE(m_store->AddAssociation(a, b));
  EXPECT_EQ(m_folder.FileSize(kChangeSetData), 732 + 64 + 2 * 52 + 132 + 2 * 28) << "two association records";

  const std::vector<uint8_t> file = m_folder.ReadFile(kChangeSetData);
  // Each offset is the sum of what lies before it: 732 + 64 = 796, then 848 and 900 after 52 bytes
  // each, 1032 after the activity's 132, and 1060 after the first association record's 28. The
  // number at the start of a record tells its kind: 10 category, 11 change set, 12 activity, 13
  // association.
  const std::vector<std::pair<size_t, int32_t>> heads = {
      {732, 10}, {796, 11}, {848, 11}, {900, 12}, {1032, 13}, {1060, 13}};
  for (const auto& [offset, kind] : heads) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(LoadInt32At(file, offset), kind);
  }
}

TEST_F(ChangeSetStoreTest, RecordsLieOnDiskFieldByFieldAndReadBackAfterAReopen) {
  Create();
  const int64_t parent = AddCategory("Parent");
  CCoreDBChangeSetCategoryRecord category;
  // The bytes of these values all differ, so a wrong offset, width or byte order changes what is
  // read back.
  category.creationTime = 0x1122334455667788;
  category.userId = 0x0102030405060708;
  category.value = 0x7A7B7C7D;
  category.parentId = parent;
  ASSERT_TRUE(m_store->AddCategory(&category, CCoreString("Child"), CCoreString("Its description")));
  const int64_t changeSet = AddChangeSet(parent, "Fix");
  CCoreDBChangeSetActivityRecord activity;
  activity.creationTime = 99;
  activity.userId = 5;
  activity.nestedFlag = 0;
  activity.activityKind = kActivityKindMerge;
  activity.entityId = 6001;
  activity.secondEntityId = 6002;
  activity.mergeProjectId = 6003;
  activity.partnerType = 2;
  activity.mergeKind = 3;
  activity.secondUserId = 6;
  activity.startTime = 77;
  activity.secondTime = 88;
  ASSERT_TRUE(m_store->AddActivityRecord(changeSet, &activity, CCoreString("merged")));

  // Read while the store is still open, so the add calls must already have written the records
  // out.
  const std::vector<uint8_t> file = m_folder.ReadFile(kChangeSetData);
  const size_t c = static_cast<size_t>(m_store->GetCategoryIndex()->GetDataReference(category.id));
  const size_t a = static_cast<size_t>(m_store->GetActivityIndex()->GetDataReference(activity.id));
  // Each row holds a label, an offset in the file, the expected value and the width in bytes.
  // Offsets count from the start of the record, and the last fields end at the record sizes: 56 +
  // 8 = 64 for a category, 124 + 8 = 132 for an activity. The expected activity kind 10 is the
  // stored value of kActivityKindMerge.
  const std::vector<std::tuple<const char*, size_t, int64_t, int>> fields = {
      {"category id", c + 8, category.id, 8},
      {"category time", c + 20, 0x1122334455667788, 8},
      {"category user", c + 28, 0x0102030405060708, 8},
      {"category value", c + 36, 0x7A7B7C7D, 4},
      {"category parent", c + 40, parent, 8},
      {"category name", c + 48, category.nameTextId, 8},
      {"category description", c + 56, category.descriptionTextId, 8},
      {"activity nested", a + 36, 0, 4},
      {"activity kind", a + 40, 10, 4},
      {"activity entity", a + 44, 6001, 8},
      {"activity text", a + 52, activity.textId, 8},
      {"activity second entity", a + 60, 6002, 8},
      {"activity merge project", a + 68, 6003, 8},
      {"activity partner path", a + 76, kNoneId, 8},
      {"activity partner type", a + 100, 2, 4},
      {"activity merge kind", a + 104, 3, 4},
      {"activity second user", a + 108, 6, 8},
      {"activity start", a + 116, 77, 8},
      {"activity second time", a + 124, 88, 8},
  };
  for (const auto& [name, offset, value, width] : fields) {
    SCOPED_TRACE(name);
    // A 4-byte field must be read as 4 bytes, because a wider read would take in part of the field
    // after it.
    EXPECT_EQ(width == 4 ? LoadInt32At(file, offset) : LoadInt64At(file, offset), value);
  }

  ASSERT_TRUE(Reopen());
  CCoreDBChangeSetCategoryRecord readCategory;
  ASSERT_TRUE(m_store->ReadCategory(&readCategory, category.id));
  // Comparing the encoded forms covers whatever Encode writes, beyond the fields listed in the
  // table.
  EXPECT_EQ(readCategory.Encode(), category.Encode());
  EXPECT_EQ(std::string(m_store->GetCategoryName(category.id).GetBuffer()), "Child");
  EXPECT_EQ(m_store->GetCategoryParent(category.id), parent);
  EXPECT_EQ(std::string(m_store->GetChangeSetName(changeSet).GetBuffer()), "Fix");
  EXPECT_EQ(m_store->GetChangeSetCategory(changeSet), parent);
  CCoreDBChangeSetActivityRecord readActivity;
  ASSERT_TRUE(m_store->ReadActivity(&readActivity, activity.id));
  EXPECT_EQ(readActivity.Encode(), activity.Encode());
  EXPECT_EQ(Text(readActivity.textId), "merged");
  // The entity index files the activity's own id with the entity id in the parent position, so an
  // entity's activities are found as its children. It points to no data, hence the reference 0;
  // the place of the record is kept in the activity index.
  EXPECT_EQ(m_store->GetActivityEntityIndex()->GetParentId(activity.id), 6001) << "listed under its entity";
  EXPECT_EQ(m_store->GetActivityEntityIndex()->GetDataReference(activity.id), 0);
}

// A changed text gets a new id and the old text is deleted, while an unchanged one keeps its id.
// Name checks look under one parent only, and adding does not repeat them.
TEST_F(ChangeSetStoreTest, NamesCompareIgnoringCaseAndUpdatesReplaceTheirTexts) {
  Create();
  const int64_t parent = AddCategory("Products");
  const int64_t release = AddCategory("Release", parent);
  EXPECT_TRUE(m_store->CategoryNameExists(CCoreString("release"), parent));
  EXPECT_FALSE(m_store->CategoryNameExists(CCoreString("release"), kNoneId)) << "another parent";
  EXPECT_NE(AddCategory("release", parent), kNoneId) << "the callers ask first";

  const int64_t fix = AddChangeSet(parent, "Fix");
  EXPECT_TRUE(m_store->ChangeSetNameExists(parent, kNoneId, CCoreString("FIX")));
  // The second argument names a change set to leave out, so that renaming one to its own name in
  // other letter case is no clash.
  EXPECT_FALSE(m_store->ChangeSetNameExists(parent, fix, CCoreString("FIX"))) << "itself excluded";

  CCoreDBChangeSetCategoryRecord before;
  ASSERT_TRUE(m_store->ReadCategory(&before, release));
  ASSERT_TRUE(m_store->UpdateCategory(release, CCoreString("Release 2"), CCoreString("")));
  CCoreDBChangeSetCategoryRecord after;
  ASSERT_TRUE(m_store->ReadCategory(&after, release));
  EXPECT_NE(after.nameTextId, before.nameTextId);
  EXPECT_TRUE(IsTextDeleted(before.nameTextId)) << "the old name goes";
  EXPECT_EQ(after.descriptionTextId, kNoneId) << "an empty description is no text";
  EXPECT_EQ(std::string(m_store->GetCategoryName(release).GetBuffer()), "Release 2");
  ASSERT_TRUE(m_store->UpdateCategory(release, CCoreString("Release 2"), CCoreString("")));
  CCoreDBChangeSetCategoryRecord again;
  ASSERT_TRUE(m_store->ReadCategory(&again, release));
  EXPECT_EQ(again.nameTextId, after.nameTextId) << "the same text keeps its id";

  ASSERT_TRUE(m_store->UpdateChangeSet(fix, CCoreString("Fixed"), CCoreString("done")));
  EXPECT_EQ(std::string(m_store->GetChangeSetName(fix).GetBuffer()), "Fixed");
}

TEST_F(ChangeSetStoreTest, AnAssociationIsTwoRecordsReadFromEitherSide) {
  Create();
  const int64_t category = AddCategory("C");
  const int64_t a = AddChangeSet(category, "A");
  const int64_t b = AddChangeSet(category, "B");
  const int64_t c = AddChangeSet(category, "C");
  ASSERT_TRUE(m_store->AddAssociation(a, b));
  ASSERT_TRUE(m_store->AddAssociation(a, c));
  // Each association puts one record under either change set, so two associations make four
  // entries.
  EXPECT_EQ(m_store->GetAssociationIndex()->GetCount(), 4);
  EXPECT_EQ(Associated(a), (std::vector<int64_t>{b, c}));
  EXPECT_EQ(Associated(b), (std::vector<int64_t>{a}));
  EXPECT_NE(m_store->FindAssociation(b, a), kNoneId);
  EXPECT_FALSE(m_store->AddAssociation(a, a));

  // Added as a, b but removed as b, a: the order of the two ids does not matter, and both records
  // go.
  ASSERT_TRUE(m_store->RemoveAssociation(b, a));
  EXPECT_EQ(Associated(a), (std::vector<int64_t>{c}));
  EXPECT_TRUE(Associated(b).empty());
  // b and c are each linked to a but not to one another. The refused call must leave the link
  // between a and c alone.
  EXPECT_FALSE(m_store->RemoveAssociation(b, c)) << "no such record";
  EXPECT_EQ(Associated(c), (std::vector<int64_t>{a})) << "and nothing removed";

  ASSERT_TRUE(Reopen());
  EXPECT_EQ(Associated(a), (std::vector<int64_t>{c}));
  // This also has to remove the record filed under c, or c would still list a.
  EXPECT_TRUE(m_store->RemoveAllAssociations(a));
  EXPECT_TRUE(Associated(a).empty());
  EXPECT_TRUE(Associated(c).empty());
}

// The deletion must reach change sets at two depths, a nested activity, the entity index, the
// texts, and the associations of a change set outside the subtree. Everything under Outside has to
// survive it.
TEST_F(ChangeSetStoreTest, DeletingACategoryDeletesItsWholeSubtreeDepthFirst) {
  Create();
  const int64_t root = AddCategory("Root", kNoneId, "top");
  const int64_t child = AddCategory("Child", root);
  const int64_t grandchild = AddCategory("Grandchild", child);
  const int64_t outside = AddCategory("Outside");
  const int64_t rootSet = AddChangeSet(root, "root set");
  const int64_t deepSet = AddChangeSet(grandchild, "deep set");
  const int64_t outsideSet = AddChangeSet(outside, "outside set");
  // One association is added from the side that will be deleted and one from the side that stays,
  // so the cleanup cannot depend on which side came first.
  ASSERT_TRUE(m_store->AddAssociation(deepSet, outsideSet));
  ASSERT_TRUE(m_store->AddAssociation(outsideSet, rootSet));
  const int64_t group = AddActivity(deepSet, kActivityKindProjectCheckIn, 900, "check-in");
  const int64_t nested = AddActivity(group, kActivityKindFileCheckIn, 901, "file", 1);
  const int64_t kept = AddActivity(outsideSet, kActivityKindFileAdded, 902, "kept");
  // The records are read before the deletion because their text ids are needed afterwards to check
  // that the texts went too.
  CCoreDBChangeSetActivityRecord nestedRecord;
  ASSERT_TRUE(m_store->ReadActivity(&nestedRecord, nested));
  CCoreDBChangeSetCategoryRecord rootRecord;
  ASSERT_TRUE(m_store->ReadCategory(&rootRecord, root));

  ASSERT_TRUE(m_store->DeleteCategory(root));

  for (int64_t id : {root, child, grandchild}) {
    EXPECT_EQ(FlagOf(m_store->GetCategoryIndex(), id), 1) << id;
  }
  EXPECT_EQ(FlagOf(m_store->GetChangeSetIndex(), rootSet), 1);
  EXPECT_EQ(FlagOf(m_store->GetChangeSetIndex(), deepSet), 1);
  for (int64_t id : {group, nested}) {
    EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), id), 1) << id;
    EXPECT_EQ(FlagOf(m_store->GetActivityEntityIndex(), id), 1) << id;
  }
  EXPECT_TRUE(Associated(outsideSet).empty()) << "both directions of both associations";
  EXPECT_TRUE(IsTextDeleted(rootRecord.nameTextId));
  EXPECT_TRUE(IsTextDeleted(rootRecord.descriptionTextId));
  EXPECT_TRUE(IsTextDeleted(nestedRecord.textId));

  EXPECT_EQ(FlagOf(m_store->GetCategoryIndex(), outside), 0);
  EXPECT_EQ(FlagOf(m_store->GetChangeSetIndex(), outsideSet), 0);
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), kept), 0);
  // Of the two top-level categories, Root and Outside, one is left. kNoneId stands for the top
  // level and not for a category, so deleting it is refused.
  EXPECT_EQ(m_store->CountRootCategories(), 1);
  EXPECT_FALSE(m_store->DeleteCategory(kNoneId));
}

// Catches: DeleteChangeSet flagging only the activities' index records,
// leaving their activity-entity records and texts for later removals.
TEST_F(ChangeSetStoreTest, DeletingAChangeSetTakesItsActivitiesWhole) {
  Create();
  const int64_t category = AddCategory("C");
  const int64_t changeSet = AddChangeSet(category, "A");
  const int64_t group = AddActivity(changeSet, kActivityKindMerge, 800, "merge");
  const int64_t nested = AddActivity(group, kActivityKindFileCheckIn, 801, "file", 1);
  CCoreDBChangeSetActivityRecord merge;
  // The merge fields are set by reading the record, changing it and writing it back. With project
  // 70 stored, RemoveMergeActivities below would find this activity if it were still live.
  ASSERT_TRUE(m_store->ReadActivity(&merge, group));
  merge.mergeProjectId = 70;
  merge.startTime = 5;
  ASSERT_TRUE(m_store->WriteActivity(merge));

  ASSERT_TRUE(m_store->DeleteChangeSet(changeSet));

  EXPECT_EQ(FlagOf(m_store->GetActivityEntityIndex(), group), 1);
  EXPECT_EQ(FlagOf(m_store->GetActivityEntityIndex(), nested), 1);
  EXPECT_TRUE(IsTextDeleted(merge.textId));
  // These calls return false when they find no live activity to remove. The first looks for the
  // nested activity by its entity, the second for the group by its merge project.
  EXPECT_FALSE(m_store->RemoveActivitiesOfEntity(801)) << "nothing is left to act on";
  EXPECT_FALSE(m_store->RemoveMergeActivities(70));
  EXPECT_EQ(m_store->CountChangeSets(category), 0);
  EXPECT_TRUE(m_store->CategoryHasNoChangeSets(category));
}

// Catches: MoveCategory accepting a new parent inside the category's own
// subtree, which cuts the subtree off in a loop.
TEST_F(ChangeSetStoreTest, ACategoryMovesAnywhereButIntoItsOwnSubtree) {
  Create();
  const int64_t root = AddCategory("Root");
  const int64_t child = AddCategory("Child", root);
  const int64_t grandchild = AddCategory("Grandchild", child);
  const int64_t other = AddCategory("Other");
  const int64_t deleted = AddCategory("Deleted");
  ASSERT_TRUE(m_store->DeleteCategory(deleted));

  // The deleted category still has an index entry and 123456 has none, so the two are separate
  // cases of a target that cannot take children.
  const std::vector<std::pair<int64_t, const char*>> refused = {
      {root, "itself"}, {kNoneId, "its current parent"}, {child, "its child"},
      {grandchild, "its grandchild"}, {deleted, "a deleted category"}, {123456, "an absent category"}};
  // The parent is checked after every attempt, since a refused move must leave the category where
  // it was.
  for (const auto& [target, what] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(m_store->MoveCategory(root, target));
    EXPECT_EQ(m_store->GetCategoryParent(root), kNoneId);
  }
  // Root and Other are counted; the deleted category is not.
  EXPECT_EQ(m_store->CountRootCategories(), 2);

  ASSERT_TRUE(m_store->MoveCategory(child, other));
  EXPECT_EQ(m_store->CountSubcategories(other), 1);
  EXPECT_EQ(m_store->CountSubcategories(root), 0);
  ASSERT_TRUE(Reopen());
  CCoreDBChangeSetCategoryRecord record;
  ASSERT_TRUE(m_store->ReadCategory(&record, child));
  // The parent is kept twice, in the index entry and in the data record, and a move must change
  // both.
  EXPECT_EQ(record.parentId, other) << "the record's parent field follows";
  EXPECT_EQ(m_store->GetCategoryParent(child), other);
  ASSERT_TRUE(m_store->MoveCategory(child, kNoneId));
  EXPECT_EQ(m_store->CountRootCategories(), 3);
}

// Catches: tree walks that recurse without end over a parent loop that is
// already on disk.
TEST_F(ChangeSetStoreTest, WalksEndOnALoopAlreadyOnDisk) {
  Create();
  const int64_t top = AddCategory("Top");
  const int64_t a = AddCategory("A", top);
  const int64_t b = AddCategory("B", a);
  const int64_t set = AddChangeSet(b, "in the loop");
  // What a damaged index holds: a below b below a.
  ASSERT_TRUE(m_store->GetCategoryIndex()->MoveRecord(a, top, b));
  const int64_t group = AddActivity(set, kActivityKindAddProjectTree, 1, "tree");
  const int64_t inner = AddActivity(group, kActivityKindAddProjectTree, 2, "inner", 1);
  // MoveRecord takes the id, the old parent and the new one, and changes the index without the
  // subtree check of MoveActivity. inner already lies below group, so this puts each of them below
  // the other.
  ASSERT_TRUE(m_store->GetActivityIndex()->MoveRecord(group, set, inner));
  ASSERT_TRUE(Reopen());

  EXPECT_FALSE(m_store->MoveCategory(a, b)) << "already its parent";
  // Entity 2 belongs to inner. In the loop group is both its parent and its child, so the removal
  // takes both and must stop when it comes round again.
  EXPECT_TRUE(m_store->RemoveActivitiesOfEntity(2));
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), group), 1);
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), inner), 1);
  // The walk goes from a to b and from there back to a. It has to end there and still delete b and
  // the change set in it.
  EXPECT_TRUE(m_store->DeleteCategory(a));
  EXPECT_EQ(FlagOf(m_store->GetCategoryIndex(), b), 1);
  EXPECT_EQ(FlagOf(m_store->GetChangeSetIndex(), set), 1);
}

// When its last live nested activity goes, a project check-in or merge activity is removed as
// well, from both activity indexes. A project-added activity stays even with nothing nested in it.
TEST_F(ChangeSetStoreTest, AGroupGoesWithItsLastNestedActivityOnlyForGroupKinds) {
  Create();
  const int64_t set = AddChangeSet(AddCategory("C"), "S");
  struct Case {
    int32_t groupKind;
    bool groupGoes;
  };
  for (const Case& test : {Case{kActivityKindProjectCheckIn, true}, Case{kActivityKindMerge, true},
                           Case{kActivityKindProjectAdded, false}}) {
    SCOPED_TRACE(test.groupKind);
    // Each case gets entity ids of its own, such as 3010 and 3110 for a merge, so a removal does
    // not touch what another case left in the store.
    const int64_t entity = 3000 + test.groupKind;
    const int64_t group = AddActivity(set, test.groupKind, 1, "group");
    const int64_t first = AddActivity(group, kActivityKindFileCheckIn, entity, "first", 1);
    const int64_t second = AddActivity(group, kActivityKindFileCheckIn, entity + 100, "second", 1);
    // FinishActivity removes a group only when no live activity is nested in it; here it must
    // return false and leave the group unflagged.
    EXPECT_FALSE(m_store->FinishActivity(group)) << "a nested activity is live";
    EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), group), 0);

    ASSERT_TRUE(m_store->RemoveActivitiesOfEntity(entity));
    EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), first), 1);
    EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), group), 0) << "one nested activity is left";
    ASSERT_TRUE(m_store->RemoveActivitiesOfEntity(entity + 100));
    EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), second), 1);
    EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), group), test.groupGoes ? 1 : 0);
    EXPECT_EQ(FlagOf(m_store->GetActivityEntityIndex(), group), test.groupGoes ? 1 : 0);
  }
  // A group that never had a nested activity counts as empty too, so finishing it removes it.
  const int64_t empty = AddActivity(set, kActivityKindProjectCheckIn, 1, "empty");
  EXPECT_TRUE(m_store->FinishActivity(empty));
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), empty), 1);
}

TEST_F(ChangeSetStoreTest, MergeActivitiesGoByProjectAndStartTime) {
  Create();
  const int64_t set = AddChangeSet(AddCategory("C"), "S");
  // Every merge made here has entity 50, as does the file activity added below, so only the
  // project and start time can tell them apart.
  const auto addMerge = [&](int64_t project, QVFileTime start) {
    CCoreDBChangeSetActivityRecord record;
    record.activityKind = kActivityKindMerge;
    record.entityId = 50;
    record.mergeProjectId = project;
    record.startTime = start;
    EXPECT_TRUE(m_store->AddActivityRecord(set, &record, CCoreString("merge")));
    return record.id;
  };
  const int64_t early = addMerge(70, 100);
  const int64_t late = addMerge(70, 200);
  const int64_t otherProject = addMerge(71, 300);
  const int64_t notAMerge = AddActivity(set, kActivityKindFileAdded, 50, "file");

  // The time bound is inclusive: late starts at exactly 200 and goes, early starts at 100 and
  // stays. The merge of project 71 starts at 300 but must stay, because the project has to match
  // as well.
  ASSERT_TRUE(m_store->RemoveMergeActivitiesSince(70, 200));
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), late), 1) << "not earlier than the time";
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), early), 0);
  ASSERT_TRUE(m_store->RemoveMergeActivities(70));
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), early), 1);
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), otherProject), 0);
  EXPECT_EQ(FlagOf(m_store->GetActivityIndex(), notAMerge), 0);
  EXPECT_FALSE(m_store->RemoveMergeActivities(70)) << "none left";
}

TEST_F(ChangeSetStoreTest, ActivitiesAreListedMovedAndTheirTextsReplaced) {
  Create();
  const int64_t category = AddCategory("C");
  const int64_t first = AddChangeSet(category, "First");
  const int64_t second = AddChangeSet(category, "Second");
  const int64_t activity = AddActivity(first, kActivityKindFileAdded, 1, "old text");
  CCoreList list;
  ASSERT_TRUE(m_store->ListActivityIds(first, list));
  EXPECT_EQ(Values(list), (std::vector<int64_t>{activity}));
  EXPECT_FALSE(m_store->MoveActivity(activity, first)) << "its current parent";
  // An activity needs a parent, so unlike a category it cannot be moved to the top level.
  EXPECT_FALSE(m_store->MoveActivity(activity, kNoneId));
  ASSERT_TRUE(m_store->MoveActivity(activity, second));
  EXPECT_EQ(m_store->GetActivityParent(activity), second);
  EXPECT_EQ(m_store->CountChildActivities(first), 0);

  CCoreDBChangeSetActivityRecord record;
  ASSERT_TRUE(m_store->ReadActivity(&record, activity));
  // Kept before the update, which gives the record another text id and deletes the old text.
  const int64_t oldText = record.textId;
  ASSERT_TRUE(m_store->UpdateActivityText(&record, CCoreString("new text")));
  EXPECT_TRUE(IsTextDeleted(oldText));
  // Read into a second record, so the check sees what the store wrote and not what the call left
  // in the caller's copy.
  CCoreDBChangeSetActivityRecord reread;
  ASSERT_TRUE(m_store->ReadActivity(&reread, activity));
  EXPECT_EQ(Text(reread.textId), "new text");

  const int64_t group = AddActivity(second, kActivityKindProjectCheckIn, 2, "group");
  const int64_t nested = AddActivity(group, kActivityKindFileCheckIn, 3, "nested", 1);
  const int64_t deeper = AddActivity(nested, kActivityKindFileCheckIn, 4, "deeper", 1);
  // deeper lies below nested, which lies below group, so this move would close a loop. The parent
  // is checked after both refusals to show that neither changed it.
  EXPECT_FALSE(m_store->MoveActivity(group, deeper)) << "into its own subtree";
  EXPECT_FALSE(m_store->MoveActivity(group, group));
  EXPECT_EQ(m_store->GetActivityParent(group), second);

  ASSERT_TRUE(m_store->MoveChangeSet(second, AddCategory("D")));
  EXPECT_FALSE(m_store->MoveChangeSet(second, 987654)) << "no such category";
  EXPECT_FALSE(m_store->MoveChangeSet(second, kNoneId));
  EXPECT_FALSE(m_store->AddActivityRecord(kNoneId, &record, CCoreString("x")));
  // The record still carried the id of the activity read above. A refused add resets it to
  // kNoneId, so a caller cannot take the old id for that of a new record.
  EXPECT_EQ(record.id, kNoneId);
}

TEST_F(ChangeSetStoreTest, UserIdsAreCollectedAndRemappedInEveryKind) {
  Create();
  CCoreDBChangeSetCategoryRecord category;
  category.userId = 11;
  ASSERT_TRUE(m_store->AddCategory(&category, CCoreString("C"), CCoreString("")));
  const int64_t set = AddChangeSet(category.id, "S", 12);
  const int64_t activity = AddActivity(set, kActivityKindFileAdded, 1, "t", 0, 13);
  std::set<int64_t> ids;
  EXPECT_TRUE(m_store->CollectUserIds(ids));
  EXPECT_EQ(ids, (std::set<int64_t>{11, 12, 13}));
  // The result tells whether the set grew. It already holds 11, 12 and 13, so a second pass adds
  // nothing and returns false.
  EXPECT_FALSE(m_store->CollectUserIds(ids)) << "nothing new";

  // The change set's user 12 is not in the map and must stay as it is.
  EXPECT_TRUE(m_store->RemapUserIds({{11, 21}, {13, 23}}));
  ASSERT_TRUE(Reopen());
  // CollectUserIds adds to the set it is given, so the old ids have to be cleared or they would
  // hide a failed remap.
  ids.clear();
  EXPECT_TRUE(m_store->CollectUserIds(ids));
  EXPECT_EQ(ids, (std::set<int64_t>{21, 12, 23}));
  CCoreDBChangeSetActivityRecord record;
  ASSERT_TRUE(m_store->ReadActivity(&record, activity));
  EXPECT_EQ(record.userId, 23);
  // An activity holds two user ids, and the remap must change both.
  EXPECT_EQ(record.secondUserId, 23);
  // No record has user 99, so nothing changes and the call returns false.
  EXPECT_FALSE(m_store->RemapUserIds({{99, 1}}));
}

}  // namespace
