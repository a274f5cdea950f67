#pragma once
// CUserRightsManagerProject: one project's entry in a rights matrix
// (CUserRightsManagerDatabase holds them): the project id and the level a
// group has on it. Made and deleted only by its database entry.
//
// Levels, here and in every rights class: 0 full, 1 read/write, 2 read only,
// 3 none. "Read" is a level below 3, "write" below 2, "full" 0. A value
// outside 0..3 never enters a matrix: it is kept as 3, since a level that
// the checks do not know must grant nothing.
//
// Thread safety: none of its own; guarded by the lock of its database entry.

#include <atomic>
#include <cstdint>

inline constexpr int32_t kRightsFull = 0;
inline constexpr int32_t kRightsReadWrite = 1;
inline constexpr int32_t kRightsReadOnly = 2;
inline constexpr int32_t kRightsNone = 3;

// level when it is 0..3, else kRightsNone.
[[nodiscard]] constexpr int32_t ToRightsLevel(int32_t level) {
  return level >= kRightsFull && level <= kRightsNone ? level : kRightsNone;
}

class CUserRightsManagerProject {
 public:
  CUserRightsManagerProject(int64_t projectId, int32_t rights);
  // One of a matrix: every change of its level counts up *changeCount
  // (the matrix's, borrowed).
  CUserRightsManagerProject(int64_t projectId, int32_t rights, std::atomic<uint64_t>* changeCount);
  virtual ~CUserRightsManagerProject();

  CUserRightsManagerProject(const CUserRightsManagerProject&) = delete;
  CUserRightsManagerProject& operator=(const CUserRightsManagerProject&) = delete;

  [[nodiscard]] int64_t GetProjectId() const { return m_projectId; }
  [[nodiscard]] int32_t GetRights() const { return m_rights; }
  // Stores ToRightsLevel(rights).
  void SetRights(int32_t rights) {
    m_rights = ToRightsLevel(rights);
    if (m_changeCount != nullptr) m_changeCount->fetch_add(1, std::memory_order_release);
  }

 private:
  const int64_t m_projectId;
  int32_t m_rights;
  std::atomic<uint64_t>* const m_changeCount = nullptr;
};
