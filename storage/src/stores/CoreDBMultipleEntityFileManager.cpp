/*
 * Keeps one data file in which a repository header is followed by records, and coordinates it with
 * the index files of its stores. Header values come from the repository owner: BuildHeader()
 * collects them there, while m_header remembers what was last read from or written to the file.
 * Positioned record reads and writes pass through m_records, so code that writes to m_dataFile
 * directly must first drop the affected range. Open() finishes an interrupted compaction before it
 * touches the data file, and CompactDataFile() copies the records into a new file, swaps the files
 * and opens the store again.
 */
#include "storage/CoreDBMultipleEntityFileManager.h"

#include <array>
#include <vector>

#include "stores/StoragePaths.h"
#include "foundation/CoreList.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBStoreCompaction.h"
#include "storage/CoreDBTextDataManager.h"

namespace {

// Remembers the progress reporter for as long as a compaction runs.
class ProgressScope {
 public:
  ProgressScope(CCoreDBProgressReporter*& slot, CCoreDBProgressReporter* reporter) : m_slot(slot) { m_slot = reporter; }
  // Runs on every return out of CompactDataFile(), so the manager keeps no pointer to a reporter
  // that its caller may destroy afterwards. It sets null, not the earlier value, so scopes on one
  // slot must not be nested.
  ~ProgressScope() { m_slot = nullptr; }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  CCoreDBProgressReporter*& m_slot;
};

}  // namespace

CCoreDBMultipleEntityFileManager::CCoreDBMultipleEntityFileManager() = default;

// Writes no header, unlike Close(); owner values changed since the last header write are not
// stored from here.
CCoreDBMultipleEntityFileManager::~CCoreDBMultipleEntityFileManager() { ReleaseDataFile(); }

// File, remembered records and header validity go together: bytes or a header of the old file must
// not be taken for those of the next one.
void CCoreDBMultipleEntityFileManager::ReleaseDataFile() {
  m_dataFile.Close();
  m_records.Clear();
  m_headerValid = false;
}

// --- owner, names and paths --------------------------------------------------------------

void CCoreDBMultipleEntityFileManager::SetOwner(CCoreDBIndexOwner* owner) {
  CCoreDBIndexFileManager::SetOwner(owner);
  // Null when the owner is no repository owner; Create(), BuildHeader() and ReadRepositoryHeader()
  // then refuse.
  m_repositoryOwner = dynamic_cast<CCoreDBRepositoryOwner*>(owner);
  SetOwnerOfStores();
}

CCoreString CCoreDBMultipleEntityFileManager::GetFileName() const { return m_dataFileName; }

void CCoreDBMultipleEntityFileManager::SetDataFileName(const CCoreString& name) {
  m_dataFileName = name;
  BuildFilePath();
}

CCoreString CCoreDBMultipleEntityFileManager::GetDataFilePath() const {
  return PathInDatabaseFolder(GetOwner(), GetFileName());
}

// The temporary file lies in the data file's folder because CCoreDBStoreCompaction::Begin()
// refuses two different folders.
CCoreString CCoreDBMultipleEntityFileManager::GetTempFilePath() const {
  const CCoreString dataPath = GetDataFilePath();
  if (dataPath.IsEmpty()) {
    return CCoreString();
  }
  return GetParentFolder(dataPath) + GetFileTitle(GetFileName()) + CCoreString("_Temp.dat");
}

CCoreString CCoreDBMultipleEntityFileManager::GetDatabaseName() const {
  return m_repositoryOwner == nullptr ? CCoreString() : m_repositoryOwner->GetDatabaseName();
}

CCoreString CCoreDBMultipleEntityFileManager::GetDatabaseDescription() const {
  return m_repositoryOwner == nullptr ? CCoreString() : m_repositoryOwner->GetDatabaseDescription();
}

// --- life ---------------------------------------------------------------------------------

