/*
 * Drains a first-in first-out queue of transaction contexts in Run, passing incoming ones to
 * HandleRequest and arrived replies to HandleResponse. Producers append through QueueContext or
 * QueueTransaction and set the wake event; Run takes contexts with TakeHead, hands them to Route
 * and waits once the queue is empty. The queue lock guards the deque alone, while the manager
 * pointer is loaded separately by the methods that need it. Contexts left over when a run ends or
 * the router shuts down go through ReleaseQueued.
 */
#include "transport/CommTransactionRouter.h"

#include <new>
#include <vector>

#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

CCommTransactionRouter::CCommTransactionRouter() = default;

CCommTransactionRouter::~CCommTransactionRouter() {
  // Qualified: also the last resort of routers that did not shut down.
  CCommTransactionRouter::Shutdown();
}

void CCommTransactionRouter::SetContextManager(CCommTransactionContextManager* manager) { m_manager.store(manager); }

CCommTransactionContextManager* CCommTransactionRouter::GetContextManager() const { return m_manager.load(); }

bool CCommTransactionRouter::Stop() {
  // The flag is cleared before the event is set, so a thread woken from its wait already sees
  // ShouldRun as false. Without the event it could sleep on for up to kWaitPeriodMs.
  ClearRunFlag();
  m_wakeEvent.Set();
  return CCommThreadedExecutor::Stop();
}

bool CCommTransactionRouter::Shutdown() {
  const bool wasRunning = IsRunning();
  ReleaseQueued();
  CCommTransactionRouter::Stop();
  // What was queued while the thread ended goes too.
  ReleaseQueued();
  return wasRunning;
}

bool CCommTransactionRouter::QueueContext(CCommTransactionContext* context) {
  if (context == nullptr) {
    return false;
  }
  {
    CCoreLockGuard guard(m_queueLock);
    try {
      m_queue.push_back(context);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Still under the lock: once that is released the context can be taken, and Route's
    // SetRouter(nullptr) has to come after this call. It follows the push so that a failed push
    // leaves the context's router as it was.
    context->SetRouter(this);
  }
  m_wakeEvent.Set();
  return true;
}

bool CCommTransactionRouter::QueueTransaction(int32_t socketNumber, uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = m_manager.load();
  if (frame == nullptr) {
    return false;
  }
  if (manager == nullptr) {
    // No cache to give the frame back to; it cannot be the router's.
    return false;
  }
  CCommTransactionContext* context = manager->CreateIncomingContext(socketNumber, frame, length);
  if (context == nullptr) {
    return false;
  }
  if (!QueueContext(context)) {
    manager->ReleaseContext(context);
    return false;
  }
  return true;
}

int32_t CCommTransactionRouter::GetQueueLength() const {
  CCoreLockGuard guard(m_queueLock);
  return static_cast<int32_t>(m_queue.size());
}

bool CCommTransactionRouter::Run() {
  bool routed = false;
  while (ShouldRun()) {
    CCommTransactionContext* context = TakeHead();
    if (context != nullptr) {
      // Reset comes before the draining loop. A context queued just before it loses its signal but
      // is found by the TakeHead calls below, and one queued after the last of them sets the event
      // again, so the wait need not run its full period.
      m_wakeEvent.Reset();
    }
    while (context != nullptr && ShouldRun()) {
      // By id: a handler may have released the context, which may even be
      // in use again under another id by now.
      const int64_t id = context->GetTransactionId();
      if (Route(context)) {
        routed = true;
      } else if (CCommTransactionContextManager* manager = m_manager.load()) {
        manager->ReleaseContextById(id);
      }
      context = TakeHead();
    }
    if (context != nullptr) {
      // Taken while stopping: released with the rest of the queue.
      CCommTransactionContextManager* manager = m_manager.load();
      if (manager != nullptr) {
        manager->ReleaseContext(context);
      }
      break;
    }
    (void)m_wakeEvent.Wait(kWaitPeriodMs);
  }
  return routed;
}

bool CCommTransactionRouter::OnRunEnd() {
  ReleaseQueued();
  return true;
}

bool CCommTransactionRouter::Route(CCommTransactionContext* context) {
  CCommTransactionContextManager* manager = m_manager.load();
  if (context == nullptr || manager == nullptr) {
    return false;
  }
  context->SetRouter(nullptr);
  switch (context->GetState()) {
    case ECommContextState::kIncoming:
      context->SetState(ECommContextState::kHandling);
      return HandleRequest(context);
    case ECommContextState::kReplyArrived:
      context->SetState(ECommContextState::kReplyRouted);
      context->RenewTimeStamp();
      return HandleResponse(context);
    // Any other state has no handler; the false result makes Run release the context by its id.
    default:
      return false;
  }
}

bool CCommTransactionRouter::HandleRequest(CCommTransactionContext* context) {
  CCommTransactionContextManager* manager = m_manager.load();
  // The request is released without a reply; false means there was no manager or the release
  // failed.
  return manager != nullptr && manager->ReleaseContextById(context->GetTransactionId());
}

bool CCommTransactionRouter::HandleResponse(CCommTransactionContext* context) {
  uint8_t* reply = context->GetReply();
  if (reply == nullptr) {
    return false;
  }
  reply[kFrameOffsetKeepSequence] = 0;
  return context->SendReply();
}

void CCommTransactionRouter::ReleaseQueued() {
  std::deque<CCommTransactionContext*> queued;
  {
    CCoreLockGuard guard(m_queueLock);
    // The swap empties the shared queue in one step, so contexts queued from here on land in a
    // fresh deque.
    queued.swap(m_queue);
  }
  // Outside the queue lock: the manager's lock is taken before it, never
  // inside it.
  CCommTransactionContextManager* manager = m_manager.load();
  if (manager == nullptr) {
    return;
  }
  for (CCommTransactionContext* context : queued) {
    manager->ReleaseContextById(context->GetTransactionId());
  }
}

CCommTransactionContext* CCommTransactionRouter::TakeHead() {
  CCoreLockGuard guard(m_queueLock);
  if (m_queue.empty()) {
    return nullptr;
  }
  CCommTransactionContext* context = m_queue.front();
  m_queue.pop_front();
  return context;
}
