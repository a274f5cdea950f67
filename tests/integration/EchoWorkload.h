#pragma once
// CEchoWorkload: the requests of a loopback test run, the same for the same
// seed in every process: payload sizes from 0 to kMaxSize bytes, skewed to
// small ones but with both ends and every power of two among them, contents
// that compress (text) or do not (random bytes), and about one request in
// four sent unencoded. The integration test and the test client program
// take their requests from it.
//
// Sizes: the first requests are the edge sizes (0, 1, 32, 33, kMaxSize - 1,
// kMaxSize), then the powers of two from 1 to kMaxSize; after them one in
// kLargeEvery is uniform over the whole range, the others are log-uniform
// below kSmallLimit.
//
// Thread safety: one thread uses an object at a time.

#include <cstdint>
#include <random>
#include <vector>

class CEchoWorkload {
 public:
  static constexpr int32_t kMaxSize = 1 << 20;
  static constexpr int32_t kSmallLimit = 32 * 1024;
  static constexpr int32_t kLargeEvery = 200;

  struct Request {
    std::vector<uint8_t> payload;
    bool encoded = true;
  };

  explicit CEchoWorkload(uint64_t seed);

  // The next request.
  [[nodiscard]] Request Next();

 private:
  [[nodiscard]] int32_t NextSize();
  void Fill(std::vector<uint8_t>* payload, bool text);

  std::mt19937_64 m_random;
  int64_t m_count = 0;
};
