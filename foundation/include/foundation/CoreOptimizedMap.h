#pragma once
// CCoreOptimizedMap: a standalone hash map from 64-bit keys to value pointers
// that grows and keeps its own walk in insertion order. It is the map of
// choice inside the transport (transaction contexts by id), the text-file
// managers (lines by number), the index files and the merge control files.
// For a list that is also indexed by key, use CCoreMap.
//
// Keys: a key's bucket is the magnitude of its low 32 bits modulo the bucket
// count (1009 to start); the high half is compared, not hashed. No duplicate
// check: adding a key twice stores two entries, and lookups and removals find
// the newest. When an add leaves more than two entries per bucket the map
// grows to NextPrime(2 x buckets); the insertion order stays as it was.
//
// Ownership of values: a value given to Add (or AddReusingSpare) stays its
// caller's; the map never frees it, so the owner frees such values, by its
// own walk, before removing them. Values the map made or was given
// (AddInt32, AddInt64, AddOwned) belong to the map and are freed whenever
// their entry goes: Remove, RemoveAll, DetachAllToSpares, destruction.
// RemoveAndFree and FreeAllValues free the same values; they remain for the
// callers that say so. Removing every entry of a map that owns none of its
// values costs nothing per entry.
//
// Walking: IterFirst / IterNext in insertion order, one walk at a time. An add
// during a walk appends behind the cursor, so the walk reaches it, unless the
// add makes the map grow; growth, Remove and every whole-map change end the
// walk (the next IterNext returns null).
//
// Rebuilding under new keys without reallocating entries: DetachAllToSpares;
// one AddReusingSpare per entry of the new content; FreeSpares. The count then
// equals the number of entries re-added.
//
// Reserving: ReserveEntries(n) gives the map a block of n entries that the
// next additions take before they allocate single entries. Removing one entry
// frees it only when it is a single one; removing all entries frees the block.
//
// Thread safety: none of its own; guarded by its owner's CCoreLock for every
// access, reads included (a walk moves the cursor).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

// The smallest odd number above n that no integer from 3 up to two below it
// divides; for n >= 2 the next prime above n (16 gives 17, 2018 gives 2027).
[[nodiscard]] int64_t NextPrime(int64_t n);

class CCoreOptimizedMap {
 public:
  static constexpr int32_t kDefaultBucketCount = 1009;

  CCoreOptimizedMap();
  ~CCoreOptimizedMap();

  CCoreOptimizedMap(const CCoreOptimizedMap&) = delete;
  CCoreOptimizedMap& operator=(const CCoreOptimizedMap&) = delete;

  // --- adding and finding ------------------------------------------------------
  // Adds value (the caller's) under key. False for a null value or no memory.
  [[nodiscard]] bool Add(int64_t key, void* value);
  // Adds a copy of value that the map owns; Lookup gives an int32_t* or
  // int64_t*. False when no memory.
  [[nodiscard]] bool AddInt32(int64_t key, int32_t value);
  [[nodiscard]] bool AddInt64(int64_t key, int64_t value);
  // Adds value and takes it over; on false the caller still owns it (and the
  // unique_ptr frees it). False for a null value or no memory.
  template <typename T>
  [[nodiscard]] bool AddOwned(int64_t key, std::unique_ptr<T> value);
  // Value of the newest entry with key; null when absent.
  [[nodiscard]] void* Lookup(int64_t key) const;
  [[nodiscard]] int32_t GetCount() const { return m_count; }
  [[nodiscard]] int32_t GetBucketCount() const { return m_bucketCount; }

  // --- removing --------------------------------------------------------------------
  // Ends a walk; removes the newest entry with key. False when absent.
  bool Remove(int64_t key);
  bool RemoveAndFree(int64_t key);
  // Ends a walk; removes every entry and frees the reserved block. False when
  // the map has no bucket array (a SetBucketCount that ran out of memory).
  bool RemoveAll();
  // RemoveAll; false (nothing happens) when the map is empty.
  bool FreeAllValues();
  // n < 2: false, nothing changes. Else RemoveAll and n empty buckets; false
  // when no memory (the map then has no buckets and refuses every add).
  bool SetBucketCount(int32_t n);
  // Only while the map is empty (else false, nothing changes): gives it at
  // once the bucket count that adding count entries would grow it to, so
  // that they go in without growing. The reserved block stays. False when
  // no memory (the buckets are then as they were).
  bool ReserveBuckets(int32_t count);

