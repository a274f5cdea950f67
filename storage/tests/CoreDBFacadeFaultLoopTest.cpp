// Facade operations on a failing disk: every write, flush and rename of a
// check-in, of a check-in that grows its version data file's table, of a
// compaction and of an added file (each followed by the durable flush, as
// the data server runs them) fails once, and from then on. After every run
// the database opens again, every version it held reads back byte for byte,
// what the operation reported done is there, and the integrity check finds
// the database clean, or clean after one repair.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBContentsVerifier.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "support/ClientVersionContents.h"
#include "support/FileFaultInjection.h"

#include "CheckInTestSupport.h"
#include "IntegrityTestSupport.h"

namespace {

constexpr int32_t kVariants = 8;

// Contents as a client sends them, so that the integrity check verifies
// them; made once.
const CClientVersionContents& Variant(int32_t v) {
  static const std::vector<CClientVersionContents> s_variants = [] {
    std::vector<CClientVersionContents> variants(kVariants);
    for (int32_t i = 0; i < kVariants; ++i) {
      EXPECT_TRUE(EncodeClientContents(MakeBytes(static_cast<uint32_t>(100 + i), 60 + 150 * static_cast<size_t>(i)),
                                       &variants[static_cast<size_t>(i)]));
    }
    return variants;
  }();
  return s_variants[static_cast<size_t>(v % kVariants)];
}

enum class Scenario { kCheckIn, kTableGrowth, kCompaction, kAddFile };

struct FaultCase {
  Scenario scenario;
  FileFaultKind kind;
};

const char* ScenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::kCheckIn:
      return "CheckIn";
    case Scenario::kTableGrowth:
      return "TableGrowth";
    case Scenario::kCompaction:
      return "Compaction";
    case Scenario::kAddFile:
      return "AddFile";
  }
  return "?";
}

void PrintTo(const FaultCase& c, std::ostream* out) { *out << ScenarioName(c.scenario) << FileFaultKindName(c.kind); }

using Snapshot = std::map<std::string, Bytes>;

class FacadeFaultLoopTest : public CheckInTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The state every run starts from, built once and kept as the files'
  // bytes.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CheckInTest::SetUp());
    m_project = NewProject(kNoneId, "Project");
    m_file = NewFile(m_project, "readme.txt");
    const int32_t versions = GetParam().scenario == Scenario::kTableGrowth ? kCoreDBVersionDataHeaderEntries : 4;
    for (int32_t v = 0; v < versions; ++v) {
      ASSERT_NO_FATAL_FAILURE(AddVersion(v));
    }
    if (GetParam().scenario == Scenario::kTableGrowth) {
      ASSERT_EQ(FreeEntries(), 0) << "the next check-in grows the table";
    }
    if (GetParam().scenario == Scenario::kCompaction) {
      // Something for the compaction to remove: two labels of three and a
      // file with its version.
      std::vector<int64_t> labels;
      for (const char* name : {"L1", "L2", "L3"}) {
        labels.push_back(m_database.CreateLabel(m_project, name, "a label", 0, 1, m_clock.GetSystemFileTime(),
                                                kCheckInTestUser));
        ASSERT_NE(labels.back(), kNoneId);
      }
      ASSERT_TRUE(m_database.DeleteLabel(m_project, labels[0]));
      ASSERT_TRUE(m_database.DeleteLabel(m_project, labels[2]));
      const int64_t doomed = NewFile(m_project, "doomed.txt");
      ASSERT_NE(CheckInVariant(m_project, doomed, 5), kNoneId);
      ASSERT_TRUE(m_database.DeleteFile(m_project, doomed, kCheckInTestUser));
      ASSERT_GT(m_database.GetDeletedRecordPercentage(), 0);
    }
    ASSERT_TRUE(m_database.CloseDatabase());
    for (const std::string& name : m_folder.ListNames()) {
      if (name.find('.') != std::string::npos) {
        m_start[name] = m_folder.ReadFile(name);
      }
    }
    for (int32_t number = 0; number < 16; ++number) {
      const std::string path = VersionDataFileName(number);
      if (m_folder.FileExists(path)) {
        m_start[path] = m_folder.ReadFile(path);
      }
    }
  }

  int64_t CheckInVariant(int64_t project, int64_t file, int32_t variant) {
    const CClientVersionContents& contents = Variant(variant);
    CAddFileVersionParameters parameters = Parameters(project, file, contents.stored, "faulted");
    parameters.originalSize = contents.originalSize;
    parameters.contentCrc = contents.contentCrc;
    m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
    return m_database.AddFileVersion(&parameters) ? parameters.versionId : kNoneId;
  }

  void AddVersion(int32_t variant) {
    const int64_t id = CheckInVariant(m_project, m_file, variant);
    ASSERT_NE(id, kNoneId);
    m_versions[id] = variant;
  }

  int64_t FreeEntries() {
    CCoreDBVersionControllerEntry* entry =
        Files().GetVersionController().FindEntry(Project(m_project).versionDataFileNumber);
    if (entry == nullptr || !entry->GetFile().EnsureOpen()) {
      return -1;
    }
    const CCoreDBVersionDataHeader& header = entry->GetFile().GetHeader();
    return header.GetTableSize() - header.usedCount;
  }

  // Back to the state SetUp built, open.
  void Restore() {
    m_database.CloseDatabase();
    m_folder.Empty();
    for (const auto& [name, bytes] : m_start) {
      ASSERT_TRUE(m_folder.WriteFile(name, bytes)) << name;
    }
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  // The scenario's operation and the durable flush after it; true when
  // both succeeded, as a server would report it.
  bool Operate() {
    m_added = kNoneId;
    bool done = false;
    switch (GetParam().scenario) {
      case Scenario::kCheckIn:
      case Scenario::kTableGrowth:
        m_added = CheckInVariant(m_project, m_file, 7);
        done = m_added != kNoneId;
        break;
      case Scenario::kCompaction:
        done = m_database.CompactDatabase();
        break;
      case Scenario::kAddFile:
        m_added = m_database.AddFile(m_project, "added.txt", "added under faults", kCheckInTestUser, nullptr);
        done = m_added != kNoneId;
        break;
    }
    return m_database.FlushDatabaseDurably() && done;
  }

  void ExpectVersionsRead(bool withTheNewOne) {
    std::map<int64_t, int32_t> expected = m_versions;
    if (withTheNewOne && m_added != kNoneId &&
        (GetParam().scenario == Scenario::kCheckIn || GetParam().scenario == Scenario::kTableGrowth)) {
      expected[m_added] = 7;
    }
    for (const auto& [id, variant] : expected) {
      Bytes read;
      EXPECT_TRUE(ReadProjectContents(m_project, id, &read)) << "version " << id << " does not read";
      EXPECT_EQ(read, Variant(variant).stored) << "version " << id;
    }
  }

  void CheckAfterRun(const FileFaultRun& run, bool reported) {
    SCOPED_TRACE(run.Describe() + (reported ? ", reported done" : ", reported failed"));
    m_database.CloseDatabase();
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString())) << "does not open";
    ExpectVersionsRead(reported);
    if (reported && GetParam().scenario == Scenario::kAddFile) {
      EXPECT_TRUE(m_database.FileRecordExists(m_added)) << "the added file is gone";
    }
    if (reported && GetParam().scenario == Scenario::kTableGrowth) {
      EXPECT_GT(FreeEntries(), 0) << "the table did not grow";
    }
    if (ExpectCleanAfterAtMostOneRepair(m_database, CCoreDBContentsVerifier::DefaultThreadCount())) {
      ++m_repairs;
    }
    ExpectVersionsRead(reported);
    EXPECT_TRUE(m_database.CloseDatabase());
  }

  int64_t m_project = kNoneId;
  int64_t m_file = kNoneId;
  // Version id to the variant of its contents.
  std::map<int64_t, int32_t> m_versions;
  int64_t m_added = kNoneId;
  Snapshot m_start;
  int32_t m_repairs = 0;
};

