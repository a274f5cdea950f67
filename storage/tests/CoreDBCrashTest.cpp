// A writer killed with SIGKILL at any point loses at most the operation it
// was in: the database opens, every operation it reported reads back, what
// else reads back is whole, and new records can be added after it. The same
// end of the process at every write of one operation, and torn writes. And
// a writer of versions killed at seeded crash points (CheckInCrashTestSupport.h)
// loses no acknowledged version and leaves a database the integrity check
// finds clean, here at a few of the points the long run takes.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/ForkedChild.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"

#include "CheckInCrashTestSupport.h"

namespace {

constexpr int64_t kWriterUser = 31;
// Reads wait without limit: the child's end of the pipe closes when it dies.
constexpr uint32_t kPatienceMs = 0xFFFFFFFFu;
// The writer stops here if nobody kills it.
constexpr int64_t kWriterOperationLimit = 200000;
constexpr int kKillPoints = 20;
// Torn writes of the crash-point test: after 0, 23, 46 ... bytes of an
// operation that writes some hundreds.
constexpr uint64_t kTornBytesLimit = 1200;
constexpr uint64_t kTornBytesStride = 23;
// The check-in writer's crash points of the CI run: the first few of the
// long run's.
constexpr int32_t kCrashPointsInCi = 24;
constexpr uint32_t kCrashSeed = 20240611;

// Operation i of the writer, fixed by i alone so that a record found on disk
// tells which operation made it: kind i % 3 (project, file, label); a project
// is a root every twelfth operation and otherwise a child of the project of
// operation i - 3; a file lies in the project of operation i - 1, a label on
// that of operation i - 2.
enum class Kind { kProject, kFile, kLabel };

Kind KindOf(int64_t i) { return static_cast<Kind>(i % 3); }
bool IsRootProject(int64_t i) { return i % 12 == 0; }
int64_t ProjectOperationOf(int64_t i) { return i - i % 3; }
int64_t ParentOperationOf(int64_t i) { return i - 3; }

std::string NameOf(int64_t i) {
  switch (KindOf(i)) {
    case Kind::kProject:
      return "P" + std::to_string(i);
    case Kind::kFile:
      return "F" + std::to_string(i) + ".txt";
    case Kind::kLabel:
      return "L" + std::to_string(i);
  }
  return {};
}
std::string DescriptionOf(int64_t i) { return "made by operation " + std::to_string(i); }

// The operation whose name this is; -1 when it is no such name.
int64_t OperationOfName(const std::string& name) {
  if (name.size() < 2) {
    return -1;
  }
  const std::string digits = name.substr(1, name.find('.') == std::string::npos ? std::string::npos : name.find('.') - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  const int64_t i = std::stoll(digits);
  return NameOf(i) == name ? i : -1;
}

std::string Text(CCoreString text) { return text.GetBuffer(); }

std::vector<int64_t> Values(CCoreList& list) {
  std::vector<int64_t> values;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    values.push_back(*static_cast<const int64_t*>(payload));
  }
  list.IterEnd();
  return values;
}

// The child: creates the database and adds records until it is killed,
// reporting "<operation> <id>" after each. Exit 2: no database, 3: an
// operation failed, 4: the parent is gone.
int32_t RunWriter(const std::string& folder, CPlatformForkedChild::CReporter& reporter) {
  CCoreDBDataManager database;
  if (!database.CreateDatabase(CCoreString(folder.c_str()), "Crash", "killed while writing")) {
    return 2;
  }
  std::map<int64_t, int64_t> ids;  // operation -> id
  for (int64_t i = 0; i < kWriterOperationLimit; ++i) {
    const std::string name = NameOf(i);
    const std::string description = DescriptionOf(i);
    int64_t id = kNoneId;
    switch (KindOf(i)) {
      case Kind::kProject: {
        CCoreDBProjectRecord record;
        const int64_t parent = IsRootProject(i) ? kNoneId : ids[ParentOperationOf(i)];
        id = database.CreateProject(parent, &record, name.c_str(), description.c_str(), kWriterUser);
        break;
      }
      case Kind::kFile:
        id = database.AddFile(ids[ProjectOperationOf(i)], name.c_str(), description.c_str(), kWriterUser, nullptr);
        break;
      case Kind::kLabel:
        id = database.CreateLabel(ids[ProjectOperationOf(i)], name.c_str(), description.c_str(), 0, 1,
                                  PlatformGetClock().GetSystemFileTime(), kWriterUser);
        break;
    }
    if (id == kNoneId) {
      return 3;
    }
    ids[i] = id;
    if (!reporter.WriteLine(std::to_string(i) + " " + std::to_string(id))) {
      return 4;
    }
  }
  database.CloseDatabase();
  return 0;
}

class CoreDBCrashTest : public ::testing::Test {
 protected:
  ~CoreDBCrashTest() override { m_database.CloseDatabase(); }

