/*
 * Serves the requests the central server sends down its link to this server. Dispatch handles four
 * types here: two for the uninstaller, one for the server's name and one for disconnecting a user.
 * Other types go through the owner to the data servers. Three of the four handlers answer with
 * status 1 or 0, while the uninstall request gets no answer.
 */
#include "cpserver/CPServerInternalCentralRouter.h"

#include "cpserver/CPServerInterface.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

CCPServerInternalCentralRouter::~CCPServerInternalCentralRouter() { Shutdown(); }

bool CCPServerInternalCentralRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

bool CCPServerInternalCentralRouter::Dispatch(CCommTransactionContext* context) {
  if (m_owner == nullptr || context == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  switch (GetFrameType(context->GetRequest())) {
    case ETransactionType::kCheckConnectionPointUninstaller:
      return OnCheckUninstaller(context);
    case ETransactionType::kUninstallConnectionPoint:
      return OnUninstall(context);
    case ETransactionType::kSetConnectionPointName:
      return OnSetName(context);
    case ETransactionType::kDisconnectUser:
      return OnDisconnectUser(context);
    default:
      return m_owner->RouteDatabaseTransaction(context);
  }
}

bool CCPServerInternalCentralRouter::OnCheckUninstaller(CCommTransactionContext* context) {
  return context->ReplyStatus(PlatformFileExists(m_owner->GetUninstallerPath()) ? 1 : 0);
}

// Returns true even when no uninstaller exists, since nobody is waiting for the outcome;
// OnCheckUninstaller is the way to ask beforehand.
bool CCPServerInternalCentralRouter::OnUninstall(CCommTransactionContext* context) {
  // The central server does not wait: the request goes first.
  CCommTransactionContextManager* manager = context->GetManager();
  // From here on context must not be touched, so the rest works from m_owner alone.
  if (manager != nullptr) manager->ReleaseContext(context);
  const std::string path = m_owner->GetUninstallerPath();
  if (PlatformFileExists(path)) (void)PlatformStartDetachedProgram(path);
  return true;
}

// Status 1 needs all three steps: a readable text, a name that is not empty and a successful save.
// The chain stops at the first that fails.
bool CCPServerInternalCentralRouter::OnSetName(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  std::string name;
  const bool saved = request.ReadText(&name) && m_owner->SetServerName(name) && m_owner->GetOptions().Save();
  return context->ReplyStatus(saved ? 1 : 0);
}

// Goes to the user manager and not to LogOutUserById, which would report the log-out to the
// central server that has just asked for it. An unreadable id or a failed removal gives status 0.
bool CCPServerInternalCentralRouter::OnDisconnectUser(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  int64_t userId = -1;
  const bool removed = request.ReadInt64(&userId) && m_owner->GetUserManager().RemoveUserById(userId);
  return context->ReplyStatus(removed ? 1 : 0);
}
