#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "integrity/CoreDBIntegrityStructure.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBEntityRecordAccess.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBIntegrityManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBTextDataManager.h"
#include "storage/CoreDBVersionDataFileRecord.h"

namespace {

// A description text that may go: the text store has no record for it, or
// the record reads as an empty text. A text that cannot be read for another
// reason (a damaged record, a key problem) is kept for a later repair.
bool DescriptionIsMissingOrEmpty(CCoreDBFileManager& files, int64_t textId) {
  CCoreDBTextDataManager* texts = files.GetTextDataStore();
  if (textId == kNoneId || texts == nullptr) {
    return false;
  }
  CCoreString text;
  const CoreDBTextReadResult result = texts->ReadTextWithResult(textId, &text);
  return result == CoreDBTextReadResult::kNotFound || (result == CoreDBTextReadResult::kOk && text.IsEmpty());
}

bool IsLiveEntry(const CCoreDBIndexFileManager* index, int64_t id) {
  const CCoreDBIndexRecord* entry = index != nullptr && id != kNoneId ? index->FindRecord(id) : nullptr;
  return entry != nullptr && entry->deletedFlag == kIndexRecordLive;
}

// The store whose data file holds the records of an index, and their kind
// and size.
struct SRecordStore {
  CCoreDBMultipleEntityFileManager* repository = nullptr;
  int32_t kind = 0;
  int32_t size = 0;
};

SRecordStore FindRecordStore(CCoreDBFileManager& files, const CCoreDBIndexFileManager* index) {
  const std::array<std::pair<const CCoreDBIndexFileManager*, std::pair<int32_t, size_t>>, 10> entities{{
      {files.GetProjectIndex(), {kRecordKindProject, CCoreDBProjectRecord::kSize}},
      {files.GetFileIndex(), {kRecordKindFile, CCoreDBFileRecord::kSize}},
      {files.GetFileVersionIndex(), {kRecordKindFileVersion, CCoreDBFileVersionRecord::kSize}},
      {files.GetLabelIndex(), {kRecordKindLabel, CCoreDBLabelRecord::kSize}},
      {files.GetVersionDataFileIndex(), {kRecordKindVersionDataFile, CCoreDBVersionDataFileRecord::kSize}},
      {files.GetBranchIndex(), {kRecordKindBranch, CCoreDBBranchRecord::kSize}},
      {files.GetMergeIndex(), {kRecordKindMerge, CCoreDBMergeRecord::kSize}},
      {files.GetRenameIndex(), {kRecordKindRename, CCoreDBRenameRecord::kSize}},
      {files.GetUnbasedIndex(), {kRecordKindUnbased, CCoreDBUnbasedRecord::kSize}},
      {files.GetMoveIndex(), {kRecordKindMove, CCoreDBMoveRecord::kSize}},
  }};
  for (const auto& [candidate, kindAndSize] : entities) {
    if (candidate != nullptr && candidate == index) {
      return {&files, kindAndSize.first, static_cast<int32_t>(kindAndSize.second)};
    }
  }
  CCoreDBChangeSetDataManager* store = files.GetChangeSetStore();
  if (store == nullptr) {
    return {};
  }
  const std::array<std::pair<const CCoreDBIndexFileManager*, std::pair<int32_t, size_t>>, 4> changeSets{{
      {store->GetCategoryIndex(), {kRecordKindChangeSetCategory, CCoreDBChangeSetCategoryRecord::kSize}},
      {store->GetChangeSetIndex(), {kRecordKindChangeSet, CCoreDBChangeSetRecord::kSize}},
      {store->GetActivityIndex(), {kRecordKindChangeSetActivity, CCoreDBChangeSetActivityRecord::kSize}},
      {store->GetAssociationIndex(), {kRecordKindChangeSetAssociation, CCoreDBChangeSetAssociationRecord::kSize}},
  }};
  for (const auto& [candidate, kindAndSize] : changeSets) {
    if (candidate != nullptr && candidate == index) {
      return {store, kindAndSize.first, static_cast<int32_t>(kindAndSize.second)};
    }
  }
  return {};
}

// The head of the record of kind at position, when one is there.
bool ReadHeadAt(const SRecordStore& store, int64_t position, CCoreDBRecordHead* head) {
  std::vector<uint8_t> bytes(static_cast<size_t>(store.size));
  return IsEntityRecordPosition(position) && store.repository->ReadBytesAt(bytes, position) &&
         CheckCoreDBRecordHead(bytes, store.kind) && DecodeCoreDBRecordHead(bytes, head) && head->size == store.size;
}

// The record at entry's data reference holds entry's id while its head does
// not check: kind, size and CRC are what the index's kind gives them. True
// when the head was written anew.
bool RewriteDamagedHead(const SRecordStore& store, const CCoreDBIndexRecord& entry) {
  std::vector<uint8_t> bytes(static_cast<size_t>(store.size));
  CCoreDBRecordHead head;
  if (!IsEntityRecordPosition(entry.dataReference) || !store.repository->ReadBytesAt(bytes, entry.dataReference) ||
      !DecodeCoreDBRecordHead(bytes, &head) || head.id != entry.id || CheckCoreDBRecordHead(bytes, store.kind)) {
    return false;
  }
  return InitCoreDBRecordHead(bytes, store.kind, store.size) && SetCoreDBRecordId(bytes, entry.id) &&
         store.repository->WriteBytesAt(bytes, entry.dataReference);
}

// The places of the records of the store's kind with id, found by walking
// the data file from record to record; where a head does not check, the
// walk goes on a byte further until one does.
std::vector<int64_t> FindRecordsWithId(const SRecordStore& store, int64_t id) {
  constexpr int64_t kChunk = int64_t{1} << 20;
  constexpr int64_t kLargestRecord = 132;
  std::vector<int64_t> places;
  const int64_t fileSize = store.repository->GetDataFileSize();
  std::vector<uint8_t> chunk;
  int64_t chunkStart = 0;
  int64_t position = static_cast<int64_t>(kCoreDBRepositoryHeaderSize);
  while (position + static_cast<int64_t>(kCoreDBRecordHeadSize) <= fileSize) {
    if (chunk.empty() || position + kLargestRecord > chunkStart + static_cast<int64_t>(chunk.size())) {
      chunkStart = position;
      chunk.resize(static_cast<size_t>(std::min(kChunk, fileSize - position)));
      if (!store.repository->ReadBytesAt(chunk, chunkStart)) {
        return {};
      }
    }
    const std::span<const uint8_t> here(chunk.data() + (position - chunkStart),
                                        chunk.size() - static_cast<size_t>(position - chunkStart));
    CCoreDBRecordHead head;
    const bool framed = DecodeCoreDBRecordHead(here, &head) &&
                        ComputeCoreDBRecordHeadCrc(head.kind, head.size) == head.crc &&
                        head.size >= static_cast<int32_t>(kCoreDBRecordHeadSize) && head.size <= kLargestRecord;
    if (!framed) {
      ++position;
      continue;
    }
    if (head.kind == store.kind && head.size == store.size && head.id == id && position + head.size <= fileSize) {
      places.push_back(position);
    }
    position += head.size;
  }
  return places;
}

// Mends the text references of the record of index entry at position:
// a reference to a deleted text gets the text back; one to a missing text
// gets the one text that nothing refers to when the database has exactly
// one such text and one such reference (*unreferred, which becomes none
// then), and is cleared otherwise when it is optional. False when a write
// failed.
template <typename Record>
bool MendTextReferences(CCoreDBMultipleEntityFileManager& repository, CCoreDBTextDataManager* texts,
                        const CCoreDBIndexRecord& entry, int64_t* unreferred,
                        std::initializer_list<std::pair<int64_t Record::*, bool>> fields) {
  typename Record::Image bytes{};
  Record record;
  if (texts == nullptr || !IsEntityRecordPosition(entry.dataReference) ||
      !repository.ReadBytesAt(bytes, entry.dataReference) || !Record::Decode(bytes, &record) || record.id != entry.id) {
    return true;
  }
  bool sound = true;
  bool changed = false;
  for (const auto& [field, required] : fields) {
    const int64_t textId = record.*field;
    const CCoreDBIndexRecord* text = textId != kNoneId ? texts->FindRecord(textId) : nullptr;
    if (text != nullptr && text->deletedFlag != kIndexRecordLive) {
      sound = texts->SetDeletedFlag(textId, kIndexRecordLive) && sound;
    } else if (text == nullptr && textId != kNoneId && *unreferred != kNoneId) {
      record.*field = *unreferred;
      *unreferred = kNoneId;
      changed = true;
    } else if (text == nullptr && textId != kNoneId && !required) {
      record.*field = kNoneId;
      changed = true;
    }
  }
  if (changed) {
    const typename Record::Image mended = record.Encode();
    sound = repository.WriteBytesAt(mended, entry.dataReference) && sound;
  }
  return sound;
}

// The parent that the record of a move or category entry names.
template <typename Record, typename Field>
bool ReadRecordParent(CCoreDBMultipleEntityFileManager& repository, const CCoreDBIndexRecord& entry, Field field,
                      int64_t* parentId) {
  typename Record::Image bytes{};
  Record record;
  if (!IsEntityRecordPosition(entry.dataReference) || !repository.ReadBytesAt(bytes, entry.dataReference) ||
      !Record::Decode(bytes, &record) || record.id != entry.id) {
    return false;
  }
  *parentId = record.*field;
  return true;
}

}  // namespace

