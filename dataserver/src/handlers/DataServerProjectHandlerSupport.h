#pragma once
// What the project handlers (DataServerProjectHandlers.cpp and
// DataServerProjectListingHandlers.cpp) share besides DataServerHandlerSupport.h:
// the branch flags that both the project reply and the project element of
// the contents reply carry, and the name test for a new or renamed project.
//
// Project flags (5 bytes, as both replies lay them out):
//   offset  size  field
//   0       1     the project is a branch base
//   1       1     the project is a branch
//   2       1     the branch-time test; 0 unless byte 0 or 1 is set
//   3       1     the branch-state test; 0 unless byte 0 or 1 is set
//   4       1     the project has branch records
//
// Thread safety: the database's router thread, under the database lock.

#include <array>
#include <cstdint>
#include <vector>

#include "handlers/DataServerHandlerSupport.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

class CDataServerDataManager;

// The five flag bytes of the project. REQUIRES: the database lock.
[[nodiscard]] std::array<uint8_t, 5> GetProjectBranchFlags(CDataServerDataManager& data, int64_t projectId);

// True when a project below parentId (the root projects for none), other
// than excludedId, is not marked deleted and has name, case ignored.
// REQUIRES: the database lock.
[[nodiscard]] bool HasLiveProjectNamed(CDataServerDataManager& data, int64_t parentId, const CCoreString& name,
                                       int64_t excludedId);

// Whether name is taken for a project of parentId: found is what the
// storage engine's look-up found (none: nothing). A found project marked
// deleted does not take the name, but the look-up stops at it, so the
// other children are asked then; excludedId (the project being renamed or
// moved) never takes it. REQUIRES: the database lock.
[[nodiscard]] bool IsProjectNameTaken(CDataServerDataManager& data, int64_t parentId, int64_t found,
                                      const CCoreString& name, int64_t excludedId);