  // Starts the writer, kills it once it has reported killAfter operations
  // and collects every report it made before it died.
  void WriteAndKill(int64_t killAfter) {
    m_reported.clear();
    CPlatformForkedChild child;
    const std::string folder = m_folder.GetPath();
    ASSERT_TRUE(CPlatformForkedChild::Start(
        [folder](CPlatformForkedChild::CReporter& reporter) { return RunWriter(folder, reporter); }, &child));
    std::string line;
    while (static_cast<int64_t>(m_reported.size()) < killAfter) {
      ASSERT_TRUE(child.ReadLine(kPatienceMs, &line)) << "the writer stopped after " << m_reported.size();
      ASSERT_NO_FATAL_FAILURE(TakeReport(line));
    }
    ASSERT_TRUE(child.Kill());
    // Reports still in the pipe are operations that completed too.
    while (child.ReadLine(kPatienceMs, &line)) {
      ASSERT_NO_FATAL_FAILURE(TakeReport(line));
    }
  }

  void TakeReport(const std::string& line) {
    std::istringstream in(line);
    int64_t operation = -1;
    int64_t id = kNoneId;
    ASSERT_TRUE(in >> operation >> id) << line;
    ASSERT_EQ(operation, static_cast<int64_t>(m_reported.size())) << line;
    m_reported[operation] = id;
  }

  CCoreDBFileManager& Files() { return m_database.GetFileManager(); }

  // The operation that made the project, file or label with this id, name
  // and description, or -1 when they do not fit one; every check of a
  // record found on disk goes through it.
  int64_t Identify(int64_t id, Kind kind, const std::string& name, const std::string& description) {
    const int64_t i = OperationOfName(name);
    if (i < 0 || KindOf(i) != kind || description != DescriptionOf(i)) {
      return -1;
    }
    const auto reported = m_reported.find(i);
    if (reported != m_reported.end() && reported->second != id) {
      return -1;
    }
    return i;
  }

  // Walks every record in the database; each must be whole and be the one
  // its operation made, under the parent that operation named. Returns the
  // operations found.
  std::set<int64_t> CheckEverythingFound() {
    std::set<int64_t> found;
    std::map<int64_t, int64_t> operationOfProject;
    CCoreList roots;
    (void)m_database.CollectRootProjectIds(roots);
    std::vector<int64_t> projects = Values(roots);
    for (size_t k = 0; k < projects.size(); ++k) {
      const int64_t projectId = projects[k];
      CCoreDBProjectRecord record;
      CCoreString name;
      CCoreString description;
      EXPECT_TRUE(m_database.GetProjectAndTexts(projectId, &record, &name, &description)) << projectId;
      const int64_t i = Identify(projectId, Kind::kProject, Text(name), Text(description));
      EXPECT_GE(i, 0) << "project " << projectId << " \"" << Text(name) << "\" is not what was written";
      if (i < 0) {
        continue;
      }
      const int64_t parent = Files().GetProjectParentId(projectId);
      if (IsRootProject(i)) {
        EXPECT_EQ(parent, kNoneId) << "project " << i;
      } else {
        const auto parentOperation = operationOfProject.find(parent);
        EXPECT_TRUE(parentOperation != operationOfProject.end() && parentOperation->second == ParentOperationOf(i))
            << "project " << i << " under the wrong parent";
      }
      operationOfProject[projectId] = i;
      found.insert(i);
      CCoreList children;
      if (m_database.ListSubprojectIds(projectId, children)) {
        for (const int64_t child : Values(children)) {
          projects.push_back(child);
        }
      }
      CheckFilesAndLabelsOf(projectId, i, &found);
    }
    return found;
  }

