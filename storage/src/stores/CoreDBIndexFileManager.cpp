/*
 * Keeps an index of fixed-size records in one file behind a header, with a full copy in memory.
 * Records live in an arena; one map finds them by id, another finds each parent's linked list of
 * child nodes. SetOwner builds the path and comes before Open or Create; Open loads the whole
 * file, after which look-ups and listings need no disk access. A change is written to the file
 * first and taken into memory only if that worked. Appends leave the header's count behind until
 * the header is next written, so loading also looks past that count. Compaction writes a new file
 * and loads it again.
 */
#include "storage/CoreDBIndexFileManager.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "stores/StoragePaths.h"
#include "stores/StoreFileReplacement.h"
#include "foundation/PathHelpers.h"
#include "platform/Folder.h"
#include "storage/CoreDBOpenFailure.h"

namespace {

// A record beyond the header's count comes from an append whose header was
// never written. One that does not stand where its own record number says
// is not such an append but what a crash left in the file's tail (file
// systems may leave it zero-filled).
bool IsPlausibleAppend(const CCoreDBIndexRecord& record, int64_t position) {
  // A slot at position 5 must carry record number 5; a zero-filled one there says 0 and is
  // refused. The other tests catch a slot whose number happens to match.
  return record.recordNumber == position && record.id != kNoneId && record.dataReference >= 0 &&
         (record.deletedFlag == kIndexRecordLive || record.deletedFlag == kIndexRecordDeleted);
}

CCoreDBIndexRecord* AsRecord(void* value) { return static_cast<CCoreDBIndexRecord*>(value); }

// Turns the load's result into the fault told to the owner. A failed read and a lack of memory
// both fall to the default, since neither says that the file itself is damaged.
CoreDBOpenFault OpenFaultOfLoad(CoreDBIndexFileResult result) {
  switch (result) {
    case CoreDBIndexFileResult::kHeaderTooShort:
    case CoreDBIndexFileResult::kBadMagic:
    case CoreDBIndexFileResult::kBadVersion:
    case CoreDBIndexFileResult::kBadRecordCount:
      return CoreDBOpenFault::kDamagedHeader;
    case CoreDBIndexFileResult::kNewerVersion:
      return CoreDBOpenFault::kNewerFormat;
    case CoreDBIndexFileResult::kRecordsMissing:
      return CoreDBOpenFault::kDamagedRecord;
    default:
      return CoreDBOpenFault::kUnreadable;
  }
}

}  // namespace

CCoreDBIndexFileManager::CCoreDBIndexFileManager() {
  // Without buckets the map refuses every add, so a failure here shows as a
  // failing load or append.
  m_parentMap.SetBucketCount(kParentMapBuckets);
}

// Close also writes the header if the file is still open, so destroying an open manager saves the
// current count.
CCoreDBIndexFileManager::~CCoreDBIndexFileManager() { Close(); }

// --- owner, path and life -------------------------------------------------------

void CCoreDBIndexFileManager::SetOwner(CCoreDBIndexOwner* owner) {
  // The result of building the path is not passed on here; an empty path shows later, when Open or
  // Create ends with kNoPath.
  m_owner = owner;
  BuildFilePath();
}

// Without an owner the present path stays as it is, and the answer says only whether there is one.
// With an owner, an empty name or folder clears the path, so that no earlier path stays in use.
bool CCoreDBIndexFileManager::BuildFilePath() {
  if (m_owner == nullptr) {
    return !m_path.IsEmpty();
  }
  const CCoreString name = GetFileName();
  CCoreString folder = m_owner->GetDatabaseFolder();
  if (name.IsEmpty() || folder.IsEmpty()) {
    m_path = "";
    return false;
  }
  AddTrailingPathSeparator(folder);
  m_path = folder + name;
  return true;
}

// With an owner set, this empty name makes BuildFilePath clear the path, so a usable index needs a
// class that supplies a name.
CCoreString CCoreDBIndexFileManager::GetFileName() const { return CCoreString(); }

CCoreString CCoreDBIndexFileManager::GetRewriteFilePath() const {
  if (m_path.IsEmpty()) {
    return CCoreString();
  }
  // The title is added straight onto the folder, so this relies on GetParentFolder leaving a
  // separator at the end.
  CCoreString path = GetParentFolder(m_path);
  path += GetFileTitle(m_path);
  path += "_Temp.dat";
  return path;
}

