#pragma once
// CColumnViewControlSortManager: the sort manager of a column view. It
// orders two rows by their primary keys as the sort column's kind says
// (text and number columns by the natural key, date columns by the key's
// time) and, on a tie, by their secondary keys as the secondary column's
// own kind says. Direction, tie-break on the position before the sort and
// normalisation are the base's.
//
// Thread safety: the GUI thread, as its owner.

#include <cstdint>

#include "gui/sort/SortManager.h"

class CColumnViewControl;

class CColumnViewControlSortManager : public CSortManager {
 public:
  static constexpr int32_t kKindText = 0;
  static constexpr int32_t kKindDate = 1;
  static constexpr int32_t kKindNumber = 2;

  CColumnViewControlSortManager() = default;
  ~CColumnViewControlSortManager() override;

  // a and b are CColumnViewControlEntry rows. 0 for a null row or without
  // an owner.
  int32_t Compare(void* a, void* b) override;

  CColumnViewControl* m_owner = nullptr;
  int32_t m_sortKind = kKindText;
  // -1: none.
  int32_t m_secondaryColumn = -1;
};
