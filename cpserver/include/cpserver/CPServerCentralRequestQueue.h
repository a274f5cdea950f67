#pragma once
// CCPServerCentralRequestQueue: the thread on which the client requests that
// wait for the central server run (log-ins 25, log-outs 28, 100 and 103),
// one at a time in the order they came, together with the log-outs of
// clients whose connection ended. Relayed requests keep the client router's
// thread to themselves and never queue behind a password check at the
// central server; a log-out sent for an ended connection stays in order
// with a later log-in under the same name.
//
// Thread safety: QueueRequest and QueueLogOut may run on any thread; Start
// and Shutdown belong to the owner. The work runs on the queue's thread.

#include <cstdint>
#include <deque>

#include "cpserver/CPServerUser.h"
#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"
#include "transport/CommThreadedExecutor.h"

class CCommTransactionContext;
class CCPServerIncomingRouter;

class CCPServerCentralRequestQueue : public CCommThreadedExecutor {
 public:
  // REQUIRES: router outlives the queue.
  explicit CCPServerCentralRequestQueue(CCPServerIncomingRouter& router);
  ~CCPServerCentralRequestQueue() override;

  // Queues a received request (the queue answers or releases it); false
  // for null, the caller keeps it.
  [[nodiscard]] bool QueueRequest(CCommTransactionContext* context);
  // Queues the central log-out of user, whose connection has ended.
  [[nodiscard]] bool QueueLogOut(CCPServerUserPtr user);

  bool Stop() override;
  // Stops the thread, then releases the requests still queued unanswered
  // and drops the log-outs.
  void Shutdown();

 protected:
  [[nodiscard]] bool Run() override;

 private:
  struct Item {
    CCommTransactionContext* context = nullptr;
    CCPServerUserPtr logOut;
  };

  [[nodiscard]] bool TakeHead(Item* item);

  CCPServerIncomingRouter& m_router;
  mutable CCoreLock m_lock;
  std::deque<Item> m_items QV_GUARDED_BY(m_lock);
  CPlatformEvent m_wakeEvent{false, false};
};
