/*
 * Draws two buffers of 1 MiB from the random source and checks that they differ and that every
 * byte value turns up.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RandomTest, FillsEveryByteAndNeverRepeats) {
  std::vector<uint8_t> a(1 << 20, 0);
  std::vector<uint8_t> b(1 << 20, 0);
  ASSERT_TRUE(PlatformGetRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(PlatformGetRandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  // A megabyte of good random bytes holds every byte value.
  bool seen[256] = {};
  for (const uint8_t v : a) {
    seen[v] = true;
  }
  for (int v = 0; v < 256; ++v) {
    EXPECT_TRUE(seen[v]) << v;
  }
  // Asking for no bytes succeeds, even with a null pointer.
  EXPECT_TRUE(PlatformGetRandomBytes(nullptr, 0));
}

}  // namespace
