/*
 * Runs a listening socket whose accepted connections pass their requests to one receiver, which
 * records them and sends the scripted reply. The nested classes forward transport callbacks to the
 * peer, which keeps scripts, records and the connection list behind one mutex and wakes waiting
 * tests through a condition variable. Contexts and frames come from the peer's context manager, so
 * at the end the listener goes first, then the receiver, and the manager stops last.
 */
#include "support/ScriptedPeer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "transport/CommAcceptedSocket.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"

// One connection the listener accepted: tells the peer when its handshake
// completed and bounds the waits of the peer's own requests.
class CScriptedPeer::Accepted : public CCommAcceptedSocket {
 public:
  explicit Accepted(CScriptedPeer& owner) : m_owner(owner) {}
  // Shut down while this class's overrides still stand; once a base destructor runs, callbacks no
  // longer reach them. The listener and the receiver follow the same rule.
  ~Accepted() override { ShutdownSocket(); }

  // A wait goes on at 59999 ms and ends at 60000, or as soon as the connection is lost.
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) override {
    return IsConnected() && elapsedMs < kDefaultWaitMs;
  }

 protected:
  // The base finishes its part first, so a test woken by OnConnectionMade finds the handshake
  // already handled.
  void OnHandshakeCompleted() override {
    CCommAcceptedSocket::OnHandshakeCompleted();
    m_owner.OnConnectionMade(GetSocketNumber());
  }
  [[nodiscard]] int32_t GetHandshakeReplyVersion() const override { return m_owner.GetHandshakeVersion(); }

 private:
  CScriptedPeer& m_owner;
};

class CScriptedPeer::Listener : public CCommSocket {
 public:
  Listener(CScriptedPeer& owner, int32_t connectionClass) : m_owner(owner) { SetConnectionClass(connectionClass); }
  ~Listener() override { ShutdownSocket(); }

 protected:
  [[nodiscard]] std::unique_ptr<CCommAcceptedSocket> AllocateAcceptedSocket() override {
    return std::make_unique<Accepted>(m_owner);
  }
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override {
    if (accepted != nullptr) m_owner.OnConnectionEnded(accepted->GetSocketNumber());
    return true;
  }

 private:
  CScriptedPeer& m_owner;
};

// Takes every request on the receiving connection's thread and answers it
// as scripted; replies nobody waits for are released.
class CScriptedPeer::Receiver : public CCommTransactionRouter {
 public:
  Receiver(CScriptedPeer& owner, CCommTransactionContextManager& manager) : m_owner(owner) {
    SetContextManager(&manager);
  }
  ~Receiver() override { Shutdown(); }

  // An incoming request is released by OnRequest, another context here, so both paths end in one
  // release and the caller must not touch the context afterwards.
  [[nodiscard]] bool QueueContext(CCommTransactionContext* context) override {
    if (context == nullptr) return false;
    if (context->GetState() == ECommContextState::kIncoming && context->GetRequest() != nullptr) {
      m_owner.OnRequest(context);
      return true;
    }
    GetContextManager()->ReleaseContext(context);
    return true;
  }

 private:
  CScriptedPeer& m_owner;
};

CScriptedPeer::CScriptedPeer(int32_t connectionClass)
    : m_connectionClass(connectionClass), m_receiver(std::make_unique<Receiver>(*this, m_manager)) {}

CScriptedPeer::~CScriptedPeer() {
  Stop();
  m_receiver.reset();
  m_manager.Stop();
}

// The manager is started once and survives Stop, which is what lets a peer start again. Context
// manager and router are set before Listen, because a connection may arrive as soon as the port is
// open.
bool CScriptedPeer::Start(int32_t port) {
  Stop();
  if (!m_managerStarted) {
    if (!m_manager.Start()) return false;
    m_managerStarted = true;
  }
  m_listener = std::make_unique<Listener>(*this, m_connectionClass);
  if (m_listener->SetContextManager(&m_manager) < 0) return false;
  m_listener->SetIncomingRouter(m_receiver.get());
  return m_listener->Listen(port, CCoreString("127.0.0.1"));
}

void CScriptedPeer::Stop() {
  if (m_listener == nullptr) return;
  // Must come before the reset: CloseConnections returns at once when there is no listener, and
  // the connection list would keep its old numbers.
  CloseConnections();
  m_listener->CloseSocket();
  m_listener.reset();
}

int32_t CScriptedPeer::GetPort() const { return m_listener != nullptr ? m_listener->GetLocalPort() : 0; }

// The callback owns a copy of the answer and returns a fresh copy for each request, so one script
// serves repeated requests.
void CScriptedPeer::Answer(int32_t requestType, CScriptedAnswer answer) {
  AnswerBy(requestType, [answer = std::move(answer)](const CScriptedRequest&) { return answer; });
}

void CScriptedPeer::AnswerBy(int32_t requestType, AnswerBuilder builder) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_scripts[requestType] = std::move(builder);
}

void CScriptedPeer::AnswerStatus(int32_t requestType, uint8_t status) {
  Answer(requestType, {7, {status}, true});
}

void CScriptedPeer::AnswerNothing(int32_t requestType) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_scripts.erase(requestType);
}

std::vector<CScriptedRequest> CScriptedPeer::GetRequests() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_requests;
}

