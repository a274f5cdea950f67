#pragma once
// CCoreDBMultipleEntityFileManager: the store base behind the data
// repository file "HierarchyData.dat" and the change-set data file
// "ChangeSetData.dat". It keeps the data file, its database header
// (CoreDBRepositoryHeader.h), the typed record framing (CoreDBRecordHead.h),
// the read, write and append primitives, the database's id counter, text
// storage through the text store, and compaction of the data file. The
// entity file manager and the change-set store derive from it and own the
// sub-indexes whose records point into the data file.
//
// It is an index store only in name: its own index file (named as the data
// file) is never opened. Records are appended at the end of the data file
// and rewritten in place, each reached through its sub-index record. The
// usual pattern of a derived store: append = InitRecordHead, the id from
// TakeNextEntityId (none means: stop, write nothing), fill the payload,
// AppendRecord, then AddRecord on the kind's index with that offset; read =
// FindRecord, ReadBytesAt its data reference, CheckRecordHead; rewrite =
// WriteBytesAt the data reference.
//
// Compaction (CompactDataFile) copies the live records of every sub-index
// into "<data file title>_Temp.dat" and swaps the data file and the
// sub-indexes in as one set (CCoreDBStoreCompaction): an interruption at
// any step leaves either the old files or the new ones, whole. The
// sub-indexes in memory are repointed only by reloading them after the
// swap; CopyLiveData must therefore not change or compact the indexes it
// copies. A record that cannot be read back as its kind is dropped; a
// failed read or write of a sound one abandons the compaction.
//
// The owner is the database facade (a CCoreDBRepositoryOwner); without one
// no header is written and no id is taken. The owner closes the store
// (Close or CloseAll) before it ends: the destructor writes nothing.
//
// Thread safety: none; used on the database's transaction thread only.

#include <cstdint>
#include <span>

#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"
#include "storage/CoreDBIndexFileManager.h"
#include "storage/CoreDBProgressReporter.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "storage/CoreDBRepositoryOwner.h"
#include "storage/StoreRecordCache.h"

class CCoreDBStoreCompaction;
class CCoreDBTextDataManager;

// How a compaction takes the store. kReopen closes and reopens it first, so
// that it starts from the files as they stand. kAsOpened takes it as it is:
// only for a caller that has just opened the database itself and written
// nothing since, whose stores are therefore exactly as loaded.
enum class CoreDBCompactionStart { kReopen, kAsOpened };

class CCoreDBMultipleEntityFileManager : public CCoreDBIndexFileManager {
 public:
  static constexpr const char* kRepositoryFileName = "HierarchyData.dat";

  CCoreDBMultipleEntityFileManager();
  // Closes the data file without writing its header.
  ~CCoreDBMultipleEntityFileManager() override;

  // --- the index base's operations ---------------------------------------------------
  // Base SetOwner, then SetOwnerOfStores. The header and the id counter
  // need an owner that is a CCoreDBRepositoryOwner.
  void SetOwner(CCoreDBIndexOwner* owner) override;
  // A new database: fails without an owner or a path, and when a data file
  // already exists there (it is never written over); creates the data file,
  // sets the owner's creation time to now, writes a 1.6 header, then
  // CreateStores. On failure the data file made here is removed again.
  [[nodiscard]] bool Create() override;
  // Close; finishes an interrupted compaction; opens the data file,
  // ReadRepositoryHeader, OpenStores. False leaves the store closed and the
  // files as they were.
  [[nodiscard]] bool Open() override;
  // CloseStores; when the data file is open and its header was read or
  // written, writes the header again with the version it has (716 bytes for
  // the versions up to 1.3); closes the data file; true when it was open.
  bool Close() override;
  // The data file's name.
  [[nodiscard]] CCoreString GetFileName() const override;
  [[nodiscard]] bool HasDeletedRecords() override = 0;

  // --- hooks of the derived stores ----------------------------------------------------
  // Runs before a compaction copies anything; true when it did work. Nothing here.
  virtual bool BeforeCompaction();
  // Takes the values of a header just read into the owner; the result is
  // Open's. Accepts it unchanged here.
  [[nodiscard]] virtual bool ApplyHeader(const CCoreDBRepositoryHeader& header);
  [[nodiscard]] virtual bool CreateStores() = 0;
  [[nodiscard]] virtual bool OpenStores() = 0;
  virtual bool CloseStores() = 0;
  virtual bool DeleteStores() = 0;
  virtual void SetOwnerOfStores() = 0;
  [[nodiscard]] virtual bool HasAllStores() = 0;
  // Copies the live records of every kind into target (CopyLiveRecords per
  // kind). False abandons the compaction.
  [[nodiscard]] virtual bool CopyLiveData(CCoreDBStoreCompaction* target) = 0;
  [[nodiscard]] virtual int64_t GetHighestIdOfStores() = 0;

