/*
 * Brings a database of format 1.0 to 1.5 up to 1.6, one minor version at a time. A step copies the
 * index entries into memory, closes the file manager so that the data file can be read on its own,
 * writes a new data file through CCoreDBStoreCompaction, commits it and opens the stores again.
 * Steps 0 and 5 rewrite the accumulation and change-set stores and raise the repository's version
 * afterwards; steps 1 to 4 rewrite the repository file, whose new header already carries the
 * version. The reopened header is what lets the next step begin.
 */
#include "storage/CoreDBConversionManager.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "records/LittleEndian.h"
#include "stores/StoragePaths.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "platform/File.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "storage/CoreDBStoreCompaction.h"

namespace {

// The minor version the chain of steps ends at; step n takes records of 1.n to 1.(n+1).
constexpr int32_t kLastMinor = 6;

// Accumulation records are read here without a record head, so nothing in a record tells its size;
// only the layout of the whole file does.
constexpr size_t kAccumulationOldSize = 28;
constexpr size_t kAccumulationSize = 32;
constexpr int32_t kCategoryOldSize = 52;

// A project record has 118 bytes up to 1.2, 126 in 1.3 and 1.4, and 118 again from 1.5. A file
// record has 106 bytes in 1.1, 118 in 1.2, 126 in 1.3 and 1.4, and 106 again from 1.5.
constexpr int32_t kProjectSize = 118;
constexpr int32_t kProjectWideSize = 126;
constexpr int32_t kFileSize = 106;
constexpr int32_t kFileMiddleSize = 118;
constexpr int32_t kFileWideSize = 126;
// Both wide records end in an eight-byte id here: 118 + 8 = 126.
constexpr size_t kTrailingIdOffset = 118;
// The 12 bytes between a file record of 106 and one of 118: a four-byte value here, then an
// eight-byte copy of the creation time at 110.
constexpr size_t kFileRemovalValueOffset = 106;
constexpr size_t kFileCreationCopyOffset = 110;

// Offsets of the fields the conversion reads, the same in every version.
constexpr size_t kProjectDeletedByOffset = 28;
constexpr size_t kProjectDeletionTimeOffset = 60;
constexpr size_t kProjectVersionDataFileFlagOffset = 92;
constexpr size_t kFileDeletedByOffset = 28;
constexpr size_t kFileCreationTimeOffset = 54;
constexpr size_t kFileDeletionTimeOffset = 62;
constexpr int32_t kVersionSize = 92;
constexpr size_t kVersionOriginalSizeOffset = 72;
constexpr size_t kVersionStoredSizeOffset = 76;

constexpr int32_t kMoveSize = 76;
constexpr int32_t kMoveOfProject = 0;
constexpr int32_t kMoveOfFile = 1;

// The entries of one index as they stood before its store was closed.
struct IndexSnapshot {
  // Names the index to CCoreDBStoreCompaction once the index itself is closed.
  CCoreString path;
  std::vector<CCoreDBIndexRecord> entries;
};

// Copies the entries by value, because the stores are closed before the entries are used. An index
// without entries still gives a good snapshot; only a null index or one without a path gives
// false.
bool TakeSnapshot(CCoreDBIndexFileManager* index, IndexSnapshot* out) {
  if (index == nullptr || index->GetFilePath().IsEmpty()) {
    return false;
  }
  out->path = index->GetFilePath();
  out->entries.clear();
  CCoreList list;
  index->EnumerateRecords(list, false);
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    out->entries.push_back(*static_cast<const CCoreDBIndexRecord*>(payload));
  }
  list.IterEnd();
  return true;
}

// The data file a step reads, opened on its own once its store is closed.
class CRecordSource {
 public:
  // kOutside concerns a single entry, which callers drop or pass over. kFailed ends the whole
  // step: the record may well be there, and going on would lose it.
  enum class Read { kOk, kOutside, kFailed };

  // The size is taken once, here, and bounds each later ReadAt.
  [[nodiscard]] bool Open(const CCoreString& path) {
    return CPlatformFile::Open(StoragePathText(path), PlatformFileMode::kSharedRead, &m_file) ==
               PlatformFileResult::kOk &&
           m_file.GetSize(&m_size) == PlatformFileResult::kOk;
  }
  [[nodiscard]] uint64_t GetSize() const { return m_size; }
  // The stores open their files exclusively: closed before they reopen.
  void Close() { m_file.Close(); }

