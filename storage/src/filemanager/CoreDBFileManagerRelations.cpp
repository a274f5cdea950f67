// Labels, renames, moves and unbased relations of the entity file manager.
#include "storage/CoreDBFileManager.h"

#include <cstdint>
#include <map>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"

namespace {

// Values of a move record's entityKind. They start at 0, while the kinds of rename records start
// at 1, so the two sets are not interchangeable.
constexpr int32_t kMoveOfProject = 0;
constexpr int32_t kMoveOfFile = 1;
// The side field tells the two halves of a move pair apart: the record filed under the first id
// gets 1, the one filed under the second id gets 0. FindFirstSideMove depends on this.
constexpr int32_t kMoveSideFirst = 1;
constexpr int32_t kMoveSideSecond = 0;
constexpr uint8_t kLabelFlagSystem = 0;
constexpr uint8_t kLabelFlagOrdinary = 1;
constexpr int32_t kLabelKindOrdinary = 0;
constexpr int32_t kLabelKindBranch = 3;

// Half-open window: from is excluded and to included, so windows laid end to end take a record
// once. With from 100 and to 200, a time of 100 is out and 200 is in.
bool InWindow(QVFileTime time, QVFileTime from, QVFileTime to) { return time > from && time <= to; }

// Texts stored for a record that is not added yet; removed again unless the
// record gets in.
class CPendingTexts {
 public:
  explicit CPendingTexts(CCoreDBFileManager& manager) : m_manager(manager) {}
  // Runs on every way out of the owning function, so a caller can simply return false after a
  // failed step and the texts stored up to then are removed.
  ~CPendingTexts() {
    if (!m_kept) {
      for (const int64_t id : m_ids) {
        (void)m_manager.RemoveText(id);
      }
    }
  }
  // A copy would hold the same ids and remove the same texts a second time, or remove texts the
  // other object was told to keep.
  CPendingTexts(const CPendingTexts&) = delete;
  CPendingTexts& operator=(const CPendingTexts&) = delete;

  // Stores text as a new text; *id becomes its id, none for an empty text.
  // False when a text that is not empty could not be stored.
  [[nodiscard]] bool Store(const CCoreString& text, int64_t* id) {
    *id = kNoneId;
    if (text.IsEmpty()) {
      return true;
    }
    if (!m_manager.AddText(text, id)) {
      return false;
    }
    // Listed only after AddText succeeded, so the destructor removes nothing that this object did
    // not add.
    m_ids.push_back(*id);
    return true;
  }

  // Stores a new copy of the text oldId names. A text that can no longer
  // be read leaves none: there is nothing left to copy.
  [[nodiscard]] bool Copy(int64_t oldId, int64_t* id) {
    *id = kNoneId;
    CCoreString text;
    // *id is already none here. That matters when the caller's field still holds the source's id,
    // as in CopyLabelRecord: an unreadable text must not leave both records naming the same one.
    if (oldId == kNoneId || !m_manager.GetText(oldId, &text)) {
      return true;
    }
    return Store(text, id);
  }

  // Call this only once the record naming the texts has been added. From then on the record needs
  // them, and the destructor leaves them alone.
  void Keep() { m_kept = true; }