bool CCoreDBMultipleEntityFileManager::Create() {
  const CCoreString path = GetDataFilePath();
  if (path.IsEmpty() || m_repositoryOwner == nullptr) {
    return false;
  }
  const std::string pathText = StoragePathText(path);
  // An existing file is not overwritten; creating over it would lose its records.
  if (PlatformFileExists(pathText)) {
    return false;
  }
  Close();
  if (!m_dataFile.Create(path)) {
    return false;
  }
  // Set before the header is written, since BuildHeader() takes the creation time from the owner.
  m_repositoryOwner->SetCreationTime(GetCurrentUtcFileTime());
  // The header goes first: AppendRecord() refuses a file that is still shorter than the old header
  // size.
  if (WriteRepositoryHeader(nullptr, 1, 6) && CreateStores()) {
    m_needsConversion = false;
    return true;
  }
  // Left behind, the half-made file would keep every later create out.
  CloseStores();
  // Released directly, not through Close(), which would write a header into a file about to be
  // removed.
  ReleaseDataFile();
  (void)PlatformRemoveFile(pathText);
  return false;
}

bool CCoreDBMultipleEntityFileManager::Open() {
  Close();
  const CCoreString path = GetDataFilePath();
  if (path.IsEmpty()) {
    return false;
  }
  // This must come before the temporary file is removed: while a commit record stands, that file
  // may be the new data file still waiting for its rename.
  CCoreDBOpenFailure failure;
  if (!CCoreDBStoreCompaction::FinishInterrupted(CCoreDBStoreCompaction::GetCommitRecordPath(path), &failure)) {
    ReportOpenFailure(failure.fault, failure.path, failure.offset);
    return false;
  }
  // Without a commit record a temporary data file is what an interrupted
  // compaction left before it committed: a stray.
  const std::string tempPath = StoragePathText(GetTempFilePath());
  if (PlatformFileExists(tempPath)) {
    (void)PlatformRemoveFile(tempPath);
  }
  if (!m_dataFile.OpenForReadWrite(path)) {
    ReportOpenFailure(CoreDBOpenFaultFromFileError(m_dataFile.GetLastError()), path);
    return false;
  }
  // A header that decodes well but is refused by ApplyHeader() leaves the result at kOk and is
  // therefore reported as kDamagedHeader as well.
  if (!ReadRepositoryHeader()) {
    ReportOpenFailure(m_lastHeaderResult == CoreDBRepositoryHeaderResult::kNewerVersion
                          ? CoreDBOpenFault::kNewerFormat
                          : m_lastHeaderResult == CoreDBRepositoryHeaderResult::kReadFailed
                                ? CoreDBOpenFault::kUnreadable
                                : CoreDBOpenFault::kDamagedHeader,
                      path);
    // A header this program cannot read must not be written over.
    ReleaseDataFile();
    // ReadRepositoryHeader() may already have set this before ApplyHeader() refused.
    m_needsConversion = false;
    return false;
  }
  // The header is valid by now, so Close() would rewrite it; releasing the file directly leaves it
  // as it was found.
  if (!OpenStores()) {
    CloseStores();
    ReleaseDataFile();
    m_needsConversion = false;
    return false;
  }
  return true;
}

bool CCoreDBMultipleEntityFileManager::Close() {
  // The stores are closed while the data file is still open, and before the header is built from
  // the owner's values.
  CloseStores();
  const bool wasOpen = m_dataFile.IsOpen();
  if (wasOpen && m_headerValid) {
    // The version read stays until a conversion writes the next one: a 1.6
    // header over older records would have them read in the 1.6 layout.
    WriteRepositoryHeader(nullptr, m_header.major, m_header.minor);
  }
  ReleaseDataFile();
  m_needsConversion = false;
  // Tells whether a file was open, not whether its header could be written.
  return wasOpen;
}

bool CCoreDBMultipleEntityFileManager::CloseAll() {
  // Close() calls CloseStores() once more, so that method must cope with stores that are already
  // deleted.
  DeleteStores();
  return Close();
}

