#pragma once
// CCoreDBFileManager: every entity of one version database: projects,
// files, file versions, labels, branch and merge records, renames, moves,
// unbased-data records and the list of version data files. The records live
// in the data repository "HierarchyData.dat" (the repository base); each
// kind has its own index store mapping a record's id to its parent and its
// position. Beside them the manager owns the accumulation, change-set and
// text stores and the controller of the per-project version data files.
// One per open database, held by the database facade as its subclass
// CCoreDBDataManagerFM; the facade and the entity operations touch records
// only through the per-kind record family below.
//
// Records are written through at once; index headers follow at SaveHeader
// and Close. Nothing reaches the disk for sure until the durable flush
// (FlushToDisk), which flushes exactly the stores written since the last
// one; every Close starts with it. An add appends the record before its
// index entry: a record whose entry could not be added stays unreferenced
// until the next compaction drops it. Every record operation fails (false
// or none) without writing anything when the repository is closed, the
// store is missing, a required id is none or a record fails its kind or CRC
// check.
//
// The owner is the database facade (CCoreDBDataManager): it gives the
// folder, the id counter, the header values, the size totals and the
// activity context of the transaction being handled.
//
// Thread safety: none; every operation on one database runs on that
// database's transaction thread. The version controller guards its own
// open-file cache.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBMultipleEntityFileManager.h"
#include "storage/CoreDBProgressReporter.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBRepositoryHeader.h"
#include "storage/CoreDBTextDataManager.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "storage/CoreDBVersionController.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "storage/CoreDBVersionDataFileRecord.h"

class CCoreCreateBranchParameters;
class CCoreDBDataManager;
class CCoreDBStoreCompaction;

class CCoreDBFileManager : public CCoreDBMultipleEntityFileManager {
 public:
  CCoreDBFileManager();
  // DeleteStores, then the repository's Close.
  ~CCoreDBFileManager() override;

  // --- owner ---------------------------------------------------------------------------
  // Stores the owner, gives it to every store and to the version controller
  // (when it is a CCoreDBVersionDataOwner). The facade link is set when the
  // owner is a CCoreDBDataManager.
  void SetOwner(CCoreDBIndexOwner* owner) override;
  // The facade that owns this manager, or null.
  [[nodiscard]] CCoreDBDataManager* GetDatabase() const { return m_database; }

  // --- activity context and totals of the owner ------------------------------------------
  // The ids of the transaction being handled; none without an owner.
  [[nodiscard]] int64_t GetRequestingUserId() const;
  [[nodiscard]] int64_t GetSelectedChangeSetId() const;
  [[nodiscard]] int64_t GetCurrentActivityId() const;
  // Sets the owner's current activity; false without an owner.
  bool SetCurrentActivityId(int64_t activityId);
  // True when the owner has a selected change set; false without an owner.
  [[nodiscard]] bool HasSelectedChangeSet() const;
  // Adds to the owner's two size totals; false only without an owner.
  virtual bool AddToDatabaseTotals(uint64_t firstSize, uint64_t secondSize);
  // Subtracts from them, a total that would go below 0 becoming 0; false
  // only without an owner.
  virtual bool SubtractFromDatabaseTotals(uint64_t firstSize, uint64_t secondSize);
  // Branch creation tells the facade of each project it copied; false here.
  virtual bool NotifyProjectCopied(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                   int64_t newProjectId);

  // --- store life (the repository base's hooks) -----------------------------------------
  // The repository base's create. When it fails, the store files it made
  // are removed again: left behind, the change-set file would keep every
  // later create out of the folder. Files that were there before stay.
  [[nodiscard]] bool Create() override;
  // Makes the thirteen stores and creates their files; every store is
  // attempted. False when any create failed.
  [[nodiscard]] bool CreateStores() override;
  // Makes the thirteen stores and opens their files; a missing file is
  // created empty, an existing one that cannot be opened is kept as it is
  // and fails the call. Then loads the version data file list.
  [[nodiscard]] bool OpenStores() override;
  // Closes every store (each writes its header) and drops the version
  // controller's entries; true when anything was closed.
  bool CloseStores() override;
  // Destroys every store; true when one existed.
  bool DeleteStores() override;
  void SetOwnerOfStores() override;
  [[nodiscard]] bool HasAllStores() override;
  // Writes every store's header and flushes its file; false when one failed.
  [[nodiscard]] bool SaveHeader() override;
  // The database's durable flush: writes the headers of the stores written
  // since they were last flushed to disk and flushes their files, each
  // once, in this order: the version data files, the text store, the
  // change-set store, the accumulation store, the repository with its
  // header, and the ten entity indexes last. Data reaches the disk before
  // the records and indexes that point into it. A store nothing was
  // written to is left alone; everyStore flushes every store all the same.
  // True when everything reached the disk (or nothing was written); false
  // when the repository is closed, or at the first flush that failed: that
  // store and those after it stay marked written, and the next durable
  // flush tries them again.
  [[nodiscard]] bool FlushToDisk(bool everyStore) override;
  // The durable flush, then the repository base's close: whatever closes,
  // also for a moment inside a compaction or a reopen, has reached the disk
  // first (the stores are made anew by the next open and could no longer
  // tell what they still owe it). A close whose flush failed has the next
  // durable flush flush every store. The close's result.
  bool Close() override;
  // True when the last Close found nothing open or flushed everything.
  [[nodiscard]] bool WasClosedDurably() const { return m_closedDurably; }
  // Copies the header's values into the owner and the controller. A header
  // older than 1.6 is taken too: the open is then followed by
  // ConvertIfNeeded before anything else.
  [[nodiscard]] bool ApplyHeader(const CCoreDBRepositoryHeader& header) override;
  bool BeforeCompaction() override;

  // --- deleted data and compaction ----------------------------------------------------------
  // True when an entity index, the change-set store or the text store
  // holds a deleted entry; false unless all stores exist.
  [[nodiscard]] bool HasDeletedRecords() override;
  // Deleted entries of the same stores; 0 unless all stores exist.
  [[nodiscard]] int64_t CountDeletedRecords() override;
  // Entries of the same stores, deleted ones included; 0 unless all
  // stores exist.
  [[nodiscard]] virtual int64_t CountAllEntries();
  // The largest id in use by any store; -1 when none holds one.
  [[nodiscard]] int64_t GetHighestIdOfStores() override;
  // The repository's removal of deleted records, then the accumulation,
  // text and change-set stores' own (the change-set store taken as start
  // says); true when any of them did work.
  [[nodiscard]] bool CompactDataFile(CCoreDBProgressReporter* progress, CoreDBCompactionStart start) override;
  // Copies the live records of every entity kind into target.
  [[nodiscard]] bool CopyLiveData(CCoreDBStoreCompaction* target) override;
  // The repository positions of the project's record and its ancestors'.
  [[nodiscard]] bool GetDataReferenceChain(int64_t projectId, CCoreList& values) const override;

  // --- record family, per kind ---------------------------------------------------------------
  // Read...At: false (record default) when the repository is closed, the
  // position names no record (no I/O then), or the record fails its kind or
  // CRC check. Write...At: false when the repository is closed or the
  // position names no record; the record is written as it stands. By id:
  // false when the kind's index has no entry for the id. Add...: false (or
  // none) when the repository is closed, the index is missing, a required
  // parent is none or no id could be taken; record->id receives the new id.
  // REQUIRES: record pointers are not null.
  [[nodiscard]] bool ReadProjectRecordAt(CCoreDBProjectRecord* record, int64_t position);
  [[nodiscard]] bool WriteProjectRecordAt(const CCoreDBProjectRecord& record, int64_t position);
  [[nodiscard]] bool WriteProjectRecord(int64_t projectId, const CCoreDBProjectRecord& record);

  [[nodiscard]] bool ReadFileRecordAt(CCoreDBFileRecord* record, int64_t position);
  // Refuses an entry with the deleted flag.
  [[nodiscard]] bool GetFile(int64_t fileId, CCoreDBFileRecord* record);
  [[nodiscard]] bool WriteFileRecordAt(const CCoreDBFileRecord& record, int64_t position);
  [[nodiscard]] bool WriteFileRecord(int64_t fileId, const CCoreDBFileRecord& record);

  // Appends the record under takenId (an id taken for it from the counter;
  // none: a new one) and gives back its position; the caller adds the index
  // entry. REQUIRES: position is not null.
  [[nodiscard]] bool AddFileVersionRecord(CCoreDBFileVersionRecord* record, int64_t* position,
                                          int64_t takenId = kNoneId);
  [[nodiscard]] bool ReadFileVersionRecordAt(CCoreDBFileVersionRecord* record, int64_t position);
  [[nodiscard]] bool ReadFileVersionRecord(int64_t versionId, CCoreDBFileVersionRecord* record);
  [[nodiscard]] bool WriteFileVersionRecordAt(const CCoreDBFileVersionRecord& record, int64_t position);

  // parentId: the labelled project or file (none is allowed: no check).
  [[nodiscard]] bool AddLabelRecord(CCoreDBLabelRecord* record, int64_t parentId);
  [[nodiscard]] bool ReadLabelRecordAt(CCoreDBLabelRecord* record, int64_t position);
  [[nodiscard]] bool WriteLabelRecordAt(const CCoreDBLabelRecord& record, int64_t position);
  [[nodiscard]] bool WriteLabelRecord(int64_t labelId, const CCoreDBLabelRecord& record);

  [[nodiscard]] bool ReadVersionDataFileRecordAt(CCoreDBVersionDataFileRecord* record, int64_t position);

