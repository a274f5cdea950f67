#pragma once
// CDataManager: the one object through which a client program uses the
// repository. It embeds the request layer (CClientDataServerInterface) and
// owns it; the connection's events reach the virtual operations below,
// which the graphical and the command-line client override. It owns one
// CDatabaseInterface per database the connection point server offers, the
// notion of the current database, the hidden-project sets, the
// working-folder records, a cache of user display names and the local
// file version cache.
//
// A program's life: construct, SetServerAddress and SetServerPort,
// Connect, LogIn, SynchronizeAfterConnect, SelectDatabase or
// SelectFirstOnlineDatabase, operations, Disconnect.
//
// Repository operations act on the current database and return, when they
// cannot be attempted (no current database, offline, no owner, an
// argument missing, not logged in, blocked, no reply), the code given
// beside each; booleans false, lookups null, counters 0.
//
// Thread safety: one program thread uses it. OnConnectionClosed and
// OnConnectionLost run on the socket's thread; the others on the
// requesting thread. Derived classes must not touch windows from the
// socket's thread. The database lock is taken while database interfaces
// are created or removed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/data/ClientDataBase.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileVersionCacheManager.h"
#include "client/data/HiddenProjectManager.h"
#include "client/data/ProjectWorkingFolderEntry.h"
#include "client/engines/MergeController.h"
#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"

class CAddFolderToProjectParameters;
class CClientRequestWindow;
class CCommTransactionContext;
class CDataManagerEngineAdapter;
class CEventNotify;
class CFileVersionEntity;
class CHierarchyMergeManager;

class CDataManager {
 public:
  // How long a request may wait in all while logged in.
  static constexpr uint64_t kMaxRequestWaitMs = 60000;
  // Shown for a user whose name cannot be had; never cached.
  static constexpr const char* kUnknownUserName = "Unknown";

  // manager: as CClientInterface's.
  explicit CDataManager(std::unique_ptr<CCommTransactionContextManager> manager = nullptr);
  virtual ~CDataManager();

  CDataManager(const CDataManager&) = delete;
  CDataManager& operator=(const CDataManager&) = delete;

