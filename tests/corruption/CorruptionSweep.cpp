/*
 * Damages one file of a fixture database at a time and records whether the open, the fixture's own
 * check or the integrity checker notices. Prepare builds the database once and keeps its files in
 * memory; it must succeed before Run, which passes each chosen file and run number to RunOne and
 * hands the result to the callback. RunOne restores the work folder, writes the damaged file,
 * opens and checks the database and, when errors are reported, repairs it and checks again. The
 * damage depends only on the seed, the file's index and the run number, so a single run can be
 * repeated. CCorruptionTally sums the results by kind of damage.
 */
#include "CorruptionSweep.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "foundation/CoreString.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityManager.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxGarbage = 512;

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first because the subtraction would wrap for a text shorter than end.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Gives each error as (kind, entityId, entityCode), separated by spaces; empty when the checker
// holds none.
std::string DescribeErrors(const CCoreDBIntegrityManager& checker) {
  std::string text;
  for (const auto& entry : checker.GetErrors()) {
    if (!text.empty()) {
      text += ' ';
    }
    text += "(" + std::to_string(entry->kind) + ", " + std::to_string(entry->entityId) + ", " +
            std::to_string(entry->entityCode) + ")";
  }
  return text;
}

// Bytes past the end count as zero, so a field cut off by the end of the file still gives a
// number. Four-byte values keep their sign: FF FF FF FF gives -1, not 4294967295. Width must not
// exceed 8.
int64_t LoadLittle(const std::vector<uint8_t>& bytes, uint64_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  }
  if (width == 4) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  return static_cast<int64_t>(value);
}

// Files whose records follow a header of headerSize: records of fixed bytes,
// or each giving its length in its first four bytes (after a four-byte
// kind withKind).
std::string DescribeRecords(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t headerSize, size_t fixed,
                            bool withKind) {
  if (offset < headerSize) {
    return "header +" + std::to_string(offset);
  }
  uint64_t at = headerSize;
  // Each length covers the whole record, its kind and length fields included. With a header of 732
  // and records of 40 and 50 bytes, offset 780 passes the first record (732 to 771) and is named
  // "record at 772 +8".
  while (at < bytes.size()) {
    const int64_t length = fixed != 0 ? static_cast<int64_t>(fixed) : LoadLittle(bytes, at + (withKind ? 4 : 0), 4);
    // A length of zero or less would keep the walk from advancing, so it ends there.
    if (length <= 0) {
      break;
    }
    if (offset < at + static_cast<uint64_t>(length)) {
      std::string text = withKind ? "kind " + std::to_string(LoadLittle(bytes, at, 4)) + " " : "";
      return text + "record at " + std::to_string(at) + " +" + std::to_string(offset - at);
    }
    at += static_cast<uint64_t>(length);
  }
  // Each step leaves at no greater than offset, so this subtraction cannot wrap.
  return "beyond the records +" + std::to_string(offset - at);
}

}  // namespace

const char* CorruptionFileKindName(CorruptionFileKind kind) {
  switch (kind) {
    case CorruptionFileKind::kIndex:
      return "index files";
    case CorruptionFileKind::kRepository:
      return "repository";
    case CorruptionFileKind::kVersionData:
      return "version data";
    case CorruptionFileKind::kText:
      return "text data";
    case CorruptionFileKind::kAccumulation:
      return "accumulation";
    case CorruptionFileKind::kChangeSet:
      return "change-set data";
  }
  // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
  // when a new enumerator has no name here.
  return "?";
}

const char* CorruptionDamageName(CorruptionDamage damage) {
  switch (damage) {
    case CorruptionDamage::kBitFlip:
      return "bit flip";
    case CorruptionDamage::kCut:
      return "cut";
    case CorruptionDamage::kZeroTail:
      return "zero tail";
    case CorruptionDamage::kAppendGarbage:
      return "garbage appended";
  }
  return "?";
}

const char* CorruptionOutcomeName(CorruptionOutcome outcome) {
  switch (outcome) {
    case CorruptionOutcome::kOpenRefused:
      return "open refused";
    case CorruptionOutcome::kErrorsReported:
      return "errors reported";
    case CorruptionOutcome::kCleanIntact:
      return "clean, intact";
    case CorruptionOutcome::kSilent:
      return "silent";
  }
  return "?";
}

void CCorruptionTally::Add(const CCorruptionRun& run) {
  const auto damage = static_cast<size_t>(run.damage);
  ++counts[damage][static_cast<size_t>(run.outcome)];
  // A run counts as mended only when the second check is clean and the content reads back; it can
  // then not be harmed too, as harm needs content that fails to read back.
  mended[damage] += run.cleanAfterRepair && run.intactAfterRepair ? 1 : 0;
  harmed[damage] += run.harmedByRepair ? 1 : 0;
}

