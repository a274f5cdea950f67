/*
 * Holds the state of a project merge as an ordered list of records and saves it to, or restores it
 * from, one binary file. The list owns the records, while maps by entity id and file id point into
 * it for quick lookup, so whatever removes records must also keep the maps in step. Loading parses
 * into local variables and replaces the current content only once the parse has succeeded. Setters
 * change records in memory, and nothing reaches the disk until Save is called. A summary load
 * brings in just the few general records and passes over conflicts and per-file data.
 */
#include "client/engines/MergeControlFile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "MergeFileBytes.h"
#include "client/engines/EngineDataInterface.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeEntries.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreStringUtf8.h"
#include "platform/File.h"
#include "platform/Folder.h"

using namespace merge_bytes;

namespace {

using Base = CMergeControlEntryBase;
using Records = std::vector<std::unique_ptr<Base>>;

// Compared together with its zero byte, so a longer text with the same beginning does not match.
constexpr char kMagic[] = "Quindralvestone Merge Control File";
static_assert(sizeof(kMagic) == 35, "the magic and its zero byte fill 35 bytes");
// Database, source project, target project, staging folder and staged flag. CreateFromProjectMerge
// adds these five before any conflict, so a summary read can usually stop early.
constexpr size_t kSummaryRecords = 5;

// Where Load and LoadSummary take their bytes from.
class CRecordSource {
 public:
  virtual ~CRecordSource() = default;
  // The next count bytes, valid until the next call; null past the end.
  [[nodiscard]] virtual const uint8_t* Take(size_t count) = 0;
  // Copies the bytes out, so they outlive the next Take. ReadRecords needs this for the header and
  // for each record head.
  [[nodiscard]] bool Read(uint8_t* out, size_t count) {
    const uint8_t* bytes = Take(count);
    if (bytes == nullptr) return false;
    std::memcpy(out, bytes, count);
    return true;
  }
  [[nodiscard]] virtual bool Skip(size_t count) = 0;
  [[nodiscard]] virtual bool AtEnd() const = 0;
};

class CBufferSource : public CRecordSource {
 public:
  explicit CBufferSource(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  const uint8_t* Take(size_t count) override {
    // The position never exceeds the size, so the subtraction cannot wrap, whereas position plus
    // count could overflow for a huge count.
    if (count > m_bytes.size() - m_position) return nullptr;
    const uint8_t* bytes = m_bytes.data() + m_position;
    m_position += count;
    return bytes;
  }
  bool Skip(size_t count) override {
    if (count > m_bytes.size() - m_position) return false;
    m_position += count;
    return true;
  }
  bool AtEnd() const override { return m_position == m_bytes.size(); }

 private:
  // Only a reference: the vector must outlive the source and must not change while it is in use.
  const std::vector<uint8_t>& m_bytes;
  size_t m_position = 0;
};

// Reads only what the summary needs, a block at a time, and passes over
// the rest without reading it.
class CFileSource : public CRecordSource {
 public:
  bool Open(const std::string& path) {
    return CPlatformFile::Open(path, PlatformFileMode::kSharedRead, &m_file) == PlatformFileResult::kOk &&
           m_file.GetSize(&m_size) == PlatformFileResult::kOk;
  }
  const uint8_t* Take(size_t count) override {
    if (count > m_size - m_position) return nullptr;
    // Reads again when the wanted range is not wholly inside the cached block. With a block
    // covering bytes 0 to 4095, taking 8 bytes at 4090 would end at 4098, so a new block is read
    // starting at 4090.
    if (m_position < m_blockStart || m_position + count > m_blockStart + m_block.size()) {
      // At least 4096 bytes, or more if the request is larger, but never past the end of the file.
      const uint64_t wanted = std::min<uint64_t>(m_size - m_position, std::max<size_t>(count, kBlock));
      m_block.resize(static_cast<size_t>(wanted));
      size_t done = 0;
      // One read may deliver less than asked for, so it goes on until the block is full. A read of
      // zero bytes counts as a failure, as the loop would otherwise never end.
      while (done < m_block.size()) {
        size_t got = 0;
        if (m_file.ReadAt(static_cast<int64_t>(m_position + done), m_block.data() + done, m_block.size() - done,
                          &got) != PlatformFileResult::kOk ||
            got == 0) {
          // A partly filled block must not serve later requests; an empty one forces a fresh read.
          m_block.clear();
          return nullptr;
        }
        done += got;
      }
      m_blockStart = m_position;
    }
    const uint8_t* bytes = m_block.data() + (m_position - m_blockStart);
    m_position += count;
    return bytes;
  }
  bool Skip(size_t count) override {
    if (count > m_size - m_position) return false;
    // Moves the position only. The cached block stays, and the next Take finds out whether it
    // still covers the new position.
    m_position += count;
    return true;
  }
  bool AtEnd() const override { return m_position == m_size; }

