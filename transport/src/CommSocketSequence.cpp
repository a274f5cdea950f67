// CCommSocket's sequence numbers, lost-frame queries and keep-alive.
#include "transport/CommSocket.h"

#include <vector>

#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// The connecting side's keep-alive check, every period while enabled.
class KeepAliveTimer : public CCommSystemTimer {
 public:
  explicit KeepAliveTimer(CCommSocket& socket) : m_socket(socket) {}
  // Shutdown belongs here rather than in the base class alone, since OnTimer resolves to this
  // class only until this destructor ends.
  ~KeepAliveTimer() override { Shutdown(); }

 protected:
  void OnTimer() override { m_socket.CheckKeepAlive(); }

 private:
  CCommSocket& m_socket;
};

}  // namespace

// The query callback keeps a reference to the socket, so the manager must not outlive it.
std::unique_ptr<CCommSocketTransactionManager> CCommSocket::MakeTransactionManager(CCommSocket& socket) {
  return std::make_unique<CCommSocketTransactionManager>(
      socket, [&socket](int32_t sequence) { return socket.SendTransactionQuery(sequence); });
}

std::unique_ptr<CCommSystemTimer> CCommSocket::MakeKeepAliveTimer(CCommSocket& socket) {
  return std::make_unique<KeepAliveTimer>(socket);
}

CCommSocketTransactionManager& CCommSocket::GetTransactionManager() { return *m_transactionManager; }

bool CCommSocket::SendKeepAlive() {
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager == nullptr || !IsActive()) {
    return false;
  }
  // A keep-alive is a bare header without payload.
  uint8_t* frame = manager->AllocateEmptyFrame(kCommFrameHeaderSize);
  if (frame == nullptr) {
    return false;
  }
  SetFrameType(frame, ETransactionType::kKeepAlive);
  // A successful send takes the frame over; only after a failure is it freed here.
  if (!SendRequest(frame)) {
    manager->FreeBlock(frame);
    return false;
  }
  return true;
}

// Asks the peer whether it still holds the frame with this sequence number. Returns true once the
// query is sent; the answer arrives later in HandleTransactionQueryReply.
bool CCommSocket::SendTransactionQuery(int32_t sequence) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager == nullptr || !IsActive()) {
    return false;
  }
  uint8_t* frame = manager->AllocateEmptyFrame(kTransactionQueryLength);
  if (frame == nullptr) {
    return false;
  }
  WriteTransactionQuery(frame, sequence);
  CCommTransactionContext* context = nullptr;
  if (!SendFrame(frame, &context, false, nullptr)) {
    manager->FreeBlock(frame);
    return false;
  }
  // Finished at once: the answer is read from the reply itself, and ageing
  // or the acknowledgement takes a context whose answer never comes.
  context->SetState(ECommContextState::kFinished);
  return true;
}

// Sends a keep-alive only from the connecting side of an active, authenticated connection that has
// been quiet long enough. False covers both nothing to do and a failed send.
bool CCommSocket::CheckKeepAlive() {
  if (GetSocketRole() != ECommSocketRole::kOutgoing || !IsActive() || !IsConnected() ||
      !IsAuthenticatedForFrames()) {
    return false;
  }
  // Held from the age test through the send, so no other send starts in between.
  CCoreLockGuard guard(GetSendLock());
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  const QVFileTime last = GetLastTrafficTime();
  // Whole seconds count: if the limit were 30, a quiet time of 29.9 s would give 29 and send
  // nothing. A clock that was set back also sends nothing.
  if (now < last || (now - last) / kFileTimeTicksPerSecond < kKeepAliveAfterSeconds) {
    return false;
  }
  return SendKeepAlive();
}

bool CCommSocket::AbandonPendingTransactions() { return m_transactionManager->AbandonSent(); }

