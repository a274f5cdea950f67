/*
 * Sorts the request frames that reach the central server by transaction type and sends each to its
 * answer. Dispatch checks the frame, lets a log-in through, and then requires an administrator
 * account bound to the request's socket for the types it knows. Those types either go on to a
 * connection point server, by RelayToCPServer, or to a handler here, first through
 * HandleAdministration and then through HandleUsersAndGroups. Types it does not know go to the
 * server manager's default handling, without an account check in this class.
 */
#include "centralserver/CentralServerIncomingRouter.h"

#include <algorithm>
#include <array>

#include "CentralServerBoundedWait.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerInterface.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

namespace {

// Requests that are not answered here but passed on to the connection point server whose id they
// carry. The size is written out: with more than 35 entries the array does not compile, while with
// fewer the rest would be filled with type value 0, which IsRelayedType would then match. Change
// the number together with the list.
constexpr std::array<ETransactionType, 35> kRelayedTypes = {
    ETransactionType::kListDataServers,
    ETransactionType::kListDataServerDrives,
    ETransactionType::kListDataServerFolders,
    ETransactionType::kListDataServerFolderEntries,
    ETransactionType::kCreateDataServerFolder,
    ETransactionType::kRenameDataServerFolder,
    ETransactionType::kDeleteDataServerFolder,
    ETransactionType::kAddDataServer,
    ETransactionType::kEditDataServer,
    ETransactionType::kRemoveDataServer,
    ETransactionType::kCreateDatabase,
    ETransactionType::kOpenDatabase,
    ETransactionType::kRemoveDatabase,
    ETransactionType::kEditDatabase,
    ETransactionType::kAnalyseDatabaseIntegrity,
    ETransactionType::kPerformTimeSynchronization,
    ETransactionType::kSetTimeSynchronization,
    ETransactionType::kGetConnectionPointProperties,
    ETransactionType::kGetDataServerProperties,
    ETransactionType::kGetDatabaseProperties,
    ETransactionType::kListDatabaseProjects,
    ETransactionType::kResetProjectRights,
    ETransactionType::kStartDatabaseBackup,
    ETransactionType::kRestoreDatabaseArchive,
    ETransactionType::kGetBackupSettings,
    ETransactionType::kSetBackupSettings,
    ETransactionType::kUndoAllCheckOuts,
    ETransactionType::kCancelProjectMerge,
    ETransactionType::kListWorkspaces,
    ETransactionType::kMoveWorkspace,
    ETransactionType::kEnableProjectOnly,
    ETransactionType::kValidateDataServerFolder,
    ETransactionType::kListDatabaseUserAssignments,
    ETransactionType::kUpdateUserAssignments,
    ETransactionType::kSetDatabaseUserAssignments,
};

}  // namespace

CCentralServerIncomingRouter::~CCentralServerIncomingRouter() { Shutdown(); }

bool CCentralServerIncomingRouter::IsRelayedType(ETransactionType type) {
  return std::find(kRelayedTypes.begin(), kRelayedTypes.end(), type) != kRelayedTypes.end();
}

bool CCentralServerIncomingRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

// Looks up the account that logged in on the socket the request came from. The outputs are written
// only on success. On failure the request has already been answered as not handled, so the caller
// must not answer it a second time.
bool CCentralServerIncomingRouter::FindAdministrator(CCommTransactionContext* context, std::string* name,
                                                     bool* mayEdit) const {
  const auto account = m_server->GetAdminManager().FindAccountBySession(context->GetSocketNumber());
  if (!account) {
    context->ReplyNotHandled();
    return false;
  }
  *name = account->name;
  *mayEdit = account->mayEditAdministrators;
  return true;
}

