#pragma once
// CEngineDataInterface: what the comparison and merge engines ask of the
// client data layer, and all they ask of it. The engines never link the
// data layer; it implements this interface on its data manager, and the
// engines' tests use an in-memory double. Ids name entities of the current
// database and are 64-bit, -1 none; entities are loaded as needed. A false
// or -1 answer means not found or failed.
//
// CEngineProgressInterface: the progress and cancel object of a long merge
// step; the data layer derives its event notifier from it or wraps one.
//
// Thread safety: as the data layer's data manager: one thread at a time,
// the one that runs the engine operation.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/engines/HierarchyComparisonUnbasedDataEntry.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CCoreImage;
class CHierarchyComparisonManager;
class CHierarchyComparisonResultEntry;
class CReadOnlyTextFileManager;

class CEngineProgressInterface {
 public:
  virtual ~CEngineProgressInterface();

  virtual void SetText(const CCoreString& text) = 0;
  virtual void Notify(int32_t code) = 0;
  [[nodiscard]] virtual bool IsCancelled() = 0;
};

class CEngineDataInterface {
 public:
  virtual ~CEngineDataInterface();

  // -1 without a current database.
  [[nodiscard]] virtual int64_t GetCurrentDatabaseId() = 0;

  // --- name resolution ----------------------------------------------------
  // The time at which the current database resolves the names of renamed
  // projects and files. Engines that change it set it back before they return.
  [[nodiscard]] virtual QVFileTime GetNameResolutionTime() = 0;
  virtual void SetNameResolutionTime(QVFileTime time) = 0;
  // Sets it to now and recomputes the working folders of projectId (-1: none).
  virtual void ResetNameResolutionTime(int64_t projectId) = 0;

  // --- server requests ----------------------------------------------------
  // The comparison of projectId's tree within (windowStart, windowEnd]
  // (otherId and thirdId -1 when absent), or with localOnly the locally
  // missing or modified files; every entry is appended with
  // manager->AddResult. 0 success, 3 nothing listed (localOnly), 4 no
  // current database or the request failed or an entry could not be
  // appended, else the server's result code.
  [[nodiscard]] virtual int32_t CompareProjectTrees(int64_t projectId, int64_t otherId, int64_t thirdId,
                                                    QVFileTime windowStart, QVFileTime windowEnd, bool localOnly,
                                                    CHierarchyComparisonManager* manager) = 0;
  // The project that holds fileId, after the server checked the user's
  // right to it. False (projectId -1) when the request fails.
  [[nodiscard]] virtual bool GetFileProjectId(int64_t fileId, int64_t* projectId) = 0;
  // The unbased records of ids (each id once) relative to projectId,
  // appended to records. False when the request fails (records untouched).
  [[nodiscard]] virtual bool GetUnbasedDataList(
      const std::vector<int64_t>& ids, int64_t projectId,
      std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* records) = 0;
  // Adds id -> id (8-byte values) for every subproject and file of
  // projectId's tree. False when the request fails.
  [[nodiscard]] virtual bool ListProjectTreeIds(int64_t projectId, CCoreOptimizedMap* ids) = 0;
  // Adds origin id -> entity id (8-byte values) for the project and every
  // subproject and file of its tree that has an origin id. False when the
  // request fails.
  [[nodiscard]] virtual bool ListOriginIdPairs(int64_t projectId, CCoreOptimizedMap* pairs) = 0;

  // --- projects -----------------------------------------------------------
  [[nodiscard]] virtual bool FindProject(int64_t projectId) = 0;
  // The parent's id; -1 for a root or an unknown project.
  [[nodiscard]] virtual int64_t GetProjectParent(int64_t projectId) = 0;
  // -1 when it has none or is unknown.
  [[nodiscard]] virtual int64_t GetProjectOriginId(int64_t projectId) = 0;
  // The name at the current name-resolution time. False when unknown.
  [[nodiscard]] virtual bool GetProjectResolvedName(int64_t projectId, CCoreString* name) = 0;
  // When the project entered its tree. False when unknown.
  [[nodiscard]] virtual bool GetProjectEntryTime(int64_t projectId, QVFileTime* time) = 0;
  // The third and the second time stamp of the project's own branch
  // record, else its first time stamp. False when unknown.
  [[nodiscard]] virtual bool GetBranchCreationTime(int64_t projectId, QVFileTime* time) = 0;
  [[nodiscard]] virtual bool GetBranchSecondTime(int64_t projectId, QVFileTime* time) = 0;
  // Time A (direction 1) and time B (direction 0) of the pair's latest
  // completed merges, else of the branch record. False, times untouched,
  // when the two are not branch-related.
  [[nodiscard]] virtual bool GetLastMergeTimes(int64_t projectId, int64_t relatedId, QVFileTime* a,
                                               QVFileTime* b) = 0;
  // Whether fileId lies in rootProjectId's tree, searched depth first.
  [[nodiscard]] virtual bool FindFileInTree(int64_t rootProjectId, int64_t fileId) = 0;

