/*
 * Checks three keyed containers through their public calls: the list-based CCoreMap, the growing
 * CCoreOptimizedMap and the payload-free CInclusionMap. Payloads are local variables in many
 * tests, so the expectations compare addresses and show which element came back, not merely an
 * equal value. Keys are 64-bit numbers built by Key or texts, chosen so that two of them share a
 * half, a bucket or a hash and must still be told apart. The CCoreOptimizedMap tests add growth,
 * iteration during changes, reserved blocks, spares and ownership, where a counter of living
 * objects reveals a value that was not freed.
 */
#include "foundation/CoreMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreListIterator.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/InclusionMap.h"
#include "support/HashCollision.h"

namespace {

// Joins two halves into one key. Both pass through uint32_t because a negative low half would
// otherwise be sign-extended and overwrite the high one: Key(kLowest, 1) is 0x0000000180000000,
// and Key(1, 7) is 0x0000000700000001.
int64_t Key(int32_t low, int32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low));
}

// As a low half this sets just the sign bit. Its magnitude does not fit int32_t, so it is the
// extreme input for arithmetic that picks a bucket from the low half.
constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();

// Two different narrow texts of one length whose hashes are equal.
std::optional<std::pair<std::string, std::string>> CollidingTexts() { return FindTextsWithOneHash('@', 32, 4); }

// --- CCoreMap ------------------------------------------------------------------

TEST(CoreMapTest, NumericKeysAreFoundByBothHalves) {
  CCoreMap map;
  EXPECT_EQ(map.GetBucketCount(), 10009);
  EXPECT_EQ(map.Find(1), nullptr);  // before the first add
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(map.Add(Key(1, 0), &a));
  ASSERT_TRUE(map.Add(Key(1, 7), &b));  // same bucket, other high half
  ASSERT_TRUE(map.Add(Key(kLowest, 3), &c));
  // A null payload is refused: Find answers null for a missing key, and the walk further down
  // takes null as its end.
  EXPECT_FALSE(map.Add(Key(2, 0), nullptr));
  EXPECT_EQ(map.Find(Key(1, 0)), &a);
  EXPECT_EQ(map.Find(Key(1, 7)), &b);
  EXPECT_EQ(map.Find(Key(kLowest, 3)), &c);
  // Low half 1 is present twice, but never with high half 1, so a match on the low half alone
  // would fail here.
  EXPECT_EQ(map.Find(Key(1, 1)), nullptr);
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_FALSE(map.SetBucketCount(109));  // only before the first add

  EXPECT_TRUE(map.Remove(Key(1, 0)));
  EXPECT_FALSE(map.Remove(Key(1, 0)));
  // The two keys share a bucket, so taking one out must leave the other reachable.
  EXPECT_EQ(map.Find(Key(1, 7)), &b);
  std::vector<void*> order;
  for (void* p = map.IterFirst(); p != nullptr; p = map.IterNext()) order.push_back(p);
  EXPECT_TRUE(map.IterEnd());
  EXPECT_EQ(order, (std::vector<void*>{&b, &c}));

  EXPECT_TRUE(map.RemoveAll());
  EXPECT_EQ(map.Find(Key(1, 7)), nullptr);
  EXPECT_EQ(map.GetCount(), 0);
}

TEST(CoreMapTest, DuplicateKeysFindTheNewest) {
  CCoreMap map;
  // Accepted here because nothing has been added yet.
  ASSERT_TRUE(map.SetBucketCount(109));
  int first = 0, second = 0;
  ASSERT_TRUE(map.Add(5, &first));
  // A second Add under the same key does not replace the first. Both elements stay, the newer one
  // hides the older, and Remove takes the newer away, which uncovers the older again.
  ASSERT_TRUE(map.Add(5, &second));
  EXPECT_EQ(map.Find(5), &second);
  EXPECT_TRUE(map.Remove(5));
  EXPECT_EQ(map.Find(5), &first);
  // The list must have lost the same element as the key index, so its head is still the older
  // payload.
  EXPECT_EQ(map.GetHead(), &first);
}

