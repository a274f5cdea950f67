// Opens the standard fixture database with its change-set data file or one
// of the change-set store's five indexes (the input's first byte chooses)
// replaced by the rest of the input, then reads every category, change set,
// activity and association the indexes list, walks the trees they form,
// adds, associates, moves and deletes, compacts and reopens. Beyond not
// crashing (and not looping on a tree that returns to itself): a refused
// open names its file and fault, what was added reads back, and the
// database opens again.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "foundation/CoreList.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetAssociationRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBDataManager.h"

namespace {

std::vector<CCoreDBIndexRecord> RecordsOf(CCoreDBIndexFileManager* index) {
  std::vector<CCoreDBIndexRecord> records;
  if (index != nullptr) {
    index->ForEachRecord(false, [&records](const CCoreDBIndexRecord& record) { records.push_back(record); });
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  static const std::vector<std::string> s_names = ChangeSetStoreFuzzNames();
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabaseWithFile(database, s_folder, CStorageFuzzFixture::Get().GetFiles(), s_names, data,
                                       size)) {
    return 0;
  }
  CCoreDBChangeSetDataManager* store = database.GetFileManager().GetChangeSetStore();
  StorageFuzzCheck(store != nullptr);

  const std::vector<CCoreDBIndexRecord> categories = RecordsOf(store->GetCategoryIndex());
  for (const CCoreDBIndexRecord& entry : categories) {
    CCoreDBChangeSetCategoryRecord record;
    (void)database.ReadCategory(&record, entry.id);
    (void)database.GetCategoryName(entry.id);
    (void)database.CountSubcategories(entry.id);
    (void)database.CountChangeSets(entry.id);
    (void)database.CategoryHasNoChangeSets(entry.id);
    (void)database.CategoryNameExists(CCoreString("Fixture category"), entry.parentId);
    CCoreList ids;
    (void)database.ListChangeSetIds(entry.id, ids);
  }
  const std::vector<CCoreDBIndexRecord> changeSets = RecordsOf(store->GetChangeSetIndex());
  for (const CCoreDBIndexRecord& entry : changeSets) {
    CCoreDBChangeSetRecord record;
    (void)database.ReadChangeSet(&record, entry.id);
    (void)database.GetChangeSetName(entry.id);
    (void)database.CountChildActivities(entry.id);
    (void)database.ChangeSetNameExists(entry.parentId, entry.id, CCoreString("First change set"));
    CCoreList activities;
    (void)database.ListActivityIds(entry.id, activities);
    CCoreList associated;
    (void)database.ListAssociatedIds(entry.id, associated);
  }
  for (const CCoreDBIndexRecord& entry : RecordsOf(store->GetActivityIndex())) {
    CCoreDBChangeSetActivityRecord record;
    (void)database.ReadActivity(&record, entry.id);
    (void)database.CountChildActivities(entry.id);
  }
  for (const CCoreDBIndexRecord& entry : RecordsOf(store->GetAssociationIndex())) {
    CCoreDBChangeSetAssociationRecord record;
    store->ReadAssociation(&record, entry.id);
  }
  std::set<int64_t> users;
  database.CollectUserIds(users);
  std::map<int64_t, int64_t> remap;
  for (int64_t user : users) {
    remap[user] = user + 1;
  }
  database.RemapUserIds(remap);

  int64_t category = kNoneId;
  int64_t changeSet = kNoneId;
  if (database.AddCategory(kNoneId, 1, CCoreString("Fuzz category"), CCoreString("added"), 5, &category) &&
      database.AddChangeSet(category, CCoreString("Fuzz change set"), CCoreString(""), 0, 5, &changeSet)) {
    StorageFuzzCheck(std::string(database.GetChangeSetName(changeSet).GetBuffer()) == "Fuzz change set");
    for (const CCoreDBIndexRecord& entry : changeSets) {
      (void)database.AddAssociation(changeSet, entry.id);
    }
  }
  if (!categories.empty()) {
    (void)database.MoveCategory(categories.front().id, category);
  }
  if (!changeSets.empty()) {
    (void)database.MoveChangeSet(changeSets.back().id, category);
    database.RemoveAllAssociations(changeSets.front().id);
    (void)database.DeleteChangeSet(changeSets.front().id);
  }
  for (const CCoreDBIndexRecord& entry : RecordsOf(store->GetActivityEntityIndex())) {
    store->RemoveActivitiesOfEntity(entry.parentId);
    break;
  }
  store->RemoveMergeActivities(kNoneId);
  if (!categories.empty()) {
    (void)database.DeleteCategory(categories.back().id);
  }
  (void)database.CompactDatabase();
  ReopenStorageFuzzDatabase(database, s_folder);
  database.CloseDatabase();
  return 0;
}
