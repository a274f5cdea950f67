/*
 * Stores change sets, the category tree that holds them, their nested activities and the
 * associations between them. Records go into one data file and texts into a separate text store,
 * while index files map an id to its parent and its record's offset. The activity-entity index
 * instead files each activity's id under its entity. Adding takes an id, writes texts and record,
 * and makes the index entry last, so an entry appears only once its record exists. Deleting marks
 * index entries, and compaction copies what is still live.
 */
#include "storage/CoreDBChangeSetDataManager.h"

#include <utility>

#include "filemanager/Int64ListValues.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "storage/CoreDBStoreCompaction.h"
#include "storage/CoreDBTextDataManager.h"

namespace {

using CategoryRecord = CCoreDBChangeSetCategoryRecord;
using ChangeSetRecord = CCoreDBChangeSetRecord;
using ActivityRecord = CCoreDBChangeSetActivityRecord;
using AssociationRecord = CCoreDBChangeSetAssociationRecord;

// Reads the record at a known offset without asking whose it is. A negative offset is refused
// before the file is touched, and *record is reset first so that a short read leaves defaults.
template <typename Record>
bool ReadRecordAt(CCoreDBMultipleEntityFileManager& store, Record* record, int64_t offset) {
  *record = Record();
  typename Record::Image bytes{};
  return offset >= 0 && store.ReadBytesAt(bytes, offset) && Record::Decode(bytes, record);
}

// A record found by id must carry that id: an index entry that points at
// another entity's record would otherwise hand out the wrong record.
template <typename Record>
bool ReadRecordById(CCoreDBMultipleEntityFileManager& store, const CCoreDBIndexFileManager* index, Record* record,
                    int64_t id) {
  *record = Record();
  // An entry marked deleted is still found here, so a successful read does not show that the
  // entity is live; callers that care ask IsLive as well.
  const CCoreDBIndexRecord* entry = index == nullptr || id == kNoneId ? nullptr : index->FindRecord(id);
  if (entry == nullptr || !ReadRecordAt(store, record, entry->dataReference)) {
    return false;
  }
  if (record->id != id) {
    *record = Record();
    return false;
  }
  return true;
}

// Holds copies of the values, not pointers into the index, so it stays usable while entries are
// rewritten or marked deleted.
struct LiveEntry {
  int64_t id;
  int64_t dataReference;
};

// The records of index whose flag is 0, copied out before the caller
// changes anything.
std::vector<LiveEntry> LiveEntries(CCoreDBIndexFileManager* index) {
  std::vector<LiveEntry> entries;
  CCoreList list;
  // A missing index and a failed enumeration both give an empty result, so the loops over it
  // simply do nothing.
  if (index == nullptr || !index->EnumerateLiveRecords(list)) {
    return entries;
  }
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    const auto* record = static_cast<const CCoreDBIndexRecord*>(payload);
    entries.push_back({record->id, record->dataReference});
  }
  list.IterEnd();
  return entries;
}

bool SameNameNoCase(CCoreString candidate, const CCoreString& name) {
  CCoreString wanted(name);
  return candidate.CompareNoCase(wanted) == 0;
}

}  // namespace

CCoreDBChangeSetDataManager::CCoreDBChangeSetDataManager() { SetDataFileName(CCoreString(kDataFileName)); }

CCoreDBChangeSetDataManager::~CCoreDBChangeSetDataManager() = default;

// --- store management ------------------------------------------------------------------------

std::array<CCoreDBIndexFileManager*, 5> CCoreDBChangeSetDataManager::GetStores() const {
  // Pointers are null before MakeStores and after DeleteStores, which is why most loops over this
  // array test each one. CreateStores and OpenStores need no test because they have just filled
  // all five.
  return {m_categories.get(), m_changeSets.get(), m_activities.get(), m_activityEntities.get(),
          m_associations.get()};
}

// Assigning a new object destroys the one held before, so pointers obtained from GetStores earlier
// are no longer valid.
void CCoreDBChangeSetDataManager::MakeStores() {
  m_categories = std::make_unique<CCoreDBChangeSetCategoryIndexFileManager>();
  m_changeSets = std::make_unique<CCoreDBChangeSetIndexFileManager>();
  m_activities = std::make_unique<CCoreDBChangeSetActivityIndexFileManager>();
  m_activityEntities = std::make_unique<CCoreDBChangeSetActivityEntityIndexFileManager>();
  m_associations = std::make_unique<CCoreDBChangeSetAssociationIndexFileManager>();
}

bool CCoreDBChangeSetDataManager::CreateStores() {
  MakeStores();
  // Owners are set before Create runs, so each store already has its owner while its file is being
  // made.
  SetOwnerOfStores();
  bool created = true;
  for (CCoreDBIndexFileManager* store : GetStores()) {
    // The call stands left of the && so that the remaining stores are still created after one has
    // failed.
    created = store->Create() && created;
  }
  return created;
}

bool CCoreDBChangeSetDataManager::OpenStores() {
  MakeStores();
  bool opened = true;
  for (CCoreDBIndexFileManager* store : GetStores()) {
    opened = OpenOrCreate(store) && opened;
  }
  return opened;
}

// Closes the files but keeps the index objects; DeleteStores is what releases them.
bool CCoreDBChangeSetDataManager::CloseStores() {
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store != nullptr) {
      store->Close();
    }
  }
  return true;
}

// Releases the index objects, after which HasAllStores answers false and lookups by id find
// nothing until the stores are made again.
bool CCoreDBChangeSetDataManager::DeleteStores() {
  m_categories.reset();
  m_changeSets.reset();
  m_activities.reset();
  m_activityEntities.reset();
  m_associations.reset();
  return true;
}

void CCoreDBChangeSetDataManager::SetOwnerOfStores() {
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store != nullptr) {
      store->SetOwner(GetOwner());
    }
  }
}

