#pragma once
// CCoreDynamicArrayManager: an arena that hands out elements of one type
// from chunks it allocates a growth step at a time, so that loading an
// index of a million records costs a few allocations, not a million. The
// index store keeps its records, parent entries and child nodes in three of
// them. Elements are never freed one by one: they live, at a fixed address,
// until FreeAll or the arena's end.
//
// T is trivially destructible; every element starts value-initialised (the
// parent entries of CParentEntityDynamicArrayManager thus with no child).
//
// Thread safety: none of its own; used by its owner's thread only.

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

template <typename T>
class CCoreDynamicArrayManager {
  static_assert(std::is_trivially_destructible_v<T>, "arena elements are never destroyed one by one");

 public:
  static constexpr int32_t kDefaultGrowthStep = 1000;

  // A growth step below 1 is taken as 1.
  explicit CCoreDynamicArrayManager(int32_t growthStep = kDefaultGrowthStep)
      : m_growthStep(growthStep < 1 ? 1 : growthStep) {}

  CCoreDynamicArrayManager(const CCoreDynamicArrayManager&) = delete;
  CCoreDynamicArrayManager& operator=(const CCoreDynamicArrayManager&) = delete;

  // The next element of the current chunk; when there is none or it is
  // full, a new chunk of one growth step comes first. Null when that chunk
  // cannot be allocated. The arena owns the element.
  [[nodiscard]] T* Allocate() {
    if (m_chunks.empty() || m_used >= m_capacity) {
      if (!AddChunk(m_growthStep)) {
        return nullptr;
      }
    }
    return &m_chunks.back()[static_cast<size_t>(m_used++)];
  }

  // Only while the arena has no chunk: one chunk of exactly count elements.
  // True when the arena then holds exactly one chunk.
  [[nodiscard]] bool Reserve(int64_t count) {
    if (m_chunks.empty() && count > 0) {
      AddChunk(count);
    }
    return m_chunks.size() == 1;
  }

  // Frees every chunk; true when there was one.
  bool FreeAll() {
    const bool had = !m_chunks.empty();
    m_chunks.clear();
    m_capacity = 0;
    m_used = 0;
    return had;
  }

  [[nodiscard]] int64_t GetChunkCount() const { return static_cast<int64_t>(m_chunks.size()); }
  [[nodiscard]] int32_t GetGrowthStep() const { return m_growthStep; }

 private:
  bool AddChunk(int64_t count) {
    std::unique_ptr<T[]> chunk(new (std::nothrow) T[static_cast<size_t>(count)]());
    if (chunk == nullptr) {
      return false;
    }
    try {
      m_chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return false;
    }
    m_capacity = count;
    m_used = 0;
    return true;
  }

  std::vector<std::unique_ptr<T[]>> m_chunks;
  int64_t m_capacity = 0;  // elements of the current (last) chunk
  int64_t m_used = 0;      // of them handed out
  int32_t m_growthStep;
};
