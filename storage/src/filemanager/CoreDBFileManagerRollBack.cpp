// Rolling a project tree back to a time, as far as its time stamps tell:
// what was created at or after the time goes for good, what was deleted at
// or after it comes back, later versions, labels and renames go.
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "stores/SharedVersionData.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBFileManager.h"

namespace {

// Deleted before time and restored since: the deletion time is real and
// lies before time.
bool WasDeletedBefore(QVFileTime deletionTime, QVFileTime time) {
  // Bringing something back sets its deletion time to 0, so the first test keeps such a record
  // from counting as deleted long ago. A deletion at exactly time does not count here: callers
  // treat it as not yet done at time.
  return IsLaterThanEpoch(deletionTime) && deletionTime < time;
}

// RollBackVersions with the sharing of the project's file known.
bool RollBackFileVersions(CCoreDBFileManager& manager, int32_t ownNumber, bool shared, int64_t fileId,
                          QVFileTime time) {
  bool changed = false;
  CCoreDBFileVersionRecord version;
  // Live entries only: a version removed once has given back its contents
  // and sizes already.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetFileVersionIndex(), fileId)) {
    // A version stamped exactly time goes too, and one whose record cannot be read stays
    // untouched.
    if (!manager.ReadFileVersionRecordAt(&version, entry.position) || version.versionTime < time) {
      continue;
    }
    if (RemoveVersionOfProject(manager, ownNumber, shared, entry.id)) {
      (void)manager.SetFileModificationTime(fileId, GetCurrentUtcFileTime());
      changed = true;
    }
  }
  return changed;
}

// Deletes the entity's rename records of time or later.
bool RollBackRenames(CCoreDBFileManager& manager, int64_t entityId, QVFileTime time) {
  bool changed = false;
  CCoreDBRenameRecord rename;
  // Callers take the name at time before calling this, because DeleteRenameRecord also removes the
  // text of the old name.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(manager.GetRenameIndex(), entityId)) {
    if (manager.ReadRenameRecordAt(&rename, entry.position) && rename.renameTime >= time &&
        manager.DeleteRenameRecord(entry.id, entityId)) {
      changed = true;
    }
  }
  return changed;
}

}  // namespace

// Returns true when at least one step changed something; false covers both a missing id and a tree
// that already stood as it was at time. Subprojects come before files and names, so the later
// steps do not descend into projects that were just removed for good.
bool CCoreDBFileManager::RollBackToTime(int64_t projectId, QVFileTime time, CCoreList* deletedProjects) {
  if (projectId == kNoneId) {
    return false;
  }
  bool changed = RollBackLabels(projectId, time);
  // The call stands left of ||: with changed first, an earlier success would skip this step. The
  // same holds for every such line below.
  changed = RollBackSubprojects(projectId, time, deletedProjects) || changed;
  changed = RollBackFiles(projectId, time) || changed;
  changed = RollBackProjectNames(projectId, time) || changed;
  changed = DeleteUnbasedRelationsSince(projectId, time) || changed;
  changed = ReopenUnbasedRelationsSince(projectId, time) || changed;
  RaiseLatestChangeTime(projectId, time, false);
  return changed;
}

bool CCoreDBFileManager::RollBackLabels(int64_t projectId, QVFileTime time) {
  bool changed = false;
  CCoreDBLabelRecord label;
  // The ids of the tree come in one list, so this step needs no recursion, unlike those for
  // subprojects, files and names.
  for (const int64_t id : LiveProjectTreeIds(GetProjectIndex(), projectId)) {
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetLabelIndex(), id)) {
      if (ReadLabelRecordAt(&label, entry.position) && label.labelTime >= time && DeleteLabel(entry.id, id)) {
        changed = true;
      }
    }
  }
  return changed;
}

