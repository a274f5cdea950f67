#pragma once
// CClientIncomingRouter: handles the requests that the connection point
// server sends on its own. ClientNotification is taken and dropped;
// every other request is answered "not handled" (6).
//
// Thread safety: handlers run on the router's thread only.

#include <cstdint>

#include "transport/CommTransactionRouter.h"

class CClientInterface;

class CClientIncomingRouter : public CCommTransactionRouter {
 public:
  CClientIncomingRouter() = default;
  ~CClientIncomingRouter() override;

  void SetInterface(CClientInterface* owner) { m_interface = owner; }

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  CClientInterface* m_interface = nullptr;
};
