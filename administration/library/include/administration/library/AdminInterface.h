#pragma once
// CAdminInterface: the administrator's side of the administration
// protocol. One object owns one connection to the central server's
// administrator port (8106 unless set), logs in as an administrator (23),
// sends every administration request through one request pattern, and
// passes the central server's notifications to its program through seven
// virtual hooks. The administrator program overrides the hooks; the setup
// tool and the uninstaller keep these, so their requests give up after
// about 5 seconds without a reply.
//
// The request pattern, for every request operation:
//   1. guard: IsConnected (and the operation's own argument tests); a
//      failed guard sends nothing and returns the operation's default;
//   2. frame: AllocateRequest or, for requests the data server dispatches
//      by database, AllocateDatabaseRequest; none: the default;
//   3. the type and payload written into the frame (its unused bytes are
//      zero; no other header field changes);
//   4. SendAndWait (SendSecretAndWait for a frame with a password), or
//      SendForStatus for requests answered by the StatusReply;
//   5. a reply of another type than the request's reply type leaves the
//      default;
//   6. the reply read through CAdminReplyReader, only within its payload;
//   7. ReleaseReply for every context received, on every path.
// List replies append records created with new to the caller's CCoreList;
// the caller owns and deletes them (AdminDataBase.h).
//
// ListAdministratorsReply (ListAdministrators): P+0 int32 count; nothing is read unless
// it is above 0; records from P+4 in slots of 18 + room(name) +
// room(password): byte logged-in (+0), byte allow editing (+1), S(name) at
// +2, S(password) at the cursor.
//
// States: not connected; connected (after the transport's connect);
// logged in (after result 0 of 23); not connected again after Disconnect,
// a failed log-in or a close. Only hook 1 clears the logged-in flag; the
// administrator's name and the may-edit flag keep their last values.
//
// Secrets: the library keeps no password. The payload of the 23 frame and
// of every frame sent with SendSecretAndWait is wiped (OPENSSL_cleanse) as
// soon as it has been sent, and Login wipes its copies of the password.
//
// Service control and the local options files (below) hold no state
// between calls but the settings; each operation blocks the calling thread
// for up to its window. The administrator runs them off its window thread.
//
// Thread safety: requests run on the calling thread, which blocks in the
// transport's wait; one request at a time per thread. The hooks run on
// other threads: hook 1 on the thread that closes (the caller's for
// Disconnect and a failed log-in) and again on the socket's event thread,
// hook 2 on the socket's event thread, hooks 3 to 5 on the router's
// thread, hooks 6 and 7 on the requesting thread. A program must not touch
// its windows from hooks 1 to 5: it posts a message to them instead. A
// class that overrides hooks disconnects in its own destructor, before
// its members go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminIncomingRouter.h"
#include "administration/library/AdminInterfaceSocket.h"
#include "administration/library/AdminServerPrograms.h"
#include "administration/library/RemoteServiceControl.h"
#include "foundation/CoreList.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/DefaultPorts.h"
#include "transport/TransactionTypes.h"

class CAdminDataCPServerProperties;
class CAdminDataDataServerProperties;
class CAdminDataDatabaseProperties;
class CAdminDataGroup;
class CAdminDatabaseBackup;
class CCommTransactionContext;
class CGlobalOptions;
class CServiceControl;
class CUserRightsManager;

// True when host (a name or a dotted address) answered one ICMP echo of
// the four bytes "Test" within 3000 ms. False for the empty host, one that
// does not resolve, and where no ICMP socket may be opened, which the
// service gate takes as "try the host" (AdminInterfaceRemoteServices.cpp).
[[nodiscard]] bool PingHost(const CCoreString& host);

class CAdminInterface {
 public:
  // manager: the connection's context manager, null for the transport's
  // own; socket: the connection, null for a CAdminInterfaceSocket (tests
  // give their seams). Builds the members, then CreateSocket.
  // timings: the bounds of the service operations (tests shorten them).
  explicit CAdminInterface(std::unique_ptr<CCommTransactionContextManager> manager = nullptr,
                           std::unique_ptr<CAdminInterfaceSocket> socket = nullptr,
                           CAdminServiceTimings timings = {});
  // The socket goes first (its close runs this class's hook 1 only).
  virtual ~CAdminInterface();

  CAdminInterface(const CAdminInterface&) = delete;
  CAdminInterface& operator=(const CAdminInterface&) = delete;

  // --- connection and session -----------------------------------------------
  // Where Login connects; set before it.
  void SetHost(const CCoreString& host) { m_host = host; }
  [[nodiscard]] const CCoreString& GetHost() const { return m_host; }
  void SetPort(int32_t port) { m_port = port; }
  [[nodiscard]] int32_t GetPort() const { return m_port; }

