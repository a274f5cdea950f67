/*
 * Spreads work for the central server over a fixed set of lanes, picked by a hash of the user
 * name, so that requests and log-outs of one name meet on the same lane. A queued request ends in
 * the router's DispatchCentral, a queued log-out in its LogOutEndedSession. Start and Shutdown act
 * on all lanes together.
 */
#include "cpserver/CPServerCentralRequestQueue.h"

#include <utility>

#include "cpserver/CPServerIncomingRouter.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// FNV-1a over the name as the central server compares names: ASCII case
// ignored, so that "Ann" and "ann" share a lane.
uint64_t HashName(const std::string& name) {
  uint64_t hash = 1469598103934665603ULL;
  for (const char c : name) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // The cast keeps bytes from 128 up from being sign-extended into the high bits where char is
    // signed.
    hash = (hash ^ static_cast<uint8_t>(lower)) * 1099511628211ULL;
  }
  return hash;
}

}  // namespace

CCPServerCentralRequestQueue::CCPServerCentralRequestQueue(CCPServerIncomingRouter& router) : m_router(router) {
  m_lanes.reserve(kLaneCount);
  for (uint32_t i = 0; i < kLaneCount; ++i) m_lanes.push_back(std::make_unique<CServiceWorkQueue>(1, kLaneCapacity));
}

CCPServerCentralRequestQueue::~CCPServerCentralRequestQueue() { Shutdown(); }

bool CCPServerCentralRequestQueue::Start() {
  for (const std::unique_ptr<CServiceWorkQueue>& lane : m_lanes) {
    if (!lane->Start()) {
      // One lane that fails to start stops them all, so a failed Start leaves no half-running set.
      Shutdown();
      return false;
    }
  }
  return true;
}

void CCPServerCentralRequestQueue::Shutdown() {
  for (const std::unique_ptr<CServiceWorkQueue>& lane : m_lanes) lane->Stop();
}

CServiceWorkQueue& CCPServerCentralRequestQueue::LaneOf(const std::string& name) {
  return *m_lanes[HashName(name) % m_lanes.size()];
}

bool CCPServerCentralRequestQueue::QueueRequest(CCommTransactionContext* context, const std::string& name,
                                                uint64_t delayMs) {
  if (context == nullptr) return false;
  CCommTransactionContextManager* manager = context->GetManager();
  if (manager == nullptr) return false;
  const int64_t id = context->GetTransactionId();
  // Works from the manager and the id alone, so it never has to touch the context.
  const auto release = [manager, id] { manager->ReleaseContextById(id); };
  CCPServerIncomingRouter* router = &m_router;
  return LaneOf(name).TrySubmit(
      [router, context, release] {
        if (!router->DispatchCentral(context)) release();
      },
      delayMs, release);
}

bool CCPServerCentralRequestQueue::QueueLogOut(CCPServerUserPtr user) {
  if (user == nullptr) return false;
  const std::string name = user->GetName();
  CCPServerIncomingRouter* router = &m_router;
  // The task holds its own shared pointer, so the record outlives its removal from the user
  // manager.
  return LaneOf(name).TrySubmit([router, user = std::move(user)] { router->LogOutEndedSession(user); });
}