  [[nodiscard]] bool AddBranchRecord(CCoreDBBranchRecord* record, int64_t projectId);
  [[nodiscard]] bool ReadBranchRecordAt(CCoreDBBranchRecord* record, int64_t position);
  [[nodiscard]] bool ReadBranchRecord(int64_t branchId, CCoreDBBranchRecord* record);
  [[nodiscard]] bool WriteBranchRecordAt(const CCoreDBBranchRecord& record, int64_t position);
  [[nodiscard]] bool WriteBranchRecord(int64_t branchId, const CCoreDBBranchRecord& record);

  [[nodiscard]] bool AddMergeRecord(CCoreDBMergeRecord* record, int64_t projectId);
  [[nodiscard]] bool ReadMergeRecordAt(CCoreDBMergeRecord* record, int64_t position);
  [[nodiscard]] bool WriteMergeRecordAt(const CCoreDBMergeRecord& record, int64_t position);
  [[nodiscard]] bool WriteMergeRecord(int64_t mergeId, const CCoreDBMergeRecord& record);

  // The new record's id, or none.
  [[nodiscard]] int64_t AddRenameRecord(CCoreDBRenameRecord* record, int64_t entityId);
  [[nodiscard]] bool ReadRenameRecordAt(CCoreDBRenameRecord* record, int64_t position);
  [[nodiscard]] bool ReadRenameRecord(int64_t renameId, CCoreDBRenameRecord* record);
  [[nodiscard]] bool WriteRenameRecordAt(const CCoreDBRenameRecord& record, int64_t position);

  // The new record's id, or none.
  [[nodiscard]] int64_t AddUnbasedRecord(CCoreDBUnbasedRecord* record, int64_t entityId);
  [[nodiscard]] bool ReadUnbasedRecordAt(CCoreDBUnbasedRecord* record, int64_t position);
  [[nodiscard]] bool ReadUnbasedRecord(int64_t unbasedId, CCoreDBUnbasedRecord* record);
  [[nodiscard]] bool WriteUnbasedRecordAt(const CCoreDBUnbasedRecord& record, int64_t position);
  [[nodiscard]] bool WriteUnbasedRecord(int64_t unbasedId, const CCoreDBUnbasedRecord& record);
  // WriteUnbasedRecord under the record's own id.
  [[nodiscard]] bool WriteUnbasedRecordOwnId(const CCoreDBUnbasedRecord& record);

  // The new record's id, or none.
  [[nodiscard]] int64_t AddMoveRecord(CCoreDBMoveRecord* record, int64_t entityId);
  [[nodiscard]] bool ReadMoveRecordAt(CCoreDBMoveRecord* record, int64_t position);
  [[nodiscard]] bool ReadMoveRecord(int64_t moveId, CCoreDBMoveRecord* record);
  [[nodiscard]] bool WriteMoveRecordAt(const CCoreDBMoveRecord& record, int64_t position);
  [[nodiscard]] bool WriteMoveRecord(int64_t moveId, const CCoreDBMoveRecord& record);

  // The entry's parent id, or none when the index or the entry is missing.
  [[nodiscard]] int64_t GetFileParentId(int64_t fileId) const;
  [[nodiscard]] int64_t GetProjectParentId(int64_t projectId) const;
  [[nodiscard]] int64_t GetMergeParentId(int64_t mergeId) const;
  // The file entry's position, or none.
  [[nodiscard]] int64_t GetFileRecordPosition(int64_t fileId) const;

  // --- version data files ----------------------------------------------------------------
  // Appends the kind-5 record of entry (its id, position and file number)
  // and its index entry without parent. On false the entry's id is none and
  // its position 0.
  [[nodiscard]] bool AddVersionDataFileRecord(CCoreDBVersionControllerEntry& entry);
  // Marks the entry's index entry deleted.
  bool RemoveVersionDataFileRecord(const CCoreDBVersionControllerEntry& entry);
  // The entry of the record at position; null when it cannot be read.
  [[nodiscard]] std::unique_ptr<CCoreDBVersionControllerEntry> LoadVersionDataFileEntry(int64_t position);
  // Loads and registers every live entry; false at the first record that
  // cannot be loaded, else true when one was registered.
  bool LoadVersionDataFileEntries();
  [[nodiscard]] bool VersionDataFileExists(int32_t fileNumber) const;
  // CCoreDBVersionController::ReadContents. REQUIRES: length is not null.
  [[nodiscard]] bool ReadVersionContents(int32_t fileNumber, int32_t contentEntryIndex, void* buffer,
                                         int32_t* length);
  // Closes and removes the file, marks its record deleted, drops the entry.
  bool DeleteVersionDataFile(int32_t fileNumber);
  [[nodiscard]] CCoreDBVersionController& GetVersionController() { return m_versionController; }
  [[nodiscard]] const CCoreDBVersionController& GetVersionController() const { return m_versionController; }
  // Read-ahead windows (CFileInterface::SetReadWindows) for the repository,
  // the text store and the version data files, kept for the stores made
  // anew by a reopen or a compaction; 0 turns them off. For a walk over
  // every record, such as the integrity check.
  void SetReadWindows(int64_t windowBytes, int32_t windowCount);

  // --- counts -----------------------------------------------------------------------------
  // Live entries whose record is not marked deleted.
  [[nodiscard]] int64_t CountLiveProjects();
  [[nodiscard]] int64_t CountLiveFiles();
  // Live file entries whose record is checked out (deleted files included).
  [[nodiscard]] int64_t CountCheckedOutFiles();
  // Live entries of the index.
  [[nodiscard]] int64_t CountFileVersions();
  [[nodiscard]] int64_t CountLabels();
  [[nodiscard]] int64_t CountBranchRecords();
  [[nodiscard]] int64_t CountMergeRecords();
  [[nodiscard]] int64_t CountRenameRecords();
  [[nodiscard]] int64_t CountMoveRecords();
  [[nodiscard]] int64_t CountUnbasedRecords();
  [[nodiscard]] int64_t CountTextRecords();
  // Live child projects; those marked deleted only with includeDeleted.
  [[nodiscard]] int64_t CountSubprojects(int64_t projectId, bool includeDeleted);
  [[nodiscard]] int64_t CountFileVersionsOfFile(int64_t fileId);

  // --- user ids across all records ----------------------------------------------------------
  // Adds the user ids of every live record (none excepted), the change-set
  // store's included; true when ids is not empty or the store added one.
  bool CollectUserIds(std::set<int64_t>& ids);
  // Replaces every user id that map holds and rewrites the records; true
  // when a record was rewritten.
  bool RemapUserIds(const std::map<int64_t, int64_t>& map);

  // --- stores (owned; null while closed) -------------------------------------------------------
  [[nodiscard]] CProjectIndexFileManager* GetProjectIndex() const { return m_projects.get(); }
  [[nodiscard]] CFileIndexFileManager* GetFileIndex() const { return m_files.get(); }
  [[nodiscard]] CFileVersionIndexFileManager* GetFileVersionIndex() const { return m_fileVersions.get(); }
  [[nodiscard]] CLabelIndexFileManager* GetLabelIndex() const { return m_labels.get(); }
  [[nodiscard]] CVersionControlIndexManager* GetVersionDataFileIndex() const { return m_versionDataFiles.get(); }
  [[nodiscard]] CBranchDataIndexFileManager* GetBranchIndex() const { return m_branches.get(); }
  [[nodiscard]] CMergeDataIndexFileManager* GetMergeIndex() const { return m_merges.get(); }
  [[nodiscard]] CRenameDataIndexFileManager* GetRenameIndex() const { return m_renames.get(); }
  [[nodiscard]] CUnbasedDataIndexFileManager* GetUnbasedIndex() const { return m_unbased.get(); }
  [[nodiscard]] CCoreDBAccumulationDataManager* GetAccumulationStore() const { return m_accumulation.get(); }
  [[nodiscard]] CMoveDataIndexFileManager* GetMoveIndex() const { return m_moves.get(); }
  [[nodiscard]] CCoreDBChangeSetDataManager* GetChangeSetStore() const { return m_changeSets.get(); }
  [[nodiscard]] CCoreDBTextDataManager* GetTextDataStore() const { return m_texts.get(); }

  // --- project and file record operations
  // Lists of ids are CCoreLists of int64 values (UseInt64Values); sets and
  // maps of ids are std::set and std::map. Name comparisons ignore case.
  // Replacing a text keeps its id when the stored text equals the new one;
  // otherwise the new text is stored and, once the record is written, the
  // old one removed. An operation whose text cannot be stored writes nothing.