  // The socket exists, is connected, and the log-in succeeded.
  [[nodiscard]] bool IsConnected() const;
  // Closes a connected socket (hook 1, never hook 2): the close's result;
  // false, no hook, when not connected.
  bool Disconnect();
  // Connects to the host and port and logs in: 0 logged in, 1 the account
  // has a session already, 2 wrong name or password, 3 no socket, no
  // connection, no frame or no fitting reply (or the context manager or
  // the router did not start: nothing is connected then). Every result but 0 closes
  // the connection again.
  [[nodiscard]] int32_t Login(CCoreString userName, CCoreString password);
  // The log-in on a connected socket: as Login without the connect and
  // the close. On 0 the logged-in flag is set, the may-edit flag takes the
  // reply's and the administrator's name becomes
  // GetAdministratorDisplayName (userName); any other result changes
  // nothing.
  [[nodiscard]] int32_t Authenticate(const CCoreString& userName, const CCoreString& password);
  // userName as the central server spells it: the name of the last
  // administrator record that equals it ignoring case; userName itself
  // when none does or the list cannot be had.
  [[nodiscard]] CCoreString GetAdministratorDisplayName(const CCoreString& userName);
  // The administrator's name as kept at the last log-in or set since.
  // Any thread.
  [[nodiscard]] CCoreString GetAdministratorName() const;
  // The name the editing lock and the status bar use from now on, after
  // the logged-in account was renamed. Any thread.
  void SetAdministratorName(const CCoreString& name);
  // 1 when the account may edit administrator accounts (the last log-in's
  // flag; 1 before any).
  [[nodiscard]] uint8_t GetMayEditAdministrators() const { return m_mayEditAdministrators; }
  // This program's folder with its trailing separator.
  [[nodiscard]] const CCoreString& GetProgramFolder() const { return m_programFolder; }

  // ListAdministrators (58, ListAdministratorsReply above): appends a
  // CAdminDataAdministrator per whole record to *list (the caller's). True
  // when at least one was appended and every record announced was whole.
  [[nodiscard]] bool GetAdministrators(CCoreList* list);

