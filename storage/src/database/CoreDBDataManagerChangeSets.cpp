// The facade's forwarding of the change-set store's operations, of the
// user-id walks over all records, and of the file manager's record reads
// and parent lookups that the data server asks for directly.
#include "storage/CoreDBDataManager.h"

#include <cstdint>
#include <map>
#include <set>

#include "foundation/CoreTime.h"

namespace {

// The store of an open database only: a closed one keeps its store object
// with nothing behind it, and some queries (CategoryHasNoChangeSets) would
// still answer as if the database were there.
CCoreDBChangeSetDataManager* OpenChangeSetStore(CCoreDBDataManager& database) {
  // IsOpen is asked first, so the store is not fetched from a closed database. The result can
  // still be null when the database is open, because the file manager may hold no store. Callers
  // therefore test the one pointer and treat both cases alike.
  return database.IsOpen() ? database.GetFileManager().GetChangeSetStore() : nullptr;
}

}  // namespace

// --- records and parents ---------------------------------------------------------------------

bool CCoreDBDataManager::WriteProjectRecord(int64_t projectId, const CCoreDBProjectRecord& record) {
  // Neither this method nor the reads and lookups that follow in this section test IsOpen. On a
  // closed database the answer is whatever the file manager gives.
  return m_fileManager.WriteProjectRecord(projectId, record);
}

int64_t CCoreDBDataManager::GetProjectParentId(int64_t projectId) const {
  return m_fileManager.GetProjectParentId(projectId);
}

int64_t CCoreDBDataManager::FindCorrespondingProject(int64_t copyParentId, int64_t sourceProjectId) {
  return m_fileManager.FindCorrespondingProject(copyParentId, sourceProjectId);
}

bool CCoreDBDataManager::ReadBranchRecord(int64_t branchId, CCoreDBBranchRecord* record) {
  return m_fileManager.ReadBranchRecord(branchId, record);
}

bool CCoreDBDataManager::GetFile(int64_t fileId, CCoreDBFileRecord* record) {
  return m_fileManager.GetFile(fileId, record);
}

int64_t CCoreDBDataManager::GetFileParentId(int64_t fileId) const { return m_fileManager.GetFileParentId(fileId); }

// The buffer and the length pointer go down untouched and are not checked here, so the caller must
// agree their size and meaning with the file manager's method.
bool CCoreDBDataManager::ReadVersionContents(int32_t fileNumber, int32_t contentEntryIndex, void* buffer,
                                             int32_t* length) {
  return m_fileManager.ReadVersionContents(fileNumber, contentEntryIndex, buffer, length);
}

bool CCoreDBDataManager::ReadMoveRecord(int64_t moveId, CCoreDBMoveRecord* record) {
  return m_fileManager.ReadMoveRecord(moveId, record);
}

int64_t CCoreDBDataManager::GetMergeParentId(int64_t mergeId) const {
  return m_fileManager.GetMergeParentId(mergeId);
}

// --- the change-set store ----------------------------------------------------------------------

int32_t CCoreDBDataManager::CountSubcategories(int64_t parentId) {
  // Zero means either that the store counted none or that there was no store to ask. The caller
  // cannot tell the two apart from the number.
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store == nullptr ? 0 : store->CountSubcategories(parentId);
}

// Without a store this returns 0 while CategoryHasNoChangeSets returns false, so the two disagree
// on a closed database. Do not replace one with a test on the other.
int32_t CCoreDBDataManager::CountChangeSets(int64_t categoryId) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store == nullptr ? 0 : store->CountChangeSets(categoryId);
}

int32_t CCoreDBDataManager::CountChildActivities(int64_t parentId) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store == nullptr ? 0 : store->CountChildActivities(parentId);
}

bool CCoreDBDataManager::ReadCategory(CCoreDBChangeSetCategoryRecord* record, int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  // The record is reset to its default state before failing, so one that is reused in a loop does
  // not keep the fields of the category read before it. The pointer is written through unchecked
  // and must not be null.
  if (store == nullptr) {
    *record = CCoreDBChangeSetCategoryRecord();
    return false;
  }
  return store->ReadCategory(record, id);
}

// False covers both a name that was not found and a missing store, so on a closed database it does
// not prove that the name is free.
bool CCoreDBDataManager::CategoryNameExists(const CCoreString& name, int64_t parentId) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->CategoryNameExists(name, parentId);
}

// The id is set to kNoneId before the store is looked up, so the early return already leaves a
// defined value. categoryId must not be null.
bool CCoreDBDataManager::AddCategory(int64_t parentId, int32_t value, const CCoreString& name,
                                     const CCoreString& description, int64_t userId, int64_t* categoryId) {
  *categoryId = kNoneId;
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  if (store == nullptr) {
    return false;
  }
  // The fields that the caller supplies are gathered in a local record, while the two texts travel
  // beside it as separate arguments.
  CCoreDBChangeSetCategoryRecord record;
  // The creation time is the current UTC time at the moment of the call. AddChangeSet differs:
  // there the caller hands the time in.
  record.creationTime = GetCurrentUtcFileTime();
  record.userId = userId;
  record.value = value;
  record.parentId = parentId;
  // The record goes in by address because the new id is read back from record.id afterwards. That
  // id is passed on when the store reports success; after a failure the caller gets kNoneId, even
  // if the record holds something else by then.
  const bool added = store->AddCategory(&record, name, description);
  *categoryId = added ? record.id : kNoneId;
  return added;
}