  // Project records. A new project takes the next id; its counter record
  // (InitProjectCounters) raises the parent's project count by 1.
  // CreateProject: stores the name and description, owner = userId; the
  // caller fills the other fields. The new id, or none when the repository
  // is closed, the project index is missing, the name is empty or a write
  // fails (nothing is left behind then).
  [[nodiscard]] int64_t CreateProject(int64_t parentId, CCoreDBProjectRecord* record, const CCoreString& name,
                                      const CCoreString& description, int64_t userId);
  // Appends the record as it stands (its text ids included) under parentId;
  // *position (may be null) receives where. The InitProjectCounters result.
  [[nodiscard]] bool AddProjectRecord(int64_t parentId, CCoreDBProjectRecord* record, int64_t* position);
  // False when the entry is missing or flagged deleted, or the record fails
  // its head check.
  [[nodiscard]] bool GetProject(int64_t projectId, CCoreDBProjectRecord* record);
  // GetProject and the two texts (empty when unreadable). REQUIRES: name
  // and description are not null.
  [[nodiscard]] bool GetProjectAndTexts(int64_t projectId, CCoreDBProjectRecord* record, CCoreString* name,
                                        CCoreString* description);
  // The project's name; empty when GetProject fails.
  [[nodiscard]] CCoreString GetProjectText(int64_t projectId);
  // GetProject succeeds and the record is not marked deleted.
  [[nodiscard]] bool ProjectIsLive(int64_t projectId);
  // Replaces the record's name and description texts and writes it at
  // position (its entry's).
  [[nodiscard]] bool WriteProjectRecordWithTexts(CCoreDBProjectRecord* record, const CCoreString& name,
                                                 const CCoreString& description, int64_t position);
  // The same at the position of projectId's entry.
  [[nodiscard]] bool WriteProjectRecordAndTexts(CCoreDBProjectRecord* record, int64_t projectId,
                                                const CCoreString& name, const CCoreString& description);
  // A zero-filled project: type and status 0, no version data file (-1),
  // no texts, no origin.
  static void InitProjectRecord(CCoreDBProjectRecord* record);
  // Copies from values the three user ids, type, status, the four times,
  // the deleted, hidden and moved flags, the version data file number and
  // flag and the origin; replaces the description. Id and name text stay.
  [[nodiscard]] bool EditProjectProperties(int64_t projectId, const CCoreDBProjectRecord& values,
                                           const CCoreString& description);
  // Sets the status of the project and of every live project below it,
  // parents first; false at the first that cannot be read or written.
  [[nodiscard]] bool SetProjectStatusTree(int64_t projectId, int32_t status);
  // Moves the project's entry from oldParentId's children to newParentId's.
  [[nodiscard]] bool ReparentProject(int64_t projectId, int64_t oldParentId, int64_t newParentId);
  // Makes ids the root first, ..., the project last; false (ids empty) when
  // the project has no entry.
  [[nodiscard]] bool GetProjectAncestors(int64_t projectId, CCoreList& ids);
  // True when candidateId lies below ancestorId through live entries; a
  // project is not its own descendant.
  [[nodiscard]] bool IsDescendantProject(int64_t ancestorId, int64_t candidateId);
  // Makes ids the live root projects; true when there is one.
  [[nodiscard]] bool CollectRootProjectIds(CCoreList& ids);
  // Appends every live project below projectId, depth first, each parent
  // before its children; true when one was added.
  bool CollectSubprojectTree(int64_t projectId, CCoreList& ids);
  // The same walk into projects; files receives the live files of the
  // project and of each project below it, a project's files before those
  // of its subprojects. True when anything was added.
  bool CollectProjectTree(int64_t projectId, CCoreList& projects, CCoreList& files);
  // The first live child (marked deleted or not) whose name matches; none.
  [[nodiscard]] int64_t FindSubprojectByName(int64_t parentId, const CCoreString& name);
  [[nodiscard]] int64_t FindRootProjectByName(const CCoreString& name);
  // True when a root workspace (type 3) owned by userId has that name.
  [[nodiscard]] bool HasWorkspaceNamed(int64_t userId, const CCoreString& name);
  // Adds projectId unless ids holds it or rootId is a proper ancestor of
  // it; false when either id is none or nothing was added.
  bool AddUnlessBelow(std::set<int64_t>& ids, int64_t projectId, int64_t rootId);
  [[nodiscard]] static int64_t GetProjectOriginOrSelf(const CCoreDBProjectRecord& record);
  // True when firstId is set and the record is firstId or secondId, or
  // when the record's origin is a set secondId or is firstId.
  [[nodiscard]] static bool IsSameProjectOrOrigin(const CCoreDBProjectRecord& record, int64_t firstId,
                                                  int64_t secondId);
  // The modification (or creation) time is not after time, and a deleted
  // project's deletion time is after it.
  [[nodiscard]] static bool ProjectExistedAt(const CCoreDBProjectRecord& record, QVFileTime time,
                                             bool useCreationTime);
  // Gives a project without a version data file a new one and rewrites it;
  // false (record unchanged) when it has one or anything fails.
  [[nodiscard]] bool AssignVersionDataFile(CCoreDBProjectRecord* record, int64_t projectId);

  // File records.
  // A new file in a project that GetProject reads: checksum of the name,
  // creation time now, owner userId, texts stored; raises the project's
  // file count by 1. The new id (*creationTime, may be null, the time), or
  // none when the name is empty or anything fails.
  [[nodiscard]] int64_t AddFile(int64_t projectId, const CCoreString& name, const CCoreString& description,
                                int64_t userId, QVFileTime* creationTime);
  // Appends the record as it stands under projectId; *position may be null.
  [[nodiscard]] bool AddFileRecord(CCoreDBFileRecord* record, int64_t projectId, int64_t* position);
  // GetFile and the two texts. REQUIRES: name and description are not null.
  [[nodiscard]] bool GetFileAndTexts(int64_t fileId, CCoreDBFileRecord* record, CCoreString* name,
                                     CCoreString* description);
  // The file's name; empty unless GetFile succeeds.
  [[nodiscard]] CCoreString GetFileNameById(int64_t fileId);
  // GetFile succeeds and the record is not marked deleted.
  [[nodiscard]] bool FileRecordExists(int64_t fileId);
  // The first live, undeleted file of the project whose name checksum
  // matches and whose name equals name ignoring case; none.
  [[nodiscard]] int64_t FindFileByName(int64_t projectId, const CCoreString& name);
  // CRC-32 of the lower-cased name, its terminating NUL included.
  [[nodiscard]] static uint32_t NameChecksum(const CCoreString& name);
  [[nodiscard]] bool SetFileModificationTime(int64_t fileId, QVFileTime time);
  // The current time when GetFile fails.
  [[nodiscard]] QVFileTime GetFileModificationTime(int64_t fileId);
  // Checks the file of projectId out to userId (an existing check-out is
  // the caller's test) and raises the checked-out count of the project and
  // its ancestors; *checkOutTime (may be null) the time. False when the
  // file is not the project's, cannot be read or is marked deleted.
  [[nodiscard]] bool CheckOutFile(int64_t projectId, int64_t fileId, int64_t userId, QVFileTime* checkOutTime);
  // Clears a check-out and lowers the counts; false, nothing changed, when
  // the file is not checked out or not the project's.
  [[nodiscard]] bool UndoCheckOutFile(int64_t projectId, int64_t fileId);
  // Live files of the project and of every live project below it that
  // userId has checked out.
  [[nodiscard]] int32_t CountFilesCheckedOutByUser(int64_t userId, int64_t projectId);
  [[nodiscard]] static bool IsSameFileOrOrigin(const CCoreDBFileRecord& record, int64_t firstId, int64_t secondId);
  // The effective creation time is not after time, and a deleted file's
  // deletion time is after it.
  [[nodiscard]] bool FileExistedAt(const CCoreDBFileRecord& record, QVFileTime time);
  // The creation time, or the second time of the file's first side-1 move.
  [[nodiscard]] QVFileTime GetFileEffectiveCreationTime(const CCoreDBFileRecord& record);

  // File versions.
  // The version record by id and its comment. REQUIRES: comment is not null.
  [[nodiscard]] bool GetFileVersionAndComment(int64_t versionId, CCoreDBFileVersionRecord* record,
                                              CCoreString* comment);
  [[nodiscard]] bool SetFileVersionComment(int64_t versionId, const CCoreString& comment);
  // The oldest live version of the file.
  [[nodiscard]] bool ReadFirstFileVersion(int64_t fileId, CCoreDBFileVersionRecord* record);
  // False when either id is none; true when a first version cannot be read
  // or both carry the same contents CRC.
  [[nodiscard]] bool HaveSameFirstVersion(int64_t fileId, int64_t otherFileId);
  // The latest live version whose time is not after time; none.
  [[nodiscard]] int64_t FindVersionAtTime(int64_t fileId, QVFileTime time);
  // Adds a copy of source (version number 1 with renumber) with comment as
  // a new text under targetFile.
  [[nodiscard]] bool CopyFileVersionRecord(const CCoreDBFileVersionRecord& source,
                                           const CCoreDBFileRecord& targetFile, const CCoreString& comment,
                                           bool renumber);
  // Copies the version's contents from one version data file to another
  // and points the record at the copy; the totals grow once the record is
  // rewritten. False, record and totals unchanged, when any step fails.
  [[nodiscard]] bool CopyVersionContentsToFile(int64_t versionId, int32_t sourceFileNumber,
                                               int32_t targetFileNumber);

  // Live children of parentId in one index, as int64 values (ids emptied
  // first); false when the index is missing or there are none.
  [[nodiscard]] bool ListSubprojectIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListFileIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListFileVersionIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListLabelIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListRenameIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListMoveIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListBranchIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListMergeIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool CollectRenameIds(int64_t entityId, CCoreList& ids);
  [[nodiscard]] bool CollectMoveIds(int64_t entityId, CCoreList& ids);
  // What map gives for id; none for id none or no entry.
  [[nodiscard]] static int64_t LookUpMappedId(const std::map<int64_t, int64_t>& map, int64_t id);

  // --- labels, renames, moves and unbased relations
  // Time windows (from, to] hold a time after from and not after to, unless
  // an operation says otherwise. Walks take an entity's live index entries
  // oldest first and pass over records that cannot be read. Texts stored for
  // a record that is then not added are removed again.

  // Labels. AddBranchLabel: *record (reset first) becomes a kept branch
  // label (flag 0, kind 3) at time by userId, its name and description
  // stored as new texts, added under the project. False for a project id
  // none, without an owner, or when a text or the record cannot be added.
  // REQUIRES: record is not null.
  [[nodiscard]] bool AddBranchLabel(int64_t projectId, QVFileTime time, const CCoreString& name,
                                    const CCoreString& description, CCoreDBLabelRecord* record, int64_t userId);
  // An ordinary label (flag 1, kind 0) at the current time; its id, or none.
  [[nodiscard]] int64_t AddStartLabel(int64_t projectId, const CCoreString& name, const CCoreString& description,
                                      int64_t userId);
  // A copy of record under targetId with new copies of its two texts (a
  // text that can no longer be read stays none).
  [[nodiscard]] bool CopyLabelRecord(const CCoreDBLabelRecord& record, int64_t targetId);
  // Makes ids a list of int64 values (emptied first) of the entity's labels
  // whose label time lies in (from, to]; true when it is not empty.
  [[nodiscard]] bool CollectLabelsInPeriod(int64_t entityId, CCoreList& ids, QVFileTime from, QVFileTime to);
  // True when the label's index parent is the entity.
  [[nodiscard]] bool LabelBelongsTo(int64_t entityId, int64_t labelId) const;

