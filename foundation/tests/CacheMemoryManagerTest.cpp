/*
 * Tests a block allocator that keeps freed blocks for reuse. Allocate takes a cached block that is
 * large enough or gets a new one, and Free caches the block or, when the total is over the
 * ceiling, returns it to the heap. The held total counts blocks in use and cached blocks together,
 * so the tests follow a block by its address and by this sum.
 */
#include "foundation/CacheMemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

class CacheMemoryManagerTest : public ::testing::Test {
 protected:
  // A block of size bytes, handed back at once so that it waits cached.
  void* Cached(int64_t size) {
    void* block = m_cache.Allocate(size);
    EXPECT_NE(block, nullptr);
    // After this the address is good for comparison only, since the block belongs to the cache
    // again.
    EXPECT_TRUE(m_cache.Free(block));
    return block;
  }

  CCacheMemoryManager m_cache;
};

TEST_F(CacheMemoryManagerTest, AFreedBlockIsHandedOutAgain) {
  EXPECT_EQ(m_cache.GetCeiling(), 10240000);
  void* block = m_cache.Allocate(100);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 100);
  EXPECT_TRUE(m_cache.Free(block));
  EXPECT_EQ(m_cache.Allocate(100), block);
  void* other = m_cache.Allocate(100);  // nothing cached now: a new block
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, block);
  // Two blocks of 100 bytes. Handing the first one out again added nothing.
  EXPECT_EQ(m_cache.GetHeldTotal(), 200);
}