 private:
  // Held by reference: the manager must outlive this object, which is why it is used as a local
  // inside one call.
  CCoreDBFileManager& m_manager;
  std::vector<int64_t> m_ids;
  bool m_kept = false;
};

// Adds record under parentId together with its two texts, all or nothing. On success the texts
// stay and AddStartLabel reads the new id from record->id; on failure CPendingTexts removes
// whichever texts were stored.
bool AddLabelWithTexts(CCoreDBFileManager& manager, CCoreDBLabelRecord* record, int64_t parentId,
                       const CCoreString& name, const CCoreString& description) {
  CPendingTexts texts(manager);
  // The texts go first because the record carries their ids. The chain stops at the first failure,
  // so a description that cannot be stored means that no label record is added.
  if (!texts.Store(name, &record->nameTextId) || !texts.Store(description, &record->descriptionTextId) ||
      !manager.AddLabelRecord(record, parentId)) {
    return false;
  }
  texts.Keep();
  return true;
}

// Ids of the entity's live records of index (read with readAt) that accept
// takes, in index order, into ids (emptied first).
template <typename Record, typename Accept>
bool CollectInIndex(CCoreDBFileManager& manager, const CCoreDBIndexFileManager* index,
                    bool (CCoreDBFileManager::*readAt)(Record*, int64_t), int64_t entityId, CCoreList& ids,
                    Accept accept) {
  // Done before the early return, so ids is set up for int64 values even when nothing is
  // collected.
  ids.UseInt64Values();
  if (entityId == kNoneId || index == nullptr) {
    return false;
  }
  for (const CEntityIndexEntry& entry : LiveIndexEntries(index, entityId)) {
    Record record;
    // A record that cannot be read is skipped and does not fail the whole collection.
    if ((manager.*readAt)(&record, entry.position) && accept(record)) {
      (void)ids.AddValueTail(&entry.id);
    }
  }
  // False covers both a missing index or entity and a search without hits; callers cannot tell
  // them apart.
  return ids.GetCount() > 0;
}

// Writes a move as two records, one under each entity, so that it can be found from either end.
// Each names the other entity and, through partnerRecordId, the other record. Both ids must be
// set. The result is true only when both records are complete.
bool RecordMovePair(CCoreDBFileManager& manager, int32_t entityKind, int64_t firstId, int64_t secondId,
                    QVFileTime time1, QVFileTime time2, int64_t userId) {
  if (firstId == kNoneId || secondId == kNoneId) {
    return false;
  }
  CCoreDBMoveRecord first;
  first.userId = userId;
  first.firstTime = time1;
  first.secondTime = time2;
  first.entityKind = entityKind;
  first.side = kMoveSideFirst;
  first.entityId = firstId;
  first.otherEntityId = secondId;
  // Shares user, times and kind with the first; only the side and the two entity ids are swapped.
  CCoreDBMoveRecord second = first;
  second.side = kMoveSideSecond;
  second.entityId = secondId;
  second.otherEntityId = firstId;

  const int64_t firstRecordId = manager.AddMoveRecord(&first, firstId);
  if (firstRecordId == kNoneId) {
    return false;
  }
  // The records name each other by id, and an id exists only after adding. So both are added first
  // without a partner and then written again with partnerRecordId filled in.
  const int64_t secondRecordId = manager.AddMoveRecord(&second, secondId);
  first.partnerRecordId = secondRecordId;
  second.partnerRecordId = firstRecordId;
  if (secondRecordId != kNoneId && manager.WriteMoveRecord(firstRecordId, first) &&
      manager.WriteMoveRecord(secondRecordId, second)) {
    return true;
  }
  // Half a pair names no partner: take back what was added.
  manager.GetMoveIndex()->MarkDeleted(firstRecordId);
  // The second record may never have been added, in which case only the first is taken back.
  if (secondRecordId != kNoneId) {
    manager.GetMoveIndex()->MarkDeleted(secondRecordId);
  }
  return false;
}

// Records moves for a project, its files and its subprojects. The walk follows the tree under
// secondProjectId; idMap is looked up with the ids found there and yields the matching first-side
// ids. A project without files or subprojects needs only its own move to succeed.
bool RecordTreeMoveAtDepth(CCoreDBFileManager& manager, int64_t firstProjectId, int64_t secondProjectId,
                           const std::map<int64_t, int64_t>& idMap, QVFileTime time1, QVFileTime time2,
                           int64_t userId, int64_t depth) {
  const CCoreDBIndexFileManager* projects = manager.GetProjectIndex();
  const CCoreDBIndexFileManager* files = manager.GetFileIndex();
  // Deeper than the index has projects only in a damaged index whose
  // parents form a circle.
  if (projects == nullptr || files == nullptr || depth > projects->GetCount() ||
      !manager.RecordProjectMove(firstProjectId, secondProjectId, time1, time2, userId)) {
    return false;
  }
  const std::vector<CEntityIndexEntry> fileEntries = LiveIndexEntries(files, secondProjectId);
  if (!fileEntries.empty()) {
    // One recorded file is enough. Files missing from idMap are passed over, but if none of the
    // project's files could be recorded, the walk ends here with false, before the subprojects are
    // visited.
    bool anyFile = false;
    for (const CEntityIndexEntry& file : fileEntries) {
      const int64_t mappedId = CCoreDBFileManager::LookUpMappedId(idMap, file.id);
      if (mappedId != kNoneId && manager.RecordFileMove(mappedId, file.id, time1, time2, userId)) {
        anyFile = true;
      }
    }
    if (!anyFile) {
      return false;
    }
  }
  const std::vector<CEntityIndexEntry> subprojects = LiveIndexEntries(projects, secondProjectId);
  if (subprojects.empty()) {
    return true;
  }
  // The same rule one level down: with three subprojects of which one is mapped and recorded, the
  // result is true. Later subprojects are still walked after a success.
  bool anySubproject = false;
  for (const CEntityIndexEntry& subproject : subprojects) {
    const int64_t mappedId = CCoreDBFileManager::LookUpMappedId(idMap, subproject.id);
    if (mappedId != kNoneId &&
        RecordTreeMoveAtDepth(manager, mappedId, subproject.id, idMap, time1, time2, userId, depth + 1)) {
      anySubproject = true;
    }
  }
  return anySubproject;
}

// The entity's live unbased records that accept takes.
template <typename Accept>
std::vector<CCoreDBUnbasedRecord> UnbasedRecordsOf(CCoreDBFileManager& manager, int64_t entityId, Accept accept) {
  // The result is a separate list, so callers may delete or rewrite the records while looping over
  // it.
  std::vector<CCoreDBUnbasedRecord> records;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetUnbasedIndex(), entityId)) {
    CCoreDBUnbasedRecord record;
    if (manager.ReadUnbasedRecordAt(&record, entry.position) && accept(record)) {
      // Set from the index entry, because DeleteUnbasedRelation and ReopenUnbasedRecord need a
      // valid id. accept runs before this line and must not look at record.id.
      record.id = entry.id;
      records.push_back(record);
    }
  }
  return records;
}

