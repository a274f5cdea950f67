/*
 * Keeps this server logged in at the central server and carries user log-ins, log-outs and
 * forwarded frames over that link. SetAddress stores the address, starts the timer and tries at
 * once; later ticks retry through TryConnect while there is no log-in. A successful LogInServer
 * raises m_loggedIn, which the user requests and ForwardToCentral check first, and the users still
 * kept here are then logged in again. A close clears that state and enables the timer, unless
 * shutdown has begun. m_connectLock guards the address and the timer's attempts; m_requestLock is
 * held alone by the server's log-in and shared by user requests.
 */
#include "cpserver/CPServerCentralServerInterface.h"

#include <openssl/crypto.h>

#include <utility>
#include <vector>

#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerPayload.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/ServerAndPort.h"
#include "foundation/VLStringManager.h"
#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// ConnectionPointLogInReply: the global options text at 12, the proof after it.
constexpr int32_t kServerLogInReplyTextOffset = 12;
// UserLogInCentralReply: the rights length at 16, the full name at 22, the rights at 20
// plus the name's stored size.
constexpr int32_t kUserLogInReplyDataLengthOffset = 16;
constexpr int32_t kUserLogInReplyNameOffset = 22;
// A five-byte name has a stored size of 5 + 9 = 14, so its rights begin at 20 + 14 = 34.
constexpr int32_t kUserLogInReplyDataBase = 20;

// A string a caller is done with: its bytes are overwritten first.
void WipeText(std::string* text) {
  // A plain memset just before the clear could be optimised away; OPENSSL_cleanse is not.
  if (!text->empty()) OPENSSL_cleanse(text->data(), text->size());
  text->clear();
}

// A request frame of type with payloadSize zeroed bytes and the header's
// user id; null when no block is left.
uint8_t* AllocateRequest(CCommTransactionContextManager* manager, ETransactionType type, int32_t payloadSize,
                         int64_t userId) {
  if (manager == nullptr) return nullptr;
  // The block belongs to the caller until it is sent: a path that gives up before
  // SendRequestAndWait must call FreeBlock.
  uint8_t* frame = manager->AllocateFrame(kCommFrameHeaderSize + payloadSize, userId, -1);
  if (frame == nullptr) return nullptr;
  SetFrameType(frame, type);
  return frame;
}

// Writes texts one after another from payload (each at the previous one's
// span). REQUIRES: the payload holds the sum of their stored sizes.
bool WriteTexts(uint8_t* payload, std::initializer_list<const std::string*> texts) {
  CVLStringManager strings;
  if (!strings.SetBuffer(payload)) return false;
  for (const std::string* text : texts) {
    if (!strings.WriteString(CoreStringFromUtf8(*text))) return false;
  }
  return true;
}

// Must be given the same texts that WriteTexts gets, since WriteTexts checks no buffer size.
int32_t StoredSizes(std::initializer_list<const std::string*> texts) {
  int32_t size = 0;
  for (const std::string* text : texts) size += CPServerTextStoredSize(*text);
  return size;
}

}  // namespace

CCPCentralServerConnectionTimer::CCPCentralServerConnectionTimer(CCPServerCentralServerInterface& link)
    : m_link(link) {}

// Stopped here, because a tick calls the virtual OnTimer and uses m_link, and both need this
// object whole.
CCPCentralServerConnectionTimer::~CCPCentralServerConnectionTimer() { Shutdown(); }

void CCPCentralServerConnectionTimer::OnTimer() { m_link.OnTimerTick(); }

CCPServerCentralServerInterface::CCPServerCentralServerInterface()
    : m_timer(std::make_unique<CCPCentralServerConnectionTimer>(*this)) {}

CCPServerCentralServerInterface::~CCPServerCentralServerInterface() { StopForGood(); }

void CCPServerCentralServerInterface::ReplaceTimer(std::unique_ptr<CCPCentralServerConnectionTimer> timer) {
  if (timer == nullptr) return;
  // The replacement is not started here; SetAddress does that when it finds the timer not running.
  m_timer->Shutdown();
  m_timer = std::move(timer);
}

void CCPServerCentralServerInterface::StopForGood() {
  // Raised before anything is stopped, so that a close during the teardown does not enable the
  // timer again and no new connect begins.
  m_shuttingDown.store(true);
  m_timer->Shutdown();
  ShutdownSocket();
}

std::string CCPServerCentralServerInterface::GetLinkSecret() const {
  CCPServerInterface* owner = m_owner.load();
  return owner != nullptr ? owner->GetLinkSecret() : std::string();
}