// As in the other yes-or-no forwards here, the && stops at a null store, so the pointer is never
// followed and the caller sees an ordinary failure.
bool CCoreDBDataManager::UpdateCategory(int64_t id, const CCoreString& name, const CCoreString& description) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->UpdateCategory(id, name, description);
}

bool CCoreDBDataManager::DeleteCategory(int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->DeleteCategory(id);
}

// False means "not known to be empty": it is also the answer when there is no store. True
// therefore always comes from the store of an open database.
bool CCoreDBDataManager::CategoryHasNoChangeSets(int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->CategoryHasNoChangeSets(id);
}

bool CCoreDBDataManager::MoveCategory(int64_t id, int64_t newParent) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->MoveCategory(id, newParent);
}

// An empty string is returned when there is no store, so an empty result is not by itself a sign
// that the category has an empty name.
CCoreString CCoreDBDataManager::GetCategoryName(int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store == nullptr ? CCoreString() : store->GetCategoryName(id);
}

// The category comes first and the excluded id second. Both are int64_t, so swapping them would
// compile without a word.
bool CCoreDBDataManager::ChangeSetNameExists(int64_t categoryId, int64_t excludedId, const CCoreString& name) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->ChangeSetNameExists(categoryId, excludedId, name);
}

bool CCoreDBDataManager::AddChangeSet(int64_t categoryId, const CCoreString& name, const CCoreString& description,
                                      QVFileTime creationTime, int64_t userId, int64_t* id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  // The id is cleared here just for the case without a store. When there is one, setting *id is
  // left to the store's AddChangeSet, on success and on failure, and this method does not touch
  // it.
  if (store == nullptr) {
    *id = kNoneId;
    return false;
  }
  return store->AddChangeSet(categoryId, name, description, creationTime, userId, id);
}

// Without a store the list is left as it came in and is not emptied. A caller that reuses a list
// must go by the return value and not by the list's contents.
bool CCoreDBDataManager::ListChangeSetIds(int64_t categoryId, CCoreList& list) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->ListChangeSetIds(categoryId, list);
}

bool CCoreDBDataManager::ReadChangeSet(CCoreDBChangeSetRecord* record, int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  // Same rule as in ReadCategory: a false return for want of a store leaves a default record, not
  // the one from an earlier read.
  if (store == nullptr) {
    *record = CCoreDBChangeSetRecord();
    return false;
  }
  return store->ReadChangeSet(record, id);
}

bool CCoreDBDataManager::UpdateChangeSet(int64_t id, const CCoreString& name, const CCoreString& description) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->UpdateChangeSet(id, name, description);
}

bool CCoreDBDataManager::DeleteChangeSet(int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->DeleteChangeSet(id);
}

// The item that moves comes first and its destination second, as in MoveCategory and MoveActivity.
// Both are plain int64_t ids, so the compiler does not guard the order.
bool CCoreDBDataManager::MoveChangeSet(int64_t id, int64_t newCategory) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->MoveChangeSet(id, newCategory);
}

CCoreString CCoreDBDataManager::GetChangeSetName(int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store == nullptr ? CCoreString() : store->GetChangeSetName(id);
}

// The list stays unchanged when there is no store, as in ListChangeSetIds, so the result must be
// tested before the ids are used.
bool CCoreDBDataManager::ListActivityIds(int64_t parentId, CCoreList& list) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->ListActivityIds(parentId, list);
}

bool CCoreDBDataManager::ReadActivity(CCoreDBChangeSetActivityRecord* record, int64_t id) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  // The default record is written before the false return for the same reason as in the other two
  // record reads.
  if (store == nullptr) {
    *record = CCoreDBChangeSetActivityRecord();
    return false;
  }
  return store->ReadActivity(record, id);
}

bool CCoreDBDataManager::MoveActivity(int64_t id, int64_t newParent) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->MoveActivity(id, newParent);
}

// The two ids are passed in the order given. This layer neither sorts them nor adds the reversed
// pair, so how a pair and its reverse relate is settled in the store.
bool CCoreDBDataManager::AddAssociation(int64_t a, int64_t b) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->AddAssociation(a, b);
}

bool CCoreDBDataManager::RemoveAssociation(int64_t a, int64_t b) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->RemoveAssociation(a, b);
}

bool CCoreDBDataManager::RemoveAllAssociations(int64_t a) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->RemoveAllAssociations(a);
}

// False with an untouched list is the answer without a store, which differs from a true return
// with no ids added.
bool CCoreDBDataManager::ListAssociatedIds(int64_t a, CCoreList& list) {
  CCoreDBChangeSetDataManager* store = OpenChangeSetStore(*this);
  return store != nullptr && store->ListAssociatedIds(a, list);
}

// --- user ids -----------------------------------------------------------------------------------

bool CCoreDBDataManager::CollectUserIds(std::set<int64_t>& ids) { return m_fileManager.CollectUserIds(ids); }

// The user-id walks go to the file manager and not through OpenChangeSetStore, since they cover
// more than the change-set records. No IsOpen test is made here.
bool CCoreDBDataManager::RemapUserIds(const std::map<int64_t, int64_t>& map) {
  return m_fileManager.RemapUserIds(map);
}
