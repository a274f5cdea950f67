#include <gtest/gtest.h>

#include <string>

#include "CorruptionSweep.h"

namespace {

// A short sweep with the program's seed: the first damages of each kind
// to every file of the fixture, each copy with errors repaired once. The whole sweep is the long test (and the
// program, which prints its table).
TEST(CorruptionSweepTest, SeededDamageOfEveryFileIsRefusedReportedOrHarmless) {
  CCorruptionSweep sweep;
  std::string problem;
  ASSERT_TRUE(sweep.Prepare(&problem)) << problem;
  ASSERT_FALSE(sweep.GetFileNames().empty());
  CCorruptionSweep::Options options;
  options.runsPerFile = 8;
  uint32_t runs = 0;
  sweep.Run(options, [&](const CCorruptionRun& run) {
    ++runs;
    SCOPED_TRACE(run.fileName + " run " + std::to_string(run.run) + ", " + CorruptionDamageName(run.damage) + " at " +
                 std::to_string(run.offset) + " [" + run.where + "]");
    // The texts of the text store carry no checksum of their own; every
    // other file has structure enough that no damage passes unseen.
    if (run.kind != CorruptionFileKind::kText) {
      EXPECT_NE(run.outcome, CorruptionOutcome::kSilent) << run.problem;
    }
    // A repair mends what it can; it never loses what still read back.
    EXPECT_FALSE(run.harmedByRepair) << run.errors << " -> " << run.problemAfterRepair;
    // Garbage after the last record is never read.
    if (run.damage == CorruptionDamage::kAppendGarbage) {
      EXPECT_EQ(run.outcome, CorruptionOutcome::kCleanIntact) << run.errors;
    }
  });
  EXPECT_EQ(runs, 8 * sweep.GetFileNames().size());
}

}  // namespace
