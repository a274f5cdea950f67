#pragma once
// CEngineDataDouble: an in-memory CEngineDataInterface for the engines'
// tests and benchmarks. It holds projects (parents, names renamed over
// time, origin ids, deletion, entry, branch and merge times) and files
// (project, names, origin ids, entry times, versions), answers the server
// look-ups from tables the test fills, can make any operation fail, records
// the calls it gets, and tells whether the name-resolution time and the
// working folders are as they were at a snapshot.
//
// Names resolve at the name-resolution time: a name given with a time holds
// from that time on; the first name of an entity holds from time 0.
//
// Thread safety: none; a double belongs to its test's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/engines/EngineDataInterface.h"
#include "client/engines/HierarchyComparisonResultEntry.h"

class CEngineDataDouble : public CEngineDataInterface {
 public:
  struct Version {
    int64_t id = -1;
    int32_t number = 0;
    QVFileTime time = 0;
    std::string bytes;
    int32_t kind = 0;
    uint32_t crc32 = 0;
  };

  struct Project {
    int64_t parent = -1;
    std::vector<std::pair<QVFileTime, CCoreString>> names;
    int64_t originId = -1;
    bool deleted = false;
    QVFileTime entryTime = 0;
    QVFileTime branchCreationTime = 0;
    QVFileTime branchSecondTime = 0;
    bool hasBranchRecord = false;
  };

  struct File {
    int64_t project = -1;
    std::vector<std::pair<QVFileTime, CCoreString>> names;
    int64_t originId = -1;
    QVFileTime entryTime = 0;
    std::vector<Version> versions;
  };

  // One entry of a scripted comparison reply.
  struct Entry {
    int32_t itemType = CHierarchyComparisonResultEntry::kFile;
    int32_t changeKind = CHierarchyComparisonResultEntry::kContentChanged;
    int64_t firstId = -1;
    int64_t secondId = -1;
    int64_t parentId = -1;
    int64_t firstOriginId = -1;
    CCoreString name;
    CCoreString newName;
  };

  // The window and the related projects of the last comparison of a project.
  struct ComparisonCall {
    int64_t otherId = -1;
    int64_t thirdId = -1;
    QVFileTime windowStart = 0;
    QVFileTime windowEnd = 0;
  };

  struct State {
    QVFileTime nameResolutionTime = 0;
    std::map<int64_t, CCoreString> workingFolders;
  };

  CEngineDataDouble();
  ~CEngineDataDouble() override;

