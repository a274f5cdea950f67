/*
 * Lists what changed in one project tree during a time window, as entries for added, deleted,
 * renamed and changed projects and files. Compare settles the window and loads the merges with the
 * partner before CompareProject walks down from the root, because the walk tests times against
 * both. What the walk finds goes through AddEntry into one list, in walk order and still without
 * owners. Finish then sets owners and origins, moves parents ahead of their children where it can,
 * and marks the entries that belong to moves.
 */
#include "storage/CoreDBHierarchyComparisonManager.h"

#include <map>
#include <new>
#include <utility>

#include "foundation/CoreList.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBUnbasedRecord.h"

#include "filemanager/Int64ListValues.h"

namespace {

using Entry = CCoreDBComparisonResultsBase;

// Project and file ids come from separate indexes, so entries are told
// apart by level and key.
using LevelKey = std::pair<int32_t, int64_t>;

}  // namespace

// Both bounds start at the same moment, so InWindow accepts no time until a wider window is set.
CCoreDBHierarchyComparisonManager::CCoreDBHierarchyComparisonManager()
    : m_windowStart(PlatformGetClock().GetSystemFileTime()), m_windowEnd(m_windowStart) {}

CCoreDBHierarchyComparisonManager::~CCoreDBHierarchyComparisonManager() = default;

// The start is excluded and the end included, so windows that follow each other don't share a
// moment: with a window of 100 to 200, a time of 100 is outside, while 101 and 200 are inside.
bool CCoreDBHierarchyComparisonManager::InWindow(QVFileTime time) const {
  return time > m_windowStart && time <= m_windowEnd;
}

// Both ends are excluded here, so a change stamped exactly at a merge's start or second time
// doesn't count as made by that merge.
bool CCoreDBHierarchyComparisonManager::InMerge(QVFileTime time) const {
  for (const CCoreDBMergeRecord& merge : m_mergeIntervals) {
    if (time > merge.startTime && time < merge.secondTime) {
      return true;
    }
  }
  return false;
}

// Keeps just the root's merges with the current partner. Without a partner, or when the merges
// can't be listed, the list stays empty and InMerge is false for every time.
void CCoreDBHierarchyComparisonManager::LoadMergeIntervals() {
  m_mergeIntervals.clear();
  if (m_partnerId == kNoneId) {
    return;
  }
  CCoreList ids;
  ids.UseInt64Values();
  if (!m_fileManager->ListMergeIds(m_rootId, ids)) {
    return;
  }
  for (const int64_t mergeId : Int64ListValues(ids)) {
    CCoreDBMergeRecord record;
    if (m_fileManager->ReadMergeRecord(mergeId, &record) && record.partnerProjectId == m_partnerId) {
      m_mergeIntervals.push_back(record);
    }
  }
}

int32_t CCoreDBHierarchyComparisonManager::Compare() {
  if (m_fileManager == nullptr) {
    return kCompareFailed;
  }
  if (m_rootId == kNoneId) {
    return kCompareNoRoot;
  }
  CCoreDBProjectRecord root;
  if (!m_fileManager->GetProject(m_rootId, &root)) {
    return kCompareRootUnreadable;
  }
  // With reversed bounds InWindow could accept nothing, so they are put in order before anything
  // reads them.
  if (m_windowStart > m_windowEnd) {
    std::swap(m_windowStart, m_windowEnd);
  }
  LoadMergeIntervals();
  m_rootIsPartnersBase = false;
  if (m_partnerId != kNoneId) {
    CCoreDBBranchRecord branch;
    int64_t branchId = kNoneId;
    // When the partner was branched from this root, AddEntry leaves the base id of its entries
    // unset, so that GetBaseOrKey falls back to the entity's own id for adds and deletes.
    m_rootIsPartnersBase = m_fileManager->FindBranchSideRecord(m_partnerId, &branch, &branchId) &&
                           branch.otherProjectId == m_rootId;
  }
  // Both bounds are exclusive here, unlike in InWindow. The result decides which time dates the
  // added projects in CompareProject.
  m_rootMovedInWindow =
      root.movedFlag != 0 && root.modificationTime > m_windowStart && root.modificationTime < m_windowEnd;
  const int32_t result = CompareProject(m_rootId);
  // Runs after a failed walk too, so the entries gathered until then still get their owner and
  // origin.
  Finish();
  return result;
}