bool CCPServerCentralServerInterface::SetAddress(const std::string& host, int32_t port) {
  {
    const CCoreLockGuard guard(m_connectLock);
    m_host = host;
    m_port = port;
  }
  // Started before the first attempt, because ConnectAndLogIn only enables or disables the timer
  // and relies on it for the retries.
  if (!m_timer->IsRunning()) m_timer->Start();
  return ConnectAndLogIn();
}

bool CCPServerCentralServerInterface::ConnectAndLogIn() {
  std::string host;
  int32_t port = 0;
  {
    const CCoreLockGuard guard(m_connectLock);
    host = m_host;
    port = m_port;
  }
  // An incomplete setup fails before the socket is touched and leaves the timer as it is. The sign
  // is tested first because the cast would turn -1 into 4294967295.
  if (host.empty() || port < 0 || !IsValidPort(static_cast<uint32_t>(port)) || GetLinkSecret().empty()) {
    return false;
  }
  if (!Connect(CoreStringFromUtf8(host), port)) {
    if (!m_shuttingDown.load() && !m_timer->IsEnabled()) m_timer->Enable();
    return false;
  }
  if (!LogInServer()) {
    // The close handling enables the timer.
    CloseSocket();
    return false;
  }
  m_timer->Disable();
  // Must follow LogInServer's return: LogInUser needs m_loggedIn set and takes m_requestLock
  // shared, which would deadlock while LogInServer still holds it exclusively on this thread.
  LogInAllUsersAgain();
  return true;
}

bool CCPServerCentralServerInterface::TryConnect() {
  const CCoreLockGuard guard(m_connectLock);
  // The lock is re-entrant, so it does not stop a nested call on the same thread; m_connecting
  // does.
  if (m_connecting.load() || m_shuttingDown.load()) return false;
  m_connecting.store(true);
  // An open socket without a log-in gives false and starts no second attempt; only a missing
  // connection leads to ConnectAndLogIn.
  bool connected = IsConnected() && m_loggedIn.load();
  if (!IsConnected()) connected = ConnectAndLogIn();
  m_connecting.store(false);
  return connected;
}

void CCPServerCentralServerInterface::OnTimerTick() {
  // Taken again inside TryConnect and ConnectAndLogIn, so this lock has to stay re-entrant.
  const CCoreLockGuard guard(m_connectLock);
  if (!m_loggedIn.load() && !m_shuttingDown.load()) TryConnect();
}

bool CCPServerCentralServerInterface::Connect(CCoreString address, int32_t port) {
  if (m_shuttingDown.load()) return false;
  return CCommSocketCentralServer::Connect(std::move(address), port);
}

void CCPServerCentralServerInterface::ClearLogIn() {
  m_loggedIn.store(false);
  CCPServerInterface* owner = m_owner.load();
  if (owner == nullptr) return;
  owner->SetConnectionPointId(0);
  owner->SetGlobalOptionsText(std::string());
}

bool CCPServerCentralServerInterface::IsLinkUp() const { return m_loggedIn.load() && IsActive() && IsConnected(); }

bool CCPServerCentralServerInterface::CloseSocket() {
  // Cleared before the base class closes, so that OnClose finds m_loggedIn already false and does
  // not count a close made by this server as a dropped connection.
  ClearLogIn();
  return CCommSocketCentralServer::CloseSocket();
}

bool CCPServerCentralServerInterface::OnClose() {
  const bool result = CCommSocketCentralServer::OnClose();
  CCPServerInterface* owner = m_owner.load();
  // Still logged in: the central server or the network ended it, not this
  // server.
  const bool lost = m_loggedIn.exchange(false);
  if (owner != nullptr && lost) owner->GetStatistics().AddDroppedCentralServerConnection();
  // The flag is down already; this call is for the owner's connection point id and global options
  // text.
  ClearLogIn();
  if (!m_shuttingDown.load() && !m_timer->IsEnabled()) m_timer->Enable();
  if (owner != nullptr && GetCloseReason() == kIdleCloseReason) owner->ReportEvent(kCPServerEventCentralSocketClosed);
  return result;
}

