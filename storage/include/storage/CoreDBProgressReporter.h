#pragma once
// Where a long store operation reports the work it has done: the integrity
// run derives from it and turns the units into a percentage. Compaction
// advances it by one for every record it visits.
//
// Thread safety: called on the database's transaction thread only.

#include <cstdint>

class CCoreDBProgressReporter {
 public:
  virtual ~CCoreDBProgressReporter() = default;

  virtual void AddProgress(int32_t units) = 0;

 protected:
  CCoreDBProgressReporter() = default;
  CCoreDBProgressReporter(const CCoreDBProgressReporter&) = default;
  CCoreDBProgressReporter& operator=(const CCoreDBProgressReporter&) = default;
};
