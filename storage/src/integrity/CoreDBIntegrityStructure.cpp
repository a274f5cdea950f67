/*
 * Checks the stores of the repository for entries and records that contradict each other, and
 * hands its findings to the integrity manager, mostly with the kind of repair they call for. Run
 * drives the passes in a fixed order: index entries, data records, change-set records, counters,
 * then texts. The record walks gather which texts and labels are named, and later steps judge
 * texts and labels against those sets; a judging step moved forward would take used ones for
 * unreferred. Findings also raise a shared flag, whose inverse Run returns.
 */
#include "integrity/CoreDBIntegrityStructure.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/ProjectKinds.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetAssociationRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBTextDataManager.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "storage/CoreDBVersionDataFileRecord.h"

namespace {

constexpr int32_t kOwnerKindProject = 1;
constexpr int32_t kOwnerKindFile = 2;
// Move records number their kinds from 0, while rename and unbased records number theirs from 1.
// The value 1 therefore means a file in a move and a project in the others, so the two pairs of
// constants must not be exchanged.
constexpr int32_t kMoveKindProject = 0;
constexpr int32_t kMoveKindFile = 1;
// Highest value accepted, not a count: statuses 0, 1 and 2 pass and 3 is listed. A new status
// needs this raised, or sound projects become findings.
constexpr int32_t kLastProjectStatus = 2;
constexpr int32_t kLastLabelKind = 3;

bool IsFlag(int32_t value) { return value == 0 || value == 1; }

// Recording an activity gives its second user and its two further times
// the user and time of its creation and leaves the merge fields empty;
// only a merge activity fills them from its merge afterwards, and then
// with the project it names second.
bool HoldsRecordedFields(const CCoreDBChangeSetActivityRecord& r) {
  // Once a merge project is set, only its match with the second entity is tested. With
  // secondEntityId 8, a mergeProjectId of 8 passes and 9 fails; labels, path and times are not
  // looked at.
  if (r.activityKind == kActivityKindMerge && r.mergeProjectId != kNoneId) {
    return r.mergeProjectId == r.secondEntityId;
  }
  // A merge activity whose merge project is still none also lands here, so it passes as long as it
  // looks like a freshly recorded one.
  return r.mergeProjectId == kNoneId && r.partnerPathTextId == kNoneId && r.firstLabelTextId == kNoneId &&
         r.secondLabelTextId == kNoneId && r.partnerType == 0 && r.mergeKind == 0 && r.secondUserId == r.userId &&
         r.startTime == r.creationTime && r.secondTime == r.creationTime;
}

}  // namespace

// The manager may be null. Run then still reports whether something was found, but nothing is
// listed for repair and the texts are not verified.
CCoreDBIntegrityStructure::CCoreDBIntegrityStructure(CCoreDBFileManager& files, CCoreDBIntegrityManager* manager)
    : m_files(files), m_manager(manager) {}

// Can be called repeatedly: the results of an earlier run are cleared first, since the reference
// sets only ever grow during the passes.
bool CCoreDBIntegrityStructure::Run() {
  m_found = false;
  m_damagedReferrers = false;
  m_referredTexts.clear();
  m_referredLabels.clear();
  m_unreferredTexts.clear();
  m_missingTextReferences = 0;
  const CCoreDBDataManager* database = m_files.GetDatabase();
  // Ids are given out below this counter. Without a database it is 0, so each id counts as beyond
  // it and live entries with a valid flag are all listed.
  m_nextId = database != nullptr ? database->GetNextEntityId() : 0;
  CheckEntries();
  CheckEntityRecords();
  CheckChangeSetRecords();
  CheckCounters();
  CheckTexts();
  return !m_found;
}

// The finding is noted before the manager is asked for, so a run without one still returns false.
// An id of kNoneId stands for the store as a whole, as with a highest id that is too large.
void CCoreDBIntegrityStructure::List(CCoreDBIndexFileManager* store, int64_t id, ERepair repair) {
  m_found = true;
  if (m_manager != nullptr) {
    m_manager->ListForRepair(id, store, repair);
  }
}