bool CCoreDBChangeSetDataManager::HasAllStores() {
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store == nullptr) {
      return false;
    }
  }
  return true;
}

bool CCoreDBChangeSetDataManager::HasDeletedRecords() {
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store != nullptr && store->HasDeletedRecords()) {
      return true;
    }
  }
  return false;
}

bool CCoreDBChangeSetDataManager::SaveHeader() {
  // A missing store makes the result false from the start, yet the headers of the stores that do
  // exist are still saved.
  bool saved = HasAllStores();
  if (IsDataFileOpen()) {
    saved = SaveHeaderCounters() && saved;
  }
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store != nullptr) {
      saved = store->SaveHeader() && saved;
    }
  }
  return saved;
}

bool CCoreDBChangeSetDataManager::FlushToDisk(bool everyFile) {
  // This file's copy of the database header falls behind whenever an id is
  // taken elsewhere; that alone is no reason to flush a store nothing was
  // written to (the repository's header is the one read back).
  if (!FlushDataFileToDisk(everyFile, false)) {
    return false;
  }
  // The indexes follow the data file, so in this pass they are flushed only once the records they
  // point at have been. The first failure ends the pass.
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store != nullptr && !store->FlushToDisk(everyFile)) {
      return false;
    }
  }
  return true;
}

bool CCoreDBChangeSetDataManager::CopyLiveData(CCoreDBStoreCompaction* target) {
  if (target == nullptr || !HasAllStores()) {
    return false;
  }
  // One buffer serves the four calls below, so it must have room for the largest record size
  // passed with it.
  std::array<uint8_t, ActivityRecord::kSize> buffer{};
  if (!CopyLiveRecords(target, m_categories.get(), buffer, CategoryRecord::kSize, CategoryRecord::kKind) ||
      !CopyLiveRecords(target, m_changeSets.get(), buffer, ChangeSetRecord::kSize, ChangeSetRecord::kKind) ||
      !CopyLiveRecords(target, m_activities.get(), buffer, ActivityRecord::kSize, ActivityRecord::kKind) ||
      !CopyLiveRecords(target, m_associations.get(), buffer, AssociationRecord::kSize, AssociationRecord::kKind)) {
    return false;
  }
  // The activity-entity index has no data of its own; it keeps the entries
  // of the activities that stay.
  const CCoreString entityPath = m_activityEntities->GetFilePath();
  if (!target->AddIndex(entityPath)) {
    return false;
  }
  std::vector<CCoreDBIndexRecord> kept;
  CCoreList list;
  m_activityEntities->EnumerateRecords(list, false);
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    const auto* record = static_cast<const CCoreDBIndexRecord*>(payload);
    // An activity and its entry in this index share one id, so the entry is kept only if it is
    // live itself and the activity is live too.
    if (record->deletedFlag != kIndexRecordDeleted && IsLive(m_activities.get(), record->id)) {
      kept.push_back(*record);
    }
  }
  list.IterEnd();
  for (const CCoreDBIndexRecord& record : kept) {
    // The reference is 0 because these entries point at no record; AddActivityRecord stores the
    // same value.
    if (!target->KeepRecord(entityPath, record, 0)) {
      return false;
    }
  }
  return true;
}

int64_t CCoreDBChangeSetDataManager::GetHighestIdOfStores() {
  // Starting from kNoneId makes that the answer when no store exists or none reports a higher id.
  int64_t highest = kNoneId;
  for (CCoreDBIndexFileManager* store : GetStores()) {
    if (store != nullptr && store->GetHighestId() > highest) {
      highest = store->GetHighestId();
    }
  }
  return highest;
}

bool CCoreDBChangeSetDataManager::CopyAllRecordsOfKind(CCoreDBStoreCompaction* target, std::span<uint8_t> buffer,
                                                       int32_t recordSize, int32_t kind) {
  CCoreDBIndexFileManager* index = nullptr;
  // The record kind selects the index. The activity-entity index cannot be chosen, as it has no
  // records in the data file, and an unknown kind is refused.
  switch (kind) {
    case CategoryRecord::kKind:
      index = m_categories.get();
      break;
    case ChangeSetRecord::kKind:
      index = m_changeSets.get();
      break;
    case ActivityRecord::kKind:
      index = m_activities.get();
      break;
    case AssociationRecord::kKind:
      index = m_associations.get();
      break;
    default:
      return false;
  }
  return index != nullptr && CopyAllRecords(target, index, buffer, recordSize, kind);
}

// --- texts and record primitives -------------------------------------------------------------

bool CCoreDBChangeSetDataManager::PrepareText(const CCoreString& text, int64_t oldId, TextChange* change) {
  *change = TextChange{oldId, kNoneId, kNoneId};
  // Without an owner or a text store no text can be changed, so the old id is kept and the call
  // counts as a success.
  if (GetOwner() == nullptr || m_texts == nullptr) {
    return true;
  }
  if (oldId != kNoneId) {
    CCoreString oldText;
    // An unchanged text keeps its id, and nothing is stored or deleted for it. If the old text
    // cannot be read, the new one is treated as different.
    if (m_texts->ReadText(oldId, &oldText) && oldText.GetLengthInBytes() == text.GetLengthInBytes() &&
        oldText == text) {
      return true;
    }
  }
  change->id = kNoneId;
  // The old text is only noted here; FinishTexts deletes it once the record has been written. An
  // empty new text is not stored at all and is represented by kNoneId.
  change->replacedId = oldId;
  if (text.GetLength() == 0) {
    return true;
  }
  int64_t newId = kNoneId;
  if (!m_texts->StoreText(text, &newId)) {
    *change = TextChange{oldId, kNoneId, kNoneId};
    return false;
  }
  change->id = newId;
  // Remembered separately from id so that a failed record write can remove exactly the text that
  // this call added.
  change->storedId = newId;
  return true;
}

