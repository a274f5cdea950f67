/*
 * Replaces a data file and its index files together, so that an interruption leaves either the old
 * set or a swap that can be finished. Begin() opens a temporary data file, Append() and WriteAt()
 * fill it, and KeepRecord() collects the new index records in memory. Commit() writes the new
 * indexes, then a commit record that lists the renames, and then renames the files.
 * FinishInterrupted() repeats those renames from the record and must run before the store's files
 * are opened.
 */
#include "storage/CoreDBStoreCompaction.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <utility>

#include "records/LittleEndian.h"
#include "stores/StoragePaths.h"
#include "foundation/Checksum.h"
#include "foundation/PathHelpers.h"
#include "storage/CoreDBIndexHeader.h"

namespace {

constexpr char kCommitMagic[] = "Quindralvestone Commit";
// Counts the terminating zero, which is thus part of the stored record.
constexpr size_t kCommitMagicSize = sizeof(kCommitMagic);
// Applies to both sides: AddIndex() keeps to it, and DecodeCommitRecord() refuses a larger count.
constexpr int32_t kMaxCommitPairs = 64;
constexpr int32_t kMaxCommitNameLength = 255;
// Records written to a new index per write.
constexpr size_t kIndexRecordsPerWrite = 1000;

using FilePair = std::pair<std::string, std::string>;  // new file, the file it replaces

// File names are appended directly to the result, so it has to end with a separator.
std::string FolderOf(const std::string& path) { return StoragePathText(GetParentFolder(CCoreString(path.c_str()))); }

std::string NameOf(const std::string& path) {
  return StoragePathText(GetFileNameWithExtension(CCoreString(path.c_str())));
}

// Stored names are joined to the record's folder; a separator or a dot name would lead a rename
// out of it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.size() <= static_cast<size_t>(kMaxCommitNameLength) && name != "." && name != ".." &&
         name.find(kPathSeparator) == std::string::npos && name.find('\0') == std::string::npos;
}

void AppendInt32(std::vector<uint8_t>& bytes, int32_t value) {
  std::array<uint8_t, 4> field{};
  StoreLittleInt32(field.data(), value);
  bytes.insert(bytes.end(), field.begin(), field.end());
}

void AppendName(std::vector<uint8_t>& bytes, const std::string& name) {
  AppendInt32(bytes, static_cast<int32_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
}

// Layout: magic, pair count, then for each pair the new and the replaced name, each with its
// length in front, and last a checksum of everything before it. One pair "a" and "bc" takes 4 + 5
// + 6 + 4 = 19 bytes after the magic.
std::vector<uint8_t> EncodeCommitRecord(const std::vector<FilePair>& pairs) {
  std::vector<uint8_t> bytes(kCommitMagic, kCommitMagic + kCommitMagicSize);
  AppendInt32(bytes, static_cast<int32_t>(pairs.size()));
  for (const FilePair& pair : pairs) {
    AppendName(bytes, NameOf(pair.first));
    AppendName(bytes, NameOf(pair.second));
  }
  const uint32_t crc = UpdateCRC32(bytes.data(), bytes.size(), kCRC32Start, false);
  std::array<uint8_t, 4> field{};
  StoreLittleUInt32(field.data(), crc);
  bytes.insert(bytes.end(), field.begin(), field.end());
  return bytes;
}

// Reads one name at *offset of body; false when it does not fit or is no
// plain file name.
bool ReadName(std::span<const uint8_t> body, size_t* offset, std::string* name) {
  // *offset does not exceed the body size here, so the subtraction cannot wrap around.
  if (body.size() - *offset < 4) {
    return false;
  }
  const int32_t length = LoadLittleInt32(body.data() + *offset);
  *offset += 4;
  if (length < 1 || length > kMaxCommitNameLength || body.size() - *offset < static_cast<size_t>(length)) {
    return false;
  }
  name->assign(body.begin() + static_cast<std::ptrdiff_t>(*offset),
               body.begin() + static_cast<std::ptrdiff_t>(*offset) + length);
  *offset += static_cast<size_t>(length);
  return IsPlainName(*name);
}

// The pairs of a commit record, as names in its folder; false for anything
// but a whole, well-formed record.
bool DecodeCommitRecord(std::span<const uint8_t> bytes, std::vector<FilePair>* pairs) {
  pairs->clear();
  // The 8 bytes are the pair count and the checksum, the least that follows the magic.
  if (bytes.size() < kCommitMagicSize + 8 || std::memcmp(bytes.data(), kCommitMagic, kCommitMagicSize) != 0) {
    return false;
  }
  const std::span<const uint8_t> body = bytes.first(bytes.size() - 4);
  if (UpdateCRC32(body.data(), body.size(), kCRC32Start, false) != LoadLittleUInt32(bytes.data() + body.size())) {
    return false;
  }
  size_t offset = kCommitMagicSize;
  const int32_t count = LoadLittleInt32(body.data() + offset);
  offset += 4;
  if (count < 1 || count > kMaxCommitPairs) {
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    FilePair pair;
    if (!ReadName(body, &offset, &pair.first) || !ReadName(body, &offset, &pair.second)) {
      return false;
    }
    pairs->push_back(std::move(pair));
  }
  // Bytes left over after the last pair make the record malformed.
  return offset == body.size();
}

// Removes the commit record once the renames it stood for are durable: gone
// before them, a power loss could bring back old files beside new ones.
bool RetireCommitRecord(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (PlatformFlushFolder(folder) != PlatformFileResult::kOk || PlatformRemoveFile(path) != PlatformFileResult::kOk) {
    return false;
  }
  (void)PlatformFlushFolder(folder);
  // A failed last flush is no failure: a record that reappears names new files that are already
  // renamed, and FinishInterrupted() passes over those.
  return true;
}

}  // namespace

