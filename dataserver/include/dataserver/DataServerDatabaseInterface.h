#pragma once
// CDataServerDatabaseInterface: one open version database of the data
// server. It is the database's transaction router, whose thread runs the
// database-level switch (ProcessTransaction) over every request queued on
// it, one at a time under the database lock, and the owner of the
// database's storage facade, integrity checker and flush timer. The manager
// of database interfaces makes one per database, wires the server object,
// opens or creates the database, starts it and queues each request whose
// header names the database; handlers are member operations, reached
// through the handler slots of the dispatch table (DataServerDatabaseDispatch.h).
//
// Before each handler the switch marks the database dirty, stamps the
// last-transaction time and hands the facade the request's user, with that
// user's selected change set and current activity when the selection was
// made on this database; after it the facade's context is cleared again.
// Rights are checked on the effective level: a project's own level made as
// restrictive as every ancestor's and the database's (CDataServerAccessLevel).
//
// Durable replies: a handler that changed the database answers through
// SendChangeReply (SendChangeStatus, SendChangeValue), which holds the
// reply. The router handles what is queued on the database (the batch: the
// request in hand and those queued behind it when it was taken), then runs
// one durable flush (CCoreDBDataManager::FlushDatabaseDurably) and sends the
// held replies, so a burst of changes costs one flush; a reply that reports
// no change goes at once. When the durable flush fails, every held reply
// goes in its failure form, the state becomes kDurableFlushFailed and the
// database is not available until a durable flush succeeds again (the
// flush rule below then flushes durably). What no reply waits on is flushed
// by the flush rule: after a transaction or on the 2000 ms timer, once
// 20000 ms have passed since the last flush and a transaction came since.
//
// Threads: the router thread runs the handlers and the batch ends; the
// flush timer's thread runs FlushIfDue; the manager's threads open, close
// and shut the database down; every other thread (the database list, the
// removal timer) reads only the snapshot and the atomic state (GetSnapshot,
// IsAvailable, GetDatabaseState, the busy flags, GetLastTransactionTime)
// and never calls the facade.
//
// Lifecycle: construct, SetServer and SetContextManager, SetDatabasePath,
// OpenExistingDatabase or CreateNewDatabase, Start; ShutDownDatabase
// before the object goes (the destructor does it too). A class deriving
// it calls ShutDownDatabase first in its destructor, since the router
// thread calls its overrides.
//
// Thread safety: as described above; every operation marked REQUIRES runs
// on the router thread (or with GetLock held), all others on any thread.
// Lock order: the database lock, then the user manager's lock or the
// automatic backup schedule's (never both), then a selected change set's;
// the snapshot's lock is taken last and alone.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dataserver/DataServerDataManager.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerDatabaseFlushTimer.h"
#include "dataserver/DataServerDatabaseSnapshot.h"
#include "dataserver/DataServerIntegrityManager.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "transport/CommTransactionRouter.h"

class CCommTransactionContext;
class CCoreCreateBranchParameters;
class CCoreDBComparisonResultsBase;
class CDataServerInterface;
class CDataServerReplyFrame;

// The last long operation started on the database, which an administrator
// sees for a database that is not available. Never reset when the
// operation ends.
enum class EDataServerDatabaseState : int32_t {
  kFailedToOpen = 0,         // constructed, or about to be opened
  kIntegrityAnalysis = 1,    // an administrator's integrity analysis started
  kBackup = 2,               // a backup passed its first checks
  kDeletedDataRemoval = 3,   // a removal of deleted data started
  kConverting = 4,           // converted on opening; its own analysis queued
  kIntegrityCheckFailed = 5, // the last backup's integrity check failed
  kDurableFlushFailed = 6,   // changes could not be made durable
};

class CDataServerDatabaseInterface : public CCommTransactionRouter {
 public:
  static constexpr uint64_t kFlushIntervalMs = 20000;

  // flushTimer: the database's flush timer; null for the standard one.
  explicit CDataServerDatabaseInterface(std::unique_ptr<CDataServerDatabaseFlushTimer> flushTimer = nullptr);
  // ShutDownDatabase, then the members go.
  ~CDataServerDatabaseInterface() override;

  CDataServerDatabaseInterface(const CDataServerDatabaseInterface&) = delete;
  CDataServerDatabaseInterface& operator=(const CDataServerDatabaseInterface&) = delete;

  // --- wiring and lifecycle (the manager's thread) ---------------------------------------
  // server is borrowed; while it is null the switch answers nothing.
  void SetServer(CDataServerInterface* server);
  [[nodiscard]] CDataServerInterface* GetServer() const { return m_server.load(); }
  // Starts the router thread, then the flush timer's, and enables the
  // timer. False when a thread cannot start.
  [[nodiscard]] bool Start() override;

