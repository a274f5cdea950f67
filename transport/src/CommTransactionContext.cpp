/*
 * Holds one request and its reply, together with the state that threads use to wait for, answer or
 * forward it. The Reply methods build a frame in a block from the manager and pass it through
 * SetReply to SendReply, which leaves by the manager's socket lookup. WaitForReply blocks until a
 * reply arrives or the context is abandoned. The context owns both frames and returns them to the
 * manager's block cache, so it can free them only while m_manager is set. Reset makes the object
 * ready for reuse.
 */
#include "transport/CommTransactionContext.h"

#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommFrameSender.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommTransactionContextManager.h"

namespace {

uint64_t NowMs() { return PlatformGetClock().GetTickMs(); }

// Zero when the clock was replaced by one that reads earlier.
uint64_t ElapsedSince(uint64_t then) {
  const uint64_t now = NowMs();
  return now > then ? now - then : 0;
}

int32_t FrameTotalLength(const uint8_t* frame) {
  return kCommFrameHeaderSize + GetFrameInt32(frame, kFrameOffsetCarriedLength);
}

}  // namespace

CCommTransactionContext::CCommTransactionContext() : m_timeStampMs(NowMs()) {}

CCommTransactionContext::~CCommTransactionContext() { Reset(); }

// Takes over the frame once the first check passes. If that check fails the frame is still the
// caller's; if only the sending fails, it stays stored here.
bool CCommTransactionContext::SetReply(uint8_t* frame) {
  if (m_manager == nullptr || frame == nullptr) {
    return false;
  }
  {
    CCoreLockGuard guard(m_manager->m_lock);
    StoreReply(frame, FrameTotalLength(frame));
  }
  return SendReply();
}

bool CCommTransactionContext::SendReply() {
  if (m_manager == nullptr || m_reply == nullptr) {
    return false;
  }
  return m_manager->SendReplyThroughSocket(this);
}

bool CCommTransactionContext::ReplyNotHandled() {
  if (m_manager == nullptr || m_request == nullptr) {
    return false;
  }
  uint8_t* frame = m_manager->AllocateBlock(kNotHandledReplyLength);
  if (frame == nullptr) {
    return false;
  }
  // Until SetReply takes it, the block belongs to this method and has to be freed on failure.
  if (!BuildNotHandledReply(frame, kNotHandledReplyLength, m_request)) {
    m_manager->FreeBlock(frame);
    return false;
  }
  return SetReply(frame);
}

bool CCommTransactionContext::ReplyStatus(uint8_t status) {
  if (m_manager == nullptr || m_request == nullptr) {
    return false;
  }
  uint8_t* frame = m_manager->AllocateBlock(kStatusReplyLength);
  if (frame == nullptr) {
    return false;
  }
  if (!BuildStatusReply(frame, kStatusReplyLength, m_request, status)) {
    m_manager->FreeBlock(frame);
    return false;
  }
  return SetReply(frame);
}

bool CCommTransactionContext::ReplyValue(int32_t low, int32_t high) {
  if (m_manager == nullptr || m_request == nullptr) {
    return false;
  }
  uint8_t* frame = m_manager->AllocateBlock(kValueReplyLength);
  if (frame == nullptr) {
    return false;
  }
  if (!BuildValueReply(frame, kValueReplyLength, m_request, low, high)) {
    m_manager->FreeBlock(frame);
    return false;
  }
  return SetReply(frame);
}

// The sender's role picks the direction: an outgoing socket gets the request, any other gets the
// stored reply.
bool CCommTransactionContext::ForwardTo(CCommFrameSender* sender) {
  if (sender == nullptr) {
    return false;
  }
  if (sender->GetSocketRole() == ECommSocketRole::kOutgoing) {
    if (m_request == nullptr) {
      return false;
    }
    // With this byte set, AssignSequence leaves a number already in the frame as it is.
    m_request[kFrameOffsetKeepSequence] = 1;
    CCommTransactionContext* self = this;
    return sender->SendFrame(m_request, &self, false, nullptr);
  }
  if (m_reply == nullptr) {
    return false;
  }
  m_reply[kFrameOffsetKeepSequence] = 1;
  return sender->SendResponse(this);
}

