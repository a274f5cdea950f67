/*
 * Keeps track of which merge owns which numbered control file, in memory by merge id and on disk
 * as one binary index in the merge data folder. LoadIndex reads the whole index, lets KeepsRecord
 * drop records whose file or merge is gone, saves what is left and then deletes stale control
 * files. That clean-up judges files by m_records, so it may run only after a complete load.
 * AddRecord and RemoveRecord change memory alone; SaveIndex has to follow for a change to reach
 * the disk. FindMergeByStagingFolder bypasses the records and reads the control files themselves.
 */
#include "client/engines/MergeController.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "MergeFileBytes.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/EntityNames.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreStringUtf8.h"
#include "platform/File.h"
#include "platform/Folder.h"

using namespace merge_bytes;

namespace {

constexpr char kMagic[] = "Quindralvestone Merge Control Index";
static_assert(sizeof(kMagic) == 36, "the magic and its zero byte fill 36 bytes");
constexpr char kIndexName[] = "MergeDataControl.index";
constexpr char kPrefix[] = "Merge_";
constexpr char kSuffix[] = ".dat";
constexpr size_t kDigits = 9;

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool FolderExists(const std::string& path) {
  PlatformPathInfo info;
  return !path.empty() && PlatformGetPathInfo(path, true, &info) == PlatformFileResult::kOk &&
         info.kind == PlatformPathKind::kFolder;
}

}  // namespace

CMergeControllerEntry::~CMergeControllerEntry() = default;

CMergeController::~CMergeController() = default;

// An empty result means there is no data manager or it names no folder. LoadIndex stops on it,
// which is why the code after that check can use m_dataManager without a null test.
std::string CMergeController::Folder() {
  if (m_dataManager == nullptr) return {};
  return CoreStringToUtf8(m_dataManager->GetMergeDataFolder());
}

CCoreString CMergeController::GetIndexPath() {
  const std::string folder = Folder();
  return folder.empty() ? CCoreString() : CCoreString(Join(folder, kIndexName).c_str());
}

CCoreString CMergeController::GetControlFilePath(const CMergeControllerEntry* record) {
  if (record == nullptr || record->m_number < 0) return {};
  const std::string folder = Folder();
  if (folder.empty()) return {};
  char name[32];
  std::snprintf(name, sizeof(name), "Merge_%09d.dat", static_cast<int>(record->m_number));
  return CCoreString(Join(folder, name).c_str());
}

// The name must be prefix, nine digits and suffix, 19 characters in all: "Merge_000000042.dat"
// gives 42. Nine digits reach at most 999999999, so the int32_t sum cannot overflow. number is
// written only on success and may be null when just the shape matters.
bool CMergeController::ParseControlFileName(const std::string& name, int32_t* number) {
  const size_t prefix = sizeof(kPrefix) - 1;
  const size_t suffix = sizeof(kSuffix) - 1;
  if (name.size() != prefix + kDigits + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(prefix + kDigits, suffix, kSuffix) != 0) {
    return false;
  }
  int32_t value = 0;
  for (size_t i = prefix; i < prefix + kDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  if (number != nullptr) *number = value;
  return true;
}

// A second record for the same merge replaces the first, so a merge owns one number at a time.
// Negative numbers are refused because GetFileNumber returns -1 for an unknown merge.
bool CMergeController::AddRecord(int64_t databaseId, int64_t projectId, int64_t mergeId, int32_t number) {
  if (mergeId == -1 || number < 0) return false;
  auto record = std::make_unique<CMergeControllerEntry>();
  record->m_databaseId = databaseId;
  record->m_projectId = projectId;
  record->m_mergeId = mergeId;
  record->m_number = number;
  m_records[mergeId] = std::move(record);
  return true;
}

bool CMergeController::RemoveRecord(int64_t mergeId) { return m_records.erase(mergeId) != 0; }

int32_t CMergeController::GetFileNumber(int64_t mergeId) const {
  auto found = m_records.find(mergeId);
  return found == m_records.end() ? -1 : found->second->m_number;
}

// The map is keyed by merge id, so a number needs a scan. m_records keeps ownership: the pointer
// dies when its record is removed, replaced or reloaded.
const CMergeControllerEntry* CMergeController::FindRecordByNumber(int32_t number) const {
  for (const auto& [mergeId, record] : m_records) {
    if (record->m_number == number) return record.get();
  }
  return nullptr;
}

// Layout: 36 bytes of magic, 4 zero bytes, the count at offset 40, then 28 bytes per record for
// three 64-bit ids and the 32-bit number. LoadIndex reads by the same offsets, so both must change
// together.
bool CMergeController::SaveIndex() {
  const std::string folder = Folder();
  if (folder.empty()) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(kHeaderSize + m_records.size() * kRecordSize);
  bytes.insert(bytes.end(), kMagic, kMagic + sizeof(kMagic));
  PutZeros(bytes, 4);
  PutU32(bytes, static_cast<uint32_t>(m_records.size()));
  for (const auto& [mergeId, record] : m_records) {
    PutI64(bytes, record->m_databaseId);
    PutI64(bytes, record->m_projectId);
    PutI64(bytes, record->m_mergeId);
    PutI32(bytes, record->m_number);
  }
  (void)PlatformCreateFolder(folder);
  return PlatformAtomicReplaceFile(Join(folder, kIndexName), bytes.data(), bytes.size()) == PlatformFileResult::kOk;
}

// False drops the record and exposes its control file to deletion, so doubt counts as keep: an
// offline, unknown, blocked or unselectable database and a project that is not found all return
// true. *selected is set once the current database has been switched, which tells the caller to
// switch back.
bool CMergeController::KeepsRecord(const CMergeControllerEntry& record, bool* selected) {
  if (record.m_databaseId == -1) return false;
  if (!PlatformFileExists(CoreStringToUtf8(GetControlFilePath(&record)))) return false;
  CEngineDataInterface* data = m_dataManager;
  if (!data->IsCurrentDatabaseOnline() || !data->HasDatabase(record.m_databaseId) ||
      data->IsDatabaseBlocked(record.m_databaseId) || !data->SelectDatabase(record.m_databaseId)) {
    return true;
  }
  *selected = true;
  if (!data->FindProject(record.m_projectId)) return true;
  return data->IsMergeInProgress(record.m_projectId, record.m_mergeId);
}

bool CMergeController::LoadIndex() {
  m_records.clear();
  const std::string folder = Folder();
  if (folder.empty()) return false;
  std::vector<uint8_t> bytes;
  if (PlatformReadWholeFile(Join(folder, kIndexName), &bytes) != PlatformFileResult::kOk) return false;
  // Without the whole index nobody can tell which control files are owned:
  // nothing is dropped or deleted then.
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0) return false;
  const uint64_t count = GetU32(bytes.data() + 40);
  // The size must match to the byte: two records need 44 + 2 * 28 = 100 bytes. The 64-bit count
  // keeps the product from wrapping.
  if (bytes.size() != kHeaderSize + count * kRecordSize) return false;

  const int64_t current = m_dataManager->GetCurrentDatabaseId();
  bool selected = false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + kHeaderSize + i * kRecordSize;
    auto record = std::make_unique<CMergeControllerEntry>();
    record->m_databaseId = GetI64(p);
    record->m_projectId = GetI64(p + 8);
    record->m_mergeId = GetI64(p + 16);
    record->m_number = GetI32(p + 24);
    // The first record of a merge wins. Duplicates are skipped before KeepsRecord can switch
    // databases for them.
    if (record->m_mergeId == -1 || m_records.count(record->m_mergeId) != 0) continue;
    if (!KeepsRecord(*record, &selected)) continue;
    const int64_t key = record->m_mergeId;
    m_records.emplace(key, std::move(record));
  }
  // KeepsRecord may have left another database selected.
  if (selected && current != -1) m_dataManager->SelectDatabase(current);

  (void)SaveIndex();
  CleanUpControlFiles(folder);
  return true;
}

