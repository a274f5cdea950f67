// Applying an analysed project-tree merge to the target tree.
#include "storage/CoreDBHierarchyMergeManager.h"

#include <map>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/CoreList.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBRenameRecord.h"

#include "filemanager/Int64ListValues.h"

namespace {

using Entry = CCoreDBComparisonResultsBase;

constexpr int32_t kRelationProjects = 1;
constexpr int32_t kRelationFiles = 2;
constexpr int32_t kReceivingSide = 1;
constexpr int32_t kMoveKeptUnderOldEntity = 0;
constexpr QVFileTime kOneMillisecond = 10000;

int32_t RelationKindOf(const Entry& entry) {
  return entry.m_level == Entry::kLevelFile ? kRelationFiles : kRelationProjects;
}

// An insertion-ordered map of ids whose first value for a key stays.
class COrderedIdMap {
 public:
  // On false neither the value nor the order changes, so InOrder holds each key once with the
  // value that Get finds.
  bool Put(int64_t key, int64_t value) {
    if (!m_values.try_emplace(key, value).second) {
      return false;
    }
    m_order.emplace_back(key, value);
    return true;
  }
  [[nodiscard]] int64_t Get(int64_t key) const { return CCoreDBFileManager::LookUpMappedId(m_values, key); }
  [[nodiscard]] bool Has(int64_t key) const { return m_values.count(key) != 0; }
  [[nodiscard]] bool Empty() const { return m_order.empty(); }
  [[nodiscard]] size_t Size() const { return m_order.size(); }
  [[nodiscard]] const std::vector<std::pair<int64_t, int64_t>>& InOrder() const { return m_order; }

 private:
  std::map<int64_t, int64_t> m_values;
  std::vector<std::pair<int64_t, int64_t>> m_order;
};

}  // namespace

// Runs once per analysis. Resolutions come first, because they flag the entries that ApplyChanges
// must then skip; moves come last, because they need the id map with the items that ApplyChanges
// created. A failure or lack of memory in any of the three leads to RollBack.
int32_t CCoreDBHierarchyMergeManager::ApplyMerge() {
  m_addedFilePairs.clear();
  if (!m_analysed || m_applied || m_fileManager == nullptr || m_sourceId == kNoneId || m_baseSideId == kNoneId ||
      m_targetId == kNoneId) {
    return kApplyNotAnalysed;
  }
  // Checked before m_applied is set, so the caller can settle the remaining conflicts and call
  // again.
  if (CountUnresolvedConflicts() != 0) {
    return kApplyUnresolved;
  }
  // The entries' handled flags and the id map now follow this run.
  m_applied = true;
  int32_t code = kApplyDone;
  try {
    if (!ApplyResolutions()) {
      code = kApplyResolutionFailed;
    } else if (!ApplyChanges() || !ReplayMoves()) {
      code = kApplyChangeFailed;
    }
  } catch (const std::bad_alloc&) {
    code = kApplyChangeFailed;
  }
  if (code != kApplyDone) {
    RollBack();
  }
  return code;
}

// Works from the target's latest merge record and undoes it only if the target was the receiving
// side. Without such a record nothing is undone and the added file pairs stay listed.
void CCoreDBHierarchyMergeManager::RollBack() {
  CCoreDBMergeRecord latest;
  int64_t mergeId = kNoneId;
  if (m_fileManager->GetLatestMergeRecord(m_targetId, &latest, &mergeId) && latest.direction == kReceivingSide) {
    m_fileManager->UndoMergeEffects(m_targetId, latest, latest.startTime, nullptr);
    // The files listed are gone with the roll-back.
    m_addedFilePairs.clear();
  }
}

// --- resolutions ------------------------------------------------------------------------------

bool CCoreDBHierarchyMergeManager::ApplyResolutions() {
  for (const ConflictSlot& slot : m_conflicts) {
    Conflict& conflict = *slot.conflict;
    // A conflict that lacks either side has nothing to act on and is passed over.
    if (conflict.m_source == nullptr || conflict.m_target == nullptr) {
      continue;
    }
    if (!ApplyResolution(conflict)) {
      return false;
    }
  }
  return true;
}

// A file is renamed within its project, so its parent id is needed as well; a project is found by
// its own id.
bool CCoreDBHierarchyMergeManager::RenameTargetItem(const Entry& target, const CCoreString& name) {
  if (target.m_level == Entry::kLevelProject) {
    return m_fileManager->RenameProject(target.GetKey(), name, m_actingUserId);
  }
  return m_fileManager->RenameFile(target.m_parentId, target.GetKey(), name, m_actingUserId);
}

