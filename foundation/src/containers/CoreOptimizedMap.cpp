/*
 * Hash map from 64-bit keys to non-null pointers that also remembers the order of adding. An entry
 * hangs in a bucket chain for lookup and in a doubly linked order list for iteration; LinkEntry
 * sets both and Remove undoes both. Entries come from a reserved block or are allocated singly,
 * and a value carries a deleter only when the map owns it. Iteration runs on one cursor inside the
 * map, which removing, growing and clearing reset. A failed bucket allocation leaves the map
 * without a table, which AddEntry, Lookup and Remove test for before they hash.
 */
#include "foundation/CoreOptimizedMap.h"

#include <algorithm>
#include <limits>
#include <new>

// Returns the first odd number above n that no odd number from 3 up to its root divides. After 34
// comes 37, because 35 divides by 5 and 36 is even.
int64_t NextPrime(int64_t n) {
  for (int64_t candidate = n + 1;; ++candidate) {
    if (candidate % 2 == 0) continue;
    bool divisible = false;
    // A divisor up to two below the candidate implies one up to its root.
    for (int64_t d = 3; d * d <= candidate; d += 2) {
      if (candidate % d == 0) {
        divisible = true;
        break;
      }
    }
    if (!divisible) return candidate;
  }
}

CCoreOptimizedMap::CCoreOptimizedMap() { SetBucketCount(kDefaultBucketCount); }

CCoreOptimizedMap::~CCoreOptimizedMap() { FreeEverything(); }

// Only the low 32 bits of the key count, read as a signed number and stripped of the sign, so 5,
// -5 and 0x100000005 share a bucket. Negating in 64 bits keeps the lowest int32 from overflowing.
// The bucket count must not be 0 here.
size_t CCoreOptimizedMap::BucketOf(int64_t key) const {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(key)));
  const int64_t magnitude = low < 0 ? -static_cast<int64_t>(low) : low;
  return static_cast<size_t>(magnitude % m_bucketCount);
}

// A null deleter marks a borrowed value, which is left alone. Clearing both fields makes a second
// release of the same entry do nothing, so the owned count drops once per value.
void CCoreOptimizedMap::ReleaseValue(Entry* entry) {
  if (entry->deleteValue != nullptr) {
    if (entry->value != nullptr) entry->deleteValue(entry->value);
    --m_ownedValues;
  }
  entry->value = nullptr;
  entry->deleteValue = nullptr;
}

CCoreOptimizedMap::Entry* CCoreOptimizedMap::NewEntry() {
  // Slots of the reserved block are handed out once, in order, and constructed in place; a freed
  // slot is not used again.
  if (m_poolUsed < m_poolSize) {
    Entry* entry = new (m_pool.get() + m_poolUsed++) Entry();
    entry->origin = kFromPool;
    ++m_poolLive;
    return entry;
  }
  std::unique_ptr<Entry> single(new (std::nothrow) Entry());
  if (single == nullptr) return nullptr;
  try {
    m_singles.push_back(std::move(single));
  } catch (const std::bad_alloc&) {
    // The local pointer still owns the entry when the vector can't grow, so it is deleted on
    // return.
    return nullptr;
  }
  Entry* entry = m_singles.back().get();
  entry->origin = static_cast<int32_t>(m_singles.size() - 1);
  return entry;
}

void CCoreOptimizedMap::FreeEntry(Entry* entry) {
  ReleaseValue(entry);
  if (entry->origin == kFromPool) {
    // The memory goes with the whole block; ReserveEntries reads this count to see whether the
    // block may be dropped.
    --m_poolLive;
    return;
  }
  if (entry->origin == kFromRetiredPool) return;
  // The last single takes the freed one's slot, so freeing is constant time.
  const auto index = static_cast<size_t>(entry->origin);
  if (index + 1 != m_singles.size()) {
    m_singles[index] = std::move(m_singles.back());
    // Only the owning pointer moved, not the entry, so links to it stay valid. Its origin must
    // name the new slot or a later free would hit the wrong one.
    m_singles[index]->origin = static_cast<int32_t>(index);
  }
  m_singles.pop_back();
}

void CCoreOptimizedMap::LinkEntry(Entry* entry) {
  Entry*& head = m_buckets[BucketOf(entry->key)];
  entry->chainNext = head;
  head = entry;
  entry->orderPrevious = m_last;
  entry->orderNext = nullptr;
  if (m_last != nullptr) {
    m_last->orderNext = entry;
  } else {
    m_first = entry;
  }
  m_last = entry;
}

