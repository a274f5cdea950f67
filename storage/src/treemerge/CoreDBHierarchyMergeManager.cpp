/*
 * Works out what changed in two related project trees, pairs the changes and records clashes
 * between them as conflicts for a merge. Analyse drives this once: it runs a comparison for the
 * source and one for the target, marks entries as new, looks up their partners, then lets a fixed
 * series of passes match entries and add conflicts, and finally builds the id map and trims the
 * target list. The two comparisons own the entries and m_conflicts owns the conflicts; the groups,
 * the matched set and the conflict sides hold plain pointers into them. An entry may therefore be
 * destroyed only after those pointers are gone.
 */
#include "storage/CoreDBHierarchyMergeManager.h"

#include <algorithm>
#include <new>
#include <utility>

#include "foundation/CoreList.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBUnbasedRecord.h"

#include "filemanager/Int64ListValues.h"

namespace {

using Entry = CCoreDBComparisonResultsBase;

bool EqualIgnoringCase(const CCoreString& a, const CCoreString& b) {
  CCoreString left = a;
  CCoreString right = b;
  return left.CompareNoCase(right) == 0;
}

}  // namespace

// One clock reading seeds the four time fields, so both windows start out with consistent bounds.
// Members are initialised in declaration order, so m_sourceWindowStart has to stay declared before
// the three fields that copy it. Analyse later uses m_builtTime as the end of the target window.
CCoreDBHierarchyMergeManager::CCoreDBHierarchyMergeManager()
    : m_sourceWindowStart(PlatformGetClock().GetSystemFileTime()),
      m_sourceWindowEnd(m_sourceWindowStart),
      m_targetWindowStart(m_sourceWindowStart),
      m_builtTime(m_sourceWindowStart),
      m_idMap(this) {}

// The id map and the groups borrow entries and conflicts: they go first.
CCoreDBHierarchyMergeManager::~CCoreDBHierarchyMergeManager() {
  m_idMap.Clear();
  m_candidatesByBase.clear();
  m_matchedTargets.clear();
  m_conflictsById.clear();
  m_conflicts.clear();
}

// Choosing the text resolution is not enough by itself: with an empty m_text the conflict still
// counts as open, and any non-empty text settles it.
bool CCoreDBHierarchyMergeManager::IsUnresolved(const Conflict& conflict) {
  return conflict.m_resolution == kUnresolved ||
         (conflict.m_resolution == kTakeText && conflict.m_text.GetLength() == 0);
}

int32_t CCoreDBHierarchyMergeManager::CountUnresolvedConflicts() const {
  int32_t count = 0;
  for (const ConflictSlot& slot : m_conflicts) {
    count += IsUnresolved(*slot.conflict) ? 1 : 0;
  }
  return count;
}

// Several conflicts can share an id, since one source entry may clash with more than one target
// entry. The first unresolved one is returned, so repeated calls step through them as they get
// resolved; once none is open, the one added last is returned. The result is borrowed from
// m_conflicts.
CCoreDBComparisonResultsConflict* CCoreDBHierarchyMergeManager::FindConflict(int64_t id) const {
  const auto found = m_conflictsById.find(id);
  // The list under an id can be empty, because AddConflict creates the map slot before its
  // allocations have succeeded and does not erase it on failure. Without this test back() would
  // run on an empty vector.
  if (found == m_conflictsById.end() || found->second.empty()) {
    return nullptr;
  }
  for (Conflict* conflict : found->second) {
    if (IsUnresolved(*conflict)) {
      return conflict;
    }
  }
  return found->second.back();
}

// --- helpers --------------------------------------------------------------------------------

std::vector<Entry*> CCoreDBHierarchyMergeManager::EntriesOf(const CCoreDBHierarchyComparisonManager& list) {
  std::vector<Entry*> entries;
  entries.reserve(list.GetResults().size());
  for (const std::unique_ptr<Entry>& entry : list.GetResults()) {
    entries.push_back(entry.get());
  }
  return entries;
}

// Linear search that returns the first entry with this key, or null. The level is not compared, so
// a caller that cares about file or project has to know it already.
Entry* CCoreDBHierarchyMergeManager::FindByKey(const CCoreDBHierarchyComparisonManager& list, int64_t key) const {
  for (const std::unique_ptr<Entry>& entry : list.GetResults()) {
    if (entry->GetKey() == key) {
      return entry.get();
    }
  }
  return nullptr;
}

CCoreString CCoreDBHierarchyMergeManager::CurrentName(int32_t level, int64_t id) const {
  return level == Entry::kLevelFile ? m_fileManager->GetFileNameById(id) : m_fileManager->GetProjectText(id);
}

// Files and projects are looked up through different calls, so the level must belong to the id.
// Any level other than kLevelFile is treated as a project.
int64_t CCoreDBHierarchyMergeManager::ParentOf(int32_t level, int64_t id) const {
  return level == Entry::kLevelFile ? m_fileManager->GetFileParentId(id) : m_fileManager->GetProjectParentId(id);
}