// A project is restored with its ancestors in one call. For a file the deleted flag is cleared
// here, the counts are raised again, and then the projects above it are restored, whose result
// doesn't decide the outcome.
bool CCoreDBHierarchyMergeManager::RestoreTargetItem(const Entry& target) {
  if (target.m_level == Entry::kLevelProject) {
    return m_fileManager->RestoreProjectAndAncestors(target.GetKey());
  }
  CCoreDBFileRecord file;
  const int64_t fileId = target.GetKey();
  if (!m_fileManager->GetFile(fileId, &file)) {
    return false;
  }
  // Remembered before the flag is cleared; a file that wasn't deleted is still in the counts and
  // must not be added twice.
  const bool wasDeleted = file.deletedFlag != 0;
  file.deletedFlag = 0;
  if (!m_fileManager->WriteFileRecord(fileId, file)) {
    return false;
  }
  const int64_t projectId = m_fileManager->GetFileParentId(fileId);
  // The deletion lowered the counts up the tree; the file counts again.
  if (wasDeleted && !m_fileManager->AdjustFileCount(projectId, 1, kAccumulationAdd)) {
    return false;
  }
  (void)m_fileManager->RestoreProjectAndAncestors(projectId);
  return true;
}

// Acts on the target as the user decided and sets the handled flags, which tell ApplyChanges what
// is left to do: a source entry that stays unflagged is still applied there. An unknown kind or
// resolution fails the merge.
bool CCoreDBHierarchyMergeManager::ApplyResolution(Conflict& conflict) {
  Entry& source = *conflict.m_source;
  Entry& target = *conflict.m_target;
  switch (conflict.m_kind) {
    case kConflictRenames:
      // The target takes the agreed name. Flagging the source keeps its own rename from being
      // applied over that name later.
      if (!RenameTargetItem(target, conflict.m_text)) {
        return false;
      }
      source.m_flags[Entry::kFlagHandled] = true;
      target.m_flags[Entry::kFlagHandled] = true;
      return true;
    case kConflictDeleteChange:
      target.m_flags[Entry::kFlagHandled] = true;
      if (conflict.m_resolution == kDropSourceChange) {
        source.m_flags[Entry::kFlagHandled] = true;
        // Either side may have no relation to close.
        const QVFileTime now = PlatformGetClock().GetSystemFileTime();
        (void)m_fileManager->MarkUnbasedRelationUsed(source.GetKey(), m_targetId, now);
        (void)m_fileManager->MarkUnbasedRelationUsed(target.GetKey(), m_sourceId, now);
        return true;
      }
      // The source entry stays unflagged on purpose of order: the target item must exist again
      // before ApplyChanges applies the source's change to it.
      return conflict.m_resolution == kRestoreTarget && RestoreTargetItem(target);
    case kConflictBothAdded:
      // The two items are tied together instead of being added again. The source's add stays
      // unflagged and is skipped in ApplyChange through the map of paired adds.
      return m_fileManager->RecordUnbasedRelation(source.GetKey(), target.GetKey(), RelationKindOf(source));
    case kConflictUnbasedReadd:
      source.m_flags[Entry::kFlagHandled] = true;
      target.m_flags[Entry::kFlagHandled] = true;
      if (!m_fileManager->RecordUnbasedRelation(source.GetKey(), target.GetKey(), RelationKindOf(source))) {
        return false;
      }
      // An empty text means that the target keeps its name.
      return conflict.m_text.GetLength() == 0 || RenameTargetItem(target, conflict.m_text);
    case kConflictBothChanged:
      // Nothing changes in the tree; the source's file change stays unflagged and is accepted by
      // ApplyChange.
      return true;
    default:
      return false;
  }
}

// --- changes ----------------------------------------------------------------------------------

bool CCoreDBHierarchyMergeManager::ApplyChanges() {
  // A source comparison without entries counts as a failure, so ApplyMerge rolls back.
  if (m_sourceComparison.GetResults().empty()) {
    return false;
  }
  std::unordered_map<int64_t, int64_t> kind2;
  std::unordered_map<int64_t, int64_t> reverse;
  for (const ConflictSlot& slot : m_conflicts) {
    const Conflict& conflict = *slot.conflict;
    if (conflict.m_kind == kConflictBothAdded && conflict.m_source != nullptr && conflict.m_target != nullptr) {
      (void)kind2.try_emplace(conflict.m_source->m_firstId, conflict.m_target->m_firstId);
      (void)reverse.try_emplace(conflict.m_target->m_firstId, conflict.m_source->m_firstId);
    }
  }
  // The pairs count only if they are one to one. If source adds 11 and 12 were both paired with
  // target 40, kind2 would hold two pairs and reverse one; both are then cleared, and the source
  // adds are treated as unpaired.
  if (kind2.size() != reverse.size()) {
    kind2.clear();
    reverse.clear();
  }
  // Entries are added to the list while the apply runs only by Analyse, so
  // a snapshot is the list.
  for (Entry* entry : EntriesOf(m_sourceComparison)) {
    if (entry->IsHandled()) {
      continue;
    }
    // Set before the change is tried, so the flag means that the entry was taken up, not that it
    // succeeded.
    entry->m_flags[Entry::kFlagHandled] = true;
    if (!ApplyChange(*entry, kind2)) {
      return false;
    }
  }
  return true;
}