  // --- files --------------------------------------------------------------
  [[nodiscard]] virtual bool FindFile(int64_t fileId) = 0;
  // -1 when it has none or is unknown.
  [[nodiscard]] virtual int64_t GetFileOriginId(int64_t fileId) = 0;
  [[nodiscard]] virtual bool GetFileResolvedName(int64_t fileId, CCoreString* name) = 0;
  [[nodiscard]] virtual bool GetFileEntryTime(int64_t fileId, QVFileTime* time) = 0;

  // --- look-ups of the conflict passes ----------------------------------------
  // The parent of projectId after the server checked the user's right on
  // it. False (parentId -1) for -1 or when the request fails.
  [[nodiscard]] virtual bool GetParentProjectId(int64_t projectId, int64_t* parentId) = 0;
  // The project in projectId's tree that the server relates to the id pair;
  // -1 when none or when the request fails.
  [[nodiscard]] virtual int64_t FindRelatedProject(int64_t projectId, int64_t id, int64_t otherId) = 0;
  // The file within projectId that the server relates to fileId and the
  // id pair (-1, -1 when there is none); -1 when none or failed.
  [[nodiscard]] virtual int64_t FindRelatedFile(int64_t projectId, int64_t fileId, int64_t id, int64_t otherId) = 0;
  // The unbased record of one entity relative to projectId: fills
  // CounterpartId and both flags when the server returns one record.
  [[nodiscard]] virtual bool GetUnbasedData(int64_t entityId, int64_t projectId,
                                            CHierarchyComparisonUnbasedDataEntry* record) = 0;

  // -1 when unknown.
  [[nodiscard]] virtual int64_t GetProjectDatabaseId(int64_t projectId) = 0;
  // The stored name, whatever the name-resolution time. False when unknown.
  [[nodiscard]] virtual bool GetProjectName(int64_t projectId, CCoreString* name) = 0;
  // The name the project had at time. False when unknown.
  [[nodiscard]] virtual bool GetProjectNameAtTime(int64_t projectId, QVFileTime time, CCoreString* name) = 0;
  [[nodiscard]] virtual bool IsBranchBaseOrBranch(int64_t projectId) = 0;
  // False for an unknown project too.
  [[nodiscard]] virtual bool IsProjectDeleted(int64_t projectId) = 0;
  // Whether subprojectId lies in rootProjectId's tree (the root included).
  [[nodiscard]] virtual bool FindSubprojectInTree(int64_t rootProjectId, int64_t subprojectId) = 0;
  // The direct subproject of projectId, or its file (deleted files left
  // out with skipDeleted), whose stored name equals name ignoring case
  // (ASCII letters only); -1 when none.
  [[nodiscard]] virtual int64_t FindSubprojectByName(int64_t projectId, const CCoreString& name) = 0;
  [[nodiscard]] virtual int64_t FindFileByName(int64_t projectId, const CCoreString& name, bool skipDeleted) = 0;

  // The stored name. False when unknown.
  [[nodiscard]] virtual bool GetFileName(int64_t fileId, CCoreString* name) = 0;
  // The project that holds the file; -1 when unknown.
  [[nodiscard]] virtual int64_t GetFileProject(int64_t fileId) = 0;
  // The version of the file current at time; -1 when none.
  [[nodiscard]] virtual int64_t FindVersionAtTime(int64_t fileId, QVFileTime time) = 0;
  [[nodiscard]] virtual bool GetVersionContentCrc32(int64_t fileId, int64_t versionId, uint32_t* crc32) = 0;

  // A new, empty comparison entry of the data layer's own entry class, so
  // that entries the merge makes are like those from the server. Null when
  // there is no memory. The caller owns it.
  [[nodiscard]] virtual std::unique_ptr<CHierarchyComparisonResultEntry> NewResultEntry() = 0;

  // --- merge data ---------------------------------------------------------
  // The folder of the merge control files and the merge index; empty when
  // there is none.
  [[nodiscard]] virtual CCoreString GetMergeDataFolder() = 0;
  [[nodiscard]] virtual bool IsCurrentDatabaseOnline() = 0;
  // Whether the data manager knows the database.
  [[nodiscard]] virtual bool HasDatabase(int64_t databaseId) = 0;
  // True while requests for the database are blocked.
  [[nodiscard]] virtual bool IsDatabaseBlocked(int64_t databaseId) = 0;
  // Makes the database current; false (nothing changes) when it cannot.
  [[nodiscard]] virtual bool SelectDatabase(int64_t databaseId) = 0;
  // Whether the project (of the current database) has a merge-data entity
  // with that id whose merge is in progress.
  [[nodiscard]] virtual bool IsMergeInProgress(int64_t projectId, int64_t mergeId) = 0;

