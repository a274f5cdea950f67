#pragma once
// CCPServerDSInterfaceManager: the connection point server's data server
// list. It keeps one link (CCPServerDataServerInterface) per listed data
// server and the map of every database those data servers hold to the link
// that holds it, stores the list in "QVCPServerDSInterface.cfg", answers the
// administrators' requests about the list (37, 69, 71, 73, 83), and relays
// database traffic: a client's request by the database id in its header, an
// administration request by the link id in its payload. The relay only
// rewrites the transaction id of a request (its own context's id goes out,
// the client's comes back with the reply) and never decodes a frame outside
// the client filter.
//
// List file payload (inside CEncryptedFile; little-endian):
//   offset  size  field
//   0       4     int32 format, 1
//   4       4     int32 number of entries
//   8       ...   entries back to back: +0 int32 link id, +4 int32 port, +8
//                 texts address, name, description (CVLStringManager
//                 records, each its span after the previous)
// allocated as 8 + per entry 32 + the three texts' stored sizes; the rest
// is zero. Stored link ids are kept (administrators name data servers by
// them); a negative or repeated one takes the largest + 1, and new links
// get the largest + 1.
//
// Replies (payload offsets):
//   38  +0 int32 links; per link L: +0 byte connected, +1 byte 0, +2 int32
//       link id, +6 int32 databases, +10 int32 port, +14 texts address, name,
//       description, then per database D: +0 int64 id, +8 byte available,
//       +9 byte 0, +10 int32 status, +14 texts name, description, folder
//   70  +0 int32 result: 0 added, 1 address known, 2 name known, 4 failed
//   72  +0 int32 result: 0 changed, 1 name known, 2 no such link
//   7   (73) status 1 removed and written, else 0
//   84  +0 int32 links, +4 int32 databases, +8 int32 client port, +12 int64
//       start time, +20 int32 log-ins, +24 int64 relayed, +32 int32 dropped
//       data server links, +36 int32 dropped central links, +40 int64 bytes,
//       +48 int64 and +56 int64 content totals, +64 int32 projects, +68
//       int32 files, +72 int32 versions, +76 text host name
//
// Thread safety: every operation may run on any thread. One re-entrant lock
// guards the links and the database map; it is never held while a data
// server is waited for (listing, totals) or a link is stopped: those work on
// a copy of the links and merge under the lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpserver/CPServerDataServerInterface.h"
#include "cpserver/CPServerUser.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/EncryptedFile.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/DefaultPorts.h"

class CCommNotificationManager;
class CCommTransactionContext;
class CCommTransactionContextManager;
class CCommTransactionRouter;
class CCPServerDataServerIncomingRouter;
class CCPServerDataServerOwner;
class CCPServerInterface;
struct CCPServerUserSession;

// One entry of the list file.
struct CCPServerDataServerListEntry {
  int32_t linkId = -1;
  int32_t port = 0;
  CCoreString address;
  CCoreString name;
  CCoreString description;
};

class CCPServerDSInterfaceManager : public CEncryptedFile {
 public:
  static constexpr const char* kListFileName = "QVCPServerDSInterface.cfg";
  static constexpr int32_t kListFormat = 1;

  enum class ELoad : int32_t {
    kLoaded = 0,   // read whole (it may list no usable entry)
    kMissing = 1,  // no file
    kDamaged = 2,  // refused by the container, another format, or cut short
  };

  CCPServerDSInterfaceManager();
  // Stops every link.
  ~CCPServerDSInterfaceManager() override;

  // Borrowed: the server object (its notification manager among its parts),
  // the shared context manager and the router that receives what the links'
  // connections receive that no thread waits for. REQUIRES: before the
  // first link is added; they outlive the list.
  void SetOwner(CCPServerInterface* server, CCommTransactionContextManager* contexts,
                CCPServerDataServerIncomingRouter* router);
  // The same with the parts given one by one (tests give a fake owner).
  void SetParts(CCPServerDataServerOwner* owner, CCommTransactionContextManager* contexts,
                CCommTransactionRouter* router, CCommNotificationManager* notifications);

  // Links made from now on drive their timers by hand (tests).
  void SetManualLinkTimers(bool manual) { m_manualTimers = manual; }
  // How 69 resolves addresses (ResolveHostAddress by default; tests give a
  // table, so that no name goes to a name server). Before the first 69.
  void SetResolver(std::function<CCoreString(const CCoreString&)> resolver) { m_resolver = std::move(resolver); }
  void SetFilePath(std::string path);
  [[nodiscard]] std::string GetFilePath() const;

