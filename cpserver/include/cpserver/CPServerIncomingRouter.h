#pragma once
// CCPServerIncomingRouter: the router of every request a client sends to
// the connection point server. It answers 104 itself; 25, 28, 100 and 103
// go on to its central request queue (CCPServerCentralRequestQueue), since
// they wait for the central server; the types a client may not send (the
// administration types the central server relays, 297, 299, and 11, 39,
// 41, 99, 267) get TransactionNotHandledReply; every other type goes to the data server list
// (CCPServerDSInterfaceManager::RouteTransaction).
//
// A refused log-in (result 2) is counted against its name and its
// client's address (CLogInThrottle): the next log-ins of either wait, each
// refusal is an event naming the address, and after a few in a row the
// connection is closed after the reply.
//
// Client requests (payload offsets):
//   25  +0 int32 unused, +4 text name, then text password -> UserLogInReply: +0 int32
//       result, +4 int64 user id (-1 when the central server gave none),
//       +12 int32 0, +16 text full name, then text this server's name
//   28  +0 int64 user id -> status 1 when that is the connection's own user
//       and it was logged out, else 0
//   100 (none), 103 (+8 text new password, the header's user) -> forwarded
//       to the central server and its answer passed back; TransactionNotHandledReply while the
//       central link is not logged in; 103 for another user than the
//       connection's -> status 0, not forwarded
//   104 (none) -> ListDatabasesReply: +0 int32 count, +4 count int64 database ids
//
// Thread safety: the handlers run on the router's thread or on the queue's
// thread; they reach the server's parts, which guard themselves.

#include <cstdint>

#include "cpserver/CPServerCentralRequestQueue.h"
#include "transport/CommTransactionRouter.h"
#include "transport/TransactionTypes.h"

class CCPServerCentralServerInterface;
class CCPServerDSInterfaceManager;
class CCPServerInterface;
class CCommTransactionContext;

// Results of UserLogInReply.
inline constexpr int32_t kCPLogInAccepted = 0;
inline constexpr int32_t kCPLogInElsewhere = 1;
inline constexpr int32_t kCPLogInRefused = 2;
inline constexpr int32_t kCPLogInNoCentralServer = 3;
inline constexpr int32_t kCPLogInFailed = 4;

class CCPServerIncomingRouter : public CCommTransactionRouter {
 public:
  CCPServerIncomingRouter();
  ~CCPServerIncomingRouter() override;

  // Borrowed. REQUIRES: before Start; they outlive the router.
  void SetOwner(CCPServerInterface* owner, CCPServerDSInterfaceManager* dataServers,
                CCPServerCentralServerInterface* central);

  // Starts the router's thread and its queue's.
  [[nodiscard]] bool Start() override;
  // Both threads stop; what is still queued is released unanswered.
  bool Shutdown() override;

  // True for the types a client connection may not send.
  [[nodiscard]] static bool IsForbiddenClientType(ETransactionType type);

  // The router's request operation.
  [[nodiscard]] bool Dispatch(CCommTransactionContext* context);
  // The queue's: 25, 28, 100 and 103.
  [[nodiscard]] bool DispatchCentral(CCommTransactionContext* context);
  // The queue's central log-out of a user whose connection ended.
  void LogOutEndedSession(const CCPServerUserPtr& user);

  [[nodiscard]] CCPServerCentralRequestQueue& GetCentralRequestQueue() { return m_centralRequests; }

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  // 25 onto the lane of its user name, held back as long as the throttle
  // says; a lane that refuses it is answered with result 4.
  [[nodiscard]] bool QueueLogIn(CCommTransactionContext* context);
  [[nodiscard]] bool OnLogIn(CCommTransactionContext* context);
  [[nodiscard]] bool OnLogOut(CCommTransactionContext* context);
  [[nodiscard]] bool OnForwardToCentral(CCommTransactionContext* context);
  [[nodiscard]] bool OnChangePassword(CCommTransactionContext* context);
  [[nodiscard]] bool OnListDatabases(CCommTransactionContext* context);

  CCPServerInterface* m_owner = nullptr;
  CCPServerDSInterfaceManager* m_dataServers = nullptr;
  CCPServerCentralServerInterface* m_central = nullptr;
  CCPServerCentralRequestQueue m_centralRequests{*this};
};