bool CCPServerCentralServerInterface::LogInServer() {
  // Exclusive: waits until user requests under way have ended and holds back new ones until this
  // log-in has succeeded or failed.
  const std::unique_lock<std::shared_mutex> guard(m_requestLock);
  CCPServerInterface* owner = m_owner.load();
  CCommTransactionContextManager* manager = GetContextManager();
  if (owner == nullptr || manager == nullptr) return false;
  const std::string secret = GetLinkSecret();
  if (secret.empty()) return false;
  const std::string name = owner->GetServerName();
  const CCommLinkProofRequest proof =
      CCommLinkProof::MakeRequest(secret, kCPCentralLogInProofLabel, name, PlatformGetClock().GetSystemFileTime());
  if (proof.challenge.empty()) return false;
  // The order here is the order in the payload. The secret itself is not among the texts, only the
  // proof made with it.
  const std::initializer_list<const std::string*> texts = {&name, &proof.challenge, &proof.sendTime, &proof.mac};
  uint8_t* frame = AllocateRequest(manager, ETransactionType::kConnectionPointLogIn, StoredSizes(texts), -1);
  if (frame == nullptr) return false;
  if (!WriteTexts(frame + kCommFrameHeaderSize, texts)) {
    manager->FreeBlock(frame);
    return false;
  }
  CCommTransactionContext* context = nullptr;
  if (!SendRequestAndWait(frame, &context) || context == nullptr) return false;
  CCommPayloadReader reply(context->GetReply(), context->GetReplyLength());
  const bool isReply = context->GetReply() != nullptr &&
                       GetFrameType(context->GetReply()) == ETransactionType::kConnectionPointLogInReply;
  int32_t result = -1;
  int32_t id = 0;
  std::string optionsText;
  std::string replyProof;
  const bool read = isReply && reply.ReadInt32(&result) && reply.ReadInt32(&id) &&
                    reply.Seek(kServerLogInReplyTextOffset) && reply.ReadText(&optionsText) &&
                    reply.ReadText(&replyProof);
  // The reader works on the context's reply, so everything needed later has been copied out before
  // this release.
  ReleaseContext(context);
  // A result of 0 is not enough: the reply must also prove knowledge of the secret for the
  // challenge sent in this very request.
  if (!read || result != 0 ||
      !CCommLinkProof::CheckReplyProof(secret, kCPCentralLogInReplyProofLabel, proof.challenge, replyProof)) {
    return false;
  }
  owner->SetConnectionPointId(id);
  owner->SetGlobalOptionsText(optionsText);
  // Raised last, so that whoever sees the flag finds the id and the options text already stored.
  m_loggedIn.store(true);
  return true;
}

int32_t CCPServerCentralServerInterface::LogInUser(const std::string& name, const std::string& password,
                                                   int64_t* userId, CCPServerUser& user) {
  *userId = -1;
  // Shared, so that several users can log in at the same time while the server's own log-in keeps
  // them all out.
  const std::shared_lock<std::shared_mutex> guard(m_requestLock);
  CCPServerInterface* owner = m_owner.load();
  CCommTransactionContextManager* manager = GetContextManager();
  if (name.empty() || owner == nullptr || manager == nullptr) return kCPLogInFailed;
  if (!m_loggedIn.load()) return kCPLogInNoCentralServer;
  const std::initializer_list<const std::string*> texts = {&name, &password};
  // The leading 4 bytes hold the connection point id. A five-byte name and a three-byte password
  // make 4 + 14 + 12 = 30 bytes of payload.
  uint8_t* frame = AllocateRequest(manager, ETransactionType::kUserLogIn, 4 + StoredSizes(texts), -1);
  if (frame == nullptr) return kCPLogInFailed;
  SetFrameInt32(frame + kCommFrameHeaderSize, 0, owner->GetConnectionPointId());
  if (!WriteTexts(frame + kCommFrameHeaderSize + 4, texts)) {
    manager->FreeBlock(frame);
    return kCPLogInFailed;
  }
  CCommTransactionContext* context = nullptr;
  if (!SendRequestAndWait(frame, &context) || context == nullptr) {
    // The link went while the central server was asked: that is no log-in
    // at the central server, not a failure of this one.
    return IsLinkUp() ? kCPLogInFailed : kCPLogInNoCentralServer;
  }
  const uint8_t* replyFrame = context->GetReply();
  CCommPayloadReader reply(replyFrame, context->GetReplyLength());
  int32_t result = kCPLogInFailed;
  int64_t id = -1;
  int32_t dataLength = 0;
  int32_t nameSize = 0;
  std::string fullName;
  std::vector<uint8_t> data;
  // The name's stored size is peeked before the name is read, because the place of the rights
  // depends on it. A rights length of 0 or less skips them and leaves data empty, which makes
  // SetCentralLogIn keep the old rights.
  const bool read =
      replyFrame != nullptr && GetFrameType(replyFrame) == ETransactionType::kUserLogInCentralReply &&
      reply.ReadInt32(&result) && reply.ReadInt64(&id) && reply.Seek(kUserLogInReplyDataLengthOffset) &&
      reply.ReadInt32(&dataLength) && reply.Seek(kUserLogInReplyNameOffset) && reply.PeekTextStoredSize(&nameSize) &&
      reply.ReadText(&fullName) &&
      (dataLength <= 0 || (reply.Seek(kUserLogInReplyDataBase + nameSize) && reply.ReadBytes(dataLength, &data)));
  ReleaseContext(context);
  if (!read) return kCPLogInFailed;
  *userId = id;
  // Runs for every readable reply, also a refusal, so callers must go by the returned result and
  // not by the id.
  user.SetCentralLogIn(id, fullName, std::move(data));
  return result;
}

