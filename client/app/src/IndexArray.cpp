/*
 * Manages a reusable array of 32-bit entries that grows on demand and is reset to -1 throughout on
 * each Reserve.
 */
#include "client/app/IndexArray.h"

#include <algorithm>
#include <new>

// Returns true only when new storage was made. False means that the old storage was large enough
// or that allocation failed, which leaves a capacity of 0.
bool IndexArray::Reserve(int64_t count) {
  bool made = false;
  if (count > m_capacity) {
    m_entries.reset();
    m_capacity = 0;
    m_entries.reset(new (std::nothrow) int32_t[static_cast<size_t>(count)]);
    if (m_entries != nullptr) {
      m_capacity = count;
      made = true;
    }
  }
  std::fill_n(m_entries.get(), static_cast<size_t>(m_capacity), -1);
  return made;
}
