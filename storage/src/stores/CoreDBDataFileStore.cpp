/*
 * Keeps record bytes in a data file beside the index file run by the base class, and opens,
 * flushes and closes the two together. Reads and writes by offset pass through m_records, which is
 * cleared whenever the store is created or closed. Compaction copies the records not marked
 * deleted through a temp file, closes the store, commits and reopens it. Open first settles any
 * compaction that was interrupted, so that step comes before either file is touched.
 */
#include "storage/CoreDBDataFileStore.h"

#include "stores/DataStoreHelpers.h"
#include "stores/StoragePaths.h"
#include "foundation/CoreList.h"
#include "storage/CoreDBStoreCompaction.h"

template <class TIndex>
CCoreDBDataFileStore<TIndex>::CCoreDBDataFileStore(const char* dataFileName, const char* tempFileName)
    : m_dataFileName(dataFileName), m_tempFileName(tempFileName) {}

template <class TIndex>
CCoreDBDataFileStore<TIndex>::~CCoreDBDataFileStore() {
  this->CCoreDBIndexFileManager::Close();
  m_dataFile.Close();
}

template <class TIndex>
CCoreString CCoreDBDataFileStore<TIndex>::GetDataFilePath() const {
  return PathInDatabaseFolder(this->GetOwner(), CCoreString(m_dataFileName));
}

template <class TIndex>
CCoreString CCoreDBDataFileStore<TIndex>::GetTempFilePath() const {
  return PathInDatabaseFolder(this->GetOwner(), CCoreString(m_tempFileName));
}

// --- life --------------------------------------------------------------------------

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::Create() {
  m_records.Clear();
  const CCoreString dataPath = GetDataFilePath();
  // Emptying a data file that still holds records would lose every one of
  // them for the want of an index.
  if (!m_compacting && DataFileHoldsRecords(dataPath)) {
    return false;
  }
  if (!this->CCoreDBIndexFileManager::Create()) {
    return false;
  }
  // While Compact holds m_compacting, only the index is created. Going on would call Create on the
  // data file that still holds the records being copied.
  if (m_compacting) {
    return true;
  }
  if (!m_dataFile.Create(dataPath)) {
    this->CCoreDBIndexFileManager::Close();
    return false;
  }
  return true;
}

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::Open() {
  Close();
  const CCoreString dataPath = GetDataFilePath();
  if (dataPath.IsEmpty()) {
    return false;
  }
  CCoreDBOpenFailure failure;
  if (!CCoreDBStoreCompaction::FinishInterrupted(CCoreDBStoreCompaction::GetCommitRecordPath(dataPath), &failure)) {
    this->ReportOpenFailure(failure.fault, failure.path, failure.offset);
    return false;
  }
  // Leftovers go only after FinishInterrupted succeeds. On failure Open has already returned,
  // leaving the temp files in place for another attempt.
  RemoveUncommittedFiles(GetTempFilePath(), CCoreDBStoreCompaction::GetNewIndexPath(this->GetFilePath()));
  if (!this->CCoreDBIndexFileManager::Open()) {
    return false;
  }
  if (!m_dataFile.OpenForReadWrite(dataPath)) {
    this->ReportOpenFailure(CoreDBOpenFaultFromFileError(m_dataFile.GetLastError()), dataPath);
    this->CCoreDBIndexFileManager::Close();
    return false;
  }
  return true;
}

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::Close() {
  const bool wasOpen = this->CCoreDBIndexFileManager::Close();
  m_dataFile.Close();
  m_records.Clear();
  return wasOpen;
}

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::FlushToDisk(bool everyFile) {
  // Data goes before the index: if its flush fails, the index is not flushed, so it is not pushed
  // to disk ahead of the bytes it refers to. everyFile forces the flush even with no pending
  // writes.
  if (m_dataFile.IsOpen() && (everyFile || m_dataFile.HasUnflushedWrites()) && !m_dataFile.Flush()) {
    return false;
  }
  return TIndex::FlushToDisk(everyFile);
}

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::ReadRecordAt(int64_t offset, std::span<uint8_t> buffer) {
  return offset >= 0 && !buffer.empty() && m_dataFile.IsOpen() && m_records.ReadThrough(m_dataFile, offset, buffer);
}

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::WriteRecordAt(int64_t offset, std::span<const uint8_t> bytes) {
  return offset >= 0 && !bytes.empty() && m_records.WriteThrough(m_dataFile, offset, bytes);
}

// --- compaction -------------------------------------------------------------------------

template <class TIndex>
bool CCoreDBDataFileStore<TIndex>::Compact(CCoreDBProgressReporter* progress) {
  // False also means there was nothing to reclaim, not only that compaction failed.
  if (!this->IsOpen() || !m_dataFile.IsOpen() || !this->HasDeletedRecords()) {
    return false;
  }
  CCompactingScope compacting(m_compacting);
  CCoreDBStoreCompaction compaction;
  if (!compaction.Begin(GetDataFilePath(), GetTempFilePath()) || !compaction.AddIndex(this->GetFilePath())) {
    return false;
  }
  CCoreList records;
  this->EnumerateRecords(records, false);
  bool copied = true;
  for (void* payload = records.IterFirst(); payload != nullptr && copied; payload = records.IterNext()) {
    const auto* indexRecord = static_cast<const CCoreDBIndexRecord*>(payload);
    if (indexRecord->deletedFlag == kIndexRecordDeleted) {
      continue;
    }
    if (progress != nullptr) {
      progress->AddProgress(1);
    }
    int64_t offset = 0;
    const CopyResult result = CopyRecord(indexRecord->dataReference, &compaction, &offset);
    // A dropped record is reported and skipped without failing the run. With five entries, one
    // deleted and one dropped, progress advances four times and three records are kept.
    if (result == CopyResult::kDropped) {
      if (progress != nullptr) {
        progress->OnRecordDropped(this->GetFilePath(), indexRecord->id);
      }
      continue;
    }
    copied = result == CopyResult::kCopied && compaction.KeepRecord(this->GetFilePath(), *indexRecord, offset);
  }
  records.IterEnd();
  if (!copied) {
    // Close has not run yet, so the store stays open on its current files.
    compaction.Abandon();
    return false;
  }
  Close();
  const CoreDBCompactionCommit committed = compaction.Commit();
  // Reopens whatever Commit returned, so a failed commit still leaves the store usable if Open
  // succeeds.
  const bool reopened = Open();
  return committed != CoreDBCompactionCommit::kNotCommitted && reopened;
}

// The member bodies live in this source file, so another index type needs its own instantiation
// here to link.
template class CCoreDBDataFileStore<CTextDataIndexFileManager>;
template class CCoreDBDataFileStore<CCoreDBAccumulationDataIndexFileManager>;