  void CheckFilesAndLabelsOf(int64_t projectId, int64_t projectOperation, std::set<int64_t>* found) {
    CCoreList fileIds;
    (void)m_database.ListFileIds(projectId, fileIds);
    for (const int64_t fileId : Values(fileIds)) {
      CCoreDBFileRecord record;
      CCoreString name;
      CCoreString description;
      EXPECT_TRUE(m_database.GetFileAndTexts(fileId, &record, &name, &description)) << fileId;
      const int64_t i = Identify(fileId, Kind::kFile, Text(name), Text(description));
      EXPECT_TRUE(i >= 0 && ProjectOperationOf(i) == projectOperation)
          << "file " << fileId << " \"" << Text(name) << "\" is not what was written";
      EXPECT_EQ(record.nameChecksum, CCoreDBFileManager::NameChecksum(name));
      if (i >= 0) {
        found->insert(i);
      }
    }
    CCoreList labelIds;
    (void)m_database.ListLabelIds(projectId, labelIds);
    for (const int64_t labelId : Values(labelIds)) {
      CCoreDBLabelRecord record;
      CCoreString name;
      CCoreString description;
      EXPECT_TRUE(m_database.GetLabelAndTexts(labelId, &record, &name, &description)) << labelId;
      const int64_t i = Identify(labelId, Kind::kLabel, Text(name), Text(description));
      EXPECT_TRUE(i >= 0 && ProjectOperationOf(i) == projectOperation && record.userId == kWriterUser)
          << "label " << labelId << " \"" << Text(name) << "\" is not what was written";
      if (i >= 0) {
        found->insert(i);
      }
    }
  }

  void CheckAfterCrash() {
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString())) << "the killed writer's database does not open";
    const std::set<int64_t> found = CheckEverythingFound();
    for (const auto& [operation, id] : m_reported) {
      EXPECT_TRUE(found.count(operation) == 1) << "reported operation " << operation << " (id " << id << ") lost";
    }
    // At most the operation the writer was in may have become whole unreported.
    EXPECT_LE(found.size(), m_reported.size() + 1);
    EXPECT_EQ(Files().CountLiveProjects() + Files().CountLiveFiles() + Files().CountLabels(),
              static_cast<int64_t>(found.size()));

    // The database goes on: a new record takes an id no record holds and
    // survives a close, with everything before it.
    std::set<int64_t> ids;
    for (const auto& entry : m_reported) {
      ids.insert(entry.second);
    }
    CCoreDBProjectRecord record;
    const int64_t added = m_database.CreateProject(kNoneId, &record, "After the crash", "", kWriterUser);
    ASSERT_NE(added, kNoneId);
    EXPECT_EQ(ids.count(added), 0U) << "id " << added << " given twice";
    ASSERT_TRUE(m_database.CloseDatabase());
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
    EXPECT_EQ(Text(m_database.GetProjectText(added)), "After the crash");
    for (const auto& [operation, id] : m_reported) {
      const std::string name = KindOf(operation) == Kind::kProject ? Text(m_database.GetProjectText(id))
                               : KindOf(operation) == Kind::kFile  ? Text(m_database.GetFileNameById(id))
                                                                   : Text(Files().GetLabelName(id));
      EXPECT_EQ(name, NameOf(operation)) << "after the second open";
    }
    m_database.CloseDatabase();
  }

  CTemporaryFolder m_folder{"crash"};
  CCoreDBDataManager m_database;
  std::map<int64_t, int64_t> m_reported;  // operation -> id
};

TEST_F(CoreDBCrashTest, KilledWriterLosesNoReportedRecord) {
  for (int k = 0; k < kKillPoints; ++k) {
    // Spread from the first operation to some thousands; the writer runs
    // ahead of its reader, so the kill lands anywhere in an operation.
    const int64_t killAfter = 1 + 9 * static_cast<int64_t>(k) * k;
    SCOPED_TRACE("killed after " + std::to_string(killAfter) + " reports");
    m_folder.Empty();
    ASSERT_NO_FATAL_FAILURE(WriteAndKill(killAfter));
    ASSERT_NO_FATAL_FAILURE(CheckAfterCrash());
    if (HasFailure()) {
      break;
    }
  }
}