TEST(CoreMapTest, TextKeysWithAndWithoutUpperCasing) {
  struct Case {
    const char* added;
    bool addUpper;
    const char* looked;
    bool lookUpper;
    bool found;
  };
  // Upper-casing applies to the key at the moment of the call. "abc" added with it is kept as
  // "ABC", so a plain lookup of "abc" misses, while "ABC" added plainly is found by "abc" looked
  // up with it.
  const Case cases[] = {
      {"abc", true, "ABC", true, true},   {"abc", true, "abc", true, true},  {"abc", true, "abc", false, false},
      {"abc", false, "abc", false, true}, {"abc", false, "ABC", false, false}, {"ABC", false, "abc", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.added) + (c.addUpper ? " upper" : "") + " / " + c.looked + (c.lookUpper ? " upper" : ""));
    CCoreMap map;
    int payload = 0;
    ASSERT_TRUE(map.AddByText(CCoreString(c.added), &payload, c.addUpper));
    EXPECT_EQ(map.FindByText(CCoreString(c.looked), c.lookUpper), c.found ? &payload : nullptr);
    // Removal has to agree with the lookup just made. A miss must leave the one element in place,
    // hence the count of 1 for rows that are not found.
    EXPECT_EQ(map.RemoveByText(CCoreString(c.looked), c.lookUpper), c.found);
    EXPECT_EQ(map.GetCount(), c.found ? 0 : 1);
  }
}

TEST(CoreMapTest, NarrowAndWideTextsAreDifferentKeys) {
  CCoreMap map;
  int narrow = 0;
  CCoreString wide("name");
  // The wide text has the same four characters, so width is the only difference between the two
  // keys.
  ASSERT_TRUE(wide.ToWide());
  ASSERT_TRUE(map.AddByText(CCoreString("name"), &narrow, false));
  EXPECT_EQ(map.FindByText(wide, false), nullptr);
  EXPECT_EQ(map.FindByText(CCoreString("name"), false), &narrow);
}

TEST(CoreMapTest, TextsThatHashAlikeStayTwoKeys) {
  // Fault caught: two texts with one hash were taken for one key.
  const auto texts = CollidingTexts();
  // The search for a colliding pair may come back empty, and without a pair the rest would prove
  // nothing.
  ASSERT_TRUE(texts.has_value());
  const CCoreString first(texts->first.c_str());
  const CCoreString second(texts->second.c_str());
  // Confirms the premise in CCoreString's own terms: equal hashes, unequal texts.
  ASSERT_EQ(first.GetHash(), second.GetHash());
  ASSERT_FALSE(first == second);

  CCoreMap map;
  int a = 0, b = 0;
  ASSERT_TRUE(map.AddByText(first, &a, false));
  // Only the first text is in the map. A lookup that stopped at the equal hash would return &a
  // here, and the removal below would take the wrong element.
  EXPECT_EQ(map.FindByText(second, false), nullptr);
  EXPECT_FALSE(map.RemoveByText(second, false));
  ASSERT_TRUE(map.AddByText(second, &b, false));
  EXPECT_EQ(map.FindByText(first, false), &a);
  EXPECT_EQ(map.FindByText(second, false), &b);
  EXPECT_TRUE(map.RemoveByText(first, false));
  EXPECT_EQ(map.FindByText(second, false), &b);
  EXPECT_EQ(map.FindByText(first, false), nullptr);
}

TEST(CoreMapTest, RemovingAKeyOfEqualOwnedValuesRemovesItsOwnElement) {
  CCoreMap map;
  // From here the map stores its own int32_t copies, so one variable added twice yields two
  // elements at different addresses, neither of them &value.
  map.UseInt32Values();
  int32_t value = 42;
  ASSERT_TRUE(map.Add(1, &value));
  ASSERT_TRUE(map.Add(2, &value));
  void* firstCopy = map.Find(1);
  ASSERT_NE(firstCopy, nullptr);
  EXPECT_NE(firstCopy, &value);
  EXPECT_NE(map.Find(2), firstCopy);

  // Both copies hold 42. A removal that searched the list by value would meet key 1's element
  // first, so the checks below insist that the copy of key 1 is the one left.
  EXPECT_TRUE(map.Remove(2));
  EXPECT_EQ(map.GetCount(), 1);
  EXPECT_EQ(map.Find(1), firstCopy);
  EXPECT_EQ(map.GetHead(), firstCopy);
  EXPECT_EQ(*static_cast<int32_t*>(firstCopy), 42);
}