  // --- filling ------------------------------------------------------------
  Project& AddProject(int64_t id, int64_t parent, const CCoreString& name, QVFileTime entryTime = 0,
                      int64_t originId = -1);
  void RenameProject(int64_t id, QVFileTime from, const CCoreString& name);
  // The project's own branch record.
  void SetBranchTimes(int64_t id, QVFileTime creation, QVFileTime second);
  File& AddFile(int64_t id, int64_t project, const CCoreString& name, QVFileTime entryTime = 0,
                int64_t originId = -1);
  void RenameFile(int64_t id, QVFileTime from, const CCoreString& name);
  // Makes the pair branch-related with these times (either order asks).
  void SetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime a, QVFileTime b);
  // The reply of the comparison of projectId: its result and its entries.
  void SetComparison(int64_t projectId, int32_t result, std::vector<Entry> entries);
  // The unbased record of entityId relative to projectId.
  void SetUnbased(int64_t entityId, int64_t projectId, int64_t counterpartId, uint8_t firstFlag = 0,
                  uint8_t secondFlag = 1);
  // The named operation (as it is called, e.g. "ListProjectTreeIds") fails
  // from now on.
  void Fail(const std::string& operation) { m_failing.insert(operation); }
  // Off: neither the calls nor the name-resolution times are recorded.
  void SetRecordCalls(bool record) { m_recordCalls = record; }

  // --- checks -------------------------------------------------------------
  [[nodiscard]] int32_t CountCalls(const std::string& operation) const;
  [[nodiscard]] const std::vector<std::string>& GetCalls() const { return m_calls; }
  [[nodiscard]] State TakeSnapshot() const;
  [[nodiscard]] bool IsAsAt(const State& state) const;
  [[nodiscard]] const ComparisonCall* FindComparisonCall(int64_t projectId) const;
  // Every name-resolution time that was set, in order.
  [[nodiscard]] const std::vector<QVFileTime>& GetNameTimesSet() const { return m_nameTimesSet; }
  // The name-resolution time while each name was taken, in order.
  [[nodiscard]] const std::vector<QVFileTime>& GetNameTimesRead() const { return m_nameTimesRead; }

  // --- CEngineDataInterface -------------------------------------------------
  int64_t GetCurrentDatabaseId() override;
  QVFileTime GetNameResolutionTime() override;
  void SetNameResolutionTime(QVFileTime time) override;
  void ResetNameResolutionTime(int64_t projectId) override;
  int32_t CompareProjectTrees(int64_t projectId, int64_t otherId, int64_t thirdId, QVFileTime windowStart,
                              QVFileTime windowEnd, bool localOnly, CHierarchyComparisonManager* manager) override;
  bool GetFileProjectId(int64_t fileId, int64_t* projectId) override;
  bool GetUnbasedDataList(const std::vector<int64_t>& ids, int64_t projectId,
                          std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* records) override;
  bool ListProjectTreeIds(int64_t projectId, CCoreOptimizedMap* ids) override;
  bool ListOriginIdPairs(int64_t projectId, CCoreOptimizedMap* pairs) override;
  bool FindProject(int64_t projectId) override;
  int64_t GetProjectParent(int64_t projectId) override;
  int64_t GetProjectOriginId(int64_t projectId) override;
  bool GetProjectResolvedName(int64_t projectId, CCoreString* name) override;
  bool GetProjectEntryTime(int64_t projectId, QVFileTime* time) override;
  bool GetBranchCreationTime(int64_t projectId, QVFileTime* time) override;
  bool GetBranchSecondTime(int64_t projectId, QVFileTime* time) override;
  bool GetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime* a, QVFileTime* b) override;
  bool FindFileInTree(int64_t rootProjectId, int64_t fileId) override;
  bool FindFile(int64_t fileId) override;
  int64_t GetFileOriginId(int64_t fileId) override;
  bool GetFileResolvedName(int64_t fileId, CCoreString* name) override;
  bool GetFileEntryTime(int64_t fileId, QVFileTime* time) override;

  int64_t m_databaseId = 1;
  std::map<int64_t, CCoreString> m_workingFolders;

 private:
  // Records the call; true when the operation is made to fail.
  bool Call(const char* operation);
  [[nodiscard]] const Project* GetProject(int64_t id) const;
  [[nodiscard]] const File* GetFile(int64_t id) const;
  [[nodiscard]] bool InTree(int64_t rootProjectId, int64_t projectId) const;
  // The root and every project below it.
  [[nodiscard]] std::unordered_set<int64_t> TreeProjects(int64_t rootProjectId) const;
  [[nodiscard]] CCoreString ResolveName(const std::vector<std::pair<QVFileTime, CCoreString>>& names) const;

  std::unordered_map<int64_t, Project> m_projects;
  std::unordered_map<int64_t, File> m_files;
  std::map<std::pair<int64_t, int64_t>, std::pair<QVFileTime, QVFileTime>> m_mergeTimes;
  std::unordered_map<int64_t, std::pair<int32_t, std::vector<Entry>>> m_comparisons;
  std::map<int64_t, ComparisonCall> m_comparisonCalls;
  std::map<std::pair<int64_t, int64_t>, CHierarchyComparisonUnbasedDataEntry> m_unbased;
  std::set<std::string> m_failing;
  std::vector<std::string> m_calls;
  bool m_recordCalls = true;
  QVFileTime m_nameResolutionTime;
  std::vector<QVFileTime> m_nameTimesSet;
  std::vector<QVFileTime> m_nameTimesRead;
};
