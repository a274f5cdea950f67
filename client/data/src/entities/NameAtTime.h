#pragma once
// The name of an entity at another name-resolution time of its database:
// the time is moved for the call and put back afterwards.

#include "client/data/DatabaseInterface.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

// resolve() at time; resolve() alone without a database.
template <typename Resolve>
CCoreString ResolveAtTime(CDatabaseInterface* database, QVFileTime time, Resolve resolve) {
  if (database == nullptr) return resolve();
  CRenameEntityManager& renames = database->GetRenameManager();
  const QVFileTime saved = renames.GetTime();
  renames.SetTime(time);
  CCoreString result = resolve();
  renames.SetTime(saved);
  return result;
}
