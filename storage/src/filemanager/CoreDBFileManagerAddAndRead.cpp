/*
 * Adds projects and files to the core database and reads project records and names back.
 * CreateProject and AddFile take plain names, store them as texts, append an entity record to the
 * project or file index, bring the counters up to date and commit the texts last, so a failure on
 * the way returns with nothing committed. AddProjectRecord and AddFileRecord store no texts: they
 * append a record whose text ids the caller has already set, and AddFile is built on the latter.
 * The project readers go through GetProject, which resolves an id by way of the project index.
 * Failure shows as kNoneId, false or an empty string.
 */
#include "storage/CoreDBFileManager.h"

#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"

namespace {

[[nodiscard]] QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

}  // namespace

// --- adding projects and files ------------------------------------------------------------------

int64_t CCoreDBFileManager::CreateProject(int64_t parentId, CCoreDBProjectRecord* record, const CCoreString& name,
                                          const CCoreString& description, int64_t userId) {
  CCoreDBProjectRecord parent;
  // A parentId of kNoneId is accepted and skips the parent lookup, so a project can be made
  // without a parent; another parentId must resolve through GetProject. An empty name is refused
  // before a text is stored.
  if (!IsDataFileOpen() || GetProjectIndex() == nullptr || name.GetLength() == 0 ||
      (parentId != kNoneId && !GetProject(parentId, &parent))) {
    return kNoneId;
  }
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!nameText.Prepare(name, kNoneId) || !descriptionText.Prepare(description, kNoneId)) {
    return kNoneId;
  }
  // The work is done on a copy, so the caller's record stays as it was until the project is
  // complete.
  CCoreDBProjectRecord added = *record;
  added.ownerUserId = userId;
  added.nameTextId = nameText.GetId();
  added.descriptionTextId = descriptionText.GetId();
  int64_t position = 0;
  if (!AppendEntityRecord(*this, GetProjectIndex(), &added, parentId, &position)) {
    return kNoneId;
  }
  if (!InitProjectCounters(added)) {
    // A project without counters, or one its parent does not count, would
    // break every count above it. Should the roll-back fail too, the
    // recount at the next open after an unclean end mends the counts.
    GetProjectIndex()->MarkDeleted(added.id);
    if (GetAccumulationStore() != nullptr) {
      GetAccumulationStore()->DeleteCounters(added.id);
    }
    return kNoneId;
  }
  // From here on nothing can fail. Committing earlier would leave the name and description stored
  // for a project that was rolled back.
  nameText.Commit();
  descriptionText.Commit();
  *record = added;
  return added.id;
}

// Unlike CreateProject, it leaves the texts to the caller, who should commit them only after true
// comes back. It also notes the addition in the selected change set.
bool CCoreDBFileManager::AddProjectRecord(int64_t parentId, CCoreDBProjectRecord* record, int64_t* position) {
  if (position != nullptr) {
    *position = 0;
  }
  CCoreDBProjectRecord parent;
  if (parentId != kNoneId && !GetProject(parentId, &parent)) {
    return false;
  }
  CCoreDBProjectRecord added = *record;
  int64_t at = 0;
  if (!AppendEntityRecord(*this, GetProjectIndex(), &added, parentId, &at)) {
    return false;
  }
  if (!InitProjectCounters(added)) {
    GetProjectIndex()->MarkDeleted(added.id);
    if (GetAccumulationStore() != nullptr) {
      GetAccumulationStore()->DeleteCounters(added.id);
    }
    return false;
  }
  *record = added;
  if (position != nullptr) {
    *position = at;
  }
  // Change-set activity: project added (nothing without a selected change set).
  RecordProjectPathActivity(added, parentId, kActivityKindProjectAdded);
  return true;
}

// Appends the record but leaves the project's file count alone: a caller has to follow it with
// AdjustFileCount, as AddFile and CopyFileChanges do. A projectId of kNoneId is refused, since a
// file needs a project.
bool CCoreDBFileManager::AddFileRecord(CCoreDBFileRecord* record, int64_t projectId, int64_t* position) {
  if (position != nullptr) {
    *position = 0;
  }
  CCoreDBProjectRecord project;
  if (projectId == kNoneId || GetFileIndex() == nullptr || !GetProject(projectId, &project)) {
    return false;
  }
  CCoreDBFileRecord added = *record;
  int64_t at = 0;
  if (!AppendEntityRecord(*this, GetFileIndex(), &added, projectId, &at)) {
    return false;
  }
  *record = added;
  if (position != nullptr) {
    *position = at;
  }
  // Change-set activity: file added (nothing without a selected change set).
  RecordFileActivity(added.id, projectId, kActivityKindFileAdded);
  return true;
}