  // --- working folders, gets and versions ---------------------------------
  // The data layer writes a file only under a name that is one path
  // component (IsAcceptableEntityName) and never through a symbolic link;
  // a file it cannot write so fails the write, or the get.
  //
  // Points the project's working folder, and through it its subprojects',
  // at folder for one operation; every successful override needs its
  // RestoreWorkingFolder, which takes back the last one. False for an
  // unknown project.
  [[nodiscard]] virtual bool OverrideWorkingFolder(int64_t projectId, const CCoreString& folder) = 0;
  virtual void RestoreWorkingFolder(int64_t projectId) = 0;
  // The effective working folder, recomputed at the current
  // name-resolution time, ending in '/'; empty when none or unknown.
  [[nodiscard]] virtual CCoreString GetProjectWorkingFolder(int64_t projectId) = 0;
  // Write the latest versions (the versions current at time) of the
  // project's tree into its working folders, read-only; progress (may be
  // null) is asked IsCancelled between files, and a cancel stops the get.
  // 0 or 1 success, 3 without working folder, 5 a deleted, hidden or
  // unknown project, else failure (a file not written, a cancel).
  [[nodiscard]] virtual int32_t GetLatestVersion(int64_t projectId, CEngineProgressInterface* progress,
                                                 bool includeHidden) = 0;
  [[nodiscard]] virtual int32_t GetVersionsAtTime(int64_t projectId, QVFileTime time,
                                                  CEngineProgressInterface* progress, bool includeHidden) = 0;
  // The deletion time stamp; false when the project is not deleted or unknown.
  [[nodiscard]] virtual bool GetProjectDeletionTime(int64_t projectId, QVFileTime* time) = 0;
  // The nearest project of its parent chain (itself included) that is a
  // branch base or branch; -1 when none or unknown.
  [[nodiscard]] virtual int64_t FindBranchAncestor(int64_t projectId) = 0;
  // The time of the project's latest completed merge, else its branch
  // creation time. False when unknown.
  [[nodiscard]] virtual bool GetLatestMergeTime(int64_t projectId, QVFileTime* time) = 0;
  // Give the entity the name in the client's model only (the server is not
  // told); a subproject's working folders follow. False when unknown.
  [[nodiscard]] virtual bool SetProjectName(int64_t projectId, const CCoreString& name) = 0;
  [[nodiscard]] virtual bool SetFileName(int64_t fileId, const CCoreString& name) = 0;

  // The name the file had at time. False when unknown.
  [[nodiscard]] virtual bool GetFileNameAtTime(int64_t fileId, QVFileTime time, CCoreString* name) = 0;
  // Its project's working folder and its name at the current
  // name-resolution time; empty when unknown or without working folder.
  [[nodiscard]] virtual CCoreString GetWorkingFilePath(int64_t fileId) = 0;
  // Version ids, -1 when none: the latest; the one current as of time; the
  // one of a number (1 the first).
  [[nodiscard]] virtual int64_t GetCurrentVersion(int64_t fileId) = 0;
  [[nodiscard]] virtual int64_t FindVersionAsOf(int64_t fileId, QVFileTime time) = 0;
  [[nodiscard]] virtual int64_t FindVersionByNumber(int64_t fileId, int32_t number) = 0;
  // Whether the file has a version of that id.
  [[nodiscard]] virtual bool FindVersionById(int64_t fileId, int64_t versionId) = 0;
  [[nodiscard]] virtual bool GetVersionTime(int64_t fileId, int64_t versionId, QVFileTime* time) = 0;
  // Write the version under the file's name at the current name-resolution
  // time into its working folder, or into folder (made when missing);
  // an identical copy already there is only touched. False when the
  // version is unknown or writing fails.
  [[nodiscard]] virtual bool WriteVersionToWorkingFolder(int64_t fileId, int64_t versionId) = 0;
  [[nodiscard]] virtual bool WriteVersionToFolder(int64_t fileId, int64_t versionId, const CCoreString& folder,
                                                  bool readOnly) = 0;
  // The version's content read into text (Parse of its bytes; binary
  // content keeps its bytes in the buffer with the binary family); false
  // when unknown or unreadable.
  [[nodiscard]] virtual bool ReadVersionContent(int64_t fileId, int64_t versionId, CReadOnlyTextFileManager* text) = 0;
  // The version decoded into image; false when it is not an image.
  [[nodiscard]] virtual bool LoadVersionImage(int64_t fileId, int64_t versionId, CCoreImage* image) = 0;
  // The content kind (kImageContent for images); -1 when unknown.
  static constexpr int32_t kImageContent = 2;
  [[nodiscard]] virtual int32_t GetVersionContentKind(int64_t fileId, int64_t versionId) = 0;
  [[nodiscard]] virtual bool IsVersionImage(int64_t fileId, int64_t versionId) = 0;
  // 0 BMP, 1 PNG, 2 JPEG, 3 icon; -1 when not an image.
  [[nodiscard]] virtual int32_t GetVersionImageFormat(int64_t fileId, int64_t versionId) = 0;
};