// Equal keys are not looked for, so a key can be held more than once. On false nothing was linked
// and the map has not taken the value over.
bool CCoreOptimizedMap::AddEntry(int64_t key, void* value, ValueDeleter deleteValue) {
  if (value == nullptr || m_buckets == nullptr) return false;
  Entry* entry = NewEntry();
  if (entry == nullptr) return false;
  entry->key = key;
  entry->value = value;
  entry->deleteValue = deleteValue;
  if (deleteValue != nullptr) ++m_ownedValues;
  LinkEntry(entry);
  ++m_count;
  // With 17 buckets the 35th entry starts the growth, to 37 buckets. The entry stays added even if
  // growing fails.
  if (m_count > 2 * static_cast<int64_t>(m_bucketCount)) Grow();
  return true;
}

bool CCoreOptimizedMap::Add(int64_t key, void* value) { return AddEntry(key, value, nullptr); }

bool CCoreOptimizedMap::AddInt32(int64_t key, int32_t value) {
  return AddOwned(key, std::unique_ptr<int32_t>(new (std::nothrow) int32_t(value)));
}

bool CCoreOptimizedMap::AddInt64(int64_t key, int64_t value) {
  return AddOwned(key, std::unique_ptr<int64_t>(new (std::nothrow) int64_t(value)));
}

void* CCoreOptimizedMap::Lookup(int64_t key) const {
  if (m_buckets == nullptr) return nullptr;
  for (Entry* entry = m_buckets[BucketOf(key)]; entry != nullptr; entry = entry->chainNext) {
    if (entry->key == key) return entry->value;
  }
  return nullptr;
}

void CCoreOptimizedMap::Grow() {
  m_cursor = nullptr;
  const int64_t newCount = NextPrime(2 * static_cast<int64_t>(m_bucketCount));
  // Beyond the int32 range, or without memory, the old table stays in use with longer chains and
  // the next AddEntry tries again.
  if (newCount > std::numeric_limits<int32_t>::max()) return;
  std::unique_ptr<Entry*[]> buckets(new (std::nothrow) Entry*[static_cast<size_t>(newCount)]());
  if (buckets == nullptr) return;
  std::swap(m_buckets, buckets);
  const int32_t oldCount = m_bucketCount;
  // BucketOf reads this count, so it must change before the entries are hashed again. Key 40 moves
  // from bucket 6 of 17 to bucket 3 of 37; the order list is not touched.
  m_bucketCount = static_cast<int32_t>(newCount);
  for (int32_t i = 0; i < oldCount; ++i) {
    Entry* entry = buckets[static_cast<size_t>(i)];
    while (entry != nullptr) {
      Entry* next = entry->chainNext;
      Entry*& head = m_buckets[BucketOf(entry->key)];
      entry->chainNext = head;
      head = entry;
      entry = next;
    }
  }
}

// Takes out one entry, the first match in the chain. The cursor is reset even when the key is
// absent, so a loop that removes entries must start again from IterFirst.
bool CCoreOptimizedMap::Remove(int64_t key) {
  m_cursor = nullptr;
  if (m_buckets == nullptr) return false;
  // link is the address of the pointer that leads to the entry, either the bucket head or a
  // chainNext, so the first entry of a chain needs no case of its own.
  for (Entry** link = &m_buckets[BucketOf(key)]; *link != nullptr; link = &(*link)->chainNext) {
    Entry* entry = *link;
    if (entry->key != key) continue;
    *link = entry->chainNext;
    if (entry->orderPrevious != nullptr) {
      entry->orderPrevious->orderNext = entry->orderNext;
    } else {
      m_first = entry->orderNext;
    }
    if (entry->orderNext != nullptr) {
      entry->orderNext->orderPrevious = entry->orderPrevious;
    } else {
      m_last = entry->orderPrevious;
    }
    FreeEntry(entry);
    --m_count;
    return true;
  }
  return false;
}

bool CCoreOptimizedMap::RemoveAndFree(int64_t key) { return Remove(key); }

void CCoreOptimizedMap::FreeEverything() {
  // Maps of borrowed values, the index files' among them, are dropped
  // without a walk over their entries.
  for (Entry* entry = m_first; entry != nullptr && m_ownedValues > 0; entry = entry->orderNext) ReleaseValue(entry);
  // The bucket heads are not cleared here, so a caller that keeps the table must zero them
  // afterwards, as RemoveAll does.
  m_first = nullptr;
  m_last = nullptr;
  m_cursor = nullptr;
  m_spares = nullptr;
  m_count = 0;
  m_ownedValues = 0;
  m_singles.clear();
  m_pool.reset();
  m_poolSize = 0;
  m_poolUsed = 0;
  m_poolLive = 0;
  m_retiredPools.clear();
}

bool CCoreOptimizedMap::RemoveAll() {
  m_cursor = nullptr;
  if (m_buckets == nullptr) return false;
  FreeEverything();
  std::fill_n(m_buckets.get(), m_bucketCount, nullptr);
  return true;
}