// What the repair learns once about the whole database.
class CCoreDBIntegrityManager::CRepairContext {
 public:
  explicit CRepairContext(CCoreDBFileManager& files) : m_references(files, nullptr) {}

  const CCoreDBIntegrityStructure& References() {
    if (!m_ran) {
      m_references.Run();
      m_ran = true;
      m_single = m_references.GetUnreferredTexts().size() == 1 && m_references.CountMissingTextReferences() == 1
                     ? m_references.GetUnreferredTexts().front()
                     : kNoneId;
    }
    return m_references;
  }

  // The one text that nothing refers to while exactly one reference names
  // a missing text; none otherwise, and once a reference took it.
  int64_t SingleUnreferredText() {
    References();
    return m_single;
  }
  // A reference took the single unreferred text.
  void Claim() { m_claimed = std::exchange(m_single, kNoneId); }
  // True when a repair made a record refer to the text.
  [[nodiscard]] bool IsClaimed(int64_t textId) const { return textId != kNoneId && textId == m_claimed; }

 private:
  CCoreDBIntegrityStructure m_references;
  bool m_ran = false;
  int64_t m_single = kNoneId;
  int64_t m_claimed = kNoneId;
};

bool CCoreDBIntegrityManager::RepairErrors() {
  if (m_database == nullptr || !m_database->IsOpen()) {
    return false;
  }
  CCoreDBFileManager& files = Files();
  // An index or the text store that came back empty (a missing store file
  // is created empty when the database opens) makes every record that
  // depends on it look orphaned; removing them would finish the loss. A
  // database without projects that nothing else refers to (a kill while
  // its first project was being made) is no such case.
  const bool noProjects = files.CountLiveProjects() == 0;
  bool projectsReferred = false;
  for (CCoreDBIndexFileManager* index : {static_cast<CCoreDBIndexFileManager*>(files.GetFileIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetLabelIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetBranchIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetMergeIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetRenameIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetUnbasedIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetMoveIndex()),
                                         static_cast<CCoreDBIndexFileManager*>(files.GetVersionDataFileIndex())}) {
    projectsReferred = projectsReferred || (index != nullptr && index->GetLiveRecordCount() > 0);
  }
  if ((!noProjects && files.CountTextRecords() == 0) || (noProjects && projectsReferred)) {
    return false;
  }
  CRepairContext context(files);
  bool repaired = true;
  for (const std::unique_ptr<CCoreDBIntegrityErrorEntry>& entry : m_errors) {
    repaired = RepairEntry(*entry, context) && repaired;
  }
  files.RecountAllProjects();
  return repaired;
}