TEST_P(FacadeFaultLoopTest, EveryFaultOnceAndFromThenOnLeavesADatabaseThatOpensAndChecksClean) {
  bool reported = false;
  const FileFaultLoopResult result = RunFileFaultLoop(
      GetParam().kind, FileFaultPersistence::kFromThenOn, [this] { ASSERT_NO_FATAL_FAILURE(Restore()); },
      [this, &reported] { reported = Operate(); },
      [this, &reported](const FileFaultRun& run) { ASSERT_NO_FATAL_FAILURE(CheckAfterRun(run, reported)); });
  RecordProperty("runs", static_cast<int>(result.runs));
  RecordProperty("repairs", m_repairs);
  EXPECT_TRUE(result.finished);
  EXPECT_TRUE(reported) << "the run that met no fault succeeded";
  // A check-in or an added file renames nothing; everything else meets
  // its faults.
  const bool renames = GetParam().scenario == Scenario::kTableGrowth || GetParam().scenario == Scenario::kCompaction;
  if (GetParam().kind != FileFaultKind::kRename || renames) {
    EXPECT_GT(result.faultedRuns, 0u);
  }
}

// A power loss at each flush of the durable flush after a check-in or an
// added file: the disk keeps what the flushes before it made durable and,
// of every other file, what its last durable flush left. The database
// opens, reads every version it held, and after one repair the integrity
// check finds at most texts that no record owns. Catches entity indexes
// made durable before the records (and the id counter) they point into.
class PowerLossTest : public FacadeFaultLoopTest {
 protected:
  // The key of m_start (a name in the folder or a version data path) of a
  // file the flush counter names.
  std::string KeyOfFlushed(const std::string& name) const {
    for (const auto& [key, bytes] : m_start) {
      if (key == name || (key.size() > name.size() && key.compare(key.size() - name.size(), name.size(), name) == 0 &&
                          key[key.size() - name.size() - 1] == '/')) {
        return key;
      }
    }
    return name;
  }

