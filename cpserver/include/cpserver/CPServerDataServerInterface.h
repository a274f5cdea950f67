#pragma once
// CCPServerDataServerInterface: the connection point server's link to one
// data server of its list (CCPServerDSInterfaceManager): the connection
// (CCPDataServerSocket), the router thread that sends the requests queued for
// that data server, the records of its databases and the reconnect timer.
//
// A link connects only while the server is logged in to the central server:
// it connects, registers (11, with the link proof under the link secret),
// lists the databases (39), announces the logged-in users (99), then stops
// its timer. When the connection closes the timer runs again, one try every
// 2000 ms.
//
// Requests the link sends (payload offsets; texts CVLStringManager records,
// W = record span 8 + L * w, G = stored size):
//   11  +0 int32 link id, +4 empty text, +12 challenge, then W apart: send
//       time, MAC (CCommLinkProof, label "cp")
//       <- 12: +0 int32 result (0 accepted), +4 text proof (label
//       "dataserver" over the challenge), checked: a wrong one is a refusal
//   39  <- 40: +0 int32 n; per database: int64 id, byte available, byte 0,
//       int32 status, then name, description, folder W apart
//   41  <- 42: +0 int32 n, +4 int64 bytes, +12 int32 projects, +16 int32
//       files, +20 int32 file versions, +24 int64, +32 int64 content totals
//   99  +0 int32 users, +4 text global options; entry E from 12 + G: +0 int64
//       user id, +8 int32 rights length n, +12 text full name, n rights bytes
//       from E + 20 + G(name); the next entry follows them
// The link's secret is never sent: the text at 11's +4 stays empty.
//
// Thread safety: every operation may be called on any thread. The connect
// lock is taken only with TryLock by TryConnect and by Disable; the
// database lock guards only the records (no wait for a data server runs
// under it) and may be taken under the list's lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cpserver/CPDataServerSocket.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommSystemTimer.h"
#include "transport/CommTransactionRouter.h"

class CCPServerDataServerOwner;
class CCPServerDSInterfaceManager;
class CCommTransactionContextManager;
struct CCPServerUserSession;

// One database of a data server as reply 40 listed it.
struct CCPServerDataServerDatabase {
  bool available = false;
  int32_t status = 0;
  int64_t databaseId = -1;
  CCoreString name;
  CCoreString description;
  CCoreString folder;
};

// The totals of reply 42, summed over data servers for reply 84.
struct CCPServerDataServerTotals {
  int64_t bytes = 0;
  int32_t projects = 0;
  int32_t files = 0;
  int32_t versions = 0;
  int64_t contentTotal = 0;
  int64_t secondContentTotal = 0;

  void Add(const CCPServerDataServerTotals& other);
};

class CCPServerDataServerInterface : public CCommTransactionRouter {
 public:
  static constexpr int32_t kRegisterType = 11;
  static constexpr int32_t kListDatabasesType = 39;
  static constexpr int32_t kGetTotalsType = 41;
  static constexpr int32_t kRegisterUserSessionsType = 99;
  static constexpr const char* kRequestProofLabel = "cp";
  static constexpr const char* kReplyProofLabel = "dataserver";

  // A link with its timer's thread running unless manualTimer (tests then
  // call OnTimerTick themselves). Enabled; no address yet.
  // REQUIRES: owner, list and manager outlive the link.
  CCPServerDataServerInterface(CCPServerDataServerOwner& owner, CCPServerDSInterfaceManager& list,
                               CCommTransactionContextManager& manager, int32_t linkId, CCoreString name,
                               CCoreString description, bool manualTimer);
  // Stops the link and its threads.
  ~CCPServerDataServerInterface() override;