bool CCoreDBIntegrityManager::RepairStructure(const CCoreDBIntegrityErrorEntry& entry, ERepair repair,
                                              CRepairContext& context) {
  CCoreDBFileManager& files = Files();
  CCoreDBIndexFileManager* store = FindCurrentStore(entry.store);
  if (store == nullptr || repair == ERepair::kKeep) {
    return true;
  }
  const int64_t nextId = m_database->GetNextEntityId();
  if (repair == ERepair::kCompactIndex) {
    return !store->HasDeletedRecords() || store->Compact();
  }
  if (repair == ERepair::kLowerHighestId) {
    int64_t largest = 0;
    store->ForEachRecord(false,
                         [&largest](const CCoreDBIndexRecord& record) { largest = std::max(largest, record.id); });
    return largest >= nextId || store->GetHighestId() <= largest || store->LowerHighestId(largest);
  }
  const CCoreDBIndexRecord* found = store->FindRecord(entry.entityId);
  if (found == nullptr) {
    return true;
  }
  const CCoreDBIndexRecord current = *found;
  CCoreDBChangeSetDataManager* changeSets = files.GetChangeSetStore();
  CCoreDBTextDataManager* texts = files.GetTextDataStore();
  CCoreDBAccumulationDataManager* counters = files.GetAccumulationStore();
  switch (repair) {
    case ERepair::kMendFlag: {
      const int32_t flag = current.deletedFlag;
      const int32_t stray = flag & ~1;
      // One flipped bit is put back; anything else could be either.
      if (stray == 0 || (stray & (stray - 1)) != 0) {
        return true;
      }
      return store->SetDeletedFlag(current.id, flag & 1);
    }
    case ERepair::kRederive: {
      const SRecordStore records = FindRecordStore(files, store);
      if (records.repository == nullptr) {
        return true;
      }
      CCoreDBRecordHead head;
      if (ReadHeadAt(records, current.dataReference, &head)) {
        const auto given = [nextId](int64_t id) { return id >= 0 && id < nextId; };
        const CCoreDBIndexRecord* owner = store->FindRecord(head.id);
        if (head.id == current.id) {
          if (given(current.id)) {
            return true;
          }
          m_database->SetNextEntityId(current.id + 1);
          return files.SaveHeaderCounters();
        }
        if (owner == nullptr && given(head.id) && !given(current.id)) {
          // The entry's id cannot have come from the counter, the record's
          // can. The damaged entry goes at once: its id stands beyond it.
          return store->MarkDeleted(current.id) && store->AddRecord(head.id, current.parentId, current.dataReference) &&
                 store->Compact();
        }
        if (owner == nullptr && !given(head.id) && given(current.id)) {
          // The other way round: the record's id was damaged.
          std::vector<uint8_t> bytes(static_cast<size_t>(records.size));
          return records.repository->ReadBytesAt(bytes, current.dataReference) &&
                 SetCoreDBRecordId(bytes, current.id) && records.repository->WriteBytesAt(bytes, current.dataReference);
        }
        if (owner == nullptr) {
          // Either id could have come from the counter: the one that other
          // records still name is the entity's.
          const bool headNamed = IsIdNamed(context, head.id);
          const bool entryNamed = IsIdNamed(context, current.id);
          if (headNamed && !entryNamed) {
            return store->MarkDeleted(current.id) &&
                   store->AddRecord(head.id, current.parentId, current.dataReference) && store->Compact();
          }
          if (entryNamed && !headNamed) {
            std::vector<uint8_t> bytes(static_cast<size_t>(records.size));
            return records.repository->ReadBytesAt(bytes, current.dataReference) &&
                   SetCoreDBRecordId(bytes, current.id) &&
                   records.repository->WriteBytesAt(bytes, current.dataReference);
          }
          return true;
        }
      }
      if (RewriteDamagedHead(records, current)) {
        return true;
      }
      const std::vector<int64_t> places = FindRecordsWithId(records, current.id);
      if (places.size() == 1) {
        return store->SetDataReference(current.id, places.front());
      }
      // An entry beyond the counter whose record would lie past the end of
      // the data file names a change that never reached the disk: a power
      // loss kept its index entry and took the record and the counter.
      if (places.empty() && current.dataReference + records.size > records.repository->GetDataFileSize()) {
        return store->MarkDeleted(current.id) && store->Compact();
      }
      // A project, a file or a version may still be found by hand.
      if (store == files.GetProjectIndex() || store == files.GetFileIndex() || store == files.GetFileVersionIndex()) {
        return true;
      }
      return store->MarkDeleted(current.id);
    }
    case ERepair::kMendTexts: {
      // One text that nothing refers to and one reference to a text that
      // is not there: the reference lost a bit, the text is its own.
      int64_t unreferred = context.SingleUnreferredText();
      const bool mended = MendTexts(current, store, &unreferred);
      if (unreferred == kNoneId) {
        context.Claim();
      }
      return mended;
    }
    case ERepair::kReparent: {
      int64_t parentId = current.parentId;
      bool known = false;
      if (store == files.GetProjectIndex()) {
        CCoreDBAccumulationRecord record;
        known = files.ReadProjectCounters(current.id, &record) &&
                (record.parentId == kNoneId || IsLiveEntry(store, record.parentId)) &&
                !store->IsSameOrAncestor(current.id, record.parentId);
        parentId = record.parentId;
      } else if (store == files.GetMoveIndex()) {
        known = ReadRecordParent<CCoreDBMoveRecord>(files, current, &CCoreDBMoveRecord::entityId, &parentId);
      } else if (changeSets != nullptr && store == changeSets->GetCategoryIndex()) {
        known = ReadRecordParent<CCoreDBChangeSetCategoryRecord>(
                    *changeSets, current, &CCoreDBChangeSetCategoryRecord::parentId, &parentId) &&
                (parentId == kNoneId || IsLiveEntry(store, parentId)) && !store->IsSameOrAncestor(current.id, parentId);
      } else if (store == texts) {
        known = true;
        parentId = current.id;
      } else if (store == counters) {
        known = true;
        parentId = kNoneId;
      }
      if (!known || parentId == current.parentId) {
        return true;
      }
      return store->MoveRecord(current.id, current.parentId, parentId);
    }
    case ERepair::kAddEntityEntry: {
      CCoreDBChangeSetActivityRecord activity;
      if (changeSets == nullptr || !changeSets->ReadActivityAt(&activity, current.dataReference) ||
          activity.id != current.id) {
        return true;
      }
      CCoreDBIndexFileManager* entities = changeSets->GetActivityEntityIndex();
      const CCoreDBIndexRecord* listed = entities->FindRecord(current.id);
      if (listed == nullptr) {
        return entities->AddRecord(current.id, activity.entityId, 0);
      }
      const int64_t listedParent = listed->parentId;
      bool sound = listed->deletedFlag == kIndexRecordLive || entities->SetDeletedFlag(current.id, kIndexRecordLive);
      if (listedParent != activity.entityId) {
        sound = entities->MoveRecord(current.id, listedParent, activity.entityId) && sound;
      }
      return sound;
    }
    case ERepair::kRelocate: {
      if (counters == nullptr || store != counters) {
        return true;
      }
      std::set<int64_t> used;
      bool shared = false;
      counters->ForEachRecord(true, [&](const CCoreDBIndexRecord& other) {
        if (other.id != current.id) {
          used.insert(other.dataReference);
          shared = shared || other.dataReference == current.dataReference;
        }
      });
      const int64_t slot = static_cast<int64_t>(kCoreDBAccumulationRecordSize);
      if (!shared && current.dataReference % slot == 0) {
        return true;
      }
      // The one place no live entry uses is where this one's counters were.
      std::vector<int64_t> free;
      const int64_t size = counters->GetDataFileSize();
      for (int64_t at = 0; at + slot <= size; at += slot) {
        if (used.count(at) == 0 && at != current.dataReference) {
          free.push_back(at);
        }
      }
      return free.size() != 1 || counters->SetDataReference(current.id, free.front());
    }
    case ERepair::kRemoveOrphan: {
      if (store == texts || store == counters) {
        // Texts and counters of a record that is damaged or lost look as
        // if nothing referred to them.
        const CCoreDBIntegrityStructure& references = context.References();
        if (references.FoundDamagedReferrers()) {
          return true;
        }
        if (store == texts) {
          return references.IsTextReferred(current.id) || context.IsClaimed(current.id) ||
                 current.deletedFlag != kIndexRecordLive || texts->DeleteText(current.id);
        }
        return IsLiveEntry(files.GetProjectIndex(), current.id) || current.deletedFlag != kIndexRecordLive ||
               counters->DeleteCounters(current.id);
      }
      return current.deletedFlag != kIndexRecordLive || store->MarkDeleted(current.id);
    }
    case ERepair::kKeep:
    case ERepair::kLowerHighestId:
    case ERepair::kCompactIndex:
      break;
  }
  return true;
}

