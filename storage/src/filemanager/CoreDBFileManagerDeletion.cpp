// Deleting projects and files: marking them deleted where labels may still
// show them, removing them for good otherwise.
#include <set>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "stores/SharedVersionData.h"

namespace {

[[nodiscard]] bool RemoveTextIfSet(CCoreDBFileManager& manager, int64_t textId) {
  return textId == kNoneId || manager.RemoveText(textId);
}

// The removals that report only whether they removed anything fail when a
// live entry is left under the entity.
[[nodiscard]] bool NoneLiveUnder(const CCoreDBIndexFileManager* index, int64_t entityId) {
  return LiveIndexEntries(index, entityId).empty();
}

[[nodiscard]] bool RemoveUnbasedRelationsOf(CCoreDBFileManager& manager, int64_t entityId) {
  (void)manager.DeleteUnbasedRelationsOf(entityId);
  return NoneLiveUnder(manager.GetUnbasedIndex(), entityId);
}

[[nodiscard]] bool RemoveActivitiesOf(CCoreDBFileManager& manager, int64_t entityId) {
  (void)manager.RemoveActivityReferences(entityId);
  return manager.GetChangeSetStore() == nullptr ||
         NoneLiveUnder(manager.GetChangeSetStore()->GetActivityEntityIndex(), entityId);
}

}  // namespace

bool PurgeFileOfProject(CCoreDBFileManager& manager, int64_t fileId, const CCoreDBFileRecord& file, int32_t ownNumber,
                        bool shared) {
  if (manager.GetFileIndex() == nullptr || manager.GetFileVersionIndex() == nullptr) {
    return false;
  }
  // A failed step ends the purge with the file's entry still live, so that
  // the deletion fails and may be tried again; what went before is gone.
  for (const CEntityIndexEntry& version : LiveIndexEntries(manager.GetFileVersionIndex(), fileId)) {
    if (!RemoveVersionOfProject(manager, ownNumber, shared, version.id)) {
      return false;
    }
  }
  for (const CEntityIndexEntry& rename : LiveIndexEntries(manager.GetRenameIndex(), fileId)) {
    if (!manager.DeleteRenameRecord(rename.id, fileId)) {
      return false;
    }
  }
  for (const CEntityIndexEntry& move : LiveIndexEntries(manager.GetMoveIndex(), fileId)) {
    if (!manager.DeleteMoveRecordPair(move.id, fileId)) {
      return false;
    }
  }
  if (!RemoveUnbasedRelationsOf(manager, fileId)) {
    return false;
  }
  // A label left on a file that is gone could never be listed or removed.
  for (const CEntityIndexEntry& label : LiveIndexEntries(manager.GetLabelIndex(), fileId)) {
    if (!manager.DeleteLabel(label.id, fileId)) {
      return false;
    }
  }
  return RemoveActivitiesOf(manager, fileId) && RemoveTextIfSet(manager, file.nameTextId) &&
         RemoveTextIfSet(manager, file.descriptionTextId) && manager.GetFileIndex()->MarkDeleted(fileId);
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
  // The projects below go first, so that a failed purge leaves no live
  // project under one that is gone; the project itself stays live then.
  bool result = true;
  for (const CEntityIndexEntry& subproject : subprojects) {
    if (result && !DeleteProject(subproject.id, true, userId, false, deletedProjects)) {
      result = false;
    }
  }
  result = result && PurgeProject(projectId, adjustCounters);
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
    if (!WriteFileRecordAt(file, entry.position)) {
      return false;
    }
    result = true;
    RecordFileActivity(entry.id, projectId, kActivityKindFileDeleted);
  }

  CCoreList children;
  GetProjectIndex()->GetChildren(projectId, children);
  std::vector<int64_t> childIds;
  for (void* payload = children.IterFirst(); payload != nullptr; payload = children.IterNext()) {
    childIds.push_back(static_cast<const CCoreDBIndexRecord*>(payload)->id);
  }
  children.IterEnd();
  for (const int64_t child : childIds) {
    CCoreDBProjectRecord childRecord;
    // A child marked already needs nothing; one that cannot be marked fails the tree.
    if (GetProject(child, &childRecord) && !MarkProjectTreeDeleted(child, time, userId, true, false)) {
      return false;
    }
  }

  if (project.deletedFlag != 0) {
    result = true;
  } else {
    const int64_t parentId = GetProjectParentId(projectId);
    project.deletionTime = time;
    project.deletedFlag = 1;
    project.deletedByUserId = userId;
    if (!WriteProjectRecord(projectId, project)) {
      return false;
    }
    result = true;
    if (recordActivity) {
      RecordProjectPathActivity(project, parentId, kActivityKindProjectDeleted);
    }
    if (adjustCounters && parentId != kNoneId && !SubtractCountersFrom(projectId, parentId)) {
      return false;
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
  // A failed step ends the purge with the project's entry still live, so
  // that the deletion fails and may be tried again; the integrity check
  // recounts what the steps before it changed.
  const int64_t parentId = GetProjectParentId(projectId);
  if (project.deletedFlag == 0 && adjustCounters && parentId != kNoneId && !SubtractCountersFrom(projectId, parentId)) {
    return false;
  }

  const int32_t ownNumber = OwnVersionDataFileNumber(project);
  const bool shared = IsVersionDataFileReadByOthers(ownNumber, projectId);
  if (ownNumber != -1 && !shared) {
    DeleteVersionDataFile(ownNumber);
  }

  for (const CEntityIndexEntry& branch : LiveIndexEntries(GetBranchIndex(), projectId)) {
    if (!DeleteBranchRecordPair(branch.id, projectId)) {
      return false;
    }
  }
  for (const CEntityIndexEntry& merge : LiveIndexEntries(GetMergeIndex(), projectId)) {
    RemoveMergeRecordPair(merge.id, projectId);
  }
  if (!NoneLiveUnder(GetMergeIndex(), projectId)) {
    return false;
  }
  for (const CEntityIndexEntry& rename : LiveIndexEntries(GetRenameIndex(), projectId)) {
    if (!DeleteRenameRecord(rename.id, projectId)) {
      return false;
    }
  }
  for (const CEntityIndexEntry& move : LiveIndexEntries(GetMoveIndex(), projectId)) {
    if (!DeleteMoveRecordPair(move.id, projectId)) {
      return false;
    }
  }
  if (!RemoveUnbasedRelationsOf(*this, projectId)) {
    return false;
  }
  for (const CEntityIndexEntry& label : LiveIndexEntries(GetLabelIndex(), projectId)) {
    if (!DeleteLabel(label.id, projectId)) {
      return false;
    }
  }

  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
    if (ReadFileRecordAt(&file, entry.position) && !PurgeFileOfProject(*this, entry.id, file, ownNumber, shared)) {
      return false;
    }
  }

  (void)RemoveActivityReferencesTo(projectId);
  if (!RemoveActivitiesOf(*this, projectId) || !RemoveTextIfSet(*this, project.nameTextId) ||
      !RemoveTextIfSet(*this, project.descriptionTextId) || !GetProjectIndex()->MarkDeleted(projectId)) {
    return false;
  }
  // After the entry: counters left behind belong to no live project, and
  // the integrity check removes them.
  (void)RemoveProjectCounters(projectId);
  return true;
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
    if (!PurgeFile(fileId, projectId, project, file)) {
      return false;
    }
  }
  // The file is gone; counts that could not follow are the integrity
  // check's to recount, and the deletion is reported failed.
  const bool checkedOutCounted = !wasCheckedOut || AdjustCheckedOutCount(projectId, 1, kAccumulationSubtract);
  const bool counted = AdjustFileCount(projectId, 1, kAccumulationSubtract);
  RaiseLatestChangeTime(projectId, now, false);
  return checkedOutCounted && counted;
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
        if ((partner.startLabelId != kNoneId && !DeleteLabel(partner.startLabelId, branch.otherProjectId)) ||
            !GetBranchIndex()->MarkDeleted(entry.id)) {
          return false;
        }
        break;
      }
    }
  }
  if (branch.startLabelId != kNoneId && !DeleteLabel(branch.startLabelId, projectId)) {
    return false;
  }
  return GetBranchIndex()->MarkDeleted(branchRecordId);
}