  // kOutside when the bytes do not lie whole between minimum and the end.
  [[nodiscard]] Read ReadAt(int64_t position, int64_t minimum, std::span<uint8_t> buffer) const {
    // Compared by subtraction, so that a huge position cannot overflow a sum. In a file of 1000
    // bytes, 126 bytes can be read at 874 (1000 - 874 = 126) but not at 875.
    const auto size = static_cast<int64_t>(m_size);
    if (position < minimum || position > size || size - position < static_cast<int64_t>(buffer.size())) {
      return Read::kOutside;
    }
    size_t done = 0;
    // The range was checked against the size just before, so a short read is a failure and not the
    // end of the file.
    if (m_file.ReadAt(position, buffer.data(), buffer.size(), &done) != PlatformFileResult::kOk ||
        done != buffer.size()) {
      return Read::kFailed;
    }
    return Read::kOk;
  }

 private:
  CPlatformFile m_file;
  uint64_t m_size = 0;
};

// How a record of the kind whose head gives oldSize goes into the new file:
// convert fills the new record's body (its head is written afterwards);
// without convert the record is copied as it is.
struct SizeRule {
  int32_t oldSize = 0;
  // Used only together with convert; a plain copy keeps the old record's length.
  int32_t newSize = 0;
  std::function<void(std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord)> convert;
};

// The empty convert makes CarryEntries copy the record byte for byte, its head and checksum
// included.
SizeRule Unchanged(int32_t size) { return SizeRule{size, size, nullptr}; }

// Called for each record carried, with the record as it was read.
using CarriedVisit = std::function<void(const CCoreDBIndexRecord& entry, std::span<const uint8_t> oldRecord)>;

// Kept, so that nothing points into bytes of the old file any more, but
// flagged deleted: the record it named is gone.
CCoreDBIndexRecord AsDropped(const CCoreDBIndexRecord& entry) {
  CCoreDBIndexRecord dropped = entry;
  dropped.deletedFlag = kIndexRecordDeleted;
  return dropped;
}

// The checksum is made from kind and size, not from the id, so it has to be computed anew whenever
// a conversion changes the size.
void WriteHead(std::span<uint8_t> record, int32_t kind, int32_t size, int64_t id) {
  StoreLittleInt32(record.data() + kRecordHeadOffsetKind, kind);
  StoreLittleInt32(record.data() + kRecordHeadOffsetSize, size);
  StoreLittleInt64(record.data() + kRecordHeadOffsetId, id);
  StoreLittleUInt32(record.data() + kRecordHeadOffsetCrc, ComputeCoreDBRecordHeadCrc(kind, size));
}

// Carries every entry of index (deleted ones included) into target: a
// record of kind with a size a rule names goes into the new data file and
// the entry with its new position; any other entry is kept flagged deleted
// at position 0. False when a read or write fails.
bool CarryEntries(const CRecordSource& source, CCoreDBStoreCompaction& target, const IndexSnapshot& index,
                  int32_t kind, const std::vector<SizeRule>& rules, const CarriedVisit& visit) {
  if (!target.AddIndex(index.path)) {
    return false;
  }
  // No record can lie inside the header. The old header is never longer than the full one, so its
  // size is a lower bound that suits files with either.
  const auto minimum = static_cast<int64_t>(kCoreDBRepositoryOldHeaderSize);
  std::vector<uint8_t> oldRecord;
  std::vector<uint8_t> newRecord;
  for (const CCoreDBIndexRecord& entry : index.entries) {
    std::array<uint8_t, kCoreDBRecordHeadSize> head{};
    // Only the head is read at first, since its size field decides how long the record is.
    CRecordSource::Read read = source.ReadAt(entry.dataReference, minimum, head);
    if (read == CRecordSource::Read::kFailed) {
      return false;
    }
    // Stays null for whatever cannot be carried: a position outside the file, another kind, a size
    // without a rule, or a body cut off by the end of the file. All of these end as a dropped
    // entry below.
    const SizeRule* rule = nullptr;
    if (read == CRecordSource::Read::kOk && LoadLittleInt32(head.data() + kRecordHeadOffsetKind) == kind) {
      const int32_t size = LoadLittleInt32(head.data() + kRecordHeadOffsetSize);
      for (const SizeRule& candidate : rules) {
        if (candidate.oldSize == size) {
          rule = &candidate;
        }
      }
    }
    if (rule != nullptr) {
      oldRecord.assign(static_cast<size_t>(rule->oldSize), 0);
      read = source.ReadAt(entry.dataReference, minimum, oldRecord);
      if (read == CRecordSource::Read::kFailed) {
        return false;
      }
      // A head can lie whole in the file while its record does not: in 1000 bytes, a head at 950
      // can be read, but a record of 126 bytes there cannot.
      if (read == CRecordSource::Read::kOutside) {
        rule = nullptr;
      }
    }
    if (rule == nullptr) {
      if (!target.KeepRecord(index.path, AsDropped(entry), 0)) {
        return false;
      }
      continue;
    }
    if (rule->convert) {
      // The buffer is used again for each entry. Filling it with zeros keeps bytes of the previous
      // record out of the places convert does not write.
      newRecord.assign(static_cast<size_t>(rule->newSize), 0);
      rule->convert(oldRecord, newRecord);
      // The head must give the new size, because the next step picks its rule by it. The record
      // keeps its id, so references by id still hold.
      WriteHead(newRecord, kind, rule->newSize, LoadLittleInt64(oldRecord.data() + kRecordHeadOffsetId));
    } else {
      newRecord = oldRecord;
    }
    int64_t offset = 0;
    if (!target.Append(newRecord.data(), newRecord.size(), &offset) || !target.KeepRecord(index.path, entry, offset)) {
      return false;
    }
    // Comes after both writes and only for carried records, so a dropped project or file never
    // asks for a move pair.
    if (visit) {
      visit(entry, oldRecord);
    }
  }
  return true;
}