bool CCoreDBIntegrityManager::MendTexts(const CCoreDBIndexRecord& current, const CCoreDBIndexFileManager* store,
                                        int64_t* unreferred) {
  CCoreDBFileManager& files = Files();
  CCoreDBChangeSetDataManager* changeSets = files.GetChangeSetStore();
  CCoreDBTextDataManager* texts = files.GetTextDataStore();
  if (store == files.GetProjectIndex()) {
    return MendTextReferences<CCoreDBProjectRecord>(
        files, texts, current, unreferred,
        {{&CCoreDBProjectRecord::nameTextId, true}, {&CCoreDBProjectRecord::descriptionTextId, false}});
  }
  if (store == files.GetFileIndex()) {
    return MendTextReferences<CCoreDBFileRecord>(
        files, texts, current, unreferred,
        {{&CCoreDBFileRecord::nameTextId, true}, {&CCoreDBFileRecord::descriptionTextId, false}});
  }
  if (store == files.GetFileVersionIndex()) {
    return MendTextReferences<CCoreDBFileVersionRecord>(files, texts, current, unreferred,
                                                        {{&CCoreDBFileVersionRecord::commentTextId, false}});
  }
  if (store == files.GetLabelIndex()) {
    return MendTextReferences<CCoreDBLabelRecord>(
        files, texts, current, unreferred,
        {{&CCoreDBLabelRecord::nameTextId, true}, {&CCoreDBLabelRecord::descriptionTextId, false}});
  }
  if (store == files.GetMergeIndex()) {
    return MendTextReferences<CCoreDBMergeRecord>(files, texts, current, unreferred,
                                                  {{&CCoreDBMergeRecord::descriptionTextId, false}});
  }
  if (store == files.GetRenameIndex()) {
    return MendTextReferences<CCoreDBRenameRecord>(files, texts, current, unreferred,
                                                   {{&CCoreDBRenameRecord::oldNameTextId, false}});
  }
  if (changeSets == nullptr) {
    return true;
  }
  if (store == changeSets->GetCategoryIndex()) {
    return MendTextReferences<CCoreDBChangeSetCategoryRecord>(
        *changeSets, texts, current, unreferred,
        {{&CCoreDBChangeSetCategoryRecord::nameTextId, false},
         {&CCoreDBChangeSetCategoryRecord::descriptionTextId, false}});
  }
  if (store == changeSets->GetChangeSetIndex()) {
    return MendTextReferences<CCoreDBChangeSetRecord>(
        *changeSets, texts, current, unreferred,
        {{&CCoreDBChangeSetRecord::nameTextId, true}, {&CCoreDBChangeSetRecord::descriptionTextId, false}});
  }
  if (store == changeSets->GetActivityIndex()) {
    return MendTextReferences<CCoreDBChangeSetActivityRecord>(
        *changeSets, texts, current, unreferred,
        {{&CCoreDBChangeSetActivityRecord::textId, false},
         {&CCoreDBChangeSetActivityRecord::partnerPathTextId, false},
         {&CCoreDBChangeSetActivityRecord::firstLabelTextId, false},
         {&CCoreDBChangeSetActivityRecord::secondLabelTextId, false}});
  }
  return true;
}

