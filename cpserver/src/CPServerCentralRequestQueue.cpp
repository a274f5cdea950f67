#include "cpserver/CPServerCentralRequestQueue.h"

#include <utility>

#include "cpserver/CPServerIncomingRouter.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr uint32_t kWaitPeriodMs = 5000;

}  // namespace

CCPServerCentralRequestQueue::CCPServerCentralRequestQueue(CCPServerIncomingRouter& router) : m_router(router) {}

CCPServerCentralRequestQueue::~CCPServerCentralRequestQueue() { Shutdown(); }

bool CCPServerCentralRequestQueue::QueueRequest(CCommTransactionContext* context) {
  if (context == nullptr) return false;
  {
    const CCoreLockGuard guard(m_lock);
    m_items.push_back(Item{context, nullptr});
  }
  m_wakeEvent.Set();
  return true;
}

bool CCPServerCentralRequestQueue::QueueLogOut(CCPServerUserPtr user) {
  if (user == nullptr) return false;
  {
    const CCoreLockGuard guard(m_lock);
    m_items.push_back(Item{nullptr, std::move(user)});
  }
  m_wakeEvent.Set();
  return true;
}

bool CCPServerCentralRequestQueue::Stop() {
  ClearRunFlag();
  m_wakeEvent.Set();
  return CCommThreadedExecutor::Stop();
}

void CCPServerCentralRequestQueue::Shutdown() {
  (void)Stop();
  std::deque<Item> left;
  {
    const CCoreLockGuard guard(m_lock);
    left.swap(m_items);
  }
  for (const Item& item : left) {
    if (item.context == nullptr) continue;
    CCommTransactionContextManager* manager = item.context->GetManager();
    if (manager != nullptr) (void)manager->ReleaseContext(item.context);
  }
}

bool CCPServerCentralRequestQueue::TakeHead(Item* item) {
  const CCoreLockGuard guard(m_lock);
  if (m_items.empty()) return false;
  *item = std::move(m_items.front());
  m_items.pop_front();
  return true;
}

bool CCPServerCentralRequestQueue::Run() {
  bool worked = false;
  while (ShouldRun()) {
    Item item;
    while (ShouldRun() && TakeHead(&item)) {
      worked = true;
      if (item.context != nullptr) {
        if (!m_router.DispatchCentral(item.context)) {
          CCommTransactionContextManager* manager = item.context->GetManager();
          if (manager != nullptr) (void)manager->ReleaseContext(item.context);
        }
      } else {
        m_router.LogOutEndedSession(item.logOut);
      }
      item = Item();
    }
    (void)m_wakeEvent.Wait(kWaitPeriodMs);
  }
  return worked;
}
