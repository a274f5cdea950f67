#pragma once
// CUserRightsManager: a group's rights matrix, the level the group has on
// each database and on single projects of a database, and its packed form.
// The administrator edits a matrix and sends it packed to the central
// server, which keeps it with the group and hands it over at each log-in;
// the connection point server passes it on to the data servers, whose user
// records each hold one (CDataServerUser) for every rights check.
//
// A database the matrix does not list counts as full (0), and so does a
// project without an entry under a listed database. Levels are those of
// UserRightsManagerProject.h; a value outside 0..3 is kept as 3 (none).
//
// Packed rights (little-endian, a multiple of 16 bytes): for each database,
// in the order the databases were added, its packed entry
// (UserRightsManagerDatabase.h: a 16-byte head with id, project count and
// level, then one 16-byte record per project):
//   offset  size      field
//   0       16        head of database 1 (id, n1, level)
//   16      16 * n1   its project records (id, level, reserved)
//   ...               the next database's head
//
// Every change of the matrix, made through it or through one of its entries,
// counts up its change count, so that a copy (CUserRightsTable) taken at one
// count is known to be current for as long as the count stays.
//
// Thread safety: every operation takes the matrix's lock (and, inside a
// database entry, that entry's lock after it), so one matrix may be read and
// replaced from several threads. The entries handed out are borrowed: a
// database entry stays valid until Load, Clear or the destructor; a caller
// that keeps one across other calls holds GetLock meanwhile.

#include <atomic>
#include <cstdint>
#include <memory>

#include "dataserver/rights/UserRightsManagerDatabase.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/ThreadAnnotations.h"

class CUserRightsManager {
 public:
  CUserRightsManager();
  // Deletes every database entry.
  virtual ~CUserRightsManager();

  CUserRightsManager(const CUserRightsManager&) = delete;
  CUserRightsManager& operator=(const CUserRightsManager&) = delete;

  // Replaces the matrix by the packed rights in bytes. The matrix is cleared
  // first in every case; then the whole records within length are read: a
  // head announcing more projects than follow gives the projects that do,
  // and fewer than 16 bytes left end the reading. A database or project met
  // twice takes the later level. True when bytes is not null, length is
  // above 0 and the bytes were exactly whole records as announced; false
  // otherwise (what was read stays in the matrix).
  [[nodiscard]] bool Load(const uint8_t* bytes, int32_t length);

  // The byte length of the packed form; 0 for an empty matrix.
  [[nodiscard]] int64_t GetPackedSize() const;
  // *buffer receives a new buffer of the packed form (the caller's) and
  // *length its size. Both are null and 0 on entry and stay so when the
  // matrix is empty, no memory is left, or the packed form exceeds an int32.
  [[nodiscard]] bool Pack(std::unique_ptr<uint8_t[]>* buffer, int32_t* length) const;

  // Deletes every database entry; true when there were any.
  bool Clear();

  // The database's entry; null when it is not listed.
  [[nodiscard]] CUserRightsManagerDatabase* FindDatabase(int64_t databaseId) const;
  // The database's entry, made with level 0 and no projects when missing;
  // null only when no entry can be made.
  [[nodiscard]] CUserRightsManagerDatabase* GetOrAddDatabase(int64_t databaseId);
  [[nodiscard]] int32_t GetDatabaseCount() const;
  // The matrix lists at least one database.
  [[nodiscard]] bool HasDatabases() const;

  // The database's level; 0 when it is not listed.
  [[nodiscard]] int32_t GetDatabaseRights(int64_t databaseId) const;
  // Lists the database when needed and sets its level; false when it cannot
  // be listed.
  [[nodiscard]] bool SetDatabaseRights(int64_t databaseId, int32_t rights);
  // When the database is listed: deletes its project entries and sets its
  // level to 0. True when it had project entries.
  bool ResetDatabaseRights(int64_t databaseId);

  // The project's level; 0 when the database or the project is not listed.
  [[nodiscard]] int32_t GetProjectRights(int64_t databaseId, int64_t projectId) const;
  // Lists the database and the project when needed and sets the project's
  // level; false when either cannot be listed.
  [[nodiscard]] bool SetProjectRights(int64_t databaseId, int64_t projectId, int32_t rights);
  // Removes the project's entry; true when the database and the project were
  // listed.
  bool RemoveProject(int64_t databaseId, int64_t projectId);

  // Counted up after every change; never down.
  [[nodiscard]] uint64_t GetChangeCount() const { return m_changeCount.load(std::memory_order_acquire); }

  // For callers that keep an entry across calls.
  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  friend class CUserRightsTable;

  [[nodiscard]] CUserRightsManagerDatabase* FindDatabaseLocked(int64_t databaseId) const QV_REQUIRES(m_lock);
  [[nodiscard]] CUserRightsManagerDatabase* GetOrAddDatabaseLocked(int64_t databaseId) QV_REQUIRES(m_lock);
  [[nodiscard]] int64_t GetPackedSizeLocked() const QV_REQUIRES(m_lock);
  bool ClearLocked() QV_REQUIRES(m_lock);

  // Read without the lock by the checks that hold a copy; the entries, which
  // count it up too, are deleted before it.
  std::atomic<uint64_t> m_changeCount{0};
  mutable CCoreLock m_lock;
  // Database id to its entry, which the map owns. Mutable since walking the
  // map moves its cursor.
  mutable CCoreOptimizedMap m_databases QV_GUARDED_BY(m_lock);
};