  // folder is the database's POSIX path, as it is listed and recorded.
  // held (when open) is that folder held by a walk below its root: the
  // storage engine and the backups then reach the folder through it, so a
  // folder on the way swapped for a link cannot lead them elsewhere; it
  // stays held while this object lives or until the next call.
  void SetDatabasePath(const CCoreString& folder, CPlatformHeldEntry held = CPlatformHeldEntry());
  // Closes an open database, creates one in the folder with name and
  // description and opens it again. False for an empty folder or when the
  // storage engine refuses (the database is closed then). Takes the lock.
  [[nodiscard]] bool CreateNewDatabase(const CCoreString& name, const CCoreString& description);
  // Closes an open database and opens the one in the folder (converting an
  // older format); on success the flush clock starts afresh. False for an
  // empty folder or when it does not open. Takes the lock.
  [[nodiscard]] bool OpenExistingDatabase();
  // Closes and opens the open database again (what is kept in memory is
  // written); the flush clock starts afresh. False when none is open.
  // Takes the lock.
  [[nodiscard]] bool ReopenDatabase();
  // Closes the open database (ending with a durable flush). False when none
  // is open, the folder is empty or the close failed. Takes the lock.
  bool CloseDatabase();
  // Stops the flush timer (waiting for a running tick), drops the requests
  // still queued, stops the router thread, sends the replies it still
  // held, and closes the database.
  void ShutDownDatabase();
  // The flush rule: when the database was dirtied since the last flush and
  // more than kFlushIntervalMs have passed since it, flushes an open
  // database (durably while the last durable flush failed), clears the
  // dirty flag and restarts the interval, whether the flush succeeded or
  // not. True when a flush ran and succeeded. Takes the lock.
  bool FlushIfDue();

