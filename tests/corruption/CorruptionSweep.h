#pragma once
// CCorruptionSweep: damages the files of the standard fixture database one
// at a time and sees what the storage engine makes of each damage. The
// fixture is built once; every run copies it, applies one seeded damage to
// one file of the copy (a bit flip, a cut, a zero-filled tail or garbage
// appended), opens the copy, reads everything back against the fixture's
// expected content (CStandardFixtureDatabase::Check) and runs the
// integrity check. A run ends in one of four outcomes; the silent one, the
// database opening and checking clean while it reads back wrong, is what
// the check must make rare.
//
// Used by the sweep program (tests/corruption/program) and its test; the
// same seed, file and run number give the same damage on every machine.
//
// Thread safety: none; one sweep at a time in the process (the fixture's
// build installs the process clock while it runs).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"

enum class CorruptionFileKind {
  kIndex,         // the seventeen "...Index.dat" files
  kRepository,    // "HierarchyData.dat"
  kVersionData,   // "FileData/Version_*.dat"
  kText,          // "TextData.dat"
  kAccumulation,  // "AccumulationData.dat"
  kChangeSet,     // "ChangeSetData.dat"
};
inline constexpr size_t kCorruptionFileKindCount = 6;

enum class CorruptionDamage {
  kBitFlip,        // one bit of one byte inverted
  kCut,            // the file cut at a length below its own
  kZeroTail,       // every byte from an offset to the end set to zero
  kAppendGarbage,  // 1 to 512 random bytes added at the end
};
inline constexpr size_t kCorruptionDamageCount = 4;

enum class CorruptionOutcome {
  kOpenRefused,     // the database did not open
  kErrorsReported,  // it opened and the integrity check listed errors
  kCleanIntact,     // it opened, checked clean and read back as built
  kSilent,          // it opened and checked clean, but read back wrong
};
inline constexpr size_t kCorruptionOutcomeCount = 4;

[[nodiscard]] const char* CorruptionFileKindName(CorruptionFileKind kind);
[[nodiscard]] const char* CorruptionDamageName(CorruptionDamage damage);
[[nodiscard]] const char* CorruptionOutcomeName(CorruptionOutcome outcome);

// One damaged copy and what came of it.
struct CCorruptionRun {
  std::string fileName;  // relative to the database folder
  CorruptionFileKind kind = CorruptionFileKind::kIndex;
  CorruptionDamage damage = CorruptionDamage::kBitFlip;
  uint32_t run = 0;     // the run's number for its file, from 0
  uint64_t offset = 0;  // flipped byte, cut length, start of the zeros, old size
  uint8_t mask = 0;     // the flipped bit; 0 for the other damages
  uint32_t length = 0;  // bytes appended; 0 for the other damages
  CorruptionOutcome outcome = CorruptionOutcome::kOpenRefused;
  // The first difference the read-back found; empty when it found none or
  // the database did not open.
  std::string problem;
  // "(kind, id, code) ..." of the check's list.
  std::string errors;
  // Where the damage starts in the file's layout: "record 3 (id 17) +32",
  // "header +56", "kind 7 record at 5040 +72".
  std::string where;
  // kErrorsReported: after one repair the check found nothing, and the
  // database read back as built after the repair. A repair may mend the
  // listing without bringing lost data back, but it must never turn a
  // database that read back as built into one that does not (harmed).
  bool cleanAfterRepair = false;
  bool intactAfterRepair = false;
  bool harmedByRepair = false;
  std::string problemAfterRepair;
};

// Counts of one table row: outcome by damage, and of the runs with errors
// reported, those that one repair mended (clean and intact after it) and
// those it harmed.
struct CCorruptionTally {
  std::array<std::array<uint32_t, kCorruptionOutcomeCount>, kCorruptionDamageCount> counts{};
  std::array<uint32_t, kCorruptionDamageCount> mended{};
  std::array<uint32_t, kCorruptionDamageCount> harmed{};
  void Add(const CCorruptionRun& run);
  [[nodiscard]] uint32_t Runs(CorruptionDamage damage) const;
  [[nodiscard]] uint32_t Count(CorruptionDamage damage, CorruptionOutcome outcome) const;
};

class CCorruptionSweep {
 public:
  struct Options {
    uint64_t seed = 20240601;
    // Damages per file; the damage of run r is r modulo the four kinds.
    uint32_t runsPerFile = 200;
    // Only files whose name contains this (empty: every file).
    std::string fileFilter;
    // Only this run of each file (-1: every run).
    int64_t onlyRun = -1;
  };

  CCorruptionSweep();
  ~CCorruptionSweep();
  CCorruptionSweep(const CCorruptionSweep&) = delete;
  CCorruptionSweep& operator=(const CCorruptionSweep&) = delete;

  // Builds the fixture database and keeps its files. False with *problem
  // naming the step that failed.
  [[nodiscard]] bool Prepare(std::string* problem);

  // The fixture's files, relative to its folder, sorted.
  [[nodiscard]] const std::vector<std::string>& GetFileNames() const { return m_names; }

  // Runs every damage options ask for; each run is handed to seen as it
  // ends. REQUIRES: Prepare succeeded.
  void Run(const Options& options, const std::function<void(const CCorruptionRun&)>& seen);

  // The kind of a fixture file by its name.
  [[nodiscard]] static CorruptionFileKind KindOf(const std::string& name);
  // Where offset lies in the layout of bytes, a file of kind.
  [[nodiscard]] static std::string DescribeOffset(CorruptionFileKind kind, const std::vector<uint8_t>& bytes,
                                                  uint64_t offset);

 private:
  [[nodiscard]] CCorruptionRun RunOne(const Options& options, size_t fileIndex, uint32_t run);
  void Restore();

  CTemporaryFolder m_built;
  CTemporaryFolder m_work;
  CStandardFixtureDatabase m_fixture;
  std::vector<std::string> m_names;
  std::vector<std::vector<uint8_t>> m_contents;
};
