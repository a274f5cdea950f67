/*
 * Sends one echo transaction at a time over its socket and judges the reply. Connect must succeed
 * before Exchange can; the frames come from the shared manager, and the reply is read through a
 * context that is given back afterwards.
 */
#include "integration/LoopbackEchoClient.h"

#include "foundation/CoreString.h"
#include "integration/EchoTransaction.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

CLoopbackEchoClient::CLoopbackEchoClient(CCommTransactionContextManager& manager)
    : m_manager(manager), m_socket(std::make_unique<CCommSocketClient>()) {}

CLoopbackEchoClient::~CLoopbackEchoClient() = default;

bool CLoopbackEchoClient::Connect(int32_t port) {
  // The manager is set only once, so a later Connect on the same socket skips this.
  if (m_socket->GetContextManager() == nullptr && m_socket->SetContextManager(&m_manager) < 0) {
    return false;
  }
  return m_socket->Connect(CCoreString("127.0.0.1"), port) && m_socket->IsAuthenticated();
}

bool CLoopbackEchoClient::IsAuthenticated() const { return m_socket->IsAuthenticated(); }

void CLoopbackEchoClient::Close() { m_socket->CloseSocket(); }

bool CLoopbackEchoClient::Exchange(int32_t type, const std::vector<uint8_t>& payload, bool encoded,
                                   std::string* error) {
  error->clear();
  uint8_t* request = BuildEchoRequest(m_manager, type, payload, encoded);
  if (request == nullptr) {
    *error = "no request frame";
    return false;
  }
  CCommTransactionContext* context = nullptr;
  if (!m_socket->SendRequestAndWait(request, &context)) {
    // Without a manager on the socket, as before the first Connect, the request is still ours to
    // free. After other failures it is not freed here.
    if (m_socket->GetContextManager() == nullptr) {
      m_manager.FreeBlock(request);
    }
    *error = "no reply";
    return false;
  }
  bool right = CheckEchoReply(type, payload, encoded, context->GetReply(), context->GetReplyLength(), error);
  if (right && GetFrameInt64(context->GetReply(), kFrameOffsetTransactionId) != context->GetTransactionId()) {
    *error = "reply under another transaction id";
    right = false;
  }
  // Comes last because the checks above read the reply through the context.
  m_socket->ReleaseContext(context);
  return right;
}

CCommSocket& CLoopbackEchoClient::GetSocket() { return *m_socket; }