  // Renames. As CollectLabelsInPeriod, on the rename time.
  [[nodiscard]] bool CollectRenamesInPeriod(int64_t entityId, CCoreList& ids, QVFileTime from, QVFileTime to);
  // Copies the source's renames of (from, to] under the target
  // (CopyRenameRecord); *latest is raised to the latest rename time read.
  // True when one was copied. REQUIRES: latest is not null.
  [[nodiscard]] bool CopyRenamesInPeriod(int64_t sourceId, int64_t targetId, QVFileTime from, QVFileTime to,
                                         QVFileTime* latest);
  // A copy of record under targetId with a new copy of its old-name text.
  [[nodiscard]] bool CopyRenameRecord(const CCoreDBRenameRecord& record, int64_t targetId);
  // The name the entity bore at time: currentName with every rename made
  // at or after time undone.
  [[nodiscard]] CCoreString GetNameAtTime(int64_t entityId, QVFileTime time, const CCoreString& currentName);
  // The rename record and its old name (empty when that text cannot be
  // read). REQUIRES: record and oldName are not null.
  [[nodiscard]] bool GetRenameAndName(int64_t renameId, CCoreDBRenameRecord* record, CCoreString* oldName);

  // Moves. A pair of records naming each other: side 1 under firstId, side
  // 0 under secondId. When the pair cannot be completed the records added
  // for it are marked deleted and the result is false.
  [[nodiscard]] bool RecordProjectMove(int64_t firstId, int64_t secondId, QVFileTime time1, QVFileTime time2,
                                       int64_t userId);
  [[nodiscard]] bool RecordFileMove(int64_t firstId, int64_t secondId, QVFileTime time1, QVFileTime time2,
                                    int64_t userId);
  // The project pair, then a file pair (idMap's value for the file, the
  // file) for each live file of the second project that idMap holds, then
  // the same for each of its live subprojects that idMap holds. False when
  // the project pair fails, when the second project has live files and no
  // file pair was recorded, or when it has live subprojects and none of
  // theirs succeeded.
  [[nodiscard]] bool RecordTreeMove(int64_t firstProjectId, int64_t secondProjectId,
                                    const std::map<int64_t, int64_t>& idMap, QVFileTime time1, QVFileTime time2,
                                    int64_t userId);
  // The entity's first move record of side 1. REQUIRES: record is not null.
  [[nodiscard]] bool FindFirstSideMove(int64_t entityId, CCoreDBMoveRecord* record);
  // The entity's last move record whose first time stamp lies in [from, to]
  // and after the null time. REQUIRES: record is not null.
  [[nodiscard]] bool FindMoveInPeriod(int64_t entityId, QVFileTime from, QVFileTime to, CCoreDBMoveRecord* record);
  // FindMoveInPeriod's other entity and first time stamp (none and 0 on
  // false). REQUIRES: otherId and time are not null.
  [[nodiscard]] bool GetMoveInPeriod(int64_t entityId, QVFileTime from, QVFileTime to, int64_t* otherId,
                                     QVFileTime* time);

  // Unbased relations. Of the entity's records whose partner branch root
  // (GetUnbasedData) or partner entity (ByPartner) is the given id, the one
  // recorded last; the first found wins a tie. REQUIRES: record is not null.
  [[nodiscard]] bool GetUnbasedData(int64_t entityId, int64_t branchRootId, CCoreDBUnbasedRecord* record);
  [[nodiscard]] bool GetUnbasedDataByPartner(int64_t entityId, int64_t partnerId, CCoreDBUnbasedRecord* record);
  // Closes the entity's side of the relation GetUnbasedData finds: open
  // flag 0, flag time = time. The partner's record is left as it is.
  [[nodiscard]] bool MarkUnbasedRelationUsed(int64_t entityId, int64_t branchRootId, QVFileTime time);
  // Opens *record again (flag 1, flag time = its recording time) and
  // rewrites it; false when its id or partner entity is none.
  [[nodiscard]] bool ReopenUnbasedRecord(CCoreDBUnbasedRecord* record);
  // Marks the record's index entry and its partner record's deleted; true
  // only when the record was read and both marks succeeded.
  [[nodiscard]] bool DeleteUnbasedRelation(int64_t recordId, int64_t entityId);
  // DeleteUnbasedRelation for each relation of the entity, of the project
  // tree (the project, its live files, its live subprojects and theirs), or
  // of those recorded at or after time. True when one was deleted.
  [[nodiscard]] bool DeleteUnbasedRelationsOf(int64_t entityId);
  [[nodiscard]] bool DeleteUnbasedRelationsOfTree(int64_t projectId);
  [[nodiscard]] bool DeleteFileUnbasedRelationsSince(int64_t fileId, QVFileTime time);
  [[nodiscard]] bool DeleteUnbasedRelationsSince(int64_t projectId, QVFileTime time);
  // ReopenUnbasedRecord for each closed record of the file, or of the
  // project tree, whose flag time is not before time; true when one was
  // reopened.
  [[nodiscard]] bool ReopenFileUnbasedRelationsSince(int64_t fileId, QVFileTime time);
  [[nodiscard]] bool ReopenUnbasedRelationsSince(int64_t projectId, QVFileTime time);

  // --- branch and merge queries, project counters and store links
  // Branch queries: false, none or (GetLatestBranchTime) the current time
  // for a project id none, without the branch index or without records.
  // Side 0 records lie under the base and name the branch, side 1 records
  // under the branch and name the base.
  [[nodiscard]] bool HasBranchRecords(int64_t projectId);
  [[nodiscard]] bool IsBranchBase(int64_t projectId);
  [[nodiscard]] bool IsBranch(int64_t projectId);
  [[nodiscard]] bool HasBranchRelation(int64_t projectId);
  // True when a live project below the project has a branch relation.
  [[nodiscard]] bool SubtreeHasBranchRelation(int64_t projectId);
  // IsBranchBase or IsBranch of the project or of an ancestor.
  [[nodiscard]] bool IsBranchBaseAtOrAbove(int64_t projectId);
  [[nodiscard]] bool IsBranchAtOrAbove(int64_t projectId);
  // IsBranchBaseAtOrAbove or IsBranchAtOrAbove of the parent; false for a
  // root project.
  [[nodiscard]] bool ParentIsInBranch(int64_t projectId);
  // The project's first side-1 record and its id. REQUIRES: record and
  // branchId are not null.
  [[nodiscard]] bool FindBranchSideRecord(int64_t projectId, CCoreDBBranchRecord* record, int64_t* branchId);
  // The base the project was branched from; none when it is no branch.
  [[nodiscard]] int64_t GetBranchBaseProjectId(int64_t projectId);
  // The start label of the nearest branch at or above the project.
  [[nodiscard]] int64_t GetBranchStartLabelId(int64_t projectId);
  // The latest creation time of the project's branch records.
  [[nodiscard]] QVFileTime GetLatestBranchTime(int64_t projectId);
  // Adds to list (int64 values) the branches made of the project and,
  // after each, the branches made of that branch; a project already listed
  // is not added again. Only when the project has no branch records and
  // includeSubprojects is set, the same for each live subproject. True
  // when one was added.
  [[nodiscard]] bool CollectBranchProjects(int64_t projectId, CCoreList& list, bool includeSubprojects);
  // True when a branch of the project's tree lies outside that tree.
  [[nodiscard]] bool HasBranchOutsideTree(int64_t projectId);

  // Merge queries.
  [[nodiscard]] bool HasMergeRecords(int64_t projectId);
  // A new merge record: zero, with no user and none in every id.
  static void InitMergeRecord(CCoreDBMergeRecord* record);
  // The project's first merge record with that partner and exactly that
  // start time, and its id. REQUIRES: record and mergeId are not null.
  [[nodiscard]] bool FindMergeRecord(int64_t partnerId, int64_t projectId, QVFileTime startTime,
                                     CCoreDBMergeRecord* record, int64_t* mergeId);

