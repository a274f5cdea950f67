#pragma once
// The check-in crash test: a writer in a forked child checks in text and
// binary versions (small ones, 1 MiB ones, and the ones that grow a version
// data file's table), adds files, adds batches of files with their first
// versions under one durable flush, adds labels, deletes a label and compacts
// the database every 40 operations, and reports each change once its
// durable flush has made it acknowledged. It ends itself with SIGKILL at a
// crash point the parent chose: at a write, flush or rename counted from
// the start of an operation, of the next table growth, or of the next
// compaction. After each kill the parent opens the database, reads back
// every acknowledged version byte for byte, runs the integrity check
// (clean, or clean after one repair), checks one more version in and
// closes; the next writer goes on where the last one was killed.
//
// The crash points are drawn by a seeded generator, so a run is the same
// every time; the CI run takes few of them, the long one (label "long")
// all 200.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "platform/FileFaults.h"
#include "platform/ForkedChild.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "support/ClientVersionContents.h"
#include "support/TemporaryFolder.h"

#include "IntegrityTestSupport.h"

inline constexpr int64_t kCrashWriterUser = 77;
// Reads wait without limit: the child's end of the pipe closes when it dies.
inline constexpr uint32_t kCrashPatienceMs = 0xFFFFFFFFu;
// A writer that is never killed stops here.
inline constexpr int64_t kCrashOperationLimit = 100000;
inline constexpr int64_t kCrashCompactionPeriod = 40;
// Crash points land at the n-th file operation (write, flush or rename)
// counted from the start of their step, n drawn log-uniformly up to about
// the length of that kind of step, so that its early operations are hit as
// often as its late ones; a point beyond its step lands in a later one.
inline constexpr int32_t kCrashLongestStep = 64;
inline constexpr int32_t kCrashLongestCompaction = 4096;
// An operation crash point lies up to this many operations after the one
// the last writer was killed in.
inline constexpr int64_t kCrashLongestGap = 6;
// A growth project is filled only while its table needs at most this many
// more versions to be full.
inline constexpr int64_t kCrashMostFillVersions = 250;

// The contents a version may have, encoded as a client sends them so that
// the integrity check can verify them: small text, small binary, and 1 MiB
// of each.
inline constexpr int32_t kCrashSmallVariants = 12;
inline constexpr int32_t kCrashLargeText = 2 * kCrashSmallVariants;
inline constexpr int32_t kCrashLargeBinary = kCrashLargeText + 1;
inline constexpr int32_t kCrashVariantCount = kCrashLargeBinary + 1;
inline constexpr size_t kCrashLargeSize = size_t{1} << 20;

// Made once per process, before the first child is forked.
inline const std::vector<CClientVersionContents>& CrashTestVariants() {
  static const std::vector<CClientVersionContents> s_variants = [] {
    std::vector<CClientVersionContents> variants(kCrashVariantCount);
    std::mt19937 random(2024);
    for (int32_t v = 0; v < kCrashVariantCount; ++v) {
      const bool large = v >= kCrashLargeText;
      const bool text = large ? v == kCrashLargeText : v < kCrashSmallVariants;
      const size_t size = large ? kCrashLargeSize : 40 + static_cast<size_t>(v) * 97;
      std::vector<uint8_t> plain;
      plain.reserve(size);
      while (plain.size() < size) {
        if (text) {
          const std::string line = "line " + std::to_string(plain.size()) + " of variant " + std::to_string(v) + "\n";
          plain.insert(plain.end(), line.begin(), line.end());
        } else {
          plain.push_back(static_cast<uint8_t>(random()));
        }
      }
      plain.resize(size);
      if (!EncodeClientContents(plain, &variants[static_cast<size_t>(v)])) {
        ADD_FAILURE() << "variant " << v << " could not be encoded";
      }
    }
    return variants;
  }();
  return s_variants;
}

