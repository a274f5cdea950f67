/*
 * Keeps the table of live transaction contexts, gives each an id, and owns the block cache for
 * their frames. CreateContext enters a request, CreateIncomingContext one from a peer, and
 * OnReplyReceived matches a reply to its request and hands it to the waiting thread or a router.
 * ReleaseLocked takes a context out and may keep the object for reuse. m_lock guards the table,
 * the spares and the links between contexts; methods ending in Locked expect it held. A timer
 * releases old finished contexts, and the idle event is set while the table is empty.
 */
#include "transport/CommTransactionContextManager.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSystemTimer.h"
#include "transport/CommTransactionRouter.h"

// Ages the contexts of its manager every kAgingPeriodMs.
class ContextAgingTimer : public CCommSystemTimer {
 public:
  explicit ContextAgingTimer(CCommTransactionContextManager& manager) : m_manager(manager) {
    SetPeriod(CCommTransactionContextManager::kAgingPeriodMs);
  }
  // Stops the thread here, while the OnTimer override and m_manager still exist.
  ~ContextAgingTimer() override { Shutdown(); }

 protected:
  void OnTimer() override { m_manager.AgeContexts(); }

 private:
  CCommTransactionContextManager& m_manager;
};

namespace {

uint64_t NowMs() { return PlatformGetClock().GetTickMs(); }

}  // namespace

CCommTransactionContextManager::CCommTransactionContextManager()
    : m_agingTimer(std::make_unique<ContextAgingTimer>(*this)) {
  m_random.SeedFromTime();
  // Frames carry passwords (log-ins, password changes, administrators'
  // edits), and received bytes wait in these blocks before they are cut
  // into frames: none of it may outlive its use.
  m_blockCache.SetWipeOnFree(true);
}

CCommTransactionContextManager::~CCommTransactionContextManager() {
  // Stopped before the lock is taken: a tick needs this lock in AgeContexts, and Shutdown waits
  // for the tick, so the other order could deadlock.
  m_agingTimer->Shutdown();
  CCoreLockGuard guard(m_lock);
  for (void* value = m_contexts.IterFirst(); value != nullptr; value = m_contexts.IterNext()) {
    auto* context = static_cast<CCommTransactionContext*>(value);
    // Resetting returns the frames to the block cache, which still exists at this point.
    context->Reset();
    delete context;
  }
  m_contexts.RemoveAll();
  m_spares.clear();
}

bool CCommTransactionContextManager::Start() {
  if (!m_agingTimer->Start()) {
    return false;
  }
  return m_agingTimer->Enable();
}

bool CCommTransactionContextManager::Stop() { return m_agingTimer->Shutdown(); }

// On success the context owns the frame and stays in the table until released; on null the frame
// is still the caller's. With writeId false the frame keeps the id it came with, while the context
// is filed under a new one.
CCommTransactionContext* CCommTransactionContextManager::CreateContext(uint8_t* frame, bool writeId) {
  if (frame == nullptr) {
    return nullptr;
  }
  const int32_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  if (carried < 0) {
    return nullptr;
  }
  CCoreLockGuard guard(m_lock);
  std::unique_ptr<CCommTransactionContext> context = TakeSpareLocked();
  if (context == nullptr) {
    return nullptr;
  }
  const int64_t id = m_nextTransactionId;
  context->m_manager = this;
  context->m_transactionId = id;
  context->m_request = frame;
  context->m_requestLength = kCommFrameHeaderSize + carried;
  context->m_state.store(ECommContextState::kOutgoing);
  context->m_timeStampMs.store(NowMs());
  if (!m_contexts.Add(id, context.get())) {
    // The frame stays the caller's.
    context->m_request = nullptr;
    context->m_manager = nullptr;
    return nullptr;
  }
  UpdateIdleEvent();
  if (writeId) {
    SetFrameInt64(frame, kFrameOffsetTransactionId, id);
  }
  // Moved on only after the context is in the table, so a failed call uses up no id.
  ++m_nextTransactionId;
  return context.release();
}

// The lock ends with this call, so the caller needs another reason to know that the context is not
// released while it uses the pointer.
CCommTransactionContext* CCommTransactionContextManager::FindContext(int64_t transactionId) {
  CCoreLockGuard guard(m_lock);
  return static_cast<CCommTransactionContext*>(m_contexts.Lookup(transactionId));
}

