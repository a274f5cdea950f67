#pragma once
// CCoreDBAccumulationDataManager: the accumulation store of a version
// database, "AccumulationData.dat" beside its index "AccumulationIndex.dat".
// It holds one counter record per project (CoreDBAccumulationRecord.h) and
// carries every adjustment up the project's ancestors at write time, so a
// project's totals are read without walking its tree. The entity file
// manager owns it and decides what each counter counts.
//
// "AccumulationData.dat" has no header; 32-byte records follow one another
// from offset 0. Index record: id = the project id, parent id = none (the
// record's own first field carries the hierarchy), data reference = the
// record's offset.
//
// Adjustment modes: kAccumulationAdd adds the amount, kAccumulationSubtract
// subtracts it and sets a result below 0 to 0, any other mode leaves the
// value (the ancestors are still visited). Results stay within int32.
// Walking up stops at a record without parent, at one that cannot be read,
// and after as many steps as the index has records (a damaged file may link
// records in a circle).
//
// Compaction writes the live records into "AccumulationTempData.dat" and
// swaps data file and index in together (CCoreDBStoreCompaction); a record
// cut off by the end of the file is dropped, any other failure leaves the
// store as it was.
//
// Thread safety: none; used on the database's transaction thread only.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"
#include "platform/Clock.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataFileStore.h"
#include "storage/CoreDBIndexKinds.h"

inline constexpr int32_t kAccumulationAdd = 0;
inline constexpr int32_t kAccumulationSubtract = 1;

// Create, Open, Close, Compact and the paths: CCoreDBDataFileStore's.
class CCoreDBAccumulationDataManager : public CCoreDBDataFileStore<CCoreDBAccumulationDataIndexFileManager> {
 public:
  static constexpr const char* kDataFileName = "AccumulationData.dat";
  static constexpr const char* kTempFileName = "AccumulationTempData.dat";

  CCoreDBAccumulationDataManager();

  // Writes record at the end of the data file, then adds the index record
  // (project id, parent none, that offset). False when either fails; a
  // record whose index record is missing is never reached.
  [[nodiscard]] virtual bool AddCounters(int64_t projectId, const CCoreDBAccumulationRecord& record);
  // The project's record, deleted ones included. *record is default on
  // failure. REQUIRES: record is not null.
  [[nodiscard]] virtual bool ReadCounters(int64_t projectId, CCoreDBAccumulationRecord* record);
  // Rewrites the project's record in place.
  [[nodiscard]] virtual bool WriteCounters(int64_t projectId, const CCoreDBAccumulationRecord& record);
  // Flags the project's record deleted.
  [[nodiscard]] virtual bool DeleteCounters(int64_t projectId);

  // Applies amount by mode to the project's counter (at 8, 12, 16) and to
  // each ancestor's. False when the project's record cannot be read;
  // otherwise true when any record on the way up was written.
  // AdjustCheckedOutCount fails at once for the id none.
  [[nodiscard]] virtual bool AdjustProjectCount(int64_t projectId, int32_t amount, int32_t mode);
  [[nodiscard]] virtual bool AdjustFileCount(int64_t projectId, int32_t amount, int32_t mode);
  [[nodiscard]] virtual bool AdjustCheckedOutCount(int64_t projectId, int32_t amount, int32_t mode);
  // The same for the merge counter (at 20); with skipOwn the project's own
  // record is left as it is and only its ancestors change.
  [[nodiscard]] virtual bool AdjustMergeCounter(int64_t projectId, int32_t amount, int32_t mode, bool skipOwn);
  // Stores time in the project's record when it is later than the record's
  // own, then does the same for each ancestor, stopping at the first record
  // whose own time is not earlier. False when time is not later than the
  // project's own or its record cannot be read; otherwise true when any
  // record on the way up was written. flag has no effect.
  virtual bool RaiseLatestChangeTime(int64_t projectId, QVFileTime time, bool flag);
  // Stores time in the project's record alone.
  [[nodiscard]] virtual bool SetLatestChangeTime(int64_t projectId, QVFileTime time);

 protected:
  // A record cut off by the end of the file is dropped.
  [[nodiscard]] CopyResult CopyRecord(int64_t offset, CCoreDBStoreCompaction* compaction,
                                      int64_t* newOffset) override;

 private:
  enum class ReadResult { kOk, kTruncated, kReadFailed };

  // The counter an adjustment changes.
  using CounterField = int32_t CCoreDBAccumulationRecord::*;

  [[nodiscard]] ReadResult ReadAt(int64_t offset, CCoreDBAccumulationRecord* record);
  [[nodiscard]] bool AdjustCounter(int64_t projectId, CounterField field, int32_t amount, int32_t mode, bool skipOwn);
};
