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

#include "DatabaseTestSupport.h"

// Far from the null time in every time zone.
inline constexpr QVFileTime kRecordTestNow = kFileTimeUnixEpoch + 2000 * kFileTimeTicksPerDay;
inline constexpr int64_t kRecordTestUser = 4242;

class ProjectFileRecordTest : public DatabaseTest<> {
 protected:
  ProjectFileRecordTest() : DatabaseTest(kRecordTestNow, "records", "Records", "record tests", kRecordTestUser) {}

  // A project created now under parent (none: a root).
  int64_t NewProject(int64_t parentId, const char* name, int32_t type = 0, int64_t ownerId = kRecordTestUser) {
    CCoreDBProjectRecord record;
    record.projectType = type;
    return CreateProjectNow(parentId, name, record, "", ownerId);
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

  // True when the text store holds textId and has it flagged deleted.
  bool TextIsDeleted(int64_t textId) {
    const CCoreDBTextDataManager* texts = Files().GetTextDataStore();
    const CCoreDBIndexRecord* entry = texts->FindRecord(textId);
    return entry != nullptr && texts->IsDeleted(entry);
  }
};
