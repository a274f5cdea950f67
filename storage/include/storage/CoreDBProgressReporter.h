#pragma once
// Where a long store operation reports the work it has done: the integrity
// run derives from it and turns the units into a percentage. Compaction
// advances it by one for every record it visits, and names each record it
// leaves out because it cannot be read back as its kind, so that the loss
// is not silent.
//
// Thread safety: called on the database's transaction thread only.

#include <cstdint>

#include "foundation/CoreString.h"

class CCoreDBProgressReporter {
 public:
  virtual ~CCoreDBProgressReporter() = default;

  virtual void AddProgress(int32_t units) = 0;
  // The compaction dropped the record of id that the index at indexPath
  // pointed to. Nothing here.
  virtual void OnRecordDropped(const CCoreString& indexPath, int64_t id) {
    (void)indexPath;
    (void)id;
  }

 protected:
  CCoreDBProgressReporter() = default;
  CCoreDBProgressReporter(const CCoreDBProgressReporter&) = default;
  CCoreDBProgressReporter& operator=(const CCoreDBProgressReporter&) = default;
};
