/*
 * Feeds encoded blocks, some damaged on purpose, through the contents verifier and compares its
 * verdicts with what MakeBlocks noted for them. The first test takes results whenever HasRoom
 * refuses, then gets a buffer, copies the stored bytes in, submits, and finally drains what is
 * pending. The second takes no result, destroys the verifier with its work submitted, and checks
 * that the cache holds nothing afterwards.
 */
#include "storage/CoreDBContentsVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CacheMemoryManager.h"
#include "support/ClientVersionContents.h"

namespace {

struct SBlock {
  std::vector<uint8_t> stored;
  uint32_t originalSize = 0;
  uint32_t crc = 0;
  bool verifies = true;
};

// The index steps by 5 through a 16-character text and shifts by one more after 37 bytes. With
// seed 0, byte 37 uses (185 + 0 + 1) % 16 = 10, a 't', where the unshifted pattern would give 9,
// an 'n'.
std::vector<uint8_t> Plain(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>("stored contents\n"[(i * 5 + seed + i / 37) % 16]);
  }
  return bytes;
}

// Sound blocks with every way of failing mixed in: a changed byte, another
// length, another CRC, a length the cipher cannot take.
std::vector<SBlock> MakeBlocks(int32_t count, size_t largeSize) {
  std::vector<SBlock> blocks;
  for (int32_t i = 0; i < count; ++i) {
    const auto seed = static_cast<uint32_t>(i);
    CClientVersionContents contents;
    // Block 0 alone has largeSize bytes; the others cycle through 100 to 4100, so block 12 gets
    // 100 + 1 * 400 = 500.
    EXPECT_TRUE(EncodeClientContents(Plain(seed, i == 0 ? largeSize : 100 + seed % 11 * 400), &contents));
    SBlock block{contents.stored, static_cast<uint32_t>(contents.originalSize), contents.contentCrc, true};
    switch (i % 9) {
      case 2:
        block.stored[block.stored.size() / 2] ^= 0x40;
        block.verifies = false;
        break;
      case 4:
        block.originalSize += 1;
        block.verifies = false;
        break;
      case 6:
        block.crc ^= 1;
        block.verifies = false;
        break;
      case 8:
        block.stored.resize(block.stored.size() - 3);
        block.verifies = false;
        break;
      default:
        break;
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

TEST(ContentsVerifierTest, ResultsComeBackInOrderWithAnyNumberOfWorkers) {
  // The first block is larger than the pending bytes allowed: it still goes
  // in alone.
  const std::vector<SBlock> blocks =
      MakeBlocks(CCoreDBContentsVerifier::kMaxPending * 3 + 17,
                 static_cast<size_t>(CCoreDBContentsVerifier::kMaxPendingBytes) + 4096);
  for (const int32_t threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    CCacheMemoryManager cache;
    CCoreDBContentsVerifier verifier(cache, threads);
    EXPECT_EQ(verifier.GetThreadCount(), threads);
    std::vector<bool> results;
    const auto take = [&] { results.push_back(verifier.Take()); };
    for (const SBlock& block : blocks) {
      const auto size = static_cast<int64_t>(std::max<size_t>(block.stored.size(), block.originalSize));
      // Results are pushed in the order Take gives them, so results[i] has to belong to block i
      // whatever the worker count.
      while (!verifier.HasRoom(size)) {
        take();
      }
      uint8_t* buffer = verifier.Buffer(size);
      ASSERT_NE(buffer, nullptr);
      std::memcpy(buffer, block.stored.data(), block.stored.size());
      verifier.Submit(static_cast<int32_t>(block.stored.size()), block.originalSize, block.crc);
      EXPECT_LE(verifier.GetPendingCount(), CCoreDBContentsVerifier::kMaxPending);
    }
    while (verifier.GetPendingCount() > 0) {
      take();
    }
    ASSERT_EQ(results.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(results[i], blocks[i].verifies) << "block " << i;
    }
  }
}

TEST(ContentsVerifierTest, StopsWithBlocksStillOut) {
  const std::vector<SBlock> blocks = MakeBlocks(64, 4096);
  CCacheMemoryManager cache;
  // Nothing is cached: what the verifier gives back leaves the held total.
  cache.SetCeiling(0);
  {
    // The inner scope destroys the verifier before the held total is read, while the cache it was
    // given is still alive.
    CCoreDBContentsVerifier verifier(cache, 3);
    for (const SBlock& block : blocks) {
      uint8_t* buffer = verifier.Buffer(static_cast<int64_t>(block.stored.size() + block.originalSize));
      ASSERT_NE(buffer, nullptr);
      std::memcpy(buffer, block.stored.data(), block.stored.size());
      verifier.Submit(static_cast<int32_t>(block.stored.size()), block.originalSize, block.crc);
    }
  }
  EXPECT_EQ(cache.GetHeldTotal(), 0);
}

}  // namespace
