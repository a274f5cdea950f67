/*
 * Keeps one counter record per project in a data file and finds it through the index store it
 * derives from, whose data reference is the record's byte offset. A lookup goes from project id to
 * index record to offset, and an adjustment then follows parentId to carry the change to the
 * ancestors. Records are appended once and later overwritten in place; deleting touches the index
 * alone, and compaction copies the live records into new files. Index and data file are opened and
 * closed as a pair, and counters cannot be read or written while the data file is closed.
 */
#include "storage/CoreDBAccumulationDataManager.h"

#include <algorithm>
#include <limits>

#include "DataStoreHelpers.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "foundation/PathHelpers.h"
#include "storage/CoreDBStoreCompaction.h"

namespace {

// Works in 64 bits so that the sum cannot overflow, then clamps to the int32 range: 2147483647
// plus 1 stays 2147483647. Subtracting stops at 0, so 3 minus 5 gives 0, while adding a negative
// amount can go below 0. A mode other than these two leaves an int32 value unchanged.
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

CCoreDBAccumulationDataManager::~CCoreDBAccumulationDataManager() {
  CCoreDBIndexFileManager::Close();
  m_dataFile.Close();
}

// Empty when there is no owner or its folder is not set; Open fails on an empty path.
CCoreString CCoreDBAccumulationDataManager::PathInFolder(const char* name) const {
  CCoreDBIndexOwner* owner = GetOwner();
  if (owner == nullptr) {
    return CCoreString();
  }
  CCoreString folder = owner->GetDatabaseFolder();
  if (folder.IsEmpty()) {
    return CCoreString();
  }
  AddTrailingPathSeparator(folder);
  return folder + CCoreString(name);
}

CCoreString CCoreDBAccumulationDataManager::GetDataFilePath() const {
  CCoreString name(m_dataFileName);
  return PathInFolder(name.GetBuffer());
}

CCoreString CCoreDBAccumulationDataManager::GetTempFilePath() const { return PathInFolder(kTempFileName); }

// --- life --------------------------------------------------------------------------

bool CCoreDBAccumulationDataManager::Create() {
  const CCoreString dataPath = GetDataFilePath();
  // Emptying a data file that still holds records would lose every one of
  // them for the want of an index.
  if (!m_compacting && DataFileHoldsRecords(dataPath)) {
    return false;
  }
  if (!CCoreDBIndexFileManager::Create()) {
    return false;
  }
  // The data file must not be emptied during a compaction, so only the index is made then.
  if (m_compacting) {
    return true;
  }
  if (!m_dataFile.Create(dataPath)) {
    CCoreDBIndexFileManager::Close();
    return false;
  }
  return true;
}

bool CCoreDBAccumulationDataManager::Open() {
  Close();
  const CCoreString dataPath = GetDataFilePath();
  // A committed compaction that was cut short is finished before leftovers are removed; in the
  // other order, files it still has to put in place could be deleted.
  if (dataPath.IsEmpty() ||
      !CCoreDBStoreCompaction::FinishInterrupted(CCoreDBStoreCompaction::GetCommitRecordPath(dataPath))) {
    return false;
  }
  RemoveUncommittedFiles(GetTempFilePath(), CCoreDBStoreCompaction::GetNewIndexPath(GetFilePath()));
  if (!CCoreDBIndexFileManager::Open()) {
    return false;
  }
  if (!m_dataFile.OpenForReadWrite(dataPath)) {
    CCoreDBIndexFileManager::Close();
    return false;
  }
  return true;
}

// The result tells only whether the index was open; the data file is closed either way.
bool CCoreDBAccumulationDataManager::Close() {
  const bool wasOpen = CCoreDBIndexFileManager::Close();
  m_dataFile.Close();
  return wasOpen;
}

// --- records -------------------------------------------------------------------------

bool CCoreDBAccumulationDataManager::AddCounters(int64_t projectId, const CCoreDBAccumulationRecord& record) {
  if (!m_dataFile.IsOpen() || projectId == kNoneId || !m_dataFile.Seek(0, false)) {
    return false;
  }
  // The record first: an index record must never point at bytes that were
  // not written, or the next record appended there would be read for it.
  const auto offset = static_cast<int64_t>(m_dataFile.GetPosition());
  const CoreDBAccumulationRecordImage bytes = record.Encode();
  // If AddRecord fails, the bytes stay in the data file with no index record pointing at them, and
  // the next append goes after them.
  return m_dataFile.Write(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr) &&
         AddRecord(projectId, kNoneId, offset);
}

CCoreDBAccumulationDataManager::ReadResult CCoreDBAccumulationDataManager::ReadAt(int64_t offset,
                                                                                  CCoreDBAccumulationRecord* record) {
  *record = CCoreDBAccumulationRecord();
  const auto fileSize = static_cast<int64_t>(m_dataFile.GetSize());
  // Subtracting from the file size avoids the overflow that adding to a huge offset could cause.
  // Compact relies on the two failures being distinct: it drops a truncated record but gives up on
  // a failed read.
  if (offset < 0 || offset > fileSize || fileSize - offset < static_cast<int64_t>(kCoreDBAccumulationRecordSize)) {
    return ReadResult::kTruncated;
  }
  CoreDBAccumulationRecordImage bytes{};
  if (!m_dataFile.Seek(offset, true) ||
      !m_dataFile.Read(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, true)) {
    return ReadResult::kReadFailed;
  }
  *record = CCoreDBAccumulationRecord::Decode(bytes);
  return ReadResult::kOk;
}

bool CCoreDBAccumulationDataManager::ReadCounters(int64_t projectId, CCoreDBAccumulationRecord* record) {
  *record = CCoreDBAccumulationRecord();
  const CCoreDBIndexRecord* indexRecord = m_dataFile.IsOpen() ? FindRecord(projectId) : nullptr;
  return indexRecord != nullptr && ReadAt(indexRecord->dataReference, record) == ReadResult::kOk;
}

// Overwrites the record where it lies. Its encoded size is fixed, so the offset in the index stays
// valid.
bool CCoreDBAccumulationDataManager::WriteCounters(int64_t projectId, const CCoreDBAccumulationRecord& record) {
  const CCoreDBIndexRecord* indexRecord = m_dataFile.IsOpen() ? FindRecord(projectId) : nullptr;
  if (indexRecord == nullptr || !m_dataFile.Seek(indexRecord->dataReference, true)) {
    return false;
  }
  const CoreDBAccumulationRecordImage bytes = record.Encode();
  return m_dataFile.Write(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
}

// The record's bytes stay in the data file until Compact, and the ancestors' counters are not
// reduced here.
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
  // The step limit ends the walk even if parentId links form a loop. Each level is floored on its
  // own: subtracting 3 from a project at 1 and its parent at 5 leaves 0 and 2.
  for (int64_t steps = 0; steps <= GetCount(); ++steps) {
    if (!(skipOwn && steps == 0)) {
      record.*field = ApplyAmount(record.*field, amount, mode);
      // The write stands first because a true written would otherwise short-circuit it and leave
      // the ancestors unchanged.
      written = WriteCounters(id, record) || written;
    }
    id = record.parentId;
    // From here record holds the parent's counters. A parent that cannot be read ends the walk,
    // and the levels already written keep their change.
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
    // Stops at the first project that is already as late, which relies on its ancestors being at
    // least as late too. With times 10, 20 and 30 going upward, raising to 25 gives 25, 25 and 30.
    if (!ReadCounters(id, &record) || time <= record.latestChangeTime) {
      break;
    }
    record.latestChangeTime = time;
    written = WriteCounters(id, record) || written;
    id = record.parentId;
  }
  return written;
}

// Sets this one project without comparing, so the time can also move back; ancestors are not
// touched.
bool CCoreDBAccumulationDataManager::SetLatestChangeTime(int64_t projectId, QVFileTime time) {
  CCoreDBAccumulationRecord record;
  if (!ReadCounters(projectId, &record)) {
    return false;
  }
  record.latestChangeTime = time;
  return WriteCounters(projectId, record);
}

// --- compaction -------------------------------------------------------------------------

bool CCoreDBAccumulationDataManager::Compact(CCoreDBProgressReporter* progress) {
  if (!IsOpen() || !m_dataFile.IsOpen() || !HasDeletedRecords()) {
    return false;
  }
  CCompactingScope compacting(m_compacting);
  CCoreDBStoreCompaction compaction;
  if (!compaction.Begin(GetDataFilePath(), GetTempFilePath()) || !compaction.AddIndex(GetFilePath())) {
    return false;
  }
  CCoreList records;
  (void)EnumerateRecords(records, false);
  bool copied = true;
  for (void* payload = records.IterFirst(); payload != nullptr && copied; payload = records.IterNext()) {
    const auto* indexRecord = static_cast<const CCoreDBIndexRecord*>(payload);
    if (indexRecord->deletedFlag == kIndexRecordDeleted) {
      continue;
    }
    if (progress != nullptr) {
      progress->AddProgress(1);
    }
    CCoreDBAccumulationRecord record;
    const ReadResult read = ReadAt(indexRecord->dataReference, &record);
    if (read == ReadResult::kTruncated) {
      continue;  // cut off by the end of the file: dropped with its index record
    }
    const CoreDBAccumulationRecordImage bytes = record.Encode();
    int64_t offset = 0;
    // Dropping records shifts the later ones, so each kept index record is given the offset Append
    // returned. A failed read ends the loop and abandons the whole compaction.
    copied = read == ReadResult::kOk && compaction.Append(bytes.data(), bytes.size(), &offset) &&
             compaction.KeepRecord(GetFilePath(), *indexRecord, offset);
  }
  records.IterEnd();
  if (!copied) {
    compaction.Abandon();
    return false;
  }
  // Both files are closed before the commit replaces them, and the index records listed above are
  // not used after this. Open runs whatever the commit's result, so that the store is usable
  // again.
  Close();
  const CoreDBCompactionCommit committed = compaction.Commit();
  const bool reopened = Open();
  return committed != CoreDBCompactionCommit::kNotCommitted && reopened;
}