bool CCoreDBIndexFileManager::Create() {
  Close();
  if (m_path.IsEmpty()) {
    m_lastResult = CoreDBIndexFileResult::kNoPath;
    return false;
  }
  const std::string path = StoragePathText(m_path);
  // With '/' as separator, "/data/x.dat" has its last one at 5 and "/data" is created. A bare name
  // or "/x.dat" has no folder part to create.
  const size_t slash = path.rfind(kPathSeparator);
  if (slash != std::string::npos && slash > 0 &&
      PlatformCreateFolder(path.substr(0, slash)) != PlatformFileResult::kOk) {
    m_lastResult = CoreDBIndexFileResult::kCannotOpen;
    return false;
  }
  if (CPlatformFile::Open(path, PlatformFileMode::kCreateExclusive, &m_file) != PlatformFileResult::kOk) {
    m_lastResult = CoreDBIndexFileResult::kCannotOpen;
    return false;
  }
  m_highestId = 0;
  m_fileRecords = 0;
  m_needsConversion = false;
  m_loadFoundUncountedRecords = false;
  // Written at once so that the new file can be opened even if nothing is ever added; an empty
  // file would be refused as having too short a header.
  if (!WriteHeader()) {
    ClearAll();
    ReleaseFile();
    m_lastResult = CoreDBIndexFileResult::kWriteFailed;
    return false;
  }
  m_lastResult = CoreDBIndexFileResult::kOk;
  return true;
}

bool CCoreDBIndexFileManager::Open() {
  Close();
  if (m_path.IsEmpty()) {
    m_lastResult = CoreDBIndexFileResult::kNoPath;
    return false;
  }
  const PlatformFileResult opened = OpenFile();
  if (opened != PlatformFileResult::kOk) {
    m_lastResult = CoreDBIndexFileResult::kCannotOpen;
    // The owner hears of a file that cannot be opened or loaded, but not of an empty path, which
    // only sets the last result.
    ReportOpenFailure(CoreDBOpenFaultFromFileError(FileInterfaceErrorFromPlatform(opened)), m_path);
    return false;
  }
  m_lastResult = ReadAllRecords();
  if (m_lastResult != CoreDBIndexFileResult::kOk) {
    ReportOpenFailure(OpenFaultOfLoad(m_lastResult), m_path,
                      m_lastResult == CoreDBIndexFileResult::kRecordsMissing ? m_lastFaultOffset : -1);
    // The file is released here rather than through Close, because Close would write a header of
    // our own over the one just refused and so alter a damaged or newer file.
    ClearAll();
    ReleaseFile();
    m_needsConversion = false;
    m_loadFoundUncountedRecords = false;
    return false;
  }
  return true;
}

// Answers whether a file was open, not whether its header could be written.
bool CCoreDBIndexFileManager::Close() {
  const bool wasOpen = m_file.IsOpen();
  if (wasOpen) {
    // A header that cannot be written leaves the old count behind; the next
    // load counts the records itself.
    (void)WriteHeader();
  }
  // Must follow WriteHeader, since it resets the record count and highest id that the header is
  // made from.
  ClearAll();
  ReleaseFile();
  m_highestId = 0;
  m_needsConversion = false;
  m_loadFoundUncountedRecords = false;
  return wasOpen;
}

// Gives the other manager this one's owner, which also builds its path. An empty path goes to Open
// too, so that it ends with kNoPath.
bool CCoreDBIndexFileManager::OpenOrCreate(CCoreDBIndexFileManager* other) {
  other->SetOwner(GetOwner());
  const CCoreString& path = other->GetFilePath();
  // Only a missing file is made anew: one that exists and is refused keeps
  // what it holds.
  if (path.IsEmpty() || PlatformFileExists(StoragePathText(path))) {
    return other->Open();
  }
  if (other->Create()) {
    return true;
  }
  // Whatever made Create fail, the owner is told kMissing; the other manager's last result holds
  // the closer reason.
  ReportOpenFailure(CoreDBOpenFault::kMissing, path);
  return false;
}

bool CCoreDBIndexFileManager::SaveHeader() {
  if (!m_file.IsOpen() || !WriteHeader()) {
    return false;
  }
  return m_file.Flush() == PlatformFileResult::kOk;
}