bool CCoreDBFileManager::DeleteMoveRecordPartner(int64_t moveRecordId) {
  CCoreDBMoveRecord move;
  if (moveRecordId == kNoneId || GetMoveIndex() == nullptr || !ReadMoveRecord(moveRecordId, &move) ||
      move.otherEntityId == kNoneId || move.partnerRecordId == kNoneId) {
    return false;
  }
  return GetMoveIndex()->MarkDeleted(move.partnerRecordId) && RemoveActivitiesOf(*this, move.partnerRecordId);
}

bool CCoreDBFileManager::DeleteMoveRecordPair(int64_t moveRecordId, int64_t /*entityId*/) {
  if (moveRecordId == kNoneId || GetMoveIndex() == nullptr) {
    return false;
  }
  // A record without a partner, or whose partner is gone already, leaves
  // only itself to flag.
  CCoreDBMoveRecord move;
  if (ReadMoveRecord(moveRecordId, &move) && move.otherEntityId != kNoneId && move.partnerRecordId != kNoneId) {
    const CCoreDBIndexRecord* partner = GetMoveIndex()->FindRecord(move.partnerRecordId);
    if (partner != nullptr && !GetMoveIndex()->IsDeleted(partner) && !DeleteMoveRecordPartner(moveRecordId)) {
      return false;
    }
  }
  return GetMoveIndex()->MarkDeleted(moveRecordId) && RemoveActivitiesOf(*this, moveRecordId);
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
