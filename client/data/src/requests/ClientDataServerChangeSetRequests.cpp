// The change-set requests of CClientDataServerInterface: categories, change
// sets, activities, associations, the selected change set and the activity
// records the client sends itself.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "requests/ClientRequestSupport.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientReplyReader.h"
#include "transport/TransactionTypes.h"

using namespace client_request;  // NOLINT(google-build-using-namespace): the layer's own helpers

namespace {

// Bytes in the fixed part of a record, ahead of its texts. A category has four 8-byte and two
// 4-byte fields, 32 + 8 = 40; a change set has three and one, 24 + 4 = 28; the last activity field
// starts at 84 and takes 8, giving 92. They must change together with the offsets in the readers
// below.
constexpr int64_t kCategoryFixed = 40;
constexpr int64_t kChangeSetFixed = 28;
constexpr int64_t kActivityFixed = 92;
// A list reply has its result byte at 0 and a 4-byte count at 2, so the records begin at 2 + 4 =
// 6. Byte 1 is not read.
constexpr int64_t kRecordsAt = 6;

// One category record at offset; *taken: the bytes it occupies.
std::unique_ptr<CChangeSetCategory> ReadCategory(const CClientReplyReader& reader, int64_t offset,
                                                 int64_t databaseId, int64_t* taken) {
  int64_t created = 0;
  int64_t creator = 0;
  int64_t id = 0;
  int64_t parentId = 0;
  int32_t entries = 0;
  int32_t kind = 0;
  CCoreString texts[2];
  int64_t reserved = 0;
  // One failed read rejects the whole record, so no half-filled category is returned and *taken
  // stays unset. With texts that reserve 60 bytes, *taken becomes 40 + 60 = 100.
  if (!reader.ReadInt64(offset, &created) || !reader.ReadInt64(offset + 8, &creator) ||
      !reader.ReadInt64(offset + 16, &id) || !reader.ReadInt64(offset + 24, &parentId) ||
      !reader.ReadInt32(offset + 32, &entries) || !reader.ReadInt32(offset + 36, &kind) ||
      !reader.ReadTextRun(offset + kCategoryFixed, 2, texts, &reserved)) {
    return nullptr;
  }
  auto category = std::make_unique<CChangeSetCategory>();
  category->creationTime = static_cast<QVFileTime>(created);
  category->creatorId = creator;
  category->SetEntityId(id);
  category->parentId = parentId;
  category->entryCount = entries;
  category->kind = kind;
  category->name = texts[0];
  category->description = texts[1];
  category->databaseId = databaseId;
  *taken = kCategoryFixed + reserved;
  return category;
}

// Works like ReadCategory: null if a field or text cannot be read, otherwise *taken is 28 plus the
// space of the texts. The record's category is not read, so the caller decides where the set
// belongs.
std::unique_ptr<CChangeSet> ReadChangeSet(const CClientReplyReader& reader, int64_t offset, int64_t* taken) {
  int64_t created = 0;
  int64_t creator = 0;
  int64_t id = 0;
  int32_t activities = 0;
  CCoreString texts[2];
  int64_t reserved = 0;
  if (!reader.ReadInt64(offset, &created) || !reader.ReadInt64(offset + 8, &creator) ||
      !reader.ReadInt64(offset + 16, &id) || !reader.ReadInt32(offset + 24, &activities) ||
      !reader.ReadTextRun(offset + kChangeSetFixed, 2, texts, &reserved)) {
    return nullptr;
  }
  auto set = std::make_unique<CChangeSet>();
  set->creationTime = static_cast<QVFileTime>(created);
  set->ownerId = creator;
  set->SetEntityId(id);
  set->activityCount = activities;
  set->name = texts[0];
  set->description = texts[1];
  *taken = kChangeSetFixed + reserved;
  return set;
}

// One activity record at offset, without its sub-activities; *subCount: how
// many follow it, *taken: the bytes it occupies.
std::unique_ptr<CChangeSetActivity> ReadActivity(const CClientReplyReader& reader, int64_t offset,
                                                 int64_t databaseId, int32_t* subCount, int64_t* taken) {
  int64_t id = 0;
  int64_t time = 0;
  int64_t user = 0;
  int32_t kind = 0;
  int64_t project = 0;
  int64_t file = 0;
  int32_t count = 0;
  int64_t mergeValue = 0;
  int32_t mergeSecond = 0;
  int32_t mergeFirst = 0;
  int64_t mergeId = 0;
  int64_t mergeTimes[2] = {};
  CCoreString texts[4];
  int64_t reserved = 0;
  // This one range check covers the fixed fields, which is why the reads after it can ignore their
  // results. A field added past byte 92 needs kActivityFixed raised first. Bytes 24 to 27 are not
  // read.
  if (!reader.Has(offset, kActivityFixed) || !reader.ReadTextRun(offset + kActivityFixed, 4, texts, &reserved)) {
    return nullptr;
  }
  // The fixed part lies inside the payload (checked above).
  (void)reader.ReadInt64(offset, &id);
  (void)reader.ReadInt64(offset + 8, &time);
  (void)reader.ReadInt64(offset + 16, &user);
  (void)reader.ReadInt32(offset + 28, &kind);
  (void)reader.ReadInt64(offset + 32, &project);
  (void)reader.ReadInt64(offset + 40, &file);
  (void)reader.ReadInt32(offset + 48, &count);
  (void)reader.ReadInt64(offset + 52, &mergeValue);
  (void)reader.ReadInt32(offset + 60, &mergeSecond);
  (void)reader.ReadInt32(offset + 64, &mergeFirst);
  (void)reader.ReadInt64(offset + 68, &mergeId);
  (void)reader.ReadInt64(offset + 76, &mergeTimes[0]);
  (void)reader.ReadInt64(offset + 84, &mergeTimes[1]);
  auto activity = std::make_unique<CChangeSetActivity>();
  activity->SetEntityId(id);
  activity->time = static_cast<QVFileTime>(time);
  activity->userId = user;
  activity->kind = kind;
  activity->projectId = project;
  activity->fileId = file;
  activity->databaseId = databaseId;
  activity->SetPath(texts[0]);
  activity->mergeData.value = mergeValue;
  activity->mergeData.secondValue = mergeSecond;
  activity->mergeData.firstValue = mergeFirst;
  activity->mergeData.id = mergeId;
  activity->mergeData.firstTime = static_cast<QVFileTime>(mergeTimes[0]);
  activity->mergeData.secondTime = static_cast<QVFileTime>(mergeTimes[1]);
  for (int i = 0; i < 3; ++i) activity->mergeData.texts[i] = texts[i + 1];
  *subCount = count;
  *taken = kActivityFixed + reserved;
  return activity;
}

}  // namespace

