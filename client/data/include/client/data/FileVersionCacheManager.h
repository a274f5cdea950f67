#pragma once
// CFileVersionCacheManager: the local cache of the stored content blocks of
// file versions (what GetVersionContent returns and CheckInFile sends), so
// that a version fetched or checked in once is never fetched again. The data
// manager asks it before it fetches a version and stores every block it
// fetched or checked in; the options dialog reads its statistics and changes
// its folder, flag and limit (Close, change, Open).
//
// Each block lives in its own data file "CacheDataFile_%07ld.dat" in the
// cache folder; the control file "CacheControlFile.dat" lists them. Blocks
// are keyed by database id, content-store number and content index. When a
// store would pass the size limit, the least recently used blocks across all
// databases go first; the store that evicts writes its block over the data
// file of the first block it evicted (cut to the new size, never emptied
// first) instead of deleting one file and creating another, so a full
// cache costs no file creation per block. An old content of a file written
// over never passes a fetch: the entry that recorded it is gone, and one
// in an earlier control file fails its size or CRC-32 check. A hit costs
// three map lookups and an unlink/relink of the entry in its section's
// order of use: no list is walked.
//
// Control file, little-endian. Header, 124 bytes:
//   offset  size  field
//   0       30    "Quindralvestone Cache Manager" and a zero byte
//   30      50    zero
//   80      4     int32 format version, 1
//   84      8     int64 total size
//   92      8     int64 size limit
//   100     4     int32 entry count
//   104     4     int32 hits
//   108     4     int32 misses
//   112     4     int32 overflows
//   116     4     int32 next data-file number
//   120     4     int32 number of database sections
// Database section, 12 bytes: uint32 id low half, int32 id high half, int32
// number of VersionDB sections. VersionDB section, 8 bytes: int32
// content-store number, int32 number of entries. Entry, 28 bytes, least
// recently used first:
//   0       4     int32 content index
//   4       8     FILETIME last use
//   12      4     uint32 CRC-32 of the block
//   16      4     int32 data-file number
//   20      8     int64 block size
//
// Loading trusts no count: the totals are recomputed from the entries read,
// the next data-file number is raised above every entry's, and a file that
// ends inside a section it announced leaves the cache empty. Loading never
// deletes a data file. The control file is written by atomic replace; the
// folder and every file are the user's alone.
//
// Thread safety: every public operation holds the manager's re-entrant
// lock; the sections are reached only through the manager.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Clock.h"

class CFileVersionCacheDatabase;
class CFileVersionCacheManager;
class CFileVersionCacheVersionDB;

// One cached block. Linked into its VersionDB's order of use.
class CFileVersionCacheFileVersion {
 public:
  CFileVersionCacheFileVersion();
  virtual ~CFileVersionCacheFileVersion();

  int32_t contentIndex = -1;
  QVFileTime lastUse = 0;
  uint32_t crc = 0xFFFFFFFFu;
  int32_t dataFileNumber = 0;
  int64_t blockSize = 0;
  CFileVersionCacheVersionDB* versionDB = nullptr;

 private:
  friend class CFileVersionCacheVersionDB;
  CFileVersionCacheFileVersion* m_older = nullptr;
  CFileVersionCacheFileVersion* m_newer = nullptr;
};

// The blocks of one content store of one database, by content index, with
// their order of use (least recently used first).
class CFileVersionCacheVersionDB {
 public:
  explicit CFileVersionCacheVersionDB(CFileVersionCacheDatabase* database);
  virtual ~CFileVersionCacheVersionDB();

  CFileVersionCacheVersionDB(const CFileVersionCacheVersionDB&) = delete;
  CFileVersionCacheVersionDB& operator=(const CFileVersionCacheVersionDB&) = delete;

