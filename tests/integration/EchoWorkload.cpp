/*
 * Draws a repeatable run of payloads from one seeded generator. Next takes a size from NextSize,
 * then one number that settles coding and contents, and has Fill write the bytes. All of them
 * share m_random, so adding, dropping or reordering a draw changes the requests that follow.
 */
#include "integration/EchoWorkload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sizes where the frame coding changes its course: nothing to encrypt, the
// compression threshold, and the largest payload.
constexpr int32_t kEdgeSizes[] = {0, 1, 32, 33, CEchoWorkload::kMaxSize - 1, CEchoWorkload::kMaxSize};
constexpr int64_t kEdgeCount = static_cast<int64_t>(sizeof kEdgeSizes / sizeof kEdgeSizes[0]);

constexpr const char* kWords[] = {"version ", "file ",  "project ", "label ", "branch ", "merge ",
                                  "check-in ", "user ", "database ", "change ", "set ",   "\n"};

}  // namespace

CEchoWorkload::CEchoWorkload(uint64_t seed) : m_random(seed) {}

int32_t CEchoWorkload::NextSize() {
  const int64_t index = m_count++;
  if (index < kEdgeCount) {
    return kEdgeSizes[index];
  }
  // Each power of two up to the largest, once, right after the edges.
  const int64_t power = index - kEdgeCount;
  // Indexes 6 to 26 give 1 to 1048576, which is kMaxSize; the 20 must change with it.
  if (power <= 20) {
    return static_cast<int32_t>(int64_t{1} << power);
  }
  if (std::uniform_int_distribution<int32_t>(0, kLargeEvery - 1)(m_random) == 0) {
    return std::uniform_int_distribution<int32_t>(0, kMaxSize)(m_random);
  }
  // An exponent of 0 gives size 0, and 5.5 gives 45 - 1 = 44.
  const double exponent =
      std::uniform_real_distribution<double>(0.0, std::log2(static_cast<double>(kSmallLimit) + 1.0))(m_random);
  return static_cast<int32_t>(std::exp2(exponent)) - 1;
}

void CEchoWorkload::Fill(std::vector<uint8_t>* payload, bool text) {
  uint8_t* out = payload->data();
  size_t left = payload->size();
  if (text) {
    std::uniform_int_distribution<size_t> pick(0, sizeof kWords / sizeof kWords[0] - 1);
    while (left > 0) {
      const char* word = kWords[pick(m_random)];
      // The last word is cut to fit.
      const size_t n = std::min(left, std::strlen(word));
      std::memcpy(out, word, n);
      out += n;
      left -= n;
    }
    return;
  }
  while (left > 0) {
    const uint64_t bits = m_random();
    // Thirteen bytes take two draws, 8 bytes and then 5.
    const size_t n = std::min(left, sizeof bits);
    std::memcpy(out, &bits, n);
    out += n;
    left -= n;
  }
}

CEchoWorkload::Request CEchoWorkload::Next() {
  Request request;
  request.payload.resize(static_cast<size_t>(NextSize()));
  const uint64_t choice = m_random();
  // Separate bits keep the choices independent: the low two are both zero once in four, the third
  // picks text.
  request.encoded = (choice & 3) != 0;
  Fill(&request.payload, (choice & 4) != 0);
  return request;
}