uint32_t CCorruptionTally::Runs(CorruptionDamage damage) const {
  // Add raises exactly one outcome per run, so the sum over outcomes is the number of runs.
  uint32_t total = 0;
  for (const uint32_t count : counts[static_cast<size_t>(damage)]) {
    total += count;
  }
  return total;
}

uint32_t CCorruptionTally::Count(CorruptionDamage damage, CorruptionOutcome outcome) const {
  return counts[static_cast<size_t>(damage)][static_cast<size_t>(outcome)];
}

// m_built keeps the database as created; m_work is emptied and rewritten for each run.
CCorruptionSweep::CCorruptionSweep() : m_built("sweep-fixture"), m_work("sweep-copy") {}

CCorruptionSweep::~CCorruptionSweep() = default;

// The order matters: the folder prefix is tested before the suffix, and the suffix sends
// "TextDataIndex.dat" to the index files. A name that matches nothing counts as the repository.
CorruptionFileKind CCorruptionSweep::KindOf(const std::string& name) {
  if (name.rfind("FileData/", 0) == 0) {
    return CorruptionFileKind::kVersionData;
  }
  if (EndsWith(name, "Index.dat")) {
    return CorruptionFileKind::kIndex;
  }
  if (name == "TextData.dat") {
    return CorruptionFileKind::kText;
  }
  if (name == "AccumulationData.dat") {
    return CorruptionFileKind::kAccumulation;
  }
  if (name == "ChangeSetData.dat") {
    return CorruptionFileKind::kChangeSet;
  }
  return CorruptionFileKind::kRepository;
}

std::string CCorruptionSweep::DescribeOffset(CorruptionFileKind kind, const std::vector<uint8_t>& bytes,
                                             uint64_t offset) {
  constexpr uint64_t kIndexHeader = 64;
  constexpr uint64_t kIndexRecord = 36;
  constexpr uint64_t kRepositoryHeader = 732;
  switch (kind) {
    case CorruptionFileKind::kIndex:
      if (offset < kIndexHeader) {
        return "header +" + std::to_string(offset);
      } else {
        // Offset 150 lies in record 2, as (150 - 64) / 36 is 2; that record starts at 136, so the
        // text ends in "+14". The id is read from the record's first eight bytes.
        const uint64_t record = (offset - kIndexHeader) / kIndexRecord;
        const uint64_t start = kIndexHeader + record * kIndexRecord;
        return "record " + std::to_string(record) + " (id " + std::to_string(LoadLittle(bytes, start, 8)) + ") +" +
               std::to_string(offset - start);
      }
    case CorruptionFileKind::kRepository:
    case CorruptionFileKind::kChangeSet:
      return DescribeRecords(bytes, offset, kRepositoryHeader, 0, true);
    case CorruptionFileKind::kText:
      return DescribeRecords(bytes, offset, 0, 0, false);
    case CorruptionFileKind::kAccumulation:
      // These records have a fixed 32 bytes and no header before them, so no length field is read.
      return DescribeRecords(bytes, offset, 0, 32, false);
    case CorruptionFileKind::kVersionData:
      return offset < 6064 ? "header +" + std::to_string(offset) : "contents +" + std::to_string(offset - 6064);
  }
  return "";
}

bool CCorruptionSweep::Prepare(std::string* problem) {
  {
    // The inner block destroys the database object before its files are read below.
    CCoreDBDataManager database;
    if (!m_fixture.Create(database, m_built.GetPath(), problem)) {
      return false;
    }
    if (!database.CloseDatabase()) {
      *problem = "closing the fixture database failed";
      return false;
    }
  }
  m_names.clear();
  m_contents.clear();
  const fs::path root(m_built.GetPath());
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      m_names.push_back(fs::relative(entry.path(), root).generic_string());
    }
  }
  // Directory order is unspecified, and a file's index goes into the random seed: sorting gives
  // each file the same index, and so the same damage, every time.
  std::sort(m_names.begin(), m_names.end());
  for (const std::string& name : m_names) {
    // m_contents runs parallel to m_names: the same index means the same file.
    m_contents.push_back(m_built.ReadFile(name));
  }
  if (m_names.empty()) {
    *problem = "the fixture folder is empty";
    return false;
  }
  return true;
}

void CCorruptionSweep::Restore() {
  // Emptying first also removes files that an earlier run's open or repair added.
  m_work.Empty();
  for (size_t i = 0; i < m_names.size(); ++i) {
    m_work.WriteFile(m_names[i], m_contents[i]);
  }
}

