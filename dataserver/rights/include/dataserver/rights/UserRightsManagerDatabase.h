#pragma once
// CUserRightsManagerDatabase: one database's entry in a rights matrix
// (CUserRightsManager holds them): the level a group has on the database and
// its entries for single projects. A project that has no entry counts as
// full, whatever the database's own level is. Made and deleted only by its
// matrix.
//
// Packed form of the entry (little-endian, part of CUserRightsManager's
// packed rights):
//   offset       size  field
//   0            8     database id (int32 low half, then int32 high half)
//   8            4     number n of project records that follow, int32
//   12           4     database level, int32
//   16 + 16 * i  8     project id (low half, then high half)
//   24 + 16 * i  4     project level, int32
//   28 + 16 * i  4     reserved, written as 0, never read
// The projects follow in the order they were added.
//
// An entry of a matrix counts every change of its level, of its projects'
// levels and of its project list up on the matrix's change count
// (CUserRightsManager::GetChangeCount).
//
// Thread safety: every operation takes the entry's own lock, so an entry may
// be used from several threads. Callers that take the matrix's lock too take
// it first. The project entries handed out are borrowed and stay valid until
// their project is removed; a caller that keeps one across other calls
// holds the matrix's lock meanwhile.

#include <atomic>
#include <cstdint>

#include "dataserver/rights/UserRightsManagerProject.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/ThreadAnnotations.h"

class COptionsPayloadWriter;

inline constexpr int32_t kPackedRightsRecordSize = 16;

class CUserRightsManagerDatabase {
 public:
  // Level 0, no projects.
  explicit CUserRightsManagerDatabase(int64_t databaseId);
  // The same, as an entry of the matrix whose change count is *changeCount
  // (borrowed; it outlives the entry).
  CUserRightsManagerDatabase(int64_t databaseId, std::atomic<uint64_t>* changeCount);
  // Deletes every project entry.
  virtual ~CUserRightsManagerDatabase();

  CUserRightsManagerDatabase(const CUserRightsManagerDatabase&) = delete;
  CUserRightsManagerDatabase& operator=(const CUserRightsManagerDatabase&) = delete;

  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }
  [[nodiscard]] int32_t GetRights() const;
  // Stores ToRightsLevel(rights).
  void SetRights(int32_t rights);

  // The project's entry; null when it has none.
  [[nodiscard]] CUserRightsManagerProject* FindProject(int64_t projectId) const;
  // The project's entry, made with level 0 when missing; null only when no
  // entry can be made.
  [[nodiscard]] CUserRightsManagerProject* GetOrAddProject(int64_t projectId);
  // The project's level; 0 (full) when it has no entry.
  [[nodiscard]] int32_t GetProjectRights(int64_t projectId) const;
  // Sets the project's level (ToRightsLevel), adding its entry when missing;
  // false when no entry can be made.
  [[nodiscard]] bool SetProjectRights(int64_t projectId, int32_t rights);
  // Removes and deletes the project's entry; false when it has none.
  bool RemoveProject(int64_t projectId);
  // Deletes every project entry; true when there were any.
  bool RemoveAllProjects();
  [[nodiscard]] int32_t GetProjectCount() const;
  // Makes room for count more project entries in one block, so that a
  // matrix read in one go keeps each database's entries together. False
  // when count is below 1 or no memory is left; entries are then made one
  // by one as ever.
  [[nodiscard]] bool ReserveProjects(int32_t count);

  // 16 + 16 * the number of projects.
  [[nodiscard]] int64_t GetPackedSize() const;
  // Writes the packed entry at the writer's position. False when it does not
  // fit; what was written then is incomplete.
  [[nodiscard]] bool Pack(COptionsPayloadWriter* writer) const;

 private:
  [[nodiscard]] CUserRightsManagerProject* FindProjectLocked(int64_t projectId) const QV_REQUIRES(m_lock);
  [[nodiscard]] CUserRightsManagerProject* GetOrAddProjectLocked(int64_t projectId) QV_REQUIRES(m_lock);

  void CountChange() const;

  friend class CUserRightsTable;

  const int64_t m_databaseId;
  std::atomic<uint64_t>* const m_changeCount = nullptr;
  mutable CCoreLock m_lock;
  // Project id to its entry, which the map owns. Mutable since walking the
  // map moves its cursor.
  mutable CCoreOptimizedMap m_projects QV_GUARDED_BY(m_lock);
  int32_t m_rights QV_GUARDED_BY(m_lock) = kRightsFull;
};