uint8_t CCPServerCentralServerInterface::LogOutUser(const CCPServerUser& user) {
  const std::shared_lock<std::shared_mutex> guard(m_requestLock);
  CCPServerInterface* owner = m_owner.load();
  CCommTransactionContextManager* manager = GetContextManager();
  // 0 also stands for no link, no free block, no answer or a reply of another type, so it cannot
  // be told apart from a 0 the central server sent.
  if (owner == nullptr || manager == nullptr || !m_loggedIn.load()) return 0;
  // 12 bytes: the int64 user id at 0 and the int32 connection point id at 8.
  uint8_t* frame = AllocateRequest(manager, ETransactionType::kUserLogOut, 12, -1);
  if (frame == nullptr) return 0;
  SetFrameInt64(frame + kCommFrameHeaderSize, 0, user.GetUserId());
  SetFrameInt32(frame + kCommFrameHeaderSize, 8, owner->GetConnectionPointId());
  CCommTransactionContext* context = nullptr;
  if (!SendRequestAndWait(frame, &context) || context == nullptr) return 0;
  const uint8_t* replyFrame = context->GetReply();
  uint8_t status = 0;
  if (replyFrame != nullptr && context->GetReplyLength() > kCommFrameHeaderSize &&
      GetFrameType(replyFrame) == ETransactionType::kStatusReply) {
    status = replyFrame[kCommFrameHeaderSize];
  }
  ReleaseContext(context);
  return status;
}

bool CCPServerCentralServerInterface::LogOutUserByConnection(int32_t connectionId) {
  CCPServerInterface* owner = m_owner.load();
  if (connectionId == -1 || owner == nullptr || !m_loggedIn.load()) return false;
  // A user already taken out of the manager is not found here, so closing its connection
  // afterwards sends no log-out.
  const CCPServerUserPtr user = owner->GetUserManager().FindUserByConnection(connectionId);
  if (user == nullptr) return false;
  (void)LogOutUser(*user);
  // Tells that a user was found, not that the central server confirmed the log-out.
  return true;
}

void CCPServerCentralServerInterface::LogInAllUsersAgain() {
  CCPServerInterface* owner = m_owner.load();
  if (owner == nullptr) return;
  CCPServerUserManager& users = owner->GetUserManager();
  std::vector<CCPServerUserPtr> sessions;
  // Works on a copy of the list, so the manager's lock is not held while each log-in waits for its
  // answer; the shared pointers keep removed records alive.
  users.ForEachUser(&sessions);
  std::vector<CCPServerUserPtr> refused;
  for (const CCPServerUserPtr& user : sessions) {
    std::string password = user->GetPassword();
    int64_t id = -1;
    const int32_t result = LogInUser(user->GetName(), password, &id, *user);
    WipeText(&password);
    if (result == kCPLogInAccepted) {
      // Logged out here meanwhile: the central server must not keep it.
      if (!users.Contains(user)) {
        (void)LogOutUser(*user);
      } else {
        // The central server's requests (80, 294) name the user by the id
        // it gave now.
        users.UpdateUserIdKey(user);
      }
    } else if (result == kCPLogInElsewhere || result == kCPLogInRefused) {
      refused.push_back(user);
    }
    // Without an answer (the link went again) the session stays for the
    // next log-in of the link.
  }
  // Out of the maps first: the closed connection's removal then finds no
  // user and sends no 28 for a log-in the central server refused anyway.
  for (const CCPServerUserPtr& user : refused) {
    // When DeleteUser gives false the session left the maps in the meantime, and its connection is
    // not touched here.
    if (users.DeleteUser(user)) users.CloseUserConnection(user);
  }
}

bool CCPServerCentralServerInterface::ForwardToCentral(CCommTransactionContext* context) {
  if (context == nullptr) return false;
  // The requester gets a not-handled answer instead of waiting on a link that is not logged in.
  if (!m_loggedIn.load()) return context->ReplyNotHandled();
  ForwardFrame(context, this);
  return true;
}

void CCPServerCentralServerInterface::Shutdown() {
  SetActive(false);
  // Set before the timer is disabled, since a close arriving in between would otherwise enable it
  // again.
  m_shuttingDown.store(true);
  // Ends a wait of this server's own requests, so that the tick below ends.
  AbandonPendingTransactions();
  m_timer->Disable();
  m_timer->WaitForTickDone();
  { const CCoreLockGuard guard(m_connectLock); }
  // Taking and dropping m_connectLock above waits out an attempt that held it; requests begun
  // since the first call are ended here.
  AbandonPendingTransactions();
  m_timer->Shutdown();
}