// A block that held a secret waited in the cache with the secret in it.
TEST_F(CacheMemoryManagerTest, WithWipeOnFreeABlockGivenBackHoldsNothingOfWhatItHeld) {
  const char secret[] = "correct horse battery staple";
  const struct {
    const char* what;
    bool wipe;
    int64_t ceiling;
  } cases[] = {{"kept as it is", false, CCacheMemoryManager::kDefaultCeiling},
               {"wiped, cached", true, CCacheMemoryManager::kDefaultCeiling},
               {"wiped, over the ceiling", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCacheMemoryManager cache;
    cache.SetWipeOnFree(c.wipe);
    auto* kept = static_cast<char*>(cache.Allocate(64));
    ASSERT_NE(kept, nullptr);
    // Placed 10 bytes in, so clearing just the start of the block would not pass for a wipe. With
    // its terminator the text takes 29 bytes and ends at 39 of 64.
    std::memcpy(kept + 10, secret, sizeof secret);
    // Lowered after the allocation, so that a ceiling of 0 takes effect in Free: the 64 held bytes
    // are over it and the block goes to the heap. That row therefore does not ask for the block
    // again.
    cache.SetCeiling(c.ceiling);
    EXPECT_TRUE(cache.Free(kept));
    EXPECT_EQ(cache.CachedBlocksContain(secret, sizeof secret - 1), !c.wipe);
    if (c.ceiling > 0) {
      // Handed out again: cleared, not merely hidden.
      const auto* again = static_cast<const char*>(cache.Allocate(64));
      ASSERT_EQ(again, kept);
      // std::search returns the end when nothing is found, so the left side is true when the
      // secret is still there.
      EXPECT_EQ(std::search(again, again + 64, secret, secret + sizeof secret - 1) != again + 64, !c.wipe);
      EXPECT_TRUE(cache.Free(again));
    }
  }
}

// The larger block is freed first, and both could serve 150 bytes. The 200-byte block is picked
// and keeps its full size in the total, which stays at 500. Neither block can hold 400, so a new
// one brings the total to 900.
TEST_F(CacheMemoryManagerTest, TheSmallestFittingBlockIsChosen) {
  void* b300 = m_cache.Allocate(300);
  void* b200 = m_cache.Allocate(200);
  ASSERT_TRUE(m_cache.Free(b300));
  ASSERT_TRUE(m_cache.Free(b200));
  EXPECT_EQ(m_cache.Allocate(150), b200);
  EXPECT_EQ(m_cache.GetHeldTotal(), 500);
  void* b400 = m_cache.Allocate(400);
  ASSERT_NE(b400, nullptr);
  EXPECT_NE(b400, b300);
  EXPECT_EQ(m_cache.GetHeldTotal(), 900);
  EXPECT_EQ(m_cache.Allocate(300), b300);
}

TEST_F(CacheMemoryManagerTest, TheCeilingReleasesFreeBlocksFirst) {
  m_cache.SetCeiling(1000);
  void* inUse = m_cache.Allocate(900);
  ASSERT_NE(inUse, nullptr);
  Cached(50);
  EXPECT_EQ(m_cache.GetHeldTotal(), 950);

  // 950 + 100 is above the ceiling: the 50 cached bytes go, then the block comes.
  void* first = m_cache.Allocate(100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(m_cache.GetHeldTotal(), 1000);
  // Nothing cached is left to drop: the ceiling never refuses a block.
  void* second = m_cache.Allocate(100);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(m_cache.GetHeldTotal(), 1100);

  EXPECT_TRUE(m_cache.Free(second));  // above the ceiling: back to the heap
  EXPECT_EQ(m_cache.GetHeldTotal(), 1000);
  EXPECT_TRUE(m_cache.Free(first));  // within it: cached
  // The total does not move, because a cached block still counts as held.
  EXPECT_EQ(m_cache.GetHeldTotal(), 1000);
  EXPECT_EQ(m_cache.Allocate(100), first);
}

// Free accepts the exact start address of a block that the cache has handed out. An address one
// byte further in is refused too, and the refusal leaves the block usable, as the following Free
// shows.
TEST_F(CacheMemoryManagerTest, ForeignAndRepeatedFreesAreRefused) {
  int onStack = 0;
  auto onHeap = std::make_unique<char[]>(64);
  EXPECT_FALSE(m_cache.Free(nullptr));
  EXPECT_FALSE(m_cache.Free(&onStack));
  EXPECT_FALSE(m_cache.Free(onHeap.get()));
  EXPECT_EQ(m_cache.Allocate(0), nullptr);
  EXPECT_EQ(m_cache.Allocate(-1), nullptr);

  void* block = m_cache.Allocate(64);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(m_cache.Free(static_cast<char*>(block) + 1));
  EXPECT_TRUE(m_cache.Free(block));
  EXPECT_EQ(m_cache.GetHeldTotal(), 64);
}

TEST_F(CacheMemoryManagerTest, ASecondFreeDoesNotListTheBlockTwice) {
  // Fault caught: a block given back twice was handed out to two callers.
  void* block = m_cache.Allocate(80);
  ASSERT_TRUE(m_cache.Free(block));
  EXPECT_FALSE(m_cache.Free(block));
  // If the second Free had listed the block again, both of these calls would receive it.
  void* first = m_cache.Allocate(80);
  void* second = m_cache.Allocate(80);
  EXPECT_EQ(first, block);
  EXPECT_NE(second, block);
}

// One block is in use and one is cached when the bucket count changes, so both kinds must still be
// found afterwards. A count of 0 is refused.
TEST_F(CacheMemoryManagerTest, ReBucketingKeepsTheBlocksHeld) {
  void* inUse = m_cache.Allocate(10);
  void* cached = Cached(20);
  ASSERT_TRUE(m_cache.SetHashBucketCount(1009));
  EXPECT_FALSE(m_cache.SetHashBucketCount(0));
  EXPECT_EQ(m_cache.Allocate(20), cached);
  EXPECT_TRUE(m_cache.Free(inUse));
  EXPECT_TRUE(m_cache.Free(cached));
  EXPECT_EQ(m_cache.GetHeldTotal(), 30);
}

// The four threads use the same sizes, 16 to 64 bytes in steps of 8, so freed blocks can pass from
// one thread to another.
TEST(CacheMemoryManagerSharedTest, ServesManyThreads) {
  CCacheMemoryManager& cache = GetProcessBlockCache();
  EXPECT_EQ(&cache, &GetProcessBlockCache());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        const int64_t size = 16 + (i % 7) * 8;
        auto* block = static_cast<unsigned char*>(cache.Allocate(size));
        ASSERT_NE(block, nullptr);
        // Writes the whole block, so a block handed to two threads at once would be a data race
        // that a thread sanitizer can report.
        std::memset(block, t, static_cast<size_t>(size));
        ASSERT_TRUE(cache.Free(block));
      }
    });
  }
  // A std::thread destroyed while still joinable ends the program, so each is joined before the
  // vector goes.
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
