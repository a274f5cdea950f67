/*
 * Condenses the activities of change sets into a list of net differences and hands that list to a
 * hierarchy comparison engine. AddActivityChanges walks an activity and its nested ones in order,
 * and AddOne turns them into added, deleted, renamed or modified results in m_results. Order
 * matters, since a later activity may cancel or widen an earlier result: a delete removes the add
 * before it, and a further check-in stretches the time span of the same file's result. FillEngine
 * then copies the finished list into entries that the engine takes over.
 */
#include "client/history/ChangeSetDifferences.h"

#include <memory>

#include "client/data/ChangeSetActivity.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "client/engines/HierarchyComparisonManager.h"

using Difference = CChangeSetDifference;

namespace {

int64_t DatabaseIdOf(const CChangeSetActivity& activity) {
  // The activity's own id comes first; -1 marks it as unset, and -1 is also the answer when no
  // database interface is known either.
  if (activity.databaseId != -1) return activity.databaseId;
  const CDatabaseInterface* database = activity.GetDatabaseInterface();
  return database != nullptr ? database->GetDatabaseId() : -1;
}

CCoreString ItemNameOf(const CChangeSetActivity& activity) {
  return activity.name.IsEmpty() ? activity.GetItemName() : activity.name;
}

// Copies the ids as the activity carries them. What projectId and fileId refer to depends on the
// activity's kind, so callers set or replace parentId, objectId, names and times as their kind
// needs.
Difference Make(const CChangeSetActivity& activity, int32_t kind, bool file) {
  Difference result;
  result.databaseId = DatabaseIdOf(activity);
  result.itemId = activity.projectId;
  result.objectId = activity.fileId;
  result.file = file;
  result.changeKind = kind;
  return result;
}

}  // namespace

// The pointer leads into m_results and holds until that vector next grows or loses an element.
Difference* CChangeSetDifferenceCollector::Find(int32_t kind, bool byObject, int64_t id) {
  for (Difference& result : m_results) {
    if (result.changeKind == kind && (byObject ? result.objectId : result.itemId) == id) return &result;
  }
  return nullptr;
}

bool CChangeSetDifferenceCollector::AddActivityChanges(CChangeSetActivity* activity) {
  if (activity == nullptr || m_manager == nullptr) return false;
  // Nesting may be deep: a stack of our own, children in list order.
  bool changed = false;
  std::vector<CChangeSetActivity*> pending{activity};
  while (!pending.empty()) {
    CChangeSetActivity* next = pending.back();
    pending.pop_back();
    changed = AddOne(*next) || changed;
    // Pushed in reverse because the stack gives back the last one first: children A, B, C go on as
    // C, B, A, and A with everything nested in it is handled before B.
    for (auto child = next->children.rbegin(); child != next->children.rend(); ++child) pending.push_back(child->get());
  }
  return changed;
}

bool CChangeSetDifferenceCollector::AddOne(CChangeSetActivity& activity) {
  const int64_t database = DatabaseIdOf(activity);
  switch (activity.kind) {
    case kActivityAddProject:
    case kActivityAddFile: {
      Difference result = Make(activity, Difference::kAdded, activity.kind == kActivityAddFile);
      // For an add, projectId is the item itself and fileId the project it was put in.
      result.parentId = activity.fileId;
      result.sourceName = result.targetName = ItemNameOf(activity);
      result.sourceTime = result.targetTime = activity.time;
      m_results.push_back(std::move(result));
      return true;
    }
    case kActivityDeleteProject:
    case kActivityDeleteFile: {
      const bool file = activity.kind == kActivityDeleteFile;
      // Deleting something these results list as added leaves no net difference: the add is erased
      // and no delete is recorded. Adding file 12 and then deleting file 12 yields nothing, yet
      // counts as a change to the list.
      for (auto it = m_results.begin(); it != m_results.end(); ++it) {
        if (it->changeKind == Difference::kAdded && it->file == file && it->databaseId == database &&
            it->itemId == activity.projectId) {
          m_results.erase(it);
          return true;
        }
      }
      // A delete makes an earlier rename of the same item pointless, so that result is dropped
      // before the delete is added. The id is compared with objectId here, because a rename
      // activity carries the item in fileId and its rename record in projectId.
      for (auto it = m_results.begin(); it != m_results.end(); ++it) {
        if (it->changeKind == Difference::kRenamed && it->file == file && it->databaseId == database &&
            it->objectId == activity.projectId) {
          m_results.erase(it);
          break;
        }
      }
      Difference result = Make(activity, Difference::kDeleted, file);
      // Under the project it left, as an add sits under the one it joined.
      result.parentId = activity.fileId;
      result.sourceName = result.targetName = ItemNameOf(activity);
      result.sourceTime = result.targetTime = activity.time;
      m_results.push_back(std::move(result));
      return true;
    }
    case kActivityRenameProject:
    case kActivityRenameFile: {
      CDatabaseInterface* interface = activity.GetDatabaseInterface();
      const CRenameDataEntity* record = nullptr;
      int64_t parent = -1;
      // For both kinds fileId finds the renamed item and projectId finds the record in it that
      // holds the old name and time.
      if (activity.kind == kActivityRenameProject) {
        CProjectEntity* project = m_manager->FindProjectInDatabase(interface, activity.fileId);
        record = project != nullptr ? project->FindRenameRecord(activity.projectId) : nullptr;
        if (project != nullptr && project->parent != nullptr) parent = project->parent->GetEntityId();
      } else {
        CFileEntity* file = m_manager->FindFileInDatabase(interface, activity.fileId);
        record = file != nullptr ? file->FindRenameRecord(activity.projectId) : nullptr;
        if (file != nullptr && file->project != nullptr) parent = file->project->GetEntityId();
      }
      // Without the record the old name is unknown, so no result is made.
      if (record == nullptr) return false;
      Difference result = Make(activity, Difference::kRenamed, activity.kind == kActivityRenameFile);
      result.parentId = parent;
      result.sourceName = record->oldName;
      result.sourceTime = record->time;
      result.targetName = ItemNameOf(activity);
      result.targetTime = activity.time;
      m_results.push_back(std::move(result));
      return true;
    }
    case kActivityCheckInFile:
      return AddCheckIn(activity);
    default:
      return false;
  }
}

