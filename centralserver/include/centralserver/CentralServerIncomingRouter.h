#pragma once
// CCentralServerIncomingRouter: the router every request of the central
// server's listeners reaches first. It answers each with reply 6 (not
// handled) until the administrator protocol and the connection point
// servers' log-in are served.
//
// Thread safety: as CCommTransactionRouter.

#include "transport/CommTransactionRouter.h"

class CCentralServerCPInterfaceManager;

class CCentralServerIncomingRouter : public CCommTransactionRouter {
 public:
  CCentralServerIncomingRouter() = default;
  ~CCentralServerIncomingRouter() override;

  // Borrowed; REQUIRES: before the router starts.
  void SetCPInterfaceManager(CCentralServerCPInterfaceManager* servers) { m_servers = servers; }

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  CCentralServerCPInterfaceManager* m_servers = nullptr;
};
