#pragma once
// CDataServerDBInterfaceManager: the data server's open databases and the
// server-level switch. The incoming router hands every request to
// ProcessTransaction: the server-level types are answered here (11 the
// registration of a connection point link, 39 and 41 the list and totals of
// the open databases, 74, 75 and 76 creating, attaching and removing a
// database, 99 the users a connection point server announces, 108 a
// database's information, 224, 225 and 228 the user's selected change set,
// 282 the server's clock); every other type goes to the router of the open
// database its header names. It keeps option 38 in step with the open
// databases and builds the internal requests (79, 267, 268) the server sends
// its own databases; the removal timer queues 267 to every idle database.
//
// Folders on the wire are "<letter>:\<rest>" inside the allowed roots
// (CDataServerAllowedRoots); replies give them so; option 38 keeps the POSIX
// path.
//
// Request layouts (payload offsets; relayed requests carry two routing ids
// first, their parameters start at 8; texts are CVLStringManager records,
// W = record span, G = reserved size):
//   11  +0 int32 link id, +4 text (not read), then W apart: challenge,
//       send time, MAC (CCommLinkProof, labels "cp" and "dataserver")
//       -> RegisterConnectionPointReply: +0 int32 result (0 accepted, 1 refused), +4 text reply proof
//   39  -> ListDataServerDatabasesReply: +0 int32 n; per database: int64 id, byte available, byte 0,
//       int32 state, then name, description, wire folder W apart;
//       payload 4 + 76 n + sum of G
//   41  -> GetDataServerTotalsReply (40 bytes): int32 n, int64 folder bytes, int32 projects,
//       int32 files, int32 file versions, int64 and int64 content totals
//   74  +8 folder, name, description -> status
//   75  +8 folder -> status
//   76  +8 int64 id -> status
//   99  +0 int32 n, +4 domain text; entry E from 12 + G(domain): int64
//       user id, int32 L, text name, L rights bytes from E + 20 + G(name)
//       -> status (1 when a user was stored)
//   108 +0 int64 id -> GetDatabaseInformationReply: +0 int32 result (0 found, 2 not open), +4 int64
//       id, +12 byte available, +13 byte 0, +14 int64 creation time, +22
//       name, description; payload 38 (+ G + G when found)
//   224 +0 int64 change set id -> status; 225, 228 -> status
//   GetServerTime -> GetServerTimeReply: +0 int64 UTC FILETIME
// A request a handler cannot use gets the handler's failure reply.
//
// Internal requests: header user -1, database id = the target; payload
// int32 -1, int32 -1, int64 database id; frames of 84 (79) and 82 bytes.
//
// Threads and locks: server-level handlers run on the incoming router's
// thread; the removal timer and the database threads look databases up.
// The list lock guards only the list and is never held while a database's
// lock is taken or a database is opened, closed or shut down; a database
// thread may take it while it holds its own lock. The change lock
// serialises the operations that add or remove databases (start-up, 74,
// 75, 76, shutdown) and is taken before a database's lock. Databases are
// shared: a caller that found one keeps it alive while it uses it.
//
// Thread safety: every operation may run on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Folder.h"
#include "transport/CommSystemTimer.h"
#include "transport/TransactionTypes.h"

class CCommTransactionContext;
class CCommTransactionContextManager;
class CDataServerAllowedRoots;
class CDataServerCPInterfaceManager;
class CDataServerDBInterfaceManager;
class CDataServerInterface;
class CDataServerOptions;
class CDataServerReplyFrame;
class CDataServerRequestReader;
class CDataServerStatistics;

// Every 300000 ms: ScheduleIdleMaintenance of its owner.
class CDataServerDeletedDataRemovalTimer : public CCommSystemTimer {
 public:
  static constexpr int32_t kPeriodMs = 300000;

  explicit CDataServerDeletedDataRemovalTimer(CDataServerDBInterfaceManager* owner);
  ~CDataServerDeletedDataRemovalTimer() override;

 protected:
  void OnTimer() override;

 private:
  CDataServerDBInterfaceManager* const m_owner;
};

class CDataServerDBInterfaceManager {
 public:
  using DatabasePtr = std::shared_ptr<CDataServerDatabaseInterface>;
  using DatabaseFactory = std::function<std::unique_ptr<CDataServerDatabaseInterface>()>;

  // Seconds without a transaction after which the removal tick queues ScheduleDatabaseMaintenance:
  // more than this many whole seconds.
  static constexpr int64_t kIdleSeconds = 299;
  static constexpr const char* kRequestProofLabel = "cp";
  static constexpr const char* kReplyProofLabel = "dataserver";
  static constexpr const char* kDatabaseFolderMarker = "HierarchyData.dat";

