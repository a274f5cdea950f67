/*
 * Sends frames over a connection and links each to a transaction context, which holds the request,
 * its reply and the waiting state. The public ways of sending all go through SendFrame, which
 * finds or creates the context, prepares it and then transmits. A caller that wants an answer
 * either blocks in SendRequestAndWait, or splits the work into SendRequestForReply and a later
 * WaitForSentReply. ForwardFrame joins two connections: it repeats a request on the target, waits,
 * and sets a copy of the answer as the reply of the original context.
 */
#include "transport/CommFrameSender.h"

#include <algorithm>

#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

int32_t FrameTotalLength(const uint8_t* frame) {
  return kCommFrameHeaderSize + GetFrameInt32(frame, kFrameOffsetCarriedLength);
}

// Room for a copy of frame: CopyFrame wants the larger of its two lengths.
int32_t CopySizeOf(const uint8_t* frame) {
  const int32_t plain = GetFrameInt32(frame, kFrameOffsetPlainLength);
  const int32_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  return kCommFrameHeaderSize + std::max(plain, carried);
}

// A relayed frame is numbered afresh by the connection it goes out on: the
// sequence it carries belongs to the connection it came in on.
void ClearSequence(uint8_t* frame) {
  SetFrameInt32(frame, kFrameOffsetSequence, -1);
  frame[kFrameOffsetKeepSequence] = 0;
}

}  // namespace

CCommFrameSender::~CCommFrameSender() = default;

bool CCommFrameSender::SendFrame(uint8_t* frame, CCommTransactionContext** context, bool wait,
                                 CCommTransactionContext* origin) {
  if (frame == nullptr || context == nullptr) {
    return false;
  }
  CCommTransactionContext* given = *context;
  if (given != nullptr && given->GetManager() != nullptr) {
    // The frame joins the given context before any refusal, so that it has
    // one owner whatever the result.
    given->GetManager()->AdoptFrame(given, frame, FrameTotalLength(frame));
  }
  CCommTransactionContextManager* manager = GetContextManager();
  // A frame of another protocol version or with a negative length is refused before a context is
  // created, so there is nothing to undo.
  if (!IsActive() || manager == nullptr || GetFrameInt32(frame, kFrameOffsetVersion) != kCommProtocolVersion ||
      GetFrameInt32(frame, kFrameOffsetCarriedLength) < 0) {
    return false;
  }
  const int32_t length = FrameTotalLength(frame);
  CCommTransactionContext* target = given;
  const bool created = target == nullptr;
  if (created) {
    target = manager->CreateContext(frame, true);
    if (target == nullptr) {
      return false;
    }
  }
  // A given context may belong to another manager than this sender's, so its own manager does the
  // bookkeeping.
  CCommTransactionContextManager* owner = target->GetManager();
  // Must come before the transmission: the reply can arrive as soon as the frame is out, and the
  // context has to be marked as waiting by then.
  owner->PrepareSend(target, frame, length, GetSocketNumber(), wait, origin);
  if (!TransmitFrame(*target, frame, length)) {
    // Passes on whether the context was created here, so that one supplied by the caller can be
    // treated differently from one that nobody else knows.
    owner->AbandonSend(target, created, frame);
    return false;
  }
  *context = target;
  return true;
}

bool CCommFrameSender::SendRequest(uint8_t* frame) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || manager == nullptr || !IsActive()) {
    return false;
  }
  CCommTransactionContext* context = manager->CreateContext(frame, false);
  if (context == nullptr) {
    return false;
  }
  if (!SendFrame(frame, &context, false, nullptr)) {
    // SendFrame saw this context as a given one and did not treat it as its own, so this method
    // reports it as created here.
    manager->AbandonSend(context, true, frame);
    return false;
  }
  // No thread waits for an answer to this request, so its context is finished as soon as the frame
  // is sent.
  context->SetState(ECommContextState::kFinished);
  return true;
}

// Takes the frame over once a manager is present: each failure up to the send frees it, and after
// that the context has it. Without a manager there is nothing to free it with, and the caller
// still holds it.
bool CCommFrameSender::SendRequestAndWait(uint8_t* frame, CCommTransactionContext** context,
                                          CCommTransactionContext* origin) {
  if (context != nullptr) {
    *context = nullptr;
  }
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || manager == nullptr) {
    return false;
  }
  if (context == nullptr || !IsActive()) {
    manager->FreeBlock(frame);
    return false;
  }
  // Marks the frame as a request, whatever flag its buffer carried before.
  frame[kFrameOffsetReply] = 0;
  CCommTransactionContext* sent = nullptr;
  if (!SendFrame(frame, &sent, true, origin)) {
    manager->FreeBlock(frame);
    return false;
  }
  return WaitForSentReply(sent, sent->GetTransactionId(), context);
}