// Reads one activity and what is nested below it, using a stack in place of recursion so that deep
// nesting cannot exhaust the call stack. The first record goes to parent if given, else to set;
// later ones go to the activity that announced them. The return value tells whether something was
// added, *complete whether the whole tree was read. *offset moves past each record read.
bool CClientDataServerInterface::ReadActivityRecord(int64_t databaseId, CChangeSet* set,
                                                    const CClientReplyReader& reader, int64_t* offset,
                                                    CChangeSetActivity* parent, bool* complete) {
  if (complete != nullptr) *complete = false;
  if (offset == nullptr || (set == nullptr && parent == nullptr)) return false;

  // Each level still to read: the activity the next records belong to and
  // how many of them are left. Every announced record must find at least
  // its minimum size in the payload left, so the stack never holds more
  // than the payload could.
  struct Level {
    CChangeSetActivity* owner;
    int64_t left;
  };
  std::vector<Level> levels;
  // Records promised but not yet read, over all levels; the top record counts as the first.
  int64_t announced = 1;
  bool added = false;
  CChangeSetActivity* owner = parent;
  while (true) {
    int32_t subCount = 0;
    int64_t taken = 0;
    std::unique_ptr<CChangeSetActivity> activity = ReadActivity(reader, *offset, databaseId, &subCount, &taken);
    if (activity == nullptr) return added;
    --announced;
    *offset += taken;
    CChangeSetActivity* raw = activity.get();
    added = (owner != nullptr ? owner->AddChildActivity(std::move(activity)) : set->AddActivity(std::move(activity))) ||
            added;
    // A negative count cannot be followed, so the tree counts as incomplete although this record
    // was already handed over.
    if (subCount < 0) return added;
    if (subCount > 0) {
      // Tells how many records of minimum size still fit. With 3 outstanding, 2 new ones and room
      // for 4, 3 + 2 > 4 ends the read before the new level is pushed.
      const int64_t room = (reader.GetSize() - *offset) / kActivityRecordMinimum;
      if (announced + subCount > room) return added;
      announced += subCount;
      levels.push_back({raw, subCount});
    }
    while (!levels.empty() && levels.back().left == 0) levels.pop_back();
    // Levels with nothing left are popped by now. Example: a root announces 2 children and the
    // first child announces 1. The root's left goes from 2 to 1 and the first child is read; that
    // child's left goes from 1 to 0 and the grandchild is read; its level is popped, the root's
    // left goes from 1 to 0, the second child is read, and the stack empties.
    if (levels.empty()) break;
    --levels.back().left;
    owner = levels.back().owner;
  }
  if (complete != nullptr) *complete = true;
  return added;
}