// Does nothing after Commit(), which ends in Reset() on each path. That matters after kIncomplete,
// when the new files are still needed.
CCoreDBStoreCompaction::~CCoreDBStoreCompaction() { Abandon(); }

CCoreString CCoreDBStoreCompaction::GetNewIndexPath(const CCoreString& path) {
  return GetParentFolder(path) + GetFileTitle(path) + CCoreString("_Compacted.dat");
}

// Derived from the data path alone, so the next Open() finds the record without any other state.
CCoreString CCoreDBStoreCompaction::GetCommitRecordPath(const CCoreString& dataPath) {
  return GetParentFolder(dataPath) + GetFileTitle(dataPath) + CCoreString("_Commit.dat");
}

bool CCoreDBStoreCompaction::Begin(const CCoreString& dataPath, const CCoreString& tempPath) {
  Abandon();
  std::string data = StoragePathText(dataPath);
  std::string temp = StoragePathText(tempPath);
  // One folder is required because the commit record stores bare names.
  if (data.empty() || temp.empty() || data == temp || FolderOf(data) != FolderOf(temp)) {
    return false;
  }
  std::string commitRecord = StoragePathText(GetCommitRecordPath(dataPath));
  // The record of an unfinished swap names new files by the names this one
  // writes; new files must never appear while it stands.
  if (PlatformFileExists(commitRecord)) {
    return false;
  }
  // Exclusive creation makes Begin() fail on an existing temporary file; the store's Open() is
  // what clears away strays.
  if (CPlatformFile::Open(temp, PlatformFileMode::kCreateExclusive, &m_dataFile) != PlatformFileResult::kOk) {
    return false;
  }
  // Set after the file was created, so a failed Begin() does not lead Abandon() to remove a file
  // that this object did not make.
  m_folder = FolderOf(data);
  m_dataPath = std::move(data);
  m_tempPath = std::move(temp);
  m_commitRecordPath = std::move(commitRecord);
  m_dataSize = 0;
  return true;
}