  // Project counters in the accumulation store; false without it. The
  // Adjust operations take kAccumulationAdd or kAccumulationSubtract
  // (never below 0) and change the project and each ancestor, the merge
  // counter the ancestors only. REQUIRES: record is not null.
  [[nodiscard]] bool ReadProjectCounters(int64_t projectId, CCoreDBAccumulationRecord* record);
  [[nodiscard]] bool WriteProjectCounters(int64_t projectId, const CCoreDBAccumulationRecord& record);
  [[nodiscard]] bool RemoveProjectCounters(int64_t projectId);
  [[nodiscard]] bool SetCountersParent(int64_t projectId, int64_t parentId);
  [[nodiscard]] bool AdjustProjectCount(int64_t projectId, int32_t amount, int32_t mode);
  [[nodiscard]] bool AdjustFileCount(int64_t projectId, int32_t amount, int32_t mode);
  [[nodiscard]] bool AdjustCheckedOutCount(int64_t projectId, int32_t amount, int32_t mode);
  [[nodiscard]] bool AdjustMergeCounter(int64_t projectId, int32_t amount, int32_t mode);
  // A later time replaces the project's latest-change time and, up the
  // parents, each earlier one; flag changes nothing.
  bool RaiseLatestChangeTime(int64_t projectId, QVFileTime time, bool flag);
  // The current time when the record is missing.
  [[nodiscard]] QVFileTime GetLatestChangeTime(int64_t projectId);
  // Adds the counter record of a project just added (zero counts, its
  // creation time), then counts it in its parent and raises the parent's
  // latest-change time. False when the add fails or no count on the way up
  // could be raised (the record may then stand; the caller takes it back).
  [[nodiscard]] bool InitProjectCounters(const CCoreDBProjectRecord& project);
  // A project tree joins or leaves the target: the target and its ancestors
  // gain or lose the source's counts (its project count + 1 for the source
  // itself), then the target's latest-change time is raised to the
  // source's. False when either counter record cannot be read.
  [[nodiscard]] bool AddCountersTo(int64_t sourceProjectId, int64_t targetProjectId);
  [[nodiscard]] bool SubtractCountersFrom(int64_t sourceProjectId, int64_t targetProjectId);
  // Sets the latest-change time of the project and of every live project
  // below it to time exactly; the result is that of the project's own.
  [[nodiscard]] bool SetLatestChangeTimeTree(int64_t projectId, QVFileTime time);

  // Store links; false when the store is missing. AddText: *textId (none
  // on false) gets the id of a new text; an empty text is refused.
  // GetText: *text is emptied first. REQUIRES: out pointers are not null.
  [[nodiscard]] bool AddText(const CCoreString& text, int64_t* textId);
  using CCoreDBMultipleEntityFileManager::GetText;
  [[nodiscard]] bool GetText(int64_t textId, CCoreString* text);
  [[nodiscard]] bool RemoveText(int64_t textId);
  // The change-set store's removal of the activities listed under the
  // entity, of the merge activities of the project at or after time, and
  // of all its merge activities.
  [[nodiscard]] bool RemoveActivityReferences(int64_t entityId);
  [[nodiscard]] bool RemoveActivityReferencesSince(int64_t entityId, QVFileTime time);
  [[nodiscard]] bool RemoveActivityReferencesTo(int64_t entityId);
  // Makes ids a list of int64 values of every live change-set category;
  // true when it is not empty.
  [[nodiscard]] bool ListChangeSetCategories(CCoreList& ids);
  // Finishes the activity: deleted when no nested activity is live.
  [[nodiscard]] bool FinishChangeSetActivity(int64_t activityId);
  // The owner's selected change set and current activity (none without an
  // owner); true when a change set is selected.
  [[nodiscard]] bool GetSelectedChangeSetIds(int64_t* changeSetId, int64_t* activityId) const;
  // FinishChangeSetActivity of the current activity; false when no change
  // set is selected or there is no current activity.
  [[nodiscard]] bool FinishSelectedActivity();

  // --- adding file versions
  // Check-in: adds the version that *parameters describe, stamped with time,
  // as the file's next version (number: its live versions + 1), with its
  // contents appended to the project's version data file and its comment
  // stored; then raises the project's latest change time, sets the file's
  // modification time, clears its check-out and adds the sizes to the
  // totals. Fills the result fields. False, nothing written, when the
  // file-version store is missing, the file id is none, the file cannot be
  // read or lies in another project, a size is negative, or
  // contents of stored size above 0 could not be stored; false too when the
  // record or its index entry cannot be added (contents and comment are
  // taken back then). A stored size of 0 stores no contents: entry -1.
  // Activity kind 9 for a version above 1 while a change set is selected.
  // REQUIRES: parameters is not null.
  [[nodiscard]] bool AddFileVersion(class CAddFileVersionParameters* parameters, QVFileTime time);
  // The project's own version data file number, made first when it has
  // none (a branch project still on its base's file is split first); -1
  // for none or a project GetProject cannot read, or when no file could be
  // made.
  [[nodiscard]] int32_t GetProjectVersionDataFileNumber(int64_t projectId);
  // Gives a branch project that still refers to another project's version
  // data file a file of its own: the contents of every live version of the
  // project are copied into a new file under their own entry ids, so no
  // version record changes. The project (and *record) switches to the new
  // file only when every copy succeeded; otherwise the new file is removed
  // and the shared number stays. True when the flag was already set or the
  // switch was made. REQUIRES: record is not null and holds projectId's
  // record.
  [[nodiscard]] bool SplitBranchVersionData(CCoreDBProjectRecord* record, int64_t projectId);
  // Adds to the target file a copy of one version of the source file read
  // from version data file sourceNumber: contents, values, comment, author
  // and its own time; number and entry are the target's.
  [[nodiscard]] bool CopyFileVersion(int64_t sourceFileId, int64_t versionId, int32_t sourceNumber,
                                     int64_t targetProjectId, int64_t targetFileId);
  // Copies the source file's live versions beyond the target's count: all
  // of them when the source file has a move record, else those whose time
  // lies in (fromTime, toTime]. True unless a copy failed.
  [[nodiscard]] bool CopyFileVersions(int64_t sourceFileId, int64_t targetFileId, int32_t number,
                                      int64_t targetProjectId, QVFileTime fromTime, QVFileTime toTime);
  // Removes one version: its comment, its change-set references, its
  // contents in version data file number (left alone for -1, as for a
  // branch project still on its base's file) with their sizes from the
  // totals, and its index entry; the result is that of the last.
  bool RemoveFileVersion(int32_t number, int64_t versionId);
  // RemoveFileVersion, then the file's modification time becomes now.
  bool RemoveFileVersionAndTouchFile(int32_t number, int64_t versionId, int64_t fileId);
  // The time of the start label of the nearest branch at or above the
  // project; the current time when there is none.
  [[nodiscard]] QVFileTime GetBranchStartTime(int64_t projectId);

  // --- project and file operations
  // Paths: the names of the root project down to the project, joined by
  // "/"; a file's adds "/" and its name. Entries that are not live or not
  // readable are left out.
  [[nodiscard]] CCoreString GetProjectPath(int64_t projectId);
  [[nodiscard]] CCoreString GetFilePath(int64_t projectId, int64_t fileId);
  // Replaces the file's description; false when the file cannot be read.
  [[nodiscard]] bool EditFileDescription(int64_t fileId, const CCoreString& description);
  // Live undeleted files of the tree; a project in excluded, unreadable or
  // marked deleted counts 0 with all below it.
  [[nodiscard]] int32_t CountProjectTreeFiles(int64_t projectId, const std::set<int64_t>& excluded);
  // The counters of the project's counter record; 0 when it cannot be read.
  [[nodiscard]] int32_t GetCheckedOutCount(int64_t projectId);
  [[nodiscard]] int32_t GetSubprojectCount(int64_t projectId);
  // The project's last live merge record has state 1.
  [[nodiscard]] bool IsMergeInProgress(int64_t projectId);
  // The project has a branch relation and is of type 3.
  [[nodiscard]] bool IsWorkspaceBranch(int64_t projectId);
  // Whether the branch state of a project asks for a merge: a base with a
  // merge in progress, or a branch that is in a merge or has changed since
  // its last merge of kind 0 (or since its start).
  [[nodiscard]] bool QueryProjectBranchState(int64_t projectId);
  // The start time, or the branch time, of the project's side-1 branch
  // record; the current time without one.
  [[nodiscard]] QVFileTime GetBranchRecordStartTime(int64_t projectId);
  [[nodiscard]] QVFileTime GetBranchRecordBranchTime(int64_t projectId);
  // Entries of the change-set store's category, change-set, activity and
  // association lists; 0 without the store.
  [[nodiscard]] int32_t CountChangeSetEntries();
  // Gives the project, every project below it and all their files
  // (deleted entries included) the creation time now (projects also the
  // modification time); true when a record was written.
  bool FinishProjectTreeAdd(int64_t projectId);
  // Clears every check-out in the live tree; true when a file was checked out.
  bool UndoAllCheckOuts(int64_t projectId);
  // Adds the project and the branch projects to hide with its tree (other
  // projects of base-side records, not of kind 3 or a workspace of userId,
  // not below the project); *anyBranch (may be null) becomes true when such
  // a project was added. True when anything was added.
  bool CollectHideSet(int64_t projectId, std::set<int64_t>& ids, bool* anyBranch, int64_t userId);
  // Rebuilds the counter records of the tree from its records; with totals
  // (the parent's counter record) its counts are added into them. False
  // when the project cannot be read, is marked deleted or its counter
  // record cannot be made or written.
  bool RecountProject(int64_t projectId, CCoreDBAccumulationRecord* totals);
  // RecountProject of every live root project; true when one succeeded.
  bool RecountAllProjects();
  // The recount of RecountAllProjects without writing anything: *differing
  // (emptied first) gets the id of every live project whose counter record
  // holds other counts than the recount gives, or another parent than the
  // project index names. A project without a counter record is not listed.
  // True when a root project was recounted. REQUIRES: differing not null.
  bool FindMiscountedProjects(std::vector<int64_t>* differing);
  // True when the last Open of any store found records beyond its header's
  // count: the session before did not close the database, and the counters
  // it kept may disagree with the records.
  [[nodiscard]] bool AnyStoreFoundUncountedRecords() const;
  // The project share of BeforeCompaction: regenerates every project's own
  // version data file; a project whose file (its own or the one it still
  // shares) is gone from disk gets number -1, its flag as it was, and its
  // versions content entry -1 (contents missing), so that the entry ids of
  // a later file are never read as theirs. Advances the progress by one
  // per project. True when a file was regenerated.
  bool CleanUpProjectVersionData();
  // Gives every live version of the project's live files content entry -1
  // (contents missing); true when every version that needed it was
  // rewritten. For a project whose version data file is gone.
  [[nodiscard]] bool MarkProjectContentsMissing(int64_t projectId);