TEST(CoreMapTest, ListRemovalsKeepTheKeyIndexInStep) {
  // Fault caught: removing a map's element through the list left its key
  // pointing at the deleted element.
  CCoreMap map;
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(map.Add(1, &a));
  ASSERT_TRUE(map.Add(2, &b));
  ASSERT_TRUE(map.Add(3, &c));
  // Calls through this reference use the list's interface, which knows elements by payload and is
  // given no key.
  CCoreList& list = map;
  EXPECT_TRUE(list.Remove(&b));
  EXPECT_EQ(map.Find(2), nullptr);
  EXPECT_EQ(list.RemoveHead(), &a);
  EXPECT_EQ(map.Find(1), nullptr);
  // The iterator is a third way to remove an element, after the list's Remove and RemoveHead, and
  // it too must drop the key.
  CCoreListIterator it(&map);
  EXPECT_TRUE(it.Remove(&c));
  EXPECT_EQ(map.Find(3), nullptr);
  EXPECT_FALSE(map.Remove(3));

  int unkeyed = 0;
  ASSERT_TRUE(list.AddTail(&unkeyed));  // a list entry without a key
  ASSERT_TRUE(map.Add(4, &a));
  EXPECT_TRUE(list.Remove(&unkeyed));
  EXPECT_EQ(map.Find(4), &a);
  map.UseInt64Values();  // empties the map, keys included
  EXPECT_EQ(map.Find(4), nullptr);
}

// --- CCoreOptimizedMap ---------------------------------------------------------------

TEST(CoreOptimizedMapTest, NextPrime) {
  // The result is strictly greater than the argument even when that is prime itself: 1009 gives
  // 1013, not 1009. The pair 2018 and 2027 is the growth step that the next test runs into.
  const std::pair<int64_t, int64_t> cases[] = {{16, 17}, {2018, 2027}, {2, 3}, {3, 5}, {1008, 1009}, {1009, 1013}};
  for (const auto& [n, prime] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(NextPrime(n), prime);
  }
}

TEST(CoreOptimizedMapTest, GrowsAndKeepsInsertionOrder) {
  CCoreOptimizedMap map;
  EXPECT_EQ(map.GetBucketCount(), 1009);
  // Sized once and never resized, because the map keeps pointers to these elements and a
  // reallocation would leave them dangling.
  std::vector<int64_t> values(2019);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<int64_t>(i);
    // Keys spread over both halves, the lowest low half among them.
    const int64_t key = i == 7 ? Key(kLowest, 1) : Key(static_cast<int32_t>(i * 7919), static_cast<int32_t>(i % 3));
    ASSERT_TRUE(map.Add(key, &values[i]));
    // This is the 2018th add, exactly two entries for each of the 1009 buckets, and still no
    // growth. The 2019th exceeds that and moves the map to NextPrime(2018) = 2027 buckets.
    if (i == 2017) {
      EXPECT_EQ(map.GetBucketCount(), 1009);
    }
  }
  EXPECT_EQ(map.GetBucketCount(), 2027);
  EXPECT_EQ(map.GetCount(), 2019);
  // Growth redistributes the entries, so every key, those added before it included, must still
  // lead to its own payload.
  for (size_t i = 0; i < values.size(); ++i) {
    const int64_t key = i == 7 ? Key(kLowest, 1) : Key(static_cast<int32_t>(i * 7919), static_cast<int32_t>(i % 3));
    ASSERT_EQ(map.Lookup(key), &values[i]) << i;
  }
  size_t expected = 0;
  for (void* v = map.IterFirst(); v != nullptr; v = map.IterNext()) {
    ASSERT_EQ(v, &values[expected]);
    ++expected;
  }
  // Without this count a walk that ended early would pass, since the loop checks just the entries
  // it reaches.
  EXPECT_EQ(expected, values.size());
}

