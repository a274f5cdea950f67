#include "storage/CoreDBDataManager.h"

#include <cstdint>

#include "stores/StoragePaths.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "storage/CoreDBIntegrityManager.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "platform/File.h"
#include "platform/Random.h"

namespace {

constexpr uint64_t kRandomIdMask = 0xFFFF;

// A database folder as the stores take it: ending in '/'.
CCoreString AsFolder(const CCoreString& folder) {
  CCoreString path(folder);
  AddTrailingPathSeparator(path);
  return path;
}

}  // namespace

CCoreDBDataManager::CCoreDBDataManager() {
  ResetDatabaseState();
  m_creationTime = GetCurrentUtcFileTime();
  m_fileManager.SetFacade(this);
  m_fileManager.SetOwner(this);
}

CCoreDBDataManager::~CCoreDBDataManager() = default;

bool CCoreDBDataManager::OnProjectBranched(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                           int64_t newProjectId) {
  (void)parameters;
  (void)sourceProjectId;
  (void)newProjectId;
  return false;
}

// --- lifecycle -----------------------------------------------------------------------------------

bool CCoreDBDataManager::CreateDatabase(const CCoreString& folder, const CCoreString& name,
                                        const CCoreString& description) {
  if (!m_folder.IsEmpty()) {
    m_fileManager.Close();
    ResetDatabaseState();
  }
  // An empty folder would put the database at the root.
  if (name.IsEmpty() || folder.IsEmpty()) {
    return false;
  }
  const CCoreString path = AsFolder(folder);
  CreateFolderPath(path);
  // Checked before the facade takes the new identity, so that a refused
  // create leaves it naming what it named before.
  if (PlatformFileExists(StoragePathText(path + CCoreString(kRepositoryFileName)))) {
    return false;
  }
  AssignNewDatabaseId();
  m_folder = path;
  m_name = name;
  m_publishedName = name;
  m_description = description;
  m_publishedDescription = description;
  m_fileManager.SetOwner(this);
  CreateFolderPath(GetVersionDataFolderPath());
  const bool created = m_fileManager.Create();
  m_open = created;
  if (!created) {
    ResetDatabaseState();
  }
  return created;
}

bool CCoreDBDataManager::OpenDatabase(const CCoreString& folder) {
  if (!m_folder.IsEmpty()) {
    m_fileManager.Close();
    ResetDatabaseState();
  }
  m_openFailure = CCoreDBOpenFailure();
  if (folder.IsEmpty()) {
    m_openFailure.fault = CoreDBOpenFault::kMissing;
    m_openFailure.path = CCoreString(kRepositoryFileName);
    return false;
  }
  m_folder = AsFolder(folder);
  m_fileManager.SetOwner(this);
  const CCoreString repositoryPath = GetRepositoryFilePath();
  m_opening = true;
  bool opened = false;
  bool uncleanEnd = false;
  if (!PlatformFileExists(StoragePathText(repositoryPath))) {
    OnOpenFailure({CoreDBOpenFault::kMissing, repositoryPath, -1});
  } else {
    opened = m_fileManager.Open();
    // Asked before a conversion reopens the stores.
    uncleanEnd = opened && m_fileManager.AnyStoreFoundUncountedRecords();
    if (opened && m_fileManager.NeedsRepositoryConversion()) {
      // A failed conversion has closed the file manager.
      opened = m_fileManager.ConvertIfNeeded();
      m_convertedOnOpen = opened;
      if (!opened) {
        OnOpenFailure({CoreDBOpenFault::kConversionFailed, repositoryPath, -1});
      }
    }
  }
  if (!opened) {
    OnOpenFailure({CoreDBOpenFault::kUnreadable, repositoryPath, -1});
  }
  m_opening = false;
  if (opened) {
    m_openFailure = CCoreDBOpenFailure();
  }
  if (opened && uncleanEnd) {
    // The counters are kept beside the records, not with them: a session
    // that ended without a close may have written one and not the other.
    // They follow from the records, so they are made again; a recount that
    // fails leaves them as they were and the database still opens.
    m_fileManager.RecountAllProjects();
  }
  if (opened && (uncleanEnd || m_convertedOnOpen)) {
    // Later changes build on what the conversion wrote, and on what the
    // session that ended without a close wrote: its writes may still wait
    // for the disk, in any store.
    (void)m_fileManager.FlushToDisk(uncleanEnd);
  }
  m_open = opened;
  if (!opened) {
    ResetDatabaseState();
  }
  return opened;
}

bool CCoreDBDataManager::ReopenDatabase() {
  if (m_folder.IsEmpty() || !m_fileManager.Close()) {
    return false;
  }
  // What only the close writes (a new name, say) is lost when it could not:
  // the open reads the disk's state back.
  const bool closedDurably = m_fileManager.WasClosedDurably();
  const CCoreString folder(m_folder);
  return OpenDatabase(folder) && closedDurably;
}

