#pragma once
// CCPServerDataServerIncomingRouter: the router of the requests that data
// servers send on their links (their notifications among them). For now
// every request gets reply 6.
//
// Thread safety: the handlers run on the router's thread.

#include "transport/CommTransactionRouter.h"

class CCPServerDSInterfaceManager;
class CCPServerInterface;
class CCommTransactionContext;

class CCPServerDataServerIncomingRouter : public CCommTransactionRouter {
 public:
  CCPServerDataServerIncomingRouter() = default;
  ~CCPServerDataServerIncomingRouter() override;

  // Borrowed. REQUIRES: before Start; they outlive the router.
  void SetOwner(CCPServerInterface* owner, CCPServerDSInterfaceManager* dataServers);

  // The router's request operation.
  [[nodiscard]] bool Dispatch(CCommTransactionContext* context);

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  CCPServerInterface* m_owner = nullptr;
  CCPServerDSInterfaceManager* m_dataServers = nullptr;
};