// Source ids are turned into target ids through m_idMap, where kNoneId means no counterpart. Since
// AddProject enters each new project there, an entry below it finds its parent if it comes later
// in the list.
bool CCoreDBHierarchyMergeManager::ApplyChange(const Entry& entry, const std::unordered_map<int64_t, int64_t>& kind2) {
  const int64_t targetParent = m_idMap.GetTargetId(entry.m_parentId);
  const int64_t targetItem = m_idMap.GetTargetId(entry.GetKey());
  const bool project = entry.m_level == Entry::kLevelProject;
  switch (entry.m_changeType) {
    case Entry::kChangeAdd:
      if (kind2.count(entry.m_firstId) != 0) {
        return true;
      }
      // Only the parent must have a counterpart; the item itself gets one by being added.
      return targetParent != kNoneId && (project ? AddProject(entry, targetParent) : AddFile(entry, targetParent));
    case Entry::kChangeRename:
      return RenameItem(entry, targetParent, targetItem);
    case Entry::kChangeDelete:
      if (project) {
        // A project is deleted by its own id, so its parent needs no counterpart, while a file
        // needs both.
        return targetItem != kNoneId && m_fileManager->DeleteProject(targetItem, false, m_actingUserId, true, nullptr);
      }
      return targetParent != kNoneId && targetItem != kNoneId &&
             m_fileManager->DeleteFile(targetParent, targetItem, m_actingUserId);
    case Entry::kChangeFile:
      // File contents aren't touched here; the entry is just accepted. A content change on a
      // project fails.
      return !project;
    default:
      return false;
  }
}

// Name and description come from the source project, but the type is taken from the target root.
// The creation time is that of the merge, and the acting user becomes the owner.
bool CCoreDBHierarchyMergeManager::AddProject(const Entry& entry, int64_t targetParent) {
  CCoreDBProjectRecord source;
  CCoreDBProjectRecord target;
  CCoreString name;
  CCoreString description;
  if (!m_fileManager->GetProjectAndTexts(entry.m_firstId, &source, &name, &description) ||
      !m_fileManager->GetProject(m_targetId, &target)) {
    return false;
  }
  CCoreDBProjectRecord record;
  CCoreDBFileManager::InitProjectRecord(&record);
  record.projectType = target.projectType;
  record.status = 0;
  record.creationTime = PlatformGetClock().GetSystemFileTime();
  record.modificationTime = record.creationTime;
  record.ownerUserId = m_actingUserId;
  // The name is the one the project had at the end of the source window, so a rename made after
  // the window isn't carried over.
  const int64_t created = m_fileManager->CreateProject(
      targetParent, &record, m_fileManager->GetNameAtTime(entry.m_firstId, m_sourceWindowEnd, name), description,
      m_actingUserId);
  // The new id must be in the map before the next entry is applied, or the project's children
  // would find no parent in the target.
  if (created == kNoneId || !m_idMap.Rekey(entry.m_firstId, created) ||
      !m_fileManager->RecordUnbasedRelation(entry.m_firstId, created, kRelationProjects)) {
    return false;
  }
  CCoreDBProjectRecord written;
  // If the new project can't be read back, just the activity is left out; the add still succeeds.
  if (m_fileManager->GetProject(created, &written)) {
    m_fileManager->RecordProjectPathActivity(written, targetParent, kActivityKindProjectAdded);
  }
  return true;
}