 private:
  static constexpr size_t kBlock = 4096;

  CPlatformFile m_file;
  std::vector<uint8_t> m_block;
  uint64_t m_blockStart = 0;
  uint64_t m_size = 0;
  uint64_t m_position = 0;
};

// The records of a whole and well-formed file; false for anything else.
bool ReadRecords(CRecordSource& source, bool summary, int32_t* number, Records* records) {
  uint8_t header[CMergeControlFile::kHeaderSize];
  if (!source.Read(header, sizeof(header))) return false;
  if (std::memcmp(header, kMagic, sizeof(kMagic)) != 0) return false;
  // Files of a newer version are refused; the current and lower version numbers are read with the
  // same layout.
  if (GetU32(header + 40) > CMergeControlFile::kVersion) return false;
  const uint32_t count = GetU32(header + 48);
  if (count == 0) return false;
  // The count comes from the file, so the memory reserved up front is capped at 1,048,576 entries.
  // A larger count still loads, with the list growing as records arrive.
  if (!summary) records->reserve(std::min<uint32_t>(count, 1u << 20));
  for (uint32_t i = 0; i < count; ++i) {
    // Stops at the fifth general record without looking at what follows. If fewer are present, the
    // loop runs on to the last record and skips the other kinds.
    if (summary && records->size() == kSummaryRecords) break;
    uint8_t head[Base::kHeadSize];
    if (!source.Read(head, sizeof(head))) return false;
    const uint32_t length = GetU32(head);
    const uint32_t kind = GetU32(head + 4);
    // A kind outside the table or a wrong length would shift every later
    // record: the file is not read at all.
    if (kind >= Base::kKindCount || length != Base::LengthOfKind(kind)) return false;
    const size_t size = Base::PayloadSizeOfKind(kind);
    // Head checks apply to skipped records too, because a wrong size here would misplace the next
    // head.
    if (summary && kind > Base::kContentStaged) {
      if (!source.Skip(size)) return false;
      continue;
    }
    // These bytes may be overwritten by the next Take, so the record has to copy what it needs
    // within Read.
    const uint8_t* payload = source.Take(size);
    if (payload == nullptr) return false;
    std::unique_ptr<Base> record = Base::Make(kind);
    if (!record || !record->Read(payload)) return false;
    records->push_back(std::move(record));
  }
  // Bytes left behind the last record mean the count and the content disagree. A summary read may
  // stop early, so it cannot make this check.
  if (!summary && !source.AtEnd()) return false;
  *number = GetI32(header + 44);
  // Can be false only for a summary: a full read has stored at least one record by now, but a file
  // may hold none of the general kinds.
  return !records->empty();
}

// Gives -1 for kinds that belong to no single file. The Add methods refuse -1 as a file id, so it
// does not match a file added through them.
int64_t FileIdOf(const Base* record) {
  switch (record->m_kind) {
    case Base::kFileConflict:
      return static_cast<const CMergeControlEntryFileConflict*>(record)->m_fileId;
    case Base::kFileContribution:
      return static_cast<const CMergeControlEntryFileContribution*>(record)->m_fileId;
    case Base::kMergeFileCRC:
      return static_cast<const CMergeControlEntryMergeFileCRC*>(record)->m_fileId;
    case Base::kImage:
      return static_cast<const CMergeControlImageEntry*>(record)->m_fileId;
    default:
      return -1;
  }
}

// A text field holds at most 259 bytes and no zero byte: longer texts are
// refused, never cut.
bool FitsTextField(const std::string& bytes) {
  // A zero byte inside the text would end it early on reading, because ReadText stops at the first
  // one.
  return bytes.size() <= Base::kMaxTextBytes && bytes.find('\0') == std::string::npos;
}

template <typename T>
std::unique_ptr<T> MakeRecord() {
  return std::unique_ptr<T>(new (std::nothrow) T());
}

}  // namespace

CMergeControlFile::CMergeControlFile() = default;

CMergeControlFile::~CMergeControlFile() { Clear(); }

// The maps go before the records they point to. The path and the number are kept.
void CMergeControlFile::Clear() {
  m_conflicts.clear();
  m_images.clear();
  m_fileEntries.clear();
  m_records.clear();
  m_cursor = 0;
}

void CMergeControlFile::Adopt(int32_t number, Records records) {
  Clear();
  m_number = number;
  m_records = std::move(records);
  // Indexing follows file order, so where two records share a key the later one is found by
  // lookups, while both stay in the list and are saved again.
  for (auto& record : m_records) {
    record->m_owner = this;
    IndexRecord(record.get());
  }
}

bool CMergeControlFile::Save() {
  if (m_path.IsEmpty()) return false;
  std::vector<uint8_t> bytes;
  size_t size = kHeaderSize;
  // Sums payload sizes, not the stored lengths, which are larger than the written bytes for the id
  // records.
  for (const auto& record : m_records) size += Base::kHeadSize + Base::PayloadSizeOfKind(record->m_kind);
  bytes.reserve(size);
  bytes.insert(bytes.end(), kMagic, kMagic + sizeof(kMagic));
  // Pads the 35 magic bytes to 40, where ReadRecords expects the version. The number follows at 44
  // and the count at 48, so the records begin at 52.
  PutZeros(bytes, 5);
  PutU32(bytes, kVersion);
  PutI32(bytes, m_number);
  PutU32(bytes, static_cast<uint32_t>(m_records.size()));
  for (const auto& record : m_records) record->Write(bytes);
  const std::string path = CoreStringToUtf8(m_path);
  const size_t slash = path.rfind('/');
  // For "a/b/c" this creates "a/b"; a file directly under the root needs no folder. The result is
  // ignored because the write below decides whether the save worked.
  if (slash != std::string::npos && slash != 0) (void)PlatformCreateFolder(path.substr(0, slash));
  const bool written = PlatformAtomicReplaceFile(path, bytes.data(), bytes.size()) == PlatformFileResult::kOk;
  // With no records a file holding just the header is still written, but the result is false, in
  // line with ReadRecords, which refuses a count of zero.
  return written && !m_records.empty();
}

// On any failure the records already held stay as they were.
bool CMergeControlFile::Load() {
  if (m_path.IsEmpty()) return false;
  std::vector<uint8_t> bytes;
  if (PlatformReadWholeFile(CoreStringToUtf8(m_path), &bytes) != PlatformFileResult::kOk) return false;
  CBufferSource source(bytes);
  int32_t number = 0;
  Records records;
  if (!ReadRecords(source, false, &number, &records)) return false;
  Adopt(number, std::move(records));
  return true;
}

// Leaves at most five general records in this object, replacing what it held. Conflict and file
// lookups then find nothing, and a Save would write only these few records, so use Load before
// changing anything.
bool CMergeControlFile::LoadSummary() {
  if (m_path.IsEmpty()) return false;
  CFileSource source;
  if (!source.Open(CoreStringToUtf8(m_path))) return false;
  int32_t number = 0;
  Records records;
  if (!ReadRecords(source, true, &number, &records)) return false;
  Adopt(number, std::move(records));
  return true;
}

bool CMergeControlFile::DeleteFile() {
  if (m_path.IsEmpty()) return false;
  const bool deleted = PlatformRemoveFile(CoreStringToUtf8(m_path)) == PlatformFileResult::kOk;
  // The path is dropped even if the removal failed, so Save and Load return false until a new one
  // is set. The records in memory remain.
  m_path = CCoreString();
  return deleted;
}

// --- adding records ----------------------------------------------------------------

bool CMergeControlFile::Append(std::unique_ptr<Base> record) {
  if (!record) return false;
  record->m_owner = this;
  // Taken before the move, which empties the unique pointer. The record itself stays at its
  // address when the vector grows, so the maps can hold such pointers.
  Base* added = record.get();
  m_records.push_back(std::move(record));
  IndexRecord(added);
  return true;
}

// Entries are held by pointer in the map, so one handed out stays valid while others are added.
CMergeControlFileEntry* CMergeControlFile::GetOrAddFileEntry(int64_t fileId) {
  auto found = m_fileEntries.find(fileId);
  if (found != m_fileEntries.end()) return found->second.get();
  auto entry = std::make_unique<CMergeControlFileEntry>(this, fileId);
  CMergeControlFileEntry* made = entry.get();
  m_fileEntries.emplace(fileId, std::move(entry));
  return made;
}

// Reads the keys from the record itself, so ids and numbers must be set before Append is called.
// Changing them afterwards would leave the record under its old key.
void CMergeControlFile::IndexRecord(Base* record) {
  switch (record->m_kind) {
    case Base::kHierarchyConflict: {
      auto* conflict = static_cast<CMergeControlEntryHierarchyConflict*>(record);
      m_conflicts[conflict->m_entityId] = conflict;
      break;
    }
    case Base::kFileConflict: {
      auto* conflict = static_cast<CMergeControlEntryFileConflict*>(record);
      GetOrAddFileEntry(conflict->m_fileId)->m_conflicts[conflict->m_number] = conflict;
      break;
    }
    case Base::kFileContribution: {
      auto* contribution = static_cast<CMergeControlEntryFileContribution*>(record);
      GetOrAddFileEntry(contribution->m_fileId)->m_contributions[contribution->m_number] = contribution;
      break;
    }
    case Base::kMergeFileCRC: {
      auto* checksum = static_cast<CMergeControlEntryMergeFileCRC*>(record);
      CMergeControlFileEntry* entry = GetOrAddFileEntry(checksum->m_fileId);
      entry->m_checksumRecord = checksum;
      entry->m_checksum = checksum->m_checksum;
      break;
    }
    case Base::kImage: {
      auto* image = static_cast<CMergeControlImageEntry*>(record);
      m_images[image->m_fileId] = image;
      break;
    }
    // The general records have no map; FirstOfKind finds them by walking the list.
    default:
      break;
  }
}

bool CMergeControlFile::AddDatabase(int64_t id) {
  // The value -1 stands for a missing id, and the getters return the same value when there is no
  // record.
  if (id == -1) return false;
  auto record = MakeRecord<CMergeControlEntryDatabase>();
  if (!record) return false;
  record->m_id = id;
  return Append(std::move(record));
}

bool CMergeControlFile::AddSourceProject(int64_t id) {
  if (id == -1) return false;
  auto record = MakeRecord<CMergeControlEntrySourceProject>();
  if (!record) return false;
  record->m_id = id;
  return Append(std::move(record));
}

bool CMergeControlFile::AddTargetProject(int64_t id) {
  if (id == -1) return false;
  auto record = MakeRecord<CMergeControlEntryTargetProject>();
  if (!record) return false;
  record->m_id = id;
  return Append(std::move(record));
}

bool CMergeControlFile::AddStagingFolder(const CCoreString& path) {
  const std::string bytes = CoreStringToUtf8(path);
  // An empty path is refused here, while AddHierarchyConflict accepts an empty name.
  if (bytes.empty() || !FitsTextField(bytes)) return false;
  auto record = MakeRecord<CMergeControlEntryStagingFolder>();
  if (!record) return false;
  record->m_path = CCoreString(bytes.c_str());
  return Append(std::move(record));
}

bool CMergeControlFile::AddContentStaged(bool staged) {
  auto record = MakeRecord<CMergeControlEntryContentStaged>();
  if (!record) return false;
  record->m_staged = staged ? 1 : 0;
  return Append(std::move(record));
}

bool CMergeControlFile::AddHierarchyConflict(const CHierarchyComparisonResultsConflict* conflict) {
  if (conflict == nullptr) return false;
  const std::string name = CoreStringToUtf8(conflict->m_resolvedName);
  if (!FitsTextField(name)) return false;
  auto record = MakeRecord<CMergeControlEntryHierarchyConflict>();
  if (!record) return false;
  // A conflict may lack one side; -1 marks the absent one.
  record->m_firstFirstId = conflict->m_first != nullptr ? conflict->m_first->m_firstId : -1;
  record->m_entityId = conflict->GetEntityId();
  record->m_firstItemType = conflict->GetFirstEntryType();
  record->m_firstChangeKind = conflict->GetFirstEntryKind();
  record->m_secondFirstId = conflict->m_second != nullptr ? conflict->m_second->m_firstId : -1;
  record->m_secondItemType = conflict->GetSecondEntryType();
  record->m_secondChangeKind = conflict->GetSecondEntryKind();
  record->m_resolution = conflict->m_resolution;
  record->m_conflictKind = conflict->m_kind;
  record->m_resolvedName = CCoreString(name.c_str());
  return Append(std::move(record));
}

// Adds one record per result. If one fails, those added before it stay. A file without results
// adds nothing and still gives true.
bool CMergeControlFile::AddFileConflicts(const CHierarchyMergeFileEntry* file) {
  if (file == nullptr || file->m_fileId == -1) return false;
  for (const auto& [key, result] : file->m_results) {
    auto record = MakeRecord<CMergeControlEntryFileConflict>();
    if (!record) return false;
    record->m_fileId = file->m_fileId;
    record->m_number = result->m_number;
    record->m_firstValue = result->m_firstValue;
    record->m_secondValue = result->m_secondValue;
    record->m_resolved = result->m_resolved;
    if (!Append(std::move(record))) return false;
  }
  return true;
}

bool CMergeControlFile::AddContribution(int64_t fileId, const CMergeControlContribution& values) {
  if (fileId == -1) return false;
  auto record = MakeRecord<CMergeControlEntryFileContribution>();
  if (!record) return false;
  record->m_fileId = fileId;
  record->m_number = values.number;
  record->m_baseStart = values.baseStart;
  record->m_baseEnd = values.baseEnd;
  record->m_descendantStart = values.descendantStart;
  // The same start is stored twice, as is the identical flag below, because the record has two
  // fields for each.
  record->m_descendantStartAgain = values.descendantStart;
  record->m_mergedFirst = values.mergedFirst;
  record->m_mergedLast = values.mergedLast;
  record->m_side = values.side;
  record->m_blockKind = values.blockKind;
  record->m_conflictFlag = values.conflictFlag;
  // Set only for a flag of exactly 1; a flag of 2, for example, gives 0.
  record->m_conflictMarker = values.conflictFlag == 1 ? 1 : 0;
  record->m_identical = values.identical;
  record->m_identicalAgain = values.identical;
  return Append(std::move(record));
}

bool CMergeControlFile::SetMergedFileChecksum(int64_t fileId, uint64_t checksum) {
  if (fileId == -1) return false;
  CMergeControlFileEntry* entry = FindFileEntry(fileId);
  // Updates the existing record in place. If the file is unknown or has no checksum record yet, a
  // new one is appended, and indexing it also fills the entry's cached checksum.
  if (entry != nullptr && entry->SetChecksum(checksum)) return true;
  auto record = MakeRecord<CMergeControlEntryMergeFileCRC>();
  if (!record) return false;
  record->m_fileId = fileId;
  record->m_checksum = checksum;
  return Append(std::move(record));
}

bool CMergeControlFile::SetImageEntry(int64_t fileId, uint8_t conflict, uint8_t resolved, uint8_t identical,
                                      uint64_t checksum) {
  if (fileId == -1) return false;
  CMergeControlImageEntry* image = FindImageEntry(fileId);
  // Owns the record only when it is new. An existing one is changed in place and must not be
  // appended a second time.
  std::unique_ptr<CMergeControlImageEntry> made;
  if (image == nullptr) {
    made = MakeRecord<CMergeControlImageEntry>();
    if (!made) return false;
    image = made.get();
    // Set before Append, which uses the id as the map key.
    image->m_fileId = fileId;
  }
  image->m_conflict = conflict;
  image->m_resolved = resolved;
  image->m_identical = identical;
  image->m_checksum = checksum;
  return made ? Append(std::move(made)) : true;
}

// Adds to whatever is already held, so it belongs on an empty object: FirstOfKind would otherwise
// keep answering from the older records. Only a refused staging folder ends it at once; later
// failures make the result false while the remaining records are still added.
bool CMergeControlFile::CreateFromProjectMerge(CHierarchyMergeManager& merge) {
  if (!AddStagingFolder(merge.m_stagingFolder)) return false;
  bool all = AddContentStaged(false);
  // Without a data manager the id is -1, which AddDatabase refuses, so the final result is false.
  const int64_t database =
      merge.m_dataManager != nullptr ? merge.m_dataManager->GetProjectDatabaseId(merge.m_sourceProject) : -1;
  // The call stands to the left of the && so that it runs even after an earlier failure.
  all = AddDatabase(database) && all;
  all = AddSourceProject(merge.m_sourceProject) && all;
  all = AddTargetProject(merge.m_targetProject) && all;
  for (auto* conflict = merge.GetFirstConflict(); conflict != nullptr; conflict = merge.GetNextConflict()) {
    all = AddHierarchyConflict(conflict) && all;
  }
  merge.EndConflictIteration();
  for (auto* file = merge.GetFirstFileEntry(); file != nullptr; file = merge.GetNextFileEntry()) {
    all = AddFileConflicts(file) && all;
  }
  merge.EndFileEntryIteration();
  return all;
}

// --- queries -------------------------------------------------------------------------

Base* CMergeControlFile::FirstOfKind(uint32_t kind) const {
  // The first match in list order wins, unlike the maps, where the last one does.
  for (const auto& record : m_records) {
    if (record->m_kind == kind) return record.get();
  }
  return nullptr;
}

CCoreString CMergeControlFile::GetStagingFolder() const {
  const Base* record = FirstOfKind(Base::kStagingFolder);
  return record == nullptr ? CCoreString() : static_cast<const CMergeControlEntryStagingFolder*>(record)->m_path;
}

bool CMergeControlFile::IsContentStaged() const {
  const Base* record = FirstOfKind(Base::kContentStaged);
  // A missing record reads the same as content that is not staged.
  return record != nullptr && static_cast<const CMergeControlEntryContentStaged*>(record)->m_staged != 0;
}

bool CMergeControlFile::SetContentStaged(bool staged) {
  Base* record = FirstOfKind(Base::kContentStaged);
  // Does not add a record when there is none; AddContentStaged does that.
  if (record == nullptr) return false;
  static_cast<CMergeControlEntryContentStaged*>(record)->m_staged = staged ? 1 : 0;
  return true;
}

int64_t CMergeControlFile::GetDatabaseId() const {
  const Base* record = FirstOfKind(Base::kDatabase);
  return record == nullptr ? -1 : static_cast<const CMergeControlEntryId*>(record)->m_id;
}

int64_t CMergeControlFile::GetSourceProjectId() const {
  const Base* record = FirstOfKind(Base::kSourceProject);
  return record == nullptr ? -1 : static_cast<const CMergeControlEntryId*>(record)->m_id;
}

int64_t CMergeControlFile::GetTargetProjectId() const {
  const Base* record = FirstOfKind(Base::kTargetProject);
  return record == nullptr ? -1 : static_cast<const CMergeControlEntryId*>(record)->m_id;
}

CMergeControlEntryHierarchyConflict* CMergeControlFile::FindHierarchyConflict(int64_t entityId) const {
  auto found = m_conflicts.find(entityId);
  return found == m_conflicts.end() ? nullptr : found->second;
}

CMergeControlFileEntry* CMergeControlFile::FindFileEntry(int64_t fileId) const {
  auto found = m_fileEntries.find(fileId);
  return found == m_fileEntries.end() ? nullptr : found->second.get();
}

CMergeControlImageEntry* CMergeControlFile::FindImageEntry(int64_t fileId) const {
  auto found = m_images.find(fileId);
  return found == m_images.end() ? nullptr : found->second;
}

// There is one cursor per object, so two walks cannot run at the same time.
Base* CMergeControlFile::GetFirstEntry() {
  m_cursor = 0;
  return GetNextEntry();
}

Base* CMergeControlFile::GetNextEntry() {
  if (m_cursor >= m_records.size()) return nullptr;
  return m_records[m_cursor++].get();
}

bool CMergeControlFile::SetHierarchyConflictResolution(const CHierarchyComparisonResultsConflict* conflict) {
  if (conflict == nullptr) return false;
  CMergeControlEntryHierarchyConflict* record = FindHierarchyConflict(conflict->GetEntityId());
  if (record == nullptr) return false;
  record->m_resolution = conflict->m_resolution;
  // A resumed merge needs the name the user chose, not only that one was.
  const std::string name = CoreStringToUtf8(conflict->m_resolvedName);
  // A name that does not fit leaves the stored name in place, and the resolution is still updated.
  if (FitsTextField(name)) record->m_resolvedName = CCoreString(name.c_str());
  return true;
}

// Destroys the matching records and keeps the order of the rest, but does not touch the maps. The
// caller must first drop its pointers to them, as RemoveConflicts and RemoveContributions do.
void CMergeControlFile::RemoveFileRecords(int64_t fileId, uint32_t kind) {
  m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                 [&](const std::unique_ptr<Base>& record) {
                                   return record->m_kind == kind && FileIdOf(record.get()) == fileId;
                                 }),
                  m_records.end());
  // Keeps the cursor within the shorter list. With the cursor at 5 of 5 and two records removed it
  // becomes 3, so a record appended next is still reached. It may not stand at the same record as
  // before, so restart a walk after a removal.
  m_cursor = std::min(m_cursor, m_records.size());
}

