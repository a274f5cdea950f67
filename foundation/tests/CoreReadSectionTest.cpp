/*
 * Tests a scheme in which readers open a section around their use of a shared pointer, while a
 * writer swaps the pointer, waits for the readers and only then frees the old object. The first
 * tests cover nesting, the order of wait and exit, and threads that have ended; the last one runs
 * the whole pattern under load.
 */
#include "foundation/CoreReadSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

// What a writer replaces as a whole; a freed one is poisoned first, so a
// reader that still held it sees the poison (and the sanitizers the use).
struct SPublished {
  // While an object lives, its two fields are equal and not negative, which is what a reader
  // checks.
  explicit SPublished(int64_t value) : first(value), second(value) {}
  ~SPublished() {
    first = -1;
    second = -2;
  }
  int64_t first;
  int64_t second;
};

TEST(CoreReadSectionTest, SectionsNestAndTheOutermostCounts) {
  EXPECT_FALSE(CCoreReadSection::IsInside());
  {
    CCoreReadSection outer;
    {
      CCoreReadSection inner;
      EXPECT_TRUE(CCoreReadSection::IsInside());
    }
    EXPECT_TRUE(CCoreReadSection::IsInside());
  }
  EXPECT_FALSE(CCoreReadSection::IsInside());
  // No section is open anywhere in this test: the wait has nothing to wait for.
  CCoreReadSection::WaitForReaders();
}

TEST(CoreReadSectionTest, AWriterWaitsForTheSectionThatBeganBeforeIt) {
  // The latches fix the order: the reader is inside before the writer starts, and it does not
  // leave until the writer's thread is running.
  std::latch entered(1);
  std::latch writerStarted(1);
  std::atomic<bool> left{false};
  std::thread reader([&] {
    CCoreReadSection section;
    entered.count_down();
    writerStarted.wait();
    // Set while the section is still open, since section is destroyed after this statement. A wait
    // that returns sooner would read false.
    left.store(true);
  });
  entered.wait();
  bool leftBeforeTheWaitEnded = false;
  std::thread writer([&] {
    writerStarted.count_down();
    CCoreReadSection::WaitForReaders();
    leftBeforeTheWaitEnded = left.load();
  });
  writer.join();
  reader.join();
  EXPECT_TRUE(leftBeforeTheWaitEnded);
}

TEST(CoreReadSectionTest, ThreadsThatEndedLeaveNothingToWaitFor) {
  for (int i = 0; i < 64; ++i) {
    std::thread([] {
      CCoreReadSection outer;
      CCoreReadSection inner;
    }).join();
  }
  CCoreReadSection::WaitForReaders();
  EXPECT_FALSE(CCoreReadSection::IsInside());
}

TEST(CoreReadSectionTest, ReadersNeverSeeWhatTheWriterFreed) {
  constexpr int kReaders = 4;
  constexpr int64_t kReplacements = 2000;
  std::atomic<SPublished*> published{new SPublished(0)};
  std::atomic<bool> done{false};
  std::atomic<int64_t> damaged{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // Opened before the load and closed at the end of each pass, so the pointer is never used
        // outside the section it was read in.
        CCoreReadSection section;
        const SPublished* seen = published.load();
        if (seen->first < 0 || seen->first != seen->second) damaged.fetch_add(1);
      }
    });
  }
  for (int64_t value = 1; value <= kReplacements; ++value) {
    // The unique_ptr frees the old object at the end of the pass, after the wait. Freeing it
    // before the wait could pull it from under a reader.
    std::unique_ptr<SPublished> old(published.exchange(new SPublished(value)));
    CCoreReadSection::WaitForReaders();
  }
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  // With every reader joined, the last object needs no wait.
  delete published.load();
  EXPECT_EQ(damaged.load(), 0);
}

}  // namespace