// A check-in of variant into file of project.
inline CAddFileVersionParameters CrashCheckInParameters(int64_t project, int64_t file, int32_t variant,
                                                        const std::string& comment) {
  const CClientVersionContents& contents = CrashTestVariants()[static_cast<size_t>(variant)];
  CAddFileVersionParameters parameters;
  parameters.projectId = project;
  parameters.fileId = file;
  parameters.userId = kCrashWriterUser;
  parameters.contents = contents.stored.data();
  parameters.storedSize = static_cast<int32_t>(contents.stored.size());
  parameters.originalSize = contents.originalSize;
  parameters.contentCrc = contents.contentCrc;
  parameters.comment = CCoreString(comment.c_str());
  return parameters;
}

// What operation i does, fixed by i alone; a check-in's project and file
// depend on the database as the writer finds it.
enum class CrashWriterStep { kCheckIn, kAddFile, kAddBatch, kLabel, kDeleteLabel, kCompaction };

// Files of an add batch: what a client's window of adds gives the data
// server, several files and their first versions under one durable flush.
inline constexpr int32_t kCrashBatchFiles = 4;

inline CrashWriterStep CrashWriterStepOf(int64_t i) {
  if (i % kCrashCompactionPeriod == kCrashCompactionPeriod - 1) {
    return CrashWriterStep::kCompaction;
  }
  if (i % kCrashCompactionPeriod == kCrashCompactionPeriod / 2) {
    return CrashWriterStep::kDeleteLabel;
  }
  if (i % 10 == 3) {
    return CrashWriterStep::kAddFile;
  }
  if (i % 10 == 7) {
    return CrashWriterStep::kLabel;
  }
  if (i % 10 == 5) {
    return CrashWriterStep::kAddBatch;
  }
  return CrashWriterStep::kCheckIn;
}

// The contents variant check-in i stores; one towards a table growth
// stores a small one, so that the versions that fill a table leave the
// database small enough to be checked after every kill.
inline int32_t CrashWriterVariantOf(int64_t i, bool towardsGrowth) {
  if (i % 50 == 25 && !towardsGrowth) {
    return i % 100 == 25 ? kCrashLargeText : kCrashLargeBinary;
  }
  return static_cast<int32_t>(i % (2 * kCrashSmallVariants));
}

enum class CrashTarget { kOperation, kGrowth, kCompaction };

struct CrashPoint {
  CrashTarget target = CrashTarget::kOperation;
  // kOperation: the operation where the count starts; as drawn, how many
  // operations after the one the last writer was killed in.
  int64_t operation = 0;
  // The write, flush or rename of the count that ends the writer, from 1.
  uint32_t fileOperation = 1;
};

inline std::string DescribeCrashPoint(const CrashPoint& point) {
  std::string step = "the next table growth";
  if (point.target == CrashTarget::kOperation) {
    step = "operation " + std::to_string(point.operation);
  } else if (point.target == CrashTarget::kCompaction) {
    step = "the next compaction";
  }
  return "file operation " + std::to_string(point.fileOperation) + " of " + step;
}

// count crash points: a table growth and a compaction one in eight each,
// the rest an operation a few after the one the last writer was killed in.
inline std::vector<CrashPoint> DrawCrashPoints(int32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> gap(0, kCrashLongestGap);
  std::uniform_real_distribution<double> exponent(0.0, 1.0);
  std::vector<CrashPoint> points;
  for (int32_t k = 0; k < count; ++k) {
    CrashPoint point;
    point.target = k % 8 == 3 ? CrashTarget::kGrowth : k % 8 == 6 ? CrashTarget::kCompaction : CrashTarget::kOperation;
    point.operation = gap(random);
    const int32_t longest = point.target == CrashTarget::kCompaction ? kCrashLongestCompaction : kCrashLongestStep;
    point.fileOperation = static_cast<uint32_t>(std::exp2(exponent(random) * std::log2(static_cast<double>(longest))));
    points.push_back(point);
  }
  return points;
}

// --- the writer (in the child) -----------------------------------------------------------

