/*
 * Carries an administration connection's socket events to its owning admin interface and performs
 * the log-in exchange over that socket. Closing, waiting and dropped-connection events pass
 * through m_owner, which is loaded atomically and tested for null before each use. LogIn builds a
 * frame holding the two texts, and SendSecretAndWait sends it, wipes the local copy and waits for
 * the reply. The m_closeRequested flag links Connect, CloseSocket and OnClose, so a requested
 * close can be told from a lost connection.
 */
#include "administration/library/AdminInterfaceSocket.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>

#include "administration/library/AdminInterface.h"
#include "administration/library/AdminReplyReader.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// The two texts, and 16 bytes beyond them that are left zero.
constexpr int64_t kLogInFixedSize = kCommFrameHeaderSize + 16;
// AdminLogInReply: the flag byte, a byte not used, the int32 result.
constexpr int64_t kLogInReplyResultOffset = 2;
// The int32 starts at byte 2 and takes four bytes, so a complete reply has 2 + 4 = 6 bytes.
constexpr int64_t kLogInReplySize = 6;

// The length comes from the frame's own header, so that field must be set before this runs. A
// negative length must not reach the cast, where it would become a huge size_t. OPENSSL_cleanse is
// used because a plain memset on a dying buffer may be optimised away.
void WipePayload(uint8_t* frame) {
  const int32_t carried = GetFrameInt32(frame, kFrameOffsetCarriedLength);
  if (carried > 0) OPENSSL_cleanse(frame + kCommFrameHeaderSize, static_cast<size_t>(carried));
}

}  // namespace

CAdminInterfaceSocket::~CAdminInterfaceSocket() { ShutdownSocket(); }

bool CAdminInterfaceSocket::Connect(CCoreString address, int32_t port) {
  m_closeRequested.store(false);
  return CCommSocketAdmin::Connect(std::move(address), port);
}

bool CAdminInterfaceSocket::CloseSocket() {
  // Set before the base class closes, so that an OnClose running during that call already sees the
  // close as requested.
  m_closeRequested.store(true);
  const bool result = CCommSocketAdmin::CloseSocket();
  if (CAdminInterface* owner = m_owner.load()) owner->OnConnectionClosed();
  return result;
}

bool CAdminInterfaceSocket::OnClose() {
  const bool result = CCommSocketAdmin::OnClose();
  // A close the peer made ends the waits on this connection now rather
  // than at the next continue-waiting question.
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager != nullptr && GetSocketNumber() >= 0) manager->ReleaseContextsOfSocket(GetSocketNumber());
  CAdminInterface* owner = m_owner.load();
  if (owner != nullptr) owner->OnConnectionClosed();
  // An idle close counts as a drop even when m_closeRequested is set; any other requested close
  // does not.
  if (!m_closeRequested.load() || GetCloseReason() == kIdleCloseReason) OnConnectionDropped();
  return result;
}

void CAdminInterfaceSocket::OnConnectionDropped() {
  if (CAdminInterface* owner = m_owner.load()) owner->OnConnectionLost();
}

bool CAdminInterfaceSocket::ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) {
  CAdminInterface* owner = m_owner.load();
  if (owner == nullptr) return false;
  // Clamped before narrowing: 3,000,000,000 ms becomes 2,147,483,647 instead of a negative wait.
  const auto elapsed = static_cast<int32_t>(std::min<uint64_t>(elapsedMs, std::numeric_limits<int32_t>::max()));
  return owner->ContinueWaiting(context, elapsed);
}

void CAdminInterfaceSocket::OnWaitEnded(CCommTransactionContext& context, bool result) {
  if (CAdminInterface* owner = m_owner.load()) owner->OnWaitEnded(context, result ? 1 : 0);
}

// On true, *context holds a context with a reply, which the caller must release as LogIn does. On
// false, *context is null whenever the pointer was given.
bool CAdminInterfaceSocket::SendSecretAndWait(uint8_t* frame, CCommTransactionContext** context) {
  if (context != nullptr) *context = nullptr;
  if (frame == nullptr) return false;
  CCommTransactionContextManager* manager = GetContextManager();
  if (context == nullptr || manager == nullptr || !IsActive()) {
    WipePayload(frame);
    if (manager != nullptr) manager->FreeBlock(frame);
    return false;
  }
  frame[kFrameOffsetReply] = 0;
  CCommTransactionContext* sent = nullptr;
  const bool transmitted = SendFrame(frame, &sent, true, nullptr);
  // Resends of a lost frame use the bytes that went out, never this copy.
  WipePayload(frame);
  if (!transmitted) {
    manager->FreeBlock(frame);
    return false;
  }
  // Read before waiting, because the context may no longer exist once the wait has failed.
  const int64_t id = sent->GetTransactionId();
  if (sent->WaitForReply(*this) && sent->GetReply() != nullptr) {
    *context = sent;
    return true;
  }
  // By id: an abandoned context may be gone already.
  manager->ReleaseContextById(id);
  return false;
}

int32_t CAdminInterfaceSocket::LogIn(const CCoreString& userName, const CCoreString& password, uint8_t* flag) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (!IsConnected() || manager == nullptr) return kAdminLogInNoConnection;
  // Summed in 64 bits so that two very long texts exceed the int32 limit visibly instead of
  // wrapping to a small frame size.
  const int64_t total =
      kLogInFixedSize + CVLStringManager::GetStoredSize(userName) + CVLStringManager::GetStoredSize(password);
  if (total > std::numeric_limits<int32_t>::max()) return kAdminLogInNoConnection;
  uint8_t* frame = manager->AllocateEmptyFrame(static_cast<int32_t>(total));
  if (frame == nullptr) return kAdminLogInNoConnection;
  SetFrameType(frame, ETransactionType::kAdminLogIn);
  CVLStringManager strings;
  (void)strings.SetBuffer(frame + kCommFrameHeaderSize);
  (void)strings.WriteString(userName);
  (void)strings.WriteString(password);

  CCommTransactionContext* context = nullptr;
  if (!SendSecretAndWait(frame, &context)) return kAdminLogInNoConnection;
  // Stays in place if the reply has another type or is too short, and then *flag is left
  // untouched.
  int32_t result = kAdminLogInNoConnection;
  const uint8_t* reply = context->GetReply();
  const CAdminReplyReader reader(reply, context->GetReplyLength());
  // Only a whole 24 counts: any other reply would be read past its end.
  uint8_t editing = 0;
  int32_t code = 0;
  if (GetFrameType(reply) == ETransactionType::kAdminLogInReply && reader.Has(0, kLogInReplySize) &&
      reader.ReadByte(0, &editing) && reader.ReadInt32(kLogInReplyResultOffset, &code)) {
    *flag = editing;
    result = code;
  }
  // Released only after the last read, since the reply bytes are reached through the context.
  ReleaseContext(context);
  return result;
}
