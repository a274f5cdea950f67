/*
 * Plays a connection point server against a central server on the local machine, so that tests can
 * send good or deliberately spoilt log-ins and script the answers to the requests that come back.
 * Connect has to succeed before anything is sent. Outgoing requests pass from Send to the socket
 * on the test's thread, while incoming ones go through Receiver to OnRequest on the connection's
 * thread. The two sides meet in the script table, the record of requests and the held contexts,
 * which one mutex guards.
 */
#include "ScriptedCPServer.h"

#include <cctype>
#include <algorithm>
#include <chrono>

#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSocketCentralServer.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr QVFileTime kOutsideWindow = 301 * kFileTimeTicksPerSecond;

// Reads one text at offset: a 4-byte little-endian length, one byte skipped, then the characters.
// The offset moves on by 8 plus the length, so a text of 3 characters at 12 occupies 17 to 19 and
// the next starts at 23. When the length or the characters do not fit, the result is empty and the
// offset stays where it was.
std::string TextAt(const std::vector<uint8_t>& payload, size_t* offset) {
  if (*offset + 5 > payload.size()) return {};
  const auto count = static_cast<size_t>(uint32_t{payload[*offset]} | (uint32_t{payload[*offset + 1]} << 8) |
                                         (uint32_t{payload[*offset + 2]} << 16) |
                                         (uint32_t{payload[*offset + 3]} << 24));
  // Subtracting from the size cannot wrap, because the check above left at least 5 bytes, whereas
  // adding to a huge length could.
  if (count > payload.size() - *offset - 5) return {};
  std::string text(payload.begin() + static_cast<std::ptrdiff_t>(*offset + 5),
                   payload.begin() + static_cast<std::ptrdiff_t>(*offset + 5 + count));
  *offset += 8 + count;
  return text;
}

}  // namespace

class CScriptedCPServer::Socket : public CCommSocketCentralServer {
 public:
  // Shut down here rather than in the base, while the ContinueWaiting override is still in place.
  ~Socket() override { ShutdownSocket(); }

  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) override {
    // A lost connection ends the wait at once instead of running out the full bound.
    return IsConnected() && elapsedMs < kDefaultWaitMs;
  }
};

// Takes every request the central server sends on the connection's own
// thread and answers it as scripted.
class CScriptedCPServer::Receiver : public CCommTransactionRouter {
 public:
  Receiver(CScriptedCPServer& owner, CCommTransactionContextManager& manager) : m_owner(owner) {
    SetContextManager(&manager);
  }
  ~Receiver() override { Shutdown(); }

  // Takes over the context: OnRequest releases or holds an incoming request, and any other context
  // is released here. Only null is refused.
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
  CScriptedCPServer& m_owner;
};

CScriptedCPServer::CScriptedCPServer()
    : m_receiver(std::make_unique<Receiver>(*this, m_manager)), m_socket(std::make_unique<Socket>()) {}

CScriptedCPServer::~CScriptedCPServer() {
  // The order matters. The socket goes first because it holds a plain pointer to the receiver, and
  // the manager both use stops last. Left to the implicit member destruction, the mutex and the
  // lists OnRequest uses would be gone before the socket, as they are declared after it.
  m_socket.reset();
  m_receiver.reset();
  m_manager.Stop();
}

bool CScriptedCPServer::Connect(int32_t port) {
  // The manager and router are wired up on the first call only, so connecting again after
  // Disconnect reuses them.
  if (m_socket->GetContextManager() == nullptr) {
    if (!m_manager.Start() || m_socket->SetContextManager(&m_manager) < 0) return false;
    m_socket->SetIncomingRouter(m_receiver.get());
  }
  return m_socket->Connect(CCoreString("127.0.0.1"), port) && m_socket->IsAuthenticated();
}

void CScriptedCPServer::Disconnect() { m_socket->CloseSocket(); }