  // --- what any thread may read -------------------------------------------------------
  [[nodiscard]] CDataServerDatabaseSnapshot GetSnapshot() const;
  [[nodiscard]] bool IsOpen() const { return m_open.load(); }
  // The current id; kept after a close.
  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId.load(); }
  // The id the database was opened or created with, or was last given.
  [[nodiscard]] int64_t GetOriginalDatabaseId() const { return m_originalDatabaseId.load(); }
  [[nodiscard]] CCoreString GetDatabaseFolder() const;
  // Empty while closed.
  [[nodiscard]] CCoreString GetDatabaseName() const;
  [[nodiscard]] CCoreString GetDatabaseDescription() const;
  // As the repository file's header holds them; empty while closed.
  [[nodiscard]] CCoreString GetHeaderDatabaseName() const;
  [[nodiscard]] CCoreString GetHeaderDatabaseDescription() const;
  // The current UTC time while closed.
  [[nodiscard]] QVFileTime GetCreationTime() const;
  // As the last snapshot counted them; 0 while closed.
  [[nodiscard]] int64_t GetProjectCount() const;
  [[nodiscard]] int64_t GetFileCount() const;
  [[nodiscard]] int64_t GetFileVersionCount() const;
  [[nodiscard]] uint64_t GetTotalOriginalBytes() const;
  [[nodiscard]] uint64_t GetTotalStoredBytes() const;
  // The sizes of every file in the database folder and below it; 0 for an
  // empty or missing folder.
  [[nodiscard]] uint64_t GetDatabaseFolderSize() const;

  // Open, no long operation running, the last durable flush (if any) went
  // well and the last backup's integrity check did not fail.
  [[nodiscard]] bool IsAvailable();
  // Asks the automatic backup schedule (under its lock) whether the last
  // backup of this database failed its integrity check; when so the state
  // becomes kIntegrityCheckFailed. False without server.
  [[nodiscard]] bool IsIntegrityCheckFailed();
  [[nodiscard]] EDataServerDatabaseState GetDatabaseState() const { return m_state.load(); }
  void SetDatabaseState(EDataServerDatabaseState state) { m_state.store(state); }
  [[nodiscard]] bool IsDeletedDataRemovalRunning() const { return m_removalRunning.load(); }
  void SetDeletedDataRemovalRunning(bool running) { m_removalRunning.store(running); }
  [[nodiscard]] bool IsIntegrityAnalysisRunning() const { return m_analysisRunning.load(); }
  void SetIntegrityAnalysisRunning(bool running) { m_analysisRunning.store(running); }
  [[nodiscard]] bool IsBackupRunning() const { return m_backupRunning.load(); }
  void SetBackupRunning(bool running) { m_backupRunning.store(running); }
  // UTC FILETIME of the last transaction (construction at first).
  [[nodiscard]] QVFileTime GetLastTransactionTime() const { return m_lastTransactionTime.load(); }

  // True when the computer's memory load is below 70 percent, as the
  // memory load source tells it (PlatformGetMemoryLoad unless replaced).
  [[nodiscard]] static bool IsMemoryLoadLow();
  // Where IsMemoryLoadLow reads the load from; null: the platform's. For
  // tests.
  using MemoryLoadSource = bool (*)(int32_t* percent);
  static void SetMemoryLoadSource(MemoryLoadSource source);
  // The entity a project-tree comparison entry is about: the second id of
  // a renamed project and of a renamed or changed file, the first id of
  // every other project or file entry; -1 for null, another level or a
  // change kind above 4.
  [[nodiscard]] static int64_t SelectComparisonResultId(const CCoreDBComparisonResultsBase* entry);

  // --- the database thread: handlers and the long operations ----------------------------
  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }
  // REQUIRES: the lock.
  [[nodiscard]] CDataServerDataManager& GetDataManager() { return m_dataManager; }
  [[nodiscard]] CDataServerIntegrityManager& GetIntegrityManager() { return m_integrityManager; }

  // The name in both the storage engine's copies; false when not open.
  // REQUIRES: the lock.
  [[nodiscard]] bool SetDatabaseName(const CCoreString& name);
  // SetDatabaseName, then the description likewise. REQUIRES: the lock.
  [[nodiscard]] bool SetDatabaseNameAndDescription(const CCoreString& name, const CCoreString& description);
  // A new id from the current UTC time, as the current and the original id.
  // True when it is not -1. REQUIRES: the lock.
  [[nodiscard]] bool AssignNewDatabaseId();
  // Index entries marked removed as a whole percentage of all; 0 while not
  // open. REQUIRES: the lock.
  [[nodiscard]] int32_t GetMarkedEntryPercent();
  // The storage engine's integrity check with this database's checker;
  // false when not open or errors were found. REQUIRES: the lock.
  [[nodiscard]] bool RunIntegrityCheck();
  // Clears every check-out of the database; true when one was cleared.
  // REQUIRES: the lock.
  bool ReleaseAllCheckOuts();

  // Rights of the user of a request header (userId) on this database and
  // its projects: levels 0 Full to 3 None (CDataServerAccessLevel); an
  // unknown or unannounced user, or no server, has 3. A project's level is
  // its effective level; a project that does not exist has 3. REQUIRES: the
  // lock (the project checks read the project's ancestors).
  [[nodiscard]] int32_t GetDatabaseAccessRight(int64_t userId);
  [[nodiscard]] bool CanReadDatabase(int64_t userId);
  [[nodiscard]] bool CanWriteDatabase(int64_t userId);
  [[nodiscard]] bool HasFullDatabaseAccess(int64_t userId);
  [[nodiscard]] int32_t GetProjectAccessRight(int64_t userId, int64_t projectId);
  [[nodiscard]] bool CanReadProject(int64_t userId, int64_t projectId);
  [[nodiscard]] bool CanWriteProject(int64_t userId, int64_t projectId);
  [[nodiscard]] bool HasFullProjectAccess(int64_t userId, int64_t projectId);
  // The three pairs the handlers check, the database first.
  [[nodiscard]] bool CanReadDatabaseAndProject(int64_t userId, int64_t projectId);
  [[nodiscard]] bool CanWriteDatabaseAndProject(int64_t userId, int64_t projectId);
  [[nodiscard]] bool HasFullDatabaseAndProjectAccess(int64_t userId, int64_t projectId);

  // Branch creation copied sourceProjectId as newProjectId: when the
  // effective level of the record's user on the source is not Full, the new
  // project is added to the record's selected entries with that level, and
  // the addition's result returned. False for level Full, a null record or
  // an id of -1. REQUIRES: the lock.
  virtual bool InheritProjectRights(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                    int64_t newProjectId);
  // SendIntegrityNotification(0, percent).
  virtual void ReportIntegrityProgress(int32_t percent);
  // Has the server queue an integrity-check notification with phase,
  // percent, the number of errors the checker lists and this database's
  // id. False without server or when not queued.
  bool SendIntegrityNotification(int32_t phase, int32_t percent);
  // After a branch, copy or workspace: the record's new projects with their
  // levels go to the server's rights notification for userId. False when
  // the lists are empty or uneven, or without server.
  bool NotifyProjectsAdded(const CCoreCreateBranchParameters& parameters, int64_t userId);

  // --- handlers: integrity, maintenance and backups (DataServerMaintenanceHandlers.cpp) ---
  // Every request starts with the relay prefix: +0 int32 connection point
  // id, +4 int32 data server id (-1 when the server sent it itself), +8
  // int64 database id. A request cut inside what it needs gets its failure
  // answer and starts nothing, one of another type "not handled". 79, 267
  // and 268 answer before the long work.
  // 79 +16 byte repair -> StatusReply: 1, then the analysis (state 1 unless the
  //    server sent it); 80s from phase 0 percent 0 to phase 1 percent 100.
  // ScheduleDatabaseMaintenance -> StatusReply: 1 when the removal of deleted data starts (available, memory
  //    load below 70 percent, at least 10 percent of the entries marked).
  // StartDatabaseBackup -> StatusReply: 1 when the backup starts (the entry's scheduled backups on,
  //    the database available or only its last check failed); then the
  //    check, the archive, the entry's outcome and 274. A refused one
  //    clears the entry's requested flag and queues no 274.
  // GetBackupSettings -> GetBackupSettingsReply: the entry (layout in the handler's file); 112 bytes with
  //    +0 = 0 without one.
  // 273 +16 the settings -> StatusReply: 1 when the entry was updated and saved; a
  //    base name holding '/', '\' or "..", or an output folder outside the
  //    allowed roots, is refused.
  [[nodiscard]] bool OnAnalyseDatabaseIntegrity(CCommTransactionContext* context);     // 79
  [[nodiscard]] bool OnScheduleDatabaseMaintenance(CCommTransactionContext* context);  // 267
  [[nodiscard]] bool OnStartDatabaseBackup(CCommTransactionContext* context);          // 268
  [[nodiscard]] bool OnGetBackupSettings(CCommTransactionContext* context);            // 271
  [[nodiscard]] bool OnSetBackupSettings(CCommTransactionContext* context);            // 273
  // The archive writing of a backup; a test stands its own in (a fault, a
  // count of blocks). REQUIRES: the lock, the database closed.
  [[nodiscard]] virtual bool WriteBackupArchive(const CCoreString& outputFolder, const CCoreString& baseFileName,
                                                bool timeStamp, CCoreString* archivePath);

  // --- handlers: database information (the router thread, under the lock) -------------
  // GetDatabaseDetails: no request payload (whatever it holds is not
  // read); the header's user and database. GetDatabaseDetailsReply, payload
  // 42 + T(name) + T(description) bytes:
  //   offset  size  field
  //   0       4     result: 0 success, 1 the user may not read the database
  //   4       8     database id
  //   12      1     open flag (success only)
  //   13      1     zero
  //   14      4     the user's effective level on the database; 3 on result 1
  //   18      8     creation time, UTC FILETIME
  //   26      text  name, then text description W after it (success only;
  //                 zero on result 1)
  // A request of another type gets "not handled". False when no reply
  // frame can be had or the send fails.
  [[nodiscard]] bool OnGetDatabaseDetails(CCommTransactionContext* context);
  // EditDatabase: +0 the relay prefix (16 bytes, not read), +16 text new
  // name, then new description. EditDatabaseReply (4): 0 changed and reopened, 1
  // another open database has the name, 2 failed (not open, a text past
  // the payload, or the database did not open again). On 0 the database
  // list notification is queued.
  [[nodiscard]] bool OnEditDatabase(CCommTransactionContext* context);
  // GetDatabaseProperties: the relay prefix (not read). GetDatabasePropertiesReply,
  // payload 68 + T(name) + T(description) + T(folder):
  //   0 int32 projects, 4 int32 files, 8 int32 file versions, 12 int64
  //   folder bytes, 20 int64 original and 28 int64 stored totals, 36 int64
  //   creation time, 44 name, description, wire folder
  // Zero counts and empty texts while not open.
  [[nodiscard]] bool OnGetDatabaseProperties(CCommTransactionContext* context);
  // GetUserNames: +0 int64 user id. GetUserNamesReply, 18 + T + T: +0 byte
  // found, +1 zero, +2 name, domain name text (empty when unknown or -1).
  [[nodiscard]] bool OnGetUserNames(CCommTransactionContext* context);
  // ListDatabaseUsers: no payload. ListDatabaseUsersReply: +0 byte allowed (the read
  // right), +2 int32 n, +6 entries of every user the server knows: int64 id,
  // name, domain, stride 24 + T + T; 30 bytes with n = 0 when refused.
  [[nodiscard]] bool OnListDatabaseUsers(CCommTransactionContext* context);
  // ListDatabaseUserAssignments: the relay prefix. ListDatabaseUserAssignmentsReply: +0 int32
  // n, +4 byte listed, +5 zero, +6 entries as 242's for every user id the
  // database's records refer to (empty texts for an unknown one); payload
  // 30 + the strides.
  [[nodiscard]] bool OnListDatabaseUserAssignments(CCommTransactionContext* context);

  // --- handlers: change sets (the router thread, under the lock) --------------------------
  // Listings (204, 213, 226, 235) need the read right on the database,
  // every change the write right; without it a listing answers its empty
  // form and a change its failure value, and nothing changes. A request
  // too short for its fields, or whose text runs past the payload, gets
  // the failure value too. A request of another type gets "not handled".
  // Changes are answered once they are on disk (SendChangeReply). Each
  // returns false when no reply frame can be had or the send fails.
  //
  // Listing replies 205, 214, 227 and 236: +0 byte 1 when the count is
  // above 0, +1 zero, +2 int32 count, from +6 the entries; each entry
  // takes its fixed part plus 8 + T per text. Without any entry the
  // payload still holds one zero entry's fixed part (62, 50, 130, 14).
  //   category entry: +0 creation time, +8 creating user, +16 id, +24
  //     parent (-1 top level), +32 int32 subcategories + change sets, +36
  //     int32 kind, +40 name, description; stride 56 + T + T
  //   change-set entry: +0 creation time, +8 creating user, +16 id, +24
  //     int32 activities, +28 name, description; stride 44 + T + T
  //   activity entry: +0 id, +8 time, +16 user, +24 int32 nested flag, +28
  //     int32 kind, +32 entity, +40 second entity, +48 int32 sub-activities
  //     (their entries follow depth-first), +52 merge project, +60 int32
  //     merge kind, +64 int32 partner type, +68 second user, +76 start time,
  //     +84 second time, +92 texts: path, partner path, first and second
  //     label; stride 124 + four T
  // ListChangeSetCategories: no payload; every category.
  [[nodiscard]] bool OnListChangeSetCategories(CCommTransactionContext* context);
  // AddChangeSetCategory: +0 int32 kind, +4 parent (-1 top level), +12 name, description.
  // AddChangeSetCategoryReply (20): +0 time, +8 new id, +16 int32 0 made, 1 the parent has
  // a subcategory of that name, 2 no such parent, 3 failed.
  [[nodiscard]] bool OnAddChangeSetCategory(CCommTransactionContext* context);
  // EditChangeSetCategory: +0 id, +8 current name, new name, new description. EditChangeSetCategoryReply (4):
  // 0 stored, 1 the name changes (ignoring case) and a sibling has it, 2
  // failed. The stored name decides whether the name changes.
  [[nodiscard]] bool OnEditChangeSetCategory(CCommTransactionContext* context);
  // DeleteChangeSetCategory: +0 id. Status: deleted with everything below it.
  [[nodiscard]] bool OnDeleteChangeSetCategory(CCommTransactionContext* context);
  // AddChangeSet: +0 category, +8 name, description. AddChangeSetReply (20): +0 time, +8 new
  // id, +16 int32 0 made, 1 name in use in the category, 2 the category has
  // subcategories, 3 failed.
  [[nodiscard]] bool OnAddChangeSet(CCommTransactionContext* context);
  // ListChangeSets: +0 category. ListChangeSetsReply: its change sets.
  [[nodiscard]] bool OnListChangeSets(CCommTransactionContext* context);
  // DeleteChangeSet: +0 id. Status: deleted with its activities and associations.
  [[nodiscard]] bool OnDeleteChangeSet(CCommTransactionContext* context);
  // EditChangeSet: +0 category, +8 id, +16 current name, new name, new description.
  // EditChangeSetReply (4): 0 stored, 1 the name changes and another change set of
  // the category has it, 2 failed.
  [[nodiscard]] bool OnEditChangeSet(CCommTransactionContext* context);
  // MoveChangeSetCategory: +0 id, +8 new parent (-1 top level). MoveChangeSetCategoryReply (4): 0 moved, 1 the
  // new parent has a subcategory of its name, 2 no such parent, 3 failed
  // (also below itself or its own subtree).
  [[nodiscard]] bool OnMoveChangeSetCategory(CCommTransactionContext* context);
  // MoveChangeSet: +0 id, +8 target category. MoveChangeSetReply (4): 0 moved, 1 the target
  // holds a change set of its name, 2 the target has subcategories, 3 failed.
  [[nodiscard]] bool OnMoveChangeSet(CCommTransactionContext* context);
  // MoveChangeSetActivity: +0 activity, +8 target change set. MoveChangeSetActivityReply (4): 0 moved, 1 failed
  // (also no such change set, or the activity is already there).
  [[nodiscard]] bool OnMoveChangeSetActivity(CCommTransactionContext* context);
  // ListChangeSetActivities: +0 change set. ListChangeSetActivitiesReply: its top-level activities, each followed
  // by its sub-activities depth-first; the count is that of the top level.
  [[nodiscard]] bool OnListChangeSetActivities(CCommTransactionContext* context);
  // 232, 233: +0 change set A, +8 B. Status: recorded / removed both ways.
  [[nodiscard]] bool OnAddChangeSetAssociation(CCommTransactionContext* context);
  [[nodiscard]] bool OnDeleteChangeSetAssociation(CCommTransactionContext* context);
  // RemoveChangeSetAssociations: +0 change set. Status: at least one association removed (all go).
  [[nodiscard]] bool OnRemoveChangeSetAssociations(CCommTransactionContext* context);
  // ListChangeSetAssociations: +0 change set. ListChangeSetAssociationsReply: the associated ids, 8 bytes each.
  [[nodiscard]] bool OnListChangeSetAssociations(CCommTransactionContext* context);
  // ListProjectTreeIds: +0 project; the read pair on it. ListProjectTreeIdsReply: +0 byte listed, +1
  // zero, +2 int32 p, +6 int32 f, +10 p project ids then f file ids: the
  // project's tree below it; 18 bytes when nothing is listed.
  [[nodiscard]] bool OnListProjectTreeIds(CCommTransactionContext* context);

  // --- handlers: change-set activities (the router thread, under the lock) ----------------
  // Each needs the write right on the database and the header's user with
  // a change set selected on this database; the new activity becomes the
  // user's current one. Status 1 when opened; 0 otherwise, nothing changed.
  // RecordCheckInProjectActivity: +0 project; kind 8, text the project's path ("Root/Sub").
  [[nodiscard]] bool OnRecordCheckInProjectActivity(CCommTransactionContext* context);
  // RecordAddProjectTreeActivity: +0 project, +8 text; kind 1 with the text.
  [[nodiscard]] bool OnRecordAddProjectTreeActivity(CCommTransactionContext* context);
  // RecordMergeActivity: +0 entity, +8 second entity; kind 10 with the second id.
  [[nodiscard]] bool OnRecordMergeActivity(CCommTransactionContext* context);
  // FinishChangeSetActivity: no payload. Pops the user's current activity and closes it; status
  // the close's result, 0 for an empty stack (the pop stands even when the
  // close fails).
  [[nodiscard]] bool OnFinishChangeSetActivity(CCommTransactionContext* context);
  // ApplyHierarchyMerge: +0 source, +8 base side, +16 target, +24 and
  // +32 the source window (two FILETIMEs), +40 and +44 the halves of the
  // target window's start, +48 int32 n, +52 n resolutions, each +0 conflict
  // id, +28 int32 value, +32 text, the next 40 + T(text) on. ApplyHierarchyMergeReply: +0
  // int32 result, +4 int32 m, +8 m pairs (source file id, target file id);
  // payload 8 + 16m, 24 when m is 0. Results: 0 merged and recorded; 1 no
  // write pair on the target, it cannot be read, or the request is
  // malformed; 2 the target is not in a merge; 3 n is not the number of
  // conflicts, a name resolution's text is no valid name, or the merge
  // failed; 4 an unknown conflict; 5 not prepared. Nothing is carried out
  // unless the result is 0.
  [[nodiscard]] bool OnApplyHierarchyMerge(CCommTransactionContext* context);

  // --- file, version, check-out and label transactions (the router thread) ---------------
  // The handlers of these slots (DataServerFileHandlers.cpp,
  // DataServerVersionHandlers.cpp, DataServerLabelHandlers.cpp,
  // whose heads give the layouts). Each answers every request of its own
  // type, a short or malformed one with its initial result, and a request
  // of another type "not handled"; false when no reply went. A file,
  // version or label must belong to the project the request names (a label
  // to it or one of its ancestors), checked on the project that holds it;
  // otherwise the no-rights result and nothing changed. REQUIRES: the lock.
  bool MoveFile(CCommTransactionContext* context);                // 139
  bool AddFile(CCommTransactionContext* context);                 // 154
  bool EditFileComment(CCommTransactionContext* context);         // 156
  bool DeleteFile(CCommTransactionContext* context);              // 158
  bool QueryFileHasLaterLabel(CCommTransactionContext* context);  // 167
  bool RenameFile(CCommTransactionContext* context);              // 172
  bool GetFileRenameData(CCommTransactionContext* context);       // 174
  bool GetFileModifiedTime(CCommTransactionContext* context);     // 178
  bool ListProjectFiles(CCommTransactionContext* context);        // 198
  bool QueryFileExists(CCommTransactionContext* context);         // 310
  bool CheckInFile(CCommTransactionContext* context);             // 160
  bool EditFileVersionComment(CCommTransactionContext* context);  // 162
  bool GetVersionContent(CCommTransactionContext* context);       // 176
  bool ListFileVersions(CCommTransactionContext* context);        // 180
  bool CheckOutFile(CCommTransactionContext* context);            // 182
  bool UndoCheckOutFile(CCommTransactionContext* context);        // 184
  bool CheckOutProject(CCommTransactionContext* context);         // 200
  bool UndoCheckOutProject(CCommTransactionContext* context);     // 202
  bool CountProjectTreeFiles(CCommTransactionContext* context);   // 309
  bool CreateLabel(CCommTransactionContext* context);             // 145
  bool ListLabels(CCommTransactionContext* context);              // 147
  bool DeleteLabel(CCommTransactionContext* context);             // 149
  bool EditLabel(CCommTransactionContext* context);               // 151

  // Ownership: the file's index parent is projectId; the version's index
  // parent is fileId and it is not marked deleted. REQUIRES: the lock.
  [[nodiscard]] bool IsFileOfProject(int64_t fileId, int64_t projectId);
  [[nodiscard]] bool IsVersionOfFile(int64_t versionId, int64_t fileId);
  // The project, projectId or one of its ancestors, under which labelId is
  // kept; none when it is kept under none of them. REQUIRES: the lock.
  [[nodiscard]] int64_t FindLabelHolder(int64_t projectId, int64_t labelId);
  // The read pair on a project whose record names version data file
  // fileNumber (a branch reads its base's file until its first check-in
  // gives it its own). The map from file numbers to projects is made anew
  // when the projects or the version data files have changed in number
  // since it was made, or after an open, never walked per request.
  // REQUIRES: the lock.
  [[nodiscard]] bool CanReadVersionDataFile(int64_t userId, int32_t fileNumber);

  // --- handlers: branches, workspaces and merges (DataServerBranchHandlers.cpp) ------
  // Layouts and result codes as the transaction list of the client has
  // them; each answers a request that is cut short with its failure reply.
  // The user for whom rights on new projects are recorded (185 +28, 247
  // +16, 249 +24, a workspace's owner) must be the header's user (else
  // result 1, nothing made); a new name follows CEntityNameRule (else
  // result 3); 185 without a label branches at the current UTC time.
  [[nodiscard]] bool OnCreateBranch(CCommTransactionContext* context);           // CreateBranchReply
  [[nodiscard]] bool OnCheckProjectCanBranch(CCommTransactionContext* context);  // StatusReply
  [[nodiscard]] bool OnStartMerge(CCommTransactionContext* context);             // StartMergeReply
  [[nodiscard]] bool OnCompleteMerge(CCommTransactionContext* context);          // CompleteMergeReply
  [[nodiscard]] bool OnCancelMerge(CCommTransactionContext* context);            // CancelMergeReply
  [[nodiscard]] bool OnUndoLastMerge(CCommTransactionContext* context);          // UndoLastMergeReply
  [[nodiscard]] bool OnGetMergeRecordProject(CCommTransactionContext* context);  // ValueReply
  [[nodiscard]] bool OnCopyBranch(CCommTransactionContext* context);             // CopyBranchReply
  [[nodiscard]] bool OnCreateWorkspace(CCommTransactionContext* context);        // CreateWorkspaceReply
  [[nodiscard]] bool OnGetMergeFileState(CCommTransactionContext* context);      // GetMergeFileStateReply
  [[nodiscard]] bool OnResolveMergeProject(CCommTransactionContext* context);    // ValueReply
  [[nodiscard]] bool OnGetMergeFileData(CCommTransactionContext* context);       // GetMergeFileDataReply
  // Needs the read pair on the project.
  [[nodiscard]] bool OnGetUnbasedData(CCommTransactionContext* context);  // GetUnbasedDataReply
  // Needs the write pair on the project.
  [[nodiscard]] bool OnResetMergeRelations(CCommTransactionContext* context);  // StatusReply

  // --- handlers: database administration and counts (DataServerAdministrationHandlers.cpp)
  // The relayed ones (259 to 304) check no rights: only the central server
  // sends them, through the connection point link.
  [[nodiscard]] bool OnGetDatabaseProjectCount(CCommTransactionContext* context);         // ValueReply
  [[nodiscard]] bool OnGetDatabaseLabelCount(CCommTransactionContext* context);           // ValueReply
  [[nodiscard]] bool OnGetDatabaseFileCount(CCommTransactionContext* context);            // ValueReply
  [[nodiscard]] bool OnGetDatabaseCheckedOutFileCount(CCommTransactionContext* context);  // ValueReply
  [[nodiscard]] bool OnListDatabaseProjects(CCommTransactionContext* context);            // ListDatabaseProjectsReply
  [[nodiscard]] bool OnResetProjectRights(CCommTransactionContext* context);              // ResetProjectRightsReply
  [[nodiscard]] bool OnUndoAllCheckOuts(CCommTransactionContext* context);                // StatusReply
  [[nodiscard]] bool OnCancelProjectMerge(CCommTransactionContext* context);              // StatusReply
  [[nodiscard]] bool OnListWorkspaces(CCommTransactionContext* context);                  // ListWorkspacesReply
  [[nodiscard]] bool OnMoveWorkspace(CCommTransactionContext* context);                   // StatusReply
  [[nodiscard]] bool OnEnableProjectOnly(CCommTransactionContext* context);               // EnableProjectOnlyReply
  [[nodiscard]] bool OnReassignWorkspaceOnDataServer(
      CCommTransactionContext* context);                                         // ReassignWorkspaceOnDataServerReply
  [[nodiscard]] bool OnUpdateUserAssignments(CCommTransactionContext* context);  // StatusReply
  // Cancels the merge the project is in, through the partner its latest
  // merge record names when that record is in progress with side and kind
  // 0/1 or 1/0, else through the project. False when the project cannot be
  // read, is not in a merge or the cancel fails. REQUIRES: the lock.
  [[nodiscard]] bool CancelMergeOfProject(int64_t projectId);

  // --- handlers: project trees (DataServerProjectTreeHandlers.cpp) --------------------
  // 243 renames below the root only where the caller has full rights (a
  // subproject without them keeps its names and counts a failure) and
  // refuses find or replacement texts holding '/', '\', ':' or a control
  // character (three zeros). 307 needs the read pair.
  [[nodiscard]] bool OnRenameProjectTreeNames(CCommTransactionContext* context);        // RenameProjectTreeNamesReply
  [[nodiscard]] bool OnCheckProjectTreeRenameRights(CCommTransactionContext* context);  // StatusReply
  [[nodiscard]] bool OnFinishProjectTreeAdd(CCommTransactionContext* context);          // StatusReply
  [[nodiscard]] bool OnHideProject(CCommTransactionContext* context);                   // HideProjectReply
  [[nodiscard]] bool OnGetHierarchyComparison(CCommTransactionContext* context);        // GetHierarchyComparisonReply

  // --- replies (the router thread) --------------------------------------------------------
  // Sends reply to the request of context at once. False when either is
  // missing or the send fails.
  bool SendReplyTransaction(CCommTransactionContext* context, CDataServerReplyFrame& reply);
  // The reply of a handler whose change succeeded: held until the change is
  // on disk, then sent; sent in the failure form it kept
  // (CDataServerReplyFrame::KeepFailureReply) when the durable flush fails,
  // or as "not handled" when it kept none. Takes the frames. False when
  // either is missing or the frames cannot be held (nothing is sent then).
  bool SendChangeReply(CCommTransactionContext* context, CDataServerReplyFrame& reply);
  // The same for status (done, failure form: not done) and value handlers.
  bool SendChangeStatus(CCommTransactionContext* context);
  bool SendChangeValue(CCommTransactionContext* context, int64_t value, int64_t failureValue);
  // Tells the next change reply of this handler by how much its change
  // moved the numbers of live projects and files, so that the snapshot's
  // counts are adjusted rather than taken afresh by reading every record
  // (which a change without this note costs). REQUIRES: the lock.
  void NoteEntityCountChange(int64_t projects, int64_t files);
  // Held replies waiting for the end of the batch.
  [[nodiscard]] int32_t GetHeldReplyCount() const;

  // --- handlers: projects (DataServerProjectListingHandlers.cpp, DataServerProjectHandlers.cpp) ---
  // Each answers the request of context as DataServerProjectTransactions.h
  // lays it out, also when it is cut short or its user lacks the rights
  // (with the transaction's failure or no-rights answer), and returns
  // whether the answer went. A request of another type gets "not
  // handled". A change is answered through SendChangeReply. REQUIRES: the lock
  // and the activity context of the request (the switch calls them).
  bool CreateProject(CCommTransactionContext* context);              // 110
  bool ListVisibleProjects(CCommTransactionContext* context);        // 112
  bool GetProjectContents(CCommTransactionContext* context);         // 116
  bool GetProject(CCommTransactionContext* context);                 // 114
  bool ListSubprojects(CCommTransactionContext* context);            // 118
  bool QueryProjectExists(CCommTransactionContext* context);         // 120
  bool ListProjectAncestors(CCommTransactionContext* context);       // 121
  bool QueryProjectIsBranchBase(CCommTransactionContext* context);   // 123
  bool QueryProjectIsBranch(CCommTransactionContext* context);       // 124
  bool QueryProjectBranchState(CCommTransactionContext* context);    // 125
  bool QueryProjectBranchTime(CCommTransactionContext* context);     // 126
  bool GetProjectTotals(CCommTransactionContext* context);           // 129
  bool EditProjectProperties(CCommTransactionContext* context);      // 131
  bool DeleteProject(CCommTransactionContext* context);              // 133
  bool RenameProject(CCommTransactionContext* context);              // 135
  bool MoveProject(CCommTransactionContext* context);                // 137
  bool QueryProjectIsDescendant(CCommTransactionContext* context);   // 141
  bool CheckMoveBranchConflict(CCommTransactionContext* context);    // 142
  bool GetProjectNameText(CCommTransactionContext* context);         // 143
  bool GetProjectLabelCount(CCommTransactionContext* context);       // 153
  bool QueryProjectHasLaterLabel(CCommTransactionContext* context);  // 166
  bool CheckParentProjectAccess(CCommTransactionContext* context);   // 237
  bool CheckFileProjectAccess(CCommTransactionContext* context);     // 238

 protected:
  // The batch: counts down the requests of the batch and ends it after the
  // last one (the durable flush and the held replies).
  [[nodiscard]] bool Route(CCommTransactionContext* context) override;
  // Ends the batch the thread was in, then drops what is still queued.
  bool OnRunEnd() override;
  // ProcessTransaction.
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

  // The database-level switch. False, nothing sent and the lock not taken,
  // without context, request, server or context manager; otherwise the
  // handler's result (a type without handler gets "not handled"). Called on
  // another thread than the router's, it also ends the batch at once.
  [[nodiscard]] virtual bool ProcessTransaction(CCommTransactionContext* context);
  // The handler of slot for context, or "not handled" for a slot without
  // one. Tests put their own handlers into slots here. REQUIRES: the lock, the activity context set.
  [[nodiscard]] virtual bool RunHandler(EDataServerDatabaseHandler slot, CCommTransactionContext* context);

  // Ends the batch: when replies are held, one durable flush and then the
  // replies; the snapshot's counts are taken afresh when the database
  // changed. Takes the lock.
  void EndBatch();

 private:
  struct HeldReply {
    CCommTransactionContext* context = nullptr;
    int64_t transactionId = -1;
    uint8_t* reply = nullptr;
    uint8_t* failure = nullptr;
  };

  // Step 4 of the switch. REQUIRES: the lock.
  void PrepareActivityContext(int64_t userId) QV_REQUIRES(m_lock);
  [[nodiscard]] bool HoldReply(CCommTransactionContext* context, uint8_t* reply, uint8_t* failure);
  // Takes a new snapshot of the scalars, of the texts when names is set and
  // of the counts (which read every record) when counts is set.
  void PublishSnapshot(bool names, bool counts) QV_REQUIRES(m_lock);
  // After an open, create, reopen or close: everything.
  void PublishAfterOpenOrClose() QV_REQUIRES(m_lock);
  void RestartFlushInterval() QV_REQUIRES(m_lock);
  // Makes the version data file map from every project record.
  void RebuildVersionFileMap() QV_REQUIRES(m_lock);
  [[nodiscard]] static uint64_t NowTickMs();
  // Where the files of the folder are reached: through the held folder
  // when there is one, else m_folder.
  [[nodiscard]] CCoreString GetFolderForFiles() const QV_REQUIRES(m_lock);

  std::atomic<CDataServerInterface*> m_server{nullptr};
  CCoreString m_folder QV_GUARDED_BY(m_lock);
  CPlatformHeldEntry m_heldFolder QV_GUARDED_BY(m_lock);
  CDataServerDataManager m_dataManager;
  mutable CCoreLock m_lock;
  CDataServerIntegrityManager m_integrityManager;
  std::atomic<bool> m_removalRunning{false};
  std::atomic<bool> m_analysisRunning{false};
  std::atomic<bool> m_backupRunning{false};
  uint64_t m_lastFlushTickMs QV_GUARDED_BY(m_lock) = 0;
  bool m_dirty QV_GUARDED_BY(m_lock) = false;
  std::unique_ptr<CDataServerDatabaseFlushTimer> m_flushTimer;
  std::atomic<EDataServerDatabaseState> m_state{EDataServerDatabaseState::kFailedToOpen};
  std::atomic<QVFileTime> m_lastTransactionTime{0};

  // Held until the batch ends; the frames are blocks of the context's
  // manager.
  std::vector<HeldReply> m_heldReplies QV_GUARDED_BY(m_lock);
  // Requests left in the batch; the router thread's alone.
  int64_t m_batchRemaining = 0;
  // A change was reported since the counts were last taken.
  bool m_countsStale QV_GUARDED_BY(m_lock) = false;
  // A change whose effect on the project and file counts is not known was
  // reported since they were last taken; otherwise the known effects of the
  // changes since then, and the one noted for the handler running now.
  bool m_entityCountsStale QV_GUARDED_BY(m_lock) = true;
  int64_t m_projectCountChange QV_GUARDED_BY(m_lock) = 0;
  int64_t m_fileCountChange QV_GUARDED_BY(m_lock) = 0;
  bool m_countChangeNoted QV_GUARDED_BY(m_lock) = false;
  int64_t m_notedProjectChange QV_GUARDED_BY(m_lock) = 0;
  int64_t m_notedFileChange QV_GUARDED_BY(m_lock) = 0;
  std::atomic<bool> m_durableFlushFailed{false};

  // Version data file number to the projects whose record names it, and
  // what it was made from (project index records, next file number).
  std::map<int32_t, std::vector<int64_t>> m_versionFileProjects QV_GUARDED_BY(m_lock);
  bool m_versionFileMapValid QV_GUARDED_BY(m_lock) = false;
  int64_t m_versionFileMapProjects QV_GUARDED_BY(m_lock) = -1;
  int32_t m_versionFileMapNextFile QV_GUARDED_BY(m_lock) = -1;

  // Published for other threads.
  std::atomic<bool> m_open{false};
  std::atomic<int64_t> m_databaseId{-1};
  std::atomic<int64_t> m_originalDatabaseId{-1};
  mutable std::mutex m_snapshotMutex;
  CDataServerDatabaseSnapshot m_snapshot;
};