// Of the entity's live unbased records that match takes, the one recorded
// last; the first found wins a tie.
template <typename Match>
bool FindLatestUnbased(CCoreDBFileManager& manager, int64_t entityId, CCoreDBUnbasedRecord* record, Match match) {
  bool found = false;
  for (const CCoreDBUnbasedRecord& candidate : UnbasedRecordsOf(manager, entityId, match)) {
    // record is compared only once something was found, so its incoming content does not matter.
    // The strict comparison keeps the earlier entry on a tie: with times 10, 30, 30 the second
    // entry wins.
    if (!found || candidate.recordedTime > record->recordedTime) {
      *record = candidate;
      found = true;
    }
  }
  return found;
}

// Deletes the entity's relations together with their partner records. With sinceOnly false, time
// is ignored; with it true, a relation recorded exactly at time is deleted too. True when at least
// one relation was deleted.
bool DeleteRelationsOfEntity(CCoreDBFileManager& manager, int64_t entityId, bool sinceOnly, QVFileTime time) {
  bool any = false;
  const auto accept = [&](const CCoreDBUnbasedRecord& record) { return !sinceOnly || record.recordedTime >= time; };
  for (const CCoreDBUnbasedRecord& record : UnbasedRecordsOf(manager, entityId, accept)) {
    if (manager.DeleteUnbasedRelation(record.id, entityId)) {
      any = true;
    }
  }
  return any;
}

// Undoes MarkUnbasedRelationUsed for relations closed at or after time. The test uses
// openFlagTime, not recordedTime, so an old relation that was used recently is reopened as well.
bool ReopenRelationsOfEntity(CCoreDBFileManager& manager, int64_t entityId, QVFileTime time) {
  bool any = false;
  const auto accept = [&](const CCoreDBUnbasedRecord& record) {
    return record.openFlag == 0 && record.openFlagTime >= time;
  };
  for (CCoreDBUnbasedRecord record : UnbasedRecordsOf(manager, entityId, accept)) {
    if (manager.ReopenUnbasedRecord(&record)) {
      any = true;
    }
  }
  return any;
}

// action (entity id) for the project, each of its live files and the same
// for every live project below it; true when one action returned true.
template <typename Action>
bool ForEachEntityOfTree(CCoreDBFileManager& manager, int64_t projectId, Action action) {
  if (projectId == kNoneId || manager.GetProjectIndex() == nullptr || manager.GetFileIndex() == nullptr) {
    return false;
  }
  bool any = false;
  // The action runs for every entity listed, whatever earlier calls returned. The relations of an
  // entity are read only when its turn comes, so a record deleted as the partner of an earlier one
  // is no longer live by then.
  for (const int64_t id : LiveProjectTreeIds(manager.GetProjectIndex(), projectId)) {
    if (action(id)) {
      any = true;
    }
    for (const CEntityIndexEntry& file : LiveIndexEntries(manager.GetFileIndex(), id)) {
      if (action(file.id)) {
        any = true;
      }
    }
  }
  return any;
}

}  // namespace

// --- labels ----------------------------------------------------------------------------------

