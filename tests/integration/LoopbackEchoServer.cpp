/*
 * Runs an echo server inside the calling program: the listener's connections pass requests to the
 * router, which answers them through BuildEchoReply and counts the answered and the refused. Start
 * may fail halfway, and Stop clears up whatever exists by then.
 */
#include "integration/LoopbackEchoServer.h"

#include "foundation/CoreString.h"
#include "integration/EchoTransaction.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"

class CLoopbackEchoServer::Router : public CCommTransactionRouter {
 public:
  Router(CCommTransactionContextManager& manager, std::atomic<int64_t>& answered, std::atomic<int64_t>& refused)
      : m_manager(manager), m_answered(answered), m_refused(refused) {
    SetContextManager(&manager);
  }
  // Shut down here, while this class is still whole, because HandleRequest is virtual and must not
  // be called on a half-destroyed object.
  ~Router() override { Shutdown(); }

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    uint8_t* reply = BuildEchoReply(m_manager, context->GetRequest(), context->GetRequestLength());
    if (reply == nullptr) {
      // A null reply also stands for lack of memory, so such requests count as refused too.
      ++m_refused;
      return context->ReplyNotHandled();
    }
    ++m_answered;
    return context->SetReply(reply);
  }

 private:
  CCommTransactionContextManager& m_manager;
  std::atomic<int64_t>& m_answered;
  std::atomic<int64_t>& m_refused;
};

class CLoopbackEchoServer::Listener : public CCommSocket {
 public:
  ~Listener() override { ShutdownSocket(); }
};

CLoopbackEchoServer::CLoopbackEchoServer() = default;

CLoopbackEchoServer::~CLoopbackEchoServer() { Stop(); }

bool CLoopbackEchoServer::Start() {
  m_router = std::make_unique<Router>(m_manager, m_answered, m_refused);
  m_listener = std::make_unique<Listener>();
  if (!m_router->Start() || !m_manager.Start() || m_listener->SetContextManager(&m_manager) < 0) {
    Stop();
    return false;
  }
  // Set before Listen, so that the first connection already finds its router.
  m_listener->SetIncomingRouter(m_router.get());
  // Port 0 lets the system choose; GetPort tells which one it took.
  if (!m_listener->Listen(0, CCoreString("127.0.0.1"))) {
    Stop();
    return false;
  }
  return true;
}

int32_t CLoopbackEchoServer::GetPort() const { return m_listener != nullptr ? m_listener->GetLocalPort() : 0; }

void CLoopbackEchoServer::Stop() {
  // The connections go first: they queue to the router and use the manager.
  m_listener.reset();
  m_router.reset();
  m_manager.Stop();
}

int32_t CLoopbackEchoServer::GetConnectionCount() const {
  return m_listener != nullptr ? m_listener->GetAcceptedSocketCount() : 0;
}
