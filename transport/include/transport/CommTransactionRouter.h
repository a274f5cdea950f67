#pragma once
// CCommTransactionRouter: a worker thread with a queue that hands each
// received request, and each reply that no thread waits for, to a handler,
// one after another in the order they were queued. Connections queue to it
// from their incoming-data threads (QueueContext, QueueTransaction); every
// program derives its routers from it and overrides HandleRequest with its
// switch over transaction types, answering a type it does not handle with
// CCommTransactionContext::ReplyNotHandled. A handler may block the thread
// (a relay's ForwardFrame does), which delays the rest of the queue.
//
// Lifecycle: construct, SetContextManager, Start. The most-derived
// destructor calls Shutdown() first, since the thread calls the derived
// handlers; this base destructor shuts down too, for routers that override
// nothing. Contexts still queued at shutdown are released unanswered.
//
// Thread safety: QueueContext, QueueTransaction and GetQueueLength may be
// called on any thread; Start, Stop and Shutdown by the owner. Handlers
// run on the router's thread only. The queue lock is never held while a
// context is routed or released.

#include <atomic>
#include <cstdint>
#include <deque>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"
#include "transport/CommThreadedExecutor.h"

class CCommTransactionContext;
class CCommTransactionContextManager;

class CCommTransactionRouter : public CCommThreadedExecutor {
 public:
  // Longest sleep between looks at the queue and the run flag.
  static constexpr uint32_t kWaitPeriodMs = 5000;

  CCommTransactionRouter();
  ~CCommTransactionRouter() override;

  // REQUIRES: set before the first context is queued; outlives the router.
  void SetContextManager(CCommTransactionContextManager* manager);
  [[nodiscard]] CCommTransactionContextManager* GetContextManager() const;

  // Also wakes the thread, so that stopping does not wait for its sleep.
  bool Stop() override;
  // Releases every queued context, then stops the thread. False when the
  // thread was not running.
  virtual bool Shutdown();

  // Appends the context to the queue, marks it as queued here (ageing
  // leaves it alone) and wakes the thread. False for a null context or when
  // the queue cannot grow; the caller keeps the context.
  [[nodiscard]] virtual bool QueueContext(CCommTransactionContext* context);
  // A received request of connection socketNumber: makes its context
  // (CCommTransactionContextManager::CreateIncomingContext) and queues it.
  // Takes the frame, except without a manager (false, the caller keeps
  // it); false also when no context can be made or the queue refused it
  // (the context is then released).
  [[nodiscard]] bool QueueTransaction(int32_t socketNumber, uint8_t* frame, int32_t length);

  [[nodiscard]] int32_t GetQueueLength() const;

 protected:
  // Routes every queued context, then sleeps until woken or kWaitPeriodMs;
  // until the run flag clears. True when a context was routed.
  [[nodiscard]] bool Run() override;
  // Releases what is still queued.
  bool OnRunEnd() override;

  // A request (state 1) goes to HandleRequest in state 2, a reply nobody
  // waited for (state 3) to HandleResponse in state 4 with its time stamp
  // renewed; the router mark is cleared either way. False for a null
  // context, no manager, any other state, or a handler's false; the thread
  // then releases the context by its id.
  [[nodiscard]] virtual bool Route(CCommTransactionContext* context);
  // The base releases the request unanswered and returns the release's
  // result: a router that does not override it drops every request.
  [[nodiscard]] virtual bool HandleRequest(CCommTransactionContext* context);
  // The base passes the reply on through the connection the context belongs
  // to (keep-sequence flag cleared): this completes a relay that was
  // forwarded without waiting.
  [[nodiscard]] virtual bool HandleResponse(CCommTransactionContext* context);

  // Takes every queued context off the queue and releases it.
  void ReleaseQueued();

 private:
  [[nodiscard]] CCommTransactionContext* TakeHead();

  std::atomic<CCommTransactionContextManager*> m_manager{nullptr};
  mutable CCoreLock m_queueLock;
  std::deque<CCommTransactionContext*> m_queue QV_GUARDED_BY(m_queueLock);
  CPlatformEvent m_wakeEvent{false, false};
};