bool CCoreOptimizedMap::FreeAllValues() {
  if (m_count < 1) return false;
  return RemoveAll();
}

bool CCoreOptimizedMap::SetBucketCount(int32_t n) {
  if (n < 2) return false;
  RemoveAll();
  // RemoveAll returns early when there is no table, as in the constructor, so the rest of the
  // state is reset here in any case.
  FreeEverything();
  m_buckets.reset(new (std::nothrow) Entry*[static_cast<size_t>(n)]());
  m_bucketCount = m_buckets != nullptr ? n : 0;
  return m_buckets != nullptr;
}

bool CCoreOptimizedMap::ReserveBuckets(int32_t count) {
  if (m_count != 0 || m_spares != nullptr || m_buckets == nullptr) return false;
  int64_t buckets = m_bucketCount;
  // Takes the same steps as Grow: from 17 buckets, a count of 100 leads over 37 to 79, which hold
  // 158 entries before growing.
  while (count > 2 * buckets) {
    const int64_t grown = NextPrime(2 * buckets);
    if (grown > std::numeric_limits<int32_t>::max()) break;
    buckets = grown;
  }
  if (buckets == m_bucketCount) return true;
  std::unique_ptr<Entry*[]> fresh(new (std::nothrow) Entry*[static_cast<size_t>(buckets)]());
  if (fresh == nullptr) return false;
  m_buckets = std::move(fresh);
  m_bucketCount = static_cast<int32_t>(buckets);
  return true;
}

// Null can stand for the end because the add methods refuse null values.
void* CCoreOptimizedMap::IterFirst() {
  m_cursor = m_first;
  return m_cursor != nullptr ? m_cursor->value : nullptr;
}

void* CCoreOptimizedMap::IterNext() {
  if (m_cursor == nullptr) return nullptr;
  m_cursor = m_cursor->orderNext;
  return m_cursor != nullptr ? m_cursor->value : nullptr;
}

bool CCoreOptimizedMap::IterEnd() {
  m_cursor = nullptr;
  return true;
}

bool CCoreOptimizedMap::GetCurrentKey(int64_t& key) const {
  // 0 is also a possible key, so the return value has to tell the two cases apart.
  key = 0;
  if (m_cursor == nullptr) return false;
  key = m_cursor->key;
  return true;
}

// Releases the values but keeps the entries, chained through chainNext, for AddReusingSpare.
// m_count is not lowered: it covers linked and spare entries together until FreeSpares subtracts
// what it frees.
bool CCoreOptimizedMap::DetachAllToSpares() {
  if (m_buckets == nullptr) return false;
  Entry* entry = m_first;
  while (entry != nullptr) {
    Entry* next = entry->orderNext;
    ReleaseValue(entry);
    entry->orderPrevious = nullptr;
    entry->orderNext = nullptr;
    entry->chainNext = m_spares;
    m_spares = entry;
    entry = next;
  }
  m_first = nullptr;
  m_last = nullptr;
  m_cursor = nullptr;
  std::fill_n(m_buckets.get(), m_bucketCount, nullptr);
  return true;
}

bool CCoreOptimizedMap::AddReusingSpare(int64_t key, void* value) {
  if (m_spares == nullptr) return Add(key, value);
  // Tested before a spare leaves the list, so a refused value costs no entry.
  if (value == nullptr) return false;
  Entry* entry = m_spares;
  m_spares = entry->chainNext;
  entry->key = key;
  entry->value = value;
  entry->deleteValue = nullptr;
  LinkEntry(entry);
  return true;
}

bool CCoreOptimizedMap::FreeSpares() {
  if (m_count < 1) return false;
  int32_t freed = 0;
  while (m_spares != nullptr) {
    Entry* entry = m_spares;
    m_spares = entry->chainNext;
    FreeEntry(entry);
    ++freed;
  }
  m_count = std::max(0, m_count - freed);
  return true;
}

bool CCoreOptimizedMap::ReserveEntries(int32_t count) {
  if (m_pool != nullptr) {
    if (m_poolLive > 0) {
      // Entries of this block are still linked: keep it alive, unused.
      for (int32_t i = 0; i < m_poolUsed; ++i) m_pool.get()[i].origin = kFromRetiredPool;
      // The changed origin keeps FreeEntry from lowering the live count of the next block for
      // entries of this one.
      m_retiredPools.push_back(std::move(m_pool));
    }
    m_pool.reset();
  }
  m_poolSize = 0;
  m_poolUsed = 0;
  m_poolLive = 0;
  if (count <= 0) return false;
  // Raw memory only; NewEntry constructs each entry when it hands out the slot.
  m_pool.reset(static_cast<Entry*>(::operator new(sizeof(Entry) * static_cast<size_t>(count), std::nothrow)));
  if (m_pool == nullptr) return false;
  m_poolSize = count;
  return true;
}
