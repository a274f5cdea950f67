// The merge flow and the project-tree comparison of the database
// interface, and the merge steps of the request layer that drive the
// merge engines.
#include "client/data/DatabaseInterface.h"

#include <string>
#include <unordered_map>

#include "client/data/ClientDataServerInterface.h"
#include "client/data/DataManager.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/EventNotify.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "platform/Thread.h"

namespace {

// Returned when an argument is missing or CanSend() is false, that is before a request goes out.
// kMergeNotAttempted also covers a merge whose first label could not be created or could not be
// found again before completion.
constexpr int32_t kStartNotAttempted = 6;
constexpr int32_t kCancelNotAttempted = 3;
constexpr int32_t kUndoNotAttempted = 4;
constexpr int32_t kMergeNotAttempted = 7;
constexpr int32_t kComparisonNotAttempted = 4;
// Codes handed to the caller's CEventNotify: the first just before the tree merge runs, the second
// once the modified files' step is over and before the server is asked to complete the merge.
constexpr int32_t kMergeStartsTreeMerge = 11;
constexpr int32_t kMergeCompletes = 13;

// Refreshes what a merge changes of a project: its status, merge records,
// labels and branch flags.
void ReloadAfterMerge(CDatabaseInterface& database, CProjectEntity* project) {
  // Null is accepted so that CancelMerge can pass on a partner that was never found.
  if (project == nullptr) return;
  project->ReleaseAccumulationData();
  project->ReloadLabels();
  project->ReloadMergeRecords();
  project->RefreshBranchFlags();
  database.ReloadProject(project);
}


// 196's results as the merge's.
int32_t MapAppliedResult(int32_t applied) {
  // The values shift by one from 3 on, because MergeProjects keeps 3 for a failed check-in of
  // added files. An applied result of 2 stays 2, 3 becomes 4, and anything outside 0 to 5 becomes
  // 7, the same as kMergeNotAttempted.
  switch (applied) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    case 4:
      return 5;
    case 5:
      return 6;
    default:
      return 7;
  }
}