// The replaced texts go only once the record that named them is rewritten,
// so a failed write leaves the record with texts that still exist.
void CCoreDBChangeSetDataManager::FinishTexts(std::span<const TextChange> changes, bool written) {
  for (const TextChange& change : changes) {
    // Say text 7 is replaced by text 12: after a successful write 7 is deleted, after a failed one
    // 12 is, and the record still names a text that exists.
    DeleteTextId(written ? change.replacedId : change.storedId);
  }
}

void CCoreDBChangeSetDataManager::DeleteTextId(int64_t id) {
  // kNoneId is accepted and ignored, so callers can pass a record's text ids without checking
  // which are set.
  if (id != kNoneId && m_texts != nullptr) {
    m_texts->DeleteText(id);
  }
}

bool CCoreDBChangeSetDataManager::WriteRecordBytes(std::span<const uint8_t> bytes, int64_t* position) {
  // Position works both ways: kAppendAtEnd asks for a new record and is replaced by the place it
  // was given, which the caller then puts into the index. Another value names an existing record
  // to overwrite.
  if (*position == kAppendAtEnd) {
    return AppendRecord(bytes, position);
  }
  // A damaged data reference must not let a rewrite land in the header.
  return *position >= static_cast<int64_t>(kCoreDBRepositoryOldHeaderSize) && WriteBytesAt(bytes, *position);
}

int64_t CCoreDBChangeSetDataManager::FindDataReference(CCoreDBIndexFileManager* index, int64_t id) const {
  const CCoreDBIndexRecord* entry = index == nullptr || id == kNoneId ? nullptr : index->FindRecord(id);
  // A missing entry gives -1, which the rewriting methods refuse before they prepare any text.
  return entry == nullptr ? -1 : entry->dataReference;
}

// Finding an entry is not enough, because deletion leaves it in the index with its flag set.
bool CCoreDBChangeSetDataManager::IsLive(const CCoreDBIndexFileManager* index, int64_t id) {
  const CCoreDBIndexRecord* entry = index == nullptr || id == kNoneId ? nullptr : index->FindRecord(id);
  return entry != nullptr && entry->deletedFlag != kIndexRecordDeleted;
}

int32_t CCoreDBChangeSetDataManager::CountLiveChildren(const CCoreDBIndexFileManager* index, int64_t parentId) {
  CCoreList list;
  // A missing index or a failed lookup also counts as 0, so the caller cannot tell either from a
  // parent without children.
  return index != nullptr && index->GetLiveChildren(parentId, list) ? list.GetCount() : 0;
}

// Returns ids copied out of the index, which lets callers delete or move the children while
// looping over the result.
std::vector<int64_t> CCoreDBChangeSetDataManager::LiveChildIds(const CCoreDBIndexFileManager* index,
                                                               int64_t parentId) {
  std::vector<int64_t> ids;
  CCoreList list;
  if (index == nullptr || !index->GetLiveChildren(parentId, list)) {
    return ids;
  }
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    ids.push_back(static_cast<const CCoreDBIndexRecord*>(payload)->id);
  }
  list.IterEnd();
  return ids;
}

// Shared path for adding a category or a change set. It works on a copy, so on failure the
// caller's record loses only its id, which is set to kNoneId. The write method stores the texts
// and appends the record, and the index entry comes last with the position that the append
// returned.
template <typename Record>
bool CCoreDBChangeSetDataManager::AddNamedRecord(
    CCoreDBIndexFileManager* index, int64_t parentId, Record* record, const CCoreString& name,
    const CCoreString& description,
    bool (CCoreDBChangeSetDataManager::*write)(Record*, const CCoreString&, const CCoreString&, int64_t*)) {
  Record added = *record;
  record->id = kNoneId;
  if (index == nullptr || !IsDataFileOpen()) {
    return false;
  }
  // Text ids in the passed record may belong to another record. Cleared, they cannot be taken for
  // replaced texts and deleted when the new record is written.
  added.nameTextId = kNoneId;
  added.descriptionTextId = kNoneId;
  added.id = TakeNextEntityId();
  int64_t position = kAppendAtEnd;
  if (added.id == kNoneId || !(this->*write)(&added, name, description, &position)) {
    return false;
  }
  // If the entry cannot be added, the appended bytes remain without an entry pointing at them, and
  // the texts just stored are removed again.
  if (!index->AddRecord(added.id, parentId, position)) {
    DeleteTextId(added.nameTextId);
    DeleteTextId(added.descriptionTextId);
    return false;
  }
  *record = added;
  return true;
}

// Prepares both texts, writes the record with their ids, then lets FinishTexts drop whichever set
// is no longer needed. The caller's record takes the new text ids only after the write succeeded.
template <typename Record>
bool CCoreDBChangeSetDataManager::WriteNamedRecord(Record* record, const CCoreString& name,
                                                   const CCoreString& description, int64_t* position) {
  std::array<TextChange, 2> changes;
  if (!PrepareText(name, record->nameTextId, &changes[0])) {
    return false;
  }
  if (!PrepareText(description, record->descriptionTextId, &changes[1])) {
    // At this point only the name has been prepared; its newly stored text, if there is one, is
    // removed, and the old name stays in use.
    FinishTexts(std::span(changes).first(1), false);
    return false;
  }
  Record updated = *record;
  updated.nameTextId = changes[0].id;
  updated.descriptionTextId = changes[1].id;
  const bool written = WriteRecordBytes(updated.Encode(), position);
  FinishTexts(changes, written);
  if (written) {
    *record = updated;
  }
  return written;
}

// --- categories -----------------------------------------------------------------------------

bool CCoreDBChangeSetDataManager::AddCategory(CategoryRecord* record, const CCoreString& name,
                                              const CCoreString& description) {
  return AddNamedRecord(m_categories.get(), record->parentId, record, name, description,
                        &CCoreDBChangeSetDataManager::WriteCategoryWithTexts);
}

