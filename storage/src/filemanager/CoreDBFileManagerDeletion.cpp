// Deleting projects and files: marking them deleted where labels may still
// show them, removing them for good otherwise.
#include <set>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "stores/SharedVersionData.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBFileManager.h"

namespace {

void RemoveTextIfSet(CCoreDBFileManager& manager, int64_t textId) {
  if (textId != kNoneId) {
    (void)manager.RemoveText(textId);
  }
}

}  // namespace

bool PurgeFileOfProject(CCoreDBFileManager& manager, int64_t fileId, const CCoreDBFileRecord& file, int32_t ownNumber,
                        bool shared) {
  if (manager.GetFileIndex() == nullptr || manager.GetFileVersionIndex() == nullptr) {
    return false;
  }
  for (const CEntityIndexEntry& version : LiveIndexEntries(manager.GetFileVersionIndex(), fileId)) {
    RemoveVersionOfProject(manager, ownNumber, shared, version.id);
  }
  for (const CEntityIndexEntry& rename : LiveIndexEntries(manager.GetRenameIndex(), fileId)) {
    manager.DeleteRenameRecord(rename.id, fileId);
  }
  for (const CEntityIndexEntry& move : LiveIndexEntries(manager.GetMoveIndex(), fileId)) {
    (void)manager.DeleteMoveRecordPair(move.id, fileId);
  }
  (void)manager.DeleteUnbasedRelationsOf(fileId);
  // A label left on a file that is gone could never be listed or removed.
  for (const CEntityIndexEntry& label : LiveIndexEntries(manager.GetLabelIndex(), fileId)) {
    (void)manager.DeleteLabel(label.id, fileId);
  }
  RemoveTextIfSet(manager, file.nameTextId);
  RemoveTextIfSet(manager, file.descriptionTextId);
  const bool removed = manager.GetFileIndex()->MarkDeleted(fileId);
  (void)manager.RemoveActivityReferences(fileId);
  return removed;
}

namespace {

// Deletes those of the numbers whose file is still there and that no
// project with a live entry reads any more: a file kept because a project
// of the purged tree itself still read it.
void DeleteUnreadVersionDataFiles(CCoreDBFileManager& manager, const std::set<int32_t>& numbers) {
  for (const int32_t number : numbers) {
    if (manager.GetVersionController().FindEntry(number) != nullptr &&
        !manager.IsVersionDataFileReadByOthers(number, kNoneId)) {
      manager.DeleteVersionDataFile(number);
    }
  }
}

}  // namespace

bool CCoreDBFileManager::IsVersionDataFileReadByOthers(int32_t number, int64_t projectId) {
  if (number == -1 || GetProjectIndex() == nullptr) {
    return false;
  }
  CCoreList entries;
  (void)GetProjectIndex()->EnumerateLiveRecords(entries);
  std::vector<CEntityIndexEntry> live;
  for (void* payload = entries.IterFirst(); payload != nullptr; payload = entries.IterNext()) {
    const auto* entry = static_cast<const CCoreDBIndexRecord*>(payload);
    live.push_back({entry->id, entry->dataReference});
  }
  entries.IterEnd();
  CCoreDBProjectRecord project;
  for (const CEntityIndexEntry& entry : live) {
    if (entry.id != projectId && ReadProjectRecordAt(&project, entry.position) &&
        project.versionDataFileNumber == number && project.versionDataFileFlag == 0) {
      return true;
    }
  }
  return false;
}

bool CCoreDBFileManager::DeleteProject(int64_t projectId, bool purge, int64_t userId, bool adjustCounters,
                                       CCoreList* deletedProjects) {
  CCoreDBProjectRecord project;
  if (projectId == kNoneId || GetProjectIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  const QVFileTime now = GetCurrentUtcFileTime();
  if (!purge) {
    if (project.deletedFlag == 0) {
      RecordProjectPathActivity(project, GetProjectParentId(projectId), kActivityKindProjectDeleted);
    }
    return MarkProjectTreeDeleted(projectId, now, userId, false, true);
  }

  // The files the tree owns, for the sweep at the end.
  std::set<int32_t> ownNumbers;
  if (adjustCounters) {
    CCoreDBProjectRecord member;
    for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
      if (GetProject(id, &member) && OwnVersionDataFileNumber(member) != -1) {
        ownNumbers.insert(member.versionDataFileNumber);
      }
    }
  }
  const std::vector<CEntityIndexEntry> subprojects = LiveIndexEntries(GetProjectIndex(), projectId);
  if (deletedProjects != nullptr) {
    (void)AddIdToList(*deletedProjects, projectId);
  }
  bool result = PurgeProject(projectId, adjustCounters);
  for (const CEntityIndexEntry& subproject : subprojects) {
    if (DeleteProject(subproject.id, true, userId, false, deletedProjects)) {
      result = true;
    }
  }
  if (adjustCounters) {
    DeleteUnreadVersionDataFiles(*this, ownNumbers);
  }
  return result;
}