// A zero result byte returns at once with map untouched. Otherwise records are added until one
// cannot be read, and those before it stay in map.
uint8_t CClientDataServerInterface::ReadCategoryList(const CClientReplyReader& reader, int64_t databaseId,
                                                    CChangeSetCategoryMap* map) {
  uint8_t result = 0;
  if (!reader.ReadByte(0, &result) || result == 0) return result;
  int32_t count = 0;
  if (!reader.ReadInt32(2, &count)) return result;
  int64_t at = kRecordsAt;
  for (int32_t i = 0; i < count; ++i) {
    int64_t taken = 0;
    std::unique_ptr<CChangeSetCategory> category = ReadCategory(reader, at, databaseId, &taken);
    if (category == nullptr) break;
    // A refused record turns the result to 0, but reading goes on so that the categories after it
    // still get in.
    if (!map->Add(std::move(category))) result = 0;
    at += taken;
  }
  return result;
}

uint8_t CClientDataServerInterface::ListChangeSetCategories(int64_t databaseId, CChangeSetCategoryMap* map) {
  if (map == nullptr || !IsLoggedIn()) return 0;
  uint8_t result = 0;
  Exchange(RequestOfIds(ETransactionType::kListChangeSetCategories, databaseId, {}, 0),
           [&](const CClientReplyReader& reader) {
             result = ReadCategoryList(reader, databaseId, map);
             return true;
           });
  // ReadCategory fills in parentId but no parent pointer, so the tree is linked once the whole
  // reply has been read. This also runs when the exchange failed.
  map->LinkTree();
  return result;
}

// Creates the category on the server and, on result 0, fills in its time, id and creator. Without
// a category, login or frame it returns 3. The object is not entered in a map or under its parent
// here; that is left to the caller.
int32_t CClientDataServerInterface::AddChangeSetCategory(int64_t databaseId, CChangeSetCategory* category) {
  constexpr int32_t kDefault = 3;
  if (category == nullptr || !IsLoggedIn()) return kDefault;
  // 12 is the 4-byte kind plus the 8-byte parent id, and must agree with the writer offsets 0, 4
  // and 12 below.
  const int64_t total = kHeader + 12 + S(category->name) + S(category->description);
  uint8_t* frame = AllocateRequest(ETransactionType::kAddChangeSetCategory, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int32(0, category->kind);
  // -1 stands for no parent, as in MoveChangeSetCategory.
  writer.Int64(4, category->parent != nullptr ? category->parent->GetEntityId() : -1);
  writer.Texts(12, {&category->name, &category->description});
  int32_t result = kDefault;
  int64_t created = 0;
  int64_t id = 0;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    // The result lies last, at 16, but is read first: a reply long enough to hold it also holds
    // the time and id before it, so a result of 0 does not come without them.
    return reader.ReadInt32(16, &result) && reader.ReadInt64(0, &created) && reader.ReadInt64(8, &id);
  });
  if (result == 0) {
    category->creationTime = static_cast<QVFileTime>(created);
    category->SetEntityId(id);
    category->creatorId = GetUserId();
  }
  return result;
}