  // --- walking -------------------------------------------------------------------------
  // Value of the first entry in insertion order; null when empty.
  void* IterFirst();
  // Value of the next entry; null at the end or when no walk is on.
  void* IterNext();
  // Ends the walk; true.
  bool IterEnd();
  // Key of the entry the walk stands on. False (key 0) when no walk is on.
  [[nodiscard]] bool GetCurrentKey(int64_t& key) const;

  // --- rebuilding and reserving ----------------------------------------------------------
  // Takes every entry out of the map onto the spare list; the count stays.
  // False without a bucket array.
  bool DetachAllToSpares();
  // Like Add, but with a spare entry when one is left, and then without
  // changing the count and without growing.
  [[nodiscard]] bool AddReusingSpare(int64_t key, void* value);
  // Frees the spares left and lowers the count by their number (not below 0).
  // False when the count is below 1.
  bool FreeSpares();
  // Drops the present block, then gives the map a block of count entries for
  // the next additions. False for a count of 0 or less (the map then has no
  // block) or when no memory. A block whose entries are still in the map is
  // kept until RemoveAll, and no longer used for additions.
  bool ReserveEntries(int32_t count);
  // Size of the present block and how many of its entries additions took.
  [[nodiscard]] int32_t GetReservedEntryCount() const { return m_poolSize; }
  [[nodiscard]] int32_t GetReservedEntriesTaken() const { return m_poolUsed; }

 private:
  using ValueDeleter = void (*)(void*);

  // m_origin of an entry from the present block, from an older block;
  // a single entry holds its index in m_singles.
  static constexpr int32_t kFromPool = -1;
  static constexpr int32_t kFromRetiredPool = -2;

  struct Entry {
    int64_t key = 0;
    void* value = nullptr;
    ValueDeleter deleteValue = nullptr;
    Entry* chainNext = nullptr;
    Entry* orderPrevious = nullptr;
    Entry* orderNext = nullptr;
    int32_t origin = kFromPool;
  };
  static_assert(std::is_trivially_destructible_v<Entry>, "blocks are freed without destroying their entries");

  // A reserved block is raw memory; each entry is made where an addition
  // takes it, so that the pages of entries never taken are never touched.
  struct BlockDeleter {
    void operator()(Entry* block) const { ::operator delete(static_cast<void*>(block)); }
  };
  using EntryBlock = std::unique_ptr<Entry, BlockDeleter>;

  template <typename T>
  static void DeleteOwned(void* value) {
    delete static_cast<T*>(value);
  }

  [[nodiscard]] bool AddEntry(int64_t key, void* value, ValueDeleter deleteValue);
  [[nodiscard]] Entry* NewEntry();
  void FreeEntry(Entry* entry);
  void ReleaseValue(Entry* entry);
  [[nodiscard]] size_t BucketOf(int64_t key) const;
  void LinkEntry(Entry* entry);
  void Grow();
  void FreeEverything();

  std::unique_ptr<Entry*[]> m_buckets;
  int32_t m_bucketCount = 0;
  int32_t m_count = 0;
  // Entries in the map whose value it frees (those on the spare list hold
  // none); removing everything walks the entries only while one is left.
  int32_t m_ownedValues = 0;
  Entry* m_cursor = nullptr;
  Entry* m_spares = nullptr;
  Entry* m_first = nullptr;
  Entry* m_last = nullptr;
  // Owners of the entries; the links above only borrow.
  std::vector<std::unique_ptr<Entry>> m_singles;
  EntryBlock m_pool;
  int32_t m_poolSize = 0;
  int32_t m_poolUsed = 0;
  // Entries of the present block still in the map or on the spare list.
  int32_t m_poolLive = 0;
  std::vector<EntryBlock> m_retiredPools;
};

template <typename T>
bool CCoreOptimizedMap::AddOwned(int64_t key, std::unique_ptr<T> value) {
  if (value == nullptr || !AddEntry(key, value.get(), &DeleteOwned<T>)) return false;
  (void)value.release();
  return true;
}