void CopyBytes(std::span<const uint8_t> from, size_t fromOffset, std::span<uint8_t> to, size_t toOffset,
               size_t count) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(fromOffset), count,
              to.begin() + static_cast<std::ptrdiff_t>(toOffset));
}

// Keeps the old record's body, as far as the new one holds it; the rest of
// the new one is zero.
void KeepBody(std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord) {
  // Serves both directions. From 118 to 126 bytes the whole old body is kept and the last 8 bytes
  // stay zero; from 126 to 118 the trailing id is cut off. Both records must be at least as long
  // as the head, or the count below would wrap around.
  const size_t count = std::min(oldRecord.size(), newRecord.size());
  CopyBytes(oldRecord, kCoreDBRecordHeadSize, newRecord, kCoreDBRecordHeadSize, count - kCoreDBRecordHeadSize);
}

void AddTrailingNone(std::span<const uint8_t> oldRecord, std::span<uint8_t> newRecord) {
  KeepBody(oldRecord, newRecord);
  // The zeros left by KeepBody would count as an id, since kNoneId is not 0. The new record must
  // have 126 bytes for this store to fit.
  StoreLittleInt64(newRecord.data() + kTrailingIdOffset, kNoneId);
}

// The header of a new data file: the owner's values with the version given.
bool BuildHeaderImage(const CCoreDBRepositoryOwner& owner, int32_t minor, uint64_t firstTotal, uint64_t secondTotal,
                      std::vector<uint8_t>* image) {
  CCoreDBRepositoryHeader header;
  header.major = 1;
  header.minor = minor;
  header.name = owner.GetDatabaseName();
  if (header.name.IsEmpty()) {
    return false;
  }
  header.description = owner.GetDatabaseDescription();
  header.databaseId = owner.GetDatabaseId();
  header.nextVersionDataFileNumber = owner.GetNextVersionDataFileNumber();
  header.nextEntityId = owner.GetNextEntityId();
  header.creationTime = owner.GetCreationTime();
  // The totals are passed in because step 3 puts freshly summed values in place of the owner's.
  header.firstSizeTotal = firstTotal;
  header.secondSizeTotal = secondTotal;
  const CoreDBRepositoryHeaderImage full = header.Encode(1, minor);
  // Records are appended right behind this image, so its length decides where the first one lies.
  // Where the old header size applies, only the front part of the encoded header is taken.
  const size_t size = header.HasOldHeaderSize() ? kCoreDBRepositoryOldHeaderSize : full.size();
  image->assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
  return true;
}

// The move pair that a 1.4 record's trailing id asks for.
struct DueMove {
  int32_t entityKind = kMoveOfProject;
  // firstId is the id found in the trailing field, secondId the id of the entry whose record held
  // it.
  int64_t firstId = kNoneId;
  int64_t secondId = kNoneId;
  QVFileTime time = 0;
  int64_t userId = kNoneId;
};