// Whether path lies strictly below folder (both as bytes, '/' separated).
bool LiesBelow(const std::string& path, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The path must have at least one byte after the separator: with folder "/m", the path "/m/" has
  // 3 bytes and is refused, while "/m/a" has 4 and goes on.
  if (folder.empty() || path.size() <= folder.size() + 1) return false;
  // The byte after the folder must be a separator, or "/work/ab" would pass as lying below
  // "/work/a".
  if (path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/') return false;
  // No step of the rest may climb.
  size_t start = folder.size() + 1;
  // The bound includes path.size(), so a trailing separator yields an empty last step and is
  // refused. For folder "/m" and path "/m/a/../b" the steps read are "a" and then "..", which ends
  // the check with false.
  while (start <= path.size()) {
    const size_t end = path.find('/', start);
    const std::string step = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (step.empty() || step == "." || step == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

int32_t CDatabaseInterface::StartMerge(CProjectEntity* source, CProjectEntity* target, const CLabelEntity* label,
                                       int32_t direction) {
  if (source == nullptr || target == nullptr || label == nullptr || !CanSend()) return kStartNotAttempted;
  const int32_t result = m_owner->GetServerInterface().StartMerge(m_databaseId, source, target, label, direction);
  // An answer other than 0 goes back to the caller unchanged, and neither project is reloaded.
  if (result != 0) return result;
  ReloadAfterMerge(*this, source);
  ReloadAfterMerge(*this, target);
  return 0;
}

int32_t CDatabaseInterface::CancelMerge(CProjectEntity* project) {
  if (project == nullptr || !CanSend()) return kCancelNotAttempted;
  // The record and the partner are looked up before the request, while the merge is still active
  // in the cache; after the cancel and the reloads there may be no active record left to lead to
  // the partner.
  CMergeDataEntity* merge = project->GetActiveMergeData();
  CProjectEntity* partner = merge != nullptr ? merge->FindPartnerProject(this) : nullptr;
  const int32_t result = m_owner->GetServerInterface().CancelMerge(m_databaseId, project);
  if (result != 0) return result;
  // The control file goes first because reloading the project refreshes its merge records, and
  // merge points at one of them.
  if (merge != nullptr) merge->DeleteControlFile();
  ReloadAfterMerge(*this, project);
  ReloadAfterMerge(*this, partner);
  return 0;
}

int32_t CDatabaseInterface::UndoLastMerge(CProjectEntity* project) {
  if (project == nullptr || !CanSend()) return kUndoNotAttempted;
  const int32_t result = m_owner->GetServerInterface().UndoLastMerge(m_databaseId, project);
  if (result == 0) ReloadAfterMerge(*this, project);
  return result;
}

int32_t CDatabaseInterface::GetHierarchyComparison(
    const CProjectEntity* project, int64_t otherId, int64_t thirdId, int64_t leftPoint, int32_t rightLow,
    int32_t rightHigh, const std::function<bool(std::unique_ptr<CClientHierarchyComparisonResultEntry>)>& collector) {
  if (project == nullptr || !CanSend()) return kComparisonNotAttempted;
  return m_owner->GetServerInterface().GetHierarchyComparison(m_databaseId, project->GetEntityId(), otherId, thirdId,
                                                              leftPoint, rightLow, rightHigh, collector);
}

CProjectEntity* CDatabaseInterface::ResolveMergeProject(int64_t projectId, int64_t id, int64_t otherId) {
  if (!CanSend()) return nullptr;
  const int64_t found = m_owner->GetServerInterface().ResolveMergeProject(m_databaseId, projectId, id, otherId);
  // An id of -1 means that no project was resolved.
  return found != -1 ? FindProject(found) : nullptr;
}

CFileEntity* CDatabaseInterface::FindRelatedFile(int64_t projectId, int64_t fileId, int64_t thirdId) {
  if (!CanSend()) return nullptr;
  // The server answers with a pair, the project that holds the related file and the file's id
  // there. Both are then looked up in the cache, and a miss at either step gives null.
  int64_t project = -1;
  int64_t file = -1;
  if (!m_owner->GetServerInterface().GetMergeFileData(m_databaseId, projectId, fileId, thirdId, &project, &file)) {
    return nullptr;
  }
  CProjectEntity* holder = FindProject(project);
  return holder != nullptr ? holder->FindFileById(file) : nullptr;
}

int32_t CDatabaseInterface::MergeProjects(CProjectEntity* source, CProjectEntity* target,
                                          const CCoreString& labelName, const CCoreString& labelComment,
                                          const CCoreString& mergeComment, CEventNotify* notify) {
  // The short form uses one label name and comment twice: for the label set on the target before
  // the merge and for the one passed to CompleteMerge.
  return MergeProjects(source, target, labelName, labelComment, labelName, labelComment, mergeComment, notify);
}

int32_t CDatabaseInterface::MergeProjects(CProjectEntity* source, CProjectEntity* target,
                                          const CCoreString& beforeLabelName, const CCoreString& beforeLabelComment,
                                          const CCoreString& labelName, const CCoreString& labelComment,
                                          const CCoreString& mergeComment, CEventNotify* notify) {
  // Runs the whole merge in a fixed order: label the target, compare and merge the trees, apply
  // the outcome on the server, check in added files, check in modified files from the staging
  // folder, complete. Each step runs only if the ones before it gave 0. The source must already
  // have an active merge, as StartMerge sets up.
  if (source == nullptr || target == nullptr || beforeLabelName.IsEmpty() || labelName.IsEmpty() ||
      mergeComment.IsEmpty() || !CanSend()) {
    return kMergeNotAttempted;
  }
  CMergeDataEntity* merge = source->GetActiveMergeData();
  if (merge == nullptr) return kMergeNotAttempted;
  CClientDataServerInterface& server = m_owner->GetServerInterface();
  const QVFileTime startTime = merge->startTime;
  server.ResetMergeRelations(m_databaseId, target, startTime);
  // The merge's activity closes whatever the ending, else the user's later
  // changes would be filed under it.
  bool activityOpened = false;
  if (const CMergeDataEntity* own = target->GetActiveMergeData(); own != nullptr) {
    // Only an answer of 1 counts as an opened activity, and only then is FinishChangeSetActivity
    // called at the end.
    activityOpened = server.RecordMergeActivity(m_databaseId, target->GetEntityId(), own->GetEntityId()) == 1;
  }

  int32_t result = kMergeNotAttempted;
  // The label's time is taken before a merge step touches the target, so the label marks the state
  // the merge began from. The 64-bit file time is passed as its low and high halves.
  const QVFileTime now = GetCurrentUtcFileTime();
  CLabelEntity* label =
      target->CreateLabel(beforeLabelName, beforeLabelComment, FileTimeLow(now), FileTimeHigh(now));
  if (label != nullptr) {
    // The target is reloaded on the way, which frees its label entities.
    const int64_t labelId = label->GetEntityId();
    // From here only labelId is used; the entity is looked up again by that id just before
    // CompleteMerge.
    label = nullptr;
    // Puts at least 100 ms between the label's time, taken above, and whatever the merge does
    // next.
    PlatformSleepMs(100);
    if (notify != nullptr) {
      notify->item = source;
      notify->Notify(kMergeStartsTreeMerge);
    }
    CHierarchyMergeManager treeMerge;
    std::unordered_map<int64_t, int64_t> added;
    CLabelEntity* mergeLabel = nullptr;
    // The merge label is fetched only after the run, since RunHierarchyMerge reloads the target
    // and a label pointer taken earlier could be left dangling. Either failure gives 2.
    if (!server.RunHierarchyMerge(source, &treeMerge) ||
        (mergeLabel = merge->GetMergeLabel(this)) == nullptr) {
      result = 2;
    } else {
      // Fills added with the ids of the target files, keyed by source version or entity id.
      // CheckInMergeAddedFiles needs this map to find where each added file's content belongs.
      const int32_t applied =
          server.ApplyHierarchyMerge(m_databaseId, source, mergeLabel, target,
                                     static_cast<int64_t>(treeMerge.m_sourceChangesFrom),
                                     FileTimeLow(treeMerge.m_targetChangesFrom),
                                     FileTimeHigh(treeMerge.m_targetChangesFrom), &added);
      result = MapAppliedResult(applied);
    }
    if (result == 0) {
      // The apply step changed the target on the server, so the cached contents are dropped and
      // read again before files are looked up in them.
      target->Unload();
      target->EnsureLoaded();
      // 0 means that files were checked in and 1 that there were none to check in, so both let the
      // merge go on. 3 and 4 are failures: what was applied is undone and the merge answers 3.
      if (server.CheckInMergeAddedFiles(source, &treeMerge, added) > 1) {
        server.UndoLastMerge(m_databaseId, target);
        result = 3;
      }
    }
    if (result == 0) {
      const CCoreString staging = merge->controlFile.GetStagingFolder();
      // The target's working folder points at the staging folder just for this check-in, so the
      // merged files there are compared with the target's current versions. RestoreWorkingFolder
      // must follow each successful override.
      if (!staging.IsEmpty() && target->OverrideWorkingFolder(staging)) {
        target->CheckInModifiedRecursive(mergeComment, notify, false);
        target->RestoreWorkingFolder();
      }
      if (notify != nullptr) notify->Notify(kMergeCompletes);
      label = target->FindLabelById(labelId);
      result = label != nullptr ? server.CompleteMerge(m_databaseId, source, target, label, labelName, labelComment,
                                                       mergeComment)
                                : kMergeNotAttempted;
      if (result == 0) {
        // The record is changed and its control file deleted before the source is reloaded,
        // because that reload refreshes the merge records merge points into.
        merge->state = 0;
        merge->DeleteControlFile();
        target->status = kProjectStatusActive;
        ReloadAfterMerge(*this, source);
        ReloadAfterMerge(*this, target);
      }
    }
  }
  // Results 0, 1 and 2 leave the relations as they are. Others, such as 3 after a failed check-in
  // or 7 when no label could be made, repeat the reset done at the start.
  if (result < 0 || result > 2) server.ResetMergeRelations(m_databaseId, target, startTime);
  if (activityOpened) server.FinishChangeSetActivity(m_databaseId);
  return result;
}

// --- the merge steps of the request layer ---------------------------------------------

bool CClientDataServerInterface::FindMergePartners(CProjectEntity* project, CProjectEntity** source,
                                                   CProjectEntity** target, CProjectEntity** chosen,
                                                   CLabelEntity** label, CCoreString* folder) {
  *source = nullptr;
  *target = nullptr;
  *chosen = nullptr;
  *label = nullptr;
  *folder = CCoreString();
  // The outputs are cleared before the first exit, so a false answer leaves null pointers and an
  // empty folder.
  if (project == nullptr || project->databaseInterface == nullptr) return false;
  CProjectEntity* from = project;
  CMergeDataEntity* merge = from->GetActiveMergeData();
  if (merge == nullptr) return false;
  // When project is the source, a partner that is not found still ends in true with *target null,
  // so callers must test target themselves.
  CProjectEntity* to = merge->FindPartnerProject(project->databaseInterface);
  if (merge->side == 1) {
    // The record of the target: the source's record holds the control file.
    if (to == nullptr) return false;
    // Either side of a merge may be passed in. Given the target, from is the target and to the
    // source; the swap turns them round, so both calls report the same source and target. If the
    // source shows no active record, the target's own one is used.
    std::swap(from, to);
    CMergeDataEntity* sourceMerge = from->GetActiveMergeData();
    if (sourceMerge != nullptr) merge = sourceMerge;
  }
  // Must come before the staging folder is read, since that is taken from the control file.
  merge->EnsureControlFileLoaded();
  *source = from;
  *target = to;
  *chosen = merge->GetProjectOfDirection();
  *label = merge->GetMergeLabel(project->databaseInterface);
  *folder = merge->controlFile.GetStagingFolder();
  return true;
}

bool CClientDataServerInterface::RunHierarchyMerge(CProjectEntity* project, CHierarchyMergeManager* merge) {
  if (!IsLoggedIn() || project == nullptr || merge == nullptr || m_owner == nullptr) return false;
  CProjectEntity* source = nullptr;
  CProjectEntity* target = nullptr;
  CProjectEntity* base = nullptr;
  CLabelEntity* label = nullptr;
  CCoreString folder;
  if (!FindMergePartners(project, &source, &target, &base, &label, &folder) || target == nullptr ||
      label == nullptr) {
    return false;
  }
  // The target's reload frees its entities: take what is needed first.
  const QVFileTime labelTime = label->time;
  // Without a project of the merge's direction, the target serves as the base.
  const int64_t baseId = base != nullptr ? base->GetEntityId() : target->GetEntityId();
  target->Unload();
  target->EnsureLoaded();
  CMergeDataEntity* record = source->GetActiveMergeData();
  merge->m_dataManager = &m_owner->GetEngineDataInterface();
  merge->m_branchBaseProject = baseId;
  merge->m_sourceProject = source->GetEntityId();
  merge->m_sourceTime = labelTime;
  merge->m_targetProject = target->GetEntityId();
  if (!folder.IsEmpty()) merge->m_stagingFolder = folder;
  // The engine gets a pointer into the source's merge record, not a copy. The source's merge
  // records must therefore not be reloaded while the engine is still in use.
  if (record != nullptr && record->controlFileLoaded != 0) merge->m_controlFile = &record->controlFile;
  return merge->Merge();
}

int32_t CClientDataServerInterface::CheckInMergeAddedFiles(CProjectEntity* project, CHierarchyMergeManager* merge,
                                                           const std::unordered_map<int64_t, int64_t>& idMap) {
  // Answers 4 when nothing was attempted, 1 when there was no file to check in, 0 when at least
  // one was checked in, and 3 when one failed. It expects the same engine object that
  // RunHierarchyMerge ran, as it reads that run's comparison results.
  if (!IsLoggedIn() || m_owner == nullptr || project == nullptr || merge == nullptr) return 4;
  CProjectEntity* source = nullptr;
  CProjectEntity* target = nullptr;
  CProjectEntity* base = nullptr;
  CLabelEntity* label = nullptr;
  CCoreString folder;
  if (!FindMergePartners(project, &source, &target, &base, &label, &folder) || target == nullptr) return 1;
  target->Unload();
  target->EnsureLoaded();
  CHierarchyComparisonManager& results = merge->m_sourceComparison;
  if (results.GetResultCount() == 0) return 1;
  const std::string mergeFolder = CoreStringToUtf8(folder);
  CCoreOptimizedMap handled;
  CCoreOptimizedMap handledBack;
  // Source ids found in handled belong to add conflicts and are skipped in the loop.
  merge->FillAddConflictIdMaps(&handled, &handledBack);
  const QVFileTime savedTime = m_owner->GetNameResolutionTime();
  // Names must be resolved as of the merge label, because files may have been renamed since. The
  // time is set on the shared data manager, so the loop leaves by break and not by return, which
  // lets the lines after it end the iteration and restore the old time.
  m_owner->SetNameResolutionTime(merge->m_sourceTime);

  // With three added files of which the second has no target file, result goes 1, 0, 3 and the
  // third is not tried.
  int32_t result = 1;
  for (CHierarchyComparisonResultEntry* entry = results.GetFirstResult(); entry != nullptr && result != 3;
       entry = results.GetNextResult()) {
    if (!entry->IsFileAdd() || entry->m_firstId == -1 || handled.Lookup(entry->m_firstId) != nullptr) continue;
    const CFileEntity* file = m_owner->FindFileById(entry->m_firstId);
    // The name comes from the server: it must be one path step, and the
    // path must stay inside the merge folder.
    const CCoreString path = file != nullptr && IsAcceptableEntityName(file->GetResolvedName())
                                 ? merge->GetWorkingPath(entry)
                                 : CCoreString();
    if (path.IsEmpty() || mergeFolder.empty() || !LiesBelow(CoreStringToUtf8(path), mergeFolder) ||
        !FileExists(path)) {
      result = 3;
      break;
    }
    // The version id is tried first, with -1 meaning that the entry has none; the entity id is the
    // fallback key.
    const int64_t versionKey = entry->GetVersionId();
    auto found = versionKey != -1 ? idMap.find(versionKey) : idMap.end();
    if (found == idMap.end()) found = idMap.find(entry->GetEntityId());
    CFileEntity* targetFile = found != idMap.end() ? m_owner->FindFileById(found->second) : nullptr;
    if (targetFile == nullptr || targetFile->AddVersionFromFile(path, "Created") == nullptr) {
      result = 3;
      break;
    }
    result = 0;
  }
  results.EndResultIteration();
  m_owner->SetNameResolutionTime(savedTime);
  return result;
}
