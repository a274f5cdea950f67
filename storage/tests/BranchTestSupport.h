#pragma once
// A database for the branch, branch copy and move tests: made through a
// facade that records every OnProjectBranched call, in a temporary folder
// under a manual clock that each verb moves on by one second, with verbs
// that build project trees, check versions in, label, rename and delete.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"

#include "DatabaseTestSupport.h"

inline constexpr QVFileTime kBranchTestStart = kFileTimeUnixEpoch + 4000 * kFileTimeTicksPerDay;
inline constexpr int64_t kBranchTestUser = 6161;
inline constexpr int64_t kBranchOtherUser = 6262;

// The facade as the data server derives it: it notes each copied project.
class CRecordingDatabase : public CCoreDBDataManager {
 public:
  bool OnProjectBranched(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                         int64_t newProjectId) override {
    m_branched.emplace_back(sourceProjectId, newProjectId);
    return parameters != nullptr && parameters->AddSelectedEntry(newProjectId, 3);
  }
  std::vector<std::pair<int64_t, int64_t>> m_branched;
};

class BranchTest : public DatabaseTest<CRecordingDatabase> {
 protected:
  BranchTest() : DatabaseTest(kBranchTestStart, "branch", "Branches", "branch tests", kBranchTestUser) {}

  // A new database also starts the clock and the branch notes afresh.
  void BeforeNewDatabase() override {
    m_clock.SetSystemFileTime(kBranchTestStart);
    m_database.m_branched.clear();
  }

  // The clock one second on; the new time.
  QVFileTime Tick() {
    m_clock.SetSystemFileTime(m_clock.GetSystemFileTime() + kFileTimeTicksPerSecond);
    return m_clock.GetSystemFileTime();
  }
  QVFileTime Now() const { return m_clock.GetSystemFileTime(); }

  int64_t NewProject(int64_t parentId, const char* name, int32_t type = 0, int64_t owner = kBranchTestUser) {
    CCoreDBProjectRecord record;
    record.projectType = type;
    Tick();
    return CreateProjectNow(parentId, name, record, CCoreString(("about " + std::string(name)).c_str()), owner);
  }

  int64_t NewFile(int64_t projectId, const char* name) {
    Tick();
    return DatabaseTest::NewFile(projectId, name);
  }

  // Checks text in with the CRC the client would give; the new version's id.
  int64_t CheckIn(int64_t projectId, int64_t fileId, const std::string& text, const char* comment = "",
                  uint32_t contentCrc = 0) {
    Tick();
    CAddFileVersionParameters parameters;
    parameters.projectId = projectId;
    parameters.fileId = fileId;
    parameters.userId = kBranchTestUser;
    parameters.contents = text.data();
    parameters.storedSize = static_cast<int32_t>(text.size());
    parameters.originalSize = static_cast<int32_t>(text.size());
    parameters.comment = CCoreString(comment);
    parameters.contentCrc = contentCrc;
    EXPECT_TRUE(m_database.AddFileVersion(&parameters)) << text;
    return parameters.versionId;
  }

  // A new file with one version per text.
  int64_t NewFileWith(int64_t projectId, const char* name, const std::vector<std::string>& texts) {
    const int64_t id = NewFile(projectId, name);
    for (const std::string& text : texts) {
      CheckIn(projectId, id, text);
    }
    return id;
  }

  // An ordinary label on the entity at the next second; its id.
  int64_t Label(int64_t entityId, const char* name) {
    const int64_t id = Files().CreateLabel(entityId, name, "", 0, 1, Tick(), kBranchTestUser);
    EXPECT_NE(id, kNoneId) << "label " << name;
    return id;
  }

  void RenameFile(int64_t projectId, int64_t fileId, const char* name) {
    Tick();
    ASSERT_TRUE(Files().RenameFile(projectId, fileId, name, kBranchTestUser)) << name;
  }

  // Marks the file deleted now, as deletion does when a label shows it.
  void MarkFileDeleted(int64_t fileId) {
    CCoreDBFileRecord record = File(fileId);
    record.deletedFlag = 1;
    record.deletionTime = Tick();
    ASSERT_TRUE(Files().WriteFileRecord(fileId, record));
  }

  std::string Text(int64_t textId) {
    CCoreString text;
    (void)Files().GetText(textId, &text);
    return text.GetBuffer();
  }

  // The stored bytes of the version, from the version data file of the
  // project that holds it now.
  std::string Contents(int64_t projectId, int64_t versionId) {
    const CCoreDBFileVersionRecord record = Version(versionId);
    std::string bytes(record.storedSize, '\0');
    auto length = static_cast<int32_t>(bytes.size());
    if (record.storedSize == 0 ||
        !Files().ReadVersionContents(Project(projectId).versionDataFileNumber, record.contentEntryIndex,
                                     bytes.data(), &length)) {
      return "<unreadable>";
    }
    bytes.resize(static_cast<size_t>(length));
    return bytes;
  }

  std::vector<int64_t> FileIds(int64_t projectId) {
    CCoreList ids;
    (void)Files().ListFileIds(projectId, ids);
    return Values(ids);
  }
  std::vector<int64_t> SubprojectIds(int64_t projectId) {
    CCoreList ids;
    (void)Files().ListSubprojectIds(projectId, ids);
    return Values(ids);
  }
  std::vector<int64_t> VersionIds(int64_t fileId) {
    CCoreList ids;
    (void)Files().ListFileVersionIds(fileId, ids);
    return Values(ids);
  }
  std::vector<int64_t> LabelIds(int64_t entityId) {
    CCoreList ids;
    (void)Files().ListLabelIds(entityId, ids);
    return Values(ids);
  }
  std::vector<int64_t> BranchIds(int64_t projectId) {
    CCoreList ids;
    (void)Files().ListBranchIds(projectId, ids);
    return Values(ids);
  }
  std::vector<int64_t> MoveIds(int64_t entityId) {
    CCoreList ids;
    (void)Files().ListMoveIds(entityId, ids);
    return Values(ids);
  }
  std::vector<int64_t> RootIds() {
    CCoreList ids;
    (void)Files().CollectRootProjectIds(ids);
    return Values(ids);
  }

  CCoreDBBranchRecord BranchRecord(int64_t branchId) {
    CCoreDBBranchRecord record;
    EXPECT_TRUE(Files().ReadBranchRecord(branchId, &record)) << "branch " << branchId;
    return record;
  }

  // Parameters of a branch of source with a label name.
  static CCoreCreateBranchParameters Branch(int64_t sourceId, int32_t kind, const char* name,
                                            int64_t labelId = kNoneId) {
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = sourceId;
    parameters.kind = kind;
    parameters.name = name;
    parameters.description = "the branch";
    parameters.labelName = "Branched";
    parameters.labelDescription = "branch label";
    parameters.branchPointLabelId = labelId;
    parameters.userId = kBranchTestUser;
    return parameters;
  }
};
