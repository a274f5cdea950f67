#pragma once
// CHierarchyViewStatistics: the counters a project-tree comparison window
// shows in its statistics panel, all zero until counted. The three-way
// window's conflict counters follow the two-way ones.
//
// Thread safety: a plain value.

#include <cstdint>

class CHierarchyViewStatistics {
 public:
  virtual ~CHierarchyViewStatistics() = default;
  void Clear() { *this = CHierarchyViewStatistics(); }

  uint64_t m_adds = 0;
  uint64_t m_deletes = 0;
  uint64_t m_renames = 0;
  uint64_t m_moves = 0;
  uint64_t m_modifications = 0;
  uint64_t m_changedFiles = 0;
  uint64_t m_changedLines = 0;
  uint64_t m_addedLines = 0;
  uint64_t m_deletedLines = 0;
  uint64_t m_movedLines = 0;
  uint64_t m_totalLines = 0;
  uint64_t m_addedPixels = 0;
  uint64_t m_deletedPixels = 0;
  uint64_t m_changedPixels = 0;
  uint64_t m_movedPixels = 0;
  uint64_t m_totalPixels = 0;
  uint64_t m_conflicts = 0;
  uint64_t m_unresolvedConflicts = 0;
  uint64_t m_textConflicts = 0;
  uint64_t m_unresolvedTextConflicts = 0;
  uint64_t m_imageConflicts = 0;
  uint64_t m_unresolvedImageConflicts = 0;
};