// A null index, the none id, an absent entry and a deleted entry all give false, so callers can
// pass a reference straight from a record. Where none is allowed, they must test for it first.
bool CCoreDBIntegrityStructure::IsLive(const CCoreDBIndexFileManager* index, int64_t id) const {
  const CCoreDBIndexRecord* entry = index != nullptr && id != kNoneId ? index->FindRecord(id) : nullptr;
  return entry != nullptr && entry->deletedFlag == kIndexRecordLive;
}

// Returns whether the reference is acceptable and also records it for CheckTexts, so it has to be
// called even when the outcome is already decided. An empty reference passes unless the text is
// required.
bool CCoreDBIntegrityStructure::ReferText(int64_t textId, bool required) {
  if (textId == kNoneId) {
    return !required;
  }
  // Noted before the text is looked up, so a text with a bad entry still counts as referred to.
  m_referredTexts.insert(textId);
  const CCoreDBTextDataManager* texts = m_files.GetTextDataStore();
  // Counts only references to texts without an entry. A deleted entry is not counted here, though
  // the liveness test below still rejects it.
  if (texts != nullptr && texts->FindRecord(textId) == nullptr) {
    ++m_missingTextReferences;
  }
  return IsLive(texts, textId);
}

// Gives a copy of the live entries ordered by their position in the data file, so that the records
// are read front to back instead of jumping about in index order.
std::vector<CCoreDBIndexRecord> CCoreDBIntegrityStructure::LiveEntriesByPosition(CCoreDBIndexFileManager* index) {
  std::vector<CCoreDBIndexRecord> entries;
  if (index == nullptr) {
    return entries;
  }
  // The count is held at 0 or above because a negative one, cast to size_t, would ask for an
  // enormous reservation.
  entries.reserve(static_cast<size_t>(std::max<int64_t>(index->GetLiveRecordCount(), 0)));
  index->ForEachRecord(true, [&entries](const CCoreDBIndexRecord& entry) { entries.push_back(entry); });
  const auto byPosition = [](const CCoreDBIndexRecord& a, const CCoreDBIndexRecord& b) {
    return a.dataReference < b.dataReference;
  };
  // Entries already in order skip the sort. The stable sort keeps entries that share a position in
  // index order, so findings come out in the same order on each run.
  if (!std::is_sorted(entries.begin(), entries.end(), byPosition)) {
    std::stable_sort(entries.begin(), entries.end(), byPosition);
  }
  return entries;
}

// Reads the record behind each live entry and passes the pair to the check. One record buffer
// serves the whole walk and the next read overwrites it, so a check that needs the record later
// must copy it.
template <typename Owner, typename Record, typename Check>
void CCoreDBIntegrityStructure::WalkRecords(Owner& owner, CCoreDBIndexFileManager* index, Record* record,
                                            bool (Owner::*read)(Record*, int64_t), Check check) {
  for (const CCoreDBIndexRecord& entry : LiveEntriesByPosition(index)) {
    // A record can be read without trouble and still belong to another entry. If entry 12 points
    // at a record that says id 15, the position is wrong and the check must not judge 12 by it.
    if (!(owner.*read)(record, entry.dataReference) || record->id != entry.id) {
      // The check is skipped, so the texts and labels this record names never reach the reference
      // sets. The flag tells that those sets may be incomplete.
      m_damagedReferrers = true;
      List(index, entry.id, ERepair::kRederive);
      continue;
    }
    check(entry, *record);
  }
}

// --- the entries themselves ------------------------------------------------------------------