class CCheckInCrashWriter {
 public:
  // Exit codes of a writer that was not killed.
  enum : int32_t { kNoDatabase = 2, kOperationFailed = 3, kParentGone = 4, kLimitReached = 5 };

  CCheckInCrashWriter(const std::string& folder, CPlatformForkedChild::CReporter& reporter)
      : m_folder(folder), m_reporter(reporter) {}

  // From operation first on until killed; an exit code otherwise.
  int32_t Run(int64_t first, const CrashPoint& point) {
    if (!m_database.OpenDatabase(CCoreString(m_folder.c_str()))) {
      return kNoDatabase;
    }
    for (int64_t i = first; i < kCrashOperationLimit; ++i) {
      const int32_t result = RunOperation(i, point);
      if (result != 0) {
        return result;
      }
    }
    return kLimitReached;
  }

 private:
  CCoreDBFileManager& Files() { return m_database.GetFileManager(); }

  int64_t Project(const std::string& name) { return m_database.FindSubprojectByName(kNoneId, name.c_str()); }

  // Reports "B <i> <kind of step>" when operation i begins, "G <i>" when
  // its check-in is about to grow the table, and once its durable flush
  // succeeded "V <i> <version id> <project id> <variant>" for a check-in
  // (one per file of an add batch), "A <i>" for any other step.
  int32_t RunOperation(int64_t i, const CrashPoint& point) {
    const CrashWriterStep step = CrashWriterStepOf(i);
    const bool compaction = step == CrashWriterStep::kCompaction;
    const char* const kind = compaction ? " compaction" : step == CrashWriterStep::kAddBatch ? " batch" : " step";
    if (!m_reporter.WriteLine("B " + std::to_string(i) + kind)) {
      return kParentGone;
    }
    if ((point.target == CrashTarget::kOperation && i == point.operation) ||
        (point.target == CrashTarget::kCompaction && compaction)) {
      Arm(point);
    }
    int64_t project = kNoneId;
    int64_t file = kNoneId;
    if (step == CrashWriterStep::kCheckIn) {
      bool grows = false;
      ChooseCheckInTarget(i, point.target == CrashTarget::kGrowth, &project, &file, &grows);
      if (project == kNoneId || file == kNoneId) {
        return kOperationFailed;
      }
      if (grows) {
        if (!m_reporter.WriteLine("G " + std::to_string(i))) {
          return kParentGone;
        }
        if (point.target == CrashTarget::kGrowth) {
          Arm(point);
        }
      }
    }
    std::vector<std::string> acknowledged{"A " + std::to_string(i)};
    switch (step) {
      case CrashWriterStep::kCheckIn: {
        const int32_t variant = CrashWriterVariantOf(i, point.target == CrashTarget::kGrowth);
        CAddFileVersionParameters parameters =
            CrashCheckInParameters(project, file, variant, "version of operation " + std::to_string(i));
        if (!m_database.AddFileVersion(&parameters)) {
          return kOperationFailed;
        }
        acknowledged = {"V " + std::to_string(i) + " " + std::to_string(parameters.versionId) + " " +
                        std::to_string(project) + " " + std::to_string(variant)};
        break;
      }
      case CrashWriterStep::kAddBatch: {
        const int64_t into = Project(i / 10 % 2 == 0 ? "P0" : "P1");
        if (into == kNoneId) {
          return kOperationFailed;
        }
        acknowledged.clear();
        for (int32_t k = 0; k < kCrashBatchFiles; ++k) {
          // A writer killed in this batch before may have left the file.
          const std::string name = "b" + std::to_string(i) + "-" + std::to_string(k) + ".txt";
          int64_t added = m_database.FindFileByName(into, name.c_str());
          if (added == kNoneId) {
            added = m_database.AddFile(into, name.c_str(), "added in a batch", kCrashWriterUser, nullptr);
          }
          const int32_t variant = static_cast<int32_t>((i + k) % (2 * kCrashSmallVariants));
          CAddFileVersionParameters parameters =
              CrashCheckInParameters(into, added, variant, "first version in batch " + std::to_string(i));
          if (added == kNoneId || !m_database.AddFileVersion(&parameters)) {
            return kOperationFailed;
          }
          acknowledged.push_back("V " + std::to_string(i) + " " + std::to_string(parameters.versionId) + " " +
                                 std::to_string(into) + " " + std::to_string(variant));
        }
        break;
      }
      case CrashWriterStep::kAddFile: {
        const int64_t into = Project(i / 10 % 2 == 0 ? "P0" : "P1");
        const std::string name = "f" + std::to_string(i) + ".txt";
        if (into == kNoneId ||
            (m_database.FindFileByName(into, name.c_str()) == kNoneId &&
             m_database.AddFile(into, name.c_str(), "added by the writer", kCrashWriterUser, nullptr) == kNoneId)) {
          return kOperationFailed;
        }
        break;
      }
      case CrashWriterStep::kLabel: {
        const int64_t on = Project(i / 10 % 2 == 0 ? "P1" : "P0");
        const std::string name = "L" + std::to_string(i);
        if (on == kNoneId || (!m_database.LabelNameExists(on, name.c_str()) &&
                              m_database.CreateLabel(on, name.c_str(), "a label", 0, 1,
                                                     PlatformGetClock().GetSystemFileTime(), kCrashWriterUser) == kNoneId)) {
          return kOperationFailed;
        }
        break;
      }
      case CrashWriterStep::kDeleteLabel: {
        const int64_t on = Project("P0");
        CCoreList labels;
        if (on != kNoneId && m_database.ListLabelIds(on, labels)) {
          const int64_t oldest = *static_cast<const int64_t*>(labels.IterFirst());
          labels.IterEnd();
          if (!m_database.DeleteLabel(on, oldest)) {
            return kOperationFailed;
          }
        }
        break;
      }
      case CrashWriterStep::kCompaction:
        (void)m_database.CompactDatabase();
        break;
    }
    if (!m_database.FlushDatabaseDurably()) {
      return kOperationFailed;
    }
    for (const std::string& line : acknowledged) {
      if (!m_reporter.WriteLine(line)) {
        return kParentGone;
      }
    }
    return 0;
  }