  // --- files and header ----------------------------------------------------------------
  // The owner's database folder followed by the data file name; empty
  // without an owner.
  [[nodiscard]] virtual CCoreString GetDataFilePath() const;
  // The folder followed by the data file's title and "_Temp.dat".
  [[nodiscard]] virtual CCoreString GetTempFilePath() const;
  [[nodiscard]] virtual CCoreString GetDatabaseName() const;
  [[nodiscard]] virtual CCoreString GetDatabaseDescription() const;
  virtual void SetDataFileName(const CCoreString& name);

  // Writes the header, built from the owner, with the version given at
  // offset 0 of target (the data file when null): 732 bytes, 716 for the
  // versions up to 1.3. False without an
  // owner, for an empty database name, or when the write fails.
  [[nodiscard]] virtual bool WriteRepositoryHeader(CFileInterface* target, int32_t major, int32_t minor);
  // Reads the header at the start of the data file (716 bytes for versions
  // up to 1.3, whose totals are 0; 732 for later ones), refuses a wrong
  // magic and versions above 1.6, and hands it to ApplyHeader; a version
  // other than 1.6 sets the conversion flag. GetLastHeaderResult tells why
  // a read failed.
  [[nodiscard]] virtual bool ReadRepositoryHeader();
  // Writes the 12 counter bytes at 696 (next version data file number and
  // next entity id) and moves back to where the file stood; false without
  // an owner, a closed data file, or when the write fails.
  [[nodiscard]] virtual bool SaveHeaderCounters();
  // The owner's next entity id; the owner's counter is then advanced and
  // written at once. None without an owner, and when the counter could not
  // be written (the counter stays advanced, so the id is never given out
  // again): the caller then writes nothing.
  [[nodiscard]] virtual int64_t TakeNextEntityId();
  // The same for count ids in a row (count >= 1) with one write of the
  // counter: the first of them, or none.
  [[nodiscard]] int64_t TakeNextEntityIds(int32_t count);

  // --- record framing and primitives -----------------------------------------------------
  [[nodiscard]] virtual bool InitRecordHead(std::span<uint8_t> record, int32_t kind, int32_t size);
  [[nodiscard]] virtual bool CheckRecordHead(std::span<const uint8_t> record, int32_t kind);
  // Copies text into a zero-terminated narrow field; false when it was cut
  // to fieldSize - 1 characters.
  virtual bool CopyTextToField(std::span<uint8_t> field, const CCoreString& text);
  // Reads exactly buffer.size() bytes at file's current position (the data
  // file when null); false for an empty buffer or a short read.
  [[nodiscard]] virtual bool ReadBytes(std::span<uint8_t> buffer, CFileInterface* file);
  // Reads exactly buffer.size() bytes at position of the data file without
  // moving its position; false for a negative position or a short read.
  [[nodiscard]] virtual bool ReadBytesAt(std::span<uint8_t> buffer, int64_t position);
  // Writes all of buffer at file's current position (the data file when null).
  [[nodiscard]] virtual bool WriteBytes(std::span<const uint8_t> buffer, CFileInterface* file);
  // Writes buffer at position of the data file (a record rewritten in place).
  [[nodiscard]] bool WriteBytesAt(std::span<const uint8_t> buffer, int64_t position);
  // Writes record at the end of the data file; *position receives where.
  // REQUIRES: position is not null.
  [[nodiscard]] bool AppendRecord(std::span<const uint8_t> record, int64_t* position);
  // Records of index whose deleted flag is 0.
  [[nodiscard]] virtual int64_t CountLiveRecords(CCoreDBIndexFileManager* index);

  // --- texts -----------------------------------------------------------------------------
  // The id of text in the text store. Without an owner or a text store,
  // oldTextId unchanged. When oldTextId names the same text, oldTextId and
  // nothing is stored; else the new text is stored and, once it is, the old
  // one deleted. None for an empty text (the old one is deleted) and when
  // storing fails (the old one is kept).
  [[nodiscard]] virtual int64_t StoreText(const CCoreString& text, int64_t oldTextId);
  // The text of textId; empty when it cannot be read.
  [[nodiscard]] virtual CCoreString GetText(int64_t textId);