// Both entries must be non-null, as their ids and flags are accessed directly. The conflict is
// heap-allocated and keeps its address when the slot moves into m_conflicts, so the pointer filed
// in m_conflictsById stays valid. Returns null when memory runs out, and the entries are then left
// unflagged.
CCoreDBComparisonResultsConflict* CCoreDBHierarchyMergeManager::AddConflict(int32_t kind, Entry* source,
                                                                            Entry* target, int32_t resolution,
                                                                            const CCoreString& text) {
  try {
    ConflictSlot slot;
    slot.conflict = std::make_unique<Conflict>();
    // Conflicts are filed under the source entry's first id, or its second when the first is
    // missing: with no first id and a second id of 7, FindConflict(7) finds it. The id is stored
    // in the slot, so it outlives a source entry that DropEntry removes later.
    slot.id = source->m_firstId != kNoneId ? source->m_firstId : source->m_secondId;
    Conflict* conflict = slot.conflict.get();
    conflict->m_kind = kind;
    conflict->m_source = source;
    conflict->m_target = target;
    conflict->m_resolution = resolution;
    conflict->m_text = text;
    std::vector<Conflict*>& sameId = m_conflictsById[slot.id];
    sameId.push_back(conflict);
    try {
      m_conflicts.push_back(std::move(slot));
    } catch (const std::bad_alloc&) {
      // The conflict dies with the local slot on this path, so its pointer has to leave the id
      // list again or FindConflict would return freed memory.
      sameId.pop_back();
      return nullptr;
    }
    // The flags are set only once the conflict is stored in both places. Analyse keeps target
    // entries that carry this flag, which is what keeps the conflict's target pointer alive when
    // the list is trimmed.
    source->m_flags[Entry::kFlagInConflict] = true;
    target->m_flags[Entry::kFlagInConflict] = true;
    return conflict;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Clears the references held by the matched set, the groups and the conflicts before the list
// destroys the entry. Conflicts survive with a null side, which is why BuildIdMap tests both sides
// for null. The caller's own pointer is dangling afterwards.
void CCoreDBHierarchyMergeManager::DropEntry(CCoreDBHierarchyComparisonManager& list, const Entry* entry) {
  m_matchedTargets.erase(entry);
  for (auto& [base, group] : m_candidatesByBase) {
    std::erase(group.m_entries, entry);
  }
  for (ConflictSlot& slot : m_conflicts) {
    if (slot.conflict->m_source == entry) {
      slot.conflict->m_source = nullptr;
    }
    if (slot.conflict->m_target == entry) {
      slot.conflict->m_target = nullptr;
    }
  }
  list.RemoveResultsIf([entry](const Entry& listed) { return &listed == entry; });
}

// Gives a comparison list an entry it did not find itself, so that a conflict can have two sides.
// The fields are filled in before ownership moves to the list; the returned pointer is borrowed,
// and callers treat null as failure.
Entry* CCoreDBHierarchyMergeManager::AppendEntry(CCoreDBHierarchyComparisonManager& list,
                                                 std::unique_ptr<Entry> entry, int32_t level, int64_t firstId,
                                                 int64_t secondId, int64_t parentId, QVFileTime time) {
  entry->m_level = level;
  entry->m_firstId = firstId;
  entry->m_secondId = secondId;
  entry->m_parentId = parentId;
  entry->m_changeTime = time;
  return list.AppendResult(std::move(entry));
}

// The arguments are not interchangeable: without origins the source project's name is taken as of
// the end of the source window and the target's as it is now. As soon as either side records an
// origin, names no longer count and only the origins decide. A project that cannot be read matches
// nothing.
bool CCoreDBHierarchyMergeManager::ProjectsCorrespond(int64_t sourceSide, int64_t targetSide) const {
  CCoreDBProjectRecord first;
  CCoreDBProjectRecord second;
  if (!m_fileManager->GetProject(sourceSide, &first) || !m_fileManager->GetProject(targetSide, &second)) {
    return false;
  }
  if (first.originProjectId == kNoneId && second.originProjectId == kNoneId) {
    const CCoreString name =
        m_fileManager->GetNameAtTime(sourceSide, m_sourceWindowEnd, m_fileManager->GetProjectText(sourceSide));
    return EqualIgnoringCase(name, m_fileManager->GetProjectText(targetSide));
  }
  return CCoreDBFileManager::GetProjectOriginOrSelf(first) == CCoreDBFileManager::GetProjectOriginOrSelf(second);
}

// Climbs both parent chains in step and requires the projects to correspond at each level,
// including the top one. A chain ends at a project without a parent or with a branch relation, and
// both must end on the same step: with two levels on one side and three on the other, the second
// step finds only one end and the answer is false. A missing id on either side also gives false.
bool CCoreDBHierarchyMergeManager::ChainsCorrespond(int64_t sourceSide, int64_t targetSide) const {
  int64_t first = sourceSide;
  int64_t second = targetSide;
  while (true) {
    if (first == kNoneId || second == kNoneId || !ProjectsCorrespond(first, second)) {
      return false;
    }
    const int64_t firstParent = m_fileManager->GetProjectParentId(first);
    const int64_t secondParent = m_fileManager->GetProjectParentId(second);
    const bool firstEnds = firstParent == kNoneId || m_fileManager->HasBranchRelation(first);
    const bool secondEnds = secondParent == kNoneId || m_fileManager->HasBranchRelation(second);
    if (firstEnds || secondEnds) {
      return firstEnds && secondEnds;
    }
    first = firstParent;
    second = secondParent;
  }
}

// Compares the checksums of the versions that both files had at the end of the source window; the
// contents themselves are not read. If a file or version cannot be found the answer is false,
// which makes FindNameClashes leave the conflict unresolved.
bool CCoreDBHierarchyMergeManager::AddedFilesHaveSameContents(int64_t sourceFile, int64_t targetFile) const {
  uint32_t crcs[2] = {0, 0};
  const int64_t files[2] = {sourceFile, targetFile};
  for (int i = 0; i < 2; ++i) {
    const int64_t named = m_fileManager->FindCorrespondingFile(m_fileManager->GetFileParentId(files[i]), files[i]);
    const int64_t versionId = m_fileManager->FindVersionAtTime(named, m_sourceWindowEnd);
    CCoreDBFileVersionRecord version;
    if (named == kNoneId || versionId == kNoneId || !m_fileManager->ReadFileVersionRecord(versionId, &version)) {
      return false;
    }
    crcs[i] = version.contentCrc;
  }
  return crcs[0] == crcs[1];
}

// --- Analyse ------------------------------------------------------------------------------

bool CCoreDBHierarchyMergeManager::Analyse() {
  if (m_fileManager == nullptr || m_sourceId == kNoneId || m_baseSideId == kNoneId || m_targetId == kNoneId ||
      m_analysed) {
    return false;
  }
  m_sourceComparison.SetFileManager(m_fileManager);
  m_sourceComparison.SetRootId(m_sourceId);
  m_sourceComparison.SetWindow(m_sourceWindowStart, m_sourceWindowEnd);
  // The two comparisons are set up crosswise: each one's partner is the other's root.
  m_sourceComparison.SetPartnerBranchRootId(m_targetId);
  m_sourceComparison.SetPartnerId(m_targetId);
  m_targetComparison.SetFileManager(m_fileManager);
  m_targetComparison.SetRootId(m_targetId);
  m_targetComparison.SetWindow(m_targetWindowStart, m_builtTime);
  m_targetComparison.SetPartnerBranchRootId(m_sourceId);
  m_targetComparison.SetPartnerId(m_sourceId);
  m_sourceResult = m_sourceComparison.Compare();
  m_targetResult = m_targetComparison.Compare();
  if (m_sourceResult != CCoreDBHierarchyComparisonManager::kCompareDone ||
      m_targetResult != CCoreDBHierarchyComparisonManager::kCompareDone) {
    return false;
  }
  m_analysed = true;
  // The branch record belongs to whichever tree is not the base side. If the source is the base,
  // its changes are measured against the branch time in the target's record and the target's
  // against the start time there; otherwise the two roles are swapped. MarkNewEntries compares
  // against these points.
  if (m_sourceId == m_baseSideId) {
    m_sourcePoint = m_fileManager->GetBranchRecordBranchTime(m_targetId);
    m_targetPoint = m_fileManager->GetBranchRecordStartTime(m_targetId);
  } else {
    m_sourcePoint = m_fileManager->GetBranchRecordStartTime(m_sourceId);
    m_targetPoint = m_fileManager->GetBranchRecordBranchTime(m_sourceId);
  }
  // The order matters. Partners are looked up only for entries already marked new, and joined adds
  // can be recognised only once both facts are known. They must be gone before MatchEntries stores
  // pointers in the groups, because DropJoinedAdds removes entries without clearing references.
  // Re-adds are settled before the other searches so that their handled flags keep the pairs out
  // of those.
  MarkNewEntries();
  LookUpUnbasedPartners();
  DropJoinedAdds();
  MatchEntries();
  FindUnbasedReadds(true);
  FindUnbasedReadds(false);
  FindNameClashes();
  FindUnbasedPairs();
  FindRenameClashes(true);
  FindRenameClashes(false);
  for (const auto* list : {&m_sourceComparison, &m_targetComparison}) {
    for (const std::unique_ptr<Entry>& entry : list->GetResults()) {
      // The handled flag only stops the searches above from pairing an entry twice, so it is reset
      // once they are done.
      entry->m_flags[Entry::kFlagHandled] = false;
    }
  }
  // Has to run before the target list is trimmed, so that target entries about to be removed still
  // get their ids linked.
  BuildIdMap();
  // The groups were only needed for matching; what goes now must not stay
  // reachable through them.
  m_candidatesByBase.clear();
  // A target change stays only if it takes part in a conflict or was matched to a source change.
  // The source list is not trimmed.
  m_targetComparison.RemoveResultsIf([this](const Entry& entry) {
    return !entry.IsInConflict() && m_matchedTargets.count(&entry) == 0;
  });
  return true;
}

// An entry is new when its item came into being strictly after its side's point: with a point of
// 100, a time of 100 is not new and 101 is. An item whose record cannot be read keeps its flag as
// it was.
void CCoreDBHierarchyMergeManager::MarkNewEntries() {
  for (const bool source : {true, false}) {
    const QVFileTime point = source ? m_sourcePoint : m_targetPoint;
    for (Entry* entry : EntriesOf(source ? m_sourceComparison : m_targetComparison)) {
      QVFileTime created = 0;
      if (entry->m_level == Entry::kLevelFile) {
        CCoreDBFileRecord file;
        if (!m_fileManager->GetFile(entry->GetKey(), &file)) {
          continue;
        }
        created = m_fileManager->GetFileEffectiveCreationTime(file);
      } else {
        CCoreDBProjectRecord project;
        if (!m_fileManager->GetProject(entry->GetKey(), &project)) {
          continue;
        }
        // A project with the moved flag is dated by its modification time, so an old project that
        // was moved after the point counts as new here.
        created = project.movedFlag != 0 ? project.modificationTime : project.creationTime;
      }
      entry->m_flags[Entry::kFlagNew] = created > point;
    }
  }
}

// Looks for a relation between a new item and the other tree's root. Entries that are not new keep
// their unbased data untouched, so later passes test IsNew together with the partner.
void CCoreDBHierarchyMergeManager::LookUpUnbasedPartners() {
  for (const bool source : {true, false}) {
    const int64_t otherRoot = source ? m_targetId : m_sourceId;
    for (Entry* entry : EntriesOf(source ? m_sourceComparison : m_targetComparison)) {
      CCoreDBUnbasedRecord record;
      if (entry->IsNew() && m_fileManager->GetUnbasedData(entry->GetKey(), otherRoot, &record)) {
        entry->m_unbasedData.m_unbasedPartnerId = record.partnerEntityId;
        entry->m_unbasedData.m_sameFirstVersion = record.sameFirstVersionFlag != 0;
        entry->m_unbasedData.m_open = record.openFlag != 0;
      }
    }
  }
}

// An item added on both sides and joined before has been merged already.
void CCoreDBHierarchyMergeManager::DropJoinedAdds() {
  for (CCoreDBHierarchyComparisonManager* list : {&m_sourceComparison, &m_targetComparison}) {
    list->RemoveResultsIf([](const Entry& entry) {
      return entry.IsNew() && entry.m_changeType == Entry::kChangeAdd && entry.HasUnbasedPartner();
    });
  }
}

// Groups target entries by base id, or by key where there is no base, and looks up each source
// entry under the same id. This ties together changes made to the same original item on both
// sides.
void CCoreDBHierarchyMergeManager::MatchEntries() {
  for (Entry* target : EntriesOf(m_targetComparison)) {
    m_candidatesByBase[target->GetBaseOrKey()].m_entries.push_back(target);
  }
  for (Entry* source : EntriesOf(m_sourceComparison)) {
    const auto group = m_candidatesByBase.find(source->GetBaseOrKey());
    if (group == m_candidatesByBase.end()) {
      continue;
    }
    const std::vector<Entry*>& members = group->second.m_entries;
    for (Entry* member : members) {
      // A lone target change matches whatever the source did; in a larger group only the same kind
      // of change matches. With a rename and a delete in the group, a source rename matches just
      // the rename, while the delete is reported as a conflict below.
      if ((members.size() == 1 || member->m_changeType == source->m_changeType) &&
          m_matchedTargets.count(member) == 0) {
        m_matchedTargets.insert(member);
      }
    }
    // Conflicts are added after the walk: adding does not touch the group,
    // but the walk reads the members' names first.
    std::vector<std::pair<int32_t, Entry*>> found;
    for (Entry* member : members) {
      if (member->m_changeType == Entry::kChangeRename && source->m_changeType == Entry::kChangeRename &&
          !(source->GetNameAtTime(m_sourceWindowEnd) == CurrentName(member->m_level, member->GetKey()))) {
        found.emplace_back(kConflictRenames, member);
      } else if (member->m_changeType == Entry::kChangeDelete && source->m_changeType != Entry::kChangeDelete) {
        found.emplace_back(kConflictDeleteChange, member);
      }
    }
    for (const auto& [kind, member] : found) {
      AddConflict(kind, source, member);
    }
  }
}

// Handles an item that was deleted and then added again under the same name while its open partner
// exists in the other tree. The new add is paired with the partner's entry, one being created if
// needed, and the deletion is dropped. The flag selects which list is searched for deletions.
void CCoreDBHierarchyMergeManager::FindUnbasedReadds(bool sourceList) {
  CCoreDBHierarchyComparisonManager& list = sourceList ? m_sourceComparison : m_targetComparison;
  CCoreDBHierarchyComparisonManager& other = sourceList ? m_targetComparison : m_sourceComparison;
  for (Entry* deleted : EntriesOf(list)) {
    if (deleted->m_changeType != Entry::kChangeDelete || deleted->IsHandled() || !deleted->IsNew() ||
        !deleted->HasOpenUnbasedPartner()) {
      continue;
    }
    const int64_t partner = deleted->m_unbasedData.m_unbasedPartnerId;
    const int32_t level = deleted->m_level;
    int64_t place = kNoneId;
    if (level == Entry::kLevelFile) {
      CCoreDBFileRecord file;
      if (!m_fileManager->GetFile(partner, &file)) {
        continue;
      }
    } else {
      CCoreDBProjectRecord project;
      if (!m_fileManager->GetProject(partner, &project)) {
        continue;
      }
    }
    place = ParentOf(level, partner);
    Entry* partnerEntry = FindByKey(other, partner);
    CCoreString name = CurrentName(level, partner);
    if (partnerEntry != nullptr) {
      name = partnerEntry->GetNameAtTime(sourceList ? m_sourceWindowEnd : m_sourceWindowStart);
    }
    // The snapshot is taken anew for each deletion, because an earlier round may have removed an
    // entry from this list.
    for (Entry* added : EntriesOf(list)) {
      if (added->m_changeType != Entry::kChangeAdd || added->m_level != level ||
          !EqualIgnoringCase(added->GetNameAtTime(m_sourceWindowEnd), name)) {
        continue;
      }
      const int64_t addedPlace = added->m_parentId;
      // ChainsCorrespond expects the source project first, so the places are swapped when the
      // target list is being searched.
      const int64_t sourcePlace = sourceList ? addedPlace : place;
      const int64_t targetPlace = sourceList ? place : addedPlace;
      // Two projects without parents are both at the top, but ChainsCorrespond returns false for
      // missing ids, so this case has to be accepted separately.
      const bool bothRoots = level == Entry::kLevelProject && sourcePlace == kNoneId && targetPlace == kNoneId;
      const bool placesCorrespond = bothRoots || ChainsCorrespond(sourcePlace, targetPlace);
      if (!placesCorrespond) {
        continue;
      }
      Entry* joined = partnerEntry;
      if (joined == nullptr) {
        if (place == kNoneId) {
          continue;
        }
        joined = AppendEntry(other, std::make_unique<CCoreDBComparisonResultsAdd>(), level, partner, place, place,
                             PlatformGetClock().GetSystemFileTime());
        if (joined == nullptr) {
          continue;
        }
        // MarkNewEntries has already run, so an entry made here must be marked by hand for the
        // later passes and the id map to treat it as new.
        joined->m_flags[Entry::kFlagNew] = true;
      }
      added->m_flags[Entry::kFlagHandled] = true;
      joined->m_flags[Entry::kFlagHandled] = true;
      Entry* source = sourceList ? added : joined;
      Entry* target = sourceList ? joined : added;
      // The conflict starts out decided in favour of the partner's name; only an empty name would
      // leave it unresolved.
      AddConflict(kConflictUnbasedReadd, source, target, kTakeText, joined->GetNameAtTime(m_sourceWindowEnd));
      // The deletion may already be part of a conflict from MatchEntries, so it goes through
      // DropEntry, which clears that side. The entry is destroyed here, and the loop has to end
      // because its outer variable now dangles.
      DropEntry(list, deleted);
      break;
    }
  }
}

// Finds items of the same level that were added independently on both sides under the same name,
// ignoring case, in corresponding places. Items with an open partner are left out here, as their
// relation to the other tree is already known.
void CCoreDBHierarchyMergeManager::FindNameClashes() {
  const std::vector<Entry*> targets = EntriesOf(m_targetComparison);
  for (Entry* source : EntriesOf(m_sourceComparison)) {
    if (!source->IsNew() || source->m_changeType != Entry::kChangeAdd || source->HasOpenUnbasedPartner()) {
      continue;
    }
    CCoreDBUnbasedRecord relation;
    if (m_fileManager->GetUnbasedData(source->GetKey(), m_targetId, &relation) && relation.openFlag != 0) {
      continue;
    }
    const CCoreString name = source->GetNameAtTime(m_sourceWindowEnd);
    for (Entry* target : targets) {
      if (target->m_changeType != Entry::kChangeAdd || target->m_level != source->m_level || !target->IsNew() ||
          target->IsHandled() || target->HasOpenUnbasedPartner() ||
          !EqualIgnoringCase(name, CurrentName(target->m_level, target->GetKey()))) {
        continue;
      }
      const bool project = source->m_level == Entry::kLevelProject;
      // A project's chain starts at the project itself, while a file has to start from its parent,
      // since ChainsCorrespond reads project records only.
      const bool placesCorrespond = project ? ChainsCorrespond(source->GetKey(), target->GetKey())
                                            : ChainsCorrespond(source->m_parentId, target->m_parentId);
      if (!placesCorrespond) {
        continue;
      }
      source->m_flags[Entry::kFlagHandled] = true;
      target->m_flags[Entry::kFlagHandled] = true;
      // Two added projects need no decision, and neither do two files with equal checksums. Files
      // that differ, or could not be compared, stay unresolved.
      const bool decided = project || AddedFilesHaveSameContents(source->GetKey(), target->GetKey());
      AddConflict(kConflictBothAdded, source, target, decided ? kNoDecision : kUnresolved);
    }
  }
}

// Deals with new source entries whose partner is known and that no earlier pass has handled. The
// kind of conflict follows from the pair of change types.
void CCoreDBHierarchyMergeManager::FindUnbasedPairs() {
  bool added = false;
  bool targetGrew = false;
  for (Entry* source : EntriesOf(m_sourceComparison)) {
    if (!source->IsNew() || source->IsHandled() || !source->HasUnbasedPartner()) {
      continue;
    }
    const int64_t partner = source->m_unbasedData.m_unbasedPartnerId;
    Entry* target = nullptr;
    for (const std::unique_ptr<Entry>& candidate : m_targetComparison.GetResults()) {
      if (candidate->IsNew() && candidate->GetKey() == partner) {
        target = candidate.get();
        break;
      }
    }
    if (target == nullptr) {
      // Without a target entry, only a file change whose first version differs from the partner's
      // is worth reporting. An add entry dated with the partner's creation time is then made to
      // serve as the target side.
      if (source->m_changeType != Entry::kChangeFile || source->m_unbasedData.m_sameFirstVersion) {
        continue;
      }
      CCoreDBFileRecord file;
      const int64_t project = m_fileManager->GetFileParentId(partner);
      if (!m_fileManager->GetFile(partner, &file) || project == kNoneId) {
        continue;
      }
      Entry* made = AppendEntry(m_targetComparison, std::make_unique<CCoreDBComparisonResultsAdd>(),
                                Entry::kLevelFile, partner, project, project, file.creationTime);
      if (made == nullptr) {
        continue;
      }
      targetGrew = true;
      source->m_flags[Entry::kFlagHandled] = true;
      made->m_flags[Entry::kFlagHandled] = true;
      added = AddConflict(kConflictBothChanged, source, made) != nullptr || added;
      continue;
    }
    // A kind of -1 means there is nothing to report. Two deletions agree with each other and must
    // be tested before the single deletion, otherwise they would be reported as a delete against a
    // change.
    int32_t kind = -1;
    const bool sourceDeletes = source->m_changeType == Entry::kChangeDelete;
    const bool targetDeletes = target->m_changeType == Entry::kChangeDelete;
    if (source->m_changeType == Entry::kChangeFile && target->m_changeType == Entry::kChangeFile &&
        !source->m_unbasedData.m_sameFirstVersion) {
      kind = kConflictBothChanged;
    } else if (sourceDeletes && targetDeletes) {
      kind = -1;
    } else if (sourceDeletes || targetDeletes) {
      kind = kConflictDeleteChange;
    } else if (source->m_changeType == Entry::kChangeRename && target->m_changeType == Entry::kChangeRename &&
               !(source->GetNameAtTime(m_sourceWindowEnd) == CurrentName(target->m_level, target->GetKey()))) {
      kind = kConflictRenames;
    }
    if (kind >= 0 && AddConflict(kind, source, target) != nullptr) {
      added = true;
      source->m_flags[Entry::kFlagHandled] = true;
      target->m_flags[Entry::kFlagHandled] = true;
    } else if (added) {
      source->m_flags[Entry::kFlagHandled] = true;
      target->m_flags[Entry::kFlagHandled] = true;
    }
  }
  // The target list is finished once after the loop, and only when entries were appended to it.
  if (targetGrew) {
    m_targetComparison.Finish();
  }
}

// Looks for renames whose new name is already used by a different item in the matching parent of
// the other tree. It finds that parent, looks the name up there, then pairs the rename with the
// other side's entry for the same item, creating a rename entry if there is none.
void CCoreDBHierarchyMergeManager::FindRenameClashes(bool sourceList) {
  CCoreDBHierarchyComparisonManager& list = sourceList ? m_sourceComparison : m_targetComparison;
  CCoreDBHierarchyComparisonManager& other = sourceList ? m_targetComparison : m_sourceComparison;
  const int64_t otherSide = sourceList ? m_targetId : m_sourceId;
  const auto referenceOf = [](const Entry& entry) {
    return entry.IsNew() && entry.HasUnbasedPartner() ? entry.m_unbasedData.m_unbasedPartnerId
                                                      : entry.GetBaseOrKey();
  };
  bool added = false;
  for (Entry* entry : EntriesOf(list)) {
    // Renames already reported by an earlier pass are skipped. This also keeps the second call
    // from reporting a pair again that the first call recorded from the source side.
    if (entry->m_changeType != Entry::kChangeRename || entry->IsHandled() || entry->IsInConflict()) {
      continue;
    }
    const int32_t level = entry->m_level;
    const int64_t reference = referenceOf(*entry);
    int64_t baseItem = entry->m_baseId;
    if (entry->IsNew() && entry->HasUnbasedPartner()) {
      baseItem = entry->m_unbasedData.m_unbasedPartnerId;
    }
    int64_t parent = kNoneId;
    // The parent in the other tree comes from the base or partner item when one is known.
    // Otherwise the entry's own parent is translated: through ResolveMergeProject if the other
    // tree is not the base side, or else through its recorded origin and, failing that, its
    // unbased relation.
    if (baseItem != kNoneId) {
      parent = ParentOf(level, baseItem);
    } else if (otherSide != m_baseSideId) {
      parent = m_fileManager->ResolveMergeProject(otherSide, entry->m_parentId, entry->m_parentId);
    } else {
      CCoreDBProjectRecord own;
      if (m_fileManager->GetProject(entry->m_parentId, &own)) {
        parent = own.originProjectId;
        CCoreDBUnbasedRecord relation;
        if (parent == kNoneId && m_fileManager->GetUnbasedData(entry->m_parentId, otherSide, &relation)) {
          parent = relation.partnerEntityId;
        }
      }
    }
    CCoreDBProjectRecord parentRecord;
    // Without an existing, undeleted parent over there, the name cannot be taken, so there is no
    // clash.
    if (parent == kNoneId || !m_fileManager->GetProject(parent, &parentRecord) || parentRecord.deletedFlag != 0) {
      continue;
    }
    const CCoreString name = CurrentName(level, entry->GetKey());
    int64_t foundId = kNoneId;
    int64_t foundOrigin = kNoneId;
    if (level == Entry::kLevelProject) {
      foundId = m_fileManager->FindSubprojectByName(parent, name);
      CCoreDBProjectRecord found;
      if (foundId == kNoneId || !m_fileManager->GetProject(foundId, &found) || found.deletedFlag != 0) {
        continue;
      }
      foundOrigin = found.originProjectId;
    } else {
      foundId = m_fileManager->FindFileByName(parent, name);
      CCoreDBFileRecord found;
      if (foundId == kNoneId || !m_fileManager->GetFile(foundId, &found) || found.deletedFlag != 0) {
        continue;
      }
      foundOrigin = found.originFileId;
    }
    // The name is held by the same item, or by one that stems from it, which is no clash. With a
    // reference of 12, a found item 40 with origin 12 is skipped, while item 41 with origin 15
    // goes on.
    if (foundId == reference || foundOrigin == reference) {
      continue;
    }
    // If the holder of the name was itself newly added on the other side, and neither item has a
    // partner, this is not treated as a clash of renames.
    if (entry->IsNew() && !entry->HasUnbasedPartner()) {
      const bool alsoAdded = std::any_of(other.GetResults().begin(), other.GetResults().end(),
                                         [foundId](const std::unique_ptr<Entry>& o) {
                                           return o->m_changeType == Entry::kChangeAdd && o->IsNew() &&
                                                  o->GetKey() == foundId && !o->HasUnbasedPartner();
                                         });
      if (alsoAdded) {
        continue;
      }
    }
    int64_t sought = reference;
    // For an older item the reference is an id on the base side. If the other tree is the branch,
    // it must first be translated into that tree's own id; a failed lookup for a file leaves
    // kNoneId and no entry is then made.
    if (!entry->IsNew() && otherSide != m_baseSideId) {
      if (level == Entry::kLevelProject) {
        sought = m_fileManager->FindProjectByIdOrOrigin(otherSide, entry->GetKey(), entry->GetBaseOrKey());
      } else {
        int64_t foundProject = kNoneId;
        int64_t foundFile = kNoneId;
        sought = m_fileManager->GetMergeFileData(otherSide, entry->GetKey(), entry->GetBaseOrKey(), &foundProject,
                                                 &foundFile)
                     ? foundFile
                     : kNoneId;
      }
    }
    Entry* counterpart = nullptr;
    for (const std::unique_ptr<Entry>& candidate : other.GetResults()) {
      if (candidate->IsHandled() || candidate->m_level != level || candidate->IsNew() != entry->IsNew() ||
          candidate->HasUnbasedPartner() != entry->HasUnbasedPartner()) {
        continue;
      }
      // New items are joined through the partner id, which may be recorded on either entry. Older
      // items are joined by the translated id, matched against the candidate's base or its key.
      const bool joined =
          entry->IsNew()
              ? (candidate->GetKey() == entry->m_unbasedData.m_unbasedPartnerId ||
                 candidate->m_unbasedData.m_unbasedPartnerId == entry->GetKey())
              : (sought != kNoneId && (candidate->GetBaseOrKey() == sought || candidate->GetKey() == sought));
      if (joined) {
        counterpart = candidate.get();
        break;
      }
    }
    // The other side may not have changed the item at all. Since a conflict needs two entries, an
    // unchanged counterpart is added as a rename with the same id on both sides. This happens
    // after the loop over the live list, which appending could invalidate.
    if (counterpart == nullptr && sought != kNoneId) {
      const int64_t soughtParent = ParentOf(level, sought);
      if (soughtParent != kNoneId) {
        counterpart = AppendEntry(other, std::make_unique<CCoreDBComparisonResultsRename>(), level, sought, sought,
                                  soughtParent, PlatformGetClock().GetSystemFileTime());
      }
    }
    if (counterpart == nullptr) {
      continue;
    }
    entry->m_flags[Entry::kFlagHandled] = true;
    counterpart->m_flags[Entry::kFlagHandled] = true;
    Entry* source = sourceList ? entry : counterpart;
    Entry* target = sourceList ? counterpart : entry;
    added = AddConflict(kConflictRenames, source, target) != nullptr || added;
  }
  if (added) {
    other.Finish();
  }
}

// --- id map ---------------------------------------------------------------------------------

void CCoreDBHierarchyMergeManager::BuildIdMap() {
  auto& sourceToTarget = m_idMap.SourceToTarget();
  auto& targetToSource = m_idMap.TargetToSource();
  for (const ConflictSlot& slot : m_conflicts) {
    const Conflict& conflict = *slot.conflict;
    if (conflict.m_source != nullptr && conflict.m_target != nullptr && conflict.m_source->IsNew()) {
      (void)sourceToTarget.try_emplace(conflict.m_source->GetKey(), conflict.m_target->GetKey());
      (void)targetToSource.try_emplace(conflict.m_target->GetKey(), conflict.m_source->GetKey());
    }
    for (const Entry* side : {conflict.m_source, conflict.m_target}) {
      if (side != nullptr) {
        m_idMap.IndexConflict(side->GetKey(), slot.conflict.get());
      }
    }
  }
  // The two maps must mirror each other. If source 10 clashes with targets 20 and 21, one map
  // holds only 10 to 20 while the other holds both 20 and 21, so the sizes are 1 and 2 and both
  // maps are emptied.
  if (sourceToTarget.size() != targetToSource.size()) {
    sourceToTarget.clear();
    targetToSource.clear();
  }
  LinkOriginPairs();
  for (const bool source : {true, false}) {
    for (const std::unique_ptr<Entry>& entry : (source ? m_sourceComparison : m_targetComparison).GetResults()) {
      const int64_t key = entry->GetKey();
      if (!entry->IsNew() || sourceToTarget.count(key) != 0 || targetToSource.count(key) != 0 ||
          m_idMap.IsIndexed(key)) {
        continue;
      }
      // A new item without a partner has no counterpart yet and is linked to its own id on both
      // sides.
      const int64_t partner = entry->HasUnbasedPartner() ? entry->m_unbasedData.m_unbasedPartnerId : key;
      if (source) {
        m_idMap.LinkIds(key, key, partner);
      } else {
        m_idMap.LinkIds(partner, key, key);
      }
    }
  }
  for (const bool source : {true, false}) {
    // The set is shared by the entries of one side and starts empty for the other, because the
    // partners are looked up against a different root.
    std::unordered_set<int64_t> visited;
    for (const std::unique_ptr<Entry>& entry : (source ? m_sourceComparison : m_targetComparison).GetResults()) {
      LinkParentChains(*entry, source, visited);
    }
  }
  // Conflict pairs are linked last and without an IsIndexed test, and here it is enough that
  // either side is new.
  for (const ConflictSlot& slot : m_conflicts) {
    const Conflict& conflict = *slot.conflict;
    if (conflict.m_source != nullptr && conflict.m_target != nullptr &&
        (conflict.m_source->IsNew() || conflict.m_target->IsNew())) {
      m_idMap.LinkIds(conflict.m_source->GetKey(), conflict.m_source->GetKey(), conflict.m_target->GetKey());
    }
  }
}

// Every base-side item that an item of the other tree stems from.
void CCoreDBHierarchyMergeManager::LinkOriginPairs() {
  const bool sourceIsBase = m_baseSideId == m_sourceId;
  const int64_t otherSide = sourceIsBase ? m_targetId : m_sourceId;
  CCoreList projects;
  CCoreList files;
  projects.UseInt64Values();
  files.UseInt64Values();
  m_fileManager->CollectProjectTree(m_baseSideId, projects, files);
  // The root is put in by hand, so its own origin pair passes the filter below whatever the
  // collected lists contain.
  std::unordered_set<int64_t> baseItems{m_baseSideId};
  for (CCoreList* list : {&projects, &files}) {
    for (const int64_t id : Int64ListValues(*list)) {
      baseItems.insert(id);
    }
  }
  CCoreList origins;
  CCoreList owns;
  origins.UseInt64Values();
  owns.UseInt64Values();
  m_fileManager->CollectOriginPairs(otherSide, origins, owns, true);
  const std::vector<int64_t> originIds = Int64ListValues(origins);
  const std::vector<int64_t> ownIds = Int64ListValues(owns);
  // The two lists are parallel: position i holds an origin and the item that stems from it. The
  // loop stops at the shorter one.
  for (size_t i = 0; i < originIds.size() && i < ownIds.size(); ++i) {
    const int64_t baseItem = originIds[i];
    const int64_t otherItem = ownIds[i];
    // Origins outside the base tree are of no use here, and ids indexed earlier, such as those in
    // conflicts, keep what they have.
    if (baseItems.count(baseItem) == 0 || m_idMap.IsIndexed(baseItem) || m_idMap.IsIndexed(otherItem)) {
      continue;
    }
    if (sourceIsBase) {
      m_idMap.LinkIds(baseItem, baseItem, otherItem);
    } else {
      m_idMap.LinkIds(otherItem, baseItem, baseItem);
    }
  }
}

// Walks up from an entry's parent and links projects that have a relation to the other tree. A
// project that is already indexed or has no relation is passed over, but the climb goes on. With
// chains 30, 20, 10 and 31, 20, 10, the second walk handles 31 and stops at 20.
void CCoreDBHierarchyMergeManager::LinkParentChains(const Entry& entry, bool sourceSide,
                                                    std::unordered_set<int64_t>& visited) {
  const int64_t otherSide = sourceSide ? m_targetId : m_sourceId;
  for (int64_t project = entry.m_parentId; project != kNoneId; project = m_fileManager->GetProjectParentId(project)) {
    if (!visited.insert(project).second) {
      return;  // the rest of the chain has been walked for an earlier entry
    }
    CCoreDBUnbasedRecord relation;
    if (m_idMap.IsIndexed(project) || !m_fileManager->GetUnbasedData(project, otherSide, &relation)) {
      continue;
    }
    const int64_t partner = relation.partnerEntityId;
    m_idMap.LinkIds(sourceSide ? project : partner, project, sourceSide ? partner : project);
  }
}