  // Check-ins go round the files of P0 and P1; those of a run that is to
  // end in a table growth go to a growth project until its table is full.
  void ChooseCheckInTarget(int64_t i, bool towardsGrowth, int64_t* project, int64_t* file, bool* grows) {
    *grows = false;
    if (towardsGrowth) {
      *project = GrowthProject();
      CCoreList files;
      if (*project != kNoneId && m_database.ListFileIds(*project, files)) {
        *file = *static_cast<const int64_t*>(files.IterFirst());
        files.IterEnd();
      }
    } else {
      *project = Project(i % 2 == 0 ? "P0" : "P1");
      CCoreList files;
      if (*project == kNoneId || !m_database.ListFileIds(*project, files)) {
        return;
      }
      std::vector<int64_t> ids;
      for (void* payload = files.IterFirst(); payload != nullptr; payload = files.IterNext()) {
        ids.push_back(*static_cast<const int64_t*>(payload));
      }
      files.IterEnd();
      *file = ids[static_cast<size_t>(i / 2) % ids.size()];
    }
    *grows = FreeEntries(*project) == 0;
  }

  // Free entries left in the table of the project's version data file; the
  // whole first table while it has none.
  int64_t FreeEntries(int64_t project) {
    CCoreDBProjectRecord record;
    if (project == kNoneId || !m_database.GetProject(project, &record)) {
      return -1;
    }
    CCoreDBVersionControllerEntry* entry = Files().GetVersionController().FindEntry(record.versionDataFileNumber);
    if (entry == nullptr || !entry->GetFile().EnsureOpen()) {
      return kCoreDBVersionDataHeaderEntries;
    }
    const CCoreDBVersionDataHeader& header = entry->GetFile().GetHeader();
    return header.GetTableSize() - header.usedCount;
  }

