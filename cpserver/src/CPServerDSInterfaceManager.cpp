#include "cpserver/CPServerDSInterfaceManager.h"

#include <utility>

#include "transport/CommTransactionContext.h"

CCPServerDSInterfaceManager::~CCPServerDSInterfaceManager() = default;

void CCPServerDSInterfaceManager::SetOwner(CCPServerInterface* owner, CCommTransactionContextManager* contexts,
                                           CCPServerDataServerIncomingRouter* router) {
  m_owner = owner;
  m_contexts = contexts;
  m_router = router;
}

void CCPServerDSInterfaceManager::SetFilePath(std::string path) { m_filePath = std::move(path); }

bool CCPServerDSInterfaceManager::LoadList() { return false; }

bool CCPServerDSInterfaceManager::SaveList() { return !m_filePath.empty(); }

bool CCPServerDSInterfaceManager::AddDataServer(const std::string& address, int32_t port,
                                                const std::string& /*name*/, const std::string& /*description*/) {
  return !address.empty() && port >= 2 && port <= 65534;
}

void CCPServerDSInterfaceManager::StopAllLinks() {}

bool CCPServerDSInterfaceManager::RouteTransaction(CCommTransactionContext* context) {
  return context != nullptr && context->ReplyNotHandled();
}

bool CCPServerDSInterfaceManager::RouteAdministrationTransaction(CCommTransactionContext* context) {
  return context != nullptr && context->ReplyNotHandled();
}

void CCPServerDSInterfaceManager::CollectDatabaseIds(std::vector<int64_t>* /*ids*/) const {}

int32_t CCPServerDSInterfaceManager::GetDatabaseCount() const { return 0; }

bool CCPServerDSInterfaceManager::SendSessionToAll(const CCPServerUserPtr& /*user*/) { return false; }

bool CCPServerDSInterfaceManager::SendSessionsToAll() { return false; }