TEST(CoreOptimizedMapTest, DuplicateKeyAndSharedBuckets) {
  CCoreOptimizedMap map;
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(map.Add(5, &a));
  ASSERT_TRUE(map.Add(5, &b));
  // Same low half as key 5 but another high half: a neighbour, not a duplicate.
  ASSERT_TRUE(map.Add(Key(5, 7), &c));
  EXPECT_FALSE(map.Add(6, nullptr));
  EXPECT_EQ(map.Lookup(5), &b);
  EXPECT_EQ(map.Lookup(Key(5, 7)), &c);
  // The walk shows both entries of the duplicated key, in the order they were added, although
  // Lookup returns only the newer.
  EXPECT_EQ(map.IterFirst(), &a);
  EXPECT_EQ(map.IterNext(), &b);
  EXPECT_EQ(map.IterNext(), &c);
  EXPECT_EQ(map.IterNext(), nullptr);
  // Each Remove takes one entry: first b, then a, and the third call finds none left. The
  // neighbour with high half 7 survives all three.
  EXPECT_TRUE(map.Remove(5));
  EXPECT_EQ(map.Lookup(5), &a);
  EXPECT_TRUE(map.Remove(5));
  EXPECT_FALSE(map.Remove(5));
  EXPECT_EQ(map.Lookup(Key(5, 7)), &c);
  EXPECT_EQ(map.GetCount(), 1);
}

TEST(CoreOptimizedMapTest, ChangesDuringAWalk) {
  CCoreOptimizedMap map;
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(map.Add(1, &a));
  ASSERT_TRUE(map.Add(2, &b));
  // Starts at -1 to show that a failed GetCurrentKey still writes the variable and sets it to 0.
  int64_t key = -1;
  EXPECT_FALSE(map.GetCurrentKey(key));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(map.IterFirst(), &a);
  ASSERT_TRUE(map.GetCurrentKey(key));
  EXPECT_EQ(key, 1);
  ASSERT_TRUE(map.Add(3, &c));  // appended behind the cursor
  EXPECT_EQ(map.IterNext(), &b);
  EXPECT_EQ(map.IterNext(), &c);
  EXPECT_TRUE(map.IterEnd());
  EXPECT_EQ(map.IterNext(), nullptr);

  EXPECT_EQ(map.IterFirst(), &a);
  EXPECT_EQ(map.IterNext(), &b);
  // Entry 3 is still in the map, yet the walk does not go on to it; a caller that removes the
  // current entry has to start again with IterFirst.
  EXPECT_TRUE(map.Remove(2));  // the entry just returned: the walk ends
  EXPECT_EQ(map.IterNext(), nullptr);
}

TEST(CoreOptimizedMapTest, OwnedValuesGoWithTheirEntries) {
  CCoreOptimizedMap map;
  // False on a map that has nothing to free; the same call answers true below, once there are
  // entries.
  EXPECT_FALSE(map.FreeAllValues());
  ASSERT_TRUE(map.AddInt32(1, -5));
  // The value needs more than 32 bits, so a copy cut to the width of AddInt32 would show in the
  // comparison below.
  ASSERT_TRUE(map.AddInt64(2, int64_t{1} << 50));
  ASSERT_TRUE(map.AddOwned(3, std::make_unique<std::string>("three")));
  // An owned null is refused like a raw one and leaves key 4 unused for the next add.
  EXPECT_FALSE(map.AddOwned(4, std::unique_ptr<std::string>()));
  int raw = 9;
  ASSERT_TRUE(map.Add(4, &raw));
  // Lookup returns an untyped pointer, so each cast must name the type the value was added with.
  EXPECT_EQ(*static_cast<int32_t*>(map.Lookup(1)), -5);
  EXPECT_EQ(*static_cast<int64_t*>(map.Lookup(2)), int64_t{1} << 50);
  EXPECT_EQ(*static_cast<std::string*>(map.Lookup(3)), "three");
  EXPECT_TRUE(map.RemoveAndFree(1));
  EXPECT_FALSE(map.RemoveAndFree(1));
  EXPECT_TRUE(map.Remove(2));  // frees the copy too
  // The entry of the borrowed value goes as well, but the value itself must not be deleted: it is
  // a local variable, not a heap object.
  EXPECT_TRUE(map.FreeAllValues());
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(raw, 9);  // the caller's value is left alone
  ASSERT_TRUE(map.AddOwned(5, std::make_unique<std::string>("five")));
  // The rest goes with the map.
}

