#pragma once
// CAccumulationDataEntity: the totals of a project and its subprojects, as
// GetProjectTotals returns them. The project owns it until it
// releases its totals.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "platform/Clock.h"

class CAccumulationDataEntity {
 public:
  // Latest change time now; every other field as declared.
  CAccumulationDataEntity();
  virtual ~CAccumulationDataEntity();

  int64_t value = -1;
  int64_t projectId = -1;
  int32_t subprojectCount = 0;
  int32_t fileCount = 0;
  int32_t checkedOutByAllUsers = 0;
  int32_t checkedOutByCurrentUser = 0;
  int32_t fifthTotal = 0;
  QVFileTime latestChangeTime = 0;
};