bool CCoreDBIntegrityManager::RepairEntry(const CCoreDBIntegrityErrorEntry& entry, CRepairContext& context) {
  const auto listed = m_repairs.find(ErrorKey{entry.kind, entry.entityId, entry.entityCode, entry.store});
  if (listed != m_repairs.end()) {
    return RepairStructure(entry, listed->second, context);
  }
  switch (entry.kind) {
    case kIntegrityBadRecord:
    case kIntegrityChangeSet:
      break;
    case kIntegrityVersionData:
      if (entry.entityCode == kIntegrityCodeProject) {
        return RepairMissingVersionData(entry.entityId);
      }
      if (entry.entityCode == kIntegrityCodeVersionControl) {
        return RepairVersionControlRecord(entry);
      }
      return true;
    default:
      // Bad contents stay: the version may still be of use to someone who
      // can read it, and nothing else is lost by keeping it.
      return true;
  }
  switch (entry.entityCode) {
    case kIntegrityCodeProject:
      return RepairProjectDescription(entry.entityId);
    case kIntegrityCodeFile:
      return RepairFileDescription(entry.entityId);
    case kIntegrityCodeFileVersion:
    case kIntegrityCodeAccumulation:
      // A version record is the only way to its contents; the totals are
      // rebuilt after the last entry.
      return true;
    case kIntegrityCodeText: {
      CCoreDBTextDataManager* texts = Files().GetTextDataStore();
      CCoreString text;
      if (texts == nullptr || FindCurrentStore(entry.store) != texts ||
          texts->ReadTextWithResult(entry.entityId, &text) != CoreDBTextReadResult::kOk || !text.IsEmpty()) {
        return true;
      }
      return texts->DeleteText(entry.entityId);
    }
    default:
      break;
  }
  CCoreDBIndexFileManager* store = FindCurrentStore(entry.store);
  const CCoreDBIndexRecord* record = store == nullptr ? nullptr : store->FindRecord(entry.entityId);
  if (record == nullptr || store->IsDeleted(record) || IsSoundAgain(entry)) {
    return true;
  }
  // A label that a branch or merge names stays, so that they keep their
  // history; they would fail their own checks without it. A branch or
  // merge whose label and project are there fails because of them, and
  // those are listed on their own.
  if ((store == Files().GetLabelIndex() && context.References().IsLabelReferred(entry.entityId)) ||
      NamesOnlyLiveEntries(entry)) {
    return true;
  }
  return store->MarkDeleted(entry.entityId);
}