// An owned value that counts how many of its kind are alive.
class CCountedValue {
 public:
  // Construction and destruction are the only events that change the counter, so zero means that
  // each value made so far was destroyed.
  explicit CCountedValue(int* alive) : m_alive(alive) { ++*m_alive; }
  ~CCountedValue() { --*m_alive; }
  // A default copy would skip the increment but still run the decrement, and the count would come
  // out too low.
  CCountedValue(const CCountedValue&) = delete;
  CCountedValue& operator=(const CCountedValue&) = delete;

 private:
  // Borrowed from the test; the counter must outlive the map that holds the value.
  int* m_alive;
};

// Fault caught: a count of owned values that fell behind let a whole-map
// removal skip entries whose values it had to free.
TEST(CoreOptimizedMapTest, EveryWayOfRemovingAllFreesTheOwnedValuesLeft) {
  // Each build has to leave at least one counted value in the map. The loop below checks this
  // before it applies an ending.
  struct Case {
    const char* what;
    std::function<void(CCoreOptimizedMap&, int*)> build;
  };
  int borrowed[300] = {};
  // A failed ASSERT inside a lambda leaves only that lambda, so the loop wraps the outer call in
  // ASSERT_NO_FATAL_FAILURE to stop the whole test.
  const auto own = [](CCoreOptimizedMap& map, int64_t key, int* alive) {
    ASSERT_TRUE(map.AddOwned(key, std::make_unique<CCountedValue>(alive)));
  };
  const Case cases[] = {
      {"an owned value behind many borrowed ones",
       [&](CCoreOptimizedMap& map, int* alive) {
         // The owned value comes last, behind 300 borrowed entries, where a removal that stops
         // early or skips the freeing would miss it.
         for (int i = 0; i < 300; ++i) ASSERT_TRUE(map.Add(i, &borrowed[i]));
         own(map, 1000, alive);
       }},
      {"borrowed and owned entries removed one by one",
       [&](CCoreOptimizedMap& map, int* alive) {
         // The counter runs 1, 2 and back to 1 when key 3 is freed. The repeated Remove(2) is a
         // miss and must not disturb the map's own bookkeeping.
         own(map, 1, alive);
         ASSERT_TRUE(map.Add(2, &borrowed[0]));
         own(map, 3, alive);
         ASSERT_TRUE(map.AddInt32(4, 4));
         EXPECT_TRUE(map.Remove(2));
         EXPECT_TRUE(map.RemoveAndFree(3));
         EXPECT_FALSE(map.Remove(2));
       }},
      {"a duplicate key: the newest goes first",
       [&](CCoreOptimizedMap& map, int* alive) {
         // Remove(5) takes the newer, borrowed entry, so the owned one beneath it stays alive.
         // With key 6 the counter ends at 2.
         own(map, 5, alive);
         ASSERT_TRUE(map.Add(5, &borrowed[0]));
         EXPECT_TRUE(map.Remove(5));
         own(map, 6, alive);
       }},
      {"rebuilt through spares",
       [&](CCoreOptimizedMap& map, int* alive) {
         // Detaching destroys owned values at once, so the counter falls from 2 to 0 although the
         // entries live on as spares. The second detach leaves two spares, of which key 13 reuses
         // one; the ending therefore meets used entries and a spare together.
         own(map, 1, alive);
         own(map, 2, alive);
         ASSERT_TRUE(map.Add(3, &borrowed[0]));
         EXPECT_TRUE(map.DetachAllToSpares());
         EXPECT_EQ(*alive, 0);
         ASSERT_TRUE(map.AddReusingSpare(10, &borrowed[1]));
         EXPECT_TRUE(map.FreeSpares());
         own(map, 11, alive);
         EXPECT_TRUE(map.DetachAllToSpares());
         own(map, 12, alive);  // a new entry beside the spares
         ASSERT_TRUE(map.AddReusingSpare(13, &borrowed[2]));
       }},
      {"entries of a retired block",
       [&](CCoreOptimizedMap& map, int* alive) {
         // Keys 1 and 2 fill the first block, keys 3 and 4 the second, and key 5 is allocated
         // singly. Owned values thus sit in all three kinds of storage, and the counter ends at 3.
         ASSERT_TRUE(map.ReserveEntries(2));
         own(map, 1, alive);
         ASSERT_TRUE(map.Add(2, &borrowed[0]));
         ASSERT_TRUE(map.ReserveEntries(2));
         ASSERT_TRUE(map.Add(3, &borrowed[1]));
         own(map, 4, alive);
         own(map, 5, alive);  // past the block: a single entry
       }},
      {"owned values added again after a removal of all",
       [&](CCoreOptimizedMap& map, int* alive) {
         // Alternates a removal with an owned value and one without, so a record left over from an
         // earlier filling would affect the last one.
         own(map, 1, alive);
         EXPECT_TRUE(map.RemoveAll());
         ASSERT_TRUE(map.Add(2, &borrowed[0]));
         EXPECT_TRUE(map.RemoveAll());
         ASSERT_TRUE(map.Add(3, &borrowed[1]));
         own(map, 4, alive);
       }},
  };
  // Takes the unique_ptr by reference so that destruction can be an ending like the others; that
  // one leaves the pointer null.
  struct Ending {
    const char* what;
    std::function<void(std::unique_ptr<CCoreOptimizedMap>&)> end;
  };
  const Ending endings[] = {
      {"RemoveAll", [](std::unique_ptr<CCoreOptimizedMap>& map) { EXPECT_TRUE(map->RemoveAll()); }},
      {"FreeAllValues", [](std::unique_ptr<CCoreOptimizedMap>& map) { EXPECT_TRUE(map->FreeAllValues()); }},
      {"SetBucketCount", [](std::unique_ptr<CCoreOptimizedMap>& map) { EXPECT_TRUE(map->SetBucketCount(31)); }},
      {"destruction", [](std::unique_ptr<CCoreOptimizedMap>& map) { map.reset(); }},
  };
  for (const Case& c : cases) {
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(c.what) + ", then " + ending.what);
      // Declared before the map, so it outlives it even if a failed ASSERT leaves the test early:
      // the values count themselves down through its address.
      int alive = 0;
      auto map = std::make_unique<CCoreOptimizedMap>();
      ASSERT_NO_FATAL_FAILURE(c.build(*map, &alive));
      // A build that left nothing alive would make the zero check below pass without proving
      // anything.
      EXPECT_GT(alive, 0);
      ending.end(map);
      EXPECT_EQ(alive, 0);
      if (map != nullptr) {
        EXPECT_EQ(map->GetCount(), 0);
        // What the map holds afterwards is freed as well.
        ASSERT_NO_FATAL_FAILURE(own(*map, 7, &alive));
        map.reset();
        EXPECT_EQ(alive, 0);
      }
    }
  }
}

