#pragma once
// A database for the tests of the project and file record operations: made
// in a temporary folder through the facade, the process clock replaced by a
// manual one, with verbs that add projects, files and versions and read
// back counters and id lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "support/TemporaryFolder.h"

// Far from the null time in every time zone.
inline constexpr QVFileTime kRecordTestNow = kFileTimeUnixEpoch + 2000 * kFileTimeTicksPerDay;
inline constexpr int64_t kRecordTestUser = 4242;

class ProjectFileRecordTest : public ::testing::Test {
 protected:
  ProjectFileRecordTest() { PlatformSetClock(&m_clock); }
  ~ProjectFileRecordTest() override {
    (void)m_database.CloseDatabase();
    PlatformSetClock(nullptr);
  }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(NewDatabase()); }

  // Closes the database and makes an empty one in the emptied folder.
  void NewDatabase() {
    (void)m_database.CloseDatabase();
    m_folder.Empty();
    ASSERT_TRUE(m_database.CreateDatabase(m_folder.GetPathString(), "Records", "record tests"));
  }

  CCoreDBFileManager& Files() { return m_database.GetFileManager(); }

  // A project created now under parent (none: a root).
  int64_t NewProject(int64_t parentId, const char* name, int32_t type = 0, int64_t ownerId = kRecordTestUser) {
    CCoreDBProjectRecord record;
    record.projectType = type;
    record.creationTime = m_clock.GetSystemFileTime();
    record.modificationTime = record.creationTime;
    const int64_t id = Files().CreateProject(parentId, &record, name, "", ownerId);
    EXPECT_NE(id, kNoneId) << "project " << name;
    return id;
  }

  int64_t NewFile(int64_t projectId, const char* name) {
    const int64_t id = Files().AddFile(projectId, name, "", kRecordTestUser, nullptr);
    EXPECT_NE(id, kNoneId) << "file " << name;
    return id;
  }

  // A version of the file at time through the record family.
  int64_t AddVersion(int64_t fileId, QVFileTime time, CCoreDBFileVersionRecord record = {}) {
    record.versionTime = time;
    int64_t position = 0;
    if (!Files().AddFileVersionRecord(&record, &position) ||
        !Files().GetFileVersionIndex()->AddRecord(record.id, fileId, position)) {
      ADD_FAILURE() << "version not added";
      return kNoneId;
    }
    return record.id;
  }

  CCoreDBAccumulationRecord Counters(int64_t projectId) {
    CCoreDBAccumulationRecord record;
    EXPECT_TRUE(Files().ReadProjectCounters(projectId, &record)) << "counters of " << projectId;
    return record;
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

  // True when the text store holds textId and has it flagged deleted.
  bool TextIsDeleted(int64_t textId) {
    const CCoreDBTextDataManager* texts = Files().GetTextDataStore();
    const CCoreDBIndexRecord* entry = texts->FindRecord(textId);
    return entry != nullptr && texts->IsDeleted(entry);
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

  CPlatformManualClock m_clock{kRecordTestNow};
  CTemporaryFolder m_folder{"records"};
  CCoreDBDataManager m_database;
};
