/*
 * Reads the platform clock once, so that copyTime and branchTime start out equal.
 */
#include "storage/CoreCopyBranchParameters.h"

CCoreCopyBranchParameters::CCoreCopyBranchParameters() {
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  copyTime = now;
  branchTime = now;
  kind = 0;
}

CCoreCopyBranchParameters::~CCoreCopyBranchParameters() = default;
