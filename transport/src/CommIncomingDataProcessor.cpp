/*
 * Queues received bytes and turns them into frames on a worker thread. Data comes in through
 * QueueBlock, or through ReserveReadTail and CommitReadTail, and Wake starts the work; Run cuts
 * pieces with CutQueuedData and hands them to the owner. The queue and its ticks are shared under
 * m_queueLock, which is released before a frame is delivered or a close is requested. The idle
 * event tells Flush that nothing more can be delivered. Once m_streamBroken is set, new data is
 * refused until Flush or NoteConnectTime clears it.
 */
#include "transport/CommIncomingDataProcessor.h"

#include <algorithm>
#include <limits>

#include "platform/Clock.h"

namespace {

uint64_t NowMs() { return PlatformGetClock().GetTickMs(); }

// Zero when the clock was replaced by one that reads earlier.
uint64_t ElapsedSince(uint64_t then) {
  const uint64_t now = NowMs();
  return now > then ? now - then : 0;
}

ECommForceCloseReason ReasonOf(ECommCutResult result) {
  switch (result) {
    case ECommCutResult::kBadHeader:
      return ECommForceCloseReason::kBadHeader;
    case ECommCutResult::kOversizedFrame:
      return ECommForceCloseReason::kOversizedFrame;
    default:
      return ECommForceCloseReason::kNoMemory;
  }
}

}  // namespace

CCommIncomingDataProcessor::CCommIncomingDataProcessor(CCacheMemoryManager& cache)
    : m_connectTick(NowMs()), m_queue(cache) {}

CCommIncomingDataProcessor::~CCommIncomingDataProcessor() { CCommIncomingDataProcessor::StopProcessing(); }

void CCommIncomingDataProcessor::SetOwner(CCommIncomingDataOwner* owner) { m_owner = owner; }

// The flag is cleared before the event is set, so that the woken thread sees it and leaves. In the
// other order it could go back to sleep until its wait ran out.
bool CCommIncomingDataProcessor::Stop() {
  ClearRunFlag();
  m_dataEvent.Set();
  return CCommThreadedExecutor::Stop();
}

bool CCommIncomingDataProcessor::QueueBlock(uint8_t* block, int32_t length) {
  if (!m_accepting.load() || m_streamBroken.load()) {
    return false;
  }
  bool overfull = false;
  {
    CCoreLockGuard guard(m_queueLock);
    const int64_t limit = m_queueLimit.load();
    // A limit of 0 means none. With a limit of 1000 and 900 bytes queued, a block of 100 still
    // fits, while one of 101 ends in a forced close.
    overfull = limit > 0 && m_queue.GetQueuedBytes() + length > limit;
    if (!overfull) {
      const bool wasEmpty = m_queue.GetQueuedBytes() == 0;
      if (!m_queue.Append(block, length)) {
        return false;
      }
      m_lastActivityTick = NowMs();
      // Only bytes that meet an empty queue start the frame clock. Later ones move just the
      // activity time, so the two ticks drift apart while a frame trickles in.
      if (wasEmpty) {
        m_frameStartTick = m_lastActivityTick;
      }
      m_idleEvent.Reset();
      return true;
    }
  }
  // More than a frame of its phase, before the first one was answered.
  RequestForceClose(ECommForceCloseReason::kOversizedFrame);
  return false;
}

void CCommIncomingDataProcessor::SetQueueLimit(int64_t bytes) { m_queueLimit.store(bytes > 0 ? bytes : 0); }

bool CCommIncomingDataProcessor::ReserveReadTail(uint8_t** tail, int32_t* room) {
  *tail = nullptr;
  *room = 0;
  if (!m_accepting.load() || m_streamBroken.load()) {
    return false;
  }
  CCoreLockGuard guard(m_queueLock);
  return m_queue.ReserveTail(tail, room);
}