  [[nodiscard]] CFileVersionCacheFileVersion* Find(int32_t contentIndex) const;
  // Takes entry over and makes it the most recently used. False (entry
  // freed) when the map refuses it.
  [[nodiscard]] bool Add(std::unique_ptr<CFileVersionCacheFileVersion> entry);
  // Unlinks and frees entry. REQUIRES: entry belongs to this section.
  void Delete(CFileVersionCacheFileVersion* entry);
  // Moves entry to the newest end of the order of use.
  void Touch(CFileVersionCacheFileVersion* entry);
  // The least recently used entry; null when empty.
  [[nodiscard]] CFileVersionCacheFileVersion* GetOldest() const { return m_oldest; }
  [[nodiscard]] CFileVersionCacheFileVersion* GetNewer(const CFileVersionCacheFileVersion* entry) const {
    return entry->m_newer;
  }
  [[nodiscard]] int32_t GetCount() const { return m_entries.GetCount(); }

  int32_t contentStoreNumber = -1;
  CFileVersionCacheDatabase* database;

 private:
  void Unlink(CFileVersionCacheFileVersion* entry);
  void LinkNewest(CFileVersionCacheFileVersion* entry);

  CCoreOptimizedMap m_entries;
  CFileVersionCacheFileVersion* m_oldest = nullptr;
  CFileVersionCacheFileVersion* m_newest = nullptr;
};

// The VersionDB sections of one database, by content-store number.
class CFileVersionCacheDatabase {
 public:
  CFileVersionCacheDatabase(int64_t databaseId, CFileVersionCacheManager* manager);
  virtual ~CFileVersionCacheDatabase();

  CFileVersionCacheDatabase(const CFileVersionCacheDatabase&) = delete;
  CFileVersionCacheDatabase& operator=(const CFileVersionCacheDatabase&) = delete;

  [[nodiscard]] CFileVersionCacheVersionDB* Find(int32_t contentStoreNumber) const;
  // Found or made; null when the map refuses a new one.
  [[nodiscard]] CFileVersionCacheVersionDB* FindOrAdd(int32_t contentStoreNumber);
  // In the order they were made.
  [[nodiscard]] const std::vector<CFileVersionCacheVersionDB*>& GetSections() const { return m_order; }

  int64_t databaseId;
  CFileVersionCacheManager* manager;

 private:
  CCoreOptimizedMap m_versionDBs;
  std::vector<CFileVersionCacheVersionDB*> m_order;
};

class CFileVersionCacheManager {
 public:
  static constexpr int64_t kDefaultSizeLimit = 51200000;
  static constexpr int32_t kFormatVersion = 1;
  static constexpr int64_t kHeaderSize = 124;
  static constexpr int64_t kDatabaseSectionSize = 12;
  static constexpr int64_t kVersionDBSectionSize = 8;
  static constexpr int64_t kEntrySize = 28;
  static constexpr const char* kControlFileName = "CacheControlFile.dat";
  static constexpr const char* kMagic = "Quindralvestone Cache Manager";

  // Defaults of the table: the user's data folder + "FileVersionCache/",
  // enabled, the default limit, nothing read.
  CFileVersionCacheManager();
  // Saves when there are entries, then frees everything.
  virtual ~CFileVersionCacheManager();

  CFileVersionCacheManager(const CFileVersionCacheManager&) = delete;
  CFileVersionCacheManager& operator=(const CFileVersionCacheManager&) = delete;

  // Close, make the folder (owner-only) when missing, Load. Load's result.
  [[nodiscard]] bool Open();
  // Saves when there are entries; then frees every section and zeroes the
  // totals and counters. Folder, limit and enabled flag stay.
  void Close();
  // Writes the control file by atomic replace; false when it could not be
  // written (the old file is then whole).
  [[nodiscard]] bool Save();
  // Empties the cache and reads the control file. True when the file was
  // read whole, and when there is none (a new cache); false when its header
  // is refused (magic, version above 1) or the file ends inside a section it
  // announced: the cache is then empty and the data files stay.
  [[nodiscard]] bool Load();

