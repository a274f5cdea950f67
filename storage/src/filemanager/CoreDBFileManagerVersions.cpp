// Adding, copying and removing file versions, and the version data file a
// project's contents go to (a branch project gets its own at its first
// check-in).
#include <cstdint>
#include <set>
#include <vector>

#include "filemanager/EntityIndexListing.h"
#include "filemanager/FileManagerRecordSupport.h"
#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"

namespace {

// A block of the database's block cache, given back at the end of scope.
class CContentBuffer {
 public:
  CContentBuffer(CCoreDBDataManager* database, int32_t size)
      : m_cache(database == nullptr ? nullptr : &database->GetBlockCache()),
        m_data(m_cache == nullptr || size <= 0 ? nullptr : m_cache->Allocate(size)) {}
  ~CContentBuffer() {
    if (m_data != nullptr) {
      m_cache->Free(m_data);
    }
  }

  CContentBuffer(const CContentBuffer&) = delete;
  CContentBuffer& operator=(const CContentBuffer&) = delete;

  [[nodiscard]] void* Get() const { return m_data; }

 private:
  CCacheMemoryManager* m_cache;
  void* m_data;
};

// One entry of the shared file that a branch project's versions refer to.
struct CSharedContents {
  int32_t entryId = -1;
  int32_t storedSize = 0;
  uint32_t originalSize = 0;
};

}  // namespace

// --- adding a version ------------------------------------------------------------------------------

bool CCoreDBFileManager::AddFileVersion(CAddFileVersionParameters* parameters, QVFileTime time) {
  CCoreDBFileRecord file;
  // A version under a file of another project would put its contents into
  // the wrong project's file, where its own project never finds them.
  if (GetFileVersionIndex() == nullptr || parameters->fileId == kNoneId || parameters->storedSize < 0 ||
      parameters->originalSize < 0 ||
      !GetFile(parameters->fileId, &file) || GetFileParentId(parameters->fileId) != parameters->projectId) {
    return false;
  }
  const int32_t number = GetProjectVersionDataFileNumber(parameters->projectId);
  parameters->versionDataFileNumber = number;
  const void* contents = parameters->storedSize == 0 ? nullptr : parameters->contents;

  // Contents that were handed over but not stored would leave a version
  // that claims a size and can never be read: the check-in fails instead.
  const int32_t entry = GetVersionController().AppendContents(number, contents, parameters->storedSize);
  if (parameters->storedSize > 0 && entry < 0) {
    return false;
  }
  auto takeBackContents = [&]() {
    if (entry >= 0) {
      (void)GetVersionController().RemoveContents(number, entry);
    }
  };

  // The comment's id and the version's come in one write of the counter.
  const bool hasComment = parameters->comment.GetLength() > 0 && GetTextDataStore() != nullptr;
  const int64_t firstId = IsDataFileOpen() ? TakeNextEntityIds(hasComment ? 2 : 1) : kNoneId;
  CRecordTextReplacement comment(GetTextDataStore());
  if (firstId == kNoneId || !comment.Prepare(parameters->comment, kNoneId, hasComment ? firstId : kNoneId)) {
    takeBackContents();
    return false;
  }
  CCoreDBFileVersionRecord record;
  record.userId = parameters->userId;
  record.contentEntryIndex = entry;
  record.contentKind = parameters->contentKind;
  record.versionTime = time;
  record.fileCreationTime = parameters->creationTime;
  record.fileLastAccessTime = parameters->lastAccessTime;
  record.fileLastWriteTime = parameters->lastWriteTime;
  record.contentCrc = parameters->contentCrc;
  record.originalSize = static_cast<uint32_t>(parameters->originalSize);
  record.storedSize = static_cast<uint32_t>(parameters->storedSize);
  record.commentTextId = comment.GetId();
  record.versionNumber = static_cast<int32_t>(CountFileVersionsOfFile(parameters->fileId) + 1);

  int64_t position = 0;
  if (!AddFileVersionRecord(&record, &position, hasComment ? firstId + 1 : firstId) ||
      !GetFileVersionIndex()->AddRecord(record.id, parameters->fileId, position)) {
    takeBackContents();
    return false;
  }
  comment.Commit();

  parameters->versionNumber = record.versionNumber;
  parameters->contentEntry = entry;
  parameters->versionId = record.id;
  parameters->versionTime = time;

  RaiseLatestChangeTime(parameters->projectId, time, false);
  // The file's new modification time and the end of its check-out go in
  // one write of the record read above.
  const bool wasCheckedOut = file.checkedOutFlag != 0;
  file.modificationTime = time;
  file.checkedOutByUserId = wasCheckedOut ? kNoneId : file.checkedOutByUserId;
  file.checkedOutFlag = 0;
  if (WriteFileRecord(parameters->fileId, file) && wasCheckedOut) {
    (void)AdjustCheckedOutCount(parameters->projectId, 1, kAccumulationSubtract);
  }
  // A file's first version is recorded with the adding of the file.
  if (record.versionNumber > 1 && HasSelectedChangeSet()) {
    (void)RecordChangeSetActivity(kActivityKindFileCheckIn, record.id, parameters->fileId,
                                  GetFilePath(parameters->projectId, parameters->fileId));
  }
  AddToDatabaseTotals(record.originalSize, record.storedSize);
  return true;
}

