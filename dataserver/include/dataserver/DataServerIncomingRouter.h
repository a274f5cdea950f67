#pragma once
// CDataServerIncomingRouter: the one router thread on which every request
// from the connection point links arrives; it hands each to the server-level
// switch (CDataServerDBInterfaceManager::ProcessTransaction), which answers
// it or queues it on its database's own router.
//
// Lifecycle: construct, SetContextManager, SetSwitch, Start; Shutdown
// before the switch goes (the destructor does it too).
//
// Thread safety: as CCommTransactionRouter; the switch is set before Start.

#include <atomic>

#include "transport/CommTransactionRouter.h"

class CDataServerDBInterfaceManager;

class CDataServerIncomingRouter : public CCommTransactionRouter {
 public:
  CDataServerIncomingRouter();
  ~CDataServerIncomingRouter() override;

  // Borrowed; null makes the router release every request unanswered.
  void SetSwitch(CDataServerDBInterfaceManager* manager);

 protected:
  [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override;

 private:
  std::atomic<CDataServerDBInterfaceManager*> m_switch{nullptr};
};
