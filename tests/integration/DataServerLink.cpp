/*
 * Links a test to a running data server over a local socket, registers with a proof of the shared
 * secret, and exchanges requests and replies. Connect must succeed before a registration or
 * request can be sent. A reply comes back through the waiting Send call, while frames the server
 * sends unasked go to the router, which keeps them under a mutex until a test reads or waits for
 * them. Socket and router share one context manager, which has to outlive both.
 */
#include "integration/DataServerLink.h"

#include <chrono>
#include <utility>

#include "dataserver/DataServerRequestReader.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreTime.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"

class CDataServerTestLink::Router : public CCommTransactionRouter {
 public:
  // Shut down here and not left to the base class: by then the mutex and the list that
  // HandleRequest uses would already be destroyed.
  ~Router() override { (void)Shutdown(); }

  std::vector<CTestReply> Get() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
  }
  size_t Count(int32_t type) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return CountLocked(type);
  }
  // Counts everything received since the link was made, not only what arrives during the call, so
  // a notification that came early still satisfies it. Gives false once the time limit has passed.
  bool WaitFor(int32_t type, size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(kBoundMs),
                              [&] { return CountLocked(type) >= count; });
  }

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    CTestReply received;
    const uint8_t* frame = context->GetRequest();
    const int32_t length = context->GetRequestLength();
    // A missing or short frame is still recorded, as an empty entry, but no payload is read from
    // it.
    if (frame != nullptr && length >= kCommFrameHeaderSize) {
      received.frame.assign(frame, frame + length);
      // What the server sent: an encoded frame keeps its encoded size.
      CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(frame, length);
      const uint8_t* data = nullptr;
      if (reader.ReadBytes(reader.GetSize(), &data) && data != nullptr) {
        received.payload.assign(data, data + reader.GetSize());
      }
    }
    {
      // The lock covers only the insertion, so a woken test can take it at once and the base class
      // runs without it.
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_received.push_back(std::move(received));
    }
    m_changed.notify_all();
    return CCommTransactionRouter::HandleRequest(context);
  }

 private:
  // The caller must already hold m_mutex; it is not recursive, so locking it again here would
  // hang.
  size_t CountLocked(int32_t type) const {
    size_t count = 0;
    for (const CTestReply& received : m_received) {
      count += received.Type() == type ? 1 : 0;
    }
    return count;
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<CTestReply> m_received;
};

// Reads a text at the offset and reports in span how far to move on: 8 bytes plus the length, so
// 10 for "cp". A span of 0 marks a text that did not fit, which an empty result alone would not
// tell from an empty text.
std::string ReadTestText(const std::vector<uint8_t>& payload, size_t offset, size_t* span) {
  if (span != nullptr) {
    *span = 0;
  }
  if (offset + 5 > payload.size()) {
    return std::string();
  }
  const auto count = static_cast<size_t>(static_cast<uint32_t>(GetFrameInt32(payload.data(), static_cast<int32_t>(offset))));
  if (offset + 5 + count > payload.size()) {
    return std::string();
  }
  if (span != nullptr) {
    *span = 8 + count;
  }
  return std::string(payload.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                     payload.begin() + static_cast<std::ptrdiff_t>(offset + 5 + count));
}

CDataServerTestLink::CDataServerTestLink()
    : m_router(std::make_unique<Router>()), m_socket(std::make_unique<CCommSocketClient>()) {}

// The socket goes first because it holds a plain pointer to the router; the manager both use is
// stopped last.
CDataServerTestLink::~CDataServerTestLink() {
  m_socket.reset();
  m_router.reset();
  (void)m_manager.Stop();
}

bool CDataServerTestLink::Connect(int32_t port) {
  // The parts are wired up on the first connect only; a later call goes straight to the socket.
  if (m_socket->GetContextManager() == nullptr) {
    m_router->SetContextManager(&m_manager);
    if (!m_manager.Start() || !m_router->Start() || m_socket->SetContextManager(&m_manager) < 0) {
      return false;
    }
    m_socket->SetIncomingRouter(m_router.get());
  }
  return m_socket->Connect(CCoreString("127.0.0.1"), port) && m_socket->IsAuthenticated();
}

