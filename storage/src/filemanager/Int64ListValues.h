#pragma once
// The int64 values of a CCoreList that a listing filled (UseInt64Values),
// in order, copied out so that the walk over them may change the stores.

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
