#pragma once
// CCPServerInternalCentralRouter: the router of the requests the central
// server sends on the central link:
//   65  (none) -> status 1 when "QVCPServerUninstall" lies in the program
//       folder, else 0
//   66  (none) -> no answer; starts that program when it is there
//   67  +0 text new name -> status 1 when the name was not empty and the
//       options were saved, else 0
//   68  +0 int64 user id -> status 1 when that user was logged in here and
//       is now removed (its connection closed, no 28 sent), else 0
//   any other type -> CCPServerInterface::RouteDatabaseTransaction
//
// Thread safety: the handlers run on the router's thread.

#include <cstdint>

#include "transport/CommTransactionRouter.h"

class CCPServerInterface;
class CCommTransactionContext;

class CCPServerInternalCentralRouter : public CCommTransactionRouter {
 public:
  CCPServerInternalCentralRouter() = default;
  ~CCPServerInternalCentralRouter() override;

  // Borrowed. REQUIRES: before Start; outlives the router.
  void SetOwner(CCPServerInterface* owner) { m_owner = owner; }

  // The router's request operation.
  [[nodiscard]] bool Dispatch(CCommTransactionContext* context);

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  [[nodiscard]] bool OnCheckUninstaller(CCommTransactionContext* context);
  [[nodiscard]] bool OnUninstall(CCommTransactionContext* context);
  [[nodiscard]] bool OnSetName(CCommTransactionContext* context);
  [[nodiscard]] bool OnDisconnectUser(CCommTransactionContext* context);

  CCPServerInterface* m_owner = nullptr;
};