int32_t CCoreDBFileManager::GetProjectVersionDataFileNumber(int64_t projectId) {
  CCoreDBProjectRecord record;
  if (projectId == kNoneId || !GetProject(projectId, &record)) {
    return -1;
  }
  (void)SplitBranchVersionData(&record, projectId);
  if (record.versionDataFileNumber == -1) {
    (void)AssignVersionDataFile(&record, projectId);
  }
  return record.versionDataFileNumber;
}

bool CCoreDBFileManager::SplitBranchVersionData(CCoreDBProjectRecord* record, int64_t projectId) {
  if (projectId == kNoneId) {
    return false;
  }
  if (record->versionDataFileFlag != 0) {
    return true;
  }
  const int32_t shared = record->versionDataFileNumber;
  if (GetBranchStartLabelId(projectId) == kNoneId || shared == -1) {
    return false;
  }

  // Every live version of the project refers to an entry of the shared
  // file, not only the one current at the branch start: versions checked
  // in while a split failed, copies added by moves and branch copies.
  std::vector<CSharedContents> wanted;
  std::set<int32_t> seen;
  CCoreDBFileVersionRecord version;
  for (const CEntityIndexEntry& file : LiveIndexEntries(GetFileIndex(), projectId)) {
    for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileVersionIndex(), file.id)) {
      if (!ReadFileVersionRecordAt(&version, entry.position) || version.contentEntryIndex < 0 ||
          version.storedSize == 0 || !seen.insert(version.contentEntryIndex).second) {
        continue;
      }
      wanted.push_back({version.contentEntryIndex, static_cast<int32_t>(version.storedSize), version.originalSize});
    }
  }

  const int32_t own = GetVersionController().CreateEntry();
  CCoreDBVersionControllerEntry* target = own < 0 ? nullptr : GetVersionController().FindEntry(own);
  if (target == nullptr) {
    return false;
  }
  // Copied under their own ids, the version records stay as they are and
  // read the same bytes from the new file.
  bool copied = true;
  for (const CSharedContents& contents : wanted) {
    if (contents.storedSize <= 0) {
      copied = false;
      break;
    }
    CContentBuffer buffer(GetDatabase(), contents.storedSize);
    int32_t length = contents.storedSize;
    target->SetLastUse(GetCurrentUtcFileTime());
    if (buffer.Get() == nullptr || !ReadVersionContents(shared, contents.entryId, buffer.Get(), &length) ||
        target->GetFile().AppendEntry(buffer.Get(), length, contents.entryId) != contents.entryId) {
      copied = false;
      break;
    }
  }
  CCoreDBProjectRecord updated = *record;
  updated.versionDataFileNumber = own;
  updated.versionDataFileFlag = 1;
  if (!copied || !WriteProjectRecord(projectId, updated)) {
    // The project keeps reading the shared file, which still holds all.
    DeleteVersionDataFile(own);
    return false;
  }
  *record = updated;
  for (const CSharedContents& contents : wanted) {
    AddToDatabaseTotals(contents.originalSize, static_cast<uint64_t>(contents.storedSize));
  }
  return true;
}

// --- copying versions ---------------------------------------------------------------------------------