// CompactDataFile() ignores the answer and calls this for its effects alone.
bool CCoreDBMultipleEntityFileManager::BeforeCompaction() { return false; }

// By default a decoded header is accepted. Returning false makes Open() fail, although m_header
// has been filled in by then.
bool CCoreDBMultipleEntityFileManager::ApplyHeader(const CCoreDBRepositoryHeader& header) {
  (void)header;
  return true;
}

// Null means that no texts are kept: StoreText() then hands back the old id and GetText() an empty
// text.
CCoreDBTextDataManager* CCoreDBMultipleEntityFileManager::GetTextStore() { return nullptr; }

// Asked for when there is nothing to compact, so that the reporter can be credited with the whole
// work at once.
int32_t CCoreDBMultipleEntityFileManager::CountCompactionWork() { return 0; }

void CCoreDBMultipleEntityFileManager::ReportDropped(const CCoreString& indexPath, int64_t id) {
  if (m_progress != nullptr) {
    m_progress->OnRecordDropped(indexPath, id);
  }
}

void CCoreDBMultipleEntityFileManager::AdvanceProgress(int32_t units) {
  if (m_progress != nullptr) {
    m_progress->AddProgress(units);
  }
}

// --- header --------------------------------------------------------------------------------

bool CCoreDBMultipleEntityFileManager::BuildHeader(CCoreDBRepositoryHeader* header) const {
  // Leaves major and minor to the caller. On failure the header may be partly filled and must not
  // be used.
  if (m_repositoryOwner == nullptr) {
    return false;
  }
  header->name = m_repositoryOwner->GetDatabaseName();
  // A database without a name gets no header, so Create() fails for it and Close() leaves the
  // stored header alone.
  if (header->name.IsEmpty()) {
    return false;
  }
  header->description = m_repositoryOwner->GetDatabaseDescription();
  header->databaseId = m_repositoryOwner->GetDatabaseId();
  header->nextVersionDataFileNumber = m_repositoryOwner->GetNextVersionDataFileNumber();
  header->nextEntityId = m_repositoryOwner->GetNextEntityId();
  header->creationTime = m_repositoryOwner->GetCreationTime();
  header->firstSizeTotal = m_repositoryOwner->GetFirstSizeTotal();
  header->secondSizeTotal = m_repositoryOwner->GetSecondSizeTotal();
  return true;
}

bool CCoreDBMultipleEntityFileManager::WriteRepositoryHeader(CFileInterface* target, int32_t major, int32_t minor) {
  // A null target means the manager's own data file; m_records and m_header are touched in that
  // case alone.
  CFileInterface* file = target == nullptr ? &m_dataFile : target;
  CCoreDBRepositoryHeader header;
  if (!BuildHeader(&header)) {
    return false;
  }
  header.major = major;
  header.minor = minor;
  const CoreDBRepositoryHeaderImage image = header.Encode(major, minor);
  // Records of the versions with the shorter header begin right after it.
  const size_t size = header.HasOldHeaderSize() ? kCoreDBRepositoryOldHeaderSize : image.size();
  // Dropped before the write, so that even a write that fails halfway leaves no outdated bytes in
  // m_records.
  if (file == &m_dataFile) {
    m_records.Forget(0, static_cast<int64_t>(size));
  }
  if (!file->Seek(0, true) || !file->Write(image.data(), static_cast<int64_t>(size), nullptr)) {
    return false;
  }
  // Updated after a successful write, so m_header keeps describing what the file holds.
  if (file == &m_dataFile) {
    m_header = header;
    m_headerValid = true;
  }
  return true;
}

