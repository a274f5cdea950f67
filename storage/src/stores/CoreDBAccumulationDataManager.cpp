/*
 * Keeps one record of counters per project and carries changes up the chain of parent projects.
 * The index gives the offset of a project's fixed-size record, which is read, altered and written
 * back in place. An adjustment starts at one project and follows the parentId in each record until
 * it reaches kNoneId or a record that cannot be read. Compaction re-reads each record by offset
 * and appends it to the new store.
 */
#include "storage/CoreDBAccumulationDataManager.h"

#include <algorithm>
#include <limits>

#include "foundation/EntityId.h"
#include "storage/CoreDBStoreCompaction.h"

namespace {

// Computes in 64 bits so that neither step can overflow, then clamps to the int32_t range:
// 2147483647 plus 1 stays 2147483647. Subtraction also stops at zero, so 3 minus 5 gives 0. A mode
// that is neither add nor subtract leaves the value as it is.
int32_t ApplyAmount(int32_t value, int32_t amount, int32_t mode) {
  int64_t result = value;
  if (mode == kAccumulationAdd) {
    result += amount;
  } else if (mode == kAccumulationSubtract) {
    result = std::max<int64_t>(result - amount, 0);
  }
  return static_cast<int32_t>(
      std::clamp<int64_t>(result, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

CCoreDBAccumulationDataManager::CCoreDBAccumulationDataManager()
    : CCoreDBDataFileStore(kDataFileName, kTempFileName) {}

// --- records -------------------------------------------------------------------------

bool CCoreDBAccumulationDataManager::AddCounters(int64_t projectId, const CCoreDBAccumulationRecord& record) {
  if (!GetDataFile().IsOpen() || projectId == kNoneId) {
    return false;
  }
  // The record first: an index record must never point at bytes that were
  // not written, or the next record appended there would be read for it.
  const auto offset = static_cast<int64_t>(GetDataFile().GetSize());
  const CoreDBAccumulationRecordImage bytes = record.Encode();
  // The index entry is filed under kNoneId; the project hierarchy is followed through the record's
  // own parentId instead.
  return WriteRecordAt(offset, bytes) && AddRecord(projectId, kNoneId, offset);
}

CCoreDBAccumulationDataManager::ReadResult CCoreDBAccumulationDataManager::ReadAt(int64_t offset,
                                                                                  CCoreDBAccumulationRecord* record) {
  *record = CCoreDBAccumulationRecord();
  // Counted as truncated, so CopyRecord drops such an entry instead of failing.
  if (offset < 0) {
    return ReadResult::kTruncated;
  }
  // The size is asked only when the read comes short, to tell a record cut
  // off by the end of the file from a failing read.
  CoreDBAccumulationRecordImage bytes{};
  if (!ReadRecordAt(offset, bytes)) {
    const auto fileSize = static_cast<int64_t>(GetDataFile().GetSize());
    // An offset equal to the file size leaves 0 bytes and so counts as truncated too.
    const bool truncated =
        offset > fileSize || fileSize - offset < static_cast<int64_t>(kCoreDBAccumulationRecordSize);
    return truncated ? ReadResult::kTruncated : ReadResult::kReadFailed;
  }
  *record = CCoreDBAccumulationRecord::Decode(bytes);
  return ReadResult::kOk;
}

bool CCoreDBAccumulationDataManager::ReadCounters(int64_t projectId, CCoreDBAccumulationRecord* record) {
  *record = CCoreDBAccumulationRecord();
  const CCoreDBIndexRecord* indexRecord = GetDataFile().IsOpen() ? FindRecord(projectId) : nullptr;
  return indexRecord != nullptr && ReadAt(indexRecord->dataReference, record) == ReadResult::kOk;
}

bool CCoreDBAccumulationDataManager::WriteCounters(int64_t projectId, const CCoreDBAccumulationRecord& record) {
  const CCoreDBIndexRecord* indexRecord = GetDataFile().IsOpen() ? FindRecord(projectId) : nullptr;
  if (indexRecord == nullptr || indexRecord->dataReference < 0) {
    return false;
  }
  const CoreDBAccumulationRecordImage bytes = record.Encode();
  // The image has a fixed size, so the rewrite covers exactly the old record.
  return WriteRecordAt(indexRecord->dataReference, bytes);
}

bool CCoreDBAccumulationDataManager::DeleteCounters(int64_t projectId) { return MarkDeleted(projectId); }

// --- adjustments -------------------------------------------------------------------------

bool CCoreDBAccumulationDataManager::AdjustCounter(int64_t projectId, CounterField field, int32_t amount, int32_t mode,
                                                   bool skipOwn) {
  CCoreDBAccumulationRecord record;
  if (!ReadCounters(projectId, &record)) {
    return false;
  }
  // True when this record's write, or any ancestor's, succeeded.
  bool written = false;
  int64_t id = projectId;
  // The bound ends the walk even if parent ids on disk form a loop: with 3 records it makes at
  // most 4 rounds.
  for (int64_t steps = 0; steps <= GetCount(); ++steps) {
    // With skipOwn the first project keeps its value, but its record is still needed for the
    // parentId that leads upward.
    if (!(skipOwn && steps == 0)) {
      record.*field = ApplyAmount(record.*field, amount, mode);
      // The write stands left of the || so that it runs even when an earlier one has succeeded.
      written = WriteCounters(id, record) || written;
    }
    id = record.parentId;
    if (id == kNoneId || !ReadCounters(id, &record)) {
      break;
    }
  }
  return written;
}

bool CCoreDBAccumulationDataManager::AdjustProjectCount(int64_t projectId, int32_t amount, int32_t mode) {
  return AdjustCounter(projectId, &CCoreDBAccumulationRecord::projectCount, amount, mode, false);
}

bool CCoreDBAccumulationDataManager::AdjustFileCount(int64_t projectId, int32_t amount, int32_t mode) {
  return AdjustCounter(projectId, &CCoreDBAccumulationRecord::fileCount, amount, mode, false);
}

bool CCoreDBAccumulationDataManager::AdjustCheckedOutCount(int64_t projectId, int32_t amount, int32_t mode) {
  return projectId != kNoneId &&
         AdjustCounter(projectId, &CCoreDBAccumulationRecord::checkedOutCount, amount, mode, false);
}

bool CCoreDBAccumulationDataManager::AdjustMergeCounter(int64_t projectId, int32_t amount, int32_t mode, bool skipOwn) {
  return AdjustCounter(projectId, &CCoreDBAccumulationRecord::mergeCounter, amount, mode, skipOwn);
}

bool CCoreDBAccumulationDataManager::RaiseLatestChangeTime(int64_t projectId, QVFileTime time, bool flag) {
  (void)flag;
  bool written = false;
  int64_t id = projectId;
  CCoreDBAccumulationRecord record;
  for (int64_t steps = 0; steps <= GetCount() && id != kNoneId; ++steps) {
    // Stops at the first project already as recent, taking its ancestors to be so as well. Raising
    // to 50 along a chain of 30, 40, 60 changes the first two to 50 and ends at 60.
    if (!ReadCounters(id, &record) || time <= record.latestChangeTime) {
      break;
    }
    record.latestChangeTime = time;
    written = WriteCounters(id, record) || written;
    id = record.parentId;
  }
  return written;
}

bool CCoreDBAccumulationDataManager::SetLatestChangeTime(int64_t projectId, QVFileTime time) {
  CCoreDBAccumulationRecord record;
  if (!ReadCounters(projectId, &record)) {
    return false;
  }
  // Sets this project alone and may also lower the time, unlike RaiseLatestChangeTime.
  record.latestChangeTime = time;
  return WriteCounters(projectId, record);
}

// --- compaction -------------------------------------------------------------------------

CCoreDBAccumulationDataManager::CopyResult CCoreDBAccumulationDataManager::CopyRecord(
    int64_t offset, CCoreDBStoreCompaction* compaction, int64_t* newOffset) {
  CCoreDBAccumulationRecord record;
  const ReadResult read = ReadAt(offset, &record);
  // A record cut off by the end of the file cannot be recovered and is left out, whereas a failing
  // read may hide a whole record and so is reported as a failure.
  if (read == ReadResult::kTruncated) {
    return CopyResult::kDropped;
  }
  if (read != ReadResult::kOk) {
    return CopyResult::kFailed;
  }
  const CoreDBAccumulationRecordImage bytes = record.Encode();
  return compaction->Append(bytes.data(), bytes.size(), newOffset) ? CopyResult::kCopied : CopyResult::kFailed;
}