  // --- the list ------------------------------------------------------------------------------
  // Removes every link, then adds the file's entries in file order (an entry
  // with an empty address or an invalid port is skipped; the rest of the
  // file is still read). What happened to the file.
  [[nodiscard]] ELoad LoadList();
  // Writes the file from the links in list order; false without a path or
  // when writing failed (the old file is whole then).
  [[nodiscard]] bool SaveList();
  // The file's payload for these entries; false when it would exceed an
  // int32.
  [[nodiscard]] static bool BuildListPayload(const std::vector<CCPServerDataServerListEntry>& entries,
                                             std::vector<uint8_t>* payload);
  // The start-up step: loads the list; when it added no data server, a
  // damaged file is first copied beside it as "<name>.damaged", then the
  // data server at localAddress:8108 named localName is added and the file
  // written. False (event 0xC0020107) when that failed.
  [[nodiscard]] bool LoadOrCreateList(const CCoreString& localAddress, const CCoreString& localName);
  // False for an empty address or an invalid port. linkId -1 takes the next
  // link id; a negative or taken id otherwise takes it too.
  [[nodiscard]] bool AddDataServer(CCoreString address, int32_t port, CCoreString name, CCoreString description,
                                   int32_t linkId = -1);
  // Stops and frees the link; the database lists are refreshed in every
  // case. True when there was such a link.
  bool RemoveDataServer(int32_t linkId);
  // Every link lists its databases again (outside the lock); the database
  // map becomes their union. True when any link answered.
  bool RefreshDatabaseLists();
  // The records of link become records and, when link is in the list, the
  // database map routes exactly their ids to it; both change under the
  // list's lock, so that 104 never offers a database the relay cannot reach.
  void SetLinkDatabases(CCPServerDataServerInterface& link, std::vector<CCPServerDataServerDatabase> records);
  // A link registered or a registered link dropped: unless the links are
  // being stopped, the central server is told (kind 0) and the lists are
  // refreshed.
  void OnDataServerChanged();
  // A data server's 51: the lists are refreshed when that link exists and is
  // connected.
  void OnDatabaseListChanged(int32_t linkId);
  // Disables every link (shutdown).
  void StopAllLinks();
  // The record of databaseId at its link takes the flag; false when no link
  // holds it.
  bool SetDatabaseAvailable(int64_t databaseId, bool available);
  // 99 on every link, with every session or one; true when any link queued it.
  bool SendSessionsToAll();
  bool SendSessionToAll(const CCPServerUserSession& session);
  bool SendSessionToAll(const CCPServerUserPtr& user);
  // Appends every database id of every link (104).
  void CollectDatabaseIds(std::vector<int64_t>* ids) const;
  // Sum of every answering link's 41 totals (asked outside the lock); true
  // when any answered.
  bool SumDataServerTotals(CCPServerDataServerTotals* totals);

  // --- routing -------------------------------------------------------------------------------
  // The end of the client router's and the central router's chains: 37, 69,
  // 71, 73 and 83 are answered here, every other type relayed by its
  // database id. A request from a connection other than the central link is
  // relayed only for the user logged in on it, named in its header. The
  // result is a router handler's: false has the context released unanswered.
  [[nodiscard]] bool RouteTransaction(CCommTransactionContext* context);
  // The administration relay of the central server's requests: by link id
  // at payload 4 (0 for 297), 299 handled here, any other type to
  // RouteTransaction.
  [[nodiscard]] bool RouteAdministrationTransaction(CCommTransactionContext* context);
  // Queues the request on that link when it exists and is connected; reply
  // 6 otherwise.
  [[nodiscard]] bool RelayToDataServer(CCommTransactionContext* context, int32_t linkId);

  // --- for tests and the server object -------------------------------------------------------
  [[nodiscard]] std::shared_ptr<CCPServerDataServerInterface> FindLink(int32_t linkId) const;
  // Link ids in list order.
  [[nodiscard]] std::vector<int32_t> GetLinkIds() const;
  [[nodiscard]] int32_t GetNextLinkId() const;
  [[nodiscard]] int32_t GetDatabaseCount() const;

 private:
  using LinkPtr = std::shared_ptr<CCPServerDataServerInterface>;

  [[nodiscard]] std::vector<LinkPtr> CopyLinks() const;
  [[nodiscard]] bool RelayByDatabase(CCommTransactionContext* context);
  [[nodiscard]] bool OnListDataServers(CCommTransactionContext* context);
  [[nodiscard]] bool OnAddDataServer(CCommTransactionContext* context);
  [[nodiscard]] bool OnEditDataServer(CCommTransactionContext* context);
  [[nodiscard]] bool OnRemoveDataServer(CCommTransactionContext* context);
  [[nodiscard]] bool OnGetProperties(CCommTransactionContext* context);
  [[nodiscard]] bool OnSetGlobalOptionsText(CCommTransactionContext* context);
  // Reads the payload into links added here; false when it is not a format
  // 1 payload read whole (the entries before the fault stay).
  [[nodiscard]] bool ReadListPayload(const uint8_t* payload, int32_t length);
  // Removes every link and stops them outside the lock.
  void RemoveAllLinks();
  [[nodiscard]] int32_t LinkIdFor(int32_t wanted) const QV_REQUIRES(m_lock);

  // The server object's view, when the list was given the server object.
  std::unique_ptr<CCPServerDataServerOwner> m_ownerOfServer;
  CCPServerDataServerOwner* m_owner = nullptr;
  CCommTransactionContextManager* m_manager = nullptr;
  CCommTransactionRouter* m_router = nullptr;
  CCommNotificationManager* m_notifications = nullptr;
  std::atomic<bool> m_manualTimers{false};
  std::function<CCoreString(const CCoreString&)> m_resolver;
  std::atomic<bool> m_stopping{false};

  mutable CCoreLock m_lock;
  std::string m_path QV_GUARDED_BY(m_lock);
  // In list order.
  std::vector<LinkPtr> m_links QV_GUARDED_BY(m_lock);
  std::unordered_map<int64_t, LinkPtr> m_databases QV_GUARDED_BY(m_lock);
  int32_t m_nextLinkId QV_GUARDED_BY(m_lock) = 0;
  // Serialises whole file reads and writes (CEncryptedFile has no lock).
  CCoreLock m_fileLock;
};