bool CCoreDBMultipleEntityFileManager::FlushDataFileToDisk(bool everyFile, bool whenHeaderChanged) {
  // With no file or no valid header there is nothing to flush, which counts as success.
  if (!m_dataFile.IsOpen() || !m_headerValid) {
    return true;
  }
  bool writeHeader = everyFile || m_dataFile.HasUnflushedWrites();
  if (!writeHeader && whenHeaderChanged) {
    CCoreDBRepositoryHeader current;
    // Compares the encoded bytes, both under the stored version, so texts that differ only beyond
    // their field size do not count as a change.
    writeHeader = BuildHeader(&current) && current.Encode(m_header.major, m_header.minor) !=
                                               m_header.Encode(m_header.major, m_header.minor);
  }
  if (!writeHeader) {
    return true;
  }
  // The header is written before the flush, so that one flush covers both the header and the
  // records.
  return WriteRepositoryHeader(nullptr, m_header.major, m_header.minor) && m_dataFile.Flush();
}

bool CCoreDBMultipleEntityFileManager::ReadRepositoryHeader() {
  m_needsConversion = false;
  // Preset so that the early return below does not leave the result of an earlier read behind.
  m_lastHeaderResult = CoreDBRepositoryHeaderResult::kTooShort;
  if (m_repositoryOwner == nullptr || !m_dataFile.IsOpen()) {
    return false;
  }
  std::array<uint8_t, kCoreDBRepositoryHeaderSize> image{};
  int64_t bytesRead = 0;
  if (!m_dataFile.Seek(0, true)) {
    m_lastHeaderResult = CoreDBRepositoryHeaderResult::kReadFailed;
    return false;
  }
  // Fewer bytes than a header are the decode's to refuse; no byte at all
  // from a file that has some is a failing read.
  if (!m_dataFile.Read(image.data(), static_cast<int64_t>(image.size()), &bytesRead, false) &&
      m_dataFile.GetSize() > 0) {
    m_lastHeaderResult = CoreDBRepositoryHeaderResult::kReadFailed;
    return false;
  }
  CCoreDBRepositoryHeader header;
  // Passes on just the bytes that were read: an empty file gives an empty span and so kTooShort,
  // not a header made of zeros.
  m_lastHeaderResult = header.Decode(std::span<const uint8_t>(image.data(), static_cast<size_t>(bytesRead)));
  if (m_lastHeaderResult != CoreDBRepositoryHeaderResult::kOk) {
    return false;
  }
  // Stored before ApplyHeader() is asked. If that refuses, the caller must release the file, as
  // Open() does, or Close() would write this header.
  m_header = header;
  m_headerValid = true;
  m_needsConversion = header.IsOlderVersion();
  return ApplyHeader(header);
}

bool CCoreDBMultipleEntityFileManager::SaveHeaderCounters() {
  // Writes just the counters, not the whole header, so taking an id costs one small write.
  if (m_repositoryOwner == nullptr || !m_dataFile.IsOpen() || !m_headerValid) {
    return false;
  }
  // A header of its own serves for EncodeCounters() here, so the counters have the same layout as
  // in a full header.
  CCoreDBRepositoryHeader counters;
  counters.nextVersionDataFileNumber = m_repositoryOwner->GetNextVersionDataFileNumber();
  counters.nextEntityId = m_repositoryOwner->GetNextEntityId();
  const auto bytes = counters.EncodeCounters();
  m_records.Forget(static_cast<int64_t>(kRepositoryOffsetCounters), static_cast<int64_t>(bytes.size()));
  const bool written = m_dataFile.WriteAt(static_cast<int64_t>(kRepositoryOffsetCounters), bytes.data(),
                                          static_cast<int64_t>(bytes.size()));
  if (written) {
    // Copied after the write succeeded, so FlushDataFileToDisk() does not take these counters for
    // a pending change.
    m_header.nextVersionDataFileNumber = counters.nextVersionDataFileNumber;
    m_header.nextEntityId = counters.nextEntityId;
  }
  return written;
}

int64_t CCoreDBMultipleEntityFileManager::TakeNextEntityId() { return TakeNextEntityIds(1); }

