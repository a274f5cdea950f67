/*
 * Caches blocks on disk, one data file per block, under the keys database, content store number
 * and content index. In memory, each section owns its entries through a map and links them from
 * oldest to newest use; to evict, the manager compares the oldest entries of the sections. The
 * public operations take m_lock and leave the work to helpers that expect it to be held. A control
 * file keeps the size limit, the counters and the entries between runs; Open reads it and Close
 * writes it. Fetch checks size and CRC and drops a block that fails.
 */
#include "client/data/FileVersionCacheManager.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/Checksum.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "entities/LocalPathText.h"

namespace {

// Least significant byte first, whatever the byte order of the machine: 0x01020304 is stored as 04
// 03 02 01. The unsigned copy keeps the shifts well defined for negative values.
void PutInt32(std::vector<uint8_t>& out, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutInt64(std::vector<uint8_t>& out, int64_t value) {
  const auto v = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads little-endian fields from a byte range; a read past the end fails
// and every later read fails too, so one check at the end of a record tells
// whether the record was whole.
class CBoundedInput {
 public:
  CBoundedInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // The cast keeps the low 32 bits, so the bytes FF FF FF FF come back as -1.
  int32_t Int32() { return static_cast<int32_t>(Take(4)); }
  int64_t Int64() { return static_cast<int64_t>(Take(8)); }
  [[nodiscard]] bool Ok() const { return m_ok; }
  // After a failed read this is 0, so a check for room cannot pass on bytes that will not be
  // delivered.
  [[nodiscard]] size_t Remaining() const { return m_ok ? m_size - m_position : 0; }

 private:
  uint64_t Take(size_t count) {
    // m_position never passes m_size, so the difference cannot wrap, as the sum m_position + count
    // could.
    if (!m_ok || m_size - m_position < count) {
      m_ok = false;
      return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) value |= uint64_t{m_data[m_position + i]} << (8 * i);
    m_position += count;
    return value;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
  bool m_ok = true;
};

QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

// Counters read from a file may stand anywhere; they stop at the top.
void Bump(int32_t& counter) {
  if (counter < std::numeric_limits<int32_t>::max()) ++counter;
}

// No block is larger than a frame can carry.
constexpr int64_t kLargestBlock = std::numeric_limits<int32_t>::max();

// Stays empty when there is no user data folder. The closing slash is part of the folder text,
// because file names are appended to it without a separator.
CCoreString DefaultFolder() {
  CCoreString folder = GetUserDataFolder();
  if (!folder.IsEmpty()) folder += "FileVersionCache/";
  return folder;
}

}  // namespace

// --- entries and sections ---------------------------------------------------------

CFileVersionCacheFileVersion::CFileVersionCacheFileVersion() : lastUse(Now()) {}

CFileVersionCacheFileVersion::~CFileVersionCacheFileVersion() = default;

CFileVersionCacheVersionDB::CFileVersionCacheVersionDB(CFileVersionCacheDatabase* owner) : database(owner) {}

CFileVersionCacheVersionDB::~CFileVersionCacheVersionDB() = default;

CFileVersionCacheFileVersion* CFileVersionCacheVersionDB::Find(int32_t contentIndex) const {
  // The cast relies on Add putting only this type into the map.
  return static_cast<CFileVersionCacheFileVersion*>(m_entries.Lookup(contentIndex));
}

// Takes ownership and makes the entry the newest of the section, so a caller that restores entries
// must add them from oldest to newest. On false the entry is not linked and is freed, as it was
// passed by value. REQUIRES: entry is not null.
bool CFileVersionCacheVersionDB::Add(std::unique_ptr<CFileVersionCacheFileVersion> entry) {
  CFileVersionCacheFileVersion* raw = entry.get();
  const int32_t key = raw->contentIndex;
  if (!m_entries.AddOwned(key, std::move(entry))) return false;
  raw->versionDB = this;
  LinkNewest(raw);
  return true;
}

void CFileVersionCacheVersionDB::Delete(CFileVersionCacheFileVersion* entry) {
  // The links go first: the map owns the entry, and after the removal its neighbours would point
  // to freed memory.
  Unlink(entry);
  m_entries.Remove(entry->contentIndex);
}

// Moves the entry to the newest end without a search. It changes the list only; the caller sets
// lastUse.
void CFileVersionCacheVersionDB::Touch(CFileVersionCacheFileVersion* entry) {
  if (entry == m_newest) return;
  Unlink(entry);
  LinkNewest(entry);
}

// Joins the two neighbours; where one is missing, the entry was at that end and the end pointer
// moves instead. With A, B, C from oldest to newest, unlinking C sets B's m_newer to null and
// m_newest to B. The entry must be in this section's list.
void CFileVersionCacheVersionDB::Unlink(CFileVersionCacheFileVersion* entry) {
  if (entry->m_older != nullptr) {
    entry->m_older->m_newer = entry->m_newer;
  } else {
    m_oldest = entry->m_newer;
  }
  if (entry->m_newer != nullptr) {
    entry->m_newer->m_older = entry->m_older;
  } else {
    m_newest = entry->m_older;
  }
  entry->m_older = nullptr;
  entry->m_newer = nullptr;
}

// The entry must be out of the list when this is called. In an empty list it becomes both the
// oldest and the newest.
void CFileVersionCacheVersionDB::LinkNewest(CFileVersionCacheFileVersion* entry) {
  entry->m_older = m_newest;
  entry->m_newer = nullptr;
  if (m_newest != nullptr) {
    m_newest->m_newer = entry;
  } else {
    m_oldest = entry;
  }
  m_newest = entry;
}

CFileVersionCacheDatabase::CFileVersionCacheDatabase(int64_t id, CFileVersionCacheManager* owner)
    : databaseId(id), manager(owner) {}

CFileVersionCacheDatabase::~CFileVersionCacheDatabase() = default;

CFileVersionCacheVersionDB* CFileVersionCacheDatabase::Find(int32_t contentStoreNumber) const {
  return static_cast<CFileVersionCacheVersionDB*>(m_versionDBs.Lookup(int64_t{contentStoreNumber}));
}

// Null only when the map refuses the new section. The map owns the sections; m_order holds plain
// pointers to them, in the order they were made, for the walks over all sections.
CFileVersionCacheVersionDB* CFileVersionCacheDatabase::FindOrAdd(int32_t contentStoreNumber) {
  if (CFileVersionCacheVersionDB* found = Find(contentStoreNumber); found != nullptr) return found;
  auto made = std::make_unique<CFileVersionCacheVersionDB>(this);
  made->contentStoreNumber = contentStoreNumber;
  CFileVersionCacheVersionDB* raw = made.get();
  if (!m_versionDBs.AddOwned(int64_t{contentStoreNumber}, std::move(made))) return nullptr;
  m_order.push_back(raw);
  return raw;
}

// --- the manager ----------------------------------------------------------------------

CFileVersionCacheManager::CFileVersionCacheManager() {
  CCoreLockGuard guard(m_lock);
  m_folder = DefaultFolder();
}

// Close writes the control file while the entries still exist.
CFileVersionCacheManager::~CFileVersionCacheManager() { Close(); }

// Pads the number to at least seven digits: 42 gives CacheDataFile_0000042.dat, and larger numbers
// just get longer. No separator is added here, so folder must end with a slash.
std::string CFileVersionCacheManager::DataFilePath(const CCoreString& folder, int32_t number) {
  char name[64];
  std::snprintf(name, sizeof name, "CacheDataFile_%07ld.dat", static_cast<long>(number));
  return LocalPathText(folder) + name;
}

std::string CFileVersionCacheManager::PathOf(int32_t number) const { return DataFilePath(m_folder, number); }

bool CFileVersionCacheManager::Open() {
  CCoreLockGuard guard(m_lock);
  // The load below replaces all that is in memory, so entries are saved first. With none to save,
  // an existing control file is left as it is and can still be read.
  if (m_counters.entryCount > 0) (void)SaveLocked();
  FreeAll();
  if (!m_folder.IsEmpty() && !PathExists(m_folder)) CreateFolderPath(m_folder);
  return LoadLocked();
}

void CFileVersionCacheManager::Close() {
  CCoreLockGuard guard(m_lock);
  if (m_counters.entryCount > 0) (void)SaveLocked();
  // This also sets the entry count to 0, so a second Close, such as the one from the destructor,
  // writes nothing.
  FreeAll();
}

bool CFileVersionCacheManager::Save() {
  CCoreLockGuard guard(m_lock);
  return SaveLocked();
}

bool CFileVersionCacheManager::Load() {
  CCoreLockGuard guard(m_lock);
  return LoadLocked();
}

// Empties the index in memory only; the data files, the folder and the size limit stay. The
// databases are freed first and the plain pointers to them directly after, so nothing may use
// m_databaseOrder in between.
void CFileVersionCacheManager::FreeAll() {
  m_databases.RemoveAll();
  m_databaseOrder.clear();
  m_counters = Counters{};
}

CFileVersionCacheDatabase* CFileVersionCacheManager::FindDatabase(int64_t databaseId) const {
  return static_cast<CFileVersionCacheDatabase*>(m_databases.Lookup(databaseId));
}

// A pure lookup: it makes no missing level and changes neither lastUse nor the counters.
CFileVersionCacheFileVersion* CFileVersionCacheManager::FindEntry(int64_t databaseId, int32_t contentStoreNumber,
                                                                  int32_t contentIndex) const {
  const CFileVersionCacheDatabase* database = FindDatabase(databaseId);
  if (database == nullptr) return nullptr;
  const CFileVersionCacheVersionDB* versionDB = database->Find(contentStoreNumber);
  return versionDB != nullptr ? versionDB->Find(contentIndex) : nullptr;
}

// Works like FindOrAdd of a database, one level up: the map owns, and m_databaseOrder fixes the
// order for eviction and saving.
CFileVersionCacheDatabase* CFileVersionCacheManager::FindOrAddDatabase(int64_t databaseId) {
  if (CFileVersionCacheDatabase* found = FindDatabase(databaseId); found != nullptr) return found;
  auto made = std::make_unique<CFileVersionCacheDatabase>(databaseId, this);
  CFileVersionCacheDatabase* raw = made.get();
  if (!m_databases.AddOwned(databaseId, std::move(made))) return nullptr;
  m_databaseOrder.push_back(raw);
  return raw;
}

// Takes the entry out of its section and out of the totals. With keepDataFile the file stays on
// disk without an entry, and the caller must reuse or delete it. The entry pointer is invalid
// afterwards.
void CFileVersionCacheManager::RemoveEntry(CFileVersionCacheFileVersion* entry, bool keepDataFile) {
  // Read now, because Delete frees the entry before the totals are adjusted.
  const int64_t size = entry->blockSize;
  if (!keepDataFile) (void)PlatformRemoveFile(PathOf(entry->dataFileNumber));
  entry->versionDB->Delete(entry);
  // LoadLocked does not count entries without a positive size, so they must not be subtracted here
  // either.
  if (size > 0) {
    if (m_counters.entryCount > 0) --m_counters.entryCount;
    m_counters.totalSize = m_counters.totalSize > size ? m_counters.totalSize - size : 0;
  }
}

// Each section keeps its entries in order of use, so only the list heads are compared and the cost
// grows with the sections, not with the entries. On equal times the first one found wins; null
// means that the cache has no entries.
CFileVersionCacheFileVersion* CFileVersionCacheManager::FindOldest() {
  CFileVersionCacheFileVersion* oldest = nullptr;
  for (CFileVersionCacheDatabase* database : m_databaseOrder) {
    for (CFileVersionCacheVersionDB* versionDB : database->GetSections()) {
      CFileVersionCacheFileVersion* head = versionDB->GetOldest();
      if (head != nullptr && (oldest == nullptr || head->lastUse < oldest->lastUse)) oldest = head;
    }
  }
  return oldest;
}

// Evicts oldest entries until size more bytes fit the limit, and returns the file number of the
// first one, whose file is kept for Store to write over, or -1 when nothing was evicted. With a
// limit of 100, a total of 90 and a new block of 30, evicting 15 leaves 75 + 30 = 105, still too
// much; evicting the next 20 leaves 55 + 30 = 85, which fits.
int32_t CFileVersionCacheManager::MakeRoom(int64_t size) {
  int32_t kept = -1;
  if (m_counters.totalSize + size <= m_sizeLimit) return kept;
  // Counted once per call, however many entries go.
  Bump(m_counters.overflows);
  while (m_counters.totalSize + size > m_sizeLimit) {
    CFileVersionCacheFileVersion* oldest = FindOldest();
    // Nothing is left to evict: a block larger than the whole limit empties the cache and ends the
    // loop here.
    if (oldest == nullptr) break;
    const bool keep = kept == -1;
    if (keep) kept = oldest->dataFileNumber;
    RemoveEntry(oldest, keep);
  }
  return kept;
}

// Writes one block as the whole content of its data file, either over an existing file or into a
// new one. After a failure the file is removed, so no partly written block stays under that
// number.
bool CFileVersionCacheManager::WriteDataFile(int32_t number, bool existing, const uint8_t* block, int64_t size) {
  const std::string path = PathOf(number);
  CPlatformFile file;
  if (existing) {
    // Written over from the start and cut to the block: the file keeps its
    // place and its disk blocks, and is never emptied first.
    uint64_t oldSize = 0;
    bool written = CPlatformFile::Open(path, PlatformFileMode::kExclusiveReadWrite, &file) ==
                       PlatformFileResult::kOk &&
                   file.GetSize(&oldSize) == PlatformFileResult::kOk &&
                   file.Write(block, static_cast<size_t>(size)) == PlatformFileResult::kOk &&
                   (oldSize <= static_cast<uint64_t>(size) ||
                    file.SetSize(static_cast<uint64_t>(size)) == PlatformFileResult::kOk);
    // Closed before the removal, since some systems refuse to delete an open file.
    file.Close();
    if (!written) (void)PlatformRemoveFile(path);
    return written;
  }
  PlatformFileResult opened = CPlatformFile::Open(path, PlatformFileMode::kCreateExclusive, &file);
  // The folder can be missing when it was never made or was deleted meanwhile, so it is made and
  // the open tried once more.
  if (opened == PlatformFileResult::kNotFound && CreateFolderPath(m_folder)) {
    opened = CPlatformFile::Open(path, PlatformFileMode::kCreateExclusive, &file);
  }
  const bool written = opened == PlatformFileResult::kOk &&
                       file.Write(block, static_cast<size_t>(size)) == PlatformFileResult::kOk;
  file.Close();
  if (!written) (void)PlatformRemoveFile(path);
  return written;
}

bool CFileVersionCacheManager::Store(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex,
                                     const uint8_t* block, int64_t size) {
  CCoreLockGuard guard(m_lock);
  if (!m_enabled) return false;
  // An old block under the same keys goes before the arguments are checked, so a store that is
  // refused or fails later does not leave outdated content to be fetched.
  if (CFileVersionCacheFileVersion* old = FindEntry(databaseId, contentStoreNumber, contentIndex); old != nullptr) {
    RemoveEntry(old);
  }
  // The highest file number is refused because the increment after a successful store would
  // overflow.
  if (databaseId == -1 || contentStoreNumber == -1 || contentIndex == -1 || block == nullptr || size <= 0 ||
      size > kLargestBlock || m_counters.nextDataFileNumber == std::numeric_limits<int32_t>::max()) {
    return false;
  }
  CFileVersionCacheDatabase* database = FindOrAddDatabase(databaseId);
  if (database == nullptr) return false;
  // From here on the evicted file belongs to no entry, so each way out must write over it or
  // delete it. WriteDataFile deletes it itself when it fails.
  const int32_t evictedFile = MakeRoom(size);
  CFileVersionCacheVersionDB* versionDB = database->FindOrAdd(contentStoreNumber);
  if (versionDB == nullptr) {
    if (evictedFile != -1) (void)PlatformRemoveFile(PathOf(evictedFile));
    return false;
  }

  auto entry = std::make_unique<CFileVersionCacheFileVersion>();
  entry->contentIndex = contentIndex;
  entry->blockSize = size;
  // This is the CRC of the block as it was handed in; Fetch compares the bytes it reads back with
  // it.
  entry->crc = UpdateCRC32(block, static_cast<size_t>(size), kCRC32Start, false);
  // An evicted block's file takes the new block; a new file only when none
  // was evicted or that one could not be written.
  bool reused = evictedFile != -1 && WriteDataFile(evictedFile, true, block, size);
  entry->dataFileNumber = reused ? evictedFile : m_counters.nextDataFileNumber;
  // Nothing has been entered yet, so there is nothing to undo, and the unused number serves the
  // next store.
  if (!reused && !WriteDataFile(entry->dataFileNumber, false, block, size)) return false;
  // Read before the move, as the entry may be gone when Add fails.
  const int32_t number = entry->dataFileNumber;
  if (!versionDB->Add(std::move(entry))) {
    (void)PlatformRemoveFile(PathOf(number));
    return false;
  }
  // A number is used up only by a new file. The counters change last, after all that can fail.
  if (!reused) ++m_counters.nextDataFileNumber;
  ++m_counters.entryCount;
  m_counters.totalSize += size;
  return true;
}

bool CFileVersionCacheManager::Fetch(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex,
                                     uint8_t* buffer, int64_t* size, int64_t capacity) {
  *size = 0;
  CCoreLockGuard guard(m_lock);
  if (!m_enabled) return false;
  const CFileVersionCacheDatabase* database = FindDatabase(databaseId);
  // An unknown database returns without counting a miss; an unknown section or content index does
  // count one.
  if (database == nullptr) return false;
  const CFileVersionCacheVersionDB* versionDB =
      contentStoreNumber != -1 ? database->Find(contentStoreNumber) : nullptr;
  CFileVersionCacheFileVersion* entry = versionDB != nullptr ? versionDB->Find(contentIndex) : nullptr;
  if (entry == nullptr) {
    Bump(m_counters.misses);
    return false;
  }
  entry->lastUse = Now();
  CPlatformFile file;
  uint64_t fileSize = 0;
  size_t done = 0;
  // The checks stop at the first failure, so their order matters: the file size is held against
  // capacity and blockSize before the read, which therefore cannot run past the buffer. A negative
  // capacity must be ruled out first, because the cast would turn it into a huge one. The CRC
  // comes last, over the bytes just read.
  bool good = CPlatformFile::Open(PathOf(entry->dataFileNumber), PlatformFileMode::kSharedRead, &file) ==
                  PlatformFileResult::kOk &&
              file.GetSize(&fileSize) == PlatformFileResult::kOk && capacity >= 0 &&
              fileSize <= static_cast<uint64_t>(capacity) && fileSize == static_cast<uint64_t>(entry->blockSize) &&
              buffer != nullptr && file.Read(buffer, static_cast<size_t>(fileSize), &done) == PlatformFileResult::kOk &&
              done == fileSize && UpdateCRC32(buffer, done, kCRC32Start, false) == entry->crc;
  // Must come before RemoveEntry, which deletes this same file.
  file.Close();
  if (!good) {
    // Any failed check ends here, a null or too small buffer included: the entry and its file go,
    // and the block has to be stored anew.
    RemoveEntry(entry);
    Bump(m_counters.misses);
    return false;
  }
  *size = entry->blockSize;
  // lastUse was renewed above, so the entry has to move too; otherwise the head of the list would
  // no longer be the oldest, as FindOldest expects.
  entry->versionDB->Touch(entry);
  Bump(m_counters.hits);
  return true;
}

bool CFileVersionCacheManager::Remove(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex) {
  CCoreLockGuard guard(m_lock);
  if (!m_enabled) return false;
  CFileVersionCacheFileVersion* entry = FindEntry(databaseId, contentStoreNumber, contentIndex);
  if (entry == nullptr) return false;
  RemoveEntry(entry);
  return true;
}

// Answers from the index alone, even while the cache is disabled. The data file is not opened, so
// a Fetch can still fail after a true, and no counter moves.
bool CFileVersionCacheManager::IsCached(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex) {
  CCoreLockGuard guard(m_lock);
  return FindEntry(databaseId, contentStoreNumber, contentIndex) != nullptr;
}

bool CFileVersionCacheManager::ClearAll() {
  CCoreLockGuard guard(m_lock);
  // Read before the index is emptied. It tells whether there were databases, which may be true
  // although their entries are already gone.
  const bool any = !m_databaseOrder.empty();
  // The files must go first, because only the entries know their numbers.
  for (CFileVersionCacheDatabase* database : m_databaseOrder) {
    for (CFileVersionCacheVersionDB* versionDB : database->GetSections()) {
      for (auto* entry = versionDB->GetOldest(); entry != nullptr; entry = versionDB->GetNewer(entry)) {
        (void)PlatformRemoveFile(PathOf(entry->dataFileNumber));
      }
    }
  }
  // Emptying also starts the file numbers at 0 again. The save that follows writes a control file
  // without entries, so the next load does not bring the old ones back.
  FreeAll();
  (void)SaveLocked();
  return any;
}

// Builds the whole control file in memory and then replaces the old one. The magic text has 80
// bytes, filled up with zeros; the version follows at 80, the total size at 84, the limit at 92,
// five int32 counters from 100 and the number of databases at 120. LoadLocked reads the same
// order, so both must change together.
bool CFileVersionCacheManager::SaveLocked() {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(kHeaderSize + kEntrySize * int64_t{m_counters.entryCount}));
  out.resize(80, 0);
  std::memcpy(out.data(), kMagic, std::strlen(kMagic));
  PutInt32(out, kFormatVersion);
  PutInt64(out, m_counters.totalSize);
  PutInt64(out, m_sizeLimit);
  PutInt32(out, m_counters.entryCount);
  PutInt32(out, m_counters.hits);
  PutInt32(out, m_counters.misses);
  PutInt32(out, m_counters.overflows);
  PutInt32(out, m_counters.nextDataFileNumber);
  // The number of databases is known only after the walk, so its place is remembered and filled in
  // afterwards.
  const size_t databaseCountAt = out.size();
  PutInt32(out, 0);

  // Sections without entries are left out: a reader stops a section at a
  // count of 0, so they would carry nothing.
  int32_t databaseCount = 0;
  for (CFileVersionCacheDatabase* database : m_databaseOrder) {
    std::vector<CFileVersionCacheVersionDB*> sections;
    for (CFileVersionCacheVersionDB* versionDB : database->GetSections()) {
      if (versionDB->GetCount() > 0) sections.push_back(versionDB);
    }
    if (sections.empty()) continue;
    ++databaseCount;
    PutInt64(out, database->databaseId);
    PutInt32(out, static_cast<int32_t>(sections.size()));
    for (CFileVersionCacheVersionDB* versionDB : sections) {
      PutInt32(out, versionDB->contentStoreNumber);
      PutInt32(out, versionDB->GetCount());
      // Written from oldest to newest: the load adds each entry as the newest, which restores the
      // order of use.
      for (auto* entry = versionDB->GetOldest(); entry != nullptr; entry = versionDB->GetNewer(entry)) {
        // One entry takes 4 + 8 + 4 + 4 + 8 = 28 bytes.
        PutInt32(out, entry->contentIndex);
        PutInt64(out, static_cast<int64_t>(entry->lastUse));
        PutInt32(out, static_cast<int32_t>(entry->crc));
        PutInt32(out, entry->dataFileNumber);
        PutInt64(out, entry->blockSize);
      }
    }
  }
  // Puts the count over the placeholder in the byte order of PutInt32.
  for (int i = 0; i < 4; ++i) out[databaseCountAt + i] = static_cast<uint8_t>(static_cast<uint32_t>(databaseCount) >> (8 * i));

  if (!m_folder.IsEmpty() && !PathExists(m_folder)) CreateFolderPath(m_folder);
  const std::string path = LocalPathText(m_folder) + kControlFileName;
  return PlatformAtomicReplaceFile(path, out.data(), out.size()) == PlatformFileResult::kOk;
}

bool CFileVersionCacheManager::LoadLocked() {
  FreeAll();
  std::vector<uint8_t> bytes;
  const std::string path = LocalPathText(m_folder) + kControlFileName;
  // A control file that is missing or cannot be read means an empty cache and not a failure; the
  // size limit stays as it was.
  if (PlatformReadWholeFile(path, &bytes) != PlatformFileResult::kOk) return true;

  // The closing zero is compared too, so a longer text that merely begins with the magic does not
  // match.
  const size_t magicSize = std::strlen(kMagic) + 1;
  if (bytes.size() < static_cast<size_t>(kHeaderSize) || std::memcmp(bytes.data(), kMagic, magicSize) != 0) {
    return false;
  }
  CBoundedInput in(bytes.data() + 80, bytes.size() - 80);
  const int32_t version = in.Int32();
  // Only a higher version is refused; a lower one is read with the same layout.
  if (version > kFormatVersion) return false;
  in.Int64();  // total size: recomputed from the entries
  const int64_t limit = in.Int64();
  in.Int32();  // entry count: recomputed from the entries
  // Collected apart from m_counters and taken over only when the whole file was good.
  Counters loaded;
  loaded.hits = in.Int32();
  loaded.misses = in.Int32();
  loaded.overflows = in.Int32();
  loaded.nextDataFileNumber = in.Int32();
  const int32_t databaseCount = in.Int32();

  bool whole = in.Ok();
  for (int32_t d = 0; whole && d < databaseCount; ++d) {
    const int64_t databaseId = in.Int64();
    const int32_t versionDBCount = in.Int32();
    // Leaves whole as it is; the check after the loops picks up the failed read.
    if (!in.Ok()) break;
    for (int32_t v = 0; whole && v < versionDBCount; ++v) {
      const int32_t contentStoreNumber = in.Int32();
      const int32_t entryCount = in.Int32();
      if (!in.Ok()) break;
      // A count the rest of the file cannot hold is a short read at once,
      // before any entry is made.
      if (entryCount > 0 && in.Remaining() / kEntrySize < static_cast<size_t>(entryCount)) {
        whole = false;
        break;
      }
      for (int32_t e = 0; e < entryCount; ++e) {
        auto entry = std::make_unique<CFileVersionCacheFileVersion>();
        entry->contentIndex = in.Int32();
        entry->lastUse = static_cast<QVFileTime>(in.Int64());
        entry->crc = static_cast<uint32_t>(in.Int32());
        entry->dataFileNumber = in.Int32();
        entry->blockSize = in.Int64();
        if (!in.Ok()) break;
        // A number that cannot be raised above, or a size no block has,
        // names no block this cache stored.
        if (entry->dataFileNumber < 0 || entry->dataFileNumber == std::numeric_limits<int32_t>::max() ||
            entry->blockSize > kLargestBlock) {
          // Skips this record without failing the load. Its fields have all been read, so the next
          // record starts at the right place.
          continue;
        }
        // Database and section are made only for a usable entry, so records without one leave no
        // empty levels behind.
        CFileVersionCacheDatabase* database = FindOrAddDatabase(databaseId);
        CFileVersionCacheVersionDB* versionDB = database != nullptr ? database->FindOrAdd(contentStoreNumber) : nullptr;
        // A second record of the same keys would shadow the first in the
        // map; the first one stays.
        if (versionDB == nullptr || versionDB->Find(entry->contentIndex) != nullptr) continue;
        // Size and number are read before the move hands the entry over.
        const int64_t size = entry->blockSize;
        const int32_t number = entry->dataFileNumber;
        if (!versionDB->Add(std::move(entry))) continue;
        // The same condition as in RemoveEntry, so that adding and removing an entry balance.
        if (size > 0) {
          ++loaded.entryCount;
          loaded.totalSize += size;
        }
        // Keeps the next number above each loaded one, so a new file never meets the file of an
        // entry: a header value of 5 with files 3 and 9 gives 10. The addition cannot overflow, as
        // the highest number was skipped above.
        if (number >= loaded.nextDataFileNumber) loaded.nextDataFileNumber = number + 1;
      }
    }
  }
  if (!in.Ok()) whole = false;
  // A negative header value is still here only when no entry raised it.
  if (loaded.nextDataFileNumber < 0) loaded.nextDataFileNumber = 0;
  // All or nothing: a damaged file leaves an empty index, zero counters and the previous size
  // limit.
  if (!whole) {
    FreeAll();
    return false;
  }
  // A saved limit replaces one set before the load; zero or less is ignored.
  if (limit > 0) m_sizeLimit = limit;
  m_counters = loaded;
  return true;
}

// Changes the path only; the index and the files on disk stay as they are. The slash is added
// because file names are appended directly, and an empty folder stays empty.
void CFileVersionCacheManager::SetFolder(const CCoreString& folder) {
  CCoreLockGuard guard(m_lock);
  m_folder = folder;
  if (!m_folder.IsEmpty() && m_folder.GetLastChar() != '/') m_folder += "/";
}

CCoreString CFileVersionCacheManager::GetFolder() {
  CCoreLockGuard guard(m_lock);
  return m_folder;
}

// Switches Store, Fetch and Remove. Entries and files stay, and ClearAll, Save and Load work while
// the cache is off.
void CFileVersionCacheManager::SetEnabled(bool enabled) {
  CCoreLockGuard guard(m_lock);
  m_enabled = enabled;
}

bool CFileVersionCacheManager::IsEnabled() {
  CCoreLockGuard guard(m_lock);
  return m_enabled;
}

// Evicts nothing itself; a lower limit takes effect when the next Store makes room.
void CFileVersionCacheManager::SetSizeLimit(int64_t limit) {
  CCoreLockGuard guard(m_lock);
  m_sizeLimit = limit;
}

int64_t CFileVersionCacheManager::GetSizeLimit() {
  CCoreLockGuard guard(m_lock);
  return m_sizeLimit;
}

// The sum of the block sizes in bytes, not the disk space that the files take.
int64_t CFileVersionCacheManager::GetTotalSize() {
  CCoreLockGuard guard(m_lock);
  return m_counters.totalSize;
}

int32_t CFileVersionCacheManager::GetEntryCount() {
  CCoreLockGuard guard(m_lock);
  return m_counters.entryCount;
}

int32_t CFileVersionCacheManager::GetHits() {
  CCoreLockGuard guard(m_lock);
  return m_counters.hits;
}

// Includes fetches whose data file failed a check, not just unknown keys.
int32_t CFileVersionCacheManager::GetMisses() {
  CCoreLockGuard guard(m_lock);
  return m_counters.misses;
}

// Counts the stores that had to make room, not the entries evicted.
int32_t CFileVersionCacheManager::GetOverflows() {
  CCoreLockGuard guard(m_lock);
  return m_counters.overflows;
}

// The number that the next new data file gets; a store that writes over an evicted file does not
// move it.
int32_t CFileVersionCacheManager::GetNextDataFileNumber() {
  CCoreLockGuard guard(m_lock);
  return m_counters.nextDataFileNumber;
}