  // --- connection point servers, data servers, folders and databases --------
  // cp is a connection point server id, ds a data server id, db a database
  // id. Everything that names a data server is relayed through the central
  // server and cp to ds. Byte results are the status byte of StatusReply (0:
  // refused, nothing sent, or no fitting reply); int32 results are the
  // reply's P+0, 0 success, with the default (given) also for nothing sent.
  // Texts marked not empty are tested first: empty sends nothing. Lists are
  // read by CAdminServerReplies (layouts there); their records are the
  // caller's, also those appended before a reply turned out short.
  //
  // Folder, file and database folder texts are wire paths: the data server
  // shows its allowed roots as drive letters, "a" the first, and every path
  // as "<letter>:\<rest>"; they are passed and handed back as given.
  //
  // GetConnectionPointPropertiesReply (GetCPServerProperties)    GetDataServerPropertiesReply (GetDataServerProperties)
  //   P+0  int32 data servers             P+0  int32 databases
  //   P+4  int32 databases                P+4  int32 port
  //   P+8  int32 user port                P+8  FILETIME start time
  //   P+12 FILETIME start time            P+16 int32 cp connections
  //   P+20 int32 user connections         P+20 int64 transactions
  //   P+24 int64 user transactions        P+28 int64 database size
  //   P+32 int32 dropped ds connections   P+36 int32 projects
  //   P+36 int32 dropped cs connections   P+40 int32 files
  //   P+40 int64 database size            P+44 int32 file versions
  //   P+48 int64 original version size    P+48 int64 original version size
  //   P+56 int64 compressed version size  P+56 int64 compressed version size
  //   P+64 int32 projects                 P+64 S(host name)
  //   P+68 int32 files
  //   P+72 int32 file versions          GetDatabasePropertiesReply (GetDatabaseProperties)
  //   P+76 S(host name)                   P+0 projects, P+4 files, P+8 file
  //                                       versions (int32); P+12 database,
  //                                       P+20 original, P+28 compressed
  //                                       size (int64); P+36 FILETIME
  //                                       created; P+44 S(name), then
  //                                       S(description), S(path)
  // 35/36: true for the list reply, also with no servers.
  [[nodiscard]] bool GetCPServers(CCoreList* list);
  // 60/61: 0 registered, 2 the name exists (ignoring case), 4 not (also
  // for nothing sent).
  [[nodiscard]] int32_t AddCPServer(const CCoreString& name, const CCoreString& description);
  // 62.
  [[nodiscard]] uint8_t RemoveCPServer(int32_t cp);
  // 63/64: 0 changed; 2 also for nothing sent.
  [[nodiscard]] int32_t EditCPServer(int32_t cp, const CCoreString& name, const CCoreString& description);
  // 83/84: true when *record was filled from a whole reply.
  [[nodiscard]] bool GetCPServerProperties(int32_t cp, CAdminDataCPServerProperties* record);
  // 37/38: the data servers of cp, each with its databases.
  [[nodiscard]] bool GetDataServersAndDatabases(int32_t cp, CCoreList* list);
  // 69/70: 0 added; 4 also for nothing sent.
  [[nodiscard]] int32_t AddDataServer(int32_t cp, const CCoreString& host, int32_t port,
                                      const CCoreString& displayName, const CCoreString& description);
  // 71/72: 0 changed; 2 also for nothing sent.
  [[nodiscard]] int32_t EditDataServer(int32_t cp, int32_t ds, const CCoreString& displayName,
                                       const CCoreString& description);
  // 73.
  [[nodiscard]] uint8_t RemoveDataServer(int32_t cp, int32_t ds);
  // 85/86: true when *record was filled from a whole reply.
  [[nodiscard]] bool GetDataServerProperties(int32_t cp, int32_t ds, CAdminDataDataServerProperties* record);
  // PerformTimeSynchronization: the data server's time-synchronisation setting, 0 also when the
  // request failed.
  [[nodiscard]] uint8_t GetTimeSynchronization(int32_t cp, int32_t ds);
  // 81, told apart: false when no status reply came; true with the setting
  // in *on otherwise (*on unchanged on false).
  [[nodiscard]] bool GetTimeSynchronization(int32_t cp, int32_t ds, bool* on);
  // SetTimeSynchronization: stores on and, when 1, starts synchronising.
  [[nodiscard]] uint8_t SetTimeSynchronization(int32_t cp, int32_t ds, uint8_t on);
  // 43/44: the drive letters as one-letter texts; *list is switched to
  // string values first, also when nothing is sent. includeCdRom 1 adds
  // the CD-ROM drives. True when at least one letter was appended.
  [[nodiscard]] bool GetServerDrives(int32_t cp, int32_t ds, uint8_t includeCdRom, CCoreList* list);
  // 45/46: the sub-folders of path; true when at least one was appended.
  [[nodiscard]] bool GetServerFolders(int32_t cp, int32_t ds, const CCoreString& path, CCoreList* list);
  // 47/48: the file names of path as texts (*list switched to string
  // values first); true when at least one was appended.
  [[nodiscard]] bool GetServerFolderFiles(int32_t cp, int32_t ds, const CCoreString& path, CCoreList* list);
  // 300, 52, 53, 54: path not empty (53: both).
  [[nodiscard]] uint8_t CheckServerFolder(int32_t cp, int32_t ds, const CCoreString& path);
  [[nodiscard]] uint8_t CreateServerFolder(int32_t cp, int32_t ds, const CCoreString& path);
  [[nodiscard]] uint8_t RenameServerFolder(int32_t cp, int32_t ds, const CCoreString& path,
                                           const CCoreString& newPath);
  [[nodiscard]] uint8_t DeleteServerFolder(int32_t cp, int32_t ds, const CCoreString& path);
  // 74, 75: folder not empty.
  [[nodiscard]] uint8_t CreateDatabase(int32_t cp, int32_t ds, const CCoreString& folder, const CCoreString& name,
                                       const CCoreString& description);
  [[nodiscard]] uint8_t OpenDatabase(int32_t cp, int32_t ds, const CCoreString& folder);
  // 76 (the database id in the payload only).
  [[nodiscard]] uint8_t RemoveDatabase(int32_t cp, int32_t ds, int64_t db);
  // 77/78: name not empty; 0 changed, 2 also for nothing sent.
  [[nodiscard]] int32_t EditDatabase(int32_t cp, int32_t ds, int64_t db, const CCoreString& name,
                                     const CCoreString& description);
  // AnalyseDatabaseIntegrity: starts the analysis; its progress arrives through hook 4.
  [[nodiscard]] uint8_t AnalyzeDatabaseIntegrity(int32_t cp, int32_t ds, int64_t db, uint8_t fix);
  // 87/88: true when *record was filled from a whole reply.
  [[nodiscard]] bool GetDatabaseProperties(int32_t cp, int32_t ds, int64_t db, CAdminDataDatabaseProperties* record);