// Seeks to the tracked end because WriteAt() may have moved the position. m_dataSize grows after a
// complete write, so the next append overwrites what a failed one left.
bool CCoreDBStoreCompaction::Append(const void* data, size_t count, int64_t* offset) {
  if (!m_dataFile.IsOpen() || count == 0 ||
      m_dataFile.Seek(m_dataSize, PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk ||
      m_dataFile.Write(data, count) != PlatformFileResult::kOk) {
    return false;
  }
  if (offset != nullptr) {
    *offset = m_dataSize;
  }
  m_dataSize += static_cast<int64_t>(count);
  return true;
}

bool CCoreDBStoreCompaction::WriteAt(int64_t offset, const void* data, size_t count) {
  if (!m_dataFile.IsOpen() || count == 0 || offset < 0 ||
      m_dataFile.Seek(offset, PlatformSeekOrigin::kBegin) != PlatformFileResult::kOk ||
      m_dataFile.Write(data, count) != PlatformFileResult::kOk) {
    return false;
  }
  // Overwriting inside the file keeps its size: 100 bytes at offset 0 of 5000 leave 5000.
  m_dataSize = std::max(m_dataSize, offset + static_cast<int64_t>(count));
  return true;
}

CCoreDBStoreCompaction::IndexImage* CCoreDBStoreCompaction::FindImage(const std::string& path) {
  for (IndexImage& image : m_images) {
    if (image.path == path) {
      return &image;
    }
  }
  return nullptr;
}

// Adding an index twice succeeds and keeps the one image it has.
bool CCoreDBStoreCompaction::AddIndex(const CCoreString& indexPath) {
  const std::string path = StoragePathText(indexPath);
  if (!m_dataFile.IsOpen() || path.empty() || FolderOf(path) != m_folder || path == m_dataPath || path == m_tempPath) {
    return false;
  }
  if (FindImage(path) == nullptr) {
    // One pair is reserved for the data file: a 63rd index still fits and makes 64 pairs, a 64th
    // is refused.
    if (m_images.size() + 1 >= static_cast<size_t>(kMaxCommitPairs)) {
      return false;
    }
    m_images.push_back(IndexImage{path, {}});
  }
  return true;
}

bool CCoreDBStoreCompaction::KeepRecord(const CCoreString& indexPath, const CCoreDBIndexRecord& record,
                                        int64_t dataReference) {
  if (dataReference < 0 || !AddIndex(indexPath)) {
    return false;
  }
  // Not null, since AddIndex() has just succeeded; looked up after that call because it can add to
  // m_images.
  IndexImage* image = FindImage(StoragePathText(indexPath));
  CCoreDBIndexRecord kept = record;
  kept.dataReference = dataReference;
  // Running out of memory becomes an ordinary failure, so that the caller can abandon the
  // compaction.
  try {
    image->records.push_back(kept);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Writes header and records through one buffer. The header goes first, so the count and the
// highest id are worked out before a record is encoded.
bool CCoreDBStoreCompaction::WriteIndexImage(const IndexImage& image, const std::string& newPath) {
  CPlatformFile file;
  if (CPlatformFile::Open(newPath, PlatformFileMode::kCreateExclusive, &file) != PlatformFileResult::kOk) {
    return false;
  }
  CCoreDBIndexHeader header;
  header.recordCount = static_cast<int64_t>(image.records.size());
  for (const CCoreDBIndexRecord& record : image.records) {
    header.highestId = std::max(header.highestId, record.id);
  }
  const CoreDBIndexHeaderImage headerImage = EncodeCoreDBIndexHeader(header);
  std::vector<uint8_t> buffer(headerImage.begin(), headerImage.end());
  buffer.reserve(kCoreDBIndexHeaderSize + kIndexRecordsPerWrite * kCoreDBIndexRecordSize);
  int64_t number = 0;
  for (const CCoreDBIndexRecord& record : image.records) {
    CCoreDBIndexRecord numbered = record;
    // Numbered anew from 0 in the order kept, since removed records would leave gaps in the old
    // numbers.
    numbered.recordNumber = number++;
    std::array<uint8_t, kCoreDBIndexRecordSize> bytes{};
    EncodeCoreDBIndexRecord(numbered, bytes);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    // The header shares the first batch, which therefore holds fewer records than the later ones.
    if (buffer.size() >= kIndexRecordsPerWrite * kCoreDBIndexRecordSize) {
      if (file.Write(buffer.data(), buffer.size()) != PlatformFileResult::kOk) {
        return false;
      }
      buffer.clear();
    }
  }
  // Writes the remainder; for an index without records this is the header alone.
  if (!buffer.empty() && file.Write(buffer.data(), buffer.size()) != PlatformFileResult::kOk) {
    return false;
  }
  return file.Flush() == PlatformFileResult::kOk;
}

// kNotCommitted leaves the old files in use, kIncomplete leaves the rest of the swap to
// FinishInterrupted(), and kDone means that every rename succeeded.
CoreDBCompactionCommit CCoreDBStoreCompaction::Commit() {
  if (!m_dataFile.IsOpen()) {
    Reset();
    return CoreDBCompactionCommit::kNotCommitted;
  }
  // Every new file durable before the commit record names it: a renamed
  // file that a crash leaves torn would be the only copy.
  const bool dataFlushed = m_dataFile.Flush() == PlatformFileResult::kOk;
  m_dataFile.Close();
  std::vector<FilePair> pairs;
  pairs.emplace_back(m_tempPath, m_dataPath);
  bool written = dataFlushed;
  for (const IndexImage& image : m_images) {
    if (!written) {
      break;
    }
    const std::string newPath = StoragePathText(GetNewIndexPath(CCoreString(image.path.c_str())));
    pairs.emplace_back(newPath, image.path);
    written = WriteIndexImage(image, newPath);
  }
  if (!written) {
    RemoveNewFiles();
    return CoreDBCompactionCommit::kNotCommitted;
  }

  const std::vector<uint8_t> record = EncodeCommitRecord(pairs);
  // The turning point: before the record exists, a failure discards the new files; afterwards the
  // swap can only go forward.
  if (PlatformAtomicReplaceFile(m_commitRecordPath, record.data(), record.size()) != PlatformFileResult::kOk) {
    // The record may be in place with only its folder unflushed; while it
    // stands, the new files must stay for it to be finished.
    if (PlatformFileExists(m_commitRecordPath) && PlatformRemoveFile(m_commitRecordPath) != PlatformFileResult::kOk) {
      Reset();
      return CoreDBCompactionCommit::kIncomplete;
    }
    RemoveNewFiles();
    return CoreDBCompactionCommit::kNotCommitted;
  }
  for (const FilePair& pair : pairs) {
    if (PlatformRenameFile(pair.first, pair.second) != PlatformFileResult::kOk) {
      // Reset() forgets the paths but leaves the files on disk, because the record still names
      // those not yet renamed.
      Reset();
      return CoreDBCompactionCommit::kIncomplete;
    }
  }
  // A record left behind names no file that still exists; the store's next
  // open removes it.
  RetireCommitRecord(m_commitRecordPath);
  Reset();
  return CoreDBCompactionCommit::kDone;
}

// May be called repeatedly: without a compaction under way there is no temporary path, and nothing
// happens.
void CCoreDBStoreCompaction::Abandon() {
  if (m_dataFile.IsOpen() || !m_tempPath.empty()) {
    RemoveNewFiles();
  }
}

void CCoreDBStoreCompaction::RemoveNewFiles() {
  m_dataFile.Close();
  if (!m_tempPath.empty()) {
    (void)PlatformRemoveFile(m_tempPath);
  }
  for (const IndexImage& image : m_images) {
    const std::string newPath = StoragePathText(GetNewIndexPath(CCoreString(image.path.c_str())));
    // New index files exist only once Commit() has begun to write them.
    if (PlatformFileExists(newPath)) {
      (void)PlatformRemoveFile(newPath);
    }
  }
  Reset();
}

// Clears the state in memory and removes no file, which is what sets it apart from
// RemoveNewFiles().
void CCoreDBStoreCompaction::Reset() {
  m_dataFile.Close();
  m_folder.clear();
  m_dataPath.clear();
  m_tempPath.clear();
  m_commitRecordPath.clear();
  m_dataSize = 0;
  m_images.clear();
}

bool CCoreDBStoreCompaction::FinishInterrupted(const CCoreString& commitRecordPath, CCoreDBOpenFailure* failure) {
  const std::string path = StoragePathText(commitRecordPath);
  // Without a record there is no swap to finish, and the store can be opened as it is.
  if (path.empty() || !PlatformFileExists(path)) {
    return true;
  }
  const auto fail = [failure](CoreDBOpenFault fault, const std::string& at) {
    if (failure != nullptr) {
      failure->fault = fault;
      failure->path = CCoreString(at.c_str());
      // A damaged record is reported from its start; -1 stands where no offset applies.
      failure->offset = fault == CoreDBOpenFault::kDamagedRecord ? 0 : -1;
    }
    return false;
  };
  std::vector<uint8_t> bytes;
  std::vector<FilePair> pairs;
  const PlatformFileResult read = PlatformReadWholeFile(path, &bytes);
  if (read != PlatformFileResult::kOk) {
    return fail(CoreDBOpenFaultFromFileError(FileInterfaceErrorFromPlatform(read)), path);
  }
  if (!DecodeCommitRecord(bytes, &pairs)) {
    return fail(CoreDBOpenFault::kDamagedRecord, path);
  }
  const std::string folder = FolderOf(path);
  const std::string ownName = NameOf(path);
  // Checked for all pairs before the first rename, so a refused record leaves the files unmoved.
  for (const FilePair& pair : pairs) {
    if (pair.first == ownName || pair.second == ownName || pair.first == pair.second) {
      return fail(CoreDBOpenFault::kDamagedRecord, path);
    }
  }
  for (const FilePair& pair : pairs) {
    // This makes the loop repeatable: if the first of three renames was done before the
    // interruption, its new file is missing and is skipped, and the other two are carried out.
    const std::string newPath = folder + pair.first;
    // A new file that is gone was renamed before the interruption.
    if (PlatformFileExists(newPath) && PlatformRenameFile(newPath, folder + pair.second) != PlatformFileResult::kOk) {
      return fail(CoreDBOpenFault::kUnreadable, newPath);
    }
  }
  // If the record cannot be retired, the open fails and the record stays for the next attempt,
  // which finds nothing left to rename.
  return RetireCommitRecord(path) || fail(CoreDBOpenFault::kUnreadable, path);
}