// Sends the id and the old name along with the new texts. The local object changes only on result
// 0, so a refused edit leaves it as it was.
int32_t CClientDataServerInterface::EditChangeSetCategory(int64_t databaseId, CChangeSetCategory* category,
                                                          const CCoreString& newName,
                                                          const CCoreString& newDescription) {
  constexpr int32_t kDefault = 2;
  if (category == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 8 + S(category->name) + S(newName) + S(newDescription);
  uint8_t* frame = AllocateRequest(ETransactionType::kEditChangeSetCategory, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, category->GetEntityId());
  writer.Texts(8, {&category->name, &newName, &newDescription});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  if (result == 0) {
    category->name = newName;
    category->description = newDescription;
    category->SetParent(category->parent);  // the cached paths below hold the old name
  }
  return result;
}

// Asks the server only; the local object stays, and taking it out of its map or tree is up to the
// caller. StatusOfIds signals success by nonzero, unlike ResultOfIds, where 0 is success.
bool CClientDataServerInterface::DeleteChangeSetCategory(int64_t databaseId, const CChangeSetCategory* category) {
  if (category == nullptr) return false;
  return StatusOfIds(ETransactionType::kDeleteChangeSetCategory, databaseId, {category->GetEntityId()}) != 0;
}

// The server moves the category first and the local tree follows on result 0. A null newParent,
// sent as -1, makes it top-level. 0 can also be returned with the local tree unchanged, when a
// check below stops the relinking.
int32_t CClientDataServerInterface::MoveChangeSetCategory(int64_t databaseId, CChangeSetCategory* category,
                                                          CChangeSetCategory* newParent) {
  if (category == nullptr) return 3;
  const int64_t parentId = newParent != nullptr ? newParent->GetEntityId() : -1;
  const int32_t result =
      ResultOfIds(ETransactionType::kMoveChangeSetCategory, databaseId, {category->GetEntityId(), parentId}, 3);
  // A parent below the category would make the local tree a loop; the
  // tree then stays as it was.
  if (result != 0 || (newParent != nullptr && newParent->IsSelfOrAncestor(category))) return result;
  if (category->parent != nullptr) {
    // Stops before a link is changed if the old parent does not give the category up, so it cannot
    // end up under two parents.
    if (!category->parent->RemoveSubcategory(category)) return result;
  }
  category->SetParent(nullptr);
  category->parentId = parentId;
  if (newParent != nullptr) newParent->AddSubcategory(category);
  return result;
}

// On result 0 the set gets its time, id and owner, but it is not put into category here: the
// caller keeps it and has to add it.
int32_t CClientDataServerInterface::AddChangeSet(int64_t databaseId, const CChangeSetCategory* category,
                                                 CChangeSet* set) {
  constexpr int32_t kDefault = 3;
  if (category == nullptr || set == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 8 + S(set->name) + S(set->description);
  uint8_t* frame = AllocateRequest(ETransactionType::kAddChangeSet, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, category->GetEntityId());
  writer.Texts(8, {&set->name, &set->description});
  int32_t result = kDefault;
  int64_t created = 0;
  int64_t id = 0;
  Exchange(frame, [&](const CClientReplyReader& reader) {
    return reader.ReadInt32(16, &result) && reader.ReadInt64(0, &created) && reader.ReadInt64(8, &id);
  });
  if (result == 0) {
    set->creationTime = static_cast<QVFileTime>(created);
    set->SetEntityId(id);
    set->ownerId = GetUserId();
  }
  return result;
}

// Unlike in ReadCategoryList, a zero result byte does not stop the reading; records that follow it
// are still added to category.
uint8_t CClientDataServerInterface::ReadChangeSetList(const CClientReplyReader& reader, CChangeSetCategory* category) {
  uint8_t result = 0;
  int32_t count = 0;
  if (!reader.ReadByte(0, &result) || !reader.ReadInt32(2, &count)) return result;
  int64_t at = kRecordsAt;
  for (int32_t i = 0; i < count; ++i) {
    int64_t taken = 0;
    std::unique_ptr<CChangeSet> set = ReadChangeSet(reader, at, &taken);
    if (set == nullptr) break;
    // Moves on before the name is checked, so a set without a name is dropped and the next record
    // is still found at the right place.
    at += taken;
    if (!set->name.IsEmpty()) category->AddChangeSet(std::move(set));
  }
  return result;
}

// Adds to what category already holds, without emptying it first. A list that breaks off keeps its
// result byte, so the return value alone does not show that the whole list arrived.
uint8_t CClientDataServerInterface::ListChangeSets(int64_t databaseId, CChangeSetCategory* category) {
  if (category == nullptr || !IsLoggedIn()) return 0;
  uint8_t result = 0;
  Exchange(RequestOfIds(ETransactionType::kListChangeSets, databaseId, {category->GetEntityId()}, 0),
           [&](const CClientReplyReader& reader) {
             result = ReadChangeSetList(reader, category);
             return true;
           });
  return result;
}

// The set must be in a category, since both ids are sent: 16 is two 8-byte ids, followed by the
// old name and the new texts. The local texts change only on result 0.
int32_t CClientDataServerInterface::EditChangeSet(int64_t databaseId, CChangeSet* set, const CCoreString& newName,
                                                  const CCoreString& newDescription) {
  constexpr int32_t kDefault = 2;
  if (set == nullptr || set->category == nullptr || !IsLoggedIn()) return kDefault;
  const int64_t total = kHeader + 16 + S(set->name) + S(newName) + S(newDescription);
  uint8_t* frame = AllocateRequest(ETransactionType::kEditChangeSet, total, databaseId);
  if (frame == nullptr) return kDefault;
  CRequestWriter writer(frame, total);
  writer.Int64(0, set->category->GetEntityId());
  writer.Int64(8, set->GetEntityId());
  writer.Texts(16, {&set->name, &newName, &newDescription});
  int32_t result = kDefault;
  Exchange(frame, [&](const CClientReplyReader& reader) { return reader.ReadInt32(0, &result); });
  if (result == 0) {
    set->name = newName;
    set->description = newDescription;
  }
  return result;
}

// After true, set has been freed and the caller must not use it again; after false it is
// unchanged.
bool CClientDataServerInterface::DeleteChangeSet(int64_t databaseId, CChangeSet* set) {
  if (set == nullptr || set->category == nullptr) return false;
  if (StatusOfIds(ETransactionType::kDeleteChangeSet, databaseId, {set->GetEntityId()}) == 0) return false;
  // The category owns the set; taking it out frees it here.
  (void)set->category->RemoveChangeSet(set);
  return true;
}

// Once the server agrees, ownership passes from the old category through moved to target. If the
// old category does not hand the set over, nothing is added, and 0 is still returned.
int32_t CClientDataServerInterface::MoveChangeSet(int64_t databaseId, CChangeSet* set, CChangeSetCategory* target) {
  if (set == nullptr || set->category == nullptr || target == nullptr) return 3;
  const int32_t result =
      ResultOfIds(ETransactionType::kMoveChangeSet, databaseId, {set->GetEntityId(), target->GetEntityId()}, 3);
  if (result != 0) return result;
  std::unique_ptr<CChangeSet> moved = set->category->RemoveChangeSet(set);
  if (moved != nullptr) target->AddChangeSet(std::move(moved));
  return result;
}

uint8_t CClientDataServerInterface::ReadActivityList(const CClientReplyReader& reader, int64_t databaseId,
                                                    CChangeSet* set) {
  uint8_t result = 0;
  int32_t count = 0;
  if (!reader.ReadByte(0, &result) || !reader.ReadInt32(2, &count)) return result;
  int64_t at = kRecordsAt;
  for (int32_t i = 0; i < count; ++i) {
    bool complete = false;
    // The return value only says that something was added. Going on depends on complete, because
    // after a broken tree at no longer marks the start of a top-level record. With a null parent,
    // the top record goes straight into set.
    ReadActivityRecord(databaseId, set, reader, &at, nullptr, &complete);
    if (!complete) break;
  }
  return result;
}

uint8_t CClientDataServerInterface::ListChangeSetActivities(int64_t databaseId, CChangeSet* set) {
  if (set == nullptr || !IsLoggedIn()) return 0;
  uint8_t result = 0;
  Exchange(RequestOfIds(ETransactionType::kListChangeSetActivities, databaseId, {set->GetEntityId()}, 0),
           [&](const CClientReplyReader& reader) {
             result = ReadActivityList(reader, databaseId, set);
             return true;
           });
  // Sorts once, after the reading, instead of after each record; a list that broke off is sorted
  // too.
  set->SortActivities();
  return result;
}

// The activity must belong to a set, because the local move takes it out of there. On a nonzero
// result neither set changes.
int32_t CClientDataServerInterface::MoveChangeSetActivity(int64_t databaseId, CChangeSetActivity* activity,
                                                          CChangeSet* target) {
  constexpr int32_t kDefault = 1;
  if (activity == nullptr || target == nullptr || activity->GetChangeSet() == nullptr) return kDefault;
  const int32_t result = ResultOfIds(ETransactionType::kMoveChangeSetActivity, databaseId,
                                     {activity->GetEntityId(), target->GetEntityId()}, kDefault);
  if (result != 0) return result;
  std::unique_ptr<CChangeSetActivity> moved = activity->GetChangeSet()->RemoveActivity(activity);
  if (moved != nullptr) {
    target->AddActivity(std::move(moved));
    // Only target needs sorting: taking an activity out of the old set does not disturb the order
    // of the rest.
    target->SortActivities();
  }
  return result;
}

// Null returns 0 without sending a request; it does not clear the selection, for which there is
// UnselectChangeSet.
uint8_t CClientDataServerInterface::SelectChangeSet(int64_t databaseId, const CChangeSet* set) {
  if (set == nullptr) return 0;
  return StatusOfIds(ETransactionType::kSelectChangeSet, databaseId, {set->GetEntityId()});
}

uint8_t CClientDataServerInterface::UnselectChangeSet(int64_t databaseId) {
  return StatusOfIds(ETransactionType::kUnselectChangeSet, databaseId, {});
}

// No id is sent, only the database, so the caller cannot choose which activity is meant.
uint8_t CClientDataServerInterface::PopChangeSetActivity(int64_t databaseId) {
  return StatusOfIds(ETransactionType::kPopChangeSetActivity, databaseId, {});
}

uint8_t CClientDataServerInterface::RecordCheckInProjectActivity(int64_t databaseId, int64_t id) {
  return StatusOfIds(ETransactionType::kRecordCheckInProjectActivity, databaseId, {id});
}

// Builds its own frame because a text goes along with the id: 8 bytes of id at 0, then the text at
// 8.
uint8_t CClientDataServerInterface::RecordAddProjectTreeActivity(int64_t databaseId, int64_t id,
                                                                 const CCoreString& text) {
  if (!IsLoggedIn()) return 0;
  const int64_t total = kHeader + 8 + S(text);
  uint8_t* frame = AllocateRequest(ETransactionType::kRecordAddProjectTreeActivity, total, databaseId);
  if (frame == nullptr) return 0;
  CRequestWriter writer(frame, total);
  writer.Int64(0, id);
  writer.Texts(8, {&text});
  return SendStatusRequest(frame);
}

uint8_t CClientDataServerInterface::RecordMergeActivity(int64_t databaseId, int64_t firstId, int64_t secondId) {
  return StatusOfIds(ETransactionType::kRecordMergeActivity, databaseId, {firstId, secondId});
}

uint8_t CClientDataServerInterface::FinishChangeSetActivity(int64_t databaseId) {
  return StatusOfIds(ETransactionType::kFinishChangeSetActivity, databaseId, {});
}

uint8_t CClientDataServerInterface::AddChangeSetAssociation(int64_t databaseId, int64_t firstId, int64_t secondId) {
  return StatusOfIds(ETransactionType::kAddChangeSetAssociation, databaseId, {firstId, secondId});
}

uint8_t CClientDataServerInterface::DeleteChangeSetAssociation(int64_t databaseId, int64_t firstId,
                                                               int64_t secondId) {
  return StatusOfIds(ETransactionType::kDeleteChangeSetAssociation, databaseId, {firstId, secondId});
}

uint8_t CClientDataServerInterface::ReadAssociationList(const CClientReplyReader& reader, std::vector<int64_t>* ids) {
  uint8_t result = 0;
  if (!reader.ReadByte(0, &result) || result == 0) return result;
  // Cleared only after a nonzero result, so a refused request leaves the caller's ids as they
  // were, while success with a count of 0 gives an empty vector.
  ids->clear();
  int32_t count = 0;
  if (reader.ReadInt32(2, &count) && count > 0) AppendIds(reader, kRecordsAt, count, ids);
  return result;
}

uint8_t CClientDataServerInterface::ListChangeSetAssociations(int64_t databaseId, int64_t changeSetId,
                                                              std::vector<int64_t>* ids) {
  if (ids == nullptr || !IsLoggedIn()) return 0;
  uint8_t result = 0;
  Exchange(RequestOfIds(ETransactionType::kListChangeSetAssociations, databaseId, {changeSetId}, 0),
           [&](const CClientReplyReader& reader) {
             result = ReadAssociationList(reader, ids);
             return true;
           });
  return result;
}

// Reports the project ids first and then the file ids. The reply holds the result at 0, the
// project count at 2, the file count at 6, and from 10 on the ids, 8 bytes each.
uint8_t CClientDataServerInterface::ReadProjectTreeIds(const CClientReplyReader& reader,
                                                      const std::function<void(int64_t id, bool isFile)>& collector) {
  uint8_t result = 0;
  if (!reader.ReadByte(0, &result) || result == 0) return result;
  int32_t projects = 0;
  int32_t files = 0;
  if (!reader.ReadInt32(2, &projects) || !reader.ReadInt32(6, &files)) return result;
  std::vector<int64_t> ids;
  // A negative count is taken as 0, which puts the file ids at 10. The 64-bit type keeps 8 *
  // projectCount below from overflowing.
  const int64_t projectCount = projects > 0 ? projects : 0;
  AppendIds(reader, 10, static_cast<int32_t>(projectCount), &ids);
  for (int64_t id : ids) collector(id, false);
  // If fewer project ids arrived than announced, the file ids behind them cannot be there either.
  if (static_cast<int64_t>(ids.size()) < projectCount || files <= 0) return result;
  ids.clear();
  // With 3 projects the file ids start at 10 + 8 * 3 = 34.
  AppendIds(reader, 10 + 8 * projectCount, files, &ids);
  for (int64_t id : ids) collector(id, true);
  return result;
}

uint8_t CClientDataServerInterface::ListProjectTreeIds(int64_t databaseId, int64_t projectId,
                                                       const std::function<void(int64_t id, bool isFile)>& collector) {
  // Calling an empty std::function throws, so it is refused before a request is sent.
  if (!collector || !IsLoggedIn()) return 0;
  uint8_t result = 0;
  // The collector runs while the reply is being handled, before this method returns, and may have
  // received project ids even if the file ids turn out to be missing.
  Exchange(RequestOfIds(ETransactionType::kListProjectTreeIds, databaseId, {projectId}, 0),
           [&](const CClientReplyReader& reader) {
             result = ReadProjectTreeIds(reader, collector);
             return true;
           });
  return result;
}