// False without a reply is the result for a missing context, a missing request or a frame shorter
// than its header, since no type can be read from it. Later paths return true once a handler or
// the relay has run, or pass on the result of the reply or of the default handling.
bool CCentralServerIncomingRouter::Dispatch(CCommTransactionContext* context) {
  if (context == nullptr || context->GetRequest() == nullptr || context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  const ETransactionType type = GetFrameType(context->GetRequest());
  // Without a server there are no accounts and no link manager to ask, so this test must precede
  // FindAdministrator and RelayToCPServer, which use m_server unchecked.
  if (m_server == nullptr) {
    return m_servers != nullptr ? m_servers->OnDefaultRequest(context) : context->ReplyNotHandled();
  }
  // Log-in comes before the account lookup: a socket that has not logged in has no account yet,
  // and FindAdministrator would turn it away.
  if (type == ETransactionType::kAdminLogIn) return OnAdminLogIn(context);
  const bool relayed = IsRelayedType(type);
  // The cases only admit a type; the work is done further down. A new local type needs a case here
  // and another in HandleAdministration or HandleUsersAndGroups. With the handler case alone it
  // would end in the default branch and never reach its handler.
  switch (type) {
    case ETransactionType::kGetNewestVersion:
    case ETransactionType::kListConnectionPointServers:
    case ETransactionType::kAddAdministrator:
    case ETransactionType::kEditAdministrator:
    case ETransactionType::kDeleteAdministrator:
    case ETransactionType::kListAdministrators:
    case ETransactionType::kAddConnectionPointServer:
    case ETransactionType::kRemoveConnectionPointServer:
    case ETransactionType::kEditConnectionPointServer:
    case ETransactionType::kBeginUserInformationEdit:
    case ETransactionType::kEndUserInformationEdit:
    case ETransactionType::kGetGlobalOptions:
    case ETransactionType::kSetGlobalOptions:
    case ETransactionType::kSetGlobalOptionsText:
    case ETransactionType::kListUsers:
    case ETransactionType::kAddUser:
    case ETransactionType::kEditUser:
    case ETransactionType::kDeleteUser:
    case ETransactionType::kSetUsersGroup:
    case ETransactionType::kForceUserLogOut:
    case ETransactionType::kListGroups:
    case ETransactionType::kAddGroup:
    case ETransactionType::kDeleteGroup:
    case ETransactionType::kEditGroup:
    case ETransactionType::kCopyGroup:
    case ETransactionType::kGetGroupRights:
    case ETransactionType::kSetGroupRights:
    case ETransactionType::kReassignWorkspace:
      break;
    default:
      // A relayed type falls out of the switch here and goes on to the account check like the
      // listed ones.
      if (!relayed) {
        return m_servers != nullptr ? m_servers->OnDefaultRequest(context) : context->ReplyNotHandled();
      }
  }
  std::string name;
  bool mayEdit = false;
  // True, because FindAdministrator has already sent the answer.
  if (!FindAdministrator(context, &name, &mayEdit)) return true;
  if (relayed) {
    CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
    // The target's id is the first value the payload reader yields for each relayed type. A
    // payload too short to hold it is answered as not handled instead of being relayed.
    int32_t cpServerId = -1;
    if (!reader.ReadInt32(&cpServerId)) return context->ReplyNotHandled();
    return RelayToCPServer(context, cpServerId);
  }
  // The order matters: HandleAdministration returns false for a type that is not its own without
  // answering it, whereas HandleUsersAndGroups answers whatever is left.
  if (HandleAdministration(context, type, name, mayEdit)) return true;
  return HandleUsersAndGroups(context, type);
}

// The result tells whether the type belongs here, not whether the handler succeeded. mayEdit goes
// to the handlers that add, edit and delete administrators; they have to apply it, as nothing is
// refused at this level.
bool CCentralServerIncomingRouter::HandleAdministration(CCommTransactionContext* context, ETransactionType type,
                                                        const std::string& name, bool mayEdit) {
  // Each handler answers; a reply that could not be sent leaves the
  // administrator to its time-out, as a lost frame would.
  switch (type) {
    case ETransactionType::kGetNewestVersion:
      (void)OnGetNewestVersion(context);
      return true;
    case ETransactionType::kListConnectionPointServers:
      (void)OnListConnectionPointServers(context);
      return true;
    case ETransactionType::kAddAdministrator:
      (void)OnAddAdministrator(context, mayEdit);
      return true;
    case ETransactionType::kEditAdministrator:
      (void)OnEditAdministrator(context, mayEdit);
      return true;
    case ETransactionType::kDeleteAdministrator:
      (void)OnDeleteAdministrator(context, mayEdit);
      return true;
    case ETransactionType::kListAdministrators:
      (void)OnListAdministrators(context);
      return true;
    case ETransactionType::kAddConnectionPointServer:
      (void)OnAddConnectionPointServer(context);
      return true;
    case ETransactionType::kRemoveConnectionPointServer:
      (void)OnRemoveConnectionPointServer(context);
      return true;
    case ETransactionType::kEditConnectionPointServer:
      (void)OnEditConnectionPointServer(context);
      return true;
    // Begin and end share one handler, told apart by its last argument; the administrator's name
    // goes along with both.
    case ETransactionType::kBeginUserInformationEdit:
    case ETransactionType::kEndUserInformationEdit:
      (void)OnUserInformationEdit(context, name, type == ETransactionType::kBeginUserInformationEdit);
      return true;
    case ETransactionType::kGetGlobalOptions:
      (void)OnGetGlobalOptions(context);
      return true;
    case ETransactionType::kSetGlobalOptions:
      (void)OnSetGlobalOptions(context);
      return true;
    case ETransactionType::kSetGlobalOptionsText:
      (void)OnSetGlobalOptionsText(context);
      return true;
    default:
      return false;
  }
}

bool CCentralServerIncomingRouter::HandleUsersAndGroups(CCommTransactionContext* context, ETransactionType type) {
  switch (type) {
    case ETransactionType::kListUsers:
      (void)OnListUsers(context);
      break;
    case ETransactionType::kAddUser:
      (void)OnAddUser(context);
      break;
    case ETransactionType::kEditUser:
      (void)OnEditUser(context);
      break;
    case ETransactionType::kDeleteUser:
      (void)OnDeleteUser(context);
      break;
    case ETransactionType::kSetUsersGroup:
      (void)OnSetUsersGroup(context);
      break;
    case ETransactionType::kForceUserLogOut:
      (void)OnForceUserLogOut(context);
      break;
    case ETransactionType::kListGroups:
      (void)OnListGroups(context);
      break;
    case ETransactionType::kAddGroup:
      (void)OnAddGroup(context);
      break;
    case ETransactionType::kDeleteGroup:
      (void)OnDeleteGroup(context);
      break;
    case ETransactionType::kEditGroup:
      (void)OnEditGroup(context);
      break;
    case ETransactionType::kCopyGroup:
      (void)OnCopyGroup(context);
      break;
    case ETransactionType::kGetGroupRights:
      (void)OnGetGroupRights(context);
      break;
    case ETransactionType::kSetGroupRights:
      (void)OnSetGroupRights(context);
      break;
    case ETransactionType::kReassignWorkspace:
      (void)OnReassignWorkspace(context);
      break;
    // Reached when Dispatch admits a type that neither switch has a case for; the administrator
    // then still gets an answer.
    default:
      return context->ReplyNotHandled();
  }
  return true;
}

// Passes the frame to the connection point server and waits a limited time for the answer.
// m_server must be set, which Dispatch has checked before it calls this.
bool CCentralServerIncomingRouter::RelayToCPServer(CCommTransactionContext* context, int32_t cpServerId) {
  if (context == nullptr) return false;
  const CentralServerCPLink link = m_server->GetCPInterfaceManager().GetLink(cpServerId);
  // An id without a usable link ends as an empty socket reference, so an unknown server and a
  // disconnected one share the reply below. The socket number is tested first, as a negative one
  // names no socket.
  const CCommSocketRef socket =
      link.contexts != nullptr && link.socketNumber >= 0 ? link.contexts->FindSocket(link.socketNumber)
                                                           : CCommSocketRef();
  // As the connection point server answers an unknown link id: at once,
  // rather than leaving the administrator to its time-out.
  if (!socket || !socket->IsConnected()) return context->ReplyNotHandled();
  // The limit is read once for each relay, so a changed value applies from the next relayed
  // request on, not to one already waiting.
  CCentralServerBoundedWait target(*socket, m_relayWaitLimitMs.load());
  // ForwardFrame answers TransactionNotHandledReply itself when no answer came.
  (void)target.ForwardFrame(context, &target);
  // True even when the forwarding failed, because the request has been dealt with either way and
  // must not be answered again.
  return true;
}