bool CCoreDBFileManager::AddBranchLabel(int64_t projectId, QVFileTime time, const CCoreString& name,
                                        const CCoreString& description, CCoreDBLabelRecord* record,
                                        int64_t userId) {
  *record = CCoreDBLabelRecord();
  if (projectId == kNoneId || GetOwner() == nullptr) {
    return false;
  }
  // Branch labels carry the system flag and their own kind, and take their time from the caller.
  // AddStartLabel differs in all three: ordinary flag, ordinary kind, current time.
  record->userId = userId;
  record->labelTime = time;
  record->labelFlag = kLabelFlagSystem;
  record->labelKind = kLabelKindBranch;
  return AddLabelWithTexts(*this, record, projectId, name, description);
}

int64_t CCoreDBFileManager::AddStartLabel(int64_t projectId, const CCoreString& name,
                                          const CCoreString& description, int64_t userId) {
  if (projectId == kNoneId) {
    return kNoneId;
  }
  CCoreDBLabelRecord record;
  record.userId = userId;
  record.labelTime = GetCurrentUtcFileTime();
  record.labelFlag = kLabelFlagOrdinary;
  record.labelKind = kLabelKindOrdinary;
  return AddLabelWithTexts(*this, &record, projectId, name, description) ? record.id : kNoneId;
}

// Adds a copy of the label under targetId. The copy gets texts of its own, so removing a text of
// one label leaves the other intact. A source text that is unreadable becomes none and does not
// stop the copy.
bool CCoreDBFileManager::CopyLabelRecord(const CCoreDBLabelRecord& record, int64_t targetId) {
  if (targetId == kNoneId) {
    return false;
  }
  CCoreDBLabelRecord copy = record;
  CPendingTexts texts(*this);
  if (!texts.Copy(record.nameTextId, &copy.nameTextId) ||
      !texts.Copy(record.descriptionTextId, &copy.descriptionTextId) || !AddLabelRecord(&copy, targetId)) {
    return false;
  }
  texts.Keep();
  return true;
}

bool CCoreDBFileManager::CollectLabelsInPeriod(int64_t entityId, CCoreList& ids, QVFileTime from, QVFileTime to) {
  return CollectInIndex(*this, GetLabelIndex(), &CCoreDBFileManager::ReadLabelRecordAt, entityId, ids,
                        [&](const CCoreDBLabelRecord& label) { return InWindow(label.labelTime, from, to); });
}

// Checks that the label is in the index and that its parent is entityId. The deleted mark is not
// consulted.
bool CCoreDBFileManager::LabelBelongsTo(int64_t entityId, int64_t labelId) const {
  return entityId != kNoneId && GetLabelIndex() != nullptr && GetLabelIndex()->FindRecord(labelId) != nullptr &&
         GetLabelIndex()->GetParentId(labelId) == entityId;
}

// --- renames ----------------------------------------------------------------------------------

bool CCoreDBFileManager::CollectRenamesInPeriod(int64_t entityId, CCoreList& ids, QVFileTime from,
                                                QVFileTime to) {
  return CollectInIndex(*this, GetRenameIndex(), &CCoreDBFileManager::ReadRenameRecordAt, entityId, ids,
                        [&](const CCoreDBRenameRecord& rename) { return InWindow(rename.renameTime, from, to); });
}

// Copies the source's renames with a time in (from, to] to targetId. *latest is only ever raised,
// so the caller must set it beforehand and can carry it through several calls. True when at least
// one rename was copied.
bool CCoreDBFileManager::CopyRenamesInPeriod(int64_t sourceId, int64_t targetId, QVFileTime from, QVFileTime to,
                                             QVFileTime* latest) {
  CCoreList ids;
  if (targetId == kNoneId || !CollectRenamesInPeriod(sourceId, ids, from, to)) {
    return false;
  }
  // The ids are taken out first, so the list's iteration is closed before records are read and
  // added.
  std::vector<int64_t> renameIds;
  for (void* payload = ids.IterFirst(); payload != nullptr; payload = ids.IterNext()) {
    renameIds.push_back(*static_cast<const int64_t*>(payload));
  }
  ids.IterEnd();
  bool copied = false;
  for (const int64_t renameId : renameIds) {
    CCoreDBRenameRecord rename;
    if (!ReadRenameRecord(renameId, &rename)) {
      continue;
    }
    // Raised for each rename that could be read, including one whose copy then fails.
    if (rename.renameTime > *latest) {
      *latest = rename.renameTime;
    }
    if (CopyRenameRecord(rename, targetId)) {
      copied = true;
    }
  }
  return copied;
}

