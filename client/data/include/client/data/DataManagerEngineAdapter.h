/*
 * Lets comparison and merge engines work on cached projects, files and versions purely through
 * ids, names and times: the overrides take and return these or engine types, while entity pointers
 * stay behind three private lookups. An engine call arrives with an id, a lookup turns it into the
 * entity, and the answer goes back as a plain value or through an out-parameter. State lives in
 * the data manager, reached through one reference, so selecting another database affects what
 * later calls work on. Progress travels the opposite way, from the engine through a small wrapper
 * to the data layer's own sink.
 */
#pragma once
// CDataManagerEngineAdapter: the comparison and merge engines' data
// interface (CEngineDataInterface) over a CDataManager and its current
// database. The data manager owns one and hands it to the engines it
// runs; each operation reaches the data-layer operation that specifies it
// (CompareProjectTrees the project-tree comparison, GetParentProjectId
// CheckParentProjectAccess, GetFileProjectId CheckFileProjectAccess,
// ListOriginIdPairs GetMergeFileState, FindRelatedProject
// ResolveMergeProject, the working-folder override the project's
// OverrideWorkingFolder, a file's entry time its effective creation time)
// and answers with the codes the interface promises.
//
// CEventNotifyProgress: the engines' progress interface forwarding to a
// data-layer CEventNotify (which may be null: never cancelled).
//
// Thread safety: as CDataManager: the thread that runs the engine.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/engines/EngineDataInterface.h"

class CDataManager;
class CEventNotify;
class CFileEntity;
class CFileVersionEntity;
class CProjectEntity;

class CEventNotifyProgress : public CEngineProgressInterface {
 public:
  explicit CEventNotifyProgress(CEventNotify* notify) : m_notify(notify) {}
  ~CEventNotifyProgress() override;

  void SetText(const CCoreString& text) override;
  void Notify(int32_t code) override;
  [[nodiscard]] bool IsCancelled() override;
  // Hands back the very pointer given to the constructor, so data-layer code that wants a
  // CEventNotify can unwrap it; callers must allow for null.
  [[nodiscard]] CEventNotify* GetNotify() const { return m_notify; }

 private:
  // A plain pointer: the sink has to stay alive for as long as this wrapper is used.
  CEventNotify* m_notify;
};

class CDataManagerEngineAdapter : public CEngineDataInterface {
 public:
  // Binds the reference and calls nothing on manager, so an adapter may be built while its owning
  // data manager is still being constructed.
  explicit CDataManagerEngineAdapter(CDataManager& manager) : m_manager(manager) {}
  ~CDataManagerEngineAdapter() override;

  CDataManagerEngineAdapter(const CDataManagerEngineAdapter&) = delete;
  CDataManagerEngineAdapter& operator=(const CDataManagerEngineAdapter&) = delete;

  // A const adapter still gives out a modifiable manager, because constness does not reach through
  // the reference.
  [[nodiscard]] CDataManager& GetDataManager() const { return m_manager; }

  int64_t GetCurrentDatabaseId() override;
  QVFileTime GetNameResolutionTime() override;
  // CDatabaseInterface keeps its name resolution time in its own rename manager, so the time
  // belongs to one database and does not follow a switch to another.
  void SetNameResolutionTime(QVFileTime time) override;
  void ResetNameResolutionTime(int64_t projectId) override;

  // At the data layer, GetHierarchyComparison expects -1 for an absent other or third project and
  // passes entries to a collector; here a comparison manager takes the collector's place.
  int32_t CompareProjectTrees(int64_t projectId, int64_t otherId, int64_t thirdId, QVFileTime windowStart,
                              QVFileTime windowEnd, bool localOnly, CHierarchyComparisonManager* manager) override;
  bool GetFileProjectId(int64_t fileId, int64_t* projectId) override;
  // The vector holds unique_ptrs, so the records belong to the caller. GetUnbasedData is the
  // single-entity form and fills a record the caller already has.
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

  // Not interchangeable with GetProjectParent: this one goes through the access check and reports
  // success apart from the id.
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
  // Ownership passes to the engine, which sees just the base type and so needs no knowledge of the
  // data layer's entry class.
  std::unique_ptr<CHierarchyComparisonResultEntry> NewResultEntry() override;

  CCoreString GetMergeDataFolder() override;
  bool IsCurrentDatabaseOnline() override;
  bool HasDatabase(int64_t databaseId) override;
  bool IsDatabaseBlocked(int64_t databaseId) override;
  bool SelectDatabase(int64_t databaseId) override;
  bool IsMergeInProgress(int64_t projectId, int64_t mergeId) override;

  // Pair this with RestoreWorkingFolder on failure paths too: MergeProjects promises that the
  // target's working folder is as before whatever the ending.
  bool OverrideWorkingFolder(int64_t projectId, const CCoreString& folder) override;
  void RestoreWorkingFolder(int64_t projectId) override;
  CCoreString GetProjectWorkingFolder(int64_t projectId) override;
  // Returns a code, not a bool, so do not test it as true or false.
  int32_t GetLatestVersion(int64_t projectId, CEngineProgressInterface* progress, bool includeHidden) override;
  int32_t GetVersionsAtTime(int64_t projectId, QVFileTime time, CEngineProgressInterface* progress,
                            bool includeHidden) override;
  bool GetProjectDeletionTime(int64_t projectId, QVFileTime* time) override;
  int64_t FindBranchAncestor(int64_t projectId) override;
  bool GetLatestMergeTime(int64_t projectId, QVFileTime* time) override;
  // True means success here, while CDatabaseInterface's RenameProject returns 0 for it. Converting
  // such a code directly would invert the answer: 0 becomes false and a refusal of 3 becomes true.
  bool SetProjectName(int64_t projectId, const CCoreString& name) override;
  bool SetFileName(int64_t fileId, const CCoreString& name) override;

  bool GetFileNameAtTime(int64_t fileId, QVFileTime time, CCoreString* name) override;
  CCoreString GetWorkingFilePath(int64_t fileId) override;
  int64_t GetCurrentVersion(int64_t fileId) override;
  // Has the same signature as FindVersionAtTime but is a separate operation of the interface; keep
  // the two apart.
  int64_t FindVersionAsOf(int64_t fileId, QVFileTime time) override;
  // The number is an int32_t and a version id an int64_t; a number passed where an id is expected
  // widens silently, so the compiler will not catch a mix-up.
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

 private:
  // The pointer is borrowed: the database interface owns root projects and parents own the rest.
  // Do not keep it across a move, delete or reload, which can free the entity. Not const, as a
  // lookup may load projects on the way.
  [[nodiscard]] CProjectEntity* Project(int64_t projectId);
  [[nodiscard]] CFileEntity* File(int64_t fileId);
  // Needs the file id as well, since a version is looked up within its file.
  [[nodiscard]] CFileVersionEntity* Version(int64_t fileId, int64_t versionId);

  // Holds the manager rather than a database pointer, because database interfaces are made anew
  // after each log-in and a stored pointer could outlive its target.
  CDataManager& m_manager;
};