void CCoreDBIntegrityStructure::CheckEntries() {
  // Header findings come after the entries of their index, so that the
  // repair mends the entries' ids before it lowers a highest id to them.
  for (const auto& listed : CCoreDBIntegrityManager::ListStores(m_files)) {
    // A named local, not a binding: the lambda below captures it.
    auto* const store = listed.first;
    if (store == nullptr || !store->IsOpen()) {
      continue;
    }
    // A deleted entry beyond the counter goes with the compaction, and the
    // highest id it raised with it: it does not hold the compaction back.
    bool deletedBeyond = false;
    // Deleted entries are visited too, unlike in the record walks, because their flag and id also
    // matter here.
    store->ForEachRecord(false, [&](const CCoreDBIndexRecord& entry) {
      // The counter itself is already beyond: with a next id of 100, entry 99 is in range and
      // entry 100 is not.
      const bool beyond = entry.id < 0 || entry.id >= m_nextId;
      // Tested before the id, since an entry whose flag is neither 0 nor 1 cannot be sorted into
      // live or deleted. Such an entry is listed for its flag alone.
      if (!IsFlag(entry.deletedFlag)) {
        List(store, entry.id, ERepair::kMendFlag);
      } else if (entry.deletedFlag == kIndexRecordDeleted) {
        if (beyond && m_manager != nullptr) {
          deletedBeyond = true;
          // Goes to the manager directly and not through List, so a leftover deleted entry asks
          // for a compaction without making the run fail.
          m_manager->ListForRepair(entry.id, store, ERepair::kCompactIndex);
        }
      } else if (beyond) {
        List(store, entry.id, ERepair::kRederive);
      }
    });
    // An empty index says 0 as its highest id, also before any id was given.
    if (!deletedBeyond && store->GetHighestId() > 0 && store->GetHighestId() >= m_nextId) {
      List(store, kNoneId, ERepair::kLowerHighestId);
    }
  }
}

// --- the records of the data repository ------------------------------------------------------