bool CCoreDBFileManager::CopyFileVersion(int64_t sourceFileId, int64_t versionId, int32_t sourceNumber,
                                         int64_t targetProjectId, int64_t targetFileId) {
  if (sourceFileId == kNoneId || versionId == kNoneId || targetProjectId == kNoneId || targetFileId == kNoneId ||
      sourceNumber == -1 || GetFileIndex() == nullptr || GetFileVersionIndex() == nullptr) {
    return false;
  }
  CCoreDBFileVersionRecord version;
  if (!ReadFileVersionRecord(versionId, &version)) {
    return false;
  }
  const auto storedSize = static_cast<int32_t>(version.storedSize);
  if (storedSize < 0) {
    return false;
  }
  CContentBuffer buffer(GetDatabase(), storedSize);
  if (storedSize >= 1) {
    int32_t length = storedSize;
    if (buffer.Get() == nullptr || !ReadVersionContents(sourceNumber, version.contentEntryIndex, buffer.Get(), &length) ||
        length != storedSize) {
      return false;
    }
  }
  CAddFileVersionParameters parameters;
  parameters.projectId = targetProjectId;
  parameters.fileId = targetFileId;
  parameters.comment = CCoreDBMultipleEntityFileManager::GetText(version.commentTextId);
  parameters.userId = version.userId;
  parameters.contents = buffer.Get();
  parameters.contentKind = version.contentKind;
  parameters.creationTime = version.fileCreationTime;
  parameters.lastAccessTime = version.fileLastAccessTime;
  parameters.lastWriteTime = version.fileLastWriteTime;
  parameters.contentCrc = version.contentCrc;
  parameters.originalSize = static_cast<int32_t>(version.originalSize);
  parameters.storedSize = storedSize;
  if (!AddFileVersion(&parameters, version.versionTime)) {
    return false;
  }
  RaiseLatestChangeTime(targetProjectId, version.versionTime, false);
  return true;
}

bool CCoreDBFileManager::CopyFileVersions(int64_t sourceFileId, int64_t targetFileId, int32_t number,
                                          int64_t targetProjectId, QVFileTime fromTime, QVFileTime toTime) {
  CCoreDBFileRecord source;
  CCoreDBFileRecord target;
  if (sourceFileId == kNoneId || targetFileId == kNoneId || !GetFile(sourceFileId, &source) ||
      !GetFile(targetFileId, &target) || GetFileVersionIndex() == nullptr) {
    return false;
  }
  const int64_t present = CountFileVersionsOfFile(targetFileId);
  CCoreList moves;
  const bool moved = CollectMoveIds(sourceFileId, moves);
  int64_t counted = 0;
  CCoreDBFileVersionRecord version;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(GetFileVersionIndex(), sourceFileId)) {
    if (++counted <= present || !ReadFileVersionRecordAt(&version, entry.position)) {
      continue;
    }
    if (!moved && (version.versionTime <= fromTime || version.versionTime > toTime)) {
      continue;
    }
    // Stopping keeps the target's versions in the source's order; a later
    // call copies the rest.
    if (!CopyFileVersion(sourceFileId, entry.id, number, targetProjectId, targetFileId)) {
      return false;
    }
  }
  return true;
}

// --- removing versions --------------------------------------------------------------------------------

bool CCoreDBFileManager::RemoveFileVersion(int32_t number, int64_t versionId) {
  CFileVersionIndexFileManager* versions = GetFileVersionIndex();
  const CCoreDBIndexRecord* entry = versionId == kNoneId || versions == nullptr ? nullptr : versions->FindRecord(versionId);
  CCoreDBFileVersionRecord record;
  // A version removed once has given back its text, contents and sizes.
  if (entry == nullptr || versions->IsDeleted(entry) || !ReadFileVersionRecordAt(&record, entry->dataReference)) {
    return false;
  }
  // The entry goes first: a version still listed keeps what it refers to.
  if (!versions->MarkDeleted(versionId)) {
    return false;
  }
  if (record.commentTextId != kNoneId) {
    (void)RemoveText(record.commentTextId);
  }
  (void)RemoveActivityReferences(versionId);
  if (number != -1) {
    if (record.contentEntryIndex >= 0) {
      (void)GetVersionController().RemoveContents(number, record.contentEntryIndex);
    }
    SubtractFromDatabaseTotals(record.originalSize, record.storedSize);
  }
  return true;
}

bool CCoreDBFileManager::RemoveFileVersionAndTouchFile(int32_t number, int64_t versionId, int64_t fileId) {
  if (!RemoveFileVersion(number, versionId)) {
    return false;
  }
  (void)SetFileModificationTime(fileId, GetCurrentUtcFileTime());
  return true;
}

QVFileTime CCoreDBFileManager::GetBranchStartTime(int64_t projectId) {
  const int64_t labelId = GetBranchStartLabelId(projectId);
  const CCoreDBIndexRecord* entry =
      labelId == kNoneId || GetLabelIndex() == nullptr ? nullptr : GetLabelIndex()->FindRecord(labelId);
  CCoreDBLabelRecord label;
  if (entry == nullptr || !ReadLabelRecordAt(&label, entry->dataReference)) {
    return GetCurrentUtcFileTime();
  }
  return label.labelTime;
}
