// The durable flush flushes to disk exactly the files written since the
// last one, each once, data before what points into it (the repository
// before the entity indexes); a flush that fails leaves its store for the
// next one to retry.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "support/FileFaultInjection.h"

#include "CheckInTestSupport.h"

namespace {

using Names = std::vector<std::string>;
using Snapshot = std::map<std::string, Bytes>;

// Where a file stands in the order of a durable flush.
// A version data file's name without its number, which depends on the
// files the facade made before; others as they are.
std::string KindOfFile(const std::string& name) { return name.rfind("Version_", 0) == 0 ? "Version_" : name; }

Names KindsOfFiles(const Names& names) {
  Names kinds;
  for (const std::string& name : names) {
    kinds.push_back(KindOfFile(name));
  }
  return kinds;
}

int FlushRank(const std::string& name) {
  const struct {
    const char* prefix;
    int rank;
  } ranks[] = {
      {"Version_", 0},         {"TextDataIndex", 2}, {"TextData", 1},       {"ChangeSetData", 3},
      {"ChangeSet", 4},        {"AccumulationData", 5}, {"AccumulationIndex", 6}, {"HierarchyData", 7},
  };
  for (const auto& r : ranks) {
    if (name.rfind(r.prefix, 0) == 0) {
      return r.rank;
    }
  }
  return 8;  // an entity index, after the records it points into
}

class DurableFlushTest : public CheckInTest {
 protected:
  // A project with a file and one version, made durable.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CheckInTest::SetUp());
    m_project = NewProject(kNoneId, "Project");
    m_file = NewFile(m_project, "readme.txt");
    ASSERT_NE(CheckIn(m_project, m_file, MakeBytes(1, 500), "first"), kNoneId);
    ASSERT_TRUE(m_database.FlushDatabaseDurably());
  }

  // Every file of the database folder and of its version data folder.
  Snapshot Take() const {
    Snapshot files;
    for (const std::string& name : m_folder.ListNames()) {
      if (name.find('.') != std::string::npos) {
        files[name] = m_folder.ReadFile(name);
      }
    }
    for (int32_t number = 0; number < kMaxVersionDataFiles; ++number) {
      const std::string path = VersionDataFileName(number);
      if (m_folder.FileExists(path)) {
        files[path.substr(path.rfind('/') + 1)] = m_folder.ReadFile(path);
      }
    }
    return files;
  }

  // The names of the files that differ between the two, as text.
  static std::string Differing(const Snapshot& a, const Snapshot& b) {
    std::string names;
    for (const std::string& name : Changed(a, b)) {
      names += name + " ";
    }
    for (const std::string& name : Changed(b, a)) {
      names += name + " ";
    }
    return names;
  }

  // The names of the files whose bytes differ from before (new ones too).
  static std::set<std::string> Changed(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> changed;
    for (const auto& [name, bytes] : after) {
      const auto old = before.find(name);
      if (old == before.end() || old->second != bytes) {
        changed.insert(name);
      }
    }
    return changed;
  }

  // The durable flush, expected to come to expected; the files it flushed,
  // failed flushes included, in order.
  Names FlushDurably(bool expected = true) {
    CFileFlushCounter counter;
    EXPECT_EQ(m_database.FlushDatabaseDurably(), expected);
    return counter.FileNames();
  }

  static void ExpectEachOnceInOrder(const Names& flushed) {
    EXPECT_EQ(std::set<std::string>(flushed.begin(), flushed.end()).size(), flushed.size())
        << "a file flushed twice: " << ::testing::PrintToString(flushed);
    EXPECT_TRUE(std::is_sorted(flushed.begin(), flushed.end(),
                               [](const std::string& a, const std::string& b) { return FlushRank(a) < FlushRank(b); }))
        << "out of order: " << ::testing::PrintToString(flushed);
  }

  std::vector<int64_t> VersionIds() {
    CCoreList ids;
    EXPECT_TRUE(m_database.ListFileVersionIds(m_file, ids));
    return Values(ids);
  }

  static constexpr int32_t kMaxVersionDataFiles = 16;
  int64_t m_project = kNoneId;
  int64_t m_file = kNoneId;
};