void CCoreDBIntegrityStructure::CheckEntityRecords() {
  CCoreDBFileManager& files = m_files;
  CCoreDBIndexFileManager* projects = files.GetProjectIndex();
  CCoreDBIndexFileManager* fileIndex = files.GetFileIndex();
  if (projects == nullptr || fileIndex == nullptr || !files.IsDataFileOpen()) {
    return;
  }
  const auto isProject = [&](int64_t id) { return IsLive(projects, id); };
  const auto isFile = [&](int64_t id) { return IsLive(fileIndex, id); };
  // Labels may hang below a project or a file. Renames, unbased records and moves use this to tell
  // a parent that is gone from one that is merely of the wrong kind.
  const auto isEntity = [&](int64_t id) { return isProject(id) || isFile(id); };

  // The record is taken by value to serve as the read buffer for one walk. Its type and the read
  // method passed with it must match, as WalkRecords deduces the record type from both.
  const auto walk = [&](CCoreDBIndexFileManager* index, auto record, auto read, auto check) {
    WalkRecords(files, index, &record, read, check);
  };

  walk(projects, CCoreDBProjectRecord{}, &CCoreDBFileManager::ReadProjectRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBProjectRecord& r) {
         // A project without a parent is a root and passes; only a named parent that is not live
         // is a finding.
         if (entry.parentId != kNoneId && !isProject(entry.parentId)) {
           m_damagedReferrers = true;
           List(projects, entry.id, ERepair::kReparent);
           return;
         }
         // The single & is deliberate. With && a bad name would leave the description unrecorded,
         // and CheckTexts would then list a text still in use for removal.
         const bool texts = ReferText(r.nameTextId, true) & ReferText(r.descriptionTextId, false);
         if (!texts) {
           List(projects, entry.id, ERepair::kMendTexts);
         } else if (r.projectType < 0 || r.projectType > kLastProjectType || r.status < 0 ||
                    r.status > kLastProjectStatus || !IsFlag(r.deletedFlag) || !IsFlag(r.hiddenFlag) ||
                    !IsFlag(r.movedFlag) || !IsFlag(r.versionDataFileFlag) || r.versionDataFileNumber < -1 ||
                    !IsIdOrNone(r.originProjectId)) {
           List(projects, entry.id, ERepair::kKeep);
         }
       });
  CheckCycles(projects);

  walk(fileIndex, CCoreDBFileRecord{}, &CCoreDBFileManager::ReadFileRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBFileRecord& r) {
         // Unlike a project, a file needs a live project above it, so the none id fails here too.
         if (!isProject(entry.parentId)) {
           m_damagedReferrers = true;
           List(fileIndex, entry.id, ERepair::kKeep);
           return;
         }
         const bool texts = ReferText(r.nameTextId, true) & ReferText(r.descriptionTextId, false);
         if (!texts) {
           List(fileIndex, entry.id, ERepair::kMendTexts);
         } else if (!IsFlag(r.checkedOutFlag) || !IsFlag(r.deletedFlag) || !IsIdOrNone(r.originFileId)) {
           List(fileIndex, entry.id, ERepair::kKeep);
         }
       });

  CCoreDBIndexFileManager* versions = files.GetFileVersionIndex();
  walk(versions, CCoreDBFileVersionRecord{}, &CCoreDBFileManager::ReadFileVersionRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBFileVersionRecord& r) {
         if (!isFile(entry.parentId)) {
           m_damagedReferrers = true;
           List(versions, entry.id, ERepair::kKeep);
         } else if (!ReferText(r.commentTextId, false)) {
           List(versions, entry.id, ERepair::kMendTexts);
         } else if (r.contentEntryIndex < -1 || (r.storedSize > 0 && r.contentEntryIndex < 0)) {
           List(versions, entry.id, ERepair::kKeep);
         }
       });

  // Branch and merge records first: they tell which labels are in use.
  CCoreDBIndexFileManager* branches = files.GetBranchIndex();
  walk(branches, CCoreDBBranchRecord{}, &CCoreDBFileManager::ReadBranchRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBBranchRecord& r) {
         // Noted before the parent is judged, so even a branch listed for removal keeps its labels
         // from being listed as orphans in this run.
         m_referredLabels.insert(r.startLabelId);
         m_referredLabels.insert(r.branchPointLabelId);
         if (!isProject(entry.parentId)) {
           m_damagedReferrers = true;
           List(branches, entry.id, ERepair::kRemoveOrphan);
         } else if (!IsIdOrNone(r.startLabelId) || !IsIdOrNone(r.branchPointLabelId) || !IsFlag(r.side) ||
                    r.branchKind < 0 || r.branchKind > kLastProjectType) {
           List(branches, entry.id, ERepair::kKeep);
         }
       });
  CCoreDBIndexFileManager* merges = files.GetMergeIndex();
  walk(merges, CCoreDBMergeRecord{}, &CCoreDBFileManager::ReadMergeRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBMergeRecord& r) {
         for (const int64_t label : {r.firstLabelId, r.secondLabelId, r.completionLabelId}) {
           m_referredLabels.insert(label);
         }
         if (!isProject(entry.parentId)) {
           m_damagedReferrers = true;
           List(merges, entry.id, ERepair::kRemoveOrphan);
         } else if (!ReferText(r.descriptionTextId, false)) {
           List(merges, entry.id, ERepair::kMendTexts);
         } else if (!IsFlag(r.state) || !IsFlag(r.direction) || !IsIdOrNone(r.firstLabelId) ||
                    !IsIdOrNone(r.secondLabelId) || !IsIdOrNone(r.completionLabelId)) {
           List(merges, entry.id, ERepair::kKeep);
         }
       });

  CCoreDBIndexFileManager* labels = files.GetLabelIndex();
  walk(labels, CCoreDBLabelRecord{}, &CCoreDBFileManager::ReadLabelRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBLabelRecord& r) {
         if (!isEntity(entry.parentId)) {
           m_damagedReferrers = true;
           // A label that a branch or merge still names is kept for them.
           List(labels, entry.id, m_referredLabels.count(entry.id) != 0 ? ERepair::kKeep : ERepair::kRemoveOrphan);
           return;
         }
         const bool texts = ReferText(r.nameTextId, true) & ReferText(r.descriptionTextId, false);
         if (!texts) {
           List(labels, entry.id, ERepair::kMendTexts);
         } else if (!IsFlag(r.labelFlag) || r.labelKind < 0 || r.labelKind > kLastLabelKind) {
           List(labels, entry.id, ERepair::kKeep);
         }
       });

  CCoreDBIndexFileManager* control = files.GetVersionDataFileIndex();
  walk(control, CCoreDBVersionDataFileRecord{}, &CCoreDBFileManager::ReadVersionDataFileRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBVersionDataFileRecord& r) {
         // These entries hang below nothing, so a parent of any kind is a finding.
         if (entry.parentId != kNoneId || r.fileNumber < -1) {
           List(control, entry.id, ERepair::kKeep);
         }
       });

  CCoreDBIndexFileManager* renames = files.GetRenameIndex();
  // A rename copied to a branch keeps the entity it was made for and hangs
  // below the branch's copy of it, an entity of the same kind.
  walk(renames, CCoreDBRenameRecord{}, &CCoreDBFileManager::ReadRenameRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBRenameRecord& r) {
         const bool ownerSound = (r.entityKind == kOwnerKindProject && isProject(entry.parentId)) ||
                                 (r.entityKind == kOwnerKindFile && isFile(entry.parentId));
         if (!ownerSound) {
           // A live parent of the other kind makes the entry unsound but does not raise the flag;
           // only a parent that is neither a live project nor a live file does.
           m_damagedReferrers = m_damagedReferrers || !isEntity(entry.parentId);
           List(renames, entry.id, ERepair::kKeep);
         } else if (!IsIdOrNone(r.entityId)) {
           List(renames, entry.id, ERepair::kKeep);
         } else if (!ReferText(r.oldNameTextId, false)) {
           List(renames, entry.id, ERepair::kMendTexts);
         }
       });

  CCoreDBIndexFileManager* unbased = files.GetUnbasedIndex();
  walk(unbased, CCoreDBUnbasedRecord{}, &CCoreDBFileManager::ReadUnbasedRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBUnbasedRecord& r) {
         const bool ownerSound = (r.relationKind == kOwnerKindProject && isProject(entry.parentId)) ||
                                 (r.relationKind == kOwnerKindFile && isFile(entry.parentId));
         if (!ownerSound) {
           m_damagedReferrers = m_damagedReferrers || !isEntity(entry.parentId);
           List(unbased, entry.id, ERepair::kKeep);
         } else if (!IsIdOrNone(r.partnerBranchRootId) || !IsIdOrNone(r.partnerEntityId) ||
                    !IsIdOrNone(r.partnerRecordId) || !IsFlag(r.sameFirstVersionFlag) || !IsFlag(r.openFlag)) {
           List(unbased, entry.id, ERepair::kKeep);
         }
       });

  CCoreDBIndexFileManager* moves = files.GetMoveIndex();
  walk(moves, CCoreDBMoveRecord{}, &CCoreDBFileManager::ReadMoveRecordAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBMoveRecord& r) {
         const bool ownerSound = (r.entityKind == kMoveKindProject && isProject(r.entityId)) ||
                                 (r.entityKind == kMoveKindFile && isFile(r.entityId));
         // The record decides over the index. If it names file 40 while the index says 12, the
         // entry is moved below 40 when 40 is a live file, and otherwise kept as it is.
         if (entry.parentId != r.entityId) {
           m_damagedReferrers = m_damagedReferrers || !isEntity(entry.parentId);
           List(moves, entry.id, ownerSound ? ERepair::kReparent : ERepair::kKeep);
         } else if (!IsFlag(r.side) || !IsIdOrNone(r.otherEntityId) || !IsIdOrNone(r.partnerRecordId)) {
           List(moves, entry.id, ERepair::kKeep);
         }
       });
}

