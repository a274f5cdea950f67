#pragma once
// CCentralServerCPInterface: one registered connection point server, as the
// central server keeps it in memory (CCentralServerCPInterfaceManager owns
// it) and stores it in its list file (CCentralServerCPInterfaceFile): its
// id, its name, the description the administrator gave it and the address
// it last logged in from. It is a router: once its server has logged in,
// that connection's requests run on its thread (Dispatch).
//
// The logged-in connection is kept as its registry number and reached for
// each use through the context manager, never through a stored pointer:
// the listener frees ended connections.
//
// Requests of a logged-in link (payload offsets):
//   25  +4 text user name, then text password (the id at +0 is not read:
//       the link's own id counts) -> 26: +0 result, +4 int64 user id,
//       +16 n, +22 text full name, n bytes of packed rights at 20 + S
//       (S the full name's stored size)
//   28  +0 int64 user id -> status 1 when that user was logged in through
//       this link and is now logged out, else 0
//   100 (header user id: a user or -1) -> 101: +0 five flags (the user's
//       group's, else the system-wide ones), +6 date format, +14 text
//       global options, then an empty text
//   103 +8 text new password, for the header's user, logged in through
//       this link, when flag 4 (the group's, else the system-wide) allows
//       -> status 1 when changed, else 0
//   49 (none), 80 (+0 link id, +4 database id, +12 errors, +16 percent,
//       +20 phase), 274 (+0 link id, +4 database id): queued for the
//       administrators, no reply
//   294 (+0 link id, +4 database id, +12 user id, +20 n, n int64 project
//       ids, n int32 levels): the levels in the rights of the user's group
//       (outside 0-3 stored as 3); 295 (+0 link id, +4 database id, +12 n,
//       n int64 project ids): the projects leave every group. A count that
//       is negative or runs past the payload drops the notification whole.
//   any other type -> reply 6
//
// Requests sent to the connection point server (payload offsets), each
// over a CentralServerCPLink taken under the manager's lock and sent after
// it is released; each waits for the answer, 0 (false) at once when the
// link is down or when no answer comes:
//   65  (none) -> status; when it is not 0, 66 (none) follows, one-way
//   67  +0 text new name -> status
//   68  +0 int64 user id -> status
//   297 header database id, header user -1; +0 int32 data server link id,
//       +4 int64 workspace id (12 bytes) -> 298: +0 n, then n pairs of
//       int64 (origin project, derived project)
//   299 +0 text global options -> status
// A reply counts only on the connection its request went out on.
//
// Thread safety: the texts and the id are guarded by the manager's lock;
// callers hold it while they read or change them. The connection number is
// atomic. Dispatch runs on the router's thread; the senders on the
// caller's.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/CommTransactionRouter.h"

class CCentralServerInterface;
class CCommTransactionContext;
class CCommTransactionContextManager;

inline constexpr int32_t kCentralTransactionUserLogIn = 25;
inline constexpr int32_t kCentralTransactionUserLogOut = 28;
inline constexpr int32_t kCentralTransactionSystemChanged = 49;
inline constexpr int32_t kCentralTransactionIntegrityCheck = 80;
inline constexpr int32_t kCentralTransactionGetGlobalOptions = 100;
inline constexpr int32_t kCentralTransactionChangePassword = 103;
inline constexpr int32_t kCentralTransactionBackupCompleted = 274;
inline constexpr int32_t kCentralTransactionProjectsAdded = 294;
inline constexpr int32_t kCentralTransactionProjectsDeleted = 295;
// Sent to a connection point server.
inline constexpr int32_t kCentralTransactionCheckUninstaller = 65;
inline constexpr int32_t kCentralTransactionUninstall = 66;
inline constexpr int32_t kCentralTransactionSetName = 67;
inline constexpr int32_t kCentralTransactionDisconnectUser = 68;
inline constexpr int32_t kCentralTransactionReassignWorkspace = 297;
inline constexpr int32_t kCentralTransactionSetGlobalOptionsText = 299;

// What a send to a connection point server needs: its connection's number
// and the context manager that reaches it. Taken under the manager's lock;
// the send runs after it is released, when the server may be gone: the
// connection is then found no longer or no longer up, and the send gives 0.
struct CentralServerCPLink {
  CCommTransactionContextManager* contexts = nullptr;
  int32_t socketNumber = -1;
};

