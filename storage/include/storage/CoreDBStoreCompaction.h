#pragma once
// CCoreDBStoreCompaction: the compaction of one data store (the data
// repository file, the change-set data file, the text and accumulation
// stores) as one replacement of a set of files. The store copies its live
// records into a new data file here and says, record by record, which index
// records it keeps and where their data now lies; Commit then writes the new
// index files, makes every new file durable and swaps the whole set in at
// once. The store's indexes in memory are not touched: the store reloads
// them after the swap, so index records are repointed only once the new
// data file is in place.
//
// The swap: every new file is written beside the file it replaces and
// flushed; then a commit record naming each pair is written (atomically,
// see PlatformAtomicReplaceFile); then each new file is renamed over its
// old one; then, once the folder is flushed, the commit record is removed.
// An interruption before the commit record is in place leaves the old set
// (the new files are only strays, removed when the store opens); one after
// it is finished by FinishInterrupted, which every store runs when it
// opens, so the new set comes whole. A damaged commit record is never
// guessed at: FinishInterrupted fails and the store stays closed.
//
// Files beside the store's own: the new data file at the path the store
// gives (its "_Temp" or "TempData" name), each new index as
// "<index title>_Compacted.dat", the commit record as
// "<data file title>_Commit.dat". All lie in the data file's folder.
//
// Commit record layout; little-endian and packed:
//   offset  size  field
//   0       23    magic "Quindralvestone Commit" and one zero byte
//   23      4     number of pairs n, int32, 1 to 64
//   27      ...   n pairs: the new file's name, then the name of the file it
//                 replaces; each name an int32 length (1 to 255) and that
//                 many narrow characters without '/' (a plain file name in
//                 the record's folder)
//   end-4   4     CRC-32 (UpdateCRC32, standard) of every byte before it
//
// Thread safety: one thread at a time, like the store that runs it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/File.h"
#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDBOpenFailure.h"

// What Commit came to.
enum class CoreDBCompactionCommit {
  kNotCommitted,  // nothing was replaced: the old set is in place, the new files are removed
  kIncomplete,    // committed, not every file swapped yet: FinishInterrupted completes it
  kDone,          // the new set is in place
};

class CCoreDBStoreCompaction {
 public:
  CCoreDBStoreCompaction() = default;
  // Abandons a compaction that was begun and not committed.
  ~CCoreDBStoreCompaction();

  CCoreDBStoreCompaction(const CCoreDBStoreCompaction&) = delete;
  CCoreDBStoreCompaction& operator=(const CCoreDBStoreCompaction&) = delete;

  // Abandons what was begun, then creates (or empties) the new data file at
  // tempPath, which is to replace dataPath. False when a commit record of an
  // earlier compaction is still in place (the store must open first), when
  // the paths are empty, equal or in different folders, or when the file
  // cannot be created.
  [[nodiscard]] bool Begin(const CCoreString& dataPath, const CCoreString& tempPath);

  // Appends count bytes to the new data file; *offset (when not null)
  // receives where they went. REQUIRES: Begin succeeded.
  [[nodiscard]] bool Append(const void* data, size_t count, int64_t* offset);
  // Writes count bytes at offset of the new data file (a header rewritten
  // once the records are in). REQUIRES: Begin succeeded.
  [[nodiscard]] bool WriteAt(int64_t offset, const void* data, size_t count);
  // Bytes in the new data file.
  [[nodiscard]] int64_t GetDataSize() const { return m_dataSize; }

  // Makes the index file at indexPath part of the set; it is rewritten with
  // the records kept for it, none when none is kept. False for an empty path
  // or one outside the data file's folder.
  [[nodiscard]] bool AddIndex(const CCoreString& indexPath);
  // Keeps record in the new index at indexPath (AddIndex first, when not
  // yet done), with dataReference. Records are kept in the order given and
  // renumbered from 0; the new header's highest id is the greatest id kept.
  [[nodiscard]] bool KeepRecord(const CCoreString& indexPath, const CCoreDBIndexRecord& record, int64_t dataReference);

  // Writes the new indexes, makes every new file durable and swaps the set
  // in. The store must have closed its files first. After Commit the object
  // holds nothing, whatever the result.
  [[nodiscard]] CoreDBCompactionCommit Commit();

  // Closes and removes the new files; the old set stays as it is. Nothing
  // happens after a commit record was written.
  void Abandon();

  // Finishes a compaction whose commit record is still in place at
  // commitRecordPath: renames every new file it names that still exists over
  // its old one, then removes the record; true when there was none or it is
  // finished. False, nothing changed, when the record is damaged; false when
  // a rename or the removal fails (the record stays for the next try). On
  // failure *failure (when not null) names the file at fault: the record
  // (damaged record at offset 0, or unreadable) or the file whose rename
  // failed (unreadable).
  [[nodiscard]] static bool FinishInterrupted(const CCoreString& commitRecordPath,
                                              CCoreDBOpenFailure* failure = nullptr);

  // "<folder><title of path>_Compacted.dat": where the new index for the
  // index file at path is written.
  [[nodiscard]] static CCoreString GetNewIndexPath(const CCoreString& path);
  // "<folder><title of dataPath>_Commit.dat".
  [[nodiscard]] static CCoreString GetCommitRecordPath(const CCoreString& dataPath);

 private:
  struct IndexImage {
    std::string path;
    std::vector<CCoreDBIndexRecord> records;
  };

  [[nodiscard]] IndexImage* FindImage(const std::string& path);
  [[nodiscard]] bool WriteIndexImage(const IndexImage& image, const std::string& newPath);
  void RemoveNewFiles();
  void Reset();

  CPlatformFile m_dataFile;
  std::string m_folder;
  std::string m_dataPath;
  std::string m_tempPath;
  std::string m_commitRecordPath;
  int64_t m_dataSize = 0;
  std::vector<IndexImage> m_images;
};