// Appends the two records of the move and keeps their entries in the move
// index. The ids come from the owner's counter; the new header carries it.
bool AppendMovePair(CCoreDBRepositoryOwner& owner, CCoreDBStoreCompaction& target, const CCoreString& movePath,
                    const DueMove& move) {
  if (move.firstId == kNoneId || move.secondId == kNoneId) {
    return false;
  }
  const int64_t firstRecordId = owner.GetNextEntityId();
  // Two ids are taken at once, so the counter must be able to rise by 2 without passing
  // kCoreDBMaxNextEntityId.
  if (firstRecordId < 0 || firstRecordId > kCoreDBMaxNextEntityId - 2) {
    return false;
  }
  const int64_t secondRecordId = firstRecordId + 1;
  owner.SetNextEntityId(firstRecordId + 2);
  struct Side {
    int64_t recordId;
    int64_t partnerId;
    int32_t side;
    int64_t entityId;
    int64_t otherId;
  };
  // With the counter at 500, record 500 gets side 1, firstId as its entity and 501 as partner;
  // record 501 gets side 0, secondId and partner 500; the counter goes on at 502. Each record thus
  // leads to the other.
  for (const Side& side : {Side{firstRecordId, secondRecordId, 1, move.firstId, move.secondId},
                           Side{secondRecordId, firstRecordId, 0, move.secondId, move.firstId}}) {
    std::array<uint8_t, kMoveSize> record{};
    WriteHead(record, kRecordKindMove, kMoveSize, side.recordId);
    StoreLittleInt64(record.data() + 20, move.userId);
    // The old record has one deletion time to offer, so it fills both time fields.
    StoreLittleInt64(record.data() + 28, static_cast<int64_t>(move.time));
    StoreLittleInt64(record.data() + 36, static_cast<int64_t>(move.time));
    StoreLittleInt32(record.data() + 44, move.entityKind);
    StoreLittleInt32(record.data() + 48, side.side);
    StoreLittleInt64(record.data() + 52, side.entityId);
    StoreLittleInt64(record.data() + 60, side.otherId);
    StoreLittleInt64(record.data() + 68, side.partnerId);
    CCoreDBIndexRecord entry;
    entry.id = side.recordId;
    // Files each half of the pair under its own project or file.
    entry.parentId = side.entityId;
    int64_t offset = 0;
    if (!target.Append(record.data(), record.size(), &offset) || !target.KeepRecord(movePath, entry, offset)) {
      return false;
    }
  }
  return true;
}

// Adds the sizes of every readable version of every file of every project
// whose version-data-file flag is set. False when a read fails.
bool SumVersionSizes(const CRecordSource& source, const IndexSnapshot& projects, const IndexSnapshot& files,
                     const IndexSnapshot& versions, uint64_t* firstTotal, uint64_t* secondTotal) {
  // Grouping by parent first saves a scan of the whole index for each project and each file. The
  // maps point into the snapshots, which must not change while they are in use.
  std::multimap<int64_t, const CCoreDBIndexRecord*> filesOf;
  for (const CCoreDBIndexRecord& entry : files.entries) {
    filesOf.emplace(entry.parentId, &entry);
  }
  std::multimap<int64_t, const CCoreDBIndexRecord*> versionsOf;
  for (const CCoreDBIndexRecord& entry : versions.entries) {
    versionsOf.emplace(entry.parentId, &entry);
  }
  const auto minimum = static_cast<int64_t>(kCoreDBRepositoryOldHeaderSize);
  *firstTotal = 0;
  *secondTotal = 0;
  for (const CCoreDBIndexRecord& project : projects.entries) {
    // Step 3 starts from 1.3, where project records have 126 bytes. One that is cut off or has
    // another size adds nothing to the totals.
    std::array<uint8_t, kProjectWideSize> record{};
    const CRecordSource::Read read = source.ReadAt(project.dataReference, minimum, record);
    if (read == CRecordSource::Read::kFailed) {
      return false;
    }
    if (read != CRecordSource::Read::kOk || LoadLittleInt32(record.data()) != kRecordKindProject ||
        LoadLittleInt32(record.data() + kRecordHeadOffsetSize) != kProjectWideSize ||
        record[kProjectVersionDataFileFlagOffset] == 0) {
      continue;
    }
    const auto projectFiles = filesOf.equal_range(project.id);
    for (auto file = projectFiles.first; file != projectFiles.second; ++file) {
      const auto fileVersions = versionsOf.equal_range(file->second->id);
      for (auto version = fileVersions.first; version != fileVersions.second; ++version) {
        // A version with an original size of 1000 and a stored size of 400 adds 1000 to the first
        // total and 400 to the second. The 32-bit sizes are summed in 64 bits, so the totals may
        // pass 4 GiB.
        std::array<uint8_t, kVersionSize> bytes{};
        const CRecordSource::Read versionRead = source.ReadAt(version->second->dataReference, minimum, bytes);
        if (versionRead == CRecordSource::Read::kFailed) {
          return false;
        }
        if (versionRead != CRecordSource::Read::kOk || !CheckCoreDBRecordHead(bytes, kRecordKindFileVersion) ||
            LoadLittleInt32(bytes.data() + kRecordHeadOffsetSize) != kVersionSize) {
          continue;
        }
        *firstTotal += LoadLittleUInt32(bytes.data() + kVersionOriginalSizeOffset);
        *secondTotal += LoadLittleUInt32(bytes.data() + kVersionStoredSizeOffset);
      }
    }
  }
  return true;
}

