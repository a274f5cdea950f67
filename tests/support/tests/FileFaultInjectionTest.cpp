/*
 * Runs one small workload, three two-byte writes and a flush, under injected faults and checks
 * what came through. A loop test hands over callbacks that empty the folder, run the workload and
 * look at the outcome, while the loop places the fault and decides when to stop. ThreeWrites keeps
 * the outcome of its latest run, so the look has to come before the next run. The last two tests
 * cover the flush counter and the disarming at the end of a fault scope.
 */
#include "support/FileFaultInjection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/File.h"
#include "support/TemporaryFolder.h"

namespace {

// Three writes and a flush into a file of the folder; records which of them
// came through.
struct ThreeWrites {
  explicit ThreeWrites(CTemporaryFolder* f) : folder(f) {}

  CTemporaryFolder* folder;
  std::vector<bool> written;
  bool flushed = false;

  // A failed write does not end the run, so the record tells a single fault (-++) from a lasting
  // one (---). Opening has to succeed over an existing f as well, because the flush counter test
  // runs this again without emptying the folder.
  void Run() {
    written.clear();
    CPlatformFile file;
    ASSERT_EQ(CPlatformFile::Open(folder->PathOf("f"), PlatformFileMode::kCreateExclusive, &file),
              PlatformFileResult::kOk);
    for (const char* piece : {"ab", "cd", "ef"}) {
      written.push_back(file.Write(piece, 2) == PlatformFileResult::kOk);
    }
    flushed = file.Flush() == PlatformFileResult::kOk;
  }
};

TEST(FileFaultLoopTest, FailsEachWriteInTurnUntilARunReachesNoFault) {
  CTemporaryFolder folder("faults");
  ThreeWrites work(&folder);
  std::vector<std::string> seen;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kOnce, [&] { folder.Empty(); }, [&] { work.Run(); },
      [&](const FileFaultRun& run) {
        std::string pattern;
        for (const bool ok : work.written) pattern += ok ? '+' : '-';
        seen.push_back(run.Describe() + " " + pattern);
      });
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.faultedRuns, 3u);
  // Three faulted runs and a clean one: there is no fourth write, so that fault goes unreached and
  // the loop ends.
  EXPECT_EQ(result.runs, 4u);
  EXPECT_EQ(seen, (std::vector<std::string>{"write 1 once (hit) -++", "write 2 once (hit) +-+",
                                            "write 3 once (hit) ++-", "write 4 once (not reached) +++"}));
}

TEST(FileFaultLoopTest, FromThenOnRunsEachReachedFaultAlsoPersistently) {
  CTemporaryFolder folder("faults");
  ThreeWrites work(&folder);
  std::vector<std::string> seen;
  const FileFaultLoopResult result = RunFileFaultLoop(
      FileFaultKind::kWrite, FileFaultPersistence::kFromThenOn, [&] { folder.Empty(); }, [&] { work.Run(); },
      [&](const FileFaultRun& run) {
        std::string pattern;
        for (const bool ok : work.written) pattern += ok ? '+' : '-';
        seen.push_back(run.Describe() + " " + pattern);
      });
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.faultedRuns, 3u);
  // Two runs for each of the three writes, plus the last one, which reaches no fault and so gets
  // no lasting variant: 3 * 2 + 1 = 7.
  EXPECT_EQ(result.runs, 7u);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "write 1 once (hit) -++", "write 1 from then on (hit) ---", "write 2 once (hit) +-+",
                      "write 2 from then on (hit) +--", "write 3 once (hit) ++-", "write 3 from then on (hit) ++-",
                      "write 4 once (not reached) +++"}));
}

TEST(FileFaultLoopTest, FlushAndRenameLoopsCountTheirOwnOperations) {
  CTemporaryFolder folder("faults");
  ThreeWrites work(&folder);
  const FileFaultLoopResult flushes = RunFileFaultLoop(
      FileFaultKind::kFlush, FileFaultPersistence::kOnce, [&] { folder.Empty(); }, [&] { work.Run(); },
      [&](const FileFaultRun& run) { EXPECT_EQ(work.flushed, !run.hit); });
  // A run flushes once, so the first run hits the fault and the second finds no second flush to
  // fail.
  EXPECT_EQ(flushes.faultedRuns, 1u);
  const FileFaultLoopResult renames = RunFileFaultLoop(
      FileFaultKind::kRename, FileFaultPersistence::kOnce, [&] { folder.Empty(); }, [&] { work.Run(); },
      [](const FileFaultRun&) {});
  EXPECT_TRUE(renames.finished);
  EXPECT_EQ(renames.faultedRuns, 0u);
}

TEST(FileFaultLoopTest, ByteBudgetLoopCutsTheDataAtEachLength) {
  CTemporaryFolder folder("faults");
  ThreeWrites work(&folder);
  std::vector<int64_t> sizes;
  // Budgets 0 to 7 make eight runs over 6 bytes of data. A budget of 3 leaves ab and the c of the
  // second piece; 6 and 7 both leave the whole file.
  RunByteBudgetLoop(
      7, [&] { folder.Empty(); }, [&] { work.Run(); }, [&](uint64_t) { sizes.push_back(folder.FileSize("f")); });
  EXPECT_EQ(sizes, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 6}));
}

TEST(FileFlushCounterTest, CountsTheFlushesOfItsLifeByFileNameBesideArmedFaults) {
  CTemporaryFolder folder("faults");
  ThreeWrites work(&folder);
  // Comes before the counter exists and the fault is armed, so its flush is neither counted nor
  // failed.
  work.Run();
  CFileFaultScope faults;
  {
    CFileFlushCounter counter;
    faults.Fail(FileFaultKind::kFlush, 1);
    work.Run();
    EXPECT_FALSE(work.flushed);
    work.Run();
    // The failed flush is counted like the good one.
    EXPECT_EQ(counter.FileNames(), (std::vector<std::string>{"f", "f"}));
    counter.Restart();
    EXPECT_EQ(counter.Count(), 0u);
  }
  CFileFlushCounter later;
  work.Run();
  EXPECT_EQ(later.Count(), 1u);
}

TEST(FileFaultScopeTest, DisarmsWhatItArmedWhenItEnds) {
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kRename, 2, FileFaultPersistence::kFromThenOn);
    faults.StopAfterBytes(10);
    EXPECT_TRUE(faults.IsArmed());
  }
  CFileFaultScope after;
  EXPECT_FALSE(after.IsArmed());
}

}  // namespace