// The whole forwarding chain has to be finished with nobody waiting. If this context is finished
// but the one it was forwarded to still awaits a reply, both must stay.
bool CCommTransactionContext::IsReleasable() const {
  // A chain never holds a context twice unless it was linked into a cycle;
  // the walk stops when it comes back to where it began.
  for (const CCommTransactionContext* context = this; context != nullptr; context = context->m_forwarded) {
    if (context->m_waiting.load() || context->m_state.load() != ECommContextState::kFinished) {
      return false;
    }
    if (context->m_forwarded == this) {
      break;
    }
  }
  return true;
}

// Needs the waiting flag that PrepareSend sets before the frame goes out. Waits in slices, so that
// between them it can notice an abandoned context or a lost connection and let the sender decide
// whether to go on.
bool CCommTransactionContext::WaitForReply(CCommFrameSender& sender) {
  if (!m_waiting.load() || m_manager == nullptr) {
    return false;
  }
  const uint64_t start = NowMs();
  bool asked = false;
  bool result = false;
  for (;;) {
    if (!m_alive.load()) {
      break;
    }
    if (m_manager->WaitForContextEvent(*this, CCommTransactionContextManager::kWaitSliceMs)) {
      // The event also ends the wait when the context was abandoned; only
      // a reply makes it a success.
      result = m_state.load() == ECommContextState::kReplyArrived;
      if (result || !m_alive.load()) {
        break;
      }
      continue;
    }
    const uint64_t elapsed = ElapsedSince(start);
    // The sender is consulted only after this much time; until then the loop just starts another
    // slice.
    if (elapsed < CCommTransactionContextManager::kWaitBeforeAskingMs) {
      continue;
    }
    if (!sender.IsConnected()) {
      break;
    }
    asked = true;
    if (!sender.ContinueWaiting(*this, elapsed)) {
      break;
    }
  }
  // OnWaitEnded is called only if ContinueWaiting was called at least once, so the sender can pair
  // the two.
  if (asked) {
    sender.OnWaitEnded(*this, result);
  }
  // Cleared last: while the flag is on, a late reply is stored for the
  // waiter instead of releasing a context the waiter still holds.
  m_waiting.store(false);
  return result;
}

// Restarts the age that the manager's AgeContexts compares with its limit.
void CCommTransactionContext::RenewTimeStamp() { m_timeStampMs.store(NowMs()); }

void CCommTransactionContext::Reset() {
  // The frames go first, since FreeFrame does nothing once m_manager is null.
  FreeFrame(m_request);
  FreeFrame(m_reply);
  m_request = nullptr;
  m_reply = nullptr;
  m_requestLength = 0;
  m_replyLength = 0;
  // A thread still waiting on a released context wakes and finds it gone.
  m_event.Set();
  m_transactionId = -1;
  m_state.store(ECommContextState::kOutgoing);
  m_socketNumber.store(-1);
  m_sentOnSocketNumber.store(-1);
  m_manager = nullptr;
  m_upstreamTransactionId.store(-1);
  m_waiting.store(false);
  // Set back to true because a spare object is handed out again without being constructed anew.
  m_alive.store(true);
  m_router.store(nullptr);
  m_forwarded = nullptr;
  m_origin = nullptr;
}

// Takes ownership of the frame and frees the one before. Storing the same pointer again updates
// only the length; freeing it would leave the context with a dead block.
void CCommTransactionContext::StoreRequest(uint8_t* frame, int32_t length) {
  if (m_request != frame) {
    FreeFrame(m_request);
  }
  m_request = frame;
  m_requestLength = length;
}

void CCommTransactionContext::StoreReply(uint8_t* frame, int32_t length) {
  if (m_reply != frame) {
    FreeFrame(m_reply);
  }
  m_reply = frame;
  m_replyLength = length;
}

void CCommTransactionContext::FreeFrame(uint8_t* frame) const {
  if (frame != nullptr && m_manager != nullptr) {
    m_manager->FreeBlock(frame);
  }
}