bool CCoreDBChangeSetDataManager::WriteCategoryWithTexts(CategoryRecord* record, const CCoreString& name,
                                                         const CCoreString& description, int64_t* position) {
  return WriteNamedRecord(record, name, description, position);
}

bool CCoreDBChangeSetDataManager::RewriteCategory(CategoryRecord* record, const CCoreString& name,
                                                  const CCoreString& description) {
  // The rewrite goes to the record's present offset, so the index needs no change.
  int64_t position = FindDataReference(m_categories.get(), record->id);
  return position >= 0 && WriteCategoryWithTexts(record, name, description, &position);
}

bool CCoreDBChangeSetDataManager::UpdateCategory(int64_t id, const CCoreString& name,
                                                 const CCoreString& description) {
  CategoryRecord record;
  // The record is read first because its current text ids tell PrepareText which texts to compare
  // with and replace.
  return ReadCategory(&record, id) && RewriteCategory(&record, name, description);
}

bool CCoreDBChangeSetDataManager::DeleteCategory(int64_t id) {
  CategoryRecord root;
  // The liveness test is needed besides the read, since the record of a deleted category can still
  // be read.
  if (id == kNoneId || m_categories == nullptr || m_changeSets == nullptr || !IsLive(m_categories.get(), id) ||
      !ReadCategory(&root, id)) {
    return false;
  }
  // Depth first without recursion: a category's change sets go when it is
  // entered, its own records once its subcategories are done. Each id is
  // entered once, so a parent loop on disk cannot keep the walk going.
  struct Frame {
    CategoryRecord record;
    std::vector<int64_t> subcategories;
    size_t next = 0;
  };
  std::set<int64_t> visited{id};
  std::vector<Frame> stack;
  const auto enter = [&](const CategoryRecord& record) {
    for (int64_t changeSet : LiveChildIds(m_changeSets.get(), record.id)) {
      DeleteChangeSet(changeSet);
    }
    stack.push_back({record, LiveChildIds(m_categories.get(), record.id), 0});
  };
  enter(root);
  bool deleted = false;
  while (!stack.empty()) {
    // This reference holds only until enter pushes another frame, since the vector may then move
    // its elements. The branch below therefore finishes with top before it calls enter.
    Frame& top = stack.back();
    if (top.next < top.subcategories.size()) {
      const int64_t child = top.subcategories[top.next++];
      CategoryRecord record;
      // A subcategory whose record cannot be read is passed over, together with what lies below
      // it.
      if (visited.insert(child).second && ReadCategory(&record, child)) {
        enter(record);
      }
      continue;
    }
    // Copied out because pop_back destroys the frame that holds it.
    const CategoryRecord record = top.record;
    stack.pop_back();
    DeleteTextId(record.nameTextId);
    DeleteTextId(record.descriptionTextId);
    // Overwritten for each category, but the root is popped last, so its result is the one
    // returned. For category 1 with subcategories 2 and 3 the order is 2, 3, 1.
    deleted = m_categories->MarkDeleted(record.id);
  }
  return deleted;
}

bool CCoreDBChangeSetDataManager::MoveCategory(int64_t id, int64_t newParent) {
  if (id == kNoneId || newParent == id || m_categories == nullptr || !IsLive(m_categories.get(), id)) {
    return false;
  }
  const int64_t oldParent = m_categories->GetParentId(id);
  if (newParent == oldParent) {
    return false;
  }
  // Below one of its own descendants the category would hang in a loop cut
  // off from the root, and every walk down the tree would go round in it.
  if (newParent != kNoneId &&
      (!IsLive(m_categories.get(), newParent) || m_categories->IsSameOrAncestor(id, newParent))) {
    return false;
  }
  CategoryRecord record;
  // The parent is kept twice, in the index and in the category's record. The index is moved first
  // and moved back if the record cannot be written, so that the two agree.
  if (!ReadCategory(&record, id) || !m_categories->MoveRecord(id, oldParent, newParent)) {
    return false;
  }
  record.parentId = newParent;
  int64_t position = FindDataReference(m_categories.get(), id);
  if (!WriteRecordBytes(record.Encode(), &position)) {
    m_categories->MoveRecord(id, newParent, oldParent);
    return false;
  }
  return true;
}

bool CCoreDBChangeSetDataManager::CategoryNameExists(const CCoreString& name, int64_t parentId) {
  // Looks at direct live children only, so the same name may occur elsewhere in the tree.
  for (int64_t child : LiveChildIds(m_categories.get(), parentId)) {
    CategoryRecord record;
    if (ReadCategory(&record, child) && SameNameNoCase(GetText(record.nameTextId), name)) {
      return true;
    }
  }
  return false;
}

bool CCoreDBChangeSetDataManager::CategoryHasNoChangeSets(int64_t id) {
  // No category is asked about here, so the answer is true without a lookup; a missing index gives
  // false for a real id.
  if (id == kNoneId) {
    return true;
  }
  return m_changeSets != nullptr && CountLiveChildren(m_changeSets.get(), id) == 0;
}

bool CCoreDBChangeSetDataManager::ListChangeSetIds(int64_t categoryId, CCoreList& list) {
  // The list is switched to holding ids before the index fills it.
  list.UseInt64Values();
  return m_changeSets != nullptr && m_changeSets->CollectLiveChildIds(categoryId, list);
}

CCoreString CCoreDBChangeSetDataManager::GetCategoryName(int64_t id) {
  CategoryRecord record;
  return ReadCategory(&record, id) ? GetText(record.nameTextId) : CCoreString();
}

int64_t CCoreDBChangeSetDataManager::GetCategoryParent(int64_t id) {
  return m_categories == nullptr || id == kNoneId ? kNoneId : m_categories->GetParentId(id);
}

// Top-level categories are the ones filed under kNoneId as their parent.
int32_t CCoreDBChangeSetDataManager::CountRootCategories() { return CountLiveChildren(m_categories.get(), kNoneId); }