bool CCoreDBFileManager::CopyRenameRecord(const CCoreDBRenameRecord& record, int64_t targetId) {
  if (targetId == kNoneId) {
    return false;
  }
  CCoreDBRenameRecord copy = record;
  CPendingTexts texts(*this);
  if (!texts.Copy(record.oldNameTextId, &copy.oldNameTextId) || AddRenameRecord(&copy, targetId) == kNoneId) {
    return false;
  }
  texts.Keep();
  return true;
}

// Gives the name the entity had at time, working backwards from currentName. A rename at exactly
// time counts as not yet done, so its old name applies.
CCoreString CCoreDBFileManager::GetNameAtTime(int64_t entityId, QVFileTime time, const CCoreString& currentName) {
  CCoreString name = currentName;
  if (entityId == kNoneId) {
    return name;
  }
  const std::vector<CEntityIndexEntry> entries = LiveIndexEntries(GetRenameIndex(), entityId);
  // Goes from the last index entry to the first, each match overwriting the previous one. With A
  // to B at 100 and B to C at 200, in that order, time 150 gives B, time 50 gives first B and then
  // A, and time 250 keeps C.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    CCoreDBRenameRecord rename;
    CCoreString oldName;
    if (ReadRenameRecordAt(&rename, entry->position) && rename.renameTime >= time &&
        GetText(rename.oldNameTextId, &oldName)) {
      name = oldName;
    }
  }
  return name;
}

// True as soon as the rename record is read. An old name that cannot be read does not make the
// call fail.
bool CCoreDBFileManager::GetRenameAndName(int64_t renameId, CCoreDBRenameRecord* record, CCoreString* oldName) {
  *oldName = CCoreString();
  if (GetRenameIndex() == nullptr || !ReadRenameRecord(renameId, record)) {
    return false;
  }
  (void)GetText(record->oldNameTextId, oldName);
  return true;
}

// --- moves -------------------------------------------------------------------------------------

bool CCoreDBFileManager::RecordProjectMove(int64_t firstId, int64_t secondId, QVFileTime time1, QVFileTime time2,
                                           int64_t userId) {
  return RecordMovePair(*this, kMoveOfProject, firstId, secondId, time1, time2, userId);
}

bool CCoreDBFileManager::RecordFileMove(int64_t firstId, int64_t secondId, QVFileTime time1, QVFileTime time2,
                                        int64_t userId) {
  return RecordMovePair(*this, kMoveOfFile, firstId, secondId, time1, time2, userId);
}

bool CCoreDBFileManager::RecordTreeMove(int64_t firstProjectId, int64_t secondProjectId,
                                        const std::map<int64_t, int64_t>& idMap, QVFileTime time1,
                                        QVFileTime time2, int64_t userId) {
  return RecordTreeMoveAtDepth(*this, firstProjectId, secondProjectId, idMap, time1, time2, userId, 0);
}

bool CCoreDBFileManager::FindFirstSideMove(int64_t entityId, CCoreDBMoveRecord* record) {
  *record = CCoreDBMoveRecord();
  if (entityId == kNoneId) {
    return false;
  }
  // Takes the first match in index order. record doubles as the read buffer here, so it is cleared
  // again after the loop; otherwise a failed search would leave a second-side record in it.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMoveIndex(), entityId)) {
    if (ReadMoveRecordAt(record, entry.position) && record->side == kMoveSideFirst) {
      return true;
    }
  }
  *record = CCoreDBMoveRecord();
  return false;
}

bool CCoreDBFileManager::FindMoveInPeriod(int64_t entityId, QVFileTime from, QVFileTime to,
                                          CCoreDBMoveRecord* record) {
  *record = CCoreDBMoveRecord();
  if (entityId == kNoneId) {
    return false;
  }
  bool found = false;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetMoveIndex(), entityId)) {
    CCoreDBMoveRecord move;
    // Both ends are included here, unlike in InWindow. The epoch test keeps out records without a
    // real time even when from is 0. The loop does not stop at a match, so the last one in index
    // order is returned.
    if (ReadMoveRecordAt(&move, entry.position) && move.firstTime >= from && move.firstTime <= to &&
        IsLaterThanEpoch(move.firstTime)) {
      *record = move;
      found = true;
    }
  }
  return found;
}

bool CCoreDBFileManager::GetMoveInPeriod(int64_t entityId, QVFileTime from, QVFileTime to, int64_t* otherId,
                                         QVFileTime* time) {
  *otherId = kNoneId;
  *time = 0;
  CCoreDBMoveRecord move;
  if (!FindMoveInPeriod(entityId, from, to, &move)) {
    return false;
  }
  *otherId = move.otherEntityId;
  *time = move.firstTime;
  return true;
}