// Deletes a control file if no record carries its number, or if its content is staged and its
// staging folder no longer exists. In the second case a record may still name the file; a later
// LoadIndex drops it once the file is missing.
void CMergeController::CleanUpControlFiles(const std::string& folder) {
  std::vector<PlatformFolderEntry> entries;
  if (PlatformListFolder(folder, &entries) != PlatformFileResult::kOk) return;
  for (const PlatformFolderEntry& entry : entries) {
    int32_t number = -1;
    if (entry.kind != PlatformPathKind::kFile || !ParseControlFileName(entry.name, &number)) continue;
    CMergeControlFile file;
    file.SetFilePath(CCoreString(Join(folder, entry.name).c_str()));
    // What cannot be read as a control file is not ours to delete.
    if (!file.LoadSummary()) continue;
    const std::string staging = CoreStringToUtf8(file.GetStagingFolder());
    // FolderExists is also false for an empty path, so the empty test keeps a file without a
    // staging path from counting as one whose folder is gone.
    const bool stagedFolderGone = file.IsContentStaged() && !staging.empty() && !FolderExists(staging);
    if (FindRecordByNumber(number) == nullptr || stagedFolderGone) file.DeleteFile();
  }
}

// Takes the first control file whose staging folder equals the wanted one byte for byte; a
// differing trailing slash is enough to miss. Each output may be null, and those given hold -1
// when nothing matches.
bool CMergeController::FindMergeByStagingFolder(const CCoreString& folder, int64_t* databaseId,
                                                int64_t* sourceProjectId, int64_t* targetProjectId) {
  for (int64_t* out : {databaseId, sourceProjectId, targetProjectId}) {
    if (out != nullptr) *out = -1;
  }
  const std::string mergeFolder = Folder();
  const std::string wanted = CoreStringToUtf8(folder);
  if (mergeFolder.empty() || wanted.empty()) return false;
  std::vector<PlatformFolderEntry> entries;
  if (PlatformListFolder(mergeFolder, &entries) != PlatformFileResult::kOk) return false;
  for (const PlatformFolderEntry& entry : entries) {
    if (entry.kind != PlatformPathKind::kFile || !ParseControlFileName(entry.name, nullptr)) continue;
    CMergeControlFile file;
    file.SetFilePath(CCoreString(Join(mergeFolder, entry.name).c_str()));
    if (!file.LoadSummary() || CoreStringToUtf8(file.GetStagingFolder()) != wanted) continue;
    if (databaseId != nullptr) *databaseId = file.GetDatabaseId();
    if (sourceProjectId != nullptr) *sourceProjectId = file.GetSourceProjectId();
    if (targetProjectId != nullptr) *targetProjectId = file.GetTargetProjectId();
    return true;
  }
  return false;
}
