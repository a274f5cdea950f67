#pragma once
// CCoreDBDataFileStore: the base of the stores that keep one data file of
// their own, without a header, beside their index: the text store and the
// accumulation store. It opens, creates and closes data file and index
// together, and runs their compaction; the derived store keeps only its
// record format and says, record by record, how a live record is copied.
//
// Create refuses to empty a data file that still holds records (the index
// would be gone, the records lost with it), except while a compaction runs,
// which makes the new index and writes the new data file itself. Open
// finishes an interrupted compaction first (its commit record), and removes
// what one left behind before its commit. Compact copies the live records
// into the temporary data file and swaps data file and index in together
// (CCoreDBStoreCompaction).
//
// TIndex is the store's index kind (CoreDBIndexKinds.h).
//
// Thread safety: none; used on the database's transaction thread only.

#include <cstdint>

#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBProgressReporter.h"
#include "storage/StoreRecordCache.h"

class CCoreDBStoreCompaction;

template <class TIndex>
class CCoreDBDataFileStore : public TIndex {
 public:
  // Closes the index and the data file.
  ~CCoreDBDataFileStore() override;

  // Index Create; then, unless a compaction runs, creates or empties the
  // data file. False when either fails (the index stays closed then).
  [[nodiscard]] bool Create() override;
  // Finishes an interrupted compaction, then index Open and the data file
  // opened for reading and writing. False leaves the store closed.
  [[nodiscard]] bool Open() override;
  // Index Close, then closes the data file; true when the index was open.
  bool Close() override;
  // The data file first, when it was written since its last flush (or
  // everyFile), then the index (CCoreDBIndexFileManager::FlushToDisk): the
  // index must not reach the disk before the data its records point at.
  // False at the first flush that fails.
  [[nodiscard]] bool FlushToDisk(bool everyFile) override;

  // Rewrites data file and index without the deleted records; progress
  // (may be null) is advanced by one per live record and told of each
  // record dropped as damaged. False when nothing is
  // deleted, and when the compaction failed: the store then holds its old
  // records (or, after an interruption past the commit, is closed until the
  // next Open finishes it).
  [[nodiscard]] virtual bool Compact(CCoreDBProgressReporter* progress);
  [[nodiscard]] bool Compact() override { return Compact(nullptr); }

  // The database folder followed by the data file's / the temporary data
  // file's name; empty without an owner.
  [[nodiscard]] CCoreString GetDataFilePath() const;
  [[nodiscard]] CCoreString GetTempFilePath() const;
  [[nodiscard]] bool IsCompacting() const { return m_compacting; }
  [[nodiscard]] bool IsDataFileOpen() const { return m_dataFile.IsOpen(); }
  // The data file's length in bytes; 0 when it is not open.
  [[nodiscard]] int64_t GetDataFileSize() {
    return m_dataFile.IsOpen() ? static_cast<int64_t>(m_dataFile.GetSize()) : 0;
  }
  // Reads of the data file through read-ahead windows (CFileInterface::
  // SetReadWindows); 0 turns them off.
  void SetReadWindows(int64_t windowBytes, int32_t windowCount) {
    m_dataFile.SetReadWindows(windowBytes, windowCount);
  }

 protected:
  // What became of one live record in a compaction.
  enum class CopyResult {
    kCopied,
    kDropped,  // damaged beyond reading: it goes with its index record
    kFailed,   // a read or write failed: the compaction is abandoned
  };

  CCoreDBDataFileStore(const char* dataFileName, const char* tempFileName);

  // Copies the record at offset of the data file into the new data file of
  // compaction; *newOffset receives where it went.
  [[nodiscard]] virtual CopyResult CopyRecord(int64_t offset, CCoreDBStoreCompaction* compaction,
                                              int64_t* newOffset) = 0;
  [[nodiscard]] CFileInterface& GetDataFile() { return m_dataFile; }
  // Fixed records of the data file read and written in place through a copy
  // of what was last read or written there (StoreRecordCache.h); whatever
  // else writes the data file goes around it and must not touch them.
  [[nodiscard]] bool ReadRecordAt(int64_t offset, std::span<uint8_t> buffer);
  [[nodiscard]] bool WriteRecordAt(int64_t offset, std::span<const uint8_t> bytes);

 private:
  CFileInterface m_dataFile;
  CStoreRecordCache m_records;
  const char* m_dataFileName;
  const char* m_tempFileName;
  bool m_compacting = false;
};

extern template class CCoreDBDataFileStore<CTextDataIndexFileManager>;
extern template class CCoreDBDataFileStore<CCoreDBAccumulationDataIndexFileManager>;