// Lists the live entries whose chain of parents runs into a loop. Entries below a loop are listed
// as well: with A under B, B under A and C under A, all three are reported.
void CCoreDBIntegrityStructure::CheckCycles(CCoreDBIndexFileManager* index) {
  // A walk up from every entry, with a memo of the entries known to reach
  // the root: each entry is passed once over all walks.
  std::unordered_map<int64_t, bool> reachesRoot;
  std::vector<int64_t> path;
  index->ForEachRecord(true, [&](const CCoreDBIndexRecord& start) {
    path.clear();
    int64_t id = start.id;
    bool sound = true;
    for (;;) {
      const auto known = reachesRoot.find(id);
      if (known != reachesRoot.end()) {
        sound = known->second;
        break;
      }
      // Meeting an id already on this walk's path closes a loop. An entry that is its own parent
      // is caught on the second round.
      if (std::find(path.begin(), path.end(), id) != path.end()) {
        sound = false;
        break;
      }
      path.push_back(id);
      const CCoreDBIndexRecord* entry = index->FindRecord(id);
      // A parent without an entry ends the walk as sound. It is no loop, and the parent checks of
      // the record walks report it.
      if (entry == nullptr || entry->parentId == kNoneId) {
        break;
      }
      id = entry->parentId;
    }
    for (const int64_t passed : path) {
      // The verdict holds for the whole path, because each entry on it leads to the same end.
      reachesRoot.emplace(passed, sound);
    }
    if (!sound) {
      List(index, start.id, ERepair::kKeep);
    }
  });
}