int64_t CCoreDBMultipleEntityFileManager::TakeNextEntityIds(int32_t count) {
  // Returns the first of count consecutive ids. With a next id of 100 and a count of 5 the caller
  // owns 100 to 104, and the counter becomes 105.
  if (m_repositoryOwner == nullptr || count < 1) {
    return kNoneId;
  }
  // The limit test subtracts count from the maximum instead of adding it to the id, which could
  // overflow for a large id.
  const int64_t id = m_repositoryOwner->GetNextEntityId();
  // A counter past the limit would not be read back.
  if (id < 0 || id > kCoreDBMaxNextEntityId - count) {
    return kNoneId;
  }
  // Advanced before saving and not taken back: if the save fails, these ids are skipped rather
  // than handed out twice.
  m_repositoryOwner->SetNextEntityId(id + count);
  // An id whose counter did not reach the disk could be handed out again
  // after a crash.
  return SaveHeaderCounters() ? id : kNoneId;
}

// --- framing and primitives ---------------------------------------------------------------

bool CCoreDBMultipleEntityFileManager::InitRecordHead(std::span<uint8_t> record, int32_t kind, int32_t size) {
  return InitCoreDBRecordHead(record, kind, size);
}

bool CCoreDBMultipleEntityFileManager::CheckRecordHead(std::span<const uint8_t> record, int32_t kind) {
  return CheckCoreDBRecordHead(record, kind);
}

// The empty field is refused here because the copy computes the field size minus one.
bool CCoreDBMultipleEntityFileManager::CopyTextToField(std::span<uint8_t> field, const CCoreString& text) {
  return !field.empty() && CopyTextToCoreDBField(field, text);
}

// Reads from the file's current position and bypasses m_records; ReadBytesAt() is the one that
// goes through it.
bool CCoreDBMultipleEntityFileManager::ReadBytes(std::span<uint8_t> buffer, CFileInterface* file) {
  CFileInterface* source = file == nullptr ? &m_dataFile : file;
  return !buffer.empty() && source->Read(buffer.data(), static_cast<int64_t>(buffer.size()), nullptr, true);
}

bool CCoreDBMultipleEntityFileManager::ReadBytesAt(std::span<uint8_t> buffer, int64_t position) {
  return position >= 0 && !buffer.empty() && m_dataFile.IsOpen() && m_records.ReadThrough(m_dataFile, position, buffer);
}

bool CCoreDBMultipleEntityFileManager::WriteBytes(std::span<const uint8_t> buffer, CFileInterface* file) {
  CFileInterface* target = file == nullptr ? &m_dataFile : file;
  if (target == &m_dataFile) {
    // Where the position stands is not known here.
    m_records.Clear();
  }
  return !buffer.empty() && target->Write(buffer.data(), static_cast<int64_t>(buffer.size()), nullptr);
}

bool CCoreDBMultipleEntityFileManager::WriteBytesAt(std::span<const uint8_t> buffer, int64_t position) {
  return position >= 0 && !buffer.empty() && m_records.WriteThrough(m_dataFile, position, buffer);
}

// Sets *position on success alone; the pointer must not be null. In a file of 5000 bytes a record
// of 200 bytes lands at 5000, and the range 5000 to 5199 is forgotten beforehand.
bool CCoreDBMultipleEntityFileManager::AppendRecord(std::span<const uint8_t> record, int64_t* position) {
  if (!m_dataFile.IsOpen() || record.empty()) {
    return false;
  }
  const auto end = static_cast<int64_t>(m_dataFile.GetSize());
  m_records.Forget(end, static_cast<int64_t>(record.size()));
  // Nothing is ever appended inside the header.
  if (end < static_cast<int64_t>(kCoreDBRepositoryOldHeaderSize) ||
      !m_dataFile.WriteAt(end, record.data(), static_cast<int64_t>(record.size()))) {
    return false;
  }
  *position = end;
  return true;
}

int64_t CCoreDBMultipleEntityFileManager::CountLiveRecords(CCoreDBIndexFileManager* index) {
  return index != nullptr ? index->GetLiveRecordCount() : 0;
}

// --- texts ---------------------------------------------------------------------------------