  // --- administrators, users, groups, rights and options (central server) ----
  // Status operations answer the status byte of StatusReply (0: refused, or
  // nothing sent, or no fitting reply); the others as said. Texts marked
  // "not empty" and ids marked "not none" (-1; both halves of a 64-bit id)
  // are tested before anything is sent. Passwords travel only in 55, 56,
  // 91 and 93, whose frames are wiped once sent; no record keeps one given
  // here. The readers are CAdminManagementReplies'.
  // 55; name not empty.
  [[nodiscard]] uint8_t AddAdministrator(const CCoreString& name, const CCoreString& password, uint8_t allowEditing);
  // 56; both names not empty; an empty password keeps the stored one.
  [[nodiscard]] uint8_t EditAdministrator(const CCoreString& oldName, const CCoreString& newName,
                                          const CCoreString& password, uint8_t allowEditing);
  // 57; name not empty.
  [[nodiscard]] uint8_t DeleteAdministrator(const CCoreString& name);
  // 89/90: appends a CAdminDataUser per record; activeOnly 1 lists only
  // active users. True when the reply was whole (also for none).
  [[nodiscard]] bool GetUsers(CCoreList* list, uint8_t activeOnly);
  // 91/92; name not empty. The result (0 added; 3 also for nothing sent
  // or no fitting reply); *userId the new id on a whole reply, else -1.
  [[nodiscard]] int32_t AddUser(const CCoreString& name, const CCoreString& fullName, const CCoreString& password,
                                int64_t* userId);
  // 93; name not empty; an empty password keeps the stored one.
  [[nodiscard]] uint8_t EditUser(int64_t userId, const CCoreString& name, const CCoreString& fullName,
                                 const CCoreString& password);
  // 94, 95, 96; userId not none.
  [[nodiscard]] uint8_t DeleteUser(int64_t userId);
  [[nodiscard]] uint8_t SetUserGroup(int64_t userId, int32_t groupId);
  [[nodiscard]] uint8_t ForceLogOut(int64_t userId);
  // 97 and 98: the one editing lock on user information, in the name
  // kept at log-in.
  [[nodiscard]] uint8_t BeginUserEdit();
  [[nodiscard]] uint8_t EndUserEdit();
  // 251/252: appends a CAdminDataGroup per record.
  [[nodiscard]] bool GetGroups(CCoreList* list);
  // 253/254; name not empty. The result (0 added; 2 also for nothing
  // sent); *groupId the new id on a whole reply, else -1.
  [[nodiscard]] int32_t AddGroup(const CCoreString& name, const CCoreString& description, int32_t* groupId);
  // 255, 256; groupId not none.
  [[nodiscard]] uint8_t DeleteGroup(int32_t groupId);
  [[nodiscard]] uint8_t EditGroup(int32_t groupId, const CCoreString& name, const CCoreString& description);
  // 257/258; groupId not none: the result (0 copied; 2 also for nothing
  // sent).
  [[nodiscard]] int32_t CopyGroup(int32_t groupId, const CCoreString& newName);
  // 261/262 for group->groupId: the five flags into *group, the matrix
  // into *rights (cleared first; left cleared when its block is not
  // whole inside the reply, and then false).
  [[nodiscard]] bool GetGroupRights(CAdminDataGroup* group, CUserRightsManager* rights);
  // SetGroupRights: the group's five flags and, when it lists databases, the packed
  // matrix.
  [[nodiscard]] uint8_t SetGroupRights(const CAdminDataGroup& group, const CUserRightsManager& rights);
  // Reassigns every workspace owned by an active user of the group to its
  // owner again (296), on every data server of every connected connection
  // point server, so that the workspaces take the group's rights. A list
  // that cannot be had skips its server or database. True when at least
  // one reassignment succeeded; false also when the group has no active
  // user.
  [[nodiscard]] bool ApplyGroupPolicy(int32_t groupId);
  // 100/101: the five flags, the date order and the additional text.
  [[nodiscard]] bool GetGlobalOptions(CGlobalOptions* options);
  // 102.
  [[nodiscard]] uint8_t SetGlobalOptions(const CGlobalOptions& options);
  // 33/34: the result (1 also for nothing sent); the outputs are cleared
  // first and filled only for result 0.
  [[nodiscard]] int32_t CheckForUpdate(uint8_t* newer, CCoreString* text1, CCoreString* text2);

