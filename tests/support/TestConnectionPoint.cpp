/*
 * Plays a connection point towards a data server over one transport link. The test's calls go out
 * through Exchange, which puts the relay ids in front of the payload when asked, while frames the
 * server starts by itself reach Receiver and end in OnRequestReceived. The two paths meet only in
 * the notification list and the counter of other requests, both under m_mutex. Connect has to come
 * first, since it starts the context manager and wires the router. An accepted registration then
 * sets the link id that later relay prefixes carry by default.
 */
#include "support/TestConnectionPoint.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreString.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketDataServer.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"
#include "transport/TransactionTypes.h"

namespace {

// In file time ticks, so it can be taken straight from a QVFileTime.
constexpr QVFileTime kOldTimeOffset = 301 * kFileTimeTicksPerSecond;
// Where a layout places a field G(text) after the 8 bytes in front of a
// narrow text (12 + G for a text at 4), it lies 9 bytes past the text's
// record span: 12 + n + 9 against 4 + n + 8.
constexpr size_t kGapAfterText = 9;

// Decides where a received frame goes: these types are stored and can be waited for, while other
// types are only counted. A new notification type has to be added here, or WaitForNotification
// does not see it.
bool IsNotificationType(int32_t type) {
  return type == ToWire(ETransactionType::kDatabaseListChangedNotification) ||
         type == ToWire(ETransactionType::kIntegrityCheckNotification) ||
         type == ToWire(ETransactionType::kBackupCompletedNotification) ||
         type == ToWire(ETransactionType::kUserRightsProjectsAddedNotification) ||
         type == ToWire(ETransactionType::kUserRightsProjectsDeletedNotification);
}

// Example: the text "abc" at offset 4 has a record of 8 + 3 bytes and ends at 15; nine zero bytes
// bring the next field to 24, which is 12 + G with G = 3 + 9.
CTestPayload& PadPastText(CTestPayload& payload) {
  for (size_t i = 0; i < kGapAfterText; ++i) payload.Byte(0);
  return payload;
}

}  // namespace

// The link's socket kind; gives up a reply wait after the test's bound.
class CTestConnectionPoint::Socket : public CCommSocketDataServer {
 public:
  // Shuts down here and not in the base destructor, because by then m_waitMs is gone and a virtual
  // call no longer reaches this class's ContinueWaiting.
  ~Socket() override { ShutdownSocket(); }

  // A lost link ends the wait as well as the bound does, so a test against a dead server need not
  // sit out the full time. With a bound of 60000, 59999 ms goes on and 60000 ms gives up.
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) override {
    return IsConnected() && elapsedMs < m_waitMs.load();
  }

  // Atomic, so that SetReplyWaitMs can change the bound while another thread is reading it in a
  // wait.
  std::atomic<uint64_t> m_waitMs{kDefaultWaitMs};
};

// Takes every request the server sends on the connection's own thread,
// records it and lets its context go unanswered.
class CTestConnectionPoint::Receiver : public CCommTransactionRouter {
 public:
  // Runs while the owner is still being constructed, so it may keep the reference but must not
  // call through it.
  Receiver(CTestConnectionPoint& owner, CCommTransactionContextManager& manager) : m_owner(owner) {
    SetContextManager(&manager);
  }
  // Shut down while QueueContext and m_owner still belong to a whole object.
  ~Receiver() override { Shutdown(); }

  // Takes over a non-null context: it is released here whether or not it was recorded, and true
  // tells the caller so. Null is refused.
  [[nodiscard]] bool QueueContext(CCommTransactionContext* context) override {
    if (context == nullptr) return false;
    if (context->GetState() == ECommContextState::kIncoming && context->GetRequest() != nullptr) {
      m_owner.OnRequestReceived(context->GetRequest(), context->GetRequestLength());
    }
    // The frame is reached through the context, so it must be recorded before this release.
    GetContextManager()->ReleaseContext(context);
    return true;
  }

 private:
  CTestConnectionPoint& m_owner;
};

// The receiver is given m_manager's address, which relies on m_manager being declared before it.
// Nothing is started until Connect.
CTestConnectionPoint::CTestConnectionPoint()
    : m_receiver(std::make_unique<Receiver>(*this, m_manager)), m_socket(std::make_unique<Socket>()) {}

// The socket goes first so that no more frames arrive, then the receiver they were routed to, and
// last the manager both used. The mutex and the list outlive all three, as members are destroyed
// after this body.
CTestConnectionPoint::~CTestConnectionPoint() {
  m_socket.reset();
  m_receiver.reset();
  m_manager.Stop();
}

bool CTestConnectionPoint::Connect(int32_t port, const std::string& address) {
  // A socket without a manager marks the first call; later calls skip the wiring and only connect
  // again.
  if (m_socket->GetContextManager() == nullptr) {
    if (!m_manager.Start() || m_socket->SetContextManager(&m_manager) < 0) return false;
    m_socket->SetIncomingRouter(m_receiver.get());
  }
  return m_socket->Connect(CCoreString(address.c_str()), port) && m_socket->IsAuthenticated();
}