// Releases without asking IsReleasable, so the caller must know that nobody waits on the context
// or still uses it. An unregistered context gives false.
bool CCommTransactionContextManager::ReleaseContext(CCommTransactionContext* context) {
  CCoreLockGuard guard(m_lock);
  return ReleaseLocked(context);
}

bool CCommTransactionContextManager::ReleaseContextById(int64_t transactionId) {
  CCoreLockGuard guard(m_lock);
  return ReleaseLocked(static_cast<CCommTransactionContext*>(m_contexts.Lookup(transactionId)));
}

// Covers contexts that belong to the socket as well as those sent out on it. Contexts that cannot
// be released yet stay in the table, marked as no longer alive.
bool CCommTransactionContextManager::ReleaseContextsOfSocket(int32_t socketNumber) {
  // -1 stands for no socket; let through, it would match contexts that have not been given one.
  if (socketNumber == -1) {
    return false;
  }
  std::vector<CCommTransactionContext*> releasable;
  CCoreLockGuard guard(m_lock);
  for (void* value = m_contexts.IterFirst(); value != nullptr; value = m_contexts.IterNext()) {
    auto* context = static_cast<CCommTransactionContext*>(value);
    if (context->GetSocketNumber() != socketNumber && context->GetSentOnSocketNumber() != socketNumber) {
      continue;
    }
    context->m_alive.store(false);
    // The context that this one was forwarded to is ended as well, so a thread waiting on it does
    // not sit on for an answer that has lost its way back.
    if (context->m_forwarded != nullptr) {
      context->m_forwarded->m_alive.store(false);
      context->m_forwarded->m_event.Set();
    }
    context->m_router.store(nullptr);
    // Wakes a waiter now rather than at its next slice.
    context->m_event.Set();
    if (context->IsReleasable()) {
      releasable.push_back(context);
    }
  }
  // Released after the walk: a removal ends the map's walk.
  for (CCommTransactionContext* context : releasable) {
    ReleaseLocked(context);
  }
  return true;
}

// Gives relayed requests that went out on this socket a "not handled" reply, so that their askers
// get an answer. Returns how many of these replies were taken over by a waiter or the router.
int32_t CCommTransactionContextManager::FailUnansweredRelays(int32_t socketNumber, CCommTransactionRouter* router) {
  if (socketNumber == -1) {
    return 0;
  }
  std::vector<uint8_t*> replies;
  {
    CCoreLockGuard guard(m_lock);
    for (void* value = m_contexts.IterFirst(); value != nullptr; value = m_contexts.IterNext()) {
      auto* context = static_cast<CCommTransactionContext*>(value);
      // Picks only relays: sent on this socket, belonging to another, with an upstream id, and
      // with no reply, no waiter and not finished.
      if (context->GetSentOnSocketNumber() != socketNumber || context->GetSocketNumber() == socketNumber ||
          context->GetUpstreamTransactionId() == -1 || context->m_reply != nullptr || context->m_request == nullptr ||
          context->IsWaiting() || context->GetState() == ECommContextState::kFinished) {
        continue;
      }
      // The replies are only built during the walk. Handing one on may release its context, and a
      // removal would end the walk.
      uint8_t* frame = AllocateBlock(kNotHandledReplyLength);
      if (frame == nullptr) {
        continue;
      }
      if (!BuildNotHandledReply(frame, kNotHandledReplyLength, context->m_request)) {
        FreeBlock(frame);
        continue;
      }
      replies.push_back(frame);
    }
  }
  // Matched again by id: each is handed on as a reply that arrived, and a
  // real reply that came meanwhile wins.
  int32_t answered = 0;
  // OnReplyReceived takes over each frame, also when it returns false, so nothing is freed here.
  for (uint8_t* frame : replies) {
    if (OnReplyReceived(socketNumber, frame, kNotHandledReplyLength, router)) {
      ++answered;
    }
  }
  return answered;
}

// Tells a context that is gone from one still in use, so the caller knows whether trying again
// makes sense. A context with a router set counts as in use.
CCommTransactionContextManager::EReleaseResult CCommTransactionContextManager::ReleaseIfReleasable(
    int64_t transactionId) {
  CCoreLockGuard guard(m_lock);
  auto* context = static_cast<CCommTransactionContext*>(m_contexts.Lookup(transactionId));
  if (context == nullptr) {
    return EReleaseResult::kGone;
  }
  if (context->GetRouter() != nullptr || !context->IsReleasable()) {
    return EReleaseResult::kInUse;
  }
  return ReleaseLocked(context) ? EReleaseResult::kReleased : EReleaseResult::kInUse;
}