  // The operation without its durable flush; false when it failed.
  bool Change() {
    m_added = Scenario() == Scenario::kCheckIn
                  ? CheckInVariant(m_project, m_file, 7)
                  : m_database.AddFile(m_project, "added.txt", "added before the power loss", kCheckInTestUser, nullptr);
    return m_added != kNoneId;
  }

  [[nodiscard]] ::Scenario Scenario() const { return GetParam().scenario; }

  // The index of an entity kind (not of the text, totals or change-set
  // stores).
  static bool IsEntityIndex(const std::string& name) {
    const std::string suffix = "Index.dat";
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           name.rfind("TextData", 0) != 0 && name.rfind("Accumulation", 0) != 0 && name.rfind("ChangeSet", 0) != 0;
  }

  // Puts disk in the folder, opens it and checks it.
  void ReopenAndCheck(const Snapshot& disk, bool lost);
};

TEST_P(PowerLossTest, APowerLossAtEachFlushLeavesWhatTheFlushesBeforeItMadeDurable) {
  ASSERT_NO_FATAL_FAILURE(Restore());
  ASSERT_TRUE(Change());
  std::vector<std::string> order;
  {
    CFileFlushCounter counter;
    ASSERT_TRUE(m_database.FlushDatabaseDurably());
    order = counter.FileNames();
  }
  ASSERT_GT(order.size(), 2u);
  for (size_t n = 1; n <= order.size() + 1; ++n) {
    const bool lost = n <= order.size();
    SCOPED_TRACE(lost ? "power lost at flush " + std::to_string(n) + " of " + order[n - 1] : "no power loss");
    ASSERT_NO_FATAL_FAILURE(Restore());
    {
      CFileFlushCounter counter;
      ASSERT_TRUE(Change());
      ASSERT_EQ(counter.Count(), 0u) << "the change flushes nothing itself";
    }
    Snapshot disk = m_start;
    {
      CFileFaultScope faults;
      if (lost) faults.Fail(FileFaultKind::kFlush, static_cast<uint32_t>(n), FileFaultPersistence::kFromThenOn);
      EXPECT_EQ(m_database.FlushDatabaseDurably(), !lost);
    }
    for (size_t i = 0; i + 1 < n && i < order.size(); ++i) {
      const std::string key = KeyOfFlushed(order[i]);
      disk[key] = m_folder.ReadFile(key);
    }
    // The same, where the system wrote the entity indexes back before the
    // data they point into: entries past the durable end.
    Snapshot writtenBack = disk;
    for (const std::string& name : m_folder.ListNames()) {
      if (IsEntityIndex(name)) writtenBack[name] = m_folder.ReadFile(name);
    }
    (void)m_database.CloseDatabase();
    ASSERT_NO_FATAL_FAILURE(ReopenAndCheck(disk, lost));
    if (lost) {
      SCOPED_TRACE("with the entity indexes written back");
      ASSERT_NO_FATAL_FAILURE(ReopenAndCheck(writtenBack, lost));
    }
  }
}

void PowerLossTest::ReopenAndCheck(const Snapshot& disk, bool lost) {
  // The disk as the power loss left it; what the close wrote is gone.
  m_folder.Empty();
  for (const auto& [name, bytes] : disk) {
    ASSERT_TRUE(m_folder.WriteFile(name, bytes)) << name;
  }
  {
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString())) << "does not open";
    ExpectVersionsRead(!lost);
    if (!lost && Scenario() == Scenario::kAddFile) {
      EXPECT_TRUE(m_database.FileRecordExists(m_added)) << "the added file is gone";
    }
    // Texts made durable before the records that own them may be left
    // over, and stay after a repair; nothing else may be wrong.
    CCoreDBIntegrityManager checker;
    if (!m_database.CheckIntegrity(checker)) {
      EXPECT_TRUE(checker.RepairErrors()) << DescribeIntegrityErrors(checker);
      CCoreDBIntegrityManager again;
      if (!m_database.CheckIntegrity(again)) {
        for (const auto& error : again.GetErrors()) {
          EXPECT_EQ(error->entityCode, kIntegrityCodeText) << "after one repair:" << DescribeIntegrityErrors(again);
        }
      }
    }
    ExpectVersionsRead(!lost);
    EXPECT_TRUE(m_database.CloseDatabase());
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, PowerLossTest,
                         ::testing::Values(FaultCase{Scenario::kCheckIn, FileFaultKind::kFlush},
                                           FaultCase{Scenario::kAddFile, FileFaultKind::kFlush}),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           return std::string(ScenarioName(param.param.scenario));
                         });

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (Scenario scenario : {Scenario::kCheckIn, Scenario::kTableGrowth, Scenario::kCompaction, Scenario::kAddFile}) {
    for (FileFaultKind kind : {FileFaultKind::kWrite, FileFaultKind::kFlush, FileFaultKind::kRename}) {
      cases.push_back({scenario, kind});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, FacadeFaultLoopTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           std::string kind = FileFaultKindName(param.param.kind);
                           kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
                           return std::string(ScenarioName(param.param.scenario)) + "Failing" + kind;
                         });

}  // namespace