// --- unbased relations ---------------------------------------------------------------------

bool CCoreDBFileManager::GetUnbasedData(int64_t entityId, int64_t branchRootId, CCoreDBUnbasedRecord* record) {
  *record = CCoreDBUnbasedRecord();
  if (entityId == kNoneId || branchRootId == kNoneId || GetUnbasedIndex() == nullptr) {
    return false;
  }
  // The open flag plays no part in the match, so a relation already marked as used can be
  // returned.
  return FindLatestUnbased(*this, entityId, record, [&](const CCoreDBUnbasedRecord& candidate) {
    return candidate.partnerBranchRootId == branchRootId;
  });
}

bool CCoreDBFileManager::GetUnbasedDataByPartner(int64_t entityId, int64_t partnerId,
                                                 CCoreDBUnbasedRecord* record) {
  *record = CCoreDBUnbasedRecord();
  if (entityId == kNoneId || partnerId == kNoneId || GetUnbasedIndex() == nullptr) {
    return false;
  }
  return FindLatestUnbased(*this, entityId, record, [&](const CCoreDBUnbasedRecord& candidate) {
    return candidate.partnerEntityId == partnerId;
  });
}

// Closes the latest relation of the entity with that branch root and notes when. Only the entity's
// own record is written; the partner's record is not touched.
bool CCoreDBFileManager::MarkUnbasedRelationUsed(int64_t entityId, int64_t branchRootId, QVFileTime time) {
  CCoreDBUnbasedRecord record;
  if (!GetUnbasedData(entityId, branchRootId, &record)) {
    return false;
  }
  record.openFlag = 0;
  record.openFlagTime = time;
  return WriteUnbasedRecordOwnId(record);
}

bool CCoreDBFileManager::ReopenUnbasedRecord(CCoreDBUnbasedRecord* record) {
  if (record->id == kNoneId || record->partnerEntityId == kNoneId) {
    return false;
  }
  // Resets the flag time to the state before use. A relation recorded at 50 and used at 90 goes
  // back to openFlag 1 and openFlagTime 50.
  record->openFlagTime = record->recordedTime;
  record->openFlag = 1;
  return WriteUnbasedRecordOwnId(*record);
}

bool CCoreDBFileManager::DeleteUnbasedRelation(int64_t recordId, int64_t entityId) {
  CCoreDBIndexFileManager* index = GetUnbasedIndex();
  if (recordId == kNoneId || entityId == kNoneId || index == nullptr) {
    return false;
  }
  CCoreDBUnbasedRecord record;
  // The record is read before it is marked deleted, because its partnerRecordId is needed for the
  // second mark. False can therefore also mean that this record is deleted and its partner could
  // not be.
  if (!ReadUnbasedRecord(recordId, &record) || !index->MarkDeleted(recordId)) {
    return false;
  }
  return index->MarkDeleted(record.partnerRecordId);
}

bool CCoreDBFileManager::DeleteUnbasedRelationsOf(int64_t entityId) {
  return entityId != kNoneId && DeleteRelationsOfEntity(*this, entityId, false, 0);
}

bool CCoreDBFileManager::DeleteUnbasedRelationsOfTree(int64_t projectId) {
  // The time of 0 has no effect, because sinceOnly is false.
  return ForEachEntityOfTree(*this, projectId,
                             [&](int64_t id) { return DeleteRelationsOfEntity(*this, id, false, 0); });
}

bool CCoreDBFileManager::DeleteFileUnbasedRelationsSince(int64_t fileId, QVFileTime time) {
  return fileId != kNoneId && DeleteRelationsOfEntity(*this, fileId, true, time);
}

bool CCoreDBFileManager::DeleteUnbasedRelationsSince(int64_t projectId, QVFileTime time) {
  return ForEachEntityOfTree(*this, projectId,
                             [&](int64_t id) { return DeleteRelationsOfEntity(*this, id, true, time); });
}

bool CCoreDBFileManager::ReopenFileUnbasedRelationsSince(int64_t fileId, QVFileTime time) {
  return fileId != kNoneId && ReopenRelationsOfEntity(*this, fileId, time);
}

bool CCoreDBFileManager::ReopenUnbasedRelationsSince(int64_t projectId, QVFileTime time) {
  return ForEachEntityOfTree(*this, projectId,
                             [&](int64_t id) { return ReopenRelationsOfEntity(*this, id, time); });
}