// Open means an unbased relation to the partner's branch root whose open flag is 1. It is also
// open in a merge when the flag was set inside one of the loaded merge intervals; adds are held
// back in that case.
void CCoreDBHierarchyComparisonManager::LookUpUnbased(int64_t entityId, bool* open, bool* openInMerge) {
  CCoreDBUnbasedRecord record;
  *open = m_partnerBranchRootId != kNoneId &&
          m_fileManager->GetUnbasedData(entityId, m_partnerBranchRootId, &record) && record.openFlag == 1;
  *openInMerge = *open && InMerge(record.openFlagTime);
}

// The outputs are written only when a readable rename was found. On equal times the later one in
// the list wins, so of renames at 120, 150 and 150 the third is taken.
bool CCoreDBHierarchyComparisonManager::FindLatestRename(int64_t entityId, int64_t* renameId, QVFileTime* time) {
  CCoreList ids;
  ids.UseInt64Values();
  if (!m_fileManager->CollectRenamesInPeriod(entityId, ids, m_windowStart, m_windowEnd)) {
    return false;
  }
  bool found = false;
  for (const int64_t id : Int64ListValues(ids)) {
    CCoreDBRenameRecord record;
    if (m_fileManager->ReadRenameRecord(id, &record) && (!found || record.renameTime >= *time)) {
      found = true;
      *renameId = id;
      *time = record.renameTime;
    }
  }
  return found;
}

