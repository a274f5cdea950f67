#pragma once
// CCreateWorkspaceParameters: what the workspace dialog fills for
// CreateWorkspace.
//
// Payload:
//   0   int64 source project id
//   8   int64 source label id, -1 without a label
//   16  FILETIME the label's time when there is a label, else the time
//   24  int64 user id: the workspace's owner; -1 sends the logged-in user's
//   32  texts: name, description, the branch point label's name and comment
//
// Thread safety: a record belongs to one thread.

#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CLabelEntity;
class CProjectEntity;

class CCreateWorkspaceParameters {
 public:
  // Time now.
  CCreateWorkspaceParameters();
  virtual ~CCreateWorkspaceParameters();

  void SetWorkspaceName(const CCoreString& text) { name = text; }

  CProjectEntity* sourceProject = nullptr;
  CLabelEntity* sourceLabel = nullptr;
  QVFileTime time = 0;
  CCoreString name;
  CCoreString description;
  CCoreString labelName;
  CCoreString labelComment;
  int64_t newProjectId = -1;
  int64_t userId = -1;
};