TEST_F(DurableFlushTest, EachOperationHasExactlyTheFilesItChangedFlushedOnceInOrder) {
  using Step = std::function<void()>;
  const Step nothing = [] {};
  const struct {
    const char* what;
    Step prepare;  // made durable before the operation
    Step operation;
  } cases[] = {
      {"check-in", nothing,
       [this] { EXPECT_NE(CheckIn(m_project, m_file, MakeBytes(2, 700), "c"), kNoneId); }},
      {"check-in of 1 MiB", nothing,
       [this] { EXPECT_NE(CheckIn(m_project, m_file, MakeBytes(3, 1 << 20), ""), kNoneId); }},
      {"first check-in of another project",
       [this] {
         m_project = NewProject(kNoneId, "Other");
         m_file = NewFile(m_project, "other.txt");
       },
       [this] {
         EXPECT_NE(CheckIn(m_project, m_file, MakeBytes(4, 300), "new file"), kNoneId);
       }},
      {"add file", nothing, [this] { EXPECT_NE(NewFile(m_project, "second.txt"), kNoneId); }},
      {"label", nothing,
       [this] {
         EXPECT_NE(m_database.CreateLabel(m_project, "L1", "a label", 0, 1, m_clock.GetSystemFileTime(),
                                            kCheckInTestUser),
                   kNoneId);
       }},
      {"comment", nothing,
       [this] { EXPECT_TRUE(m_database.SetFileVersionComment(VersionIds().front(), "other")); }},
      {"delete file", nothing,
       [this] { EXPECT_TRUE(m_database.DeleteFile(m_project, m_file, kCheckInTestUser)); }},
      {"category", nothing,
       [this] {
         int64_t category = kNoneId;
         EXPECT_TRUE(m_database.AddCategory(kNoneId, 1, "Category", "described", kCheckInTestUser, &category));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(SetUp());
    c.prepare();
    ASSERT_TRUE(m_database.FlushDatabaseDurably());
    const Snapshot before = Take();
    Names flushedByTheOperation;
    {
      CFileFlushCounter counter;
      c.operation();
      flushedByTheOperation = counter.FileNames();
    }
    const Names flushed = FlushDurably();
    ExpectEachOnceInOrder(flushed);
    // The flush writes headers too, so what changed is seen after it. A
    // file may have been flushed already where the operation does it itself
    // (a removal of version contents).
    const std::set<std::string> changed = Changed(before, Take());
    std::set<std::string> durable(flushed.begin(), flushed.end());
    durable.insert(flushedByTheOperation.begin(), flushedByTheOperation.end());
    for (const std::string& name : changed) {
      EXPECT_EQ(durable.count(name), 1u) << name << " changed and was never flushed";
    }
    for (const std::string& name : flushed) {
      EXPECT_EQ(changed.count(name), 1u) << name << " was flushed, but nothing in it changed";
    }
    // Catches entity indexes made durable before the records (and the id
    // counter) they point into.
    const auto repository = std::find(flushed.begin(), flushed.end(), "HierarchyData.dat");
    ASSERT_NE(repository, flushed.end());
    for (auto after = repository + 1; after != flushed.end(); ++after) {
      EXPECT_EQ(FlushRank(*after), 8) << *after << " after the repository is no entity index";
    }
    EXPECT_TRUE(FlushDurably().empty()) << "nothing written since";
  }
}

TEST_F(DurableFlushTest, ReadsAndAnUntouchedDatabaseFlushNothing) {
  EXPECT_TRUE(FlushDurably().empty());
  CCoreDBFileRecord record;
  CCoreString name;
  CCoreString description;
  EXPECT_TRUE(m_database.GetFileAndTexts(m_file, &record, &name, &description));
  Bytes contents;
  EXPECT_TRUE(ReadProjectContents(m_project, VersionIds().front(), &contents));
  EXPECT_TRUE(FlushDurably().empty());
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_TRUE(FlushDurably().empty()) << "after a clean reopen";
}

TEST_F(DurableFlushTest, AVersionDataFileClosedBeforeTheFlushIsFlushedAllTheSame) {
  ASSERT_NE(CheckIn(m_project, m_file, MakeBytes(5, 900)), kNoneId);
  const int32_t number = Project(m_project).versionDataFileNumber;
  CCoreDBVersionControllerEntry* entry = Files().GetVersionController().FindEntry(number);
  ASSERT_NE(entry, nullptr);
  entry->GetFile().Close();
  const Names flushed = FlushDurably();
  ASSERT_FALSE(flushed.empty());
  const std::string path = VersionDataFileName(number);
  EXPECT_EQ(flushed.front(), path.substr(path.rfind('/') + 1));
  EXPECT_FALSE(entry->GetFile().HasUnflushedWrites());
}

TEST_F(DurableFlushTest, AFailedFlushFailsTheDurableFlushAndTheNextRetriesFromThatFile) {
  const auto checkIn = [this] { ASSERT_NE(CheckIn(m_project, m_file, MakeBytes(6, 800), "to flush"), kNoneId); };
  ASSERT_NO_FATAL_FAILURE(checkIn());
  const Names all = KindsOfFiles(FlushDurably());
  ASSERT_GT(all.size(), 3u);
  for (size_t n = 1; n <= all.size(); ++n) {
    SCOPED_TRACE("flush " + std::to_string(n) + " fails: " + all[n - 1]);
    ASSERT_NO_FATAL_FAILURE(SetUp());
    ASSERT_NO_FATAL_FAILURE(checkIn());
    Names first;
    {
      CFileFaultScope faults;
      faults.Fail(FileFaultKind::kFlush, static_cast<uint32_t>(n));
      first = KindsOfFiles(FlushDurably(false));
    }
    const auto failed = all.begin() + static_cast<std::ptrdiff_t>(n) - 1;
    EXPECT_EQ(first, Names(all.begin(), failed + 1)) << "stops at the failed flush";
    EXPECT_EQ(KindsOfFiles(FlushDurably()), Names(failed, all.end())) << "the retry starts with the failed file";
    EXPECT_TRUE(FlushDurably().empty());
  }
}

TEST_F(DurableFlushTest, CloseEndsWithTheDurableFlushAndFailsWhenItFails) {
  ASSERT_NE(CheckIn(m_project, m_file, MakeBytes(7, 600), "closing"), kNoneId);
  Names flushedByTheClose;
  {
    CFileFlushCounter counter;
    EXPECT_TRUE(m_database.CloseDatabase());
    flushedByTheClose = counter.FileNames();
  }
  ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  ASSERT_NE(CheckIn(m_project, m_file, MakeBytes(8, 600), "closing"), kNoneId);
  EXPECT_EQ(FlushDurably(), flushedByTheClose) << "the close flushed what the durable flush does";
  const Snapshot flushed = Take();
  {
    CFileFlushCounter counter;
    EXPECT_TRUE(m_database.CloseDatabase());
    EXPECT_EQ(counter.Count(), 0u);
  }
  // Nothing but the change-set file's copy of the database header (its
  // counters and totals), which its close writes again from the facade and
  // nothing reads back: the repository's header holds them.
  Snapshot closed = Take();
  Snapshot expected = flushed;
  for (Snapshot* snapshot : {&closed, &expected}) {
    Bytes& changeSets = (*snapshot)[CCoreDBChangeSetDataManager::kDataFileName];
    ASSERT_GE(changeSets.size(), kCoreDBRepositoryHeaderSize);
    std::fill_n(changeSets.begin(), kCoreDBRepositoryHeaderSize, 0);
  }
  EXPECT_EQ(Differing(closed, expected), "") << "a close after the durable flush changes nothing";

  ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  ASSERT_NE(CheckIn(m_project, m_file, MakeBytes(9, 600), "closing"), kNoneId);
  {
    CFileFaultScope faults;
    faults.Fail(FileFaultKind::kFlush, 1, FileFaultPersistence::kFromThenOn);
    EXPECT_FALSE(m_database.CloseDatabase());
  }
  // After a close that could not flush, the next durable flush takes every
  // file, written or not.
  ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  const Names every = FlushDurably();
  ExpectEachOnceInOrder(every);
  std::set<std::string> files;
  for (const auto& [name, bytes] : Take()) {
    files.insert(name);
  }
  EXPECT_EQ(std::set<std::string>(every.begin(), every.end()), files);
  EXPECT_TRUE(FlushDurably().empty());
  Bytes read;
  EXPECT_TRUE(ReadProjectContents(m_project, VersionIds().back(), &read));
  EXPECT_EQ(read, MakeBytes(9, 600));
}

TEST_F(DurableFlushTest, WithNoDatabaseOpenThereIsNothingToFlush) {
  ASSERT_TRUE(m_database.CloseDatabase());
  EXPECT_FALSE(m_database.FlushDatabaseDurably());
}

}  // namespace
