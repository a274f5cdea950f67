#pragma once
// A buffer of 32-bit indexes the comparison views reuse from one layout to
// the next: Reserve grows it only when asked for more than it holds and
// fills every entry with -1.
//
// Thread safety: none.

#include <cstdint>
#include <memory>

class IndexArray {
 public:
  // Fills every present entry with -1; when count is above the capacity a
  // new array of count entries replaces the old one first (capacity 0 when
  // it cannot be had). True only when a new array was made.
  bool Reserve(int64_t count);

  [[nodiscard]] int64_t Capacity() const { return m_capacity; }
  // REQUIRES: 0 <= index < Capacity().
  [[nodiscard]] int32_t& operator[](int64_t index) { return m_entries[static_cast<size_t>(index)]; }
  [[nodiscard]] const int32_t* Data() const { return m_entries.get(); }

 private:
  std::unique_ptr<int32_t[]> m_entries;
  int64_t m_capacity = 0;
};