void CCommIncomingDataProcessor::CommitReadTail(int32_t count) {
  CCoreLockGuard guard(m_queueLock);
  if (m_queue.CommitTail(count) && count > 0) {
    m_lastActivityTick = NowMs();
    m_idleEvent.Reset();
  }
}

bool CCommIncomingDataProcessor::Wake() {
  m_dataEvent.Set();
  return true;
}

// True only when the worker became idle within the wait. An already idle queue, a stopped thread
// or a call on the worker itself, which would wait for its own signal, gives false. The queue is
// emptied in each case.
bool CCommIncomingDataProcessor::Flush() {
  bool result = false;
  // The idle event, not the queue, tells: a frame already cut from the
  // queue may still be on its way to the owner.
  if (!m_idleEvent.Wait(0)) {
    m_dataEvent.Set();
    if (IsRunning() && !IsOnWorkerThread()) {
      result = m_idleEvent.Wait(kFlushWaitMs);
    }
  }
  {
    CCoreLockGuard guard(m_queueLock);
    m_queue.Clear();
    m_idleEvent.Set();
  }
  m_streamBroken.store(false);
  return result;
}

// Starts the authentication time for a new connection and lets each kind of close be requested
// again.
void CCommIncomingDataProcessor::NoteConnectTime() {
  m_connectTick.store(NowMs());
  m_authenticationCloseRequested.store(false);
  m_logInCloseRequested.store(false);
  m_streamBroken.store(false);
}

bool CCommIncomingDataProcessor::StopProcessing() {
  {
    CCoreLockGuard guard(m_queueLock);
    m_queue.Clear();
    m_idleEvent.Set();
  }
  m_accepting.store(false);
  // Qualified: also called from the destructor.
  CCommIncomingDataProcessor::Stop();
  return true;
}

int64_t CCommIncomingDataProcessor::GetQueuedBytes() const {
  CCoreLockGuard guard(m_queueLock);
  return m_queue.GetQueuedBytes();
}

bool CCommIncomingDataProcessor::Run() {
  bool delivered = false;
  while (ShouldRun()) {
    (void)m_dataEvent.Wait(NextWaitMs());
    if (!ShouldRun()) {
      break;
    }
    const int32_t frames = m_accepting.load() ? ProcessQueuedData() : 0;
    delivered = delivered || frames > 0;
    CheckFrameGap();
    WatchAuthentication(frames > 0);
  }
  return delivered;
}

bool CCommIncomingDataProcessor::DeliverFrame(uint8_t* buffer, int32_t length) {
  if (m_owner == nullptr) {
    // With no owner to take the frame over, it goes back to the cache here.
    CCoreLockGuard guard(m_queueLock);
    m_queue.GetCache().Free(buffer);
    return false;
  }
  return m_owner->OnFrameReceived(buffer, length);
}

// Does no framing: all that is queued, up to the largest int32_t, leaves as one piece. A derived
// class overrides this to cut at frame borders. The call is made with the queue lock held.
ECommCutResult CCommIncomingDataProcessor::CutQueuedData(CCommSocketBlockManager& queue, uint8_t** buffer,
                                                          int32_t* length) {
  *buffer = nullptr;
  *length = 0;
  const int64_t queued = queue.GetQueuedBytes();
  if (queued < 1) {
    return ECommCutResult::kIncomplete;
  }
  const auto count = static_cast<int32_t>(std::min<int64_t>(queued, std::numeric_limits<int32_t>::max()));
  uint8_t* piece = queue.Cut(count);
  if (piece == nullptr) {
    queue.Clear();
    return ECommCutResult::kNoMemory;
  }
  *buffer = piece;
  *length = count;
  return ECommCutResult::kFrame;
}