  // --- a database's projects, backups, workspaces and user assignments ------
  // Relayed to data server ds of connection point server cp; db is the
  // database (also in the header where the data server dispatches by it).
  // 259/260: the child projects of parentId (-1: the top-level ones).
  [[nodiscard]] bool GetProjects(int32_t cp, int32_t ds, int64_t db, int64_t parentId, CCoreList* list);
  // 264/265 and 284/285: project ids as the list's 64-bit values (the list
  // is switched to them first, also when nothing is sent).
  [[nodiscard]] bool ResetProjectRights(int32_t cp, int32_t ds, int64_t db, int64_t projectId, CCoreList* list);
  [[nodiscard]] bool EnableProjectOnly(int32_t cp, int32_t ds, int64_t db, int64_t projectId,
                                       uint8_t includeWorkspaces, CCoreList* list);
  // 275 and 276.
  [[nodiscard]] uint8_t UndoAllCheckouts(int32_t cp, int32_t ds, int64_t db, int64_t projectId);
  [[nodiscard]] uint8_t CancelMerge(int32_t cp, int32_t ds, int64_t db, int64_t projectId);
  // 271/272: the record's database id becomes db in every case; its other
  // fields only from a whole reply with its success byte set.
  [[nodiscard]] bool GetBackupSettings(int32_t cp, int32_t ds, int64_t db, CAdminDatabaseBackup* backup);
  // 273.
  [[nodiscard]] uint8_t SetBackupSettings(int32_t cp, int32_t ds, int64_t db, const CAdminDatabaseBackup& backup);
  // 268.
  [[nodiscard]] uint8_t StartBackup(int32_t cp, int32_t ds, int64_t db);
  // 269/270: 0 restored; 7 also for nothing sent.
  [[nodiscard]] int32_t RestoreArchive(int32_t cp, int32_t ds, const CCoreString& archive, const CCoreString& folder,
                                       const CCoreString& databaseName);
  // 277/278: appends a CAdminDataWorkspace per record, each with cp, ds
  // and db.
  [[nodiscard]] bool GetWorkspaces(int32_t cp, int32_t ds, int64_t db, CCoreList* list);
  // 279, then, when it succeeded, ReassignWorkspace with the same
  // arguments. True when 279 succeeded, whatever 296 answered;
  // *reassignStatus (optional) receives 296's status (0 when 279 failed).
  [[nodiscard]] bool MoveWorkspace(int32_t cp, int32_t ds, int64_t db, int64_t workspaceId, int64_t userId,
                                   uint8_t* reassignStatus = nullptr);
  // 296, to the central server, which gives the workspace its owner's
  // rights.
  [[nodiscard]] bool ReassignWorkspace(int32_t cp, int32_t ds, int64_t db, int64_t workspaceId, int64_t userId);
  // 302/303: appends a CAdminDataDatabaseUser per record.
  [[nodiscard]] bool GetDatabaseUsers(int32_t cp, int32_t ds, int64_t db, CCoreList* list);
  // UpdateUserAssignments: pairs the two lists of 64-bit values by position; sends nothing
  // and gives 0 unless both hold the same number of ids, at least one.
  [[nodiscard]] uint8_t UpdateUserAssignments(int32_t cp, int32_t ds, int64_t db, CCoreList& databaseUserIds,
                                              CCoreList& systemUserIds);
  // SetDatabaseUserAssignments: the CAdminDataUser records of users (not empty) with their full
  // names, and text (the global options' text).
  [[nodiscard]] uint8_t SetDatabaseUsers(int32_t cp, int32_t ds, CCoreList& users, const CCoreString& text);

  // --- the request pattern ----------------------------------------------------
  // A request frame of totalSize bytes from the context manager, zero but
  // for its header, with type written; the second form also carries
  // databaseId in the header (bytes 28 to 35). Null when totalSize is
  // below 66 or above an int32, or no block can be had.
  [[nodiscard]] uint8_t* AllocateRequest(ETransactionType type, int64_t totalSize);
  [[nodiscard]] uint8_t* AllocateDatabaseRequest(ETransactionType type, int64_t totalSize, int64_t databaseId);
  // Sends frame (taken in every case) and waits for the reply. Null for a
  // null frame or out pointer, when not IsConnected (nothing is sent), or
  // when no reply came; otherwise the reply frame, which *context holds
  // until ReleaseReply. *context is null whenever the result is.
  [[nodiscard]] uint8_t* SendAndWait(uint8_t* frame, CCommTransactionContext** context);
  // The same for a frame that carries a password: its payload is wiped
  // once sent (CAdminInterfaceSocket::SendSecretAndWait).
  [[nodiscard]] uint8_t* SendSecretAndWait(uint8_t* frame, CCommTransactionContext** context);
  // Gives a reply's context back; false without socket or context.
  bool ReleaseReply(CCommTransactionContext* context);
  // SendAndWait for requests answered by the StatusReply: its P+0 byte;
  // 0 for any other reply or none. The context is released.
  [[nodiscard]] uint8_t SendForStatus(uint8_t* frame);
  // The same through SendSecretAndWait.
  [[nodiscard]] uint8_t SendSecretForStatus(uint8_t* frame);