std::vector<CScriptedRequest> CScriptedPeer::GetRequests(int32_t requestType) const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<CScriptedRequest> found;
  std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(found),
               [requestType](const CScriptedRequest& request) { return request.frame.Type() == requestType; });
  return found;
}

size_t CScriptedPeer::CountRequests(int32_t requestType) const { return GetRequests(requestType).size(); }

// Counts the records kept since the last ClearRequests. The condition is tested before the first
// wait, so requests that came earlier count too.
bool CScriptedPeer::WaitForRequests(int32_t requestType, size_t count, uint64_t waitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
    return static_cast<size_t>(std::count_if(m_requests.begin(), m_requests.end(), [requestType](const auto& r) {
             return r.frame.Type() == requestType;
           })) >= count;
  });
}

void CScriptedPeer::ClearRequests() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_requests.clear();
}

std::vector<int32_t> CScriptedPeer::GetConnections() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_connections;
}

size_t CScriptedPeer::GetConnectionsMade() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_connectionsMade;
}

// The total never goes down, so a closed connection still counts. To wait for a reconnect after
// one connection, ask for 2.
bool CScriptedPeer::WaitForConnectionsMade(size_t count, uint64_t waitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_connectionsMade >= count; });
}

bool CScriptedPeer::WaitForNoConnection(uint64_t waitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_connections.empty(); });
}

void CScriptedPeer::CloseConnections() {
  if (m_listener == nullptr) return;
  // The listener frees the connections it closes itself without the
  // removal notice.
  m_listener->CloseAcceptedSockets();
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_connections.clear();
  }
  m_changed.notify_all();
}

// The newest is the number appended last; with no connection open, -1 is returned again.
int32_t CScriptedPeer::PickConnection(int32_t connection) const {
  if (connection != -1) return connection;
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_connections.empty() ? -1 : m_connections.back();
}

bool CScriptedPeer::Send(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                         CTestReply* reply, int32_t connection) {
  *reply = CTestReply();
  const CCommSocketRef socket = m_manager.FindSocket(PickConnection(connection));
  if (!socket) return false;
  return CDatabaseTestClient::ExchangeOver(m_manager, *socket, type, databaseId, userId, payload, reply, true);
}

bool CScriptedPeer::Notify(int32_t type, const std::vector<uint8_t>& payload, int32_t connection) {
  const CCommSocketRef socket = m_manager.FindSocket(PickConnection(connection));
  if (!socket) return false;
  const auto size = static_cast<int32_t>(payload.size());
  uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize + size, -1, -1);
  if (frame == nullptr) return false;
  SetFrameInt32(frame, kFrameOffsetType, type);
  std::copy(payload.begin(), payload.end(), frame + kCommFrameHeaderSize);
  // The frame is still ours only when SendRequest refuses it; after success it must not be freed
  // here.
  if (!socket->SendRequest(frame)) {
    m_manager.FreeBlock(frame);
    return false;
  }
  return true;
}

void CScriptedPeer::OnConnectionMade(int32_t connection) {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_connections.push_back(connection);
    ++m_connectionsMade;
  }
  m_changed.notify_all();
}

void CScriptedPeer::OnConnectionEnded(int32_t connection) {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Erasing a number that is not listed does nothing, so a connection that ended before its
    // handshake completed is harmless here.
    std::erase(m_connections, connection);
  }
  m_changed.notify_all();
}

// Copies the request before the context is released and copies the builder out of the lock, so a
// callback may call the peer's scripting and record functions without deadlock. Waiting tests are
// woken before the answer is built, so seeing a request does not mean its reply has been sent.
void CScriptedPeer::OnRequest(CCommTransactionContext* context) {
  CScriptedRequest request;
  request.connection = context->GetSocketNumber();
  request.frame.Assign(context->GetRequest(), context->GetRequestLength());
  request.frame.requestTransactionId = context->GetTransactionId();
  AnswerBuilder builder;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_requests.push_back(request);
    const auto found = m_scripts.find(request.frame.Type());
    if (found != m_scripts.end()) builder = found->second;
  }
  m_changed.notify_all();
  const std::optional<CScriptedAnswer> answer = builder ? builder(request) : std::nullopt;
  bool answered = false;
  if (answer) {
    const auto size = static_cast<int32_t>(answer->payload.size());
    uint8_t* frame = m_manager.AllocateResponseFrame(kCommFrameHeaderSize + size, context->GetRequest());
    if (frame != nullptr) {
      SetFrameInt32(frame, kFrameOffsetType, answer->type);
      frame[kFrameOffsetEncrypt] = answer->encoded ? 1 : 0;
      std::copy(answer->payload.begin(), answer->payload.end(), frame + kCommFrameHeaderSize);
      answered = context->SetReply(frame);
    }
  }
  m_manager.ReleaseContext(context);
  // Reached without a script, with a builder that returned nothing, and when the frame could not
  // be allocated or set. The id is noted after the release, so WasLeftUnanswered turns true only
  // once the context is gone.
  if (!answered) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_unanswered.insert(request.frame.TransactionId());
  }
}

bool CScriptedPeer::WasLeftUnanswered(int64_t transactionId) const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_unanswered.count(transactionId) != 0;
}
