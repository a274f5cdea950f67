#include "cpserver/CPServerIncomingRouter.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

#include "cpserver/CPServerCentralServerInterface.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerPayload.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Reply 27: result, user id, reserved, then the texts from 16.
constexpr int32_t kLogInReplyTextOffset = 16;
// 103: the new password at 8.
constexpr int32_t kChangePasswordTextOffset = 8;

// The administration types the central server relays, which reach this
// server only on the central link, and the types servers send to servers.
constexpr int32_t kForbiddenTypes[] = {
    11,  37,  39,  41,  43,  45,  47,  52,  53,  54,  69,  71,  73,  74,  75,  76,  77,  79,  81,  82,  83,
    85,  87,  99,  259, 264, 267, 268, 269, 271, 273, 275, 276, 277, 279, 284, 297, 299, 300, 302, 304, 305,
};

void WipeText(std::string* text) {
  if (!text->empty()) OPENSSL_cleanse(text->data(), text->size());
  text->clear();
}

bool SendLogInReply(CCommTransactionContext* context, int32_t result, int64_t userId, const std::string& fullName,
                    const std::string& serverName) {
  CCommTransactionContextManager* manager = context->GetManager();
  if (manager == nullptr) return false;
  const int32_t payloadSize =
      kLogInReplyTextOffset + CPServerTextStoredSize(fullName) + CPServerTextStoredSize(serverName);
  uint8_t* frame = manager->AllocateResponseFrame(kCommFrameHeaderSize + payloadSize, context->GetRequest());
  if (frame == nullptr) return false;
  SetFrameInt32(frame, kFrameOffsetType, kCPTransactionUserLogInReply);
  uint8_t* payload = frame + kCommFrameHeaderSize;
  SetFrameInt32(payload, 0, result);
  SetFrameInt64(payload, 4, userId);
  SetFrameInt32(payload, 12, 0);
  CVLStringManager strings;
  if (!strings.SetBuffer(payload + kLogInReplyTextOffset) || !strings.WriteString(CoreStringFromUtf8(fullName)) ||
      !strings.WriteString(CoreStringFromUtf8(serverName))) {
    (void)manager->FreeBlock(frame);
    return false;
  }
  return context->SetReply(frame);
}

}  // namespace

CCPServerIncomingRouter::CCPServerIncomingRouter() = default;

CCPServerIncomingRouter::~CCPServerIncomingRouter() { (void)Shutdown(); }

void CCPServerIncomingRouter::SetOwner(CCPServerInterface* owner, CCPServerDSInterfaceManager* dataServers,
                                       CCPServerCentralServerInterface* central) {
  m_owner = owner;
  m_dataServers = dataServers;
  m_central = central;
}

bool CCPServerIncomingRouter::Start() { return CCommTransactionRouter::Start() && m_centralRequests.Start(); }

bool CCPServerIncomingRouter::Shutdown() {
  m_centralRequests.Shutdown();
  return CCommTransactionRouter::Shutdown();
}

bool CCPServerIncomingRouter::IsForbiddenClientType(int32_t type) {
  return std::find(std::begin(kForbiddenTypes), std::end(kForbiddenTypes), type) != std::end(kForbiddenTypes);
}

bool CCPServerIncomingRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

bool CCPServerIncomingRouter::Dispatch(CCommTransactionContext* context) {
  if (m_owner == nullptr || m_dataServers == nullptr || context == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  const int32_t type = GetFrameInt32(context->GetRequest(), kFrameOffsetType);
  switch (type) {
    case kCPTransactionUserLogIn:
    case kCPTransactionUserLogOut:
    case kCPTransactionGetGlobalOptions:
    case kCPTransactionChangePassword:
      // The queue takes it back to the handling state of a router.
      return m_centralRequests.QueueRequest(context);
    case kCPTransactionListDatabases:
      return OnListDatabases(context);
    default:
      break;
  }
  if (IsForbiddenClientType(type)) return context->ReplyNotHandled();
  return m_dataServers->RouteTransaction(context);
}

bool CCPServerIncomingRouter::DispatchCentral(CCommTransactionContext* context) {
  if (m_owner == nullptr || m_central == nullptr || context == nullptr || context->GetRequest() == nullptr) {
    return false;
  }
  switch (GetFrameInt32(context->GetRequest(), kFrameOffsetType)) {
    case kCPTransactionUserLogIn:
      return OnLogIn(context);
    case kCPTransactionUserLogOut:
      return OnLogOut(context);
    case kCPTransactionGetGlobalOptions:
      return m_central->ForwardToCentral(context);
    case kCPTransactionChangePassword:
      return OnChangePassword(context);
    default:
      return false;
  }
}

void CCPServerIncomingRouter::LogOutEndedSession(const CCPServerUserPtr& user) {
  if (m_central != nullptr && user != nullptr) (void)m_central->LogOutUser(*user);
}

bool CCPServerIncomingRouter::OnLogIn(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  int32_t unused = 0;
  std::string name;
  std::string password;
  int64_t userId = -1;
  std::string fullName;
  int32_t result = kCPLogInFailed;
  if (request.ReadInt32(&unused) && request.ReadText(&name) && request.ReadText(&password)) {
    result = m_owner->LogInUser(name, password, &userId, &fullName, context->GetSocketNumber());
  }
  WipeText(&password);
  if (result != kCPLogInAccepted) fullName.clear();
  // Counted before the client hears of it.
  if (result == kCPLogInAccepted) m_owner->GetStatistics().AddLogIn();
  return SendLogInReply(context, result, userId, fullName, m_owner->GetServerName());
}

bool CCPServerIncomingRouter::OnLogOut(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  int64_t userId = -1;
  CCPServerUserPtr removed;
  if (request.ReadInt64(&userId)) {
    const CCPServerUserPtr user = m_owner->GetUserManager().FindUserByConnection(context->GetSocketNumber());
    if (user != nullptr && user->GetUserId() == userId) (void)m_owner->LogOutUserById(userId, &removed);
  }
  // The connection stays: it carries the answer, and the client may log in
  // on it again.
  return context->ReplyStatus(removed != nullptr ? 1 : 0);
}

bool CCPServerIncomingRouter::OnChangePassword(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  std::string password;
  const bool formed = request.Seek(kChangePasswordTextOffset) && request.GetSize() > kChangePasswordTextOffset &&
                      request.ReadText(&password);
  WipeText(&password);
  const int64_t headerUserId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  const CCPServerUserPtr user = m_owner->GetUserManager().FindUserByConnection(context->GetSocketNumber());
  // A connection changes only its own user's password.
  if (!formed || user == nullptr || user->GetUserId() != headerUserId) return context->ReplyStatus(0);
  return m_central->ForwardToCentral(context);
}

bool CCPServerIncomingRouter::OnListDatabases(CCommTransactionContext* context) {
  CCommTransactionContextManager* manager = context->GetManager();
  if (manager == nullptr) return false;
  std::vector<int64_t> ids;
  m_dataServers->CollectDatabaseIds(&ids);
  const auto count = static_cast<int32_t>(ids.size());
  uint8_t* frame = manager->AllocateResponseFrame(kCommFrameHeaderSize + 4 + 8 * count, context->GetRequest());
  if (frame == nullptr) return false;
  SetFrameInt32(frame, kFrameOffsetType, kCPTransactionListDatabases + 1);
  uint8_t* payload = frame + kCommFrameHeaderSize;
  SetFrameInt32(payload, 0, count);
  for (int32_t i = 0; i < count; ++i) SetFrameInt64(payload, 4 + 8 * i, ids[static_cast<size_t>(i)]);
  return context->SetReply(frame);
}