  // --- the server programs (AdminInterfaceServerPrograms.cpp) -------------------
  // The folder of the three server programs: GetModuleFolder until set.
  void SetProgramFolder(const CCoreString& folder) { m_programFolder = folder; }
  // The program folder, a '/' appended when it does not end in one, then
  // name.
  [[nodiscard]] CCoreString GetServerProgramPath(const CCoreString& name) const;
  // True when GetServerProgramPath (name) is a file (a folder is not).
  [[nodiscard]] bool IsServerProgramPresent(const CCoreString& name) const;
  [[nodiscard]] bool IsCentralServerProgramPresent() const;
  [[nodiscard]] bool IsCPServerProgramPresent() const;
  [[nodiscard]] bool IsDataServerProgramPresent() const;
  // Tests all three (central, connection point, data); true when any is
  // present.
  [[nodiscard]] bool IsAnyServerProgramPresent() const;
  // Nothing to enable here: true.
  bool EnableDebugPrivilege();
  // Ends the running process of the service name on this computer (the
  // local service control's Terminate, never a process found by its
  // name); false when none runs or it could not be ended.
  bool TerminateServerProcess(const CCoreString& name);

  // --- service control (AdminInterfaceServices.cpp) ---------------------------------
  // Host texts: "this computer" is what IsThisComputerHost says; every
  // other host goes through OpenRemoteServiceManager.
  //
  // This computer's service control: a CServiceRegistry at
  // ChooseServiceRegistryRoot until set. registryRoot: the folder of the
  // registry that holds the entries (what the servers get as
  // QV_SERVICE_DIR, and where the data folders of placed servers are read).
  // REQUIRES: control is not null.
  void SetLocalServiceControl(std::unique_ptr<CServiceControl> control, const std::string& registryRoot);
  [[nodiscard]] CServiceControl& GetLocalServiceControl() { return *m_localServiceControl; }
  // Ends with '/'.
  [[nodiscard]] const std::string& GetLocalServiceRegistryRoot() const { return m_serviceRegistryRoot; }
  // Where the servers' data folders lie: GetCommonDataFolder until set.
  // A '/' is appended when missing.
  void SetServerDataRoot(const CCoreString& root);
  [[nodiscard]] const CCoreString& GetServerDataRoot() const { return m_serverDataRoot; }
  // The data folder of the server of that service name, with its trailing
  // '/': the folder of its installed entry, else the root's subfolder.
  // Empty for a name that is no server's.
  [[nodiscard]] CCoreString GetServerDataFolder(const CCoreString& name);
  // The account placed services run as; empty (the default): the caller's.
  void SetServiceAccount(const std::string& account) { m_serviceAccount = account; }
  // The QV_ variables placed services get beside QV_SERVICE_DIR; until
  // set, this process's QV_KEY_SETTINGS and QV_SYSTEM_DATA_DIR where set.
  void SetServiceEnvironment(std::vector<std::string> environment);
  [[nodiscard]] const CAdminServiceTimings& GetServiceTimings() const { return m_timings; }

  // The service manager of host: this computer's (borrowed) when
  // IsThisComputerHost (host); for another host the one that
  // OpenRemoteServiceManager makes, held in *remote. Null when there is
  // none, and at once, nothing looked up, for a host text that is not
  // empty and that IsValidRemoteHostText refuses. REQUIRES: remote is not
  // null.
  [[nodiscard]] CServiceControl* OpenServiceManager(const CCoreString& host, std::unique_ptr<CServiceControl>* remote);
  // The service manager of another computer, behind its reachability
  // gate; null when the host is refused or cannot be controlled: a host
  // text that IsValidRemoteHostText refuses, one that does not resolve,
  // or one that IsServerHostAvailable refuses. Otherwise
  // MakeRemoteServiceControl (host as typed).
  [[nodiscard]] virtual std::unique_ptr<CServiceControl> OpenRemoteServiceManager(const CCoreString& host);

  // --- other computers (AdminInterfaceRemoteServices.cpp) -------------------------
  // How other computers are reached through ssh (RemoteServiceControl.h).
  void SetRemoteServiceSettings(const CRemoteServiceSettings& settings) { m_remoteServiceSettings = settings; }
  [[nodiscard]] const CRemoteServiceSettings& GetRemoteServiceSettings() const { return m_remoteServiceSettings; }
  // The manager of another computer once the gate has let it pass: a
  // CRemoteServiceControl with the settings and the stop window. Tests
  // wrap it.
  [[nodiscard]] virtual std::unique_ptr<CServiceControl> MakeRemoteServiceControl(const std::string& host);
  // True when a TCP connection to the settings' ssh port of host was
  // opened within 5000 ms (a transport socket without handshake, inactive
  // for transactions); false for the empty host.
  [[nodiscard]] virtual bool IsHostReachable(const CCoreString& host);
  // The gate's echo: PingHost (host). Tests count it.
  [[nodiscard]] virtual bool PingRemoteHost(const CCoreString& host);
  // True when it is worth trying host's services: the empty host and this
  // computer (IsThisComputerHost) at once; a host that does not answer
  // the echo (it may drop ICMP); otherwise IsHostReachable.
  [[nodiscard]] bool IsServerHostAvailable(const CCoreString& host);
  // ssh runs with the caller's own credentials, so there is nothing to
  // impersonate or revert: false.
  [[nodiscard]] bool ImpersonateSelf(const CCoreString& host);
  // False for the empty host; otherwise whether the manager of host
  // (OpenServiceManager) grants full access: on another computer its
  // "check-access" answering 0.
  [[nodiscard]] bool CanControlRemoteServices(const CCoreString& host);

