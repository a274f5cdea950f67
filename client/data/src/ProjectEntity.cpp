/*
 * Gives a new project one clock reading as creation and valid-from time.
 */
#include "client/data/ProjectEntity.h"

#include "foundation/CoreTime.h"

CProjectEntity::CProjectEntity() {
  const QVFileTime now = GetCurrentUtcFileTime();
  creationTime = now;
  validFromTime = now;
}

CProjectEntity::~CProjectEntity() = default;