// The result speaks only for the contexts; the outcome of the unregistering is not passed on.
bool CCommTransactionContextManager::ReleaseContextsOfSocketAndUnregister(int32_t socketNumber) {
  const bool released = ReleaseContextsOfSocket(socketNumber);
  // Outside this manager's lock: unregistering waits for the registry's
  // references, and a sender holding one may need the lock.
  m_socketRegistry.UnregisterSocket(socketNumber);
  return released;
}

// Releases contexts that are past the age limit, have no router and are releasable, and returns
// their number. Older ones still in use are looked at again on the next tick.
int32_t CCommTransactionContextManager::AgeContexts() {
  const uint64_t now = NowMs();
  std::vector<CCommTransactionContext*> old;
  CCoreLockGuard guard(m_lock);
  for (void* value = m_contexts.IterFirst(); value != nullptr; value = m_contexts.IterNext()) {
    auto* context = static_cast<CCommTransactionContext*>(value);
    const uint64_t stamp = context->GetTimeStampMs();
    // The test now > stamp guards the unsigned subtraction: with now at 5 and a stamp of 8, the
    // difference would wrap to a huge age.
    if (context->GetRouter() == nullptr && now > stamp && now - stamp > kMaxContextAgeMs &&
        context->IsReleasable()) {
      old.push_back(context);
    }
  }
  int32_t released = 0;
  for (CCommTransactionContext* context : old) {
    if (ReleaseLocked(context)) {
      ++released;
    }
  }
  return released;
}

int32_t CCommTransactionContextManager::GetContextCount() const {
  CCoreLockGuard guard(m_lock);
  return m_contexts.GetCount();
}

bool CCommTransactionContextManager::WaitForIdle(uint32_t timeoutMs) { return m_idleEvent.Wait(timeoutMs); }

// Uses the same conditions as AgeContexts but no age limit, for when waiting for contexts to grow
// old is no option.
int32_t CCommTransactionContextManager::ReleaseFinishedContexts() {
  std::vector<CCommTransactionContext*> finished;
  CCoreLockGuard guard(m_lock);
  for (void* value = m_contexts.IterFirst(); value != nullptr; value = m_contexts.IterNext()) {
    auto* context = static_cast<CCommTransactionContext*>(value);
    if (context->GetRouter() == nullptr && context->IsReleasable()) {
      finished.push_back(context);
    }
  }
  int32_t released = 0;
  for (CCommTransactionContext* context : finished) {
    if (ReleaseLocked(context)) {
      ++released;
    }
  }
  return released;
}

// Alternates between releasing finished contexts and short waits, because a context that finishes
// does not leave the table by itself. With a timeout of 250 and a slice of 100 it would wait 100,
// 100 and 50.
bool CCommTransactionContextManager::DrainForShutdown(uint32_t timeoutMs) {
  uint32_t left = timeoutMs;
  for (;;) {
    ReleaseFinishedContexts();
    const uint32_t slice = std::min(left, kDrainSliceMs);
    if (m_idleEvent.Wait(slice)) {
      return true;
    }
    // An infinite timeout is never counted down, so the loop then ends only when the table is
    // empty.
    if (left != kPlatformInfinite) {
      left -= slice;
    }
    if (left == 0) {
      // One last pass for contexts that finished during the final slice. With a timeout of 0 this
      // follows a single wait of zero length.
      ReleaseFinishedContexts();
      return GetContextCount() == 0;
    }
  }
}

// Takes over the frame in every case: it ends up in the new context or is freed here, so the
// caller must not touch it after a null result.
CCommTransactionContext* CCommTransactionContextManager::CreateIncomingContext(int32_t socketNumber, uint8_t* frame,
                                                                               int32_t length) {
  if (frame == nullptr) {
    return nullptr;
  }
  // Refuses replies and frames shorter than they claim: a header announcing 100 carried bytes with
  // only 80 behind it fails. A negative carried length passes here and is turned down by
  // CreateContext.
  if (length < kCommFrameHeaderSize || IsReply(frame) ||
      length - kCommFrameHeaderSize < GetFrameInt32(frame, kFrameOffsetCarriedLength)) {
    FreeBlock(frame);
    return nullptr;
  }
  // The peer's id is left in the frame, since the peer knows its request by that id and not by the
  // local one.
  CCommTransactionContext* context = CreateContext(frame, false);
  if (context == nullptr) {
    FreeBlock(frame);
    return nullptr;
  }
  context->SetSocketNumber(socketNumber);
  context->SetState(ECommContextState::kIncoming);
  return context;
}