// Deleted records count here as well, because their ids are still in the file. With ids 3, 7 and a
// deleted 9, the value 8 is refused and 9 is taken. A negative value is always refused, as the
// search starts from 0.
bool CCoreDBIndexFileManager::LowerHighestId(int64_t highestId) {
  if (!m_file.IsOpen()) {
    return false;
  }
  int64_t largest = 0;
  ForEachRecord(false, [&largest](const CCoreDBIndexRecord& record) { largest = std::max(largest, record.id); });
  if (highestId < largest) {
    return false;
  }
  const int64_t before = m_highestId;
  m_highestId = highestId;
  if (!WriteHeader()) {
    // Memory goes back to the old value, so a later header write does not carry a change that was
    // reported as failed.
    m_highestId = before;
    return false;
  }
  return true;
}

bool CCoreDBIndexFileManager::FlushToDisk(bool everyFile) {
  // A closed file counts as success, as there is nothing to flush. With everyFile set, the header
  // is written and flushed even when no write is pending.
  if (!m_file.IsOpen() || (!everyFile && !m_file.HasUnflushedWrites())) {
    return true;
  }
  return SaveHeader();
}

PlatformFileResult CCoreDBIndexFileManager::OpenFile() {
  return CPlatformFile::Open(StoragePathText(m_path), PlatformFileMode::kExclusiveReadWrite, &m_file);
}

void CCoreDBIndexFileManager::ReportOpenFailure(CoreDBOpenFault fault, const CCoreString& path,
                                                int64_t offset) const {
  if (m_owner != nullptr) {
    CCoreDBOpenFailure failure;
    failure.fault = fault;
    failure.path = path;
    // An offset means something only for a damaged record; other faults carry -1.
    failure.offset = fault == CoreDBOpenFault::kDamagedRecord ? offset : -1;
    m_owner->OnOpenFailure(failure);
  }
}

void CCoreDBIndexFileManager::ReleaseFile() { m_file.Close(); }

