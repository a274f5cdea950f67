// The data manager's merges, the merge index and the project-tree
// comparison.
#include "client/data/DataManager.h"

#include <cstring>
#include <string>
#include <vector>

#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "platform/File.h"
#include "platform/Folder.h"

namespace {

// Shares its value with kLocalNothingListed, so a 4 from GetHierarchyComparison alone does not
// tell a missing project, database or collector from a local run in which no entry was accepted.
constexpr int32_t kComparisonNotAttempted = 4;
constexpr int32_t kLocalNothingListed = 4;
constexpr int32_t kLocalCannotCollect = 3;
constexpr int32_t kContentChanged = 4;
constexpr int32_t kFileItem = 1;

// sizeof counts the terminating zero, so the comparison in IndexReadsWhole covers 36 bytes: 35
// characters and the zero. An index whose title runs on past the last letter does not match.
constexpr char kIndexMagic[] = "Quindralvestone Merge Control Index";

// An index that LoadIndex rewrote without records is whole too.
bool IndexReadsWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (PlatformReadWholeFile(path, &bytes) != PlatformFileResult::kOk) return false;
  // The size test must come first: the memcmp and the reads of bytes 40 to 43 below have no bounds
  // check of their own and rely on kHeaderSize being at least 44.
  if (bytes.size() < CMergeController::kHeaderSize || std::memcmp(bytes.data(), kIndexMagic, sizeof(kIndexMagic)) != 0) {
    return false;
  }
  // The record count is stored low byte first: bytes 2, 1, 0, 0 give 2 + 256 = 258. Each byte is
  // widened before the shift, so a high top byte cannot reach a sign bit and the multiplication
  // below is done in 64 bits.
  const uint64_t count = static_cast<uint64_t>(bytes[40]) | (static_cast<uint64_t>(bytes[41]) << 8) |
                         (static_cast<uint64_t>(bytes[42]) << 16) | (static_cast<uint64_t>(bytes[43]) << 24);
  // The size must match exactly, so a file cut off within a record and one with extra bytes at the
  // end both fail. A count of 0 passes when the file is the header alone.
  return bytes.size() == CMergeController::kHeaderSize + count * CMergeController::kRecordSize;
}

// One name that ParseControlFileName accepts is enough, so the scan stops there and the parsed
// number is dropped.
bool HoldsControlFiles(const std::string& folder) {
  std::vector<PlatformFolderEntry> entries;
  if (PlatformListFolder(folder, &entries) != PlatformFileResult::kOk) return false;
  for (const PlatformFolderEntry& entry : entries) {
    int32_t number = -1;
    if (CMergeController::ParseControlFileName(entry.name, &number)) return true;
  }
  return false;
}

}  // namespace

// Gives two separate answers. The return value is what LoadIndex reported, while m_mergeIndexState
// says whether the index may be used and saved: 1 for yes, 2 for no. With no index file and no
// control files in the folder, a load that returns false still ends in state 1, so a first index
// can be written.
bool CDataManager::LoadMergeIndex() {
  const bool loaded = m_mergeController.LoadIndex();
  const std::string folder = CoreStringToUtf8(m_mergeDataFolder);
  bool usable = loaded;
  if (!usable && !folder.empty()) {
    const std::string index = CoreStringToUtf8(m_mergeController.GetIndexPath());
    // An index file that exists must read as whole. A missing one is acceptable only while the
    // folder has no control files, because files without an index mean that records which should
    // exist are absent.
    usable = PlatformFileExists(index) ? IndexReadsWhole(index) : !HoldsControlFiles(folder);
  }
  m_mergeIndexState = usable ? 1 : 2;
  return loaded;
}

// Only state 0 leads to a load. After a load that ended in state 2, further calls return false
// without trying again; a direct call to LoadMergeIndex is what reads the index anew.
bool CDataManager::EnsureMergeIndexLoaded() {
  if (m_mergeIndexState == 0) LoadMergeIndex();
  return m_mergeIndexState == 1;
}

// State 1 is required before anything is written, so an index found unusable is not overwritten
// from here. State 0 is refused as well: load before saving.
bool CDataManager::SaveMergeIndex() { return m_mergeIndexState == 1 && m_mergeController.SaveIndex(); }

// Each output pointer may be null. The others are set to -1 before the name is parsed, so they
// hold no stale ids when the name is not a control file name or its number has no record. The
// index is not loaded here; the lookup sees only the records m_mergeController already holds.
bool CDataManager::FindMergeControlEntry(const CCoreString& name, int64_t* databaseId, int64_t* projectId,
                                         int64_t* mergeId) {
  if (databaseId != nullptr) *databaseId = -1;
  if (projectId != nullptr) *projectId = -1;
  if (mergeId != nullptr) *mergeId = -1;
  int32_t number = -1;
  if (!CMergeController::ParseControlFileName(CoreStringToUtf8(name), &number)) return false;
  const CMergeControllerEntry* record = m_mergeController.FindRecordByNumber(number);
  if (record == nullptr) return false;
  if (databaseId != nullptr) *databaseId = record->m_databaseId;
  if (projectId != nullptr) *projectId = record->m_projectId;
  if (mergeId != nullptr) *mergeId = record->m_mergeId;
  return true;
}

bool CDataManager::CreateMergeControlFile(CProjectEntity* project, CHierarchyMergeManager& setup) {
  return project != nullptr && project->CreateMergeControlFile(setup);
}

// The code returned without a usable database differs by method: 6 here, 3 in CancelMerge, 4 in
// UndoLastMerge and 7 in both forms of MergeProjects. Callers must read a result against the
// method that gave it.
int32_t CDataManager::StartMerge(CProjectEntity* source, CProjectEntity* target, const CLabelEntity* label,
                                 int32_t direction) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->StartMerge(source, target, label, direction) : 6;
}

