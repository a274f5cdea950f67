#pragma once
// The int64 values of a CCoreList that a file manager listing filled
// (UseInt64Values), in order, for the project-tree walks.

#include <cstdint>
#include <vector>

#include "foundation/CoreList.h"

inline std::vector<int64_t> Int64ListValues(CCoreList& list) {
  std::vector<int64_t> values;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    values.push_back(*static_cast<int64_t*>(p));
  }
  list.IterEnd();
  return values;
}
