#pragma once
// The base of the storage tests that work on a whole database: one made
// through the facade in a temporary folder, the process clock replaced by
// a manual one for the test's life, with the verbs every such test needs
// (new database, reopen, create project and file, read records back).
// Database is CCoreDBDataManager or a facade derived from it.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "support/TemporaryFolder.h"

template <typename Database = CCoreDBDataManager>
class DatabaseTest : public ::testing::Test {
 protected:
  // now: the clock's start; folderName: the temporary folder's; name and
  // description: the database's; userId: who adds files.
  DatabaseTest(QVFileTime now, const char* folderName, const char* name, const char* description, int64_t userId)
      : m_clock{now}, m_folder{folderName}, m_name(name), m_description(description), m_userId(userId) {
    PlatformSetClock(&m_clock);
  }
  ~DatabaseTest() override {
    m_database.CloseDatabase();
    PlatformSetClock(nullptr);
  }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(NewDatabase()); }

  // Closes the database and makes an empty one in the emptied folder.
  void NewDatabase() {
    m_database.CloseDatabase();
    m_folder.Empty();
    BeforeNewDatabase();
    ASSERT_TRUE(m_database.CreateDatabase(m_folder.GetPathString(), m_name, m_description));
  }

  // What a fixture resets along with each new database.
  virtual void BeforeNewDatabase() {}

  void Reopen() {
    ASSERT_TRUE(m_database.CloseDatabase());
    ASSERT_TRUE(m_database.OpenDatabase(m_folder.GetPathString()));
  }

  CCoreDBFileManager& Files() { return m_database.GetFileManager(); }

  // record created under parent (none: a root), made and modified now.
  int64_t CreateProjectNow(int64_t parentId, const char* name, CCoreDBProjectRecord record,
                           const CCoreString& description, int64_t ownerId) {
    record.creationTime = m_clock.GetSystemFileTime();
    record.modificationTime = record.creationTime;
    const int64_t id = Files().CreateProject(parentId, &record, name, description, ownerId);
    EXPECT_NE(id, kNoneId) << "project " << name;
    return id;
  }

  int64_t NewFile(int64_t projectId, const char* name) {
    const int64_t id = Files().AddFile(projectId, name, "", m_userId, nullptr);
    EXPECT_NE(id, kNoneId) << "file " << name;
    return id;
  }

  CCoreDBProjectRecord Project(int64_t projectId) {
    CCoreDBProjectRecord record;
    EXPECT_TRUE(Files().GetProject(projectId, &record)) << "project " << projectId;
    return record;
  }

  CCoreDBFileRecord File(int64_t fileId) {
    CCoreDBFileRecord record;
    EXPECT_TRUE(Files().GetFile(fileId, &record)) << "file " << fileId;
    return record;
  }

  CCoreDBFileVersionRecord Version(int64_t versionId) {
    CCoreDBFileVersionRecord record;
    EXPECT_TRUE(Files().ReadFileVersionRecord(versionId, &record)) << "version " << versionId;
    return record;
  }

  CCoreDBLabelRecord LabelRecord(int64_t labelId) {
    CCoreDBLabelRecord record;
    CCoreString name;
    CCoreString description;
    EXPECT_TRUE(Files().GetLabelAndTexts(labelId, &record, &name, &description)) << "label " << labelId;
    return record;
  }

  CCoreDBAccumulationRecord Counters(int64_t projectId) {
    CCoreDBAccumulationRecord record;
    EXPECT_TRUE(Files().ReadProjectCounters(projectId, &record)) << "counters of " << projectId;
    return record;
  }

  // The int64 values of list in order.
  static std::vector<int64_t> Values(CCoreList& list) {
    std::vector<int64_t> values;
    for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
      values.push_back(*static_cast<const int64_t*>(payload));
    }
    list.IterEnd();
    return values;
  }

  CPlatformManualClock m_clock;
  CTemporaryFolder m_folder;
  Database m_database;

 private:
  const char* m_name;
  const char* m_description;
  int64_t m_userId;
};
