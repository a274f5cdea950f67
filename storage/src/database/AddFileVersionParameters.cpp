/*
 * Reads the UTC clock once, so that a new version's four times start out exactly equal.
 */
#include "storage/AddFileVersionParameters.h"

#include "foundation/CoreTime.h"

CAddFileVersionParameters::CAddFileVersionParameters() {
  const QVFileTime now = GetCurrentUtcFileTime();
  creationTime = now;
  lastAccessTime = now;
  lastWriteTime = now;
  versionTime = now;
}

CAddFileVersionParameters::~CAddFileVersionParameters() = default;