  // --- virtual operations, in slot order -----------------------------------
  // Rebuilds the database interfaces after a log-in (the blocked set is
  // emptied first), purges the hidden projects and loads the current
  // database's roots. True when a database record could be read; false
  // when not logged in.
  virtual bool SynchronizeAfterConnect();
  // After every close of the connection (after OnConnectionLost for a loss).
  virtual void OnConnectionClosed();
  // The connection closed without this client asking, or for idleness.
  virtual void OnConnectionLost();
  // A request failed (value 0) or was refused (the value of TransactionNotHandledReply); the
  // connection has blocked the database by then unless it is -1.
  virtual void OnRequestFailed(int32_t value, int64_t databaseId);
  // True while logged in and below kMaxRequestWaitMs.
  [[nodiscard]] virtual bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs);
  virtual void OnWaitTick(CCommTransactionContext& context, bool replyArrived);

  // --- connection and identity ---------------------------------------------
  [[nodiscard]] bool Connect();
  // What the last Connect found: after a failed one, whether the server
  // answered with another version.
  [[nodiscard]] EClientConnectResult GetLastConnectResult() const { return m_server.GetLastConnectResult(); }
  // 0 logged in, 4 not connected, else CClientInterface::LogIn's code.
  [[nodiscard]] int32_t LogIn(const CCoreString& userName, const CCoreString& password);
  // Logs out and closes, closes the version cache, removes every database
  // interface, clears the hidden sets and the display names; the log-out's
  // result. The working-folder records stay.
  bool Disconnect();
  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] bool IsLoggedIn() const;
  bool SetServerAddress(const CCoreString& address);
  bool SetServerPort(int32_t port);
  [[nodiscard]] int64_t GetUserId() const;
  [[nodiscard]] bool IsLoggedInUser(int64_t userId) const;
  [[nodiscard]] CCoreString GetUserName() const;
  [[nodiscard]] CCoreString GetConnectionPointServerName() const;
  // The status byte of ChangePassword; 0 when not logged in.
  uint8_t ChangePassword(const CCoreString& newPassword);
  [[nodiscard]] bool IsDatabaseBlocked(int64_t databaseId) const;

  [[nodiscard]] CClientDataServerInterface& GetServerInterface() { return m_server; }
  [[nodiscard]] CFileVersionCacheManager& GetFileVersionCache() { return m_versionCache; }
  // The blocks of version contents (CFileVersionEntity) come from here.
  [[nodiscard]] CCacheMemoryManager& GetMemoryCache() { return m_memoryCache; }
  [[nodiscard]] CHiddenProjectManager& GetHiddenProjectManager() { return m_hidden; }

  // --- databases -----------------------------------------------------------------
  // Iteration over the database interfaces in their order; null at the end.
  [[nodiscard]] CDatabaseInterface* GetFirstDatabaseInterface();
  [[nodiscard]] CDatabaseInterface* GetNextDatabaseInterface();
  void EndDatabaseInterfaceIteration() { m_databaseCursor = 0; }
  [[nodiscard]] int32_t GetDatabaseInterfaceCount() const { return static_cast<int32_t>(m_databases.size()); }
  [[nodiscard]] CDatabaseInterface* FindDatabaseInterface(int64_t databaseId) const;
  // The interface whose name equals name ignoring case; null when none.
  [[nodiscard]] CDatabaseInterface* FindDatabaseByName(const CCoreString& name) const;
  // Makes database current (null allowed) and loads its roots when it has
  // none. REQUIRES: database is null or one of this manager's.
  void SetDatabaseInterface(CDatabaseInterface* database);
  [[nodiscard]] CDatabaseInterface* GetDatabaseInterface() const { return m_current; }
  // False when the id is not known.
  bool SelectDatabase(int64_t databaseId);
  // Clears the current database, then makes the first online one current;
  // false when none is online.
  bool SelectFirstOnlineDatabase();
  [[nodiscard]] int64_t GetDatabaseId() const;
  [[nodiscard]] CCoreString GetDatabaseName() const;
  [[nodiscard]] CCoreString GetDatabaseDescription() const;
  // Now without a current database.
  [[nodiscard]] QVFileTime GetDatabaseCreationTime() const;
  [[nodiscard]] int32_t GetDatabaseAccessLevel() const;
  [[nodiscard]] bool IsCurrentDatabaseOnline() const;
  // The current database's roots; null or 0 without one.
  [[nodiscard]] CProjectEntity* GetFirstRootProject();
  [[nodiscard]] CProjectEntity* GetNextRootProject();
  void EndRootProjectIteration() { m_rootCursor = 0; }
  [[nodiscard]] int32_t GetRootProjectCount() const;
  // Natural order of the names; true when every interface was put back.
  bool SortDatabasesByName();
  // Deletes every interface and clears the current database; true when
  // there was any.
  bool RemoveAllDatabaseInterfaces();
  // Every database reloads its categories and change sets; true when any did.
  bool ReloadAllChangeSets();
  // Raised whenever categories and change sets may have been freed (a reload
  // of change sets, a database interface removed); views that point to them
  // compare it with the value they filled at and refill when it moved.
  [[nodiscard]] uint64_t GetChangeSetGeneration() const { return m_changeSetGeneration.load(); }
  // Lookups in another database (null: the current one): it is made
  // current for the call and the previous one restored.
  [[nodiscard]] CProjectEntity* FindProjectInDatabase(CDatabaseInterface* database, int64_t projectId);
  [[nodiscard]] CProjectEntity* FindProjectInCurrentDatabase(int64_t projectId);
  // The current database when databaseId is not known.
  [[nodiscard]] CProjectEntity* FindProjectInDatabaseById(int64_t databaseId, int64_t projectId);
  [[nodiscard]] CFileEntity* FindFileInDatabase(CDatabaseInterface* database, int64_t fileId);
  [[nodiscard]] CFileEntity* FindFileById(int64_t fileId);
  [[nodiscard]] CFileEntity* FindFileInDatabaseById(int64_t databaseId, int64_t fileId);

  // --- working folders -------------------------------------------------------------
  // Stores folder for (database, project), making the entries on demand.
  bool SetWorkingFolder(int64_t databaseId, int64_t projectId, const CCoreString& folder);
  // False for a null project.
  bool SetProjectWorkingFolder(const CProjectEntity* project, const CCoreString& folder);
  // The stored text, empty when none.
  [[nodiscard]] CCoreString GetWorkingFolder(const CProjectEntity* project);
  [[nodiscard]] CCoreString GetWorkingFolderOfProject(int64_t databaseId, int64_t projectId);
  // Deletes every record of every database.
  void ClearWorkingFolders() { m_workingFolders.clear(); }
  // Removes the record of (database, project); false when there was none.
  bool RemoveWorkingFolder(int64_t databaseId, int64_t projectId);
  [[nodiscard]] CProjectWorkingFolderEntry* GetFirstWorkingFolderEntry(int64_t databaseId);
  [[nodiscard]] CProjectWorkingFolderEntry* GetNextWorkingFolderEntry(int64_t databaseId);
  void EndWorkingFolderIteration(int64_t databaseId);
  // Removes the records of the loaded subprojects at every depth, not the
  // project's own; true when any was removed.
  bool RemoveSubprojectWorkingFolders(const CProjectEntity* project);

  // --- users -------------------------------------------------------------------------
  // The cached name, else GetUserNames with the domain rule; "Unknown"
  // (not cached) when none can be had.
  [[nodiscard]] CCoreString GetUserDisplayName(int64_t userId);
  [[nodiscard]] CCoreString GetUserDisplayNameInDatabase(int64_t databaseId, int64_t userId);
  // ListDatabaseUsers of the current database.
  bool GetDatabaseUsers(std::vector<std::unique_ptr<CClientDataDBUser>>* users);

  // --- version contents and the local cache ----------------------------------------------
  // CheckInFile through the current database; on 0 the content is
  // cached under (database, content-store number, content index). 2.
  int32_t CheckInFileVersion(CFileVersionEntity* version, const uint8_t* content, int64_t length);
  // Its halves for a request window: the request (null when not
  // attempted) and the reading of its reply (null: none); on 0 the content
  // is cached as above once the window has time for it (Defer).
  [[nodiscard]] uint8_t* CheckInFileVersionRequest(const CFileVersionEntity* version, const uint8_t* content,
                                                   int64_t length);
  int32_t FinishCheckInFileVersion(const CClientReplyReader* reader, CFileVersionEntity* version,
                                   const std::shared_ptr<const std::vector<uint8_t>>& content,
                                   CClientRequestWindow& window);
  // The 64-bit data id of a version: low half the content-store number,
  // high half the content index.
  [[nodiscard]] static int64_t MakeVersionDataId(int32_t contentStoreNumber, int32_t contentIndex);
  // The cache first (*fromCache set), else GetVersionContent, whose
  // bytes are cached. *length receives the bytes written. False without a
  // database interface or when neither gives the block.
  bool GetVersionData(CDatabaseInterface* database, int64_t dataId, uint8_t* buffer, int32_t* length,
                      int32_t bufferSize, bool* fromCache);
  // GetVersionData through window, for a capacity of bytes: a cached block
  // is had now and handed on in the order of the window's submits (Then),
  // else a GetVersionContent goes out now. done gets the block (borrowed
  // for the call; null with length 0 when none came) and whether it came
  // from the cache; a block from the server that done calls usable (true)
  // is cached once the window has time for it (Defer).
  using VersionDataDone = std::function<bool(const uint8_t* block, int32_t length, bool fromCache)>;
  void GetVersionDataInWindow(CClientRequestWindow& window, CDatabaseInterface* database, int64_t dataId,
                              int32_t capacity, VersionDataDone done);
  [[nodiscard]] bool IsVersionDataCached(CDatabaseInterface* database, int64_t dataId);

  // --- hidden projects (the data server is not told) ----------------------------------------
  bool HideProject(int64_t databaseId, int64_t projectId);
  bool UnhideProject(int64_t databaseId, int64_t projectId);
  [[nodiscard]] bool IsProjectHidden(int64_t databaseId, int64_t projectId) const;
  [[nodiscard]] bool HasHiddenProjects(int64_t databaseId) const;
  bool GetHiddenProjects(int64_t databaseId, std::vector<int64_t>* list);
  [[nodiscard]] int64_t GetFirstHiddenProject(int64_t databaseId);
  [[nodiscard]] int64_t GetNextHiddenProject(int64_t databaseId);
  void EndHiddenProjectIteration(int64_t databaseId);
  // The same for the current database (false, -1 or nothing without one or
  // while it is offline).
  [[nodiscard]] bool CurrentDatabaseHasHiddenProjects() const;
  bool GetCurrentHiddenProjects(std::vector<int64_t>* list);
  [[nodiscard]] int64_t GetFirstCurrentHiddenProject();
  [[nodiscard]] int64_t GetNextCurrentHiddenProject();
  void EndCurrentHiddenProjectIteration();
  // For each database that has hidden projects and an interface now: each
  // id for which QueryProjectExists answered 0 is dropped; an id
  // without an answer stays. Sets of absent databases stay untouched.
  void PurgeHiddenProjects();

  [[nodiscard]] const CCoreString& GetMergeDataFolder() const { return m_mergeDataFolder; }
  void SetMergeDataFolder(const CCoreString& folder) { m_mergeDataFolder = folder; }

  // --- the engines, merges and project-tree comparison (DataManagerMergeOperations.cpp) ---
  // The engines' data interface over this manager.
  [[nodiscard]] CDataManagerEngineAdapter& GetEngineDataInterface() { return *m_engineData; }
  [[nodiscard]] CMergeController& GetMergeController() { return m_mergeController; }
  // The merge controller's LoadIndex (a program calls it after log-in);
  // its result. Afterwards the index may be saved only when it was read
  // whole, or when neither an index nor a control file was there: saving
  // over an index that could not be read would make the next load take
  // the other merges' control files for orphans.
  bool LoadMergeIndex();
  // LoadMergeIndex once; whether the index may be saved.
  [[nodiscard]] bool EnsureMergeIndexLoaded();
  // SaveIndex when the index may be saved; false otherwise.
  bool SaveMergeIndex();
  // The index record of a control-file name: database, project and merge
  // ids (each -1 and false when there is none).
  bool FindMergeControlEntry(const CCoreString& name, int64_t* databaseId, int64_t* projectId, int64_t* mergeId);
  // The project's newest merge record creates its control file from setup.
  bool CreateMergeControlFile(CProjectEntity* project, CHierarchyMergeManager& setup);
  int32_t StartMerge(CProjectEntity* source, CProjectEntity* target, const CLabelEntity* label,
                     int32_t direction);                                   // 6
  int32_t CancelMerge(CProjectEntity* project);                           // 3
  int32_t UndoLastMerge(CProjectEntity* project);                         // 4
  int32_t MergeProjects(CProjectEntity* source, CProjectEntity* target, const CCoreString& labelName,
                        const CCoreString& labelComment, const CCoreString& mergeComment,
                        CEventNotify* notify);                             // 7
  // The before-merge label and the completion label named apart.
  int32_t MergeProjects(CProjectEntity* source, CProjectEntity* target, const CCoreString& beforeLabelName,
                        const CCoreString& beforeLabelComment, const CCoreString& labelName,
                        const CCoreString& labelComment, const CCoreString& mergeComment,
                        CEventNotify* notify);                             // 7
  // CClientDataServerInterface::FindMergePartners; false while the current
  // database is offline.
  bool FindMergePartners(CProjectEntity* project, CProjectEntity** source, CProjectEntity** target,
                         CProjectEntity** chosen, CLabelEntity** label, CCoreString* folder);
  [[nodiscard]] CProjectEntity* ResolveMergeProject(int64_t projectId, int64_t id, int64_t otherId);  // null
  [[nodiscard]] CFileEntity* FindRelatedFile(int64_t projectId, int64_t fileId, int64_t thirdId);     // null
  // GetMergeFileState; *answered (when not null) whether a GetMergeFileStateReply
  // came. False.
  bool GetMergeFileState(int64_t projectId, const std::function<bool(int64_t originId, int64_t id)>& collector,
                         bool* answered = nullptr);
  // GetUnbasedData, list and single form; *answered (when not null)
  // whether a GetUnbasedDataReply came, one that found nothing included. False.
  bool GetUnbasedData(const std::vector<int64_t>& ids,
                      std::vector<std::unique_ptr<CHierarchyComparisonUnbasedDataEntry>>* collection,
                      int64_t relativeTo, bool* answered = nullptr);
  bool GetUnbasedDataEntry(int64_t id, CHierarchyComparisonUnbasedDataEntry* entry, int64_t relativeTo);
  // The project-tree comparison of project: with local the files of its
  // tree whose local copy is missing or differs (nothing sent; entries of
  // kind 4 with the local flag 1), else GetHierarchyComparison. Local:
  // 0 when collector took any, 4 when none, 3 when the project has no
  // working folder. 4 without project or current database.
  int32_t GetHierarchyComparison(CProjectEntity* project, int64_t otherId, int64_t thirdId, int64_t leftPoint,
                                 int32_t rightLow, int32_t rightHigh, bool local,
                                 const std::function<bool(std::unique_ptr<CClientHierarchyComparisonResultEntry>)>&
                                     collector);

  // --- projects and the project tree (the current database) ---------------------------------
  [[nodiscard]] std::unique_ptr<CProjectEntity> NewProjectEntity(const CCoreString& name, QVFileTime time,
                                                                 const CCoreString& description);
  // Null, *result 3, when not attempted.
  CProjectEntity* CreateRootProject(const CCoreString& name, QVFileTime time, const CCoreString& description,
                                    int32_t* result);
  int32_t CreateProjectOnServer(CProjectEntity* project);  // 3
  [[nodiscard]] CProjectEntity* FindRootProjectByName(const CCoreString& name, bool visibleOnly);
  [[nodiscard]] CProjectEntity* FindProjectById(int64_t projectId);
  [[nodiscard]] CProjectEntity* FindProjectByPath(const CCoreString& path);
  [[nodiscard]] CProjectEntity* FindChildProjectByFolderName(CProjectEntity* parent, const CCoreString& folderPath);
  bool ReloadProject(CProjectEntity* project);
  // record: the caller's 118-byte record. False.
  bool EditProjectProperties(CProjectEntity* project, const uint8_t* record);
  int32_t RenameProject(CProjectEntity* project, const CCoreString& newName);  // 3
  // The project entity is gone afterwards on success. 3.
  int32_t MoveProject(CProjectEntity* project, CProjectEntity* newParent, int64_t* newId);
  // The working-folder records of the project and its subprojects go only
  // after the server's 0 or 1. 5.
  int32_t DeleteProject(CProjectEntity* project);
  bool CanMoveProject(const CProjectEntity* project, const CProjectEntity* target);
  bool QueryProjectIsDescendant(const CProjectEntity* project, const CProjectEntity* other);
  bool QueryProjectIsBranchBase(int64_t projectId);
  bool QueryProjectIsBranch(int64_t projectId);
  bool QueryProjectBranchState(int64_t projectId);
  bool QueryProjectBranchTime(int64_t projectId);
  bool QueryProjectHasLaterLabel(const CProjectEntity* project);
  bool QueryProjectExists(int64_t projectId);
  bool CheckProjectCanBranch(const CProjectEntity* project);
  bool CheckParentProjectAccess(int64_t projectId, int64_t* out);
  [[nodiscard]] int64_t GetProjectLabelCount(const CProjectEntity* project);
  [[nodiscard]] CCoreString GetProjectNameText(int64_t projectId);
  [[nodiscard]] int32_t GetTotalSubprojectCount(int64_t projectId);
  // Owned by the caller; null.
  [[nodiscard]] std::unique_ptr<CAccumulationDataEntity> GetAccumulationData(int64_t projectId);
  [[nodiscard]] int32_t CountVisibleSubprojects(int64_t projectId);
  // Without hidden projects in the current database the entity counts its
  // loaded visible files (nothing sent); else CountProjectTreeFiles
  // with the hidden ids. 0.
  [[nodiscard]] int64_t CountProjectTreeFiles(CProjectEntity* project);
  bool RenameProjectTreeNames(CProjectEntity* project, bool ignoreCase, const CCoreString& find,
                              const CCoreString& replacement, int32_t* changed, int32_t* failed);
  bool SortRootProjects();
  // Hands every root's tree to visitor (CProjectEntity::VisitTree).
  bool VisitProjects(const std::function<bool(CProjectEntity*)>& visitor);
  // *cursor: in the last file found (null to start), out the next one.
  [[nodiscard]] CFileEntity* FindNextFileByPattern(const CCoreString& pattern, CFileEntity** cursor);
  bool GetHideSet(int64_t projectId, std::vector<int64_t>* ids, uint8_t* branchAmong);

  // --- project contents -----------------------------------------------------------------
  // All seven kinds, the lists not emptied first. *received as
  // CDatabaseInterface::LoadProjectContents.
  bool LoadProjectContents(CProjectEntity* project, bool* received = nullptr);
  bool LoadProjectLabels(CProjectEntity* project);
  bool LoadProjectRenames(CProjectEntity* project);
  bool LoadProjectMerges(CProjectEntity* project);
  bool LoadProjectLabelsAndBranches(CProjectEntity* project);
  bool LoadProjectLabelsBranchesAndMerges(CProjectEntity* project);

  // --- labels ---------------------------------------------------------------------------
  [[nodiscard]] std::unique_ptr<CLabelEntity> NewLabelEntity(const CCoreString& name, const CCoreString& comment);
  int32_t CreateLabel(CLabelEntity* label, uint8_t backLabel, int32_t timeLow, int32_t timeHigh,
                      uint8_t allowDuplicate);  // 3
  int32_t EditLabel(CLabelEntity* label);       // 2
  int32_t DeleteLabel(CLabelEntity* label);     // 3
  bool ListLabels(CProjectEntity* project, const std::function<bool(CLabelEntity*)>& collector);

  // --- database totals --------------------------------------------------------------------
  [[nodiscard]] int64_t GetDatabaseProjectCount();
  [[nodiscard]] int64_t GetDatabaseLabelCount();
  [[nodiscard]] int64_t GetDatabaseFileCount();
  [[nodiscard]] int64_t GetDatabaseCheckedOutFileCount();

  // --- names at a point in time -------------------------------------------------------------
  bool SetNameResolutionTime(QVFileTime time);
  // Now without a current database.
  [[nodiscard]] QVFileTime GetNameResolutionTime() const;
  // Now, and the project's working folders recomputed (null: none).
  bool ResetNameResolutionTime(CProjectEntity* project);
  // Waits 10 ms on the process clock, then now.
  bool RefreshNameResolutionTime();
  // The version's check-in time; with project its working folders follow.
  bool SetNameResolutionTimeToVersion(const CFileVersionEntity* version, CProjectEntity* project = nullptr);
  bool SetNameResolutionTimeToLabel(const CLabelEntity* label);
  // REQUIRES project (false without it).
  bool SetNameResolutionTimeToLabel(const CLabelEntity* label, CProjectEntity* project);
  // The name the item had at the resolution time; empty without a current
  // database.
  [[nodiscard]] CCoreString ResolveName(const CCoreString& currentName,
                                        const std::vector<std::unique_ptr<CRenameDataEntity>>& renames) const;

  // --- files and versions (the current database) ----------------------------------------
  // Not attempted (no current database, offline, blocked, not logged in, an
  // argument missing, no reply): the value beside each; nothing is sent.
  [[nodiscard]] std::unique_ptr<CFileEntity> NewFileEntity(const CCoreString& name, QVFileTime time,
                                                           const CCoreString& comment);  // null
  int32_t AddFile(CFileEntity* file);                                  // 3
  // AddFile's request for a request window; null when not attempted.
  [[nodiscard]] uint8_t* AddFileRequest(const CFileEntity* file);
  bool EditFileComment(CFileEntity* file);                             // false
  int32_t DeleteFile(CFileEntity* file);                               // 3
  int32_t RenameFile(CFileEntity* file, const CCoreString& newName);   // 3
  int32_t MoveFile(CFileEntity* file, CProjectEntity* target);         // 3
  int32_t EditFileVersionComment(CFileVersionEntity* version);         // 2
  int32_t CheckOutFile(CFileEntity* file);                             // 7
  bool UndoCheckOutFile(CFileEntity* file);                            // false
  // ListFileVersions through the file's own database. False.
  bool LoadFileVersions(CFileEntity* file);
  // GetFileModifiedTime; now when not attempted.
  [[nodiscard]] QVFileTime GetFileTime(CFileEntity* file);
  bool QueryFileHasLaterLabel(CFileEntity* file);                      // false
  bool QueryFileExists(int64_t projectId, int64_t fileId);             // false
  bool CheckFileProjectAccess(int64_t fileId, int64_t* out);           // false
  // Empties the file's rename records, then adds those of
  // GetFileRenameData; true when any was added. False.
  bool LoadFileRenameData(CFileEntity* file);
  bool ListProjectFiles(CProjectEntity* project, CClientDataFileModificationTimestamps* holder);  // false
  bool CheckOutProject(CProjectEntity* project, const CCoreString& filePattern,
                       CClientDataProjectCheckOutAllFiles* holder);    // false
  bool UndoCheckOutProject(CProjectEntity* project, CClientDataProjectUndoCheckOut* holder);  // false

  // --- change sets, categories and activities (the current database) ---------------------
  // Every category of the current database, in map order, until collector
  // refuses one. False.
  bool CollectChangeSetCategories(const std::function<bool(CChangeSetCategory*)>& collector);
  [[nodiscard]] CChangeSetCategory* FindChangeSetCategoryByPath(const CCoreString& path);  // null
  [[nodiscard]] CChangeSetCategory* FindChangeSetCategoryById(int64_t id);                 // null
  int32_t EditChangeSetCategory(CChangeSetCategory* category, const CCoreString& name,
                                const CCoreString& description);                          // 2
  bool DeleteChangeSetCategory(CChangeSetCategory* category);                              // false
  int32_t MoveChangeSetCategory(CChangeSetCategory* category, CChangeSetCategory* newParent);  // 3
  // On 0 the category owns set; *added (when not null) points at it.
  int32_t AddChangeSet(CChangeSetCategory* category, std::unique_ptr<CChangeSet> set,
                       CChangeSet** added = nullptr);                                      // 3
  int32_t UpdateChangeSet(CChangeSet* set, const CCoreString& name, const CCoreString& description);  // 2
  bool DeleteChangeSet(CChangeSet* set);                                                   // false
  int32_t MoveChangeSet(CChangeSet* set, CChangeSetCategory* category);                     // 3
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id);                                 // null
  bool ReloadChangeSets();                                                                 // false
  bool SetActiveChangeSet(CChangeSet* set);                                                // false
  bool ClearActiveChangeSet();                                                             // false
  bool PopChangeSetActivity();                                                             // false
  int32_t MoveActivityToChangeSet(CChangeSetActivity* activity, CChangeSet* set);          // 1
  bool RecordCheckInProjectActivity(const CProjectEntity* project);                       // false
  bool RecordAddProjectTreeActivity(const CProjectEntity* project, const CCoreString& text);  // false
  bool FinishChangeSetActivity();                                                          // false
  bool AddChangeSetAssociation(const CChangeSet* set, const CChangeSet* other);           // false
  bool DeleteChangeSetAssociation(const CChangeSet* set, const CChangeSet* other);        // false
  // Through the change set's own database (the current one when it has
  // none). False.
  bool GetAssociatedChangeSets(CChangeSet* set, const std::function<bool(CChangeSet*)>& collector);
  // ListProjectTreeIds: the ids below the project, projects first.
  bool ListProjectTreeIds(int64_t projectId, const std::function<void(int64_t id, bool isFile)>& collector);

  // --- branches, workspaces and folder trees (the current database) ----------------------
  // Set the parameters' branch kind to 0, 1 or 2, then
  // CDatabaseInterface::CreateBranch. 4.
  int32_t CreateUnmanagedBranch(CCreateBranchParameters* parameters);
  int32_t CreateMaintenanceBranch(CCreateBranchParameters* parameters);
  int32_t CreateFeatureBranch(CCreateBranchParameters* parameters);
  int32_t CopyBranch(CCopyBranchParameters* parameters);            // 4
  int32_t CreateWorkspace(CCreateWorkspaceParameters* parameters);  // 4
  // CDatabaseInterface::AddFolderTree; the project of the starting folder,
  // null when not attempted or nothing came of it.
  CProjectEntity* AddFolderTree(CAddFolderToProjectParameters* parameters);

  // --- window messages during long operations ----------------------------------------------
  // The hook that empties the program's window message queue; a graphical
  // program sets it, none by default (an empty function clears it). The
  // get operations and the adding of folder trees run it at the start of
  // each project and whenever kMessagePumpIntervalMs of the process
  // clock's tick have passed while they work. Handlers it runs must not
  // free the entities the operation is walking.
  static constexpr uint64_t kMessagePumpIntervalMs = 3000;
  void SetMessagePump(std::function<void()> pump) { m_messagePump = std::move(pump); }
  void PumpMessages();

 private:
  // Under the database lock; a record without name is skipped, a known id
  // refused. The added interface becomes current.
  bool AddDatabaseInterface(const CClientDataDatabase& record);
  [[nodiscard]] CProjectWorkingFolderDatabaseEntry* FindOrAddWorkingFolders(int64_t databaseId);
  // One of the four totals of the current database; 0 when it cannot be had.
  [[nodiscard]] int64_t GetDatabaseTotal(int64_t (CClientDataServerInterface::*request)(int64_t));
  // The current database when it can send; null otherwise.
  [[nodiscard]] CDatabaseInterface* UsableCurrent() const;
  // Caches the content of a version checked in through the current
  // database under its content-store number and index.
  void CacheCheckedInContent(const CFileVersionEntity* version, const uint8_t* content, int64_t length);

  CCacheMemoryManager m_memoryCache;
  CHiddenProjectManager m_hidden;
  std::vector<std::unique_ptr<CDatabaseInterface>> m_databases;
  CCoreLock m_databaseLock;
  CDatabaseInterface* m_current = nullptr;
  CClientDataServerInterface m_server;
  CCoreString m_mergeDataFolder;
  std::unique_ptr<CDataManagerEngineAdapter> m_engineData;
  CMergeController m_mergeController;
  // 0 not loaded, 1 the index may be saved, 2 it may not.
  uint8_t m_mergeIndexState = 0;
  CFileVersionCacheManager m_versionCache;
  std::unordered_map<int64_t, CCoreString> m_displayNames;
  std::unordered_map<int64_t, std::unique_ptr<CProjectWorkingFolderDatabaseEntry>> m_workingFolders;
  size_t m_databaseCursor = 0;
  size_t m_rootCursor = 0;
  std::function<void()> m_messagePump;
  std::atomic<uint64_t> m_changeSetGeneration{0};
};
