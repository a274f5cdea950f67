#include "centralserver/CentralServerCPInterfaceManager.h"

#include <memory>

#include "centralserver/CentralServerText.h"

CCentralServerCPInterfaceManager::CCentralServerCPInterfaceManager() {
  (void)m_byId.SetBucketCount(kBucketCount);
  (void)m_byName.SetBucketCount(kBucketCount);
}

CCentralServerCPInterfaceManager::~CCentralServerCPInterfaceManager() { RemoveAll(); }

int32_t CCentralServerCPInterfaceManager::AddCPServer(std::string_view name, std::string_view description,
                                                      std::string_view address, int32_t id) {
  if (name.empty()) return -1;
  const CCoreLockGuard guard(m_lock);
  if (id < 0 || m_byId.Find(id) != nullptr) id = m_nextId;
  auto server = std::make_unique<CCentralServerCPInterface>(id, std::string(name), std::string(description),
                                                            std::string(address));
  if (!m_byId.Add(id, server.get())) return -1;
  if (!m_byName.AddByText(CentralServerFromUtf8(name), server.get(), true)) {
    (void)m_byId.Remove(id);
    return -1;
  }
  (void)server.release();
  if (id >= m_nextId) m_nextId = id + 1;
  return id;
}

CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindById(int32_t id) const {
  const CCoreLockGuard guard(m_lock);
  return static_cast<CCentralServerCPInterface*>(m_byId.Find(id));
}

CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindByName(std::string_view name) const {
  const CCoreLockGuard guard(m_lock);
  return static_cast<CCentralServerCPInterface*>(m_byName.FindByText(CentralServerFromUtf8(name), true));
}

CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindByNormalisedName(std::string_view name) const {
  const std::string wanted = NormaliseServerName(name);
  const CCoreLockGuard guard(m_lock);
  CCentralServerCPInterface* found = nullptr;
  for (void* p = m_byId.IterFirst(); p != nullptr && found == nullptr; p = m_byId.IterNext()) {
    auto* server = static_cast<CCentralServerCPInterface*>(p);
    if (NormaliseServerName(server->GetName()) == wanted) found = server;
  }
  m_byId.IterEnd();
  return found;
}

void CCentralServerCPInterfaceManager::RemoveAll() {
  const CCoreLockGuard guard(m_lock);
  for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
    delete static_cast<CCentralServerCPInterface*>(p);
  }
  m_byId.IterEnd();
  (void)m_byName.RemoveAll();
  (void)m_byId.RemoveAll();
}

void CCentralServerCPInterfaceManager::Clear() {
  const CCoreLockGuard guard(m_lock);
  RemoveAll();
  m_nextId = 0;
}

int32_t CCentralServerCPInterfaceManager::DisconnectUser(int32_t id, int64_t userId) {
  (void)userId;
  // No server is ever connected until the links of the connection point
  // servers are served.
  const CCoreLockGuard guard(m_lock);
  (void)m_byId.Find(id);
  return 0;
}

int32_t CCentralServerCPInterfaceManager::GetCount() const {
  const CCoreLockGuard guard(m_lock);
  return m_byId.GetCount();
}

int32_t CCentralServerCPInterfaceManager::GetNextId() const {
  const CCoreLockGuard guard(m_lock);
  return m_nextId;
}

void CCentralServerCPInterfaceManager::RaiseNextId(int32_t id) {
  const CCoreLockGuard guard(m_lock);
  if (id > m_nextId) m_nextId = id;
}