  // True when the service exists (marked for deletion or not) and runs.
  [[nodiscard]] bool QueryServiceState(const CCoreString& name, const CCoreString& host);
  // True when the service exists, marked for deletion or not.
  [[nodiscard]] bool IsServiceInstalled(const CCoreString& name, const CCoreString& host);
  // True when the service runs and accepts stop: at once when it ran
  // already; otherwise starts are tried within the window, the next one
  // retryPauseMs after a start that failed or found the service gone.
  bool StartServerService(const CCoreString& name, const CCoreString& host);
  // True only when the service was running and stopped by itself within
  // the window. A service that is not running: false, nothing sent. On
  // this computer one still running after the window is terminated
  // (false), and the call returns only once its process has ended.
  bool StopServerService(const CCoreString& name, const CCoreString& host);
  // This computer: stops the service, deletes it, then waits within the
  // window until it is gone. True when the deletion was accepted.
  bool DeleteServerService(const CCoreString& name);
  // This computer: places the server of that service name into service
  // (program GetServerProgramPath (name), data folder, start auto,
  // account, environment) and, with start, starts it; a first start that
  // fails deletes it again (false). An existing service is not created
  // again: true, or with start StartServerService. False when the program
  // is missing or the creation fails.
  bool CreateServerService(const CCoreString& name, const CCoreString& displayName, const CCoreString& description,
                           bool start);
  // Waits at most the window until the service's process on this computer
  // has ended; true when none runs any more.
  bool WaitForProcessExit(const CCoreString& name);

  // The per-server forms.
  [[nodiscard]] bool QueryDataServerServiceState(const CCoreString& host);
  [[nodiscard]] bool IsDataServerServiceInstalled(const CCoreString& host);
  bool StartDataServerService(const CCoreString& host);
  bool StopDataServerService(const CCoreString& host);
  bool PlaceDataServerIntoService(bool start);
  bool RemoveDataServerService();
  [[nodiscard]] bool QueryCPServerServiceState(const CCoreString& host);
  [[nodiscard]] bool IsCPServerServiceInstalled(const CCoreString& host);
  bool StartCPServerService(const CCoreString& host);
  bool StopCPServerService(const CCoreString& host);
  bool PlaceCPServerIntoService(bool start);
  bool RemoveCPServerService();
  [[nodiscard]] bool QueryCentralServerServiceState(const CCoreString& host);
  [[nodiscard]] bool IsCentralServerServiceInstalled(const CCoreString& host);
  bool StartCentralServerService(const CCoreString& host);
  bool StopCentralServerService(const CCoreString& host);
  bool PlaceCentralServerIntoService(bool start);
  bool RemoveCentralServerService();

  // The composites on this computer, each in its order.
  // Central, data, connection point; AreLocalServerServicesPlaced after.
  bool PlaceLocalServersIntoService(bool start);
  // False when a present program has no service.
  [[nodiscard]] bool AreLocalServerServicesPlaced();
  // True when a present program has no service.
  [[nodiscard]] bool CanPlaceLocalServersIntoService();
  // Central, data, connection point: each installed one is started; true
  // when any start succeeded.
  bool StartAllLocalServers();
  // Connection point, data, central: each installed and running one is
  // stopped; true when any stop succeeded.
  bool StopAllLocalServers();
  // Connection point, data, central, without a test first; true when any
  // stop succeeded.
  bool StopLocalServerServices();
  // StopLocalServerServices, then deletes connection point, data and
  // central; true when none of the three exists afterwards.
  bool RemoveLocalServersFromService();
  // True when at least one is installed and running and every installed
  // one runs.
  [[nodiscard]] bool CheckLocalServerServices();
  [[nodiscard]] bool IsAnyLocalServerServiceInstalled();
  [[nodiscard]] bool IsAnyLocalServerServiceRunning();

