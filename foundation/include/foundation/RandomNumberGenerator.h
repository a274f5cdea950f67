#pragma once
// CRandomNumberGenerator: fast pseudo-random integers in a range, from a
// RANROT type B generator (17 words, lag 10, rotations 13 and 9) seeded from
// the clock. Every transaction-context manager owns one; the central server
// draws new user ids from two of them, each with its own range.
//
// Not for secrets: the sequence follows from a 32-bit clock value, and two
// generators made within the same moment give the same numbers. Keys,
// nonces, session ids and anything else an outsider must not guess take
// their bytes from PlatformGetRandomBytes (platform/Random.h).
//
// The generator checks itself on every step: should it ever come back to
// the state it was seeded with (or run without ever being seeded), it
// reseeds from the clock and goes on, and keeps the message for its owner's
// log (TakeSelfTestMessage).
//
// Thread safety: none of its own; an owner that shares one between threads
// guards it with its own lock.

#include <cstdint>
#include <memory>

// The generator's state record: the ring, its indices and the copy of the
// seeded ring that the self-test compares against.
struct CRandomGeneratorState {
  static constexpr int kWords = 17;

  // Seeds the ring from seed (its first word is the seed's successor, not
  // the seed), then drops the first nine values.
  void InitGeneratorState(uint32_t seed);
  // The next value in [0, 1): the new ring word divided by 2^32.
  [[nodiscard]] double NextGeneratorValue();
  // lowest + an integer in [0, highest - lowest]. 0x80000000 (INT32_MIN)
  // when highest is below lowest or the range is wider than 2^31 - 1.
  [[nodiscard]] int32_t GetGeneratorValueInRange(int32_t lowest, int32_t highest);
  // The self-test message of the last event, or null; cleared by the call.
  [[nodiscard]] const char* TakeSelfTestMessage();

  int32_t p1 = 0;
  int32_t p2 = 0;
  uint32_t buffer[kWords] = {};
  uint32_t copy[2 * kWords] = {};
  // 0: IEEE doubles with the low word first, 1: high word first, 2: other.
  int32_t numberFormat = 0;
  const char* selfTestMessage = nullptr;
};

class CRandomNumberGenerator {
 public:
  // Range 1 to 1000000000, seeded from the clock.
  CRandomNumberGenerator();
  virtual ~CRandomNumberGenerator();

  CRandomNumberGenerator(const CRandomNumberGenerator&) = delete;
  CRandomNumberGenerator& operator=(const CRandomNumberGenerator&) = delete;

  // Starts a new sequence from the low 32 bits of the current UTC FILETIME.
  // When the state cannot be allocated it stays null.
  void SeedFromTime();
  // The next number in [lowest, highest]; 0 without a state, INT32_MIN for a
  // bad range (see CRandomGeneratorState::GetGeneratorValueInRange).
  [[nodiscard]] int32_t GetRandom();
  // The owner sets the range; nothing checks it before GetRandom.
  void SetRange(int32_t lowest, int32_t highest);
  [[nodiscard]] int32_t GetLowest() const { return m_lowest; }
  [[nodiscard]] int32_t GetHighest() const { return m_highest; }
  // "Random number generator returned to initial state" or "Random number
  // generator not initialized" when the self-test fired since the last
  // call (the generator has reseeded itself), else null. The text is static.
  [[nodiscard]] const char* TakeSelfTestMessage();

 private:
  std::unique_ptr<CRandomGeneratorState> m_state;
  int32_t m_lowest = 1;
  int32_t m_highest = 1000000000;
};