bool CCoreDBIntegrityManager::NamesOnlyLiveEntries(const CCoreDBIntegrityErrorEntry& entry) {
  CCoreDBFileManager& files = Files();
  const auto live = [](const CCoreDBIndexFileManager* index, int64_t id) {
    return id == kNoneId || IsLiveEntry(index, id);
  };
  if (entry.entityCode == kIntegrityCodeBranch) {
    CCoreDBBranchRecord branch;
    return files.ReadBranchRecord(entry.entityId, &branch) && IsLiveEntry(files.GetProjectIndex(), branch.otherProjectId) &&
           IsLiveEntry(files.GetLabelIndex(), branch.startLabelId) &&
           live(files.GetLabelIndex(), branch.branchPointLabelId);
  }
  if (entry.entityCode == kIntegrityCodeMerge) {
    CCoreDBMergeRecord merge;
    const CCoreDBIndexRecord* found = files.GetMergeIndex()->FindRecord(entry.entityId);
    return found != nullptr && files.ReadMergeRecordAt(&merge, found->dataReference) && merge.id == entry.entityId &&
           IsLiveEntry(files.GetProjectIndex(), merge.partnerProjectId) &&
           live(files.GetLabelIndex(), merge.firstLabelId) && live(files.GetLabelIndex(), merge.secondLabelId) &&
           live(files.GetLabelIndex(), merge.completionLabelId) &&
           (merge.firstLabelId != kNoneId || merge.secondLabelId != kNoneId) &&
           (merge.direction == 0 || merge.direction == 1);
  }
  return false;
}