  // What a database left behind when it did not open.
  struct OpenResult {
    bool opened = false;
    int64_t databaseId = -1;
    // The storage engine converted it from an older format.
    bool converted = false;
    // Why it did not open, one sentence; empty when it opened.
    CCoreString problem;
  };

  // The removal timer is made, not started.
  CDataServerDBInterfaceManager();
  // CloseAllDatabases.
  ~CDataServerDBInterfaceManager();

  CDataServerDBInterfaceManager(const CDataServerDBInterfaceManager&) = delete;
  CDataServerDBInterfaceManager& operator=(const CDataServerDBInterfaceManager&) = delete;

  // --- wiring (before any request) ----------------------------------------------------
  struct Wiring {
    CDataServerInterface* server = nullptr;
    CCommTransactionContextManager* contextManager = nullptr;
    CDataServerOptions* options = nullptr;
    CDataServerStatistics* statistics = nullptr;
    CDataServerCPInterfaceManager* links = nullptr;
    const CDataServerAllowedRoots* roots = nullptr;
  };
  // All borrowed; they outlive this object's use of them.
  void Wire(const Wiring& wiring);
  // Option 54's text as stored; the key of every link proof.
  void SetLinkSecret(const CCoreString& secret);
  // Makes the interface of each database opened or created from now on
  // (null: the standard one). For tests.
  void SetDatabaseFactory(DatabaseFactory factory);
  // Starts the removal timer's thread and enables it; false when it cannot
  // start.
  [[nodiscard]] bool StartRemovalTimer();
  // Runs between the check of an administrator's folder and its use by a
  // create, attach, restore, listing or backup (null: nothing). For tests,
  // which swap a folder there; set before any request.
  void SetFolderCheckedHook(std::function<void()> hook);
  // A backup's output folder (wire) resolved inside its root into *path and
  // held by the walk below the root, which makes what is missing; the root
  // itself may be one. False, both empty, when refused or the walk fails.
  // REQUIRES: path and held are not null.
  [[nodiscard]] bool HoldOutputFolder(const CCoreString& wire, CCoreString* path, CPlatformHeldEntry* held) const;

  // --- the switch ------------------------------------------------------------------------
  // The router's entry: counts the transaction, answers a server-level type,
  // queues any other to its database. A request other than 11 on a
  // connection without a registered link is answered "not handled"; so is a
  // database request for a database that is not open. False (the router
  // releases the context) only without context or request.
  [[nodiscard]] bool ProcessTransaction(CCommTransactionContext* context);

  // --- the list ----------------------------------------------------------------------------
  // Null when none. Names and folders compare exactly; null for empty text.
  [[nodiscard]] DatabasePtr FindDatabaseInterface(int64_t databaseId) const;
  [[nodiscard]] DatabasePtr FindDatabaseByName(const CCoreString& name) const;
  [[nodiscard]] DatabasePtr FindDatabaseByFolder(const CCoreString& folder) const;
  [[nodiscard]] std::vector<DatabasePtr> GetDatabases() const;
  [[nodiscard]] int32_t GetDatabaseCount() const;

  // The folder exists and every file in it and below it is writable after
  // its write permission was given back. False for an empty folder.
  [[nodiscard]] static bool PrepareDatabaseFolder(const CCoreString& folder);

  // --- folders (POSIX paths) ------------------------------------------------------------
  // One wire letter per allowed root, "a" first, into list; true when any.
  bool ListDrives(bool includeRemovable, std::vector<char>& list) const;
  // The folder holds "HierarchyData.dat".
  [[nodiscard]] static bool IsDatabaseFolder(const CCoreString& folder);
  // A subfolder at any depth (links and system entries not followed) is a
  // database folder.
  [[nodiscard]] static bool HoldsDatabaseFolder(const CCoreString& folder);
  // The folder's "HierarchyData.dat" can be opened for reading.
  [[nodiscard]] static bool CanOpenHierarchyFile(const CCoreString& folder);
  // Sorts by CompareTextNatural.
  static void SortTextList(std::vector<CCoreString>& list);