  // --- labels
  // A label names a moment of a project's (or file's) history; a project
  // shows its own labels and its ancestors'. Label flag 1: an ordinary
  // label users may delete; 0: one the system keeps. Label kind 0
  // ordinary, 1 or 2 a merge's completion label, 3 a branch label. The
  // operations that take a label id refuse one whose index entry is
  // flagged deleted. Lists are CCoreLists of int64 values.

  // A label (user, time, flag, kind) under the entity with its name and
  // description as new texts. Its id, or none, with nothing left behind,
  // when the entity id is none, the label index is missing, or a text or
  // the record cannot be added.
  [[nodiscard]] int64_t CreateLabel(int64_t entityId, const CCoreString& name, const CCoreString& description,
                                    int32_t labelKind, uint8_t labelFlag, QVFileTime time, int64_t userId);
  // Replaces the label's two texts (an unchanged text keeps its id) and
  // rewrites it; the replaced texts go once the record is written.
  [[nodiscard]] bool EditLabel(int64_t labelId, const CCoreString& name, const CCoreString& description);
  // True when a live label set on the entity itself has the name, case
  // ignored; false without the label or project index.
  [[nodiscard]] bool LabelNameExists(int64_t entityId, const CCoreString& name);
  // The time a new label on the project gets: requestedTime moved out of
  // every window in which the project's tree was changing (a move, a
  // merge, a file's creation before its first version, the same below in
  // each subproject). With clampToProject it is first raised to the
  // project's creation and modification times. requestedTime as it is for
  // a project id none or without the project index.
  [[nodiscard]] QVFileTime GetLabelTime(int64_t projectId, QVFileTime requestedTime, bool clampToProject);
  // Flags the label's index entry deleted, then removes its two texts.
  // entityId is not checked: a project lists its ancestors' labels too.
  [[nodiscard]] bool DeleteLabel(int64_t labelId, int64_t entityId);
  // The label can be read and its flag is 1.
  [[nodiscard]] bool IsLabelFlagSet(int64_t labelId);
  // Appends the ids of the labels the project shows: its own, then its
  // ancestors' (nearest first), an inherited label left out when an own
  // label has its time and exact name and both flags are 0. A list that
  // does not hold int64 values is made one (emptied) first. False when
  // the id is none, a store is missing or the list stays empty.
  [[nodiscard]] bool ListProjectLabels(int64_t projectId, CCoreList& list);
  // The number of ids ListProjectLabels gives; 0 when it fails.
  [[nodiscard]] int32_t CountProjectLabels(int64_t projectId);
  // True when one of the labels the project shows is later than time;
  // labels set on the project itself count only with includeOwn. False
  // unless GetProject reads the project.
  [[nodiscard]] bool HasLaterLabel(int64_t projectId, QVFileTime time, bool includeOwn);
  // Always true for a project inside a branch below the branch's top;
  // otherwise HasLaterLabel (project, its creation time, false).
  [[nodiscard]] bool ProjectHasLaterLabel(int64_t projectId);
  // HasLaterLabel (project, the file's creation time, true); false when
  // the file cannot be read.
  [[nodiscard]] bool FileHasLaterLabel(int64_t projectId, int64_t fileId);
  // The label and its two texts (empty when unreadable). REQUIRES: record,
  // name and description are not null.
  [[nodiscard]] bool GetLabelAndTexts(int64_t labelId, CCoreDBLabelRecord* record, CCoreString* name,
                                      CCoreString* description);
  // The label's name; empty when the label cannot be read.
  [[nodiscard]] CCoreString GetLabelName(int64_t labelId);

  // --- renames and change-set activities
  // A rename keeps the name before it: a rename record (kind 8) under the
  // entity with the old name as a text of its own, so that GetNameAtTime
  // can rebuild earlier names. Activities are recorded only while the
  // owner has a change set selected, under the current activity when there
  // is one (nested) and else under the change set; an activity that cannot
  // be recorded never changes the result of the operation recording it.

  // Renames the project (user, the current time) and raises the latest
  // change time of it and its ancestors; activity 6 (the rename record, the
  // project, the path with the new name). True, nothing written, for the
  // current name exactly (case counts). False for an empty name, a project
  // GetProject cannot read, or when the old name, the rename record or the
  // project record cannot be written; once the rename record is added it
  // stays. Siblings' names are the caller's test (FindSiblingByName).
  [[nodiscard]] bool RenameProject(int64_t projectId, const CCoreString& newName, int64_t userId);
  // The same for a file of projectId (its index parent): new name text and
  // name checksum, activity 7. False also when the file's entry is missing,
  // flagged deleted or under another project.
  [[nodiscard]] bool RenameFile(int64_t projectId, int64_t fileId, const CCoreString& newName, int64_t userId);
  // Replaces searchText by replacementText in the name of the project, of
  // each of its files (index order, files marked deleted included) and of
  // every project and file below it. A name that would become empty, or
  // that the project's parent (the root projects for a root) or the file's
  // project already has, case ignored, is refused: the entity itself
  // counts, so a change of case alone is refused. renamedCount and
  // refusedCount are added to, never reset; a name in which nothing was
  // replaced counts neither way. In a project for which mayRenameIn (when
  // set) is false nothing is renamed: each name that would change counts
  // as refused. True when anything was renamed.
  [[nodiscard]] bool RenameInProjectTree(int64_t projectId, const CCoreString& searchText,
                                         const CCoreString& replacementText, bool ignoreCase, int32_t& renamedCount,
                                         int32_t& refusedCount, int64_t userId,
                                         const std::function<bool(int64_t)>& mayRenameIn = {});
  // Another project under the same parent (another root project for a
  // root) whose name equals name, case ignored; projects marked deleted are
  // compared too. Never the project itself; none when there is none.
  [[nodiscard]] int64_t FindSiblingByName(int64_t projectId, const CCoreString& name);

  // An activity of kind with the two ids and a copy of text, by the
  // requesting user; its id, or none when no change set is selected or the
  // change-set store is missing or refuses it.
  [[nodiscard]] int64_t RecordChangeSetActivity(int32_t kind, int64_t entityId, int64_t secondId,
                                                const CCoreString& text);
  // An activity for the project (second id: its parent); *activityId (none
  // on entry) receives its id. True when one was recorded.
  // REQUIRES: activityId is not null.
  [[nodiscard]] bool RecordProjectActivity(int64_t projectId, int32_t kind, const CCoreString& text,
                                           int64_t* activityId);
  // An activity for the project (second id parentId) with its path as
  // text, the database's name for a root project; for a file (second id
  // its project) with the file's path. Their callers go on whatever comes.
  void RecordProjectPathActivity(const CCoreDBProjectRecord& project, int64_t parentId, int32_t kind);
  void RecordFileActivity(int64_t fileId, int64_t projectId, int32_t kind);
  // An activity for the merge record (second id the project, text the
  // project's name); *activityId (none on entry) receives its id. For kind
  // 10 the merge's data then goes into it when the merge record and its
  // partner project can be read: partner path and type, the names of the
  // merge record's two labels, merge kind, starting user, the two times.
  // True when the activity was recorded, filled or not.
  // REQUIRES: activityId is not null.
  [[nodiscard]] bool RecordMergeActivity(int64_t projectId, int32_t kind, int64_t mergeRecordId,
                                         int64_t* activityId);

  // --- deleting projects and files
  // Marking deleted sets the record's deleted flag, time and user and keeps
  // the rest, so history at earlier times still shows the entity; purging
  // removes it with all that hangs on it and flags its index entries
  // deleted for the next compaction. A version data file that another
  // project with a live entry still reads (a branch before its first
  // check-in, a labelled move's copy) counts as shared: purges and
  // roll-backs remove no contents from it and never delete it, while the
  // totals still lose the removed versions' sizes. deletedProjects (may be
  // null) receives, as int64 values, the id of every purged project.

  // With purge: PurgeProject of the project and of every project below it
  // (adjustCounters for the top only). Without: activity 4 when a change
  // set is selected and the project is not yet marked, then
  // MarkProjectTreeDeleted at now. False, nothing written, when GetProject
  // cannot read the project.
  [[nodiscard]] bool DeleteProject(int64_t projectId, bool purge, int64_t userId, bool adjustCounters,
                                   CCoreList* deletedProjects);
  // Marks the project, its files and every project below it deleted at
  // time (files: check-out cleared, activity 5); a project marked here
  // records activity 4 with recordActivity; with adjustCounters its whole
  // counters leave the parent and the ancestors. True when anything was
  // marked or already was.
  [[nodiscard]] bool MarkProjectTreeDeleted(int64_t projectId, QVFileTime time, int64_t userId, bool recordActivity,
                                            bool adjustCounters);
  // Removes the project for good: texts, counters, its own version data
  // file (unless shared), branch pairs, merge pairs, renames, moves,
  // unbased relations, labels, files; with adjustCounters a project not
  // marked deleted first leaves its parent's counters. The projects below
  // it are the caller's (DeleteProject). The result is that of flagging its
  // index entry deleted.
  [[nodiscard]] bool PurgeProject(int64_t projectId, bool adjustCounters);
  // Marks the file deleted when a later label shows it, else purges it;
  // the project's file count drops by 1 and, for a checked-out file, its
  // checked-out count by 1. True at once for a file already marked
  // deleted. False when the file cannot be read or is not the project's.
  [[nodiscard]] bool DeleteFile(int64_t projectId, int64_t fileId, int64_t userId);
  // Removes the file for good: versions (their contents only from a file
  // the project owns and nobody else reads), renames, moves, unbased
  // relations, labels, texts; the result is that of flagging its entry.
  [[nodiscard]] bool PurgeFile(int64_t fileId, int64_t projectId, const CCoreDBProjectRecord& projectRecord,
                               const CCoreDBFileRecord& fileRecord);
  // Flags the branch record and its partner under the other project
  // deleted, with both start labels.
  [[nodiscard]] bool DeleteBranchRecordPair(int64_t branchRecordId, int64_t projectId);
  // Flags the move record's partner deleted (Partner), and the record too
  // (Pair), dropping their change-set references.
  [[nodiscard]] bool DeleteMoveRecordPair(int64_t moveRecordId, int64_t entityId);
  bool DeleteMoveRecordPartner(int64_t moveRecordId);
  // Clears the deleted flag of the project and of every marked ancestor,
  // each raising its parent's project count by 1. False when nothing was
  // cleared.
  [[nodiscard]] bool RestoreProjectAndAncestors(int64_t projectId);
  // True when a project other than projectId with a live index entry reads
  // version data file number without owning it.
  [[nodiscard]] bool IsVersionDataFileReadByOthers(int32_t number, int64_t projectId);

