// The check-in writer of CheckInCrashTestSupport.h killed at all 200 crash
// points: no acknowledged version lost, every database opens and is clean
// after at most one repair, and the work goes on after each kill.

#include <gtest/gtest.h>

#include "CheckInCrashTestSupport.h"

namespace {

constexpr int32_t kCrashPoints = 200;
constexpr uint32_t kCrashSeed = 20240611;

TEST_F(CheckInCrashTest, KilledAtTwoHundredCrashPointsLosesNoAcknowledgedVersion) {
  RunCrashPoints(DrawCrashPoints(kCrashPoints, kCrashSeed));
}

}  // namespace