TEST(CoreOptimizedMapTest, BucketCount) {
  CCoreOptimizedMap map;
  int a = 0;
  ASSERT_TRUE(map.Add(1, &a));
  // A single bucket is refused, and the refusal leaves the contents untouched. An accepted count,
  // as below, empties the map first. CCoreMap differs: it refuses any change after the first add.
  EXPECT_FALSE(map.SetBucketCount(1));
  EXPECT_EQ(map.Lookup(1), &a);
  ASSERT_TRUE(map.SetBucketCount(17));
  EXPECT_EQ(map.GetBucketCount(), 17);
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.Lookup(1), nullptr);
}

TEST(CoreOptimizedMapTest, RebuildingThroughSpares) {
  CCoreOptimizedMap map;
  int values[4] = {};
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(map.Add(i, &values[i]));
  ASSERT_TRUE(map.AddInt32(9, 9));
  EXPECT_TRUE(map.DetachAllToSpares());
  // Spares still count, although neither Lookup nor the walk can reach them.
  EXPECT_EQ(map.GetCount(), 5);
  EXPECT_EQ(map.Lookup(0), nullptr);
  EXPECT_EQ(map.IterFirst(), nullptr);
  // Three entries re-added under new keys.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(map.AddReusingSpare(100 + i, &values[i]));
  // Reusing a spare does not count again: three entries in use plus two spares make 5. FreeSpares
  // then takes off the two.
  EXPECT_EQ(map.GetCount(), 5);
  EXPECT_TRUE(map.FreeSpares());
  EXPECT_EQ(map.GetCount(), 3);
  EXPECT_EQ(map.Lookup(101), &values[1]);
  EXPECT_EQ(map.IterFirst(), &values[0]);
  // No spare left: a plain Add, which counts.
  ASSERT_TRUE(map.AddReusingSpare(200, &values[3]));
  EXPECT_EQ(map.GetCount(), 4);
}

