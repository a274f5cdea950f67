#pragma once
// A database for the check-in and project operation tests: made through
// the facade in a temporary folder under a manual clock, with verbs that
// add projects and files, check versions in through the facade, build a
// branch project from records and read contents back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"

#include "DatabaseTestSupport.h"

inline constexpr QVFileTime kCheckInTestNow = kFileTimeUnixEpoch + 3000 * kFileTimeTicksPerDay;
inline constexpr int64_t kCheckInTestUser = 5151;

using Bytes = std::vector<uint8_t>;

// size bytes that differ from every other seed's.
inline Bytes MakeBytes(uint32_t seed, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>((seed * 131 + i * 7 + (i >> 8)) & 0xFF);
  }
  return bytes;
}

class CheckInTest : public DatabaseTest<> {
 protected:
  CheckInTest() : DatabaseTest(kCheckInTestNow, "checkin", "CheckIns", "check-in tests", kCheckInTestUser) {}

  int64_t NewProject(int64_t parentId, const char* name, CCoreDBProjectRecord record = {}) {
    return CreateProjectNow(parentId, name, record, "", kCheckInTestUser);
  }

  // Check-in parameters for bytes; the caller may change them.
  static CAddFileVersionParameters Parameters(int64_t projectId, int64_t fileId, const Bytes& bytes,
                                              const char* comment = "") {
    CAddFileVersionParameters parameters;
    parameters.projectId = projectId;
    parameters.fileId = fileId;
    parameters.userId = kCheckInTestUser;
    parameters.contents = bytes.empty() ? nullptr : bytes.data();
    parameters.storedSize = static_cast<int32_t>(bytes.size());
    parameters.originalSize = static_cast<int32_t>(bytes.size() * 2);
    parameters.contentCrc = 0x1234;
    parameters.comment = CCoreString(comment);
    return parameters;
  }

  // Checks bytes in through the facade; the new version's id, or none.
  int64_t CheckIn(int64_t projectId, int64_t fileId, const Bytes& bytes, const char* comment = "") {
    CAddFileVersionParameters parameters = Parameters(projectId, fileId, bytes, comment);
    if (!m_database.AddFileVersion(&parameters)) {
      return kNoneId;
    }
    return parameters.versionId;
  }

  // The contents of the version, read from version data file number; false
  // when they cannot be read.
  bool ReadContents(int64_t versionId, int32_t number, Bytes* bytes) {
    bytes->clear();
    CCoreDBFileVersionRecord record;
    if (!Files().ReadFileVersionRecord(versionId, &record) || record.storedSize == 0) {
      return false;
    }
    Bytes buffer(record.storedSize);
    auto length = static_cast<int32_t>(buffer.size());
    if (!Files().ReadVersionContents(number, record.contentEntryIndex, buffer.data(), &length)) {
      return false;
    }
    buffer.resize(static_cast<size_t>(length));
    *bytes = buffer;
    return true;
  }

  // The same from the file the project names now.
  bool ReadProjectContents(int64_t projectId, int64_t versionId, Bytes* bytes) {
    return ReadContents(versionId, Project(projectId).versionDataFileNumber, bytes);
  }

  // The name of version data file number inside the database folder.
  static std::string VersionDataFileName(int32_t number) {
    char name[64];
    std::snprintf(name, sizeof(name), "FileData/Version_%09d.dat", number);
    return name;
  }

  // A branch project of base built from records as branch creation leaves
  // it: the base's version data file number with the flag cleared, a start
  // label at startTime and a side-1 branch record naming both.
  int64_t NewBranchProject(int64_t baseId, const char* name, QVFileTime startTime) {
    CCoreDBProjectRecord record;
    record.versionDataFileNumber = Project(baseId).versionDataFileNumber;
    record.versionDataFileFlag = 0;
    record.originProjectId = baseId;
    record.projectType = 1;
    const int64_t branchId = NewProject(kNoneId, name, record);
    CCoreDBLabelRecord label;
    label.userId = kCheckInTestUser;
    label.labelTime = startTime;
    label.labelKind = 3;
    EXPECT_TRUE(Files().AddLabelRecord(&label, branchId));
    CCoreDBBranchRecord branch;
    branch.userId = kCheckInTestUser;
    branch.otherProjectId = baseId;
    branch.creationTime = startTime;
    branch.branchTime = startTime;
    branch.startTime = startTime;
    branch.startLabelId = label.id;
    branch.side = 1;
    branch.branchKind = 1;
    EXPECT_TRUE(Files().AddBranchRecord(&branch, branchId));
    return branchId;
  }

  // A copy of the version under targetFile that still names the same
  // contents entry, as branch creation makes it.
  int64_t CopyVersionRecord(int64_t versionId, int64_t targetFileId) {
    const CCoreDBFileVersionRecord source = Version(versionId);
    EXPECT_TRUE(Files().CopyFileVersionRecord(source, File(targetFileId), "copied", false));
    CCoreList ids;
    EXPECT_TRUE(Files().ListFileVersionIds(targetFileId, ids));
    const std::vector<int64_t> values = Values(ids);
    return values.empty() ? kNoneId : values.back();
  }
};