// Creates the file in the target project and ties it to its source, naming it as of the end of the
// source window like AddProject.
bool CCoreDBHierarchyMergeManager::AddFile(const Entry& entry, int64_t targetParent) {
  CCoreDBFileRecord source;
  CCoreString name;
  CCoreString description;
  if (!m_fileManager->GetFileAndTexts(entry.m_firstId, &source, &name, &description)) {
    return false;
  }
  const int64_t created =
      m_fileManager->AddFile(targetParent, m_fileManager->GetNameAtTime(entry.m_firstId, m_sourceWindowEnd, name),
                             description, m_actingUserId, nullptr);
  if (created == kNoneId || !m_idMap.Rekey(entry.m_firstId, created) ||
      !m_fileManager->RecordUnbasedRelation(entry.m_firstId, created, kRelationFiles)) {
    return false;
  }
  // Listed only once the file is mapped and related, so that each pair names a file that was fully
  // added. RollBack empties the list again.
  m_addedFilePairs.push_back({entry.m_firstId, created});
  return true;
}

// Looks up the name that the rename gave in the source and gives it to the target item. Fails when
// the item has no counterpart, when a file's parent has none, or when no name is found.
bool CCoreDBHierarchyMergeManager::RenameItem(const Entry& entry, int64_t targetParent, int64_t targetItem) {
  const bool project = entry.m_level == Entry::kLevelProject;
  CCoreDBRenameRecord rename;
  CCoreString oldName;
  if ((!project && targetParent == kNoneId) || targetItem == kNoneId ||
      !m_fileManager->GetRenameAndName(entry.m_firstId, &rename, &oldName)) {
    return false;
  }
  // For a rename entry m_firstId is the rename record and m_secondId the renamed item.
  const int64_t sourceItem = entry.m_secondId;
  CCoreString current;
  if (project) {
    CCoreDBProjectRecord record;
    if (!m_fileManager->GetProject(sourceItem, &record)) {
      return false;
    }
    current = m_fileManager->GetProjectText(sourceItem);
  } else {
    CCoreDBFileRecord record;
    if (!m_fileManager->GetFile(sourceItem, &record)) {
      return false;
    }
    current = m_fileManager->GetFileNameById(sourceItem);
  }
  // Asked for one millisecond after the rename, so that the answer is the name it gave and not the
  // one it replaced: a rename at 50000 is looked up at 60000.
  const CCoreString newName = m_fileManager->GetNameAtTime(sourceItem, rename.renameTime + kOneMillisecond, current);
  if (newName.GetLength() == 0) {
    return false;
  }
  const CCoreString targetName =
      project ? m_fileManager->GetProjectText(targetItem) : m_fileManager->GetFileNameById(targetItem);
  // The target may already have the name; renaming it again would only add another rename.
  if (targetName == newName) {
    return true;
  }
  return project ? m_fileManager->RenameProject(targetItem, newName, m_actingUserId)
                 : m_fileManager->RenameFile(targetParent, targetItem, newName, m_actingUserId);
}

// --- moves ------------------------------------------------------------------------------------

namespace {

// The source tree, each live project with its live files, depth first.
struct CSourceTreeItem {
  int64_t id;
  bool project;
};

// Appends to items, each project ahead of its files and its subprojects after those. A list that
// can't be read adds nothing and isn't reported.
void WalkSourceTree(CCoreDBFileManager& files, int64_t projectId, std::vector<CSourceTreeItem>& items) {
  items.push_back({projectId, true});
  CCoreList ids;
  ids.UseInt64Values();
  if (files.ListFileIds(projectId, ids)) {
    for (const int64_t fileId : Int64ListValues(ids)) {
      items.push_back({fileId, false});
    }
  }
  CCoreList children;
  children.UseInt64Values();
  if (files.ListSubprojectIds(projectId, children)) {
    for (const int64_t childId : Int64ListValues(children)) {
      WalkSourceTree(files, childId, items);
    }
  }
}

}  // namespace