int64_t CCoreDBMultipleEntityFileManager::StoreText(const CCoreString& text, int64_t oldTextId) {
  // Returns the id to keep from now on. Without an owner or a text store the old id stays as it
  // is.
  CCoreDBTextDataManager* texts = GetTextStore();
  if (GetOwner() == nullptr || texts == nullptr) {
    return oldTextId;
  }
  // An unchanged text keeps its id, which spares a new entry and a deletion.
  if (oldTextId != kNoneId) {
    CCoreString oldText;
    if (texts->ReadText(oldTextId, &oldText) && oldText.GetLengthInBytes() == text.GetLengthInBytes() &&
        oldText == text) {
      return oldTextId;
    }
  }
  // An empty text gets no entry: its id is kNoneId, and the old text is deleted.
  int64_t newId = kNoneId;
  // The new text is stored before the old one is deleted, so a failure here leaves the old text in
  // the store.
  if (text.GetLength() > 0 && !texts->StoreText(text, &newId)) {
    return kNoneId;
  }
  if (oldTextId != kNoneId) {
    texts->DeleteText(oldTextId);
  }
  return newId;
}

// A missing store or an unreadable text gives an empty text; callers cannot tell these from a text
// that is empty.
CCoreString CCoreDBMultipleEntityFileManager::GetText(int64_t textId) {
  CCoreDBTextDataManager* texts = GetTextStore();
  CCoreString text;
  if (texts == nullptr || !texts->ReadText(textId, &text)) {
    return CCoreString();
  }
  return text;
}

// --- compaction ---------------------------------------------------------------------------

bool CCoreDBMultipleEntityFileManager::CopyLiveRecords(CCoreDBStoreCompaction* target, CCoreDBIndexFileManager* index,
                                                       std::span<uint8_t> buffer, int32_t recordSize, int32_t kind) {
  return CopyRecords(target, index, buffer, recordSize, kind, false);
}

// Takes deleted records along too, and does not ask CheckRecordHead() about them.
bool CCoreDBMultipleEntityFileManager::CopyAllRecords(CCoreDBStoreCompaction* target, CCoreDBIndexFileManager* index,
                                                      std::span<uint8_t> buffer, int32_t recordSize, int32_t kind) {
  return CopyRecords(target, index, buffer, recordSize, kind, true);
}

bool CCoreDBMultipleEntityFileManager::CopyRecords(CCoreDBStoreCompaction* target, CCoreDBIndexFileManager* index,
                                                   std::span<uint8_t> buffer, int32_t recordSize, int32_t kind,
                                                   bool allRecords) {
  // The index is registered even if no record of it is kept. It then gets replaced by an empty
  // one; left alone, it would go on pointing to positions in the old data file.
  if (!m_dataFile.IsOpen() || target == nullptr || index == nullptr ||
      recordSize < static_cast<int32_t>(kCoreDBRecordHeadSize) || static_cast<size_t>(recordSize) > buffer.size() ||
      !target->AddIndex(index->GetFilePath())) {
    return false;
  }
  const std::span<uint8_t> record = buffer.first(static_cast<size_t>(recordSize));
  const auto fileSize = static_cast<int64_t>(m_dataFile.GetSize());
  CCoreList records;
  index->EnumerateRecords(records, false);
  bool copied = true;
  for (void* payload = records.IterFirst(); payload != nullptr && copied; payload = records.IterNext()) {
    const auto* indexRecord = static_cast<const CCoreDBIndexRecord*>(payload);
    if (!allRecords && indexRecord->deletedFlag == kIndexRecordDeleted) {
      continue;
    }
    // Counted before the checks, so dropped records advance the progress too; skipped deleted ones
    // do not.
    AdvanceProgress(1);
    const int64_t position = indexRecord->dataReference;
    // The remaining length is compared instead of position plus size, which could overflow for a
    // damaged reference. With 10000 bytes and records of 200, position 9800 passes and 9801 is
    // dropped.
    if (position < static_cast<int64_t>(kCoreDBRepositoryOldHeaderSize) || position > fileSize ||
        fileSize - position < recordSize) {
      ReportDropped(index->GetFilePath(), indexRecord->id);
      continue;  // cut off by the end of the file: dropped
    }
    // A failing read ends the copy instead of dropping the record: the record itself may be sound,
    // and the old files still hold it.
    if (!ReadBytesAt(record, position)) {
      copied = false;
      break;
    }
    CCoreDBRecordHead head;
    // Kind and size must match in both modes, since a wrong reference can point to a record of
    // another store.
    const bool accepted = DecodeCoreDBRecordHead(record, &head) && head.kind == kind && head.size == recordSize &&
                          (allRecords || CheckRecordHead(record, kind));
    if (!accepted) {
      ReportDropped(index->GetFilePath(), indexRecord->id);
      continue;  // not a sound record of its kind: dropped
    }
    // The record gets a new position in the new file, and KeepRecord() notes that position for the
    // new index.
    int64_t offset = 0;
    copied = target->Append(record.data(), record.size(), &offset) &&
             target->KeepRecord(index->GetFilePath(), *indexRecord, offset);
  }
  // Reached after an early end of the loop as well, so the iteration is closed in each case.
  records.IterEnd();
  return copied;
}