// Looks up the file, then the version whose id the activity carries in projectId, then the version
// numbered one lower. The outputs are filled as far as the search gets, so after a false result
// file and version may still be set, as for a version with no predecessor.
bool CChangeSetDifferenceCollector::FindCheckedInVersions(CDataManager* manager, CChangeSetActivity* activity,
                                                          CFileEntity** file, CFileVersionEntity** previous,
                                                          CFileVersionEntity** version) {
  *file = nullptr;
  *previous = nullptr;
  *version = nullptr;
  if (manager == nullptr || activity == nullptr || activity->kind != kActivityCheckInFile) return false;
  *file = manager->FindFileInDatabase(activity->GetDatabaseInterface(), activity->fileId);
  if (*file == nullptr) return false;
  *version = (*file)->FindVersionById(activity->projectId, false);
  if (*version == nullptr) return false;
  *previous = (*file)->FindVersionByNumber((*version)->versionNumber - 1);
  return *previous != nullptr;
}

bool CChangeSetDifferenceCollector::AddCheckIn(CChangeSetActivity& activity) {
  CFileEntity* file = nullptr;
  CFileVersionEntity* previous = nullptr;
  CFileVersionEntity* version = nullptr;
  (void)FindCheckedInVersions(m_manager, &activity, &file, &previous, &version);
  // The search result itself is ignored, since a missing previous version still allows an existing
  // result to be widened.
  if (file == nullptr || version == nullptr) return false;
  const QVFileTime time = version->checkInTime;
  for (Difference& result : m_results) {
    if (result.changeKind != Difference::kModified || result.databaseId != DatabaseIdOf(activity) ||
        result.objectId != file->GetEntityId()) {
      continue;
    }
    // Widens the span of the file's one result. Suppose it runs from 40 to 50: a check-in at 70
    // makes it 40 to 70, and one at 30 whose previous version dates from 20 makes it 20 to 70. If
    // that check-in had no previous version, the span would start at 30.
    if (time > result.targetTime) result.targetTime = time;
    if (time <= result.sourceTime && previous != nullptr) result.sourceTime = previous->checkInTime;
    if (time < result.sourceTime) result.sourceTime = time;
    // Names are read again for the new ends of the span, so a rename between them shows as two
    // different names.
    result.sourceName = file->GetNameAtTime(result.sourceTime);
    result.targetName = file->GetNameAtTime(result.targetTime);
    return true;
  }
  // A first version has nothing to be compared with, so it starts no modified result.
  if (previous == nullptr) return false;
  Difference result = Make(activity, Difference::kModified, true);
  // Make put the activity's fileId here; the found file's own id replaces it, as that is what
  // later check-ins are matched against.
  result.objectId = file->GetEntityId();
  result.parentId = file->project != nullptr ? file->project->GetEntityId() : -1;
  result.sourceName = file->GetNameAtTime(previous->checkInTime);
  result.sourceTime = previous->checkInTime;
  result.targetName = file->GetNameAtTime(activity.time);
  result.targetTime = time;
  m_results.push_back(std::move(result));
  return true;
}

int32_t CChangeSetDifferenceCollector::FillEngine(const std::vector<CChangeSetDifference>& results,
                                                  CHierarchyComparisonManager& engine) {
  int32_t taken = 0;
  for (const Difference& result : results) {
    auto entry = std::make_unique<CClientHierarchyComparisonResultEntry>();
    entry->m_databaseId = result.databaseId;
    entry->m_firstId = result.itemId;
    entry->m_secondId = result.objectId;
    entry->m_parentId = result.parentId;
    entry->m_itemType = result.file ? CHierarchyComparisonResultEntry::kFile : CHierarchyComparisonResultEntry::kSubproject;
    entry->m_changeKind = result.changeKind;
    entry->m_name = result.sourceName;
    entry->m_newName = result.targetName;
    entry->m_replyFirstTime = result.sourceTime;
    entry->m_replySecondTime = result.targetTime;
    entry->m_changeTime = static_cast<int64_t>(result.targetTime);
    entry->m_entityRight = 0;
    // The engine owns an entry once it accepts it. A refused entry stays with the unique_ptr, is
    // freed at the end of the pass and is not counted.
    if (engine.AddResult(entry.get())) {
      (void)entry.release();
      ++taken;
    }
  }
  return taken;
}
