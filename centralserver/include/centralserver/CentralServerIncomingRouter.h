#pragma once
// CCentralServerIncomingRouter: the router every request of the central
// server's listeners reaches first. It answers each with reply 6 (not
// handled) until the administrator protocol and the connection point
// servers' log-in are served.
//
// Thread safety: as CCommTransactionRouter.

#include "transport/CommTransactionRouter.h"

class CCentralServerIncomingRouter : public CCommTransactionRouter {
 public:
  CCentralServerIncomingRouter() = default;
  ~CCentralServerIncomingRouter() override;

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;
};
