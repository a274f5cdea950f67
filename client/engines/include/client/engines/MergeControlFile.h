#pragma once
// CMergeControlFile: the on-disk state of one unfinished project merge, so
// that the user can leave the merge and continue it later: the database and
// projects it merges, the staging folder, the project-tree conflicts with
// their resolutions, and for each merged file its text conflicts, the
// contributions of the automatic content merge, the merged text's checksum
// and the state of image merges. The client data layer's merge-data entity
// holds one per merge, the merge views fill it, staging and the content
// merge record their results in it, and the merge index's clean-up reads
// its summary. Its records are described in MergeControlEntries.h.
//
// File: a 52-byte header, then the records in list order.
//   offset size field
//   0      35   "Quindralvestone Merge Control File" and its zero byte
//   35     5    zero
//   40     4    format version, written as 2 (a reader takes 0 to 2)
//   44     4    the control file's number (the one in its name)
//   48     4    number of records
//
// Save builds the whole file in memory and replaces the old one atomically.
// Load and LoadSummary read a file only when every record it counts is
// whole and of a kind of the table; otherwise the records in memory stay.
//
// Thread safety: none; a control file belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/engines/MergeControlEntries.h"
#include "foundation/CoreString.h"

class CEngineDataInterface;
class CHierarchyComparisonResultsConflict;
class CHierarchyMergeFileEntry;
class CHierarchyMergeManager;

class CMergeControlFile {
 public:
  static constexpr size_t kHeaderSize = 52;
  static constexpr uint32_t kVersion = 2;

  CMergeControlFile();
  virtual ~CMergeControlFile();

  CMergeControlFile(const CMergeControlFile&) = delete;
  CMergeControlFile& operator=(const CMergeControlFile&) = delete;

  void SetFilePath(const CCoreString& path) { m_path = path; }
  [[nodiscard]] const CCoreString& GetFilePath() const { return m_path; }
  // The number written into the header; Load takes it from the header.
  void SetNumber(int32_t number) { m_number = number; }
  [[nodiscard]] int32_t GetNumber() const { return m_number; }

  // True when the whole file (its folder made when missing) is on the disk
  // and holds at least one record; a file without records is still written
  // (its header) and gives false. False without a path or when writing
  // fails, the old file then as it was.
  [[nodiscard]] bool Save();
  // Replaces the records with the file's. False, and the records as they
  // were, without a path, when the file cannot be read, for another magic,
  // a version above 2, no records, a record head whose length is not its
  // kind's, a kind outside the table, a record cut short, or fewer or more
  // records than the header counts.
  [[nodiscard]] bool Load();
  // As Load, but keeps only records of kinds 0-4 and stops after five of
  // them or at the last counted record; every other kind is skipped by its
  // own size. True when a record was kept.
  [[nodiscard]] bool LoadSummary();
  // Deletes the file and forgets the path; true when it was deleted.
  bool DeleteFile();

  // --- adding records (each at the end of the list) -------------------------
  // False for -1.
  bool AddDatabase(int64_t id);
  bool AddSourceProject(int64_t id);
  bool AddTargetProject(int64_t id);
  // Stored as UTF-8 (a UTF-16 text is converted). False for an empty path
  // and for one of more than 259 bytes: a path is never cut.
  bool AddStagingFolder(const CCoreString& path);
  // A content-staged record with the flag.
  bool AddContentStaged(bool staged);
  // The conflict's entries, kind, resolution and name, found later by its
  // GetEntityId. False for null and for a ResolvedName above 259 bytes.
  bool AddHierarchyConflict(const CHierarchyComparisonResultsConflict* conflict);
  // One file-conflict record per text conflict of the merged file. False
  // for null or a file without id.
  bool AddFileConflicts(const CHierarchyMergeFileEntry* file);
  // Editor flags 1, 1, 1, 0; the conflict marker set when conflictFlag is 1.
  bool AddContribution(int64_t fileId, const CMergeControlContribution& values);
  // Updates the file's record of the kind, or adds one.
  bool SetMergedFileChecksum(int64_t fileId, uint64_t checksum);
  bool SetImageEntry(int64_t fileId, uint8_t conflict, uint8_t resolved, uint8_t identical, uint64_t checksum);

