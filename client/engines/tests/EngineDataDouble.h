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
#include <functional>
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
    // 2 for the bytes of an image, else 0.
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
    QVFileTime deletionTime = 0;
    // 0: the branch creation time.
    QVFileTime latestMergeTime = 0;
  };

  struct File {
    int64_t project = -1;
    std::vector<std::pair<QVFileTime, CCoreString>> names;
    int64_t originId = -1;
    QVFileTime entryTime = 0;
    std::vector<Version> versions;
    bool deleted = false;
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
    size_t overrides = 0;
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
  // The file's record, made when missing (set deleted and the like).
  File& GetFileRecord(int64_t id) { return m_files[id]; }
  // Makes the pair branch-related with these times (either order asks).
  void SetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime a, QVFileTime b);
  // The reply of the comparison of projectId: its result and its entries.
  void SetComparison(int64_t projectId, int32_t result, std::vector<Entry> entries);
  // The unbased record of entityId relative to projectId.
  void SetUnbased(int64_t entityId, int64_t projectId, int64_t counterpartId, uint8_t firstFlag = 0,
                  uint8_t secondFlag = 1);
  // A version of the file; its CRC-32 is that of bytes.
  void AddVersion(int64_t fileId, int64_t versionId, QVFileTime time, const std::string& bytes);
  // Answers of the relating look-ups (288, 289) that differ from the
  // default: the entity itself when it lies in the project's tree, else the
  // one there whose origin is it, else the one there that is its origin.
  void SetRelatedProject(int64_t projectId, int64_t id, int64_t relatedId);
  void SetRelatedFile(int64_t projectId, int64_t fileId, int64_t relatedId);
  // The named operation (as it is called, e.g. "ListProjectTreeIds") fails
  // from now on.
  void Fail(const std::string& operation) { m_failing.insert(operation); }
  void Heal(const std::string& operation) { m_failing.erase(operation); }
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
  bool GetParentProjectId(int64_t projectId, int64_t* parentId) override;
  int64_t FindRelatedProject(int64_t projectId, int64_t id, int64_t otherId) override;
  int64_t FindRelatedFile(int64_t projectId, int64_t fileId, int64_t id, int64_t otherId) override;
  bool GetUnbasedData(int64_t entityId, int64_t projectId, CHierarchyComparisonUnbasedDataEntry* record) override;
  int64_t GetProjectDatabaseId(int64_t projectId) override;
  bool GetProjectName(int64_t projectId, CCoreString* name) override;
  bool GetProjectNameAtTime(int64_t projectId, QVFileTime time, CCoreString* name) override;
  bool IsBranchBaseOrBranch(int64_t projectId) override;
  bool IsProjectDeleted(int64_t projectId) override;
  bool FindSubprojectInTree(int64_t rootProjectId, int64_t subprojectId) override;
  int64_t FindSubprojectByName(int64_t projectId, const CCoreString& name) override;
  int64_t FindFileByName(int64_t projectId, const CCoreString& name, bool skipDeleted) override;
  bool GetFileName(int64_t fileId, CCoreString* name) override;
  int64_t GetFileProject(int64_t fileId) override;
  int64_t FindVersionAtTime(int64_t fileId, QVFileTime time) override;
  bool GetVersionContentCrc32(int64_t fileId, int64_t versionId, uint32_t* crc32) override;
  std::unique_ptr<CHierarchyComparisonResultEntry> NewResultEntry() override;
  CCoreString GetMergeDataFolder() override;
  bool IsCurrentDatabaseOnline() override;
  bool HasDatabase(int64_t databaseId) override;
  bool IsDatabaseBlocked(int64_t databaseId) override;
  bool SelectDatabase(int64_t databaseId) override;
  bool IsMergeInProgress(int64_t projectId, int64_t mergeId) override;
  bool OverrideWorkingFolder(int64_t projectId, const CCoreString& folder) override;
  void RestoreWorkingFolder(int64_t projectId) override;
  CCoreString GetProjectWorkingFolder(int64_t projectId) override;
  int32_t GetLatestVersion(int64_t projectId, CEngineProgressInterface* progress, bool includeHidden) override;
  int32_t GetVersionsAtTime(int64_t projectId, QVFileTime time, CEngineProgressInterface* progress,
                            bool includeHidden) override;
  bool GetProjectDeletionTime(int64_t projectId, QVFileTime* time) override;
  int64_t FindBranchAncestor(int64_t projectId) override;
  bool GetLatestMergeTime(int64_t projectId, QVFileTime* time) override;
  bool SetProjectName(int64_t projectId, const CCoreString& name) override;
  bool SetFileName(int64_t fileId, const CCoreString& name) override;
  bool GetFileNameAtTime(int64_t fileId, QVFileTime time, CCoreString* name) override;
  CCoreString GetWorkingFilePath(int64_t fileId) override;
  int64_t GetCurrentVersion(int64_t fileId) override;
  int64_t FindVersionAsOf(int64_t fileId, QVFileTime time) override;
  int64_t FindVersionByNumber(int64_t fileId, int32_t number) override;
  bool FindVersionById(int64_t fileId, int64_t versionId) override;
  bool GetVersionTime(int64_t fileId, int64_t versionId, QVFileTime* time) override;
  bool WriteVersionToWorkingFolder(int64_t fileId, int64_t versionId) override;
  bool WriteVersionToFolder(int64_t fileId, int64_t versionId, const CCoreString& folder, bool readOnly) override;
  bool ReadVersionContent(int64_t fileId, int64_t versionId, CReadOnlyTextFileManager* text) override;
  bool LoadVersionImage(int64_t fileId, int64_t versionId, CCoreImage* image) override;
  int32_t GetVersionContentKind(int64_t fileId, int64_t versionId) override;
  bool IsVersionImage(int64_t fileId, int64_t versionId) override;
  int32_t GetVersionImageFormat(int64_t fileId, int64_t versionId) override;

  // Marks the project deleted at time.
  void DeleteProject(int64_t id, QVFileTime time);
  // The files written into folders so far, in order.
  [[nodiscard]] const std::vector<std::string>& GetWrittenPaths() const { return m_written; }

  // Runs after every get that succeeded, as if the tree had held more.
  std::function<void()> m_afterGet;

  // --- merge data -----------------------------------------------------------
  CCoreString m_mergeDataFolder;
  bool m_online = true;
  // The databases the data manager knows; SelectDatabase makes one current
  // unless it is blocked for selection here.
  std::set<int64_t> m_knownDatabases{1};
  std::set<int64_t> m_blockedDatabases;
  std::set<int64_t> m_unselectableDatabases;
  // (project id, merge id) of the merges in progress.
  std::set<std::pair<int64_t, int64_t>> m_mergesInProgress;

  int64_t m_databaseId = 1;
  std::map<int64_t, CCoreString> m_workingFolders;

 private:
  // Records the call; true when the operation is made to fail.
  bool Call(const char* operation);
  [[nodiscard]] const Project* GetProject(int64_t id) const;
  [[nodiscard]] const File* GetFile(int64_t id) const;
  [[nodiscard]] const Version* GetVersion(int64_t fileId, int64_t versionId) const;
  // The latest version current at time; null when none.
  [[nodiscard]] const Version* VersionAt(const File& file, QVFileTime time) const;
  // Writes the version's bytes as folder/name: name must be one path
  // component, nothing at the path may be a link.
  bool WriteInto(const CCoreString& folder, const CCoreString& name, const Version& version, bool readOnly);
  // The versions current at time (INT64_MAX: the latest) of every file of
  // the project's tree into the working folders; subproject folders made.
  int32_t GetTree(int64_t projectId, QVFileTime time, CEngineProgressInterface* progress);
  [[nodiscard]] bool InTree(int64_t rootProjectId, int64_t projectId) const;
  // The root and every project below it.
  [[nodiscard]] std::unordered_set<int64_t> TreeProjects(int64_t rootProjectId) const;
  [[nodiscard]] CCoreString ResolveName(const std::vector<std::pair<QVFileTime, CCoreString>>& names) const;
  [[nodiscard]] static CCoreString NameAt(const std::vector<std::pair<QVFileTime, CCoreString>>& names,
                                          QVFileTime time);
  // The look-up indexes, rebuilt after the tables changed.
  void EnsureIndexes();
  // The entity of the map (of ids in projectId's tree) that relates to id.
  template <typename Map>
  [[nodiscard]] int64_t Related(const Map& entities, const std::unordered_map<int64_t, std::vector<int64_t>>& byOrigin,
                                int64_t projectId, int64_t id) const;

  std::unordered_map<int64_t, Project> m_projects;
  std::unordered_map<int64_t, File> m_files;
  std::map<std::pair<int64_t, int64_t>, int64_t> m_relatedProjects;
  std::map<std::pair<int64_t, int64_t>, int64_t> m_relatedFiles;
  bool m_indexesDirty = true;
  // "parent|folded stored name" -> ids, in id order.
  std::unordered_map<std::string, std::vector<int64_t>> m_subprojectsByName;
  std::unordered_map<std::string, std::vector<int64_t>> m_filesByName;
  std::unordered_map<int64_t, std::vector<int64_t>> m_projectsByOrigin;
  std::unordered_map<int64_t, std::vector<int64_t>> m_filesByOrigin;
  std::unordered_set<int64_t> m_branchBases;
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
  // Project id -> its working-folder overrides, the last one in force.
  std::map<int64_t, std::vector<CCoreString>> m_overrides;
  std::vector<std::string> m_written;
};