// --- the change-set store ----------------------------------------------------------------------

void CCoreDBIntegrityStructure::CheckChangeSetRecords() {
  CCoreDBChangeSetDataManager* store = m_files.GetChangeSetStore();
  // The code below uses the activity entity index without testing it for null, and relies on this
  // check for that.
  if (store == nullptr || !store->HasAllStores() || !store->IsDataFileOpen()) {
    return;
  }
  CCoreDBIndexFileManager* categories = store->GetCategoryIndex();
  CCoreDBIndexFileManager* changeSets = store->GetChangeSetIndex();
  CCoreDBIndexFileManager* activities = store->GetActivityIndex();
  CCoreDBIndexFileManager* entities = store->GetActivityEntityIndex();
  CCoreDBIndexFileManager* associations = store->GetAssociationIndex();

  const auto walk = [&](CCoreDBIndexFileManager* index, auto record, auto read, auto check) {
    WalkRecords(*store, index, &record, read, check);
  };

  walk(categories, CCoreDBChangeSetCategoryRecord{}, &CCoreDBChangeSetDataManager::ReadCategoryAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBChangeSetCategoryRecord& r) {
         // A category converted from the older layout names no parent of
         // its own; the index holds it.
         const bool recordParentSound = r.parentId == kNoneId || IsLive(categories, r.parentId);
         // The index parent is judged first because the record's own can replace it: a dead index
         // parent is mended from the record if that one names none or a live category.
         const bool indexParentSound = entry.parentId == kNoneId || IsLive(categories, entry.parentId);
         if (!indexParentSound) {
           m_damagedReferrers = true;
           List(categories, entry.id, recordParentSound ? ERepair::kReparent : ERepair::kKeep);
         } else if (r.parentId != kNoneId && r.parentId != entry.parentId) {
           List(categories, entry.id, ERepair::kKeep);
         } else if (!(ReferText(r.nameTextId, false) & ReferText(r.descriptionTextId, false))) {
           List(categories, entry.id, ERepair::kMendTexts);
         }
       });
  CheckCycles(categories);

  walk(changeSets, CCoreDBChangeSetRecord{}, &CCoreDBChangeSetDataManager::ReadChangeSetAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBChangeSetRecord& r) {
         if (entry.parentId != kNoneId && !IsLive(categories, entry.parentId)) {
           m_damagedReferrers = true;
           List(changeSets, entry.id, ERepair::kKeep);
         } else if (!(ReferText(r.nameTextId, true) & ReferText(r.descriptionTextId, false))) {
           List(changeSets, entry.id, ERepair::kMendTexts);
         }
       });

  // The activities are read first and judged after, since a nested one is
  // held against the activity above it.
  std::unordered_map<int64_t, CCoreDBChangeSetActivityRecord> read;
  std::vector<CCoreDBIndexRecord> readEntries;
  walk(activities, CCoreDBChangeSetActivityRecord{}, &CCoreDBChangeSetDataManager::ReadActivityAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBChangeSetActivityRecord& r) {
         // Stores a copy, since the walk reuses its record. The parent of a nested activity may
         // lie further on in the data file, so judging has to wait until all are read.
         read.emplace(entry.id, r);
         readEntries.push_back(entry);
       });
  for (const CCoreDBIndexRecord& entry : readEntries) {
    const CCoreDBChangeSetActivityRecord& r = read.at(entry.id);
    bool parentSound = false;
    if (r.nestedFlag == 0) {
      parentSound = IsLive(changeSets, entry.parentId);
    } else if (r.nestedFlag == 1) {
      // The parent must have been read, not just be live in the index, so activities nested below
      // an unreadable one are unsound too. Any nested flag other than 0 or 1 leaves the parent
      // unsound.
      parentSound = read.count(entry.parentId) != 0;
    }
    // Done before the parent is judged, so the texts of an activity with a lost parent are still
    // recorded as referred to.
    const bool texts = ReferText(r.textId, false) & ReferText(r.partnerPathTextId, false) &
                       ReferText(r.firstLabelTextId, false) & ReferText(r.secondLabelTextId, false);
    const CCoreDBIndexRecord* entityEntry = entities->FindRecord(entry.id);
    if (!parentSound) {
      m_damagedReferrers = m_damagedReferrers || (!IsLive(changeSets, entry.parentId) && !read.count(entry.parentId));
      List(activities, entry.id, ERepair::kKeep);
    } else if (!texts) {
      List(activities, entry.id, ERepair::kMendTexts);
    } else if (entityEntry == nullptr || entityEntry->deletedFlag != kIndexRecordLive ||
               entityEntry->parentId != r.entityId) {
      List(activities, entry.id, ERepair::kAddEntityEntry);
    } else if (!IsIdOrNone(r.entityId) || !IsIdOrNone(r.secondEntityId) || !IsIdOrNone(r.mergeProjectId) ||
               !HoldsRecordedFields(r)) {
      List(activities, entry.id, ERepair::kKeep);
    }
  }
  CheckCycles(activities);

  // An association is stored as two halves, one below each change set and naming the other. All of
  // them are gathered first, because a half can only be judged once its counterpart had its chance
  // to be read.
  std::unordered_map<int64_t, std::vector<int64_t>> associatedWith;
  std::vector<std::pair<CCoreDBIndexRecord, int64_t>> halves;
  walk(associations, CCoreDBChangeSetAssociationRecord{}, &CCoreDBChangeSetDataManager::ReadAssociationAt,
       [&](const CCoreDBIndexRecord& entry, const CCoreDBChangeSetAssociationRecord& r) {
         associatedWith[entry.parentId].push_back(r.associatedId);
         halves.emplace_back(entry, r.associatedId);
       });
  for (const auto& [entry, other] : halves) {
    const auto back = associatedWith.find(other);
    // For a half below 5 that names 9, the halves below 9 must include one naming 5. A half that
    // could not be read is not in the map, so its counterpart counts as unpaired.
    const bool paired = back != associatedWith.end() &&
                        std::find(back->second.begin(), back->second.end(), entry.parentId) != back->second.end();
    if (!IsLive(changeSets, entry.parentId) || !IsLive(changeSets, other) || !paired) {
      List(associations, entry.id, ERepair::kRemoveOrphan);
    }
  }
}