  // The newest growth project "G<k>" while its table is at most
  // kCrashMostFillVersions from full; else a new one with one file.
  int64_t GrowthProject() {
    int32_t k = 0;
    int64_t newest = kNoneId;
    for (int64_t found = Project("G0"); found != kNoneId; found = Project("G" + std::to_string(++k))) {
      newest = found;
    }
    int64_t project = newest;
    if (newest == kNoneId || FreeEntries(newest) > kCrashMostFillVersions) {
      CCoreDBProjectRecord record;
      const std::string name = "G" + std::to_string(k);
      project = m_database.CreateProject(kNoneId, &record, name.c_str(), "grows", kCrashWriterUser);
    }
    // A writer killed in between may have left the project without it.
    if (project != kNoneId && m_database.FindFileByName(project, "g.txt") == kNoneId &&
        m_database.AddFile(project, "g.txt", "grows", kCrashWriterUser, nullptr) == kNoneId) {
      return kNoneId;
    }
    return project;
  }

  // The count towards the crash point starts once, at its step.
  void Arm(const CrashPoint& point) {
    if (!m_armed) {
      PlatformFileFaults::KillAtOperation(point.fileOperation);
      m_armed = true;
    }
  }

  std::string m_folder;
  CPlatformForkedChild::CReporter& m_reporter;
  CCoreDBDataManager m_database;
  bool m_armed = false;
};

// --- the parent ----------------------------------------------------------------------------

// A version the writer (or the parent) was told is on the disk.
struct CrashAcknowledged {
  int64_t versionId = kNoneId;
  int64_t projectId = kNoneId;
  int32_t variant = 0;
};

class CheckInCrashTest : public ::testing::Test {
 protected:
  ~CheckInCrashTest() override { m_database.CloseDatabase(); }

  void SetUp() override {
    ASSERT_EQ(CrashTestVariants().size(), static_cast<size_t>(kCrashVariantCount));
    ASSERT_TRUE(m_database.CreateDatabase(m_folder.GetPathString(), "CheckInCrash", "killed while checking in"));
    for (const char* name : {"P0", "P1"}) {
      CCoreDBProjectRecord record;
      const int64_t project = m_database.CreateProject(kNoneId, &record, name, "written", kCrashWriterUser);
      ASSERT_NE(project, kNoneId);
      ASSERT_NE(m_database.AddFile(project, "first.txt", "", kCrashWriterUser, nullptr), kNoneId);
    }
    ASSERT_TRUE(m_database.CloseDatabase());
  }

  // Runs a writer to each crash point in turn, each on the database the
  // last one left, and checks the database after every kill.
  void RunCrashPoints(const std::vector<CrashPoint>& points) {
    int64_t next = 0;
    for (const CrashPoint& drawn : points) {
      CrashPoint point = drawn;
      point.operation += next;
      SCOPED_TRACE("killed at " + DescribeCrashPoint(point));
      ASSERT_NO_FATAL_FAILURE(WriteUntilKilled(next, point, &next));
      ASSERT_NO_FATAL_FAILURE(CheckAfterKill());
    }
    for (const auto& [step, kills] : m_killedIn) {
      RecordProperty("killed in " + step, kills);
    }
    RecordProperty("repairs", m_repairs);
    RecordProperty("acknowledged versions", static_cast<int>(m_acknowledged.size()));
    // Where the kills landed: every kind of step was hit.
    EXPECT_GT(m_killedIn["growth"], 0) << "no kill landed in a table growth";
    EXPECT_GT(m_killedIn["compaction"], 0) << "no kill landed in a compaction";
    EXPECT_GT(m_killedIn["batch"], 0) << "no kill landed in an add batch";
    EXPECT_GT(m_killedIn["step"], 0);
  }