// Builds the registration payload and hands back the challenge, which Register needs to check the
// server's answer.
std::vector<uint8_t> CDataServerTestLink::BuildRegistration(const CDataServerTestRegistration& registration,
                                                            std::string* challenge) {
  const QVFileTime now = registration.now != 0 ? registration.now : GetCurrentUtcFileTime();
  CCommLinkProofRequest request = CCommLinkProof::MakeRequest(registration.secret, "cp", registration.linkId, now);
  if (!registration.challenge.empty()) {
    request.challenge = registration.challenge;
    // The code covers the challenge, so a replaced challenge needs a new one; otherwise the
    // request would be refused for a bad code and not for what the test is about.
    request.mac = CCommLinkProof::ComputeMac(
        registration.secret, {"cp", std::to_string(registration.linkId), request.challenge, request.sendTime});
  }
  if (registration.spoilMac && !request.mac.empty()) {
    // Changes one character to a value it certainly did not have: "0" becomes "1", anything else
    // "0".
    request.mac[0] = request.mac[0] == '0' ? '1' : '0';
  }
  *challenge = request.challenge;
  CTestPayload payload;
  payload.Int32(registration.linkId).Text("");
  if (!registration.omitTexts) {
    payload.Text(request.challenge).Text(request.sendTime).Text(request.mac);
  }
  return payload.Bytes();
}

// Gives the server's result, or -1 when no registration reply came. The proof is judged separately
// from the result, so a test can see a refusal and a wrong proof apart.
int32_t CDataServerTestLink::Register(const CDataServerTestRegistration& registration, bool* proofOk) {
  if (proofOk != nullptr) {
    *proofOk = false;
  }
  std::string challenge;
  CTestReply reply;
  if (!Send(11, -1, -1, BuildRegistration(registration, &challenge), &reply) || reply.Type() != 12) {
    return -1;
  }
  const int32_t result = reply.Int32At(0);
  if (proofOk != nullptr) {
    *proofOk = CCommLinkProof::CheckReplyProof(registration.secret, "dataserver", challenge, ReadTestText(reply.payload, 4));
  }
  return result;
}

bool CDataServerTestLink::RegisterWith(const std::string& secret, int32_t linkId) {
  CDataServerTestRegistration registration;
  registration.secret = secret;
  registration.linkId = linkId;
  bool proofOk = false;
  // Both sides must be satisfied: the server accepted the link, and its reply proves that it knows
  // the secret.
  return Register(registration, &proofOk) == 0 && proofOk;
}

bool CDataServerTestLink::Send(int32_t type, int64_t databaseId, int64_t userId, const std::vector<uint8_t>& payload,
                               CTestReply* reply, bool relayed) {
  *reply = CTestReply();
  std::vector<uint8_t> bytes;
  if (relayed) {
    // A relayed request carries 8 more bytes, two values of -1, ahead of its own parameters.
    bytes = CTestPayload().Int32(-1).Int32(-1).Bytes();
  }
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  const auto size = static_cast<int32_t>(bytes.size());
  uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize + size, userId, databaseId);
  if (frame == nullptr) {
    return false;
  }
  SetFrameInt32(frame, kFrameOffsetType, type);
  frame[kFrameOffsetEncrypt] = 1;
  std::copy(bytes.begin(), bytes.end(), frame + kCommFrameHeaderSize);
  CCommTransactionContext* context = nullptr;
  if (!m_socket->SendRequestAndWait(frame, &context)) {
    return false;
  }
  reply->requestTransactionId = context->GetTransactionId();
  const uint8_t* received = context->GetReply();
  const int32_t length = context->GetReplyLength();
  // Frame and payload are copied out here, because the received bytes belong to the context
  // released below.
  reply->frame.assign(received, received + length);
  CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(received, length);
  const uint8_t* data = nullptr;
  if (reader.ReadBytes(reader.GetSize(), &data) && data != nullptr) {
    reply->payload.assign(data, data + reader.GetSize());
  }
  (void)m_socket->ReleaseContext(context);
  return true;
}

std::vector<CTestReply> CDataServerTestLink::GetNotifications() const { return m_router->Get(); }

bool CDataServerTestLink::WaitForNotifications(int32_t type, size_t count) { return m_router->WaitFor(type, count); }

size_t CDataServerTestLink::CountNotifications(int32_t type) const { return m_router->Count(type); }