// The same at every point of one operation: a write that fails and every
// write after it stand for the end of the process there (the close that
// follows writes nothing either); a byte budget stands for a torn write.
// After it the database opens and the record is whole or absent; with
// m_checkCounters every project's counters must agree with the records too.
class CoreDBCrashPointTest : public ::testing::Test {
 public:
  ~CoreDBCrashPointTest() override { m_database.CloseDatabase(); }

  void NewDatabase() {
    m_database.CloseDatabase();
    m_folder.Empty();
    ASSERT_TRUE(m_database.CreateDatabase(m_folder.GetPathString(), "Points", "crash points"));
    CCoreDBProjectRecord record;
    m_root = m_database.CreateProject(kNoneId, &record, "Root", "the root", kWriterUser);
    ASSERT_NE(m_root, kNoneId);
    ASSERT_NE(m_database.AddFile(m_root, "existing.txt", "there before", kWriterUser, nullptr), kNoneId);
  }

  // Counts of live projects and files below projectId (files of the
  // project itself included), checking each record on the way.
  void CountTree(int64_t projectId, int32_t* projects, int32_t* files) {
    *projects = 0;
    *files = 0;
    CCoreList fileIds;
    (void)m_database.ListFileIds(projectId, fileIds);
    for (const int64_t fileId : Values(fileIds)) {
      CCoreDBFileRecord record;
      CCoreString name;
      CCoreString description;
      EXPECT_TRUE(m_database.GetFileAndTexts(fileId, &record, &name, &description)) << fileId;
      EXPECT_FALSE(name.IsEmpty()) << "file " << fileId;
      ++*files;
    }
    CCoreList labelIds;
    (void)m_database.ListLabelIds(projectId, labelIds);
    for (const int64_t labelId : Values(labelIds)) {
      CCoreDBLabelRecord record;
      CCoreString name;
      CCoreString description;
      EXPECT_TRUE(m_database.GetLabelAndTexts(labelId, &record, &name, &description)) << labelId;
      EXPECT_EQ(Text(name), "Crash label");
    }
    CCoreList children;
    (void)m_database.ListSubprojectIds(projectId, children);
    for (const int64_t child : Values(children)) {
      int32_t childProjects = 0;
      int32_t childFiles = 0;
      CountTree(child, &childProjects, &childFiles);
      *projects += 1 + childProjects;
      *files += childFiles;
    }
    CCoreDBProjectRecord record;
    CCoreString name;
    CCoreString description;
    EXPECT_TRUE(m_database.GetProjectAndTexts(projectId, &record, &name, &description)) << projectId;
    EXPECT_FALSE(name.IsEmpty()) << "project " << projectId;
    if (!m_checkCounters) {
      return;
    }
    CCoreDBAccumulationRecord counters;
    EXPECT_TRUE(m_database.ReadProjectCounters(projectId, &counters)) << "no counters for project " << projectId;
    EXPECT_EQ(counters.projectCount, *projects) << "project count of " << projectId;
    EXPECT_EQ(counters.fileCount, *files) << "file count of " << projectId;
  }

  void ExpectConsistent() {
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString())) << "does not open";
    CCoreList roots;
    ASSERT_TRUE(m_database.CollectRootProjectIds(roots));
    ASSERT_EQ(Values(roots), std::vector<int64_t>{m_root});
    int32_t projects = 0;
    int32_t files = 0;
    CountTree(m_root, &projects, &files);
    EXPECT_LE(projects, 1);
    EXPECT_GE(files, 1);
    m_database.CloseDatabase();
  }

  CTemporaryFolder m_folder{"crash-points"};
  CCoreDBDataManager m_database;
  int64_t m_root = kNoneId;
  bool m_checkCounters = false;

  void RunEveryCrashPoint();
};