  // --- merges
  // A merge carries one project tree (the first, direction 0) into another
  // (the second, direction 1). While it runs both trees have status 1 and
  // a pair of merge records names the start, the merge label and the user;
  // completion adds a completion label under the second project. Cancel
  // and undo roll the second tree back to the merge's start.

  // Both trees to status 1, a record under each, the merge label kept
  // (flag 0), merge counters +1 above both. False when either project or
  // the label cannot be read, or a write fails: every status is put back
  // and a record already added is removed.
  [[nodiscard]] bool StartMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t mergeLabelId,
                                int32_t mergeKind, int64_t userId);
  // Completes the latest merge of the two projects: a completion label
  // under the second (kind 2 for merge kind 1, else 1), both records
  // state 0, statuses 0 (2 for a feature first project with label kind 1),
  // counters -1. When anything after the label fails, labelId and the
  // completion label are deleted again.
  [[nodiscard]] bool CompleteMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t labelId,
                                   const CCoreString& completionLabelName, const CCoreString& completionLabelDescription,
                                   const CCoreString& mergeDescription);
  // Ends the project's merge in progress: the second tree rolled back to
  // the start, both trees status 0, the pair removed; true when it was.
  [[nodiscard]] bool CancelMerge(int64_t projectId);
  // The latest merge into the project is complete and no branch of the
  // project was made after it.
  [[nodiscard]] bool CanUndoLastMerge(int64_t projectId);
  // Rolls the project back to the start of the latest merge into it and
  // removes that merge.
  [[nodiscard]] bool UndoLastMerge(int64_t projectId, CCoreList* deletedProjects);
  // RemoveMergeRecordPair of the project's latest merge (only when it is in
  // progress, with onlyWhenInProgress).
  bool RemoveLatestMerge(int64_t projectId, bool onlyWhenInProgress);
  // Flags the merge record and its partner's matching record deleted, with
  // their completion-given labels; their labels return to ordinary state.
  bool RemoveMergeRecordPair(int64_t mergeRecordId, int64_t projectId);
  // The project's last live merge record and its id (none). REQUIRES:
  // record and mergeId are not null.
  [[nodiscard]] bool GetLatestMergeRecord(int64_t projectId, CCoreDBMergeRecord* record, int64_t* mergeId);
  // By id; an entry flagged deleted is read too. REQUIRES: record not null.
  [[nodiscard]] bool ReadMergeRecord(int64_t mergeRecordId, CCoreDBMergeRecord* record);
  // The latest merge record's latest change time at start. REQUIRES: time
  // is not null.
  [[nodiscard]] bool GetLatestMergeStartChangeTime(int64_t projectId, QVFileTime* time);
  // Gives the record's merge label of kind 0 its flag 1 back; labels of
  // other kinds stay kept.
  bool ReleaseMergeLabel(const CCoreDBMergeRecord& record);
  // The record's completion label becomes an ordinary label (ResetLabel);
  // its merge label is released as ReleaseMergeLabel does.
  bool ResetMergeLabels(const CCoreDBMergeRecord& record);
  // Label kind 0, flag 1.
  bool ResetLabel(int64_t labelId);
  // Deletes the record's completion-given label from the project, then
  // RollBackToTime (project, startTime); true when either did something.
  bool UndoMergeEffects(int64_t projectId, const CCoreDBMergeRecord& record, QVFileTime startTime,
                        CCoreList* deletedProjects);
  // The project itself when its id or origin is idA or idB, else
  // FindProjectByIdOrOrigin; none.
  [[nodiscard]] int64_t ResolveMergeProject(int64_t projectId, int64_t idA, int64_t idB);
  // The first project below the root (depth first, live entries) whose id
  // or origin is idA or idB; none.
  [[nodiscard]] int64_t FindProjectByIdOrOrigin(int64_t rootProjectId, int64_t idA, int64_t idB);
  // The file of the tree under projectId that corresponds to fileId: in
  // the project matching the file's project, the first live file whose id
  // or origin is fileId or otherFileId. REQUIRES: out pointers not null.
  [[nodiscard]] bool GetMergeFileData(int64_t projectId, int64_t fileId, int64_t otherFileId, int64_t* foundProjectId,
                                      int64_t* foundFileId);
  // Appends (origin, own id) of the project and every live project below
  // it that has an origin, and with withFiles of their live files. True
  // when a pair was added.
  bool CollectOriginPairs(int64_t projectId, CCoreList& originIds, CCoreList& ownIds, bool withFiles);

  // --- rolling back to a time
  // Returns a project tree to its state at time: what was created at or
  // after it goes for good, what was deleted at or after it comes back,
  // what was deleted before it and restored later is marked deleted again;
  // later versions, labels and renames go and names come back. A branch
  // project that does not own its version data file removes no contents.

  // True when anything changed. Entities that cannot be read are passed
  // over.
  bool RollBackToTime(int64_t projectId, QVFileTime time, CCoreList* deletedProjects);
  bool RollBackLabels(int64_t projectId, QVFileTime time);
  bool RollBackSubprojects(int64_t projectId, QVFileTime time, CCoreList* deletedProjects);
  bool RollBackFiles(int64_t projectId, QVFileTime time);
  // Removes the file's live versions of time or later; number -1 leaves
  // contents and totals alone.
  bool RollBackVersions(int32_t versionDataFileNumber, int64_t fileId, QVFileTime time);
  bool RollBackProjectNames(int64_t projectId, QVFileTime time);
  bool RollBackFileName(int64_t fileId, QVFileTime time);
  // Removes the rename record's old-name text and flags its entry deleted.
  bool DeleteRenameRecord(int64_t renameId, int64_t entityId);

  // --- conversion of older databases
  // A database of format 1.0 to 1.5 is brought to 1.6 when it opens
  // (CCoreDBConversionManager); the repository header keeps the version of
  // the records until the last step is done, so an interrupted conversion
  // resumes at the next open.

  // False at once when the repository header read at the last Open is 1.6.
  // Otherwise converts; on failure the manager is closed and the result is
  // false. REQUIRES: the manager is open.
  [[nodiscard]] bool ConvertIfNeeded();

  // --- moving projects and files
  // A project or file that labels may still show at its old place moves by
  // copy: the old entity stays, marked deleted, and a copy with the same
  // history is made at the new place, the two joined by a move pair.
  // Otherwise the entity changes place. idMap maps old ids to their copies.

  // Moves the project's index entry under newParentId (none: the root)
  // with its counters. False, nothing changed, when the project cannot be
  // read, the new parent is given and cannot be read, or lies in the
  // project's own tree (the project itself included).
  [[nodiscard]] bool MoveProjectWithCounters(int64_t projectId, int64_t newParentId);
  // Moves the project under newParentId; *movedProjectId receives the
  // project that stands at the new place (the project itself, or its copy
  // when it moved by copy). False, nothing written, for a new parent in
  // the project's own tree or one that cannot be read.
  // REQUIRES: movedProjectId is not null.
  [[nodiscard]] bool MoveProject(int64_t projectId, int64_t newParentId, int64_t userId, int64_t* movedProjectId);
  // A copy at the root of the project tree with its live files, versions,
  // labels and renames; the copies keep the old version data file number
  // with the flag cleared, so they read the old contents without owning
  // them. The copy's id, or none.
  [[nodiscard]] int64_t CopyProjectTreeForMove(int64_t projectId, std::map<int64_t, int64_t>& idMap);
  // A copy of the file under the project with its live versions (numbers
  // kept) and renames, no origin. False when the file record cannot be
  // added; a version or rename that cannot be copied makes it false too.
  [[nodiscard]] bool CopyFileForMove(const CCoreDBFileRecord& file, const CCoreDBProjectRecord& newProject,
                                     std::map<int64_t, int64_t>& idMap);
  // Moves the file into the target project: a new file there with the old
  // creation time and a copy of every live version, then the old file goes
  // (marked deleted when a later label shows it, with a move pair; purged
  // otherwise, *withoutHistory true). When a version cannot be copied the
  // new file is removed, the old one is left as it was, and the result is
  // false. REQUIRES: withoutHistory is not null.
  [[nodiscard]] bool MoveFile(int64_t fileId, int64_t targetProjectId, int64_t userId, bool* withoutHistory);
  // Whether the project may move under the target parent: false when
  // either is unreadable or in a merge, the project tree has checked-out
  // files, or the two trees take part in related branches.
  [[nodiscard]] bool CheckMoveBranchConflict(int64_t projectId, int64_t targetParentId);
  // No ancestor takes part in a branch, and the project or one below it does.
  [[nodiscard]] bool CanMoveInPlace(int64_t projectId);
  // The moved flag, or the type, of the project and every child project
  // (entries of projects marked deleted included); false when the project
  // cannot be rewritten.
  [[nodiscard]] bool SetTreeMovedFlag(int64_t projectId);
  [[nodiscard]] bool SetTreeType(int64_t projectId, int32_t type);

  // --- branch creation and branch copy
  // A branch is a copy of a project tree as it stood at a branch point (a
  // label, or a time), linked to its source by two branch records (side 0
  // under the source, side 1 under the branch) and two kept labels of kind
  // 3. Copied files get one version (number 1) naming the source version's
  // stored contents; the new projects carry the source's version data file
  // number with the flag cleared until their first check-in.

  // Creates the branch that *parameters describe; on success
  // parameters->newProjectId is the new top project. False, nothing left
  // behind, when the label name is empty, the source cannot branch with
  // the kind, the target parent lies in the source's tree or cannot be
  // read, the effective name (the name given, or the source's current name
  // when that is empty) is taken, the branch-point label cannot be read,
  // or any write fails. REQUIRES: parameters is not null.
  [[nodiscard]] bool CreateBranch(CCoreCreateBranchParameters* parameters);
  // Whether the tree may be branched with kind: true for a project marked
  // deleted; false for status 1, for kinds other than 3 from a project
  // whose type is not 0, and when a subproject cannot branch or has any
  // branch record.
  [[nodiscard]] bool CheckProjectCanBranch(int64_t projectId, int32_t kind);
  // A copy at the root of the source tree as it stood at label's time;
  // every copied project is passed to NotifyProjectCopied. None when the
  // source did not exist then or a copy fails (nothing is left then).
  [[nodiscard]] int64_t BranchProjectTree(int64_t sourceProjectId, const CCoreDBLabelRecord& branchPointLabel,
                                          CCoreCreateBranchParameters* parameters, bool useCreationTime);
  // A copy of the file under newProject as it stood at the label's time,
  // with its version current then as version 1. False when the file did
  // not exist then or a write fails.
  [[nodiscard]] bool BranchFile(const CCoreDBFileRecord& sourceFile, const CCoreDBLabelRecord& branchPointLabel,
                                const CCoreDBProjectRecord& newProject);
  // The modification time of the project and of every child project
  // (entries of deleted projects included); false when the project's own
  // record cannot be rewritten.
  [[nodiscard]] bool SetTreeModificationTime(int64_t projectId, QVFileTime time);
  // The creation time of the project's first side-1 branch record.
  [[nodiscard]] bool SetBranchRecordCreationTime(int64_t projectId, QVFileTime time);

  // Branch copy: a new branch of the source branch's base at the source's
  // branch time (CreateBranch), backdated to when the source branch began
  // (from), into which the source's changes of (from, copyTime] are
  // replayed: labels, renames, projects and files added, moved in or
  // deleted, check-ins, completed merges, moves and unbased relations.
  // Entities of the copy are found by name (current, then at creation).
  // On success parameters->newProjectId is the copy, which bears the name
  // given and is hidden; the facade's selected entries go into *parameters.
  // False when the source is no branch or the branch cannot be made;
  // nothing is left then. A failed replay removes the copy for good (the
  // new id none). REQUIRES: parameters is not null.
  [[nodiscard]] bool CopyBranch(class CCoreCopyBranchParameters* parameters);
  // One project's changes of (from, to], then those of each live
  // subproject that has a counterpart in the copy; a failing item makes
  // the result false without stopping the others, a failing subproject
  // stops the walk of its level. idMap: source id -> copy id.
  [[nodiscard]] bool CopyProjectChanges(int64_t sourceProjectId, int64_t copyProjectId, int64_t baseProjectId,
                                        QVFileTime from, QVFileTime to, std::map<int64_t, int64_t>& idMap);
  struct CCoreDBCopyChangesArguments {
    int64_t sourceProjectId = -1;
    int64_t copyProjectId = -1;
    int64_t baseProjectId = -1;
    QVFileTime from = 0;
    QVFileTime to = 0;
    std::map<int64_t, int64_t>* idMap = nullptr;  // borrowed; not null
  };
  // Subprojects added or moved in during the window (single records; their
  // contents come through the recursion) and subprojects deleted then.
  [[nodiscard]] bool CopySubprojectChanges(const CCoreDBCopyChangesArguments& arguments);
  // Files added or moved in during the window, deletions, renames and
  // check-ins of the window.
  [[nodiscard]] bool CopyFileChanges(const CCoreDBCopyChangesArguments& arguments);
  // The source's renames of the window onto the copy, whose name becomes
  // the source's name at to; the latest rename time raises the latest
  // change time of the copy (of projectId for a file).
  [[nodiscard]] bool CopyProjectRenames(int64_t sourceProjectId, int64_t copyProjectId, QVFileTime from,
                                        QVFileTime to);
  [[nodiscard]] bool CopyFileRenames(int64_t projectId, int64_t sourceFileId, int64_t copyFileId, QVFileTime from,
                                     QVFileTime to);
  // Raises the copy's latest change time to the latest completion in the
  // window of the source's completed merges (second side); always true.
  bool CopyMergeTimes(int64_t sourceProjectId, int64_t copyProjectId, QVFileTime from, QVFileTime to);
  // Move pairs of [from, to] between entities that both have copies in
  // idMap; a copy whose partner has none takes the move's time as its
  // creation (or deletion) time. True when a pair was recorded; *failed
  // (when not null) is set when such a time could not be written.
  bool CopyMoves(int64_t sourceProjectId, int64_t copyProjectId, QVFileTime from, QVFileTime to,
                 std::map<int64_t, int64_t>& idMap, bool* failed = nullptr);
  // The child of copyParentId (the file of copyProjectId) named as the
  // source is now, else as it was named at its creation; none.
  [[nodiscard]] int64_t FindCorrespondingProject(int64_t copyParentId, int64_t sourceProjectId);
  [[nodiscard]] int64_t FindCorrespondingFile(int64_t copyProjectId, int64_t sourceFileId);
  // An open unbased relation pair between two projects (kind 1) or files
  // (kind 2), each naming the other's nearest branch-related project as
  // root. False for another kind, a missing root or an existing relation.
  [[nodiscard]] bool RecordUnbasedRelation(int64_t entityId, int64_t partnerId, int32_t relationKind);

 protected:
  [[nodiscard]] CCoreDBTextDataManager* GetTextStore() override { return m_texts.get(); }
  [[nodiscard]] int32_t CountCompactionWork() override;

 private:
  // RecountAllProjects, or with differing FindMiscountedProjects.
  bool RecountRootProjects(std::vector<int64_t>* differing);
  // The ten entity indexes in member order; null where one is missing.
  [[nodiscard]] std::array<CCoreDBIndexFileManager*, 10> GetEntityIndexes() const;
  // The ten entity indexes, then accumulation, change set and text, in the
  // order stores are created.
  [[nodiscard]] std::array<CCoreDBIndexFileManager*, 13> GetStoresInCreationOrder() const;
  void MakeStores();
  // Opens store, creating it when its file does not exist; an existing file
  // that cannot be opened is left as it is.
  [[nodiscard]] bool OpenOrCreateStore(CCoreDBIndexFileManager* store);
  // Flushes the version data folder, the database folder and the folder
  // above it to disk.
  [[nodiscard]] bool FlushDatabaseFolders();
  // Appends record with a new id and adds its entry under parentId to index.
  template <typename Record>
  [[nodiscard]] bool AddEntityRecord(CCoreDBIndexFileManager* index, Record* record, int64_t parentId,
                                     int64_t* position);
  // Reads the record of id's entry in index; deleted entries only when
  // allowDeleted.
  template <typename Record>
  [[nodiscard]] bool ReadRecordById(const CCoreDBIndexFileManager* index, int64_t id, Record* record,
                                    bool allowDeleted);
  template <typename Record>
  [[nodiscard]] bool WriteRecordById(const CCoreDBIndexFileManager* index, int64_t id, const Record& record);
  // Live entries of index whose record passes accept.
  template <typename Record, typename Accept>
  [[nodiscard]] int64_t CountRecords(CCoreDBIndexFileManager* index, Accept accept);
  // measure summed over the text store, the entity indexes and the change
  // set store's indexes; 0 while a store is missing.
  template <typename Measure>
  [[nodiscard]] int64_t SumOverCountedStores(Measure measure);

  CCoreDBDataManager* m_database = nullptr;
  std::unique_ptr<CProjectIndexFileManager> m_projects;
  std::unique_ptr<CFileIndexFileManager> m_files;
  std::unique_ptr<CFileVersionIndexFileManager> m_fileVersions;
  std::unique_ptr<CLabelIndexFileManager> m_labels;
  std::unique_ptr<CVersionControlIndexManager> m_versionDataFiles;
  std::unique_ptr<CBranchDataIndexFileManager> m_branches;
  std::unique_ptr<CMergeDataIndexFileManager> m_merges;
  std::unique_ptr<CRenameDataIndexFileManager> m_renames;
  std::unique_ptr<CUnbasedDataIndexFileManager> m_unbased;
  std::unique_ptr<CCoreDBAccumulationDataManager> m_accumulation;
  std::unique_ptr<CMoveDataIndexFileManager> m_moves;
  std::unique_ptr<CCoreDBChangeSetDataManager> m_changeSets;
  std::unique_ptr<CCoreDBTextDataManager> m_texts;
  CCoreDBVersionController m_versionController;
  int64_t m_readWindowBytes = 0;
  int32_t m_readWindowCount = 0;
  // A close could not flush what it left: the next durable flush takes
  // every store.
  bool m_flushEveryStore = false;
  // Created since the last durable flush: the folders follow at the next.
  bool m_foldersUnflushed = false;
  bool m_closedDurably = true;
};