// --- counters and texts ------------------------------------------------------------------------

void CCoreDBIntegrityStructure::CheckCounters() {
  CCoreDBAccumulationDataManager* counters = m_files.GetAccumulationStore();
  CCoreDBIndexFileManager* projects = m_files.GetProjectIndex();
  if (counters == nullptr || projects == nullptr || !counters->IsOpen()) {
    return;
  }
  std::unordered_map<int64_t, int64_t> positions;
  CCoreDBAccumulationRecord record;
  for (const CCoreDBIndexRecord& entry : LiveEntriesByPosition(counters)) {
    if (!IsLive(projects, entry.id)) {
      List(counters, entry.id, ERepair::kRemoveOrphan);
      continue;
    }
    // The map remembers the first entry seen at each position. If the place is taken, emplace
    // changes nothing and hands back the earlier owner, which is needed below.
    const auto [other, added] = positions.emplace(entry.dataReference, entry.id);
    // Records have a fixed size, so a valid position is a multiple of it; anything else would
    // overlap a neighbour.
    if (!added || entry.dataReference % static_cast<int64_t>(kCoreDBAccumulationRecordSize) != 0) {
      // Two projects' counters in one place: a recount would write one
      // over the other.
      List(counters, entry.id, ERepair::kRelocate);
      if (!added) {
        // Both sides are moved, since the shared place does not tell whose counters it holds.
        List(counters, other->second, ERepair::kRelocate);
      }
      continue;
    }
    // The parent of a counter is kept in its record and not in the index, where it has to stay
    // none.
    if (entry.parentId != kNoneId) {
      List(counters, entry.id, ERepair::kReparent);
    } else if (counters->ReadCounters(entry.id, &record) && record.parentId != projects->GetParentId(entry.id)) {
      // The recount of the repair writes the parent the project index names.
      List(counters, entry.id, ERepair::kKeep);
    }
  }
}