int32_t CCoreDBChangeSetDataManager::CountSubcategories(int64_t parentId) {
  return CountLiveChildren(m_categories.get(), parentId);
}

// Unlike ReadCategory this does not compare ids, so it suits callers that took the offset from a
// live index entry.
bool CCoreDBChangeSetDataManager::ReadCategoryAt(CategoryRecord* record, int64_t offset) {
  return ReadRecordAt(*this, record, offset);
}

bool CCoreDBChangeSetDataManager::ReadCategory(CategoryRecord* record, int64_t id) {
  return ReadRecordById(*this, m_categories.get(), record, id);
}

// --- change sets --------------------------------------------------------------------------------

bool CCoreDBChangeSetDataManager::AddChangeSet(int64_t categoryId, const CCoreString& name,
                                               const CCoreString& description, QVFileTime creationTime,
                                               int64_t userId, int64_t* id) {
  *id = kNoneId;
  ChangeSetRecord record;
  record.creationTime = creationTime;
  record.userId = userId;
  if (!AddChangeSetRecord(categoryId, &record, name, description)) {
    return false;
  }
  *id = record.id;
  return true;
}

bool CCoreDBChangeSetDataManager::AddChangeSetRecord(int64_t categoryId, ChangeSetRecord* record,
                                                     const CCoreString& name, const CCoreString& description) {
  return AddNamedRecord(m_changeSets.get(), categoryId, record, name, description,
                        &CCoreDBChangeSetDataManager::WriteChangeSetWithTexts);
}

bool CCoreDBChangeSetDataManager::WriteChangeSetWithTexts(ChangeSetRecord* record, const CCoreString& name,
                                                          const CCoreString& description, int64_t* position) {
  return WriteNamedRecord(record, name, description, position);
}

bool CCoreDBChangeSetDataManager::RewriteChangeSet(ChangeSetRecord* record, const CCoreString& name,
                                                   const CCoreString& description) {
  // Found by id at each rewrite, so the caller need not keep an offset that compaction could
  // change.
  int64_t position = FindDataReference(m_changeSets.get(), record->id);
  return position >= 0 && WriteChangeSetWithTexts(record, name, description, &position);
}

bool CCoreDBChangeSetDataManager::UpdateChangeSet(int64_t id, const CCoreString& name,
                                                  const CCoreString& description) {
  ChangeSetRecord record;
  return ReadChangeSet(&record, id) && RewriteChangeSet(&record, name, description);
}

bool CCoreDBChangeSetDataManager::DeleteChangeSet(int64_t id) {
  ChangeSetRecord record;
  // A deleted change set's record still reads; deleting it again would
  // report a deletion that did not happen.
  if (m_changeSets == nullptr || m_activities == nullptr || !IsLive(m_changeSets.get(), id) ||
      !ReadChangeSet(&record, id)) {
    return false;
  }
  // The result is ignored because it is also false for a change set that has no associations.
  RemoveAllAssociations(id);
  // Whole activities: left behind, their activity-entity records and texts
  // would keep them in reach of the removals by entity and by merge.
  for (int64_t activity : LiveChildIds(m_activities.get(), id)) {
    DeleteActivity(id, activity);
  }
  DeleteTextId(record.nameTextId);
  DeleteTextId(record.descriptionTextId);
  // Marked last, and only this step decides the result.
  return m_changeSets->MarkDeleted(id);
}

bool CCoreDBChangeSetDataManager::MoveChangeSet(int64_t id, int64_t newCategory) {
  if (m_changeSets == nullptr || newCategory == kNoneId || m_changeSets->FindRecord(id) == nullptr) {
    return false;
  }
  const int64_t oldCategory = m_changeSets->GetParentId(id);
  if (newCategory == oldCategory || !IsLive(m_categories.get(), newCategory)) {
    return false;
  }
  // Changing the index is enough: a change set's record holds no category, unlike a category's
  // record, which repeats its parent.
  return m_changeSets->MoveRecord(id, oldCategory, newCategory);
}

bool CCoreDBChangeSetDataManager::ChangeSetNameExists(int64_t categoryId, int64_t excludedId,
                                                      const CCoreString& name) {
  for (int64_t child : LiveChildIds(m_changeSets.get(), categoryId)) {
    ChangeSetRecord record;
    // excludedId lets a change set be renamed without clashing with its own present name, for
    // example when only the case changes.
    if (child != excludedId && ReadChangeSet(&record, child) && SameNameNoCase(GetText(record.nameTextId), name)) {
      return true;
    }
  }
  return false;
}

CCoreString CCoreDBChangeSetDataManager::GetChangeSetName(int64_t id) {
  ChangeSetRecord record;
  return ReadChangeSet(&record, id) ? GetText(record.nameTextId) : CCoreString();
}

int64_t CCoreDBChangeSetDataManager::GetChangeSetCategory(int64_t id) {
  // The category is read from the index, the one place where a change set's parent is kept.
  return m_changeSets == nullptr || id == kNoneId ? kNoneId : m_changeSets->GetParentId(id);
}

int32_t CCoreDBChangeSetDataManager::CountChangeSets(int64_t categoryId) {
  return CountLiveChildren(m_changeSets.get(), categoryId);
}

bool CCoreDBChangeSetDataManager::ReadChangeSetAt(ChangeSetRecord* record, int64_t offset) {
  return ReadRecordAt(*this, record, offset);
}

bool CCoreDBChangeSetDataManager::ReadChangeSet(ChangeSetRecord* record, int64_t id) {
  return ReadRecordById(*this, m_changeSets.get(), record, id);
}

// --- activities -----------------------------------------------------------------------------------