bool CMergeControlFile::ClearFileRecords(int64_t fileId) {
  CMergeControlFileEntry* entry = FindFileEntry(fileId);
  if (entry == nullptr) return false;
  entry->RemoveConflicts();
  entry->RemoveContributions();
  return true;
}

bool CMergeControlFile::SyncConflictsFromContributions(int64_t fileId) {
  CMergeControlFileEntry* entry = FindFileEntry(fileId);
  if (entry == nullptr) return false;
  for (auto& [number, conflict] : entry->m_conflicts) {
    const CMergeControlEntryFileContribution* contribution = entry->GetContribution(number);
    // Conflicts and contributions are paired by number; a conflict without a partner keeps its
    // values.
    if (contribution == nullptr) continue;
    // With m_identical 1 and m_mergedLast 120 in contribution 4, conflict 4 gets m_resolved 1 and
    // m_secondValue 120.
    conflict->m_resolved = contribution->m_identical;
    conflict->m_secondValue = contribution->m_mergedLast;
  }
  return true;
}

// Walks the list rather than the maps, so records that share a key are each checked. An empty list
// gives true.
bool CMergeControlFile::AreAllConflictsResolved() const {
  for (const auto& record : m_records) {
    switch (record->m_kind) {
      case Base::kHierarchyConflict:
        if (static_cast<const CMergeControlEntryHierarchyConflict*>(record.get())->m_resolution == 0) return false;
        break;
      case Base::kFileConflict:
        if (static_cast<const CMergeControlEntryFileConflict*>(record.get())->m_resolved == 0) return false;
        break;
      case Base::kImage: {
        const auto* image = static_cast<const CMergeControlImageEntry*>(record.get());
        // An image record exists for files without a conflict too, so the resolved flag matters
        // only when the conflict flag is set.
        if (image->m_conflict != 0 && image->m_resolved == 0) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}