bool CCoreDBDataManager::CloseDatabase() {
  if (m_folder.IsEmpty()) {
    return false;
  }
  // The file manager's close starts with the durable flush.
  const bool closed = m_fileManager.Close() && m_fileManager.WasClosedDurably();
  ResetDatabaseState();
  return closed;
}

bool CCoreDBDataManager::FlushDatabase() { return m_open && m_fileManager.SaveHeader(); }

bool CCoreDBDataManager::FlushDatabaseDurably() { return m_open && m_fileManager.FlushToDisk(false); }

bool CCoreDBDataManager::CompactDatabase() {
  if (!m_open) {
    return false;
  }
  (void)FlushDatabase();
  const bool compacted = m_fileManager.CompactDataFile(nullptr, CoreDBCompactionStart::kReopen);
  m_fileManager.RecountAllProjects();
  return compacted;
}

bool CCoreDBDataManager::CheckIntegrity(CCoreDBIntegrityManager& checker) {
  checker.SetDatabase(this);
  return checker.CheckDatabase();
}

void CCoreDBDataManager::OnOpenFailure(const CCoreDBOpenFailure& failure) {
  if (m_opening && m_openFailure.fault == CoreDBOpenFault::kNone && failure.fault != CoreDBOpenFault::kNone) {
    m_openFailure = failure;
  }
}

void CCoreDBDataManager::ResetDatabaseState() {
  m_folder = CCoreString();
  m_name = CCoreString();
  m_description = CCoreString();
  m_nextEntityId = 0;
  m_open = false;
  m_firstSizeTotal = 0;
  m_secondSizeTotal = 0;
  m_convertedOnOpen = false;
}

CCoreString CCoreDBDataManager::GetRepositoryFilePath() const {
  return m_folder.IsEmpty() ? m_folder : m_folder + CCoreString(kRepositoryFileName);
}

CCoreString CCoreDBDataManager::GetVersionDataFolderPath() const {
  return m_folder.IsEmpty() ? m_folder : m_folder + CCoreString(kVersionDataFolderName);
}

int64_t CCoreDBDataManager::AssignNewDatabaseId() {
  const uint64_t now = GetCurrentUtcFileTime();
  uint16_t random = 0;
  if (!PlatformGetRandomBytes(&random, sizeof(random))) {
    random = static_cast<uint16_t>(static_cast<uint64_t>(m_databaseId) + 1);
  }
  auto id = static_cast<int64_t>((now & ~kRandomIdMask) | random);
  // Two ids in a row from one facade always differ.
  if (id == m_databaseId) {
    id = static_cast<int64_t>((now & ~kRandomIdMask) | ((static_cast<uint64_t>(random) + 1) & kRandomIdMask));
  }
  m_databaseId = id == kNoneId ? 0 : id;
  return m_databaseId;
}

int32_t CCoreDBDataManager::GetDeletedRecordPercentage() {
  const int64_t total = m_fileManager.CountAllEntries();
  const int64_t deleted = m_fileManager.CountDeletedRecords();
  if (total <= 0 || deleted <= 0) {
    return 0;
  }
  return static_cast<int32_t>(static_cast<double>(deleted) / static_cast<double>(total) * 100.0);
}

// --- header values ------------------------------------------------------------------------------------

void CCoreDBDataManager::SetStoredFormatVersion(int32_t major, int32_t minor) {
  m_majorVersion = major;
  m_minorVersion = minor;
}

void CCoreDBDataManager::SetSizeTotals(uint64_t first, uint64_t second) {
  m_firstSizeTotal = first;
  m_secondSizeTotal = second;
}

int32_t CCoreDBDataManager::GetNextVersionDataFileNumber() const {
  return m_fileManager.GetVersionController().GetNextFileNumber();
}

bool CCoreDBDataManager::AdvanceNextEntityId() {
  // A counter past the limit would not be read back.
  if (m_nextEntityId < 0 || m_nextEntityId >= kCoreDBMaxNextEntityId) {
    return false;
  }
  ++m_nextEntityId;
  return m_fileManager.SaveHeaderCounters();
}

bool CCoreDBDataManager::AddVersionControllerRecords(CCoreDBVersionControllerEntry& entry) {
  return m_fileManager.AddVersionDataFileRecord(entry);
}

bool CCoreDBDataManager::MarkVersionControllerRecordDeleted(const CCoreDBVersionControllerEntry& entry) {
  return m_fileManager.RemoveVersionDataFileRecord(entry);
}

// --- activity context -------------------------------------------------------------------------------------

void CCoreDBDataManager::SetRequestingUser(int64_t userId) {
  m_selectedChangeSet = kNoneId;
  m_currentActivity = kNoneId;
  m_requestingUser = userId;
}

void CCoreDBDataManager::ClearActivityContext() {
  m_requestingUser = kNoneId;
  m_selectedChangeSet = kNoneId;
  m_currentActivity = kNoneId;
}

bool CCoreDBDataManager::HasSelectedChangeSet() const { return m_fileManager.HasSelectedChangeSet(); }