bool CCoreDBIndexFileManager::WriteHeader() {
  CCoreDBIndexHeader header;
  header.recordCount = m_fileRecords;
  // ClearAll leaves -1 in the highest id, which must not reach the file; it is stored as 0.
  header.highestId = std::max<int64_t>(m_highestId, 0);
  const CoreDBIndexHeaderImage image = EncodeCoreDBIndexHeader(header);
  if (m_file.Seek(0, PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk ||
      m_file.Write(image.data(), image.size()) != PlatformFileResult::kOk) {
    return false;
  }
  // The image is kept only once the write has succeeded, so a failed write does not replace the
  // last one known.
  m_headerImage = image;
  return true;
}

// Expects an open file and empty maps and arenas. A failure part way leaves what was loaded so
// far, so callers must follow it with ClearAll and ReleaseFile, as Open and RewriteIndexFile do.
CoreDBIndexFileResult CCoreDBIndexFileManager::ReadAllRecords() {
  m_lastFaultOffset = -1;
  uint64_t size = 0;
  if (m_file.GetSize(&size) != PlatformFileResult::kOk ||
      m_file.Seek(0, PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk) {
    return CoreDBIndexFileResult::kReadFailed;
  }
  m_headerImage.fill(0);
  size_t headerBytes = 0;
  if (m_file.Read(m_headerImage.data(), m_headerImage.size(), &headerBytes) != PlatformFileResult::kOk) {
    return CoreDBIndexFileResult::kReadFailed;
  }
  CCoreDBIndexHeader header;
  const CoreDBIndexFileResult headerResult =
      DecodeCoreDBIndexHeader(std::span<const uint8_t>(m_headerImage.data(), headerBytes), &header);
  if (headerResult != CoreDBIndexFileResult::kOk) {
    return headerResult;
  }
  // The subtraction below cannot wrap, because a header that decoded proves the file is at least
  // that long. The division drops a torn tail: ten and a half records count as ten.
  m_needsConversion = header.IsOlderVersion();
  // Records counted by the header were there when it was written; more may
  // follow from appends since. Fewer means the file lost records. The decode
  // held the count to what an offset can hold; here it is held to the file
  // before it offsets anything.
  const auto wholeRecords = static_cast<int64_t>((size - kCoreDBIndexHeaderSize) / kCoreDBIndexRecordSize);
  if (header.recordCount > wholeRecords) {
    // Points at the first record that is not there: if the header counts 10 and the file holds 8,
    // this is the offset of record number 8.
    m_lastFaultOffset = CoreDBIndexRecordOffset(wholeRecords);
    return CoreDBIndexFileResult::kRecordsMissing;
  }
  // Bytes of a torn append count as well as whole uncounted records.
  m_loadFoundUncountedRecords = size > static_cast<uint64_t>(CoreDBIndexRecordOffset(header.recordCount));
  // The header's value is only a start; records with larger ids raise it during the load, which
  // covers appends made after the header was written.
  m_highestId = header.highestId;
  m_fileRecords = 0;
  if (wholeRecords == 0) {
    return CoreDBIndexFileResult::kOk;
  }

  // Room reserved up front only spares allocations; without it the arenas
  // and maps allocate as they go.
  const int32_t reserve = static_cast<int32_t>(std::min(wholeRecords, kMaxReservedRecords));
  // Every record goes into the id map: grown to its size at once rather
  // than step by step as the records come.
  const auto mapped = static_cast<int32_t>(std::min<int64_t>(wholeRecords, std::numeric_limits<int32_t>::max()));
  m_idMap.ReserveBuckets(mapped);
  m_idMap.ReserveEntries(reserve);
  m_parentMap.ReserveEntries(reserve);
  (void)m_records.Reserve(reserve);
  (void)m_nodes.Reserve(reserve);

  // The file is read in blocks that share one buffer. If a block held 1000 records, 2500 records
  // would take reads of 1000, 1000 and 500.
  const int64_t perRead = std::min(wholeRecords, kRecordsPerRead);
  const auto bufferSize = static_cast<size_t>(perRead) * kCoreDBIndexRecordSize;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[bufferSize]);
  if (buffer == nullptr) {
    return CoreDBIndexFileResult::kNoMemory;
  }
  if (m_file.Seek(CoreDBIndexRecordOffset(0), PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk) {
    return CoreDBIndexFileResult::kReadFailed;
  }
  int64_t position = 0;
  bool stoppedEarly = false;
  while (position < wholeRecords && !stoppedEarly) {
    const int64_t count = std::min(wholeRecords - position, perRead);
    const auto bytes = static_cast<size_t>(count) * kCoreDBIndexRecordSize;
    size_t done = 0;
    // The file's size promised these bytes, so a short read is a failure and not an end of file.
    if (m_file.Read(buffer.get(), bytes, &done) != PlatformFileResult::kOk || done != bytes) {
      return CoreDBIndexFileResult::kReadFailed;
    }
    for (int64_t i = 0; i < count; ++i, ++position) {
      CCoreDBIndexRecord record = DecodeCoreDBIndexRecord(
          std::span<const uint8_t, kCoreDBIndexRecordSize>(buffer.get() + i * kCoreDBIndexRecordSize,
                                                           kCoreDBIndexRecordSize));
      // Only records past the header's count are put to this test. With a count of 5, 8 whole
      // records and a bad one at position 6, positions 0 to 5 are kept and the file is cut after
      // them.
      if (position >= header.recordCount && !IsPlausibleAppend(record, position)) {
        stoppedEarly = true;
        break;
      }
      // Rewrites go where the record number points; the record's place in
      // the file is what counts, whatever a damaged field says.
      record.recordNumber = position;
      CCoreDBIndexRecord* slot = m_records.Allocate();
      if (slot == nullptr) {
        return CoreDBIndexFileResult::kNoMemory;
      }
      *slot = record;
      // Only now is the record in both maps; the counters below follow, so that they cover nothing
      // that failed to be indexed.
      if (!IndexRecord(slot)) {
        return CoreDBIndexFileResult::kNoMemory;
      }
      CountFlag(record.deletedFlag, 1);
      m_highestId = std::max(m_highestId, record.id);
      m_fileRecords = position + 1;
    }
  }
  if (stoppedEarly) {
    // What lies from here on is no record; left in place, a later append
    // could bring back what stands behind it.
    (void)m_file.SetSize(static_cast<uint64_t>(CoreDBIndexRecordOffset(m_fileRecords)));
  }
  return CoreDBIndexFileResult::kOk;
}

// --- records ----------------------------------------------------------------------

bool CCoreDBIndexFileManager::AddRecord(int64_t id, int64_t parentId, int64_t dataReference) {
  // A negative data reference is refused because the next load would take such an append for a
  // damaged tail and cut it off.
  if (!m_file.IsOpen() || dataReference < 0) {
    return false;
  }
  // Everything that can run out of memory comes before the write, so that a
  // record on disk is always a record in memory.
  CCoreDBIndexRecord* record = m_records.Allocate();
  // A parent entity made for an append that then fails stays in the map with no children. Listings
  // treat it like a parent that was never there.
  CParentEntity* parent = record == nullptr ? nullptr : GetOrAddParentEntity(parentId);
  CIndexChildNode* node = parent == nullptr ? nullptr : m_nodes.Allocate();
  if (node == nullptr) {
    return false;
  }
  record->id = id;
  record->parentId = parentId;
  record->dataReference = dataReference;
  record->deletedFlag = kIndexRecordLive;
  // The slot after the last whole record, not the end of the file: a torn
  // append may have left stray bytes there.
  record->recordNumber = m_fileRecords;
  if (!m_idMap.Add(id, record)) {
    return false;
  }
  // On failure the count stays put, so the next append writes over the same slot. The arena
  // entries already taken stay unused until ClearAll.
  if (!RewriteRecord(*record)) {
    m_idMap.Remove(id);
    return false;
  }
  // The header is not rewritten for each append. Until Close or a flush writes it, a load finds
  // this record by looking past the old count.
  ++m_fileRecords;
  m_highestId = std::max(m_highestId, id);
  LinkChild(parent, node, record);
  CountFlag(kIndexRecordLive, 1);
  return true;
}

// Only the flag changes: the record keeps its slot in the file and its place in the maps and child
// list until Compact drops it.
bool CCoreDBIndexFileManager::MarkDeleted(int64_t id) { return SetDeletedFlag(id, kIndexRecordDeleted); }

bool CCoreDBIndexFileManager::SetDeletedFlag(int64_t id, int32_t value) {
  CCoreDBIndexRecord* record = FindMutableRecord(id);
  if (record == nullptr) {
    return false;
  }
  const bool wasLive = !IsDeleted(record);
  const int32_t oldValue = record->deletedFlag;
  CCoreDBIndexRecord changed = *record;
  changed.deletedFlag = value;
  if (!StoreChangedRecord(record, changed)) {
    return false;
  }
  // Setting the value a record already has makes these two calls cancel out, and the parent's
  // count below is left alone because the record's state did not change.
  CountFlag(oldValue, -1);
  CountFlag(value, 1);
  const bool isLive = !IsDeleted(record);
  CParentEntity* parent = isLive == wasLive ? nullptr : FindParentEntity(record->parentId);
  if (parent != nullptr) {
    parent->liveChildren += isLive ? 1 : -1;
  }
  return true;
}

bool CCoreDBIndexFileManager::SetDataReference(int64_t id, int64_t dataReference) {
  CCoreDBIndexRecord* record = FindMutableRecord(id);
  if (record == nullptr || dataReference < 0) {
    return false;
  }
  // Neither map depends on the data reference, so only the record itself has to change.
  CCoreDBIndexRecord changed = *record;
  changed.dataReference = dataReference;
  return StoreChangedRecord(record, changed);
}

// The old parent id only chooses the list to unlink from; it is not checked against the parent
// stored in the record. Memory is taken before the write, so that after it nothing can fail.
bool CCoreDBIndexFileManager::MoveRecord(int64_t id, int64_t oldParentId, int64_t newParentId) {
  CCoreDBIndexRecord* record = FindMutableRecord(id);
  CParentEntity* oldParent = record == nullptr ? nullptr : FindParentEntity(oldParentId);
  if (oldParent == nullptr || oldParent->firstChild == nullptr) {
    return false;
  }
  // Trails one node behind, as the list links forward only. Moving B out of C, B, A finds C here,
  // and C is then linked straight to A.
  CIndexChildNode* previous = nullptr;
  CIndexChildNode* node = oldParent->firstChild;
  while (node != nullptr && node->record != record) {
    previous = node;
    node = node->next;
  }
  CParentEntity* newParent = GetOrAddParentEntity(newParentId);
  CIndexChildNode* newNode = newParent == nullptr ? nullptr : m_nodes.Allocate();
  if (newNode == nullptr) {
    return false;
  }
  CCoreDBIndexRecord changed = *record;
  changed.parentId = newParentId;
  if (!StoreChangedRecord(record, changed)) {
    return false;
  }
  // The unlinked node stays in its arena until the index is freed.
  if (node != nullptr) {
    (previous == nullptr ? oldParent->firstChild : previous->next) = node->next;
    oldParent->liveChildren -= IsDeleted(record) ? 0 : 1;
  } else {
    // The record stays listed wherever it was as well.
    m_liveCountsKept = false;
  }
  // The record goes to the front of the new list as its newest child. After the next load it
  // stands by its place in the file instead, since lists are rebuilt in that order.
  LinkChild(newParent, newNode, record);
  return true;
}

// Serves appends and changes alike: the record number alone decides the slot, so a wrong number
// would overwrite another record.
bool CCoreDBIndexFileManager::RewriteRecord(const CCoreDBIndexRecord& record) {
  if (record.recordNumber < 0 || !m_file.IsOpen()) {
    return false;
  }
  std::array<uint8_t, kCoreDBIndexRecordSize> bytes{};
  EncodeCoreDBIndexRecord(record, bytes);
  return m_file.WriteAt(CoreDBIndexRecordOffset(record.recordNumber), bytes.data(), bytes.size()) ==
         PlatformFileResult::kOk;
}

// The caller hands over a changed copy, so a failed write leaves the record in memory as it was.
bool CCoreDBIndexFileManager::StoreChangedRecord(CCoreDBIndexRecord* record, const CCoreDBIndexRecord& changed) {
  if (!RewriteRecord(changed)) {
    return false;
  }
  *record = changed;
  return true;
}

// Used by the load, where the record is already on disk. AddRecord takes the same steps one by
// one, because its write must fall between taking memory and linking.
bool CCoreDBIndexFileManager::IndexRecord(CCoreDBIndexRecord* record) {
  return m_idMap.Add(record->id, record) && AddToParentList(record);
}

CParentEntity* CCoreDBIndexFileManager::FindParentEntity(int64_t parentId) const {
  return static_cast<CParentEntity*>(m_parentMap.Lookup(parentId));
}

// A parent needs no record of its own here, so children may be read before their parent or without
// one. Null means that memory ran out.
CParentEntity* CCoreDBIndexFileManager::GetOrAddParentEntity(int64_t parentId) {
  CParentEntity* entity = FindParentEntity(parentId);
  if (entity != nullptr) {
    return entity;
  }
  entity = m_parents.Allocate();
  if (entity == nullptr || !m_parentMap.Add(parentId, entity)) {
    return nullptr;
  }
  return entity;
}

bool CCoreDBIndexFileManager::AddToParentList(CCoreDBIndexRecord* record) {
  CParentEntity* parent = GetOrAddParentEntity(record->parentId);
  CIndexChildNode* node = parent == nullptr ? nullptr : m_nodes.Allocate();
  if (node == nullptr) {
    return false;
  }
  LinkChild(parent, node, record);
  return true;
}

// Adding at the front takes the same time however long the list is. Children 1, 2 and 3 added in
// that order are linked as 3, 2, 1.
void CCoreDBIndexFileManager::LinkChild(CParentEntity* parent, CIndexChildNode* node, CCoreDBIndexRecord* record) {
  node->record = record;
  node->next = parent->firstChild;
  parent->firstChild = node;
  parent->liveChildren += record->deletedFlag == kIndexRecordDeleted ? 0 : 1;
}

// A flag that is neither live nor deleted is counted in neither total, though child lists treat
// such a record as live.
void CCoreDBIndexFileManager::CountFlag(int32_t deletedFlag, int64_t change) {
  if (deletedFlag == kIndexRecordLive) {
    m_liveRecords += change;
  } else if (deletedFlag == kIndexRecordDeleted) {
    m_deletedRecords += change;
  }
}

void CCoreDBIndexFileManager::ClearAll() {
  m_liveRecords = 0;
  m_deletedRecords = 0;
  // The maps hold pointers into the arenas, so they are emptied before the arenas are freed.
  // Record pointers handed out earlier are invalid after this.
  m_idMap.RemoveAll();
  m_parentMap.RemoveAll();
  m_records.FreeAll();
  m_parents.FreeAll();
  m_nodes.FreeAll();
  m_highestId = -1;
  m_fileRecords = 0;
  m_liveCountsKept = true;
}

// --- look-ups -------------------------------------------------------------------------

const CCoreDBIndexRecord* CCoreDBIndexFileManager::FindRecord(int64_t id) const { return FindMutableRecord(id); }

CCoreDBIndexRecord* CCoreDBIndexFileManager::FindMutableRecord(int64_t id) const {
  if (id == kNoneId) {
    return nullptr;
  }
  return AsRecord(m_idMap.Lookup(id));
}

int64_t CCoreDBIndexFileManager::GetDataReference(int64_t id) const {
  const CCoreDBIndexRecord* record = FindRecord(id);
  // 0 is also a reference that AddRecord accepts, so a caller that must tell a missing record
  // apart should use FindRecord.
  return record == nullptr ? 0 : record->dataReference;
}

int64_t CCoreDBIndexFileManager::GetParentId(int64_t id) const {
  const CCoreDBIndexRecord* record = FindRecord(id);
  // A missing record and one without a parent give the same answer, which ends a walk up the chain
  // in both cases.
  return record == nullptr ? kNoneId : record->parentId;
}

bool CCoreDBIndexFileManager::IsDeleted(const CCoreDBIndexRecord* record) const {
  return record != nullptr && record->deletedFlag == kIndexRecordDeleted;
}

bool CCoreDBIndexFileManager::IsSameOrAncestor(int64_t candidateId, int64_t id) const {
  if (candidateId == kNoneId || id == kNoneId) {
    return false;
  }
  // A damaged file can make a parent chain run in a circle; no real chain
  // is longer than the index.
  for (int64_t steps = 0; steps <= GetCount(); ++steps) {
    // Compared before any look-up, so equal ids match even with no such record. In a chain 7, 4, 1
    // the candidate 1 matches on the third pass. The extra pass beyond the record count lets the
    // last record's parent id be compared too.
    if (id == candidateId) {
      return true;
    }
    id = GetParentId(id);
    if (id == kNoneId) {
      return false;
    }
  }
  return false;
}

bool CCoreDBIndexFileManager::GetDataReferenceChain(int64_t id, CCoreList& values) const {
  const CCoreDBIndexRecord* record = FindRecord(id);
  if (record == nullptr) {
    return false;
  }
  values.UseInt64Values();
  for (int64_t steps = 0; record != nullptr && steps <= GetCount(); ++steps) {
    // Each value goes in front of its child's, so the list runs from the topmost ancestor down:
    // references 70, 40 and 10 met on the way up are listed as 10, 40, 70.
    if (!values.AddValueHead(&record->dataReference)) {
      return false;
    }
    if (record->parentId == kNoneId) {
      break;
    }
    // A parent id with no record ends the chain and still counts as success.
    record = FindRecord(record->parentId);
  }
  return true;
}

// --- listings ---------------------------------------------------------------------------

bool CCoreDBIndexFileManager::GetChildren(int64_t parentId, CCoreList& list) const {
  // Deleted children are listed too. The entries are the index's own records, so they last only
  // until it is cleared or reloaded.
  const CParentEntity* parent = FindParentEntity(parentId);
  if (parent == nullptr || parent->firstChild == nullptr) {
    return false;
  }
  // The child list runs newest first; adding each at the head leaves the
  // oldest in front.
  for (const CIndexChildNode* node = parent->firstChild; node != nullptr; node = node->next) {
    if (!list.AddHead(node->record)) {
      return false;
    }
  }
  return true;
}

bool CCoreDBIndexFileManager::GetLiveChildren(int64_t parentId, CCoreList& list) const {
  const CParentEntity* parent = FindParentEntity(parentId);
  if (parent != nullptr) {
    for (const CIndexChildNode* node = parent->firstChild; node != nullptr; node = node->next) {
      if (!IsDeleted(node->record) && !list.AddHead(node->record)) {
        return false;
      }
    }
  }
  // Counts whatever the list holds, so the caller should pass an empty one for the answer to mean
  // that a live child was found.
  return list.GetCount() > 0;
}

int64_t CCoreDBIndexFileManager::CountLiveChildren(int64_t parentId) const {
  const CParentEntity* parent = FindParentEntity(parentId);
  if (parent == nullptr) {
    return 0;
  }
  // A record left in two lists by MoveRecord has only one parent's count adjusted when its flag
  // changes, so from then on the nodes are counted one by one until ClearAll.
  if (m_liveCountsKept) {
    return parent->liveChildren;
  }
  int64_t live = 0;
  for (const CIndexChildNode* node = parent->firstChild; node != nullptr; node = node->next) {
    live += IsDeleted(node->record) ? 0 : 1;
  }
  return live;
}

bool CCoreDBIndexFileManager::CollectLiveChildIds(int64_t parentId, CCoreList& values) const {
  values.UseInt64Values();
  const CParentEntity* parent = FindParentEntity(parentId);
  if (parent != nullptr) {
    for (const CIndexChildNode* node = parent->firstChild; node != nullptr; node = node->next) {
      if (!IsDeleted(node->record) && !values.AddValueHead(&node->record->id)) {
        return false;
      }
    }
  }
  return values.GetCount() > 0;
}

bool CCoreDBIndexFileManager::EnumerateRecords(CCoreList& list, bool skipDeleted) {
  // The callback cannot stop the walk; once an add fails, this flag makes it skip the remaining
  // records.
  bool added = true;
  ForEachRecord(skipDeleted, [&](const CCoreDBIndexRecord& record) {
    // List payloads are untyped; every reader takes them as const records.
    added = added && list.AddTail(const_cast<CCoreDBIndexRecord*>(&record));
  });
  return added && list.GetCount() > 0;
}

// --- deletion and compaction ---------------------------------------------------------------

bool CCoreDBIndexFileManager::HasDeletedRecords() { return m_deletedRecords > 0; }

int64_t CCoreDBIndexFileManager::CountDeletedRecords() { return m_deletedRecords; }

bool CCoreDBIndexFileManager::Compact() {
  // False here means only that there was nothing to do, and the last result is left as it was.
  if (!m_file.IsOpen() || CountDeletedRecords() == 0) {
    return false;
  }
  return RewriteIndexFile(
      [](const CCoreDBIndexRecord& record, int64_t*) { return record.deletedFlag != kIndexRecordDeleted; });
}

// The callback decides which records stay and may change the data reference through its pointer.
// It sees a copy, so the index is untouched until the reload. Even when this fails, the old file
// may be loaded again and usable.
bool CCoreDBIndexFileManager::RewriteIndexFile(const CoreDBIndexKeepFunction& keep) {
  if (!m_file.IsOpen()) {
    return false;
  }
  std::vector<uint8_t> image;
  try {
    // Room for every record is taken here, where a lack of memory is caught; the inserts below
    // then fit without growing.
    image.reserve(static_cast<size_t>(CoreDBIndexRecordOffset(GetCount())));
  } catch (const std::bad_alloc&) {
    m_lastResult = CoreDBIndexFileResult::kNoMemory;
    return false;
  }
  // The header's place is left blank and filled in last, when the count and highest id are known.
  image.resize(kCoreDBIndexHeaderSize);
  CCoreDBIndexHeader header;
  bool valid = true;
  for (void* value = m_idMap.IterFirst(); value != nullptr && valid; value = m_idMap.IterNext()) {
    CCoreDBIndexRecord kept = *AsRecord(value);
    if (!keep(kept, &kept.dataReference)) {
      continue;
    }
    valid = kept.dataReference >= 0;
    // Kept records are numbered without gaps: dropping one of four leaves 0, 1 and 2, matching
    // their new places in the file.
    kept.recordNumber = header.recordCount;
    // The first kept record sets the value and later ones can only raise it. The old highest id is
    // not carried over, so it can fall when the record holding it is dropped.
    header.highestId = header.recordCount == 0 ? kept.id : std::max(header.highestId, kept.id);
    ++header.recordCount;
    std::array<uint8_t, kCoreDBIndexRecordSize> bytes{};
    EncodeCoreDBIndexRecord(kept, bytes);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  // Ends the walk also when a negative reference broke it off; at that point the file has not been
  // touched.
  m_idMap.IterEnd();
  if (!valid) {
    m_lastResult = CoreDBIndexFileResult::kWriteFailed;
    return false;
  }
  const CoreDBIndexHeaderImage headerImage = EncodeCoreDBIndexHeader(header);
  std::copy(headerImage.begin(), headerImage.end(), image.begin());

  // The old file is released without its header: should the replacement
  // fail, the load counts its records anyway.
  ReleaseFile();
  const bool replaced = ReplaceStoreFile(m_path, GetRewriteFilePath(), image.data(), image.size());

  // Whichever file is in place now, whole, is what the index holds.
  ClearAll();
  m_needsConversion = false;
  const CoreDBIndexFileResult loaded =
      OpenFile() == PlatformFileResult::kOk ? ReadAllRecords() : CoreDBIndexFileResult::kCannotOpen;
  if (loaded != CoreDBIndexFileResult::kOk) {
    ClearAll();
    ReleaseFile();
    m_needsConversion = false;
    m_lastResult = loaded;
    return false;
  }
  // A failed replacement is still reported when the reload worked, so the caller knows the change
  // did not go through.
  m_lastResult = replaced ? CoreDBIndexFileResult::kOk : CoreDBIndexFileResult::kWriteFailed;
  return replaced;
}