// Takes the entry over and fills it in; on false the entry is gone and the list unchanged. The
// owner isn't set here, so names can't be read from the entry before Finish has run.
bool CCoreDBHierarchyComparisonManager::AddEntry(std::unique_ptr<Entry> entry, int32_t level, int64_t firstId,
                                                 int64_t secondId, int64_t parentId, QVFileTime time,
                                                 int64_t originId) {
  if (entry == nullptr) {
    return false;
  }
  entry->m_level = level;
  entry->m_firstId = firstId;
  entry->m_secondId = secondId;
  entry->m_parentId = parentId;
  entry->m_changeTime = time;
  entry->m_baseId = m_rootIsPartnersBase ? kNoneId : originId;
  try {
    m_results.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Lists the project's own entries, then its files, then its subprojects, depth first. An entry
// that couldn't be listed is remembered as a failure while the walk goes on, unlike a subproject's
// failure, which ends the walk at once.
int32_t CCoreDBHierarchyComparisonManager::CompareProject(int64_t projectId) {
  CCoreDBProjectRecord project;
  if (!m_fileManager->GetProject(projectId, &project)) {
    return kCompareFailed;
  }
  int32_t result = kCompareDone;
  const bool hasBranchRelation = m_fileManager->HasBranchRelation(projectId);
  // A project created after the window is left out together with everything below it.
  if (project.creationTime > m_windowEnd) {
    return kCompareDone;
  }
  const int64_t parentId = m_fileManager->GetProjectParentId(projectId);
  const int64_t origin = project.originProjectId;
  bool open = false;
  bool openInMerge = false;
  LookUpUnbased(projectId, &open, &openInMerge);

  bool deletionSeen = false;
  if (project.deletedFlag != 0) {
    bool addDelete = false;
    // Two cases, with a window of 100 to 200. Modified at 120 and deleted at 150, the project came
    // and went inside the window, so its deletion is listed only if an unbased relation is open.
    // Modified at 50 and deleted at 150, it was there before, so the deletion is listed unless it
    // falls inside a merge.
    if (InWindow(project.modificationTime) && InWindow(project.deletionTime)) {
      deletionSeen = true;
      addDelete = open;
    } else if (project.modificationTime <= m_windowStart && InWindow(project.deletionTime)) {
      deletionSeen = true;
      addDelete = InWindowOutsideMerges(project.deletionTime);
    }
    if (addDelete && !AddEntry(std::make_unique<CCoreDBComparisonResultsDelete>(), Entry::kLevelProject, projectId,
                               kNoneId, parentId, project.deletionTime, origin)) {
      result = kCompareFailed;
    }
  }
  // A deletion after the window doesn't by itself hide the project: with a window of 100 to 200,
  // one modified at 150 and deleted at 250 can still be listed as added. If it was modified after
  // the window as well, its add and rename are left out.
  const bool modifiedAfterWindow = project.deletedFlag != 0 && project.modificationTime > m_windowEnd;
  if (!deletionSeen && !modifiedAfterWindow && !hasBranchRelation) {
    // When the root itself moved in the window, the creation time dates the add instead of the
    // modification time.
    const QVFileTime addTime = m_rootMovedInWindow ? project.creationTime : project.modificationTime;
    if (InWindowOutsideMerges(addTime) && !openInMerge &&
        !AddEntry(std::make_unique<CCoreDBComparisonResultsAdd>(), Entry::kLevelProject, projectId, kNoneId,
                  parentId, addTime, origin)) {
      result = kCompareFailed;
    }
    int64_t renameId = kNoneId;
    QVFileTime renameTime = 0;
    // For a rename the rename record's id comes first and the project's second, the layout that
    // GetKey and Finish expect.
    if (FindLatestRename(projectId, &renameId, &renameTime) &&
        !AddEntry(std::make_unique<CCoreDBComparisonResultsRename>(), Entry::kLevelProject, renameId, projectId,
                  parentId, renameTime, origin)) {
      result = kCompareFailed;
    }
  }

  CCoreList files;
  files.UseInt64Values();
  if (m_fileManager->ListFileIds(projectId, files)) {
    for (const int64_t fileId : Int64ListValues(files)) {
      CompareFile(fileId, projectId);
    }
  }
  CCoreList children;
  children.UseInt64Values();
  if (m_fileManager->ListSubprojectIds(projectId, children)) {
    for (const int64_t childId : Int64ListValues(children)) {
      // The first subproject that fails ends the walk; its later siblings aren't visited.
      const int32_t childResult = CompareProject(childId);
      if (childResult != kCompareDone) {
        return childResult;
      }
    }
  }
  return result;
}

// Lists at most a delete, or an add, a rename and one content change for a file. Unlike
// CompareProject it reports no failure: an unreadable file is passed over.
void CCoreDBHierarchyComparisonManager::CompareFile(int64_t fileId, int64_t projectId) {
  CCoreDBFileRecord file;
  if (!m_fileManager->GetFile(fileId, &file)) {
    return;
  }
  const QVFileTime created = m_fileManager->GetFileEffectiveCreationTime(file);
  if (created > m_windowEnd) {
    return;
  }
  const int64_t origin = file.originFileId;
  bool open = false;
  bool openInMerge = false;
  LookUpUnbased(fileId, &open, &openInMerge);

  // A file entry that cannot be listed is dropped; the run goes on.
  if (file.deletedFlag != 0) {
    bool addDelete = false;
    bool stop = false;
    // Created and deleted inside the window, the file is listed as deleted only if an unbased
    // relation is open; one that existed before is listed unless a merge deleted it. Either way
    // nothing else is listed for it.
    if (InWindow(created) && InWindow(file.deletionTime)) {
      addDelete = open;
      stop = true;
    } else if (created <= m_windowStart && InWindow(file.deletionTime)) {
      addDelete = InWindowOutsideMerges(file.deletionTime);
      stop = true;
    }
    if (addDelete) {
      (void)AddEntry(std::make_unique<CCoreDBComparisonResultsDelete>(), Entry::kLevelFile, fileId, projectId,
                     projectId, file.deletionTime, origin);
    }
    if (stop) {
      return;
    }
  }
  if (InWindowOutsideMerges(created) && !openInMerge) {
    (void)AddEntry(std::make_unique<CCoreDBComparisonResultsAdd>(), Entry::kLevelFile, fileId, projectId, projectId,
                   created, origin);
    // An add already stands for the whole file, so its renames and versions are skipped. With an
    // unbased relation open they are listed as well.
    if (!open) {
      return;
    }
  }
  int64_t renameId = kNoneId;
  QVFileTime renameTime = 0;
  if (FindLatestRename(fileId, &renameId, &renameTime)) {
    (void)AddEntry(std::make_unique<CCoreDBComparisonResultsRename>(), Entry::kLevelFile, renameId, fileId,
                   projectId, renameTime, origin);
  }
  CCoreList versions;
  versions.UseInt64Values();
  if (!m_fileManager->ListFileVersionIds(fileId, versions)) {
    return;
  }
  bool found = false;
  int64_t latestId = kNoneId;
  QVFileTime latestTime = 0;
  // However many versions fall in the window, one entry stands for them, holding the newest. On
  // equal times the first in the list stays, the opposite of FindLatestRename.
  for (const int64_t versionId : Int64ListValues(versions)) {
    CCoreDBFileVersionRecord version;
    if (m_fileManager->ReadFileVersionRecord(versionId, &version) && InWindowOutsideMerges(version.versionTime) &&
        (!found || version.versionTime > latestTime)) {
      found = true;
      latestId = versionId;
      latestTime = version.versionTime;
    }
  }
  if (found) {
    (void)AddEntry(std::make_unique<CCoreDBComparisonResultsFileChange>(), Entry::kLevelFile, latestId, fileId,
                   projectId, latestTime, origin);
  }
}

// For entries added outside the walk. It sets the owner itself, because Finish reaches only what
// is in the list when it runs. The returned pointer stays owned by the list.
Entry* CCoreDBHierarchyComparisonManager::AppendResult(std::unique_ptr<Entry> entry) {
  if (entry == nullptr) {
    return nullptr;
  }
  entry->m_owner = this;
  Entry* raw = entry.get();
  try {
    m_results.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return raw;
}

// Destroys the dropped entries, so raw pointers to them must not be used afterwards.
void CCoreDBHierarchyComparisonManager::RemoveResultsIf(const std::function<bool(const Entry&)>& drop) {
  std::erase_if(m_results, [&](const std::unique_ptr<Entry>& entry) { return drop(*entry); });
}

// The origin is read through m_secondId, which holds the entity for renames and file changes; adds
// and deletes are skipped because GetBaseOrKey doesn't use this field for them. Ordering comes
// before MarkMoves but doesn't depend on it.
void CCoreDBHierarchyComparisonManager::Finish() {
  for (const std::unique_ptr<Entry>& entry : m_results) {
    entry->m_owner = this;
    if (entry->m_changeType != Entry::kChangeRename && entry->m_changeType != Entry::kChangeFile) {
      continue;
    }
    if (entry->m_level == Entry::kLevelFile) {
      CCoreDBFileRecord file;
      if (m_fileManager->GetFile(entry->m_secondId, &file)) {
        entry->m_entityOriginId = file.originFileId;
      }
    } else {
      CCoreDBProjectRecord project;
      if (m_fileManager->GetProject(entry->m_secondId, &project)) {
        entry->m_entityOriginId = project.originProjectId;
      }
    }
  }
  OrderResults();
  MarkMoves();
}

// Each entry whose parent project has an entry of its own comes after the
// newest of those.
void CCoreDBHierarchyComparisonManager::OrderResults() {
  std::map<LevelKey, Entry*> newest;
  for (const std::unique_ptr<Entry>& entry : m_results) {
    // Later entries overwrite earlier ones, so for a project with an add and then a rename the
    // rename is kept as its newest.
    newest[{entry->m_level, entry->GetKey()}] = entry.get();
  }
  std::map<LevelKey, bool> placedKeys;
  std::vector<Entry*> placement;
  bool parentPlaced = false;
  for (const std::unique_ptr<Entry>& entry : m_results) {
    const LevelKey parentKey{Entry::kLevelProject, entry->m_parentId};
    const auto parent = newest.find(parentKey);
    // Pulls the parent's entry ahead of its first child. For a list of file 7 in project 5
    // followed by an add of project 5, the placement becomes project 5, then file 7.
    if (parent != newest.end() && placedKeys.count(parentKey) == 0) {
      placedKeys[parentKey] = true;
      placement.push_back(parent->second);
      parentPlaced = true;
    }
    const LevelKey key{entry->m_level, entry->GetKey()};
    // A project that was already pulled ahead, or placed in its turn, isn't placed again; files
    // are placed each time they occur.
    if (entry->m_level == Entry::kLevelProject && placedKeys.count(key) != 0) {
      continue;
    }
    placedKeys[key] = true;
    placement.push_back(entry.get());
  }
  // A project is placed once, so one with both an add and a rename makes the placement shorter
  // than the list. The list then keeps its order, since rebuilding it from the placement would
  // lose an entry.
  if (!parentPlaced || placement.size() != m_results.size()) {
    return;
  }
  // Ownership is parked here by raw pointer, so that the list can be cleared and refilled without
  // destroying an entry.
  std::map<Entry*, std::unique_ptr<Entry>> owned;
  for (std::unique_ptr<Entry>& entry : m_results) {
    Entry* raw = entry.get();
    owned[raw] = std::move(entry);
  }
  m_results.clear();
  for (Entry* raw : placement) {
    m_results.push_back(std::move(owned[raw]));
  }
}

// Only adds and deletes can be marked. For both, m_movedFromId takes the other id of the move
// found in the window, and the entry's own change type stays.
void CCoreDBHierarchyComparisonManager::MarkMoves() {
  for (const std::unique_ptr<Entry>& entry : m_results) {
    if (entry->m_changeType != Entry::kChangeAdd && entry->m_changeType != Entry::kChangeDelete) {
      continue;
    }
    int64_t otherId = kNoneId;
    QVFileTime moveTime = 0;
    if (m_fileManager->GetMoveInPeriod(entry->GetKey(), m_windowStart, m_windowEnd, &otherId, &moveTime)) {
      entry->m_moved = true;
      entry->m_movedFromId = otherId;
      entry->m_moveTime = moveTime;
    }
  }
}
