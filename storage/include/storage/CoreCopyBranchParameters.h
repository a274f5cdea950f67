#pragma once
// CCoreCopyBranchParameters: the arguments and results of one branch copy
// (CCoreDBFileManager::CopyBranch): a new branch of the source branch's
// base that replays the source branch's history up to copyTime. The data
// server's copy-branch handler fills one from the request. The inherited
// fields used: source (the branch to copy), target parent, name,
// description, kind, label name and description, user, and the result
// newProjectId.
//
// Thread safety: none; one record belongs to one call on one thread.

#include "platform/Clock.h"
#include "storage/CoreCreateBranchParameters.h"

class CCoreCopyBranchParameters : public CCoreCreateBranchParameters {
 public:
  // copyTime and the inherited branchTime become now; the kind 0.
  CCoreCopyBranchParameters();
  ~CCoreCopyBranchParameters() override;

  CCoreCopyBranchParameters(const CCoreCopyBranchParameters&) = default;
  CCoreCopyBranchParameters& operator=(const CCoreCopyBranchParameters&) = default;

  QVFileTime copyTime = 0;  // end of the replay window
};
