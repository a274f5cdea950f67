#include "centralserver/CentralServerIncomingRouter.h"

#include <algorithm>
#include <array>

#include "CentralServerAdminProtocol.h"
#include "CentralServerBoundedWait.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerInterface.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr std::array<int32_t, 35> kRelayedTypes = {37,  43,  45,  47,  52,  53,  54,  69,  71,  73,  74,  75,
                                                   76,  77,  79,  81,  82,  83,  85,  87,  259, 264, 268, 269,
                                                   271, 273, 275, 276, 277, 279, 284, 300, 302, 304, 305};

}  // namespace

CCentralServerIncomingRouter::~CCentralServerIncomingRouter() { (void)Shutdown(); }

bool CCentralServerIncomingRouter::IsRelayedType(int32_t type) {
  return std::find(kRelayedTypes.begin(), kRelayedTypes.end(), type) != kRelayedTypes.end();
}

bool CCentralServerIncomingRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

bool CCentralServerIncomingRouter::FindAdministrator(CCommTransactionContext* context, std::string* name,
                                                     bool* mayEdit) const {
  const auto account = m_server->GetAdminManager().FindAccountBySession(context->GetSocketNumber());
  if (!account) {
    (void)context->ReplyNotHandled();
    return false;
  }
  *name = account->name;
  *mayEdit = account->mayEditAdministrators;
  return true;
}

bool CCentralServerIncomingRouter::Dispatch(CCommTransactionContext* context) {
  if (context == nullptr || context->GetRequest() == nullptr || context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  const int32_t type = GetFrameInt32(context->GetRequest(), kFrameOffsetType);
  if (m_server == nullptr) {
    return m_servers != nullptr ? m_servers->OnDefaultRequest(context) : context->ReplyNotHandled();
  }
  if (type == kAdminLogIn) return OnAdminLogIn(context);
  const bool relayed = IsRelayedType(type);
  switch (type) {
    case kAdminGetNewestVersion:
    case kAdminListCPServers:
    case kAdminAddAdministrator:
    case kAdminEditAdministrator:
    case kAdminDeleteAdministrator:
    case kAdminListAdministrators:
    case kAdminAddCPServer:
    case kAdminRemoveCPServer:
    case kAdminEditCPServer:
    case kAdminBeginUserInformationEdit:
    case kAdminEndUserInformationEdit:
    case kAdminGetGlobalOptions:
    case kAdminSetGlobalOptions:
    case kAdminSetGlobalOptionsText:
    case kAdminListUsers:
    case kAdminAddUser:
    case kAdminEditUser:
    case kAdminDeleteUser:
    case kAdminSetUsersGroup:
    case kAdminForceUserLogOut:
    case kAdminListGroups:
    case kAdminAddGroup:
    case kAdminDeleteGroup:
    case kAdminEditGroup:
    case kAdminCopyGroup:
    case kAdminGetGroupRights:
    case kAdminSetGroupRights:
    case kAdminReassignWorkspace:
      break;
    default:
      if (!relayed) {
        return m_servers != nullptr ? m_servers->OnDefaultRequest(context) : context->ReplyNotHandled();
      }
  }
  std::string name;
  bool mayEdit = false;
  if (!FindAdministrator(context, &name, &mayEdit)) return true;
  if (relayed) {
    CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
    int32_t cpServerId = -1;
    if (!reader.ReadInt32(&cpServerId)) return context->ReplyNotHandled();
    return RelayToCPServer(context, cpServerId);
  }
  if (HandleAdministration(context, type, name, mayEdit)) return true;
  return HandleUsersAndGroups(context, type);
}

bool CCentralServerIncomingRouter::HandleAdministration(CCommTransactionContext* context, int32_t type,
                                                        const std::string& name, bool mayEdit) {
  // Each handler answers; a reply that could not be sent leaves the
  // administrator to its time-out, as a lost frame would.
  switch (type) {
    case kAdminGetNewestVersion:
      (void)OnGetNewestVersion(context);
      return true;
    case kAdminListCPServers:
      (void)OnListConnectionPointServers(context);
      return true;
    case kAdminAddAdministrator:
      (void)OnAddAdministrator(context, mayEdit);
      return true;
    case kAdminEditAdministrator:
      (void)OnEditAdministrator(context, mayEdit);
      return true;
    case kAdminDeleteAdministrator:
      (void)OnDeleteAdministrator(context, mayEdit);
      return true;
    case kAdminListAdministrators:
      (void)OnListAdministrators(context);
      return true;
    case kAdminAddCPServer:
      (void)OnAddConnectionPointServer(context);
      return true;
    case kAdminRemoveCPServer:
      (void)OnRemoveConnectionPointServer(context);
      return true;
    case kAdminEditCPServer:
      (void)OnEditConnectionPointServer(context);
      return true;
    case kAdminBeginUserInformationEdit:
    case kAdminEndUserInformationEdit:
      (void)OnUserInformationEdit(context, name, type == kAdminBeginUserInformationEdit);
      return true;
    case kAdminGetGlobalOptions:
      (void)OnGetGlobalOptions(context);
      return true;
    case kAdminSetGlobalOptions:
      (void)OnSetGlobalOptions(context);
      return true;
    case kAdminSetGlobalOptionsText:
      (void)OnSetGlobalOptionsText(context);
      return true;
    default:
      return false;
  }
}

bool CCentralServerIncomingRouter::HandleUsersAndGroups(CCommTransactionContext* context, int32_t type) {
  switch (type) {
    case kAdminListUsers:
      (void)OnListUsers(context);
      break;
    case kAdminAddUser:
      (void)OnAddUser(context);
      break;
    case kAdminEditUser:
      (void)OnEditUser(context);
      break;
    case kAdminDeleteUser:
      (void)OnDeleteUser(context);
      break;
    case kAdminSetUsersGroup:
      (void)OnSetUsersGroup(context);
      break;
    case kAdminForceUserLogOut:
      (void)OnForceUserLogOut(context);
      break;
    case kAdminListGroups:
      (void)OnListGroups(context);
      break;
    case kAdminAddGroup:
      (void)OnAddGroup(context);
      break;
    case kAdminDeleteGroup:
      (void)OnDeleteGroup(context);
      break;
    case kAdminEditGroup:
      (void)OnEditGroup(context);
      break;
    case kAdminCopyGroup:
      (void)OnCopyGroup(context);
      break;
    case kAdminGetGroupRights:
      (void)OnGetGroupRights(context);
      break;
    case kAdminSetGroupRights:
      (void)OnSetGroupRights(context);
      break;
    case kAdminReassignWorkspace:
      (void)OnReassignWorkspace(context);
      break;
    default:
      return context->ReplyNotHandled();
  }
  return true;
}

bool CCentralServerIncomingRouter::RelayToCPServer(CCommTransactionContext* context, int32_t cpServerId) {
  if (context == nullptr) return false;
  const CentralServerCPLink link = m_server->GetCPInterfaceManager().GetLink(cpServerId);
  const CCommSocketRef socket =
      link.contexts != nullptr && link.socketNumber >= 0 ? link.contexts->FindSocket(link.socketNumber)
                                                           : CCommSocketRef();
  // As the connection point server answers an unknown link id: at once,
  // rather than leaving the administrator to its time-out.
  if (!socket || !socket->IsConnected()) return context->ReplyNotHandled();
  CCentralServerBoundedWait target(*socket, m_relayWaitLimitMs.load());
  // ForwardFrame answers reply 6 itself when no answer came.
  (void)target.ForwardFrame(context, &target);
  return true;
}