int64_t CCoreDBFileManager::AddFile(int64_t projectId, const CCoreString& name, const CCoreString& description,
                                    int64_t userId, QVFileTime* creationTime) {
  // Cleared before the first check, so a caller never reads a stale time after a failure.
  if (creationTime != nullptr) {
    *creationTime = 0;
  }
  if (!IsDataFileOpen() || GetFileIndex() == nullptr || GetProjectIndex() == nullptr || name.GetLength() == 0) {
    return kNoneId;
  }
  CRecordTextReplacement nameText(GetTextDataStore());
  CRecordTextReplacement descriptionText(GetTextDataStore());
  if (!nameText.Prepare(name, kNoneId) || !descriptionText.Prepare(description, kNoneId)) {
    return kNoneId;
  }
  const QVFileTime now = Now();
  CCoreDBFileRecord record;
  record.ownerUserId = userId;
  record.deletedByUserId = kNoneId;
  record.checkedOutByUserId = kNoneId;
  record.creationTime = now;
  record.nameTextId = nameText.GetId();
  record.descriptionTextId = descriptionText.GetId();
  // The checksum is taken from the same string as the name text; the two must change together, as
  // they do in CopyFileRenames.
  record.nameChecksum = NameChecksum(name);
  record.originFileId = kNoneId;
  if (!AddFileRecord(&record, projectId, nullptr)) {
    return kNoneId;
  }
  // False means no count on the way up was raised: a file its project does
  // not count is taken back, its texts with it.
  if (!AdjustFileCount(projectId, 1, kAccumulationAdd)) {
    GetFileIndex()->MarkDeleted(record.id);
    return kNoneId;
  }
  nameText.Commit();
  descriptionText.Commit();
  RaiseLatestChangeTime(projectId, now, false);
  if (creationTime != nullptr) {
    *creationTime = now;
  }
  return record.id;
}

// --- reading ------------------------------------------------------------------------------------

bool CCoreDBFileManager::GetProject(int64_t projectId, CCoreDBProjectRecord* record) {
  *record = CCoreDBProjectRecord();
  const CCoreDBIndexFileManager* projects = GetProjectIndex();
  if (projectId == kNoneId || projects == nullptr) {
    return false;
  }
  const CCoreDBIndexRecord* entry = projects->FindRecord(projectId);
  // The index entry gives the position of the record in the data file. An entry marked deleted in
  // the index counts as missing, whereas a record that merely has its deletedFlag set is still
  // returned.
  return entry != nullptr && !projects->IsDeleted(entry) && ReadProjectRecordAt(record, entry->dataReference);
}

bool CCoreDBFileManager::GetProjectAndTexts(int64_t projectId, CCoreDBProjectRecord* record, CCoreString* name,
                                            CCoreString* description) {
  *name = CCoreString();
  *description = CCoreString();
  if (!GetProject(projectId, record)) {
    return false;
  }
  *name = CCoreDBMultipleEntityFileManager::GetText(record->nameTextId);
  *description = CCoreDBMultipleEntityFileManager::GetText(record->descriptionTextId);
  return true;
}

CCoreString CCoreDBFileManager::GetProjectText(int64_t projectId) {
  CCoreDBProjectRecord record;
  return GetProject(projectId, &record) ? CCoreDBMultipleEntityFileManager::GetText(record.nameTextId) : CCoreString();
}

CCoreString CCoreDBFileManager::GetFileNameById(int64_t fileId) {
  CCoreDBFileRecord record;
  return GetFile(fileId, &record) ? CCoreDBMultipleEntityFileManager::GetText(record.nameTextId) : CCoreString();
}

// GetProject also succeeds for projects with deletedFlag set, so callers that need an undeleted
// project have to ask here rather than test GetProject alone.
bool CCoreDBFileManager::ProjectIsLive(int64_t projectId) {
  CCoreDBProjectRecord record;
  return GetProject(projectId, &record) && record.deletedFlag == 0;
}