  // Start-up: opens the database in folder (a POSIX path), gives it a new
  // id when an open database holds its id (written to its repository header
  // before the caller records it) and a new name ("name_2", "name_3", ...)
  // when one holds its name, starts and lists it; a converted database gets
  // state 4 and its integrity analysis queued.
  [[nodiscard]] OpenResult OpenDatabaseFolder(const CCoreString& folder);
  // OpenDatabase: PrepareDatabaseFolder, then as OpenDatabaseFolder; newName (when not
  // empty) becomes its name; (folder, id) joins option 38 and the options
  // are saved; the database is reopened, and only then listed. A folder
  // already open is refused. Queues a database-list notification.
  // beforeListing (when set) runs on the opened database, under its lock,
  // before the reopen: no request can see what it changes.
  // held (when open) is folder held by a walk below its root; the database
  // reaches its files through it (SetDatabasePath).
  [[nodiscard]] OpenResult AttachDatabase(
      const CCoreString& folder, const CCoreString& newName,
      const std::function<void(CDataServerDatabaseInterface&)>& beforeListing = nullptr,
      CPlatformHeldEntry held = CPlatformHeldEntry());
  // CreateDatabase: creates the database in folder (POSIX path) with name and
  // description, lists it and adds (folder, id) to option 38. Queues a
  // database-list notification. False for an empty folder or name, a folder
  // already open or when the storage engine refuses.
  // held as for AttachDatabase.
  [[nodiscard]] bool CreateDatabase(const CCoreString& folder, const CCoreString& name, const CCoreString& description,
                                    CPlatformHeldEntry held = CPlatformHeldEntry());
  // RemoveDatabase: removes the database's own (folder, id) from option 38
  // and saves the options, then takes the database off the list and shuts
  // it down. Queues a database-list notification. False when it is not
  // open, or when the options could not be saved (an event names the file;
  // the entry is put back and the database stays open and listed).
  bool RemoveDatabase(int64_t databaseId);
  // Shutdown: the removal timer stops, every database leaves the list and
  // is shut down.
  void CloseAllDatabases();

  // --- internal requests ----------------------------------------------------------------
  // Each true when the request was queued on the database's router.
  bool QueueIntegrityAnalysis(int64_t databaseId);
  bool QueueMaintenance(int64_t databaseId);
  bool QueueBackup(int64_t databaseId);
  // The removal timer's tick: 267 to every open database whose last
  // transaction lies more than kIdleSeconds whole seconds back on the
  // process clock. Reads only the databases' atomic times.
  void ScheduleIdleMaintenance();

 private:
  // Handlers; each answers and returns true unless the context could not be
  // answered at all.
  bool OnRegisterConnectionPoint(CCommTransactionContext* context);
  bool OnListDatabases(CCommTransactionContext* context);
  bool OnGetTotals(CCommTransactionContext* context);
  bool OnCreateDatabase(CCommTransactionContext* context);
  bool OnOpenDatabase(CCommTransactionContext* context);
  bool OnRemoveDatabase(CCommTransactionContext* context);
  bool OnRegisterUserSessions(CCommTransactionContext* context);
  bool OnGetDatabaseInformation(CCommTransactionContext* context);
  bool OnSelectChangeSet(CCommTransactionContext* context);
  bool OnUnselectChangeSet(CCommTransactionContext* context);
  bool OnPopChangeSetActivity(CCommTransactionContext* context);
  bool OnGetServerTime(CCommTransactionContext* context);
  // Folders, time, properties and user assignments (relayed, parameters
  // from +8; a folder is a wire path inside the allowed roots, else the
  // request fails):
  //   43  +8 byte removable too -> ListDataServerDrivesReply: +0 int32 n, n letters
  //   45  +8 folder -> ListDataServerFoldersReply: +0 int32 n; entries 4 + W(name) apart: byte
  //       database folder, byte open here, byte its file opens, byte empty,
  //       text name; payload 4 + sum of (G + 12); a database folder lists none
  //   52  +8 folder -> status: made
  //   53  +8 old, new folder -> status: renamed
  //   54  +8 folder -> status: deleted; never a root, an open database's
  //       folder or one holding it, never through a link
  //   300 +8 folder -> status: a database folder or one holding one
  //   81  -> status: option 47
  //   82  +8 byte on -> status: option 47 set and saved; on: one
  //       synchronisation
  //   85  -> GetDataServerPropertiesReply: +0 int32 databases, +4 int32 port, +8 int64 start time, +16
  //       int32 links, +20 int64 transactions, +28 the six sums of 42, +64
  //       text host name; payload 72 + G(host)
  //   305 +8 int32 n, +12 domain text; entry E from 20 + G(domain): int64
  //       id, text name; next at E + 16 + G(name) -> status: stored and saved
  bool OnListDrives(CCommTransactionContext* context);
  bool OnListFolders(CCommTransactionContext* context);
  bool OnCreateFolder(CCommTransactionContext* context);
  bool OnRenameFolder(CCommTransactionContext* context);
  bool OnDeleteFolder(CCommTransactionContext* context);
  bool OnValidateFolder(CCommTransactionContext* context);
  bool OnPerformTimeSynchronization(CCommTransactionContext* context);
  bool OnSetTimeSynchronization(CCommTransactionContext* context);
  bool OnGetProperties(CCommTransactionContext* context);
  bool OnSetUserAssignments(CCommTransactionContext* context);
  // Archives (DataServerDBInterfaceManagerArchives.cpp):
  //   47  +8 folder -> ListDataServerFolderEntriesReply: +0 int32 n, from +4 the names of the folder's
  //       archives in natural order, each G(name) + 8 after the one before;
  //       none for a database folder, a refused folder or a cut text
  //   269 +8 archive path, target folder, name -> RestoreDatabaseArchiveReply: +0 int32 result: 0
  //       restored and attached, 1 no such archive (or a text past the
  //       payload, or the archive outside the roots), 2 not extracted (the
  //       target is not new or empty, or is an open database's folder), 3
  //       the target is outside the roots or cannot be made, 4 not
  //       attached, 5 empty name, 6 an open database has the name
  bool OnListFolderEntries(CCommTransactionContext* context);
  bool OnRestoreDatabaseArchive(CCommTransactionContext* context);
  // An administrator's folder resolved inside its root (path, the POSIX
  // path that is listed and recorded) and then held by the walk below the
  // root, which every use of its files goes through (held.GetPath()).
  struct HeldFolder {
    CCoreString path;
    CPlatformHeldEntry held;
    std::string root;
    std::vector<std::string> components;
    // The walk made the folder itself (makeMissing).
    bool made = false;
  };
  enum class EHold { kExisting, kMakeMissing };
  // Resolves wire into path, root and components, nothing held; with
  // notRoot a root itself is refused (a database's folder or an archive is
  // never one). False when refused; *folder is then empty.
  [[nodiscard]] bool CheckFolder(const CCoreString& wire, bool notRoot, HeldFolder* folder) const;
  // CheckFolder, then the walk that holds it. False when refused or the
  // walk fails; *folder is then empty.
  [[nodiscard]] bool HoldFolder(const CCoreString& wire, EHold hold, bool notRoot, HeldFolder* folder) const;
  // Runs the hook (SetFolderCheckedHook).
  void OnFolderChecked() const;
  // The folder of a relayed request at +8 resolved and held; false when
  // refused.
  [[nodiscard]] bool ReadFolder(CDataServerRequestReader& reader, HeldFolder* folder) const;
  // A folder of a relayed request checked (CheckFolder), nothing held, for
  // the changes made by a walk below its root; false when refused.
  [[nodiscard]] bool ReadFolderBeneath(CDataServerRequestReader& reader, HeldFolder* folder) const;
  // Folder bytes, projects, files, versions and the two content totals.
  [[nodiscard]] static bool WriteTotals(const std::vector<DatabasePtr>& databases, CDataServerReplyFrame& reply);
  bool QueueToDatabase(CCommTransactionContext* context);