bool CTestConnectionPoint::ConnectAndRegister(int32_t port, const std::string& secret, int32_t linkId) {
  return Connect(port) && Register(secret, linkId);
}

void CTestConnectionPoint::Disconnect() { m_socket->CloseSocket(); }

bool CTestConnectionPoint::IsConnected() const { return m_socket->IsConnected(); }

// Result 0 alone is not enough: the server must also prove that it knows the secret.
bool CTestConnectionPoint::Register(const std::string& secret, int32_t linkId) {
  const CTestRegistration registration = RegisterWith(ETestRegistration::kRight, secret, linkId);
  return registration.result == 0 && registration.proofValid;
}

// Works in two stages: a request is made for the kind, then its MAC or the finished payload is
// spoilt. registration.request keeps the challenge even when the payload is cut, so the reply's
// proof can still be checked.
CTestRegistration CTestConnectionPoint::RegisterWith(ETestRegistration how, const std::string& secret,
                                                     int32_t linkId, QVFileTime now) {
  if (now == 0) now = PlatformGetClock().GetSystemFileTime();
  CTestRegistration registration;
  switch (how) {
    case ETestRegistration::kOldTime:
      registration.request = CCommLinkProof::MakeRequest(secret, kRequestLabel, linkId, now - kOldTimeOffset);
      break;
    case ETestRegistration::kReplayed:
      registration.request =
          m_hasLastRequest ? m_lastRequest : CCommLinkProof::MakeRequest(secret, kRequestLabel, linkId, now);
      break;
    default:
      registration.request = CCommLinkProof::MakeRequest(secret, kRequestLabel, linkId, now);
      break;
  }
  if (how == ETestRegistration::kWrongMac && !registration.request.mac.empty()) {
    char& digit = registration.request.mac[0];
    // '0' becomes '1' and any other digit becomes '0', so the MAC differs while staying the same
    // length and valid hex.
    digit = digit == '0' ? '1' : '0';
  }
  std::vector<uint8_t> payload = RegistrationPayload(linkId, registration.request);
  if (how == ETestRegistration::kMissingTexts) {
    payload = CTestPayload().Int32(linkId).Text("").Bytes();
  } else if (how == ETestRegistration::kCut) {
    // The MAC's record is the last 72 bytes: cut in its characters.
    payload.resize(payload.size() - registration.request.mac.size() / 2);
  }
  // Stored before sending, whatever the server answers. Spoilt kinds are not stored, so a replay
  // repeats an intact request.
  if (how == ETestRegistration::kRight || how == ETestRegistration::kReplayed) {
    m_lastRequest = registration.request;
    m_hasLastRequest = true;
  }
  registration.replied =
      Exchange(ToWire(ETransactionType::kRegisterConnectionPoint), -1, -1, payload, &registration.reply, true, false);
  ReadRegistrationReply(secret, &registration);
  if (registration.result == 0 && registration.proofValid) {
    m_linkId = linkId;
    // The relay prefix follows the link id until SetRelayIds fixes its own.
    if (!m_relayIdsSet) m_relayDataServerId = linkId;
  }
  return registration;
}

// Clears the results first, so a reused registration shows nothing old when the reply is of
// another type or too short.
void CTestConnectionPoint::ReadRegistrationReply(const std::string& secret, CTestRegistration* registration) {
  registration->result = -1;
  registration->proof.clear();
  registration->proofValid = false;
  const CTestReply& reply = registration->reply;
  if (reply.Type() != 12) return;
  CDataServerRequestReader reader(reply.payload.data(), static_cast<int64_t>(reply.payload.size()));
  int32_t result = -1;
  if (!reader.ReadInt32(&result)) return;
  registration->result = result;
  CCoreString proof;
  if (reader.ReadText(&proof) == CDataServerRequestReader::ETextResult::kText) {
    registration->proof = proof.GetBuffer();
  }
  // Checked whatever the result was, so callers have to look at both result and proofValid.
  registration->proofValid =
      CCommLinkProof::CheckReplyProof(secret, kReplyLabel, registration->request.challenge, registration->proof);
}

// True means only that a status byte came; its value is not judged. On false *status is left as it
// was.
bool CTestConnectionPoint::AnnounceUsers(const std::string& domain, const std::vector<CTestAnnouncedUser>& users,
                                         uint8_t* status) {
  CTestReply reply;
  if (!Exchange(ToWire(ETransactionType::kRegisterUserSessions), -1, -1, UsersPayload(domain, users), &reply, true,
                false))
    return false;
  if (reply.Type() != 7 || reply.payload.empty()) return false;
  if (status != nullptr) *status = reply.payload[0];
  return true;
}

bool CTestConnectionPoint::Send(int32_t type, int64_t databaseId, int64_t headerUserId,
                                const std::vector<uint8_t>& payload, CTestReply* reply, bool withRelayPrefix) {
  return Exchange(type, databaseId, headerUserId, payload, reply, true, withRelayPrefix);
}

