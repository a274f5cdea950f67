/*
 * Runs the socket on which clients reach the server, on top of CCommSocketClient. A table of type
 * ranges decides which frames count as client transactions, and once an owner is set, frames of
 * other types are treated as not encoded. Connections are found by id through the context manager,
 * to close them or to ask whether they are up. When an accepted socket goes away, its connection
 * is logged out at the owner before the base class handles the removal.
 */
#include "cpserver/CPServerClientInterface.h"

#include "cpserver/CPServerIncomingRouter.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerServiceTables.h"
#include "transport/CommAcceptedSocket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContextManager.h"

namespace {

struct TypeRange {
  ETransactionType first;
  ETransactionType last;
};

// Both ends of a range belong to it, and an entry with equal ends stands for a single type. The
// ranges go by wire number, so a value added to or moved within ETransactionType between two ends
// becomes a client type without any change here.
constexpr TypeRange kClientTypes[] = {
    {ETransactionType::kAuthenticateConnection, ETransactionType::kQueryTransactionSequenceReply},
    {ETransactionType::kStatusReply, ETransactionType::kStatusReply},
    {ETransactionType::kRegisterConnectionPoint, ETransactionType::kRegisterConnectionPointReply},
    {ETransactionType::kUserLogIn, ETransactionType::kUserLogOut},
    {ETransactionType::kListDataServers, ETransactionType::kDeleteDataServerFolder},
    {ETransactionType::kAddDataServer, ETransactionType::kGetDatabasePropertiesReply},
    {ETransactionType::kRegisterUserSessions, ETransactionType::kGetGlobalOptionsReply},
    {ETransactionType::kChangePassword, ETransactionType::kListDatabasesReply},
    {ETransactionType::kListDatabaseProjects, ETransactionType::kListDatabaseProjectsReply},
    {ETransactionType::kResetProjectRights, ETransactionType::kResetProjectRightsReply},
    {ETransactionType::kStartDatabaseBackup, ETransactionType::kMoveWorkspace},
    {ETransactionType::kEnableProjectOnly, ETransactionType::kEnableProjectOnlyReply},
    {ETransactionType::kUserRightsProjectsAddedNotification, ETransactionType::kUserRightsProjectsDeletedNotification},
    {ETransactionType::kReassignWorkspaceOnDataServer, ETransactionType::kValidateDataServerFolder},
    {ETransactionType::kListDatabaseUserAssignments, ETransactionType::kSetDatabaseUserAssignments},
};

}  // namespace

CCPServerClientInterface::CCPServerClientInterface() {
  RequireLogIn(kLogInIdleLimitMs, kMaxNotLoggedInPerAddress,
               {ETransactionType::kUserLogIn, ETransactionType::kGetGlobalOptions});
}

// The socket is shut down while this object is still whole: once this destructor has ended,
// virtual calls reach the base class and the overrides below no longer run.
CCPServerClientInterface::~CCPServerClientInterface() { ShutdownSocket(); }

bool CCPServerClientInterface::IsClientTransactionType(int32_t type) {
  for (const TypeRange& range : kClientTypes) {
    if (type >= ToWire(range.first) && type <= ToWire(range.last)) return true;
  }
  return false;
}

bool CCPServerClientInterface::IsClientTransactionFrame(const uint8_t* frame) {
  return frame != nullptr && IsClientTransactionType(GetFrameInt32(frame, kFrameOffsetType));
}

bool CCPServerClientInterface::IsFrameEncoded(const uint8_t* frame) {
  // Without an owner the base class decides for each type. With one, a null frame also ends here,
  // since it does not count as a client frame.
  if (m_owner.load() != nullptr && !IsClientTransactionFrame(frame)) return false;
  return CCommSocketClient::IsFrameEncoded(frame);
}

bool CCPServerClientInterface::CloseConnection(int32_t connectionId) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (connectionId < 0 || manager == nullptr) return false;
  const CCommSocketRef found = manager->FindSocket(connectionId);
  auto* connection = dynamic_cast<CCommSocket*>(found.get());
  if (connection == nullptr) return false;
  connection->ForceClose();
  return true;
}

bool CCPServerClientInterface::MarkLoggedIn(int32_t connectionId, bool loggedIn) {
  return CCommSocket::MarkLoggedIn(GetContextManager(), connectionId, loggedIn);
}

bool CCPServerClientInterface::IsConnectionUp(int32_t connectionId) const {
  CCommTransactionContextManager* manager = GetContextManager();
  if (connectionId < 0 || manager == nullptr) return false;
  const CCommSocketRef found = manager->FindSocket(connectionId);
  return found && found->IsConnected() && found->IsActive();
}

bool CCPServerClientInterface::OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) {
  CCPServerInterface* owner = m_owner.load();
  // A socket number of -1 stands for no connection, so there is nothing to log out.
  if (owner != nullptr && accepted != nullptr && accepted->GetSocketNumber() != -1) {
    owner->LogOutConnection(accepted->GetSocketNumber());
  }
  return CCommSocketClient::OnAcceptedSocketRemoved(accepted);
}

bool CCPServerClientInterface::OnClose() {
  const bool result = CCommSocketClient::OnClose();
  CCPServerInterface* owner = m_owner.load();
  // Only a close for idleness is reported; other close reasons pass without an event.
  if (owner != nullptr && GetCloseReason() == kIdleCloseReason) owner->ReportEvent(kCPServerEventClientSocketClosed);
  return result;
}