// Repeats until the cut yields no frame. The lock covers only the cut, so more data can be queued
// while a frame is handled. A frame counts as delivered even when the owner rejects it.
int32_t CCommIncomingDataProcessor::ProcessQueuedData() {
  int32_t delivered = 0;
  while (ShouldRun() && m_accepting.load()) {
    uint8_t* buffer = nullptr;
    int32_t length = 0;
    ECommCutResult result = ECommCutResult::kIncomplete;
    {
      CCoreLockGuard guard(m_queueLock);
      result = CutQueuedData(m_queue, &buffer, &length);
      if (result == ECommCutResult::kFrame) {
        m_lastActivityTick = NowMs();
        m_frameStartTick = m_lastActivityTick;
      } else {
        // Nothing more can be delivered until new bytes come: a Flush
        // waiting for the queue may drop the rest now.
        m_idleEvent.Set();
      }
    }
    if (result == ECommCutResult::kFrame) {
      DeliverFrame(buffer, length);
      ++delivered;
      continue;
    }
    if (result != ECommCutResult::kIncomplete) {
      RequestForceClose(ReasonOf(result));
    }
    break;
  }
  return delivered;
}

void CCommIncomingDataProcessor::CheckFrameGap() {
  bool stalled = false;
  {
    CCoreLockGuard guard(m_queueLock);
    // A peer that has not logged in must not hold a frame open by trickling
    // its bytes.
    const uint64_t since = m_owner != nullptr && m_owner->IsBeforeLogIn() ? m_frameStartTick : m_lastActivityTick;
    if (m_queue.GetQueuedBytes() > 0 && ElapsedSince(since) >= kFrameGapMs) {
      m_queue.Clear();
      m_idleEvent.Set();
      stalled = true;
    }
  }
  if (stalled) {
    RequestForceClose(ECommForceCloseReason::kFrameTimeout);
  }
}

// Requests each kind of close at most once per connection. Frames delivered while authentication
// is still awaited are enough for a close, without waiting for the time to run out, because the
// handshake should have come first.
void CCommIncomingDataProcessor::WatchAuthentication(bool delivered) {
  if (m_owner != nullptr && !m_logInCloseRequested.load() && m_owner->IsLogInOverdue()) {
    m_logInCloseRequested.store(true);
    m_owner->OnForceCloseRequested(ECommForceCloseReason::kNotLoggedIn);
    return;
  }
  if (m_owner == nullptr || m_authenticationCloseRequested.load() || !m_owner->IsAcceptedConnection() ||
      !m_owner->IsAwaitingAuthentication()) {
    return;
  }
  if (delivered || ElapsedSince(m_connectTick.load()) > kAuthenticationTimeMs) {
    m_authenticationCloseRequested.store(true);
    m_owner->OnForceCloseRequested(ECommForceCloseReason::kNotAuthenticated);
  }
}

// The exchange lets only the first of several faults reach the owner. The queue is emptied and
// marked idle before the owner is told, so a Flush need not wait for dropped data.
void CCommIncomingDataProcessor::RequestForceClose(ECommForceCloseReason reason) {
  if (m_streamBroken.exchange(true)) {
    return;
  }
  {
    CCoreLockGuard guard(m_queueLock);
    m_queue.Clear();
    m_idleEvent.Set();
  }
  if (m_owner != nullptr) {
    m_owner->OnForceCloseRequested(reason);
  }
}

uint32_t CCommIncomingDataProcessor::NextWaitMs() {
  CCoreLockGuard guard(m_queueLock);
  if (m_queue.GetQueuedBytes() == 0) {
    return kIdleWaitMs;
  }
  // An incomplete frame: wake in time to notice that it stalled.
  const uint64_t waited = ElapsedSince(m_lastActivityTick);
  // Never 0, which would make the loop spin: with 10 ms of the gap left the wait is 10 ms, and
  // past the gap it is 1 ms.
  const uint64_t left = waited >= kFrameGapMs ? 1 : kFrameGapMs - waited;
  return static_cast<uint32_t>(std::clamp<uint64_t>(left, 1, kIdleWaitMs));
}