// True means the frame has been dealt with and the caller must not use it again; false leaves it
// with the caller. The type and the reply flag must match, so a keep-alive marked as a reply is
// not taken here.
bool CCommSocket::HandleConnectionFrame(uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) {
    return false;
  }
  const ETransactionType type = GetFrameType(frame);
  const bool reply = frame[kFrameOffsetReply] != 0;
  if (type == ETransactionType::kKeepAlive && !reply) {
    return HandleKeepAlive(frame, length);
  }
  if (type == ETransactionType::kQueryTransactionSequence && !reply) {
    return HandleTransactionQuery(frame, length);
  }
  if (type == ETransactionType::kQueryTransactionSequenceReply && reply) {
    return HandleTransactionQueryReply(frame, length);
  }
  return false;
}

bool CCommSocket::HandleKeepAlive(uint8_t* frame, int32_t /*length*/) {
  // Its arrival already touched the last-traffic time; nothing answers it.
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager != nullptr) {
    manager->FreeBlock(frame);
  }
  return true;
}

// Answers whether the frame asked for is still held and, if so, sends that frame again after
// handing over the answer. Queries from a peer that is not authenticated, or that cannot be read,
// are dropped without an answer.
bool CCommSocket::HandleTransactionQuery(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager == nullptr) {
    return true;
  }
  int32_t sequence = -1;
  if (!IsAuthenticatedForFrames() || !ReadTransactionQuery(frame, length, &sequence)) {
    manager->FreeBlock(frame);
    return true;
  }
  CCommTransactionContext* context = manager->CreateIncomingContext(GetSocketNumber(), frame, length);
  if (context == nullptr) {
    return true;
  }
  uint8_t* answer = manager->AllocateResponseFrame(kTransactionQueryReplyLength, context->GetRequest());
  if (answer == nullptr) {
    manager->ReleaseContext(context);
    return true;
  }
  // A copy of the held frame, so it stays valid after the send lock is released, even if the
  // transaction manager drops the original.
  std::vector<uint8_t> wire;
  bool held = false;
  {
    // No send may reseal a held frame while it is copied.
    CCoreLockGuard guard(GetSendLock());
    held = m_transactionManager->FindSentFrame(sequence, &wire);
  }
  WriteTransactionQueryReply(answer, sequence, held);
  if (!context->SetReply(answer)) {
    manager->ReleaseContext(context);
  }
  if (held) {
    // The frame exactly as it went out: its number, its coding, its seal.
    CCoreLockGuard guard(GetSendLock());
    // Checked again because the socket may have gone inactive since the lookup. SendOverlapped
    // takes the send lock once more on this thread, so that lock has to be reentrant.
    if (IsActive()) {
      SendOverlapped(wire.data(), static_cast<int64_t>(wire.size()));
    }
  }
  return true;
}

// Acts on the peer's answer, then frees the reply whether or not it could be read. The transaction
// id in its header leads to the context of the query, which is released if it can be.
bool CCommSocket::HandleTransactionQueryReply(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager == nullptr) {
    return true;
  }
  int32_t sequence = -1;
  bool held = false;
  if (IsAuthenticatedForFrames() && ReadTransactionQueryReply(frame, length, &sequence, &held)) {
    // The peer no longer has the frame, so waiting for it is pointless. If it does hold it, the
    // number stays missing until the frame itself arrives.
    if (!held) {
      m_transactionManager->RemoveMissing(sequence);
    }
    (void)manager->ReleaseIfReleasable(GetFrameInt64(frame, kFrameOffsetTransactionId));
  }
  manager->FreeBlock(frame);
  return true;
}

// Leaves sequence untouched on failure, including when the payload is too short or not decoded.
bool CCommSocket::ReadTransactionQuery(const uint8_t* frame, int32_t length, int32_t* sequence) {
  if (sequence == nullptr || !HasDecodedPayload(frame, length, kTransactionQueryLength - kCommFrameHeaderSize)) {
    return false;
  }
  *sequence = GetFrameInt32(frame, kCommFrameHeaderSize);
  return true;
}

bool CCommSocket::ReadTransactionQueryReply(const uint8_t* frame, int32_t length, int32_t* sequence, bool* held) {
  // The number and the flag: 5 of the answer's 6 payload bytes.
  if (sequence == nullptr || held == nullptr || !HasDecodedPayload(frame, length, 5)) {
    return false;
  }
  *sequence = GetFrameInt32(frame, kCommFrameHeaderSize);
  *held = frame[kCommFrameHeaderSize + 4] != 0;
  return true;
}

