/*
 * Runs a real socket against a server on the loopback address and lets a test wait on what happens
 * there. The first Connect starts the context manager and ties socket and router to it; later ones
 * reuse them. Exchange sends a request and waits for its reply, while requests coming from the
 * server go to a router that keeps a copy for the test. A close ends the pending waits and then
 * wakes WaitForClosed.
 */
#include "integration/TestConnection.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/CoreString.h"
#include "platform/Socket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"

namespace {

// Requests of the server are not the test's to answer: they are recorded
// and released.
class CDroppingRouter : public CCommTransactionRouter {
 public:
  ~CDroppingRouter() override { Shutdown(); }

  [[nodiscard]] bool QueueContext(CCommTransactionContext* context) override {
    if (context == nullptr) return false;
    // The request is recorded before the context is released, as it is read from the context. A
    // context without a request is released but not counted.
    if (context->GetRequest() != nullptr) {
      CTestReply request;
      request.Assign(context->GetRequest(), context->GetRequestLength());
      {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_received.push_back(std::move(request));
      }
      m_arrived.notify_all();
    }
    GetContextManager()->ReleaseContext(context);
    return true;
  }
  std::vector<CTestReply> GetReceived() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
  }
  // Counts everything recorded since the router was made, across reconnects too, so a test waiting
  // for one more must pass the earlier total plus one.
  bool WaitForReceived(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(CTestConnection::kDefaultWaitMs),
                              [&] { return m_received.size() >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<CTestReply> m_received;
};

}  // namespace

class CTestConnection::Socket : public CCommSocket {
 public:
  Socket(ETestSocketKind kind, CCommTransactionContextManager& manager) {
    SetConnectionClass(static_cast<int32_t>(kind));
    m_router.SetContextManager(&manager);
  }
  // Shutting down here, not in the base destructor, means a close it causes still reaches the
  // OnClose below while the router and the event exist.
  ~Socket() override { ShutdownSocket(); }

  [[nodiscard]] CCommTransactionRouter* GetRouter() { return &m_router; }
  [[nodiscard]] CDroppingRouter& GetDroppingRouter() { return m_router; }
  [[nodiscard]] bool WaitForClosed() { return m_closed.Wait(static_cast<uint32_t>(kDefaultWaitMs)); }

  [[nodiscard]] bool Connect(CCoreString address, int32_t port) override {
    // Reset comes before connecting: the event of an earlier close would end the next wait at
    // once, and a reset afterwards could wipe out a close that came right after the connect.
    m_closed.Reset();
    return CCommSocket::Connect(address, port);
  }
  void SetSourceAddress(uint32_t address) { m_source = address; }
  bool CreateSocket() override {
    if (!CCommSocket::CreateSocket()) return false;
    // Port 0 lets the system pick a free port; a source of 0 skips the bind and leaves the address
    // to the system as well.
    return m_source == 0 || GetPlatformSocket().Bind(PlatformIPv4SocketAddress{m_source, 0}) == kSocketErrorNone;
  }
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) override {
    return IsConnected() && elapsedMs < kDefaultWaitMs;
  }

 protected:
  bool OnClose() override {
    const bool result = CCommSocket::OnClose();
    // A close by the server leaves the waits to ContinueWaiting's first
    // question, seconds later; no reply can come any more.
    AbandonPendingTransactions();
    // Set last, so a test woken by it finds the pending transactions already abandoned.
    m_closed.Set();
    return result;
  }

 private:
  CDroppingRouter m_router;
  uint32_t m_source = 0;
  // Manual reset: set from the close until the next connect.
  CPlatformEvent m_closed{true, false};
};

CTestConnection::CTestConnection(ETestSocketKind kind) : m_socket(std::make_unique<Socket>(kind, m_manager)) {}

// The socket goes first because it and its router were given the manager, which must still be
// there while they shut down.
CTestConnection::~CTestConnection() {
  m_socket.reset();
  m_manager.Stop();
}

bool CTestConnection::Connect(int32_t port) {
  // The manager is unset only until the first successful setup, so a reconnect skips this block.
  if (m_socket->GetContextManager() == nullptr) {
    if (!m_manager.Start() || m_socket->SetContextManager(&m_manager) < 0) return false;
    m_socket->SetIncomingRouter(m_socket->GetRouter());
  }
  return m_socket->Connect(CCoreString("127.0.0.1"), port) && m_socket->IsAuthenticated();
}

void CTestConnection::SetSourceAddress(uint32_t address) {
  if ((address >> 24) == 127) m_socket->SetSourceAddress(address);
}

void CTestConnection::Close() { m_socket->CloseSocket(); }

bool CTestConnection::IsConnected() const { return m_socket->IsConnected(); }

bool CTestConnection::WaitForClosed() { return m_socket->WaitForClosed(); }

bool CTestConnection::Exchange(int32_t type, int64_t databaseId, int64_t userId,
                               const std::vector<uint8_t>& payload, CTestReply* reply, bool encoded) {
  return CDatabaseTestClient::ExchangeOver(m_manager, *m_socket, type, databaseId, userId, payload, reply, encoded);
}

bool CTestConnection::SendRawRequest(const std::vector<uint8_t>& frame) {
  if (frame.size() < static_cast<size_t>(kCommFrameHeaderSize)) return false;
  uint8_t* block = m_manager.AllocateEmptyFrame(static_cast<int32_t>(frame.size()));
  if (block == nullptr) return false;
  std::copy(frame.begin(), frame.end(), block);
  // A block that was sent no longer belongs to this method; only a failed send leaves it here to
  // be freed.
  if (!m_socket->SendRequest(block)) {
    m_manager.FreeBlock(block);
    return false;
  }
  return true;
}

std::vector<CTestReply> CTestConnection::GetReceivedRequests() { return m_socket->GetDroppingRouter().GetReceived(); }

bool CTestConnection::WaitForReceivedRequests(size_t count) {
  return m_socket->GetDroppingRouter().WaitForReceived(count);
}