// Takes over the frame whatever the result. True means that a waiter or the router now has the
// context; false means that the frame was freed, together with the context if nobody wanted the
// reply.
bool CCommTransactionContextManager::OnReplyReceived(int32_t socketNumber, uint8_t* frame, int32_t length,
                                                     CCommTransactionRouter* router) {
  if (frame == nullptr) {
    return false;
  }
  if (length < kCommFrameHeaderSize || !IsReply(frame)) {
    FreeBlock(frame);
    return false;
  }
  const int32_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  if (carried < 0 || length - kCommFrameHeaderSize < carried) {
    FreeBlock(frame);
    return false;
  }
  // Matching, storing and handing on happen under one hold of the lock, so
  // a waiter that gives up cannot release the context in between.
  CCoreLockGuard guard(m_lock);
  // The reply must come in on the socket its request went out on, so a peer cannot answer a
  // request sent to another. Only the first reply is taken; later ones are freed.
  auto* context =
      static_cast<CCommTransactionContext*>(m_contexts.Lookup(GetFrameInt64(frame, kFrameOffsetTransactionId)));
  // A one-way request is finished when sent: it takes no reply, whatever
  // id a peer puts in one.
  if (context == nullptr || socketNumber == -1 || context->GetSentOnSocketNumber() != socketNumber ||
      context->m_reply != nullptr || context->GetState() == ECommContextState::kFinished) {
    FreeBlock(frame);
    return false;
  }
  context->StoreReply(frame, kCommFrameHeaderSize + carried);
  context->SetState(ECommContextState::kReplyArrived);
  const int64_t upstream = context->GetUpstreamTransactionId();
  // For a relayed request the asker's id is put back. If the asker used 7 and the relay went out
  // as 42, the reply is found under 42 and both stored frames then carry 7.
  if (upstream != -1) {
    if (context->m_request != nullptr) {
      SetFrameInt64(context->m_request, kFrameOffsetTransactionId, upstream);
    }
    SetFrameInt64(frame, kFrameOffsetTransactionId, upstream);
  }
  // A waiting thread comes before the router: it holds the context and will finish it itself, so
  // the context must be neither queued nor released.
  if (context->IsWaiting()) {
    context->m_event.Set();
    return true;
  }
  if (router != nullptr && router->QueueContext(context)) {
    return true;
  }
  // Nobody takes the reply, so the context goes, and its stored frames with it.
  ReleaseLocked(context);
  return false;
}

uint8_t* CCommTransactionContextManager::AllocateBlock(int32_t size) {
  return static_cast<uint8_t*>(m_blockCache.Allocate(size));
}

bool CCommTransactionContextManager::FreeBlock(const uint8_t* buffer) { return m_blockCache.Free(buffer); }

// Like the two methods after it, returns a block whose header is already filled in, or null. If
// the header cannot be set up the block goes back to the cache. The block belongs to the caller
// until a context takes it.
uint8_t* CCommTransactionContextManager::AllocateEmptyFrame(int32_t totalLength) {
  if (totalLength < kCommFrameHeaderSize) {
    return nullptr;
  }
  uint8_t* frame = AllocateBlock(totalLength);
  if (frame != nullptr && !InitializeFrameHeader(frame, totalLength)) {
    FreeBlock(frame);
    return nullptr;
  }
  return frame;
}

uint8_t* CCommTransactionContextManager::AllocateFrame(int32_t totalLength, int64_t userId, int64_t databaseId) {
  if (totalLength < kCommFrameHeaderSize) {
    return nullptr;
  }
  uint8_t* frame = AllocateBlock(totalLength);
  if (frame != nullptr && !InitializeAddressedFrameHeader(frame, totalLength, userId, databaseId)) {
    FreeBlock(frame);
    return nullptr;
  }
  return frame;
}