  // Stores address and port; false for an empty address or an invalid
  // port. Otherwise binds the socket to the context manager and to router
  // (where its requests and unawaited replies go) and enables the timer,
  // whose first tick tries to connect. REQUIRES: called once.
  [[nodiscard]] bool SetAddress(CCoreString address, int32_t port, CCommTransactionRouter& router);
  // One try to connect when enabled, not connecting and not connected;
  // false at once while another try runs. True when the link registered.
  bool TryConnect();
  // The timer's tick: TryConnect while the server is logged in to the
  // central server.
  void OnTimerTick();
  // The socket's close handling (after the transport's own): the requests
  // relayed on the connection and not answered yet take reply 6.
  void OnConnectionClosed();
  // No more tries; waits for a running one; the contexts outstanding on the
  // connection are released and the connection closed.
  void Disable();
  // Disable for good: what is queued on the router is released, the records
  // freed. (The router's own Stop ends its thread.)
  void StopLink();

  // 39: the records become the data server's list, and the list's database
  // map routes their ids to this link; false when no reply 40 came (the
  // records are then empty).
  bool ListDatabases();
  // 41: *totals (zeroed first) takes reply 42's totals when it lists a
  // database; false when no reply came.
  bool GetTotals(CCPServerDataServerTotals* totals);
  // 99 with sessions, queued on the router without waiting; false for no
  // sessions, no central log-in, or when it could not be queued.
  bool SendSessions(const std::vector<CCPServerUserSession>& sessions);

  [[nodiscard]] int32_t GetLinkId() const { return m_linkId; }
  [[nodiscard]] CCoreString GetAddress() const;
  [[nodiscard]] int32_t GetPort() const;
  [[nodiscard]] CCoreString GetName() const;
  [[nodiscard]] CCoreString GetDescription() const;
  void SetNameAndDescription(CCoreString name, CCoreString description);
  [[nodiscard]] bool IsConnected() const { return m_socket.IsConnected(); }
  [[nodiscard]] bool IsRegistered() const { return m_registered.load(); }
  // Connected and its registration accepted: only then can a relayed request
  // get an answer (a data server that refused the proof answers nothing).
  [[nodiscard]] bool IsLinkUp() const { return m_registered.load() && m_socket.IsConnected(); }
  [[nodiscard]] bool IsTimerEnabled() const;
  [[nodiscard]] CCPDataServerSocket& GetSocket() { return m_socket; }

  // A copy of the records, in reply 40's order.
  [[nodiscard]] std::vector<CCPServerDataServerDatabase> GetDatabases() const;
  // The records become records (the list calls it with its map).
  void SetDatabases(std::vector<CCPServerDataServerDatabase> records);
  // The record's available flag; false when the link has no such record.
  bool SetDatabaseAvailable(int64_t databaseId, bool available);
  // Every record's available flag becomes 0 (the connection is down).
  void ClearAvailability();

 protected:
  // A request queued here (a relayed one or 99) goes out on the link's
  // connection without waiting. A relayed one that cannot be sent is
  // answered with reply 6 under its requester's id; false (the router
  // releases it) for 99 or when even that reply cannot be sent.
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  class ConnectionTimer;

  [[nodiscard]] bool Connect();
  // Reply 6, through the relay's reply path, to every request relayed on
  // the link's connection that has no reply yet.
  void FailPendingRelays();
  [[nodiscard]] bool Register();
  // Sends frame (a request of the shared manager) and waits for its reply;
  // *context holds it on true.
  [[nodiscard]] bool Exchange(uint8_t* frame, CCommTransactionContext** context);

  CCPServerDataServerOwner& m_owner;
  CCPServerDSInterfaceManager& m_list;
  CCommTransactionContextManager& m_manager;
  const int32_t m_linkId;

  mutable CCoreLock m_infoLock;
  CCoreString m_address QV_GUARDED_BY(m_infoLock);
  int32_t m_port QV_GUARDED_BY(m_infoLock) = 0;
  CCoreString m_name QV_GUARDED_BY(m_infoLock);
  CCoreString m_description QV_GUARDED_BY(m_infoLock);

  CCoreLock m_connectLock;
  mutable CCoreLock m_databaseLock;
  std::vector<CCPServerDataServerDatabase> m_databases QV_GUARDED_BY(m_databaseLock);

  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_registered{false};
  std::atomic<bool> m_enabled{true};
  std::atomic<bool> m_bound{false};

  CCPDataServerSocket m_socket{*this};
  std::unique_ptr<ConnectionTimer> m_timer;
};
