#pragma once
// The branch test database with the verbs the deletion, merge and
// roll-back tests share: a selected change set and the kinds of the
// activities recorded in it, the size totals, index entries, version data
// file bytes and a snapshot of a project tree's records and contents.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BranchTestSupport.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBIndexFileManager.h"

inline constexpr int64_t kRemovalRequestingUser = 7171;

class EntityRemovalTest : public BranchTest {
 protected:
  // A change set in a new category, selected for the requesting user.
  int64_t SelectChangeSet() {
    CCoreDBChangeSetDataManager* changeSets = Files().GetChangeSetStore();
    CCoreDBChangeSetCategoryRecord category;
    int64_t changeSetId = kNoneId;
    if (!changeSets->AddCategory(&category, "Work", "") ||
        !changeSets->AddChangeSet(category.id, "Change", "", Now(), kRemovalRequestingUser, &changeSetId)) {
      ADD_FAILURE() << "no change set";
      return kNoneId;
    }
    m_database.SetRequestingUser(kRemovalRequestingUser);
    m_database.SetSelectedChangeSet(changeSetId);
    return changeSetId;
  }

  // How many activities of each kind the change set holds.
  std::map<int32_t, int32_t> ActivityKinds(int64_t changeSetId) {
    std::map<int32_t, int32_t> kinds;
    CCoreList ids;
    if (Files().GetChangeSetStore()->ListActivityIds(changeSetId, ids)) {
      for (const int64_t id : Values(ids)) {
        CCoreDBChangeSetActivityRecord record;
        EXPECT_TRUE(Files().GetChangeSetStore()->ReadActivity(&record, id));
        ++kinds[record.activityKind];
      }
    }
    return kinds;
  }

  uint64_t FirstTotal() { return m_database.GetFirstSizeTotal(); }
  uint64_t SecondTotal() { return m_database.GetSecondSizeTotal(); }

  // The entry exists and is not flagged deleted.
  static bool EntryLive(const CCoreDBIndexFileManager* index, int64_t id) {
    const CCoreDBIndexRecord* entry = index == nullptr ? nullptr : index->FindRecord(id);
    return entry != nullptr && !index->IsDeleted(entry);
  }

  // The contents of the version read from version data file number, or
  // "<unreadable>".
  std::string ContentsIn(int32_t number, int64_t versionId) {
    CCoreDBFileVersionRecord record;
    if (!Files().ReadFileVersionRecord(versionId, &record) || record.storedSize == 0) {
      return "<unreadable>";
    }
    std::string bytes(record.storedSize, '\0');
    auto length = static_cast<int32_t>(bytes.size());
    if (!Files().ReadVersionContents(number, record.contentEntryIndex, bytes.data(), &length)) {
      return "<unreadable>";
    }
    bytes.resize(static_cast<size_t>(length));
    return bytes;
  }

  static std::string VersionDataFileName(int32_t number) {
    char name[64];
    std::snprintf(name, sizeof(name), "FileData/Version_%09d.dat", number);
    return name;
  }
  std::vector<uint8_t> VersionDataFileBytes(int32_t number) {
    return m_folder.ReadFile(VersionDataFileName(number));
  }

  // A maintenance branch of the project at the current time; its top.
  int64_t BranchOf(int64_t projectId, const char* name) {
    CCoreCreateBranchParameters parameters = Branch(projectId, 1, name);
    parameters.branchTime = Tick();
    Tick();
    EXPECT_TRUE(m_database.CreateBranch(&parameters)) << name;
    return parameters.newProjectId;
  }

  // Everything of a project tree that must read back the same: each
  // project's and file's record, each live version's record and contents.
  std::vector<std::string> Snapshot(int64_t projectId) {
    std::vector<std::string> lines;
    CCoreList projects;
    CCoreList files;
    AddIdToSnapshotList(projects, projectId);
    Files().CollectSubprojectTree(projectId, projects);
    for (const int64_t id : Values(projects)) {
      CCoreDBProjectRecord project;
      if (!Files().GetProject(id, &project)) {
        lines.push_back("project " + std::to_string(id) + " unreadable");
        continue;
      }
      lines.push_back("project " + std::to_string(id) + " " + Hex(project.Encode()) + " " +
                      Files().GetProjectText(id).GetBuffer());
      for (const int64_t fileId : FileIds(id)) {
        CCoreDBFileRecord file;
        if (!Files().GetFile(fileId, &file)) {
          lines.push_back("file " + std::to_string(fileId) + " unreadable");
          continue;
        }
        lines.push_back("file " + std::to_string(fileId) + " " + Hex(file.Encode()) + " " +
                        Files().GetFileNameById(fileId).GetBuffer());
        for (const int64_t versionId : VersionIds(fileId)) {
          lines.push_back("version " + std::to_string(versionId) + " " + Hex(Version(versionId).Encode()) + " " +
                          ContentsIn(project.versionDataFileNumber, versionId));
        }
      }
    }
    return lines;
  }

 private:
  static bool AddIdToSnapshotList(CCoreList& list, int64_t id) {
    list.UseInt64Values();
    return list.AddValueTail(&id);
  }
  template <typename Image>
  static std::string Hex(const Image& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
    }
    return text;
  }
};