// The header is derived from the request, which is only read and stays with its owner.
uint8_t* CCommTransactionContextManager::AllocateResponseFrame(int32_t totalLength, const uint8_t* request) {
  if (request == nullptr || totalLength < kCommFrameHeaderSize) {
    return nullptr;
  }
  uint8_t* frame = AllocateBlock(totalLength);
  if (frame != nullptr && !InitializeResponseFrameHeader(frame, totalLength, request)) {
    FreeBlock(frame);
    return nullptr;
  }
  return frame;
}

bool CCommTransactionContextManager::IsReply(const uint8_t* frame) {
  return frame != nullptr && frame[kFrameOffsetReply] != 0;
}

bool CCommTransactionContextManager::HoldsContextFrame(int64_t transactionId, const uint8_t* frame,
                                                       int32_t length) const {
  CCoreLockGuard guard(m_lock);
  return HoldsContextFrameLocked(transactionId, frame, length);
}

// Compares the pointer without reading the frame, so it can be asked about a block that was freed
// meanwhile. The id, the address and the length must all agree, because a freed block may be in
// use again for another frame.
bool CCommTransactionContextManager::HoldsContextFrameLocked(int64_t transactionId, const uint8_t* frame,
                                                             int32_t length) const {
  if (frame == nullptr) {
    return false;
  }
  const auto* context = static_cast<const CCommTransactionContext*>(m_contexts.Lookup(transactionId));
  return context != nullptr && ((context->m_request == frame && context->m_requestLength == length) ||
                                (context->m_reply == frame && context->m_replyLength == length));
}

// Checks and copies under one hold of the lock, so that no release can free the block halfway. On
// false the output is empty.
bool CCommTransactionContextManager::CopyContextFrame(int64_t transactionId, const uint8_t* frame, int32_t length,
                                                      std::vector<uint8_t>* wire) const {
  if (wire == nullptr) {
    return false;
  }
  wire->clear();
  if (frame == nullptr || length < kCommFrameHeaderSize) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  if (!HoldsContextFrameLocked(transactionId, frame, length)) {
    return false;
  }
  // Running out of memory for a large frame is reported like a frame that is no longer held,
  // instead of throwing into the caller.
  try {
    wire->assign(frame, frame + length);
  } catch (const std::bad_alloc&) {
    wire->clear();
    return false;
  }
  return true;
}

int32_t CCommTransactionContextManager::RegisterSocket(CCommFrameSender* socket) {
  return m_socketRegistry.RegisterSocket(socket);
}

CCommSocketRef CCommTransactionContextManager::FindSocket(int32_t socketNumber) const {
  return m_socketRegistry.FindSocket(socketNumber);
}

bool CCommTransactionContextManager::UnregisterSocket(int32_t socketNumber) {
  return m_socketRegistry.UnregisterSocket(socketNumber);
}

bool CCommTransactionContextManager::SendReplyThroughSocket(CCommTransactionContext* context) {
  return m_socketRegistry.SendResponseFor(context);
}

// Waits without m_lock: OnReplyReceived needs that lock before it can set the event.
bool CCommTransactionContextManager::WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs) {
  return context.m_event.Wait(timeoutMs);
}

// Takes a context out of the table and returns its frames to the cache. It does not check
// IsReleasable; that is up to the callers.
bool CCommTransactionContextManager::ReleaseLocked(CCommTransactionContext* context) {
  if (context == nullptr || !IsRegisteredLocked(context)) {
    return false;
  }
  // Cuts the links in both directions. If A was forwarded to B and B to C, releasing B clears A's
  // forward link and C's origin link, so neither points to an object that is reused or deleted.
  if (context->m_forwarded != nullptr) {
    context->m_forwarded->m_origin = nullptr;
  }
  if (context->m_origin != nullptr) {
    context->m_origin->m_forwarded = nullptr;
  }
  // Removed before Reset, which sets the id to -1 and would leave the table entry behind.
  m_contexts.Remove(context->m_transactionId);
  std::unique_ptr<CCommTransactionContext> owned(context);
  owned->Reset();
  // Up to kPoolSize objects are kept for TakeSpareLocked; beyond that the object is deleted when
  // owned goes out of scope.
  if (static_cast<int32_t>(m_spares.size()) < kPoolSize) {
    try {
      m_spares.push_back(std::move(owned));
    } catch (const std::bad_alloc&) {
      // Deleted instead of kept.
    }
  }
  UpdateIdleEvent();
  return true;
}

