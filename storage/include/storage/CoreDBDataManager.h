#pragma once
// CCoreDBDataManager: the database facade, the one object through which
// the data server works on one version database. It owns the database's
// entity file manager, keeps the database's identity and the values its
// repository header stores, creates, opens, reopens, flushes, compacts and
// closes the database, and holds the activity context of the transaction
// being handled (who asks, into which change set its activities go), which
// the file manager reads when it records change-set activities. Its entity
// operations forward to the file manager or its change-set store. A change
// survives a power failure once FlushDatabaseDurably (or the close) has
// made it durable.
//
// The data server derives its per-database class from it and overrides
// OnProjectBranched. The destructor does not close the database: the owner
// closes it first (CloseDatabase).
//
// States: closed (folder empty) and open. A failed create or open leaves
// it closed. Closing keeps the database id, the published name and
// description, the creation time, the stored format version and the
// activity context, so a closed facade still tells which database it held.
//
// Thread safety: none; each database's facade is used on that database's
// transaction thread only (or under the database's lock).

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CompressionManager.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBDataManagerFM.h"
#include "storage/CoreDBOpenFailure.h"
#include "storage/CoreDBRepositoryOwner.h"
#include "storage/CoreDBVersionDataOwner.h"

class CCoreCreateBranchParameters;
class CCoreDBIntegrityManager;
class CCoreDBVersionControllerEntry;
class CCoreDBHierarchyMergeManager;

class CCoreDBDataManager : public CCoreDBRepositoryOwner, public CCoreDBVersionDataOwner {
 public:
  static constexpr const char* kRepositoryFileName = "HierarchyData.dat";
  static constexpr const char* kVersionDataFolderName = "FileData/";

  CCoreDBDataManager();
  ~CCoreDBDataManager() override;

  CCoreDBDataManager(const CCoreDBDataManager&) = delete;
  CCoreDBDataManager& operator=(const CCoreDBDataManager&) = delete;

  // Called by branch creation for each project it copied; the result is
  // not used. Nothing here: false.
  virtual bool OnProjectBranched(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                 int64_t newProjectId);

  // --- lifecycle ---------------------------------------------------------------------------
  // A new database in folder (a '/' added when missing; missing folders
  // made). Closes an open database first. False for an empty name (before
  // any folder is made) and when the folder already holds a repository
  // (nothing there is touched); the facade is closed then.
  [[nodiscard]] bool CreateDatabase(const CCoreString& folder, const CCoreString& name,
                                    const CCoreString& description);
  // Opens the database in folder. Closes an open database first. A
  // database of an older format is converted first (WasConvertedOnOpen).
  // False, the facade closed, when there is no repository or it cannot be
  // opened or converted; GetLastOpenFailure then tells why.
  [[nodiscard]] bool OpenDatabase(const CCoreString& folder);
  // Why the last OpenDatabase (or the reopen of ReopenDatabase or of an
  // integrity check) failed: the first fault a store found, or the
  // repository file as unreadable when none named one. Fault kNone after an
  // open that succeeded and before any open.
  [[nodiscard]] const CCoreDBOpenFailure& GetLastOpenFailure() const { return m_openFailure; }
  // Closes and opens the open database again; false, nothing changed, when
  // none is open or it cannot be closed. Also false when the open fails (the
  // facade is closed then), and when the close's durable flush failed: the
  // database is open again as the disk holds it, without what only the
  // close would have written (a new name or description).
  [[nodiscard]] bool ReopenDatabase();
  // Ends with the durable flush (FlushDatabaseDurably), then closes. False
  // when nothing is open, and when the durable flush failed (the database is
  // closed all the same; what did not reach the disk may be lost to a power
  // failure). The state is reset in either case.
  bool CloseDatabase();
  // The periodic flush: writes every store's header and flushes its file.
  // What must survive a power failure goes through FlushDatabaseDurably.
  [[nodiscard]] bool FlushDatabase();
  // The durable flush: makes every change made so far survive a power
  // failure. Writes the headers of the stores written since the last
  // durable flush and flushes their files to disk, each once, data files
  // (version data, texts) before the records that refer to them, the
  // records and the repository header before the indexes that point into
  // them; a store nothing was written to
  // costs nothing. True when all of it reached the disk, also when nothing
  // was written; false when no database is open or a flush failed: that
  // store stays marked written and the next durable flush tries it again.
  // The data server calls it before it acknowledges a change, once for as
  // many changes as it groups.
  [[nodiscard]] bool FlushDatabaseDurably();
  // Removes the deleted records of every store; true when it did work.
  [[nodiscard]] bool CompactDatabase();
  // Back to closed: folder, name, description, next id, totals, converted
  // on open cleared; the rest kept.
  void ResetDatabaseState();