bool CCoreDBFileManager::RollBackSubprojects(int64_t projectId, QVFileTime time, CCoreList* deletedProjects) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr) {
    return false;
  }
  bool changed = false;
  CCoreDBProjectRecord subproject;
  // Live in the index means not removed for good. A project with deletedFlag set is still listed,
  // which is what lets it be brought back below.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), projectId)) {
    if (!ReadProjectRecordAt(&subproject, entry.position)) {
      continue;
    }
    // What did not exist at time goes, whether marked deleted since or not:
    // brought back, it would show a project the tree never had then.
    if (subproject.creationTime >= time) {
      if (DeleteProject(entry.id, true, kNoneId, true, deletedProjects)) {
        changed = true;
      }
      continue;
    }
    if (subproject.deletedFlag == 0) {
      // Take times as plain numbers: deleted at 40, restored at 70, rolled back to 50. The project
      // was deleted at 50, so the flag is set again while the deletion time stays 40; a later roll
      // back to 30 then finds 30 <= 40 and brings it back.
      if (WasDeletedBefore(subproject.deletionTime, time)) {
        subproject.deletedFlag = 1;
        // The parent's count moves only once the record is written, so a failed write leaves both
        // as they were.
        if (WriteProjectRecordAt(subproject, entry.position)) {
          // The counterpart of the count a restore adds.
          (void)AdjustProjectCount(projectId, 1, kAccumulationSubtract);
          changed = true;
        }
      }
    } else if (time <= subproject.deletionTime) {
      subproject.deletedFlag = 0;
      // Left in place, the old time would mislead a later roll back: deleted at 80 and brought
      // back by a roll back to 50, the project would be marked deleted again by one to 90.
      subproject.deletionTime = 0;
      if (WriteProjectRecordAt(subproject, entry.position)) {
        (void)AdjustProjectCount(projectId, 1, kAccumulationAdd);
        changed = true;
      }
    }
  }
  // Listed afresh, without the projects removed above. Those only marked deleted are still
  // entered, so their contents match time if they are restored later.
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), projectId)) {
    changed = RollBackSubprojects(entry.id, time, deletedProjects) || changed;
  }
  return changed;
}

bool CCoreDBFileManager::RollBackFiles(int64_t projectId, QVFileTime time) {
  if (projectId == kNoneId || GetFileIndex() == nullptr || GetFileVersionIndex() == nullptr) {
    return false;
  }
  bool changed = false;
  CCoreDBProjectRecord project;
  // When the project cannot be read, deletion marks are still rolled back, but no file is purged
  // and no version removed, since the data file they belong to is unknown.
  const bool projectRead = GetProject(projectId, &project);
  // A project that only reads another's file (a branch before its first
  // check-in) must leave those contents and totals alone.
  const int32_t ownNumber = projectRead ? OwnVersionDataFileNumber(project) : -1;
  const bool shared = IsVersionDataFileReadByOthers(ownNumber, projectId);
  CCoreDBFileRecord file;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
    if (!ReadFileRecordAt(&file, entry.position)) {
      continue;
    }
    if (file.creationTime >= time) {
      // Removed for good even when a label of the ancestors still shows it:
      // at time the file did not exist.
      if (projectRead && PurgeFileOfProject(*this, entry.id, file, ownNumber, shared)) {
        // A file marked deleted left the count when it was marked; subtracting again would count
        // it twice. The record read before the purge still tells which case holds.
        if (file.deletedFlag == 0) {
          (void)AdjustFileCount(projectId, 1, kAccumulationSubtract);
          if (file.checkedOutFlag != 0) {
            (void)AdjustCheckedOutCount(projectId, 1, kAccumulationSubtract);
          }
        }
        changed = true;
      }
      continue;
    }
    if (file.deletedFlag == 0) {
      if (WasDeletedBefore(file.deletionTime, time)) {
        file.deletedFlag = 1;
        if (WriteFileRecordAt(file, entry.position)) {
          (void)AdjustFileCount(projectId, 1, kAccumulationSubtract);
          changed = true;
        }
      }
    } else if (time <= file.deletionTime) {
      file.deletedFlag = 0;
      file.deletionTime = 0;
      if (WriteFileRecordAt(file, entry.position)) {
        (void)AdjustFileCount(projectId, 1, kAccumulationAdd);
        changed = true;
      }
    }
  }
  if (projectRead) {
    // A second pass, after the purge, so versions are sought only in files that remain, including
    // those marked deleted.
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
      changed = RollBackFileVersions(*this, ownNumber, shared, entry.id, time) || changed;
    }
  }
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), projectId)) {
    changed = RollBackFiles(entry.id, time) || changed;
  }
  return changed;
}