  // --- compaction ----------------------------------------------------------------------------
  // Copies the records of index that are not flagged deleted into target, in
  // the index's order, and keeps their index records with the new offsets.
  // A record is copied when it lies whole within the data file, its head
  // passes for kind and its size is recordSize; others are dropped and
  // named to the progress reporter (OnRecordDropped). False
  // when a read or a write fails: the compaction is then abandoned.
  // progress is advanced by one per record. REQUIRES: recordSize <= buffer.size().
  [[nodiscard]] virtual bool CopyLiveRecords(CCoreDBStoreCompaction* target, CCoreDBIndexFileManager* index,
                                             std::span<uint8_t> buffer, int32_t recordSize, int32_t kind);
  // The same for every record of index, deleted ones (and their flags)
  // included; a record needs only its kind and size fields to match, not
  // its CRC.
  [[nodiscard]] virtual bool CopyAllRecords(CCoreDBStoreCompaction* target, CCoreDBIndexFileManager* index,
                                            std::span<uint8_t> buffer, int32_t recordSize, int32_t kind);
  // Removes the records of deleted entities: reopens the store (with
  // kReopen; with kAsOpened it must be open), BeforeCompaction, then, when
  // some sub-index has a deleted record, builds the new data file and swaps
  // it in with the sub-indexes, reopens the store and raises the next
  // entity id above GetHighestIdOfStores.
  // progress (may be null) is advanced per record, and to its end when
  // nothing is deleted. True when the new files are in place and the store
  // opened again; false when nothing was deleted, when the store could not
  // be opened, or when the compaction failed (the old files are then in
  // place, or after an interruption past the commit the store is closed
  // until the next Open finishes the swap).
  [[nodiscard]] virtual bool CompactDataFile(CCoreDBProgressReporter* progress, CoreDBCompactionStart start);
  // DeleteStores, then Close.
  virtual bool CloseAll();

  // --- state -------------------------------------------------------------------------------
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
  // True after an Open whose header version is not exactly 1.6.
  [[nodiscard]] bool NeedsRepositoryConversion() const { return m_needsConversion; }
  // The header last read or written.
  [[nodiscard]] const CCoreDBRepositoryHeader& GetRepositoryHeader() const { return m_header; }
  [[nodiscard]] CoreDBRepositoryHeaderResult GetLastHeaderResult() const { return m_lastHeaderResult; }
  // The owner as a repository owner, or null.
  [[nodiscard]] CCoreDBRepositoryOwner* GetRepositoryOwner() const { return m_repositoryOwner; }

 protected:
  // The text store StoreText and GetText use; none here.
  [[nodiscard]] virtual CCoreDBTextDataManager* GetTextStore();
  // The work a compaction that finds nothing deleted reports as done; 0 here.
  [[nodiscard]] virtual int32_t CountCompactionWork();
  // Advances the reporter of the running compaction, when there is one.
  void AdvanceProgress(int32_t units);
  // Tells the reporter of the running compaction of a dropped record.
  void ReportDropped(const CCoreString& indexPath, int64_t id);
  [[nodiscard]] CFileInterface& GetDataFile() { return m_dataFile; }
  // The data file's part of a durable flush: when it was written since its
  // last flush, with everyFile, or (whenHeaderChanged) when the header built
  // from the owner differs from the one last written, writes the header
  // again with the version it has (as Close does) and flushes the file to
  // disk. True when that succeeded or there was nothing to do (a closed
  // data file, or a header never read nor written, has none).
  [[nodiscard]] bool FlushDataFileToDisk(bool everyFile, bool whenHeaderChanged);

 private:
  [[nodiscard]] bool BuildHeader(CCoreDBRepositoryHeader* header) const;
  [[nodiscard]] bool CopyRecords(CCoreDBStoreCompaction* target, CCoreDBIndexFileManager* index,
                                 std::span<uint8_t> buffer, int32_t recordSize, int32_t kind, bool allRecords);
  // Closes the data file without writing anything.
  void ReleaseDataFile();

  CFileInterface m_dataFile;
  // What the data file holds at the places last read or written in place.
  CStoreRecordCache m_records;
  CCoreDBProgressReporter* m_progress = nullptr;
  CCoreString m_dataFileName{kRepositoryFileName};
  CCoreDBRepositoryOwner* m_repositoryOwner = nullptr;
  CCoreDBRepositoryHeader m_header;
  CoreDBRepositoryHeaderResult m_lastHeaderResult = CoreDBRepositoryHeaderResult::kOk;
  // Set once the header was read or written: only then may Close write it.
  bool m_headerValid = false;
  bool m_needsConversion = false;
};
