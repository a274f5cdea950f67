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

class CHierarchyComparisonManager;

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
};