bool CTestConnectionPoint::SendPlain(int32_t type, int64_t databaseId, int64_t headerUserId,
                                     const std::vector<uint8_t>& payload, CTestReply* reply, bool withRelayPrefix) {
  return Exchange(type, databaseId, headerUserId, payload, reply, false, withRelayPrefix);
}

void CTestConnectionPoint::SetRelayIds(int32_t connectionPointId, int32_t dataServerId) {
  m_relayConnectionPointId = connectionPointId;
  m_relayDataServerId = dataServerId;
  m_relayIdsSet = true;
}

// Holds for every exchange on this socket, AnnounceUsers included, but not for
// WaitForNotification, which has its own bound.
void CTestConnectionPoint::SetReplyWaitMs(uint64_t waitMs) { m_socket->m_waitMs.store(waitMs); }

bool CTestConnectionPoint::Exchange(int32_t type, int64_t databaseId, int64_t userId,
                                    const std::vector<uint8_t>& payload, CTestReply* reply, bool encoded,
                                    bool withRelayPrefix) {
  if (!withRelayPrefix) {
    return CDatabaseTestClient::ExchangeOver(m_manager, *m_socket, type, databaseId, userId, payload, reply, encoded);
  }
  // Eight bytes go in front: after registering as link 7 with the default ids they are 1 and 7,
  // and the payload starts at offset 8.
  std::vector<uint8_t> prefixed = CTestPayload().Int32(m_relayConnectionPointId).Int32(m_relayDataServerId).Bytes();
  prefixed.insert(prefixed.end(), payload.begin(), payload.end());
  return CDatabaseTestClient::ExchangeOver(m_manager, *m_socket, type, databaseId, userId, prefixed, reply, encoded);
}

// Runs on the connection's thread. A frame shorter than the header is dropped uncounted, because
// its type could not be read.
void CTestConnectionPoint::OnRequestReceived(const uint8_t* frame, int32_t length) {
  if (length < kCommFrameHeaderSize) return;
  const int32_t type = GetFrameInt32(frame, kFrameOffsetType);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (IsNotificationType(type)) {
      CTestReply notification;
      notification.Assign(frame, length);
      m_notifications.push_back(std::move(notification));
    } else {
      ++m_otherRequests;
    }
  }
  // Notified after the lock is released, so a woken waiter does not block on it at once. Waking
  // for another type does no harm, as the waiter tests the count again.
  m_received.notify_all();
}

std::vector<CTestReply> CTestConnectionPoint::GetNotifications() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_notifications;
}

size_t CTestConnectionPoint::GetNotificationCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_notifications.size();
}

// Counts from the last ClearNotifications and includes what has already come: with two stored, n =
// 2 returns at once with the second.
bool CTestConnectionPoint::WaitForNotification(size_t n, CTestReply* notification, uint64_t waitMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (n == 0) return false;
  if (!m_received.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_notifications.size() >= n; })) {
    return false;
  }
  if (notification != nullptr) *notification = m_notifications[n - 1];
  return true;
}

// Numbering starts again at 1; the count of other requests is kept.
void CTestConnectionPoint::ClearNotifications() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_notifications.clear();
}

size_t CTestConnectionPoint::GetOtherRequestCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_otherRequests;
}

// With an 18-digit send time the texts start at 4, 12, 52 and 78 and the payload is 150 bytes;
// kCut takes 32 off and leaves 118.
std::vector<uint8_t> CTestConnectionPoint::RegistrationPayload(int32_t linkId, const CCommLinkProofRequest& request) {
  return CTestPayload()
      .Int32(linkId)
      .Text("")
      .Text(request.challenge)
      .Text(request.sendTime)
      .Text(request.mac)
      .Bytes();
}

// Example: for the name "bob" and 5 bytes of rights, the rights start 32 bytes into the entry and
// the next entry follows at 37.
std::vector<uint8_t> CTestConnectionPoint::UsersPayload(const std::string& domain,
                                                        const std::vector<CTestAnnouncedUser>& users) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(users.size())).Text(domain);
  PadPastText(payload);
  std::vector<uint8_t> bytes = payload.Bytes();
  for (const CTestAnnouncedUser& user : users) {
    CTestPayload entry;
    entry.Int64(user.id).Int32(static_cast<int32_t>(user.rights.size())).Text(user.name);
    PadPastText(entry);
    bytes.insert(bytes.end(), entry.Bytes().begin(), entry.Bytes().end());
    bytes.insert(bytes.end(), user.rights.begin(), user.rights.end());
  }
  return bytes;
}

// A failed Pack gives an empty vector too, which UsersPayload announces as rights length 0.
std::vector<uint8_t> CTestConnectionPoint::PackRights(const CUserRightsManager& rights) {
  std::unique_ptr<uint8_t[]> buffer;
  int32_t length = 0;
  if (!rights.Pack(&buffer, &length) || buffer == nullptr) return {};
  return std::vector<uint8_t>(buffer.get(), buffer.get() + length);
}
