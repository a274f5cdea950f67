/*
 * Draws pseudo-random integers in an inclusive range from a buffer of 32-bit words seeded from the
 * system clock. A draw adds two rotated words, stores the sum back and turns it into a fraction
 * below 1, which is then scaled to the range. The state keeps a copy of its seeded buffer, so that
 * a draw can notice a return to that point and reseed; the reason waits in selfTestMessage until
 * it is taken.
 */
#include "foundation/RandomNumberGenerator.h"

#include <cstring>
#include <new>

#include "platform/Clock.h"

namespace {

constexpr const char* kReturnedToInitialState = "Random number generator returned to initial state";
constexpr const char* kNotInitialised = "Random number generator not initialized";

// n must be 1 to 31; 0 would shift right by 32, which is undefined.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

QVFileTime CurrentUtcFileTime() { return PlatformGetClock().GetSystemFileTime(); }

int32_t DetectNumberFormat() {
  const double one = 1.0;
  uint32_t words[2] = {};
  std::memcpy(words, &one, sizeof(words));
  if (words[1] == 0x3FF00000u) {
    return 0;
  }
  if (words[0] == 0x3FF00000u) {
    return 1;
  }
  return 2;
}

}  // namespace

void CRandomGeneratorState::InitGeneratorState(uint32_t seed) {
  uint32_t s = seed;
  for (uint32_t& word : buffer) {
    s = s * 2891336453u + 1u;
    word = s;
  }
  // Two copies end to end let any rotation of the seeded buffer be compared as one unbroken block.
  std::memcpy(copy, buffer, sizeof(buffer));
  std::memcpy(copy + kWords, buffer, sizeof(buffer));
  p1 = 0;
  p2 = 10;
  for (int i = 0; i < 9; ++i) {
    (void)NextGeneratorValue();
  }
  numberFormat = DetectNumberFormat();
}

double CRandomGeneratorState::NextGeneratorValue() {
  const uint32_t x = RotateLeft(buffer[p2], 13) + RotateLeft(buffer[p1], 9);
  buffer[p1] = x;
  if (--p1 < 0) {
    p1 = kWords - 1;
  }
  if (--p2 < 0) {
    p2 = kWords - 1;
  }
  // Testing one word first keeps the full memcmp rare. The two indexes move in step, so a seeded
  // state still has them 10 apart, which picks the message.
  if (buffer[p1] == copy[0] && std::memcmp(buffer, copy + kWords - p1, sizeof(buffer)) == 0) {
    // Back in the seeded state (or never seeded): the sequence would repeat
    // from here. A server must not stop for it, so start a fresh sequence.
    selfTestMessage = (p2 + kWords - p1) % kWords == 10 ? kReturnedToInitialState : kNotInitialised;
    InitGeneratorState(static_cast<uint32_t>(CurrentUtcFileTime()) ^ x ^ 0x9E3779B9u);
  }
  // x / 2^32 is exact in a double on every number format.
  return static_cast<double>(x) * (1.0 / 4294967296.0);
}

// For 1 to 6, d is 5 and a draw of 0.5 gives 0.5 * 6 = 3, so the result is 4. A reversed pair such
// as 5 and 3 wraps d to 0xFFFFFFFE and returns INT32_MIN.
int32_t CRandomGeneratorState::GetGeneratorValueInRange(int32_t lowest, int32_t highest) {
  const uint32_t d = static_cast<uint32_t>(highest) - static_cast<uint32_t>(lowest);
  if (d > 0x7FFFFFFEu) {
    return INT32_MIN;
  }
  auto r = static_cast<uint32_t>(NextGeneratorValue() * (static_cast<double>(d) + 1.0));
  if (r > d) {
    r = d;
  }
  return static_cast<int32_t>(static_cast<int64_t>(lowest) + r);
}

const char* CRandomGeneratorState::TakeSelfTestMessage() {
  const char* message = selfTestMessage;
  selfTestMessage = nullptr;
  return message;
}

CRandomNumberGenerator::CRandomNumberGenerator() { SeedFromTime(); }

CRandomNumberGenerator::~CRandomNumberGenerator() = default;

void CRandomNumberGenerator::SeedFromTime() {
  const auto seed = static_cast<uint32_t>(CurrentUtcFileTime());
  m_state.reset();
  // A failed allocation leaves m_state null, and GetRandom then returns 0 whatever the range.
  m_state.reset(new (std::nothrow) CRandomGeneratorState());
  if (m_state != nullptr) {
    m_state->InitGeneratorState(seed);
  }
}

int32_t CRandomNumberGenerator::GetRandom() {
  if (m_state == nullptr) {
    return 0;
  }
  return m_state->GetGeneratorValueInRange(m_lowest, m_highest);
}

void CRandomNumberGenerator::SetRange(int32_t lowest, int32_t highest) {
  m_lowest = lowest;
  m_highest = highest;
}

const char* CRandomNumberGenerator::TakeSelfTestMessage() {
  return m_state == nullptr ? nullptr : m_state->TakeSelfTestMessage();
}
