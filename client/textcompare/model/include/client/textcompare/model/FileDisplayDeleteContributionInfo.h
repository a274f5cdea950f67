#pragma once
// CFileDisplayDeleteContributionInfo: the merge editor's note, on a display
// row, of up to two further contributions that meet there, each with a
// flag, kept in ascending order of contribution number (-1 = empty).
// Embedded in CFileDisplayEntry.
//
// Thread safety: plain data.

#include <cstdint>

class CFileDisplayEntry;

class CFileDisplayDeleteContributionInfo {
 public:
  struct Pair {
    int32_t m_flag = 0;
    int32_t m_contribution = -1;
  };

  // Ignores -1. The first pair takes it when empty; a contribution not below
  // the first's replaces the second pair; a smaller one moves the first
  // pair into the second and takes the first.
  void Add(int32_t contribution, int32_t flag);
  [[nodiscard]] bool Contains(int32_t contribution) const;
  // The flag of the pair holding contribution; 0 when none does.
  [[nodiscard]] int32_t GetFlag(int32_t contribution) const;
  // Sorts the entry's own contribution (flag 0) with both pairs and gives
  // the smallest to the entry, the next ones to the first and second pair;
  // empty values are skipped.
  void MergeWithRow(CFileDisplayEntry& entry);
  void Clear() { m_pairs[0] = m_pairs[1] = Pair(); }

  [[nodiscard]] const Pair& GetFirst() const { return m_pairs[0]; }
  [[nodiscard]] const Pair& GetSecond() const { return m_pairs[1]; }

 private:
  Pair m_pairs[2];
};