CScriptedLogIn CScriptedCPServer::LogIn(EScriptedLogIn how, const std::string& secret, const std::string& name,
                                        QVFileTime now) {
  if (now == 0) now = PlatformGetClock().GetSystemFileTime();
  CCommLinkProofRequest request;
  switch (how) {
    case EScriptedLogIn::kEarly:
      request = CCommLinkProof::MakeRequest(secret, kRequestLabel, name, now - kOutsideWindow);
      break;
    case EScriptedLogIn::kLate:
      request = CCommLinkProof::MakeRequest(secret, kRequestLabel, name, now + kOutsideWindow);
      break;
    case EScriptedLogIn::kReplayed:
      // The stored request is needed besides the stored bytes, because the reply's proof is
      // checked below against the challenge that was really sent.
      request = m_lastRightRequest;
      break;
    default:
      request = CCommLinkProof::MakeRequest(secret, kRequestLabel, name, now);
      break;
  }
  // Swapping in '1' for '0' and '0' for anything else guarantees that the digit changes.
  if (how == EScriptedLogIn::kWrongMac && !request.mac.empty()) request.mac[0] = request.mac[0] == '0' ? '1' : '0';
  if (how == EScriptedLogIn::kBadChallenge) {
    for (char& c : request.challenge) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper case changes nothing in a challenge made of decimal digits alone, so such a one gets a
    // 'G', which is no hex digit.
    if (request.challenge.find_first_not_of("0123456789") == std::string::npos) request.challenge[0] = 'G';
  }
  if (how == EScriptedLogIn::kBadTime) request.sendTime = "12x4";
  if (how == EScriptedLogIn::kBadMac) request.mac.pop_back();

  CTestPayload payload;
  switch (how) {
    case EScriptedLogIn::kEmptyPayload:
      break;
    case EScriptedLogIn::kNameTooLong:
      // Announces 1000 characters but supplies one.
      payload.Int32(1000).Byte(0).Byte('a');
      break;
    case EScriptedLogIn::kNoChallenge:
      payload.Text(name);
      break;
    case EScriptedLogIn::kNoTime:
      payload.Text(name).Text(request.challenge);
      break;
    case EScriptedLogIn::kNoMac:
      payload.Text(name).Text(request.challenge).Text(request.sendTime);
      break;
    default:
      payload.Text(name).Text(request.challenge).Text(request.sendTime).Text(request.mac);
      break;
  }
  std::vector<uint8_t> bytes = payload.Bytes();
  if (how == EScriptedLogIn::kReplayed && !m_lastRightPayload.empty()) bytes = m_lastRightPayload;
  // Remembered before sending, so a later kReplayed repeats these bytes whether or not this log-in
  // was accepted.
  if (how == EScriptedLogIn::kRight) {
    m_lastRightPayload = bytes;
    m_lastRightRequest = request;
  }

  CScriptedLogIn logIn;
  logIn.replied = Send(ToWire(ETransactionType::kConnectionPointLogIn), -1, bytes, &logIn.reply);
  // The three integers take 12 bytes. Without them the fields keep their -1 and proofValid stays
  // false.
  if (!logIn.replied || logIn.reply.Type() != 10 || logIn.reply.payload.size() < 12) return logIn;
  logIn.result = logIn.reply.Int32At(0);
  logIn.id = logIn.reply.Int32At(4);
  logIn.reserved = logIn.reply.Int32At(8);
  size_t offset = 12;
  logIn.optionsText = TextAt(logIn.reply.payload, &offset);
  logIn.proof = TextAt(logIn.reply.payload, &offset);
  // Checked whatever the result field says, so a caller wanting a good log-in has to test both, as
  // ConnectAndLogIn does.
  logIn.proofValid = CCommLinkProof::CheckReplyProof(secret, kReplyLabel, request.challenge, logIn.proof);
  return logIn;
}

bool CScriptedCPServer::ConnectAndLogIn(int32_t port, const std::string& secret, const std::string& name) {
  if (!Connect(port)) return false;
  const CScriptedLogIn logIn = LogIn(EScriptedLogIn::kRight, secret, name);
  return logIn.result == 0 && logIn.proofValid;
}

bool CScriptedCPServer::Send(int32_t type, int64_t headerUserId, const std::vector<uint8_t>& payload,
                             CTestReply* reply) {
  return CDatabaseTestClient::ExchangeOver(m_manager, *m_socket, type, -1, headerUserId, payload, reply, true);
}

bool CScriptedCPServer::Notify(int32_t type, const std::vector<uint8_t>& payload) {
  const auto size = static_cast<int32_t>(payload.size());
  uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize + size, -1, -1);
  if (frame == nullptr) return false;
  SetFrameInt32(frame, kFrameOffsetType, type);
  frame[kFrameOffsetEncrypt] = 1;
  std::copy(payload.begin(), payload.end(), frame + kCommFrameHeaderSize);
  return m_socket->SendRequest(frame);
}