bool CCoreDBFileManager::MarkProjectTreeDeleted(int64_t projectId, QVFileTime time, int64_t userId,
                                                bool recordActivity, bool adjustCounters) {
  CCoreDBProjectRecord project;
  if (!HasAllStores() || GetOwner() == nullptr || projectId == kNoneId || !GetProject(projectId, &project)) {
    return false;
  }
  bool result = false;
  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
    if (!ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    if (file.deletedFlag != 0) {
      result = true;
      continue;
    }
    file.deletionTime = time;
    file.deletedFlag = 1;
    file.checkedOutFlag = 0;
    file.deletedByUserId = userId;
    if (WriteFileRecordAt(file, entry.position)) {
      result = true;
      RecordFileActivity(entry.id, projectId, kActivityKindFileDeleted);
    }
  }

  CCoreList children;
  GetProjectIndex()->GetChildren(projectId, children);
  std::vector<int64_t> childIds;
  for (void* payload = children.IterFirst(); payload != nullptr; payload = children.IterNext()) {
    childIds.push_back(static_cast<const CCoreDBIndexRecord*>(payload)->id);
  }
  children.IterEnd();
  for (const int64_t child : childIds) {
    (void)MarkProjectTreeDeleted(child, time, userId, true, false);
  }

  if (project.deletedFlag != 0) {
    result = true;
  } else {
    const int64_t parentId = GetProjectParentId(projectId);
    project.deletionTime = time;
    project.deletedFlag = 1;
    project.deletedByUserId = userId;
    if (WriteProjectRecord(projectId, project)) {
      result = true;
      if (recordActivity) {
        RecordProjectPathActivity(project, parentId, kActivityKindProjectDeleted);
      }
      if (adjustCounters && parentId != kNoneId) {
        (void)SubtractCountersFrom(projectId, parentId);
      }
    }
  }
  RaiseLatestChangeTime(projectId, time, false);
  return result;
}

bool CCoreDBFileManager::PurgeProject(int64_t projectId, bool adjustCounters) {
  CCoreDBProjectRecord project;
  if (!HasAllStores() || GetOwner() == nullptr || projectId == kNoneId || !GetProject(projectId, &project)) {
    return false;
  }
  RemoveTextIfSet(*this, project.nameTextId);
  RemoveTextIfSet(*this, project.descriptionTextId);
  const int64_t parentId = GetProjectParentId(projectId);
  if (project.deletedFlag == 0 && adjustCounters && parentId != kNoneId) {
    (void)SubtractCountersFrom(projectId, parentId);
  }
  (void)RemoveProjectCounters(projectId);

  const int32_t ownNumber = OwnVersionDataFileNumber(project);
  const bool shared = IsVersionDataFileReadByOthers(ownNumber, projectId);
  if (ownNumber != -1 && !shared) {
    DeleteVersionDataFile(ownNumber);
  }

  for (const CEntityIndexEntry& branch : LiveIndexEntries(GetBranchIndex(), projectId)) {
    (void)DeleteBranchRecordPair(branch.id, projectId);
  }
  for (const CEntityIndexEntry& merge : LiveIndexEntries(GetMergeIndex(), projectId)) {
    RemoveMergeRecordPair(merge.id, projectId);
  }
  for (const CEntityIndexEntry& rename : LiveIndexEntries(GetRenameIndex(), projectId)) {
    DeleteRenameRecord(rename.id, projectId);
  }
  for (const CEntityIndexEntry& move : LiveIndexEntries(GetMoveIndex(), projectId)) {
    (void)DeleteMoveRecordPair(move.id, projectId);
  }
  (void)DeleteUnbasedRelationsOf(projectId);
  for (const CEntityIndexEntry& label : LiveIndexEntries(GetLabelIndex(), projectId)) {
    (void)DeleteLabel(label.id, projectId);
  }

  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
    if (ReadFileRecordAt(&file, entry.position)) {
      PurgeFileOfProject(*this, entry.id, file, ownNumber, shared);
    }
  }

  const bool removed = GetProjectIndex()->MarkDeleted(projectId);
  (void)RemoveActivityReferencesTo(projectId);
  (void)RemoveActivityReferences(projectId);
  return removed;
}