TEST(CoreOptimizedMapTest, ReserveEntries) {
  CCoreOptimizedMap map;
  EXPECT_FALSE(map.ReserveEntries(0));
  EXPECT_FALSE(map.ReserveEntries(-3));
  ASSERT_TRUE(map.ReserveEntries(8));
  ASSERT_TRUE(map.ReserveEntries(3));  // only the second block remains
  EXPECT_EQ(map.GetReservedEntryCount(), 3);
  EXPECT_EQ(map.GetReservedEntriesTaken(), 0);

  int values[5] = {};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(map.Add(i, &values[i]));
  EXPECT_EQ(map.GetReservedEntriesTaken(), 3);  // then two single entries
  EXPECT_TRUE(map.Remove(1));                   // a block entry: not reused
  EXPECT_TRUE(map.Remove(4));                   // a single entry: freed
  // The slot that key 1 gave up stays unused, so this is another single entry and the number taken
  // stays at 3.
  ASSERT_TRUE(map.Add(7, &values[1]));
  EXPECT_EQ(map.GetReservedEntriesTaken(), 3);
  for (int i : {0, 2, 3}) EXPECT_EQ(map.Lookup(i), &values[i]);
  EXPECT_EQ(map.Lookup(7), &values[1]);

  EXPECT_TRUE(map.RemoveAll());
  // RemoveAll releases the block together with the entries, so a reservation has to be repeated
  // for the next filling.
  EXPECT_EQ(map.GetReservedEntryCount(), 0);
  ASSERT_TRUE(map.ReserveEntries(2));
  EXPECT_FALSE(map.ReserveEntries(0));  // frees the block and answers false
  EXPECT_EQ(map.GetReservedEntryCount(), 0);
}