int32_t CScriptedCPServer::LogInUser(const std::string& name, const std::string& password, CTestReply* reply) {
  CTestReply local;
  // A local reply stands in when the caller passes none, since the type and result are read from
  // it either way.
  CTestReply* target = reply != nullptr ? reply : &local;
  if (!Send(ToWire(ETransactionType::kUserLogIn), -1, CTestPayload().Int32(0).Text(name).Text(password).Bytes(),
            target) ||
      target->Type() != 26) {
    return -1;
  }
  return target->Int32At(0);
}

int32_t CScriptedCPServer::LogOutUser(int64_t userId) {
  CTestReply reply;
  if (!Send(ToWire(ETransactionType::kUserLogOut), -1, CTestPayload().Int64(userId).Int32(0).Bytes(), &reply) ||
      reply.Type() != 7 || reply.payload.empty()) {
    return -1;
  }
  // A status byte lies between 0 and 255, so it cannot be confused with the -1 for failure.
  return reply.payload[0];
}

void CScriptedCPServer::AnswerWithStatus(int32_t type, uint8_t status) {
  AnswerWith(type, kStatusReplyType, {status});
}

void CScriptedCPServer::AnswerWith(int32_t type, int32_t replyType, const std::vector<uint8_t>& payload) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  // Replaces any earlier script for the type, a hold included. Requests already held stay held
  // until AnswerHeldWithStatus.
  m_answers[type] = Answer{replyType, payload, false};
}

void CScriptedCPServer::HoldRequests(int32_t type) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_answers[type] = Answer{0, {}, true};
}

size_t CScriptedCPServer::AnswerHeldWithStatus(uint8_t status) {
  std::vector<CCommTransactionContext*> held;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Taking the whole list under the lock means each context is answered and released once, and
    // replying outside it keeps OnRequest from waiting on the sends.
    held.swap(m_held);
  }
  for (CCommTransactionContext* context : held) {
    context->ReplyStatus(status);
    m_manager.ReleaseContext(context);
  }
  return held.size();
}

bool CScriptedCPServer::SendStatusReplyUnder(int64_t transactionId, uint8_t status) {
  // A request of that id as if it had come in here; its reply carries the id.
  uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize, -1, -1);
  if (frame == nullptr) return false;
  SetFrameType(frame, ETransactionType::kDisconnectUser);
  SetFrameInt64(frame, kFrameOffsetTransactionId, transactionId);
  CCommTransactionContext* context =
      m_manager.CreateIncomingContext(m_socket->GetSocketNumber(), frame, kCommFrameHeaderSize);
  if (context == nullptr) return false;
  const bool sent = context->ReplyStatus(status);
  m_manager.ReleaseContext(context);
  return sent;
}

std::vector<int32_t> CScriptedCPServer::ReceivedTypes() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<int32_t> types;
  for (const CTestReply& request : m_received) types.push_back(request.Type());
  return types;
}

std::vector<CTestReply> CScriptedCPServer::ReceivedRequests() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_received;
}

// The count is a total since construction, not since the last call: after two requests, waiting
// for the next one means passing 3. Returns at once if they are already there.
bool CScriptedCPServer::WaitForRequests(size_t count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_arrived.wait_for(lock, std::chrono::milliseconds(kDefaultWaitMs),
                            [&] { return m_received.size() >= count; });
}

void CScriptedCPServer::OnRequest(CCommTransactionContext* context) {
  CTestReply request;
  // Copied first, because the record must outlive the context.
  request.Assign(context->GetRequest(), context->GetRequestLength());
  bool answer = false;
  bool hold = false;
  Answer scripted;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_answers.find(request.Type());
    if (found != m_answers.end()) {
      answer = !found->second.hold;
      hold = found->second.hold;
      // A copy, so that the reply is built without the lock even if the test changes the script
      // meanwhile.
      scripted = found->second;
    }
    // Held before it is seen, so that a test that saw it may answer it.
    if (hold) m_held.push_back(context);
    m_received.push_back(std::move(request));
  }
  m_arrived.notify_all();
  // From here a held context belongs to the test thread, which may already have released it, so it
  // must not be touched.
  if (hold) return;
  if (answer) {
    const auto size = static_cast<int32_t>(scripted.payload.size());
    uint8_t* frame = m_manager.AllocateResponseFrame(kCommFrameHeaderSize + size, context->GetRequest());
    if (frame != nullptr) {
      SetFrameInt32(frame, kFrameOffsetType, scripted.replyType);
      std::copy(scripted.payload.begin(), scripted.payload.end(), frame + kCommFrameHeaderSize);
      context->SetReply(frame);
    }
  }
  // Reached with or without a reply: an unscripted type is released unanswered.
  m_manager.ReleaseContext(context);
}