  // The staging folder, content-staged 0, the source project's database,
  // the source and the target project, one record per conflict of the
  // merge and the text conflicts of each of its files, in this order.
  // False, nothing added, when the staging folder cannot be added; else
  // whether every record was added.
  bool CreateFromProjectMerge(CHierarchyMergeManager& merge);

  // --- queries --------------------------------------------------------------
  // Empty when there is no staging-folder record.
  [[nodiscard]] CCoreString GetStagingFolder() const;
  [[nodiscard]] bool IsContentStaged() const;
  // False without a content-staged record.
  bool SetContentStaged(bool staged);
  // The first record of kind 0, 1 or 2; -1 when none.
  [[nodiscard]] int64_t GetDatabaseId() const;
  [[nodiscard]] int64_t GetSourceProjectId() const;
  [[nodiscard]] int64_t GetTargetProjectId() const;
  // The record added or read last under the entity id; null when none.
  [[nodiscard]] CMergeControlEntryHierarchyConflict* FindHierarchyConflict(int64_t entityId) const;
  [[nodiscard]] CMergeControlFileEntry* FindFileEntry(int64_t fileId) const;
  [[nodiscard]] CMergeControlImageEntry* FindImageEntry(int64_t fileId) const;
  // The records in file order; every GetFirstEntry needs its
  // EndEntryIteration. Null at the end.
  [[nodiscard]] CMergeControlEntryBase* GetFirstEntry();
  [[nodiscard]] CMergeControlEntryBase* GetNextEntry();
  void EndEntryIteration() { m_cursor = 0; }
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_records.size()); }

  // The record of the conflict's GetEntityId takes its Resolution, and its
  // ResolvedName when that fits; false when there is no record.
  bool SetHierarchyConflictResolution(const CHierarchyComparisonResultsConflict* conflict);
  // Deletes the file's conflict and contribution records; false when the
  // file has no entry.
  bool ClearFileRecords(int64_t fileId);
  // Each conflict record of the file takes the resolved flag (the identical
  // flag) and the merged last line of the contribution of its number.
  // False when the file has no entry.
  bool SyncConflictsFromContributions(int64_t fileId);
  // No open conflict: a kind 5 record without resolution, a kind 6 record
  // without its resolved flag, or a kind 9 record in conflict and not
  // resolved. True without records.
  [[nodiscard]] bool AreAllConflictsResolved() const;

  // Deletes the records of kind of the file from the list (used by the
  // file entries).
  void RemoveFileRecords(int64_t fileId, uint32_t kind);

 private:
  // Replaces every record by records (read from a file with that number).
  void Adopt(int32_t number, std::vector<std::unique_ptr<CMergeControlEntryBase>> records);
  void Clear();
  bool Append(std::unique_ptr<CMergeControlEntryBase> record);
  // Puts the record into its map or file entry.
  void IndexRecord(CMergeControlEntryBase* record);
  CMergeControlFileEntry* GetOrAddFileEntry(int64_t fileId);
  [[nodiscard]] CMergeControlEntryBase* FirstOfKind(uint32_t kind) const;

  CCoreString m_path;
  int32_t m_number = 0;
  std::vector<std::unique_ptr<CMergeControlEntryBase>> m_records;
  std::unordered_map<int64_t, CMergeControlEntryHierarchyConflict*> m_conflicts;
  std::unordered_map<int64_t, std::unique_ptr<CMergeControlFileEntry>> m_fileEntries;
  std::unordered_map<int64_t, CMergeControlImageEntry*> m_images;
  size_t m_cursor = 0;
};