bool CCoreDBMultipleEntityFileManager::CompactDataFile(CCoreDBProgressReporter* progress,
                                                       CoreDBCompactionStart start) {
  // Returns true when the swap was committed and the store is open again. False covers failures
  // and also a store without deleted records, which is left as it is.
  ProgressScope reporting(m_progress, progress);
  if (start == CoreDBCompactionStart::kReopen ? !Open() : !IsDataFileOpen()) {
    return false;
  }
  // Comes before the test for deleted records, so that records deleted by this call would still
  // count.
  BeforeCompaction();
  if (!HasDeletedRecords()) {
    // Counting the work walks records: only for a reporter to be told.
    if (m_progress != nullptr) {
      AdvanceProgress(CountCompactionWork());
    }
    return false;
  }
  CCoreDBRepositoryHeader header;
  CCoreDBStoreCompaction compaction;
  // The header is built first, so no temporary file is created when the owner cannot supply one.
  if (!BuildHeader(&header) || !compaction.Begin(GetDataFilePath(), GetTempFilePath())) {
    return false;
  }
  // Holds the header's place at offset 0, so that copied records land behind it. The final header
  // has the same size and overwrites it without moving a record.
  CoreDBRepositoryHeaderImage image = header.Encode(1, 6);
  if (!compaction.Append(image.data(), image.size(), nullptr) || !CopyLiveData(&compaction)) {
    compaction.Abandon();
    return false;
  }
  // The counters as they stand once everything is copied.
  if (!BuildHeader(&header)) {
    compaction.Abandon();
    return false;
  }
  image = header.Encode(1, 6);
  if (!compaction.WriteAt(0, image.data(), image.size())) {
    compaction.Abandon();
    return false;
  }
  // The old files must be closed before the renames replace them. Closing also writes the old
  // header, which must not happen after the new file has taken that name.
  Close();
  const CoreDBCompactionCommit committed = compaction.Commit();
  // Open() stands first so that the store is opened again whatever the commit gave. After
  // kIncomplete it finishes the remaining renames itself, so only kNotCommitted counts as a
  // failure here.
  if (!Open() || committed == CoreDBCompactionCommit::kNotCommitted) {
    return false;
  }
  if (HasAllStores()) {
    const int64_t highestId = GetHighestIdOfStores();
    // Lifts the next id above the ids in use: with a highest id of 41 and a counter of 40 it
    // becomes 42. The second test keeps the result within the limit that Decode() accepts.
    if (highestId >= m_repositoryOwner->GetNextEntityId() && highestId < kCoreDBMaxNextEntityId) {
      m_repositoryOwner->SetNextEntityId(highestId + 1);
    }
    WriteRepositoryHeader(nullptr, 1, 6);
  }
  return true;
}
