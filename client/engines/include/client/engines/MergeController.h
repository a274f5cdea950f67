#pragma once
// CMergeController: the index of the user's unfinished merges on this
// computer: which merge (database, project, merge id) owns which merge
// control file. The client's data manager owns one; the merge-data
// entities add and remove their records and find their control file's
// number through it, and LoadIndex drops records whose merge is gone and
// deletes the control files that no record owns any more.
//
// Index file "MergeDataControl.index" in the merge-data folder:
//   offset size field
//   0      36   "Quindralvestone Merge Control Index" and its zero byte
//   36     4    zero
//   40     4    number of records
// then per record, 28 bytes:
//   0 database id (8) | 8 project id (8) | 16 merge id (8, the key) |
//   24 control file number (4, "Merge_%09ld.dat")
//
// The clean-up only ever deletes files named "Merge_" + nine digits +
// ".dat" that read as control files, and only after the index was read
// whole. SaveIndex replaces the index atomically.
//
// Thread safety: none; the controller belongs to the data manager's thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/CoreString.h"

class CEngineDataInterface;

class CMergeControllerEntry {
 public:
  CMergeControllerEntry() = default;
  virtual ~CMergeControllerEntry();

  int64_t m_databaseId = -1;
  int64_t m_projectId = -1;
  int64_t m_mergeId = -1;
  int32_t m_number = -1;
};

class CMergeController {
 public:
  static constexpr size_t kHeaderSize = 44;
  static constexpr size_t kRecordSize = 28;

  // The data interface supplies the merge-data folder and the look-ups; it
  // is borrowed.
  explicit CMergeController(CEngineDataInterface* dataManager = nullptr) : m_dataManager(dataManager) {}
  virtual ~CMergeController();

  CMergeController(const CMergeController&) = delete;
  CMergeController& operator=(const CMergeController&) = delete;

  void SetDataManager(CEngineDataInterface* dataManager) { m_dataManager = dataManager; }

  // Replaces the records with the index file's, keeping a record only while
  // its control file exists and its database id is set, and (when the
  // current database is online and the record's database is known, not
  // blocked and selectable, and its project is found) while its project
  // has that merge in progress; the database current before is current
  // again afterwards. Then rewrites the index and deletes the control files
  // that no record names or whose staged content's folder is gone. False,
  // with no records and nothing deleted, when the index file is missing,
  // foreign, cut short or otherwise unreadable; else true, also when no
  // record stayed.
  bool LoadIndex();
  // True when the whole index (its folder made when missing) is on the
  // disk, also without records. False without a merge-data folder or when
  // writing fails, the old index then as it was.
  [[nodiscard]] bool SaveIndex();
  // Adds the record, or replaces the one of that merge id; not saved until
  // SaveIndex. False for a merge id of -1 or a negative number.
  bool AddRecord(int64_t databaseId, int64_t projectId, int64_t mergeId, int32_t number);
  // False when the merge has no record.
  bool RemoveRecord(int64_t mergeId);
  // -1 when the merge has no record.
  [[nodiscard]] int32_t GetFileNumber(int64_t mergeId) const;
  // Null when no record has the number.
  [[nodiscard]] const CMergeControllerEntry* FindRecordByNumber(int32_t number) const;
  [[nodiscard]] int32_t GetRecordCount() const { return static_cast<int32_t>(m_records.size()); }
  // The merge-data folder, '/', "Merge_%09ld.dat" of the record's number;
  // empty without a record, data interface or folder.
  [[nodiscard]] CCoreString GetControlFilePath(const CMergeControllerEntry* record);
  // The merge-data folder, '/', "MergeDataControl.index"; empty without one.
  [[nodiscard]] CCoreString GetIndexPath();
  // The database, source and target of the first control file whose
  // staging folder is exactly folder (paths are case-sensitive); all three
  // -1 and false when none is.
  bool FindMergeByStagingFolder(const CCoreString& folder, int64_t* databaseId, int64_t* sourceProjectId,
                                int64_t* targetProjectId);

  // Whether name is "Merge_" + nine digits + ".dat"; *number its number.
  [[nodiscard]] static bool ParseControlFileName(const std::string& name, int32_t* number);

 private:
  // The merge-data folder's bytes; empty without one.
  [[nodiscard]] std::string Folder();
  [[nodiscard]] bool KeepsRecord(const CMergeControllerEntry& record, bool* selected);
  void CleanUpControlFiles(const std::string& folder);

  CEngineDataInterface* m_dataManager;
  // By merge id; saved in this order.
  std::map<int64_t, std::unique_ptr<CMergeControllerEntry>> m_records;
};