  bool QueueInternalRequest(ETransactionType type, int32_t frameLength, int64_t databaseId);
  [[nodiscard]] std::unique_ptr<CDataServerDatabaseInterface> MakeDatabase() const;
  // A wire folder resolved inside the allowed roots; false when refused.
  [[nodiscard]] bool ResolveFolder(const CCoreString& wire, CCoreString* path) const;
  [[nodiscard]] CCoreString ToWireFolder(const CCoreString& path) const;
  // Opens database in folder and makes its id and name unique among the
  // listed databases. REQUIRES: the change lock.
  [[nodiscard]] OpenResult OpenAndSettle(CDataServerDatabaseInterface& database, const CCoreString& folder,
                                         CPlatformHeldEntry held, const CCoreString& newName);
  // Starts database and puts it on the list. REQUIRES: the change lock.
  [[nodiscard]] bool Publish(DatabasePtr database);
  [[nodiscard]] bool IsIdListed(int64_t databaseId) const;
  // The first listed database that matches; matches runs under the list lock.
  [[nodiscard]] DatabasePtr FindDatabaseIf(
      const std::function<bool(const CDataServerDatabaseInterface&)>& matches) const;
  [[nodiscard]] CCoreString MakeUniqueName(const CCoreString& name) const;
  void QueueListChanged();
  void ReportEvent(uint32_t id, const CCoreString& detail) const;
  // SaveOptions; a failure is reported as an event naming the options
  // file. REQUIRES: the options are wired.
  [[nodiscard]] bool SaveOptionsOrReport() const;

  // Serialises adding and removing databases; before a database's lock.
  std::mutex m_changeMutex;

  mutable CCoreLock m_listLock;
  // In the order the databases were listed.
  std::vector<DatabasePtr> m_databases QV_GUARDED_BY(m_listLock);

  // Set by Wire before any request; read-only afterwards.
  Wiring m_wiring;
  mutable CCoreLock m_settingsLock;
  CCoreString m_linkSecret QV_GUARDED_BY(m_settingsLock);
  DatabaseFactory m_factory QV_GUARDED_BY(m_settingsLock);
  // Set before any request; read-only afterwards.
  std::function<void()> m_folderCheckedHook;

  CCommLinkProofVerifier m_proofVerifier;
  std::unique_ptr<CDataServerDeletedDataRemovalTimer> m_removalTimer;
};