  // The folder followed by the repository / version data folder name;
  // empty without a folder.
  [[nodiscard]] CCoreString GetRepositoryFilePath() const;
  [[nodiscard]] CCoreString GetVersionDataFolderPath() const;

  // A new database id: the current UTC FILETIME with its low 16 bits
  // random, so that databases made within one tick differ; never none.
  int64_t AssignNewDatabaseId();
  // Binds checker to this facade and runs its check (which reopens the
  // database); true when the check found nothing.
  [[nodiscard]] bool CheckIntegrity(CCoreDBIntegrityManager& checker);
  // Deleted records of all stores as a whole percentage of their records
  // (truncated); 0 when either count is 0.
  [[nodiscard]] int32_t GetDeletedRecordPercentage();

  // --- state for the data server ---------------------------------------------------------------
  [[nodiscard]] bool IsOpen() const { return m_open; }
  [[nodiscard]] CCoreString GetPublishedName() const { return m_publishedName; }
  [[nodiscard]] CCoreString GetPublishedDescription() const { return m_publishedDescription; }
  [[nodiscard]] bool WasConvertedOnOpen() const { return m_convertedOnOpen; }
  [[nodiscard]] int32_t GetStoredMajorVersion() const { return m_majorVersion; }
  [[nodiscard]] int32_t GetStoredMinorVersion() const { return m_minorVersion; }
  [[nodiscard]] CCoreDBDataManagerFM& GetFileManager() { return m_fileManager; }
  [[nodiscard]] CCompressionManager& GetCompressionManager() { return m_compression; }
  [[nodiscard]] CCacheMemoryManager& GetBlockCache() { return m_blockCache; }

  void SetDatabaseName(CCoreString name) { m_name = std::move(name); }
  void SetDatabaseDescription(CCoreString description) { m_description = std::move(description); }
  void SetPublishedName(CCoreString name) { m_publishedName = std::move(name); }
  void SetPublishedDescription(CCoreString description) { m_publishedDescription = std::move(description); }
  // Set by the file manager from a repository header it read.
  void SetDatabaseId(int64_t id) { m_databaseId = id; }
  void SetStoredFormatVersion(int32_t major, int32_t minor);
  void SetSizeTotals(uint64_t first, uint64_t second);