bool CCommFrameSender::SendRequestForReply(uint8_t* frame, CCommTransactionContext** context, int64_t* id) {
  *context = nullptr;
  *id = -1;
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || manager == nullptr) {
    return false;
  }
  if (!IsActive()) {
    (void)manager->FreeBlock(frame);
    return false;
  }
  frame[kFrameOffsetReply] = 0;
  CCommTransactionContext* sent = nullptr;
  if (!SendFrame(frame, &sent, true, nullptr)) {
    (void)manager->FreeBlock(frame);
    return false;
  }
  // Read before anything else can answer and release it: while the waiting
  // flag is on, the reply is kept for this caller.
  *id = sent->GetTransactionId();
  *context = sent;
  return true;
}

bool CCommFrameSender::WaitForSentReply(CCommTransactionContext* context, int64_t id,
                                        CCommTransactionContext** reply) {
  *reply = nullptr;
  CCommTransactionContextManager* manager = GetContextManager();
  if (context == nullptr || manager == nullptr) {
    return false;
  }
  (void)context->WaitForReply(*this);
  // The result of the wait itself is dropped; FinishWait decides whether a reply is there. The id
  // is passed along with the pointer so that the context can be matched to the transaction that
  // was sent.
  if (!manager->FinishWait(context, id)) {
    return false;
  }
  *reply = context;
  return true;
}

bool CCommFrameSender::SendResponse(CCommTransactionContext* context) {
  if (context == nullptr || GetContextManager() == nullptr || !IsActive()) {
    return false;
  }
  uint8_t* reply = context->GetReply();
  if (reply == nullptr) {
    return false;
  }
  // Set before sending, because the header is sealed over its final contents and the flag tells
  // the other end that this is an answer.
  reply[kFrameOffsetReply] = 1;
  if (!SendFrame(reply, &context, false, nullptr)) {
    return false;
  }
  context->SetState(ECommContextState::kFinished);
  return true;
}

// Blocks the calling thread until the target answers or the wait ends. Once there is an origin,
// each failure before the last step answers it with ReplyNotHandled, so the requester is not left
// waiting.
bool CCommFrameSender::ForwardFrame(CCommTransactionContext* origin, CCommFrameSender* target) {
  if (origin == nullptr) {
    return false;
  }
  CCommTransactionContextManager* manager = origin->GetManager();
  const uint8_t* request = origin->GetRequest();
  if (target == nullptr || manager == nullptr || request == nullptr) {
    origin->ReplyNotHandled();
    return false;
  }
  CCommTransactionContextManager* targetManager = target->GetContextManager();
  const int32_t copySize = CopySizeOf(request);
  // The copy comes from the target's manager, since that connection will own and free it.
  uint8_t* copy = targetManager != nullptr ? targetManager->AllocateBlock(copySize) : nullptr;
  // CopyFrame keeps the destination's own id, so the copy starts as a
  // clean header.
  if (copy == nullptr || !InitializeFrameHeader(copy, copySize) ||
      !CopyFrame(request, origin->GetRequestLength(), copy, copySize)) {
    if (copy != nullptr) {
      targetManager->FreeBlock(copy);
    }
    origin->ReplyNotHandled();
    return false;
  }
  ClearSequence(copy);
  CCommTransactionContext* relayed = nullptr;
  // The copy is not freed on failure here, because SendRequestAndWait has already done so.
  if (!target->SendRequestAndWait(copy, &relayed, origin)) {
    origin->ReplyNotHandled();
    return false;
  }
  const uint8_t* reply = relayed->GetReply();
  const int32_t responseSize = CopySizeOf(reply);
  uint8_t* response = manager->AllocateResponseFrame(responseSize, request);
  // CopyFrame keeps the transaction id already in the response, so the id used on the target
  // connection does not reach the original requester.
  if (response == nullptr || !CopyFrame(reply, relayed->GetReplyLength(), response, responseSize)) {
    if (response != nullptr) {
      manager->FreeBlock(response);
    }
    target->ReleaseContext(relayed);
    origin->ReplyNotHandled();
    return false;
  }
  // The reply belongs to the relayed context, so the release has to wait until its bytes have been
  // copied.
  target->ReleaseContext(relayed);
  ClearSequence(response);
  return origin->SetReply(response);
}

bool CCommFrameSender::ReleaseContext(CCommTransactionContext* context) {
  CCommTransactionContextManager* manager = GetContextManager();
  return manager != nullptr && manager->ReleaseContext(context);
}

bool CCommFrameSender::ReleaseContextById(int64_t transactionId) {
  CCommTransactionContextManager* manager = GetContextManager();
  return manager != nullptr && manager->ReleaseContextById(transactionId);
}

// Ends a wait as soon as the connection is lost, or when the elapsed time reaches
// kDefaultMaxWaitMs; a wait of exactly that length is already over.
bool CCommFrameSender::ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) {
  return IsConnected() && elapsedMs < kDefaultMaxWaitMs;
}

void CCommFrameSender::OnWaitEnded(CCommTransactionContext& /*context*/, bool /*result*/) {}
