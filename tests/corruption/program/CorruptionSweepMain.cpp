// The corruption sweep: damages each file of the standard fixture database
// in turn (200 seeded damages per file unless told otherwise) and prints,
// per file kind and damage, how many copies were refused at open, opened
// with errors reported by the integrity check, opened clean and intact, or
// opened clean while reading back wrong (silent); of the copies with
// errors reported, how many one repair mended (clean and read back as
// built after it) and how many it harmed (read back as built before it,
// not after).
//
//   qv_corruption_sweep [--runs N] [--seed S] [--file PART] [--run R]
//                       [--show silent|all|none] [--per-file] [--goal]
//
// Exit status 0 when every run ended; with --goal, only when at most 1 % of
// the bit flips and zero tails of the index, repository, accumulation and
// change-set files, and none of the version data files' damages, went
// unseen.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "CorruptionSweep.h"

namespace {

void PrintRow(const char* what, const CCorruptionTally& tally) {
  for (size_t d = 0; d < kCorruptionDamageCount; ++d) {
    const auto damage = static_cast<CorruptionDamage>(d);
    const uint32_t runs = tally.Runs(damage);
    if (runs == 0) {
      continue;
    }
    const uint32_t silent = tally.Count(damage, CorruptionOutcome::kSilent);
    std::printf("%-22s %-17s %6u %8u %8u %8u %8u %7.1f%% %8u %8u\n", what, CorruptionDamageName(damage), runs,
                tally.Count(damage, CorruptionOutcome::kOpenRefused),
                tally.Count(damage, CorruptionOutcome::kErrorsReported),
                tally.Count(damage, CorruptionOutcome::kCleanIntact), silent, 100.0 * silent / runs, tally.mended[d],
                tally.harmed[d]);
    what = "";
  }
}

bool Arg(int argc, char** argv, int* i, const char* name, const char** value) {
  if (std::strcmp(argv[*i], name) != 0 || *i + 1 >= argc) {
    return false;
  }
  *value = argv[++*i];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CCorruptionSweep::Options options;
  std::string show = "silent";
  bool perFile = false;
  bool goal = false;
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (Arg(argc, argv, &i, "--runs", &value)) {
      options.runsPerFile = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (Arg(argc, argv, &i, "--seed", &value)) {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (Arg(argc, argv, &i, "--file", &value)) {
      options.fileFilter = value;
    } else if (Arg(argc, argv, &i, "--run", &value)) {
      options.onlyRun = std::strtoll(value, nullptr, 10);
    } else if (Arg(argc, argv, &i, "--show", &value)) {
      show = value;
    } else if (std::strcmp(argv[i], "--per-file") == 0) {
      perFile = true;
    } else if (std::strcmp(argv[i], "--goal") == 0) {
      goal = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--runs N] [--seed S] [--file PART] [--run R] [--show silent|all|none] "
                   "[--per-file] [--goal]\n",
                   argv[0]);
      return 2;
    }
  }

  CCorruptionSweep sweep;
  std::string problem;
  if (!sweep.Prepare(&problem)) {
    std::fprintf(stderr, "building the fixture failed: %s\n", problem.c_str());
    return 1;
  }
  std::map<CorruptionFileKind, CCorruptionTally> byKind;
  std::map<std::string, CCorruptionTally> byFile;
  sweep.Run(options, [&](const CCorruptionRun& run) {
    byKind[run.kind].Add(run);
    byFile[run.fileName].Add(run);
    if (show == "all" || (show == "silent" && (run.outcome == CorruptionOutcome::kSilent || run.harmedByRepair))) {
      std::printf("%s: %s run %u, %s at %llu [%s] mask 0x%02x length %u: %s%s%s%s%s\n",
                  CorruptionOutcomeName(run.outcome), run.fileName.c_str(), run.run, CorruptionDamageName(run.damage),
                  static_cast<unsigned long long>(run.offset), run.where.c_str(), run.mask, run.length,
                  run.problem.empty() ? "" : "read back: ", run.problem.c_str(),
                  run.problem.empty() || run.errors.empty() ? "" : "; ",
                  run.errors.empty() ? "" : "listed: ", run.errors.c_str());
      if (run.harmedByRepair) {
        std::printf("  harmed by the repair: %s\n", run.problemAfterRepair.c_str());
      }
    }
  });

  std::printf("\n%-22s %-17s %6s %8s %8s %8s %8s %8s %8s %8s\n", "file kind", "damage", "runs", "refused", "errors",
              "intact", "silent", "silent", "mended", "harmed");
  for (const auto& [kind, tally] : byKind) {
    PrintRow(CorruptionFileKindName(kind), tally);
  }
  if (perFile) {
    std::printf("\n");
    for (const auto& [name, tally] : byFile) {
      PrintRow(name.c_str(), tally);
    }
  }
  // The goal: bit flips and zero tails of the files that carry structure
  // enough to be checked.
  uint32_t runs = 0;
  uint32_t silent = 0;
  for (const auto& [kind, tally] : byKind) {
    if (kind == CorruptionFileKind::kVersionData || kind == CorruptionFileKind::kText) {
      continue;
    }
    for (const CorruptionDamage damage : {CorruptionDamage::kBitFlip, CorruptionDamage::kZeroTail}) {
      runs += tally.Runs(damage);
      silent += tally.Count(damage, CorruptionOutcome::kSilent);
    }
  }
  if (runs > 0) {
    std::printf(
        "\nbit flips and zero tails of index, repository, accumulation and change-set files: %u of %u "
        "silent (%.2f%%)\n",
        silent, runs, 100.0 * silent / runs);
  }
  uint32_t silentContents = 0;
  if (const auto found = byKind.find(CorruptionFileKind::kVersionData); found != byKind.end()) {
    for (size_t d = 0; d < kCorruptionDamageCount; ++d) {
      silentContents += found->second.Count(static_cast<CorruptionDamage>(d), CorruptionOutcome::kSilent);
    }
  }
  if (goal && (100 * silent > runs || silentContents > 0)) {
    std::printf("goal missed\n");
    return 1;
  }
  return 0;
}