bool CCoreDBChangeSetDataManager::AddActivityRecord(int64_t parentId, ActivityRecord* record,
                                                    const CCoreString& text) {
  ActivityRecord added = *record;
  record->id = kNoneId;
  // The parent may be a change set or another activity. Both are looked up in the same index,
  // which works because change sets and activities draw their ids from the same TakeNextEntityId.
  if (parentId == kNoneId || m_activities == nullptr || m_activityEntities == nullptr || !IsDataFileOpen()) {
    return false;
  }
  added.textId = kNoneId;
  added.id = TakeNextEntityId();
  int64_t position = kAppendAtEnd;
  if (added.id == kNoneId || !WriteActivityWithText(&added, text, &position)) {
    return false;
  }
  if (!m_activities->AddRecord(added.id, parentId, position)) {
    DeleteTextId(added.textId);
    return false;
  }
  // An activity missing from the activity-entity index would escape the
  // removals by entity: it is taken back.
  if (!m_activityEntities->AddRecord(added.id, added.entityId, 0)) {
    m_activities->MarkDeleted(added.id);
    DeleteTextId(added.textId);
    return false;
  }
  *record = added;
  return true;
}

bool CCoreDBChangeSetDataManager::WriteActivityWithText(ActivityRecord* record, const CCoreString& text,
                                                        int64_t* position) {
  // Only the main text is handled here; the other text ids in the record are written back as they
  // are.
  TextChange change;
  if (!PrepareText(text, record->textId, &change)) {
    return false;
  }
  ActivityRecord updated = *record;
  updated.textId = change.id;
  const bool written = WriteRecordBytes(updated.Encode(), position);
  FinishTexts(std::span(&change, 1), written);
  if (written) {
    *record = updated;
  }
  return written;
}

// Rewrites the fields without touching texts, so a changed text id in the record would leave the
// former text in the store.
bool CCoreDBChangeSetDataManager::WriteActivity(const ActivityRecord& record) {
  int64_t position = FindDataReference(m_activities.get(), record.id);
  return position >= 0 && WriteRecordBytes(record.Encode(), &position);
}

bool CCoreDBChangeSetDataManager::UpdateActivityText(ActivityRecord* record, const CCoreString& text) {
  int64_t position = FindDataReference(m_activities.get(), record->id);
  return position >= 0 && WriteActivityWithText(record, text, &position);
}

bool CCoreDBChangeSetDataManager::DeleteActivity(int64_t parentId, int64_t id) {
  const CCoreDBIndexRecord* entry = m_activities == nullptr || id == kNoneId ? nullptr : m_activities->FindRecord(id);
  // The stated parent must match the index, so an activity that has since moved elsewhere is not
  // deleted through its old parent.
  if (entry == nullptr || entry->parentId != parentId) {
    return false;
  }
  return DeleteActivitySubtree(id);
}

bool CCoreDBChangeSetDataManager::DeleteActivitySubtree(int64_t id) {
  if (m_activities == nullptr) {
    return false;
  }
  // As the category walk: texts when an activity is entered, its records
  // once its nested activities are done, each id once.
  struct Frame {
    int64_t id;
    std::vector<int64_t> children;
    size_t next = 0;
  };
  std::set<int64_t> visited{id};
  std::vector<Frame> stack;
  const auto enter = [&](int64_t activityId) {
    ActivityRecord record;
    // An unreadable record only means that its texts cannot be found; the activity is still
    // entered, so its children and index entries are removed.
    if (ReadActivity(&record, activityId)) {
      DeleteTextId(record.textId);
      DeleteTextId(record.partnerPathTextId);
      DeleteTextId(record.firstLabelTextId);
      DeleteTextId(record.secondLabelTextId);
    }
    stack.push_back({activityId, LiveChildIds(m_activities.get(), activityId), 0});
  };
  enter(id);
  bool deleted = false;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      const int64_t child = top.children[top.next++];
      if (visited.insert(child).second) {
        enter(child);
      }
      continue;
    }
    const int64_t activityId = top.id;
    stack.pop_back();
    // Children are marked before their parent, and the root's result, coming last, is the one
    // returned. The second index is touched only if it has an entry for this id, so a missing one
    // is no failure.
    deleted = m_activities->MarkDeleted(activityId);
    if (deleted && m_activityEntities != nullptr && m_activityEntities->FindRecord(activityId) != nullptr) {
      deleted = m_activityEntities->MarkDeleted(activityId);
    }
  }
  return deleted;
}

bool CCoreDBChangeSetDataManager::DeleteActivityTree(int64_t id, int64_t parentId) {
  // Read before the deletion, because nestedFlag decides afterwards whether the surrounding groups
  // need a look.
  ActivityRecord record;
  if (!ReadActivity(&record, id)) {
    return false;
  }
  const bool deleted = DeleteActivitySubtree(id);
  if (record.nestedFlag == 1) {
    DeleteEmptyGroupActivities(parentId);
  }
  return deleted;
}

void CCoreDBChangeSetDataManager::DeleteEmptyGroupActivities(int64_t groupId) {
  std::set<int64_t> visited;
  // Climbs from group to group and stops at the first that is unreadable, not a group or still has
  // live children. If group 20 lies in group 10 and loses its last activity, 20 goes, then 10 too
  // if that left it empty. The visited set ends the climb if the parents form a loop.
  for (int64_t current = groupId; current != kNoneId && visited.insert(current).second;) {
    ActivityRecord group;
    if (!ReadActivity(&group, current) || !IsGroupActivityKind(group.activityKind) ||
        CountLiveChildren(m_activities.get(), current) != 0) {
      return;
    }
    // Taken before the deletion so the climb can go on afterwards.
    const int64_t parent = m_activities->GetParentId(current);
    if (!DeleteActivitySubtree(current) || group.nestedFlag != 1) {
      return;
    }
    current = parent;
  }
}

bool CCoreDBChangeSetDataManager::MoveActivity(int64_t id, int64_t newParent) {
  if (m_activities == nullptr || newParent == kNoneId || m_activities->FindRecord(id) == nullptr) {
    return false;
  }
  const int64_t oldParent = m_activities->GetParentId(id);
  // Moving an activity below itself or a descendant would cut the branch off in a loop, so both
  // are refused along with a move to the present parent.
  if (newParent == oldParent || m_activities->IsSameOrAncestor(id, newParent)) {
    return false;
  }
  return m_activities->MoveRecord(id, oldParent, newParent);
}