// Records in the target the moves made in the source during the window. It maps the source tree's
// items to their targets, collects their moves, follows each chain of moves to an item that has a
// target, and then walks both trees side by side to record them. With nothing mapped or nothing
// moved there is nothing to do, which counts as success.
bool CCoreDBHierarchyMergeManager::ReplayMoves() {
  std::vector<CSourceTreeItem> items;
  WalkSourceTree(*m_fileManager, m_sourceId, items);
  COrderedIdMap sourceMap;
  for (const CSourceTreeItem& item : items) {
    const int64_t target = m_idMap.GetTargetId(item.id);
    if (target != kNoneId) {
      sourceMap.Put(item.id, target);
    }
  }
  if (sourceMap.Empty()) {
    return true;
  }
  const auto movesOf = [this](int64_t entityId) {
    std::vector<CCoreDBMoveRecord> moves;
    CCoreList ids;
    if (!m_fileManager->CollectMoveIds(entityId, ids)) {
      return moves;
    }
    for (const int64_t moveId : Int64ListValues(ids)) {
      CCoreDBMoveRecord move;
      // Only the records kept under the old entity are taken, so entityId is where a move began
      // and otherEntityId where it led. Both ends of the window are included.
      if (m_fileManager->ReadMoveRecord(moveId, &move) && move.side == kMoveKeptUnderOldEntity &&
          move.firstTime >= m_sourceWindowStart && move.firstTime <= m_sourceWindowEnd) {
        moves.push_back(move);
      }
    }
    return moves;
  };
  // Read once: the recording walk below visits a part of the same tree.
  std::unordered_map<int64_t, std::vector<CCoreDBMoveRecord>> movesByItem;
  COrderedIdMap forward;
  COrderedIdMap backward;
  for (const CSourceTreeItem& item : items) {
    // An id that was already looked up is skipped, even if it had no moves.
    if (movesByItem.count(item.id) != 0) {
      continue;
    }
    // The assignment yields the stored vector, so the moves are kept for the recording walk while
    // the two maps are filled: forward from old to new entity, backward from new to old.
    for (const CCoreDBMoveRecord& move : movesByItem[item.id] = movesOf(item.id)) {
      forward.Put(move.entityId, move.otherEntityId);
      backward.Put(move.otherEntityId, move.entityId);
    }
  }
  if (forward.Empty()) {
    return true;
  }
  COrderedIdMap latest;
  // Finds where each mapped entity ended up. Say 10 moved to 20 and 20 to 30, and only 10 and 30
  // have targets: the pair of 20 and 10 starts at 20, forward leads on to 30, and latest maps 10
  // to 30. The pair of 30 and 20 is skipped, as 20 has no target.
  for (const auto& [newEntity, oldEntity] : backward.InOrder()) {
    if (!sourceMap.Has(oldEntity)) {
      continue;
    }
    int64_t reached = newEntity;
    // A chain of moves is at most as long as the map; a cycle ends there.
    for (size_t steps = 0; reached != kNoneId && !sourceMap.Has(reached) && steps <= forward.Size(); ++steps) {
      reached = forward.Get(reached);
    }
    if (reached != kNoneId && sourceMap.Has(reached)) {
      latest.Put(oldEntity, reached);
    }
  }
  // One time is used for all the moves recorded in this run.
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  bool recorded = true;
  const auto record = [&](int64_t entityId, bool project) {
    const auto listed = movesByItem.find(entityId);
    if (listed == movesByItem.end()) {
      return;
    }
    for (const CCoreDBMoveRecord& move : listed->second) {
      // If 10 maps to 110 and its latest entity 30 maps to 130, the move is recorded from 110 to
      // 130. A move with either end missing in the target is passed over and isn't a failure.
      const int64_t oldTarget = sourceMap.Get(move.entityId);
      const int64_t newTarget = sourceMap.Get(latest.Get(move.entityId));
      if (oldTarget == kNoneId || newTarget == kNoneId) {
        continue;
      }
      const bool done = project ? m_fileManager->RecordProjectMove(newTarget, oldTarget, now, now, m_actingUserId)
                                : m_fileManager->RecordFileMove(newTarget, oldTarget, now, now, m_actingUserId);
      // A failed move doesn't stop the others from being tried, but once false the result stays
      // false.
      recorded = recorded && done;
    }
  };
  // The source tree beside the target's: a project without a counterpart
  // is left out with all below it.
  std::vector<std::pair<int64_t, int64_t>> pending{{m_sourceId, m_targetId}};
  while (!pending.empty()) {
    const auto [sourceProject, targetProject] = pending.back();
    pending.pop_back();
    record(sourceProject, true);
    CCoreList fileIds;
    fileIds.UseInt64Values();
    if (m_fileManager->ListFileIds(sourceProject, fileIds)) {
      for (const int64_t fileId : Int64ListValues(fileIds)) {
        record(fileId, false);
      }
    }
    CCoreList children;
    children.UseInt64Values();
    if (m_fileManager->ListSubprojectIds(sourceProject, children)) {
      const std::vector<int64_t> childIds = Int64ListValues(children);
      // The stack gives back the last one first, so the children are pushed in reverse: 1, 2, 3 go
      // in as 3, 2, 1 and are visited as 1, 2, 3.
      for (auto child = childIds.rbegin(); child != childIds.rend(); ++child) {
        const int64_t corresponding = m_fileManager->FindCorrespondingProject(targetProject, *child);
        if (corresponding != kNoneId) {
          pending.emplace_back(*child, corresponding);
        }
      }
    }
  }
  // False makes ApplyMerge roll the whole merge back, including the moves that were recorded.
  return recorded;
}