bool CCoreDBIntegrityManager::IsIdNamed(CRepairContext& context, int64_t id) {
  if (id == kNoneId) {
    return false;
  }
  for (const auto& [store, code] : ListStores()) {
    (void)code;
    if (store != nullptr && store->CountLiveChildren(id) > 0) {
      return true;
    }
  }
  return context.References().IsLabelReferred(id) || context.References().IsTextReferred(id);
}

bool CCoreDBIntegrityManager::IsSoundAgain(const CCoreDBIntegrityErrorEntry& entry) {
  // The checks list nothing meanwhile.
  m_quiet = true;
  bool sound = false;
  switch (entry.entityCode) {
    case kIntegrityCodeLabel:
      sound = CheckLabel(entry.entityId);
      break;
    case kIntegrityCodeBranch:
      sound = CheckBranch(entry.entityId, nullptr);
      break;
    case kIntegrityCodeMerge:
      sound = CheckMerge(entry.entityId, nullptr);
      break;
    case kIntegrityCodeRename:
      sound = CheckRename(entry.entityId, nullptr);
      break;
    case kIntegrityCodeMove:
      sound = CheckMove(entry.entityId, nullptr);
      break;
    default:
      break;
  }
  m_quiet = false;
  return sound;
}

bool CCoreDBIntegrityManager::RepairProjectDescription(int64_t projectId) {
  CCoreDBFileManager& files = Files();
  CCoreDBProjectRecord project;
  if (!files.GetProject(projectId, &project) || !DescriptionIsMissingOrEmpty(files, project.descriptionTextId)) {
    return true;
  }
  const int64_t oldTextId = project.descriptionTextId;
  project.descriptionTextId = kNoneId;
  if (!files.WriteProjectRecord(projectId, project)) {
    return false;
  }
  (void)files.RemoveText(oldTextId);
  return true;
}