void CCoreDBIntegrityStructure::CheckTexts() {
  CCoreDBTextDataManager* texts = m_files.GetTextDataStore();
  if (texts == nullptr || !texts->IsOpen()) {
    return;
  }
  texts->ForEachRecord(true, [&](const CCoreDBIndexRecord& entry) {
    // A text entry names itself as its parent. One that does not is listed for that alone and is
    // not tested for being referred to in this run.
    if (entry.parentId != entry.id) {
      List(texts, entry.id, ERepair::kReparent);
    } else if (m_referredTexts.count(entry.id) == 0) {
      m_unreferredTexts.push_back(entry.id);
      List(texts, entry.id, ERepair::kRemoveOrphan);
    }
  });
  if (m_manager == nullptr) {
    return;
  }
  // Here, before a compaction would write each text anew from what it
  // deciphers to: that would give a damaged text a sound record.
  std::unordered_map<int64_t, bool>& verdicts = m_manager->m_textVerdicts;
  verdicts.clear();
  texts->ForEachRecord(true, [&](const CCoreDBIndexRecord& entry) {
    bool empty = true;
    // An empty text counts as damaged even when it reads without error. The flag starts as true,
    // so a text is sound only if the check says that it has content.
    const bool sound = texts->VerifyText(entry.id, &empty) == CoreDBTextReadResult::kOk && !empty;
    verdicts.emplace(entry.id, sound);
    if (!sound) {
      // Sets the flag itself, as this finding goes to the manager as an error and not through
      // List: no repair is asked for here.
      m_found = true;
      m_manager->AddError(kIntegrityBadRecord, entry.id, texts, kIntegrityCodeText);
    }
  });
}