void CCorruptionSweep::Run(const Options& options, const std::function<void(const CCorruptionRun&)>& seen) {
  for (size_t file = 0; file < m_names.size(); ++file) {
    // Skipped files keep their place in the numbering, so a filtered run does the same damage as a
    // full one.
    if (!options.fileFilter.empty() && m_names[file].find(options.fileFilter) == std::string::npos) {
      continue;
    }
    for (uint32_t run = 0; run < options.runsPerFile; ++run) {
      // A negative onlyRun selects all runs; one at or above runsPerFile selects none.
      if (options.onlyRun >= 0 && static_cast<int64_t>(run) != options.onlyRun) {
        continue;
      }
      seen(RunOne(options, file, run));
    }
  }
}

CCorruptionRun CCorruptionSweep::RunOne(const Options& options, size_t fileIndex, uint32_t run) {
  CCorruptionRun result;
  result.fileName = m_names[fileIndex];
  result.kind = KindOf(result.fileName);
  result.run = run;
  // Successive runs take the kinds of damage in turn, so a run number also fixes its kind.
  result.damage = static_cast<CorruptionDamage>(run % kCorruptionDamageCount);

  // One generator per file and run, so that a run is repeated on its own.
  std::seed_seq seeds{static_cast<uint32_t>(options.seed), static_cast<uint32_t>(options.seed >> 32),
                      static_cast<uint32_t>(fileIndex), run};
  std::mt19937_64 random(seeds);
  std::vector<uint8_t> bytes = m_contents[fileIndex];
  const uint64_t size = bytes.size();
  // Gives 0 to bound - 1, as the distribution includes both ends; bound 0 is caught because bound
  // - 1 would wrap. The standard leaves the distribution's algorithm open, so another library may
  // draw other numbers from the same seed.
  const auto below = [&random](uint64_t bound) {
    return bound == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, bound - 1)(random);
  };
  switch (result.damage) {
    case CorruptionDamage::kBitFlip:
      if (size == 0) {
        break;
      }
      result.offset = below(size);
      // Exactly one bit is set, for example 0x08 for a draw of 3, so the XOR always changes the
      // byte.
      result.mask = static_cast<uint8_t>(1U << below(8));
      bytes[result.offset] ^= result.mask;
      break;
    case CorruptionDamage::kCut:
      // The offset becomes the new size and lies below the old one, so a file that is not empty
      // loses at least one byte.
      result.offset = below(size);
      bytes.resize(result.offset);
      break;
    case CorruptionDamage::kZeroTail:
      result.offset = below(size);
      // A tail that was already zero stays the same, so such a run can end as clean and intact.
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(result.offset), bytes.end(), 0);
      break;
    case CorruptionDamage::kAppendGarbage:
      result.offset = size;
      // Appends 1 to 512 bytes.
      result.length = static_cast<uint32_t>(1 + below(kMaxGarbage));
      for (uint32_t i = 0; i < result.length; ++i) {
        bytes.push_back(static_cast<uint8_t>(below(256)));
      }
      break;
  }

  if (result.damage != CorruptionDamage::kAppendGarbage) {
    // Describes the undamaged contents, since a cut or zeroed file may no longer hold the lengths
    // needed to find the record.
    result.where = DescribeOffset(result.kind, m_contents[fileIndex], result.offset);
  }
  Restore();
  m_work.WriteFile(result.fileName, bytes);
  CCoreDBDataManager database;
  if (!database.OpenDatabase(m_work.GetPathString())) {
    // Returns before the checks, so the repair flags keep their initial values.
    result.outcome = CorruptionOutcome::kOpenRefused;
    return result;
  }
  // Has to run before the repair, because harmedByRepair compares the content before and after it.
  const bool intact = m_fixture.Check(database, &result.problem);
  CCoreDBIntegrityManager checker;
  const bool clean = database.CheckIntegrity(checker);
  result.errors = DescribeErrors(checker);
  if (!clean) {
    result.outcome = CorruptionOutcome::kErrorsReported;
    checker.RepairErrors();
    CCoreDBIntegrityManager again;
    result.cleanAfterRepair = database.CheckIntegrity(again);
    // The database may no longer be open after the repair, which counts as not intact.
    result.intactAfterRepair = database.IsOpen() && m_fixture.Check(database, &result.problemAfterRepair);
    // Content that already failed to read back before the repair is not counted as harm.
    result.harmedByRepair = intact && !result.intactAfterRepair;
  }
  database.CloseDatabase();
  if (clean) {
    // Silent means that the fixture's content check failed while the integrity check reported
    // nothing.
    result.outcome = intact ? CorruptionOutcome::kCleanIntact : CorruptionOutcome::kSilent;
  }
  if (intact) {
    result.problem.clear();
  }
  return result;
}
