#pragma once
// CUserRightsTable: a read-only copy of a rights matrix (CUserRightsManager)
// in two flat open-addressing tables, one keyed by database, one by
// (database, project), for checks that run on every request: a look-up takes
// no lock and touches a slot or two. It answers as the matrix did when it
// was copied: what it does not list is full (0). The copy records the
// matrix's change count; while the matrix still has that count, the copy is
// current. The data server keeps one per user and replaces it whenever the
// user's rights change.
//
// Thread safety: immutable once built, so any number of threads may read it.

#include <cstdint>
#include <memory>
#include <vector>

class CUserRightsManager;

// On a cache line of its own: a project look-up reads the count, the mask
// and the slots' address from the first bytes.
class alignas(64) CUserRightsTable {
 public:
  // A copy of matrix as it is now; null when no memory is left.
  [[nodiscard]] static std::unique_ptr<const CUserRightsTable> Build(const CUserRightsManager& matrix);

  CUserRightsTable(const CUserRightsTable&) = delete;
  CUserRightsTable& operator=(const CUserRightsTable&) = delete;

  // The matrix's change count the copy holds.
  [[nodiscard]] uint64_t GetChangeCount() const { return m_changeCount; }
  // The database's level; 0 when the copy does not list it.
  [[nodiscard]] int32_t GetDatabaseRights(int64_t databaseId) const;
  // The project's level; 0 when the copy does not list the database or the
  // project.
  [[nodiscard]] int32_t GetProjectRights(int64_t databaseId, int64_t projectId) const;

 private:
  // No level is negative; a probe ends at the first empty slot.
  static constexpr int32_t kEmptySlot = -1;
  struct SDatabaseSlot {
    int64_t databaseId = 0;
    int32_t rights = kEmptySlot;
  };
  struct SProjectSlot {
    int64_t databaseId = 0;
    int64_t projectId = 0;
    int32_t rights = kEmptySlot;
  };

  CUserRightsTable() = default;

  void AddDatabase(int64_t databaseId, int32_t rights);
  void AddProject(int64_t databaseId, int64_t projectId, int32_t rights);

  uint64_t m_changeCount = 0;
  // Sizes are powers of two, at least twice the entries, so that every probe
  // meets an empty slot.
  uint64_t m_projectMask = 0;
  std::vector<SProjectSlot> m_projects;
  uint64_t m_databaseMask = 0;
  std::vector<SDatabaseSlot> m_databases;
};