bool CCoreDBIntegrityManager::RepairFileDescription(int64_t fileId) {
  CCoreDBFileManager& files = Files();
  CCoreDBFileRecord file;
  if (!files.GetFile(fileId, &file) || !DescriptionIsMissingOrEmpty(files, file.descriptionTextId)) {
    return true;
  }
  const int64_t oldTextId = file.descriptionTextId;
  file.descriptionTextId = kNoneId;
  if (!files.WriteFileRecord(fileId, file)) {
    return false;
  }
  (void)files.RemoveText(oldTextId);
  return true;
}

bool CCoreDBIntegrityManager::RepairMissingVersionData(int64_t projectId) {
  CCoreDBFileManager& files = Files();
  CCoreDBProjectRecord project;
  if (!files.GetProject(projectId, &project) || project.versionDataFileNumber == -1 ||
      files.VersionDataFileExists(project.versionDataFileNumber)) {
    return true;
  }
  // The versions first: while one still names an entry of the lost file,
  // the project keeps naming it too, and the next repair tries again.
  if (!files.MarkProjectContentsMissing(projectId)) {
    return false;
  }
  project.versionDataFileFlag = 0;
  project.versionDataFileNumber = -1;
  return files.WriteProjectRecord(projectId, project);
}

bool CCoreDBIntegrityManager::RepairVersionControlRecord(const CCoreDBIntegrityErrorEntry& entry) {
  CCoreDBFileManager& files = Files();
  CCoreDBIndexFileManager* index = files.GetVersionDataFileIndex();
  const CCoreDBIndexRecord* record = index == nullptr || FindCurrentStore(entry.store) != index
                                         ? nullptr
                                         : index->FindRecord(entry.entityId);
  CCoreDBVersionDataFileRecord versionDataFile;
  // Only a record that names no file at all goes; one that names a file is
  // the way to that file's contents, whether the file is there now or not.
  if (record == nullptr || index->IsDeleted(record) ||
      !files.ReadVersionDataFileRecordAt(&versionDataFile, record->dataReference) ||
      versionDataFile.fileNumber != -1) {
    return true;
  }
  return index->MarkDeleted(entry.entityId);
}

CCoreDBIndexFileManager* CCoreDBIntegrityManager::FindCurrentStore(const CCoreDBIndexFileManager* store) const {
  for (const auto& [candidate, code] : ListStores()) {
    if (candidate != nullptr && candidate == store) {
      return candidate;
    }
  }
  return nullptr;
}