  // Stores size bytes of block under the three keys, replacing an entry with
  // the same keys. False when disabled, for a key of -1, a null block, a
  // size of 0 or less or above 2^31 - 1, and when the data file could not
  // be written; the cache is then without that entry.
  [[nodiscard]] bool Store(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex,
                           const uint8_t* block, int64_t size);
  // Copies the block into buffer (capacity bytes) and its size into *size.
  // False, *size 0, when disabled, not cached, or the data file is missing,
  // larger than capacity, of another size or CRC than recorded (the entry
  // is then dropped). A database never cached counts no miss.
  // REQUIRES: size is not null.
  [[nodiscard]] bool Fetch(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex, uint8_t* buffer,
                           int64_t* size, int64_t capacity);
  // Drops one entry and deletes its data file; false when disabled or absent.
  bool Remove(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex);
  // Deletes every data file, frees everything and writes the empty control
  // file; true when there was any section.
  bool ClearAll();
  // Whether a block is cached under the keys (no counter changes).
  [[nodiscard]] bool IsCached(int64_t databaseId, int32_t contentStoreNumber, int32_t contentIndex);

  // Settings and statistics, for the options dialog.
  void SetFolder(const CCoreString& folder);
  [[nodiscard]] CCoreString GetFolder();
  void SetEnabled(bool enabled);
  [[nodiscard]] bool IsEnabled();
  void SetSizeLimit(int64_t limit);
  [[nodiscard]] int64_t GetSizeLimit();
  [[nodiscard]] int64_t GetTotalSize();
  [[nodiscard]] int32_t GetEntryCount();
  [[nodiscard]] int32_t GetHits();
  [[nodiscard]] int32_t GetMisses();
  [[nodiscard]] int32_t GetOverflows();
  [[nodiscard]] int32_t GetNextDataFileNumber();

  // The data file of a number in folder: "CacheDataFile_%07ld.dat".
  [[nodiscard]] static std::string DataFilePath(const CCoreString& folder, int32_t number);

 private:
  struct Counters {
    int64_t totalSize = 0;
    int32_t entryCount = 0;
    int32_t hits = 0;
    int32_t misses = 0;
    int32_t overflows = 0;
    int32_t nextDataFileNumber = 0;
  };

  void FreeAll() QV_REQUIRES(m_lock);
  [[nodiscard]] bool SaveLocked() QV_REQUIRES(m_lock);
  [[nodiscard]] bool LoadLocked() QV_REQUIRES(m_lock);
  [[nodiscard]] CFileVersionCacheDatabase* FindDatabase(int64_t databaseId) const QV_REQUIRES(m_lock);
  [[nodiscard]] CFileVersionCacheFileVersion* FindEntry(int64_t databaseId, int32_t contentStoreNumber,
                                                        int32_t contentIndex) const QV_REQUIRES(m_lock);
  [[nodiscard]] CFileVersionCacheDatabase* FindOrAddDatabase(int64_t databaseId) QV_REQUIRES(m_lock);
  // Deletes the entry's data file (unless keepDataFile), frees it and
  // lowers the totals.
  void RemoveEntry(CFileVersionCacheFileVersion* entry, bool keepDataFile = false) QV_REQUIRES(m_lock);
  // Evicts until size fits; the number of the first evicted block's data
  // file, which is kept for the caller, or -1 when none was evicted.
  [[nodiscard]] int32_t MakeRoom(int64_t size) QV_REQUIRES(m_lock);
  // Writes block into the data file of number: an existing one written
  // over and cut to size, else a new one. False, the file deleted, when it
  // could not be written.
  [[nodiscard]] bool WriteDataFile(int32_t number, bool existing, const uint8_t* block, int64_t size)
      QV_REQUIRES(m_lock);
  [[nodiscard]] CFileVersionCacheFileVersion* FindOldest() QV_REQUIRES(m_lock);
  [[nodiscard]] std::string PathOf(int32_t number) const QV_REQUIRES(m_lock);

  CCoreLock m_lock;
  CCoreString m_folder QV_GUARDED_BY(m_lock);
  CCoreOptimizedMap m_databases QV_GUARDED_BY(m_lock);
  std::vector<CFileVersionCacheDatabase*> m_databaseOrder QV_GUARDED_BY(m_lock);
  int64_t m_sizeLimit QV_GUARDED_BY(m_lock) = kDefaultSizeLimit;
  Counters m_counters QV_GUARDED_BY(m_lock);
  bool m_enabled QV_GUARDED_BY(m_lock) = true;
};
