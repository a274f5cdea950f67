#pragma once
// CCreateBranchParameters and CCopyBranchParameters: what the branch and
// copy dialogs fill for CreateBranch and CopyBranch.
//
// CreateBranch payload:                 CopyBranch payload:
//   0   int64 source project id           0   int64 source project id
//   8   int64 parent id, -1 for a root    8   int64 parent id, -1 for a root
//   16  int64 branch label id             16  int64 user id
//   24  int32 branch kind                 24  FILETIME time
//   28  int64 user id                     32  int32 option
//   36  texts: name, description, the branch point label's name and comment
// A user id of -1 sends the logged-in user's id.
//
// Thread safety: a record belongs to one thread.

#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CLabelEntity;
class CProjectEntity;

class CCreateBranchParameters {
 public:
  CCreateBranchParameters() = default;
  virtual ~CCreateBranchParameters();

  [[nodiscard]] CCoreString GetName() const { return name; }

  CProjectEntity* sourceProject = nullptr;
  CProjectEntity* parentProject = nullptr;
  CLabelEntity* branchLabel = nullptr;
  CCoreString name;
  CCoreString description;
  // 0 Unmanaged, 1 Maintenance, 2 Feature.
  int32_t branchKind = 1;
  CCoreString labelName;
  CCoreString labelComment;
  int64_t newProjectId = -1;
  int64_t userId = -1;
};

class CCopyBranchParameters : public CCreateBranchParameters {
 public:
  // Time now.
  CCopyBranchParameters();
  ~CCopyBranchParameters() override;

  QVFileTime time = 0;
  int32_t option = 0;
};
