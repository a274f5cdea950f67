/*
 * Listens for links and keeps one registry of the sockets it accepted. Each accepted socket enters
 * the registry in its constructor and leaves it in its destructor, so activation and the
 * abandoning of transactions can reach the listener and its live connections in one call. When an
 * accepted socket is removed, the link held under its socket number is dropped as well. The server
 * and link pointers are atomics and may still be null, so each use loads and tests them.
 */
#include "dataserver/DataServerCPSocket.h"

#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "dataserver/DataServerCPInterfaceManager.h"
#include "dataserver/DataServerDBInterfaceManager.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "transport/CommAcceptedSocket.h"
#include "transport/CommTransactionContextManager.h"

// Held through a shared_ptr by the listener and by each accepted socket, so a socket destroyed
// after the listener still finds the mutex and the set.
struct CDataServerCPSocket::Connections {
  std::mutex mutex;
  std::set<CCommSocket*> sockets;
};

class CDataServerCPSocket::Accepted : public CCommAcceptedSocket {
 public:
  explicit Accepted(std::shared_ptr<Connections> connections) : m_connections(std::move(connections)) {
    const std::lock_guard<std::mutex> guard(m_connections->mutex);
    m_connections->sockets.insert(this);
  }
  ~Accepted() override {
    // Comes before the mutex is taken, so a shutdown does not hold up the loops that walk the
    // registry.
    ShutdownSocket();
    const std::lock_guard<std::mutex> guard(m_connections->mutex);
    m_connections->sockets.erase(this);
  }

  Accepted(const Accepted&) = delete;
  Accepted& operator=(const Accepted&) = delete;

 private:
  const std::shared_ptr<Connections> m_connections;
};

CDataServerCPSocket::CDataServerCPSocket() : m_connections(std::make_shared<Connections>()) {
  // Registration is the type listed here because its handler is what marks a socket as logged in.
  RequireLogIn(kLogInIdleLimitMs, kMaxNotLoggedInPerAddress, {ETransactionType::kRegisterConnectionPoint});
}

CDataServerCPSocket::~CDataServerCPSocket() { ShutdownSocket(); }

void CDataServerCPSocket::SetServer(CDataServerInterface* server) { m_server.store(server); }

void CDataServerCPSocket::SetLinks(CDataServerCPInterfaceManager* links) { m_links.store(links); }

bool CDataServerCPSocket::OnClose() {
  if (GetCloseReason() == kIdleCloseReason) {
    if (CDataServerInterface* server = m_server.load(); server != nullptr) {
      server->ReportServerEvent(kDataServerEventSocketClosedAbnormally, CCoreString());
    }
  }
  return CCommSocketDataServer::OnClose();
}

bool CDataServerCPSocket::OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) {
  CDataServerCPInterfaceManager* links = m_links.load();
  return links != nullptr && accepted != nullptr && links->RemoveLink(accepted->GetSocketNumber());
}

std::unique_ptr<CCommAcceptedSocket> CDataServerCPSocket::AllocateAcceptedSocket() {
  try {
    return std::make_unique<Accepted>(m_connections);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void CDataServerCPSocket::SetConnectionsActive(bool active) {
  SetActive(active);
  // A destructor needs this mutex to erase its socket, so no pointer in the set dangles during the
  // loop.
  const std::lock_guard<std::mutex> guard(m_connections->mutex);
  for (CCommSocket* socket : m_connections->sockets) {
    socket->SetActive(active);
  }
}

void CDataServerCPSocket::AbandonAllPendingTransactions() {
  CCommTransactionContextManager* manager = GetContextManager();
  const auto abandon = [manager](CCommSocket& socket) {
    socket.AbandonPendingTransactions();
    // Contexts are released by socket number, so a socket with a negative number is skipped.
    if (manager != nullptr && socket.GetSocketNumber() >= 0) {
      manager->ReleaseContextsOfSocket(socket.GetSocketNumber());
    }
  };
  abandon(*this);
  const std::lock_guard<std::mutex> guard(m_connections->mutex);
  for (CCommSocket* socket : m_connections->sockets) {
    abandon(*socket);
  }
}