  // --- the repository owner -----------------------------------------------------------------
  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }
  // Keeps the first failure reported while OpenDatabase runs; others are
  // not kept.
  void OnOpenFailure(const CCoreDBOpenFailure& failure) override;
  [[nodiscard]] int64_t GetDatabaseId() const override { return m_databaseId; }
  [[nodiscard]] CCoreString GetDatabaseName() const override { return m_name; }
  [[nodiscard]] CCoreString GetDatabaseDescription() const override { return m_description; }
  [[nodiscard]] QVFileTime GetCreationTime() const override { return m_creationTime; }
  void SetCreationTime(QVFileTime time) override { m_creationTime = time; }
  [[nodiscard]] int32_t GetNextVersionDataFileNumber() const override;
  // 0 while closed.
  [[nodiscard]] uint64_t GetFirstSizeTotal() const override { return m_firstSizeTotal; }
  [[nodiscard]] uint64_t GetSecondSizeTotal() const override { return m_secondSizeTotal; }
  [[nodiscard]] int64_t GetNextEntityId() const override { return m_nextEntityId; }
  void SetNextEntityId(int64_t id) override { m_nextEntityId = id; }
  [[nodiscard]] bool AdvanceNextEntityId() override;

  // --- the version data owner ----------------------------------------------------------------
  [[nodiscard]] int32_t GetDatabaseMajorVersion() const override { return 1; }
  [[nodiscard]] int32_t GetDatabaseMinorVersion() const override { return 6; }
  [[nodiscard]] bool AddVersionControllerRecords(CCoreDBVersionControllerEntry& entry) override;
  bool MarkVersionControllerRecordDeleted(const CCoreDBVersionControllerEntry& entry) override;

  // --- activity context ----------------------------------------------------------------------
  // The requesting user; selected change set and current activity become none.
  void SetRequestingUser(int64_t userId);
  // All three ids become none.
  void ClearActivityContext();
  [[nodiscard]] bool IsRequestingUser(int64_t userId) const { return userId == m_requestingUser; }
  [[nodiscard]] bool HasSelectedChangeSet() const;
  [[nodiscard]] int64_t GetRequestingUser() const { return m_requestingUser; }
  [[nodiscard]] int64_t GetSelectedChangeSet() const { return m_selectedChangeSet; }
  void SetSelectedChangeSet(int64_t changeSetId) { m_selectedChangeSet = changeSetId; }
  [[nodiscard]] int64_t GetCurrentActivity() const { return m_currentActivity; }
  void SetCurrentActivity(int64_t activityId) { m_currentActivity = activityId; }

  // --- forwarding: projects and files
  // Each passes its arguments to the file manager's operation of the same
  // name and returns its result (CoreDBFileManager.h); CollectSubprojectTree
  // empties ids first.
  [[nodiscard]] int64_t CreateProject(int64_t parentId, CCoreDBProjectRecord* record, const CCoreString& name,
                                      const CCoreString& description, int64_t userId);
  [[nodiscard]] int64_t FindSubprojectByName(int64_t parentId, const CCoreString& name);
  [[nodiscard]] bool GetProject(int64_t projectId, CCoreDBProjectRecord* record);
  [[nodiscard]] bool GetProjectAndTexts(int64_t projectId, CCoreDBProjectRecord* record, CCoreString* name,
                                        CCoreString* description);
  [[nodiscard]] CCoreString GetProjectText(int64_t projectId);
  [[nodiscard]] bool EditProjectProperties(int64_t projectId, const CCoreDBProjectRecord& values,
                                           const CCoreString& description);
  [[nodiscard]] bool ProjectIsLive(int64_t projectId);
  [[nodiscard]] bool GetProjectAncestors(int64_t projectId, CCoreList& ids);
  [[nodiscard]] bool IsDescendantProject(int64_t ancestorId, int64_t candidateId);
  [[nodiscard]] bool CollectRootProjectIds(CCoreList& ids);
  bool CollectProjectTree(int64_t projectId, CCoreList& projects, CCoreList& files);
  bool CollectSubprojectTree(int64_t projectId, CCoreList& ids);
  [[nodiscard]] bool ListSubprojectIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] int32_t CountFilesCheckedOutByUser(int64_t userId, int64_t projectId);
  [[nodiscard]] bool ListBranchIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] int64_t AddFile(int64_t projectId, const CCoreString& name, const CCoreString& description,
                                int64_t userId, QVFileTime* creationTime);
  [[nodiscard]] bool GetFileAndTexts(int64_t fileId, CCoreDBFileRecord* record, CCoreString* name,
                                     CCoreString* description);
  [[nodiscard]] CCoreString GetFileNameById(int64_t fileId);
  [[nodiscard]] bool FileRecordExists(int64_t fileId);
  [[nodiscard]] int64_t FindFileByName(int64_t projectId, const CCoreString& name);
  [[nodiscard]] bool CheckOutFile(int64_t projectId, int64_t fileId, int64_t userId, QVFileTime* checkOutTime);
  [[nodiscard]] bool UndoCheckOutFile(int64_t projectId, int64_t fileId);
  [[nodiscard]] QVFileTime GetFileModificationTime(int64_t fileId);
  [[nodiscard]] bool ListFileIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListFileVersionIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool GetFileVersionAndComment(int64_t versionId, CCoreDBFileVersionRecord* record,
                                              CCoreString* comment);
  [[nodiscard]] bool SetFileVersionComment(int64_t versionId, const CCoreString& comment);
  [[nodiscard]] bool ListLabelIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListRenameIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool CollectRenameIds(int64_t entityId, CCoreList& ids);
  [[nodiscard]] bool ListMoveIds(int64_t parentId, CCoreList& ids);
  [[nodiscard]] bool ListMergeIds(int64_t parentId, CCoreList& ids);

  // --- forwarding: labels, renames, moves, branches and merges
  // Each passes its arguments to the file manager's operation of the same
  // name and returns its result (CoreDBFileManager.h).
  [[nodiscard]] bool FindBranchSideRecord(int64_t projectId, CCoreDBBranchRecord* record, int64_t* branchId);
  [[nodiscard]] bool HasBranchRecords(int64_t projectId);
  [[nodiscard]] bool HasBranchOutsideTree(int64_t projectId);
  [[nodiscard]] bool IsBranchBase(int64_t projectId);
  [[nodiscard]] bool IsBranch(int64_t projectId);
  [[nodiscard]] int64_t GetBranchBaseProjectId(int64_t projectId);
  [[nodiscard]] bool GetRenameAndName(int64_t renameId, CCoreDBRenameRecord* record, CCoreString* oldName);
  [[nodiscard]] bool GetUnbasedData(int64_t entityId, int64_t branchRootId, CCoreDBUnbasedRecord* record);
  [[nodiscard]] bool ReadProjectCounters(int64_t projectId, CCoreDBAccumulationRecord* record);
  [[nodiscard]] bool AddText(const CCoreString& text, int64_t* textId);
  [[nodiscard]] bool GetText(int64_t textId, CCoreString* text);
  [[nodiscard]] bool RemoveText(int64_t textId);
  // False without a change-set store.
  [[nodiscard]] bool ListChangeSetCategories(CCoreList& ids);
  [[nodiscard]] bool FinishChangeSetActivity(int64_t activityId);

  // --- forwarding: versions, project and file operations
  // Each passes its arguments to the file manager's operation of the same
  // name and returns its result (CoreDBFileManager.h). AddFileVersion
  // stamps the version with the current UTC time; CollectHideSet passes no
  // user.
  [[nodiscard]] bool AddFileVersion(class CAddFileVersionParameters* parameters);
  [[nodiscard]] CCoreString GetProjectPath(int64_t projectId);
  bool CollectHideSet(int64_t projectId, std::set<int64_t>& ids, bool* anyBranch);
  [[nodiscard]] int32_t CountProjectTreeFiles(int64_t projectId, const std::set<int64_t>& excluded);
  bool UndoAllCheckOuts(int64_t projectId);
  bool FinishProjectTreeAdd(int64_t projectId);
  [[nodiscard]] bool IsWorkspaceBranch(int64_t projectId);
  [[nodiscard]] bool QueryProjectBranchState(int64_t projectId);
  [[nodiscard]] bool EditFileDescription(int64_t fileId, const CCoreString& description);
  [[nodiscard]] bool IsMergeInProgress(int64_t projectId);

  // --- forwarding: labels, renames and change-set activities
  // Each passes its arguments to the file manager's operation of the same
  // name and returns its result (CoreDBFileManager.h), except: GetLabelTime
  // always clamps to the project; DeleteLabel takes the entity first and
  // hands the file manager the label first; the two Record operations are
  // false (*activityId none) without a change-set store.
  [[nodiscard]] int64_t FindSiblingByName(int64_t projectId, const CCoreString& name);
  [[nodiscard]] bool RenameProject(int64_t projectId, const CCoreString& newName, int64_t userId);
  [[nodiscard]] bool RenameInProjectTree(int64_t projectId, const CCoreString& searchText,
                                         const CCoreString& replacementText, bool ignoreCase, int32_t& renamedCount,
                                         int32_t& refusedCount, int64_t userId,
                                         const std::function<bool(int64_t)>& mayRenameIn = {});
  [[nodiscard]] bool RenameFile(int64_t projectId, int64_t fileId, const CCoreString& newName, int64_t userId);
  [[nodiscard]] int64_t CreateLabel(int64_t entityId, const CCoreString& name, const CCoreString& description,
                                    int32_t labelKind, uint8_t labelFlag, QVFileTime time, int64_t userId);
  [[nodiscard]] bool LabelNameExists(int64_t entityId, const CCoreString& name);
  [[nodiscard]] QVFileTime GetLabelTime(int64_t projectId, QVFileTime requestedTime);
  [[nodiscard]] bool ListProjectLabels(int64_t projectId, CCoreList& list);
  [[nodiscard]] bool GetLabelAndTexts(int64_t labelId, CCoreDBLabelRecord* record, CCoreString* name,
                                      CCoreString* description);
  [[nodiscard]] bool EditLabel(int64_t labelId, const CCoreString& name, const CCoreString& description);
  [[nodiscard]] bool DeleteLabel(int64_t entityId, int64_t labelId);
  [[nodiscard]] bool IsLabelFlagSet(int64_t labelId);
  [[nodiscard]] int32_t CountProjectLabels(int64_t projectId);
  [[nodiscard]] bool ProjectHasLaterLabel(int64_t projectId);
  [[nodiscard]] bool FileHasLaterLabel(int64_t projectId, int64_t fileId);
  // REQUIRES (both): activityId is not null.
  [[nodiscard]] bool RecordProjectActivity(int64_t projectId, int32_t kind, const CCoreString& text,
                                           int64_t* activityId);
  [[nodiscard]] bool RecordMergeActivity(int64_t projectId, int32_t kind, int64_t mergeRecordId,
                                         int64_t* activityId);

  // --- forwarding: deletion, merges and roll-back
  // Each passes its arguments to the file manager's operation of the same
  // name and returns its result (CoreDBFileManager.h), except
  // DeleteProject, which adjusts the counters (the top-level call).
  [[nodiscard]] bool DeleteProject(int64_t projectId, bool purge, int64_t userId, CCoreList* deletedProjects);
  [[nodiscard]] bool DeleteFile(int64_t projectId, int64_t fileId, int64_t userId);
  [[nodiscard]] bool StartMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t mergeLabelId,
                                int32_t mergeKind, int64_t userId);
  [[nodiscard]] bool CompleteMerge(int64_t firstProjectId, int64_t secondProjectId, int64_t labelId,
                                   const CCoreString& completionLabelName, const CCoreString& completionLabelDescription,
                                   const CCoreString& mergeDescription);
  [[nodiscard]] bool CancelMerge(int64_t projectId);
  [[nodiscard]] bool UndoLastMerge(int64_t projectId, CCoreList* deletedProjects);
  [[nodiscard]] bool CanUndoLastMerge(int64_t projectId);
  [[nodiscard]] bool GetLatestMergeRecord(int64_t projectId, CCoreDBMergeRecord* record, int64_t* mergeId);
  [[nodiscard]] bool ReadMergeRecord(int64_t mergeRecordId, CCoreDBMergeRecord* record);
  [[nodiscard]] int64_t ResolveMergeProject(int64_t projectId, int64_t idA, int64_t idB);
  [[nodiscard]] bool GetMergeFileData(int64_t projectId, int64_t fileId, int64_t otherFileId, int64_t* foundProjectId,
                                      int64_t* foundFileId);
  bool CollectOriginPairs(int64_t projectId, CCoreList& originIds, CCoreList& ownIds, bool withFiles);
  bool RollBackToTime(int64_t projectId, QVFileTime time, CCoreList* deletedProjects);
  // Applies a merge that has been analysed and whose conflicts all carry a
  // resolution (CCoreDBHierarchyMergeManager::ApplyMerge); true for its
  // code 0, false for any other code or a null merge.
  [[nodiscard]] bool ApplyHierarchyMerge(CCoreDBHierarchyMergeManager* merge);

  // --- forwarding: moves and branches
  // Each passes its arguments to the file manager's operation of the same
  // name and returns its result (CoreDBFileManager.h), except
  // CheckProjectCanBranch, which asks for branch kind 0.
  [[nodiscard]] bool CreateBranch(CCoreCreateBranchParameters* parameters);
  [[nodiscard]] bool CopyBranch(class CCoreCopyBranchParameters* parameters);
  [[nodiscard]] bool CheckProjectCanBranch(int64_t projectId);
  [[nodiscard]] bool MoveProject(int64_t projectId, int64_t newParentId, int64_t userId, int64_t* movedProjectId);
  [[nodiscard]] bool MoveFile(int64_t fileId, int64_t targetProjectId, int64_t userId, bool* withoutHistory);
  [[nodiscard]] bool CheckMoveBranchConflict(int64_t projectId, int64_t targetParentId);

  // --- forwarding: change sets and user ids
  // Record reads and parent lookups of the file manager, passed on as they
  // stand (CoreDBFileManager.h).
  [[nodiscard]] bool WriteProjectRecord(int64_t projectId, const CCoreDBProjectRecord& record);
  [[nodiscard]] int64_t GetProjectParentId(int64_t projectId) const;
  [[nodiscard]] int64_t FindCorrespondingProject(int64_t copyParentId, int64_t sourceProjectId);
  [[nodiscard]] bool ReadBranchRecord(int64_t branchId, CCoreDBBranchRecord* record);
  [[nodiscard]] bool GetFile(int64_t fileId, CCoreDBFileRecord* record);
  [[nodiscard]] int64_t GetFileParentId(int64_t fileId) const;
  // REQUIRES: length is not null.
  [[nodiscard]] bool ReadVersionContents(int32_t fileNumber, int32_t contentEntryIndex, void* buffer,
                                         int32_t* length);
  [[nodiscard]] bool ReadMoveRecord(int64_t moveId, CCoreDBMoveRecord* record);
  [[nodiscard]] int64_t GetMergeParentId(int64_t mergeId) const;

  // The change-set store's operations of the same name
  // (CoreDBChangeSetDataManager.h). Without a change-set store (a closed
  // database) each fails: false, 0, or an empty name.
  [[nodiscard]] int32_t CountSubcategories(int64_t parentId);
  [[nodiscard]] int32_t CountChangeSets(int64_t categoryId);
  [[nodiscard]] int32_t CountChildActivities(int64_t parentId);
  [[nodiscard]] bool ReadCategory(CCoreDBChangeSetCategoryRecord* record, int64_t id);
  [[nodiscard]] bool CategoryNameExists(const CCoreString& name, int64_t parentId);
  // A category below parentId (none: a root) made now by userId; *categoryId
  // receives its id, none on failure. REQUIRES: categoryId is not null.
  [[nodiscard]] bool AddCategory(int64_t parentId, int32_t value, const CCoreString& name,
                                 const CCoreString& description, int64_t userId, int64_t* categoryId);
  [[nodiscard]] bool UpdateCategory(int64_t id, const CCoreString& name, const CCoreString& description);
  [[nodiscard]] bool DeleteCategory(int64_t id);
  [[nodiscard]] bool CategoryHasNoChangeSets(int64_t id);
  [[nodiscard]] bool MoveCategory(int64_t id, int64_t newParent);
  [[nodiscard]] CCoreString GetCategoryName(int64_t id);
  [[nodiscard]] bool ChangeSetNameExists(int64_t categoryId, int64_t excludedId, const CCoreString& name);
  // REQUIRES: id is not null; it receives the new change set's id.
  [[nodiscard]] bool AddChangeSet(int64_t categoryId, const CCoreString& name, const CCoreString& description,
                                  QVFileTime creationTime, int64_t userId, int64_t* id);
  [[nodiscard]] bool ListChangeSetIds(int64_t categoryId, CCoreList& list);
  [[nodiscard]] bool ReadChangeSet(CCoreDBChangeSetRecord* record, int64_t id);
  [[nodiscard]] bool UpdateChangeSet(int64_t id, const CCoreString& name, const CCoreString& description);
  [[nodiscard]] bool DeleteChangeSet(int64_t id);
  [[nodiscard]] bool MoveChangeSet(int64_t id, int64_t newCategory);
  [[nodiscard]] CCoreString GetChangeSetName(int64_t id);
  [[nodiscard]] bool ListActivityIds(int64_t parentId, CCoreList& list);
  [[nodiscard]] bool ReadActivity(CCoreDBChangeSetActivityRecord* record, int64_t id);
  [[nodiscard]] bool MoveActivity(int64_t id, int64_t newParent);
  [[nodiscard]] bool AddAssociation(int64_t a, int64_t b);
  [[nodiscard]] bool RemoveAssociation(int64_t a, int64_t b);
  bool RemoveAllAssociations(int64_t a);
  [[nodiscard]] bool ListAssociatedIds(int64_t a, CCoreList& list);

  // The user ids of every live record, the change-set store's included,
  // and their replacement (CoreDBFileManager.h).
  bool CollectUserIds(std::set<int64_t>& ids);
  bool RemapUserIds(const std::map<int64_t, int64_t>& map);

 private:
  bool m_open = false;
  CCoreString m_folder;
  CCoreString m_name;
  CCoreString m_description;
  int32_t m_majorVersion = 1;
  int32_t m_minorVersion = 6;
  CCompressionManager m_compression;
  int64_t m_nextEntityId = 0;
  int64_t m_databaseId = kNoneId;
  CCoreString m_publishedName;
  CCoreString m_publishedDescription;
  CCacheMemoryManager m_blockCache;
  int64_t m_requestingUser = kNoneId;
  int64_t m_selectedChangeSet = kNoneId;
  int64_t m_currentActivity = kNoneId;
  QVFileTime m_creationTime = 0;
  uint64_t m_firstSizeTotal = 0;
  uint64_t m_secondSizeTotal = 0;
  bool m_convertedOnOpen = false;
  // True while OpenDatabase runs: the stores' reports are kept then.
  bool m_opening = false;
  CCoreDBOpenFailure m_openFailure;
  // Last, so that every value it reads while it ends is still there.
  CCoreDBDataManagerFM m_fileManager;
};
