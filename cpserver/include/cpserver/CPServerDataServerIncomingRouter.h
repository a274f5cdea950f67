#pragma once
// CCPServerDataServerIncomingRouter: the router thread of everything the
// data server links receive that no thread waits for. Requests: the data
// servers' notifications (51, 80, 274, 294, 295) are queued for the central
// server and never answered; any other request from a data server gets
// TransactionNotHandledReply (a data server may not send administration requests through this
// server). Replies: a relayed request's reply goes back to the connection
// the request came on; the reply to 99 is dropped.
//
// Notification payloads as the data servers send them (little-endian):
//   51   +0 int32 link id
//   80   +0 int32 link id, +4 int64 database id, +12 int32 errors, +16 int32
//        percent, +20 int32 phase                         (24 bytes)
//   274  +0 int32 link id, +4 int64 database id            (12 bytes)
//   295  +0 int32 link id, +4 int64 database id, +12 int32 n, +16 n int64
//   294  +0 int32 link id, +4 int64 database id, +12 int64 user id, +20
//        int32 n, +24 n int64 project ids, then n int32 rights
// A shorter one, or a count that is negative or runs past the payload, is
// dropped.
//
// Thread safety: as CCommTransactionRouter; the parts are set before the
// links connect.

#include <atomic>

#include "transport/CommTransactionRouter.h"

class CCommNotificationManager;
class CCommTransactionContext;
class CCPServerDSInterfaceManager;
class CCPServerInterface;

class CCPServerDataServerIncomingRouter : public CCommTransactionRouter {
 public:
  CCPServerDataServerIncomingRouter() = default;
  ~CCPServerDataServerIncomingRouter() override;

  // Borrowed: the server object (for its notification manager) and the data
  // server list. REQUIRES: before Start; they outlive the router.
  void SetOwner(CCPServerInterface* server, CCPServerDSInterfaceManager* list);
  // The same with the parts given one by one (tests).
  void SetParts(CCommNotificationManager* notifications, CCPServerDSInterfaceManager* list);

  // The router's request operation: notifications queued, anything else
  // answered 6. Nothing is handled before the parts are set.
  [[nodiscard]] bool Dispatch(CCommTransactionContext* context);

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;
  [[nodiscard]] bool HandleResponse(CCommTransactionContext* context) override;

 private:
  std::atomic<CCommNotificationManager*> m_notifications{nullptr};
  std::atomic<CCPServerDSInterfaceManager*> m_list{nullptr};
};