// Has to run after each addition or removal, because WaitForIdle and DrainForShutdown look at the
// event and not at the table.
void CCommTransactionContextManager::UpdateIdleEvent() {
  if (m_contexts.GetCount() == 0) {
    m_idleEvent.Set();
  } else {
    m_idleEvent.Reset();
  }
}

bool CCommTransactionContextManager::IsRegisteredLocked(const CCommTransactionContext* context) const {
  // An object lying among the spares fails this test, since Reset cleared its manager and its id.
  return context->m_manager == this && context->m_transactionId != -1 &&
         m_contexts.Lookup(context->m_transactionId) == context;
}

// Takes the spare added last, or creates a new object when there is none. Returns null when memory
// runs out.
std::unique_ptr<CCommTransactionContext> CCommTransactionContextManager::TakeSpareLocked() {
  if (!m_spares.empty()) {
    std::unique_ptr<CCommTransactionContext> context = std::move(m_spares.back());
    m_spares.pop_back();
    return context;
  }
  return std::unique_ptr<CCommTransactionContext>(new (std::nothrow) CCommTransactionContext());
}

// Hands the frame to the context, as reply or request by its reply byte, and frees a different
// frame held in that place.
void CCommTransactionContextManager::AdoptFrame(CCommTransactionContext* context, uint8_t* frame, int32_t length) {
  CCoreLockGuard guard(m_lock);
  if (IsReply(frame)) {
    context->StoreReply(frame, length);
  } else {
    context->StoreRequest(frame, length);
  }
}

// Has to run before the frame goes out: a quick reply is matched by the sent-on socket and needs
// the waiting flag to find its waiter.
void CCommTransactionContextManager::PrepareSend(CCommTransactionContext* context, uint8_t* frame, int32_t length,
                                                 int32_t socketNumber, bool wait, CCommTransactionContext* origin) {
  CCoreLockGuard guard(m_lock);
  if (origin != nullptr && origin != context) {
    origin->m_forwarded = context;
    context->m_origin = origin;
  }
  // A reply needs only storing: it expects no answer, so the socket numbers and the waiting flag
  // stay as they are.
  if (IsReply(frame)) {
    context->StoreReply(frame, length);
    return;
  }
  // A context that came in on one socket and is relayed on another keeps the first as its own; the
  // second is noted only as the one it was sent on.
  if (context->GetSocketNumber() == -1) {
    context->SetSocketNumber(socketNumber);
  }
  context->m_sentOnSocketNumber.store(socketNumber);
  context->StoreRequest(frame, length);
  if (wait) {
    // The event is cleared before the flag goes up, so a signal left from earlier use does not end
    // the new wait.
    context->m_event.Reset();
    context->m_waiting.store(true);
  }
}

// Undoes PrepareSend after a failed send. A context that was not created for this send stays in
// the table and keeps its frame; only its waiting flag is cleared.
void CCommTransactionContextManager::AbandonSend(CCommTransactionContext* context, bool created,
                                                 const uint8_t* callerFrame) {
  CCoreLockGuard guard(m_lock);
  context->m_waiting.store(false);
  if (!created) {
    return;
  }
  // The caller's frame is detached first, because the release frees whatever the context still
  // holds and the caller keeps this frame.
  if (context->m_request == callerFrame) {
    context->m_request = nullptr;
    context->m_requestLength = 0;
  }
  if (context->m_reply == callerFrame) {
    context->m_reply = nullptr;
    context->m_replyLength = 0;
  }
  ReleaseLocked(context);
}

// Settles who owns the context after a wait. True leaves it with its reply to the caller; false
// means that it is released or already was.
bool CCommTransactionContextManager::FinishWait(CCommTransactionContext* context, int64_t id) {
  CCoreLockGuard guard(m_lock);
  // The id is compared as well as the pointer: once the waiting flag is down a late reply may
  // release the context, and the same object may by now serve another transaction.
  if (!IsRegisteredLocked(context) || context->m_transactionId != id) {
    return false;
  }
  context->m_waiting.store(false);
  // Decided by what is stored and not by how the wait ended, so a reply that came in just as the
  // waiter gave up still counts.
  if (context->m_reply != nullptr && context->GetState() == ECommContextState::kReplyArrived) {
    return true;
  }
  ReleaseLocked(context);
  return false;
}