  // --- the servers' options files on this computer (AdminInterfaceLocalOptions.cpp) --
  // Each call loads the file of the server's data folder
  // (GetServerDataFolder) afresh. A getter gives its default when the file
  // cannot be read. A setter writes only when the file loaded whole or does
  // not exist, and no process holds the folder's pid lock; false when it
  // wrote nothing.
  [[nodiscard]] CCoreString GetCentralServerAddress();
  [[nodiscard]] int32_t GetCentralServerCPPort();
  [[nodiscard]] int32_t GetCentralServerAdminPort();
  // Option 54 as stored.
  [[nodiscard]] CCoreString GetCentralServerAuthenticationId();
  [[nodiscard]] CCoreString GetCPServerAddress();
  [[nodiscard]] CCoreString GetCPServerName();
  [[nodiscard]] CCoreString GetCPServerCentralServerAddress();
  [[nodiscard]] int32_t GetCPServerCentralServerPort();
  [[nodiscard]] int32_t GetCPServerUserPort();
  [[nodiscard]] CCoreString GetCPServerAuthenticationId();
  [[nodiscard]] CCoreString GetDataServerAddress();
  [[nodiscard]] int32_t GetDataServerCPPort();
  [[nodiscard]] CCoreString GetDataServerAuthenticationId();
  bool SetCentralServerAddress(const CCoreString& address);
  bool SetCentralServerCPPort(int32_t port);
  bool SetCentralServerAdminPort(int32_t port);
  bool SetCentralServerAuthenticationId(const CCoreString& id);
  bool SetCPServerAddress(const CCoreString& address);
  // An empty name writes nothing: false, the file as it was.
  bool SetCPServerName(const CCoreString& name);
  bool SetCPServerCentralServerAddress(const CCoreString& address);
  bool SetCPServerCentralServerPort(int32_t port);
  bool SetCPServerUserPort(int32_t port);
  bool SetCPServerAuthenticationId(const CCoreString& id);
  bool SetDataServerAddress(const CCoreString& address);
  bool SetDataServerCPPort(int32_t port);
  bool SetDataServerAuthenticationId(const CCoreString& id);

  [[nodiscard]] CCommTransactionContextManager& GetContextManager() { return *m_contextManager; }
  // Null when the socket could not be made.
  [[nodiscard]] CAdminInterfaceSocket* GetSocket() { return m_socket.get(); }

  // --- hooks, numbered 1 to 7 ---------------------------------------------------
  // 1: the connection closed; clears the logged-in flag.
  virtual void OnConnectionClosed();
  // 2: the connection went without this side asking; nothing.
  virtual void OnConnectionLost();
  // 3: notification 49, the system tree changed; nothing.
  virtual void OnSystemChanged();
  // 4: notification 80; nothing.
  virtual void OnIntegrityCheckNotification(int32_t state, int32_t progress, int32_t count, int32_t dataServerId,
                                            int32_t databaseIdLow, int32_t databaseIdHigh);
  // 5: notification 274; nothing.
  virtual void OnBackupCompletedNotification(int32_t dataServerId, int32_t databaseIdLow, int32_t databaseIdHigh);
  // 6: asked about once a second from 5000 ms after a request was sent;
  // false (the base) ends the wait as a failed request.
  [[nodiscard]] virtual bool ContinueWaiting(CCommTransactionContext& context, int32_t elapsedMs);
  // 7: once after a wait in which hook 6 was asked; result 1 when the
  // reply came, else 0. Nothing.
  virtual void OnWaitEnded(CCommTransactionContext& context, int32_t result);

 private:
  // Wires the socket to this object, the manager and the router.
  void CreateSocket(std::unique_ptr<CAdminInterfaceSocket> socket);
  [[nodiscard]] uint8_t* ReplyOf(bool replied, CCommTransactionContext** context);
  [[nodiscard]] uint8_t StatusOf(uint8_t* reply, CCommTransactionContext* context);
  // The entry a placement of server creates.
  [[nodiscard]] bool PlaceServer(EAdminServer server, bool start);

  std::unique_ptr<CCommTransactionContextManager> m_contextManager;
  CAdminIncomingRouter m_router;
  // The context manager and the router both started.
  bool m_started = false;
  CCoreString m_host;
  int32_t m_port = kDefaultCentralAdministratorPort;
  std::atomic<bool> m_loggedIn{false};
  // Read on the request thread, renamed from the GUI thread.
  mutable CCoreLock m_nameLock;
  CCoreString m_administratorName QV_GUARDED_BY(m_nameLock);
  uint8_t m_mayEditAdministrators = 1;
  CCoreString m_programFolder;
  CAdminServiceTimings m_timings;
  std::unique_ptr<CServiceControl> m_localServiceControl;
  std::string m_serviceRegistryRoot;
  CCoreString m_serverDataRoot;
  std::string m_serviceAccount;
  bool m_serviceEnvironmentSet = false;
  std::vector<std::string> m_serviceEnvironment;
  CRemoteServiceSettings m_remoteServiceSettings;
  // Declared last: destroyed first, while the router and manager stand.
  std::unique_ptr<CAdminInterfaceSocket> m_socket;
};