bool CCoreDBFileManager::RollBackVersions(int32_t versionDataFileNumber, int64_t fileId, QVFileTime time) {
  if (fileId == kNoneId || GetFileVersionIndex() == nullptr) {
    return false;
  }
  // Sharing is not looked up here but passed as false, so the call fits only a data file that no
  // other project reads.
  return RollBackFileVersions(*this, versionDataFileNumber, false, fileId, time);
}

bool CCoreDBFileManager::RollBackProjectNames(int64_t projectId, QVFileTime time) {
  if (projectId == kNoneId || GetProjectIndex() == nullptr) {
    return false;
  }
  bool changed = false;
  CCoreDBProjectRecord project;
  CCoreString name;
  CCoreString description;
  if (GetProjectAndTexts(projectId, &project, &name, &description)) {
    const CCoreString nameAtTime = GetNameAtTime(projectId, time, name);
    // An empty result keeps the current name. The name counts as unchanged only if both the
    // comparison and the length in bytes agree, which saves a needless write.
    if (!nameAtTime.IsEmpty() && !(nameAtTime == name && nameAtTime.GetLengthInBytes() == name.GetLengthInBytes()) &&
        WriteProjectRecordAndTexts(&project, projectId, nameAtTime, description)) {
      changed = true;
    }
  }
  changed = RollBackRenames(*this, projectId, time) || changed;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileIndex(), projectId)) {
    changed = RollBackFileName(entry.id, time) || changed;
  }
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetProjectIndex(), projectId)) {
    changed = RollBackProjectNames(entry.id, time) || changed;
  }
  return changed;
}

bool CCoreDBFileManager::RollBackFileName(int64_t fileId, QVFileTime time) {
  CCoreDBFileRecord file;
  CCoreString name;
  CCoreString description;
  // A file that cannot be read keeps its rename records too, as the return comes before they are
  // deleted.
  if (fileId == kNoneId || !GetFileAndTexts(fileId, &file, &name, &description)) {
    return false;
  }
  bool changed = false;
  const CCoreString nameAtTime = GetNameAtTime(fileId, time, name);
  if (!nameAtTime.IsEmpty() && !(nameAtTime == name && nameAtTime.GetLengthInBytes() == name.GetLengthInBytes())) {
    CRecordTextReplacement text(GetTextDataStore());
    if (text.Prepare(nameAtTime, file.nameTextId)) {
      file.nameTextId = text.GetId();
      // Text id and checksum go in one write, so the record never pairs one name with the checksum
      // of another.
      file.nameChecksum = NameChecksum(nameAtTime);
      if (WriteFileRecord(fileId, file)) {
        // Reached only once the record that refers to the new text is written.
        text.Commit();
        changed = true;
      }
    }
  }
  return RollBackRenames(*this, fileId, time) || changed;
}

bool CCoreDBFileManager::DeleteRenameRecord(int64_t renameId, int64_t /*entityId*/) {
  CCoreDBRenameRecord rename;
  if (renameId == kNoneId || GetRenameIndex() == nullptr || !ReadRenameRecord(renameId, &rename)) {
    return false;
  }
  if (rename.oldNameTextId != kNoneId) {
    (void)RemoveText(rename.oldNameTextId);
  }
  // This alone decides the result; removing the text and the activity references is not checked.
  // Once marked, the record is no longer listed for a later roll back.
  const bool removed = GetRenameIndex()->MarkDeleted(renameId);
  (void)RemoveActivityReferences(renameId);
  return removed;
}
