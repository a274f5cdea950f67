#pragma once
// CProjectEntity: the client's node for one project of a version database:
// the fields of the project record (CClientDataServerInterface converts
// the 118-byte record both ways) and the children that the project owns.
// Loading, tree and working-folder operations build on it later.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/AccumulationDataEntity.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/RenameDataEntity.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CDataManager;

// Project kinds and statuses.
inline constexpr int32_t kProjectTypeUnmanaged = 0;
inline constexpr int32_t kProjectTypeMaintenance = 1;
inline constexpr int32_t kProjectTypeFeature = 2;
inline constexpr int32_t kProjectTypeWorkspace = 3;
inline constexpr int32_t kProjectStatusActive = 0;
inline constexpr int32_t kProjectStatusMergeInProgress = 1;
inline constexpr int32_t kProjectStatusCommittedFeature = 2;

class CProjectEntity : public CCoreDBEntityBase {
 public:
  // Creation and valid-from times now; every other field as declared.
  CProjectEntity();
  ~CProjectEntity() override;

  CCoreString name;
  CCoreString description;
  QVFileTime creationTime = 0;
  QVFileTime deletionTime = 0;
  QVFileTime alternateCreationTime = 0;
  QVFileTime validFromTime = 0;
  int32_t projectType = kProjectTypeUnmanaged;
  uint8_t loaded = 0;
  CProjectEntity* parent = nullptr;
  CDataManager* dataManager = nullptr;
  // With a trailing separator when not empty; empty: inherited.
  CCoreString ownWorkingFolder;
  // All children, deleted ones included; owned.
  std::vector<std::unique_ptr<CProjectEntity>> subprojects;
  std::vector<std::unique_ptr<CFileEntity>> files;
  std::vector<std::unique_ptr<CLabelEntity>> labels;
  std::vector<std::unique_ptr<CRenameDataEntity>> renameRecords;
  uint8_t deleted = 0;
  uint8_t alternateCreationFlag = 0;
  uint8_t ownLabelFlag = 0;
  // The project's current version data file on the server; -1 unknown.
  int32_t contentStoreNumber = -1;
  uint8_t contentStoreCurrent = 1;
  CCoreString effectiveWorkingFolder;
  int32_t status = kProjectStatusActive;
  uint8_t hidden = 0;
  uint8_t branchBase = 0;
  uint8_t branch = 0;
  // Answers of QueryProjectBranchTime (126) and QueryProjectBranchState (125).
  uint8_t branchTimeFlag = 0;
  uint8_t branchStateFlag = 0;
  uint8_t branchBlockFlag = 0;
  std::unique_ptr<CAccumulationDataEntity> totals;
  int64_t creatorId = -1;
  int64_t deletingUserId = -1;
  int64_t alternateCreatorId = -1;
  int32_t deletedSubprojectCount = 0;
  // 0 Full, 1 Read/Write, 2 Read Only, 3 None.
  int32_t accessRight = 0;
  int64_t originId = -1;
  int32_t cachedFileCount = -1;
  uint8_t workingFolderExists = 0;
};