// The layout step 0 writes: entry i at 32 x i, nothing after the last.
// Records of 28 bytes can never show it: entry 1 would lie at 32.
bool HasConvertedAccumulationLayout(const IndexSnapshot& index, uint64_t dataSize) {
  // Three entries need a file of exactly 96 bytes and the positions 0, 32 and 64 in index order.
  // An empty index proves nothing and gives false; the caller handles that case itself.
  if (index.entries.empty() || dataSize != kAccumulationSize * index.entries.size()) {
    return false;
  }
  for (size_t i = 0; i < index.entries.size(); ++i) {
    if (index.entries[i].dataReference != static_cast<int64_t>(kAccumulationSize * i)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A header of 1.3 gives 3. Anything outside 1.0 to 1.5, and a null file manager as well, gives
// kLastMinor, which Convert takes as nothing to do.
int32_t CCoreDBConversionManager::GetStartingMinorVersion() const {
  if (m_fileManager == nullptr) {
    return kLastMinor;
  }
  const CCoreDBRepositoryHeader& header = m_fileManager->GetRepositoryHeader();
  return header.major == 1 && header.minor >= 0 && header.minor < kLastMinor ? header.minor : kLastMinor;
}

// False means either that there was nothing to convert or that a step failed. Each finished step
// has raised the stored version, so a later run begins with the step that failed.
bool CCoreDBConversionManager::Convert() {
  if (m_fileManager == nullptr) {
    return false;
  }
  int32_t step = GetStartingMinorVersion();
  if (step == kLastMinor) {
    return false;
  }
  // The order is binding: a step knows only the record sizes its predecessor leaves, and
  // RunConversionStep refuses a step that differs from the version in the header.
  for (; step < kLastMinor; ++step) {
    if (!RunConversionStep(step)) {
      return false;
    }
  }
  // Opened afresh, so that the last check judges what is read back from the files.
  m_fileManager->Close();
  return m_fileManager->Open() && !m_fileManager->NeedsRepositoryConversion();
}

bool CCoreDBConversionManager::RunConversionStep(int32_t step) {
  // The end of the chain counts as done, whatever state the file manager is in.
  if (step == kLastMinor) {
    return true;
  }
  // A step run on records of another version would take them apart.
  if (step < 0 || step > kLastMinor || m_fileManager == nullptr || !m_fileManager->IsDataFileOpen() ||
      GetStartingMinorVersion() != step) {
    return false;
  }
  switch (step) {
    case 0:
      return ConvertAccumulationStore();
    case 5:
      return ConvertChangeSetStore();
    // Steps 1 to 4, which all rewrite the repository's own data file.
    default:
      return ConvertRepository(step);
  }
}

// For steps 0 and 5, whose records lie outside the repository file. The file manager must be open
// again by then.
bool CCoreDBConversionManager::WriteRepositoryVersion(int32_t minor) {
  return m_fileManager->WriteRepositoryHeader(nullptr, 1, minor);
}

// The data file is swapped first and the version raised last. The other way round, an interruption
// would leave records of 28 bytes under a 1.1 header, and no step would widen them again.
bool CCoreDBConversionManager::ConvertAccumulationStore() {
  CCoreDBFileManager& manager = *m_fileManager;
  CCoreDBAccumulationDataManager* store = manager.GetAccumulationStore();
  IndexSnapshot index;
  if (store == nullptr || !TakeSnapshot(store, &index)) {
    return false;
  }
  const CCoreString dataPath = store->GetDataFilePath();
  const CCoreString tempPath = store->GetTempFilePath();
  // From here on the snapshot and the copied paths are all there is to work with. A failure before
  // the reopening below leaves the file manager closed.
  manager.Close();
  CRecordSource source;
  if (!source.Open(dataPath)) {
    return false;
  }
  // An empty store has nothing to convert; the layout of step 0 means its
  // swap was done and only the header did not follow.
  if (!index.entries.empty() && !HasConvertedAccumulationLayout(index, source.GetSize())) {
    CCoreDBStoreCompaction target;
    if (!target.Begin(dataPath, tempPath) || !target.AddIndex(index.path)) {
      return false;
    }
    for (const CCoreDBIndexRecord& entry : index.entries) {
      std::array<uint8_t, kAccumulationOldSize> oldRecord{};
      std::array<uint8_t, kAccumulationSize> newRecord{};
      // The minimum is 0 because this store has no header: its first record lies at the start of
      // the file.
      const CRecordSource::Read read = source.ReadAt(entry.dataReference, 0, oldRecord);
      if (read == CRecordSource::Read::kFailed) {
        return false;
      }
      const bool carried = read == CRecordSource::Read::kOk;
      if (carried) {
        // Bytes 0 to 19 stay where they are, four zero bytes come in at 20, and the old bytes 20
        // to 27 move to 24: 28 + 4 = 32.
        CopyBytes(oldRecord, 0, newRecord, 0, 20);
        CopyBytes(oldRecord, 20, newRecord, 24, 8);
      } else {
        // A record of the right size in the place of the lost one keeps
        // step 0's layout whole.
        StoreLittleInt64(newRecord.data(), kNoneId);
      }
      // Unlike in CarryEntries, a dropped entry gets a position of its own and not 0, so that
      // entry i lies at 32 x i for each i.
      int64_t offset = 0;
      if (!target.Append(newRecord.data(), newRecord.size(), &offset) ||
          !target.KeepRecord(index.path, carried ? entry : AsDropped(entry), offset)) {
        return false;
      }
    }
    // Every read is done, and the commit is about to replace the file this source holds open.
    source.Close();
    if (target.Commit() == CoreDBCompactionCommit::kNotCommitted) {
      return false;
    }
  }
  // Needed for the path that skipped the rewrite, where the source is still open and would keep
  // the store from opening its file.
  source.Close();
  return manager.Open() && WriteRepositoryVersion(1);
}

// Records cannot grow or shrink in place, so the whole file is written anew: a first header, the
// records index by index, the move records of step 4, and last the final header over the first.
bool CCoreDBConversionManager::ConvertRepository(int32_t step) {
  CCoreDBFileManager& manager = *m_fileManager;
  CCoreDBRepositoryOwner* owner = manager.GetRepositoryOwner();
  if (owner == nullptr) {
    return false;
  }
  IndexSnapshot projects;
  IndexSnapshot files;
  IndexSnapshot versions;
  IndexSnapshot labels;
  IndexSnapshot versionDataFiles;
  IndexSnapshot branches;
  IndexSnapshot merges;
  IndexSnapshot renames;
  IndexSnapshot moves;
  IndexSnapshot unbased;
  // All ten indexes point into the same data file. One left out would keep positions that mean
  // nothing in the new file.
  if (!TakeSnapshot(manager.GetProjectIndex(), &projects) || !TakeSnapshot(manager.GetFileIndex(), &files) ||
      !TakeSnapshot(manager.GetFileVersionIndex(), &versions) || !TakeSnapshot(manager.GetLabelIndex(), &labels) ||
      !TakeSnapshot(manager.GetVersionDataFileIndex(), &versionDataFiles) ||
      !TakeSnapshot(manager.GetBranchIndex(), &branches) || !TakeSnapshot(manager.GetMergeIndex(), &merges) ||
      !TakeSnapshot(manager.GetRenameIndex(), &renames) || !TakeSnapshot(manager.GetMoveIndex(), &moves) ||
      !TakeSnapshot(manager.GetUnbasedIndex(), &unbased)) {
    return false;
  }
  const CCoreString dataPath = manager.GetDataFilePath();
  const CCoreString tempPath = manager.GetTempFilePath();
  manager.Close();
  CRecordSource source;
  CCoreDBStoreCompaction target;
  if (!source.Open(dataPath) || !target.Begin(dataPath, tempPath)) {
    return false;
  }
  // Passed on unchanged by steps 1, 2 and 4; step 3 replaces them with sums over the version
  // records.
  uint64_t firstTotal = owner->GetFirstSizeTotal();
  uint64_t secondTotal = owner->GetSecondSizeTotal();
  if (step == 3 && !SumVersionSizes(source, projects, files, versions, &firstTotal, &secondTotal)) {
    return false;
  }
  // The first image mainly holds the place at offset 0, so that records get their right offsets;
  // the entity counter in it may still rise.
  std::vector<uint8_t> header;
  if (!BuildHeaderImage(*owner, step + 1, firstTotal, secondTotal, &header) ||
      !target.Append(header.data(), header.size(), nullptr)) {
    return false;
  }

  std::vector<SizeRule> projectRules;
  std::vector<SizeRule> fileRules;
  switch (step) {
    case 1:
      projectRules = {Unchanged(kProjectSize)};
      // Step 1 adds 12 bytes to file records: the value at 106 starts as 0 and the creation time
      // at 54 is repeated at 110.
      fileRules = {SizeRule{kFileSize, kFileMiddleSize, [](std::span<const uint8_t> from, std::span<uint8_t> to) {
                              KeepBody(from, to);
                              StoreLittleInt32(to.data() + kFileRemovalValueOffset, 0);
                              CopyBytes(from, kFileCreationTimeOffset, to, kFileCreationCopyOffset, 8);
                            }}};
      break;
    case 2:
      // Step 2 adds the trailing id to projects and files. Records of 1.2 name no other entity, so
      // each starts with kNoneId.
      projectRules = {SizeRule{kProjectSize, kProjectWideSize, AddTrailingNone}};
      fileRules = {SizeRule{kFileMiddleSize, kFileWideSize, AddTrailingNone}};
      break;
    case 3:
      // Step 3 changes the form of no record; what is new is the header, with its version and
      // summed totals.
      projectRules = {Unchanged(kProjectWideSize)};
      fileRules = {Unchanged(kFileWideSize)};
      break;
    default:
      // Step 4 cuts the trailing fields off again. The visits below still receive the old record,
      // so the ids in it can become move records.
      projectRules = {SizeRule{kProjectWideSize, kProjectSize, KeepBody}};
      fileRules = {SizeRule{kFileWideSize, kFileSize, KeepBody}};
      break;
  }
  // Only collected while records are carried. The pairs are appended after the move index has been
  // added to the target and its existing entries carried.
  std::vector<DueMove> dueMoves;
  CarriedVisit noteProjectMove;
  CarriedVisit noteFileMove;
  if (step == 4) {
    // A project whose trailing id names another one yields a move from that id to its own. The
    // deletion time and the deleting user serve as time and user of the move.
    noteProjectMove = [&dueMoves](const CCoreDBIndexRecord& entry, std::span<const uint8_t> record) {
      const int64_t other = LoadLittleInt64(record.data() + kTrailingIdOffset);
      if (other != kNoneId) {
        dueMoves.push_back(DueMove{kMoveOfProject, other, entry.id,
                                   static_cast<QVFileTime>(LoadLittleInt64(record.data() + kProjectDeletionTimeOffset)),
                                   LoadLittleInt64(record.data() + kProjectDeletedByOffset)});
      }
    };
    noteFileMove = [&dueMoves](const CCoreDBIndexRecord& entry, std::span<const uint8_t> record) {
      const int64_t other = LoadLittleInt64(record.data() + kTrailingIdOffset);
      // For a file the trailing id is not enough: only the values 1 and 3 here make a move, and
      // the 0 that step 1 writes does not.
      const int32_t removal = LoadLittleInt32(record.data() + kFileRemovalValueOffset);
      if (other != kNoneId && (removal == 1 || removal == 3)) {
        dueMoves.push_back(DueMove{kMoveOfFile, other, entry.id,
                                   static_cast<QVFileTime>(LoadLittleInt64(record.data() + kFileDeletionTimeOffset)),
                                   LoadLittleInt64(record.data() + kFileDeletedByOffset)});
      }
    };
  }
  // The chain stops at the first failure, and that comes before the commit, so the old data file
  // stays in its place.
  const bool carried =
      CarryEntries(source, target, projects, kRecordKindProject, projectRules, noteProjectMove) &&
      CarryEntries(source, target, files, kRecordKindFile, fileRules, noteFileMove) &&
      CarryEntries(source, target, versions, kRecordKindFileVersion, {Unchanged(kVersionSize)}, nullptr) &&
      CarryEntries(source, target, labels, kRecordKindLabel, {Unchanged(58)}, nullptr) &&
      CarryEntries(source, target, versionDataFiles, kRecordKindVersionDataFile, {Unchanged(24)}, nullptr) &&
      CarryEntries(source, target, branches, kRecordKindBranch, {Unchanged(84)}, nullptr) &&
      CarryEntries(source, target, merges, kRecordKindMerge, {Unchanged(112)}, nullptr) &&
      CarryEntries(source, target, renames, kRecordKindRename, {Unchanged(56)}, nullptr) &&
      CarryEntries(source, target, moves, kRecordKindMove, {Unchanged(kMoveSize)}, nullptr) &&
      CarryEntries(source, target, unbased, kRecordKindUnbased, {Unchanged(66)}, nullptr);
  if (!carried) {
    return false;
  }
  for (const DueMove& move : dueMoves) {
    if (!AppendMovePair(*owner, target, moves.path, move)) {
      return false;
    }
  }
  // The counters as they stand now that the move records have their ids.
  if (!BuildHeaderImage(*owner, step + 1, firstTotal, secondTotal, &header) ||
      !target.WriteAt(0, header.data(), header.size())) {
    return false;
  }
  source.Close();
  if (target.Commit() == CoreDBCompactionCommit::kNotCommitted) {
    return false;
  }
  // No separate version write is needed: the new header came with the swap, so records and version
  // change together.
  return manager.Open();
}

// Step 5 widens the categories and carries the other three kinds as they are. This store's file
// also begins with a header image, written here with 1.6 at once, while the repository's own
// version follows after the swap.
bool CCoreDBConversionManager::ConvertChangeSetStore() {
  CCoreDBFileManager& manager = *m_fileManager;
  CCoreDBChangeSetDataManager* store = manager.GetChangeSetStore();
  CCoreDBRepositoryOwner* owner = manager.GetRepositoryOwner();
  IndexSnapshot categories;
  IndexSnapshot changeSets;
  IndexSnapshot activities;
  IndexSnapshot associations;
  if (store == nullptr || owner == nullptr || !TakeSnapshot(store->GetCategoryIndex(), &categories) ||
      !TakeSnapshot(store->GetChangeSetIndex(), &changeSets) || !TakeSnapshot(store->GetActivityIndex(), &activities) ||
      !TakeSnapshot(store->GetAssociationIndex(), &associations)) {
    return false;
  }
  const CCoreString dataPath = store->GetDataFilePath();
  const CCoreString tempPath = store->GetTempFilePath();
  manager.Close();
  CRecordSource source;
  CCoreDBStoreCompaction target;
  std::vector<uint8_t> header;
  if (!source.Open(dataPath) || !target.Begin(dataPath, tempPath) ||
      !BuildHeaderImage(*owner, kLastMinor, owner->GetFirstSizeTotal(), owner->GetSecondSizeTotal(), &header) ||
      !target.Append(header.data(), header.size(), nullptr)) {
    return false;
  }
  const SizeRule widenCategory{kCategoryOldSize, static_cast<int32_t>(CCoreDBChangeSetCategoryRecord::kSize),
                               [](std::span<const uint8_t> from, std::span<uint8_t> to) {
                                 // The first 16 bytes of the body stay in place, a 0 at 36 and
                                 // kNoneId at 40 are new, and the old bytes 36 to 51 move to 48:
                                 // 52 + 12 = 64.
                                 CopyBytes(from, kCoreDBRecordHeadSize, to, kCoreDBRecordHeadSize, 16);
                                 StoreLittleInt32(to.data() + 36, 0);
                                 StoreLittleInt64(to.data() + 40, kNoneId);
                                 CopyBytes(from, 36, to, 48, 16);
                               }};
  // A category already of 64 bytes was widened by a swap whose header
  // update did not follow; it is taken as it is.
  const bool carried =
      CarryEntries(source, target, categories, kRecordKindChangeSetCategory,
                   {widenCategory, Unchanged(static_cast<int32_t>(CCoreDBChangeSetCategoryRecord::kSize))}, nullptr) &&
      CarryEntries(source, target, changeSets, kRecordKindChangeSet, {Unchanged(52)}, nullptr) &&
      CarryEntries(source, target, activities, kRecordKindChangeSetActivity, {Unchanged(132)}, nullptr) &&
      CarryEntries(source, target, associations, kRecordKindChangeSetAssociation, {Unchanged(28)}, nullptr);
  // Closed whether or not the records were carried, and before the commit replaces the file.
  source.Close();
  if (!carried || target.Commit() == CoreDBCompactionCommit::kNotCommitted) {
    return false;
  }
  // Raised any earlier, the version could stand at 1.6 over categories of 52 bytes, and no later
  // run would widen them.
  return manager.Open() && WriteRepositoryVersion(kLastMinor);
}