bool CCoreDBFileManager::PurgeFile(int64_t fileId, int64_t projectId, const CCoreDBProjectRecord& projectRecord,
                                   const CCoreDBFileRecord& fileRecord) {
  if (fileId == kNoneId || GetFileIndex() == nullptr || GetFileVersionIndex() == nullptr) {
    return false;
  }
  const int32_t ownNumber = OwnVersionDataFileNumber(projectRecord);
  return PurgeFileOfProject(*this, fileId, fileRecord, ownNumber, IsVersionDataFileReadByOthers(ownNumber, projectId));
}

bool CCoreDBFileManager::DeleteFile(int64_t projectId, int64_t fileId, int64_t userId) {
  CCoreDBFileRecord file;
  if (GetFileIndex() == nullptr || GetFileVersionIndex() == nullptr || !GetFile(fileId, &file)) {
    return false;
  }
  if (file.deletedFlag != 0) {
    return true;
  }
  // The counts of another project would drop for a file it does not hold.
  if (GetFileParentId(fileId) != projectId) {
    return false;
  }
  const QVFileTime now = GetCurrentUtcFileTime();
  const bool wasCheckedOut = file.checkedOutFlag != 0;
  if (FileHasLaterLabel(projectId, fileId)) {
    RecordFileActivity(fileId, projectId, kActivityKindFileDeleted);
    file.checkedOutFlag = 0;
    file.deletedFlag = 1;
    file.deletionTime = now;
    file.deletedByUserId = userId;
    const int64_t position = GetFileRecordPosition(fileId);
    if (position == kNoneId || !WriteFileRecordAt(file, position)) {
      return false;
    }
  } else {
    CCoreDBProjectRecord project;
    if (!GetProject(projectId, &project)) {
      return false;
    }
    (void)PurgeFile(fileId, projectId, project, file);
  }
  if (wasCheckedOut) {
    (void)AdjustCheckedOutCount(projectId, 1, kAccumulationSubtract);
  }
  (void)AdjustFileCount(projectId, 1, kAccumulationSubtract);
  RaiseLatestChangeTime(projectId, now, false);
  return true;
}

bool CCoreDBFileManager::DeleteBranchRecordPair(int64_t branchRecordId, int64_t projectId) {
  CCoreDBBranchRecord branch;
  if (branchRecordId == kNoneId || GetBranchIndex() == nullptr || !ReadBranchRecord(branchRecordId, &branch)) {
    return false;
  }
  CCoreDBProjectRecord other;
  if (branch.otherProjectId != kNoneId && GetProject(branch.otherProjectId, &other)) {
    CCoreDBBranchRecord partner;
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetBranchIndex(), branch.otherProjectId)) {
      if (ReadBranchRecordAt(&partner, entry.position) && partner.otherProjectId == projectId) {
        if (partner.startLabelId != kNoneId) {
          (void)DeleteLabel(partner.startLabelId, branch.otherProjectId);
        }
        GetBranchIndex()->MarkDeleted(entry.id);
        break;
      }
    }
  }
  if (branch.startLabelId != kNoneId) {
    (void)DeleteLabel(branch.startLabelId, projectId);
  }
  return GetBranchIndex()->MarkDeleted(branchRecordId);
}

bool CCoreDBFileManager::DeleteMoveRecordPartner(int64_t moveRecordId) {
  CCoreDBMoveRecord move;
  if (moveRecordId == kNoneId || GetMoveIndex() == nullptr || !ReadMoveRecord(moveRecordId, &move) ||
      move.otherEntityId == kNoneId || move.partnerRecordId == kNoneId) {
    return false;
  }
  const bool marked = GetMoveIndex()->MarkDeleted(move.partnerRecordId);
  (void)RemoveActivityReferences(move.partnerRecordId);
  return marked;
}

bool CCoreDBFileManager::DeleteMoveRecordPair(int64_t moveRecordId, int64_t /*entityId*/) {
  if (moveRecordId == kNoneId || GetMoveIndex() == nullptr) {
    return false;
  }
  DeleteMoveRecordPartner(moveRecordId);
  const bool marked = GetMoveIndex()->MarkDeleted(moveRecordId);
  (void)RemoveActivityReferences(moveRecordId);
  return marked;
}

bool CCoreDBFileManager::RestoreProjectAndAncestors(int64_t projectId) {
  CCoreDBProjectRecord project;
  if (projectId == kNoneId || GetProjectIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  const int64_t parentId = GetProjectParentId(projectId);
  bool restored = false;
  if (project.deletedFlag != 0) {
    project.deletedFlag = 0;
    restored = WriteProjectRecord(projectId, project);
    if (restored && parentId != kNoneId) {
      (void)AdjustProjectCount(parentId, 1, kAccumulationAdd);
    }
  }
  // Every marked ancestor comes back, whatever this one gave.
  const bool above = RestoreProjectAndAncestors(parentId);
  return above || restored;
}
