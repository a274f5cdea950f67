/*
 * Holds a collection of 64-bit keys without values, in a table of singly linked chains. Each chain
 * owns its entries through unique_ptr, from the bucket head onwards, so moving a pointer moves the
 * rest of the chain with it. Add does not look for an equal key: after adding 7 twice, one Remove
 * still leaves it contained. Add doubles the table through Grow when the chains average more than
 * two entries, while SetBucketCount and Reserve set its size up front.
 */
#include "foundation/InclusionMap.h"

#include <limits>
#include <new>
#include <utility>

#include "foundation/CoreOptimizedMap.h"

CInclusionMap::CInclusionMap() { SetBucketCount(kDefaultBucketCount); }

CInclusionMap::~CInclusionMap() { ClearBuckets(); }

// The bucket count is a parameter because Grow hashes for the new table while m_bucketCount still
// describes the old one.
size_t CInclusionMap::BucketOf(int64_t key, int32_t bucketCount) {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
  const int64_t magnitude = low < 0 ? -static_cast<int64_t>(low) : low;
  return static_cast<size_t>(magnitude % bucketCount);
}

void CInclusionMap::ClearBuckets() {
  if (m_buckets == nullptr) return;
  // Chain by chain, one entry at a time: no recursion through the owners.
  for (int32_t i = 0; i < m_bucketCount; ++i) {
    std::unique_ptr<Entry>& head = m_buckets[static_cast<size_t>(i)];
    while (head != nullptr) head = std::move(head->next);
  }
  m_count = 0;
}

bool CInclusionMap::Add(int64_t key) {
  if (m_buckets == nullptr) return false;
  std::unique_ptr<Entry> entry(new (std::nothrow) Entry());
  if (entry == nullptr) return false;
  entry->key = key;
  std::unique_ptr<Entry>& head = m_buckets[BucketOf(key, m_bucketCount)];
  entry->next = std::move(head);
  head = std::move(entry);
  ++m_count;
  // A failed growth leaves the old table whole, so the key counts as added either way.
  if (m_count > 2 * static_cast<int64_t>(m_bucketCount)) Grow();
  return true;
}

bool CInclusionMap::Contains(int64_t key) const {
  if (m_buckets == nullptr) return false;
  for (const Entry* entry = m_buckets[BucketOf(key, m_bucketCount)].get(); entry != nullptr; entry = entry->next.get()) {
    if (entry->key == key) return true;
  }
  return false;
}

bool CInclusionMap::Remove(int64_t key) {
  if (m_buckets == nullptr) return false;
  for (std::unique_ptr<Entry>* link = &m_buckets[BucketOf(key, m_bucketCount)]; *link != nullptr;
       link = &(*link)->next) {
    if ((*link)->key == key) {
      *link = std::move((*link)->next);
      --m_count;
      return true;
    }
  }
  return false;
}

bool CInclusionMap::RemoveAll() {
  // False means there was nothing to remove; the table keeps its size in both cases.
  if (m_count < 1) return false;
  ClearBuckets();
  return true;
}

void CInclusionMap::Grow() {
  const int64_t newCount = NextPrime(2 * static_cast<int64_t>(m_bucketCount));
  if (newCount > std::numeric_limits<int32_t>::max()) return;
  std::unique_ptr<std::unique_ptr<Entry>[]> buckets(
      new (std::nothrow) std::unique_ptr<Entry>[static_cast<size_t>(newCount)]);
  if (buckets == nullptr) return;
  for (int32_t i = 0; i < m_bucketCount; ++i) {
    std::unique_ptr<Entry>& old = m_buckets[static_cast<size_t>(i)];
    while (old != nullptr) {
      std::unique_ptr<Entry> entry = std::move(old);
      // The rest of the chain goes back to the old head before the entry's next is overwritten,
      // otherwise it would be lost.
      old = std::move(entry->next);
      std::unique_ptr<Entry>& head = buckets[BucketOf(entry->key, static_cast<int32_t>(newCount))];
      entry->next = std::move(head);
      head = std::move(entry);
    }
  }
  // The old chains are all empty by now, so freeing the old array destroys no entries.
  m_buckets = std::move(buckets);
  m_bucketCount = static_cast<int32_t>(newCount);
}

bool CInclusionMap::SetBucketCount(int32_t n) {
  if (n < 2) return false;
  // Keys held so far are dropped, but only after n has passed the test above.
  ClearBuckets();
  m_buckets.reset(new (std::nothrow) std::unique_ptr<Entry>[static_cast<size_t>(n)]);
  m_bucketCount = m_buckets != nullptr ? n : 0;
  return m_buckets != nullptr;
}

bool CInclusionMap::Reserve(int32_t n) {
  if (m_count != 0) return false;
  // Room for half as many buckets again as keys: 100 gives 150 and then the prime 151. An n of 0
  // or less ends below 2 and is refused.
  const auto target = static_cast<int64_t>(static_cast<double>(n) * 1.5);
  const int64_t bucketCount = NextPrime(target);
  if (bucketCount < 2 || bucketCount > std::numeric_limits<int32_t>::max()) return false;
  return SetBucketCount(static_cast<int32_t>(bucketCount));
}