TEST(CoreOptimizedMapTest, ReservedBucketsAreThoseGrowthWouldReach) {
  // 2018 is the last count that fits the initial 1009 buckets and 2019 the first that does not;
  // the larger ones go far beyond the first growth.
  for (const int32_t count : {0, 2018, 2019, 10000, 60000}) {
    SCOPED_TRACE(count);
    CCoreOptimizedMap grown;
    std::vector<int> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(grown.Add(i, &values[static_cast<size_t>(i)]));
    CCoreOptimizedMap reserved;
    ASSERT_TRUE(reserved.ReserveEntries(5));
    ASSERT_TRUE(reserved.ReserveBuckets(count));
    EXPECT_EQ(reserved.GetBucketCount(), grown.GetBucketCount());
    EXPECT_EQ(reserved.GetReservedEntryCount(), 5);
    for (int32_t i = 0; i < count; ++i) ASSERT_TRUE(reserved.Add(i, &values[static_cast<size_t>(i)]));
    // The adds must not have moved the bucket count, which is the purpose of reserving it.
    EXPECT_EQ(reserved.GetBucketCount(), grown.GetBucketCount());
    for (int32_t i = 0; i < count; i += 97) ASSERT_EQ(reserved.Lookup(i), &values[static_cast<size_t>(i)]);
  }
  CCoreOptimizedMap map;
  int a = 0;
  ASSERT_TRUE(map.Add(1, &a));
  EXPECT_FALSE(map.ReserveBuckets(5000));  // only while empty
  EXPECT_EQ(map.GetBucketCount(), 1009);
  EXPECT_EQ(map.Lookup(1), &a);
}

TEST(CoreOptimizedMapTest, ReservingAgainKeepsEntriesOfTheOldBlock) {
  // Fault caught: a new reserve freed a block whose entries were still in the map.
  CCoreOptimizedMap map;
  ASSERT_TRUE(map.ReserveEntries(2));
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(map.Add(1, &a));
  ASSERT_TRUE(map.Add(2, &b));
  ASSERT_TRUE(map.ReserveEntries(4));
  ASSERT_TRUE(map.Add(3, &c));
  // Counts only what came from the new block; the two entries taken from the old one no longer
  // appear.
  EXPECT_EQ(map.GetReservedEntriesTaken(), 1);
  EXPECT_EQ(map.Lookup(1), &a);
  EXPECT_EQ(map.Lookup(2), &b);
  // Removing an entry of the old block must keep its neighbour there valid, and the walk has to
  // cross from that block into the new one.
  EXPECT_TRUE(map.Remove(1));
  EXPECT_EQ(map.IterFirst(), &b);
  EXPECT_EQ(map.IterNext(), &c);
}

// --- CInclusionMap ---------------------------------------------------------------------

TEST(InclusionMapTest, MembershipGrowthAndReserve) {
  CInclusionMap set;
  EXPECT_EQ(set.GetBucketCount(), 1009);
  EXPECT_FALSE(set.RemoveAll());
  ASSERT_TRUE(set.Reserve(11));
  // A reservation can also shrink the table: room for 11 keys takes 17 buckets instead of the
  // initial 1009.
  EXPECT_EQ(set.GetBucketCount(), 17);
  ASSERT_TRUE(set.Add(Key(1, 0)));
  EXPECT_FALSE(set.Reserve(11));
  ASSERT_TRUE(set.Add(Key(1, 7)));
  ASSERT_TRUE(set.Add(Key(kLowest, 2)));
  EXPECT_TRUE(set.Contains(Key(1, 7)));
  EXPECT_TRUE(set.Contains(Key(kLowest, 2)));
  // Low half 1 and high half 2 each occur in the set, but not in the same key.
  EXPECT_FALSE(set.Contains(Key(1, 2)));
  EXPECT_TRUE(set.Remove(Key(1, 0)));
  EXPECT_FALSE(set.Contains(Key(1, 0)));
  EXPECT_TRUE(set.Contains(Key(1, 7)));
  EXPECT_FALSE(set.Remove(Key(1, 0)));

  // Two keys are left from above, so these make 42. The limit of 2 x 17 = 34 is passed by the 35th
  // key, in the middle of the loop.
  for (int32_t i = 0; i < 40; ++i) ASSERT_TRUE(set.Add(1000 + i));
  EXPECT_EQ(set.GetBucketCount(), 37);  // 42 keys > 2 x 17: NextPrime(34)
  for (int32_t i = 0; i < 40; ++i) EXPECT_TRUE(set.Contains(1000 + i));
  EXPECT_TRUE(set.Contains(Key(kLowest, 2)));
  EXPECT_TRUE(set.RemoveAll());
  EXPECT_EQ(set.GetCount(), 0);
  EXPECT_FALSE(set.SetBucketCount(1));
}

}  // namespace
