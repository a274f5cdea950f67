#pragma once
// CInclusionMap: a set of 64-bit keys, membership only; the column views keep
// their selected rows in one. It hashes like CCoreOptimizedMap (the magnitude
// of the low 32 bits modulo the bucket count, 1009 to start), grows the same
// way and, like it, does not check for duplicates: a key added twice needs
// two removals.
//
// Thread safety: none of its own; guarded by its owner's CCoreLock.

#include <cstddef>
#include <cstdint>
#include <memory>

class CInclusionMap {
 public:
  static constexpr int32_t kDefaultBucketCount = 1009;

  CInclusionMap();
  ~CInclusionMap();

  CInclusionMap(const CInclusionMap&) = delete;
  CInclusionMap& operator=(const CInclusionMap&) = delete;

  // False only when no memory (or no bucket array).
  [[nodiscard]] bool Add(int64_t key);
  [[nodiscard]] bool Contains(int64_t key) const;
  // Removes one entry of key; false when absent.
  bool Remove(int64_t key);
  // False when empty.
  bool RemoveAll();
  // n < 2: false, nothing changes. Else removes every key and makes n empty
  // buckets; false when no memory (the set then refuses every add).
  bool SetBucketCount(int32_t n);
  // Only while the set is empty (else false): SetBucketCount(NextPrime of
  // n x 1.5), so that n keys fit without growing.
  [[nodiscard]] bool Reserve(int32_t n);
  [[nodiscard]] int32_t GetCount() const { return m_count; }
  [[nodiscard]] int32_t GetBucketCount() const { return m_bucketCount; }

 private:
  struct Entry {
    int64_t key = 0;
    std::unique_ptr<Entry> next;
  };

  [[nodiscard]] static size_t BucketOf(int64_t key, int32_t bucketCount);
  void ClearBuckets();
  void Grow();

  std::unique_ptr<std::unique_ptr<Entry>[]> m_buckets;
  int32_t m_bucketCount = 0;
  int32_t m_count = 0;
};