void CCommSocket::WriteTransactionQuery(uint8_t* frame, int32_t sequence) {
  SetFrameType(frame, ETransactionType::kQueryTransactionSequence);
  SetFrameInt32(frame, kCommFrameHeaderSize, sequence);
}

void CCommSocket::WriteTransactionQueryReply(uint8_t* frame, int32_t sequence, bool held) {
  SetFrameType(frame, ETransactionType::kQueryTransactionSequenceReply);
  SetFrameInt32(frame, kCommFrameHeaderSize, sequence);
  // The flag follows the 4-byte number, hence offset 4 in the payload; ReadTransactionQueryReply
  // takes any value but 0 as held.
  frame[kCommFrameHeaderSize + 4] = held ? 1 : 0;
}

// False has two meanings: the frame carries no number, which is normal, or the numbers ran out and
// the connection is being closed.
bool CCommSocket::AssignSequence(CCommTransactionContext& /*context*/, uint8_t* frame) {
  bool numbered = false;
  if (!m_transactionManager->AssignSequence(frame, &numbered)) {
    // Numbers are used up: the peer must not take a wrapped one for an old
    // frame, so the connection ends.
    ForceClose();
    return false;
  }
  return numbered;
}

// Passes on the bytes as they went out, so that HandleTransactionQuery can later repeat the frame
// unchanged. A missing or too short frame is not recorded.
void CCommSocket::RecordSequenceSent(int64_t transactionId, int32_t sequence, const uint8_t* wire,
                                     int32_t wireLength, bool heldByContext) {
  if (wire == nullptr || wireLength < kCommFrameHeaderSize) {
    return;
  }
  m_transactionManager->RecordSent(transactionId, sequence, wire, wireLength, heldByContext);
}

// True lets the frame through. A duplicate is refused but the connection goes on, while a bad
// sequence also force-closes it.
bool CCommSocket::AcceptSequence(const uint8_t* frame) {
  switch (m_transactionManager->OnFrameReceived(frame)) {
    case ECommSequenceResult::kAccepted:
      return true;
    case ECommSequenceResult::kDuplicate:
      return false;
    case ECommSequenceResult::kBadSequence:
      break;
  }
  ForceClose();
  return false;
}

// Stops keep-alives first, then clears the sequence state, so that numbers of the old connection
// do not carry over.
void CCommSocket::OnClosing() {
  m_keepAliveTimer->Disable();
  // No wait for a running tick: it may be sending to a stalled peer, which
  // only the close itself ends.
  m_transactionManager->DisableAndReset(false);
}

void CCommSocket::OnHandshakeCompleted() {
  // Both directions start from a fresh state here, before the keep-alive timer can send its first
  // frame.
  m_transactionManager->ResetAndEnable();
  // The frames after the handshake are bounded by the next phase's limit.
  NoteLogInIdleStart();
  ApplyReceiveFrameLimit();
  // CheckKeepAlive does nothing for other roles, so their timer stays disabled.
  if (GetSocketRole() == ECommSocketRole::kOutgoing) {
    m_keepAliveTimer->Enable();
  }
}

void CCommSocket::StartSequenceTracking() {
  // The exchange lets only the first call start the timers, however often the socket connects
  // again.
  if (!m_sequenceTimersStarted.exchange(true)) {
    m_transactionManager->Start();
    m_keepAliveTimer->Start();
  }
  // Tracking stays off until OnHandshakeCompleted turns it on, so leftovers of an earlier
  // connection cannot act during the handshake.
  m_keepAliveTimer->Disable();
  m_transactionManager->DisableAndReset(false);
  // Without a handshake the connection counts as authenticated from the start.
  if (!IsHandshakeEnabled()) {
    m_transactionManager->Enable();
    if (GetSocketRole() == ECommSocketRole::kOutgoing) {
      m_keepAliveTimer->Enable();
    }
  }
}

// Final for this socket: the started flag stays set, so a later StartSequenceTracking does not
// start the timers again.
void CCommSocket::StopSequenceTracking() {
  m_keepAliveTimer->Shutdown();
  m_transactionManager->Shutdown();
}
