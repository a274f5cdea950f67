#pragma once
// CCentralServerIncomingRouter: the router every request of the central
// server's listeners reaches first, on its one thread: the administrator
// protocol. A request of an administrator type (the table in the .cpp),
// 23 excepted, is served only on a connection through which an
// administrator account is logged in, else it gets TransactionNotHandledReply; every other
// type goes to the connection point servers' manager (9 is their log-in,
// the rest get TransactionNotHandledReply).
//
// Administrator requests (payload offsets; texts are CVLStringManager
// records, G(t) their stored size; "status" is StatusReply):
//   23  name, password -> AdminLogInReply (72 bytes): +0 editing flag, +2 result: 0 in,
//       1 the right password of an account logged in elsewhere, 2 else;
//       checked on the server's log-in workers, held back first as long
//       as the administrators' throttle says (CLogInThrottle: the name and
//       the connection's address), each refusal an event naming both, the
//       connection closed after a few in a row; an attempt that must wait
//       while no worker can take it is refused unchecked
//   33  -> GetNewestVersionReply: +0 result 1 (no update service), +4 0, +6 two empty texts
//   35  -> ListConnectionPointServersReply: +0 n; records back to back: id, connected byte, 0, name,
//       description, address
//   55  +0 editing flag, +2 name, password -> status (needs the flag)
//   56  +0 flag, +2 name, new name, new password (empty keeps) -> status
//   57  +0 name -> status (needs the flag)
//   58  -> ListAdministratorsReply: +0 n; slots of 18 + G(name) + 9: logged-in byte, editing
//       flag, name, an empty password text (passwords are never sent)
//   60  name, description -> AddConnectionPointServerReply: +0 result 0 added, 2 name taken, 4 else
//   62  +0 id -> status
//   63  +0 id, +4 name, description -> EditConnectionPointServerReply: +0 result 0, 1 name taken, 2 else
//   97, 98  +0 the caller's own account name -> status
//   GetGlobalOptions -> GetGlobalOptionsReply: +0 five flags, +6 date format, +14 domain name, empty text
//   102 +0 five flags, +6 date format, +10 domain name -> status (saved)
//   299 +0 text -> status 1 when a connected connection point server took it
//   89, 91, 93-96, 251, 253, 255-257, 261, 263, 296: users, groups and
//       rights (CentralServerUserHandlers.cpp)
//   relayed types (+0 connection point server id): the request is copied
//       to that server and its answer copied back under the request's ids;
//       TransactionNotHandledReply at once when the server is not registered, not connected or
//       the payload has no id, TransactionNotHandledReply when no answer comes.
// Every failure is answered with the handler's failure reply.
//
// Thread safety: as CCommTransactionRouter; the handlers run on the
// router's thread one at a time and take the managers' locks only while
// they read or change them; nothing is sent to a peer under a lock.

#include <atomic>
#include <cstdint>
#include <string>

#include "transport/CommFrameSender.h"
#include "transport/CommTransactionRouter.h"
#include "transport/TransactionTypes.h"

class CCentralServerCPInterfaceManager;
class CCentralServerInterface;

class CCentralServerIncomingRouter : public CCommTransactionRouter {
 public:
  CCentralServerIncomingRouter() = default;
  ~CCentralServerIncomingRouter() override;

  // Borrowed; REQUIRES: before the router starts.
  void SetCPInterfaceManager(CCentralServerCPInterfaceManager* servers) { m_servers = servers; }
  void SetServer(CCentralServerInterface* server) { m_server = server; }

  // How long a relayed request waits for its answer at most (the
  // transport's wait asks from its 5th second on).
  void SetRelayWaitLimit(uint64_t milliseconds) { m_relayWaitLimitMs.store(milliseconds); }

  // The dispatch of one request; whether a reply was sent.
  [[nodiscard]] bool Dispatch(CCommTransactionContext* context);
  // Relays the request to connection point server cpServerId; true (a
  // reply went out: the answer or TransactionNotHandledReply).
  [[nodiscard]] bool RelayToCPServer(CCommTransactionContext* context, int32_t cpServerId);

  // Whether type is one of the 35 relayed types.
  [[nodiscard]] static bool IsRelayedType(ETransactionType type);

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  // The account of the request's connection; false (TransactionNotHandledReply sent) when none.
  [[nodiscard]] bool FindAdministrator(CCommTransactionContext* context, std::string* name, bool* mayEdit) const;
  [[nodiscard]] bool HandleAdministration(CCommTransactionContext* context, ETransactionType type,
                                          const std::string& name, bool mayEdit);
  [[nodiscard]] bool HandleUsersAndGroups(CCommTransactionContext* context, ETransactionType type);

  // Server administration (CentralServerAdminHandlers.cpp).
  [[nodiscard]] bool OnAdminLogIn(CCommTransactionContext* context);
  [[nodiscard]] bool OnGetNewestVersion(CCommTransactionContext* context);
  [[nodiscard]] bool OnListConnectionPointServers(CCommTransactionContext* context);
  [[nodiscard]] bool OnAddAdministrator(CCommTransactionContext* context, bool mayEdit);
  [[nodiscard]] bool OnEditAdministrator(CCommTransactionContext* context, bool mayEdit);
  [[nodiscard]] bool OnDeleteAdministrator(CCommTransactionContext* context, bool mayEdit);
  [[nodiscard]] bool OnListAdministrators(CCommTransactionContext* context);
  [[nodiscard]] bool OnAddConnectionPointServer(CCommTransactionContext* context);
  [[nodiscard]] bool OnRemoveConnectionPointServer(CCommTransactionContext* context);
  [[nodiscard]] bool OnEditConnectionPointServer(CCommTransactionContext* context);
  [[nodiscard]] bool OnUserInformationEdit(CCommTransactionContext* context, const std::string& name, bool begin);
  [[nodiscard]] bool OnGetGlobalOptions(CCommTransactionContext* context);
  [[nodiscard]] bool OnSetGlobalOptions(CCommTransactionContext* context);
  [[nodiscard]] bool OnSetGlobalOptionsText(CCommTransactionContext* context);

  // Users, groups and rights (CentralServerUserHandlers.cpp).
  [[nodiscard]] bool OnListUsers(CCommTransactionContext* context);
  [[nodiscard]] bool OnAddUser(CCommTransactionContext* context);
  [[nodiscard]] bool OnEditUser(CCommTransactionContext* context);
  [[nodiscard]] bool OnDeleteUser(CCommTransactionContext* context);
  [[nodiscard]] bool OnSetUsersGroup(CCommTransactionContext* context);
  [[nodiscard]] bool OnForceUserLogOut(CCommTransactionContext* context);
  [[nodiscard]] bool OnListGroups(CCommTransactionContext* context);
  [[nodiscard]] bool OnAddGroup(CCommTransactionContext* context);
  [[nodiscard]] bool OnDeleteGroup(CCommTransactionContext* context);
  [[nodiscard]] bool OnEditGroup(CCommTransactionContext* context);
  [[nodiscard]] bool OnCopyGroup(CCommTransactionContext* context);
  [[nodiscard]] bool OnGetGroupRights(CCommTransactionContext* context);
  [[nodiscard]] bool OnSetGroupRights(CCommTransactionContext* context);
  [[nodiscard]] bool OnReassignWorkspace(CCommTransactionContext* context);

  CCentralServerCPInterfaceManager* m_servers = nullptr;
  CCentralServerInterface* m_server = nullptr;
  std::atomic<uint64_t> m_relayWaitLimitMs{CCommFrameSender::kDefaultMaxWaitMs};
};
