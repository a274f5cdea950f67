/*
 * Checks the seeded generator state and the generator object built on it. Fixed seeds and a manual
 * clock make most sequences repeatable, so exact words, ranges and agreement between generators
 * can be compared. The last case damages a state on purpose to follow the self-test from detection
 * through the message to reseeding.
 */
#include "foundation/RandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/Clock.h"

namespace {

TEST(RandomNumberGeneratorTest, SeedingFollowsTheCongruentialSteps) {
  CRandomGeneratorState state;
  state.InitGeneratorState(0);
  // The first word is the seed's successor, not the seed.
  EXPECT_EQ(1u, state.copy[0]);
  // The step from 1 is 1 * 2891336453 + 1 = 2891336454.
  EXPECT_EQ(2891336454u, state.copy[1]);
  // The ring has 17 words and the copy repeats them, so index 17 holds the first word again.
  EXPECT_EQ(1u, state.copy[17]);
  // In nine steps p1 passes slots 0 and 16 down to 9, and p2 slots 10 down to 2. Neither has
  // reached slot 1, which still holds its seeded word.
  EXPECT_EQ(2891336454u, state.buffer[1]);
  // Nine values were dropped: the indices moved nine steps down from 0 and 10.
  EXPECT_EQ(8, state.p1);
  EXPECT_EQ(1, state.p2);
  EXPECT_EQ(0, state.numberFormat);
  EXPECT_EQ(nullptr, state.TakeSelfTestMessage());
}

TEST(RandomNumberGeneratorTest, ValuesStayInTheirRange) {
  CRandomGeneratorState state;
  state.InitGeneratorState(12345);
  std::set<int32_t> seen;
  for (int i = 0; i < 3000; ++i) {
    const int32_t v = state.GetGeneratorValueInRange(1, 30);
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 30);
    seen.insert(v);
    ASSERT_EQ(5, state.GetGeneratorValueInRange(5, 5));
    const double d = state.NextGeneratorValue();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    const int32_t wide = state.GetGeneratorValueInRange(INT32_MIN + 1, 0);
    ASSERT_LE(wide, 0);
  }
  EXPECT_EQ(30u, seen.size());
}

TEST(RandomNumberGeneratorTest, BadRangesGiveTheErrorValue) {
  CRandomGeneratorState state;
  state.InitGeneratorState(1);
  EXPECT_EQ(INT32_MIN, state.GetGeneratorValueInRange(10, 9));
  EXPECT_EQ(INT32_MIN, state.GetGeneratorValueInRange(INT32_MIN, INT32_MAX));
  // The bounds are 2147483648 apart, one more than INT32_MAX; in the next check they are
  // 2147483646 apart, which is accepted.
  EXPECT_EQ(INT32_MIN, state.GetGeneratorValueInRange(-1, INT32_MAX));
  EXPECT_NE(INT32_MIN, state.GetGeneratorValueInRange(0, INT32_MAX - 1));
}

TEST(RandomNumberGeneratorTest, GeneratorsSeededAtTheSameMomentAgree) {
  CPlatformManualClock clock(kFileTimeUnixEpoch + 123456789);
  PlatformSetClock(&clock);
  CRandomNumberGenerator a;
  CRandomNumberGenerator b;
  clock.AdvanceMs(1);
  CRandomNumberGenerator c;
  // The system clock is back before the first ASSERT that could leave the test early, so no
  // pointer to the local clock remains behind.
  PlatformSetClock(nullptr);
  bool cDiffers = false;
  for (int i = 0; i < 100; ++i) {
    const int32_t va = a.GetRandom();
    ASSERT_EQ(va, b.GetRandom());
    ASSERT_GE(va, 1);
    ASSERT_LE(va, 1000000000);
    // A single draw may coincide by chance, so one difference in 100 draws is enough.
    cDiffers = cDiffers || c.GetRandom() != va;
  }
  EXPECT_TRUE(cDiffers);
}

TEST(RandomNumberGeneratorTest, OwnerSetsTheRange) {
  CRandomNumberGenerator generator;
  EXPECT_EQ(1, generator.GetLowest());
  EXPECT_EQ(1000000000, generator.GetHighest());
  generator.SetRange(100, 102);
  for (int i = 0; i < 100; ++i) {
    const int32_t v = generator.GetRandom();
    ASSERT_GE(v, 100);
    ASSERT_LE(v, 102);
  }
  // A reversed range is not refused here; it shows only as the error value of the next draw.
  generator.SetRange(3, 2);
  EXPECT_EQ(INT32_MIN, generator.GetRandom());
  EXPECT_EQ(nullptr, generator.TakeSelfTestMessage());
}

// Regression: the self-test ended the whole process with exit code 1.
TEST(RandomNumberGeneratorTest, SelfTestReseedsAndReportsInsteadOfEndingTheProcess) {
  // Seeding puts p2 ten slots ahead of p1. That distance yields the message about the initial
  // state, any other such as 0 the one about missing initialization.
  const struct {
    int32_t p2;
    const char* message;
  } cases[] = {
      {10, "Random number generator returned to initial state"},
      {0, "Random number generator not initialized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // An all-zero ring equals its all-zero copy after every step.
    CRandomGeneratorState state;
    state.p1 = 0;
    state.p2 = c.p2;
    (void)state.NextGeneratorValue();
    EXPECT_EQ(std::string(c.message), state.TakeSelfTestMessage());
    // Taking the message clears it, so it is reported once.
    EXPECT_EQ(nullptr, state.TakeSelfTestMessage());
    bool nonZero = false;
    for (const uint32_t word : state.buffer) {
      nonZero = nonZero || word != 0;
    }
    EXPECT_TRUE(nonZero) << "the generator was not reseeded";
    std::set<int32_t> values;
    for (int i = 0; i < 50; ++i) {
      values.insert(state.GetGeneratorValueInRange(1, 1000000));
    }
    EXPECT_GT(values.size(), 40u);
    EXPECT_EQ(nullptr, state.TakeSelfTestMessage());
  }
}

}  // namespace