bool CCoreDBChangeSetDataManager::ListActivityIds(int64_t parentId, CCoreList& list) {
  list.UseInt64Values();
  return m_activities != nullptr && m_activities->CollectLiveChildIds(parentId, list);
}

int64_t CCoreDBChangeSetDataManager::GetActivityParent(int64_t id) {
  return m_activities == nullptr || id == kNoneId ? kNoneId : m_activities->GetParentId(id);
}

int32_t CCoreDBChangeSetDataManager::CountChildActivities(int64_t parentId) {
  return CountLiveChildren(m_activities.get(), parentId);
}

bool CCoreDBChangeSetDataManager::ReadActivityAt(ActivityRecord* record, int64_t offset) {
  return ReadRecordAt(*this, record, offset);
}

bool CCoreDBChangeSetDataManager::ReadActivity(ActivityRecord* record, int64_t id) {
  return ReadRecordById(*this, m_activities.get(), record, id);
}

bool CCoreDBChangeSetDataManager::RemoveActivitiesOfEntity(int64_t entityId) {
  if (m_activities == nullptr || m_activityEntities == nullptr) {
    return false;
  }
  bool removed = false;
  // In this index the entity is the parent, so its live children are the activities to remove.
  // Each deletion also clears groups left empty.
  for (int64_t activity : LiveChildIds(m_activityEntities.get(), entityId)) {
    // An earlier deletion of this loop may have taken it along.
    if (IsLive(m_activityEntities.get(), activity) &&
        DeleteActivityTree(activity, m_activities->GetParentId(activity))) {
      removed = true;
    }
  }
  return removed;
}

bool CCoreDBChangeSetDataManager::RemoveMergeActivitiesMatching(int64_t projectId, bool sinceTime,
                                                                QVFileTime time) {
  if (m_activities == nullptr || m_activityEntities == nullptr) {
    return false;
  }
  bool removed = false;
  // The index is ordered by entity and not by merge project, so finding the matches means reading
  // each live activity. Entries are checked again because deleting one activity may have removed
  // others from this copied list.
  for (const LiveEntry& entry : LiveEntries(m_activityEntities.get())) {
    ActivityRecord record;
    // The time limit is inclusive: with time 100 a merge started at 99 stays and one started at
    // 100 is removed. Without sinceTime the limit is not looked at.
    if (!IsLive(m_activityEntities.get(), entry.id) || !ReadActivity(&record, entry.id) ||
        record.activityKind != kActivityKindMerge || record.mergeProjectId != projectId ||
        (sinceTime && record.startTime < time)) {
      continue;
    }
    if (DeleteActivityTree(entry.id, m_activities->GetParentId(entry.id))) {
      removed = true;
    }
  }
  return removed;
}

bool CCoreDBChangeSetDataManager::RemoveMergeActivitiesSince(int64_t projectId, QVFileTime time) {
  return RemoveMergeActivitiesMatching(projectId, true, time);
}

bool CCoreDBChangeSetDataManager::RemoveMergeActivities(int64_t projectId) {
  return RemoveMergeActivitiesMatching(projectId, false, 0);
}

bool CCoreDBChangeSetDataManager::FinishActivity(int64_t id) {
  // An activity that still has live children cannot be finished.
  if (m_activities == nullptr || m_activities->FindRecord(id) == nullptr ||
      CountLiveChildren(m_activities.get(), id) != 0) {
    return false;
  }
  // Passes the parent the index itself holds, so DeleteActivity's parent check is met. Surrounding
  // groups are left alone, even if this empties them.
  return DeleteActivity(m_activities->GetParentId(id), id);
}

int64_t CCoreDBChangeSetDataManager::RecordActivity(int32_t nestedFlag, int64_t parentId, int32_t kind,
                                                    int64_t entityId, int64_t secondEntityId,
                                                    const CCoreString& text, int64_t userId) {
  // Read once, so the three times in the record are equal.
  const QVFileTime now = GetCurrentUtcFileTime();
  ActivityRecord record;
  record.creationTime = now;
  record.userId = userId;
  record.nestedFlag = nestedFlag;
  record.activityKind = kind;
  record.entityId = entityId;
  record.secondEntityId = secondEntityId;
  record.secondUserId = userId;
  record.startTime = now;
  record.secondTime = now;
  // The id is handed back only if the activity reached both indexes; otherwise the caller gets
  // kNoneId.
  return AddActivityRecord(parentId, &record, text) ? record.id : kNoneId;
}

// --- associations ------------------------------------------------------------------------------

bool CCoreDBChangeSetDataManager::AddAssociation(int64_t a, int64_t b) {
  if (a == kNoneId || b == kNoneId || a == b) {
    return false;
  }
  // A link is kept as two records so that it can be found from either side: linking 1 and 2 files
  // a record naming 2 under 1 and a record naming 1 under 2.
  AssociationRecord forward;
  forward.associatedId = b;
  if (!AddAssociationRecord(a, &forward)) {
    return false;
  }
  AssociationRecord backward;
  backward.associatedId = a;
  if (!AddAssociationRecord(b, &backward)) {
    // Half an association would show from one side only.
    m_associations->MarkDeleted(forward.id);
    return false;
  }
  return true;
}

bool CCoreDBChangeSetDataManager::AddAssociationRecord(int64_t parentId, AssociationRecord* record) {
  AssociationRecord added = *record;
  record->id = kNoneId;
  if (parentId == kNoneId || m_associations == nullptr || !IsDataFileOpen()) {
    return false;
  }
  added.id = TakeNextEntityId();
  int64_t position = kAppendAtEnd;
  // The conditions run in order, so the index entry is added only after the record was appended
  // and position holds its place.
  if (added.id == kNoneId || !WriteAssociation(added, &position) ||
      !m_associations->AddRecord(added.id, parentId, position)) {
    return false;
  }
  *record = added;
  return true;
}