class CCentralServerCPInterface : public CCommTransactionRouter {
 public:
  CCentralServerCPInterface(int32_t id, std::string name, std::string description, std::string address);
  ~CCentralServerCPInterface() override;

  [[nodiscard]] int32_t GetId() const { return m_id; }
  [[nodiscard]] const std::string& GetName() const { return m_name; }
  [[nodiscard]] const std::string& GetDescription() const { return m_description; }
  [[nodiscard]] const std::string& GetAddress() const { return m_address; }
  void SetName(std::string name) { m_name = std::move(name); }
  void SetDescription(std::string description) { m_description = std::move(description); }
  void SetAddress(std::string address) { m_address = std::move(address); }

  // Borrowed; null unwires. REQUIRES: before the router starts.
  void SetServer(CCentralServerInterface* server) { m_server = server; }

  // It holds a connection and that connection is still up.
  [[nodiscard]] bool IsConnected() const;
  // Stores connection socketNumber; when it is up, the address becomes its
  // peer's IPv4 text (REQUIRES: the manager's lock). False, nothing stored,
  // when the connection is not up.
  [[nodiscard]] bool AttachConnection(int32_t socketNumber);
  // Releases the contexts of the connection, gives the connection back to
  // the router it had before AttachConnection and forgets it; the address
  // stays. A frame that was being handed over at that moment may still
  // reach this router: the manager frees a server only once its last
  // connection has left the registry.
  void Detach();
  // The logged-in connection's number, -1 when none.
  [[nodiscard]] int32_t GetSocketNumber() const { return m_socketNumber.load(); }
  // The link to the logged-in connection (socket number -1 when none).
  [[nodiscard]] CentralServerCPLink GetLink() const;

  // --- the senders; each 0 (false) at once when the link is down ---
  // How long a sender waits for its answer on a link that stays up: two
  // of the link's keep-alive periods, so that a connection point server
  // that never answers cannot hold the caller (an administrator's request)
  // for the transport's ten minutes.
  static constexpr uint64_t kReplyWaitMs = 60000;
  // 65; when it answered other than 0, 66 without a wait. 65's status byte.
  [[nodiscard]] static int32_t SendUninstall(const CentralServerCPLink& link);
  // 67 with the new name; the status byte.
  [[nodiscard]] static int32_t SendSetName(const CentralServerCPLink& link, const std::string& name);
  // 68 for userId; the status byte.
  [[nodiscard]] static int32_t SendDisconnectUser(const CentralServerCPLink& link, int64_t userId);
  // 299 with the global options text; the status byte.
  [[nodiscard]] static int32_t SendGlobalOptionsText(const CentralServerCPLink& link, const std::string& text);
  // 297 for the workspace of database databaseId on the data server that
  // the connection point server knows as dataServerLinkId. The pairs of 298
  // are appended to *origins and *derived; true when any was. When the two
  // lists end unequal (a pair cut short) both are emptied: false.
  [[nodiscard]] static bool SendReassignWorkspace(const CentralServerCPLink& link, int64_t databaseId,
                                                  int32_t dataServerLinkId, int64_t workspaceId,
                                                  std::vector<int64_t>* origins, std::vector<int64_t>* derived);

  // The requests of the logged-in link.
  [[nodiscard]] bool Dispatch(CCommTransactionContext* context);

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  [[nodiscard]] bool OnUserLogIn(CCommTransactionContext* context);
  [[nodiscard]] bool OnUserLogOut(CCommTransactionContext* context);
  [[nodiscard]] bool OnGetGlobalOptions(CCommTransactionContext* context);
  [[nodiscard]] bool OnChangePassword(CCommTransactionContext* context);
  // Notifications: queued, then released without a reply.
  [[nodiscard]] bool OnNotification(CCommTransactionContext* context, int32_t type);
  void OnProjectsAdded(CCommTransactionContext* context);
  void OnProjectsDeleted(CCommTransactionContext* context);

  const int32_t m_id;
  std::string m_name;
  std::string m_description;
  std::string m_address;
  CCentralServerInterface* m_server = nullptr;
  std::atomic<int32_t> m_socketNumber{-1};
  // Where the logged-in connection's requests went before it logged in.
  std::atomic<CCommTransactionRouter*> m_previousRouter{nullptr};
};