int32_t CDataManager::CancelMerge(CProjectEntity* project) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->CancelMerge(project) : 3;
}

int32_t CDataManager::UndoLastMerge(CProjectEntity* project) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->UndoLastMerge(project) : 4;
}

int32_t CDataManager::MergeProjects(CProjectEntity* source, CProjectEntity* target, const CCoreString& labelName,
                                    const CCoreString& labelComment, const CCoreString& mergeComment,
                                    CEventNotify* notify) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->MergeProjects(source, target, labelName, labelComment, mergeComment, notify)
                             : 7;
}

int32_t CDataManager::MergeProjects(CProjectEntity* source, CProjectEntity* target,
                                    const CCoreString& beforeLabelName, const CCoreString& beforeLabelComment,
                                    const CCoreString& labelName, const CCoreString& labelComment,
                                    const CCoreString& mergeComment, CEventNotify* notify) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->MergeProjects(source, target, beforeLabelName, beforeLabelComment, labelName,
                                                       labelComment, mergeComment, notify)
                             : 7;
}

// All five outputs are required. If one is null the call returns before touching the rest, whereas
// an offline database clears every one of them, so old partners do not remain in the caller's
// variables.
bool CDataManager::FindMergePartners(CProjectEntity* project, CProjectEntity** source, CProjectEntity** target,
                                     CProjectEntity** chosen, CLabelEntity** label, CCoreString* folder) {
  if (source == nullptr || target == nullptr || chosen == nullptr || label == nullptr || folder == nullptr) {
    return false;
  }
  if (!IsCurrentDatabaseOnline()) {
    *source = *target = *chosen = nullptr;
    *label = nullptr;
    *folder = CCoreString();
    return false;
  }
  return m_server.FindMergePartners(project, source, target, chosen, label, folder);
}

CProjectEntity* CDataManager::ResolveMergeProject(int64_t projectId, int64_t id, int64_t otherId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->ResolveMergeProject(projectId, id, otherId) : nullptr;
}

CFileEntity* CDataManager::FindRelatedFile(int64_t projectId, int64_t fileId, int64_t thirdId) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr ? database->FindRelatedFile(projectId, fileId, thirdId) : nullptr;
}

// answered is cleared before the early exits, so it stays false when no request was made. The
// collector is tested here because calling an empty std::function throws.
bool CDataManager::GetMergeFileState(int64_t projectId,
                                     const std::function<bool(int64_t originId, int64_t id)>& collector,
                                     bool* answered) {
  if (answered != nullptr) *answered = false;
  CDatabaseInterface* database = UsableCurrent();
  if (database == nullptr || !collector) return false;
  return m_server.GetMergeFileState(database->GetDatabaseId(), projectId, collector, answered);
}

bool CDataManager::GetUnbasedData(const std::vector<int64_t>& ids,
                                  std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* collection,
                                  int64_t relativeTo, bool* answered) {
  if (answered != nullptr) *answered = false;
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr &&
         m_server.GetUnbasedData(database->GetDatabaseId(), ids, collection, relativeTo, answered);
}

bool CDataManager::GetUnbasedDataEntry(int64_t id, CHierarchyComparisonUnbasedDataEntry* entry, int64_t relativeTo) {
  CDatabaseInterface* database = UsableCurrent();
  return database != nullptr && m_server.GetUnbasedDataEntry(database->GetDatabaseId(), id, entry, relativeTo);
}

// Takes one of two routes. Without local, the current database does the comparison and its result
// code is passed through. With local, the entries are built here from the project's modified
// files, and the ids, the point and the right-hand range are not used.
int32_t CDataManager::GetHierarchyComparison(
    CProjectEntity* project, int64_t otherId, int64_t thirdId, int64_t leftPoint, int32_t rightLow, int32_t rightHigh,
    bool local, const std::function<bool(std::unique_ptr<CClientHierarchyComparisonResultEntry>)>& collector) {
  if (project == nullptr || m_current == nullptr || !collector) return kComparisonNotAttempted;
  if (!local) return m_current->GetHierarchyComparison(project, otherId, thirdId, leftPoint, rightLow, rightHigh,
                                                       collector);
  if (!project->HasWorkingFolder()) return kLocalCannotCollect;
  std::vector<CProjectFileModifiedLocallyEntity> files;
  project->CollectModifiedFiles(&files);
  const int64_t databaseId = m_current->GetDatabaseId();
  // Read once before the loop, so all entries of one run carry the same result times.
  const QVFileTime now = GetCurrentUtcFileTime();
  bool accepted = false;
  for (const CProjectFileModifiedLocallyEntity& file : files) {
    // A new entry is needed for each file, because ownership passes to the collector with the move
    // below.
    auto entry = std::make_unique<CClientHierarchyComparisonResultEntry>();
    entry->m_databaseId = databaseId;
    entry->m_itemType = kFileItem;
    entry->m_changeKind = kContentChanged;
    entry->m_localFlag = 1;
    entry->m_firstId = -1;
    entry->m_secondId = file.fileId;
    entry->m_parentId = file.projectId;
    entry->m_name = file.fileName;
    // Both names are the same, since the entry reports changed content and not a rename.
    entry->m_newName = file.fileName;
    entry->m_text = file.localPath;
    entry->m_changeTime = static_cast<int64_t>(file.versionWriteTime);
    entry->m_resultFirstTime = now;
    entry->m_resultSecondTime = now;
    // A refusal does not end the loop. With three files of which the collector takes only the
    // second, all three are offered and the result is 0; with no files, or with every one refused,
    // it is 4.
    if (collector(std::move(entry))) accepted = true;
  }
  return accepted ? 0 : kLocalNothingListed;
}