bool CCoreDBChangeSetDataManager::WriteAssociation(const AssociationRecord& record, int64_t* position) {
  return WriteRecordBytes(record.Encode(), position);
}

int64_t CCoreDBChangeSetDataManager::FindAssociation(int64_t a, int64_t b) {
  int64_t found = kNoneId;
  for (int64_t child : LiveChildIds(m_associations.get(), a)) {
    AssociationRecord record;
    if (ReadAssociation(&record, child) && record.associatedId == b) {
      // The search goes on after a match, so with duplicates the last one listed is returned.
      found = child;
    }
  }
  return found;
}

bool CCoreDBChangeSetDataManager::RemoveAssociation(int64_t a, int64_t b) {
  const int64_t forward = FindAssociation(a, b);
  // The link counts as removed once the forward half is marked; a missing backward half does not
  // turn the result into a failure.
  if (forward == kNoneId || !m_associations->MarkDeleted(forward)) {
    return false;
  }
  const int64_t backward = FindAssociation(b, a);
  if (backward != kNoneId) {
    m_associations->MarkDeleted(backward);
  }
  return true;
}

bool CCoreDBChangeSetDataManager::RemoveAllAssociations(int64_t a) {
  CCoreList list;
  if (!ListAssociatedIds(a, list)) {
    return false;
  }
  bool removed = false;
  // The ids were collected beforehand, so removing records does not disturb the loop. A partner
  // linked twice is listed twice and gets one removal for each.
  for (int64_t other : Int64ListValues(list)) {
    if (RemoveAssociation(a, other)) {
      removed = true;
    }
  }
  return removed;
}

bool CCoreDBChangeSetDataManager::ListAssociatedIds(int64_t a, CCoreList& list) {
  list.UseInt64Values();
  for (int64_t child : LiveChildIds(m_associations.get(), a)) {
    AssociationRecord record;
    if (ReadAssociation(&record, child)) {
      (void)list.AddValueTail(&record.associatedId);
    }
  }
  // False also means that nothing is associated, not only that reading failed.
  return list.GetCount() > 0;
}

bool CCoreDBChangeSetDataManager::ReadAssociationAt(AssociationRecord* record, int64_t offset) {
  return ReadRecordAt(*this, record, offset);
}

bool CCoreDBChangeSetDataManager::ReadAssociation(AssociationRecord* record, int64_t id) {
  return ReadRecordById(*this, m_associations.get(), record, id);
}

// --- user ids ------------------------------------------------------------------------------------

template <typename Record, typename Visit>
void CCoreDBChangeSetDataManager::ForEachLiveRecord(CCoreDBIndexFileManager* index,
                                                    bool (CCoreDBChangeSetDataManager::*readAt)(Record*, int64_t),
                                                    Visit visit) {
  // Goes over copied entries, so visit may write to the store. It receives the record as a
  // changeable object with its offset and can put it back in the same place.
  for (const LiveEntry& entry : LiveEntries(index)) {
    Record record;
    if ((this->*readAt)(&record, entry.dataReference)) {
      visit(record, entry.dataReference);
    }
  }
}

bool CCoreDBChangeSetDataManager::CollectUserIds(std::set<int64_t>& ids) {
  bool added = false;
  const auto add = [&](int64_t userId) {
    // The result tells whether the set grew, so ids that were already in it do not count.
    if (userId != kNoneId && ids.insert(userId).second) {
      added = true;
    }
  };
  const auto addOwner = [&](const auto& record, int64_t) { add(record.userId); };
  ForEachLiveRecord(m_categories.get(), &CCoreDBChangeSetDataManager::ReadCategoryAt, addOwner);
  ForEachLiveRecord(m_changeSets.get(), &CCoreDBChangeSetDataManager::ReadChangeSetAt, addOwner);
  ForEachLiveRecord(m_activities.get(), &CCoreDBChangeSetDataManager::ReadActivityAt,
                    [&](const ActivityRecord& record, int64_t) {
                      add(record.userId);
                      add(record.secondUserId);
                    });
  return added;
}

bool CCoreDBChangeSetDataManager::RemapUserIds(const std::map<int64_t, int64_t>& map) {
  const auto remap = [&](int64_t* userId) {
    // Each user id is looked up once and the result is not mapped again, so a map that swaps 1 and
    // 2 turns 1 into 2 and leaves it there.
    const auto found = map.find(*userId);
    if (found == map.end()) {
      return false;
    }
    *userId = found->second;
    return true;
  };
  bool rewritten = false;
  const auto rewrite = [&](const auto& record, int64_t position) {
    // Rewritten in place at the offset the entry gave, with text ids unchanged. A failed write
    // does not stop the others; true means that at least one record was rewritten.
    if (WriteRecordBytes(record.Encode(), &position)) {
      rewritten = true;
    }
  };
  const auto remapOwner = [&](auto& record, int64_t position) {
    if (remap(&record.userId)) {
      rewrite(record, position);
    }
  };
  ForEachLiveRecord(m_categories.get(), &CCoreDBChangeSetDataManager::ReadCategoryAt, remapOwner);
  ForEachLiveRecord(m_changeSets.get(), &CCoreDBChangeSetDataManager::ReadChangeSetAt, remapOwner);
  ForEachLiveRecord(m_activities.get(), &CCoreDBChangeSetDataManager::ReadActivityAt,
                    [&](ActivityRecord& record, int64_t position) {
                      // Both ids are remapped before the test. Calling remap inside the || would
                      // skip the second whenever the first had changed.
                      const bool first = remap(&record.userId);
                      const bool second = remap(&record.secondUserId);
                      if (first || second) {
                        rewrite(record, position);
                      }
                    });
  return rewritten;
}
