/*
 * Passes incoming requests to the manager set last, and returns false without one.
 */
#include "dataserver/DataServerIncomingRouter.h"

#include "dataserver/DataServerDBInterfaceManager.h"

CDataServerIncomingRouter::CDataServerIncomingRouter() = default;

CDataServerIncomingRouter::~CDataServerIncomingRouter() { Shutdown(); }

void CDataServerIncomingRouter::SetSwitch(CDataServerDBInterfaceManager* manager) { m_switch.store(manager); }

bool CDataServerIncomingRouter::HandleRequest(CCommTransactionContext* context) {
  // Loaded once, so the null test and the call use the same pointer even if SetSwitch runs between
  // them.
  CDataServerDBInterfaceManager* manager = m_switch.load();
  return manager != nullptr && context != nullptr && manager->ProcessTransaction(context);
}