  // The writer from operation first to its crash point; *interrupted
  // receives the operation it was killed in, where the next one starts.
  void WriteUntilKilled(int64_t first, const CrashPoint& point, int64_t* interrupted) {
    const std::string folder = m_folder.GetPath();
    CPlatformForkedChild child;
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [folder, first, point](CPlatformForkedChild::CReporter& reporter) {
          CCheckInCrashWriter writer(folder, reporter);
          return writer.Run(first, point);
        },
        &child));
    std::string line;
    std::string step;  // of the operation in progress
    int64_t current = first;
    while (child.ReadLine(kCrashPatienceMs, &line)) {
      std::istringstream in(line);
      std::string kind;
      int64_t operation = -1;
      ASSERT_TRUE(in >> kind >> operation) << line;
      if (kind == "B") {
        ASSERT_TRUE(in >> step) << line;
        current = operation;
      } else if (kind == "G") {
        step = "growth";
      } else if (kind == "V") {
        CrashAcknowledged version;
        ASSERT_TRUE(in >> version.versionId >> version.projectId >> version.variant) << line;
        m_acknowledged.push_back(version);
        current = operation + 1;
        step.clear();
      } else {
        ASSERT_EQ(kind, "A") << line;
        current = operation + 1;
        step.clear();
      }
    }
    int32_t exitCode = -1;
    ASSERT_TRUE(child.WaitForExit(kCrashPatienceMs, &exitCode));
    ASSERT_EQ(exitCode, CPlatformForkedChild::kSignalExitBase + SIGKILL)
        << "the writer ended otherwise, in operation " << current;
    ++m_killedIn[step.empty() ? "between" : step];
    *interrupted = current;
  }

  CCoreDBFileManager& Files() { return m_database.GetFileManager(); }

  void ExpectAcknowledgedVersionsRead() {
    for (const CrashAcknowledged& version : m_acknowledged) {
      CCoreDBFileVersionRecord record;
      CCoreDBProjectRecord project;
      ASSERT_TRUE(Files().ReadFileVersionRecord(version.versionId, &record))
          << "acknowledged version " << version.versionId << " lost";
      ASSERT_TRUE(m_database.GetProject(version.projectId, &project));
      const std::vector<uint8_t>& expected = CrashTestVariants()[static_cast<size_t>(version.variant)].stored;
      std::vector<uint8_t> read(expected.size() + 1);
      auto length = static_cast<int32_t>(read.size());
      ASSERT_TRUE(m_database.ReadVersionContents(project.versionDataFileNumber, record.contentEntryIndex, read.data(),
                                                 &length))
          << "acknowledged version " << version.versionId << " does not read from version data file "
          << project.versionDataFileNumber;
      read.resize(static_cast<size_t>(length));
      ASSERT_TRUE(read == expected) << "acknowledged version " << version.versionId << " reads back changed";
    }
  }

  void CheckAfterKill() {
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString())) << "the killed writer's database does not open";
    ASSERT_NO_FATAL_FAILURE(ExpectAcknowledgedVersionsRead());
    // No thread of the check may run when the next writer is forked.
    if (ExpectCleanAfterAtMostOneRepair(m_database, 0)) {
      ++m_repairs;
      ASSERT_NO_FATAL_FAILURE(ExpectAcknowledgedVersionsRead());
    }
    // The database goes on.
    const int64_t project = m_database.FindSubprojectByName(kNoneId, "P0");
    CCoreList files;
    ASSERT_TRUE(m_database.ListFileIds(project, files));
    const int64_t file = *static_cast<const int64_t*>(files.IterFirst());
    files.IterEnd();
    CAddFileVersionParameters parameters = CrashCheckInParameters(project, file, 0, "after the kill");
    ASSERT_TRUE(m_database.AddFileVersion(&parameters)) << "no check-in after the kill";
    ASSERT_TRUE(m_database.FlushDatabaseDurably());
    m_acknowledged.push_back({parameters.versionId, project, 0});
    ASSERT_TRUE(m_database.CloseDatabase());
  }


  CTemporaryFolder m_folder{"checkin-crash"};
  CCoreDBDataManager m_database;
  std::vector<CrashAcknowledged> m_acknowledged;
  // How many kills landed in each kind of step.
  std::map<std::string, int32_t> m_killedIn;
  int32_t m_repairs = 0;
};

