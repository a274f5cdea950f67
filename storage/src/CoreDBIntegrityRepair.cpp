#include <array>
#include <cstdint>

#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBIntegrityManager.h"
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

}  // namespace

bool CCoreDBIntegrityManager::RepairErrors() {
  if (m_database == nullptr || !m_database->IsOpen()) {
    return false;
  }
  CCoreDBFileManager& files = Files();
  // An index or the text store that came back empty (a missing store file
  // is created empty when the database opens) makes every record that
  // depends on it look orphaned; removing them would finish the loss.
  if (files.CountLiveProjects() == 0 || files.CountTextRecords() == 0) {
    return false;
  }
  bool repaired = true;
  for (const std::unique_ptr<CCoreDBIntegrityErrorEntry>& entry : m_errors) {
    repaired = RepairEntry(*entry) && repaired;
  }
  (void)files.RecountAllProjects();
  return repaired;
}

bool CCoreDBIntegrityManager::RepairEntry(const CCoreDBIntegrityErrorEntry& entry) {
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
  if (record == nullptr || store->IsDeleted(record)) {
    return true;
  }
  return store->MarkDeleted(entry.entityId);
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