void CoreDBCrashPointTest::RunEveryCrashPoint() {
  using Operation = std::function<void(CoreDBCrashPointTest&)>;
  const struct {
    const char* what;
    Operation operation;
  } cases[] = {
      {"subproject",
       [](CoreDBCrashPointTest& t) {
         CCoreDBProjectRecord record;
         (void)t.m_database.CreateProject(t.m_root, &record, "Child", "a child", kWriterUser);
       }},
      {"file",
       [](CoreDBCrashPointTest& t) {
         (void)t.m_database.AddFile(t.m_root, "added.txt", "a new file", kWriterUser, nullptr);
       }},
      {"label",
       [](CoreDBCrashPointTest& t) {
         (void)t.m_database.CreateLabel(t.m_root, "Crash label", "a label", 0, 1,
                                        PlatformGetClock().GetSystemFileTime(), kWriterUser);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto operation = [this, &c] {
      c.operation(*this);
      m_database.CloseDatabase();
    };
    const FileFaultLoopResult result = RunFileFaultLoop(
        FileFaultKind::kWrite, FileFaultPersistence::kFromThenOn, [this] { ASSERT_NO_FATAL_FAILURE(NewDatabase()); },
        operation, [this](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          ExpectConsistent();
        });
    EXPECT_TRUE(result.finished);
    EXPECT_GT(result.faultedRuns, 2U);
    // Torn writes at offsets spread over the operation's bytes; every byte
    // would cost a database per byte for little more.
    for (uint64_t n = 0; n < kTornBytesLimit && !HasFailure(); n += kTornBytesStride) {
      SCOPED_TRACE("torn after " + std::to_string(n) + " bytes");
      ASSERT_NO_FATAL_FAILURE(NewDatabase());
      {
        CFileFaultScope faults;
        faults.StopAfterBytes(n);
        operation();
      }
      ExpectConsistent();
    }
    if (HasFailure()) {
      break;
    }
  }
}

TEST_F(CoreDBCrashPointTest, EveryPointOfAnOperationLeavesWholeRecords) { RunEveryCrashPoint(); }

// Regression: a crash between a project's index entry and its counters (or
// a file's and its project's count), or one failed counter write, left
// counters that disagreed with the records.
TEST_F(CoreDBCrashPointTest, CountersAgreeWithTheRecordsAfterEveryPoint) {
  m_checkCounters = true;
  RunEveryCrashPoint();
}

// Regression: one failed write of the parent's counter let CreateProject
// (and AddFile) report the new id while the parent did not count it.
TEST_F(CoreDBCrashPointTest, OneFailedWriteIsReportedAndLeavesTheCountsRight) {
  m_checkCounters = true;
  const struct {
    const char* what;
    std::function<int64_t(CoreDBCrashPointTest&)> add;
    std::function<bool(CoreDBCrashPointTest&, int64_t)> reads;
  } cases[] = {
      {"subproject",
       [](CoreDBCrashPointTest& t) {
         CCoreDBProjectRecord record;
         return t.m_database.CreateProject(t.m_root, &record, "Child", "a child", kWriterUser);
       },
       [](CoreDBCrashPointTest& t, int64_t id) {
         CCoreDBProjectRecord record;
         return t.m_database.GetProject(id, &record);
       }},
      {"file",
       [](CoreDBCrashPointTest& t) {
         return t.m_database.AddFile(t.m_root, "added.txt", "a new file", kWriterUser, nullptr);
       },
       [](CoreDBCrashPointTest& t, int64_t id) {
         CCoreDBFileRecord record;
         CCoreString name;
         CCoreString description;
         return t.m_database.GetFileAndTexts(id, &record, &name, &description);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t added = kNoneId;
    int32_t failures = 0;
    const FileFaultLoopResult result = RunFileFaultLoop(
        FileFaultKind::kWrite, FileFaultPersistence::kOnce, [this] { ASSERT_NO_FATAL_FAILURE(NewDatabase()); },
        [this, &c, &added] { added = c.add(*this); },
        [this, &c, &added, &failures](const FileFaultRun& run) {
          SCOPED_TRACE(run.Describe());
          if (added != kNoneId) {
            EXPECT_TRUE(c.reads(*this, added)) << "reported but not there";
          } else {
            ++failures;
          }
          // Counted before the close: no recount stands in between.
          int32_t projects = 0;
          int32_t files = 0;
          CountTree(m_root, &projects, &files);
          m_database.CloseDatabase();
          ExpectConsistent();
        });
    EXPECT_TRUE(result.finished);
    EXPECT_GT(failures, 0);
  }
}

TEST_F(CheckInCrashTest, KilledAtCrashPointsLosesNoAcknowledgedVersion) {
  RunCrashPoints(DrawCrashPoints(kCrashPointsInCi, kCrashSeed));
}

}  // namespace
