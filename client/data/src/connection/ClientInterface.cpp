/*
 * Runs the client's side of the connection: it connects a socket, logs a user in, sends request
 * frames and turns replies into values. Ordinary requests pass through SendRequestForReply and
 * CollectReply, which need a logged-in user and record failures, while login and global options go
 * straight to SendOnSocket. Connect must come before LogIn, and LogIn before other requests. A
 * request that gets no reply blocks its database, so later requests for it are refused at once.
 * The lock guards login state, options snapshot, blocked set and last failure, and is not held
 * while waiting for a reply.
 */
#include "client/data/ClientInterface.h"

#include <cstring>
#include <limits>

#include "client/data/ClientReplyReader.h"
#include "foundation/ServerAndPort.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommTransactionContext.h"
#include "transport/DefaultPorts.h"

namespace {

// UserLogInReply: result, user id, reserved, then the two texts.
constexpr int64_t kLogInReplyTextOffset = 16;
// GetGlobalOptionsReply: the five flags, the date order, then the domain name text.
constexpr int32_t kGlobalFlagCount = 5;
// Bytes 0 to 4 hold the flags and byte 5 is not read. The date order fills bytes 6 to 9, and bytes
// 10 to 13 are skipped before the text.
constexpr int64_t kGlobalDateOrderOffset = 6;
constexpr int64_t kGlobalTextOffset = 14;

}  // namespace

// A null manager is replaced by a new one, so m_manager can be used without a null check in the
// other methods.
CClientInterface::CClientInterface(std::unique_ptr<CCommTransactionContextManager> manager)
    : m_manager(manager != nullptr ? std::move(manager) : std::make_unique<CCommTransactionContextManager>()) {
  (void)m_manager->Start();
  // The router gets its manager and interface before Start, so both are there when it begins to
  // work.
  m_router.SetContextManager(m_manager.get());
  m_router.SetInterface(this);
  (void)m_router.Start();
  // A missing or unreadable file leaves the defaults.
  (void)m_options.Load();
}

CClientInterface::~CClientInterface() {
  {
    CCoreLockGuard guard(m_lock);
    m_blocked.clear();
  }
  // Set before the socket is destroyed, so that a close reported on the way is not taken for a
  // lost connection.
  m_closing = true;
  m_socket.reset();
  m_router.Shutdown();
}

std::unique_ptr<CClientInterfaceSocket> CClientInterface::CreateSocket() {
  return std::make_unique<CClientInterfaceSocket>();
}

bool CClientInterface::ConnectSocket(CClientInterfaceSocket& socket, const CCoreString& address, int32_t port) {
  return socket.Connect(address, port);
}

CCoreString CClientInterface::GetLocalHostName() const { return ::GetLocalHostName(); }

// Drops an existing connection and its login first, even if the new attempt then fails. Success
// needs a socket that is both connected and authenticated; otherwise m_lastConnect says whether
// another version answered.
bool CClientInterface::Connect() {
  Close();
  m_lastConnect = EClientConnectResult::kNotReached;
  std::unique_ptr<CClientInterfaceSocket> socket = CreateSocket();
  if (socket == nullptr) return false;
  // The socket's close handling uses the owner and the context manager, so they are attached
  // before the socket can open.
  socket->SetOwner(this);
  if (socket->SetContextManager(m_manager.get()) < 0) return false;
  socket->SetIncomingRouter(&m_router);
  m_socket = std::move(socket);

  if (m_options.IsModified()) (void)m_options.ReloadIfModified();
  // If the options still count as modified after the reload attempt, the default port is used
  // instead of theirs. The cast makes a negative port fail the range check as well: -1 is tested
  // as 4294967295.
  int32_t port = m_options.IsModified() ? kDefaultConnectionPointClientPort : m_options.GetServerPort();
  if (!IsValidPort(static_cast<uint32_t>(port))) port = kDefaultConnectionPointClientPort;
  CCoreString address = m_options.GetServerAddress();
  if (address.IsEmpty()) address = GetLocalHostName();

  const bool connected = ConnectSocket(*m_socket, address, port);
  // Both flags are copied from the socket here; on the failure path Close clears them again.
  m_versionConfirmed = m_socket->IsVersionConfirmed();
  m_connected = m_socket->IsConnected();
  if (connected && m_connected && m_socket->IsAuthenticated()) {
    m_lastConnect = EClientConnectResult::kConnected;
    return true;
  }
  // Read before Close destroys the socket. A version of 0, or the client's own version without
  // authentication, gives kNotReached; only a different nonzero version gives kOtherVersion.
  const int32_t answered = m_socket->GetHandshakeAnsweredVersion();
  m_lastConnect = answered != 0 && answered != kCommProtocolVersion ? EClientConnectResult::kOtherVersion
                                                                    : EClientConnectResult::kNotReached;
  Close();
  return false;
}

// Uses SendOnSocket because SendRequestAndWait refuses requests until m_loggedIn is set. Once the
// socket is active, a result other than kLogInOk closes the connection, so another try needs
// Connect first.
int32_t CClientInterface::LogIn(const CCoreString& userName, const CCoreString& password) {
  if (m_socket == nullptr || !m_socket->IsActive()) return kLogInFailed;
  // The total is kept in 64 bits and compared with the 32-bit limit before the cast, so very long
  // texts fail instead of yielding a frame that is too small.
  const int64_t total =
      kCommFrameHeaderSize + 4 + CVLStringManager::GetStoredSize(userName) + CVLStringManager::GetStoredSize(password);
  uint8_t* frame = total <= std::numeric_limits<int32_t>::max()
                       ? m_manager->AllocateFrame(static_cast<int32_t>(total), -1, -1)
                       : nullptr;
  if (frame == nullptr) {
    Close();
    return kLogInFailed;
  }
  SetFrameType(frame, ETransactionType::kUserLogIn);
  CVLStringManager strings;
  (void)strings.SetBuffer(frame + kCommFrameHeaderSize + 4);
  (void)strings.WriteString(userName);
  (void)strings.WriteString(password);

  CCommTransactionContext* context = nullptr;
  // This result stands unless a reply arrives, which separates silence from a damaged reply,
  // reported as kLogInFailed.
  int32_t result = kLogInNoAnswer;
  const uint8_t* reply = SendOnSocket(frame, &context);
  if (context != nullptr && context->GetRequest() != nullptr) {
    // The password never outlives the request.
    std::memset(context->GetRequest() + kCommFrameHeaderSize, 0,
                static_cast<size_t>(context->GetRequestLength() - kCommFrameHeaderSize));
  }
  if (reply != nullptr) {
    const CClientReplyReader reader = CClientReplyReader::ForFrame(reply, context->GetReplyLength());
    int32_t code = 0;
    int64_t userId = -1;
    // A refusal must carry the full 16 bytes too; a shorter reply gives kLogInFailed and its own
    // code is not looked at.
    if (GetFrameType(reply) != ETransactionType::kUserLogInReply || !reader.Has(0, kLogInReplyTextOffset) ||
        !reader.ReadInt32(0, &code)) {
      result = kLogInFailed;
    } else if (code != kLogInOk) {
      result = code;
    } else {
      // The user id and both texts are read completely before a member changes, so a damaged reply
      // sets no part of the login state.
      CCoreString texts[2];
      int64_t reserved = 0;
      if (!reader.ReadInt64(4, &userId) || !reader.ReadTextRun(kLogInReplyTextOffset, 2, texts, &reserved)) {
        result = kLogInFailed;
      } else {
        CCoreLockGuard guard(m_lock);
        // The name kept is the one the server returned, which may differ from the one passed in.
        m_userName = texts[0];
        m_userId = userId;
        m_serverName = texts[1];
        m_loggedIn = true;
        result = kLogInOk;
      }
    }
  }
  ReleaseReply(context);
  if (result == kLogInOk) {
    // The result is ignored on purpose of the flow: a failure here leaves the user logged in with
    // the previous options.
    GetGlobalOptions();
  } else {
    Close();
  }
  return result;
}

// Needs only an active socket, not a login. Since it bypasses CollectReply, a failure here neither
// changes the last failure nor blocks a database.
bool CClientInterface::GetGlobalOptions() {
  if (m_socket == nullptr || !m_socket->IsActive()) return false;
  uint8_t* frame = AllocateRequest(ETransactionType::kGetGlobalOptions, kCommFrameHeaderSize, -1);
  if (frame == nullptr) return false;
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = SendOnSocket(frame, &context);
  bool result = false;
  if (reply != nullptr && GetFrameType(reply) == ETransactionType::kGetGlobalOptionsReply) {
    const CClientReplyReader reader = CClientReplyReader::ForFrame(reply, context->GetReplyLength());
    uint8_t flags[kGlobalFlagCount] = {};
    int32_t dateOrder = 0;
    CCoreString domain;
    bool complete = reader.ReadInt32(kGlobalDateOrderOffset, &dateOrder) &&
                    reader.ReadText(kGlobalTextOffset, &domain, nullptr);
    // The loop stops at the first failed read, and the options change only when all reads
    // succeeded, so a short reply cannot mix old and new values.
    for (int32_t i = 0; complete && i < kGlobalFlagCount; ++i) complete = reader.ReadByte(i, &flags[i]);
    if (complete) {
      CCoreLockGuard guard(m_lock);
      m_globalOptions.SetRequireUserWorkspaces(flags[0] != 0);
      m_globalOptions.SetRequireExplicitLogIn(flags[1] != 0);
      m_globalOptions.SetRequireCheckInComments(flags[2] != 0);
      m_globalOptions.SetRequireChangeSetAssociation(flags[3] != 0);
      m_globalOptions.SetAllowPasswordChange(flags[4] != 0);
      m_globalOptions.SetDateOrder(dateOrder);
      m_globalOptions.SetAdditionalText(domain);
      result = true;
    }
  }
  ReleaseReply(context);
  return result;
}

// Returns a copy made under the lock, so the caller's values stay consistent while
// GetGlobalOptions stores new ones.
CGlobalOptions CClientInterface::GetGlobalOptionsSnapshot() const {
  CCoreLockGuard guard(m_lock);
  return m_globalOptions;
}

CCoreString CClientInterface::GetDomainName() const {
  CCoreLockGuard guard(m_lock);
  return m_globalOptions.GetAdditionalText();
}

bool CClientInterface::LogOut() {
  if (!IsLoggedIn()) return false;
  const int64_t userId = GetUserId();
  uint8_t* frame = AllocateRequest(ETransactionType::kUserLogOut, kCommFrameHeaderSize + 8, -1);
  if (frame == nullptr) return false;
  SetFrameInt64(frame, kCommFrameHeaderSize, userId);
  // Sent while m_loggedIn is still set, because SendRequestForReply refuses requests after it is
  // cleared. The lock is taken only afterwards, so it is not held during the wait.
  const bool loggedOut = SendStatusRequest(frame) != 0;
  // The connection stays, but no request may go out as the user any more,
  // whatever the server answered.
  CCoreLockGuard guard(m_lock);
  m_loggedIn = false;
  m_userName = CCoreString();
  m_userId = -1;
  m_serverName = CCoreString();
  return loggedOut;
}

// Logs out before Close destroys the socket that the request needs. The result is that of the
// logout, so false can also mean that no user was logged in, although the connection is closed all
// the same.
bool CClientInterface::Disconnect() {
  if (m_socket == nullptr) return false;
  const bool result = LogOut();
  Close();
  return result;
}

bool CClientInterface::Close() {
  if (m_socket == nullptr) return false;
  // Marks the close as wanted, so OnConnectionClosed does not report a loss unless the close
  // reason is the idle one.
  m_closing = true;
  bool result = false;
  if (m_socket->IsActive()) result = m_socket->CloseSocket();
  m_socket->CloseSocket();
  m_socket.reset();
  m_closing = false;
  // Resets the state even if no close callback did so; after a callback it just sets the same
  // values again.
  ResetLogInState();
  return result;
}

bool CClientInterface::IsConnected() const { return m_socket != nullptr && m_socket->IsActive(); }

// Requires an active socket besides the flag, so a dead connection counts as logged out even
// before the close callback has cleared m_loggedIn.
bool CClientInterface::IsLoggedIn() const {
  if (!IsConnected()) return false;
  CCoreLockGuard guard(m_lock);
  return m_loggedIn;
}

// Looks only at the stored login state and, unlike IsLoggedIn, does not ask the socket.
bool CClientInterface::IsLoggedInUser(int64_t userId) const {
  CCoreLockGuard guard(m_lock);
  return m_loggedIn && m_userId == userId;
}

int64_t CClientInterface::GetUserId() const {
  CCoreLockGuard guard(m_lock);
  return m_userId;
}

CCoreString CClientInterface::GetUserName() const {
  CCoreLockGuard guard(m_lock);
  return m_loggedIn ? m_userName : CCoreString();
}

// The m_loggedIn test matters here: ResetLogInState leaves m_serverName as it was, so without the
// test the former server would still be returned.
CCoreString CClientInterface::GetConnectionPointServerName() const {
  CCoreLockGuard guard(m_lock);
  return m_loggedIn ? m_serverName : CCoreString();
}

// The length includes the frame header, and a length below it or above the 32-bit limit yields
// null. The frame carries the current user id, which is -1 without a login, and belongs to the
// caller until it is sent.
uint8_t* CClientInterface::AllocateRequest(ETransactionType type, int64_t totalLength, int64_t databaseId) {
  if (totalLength < kCommFrameHeaderSize || totalLength > std::numeric_limits<int32_t>::max()) return nullptr;
  uint8_t* frame = m_manager->AllocateFrame(static_cast<int32_t>(totalLength), GetUserId(), databaseId);
  if (frame != nullptr) SetFrameType(frame, type);
  return frame;
}

// Takes over the frame in every case: without an active socket it is freed here, otherwise the
// socket gets it. The context is set exactly when a reply is returned, and the caller must then
// release it.
uint8_t* CClientInterface::SendOnSocket(uint8_t* request, CCommTransactionContext** context) {
  *context = nullptr;
  if (m_socket == nullptr || !m_socket->IsActive()) {
    m_manager->FreeBlock(request);
    return nullptr;
  }
  if (!m_socket->SendRequestAndWait(request, context)) {
    *context = nullptr;
    return nullptr;
  }
  // A reply shorter than the frame header counts as none, so callers may read the frame type
  // without checking the length.
  if (*context == nullptr || (*context)->GetReply() == nullptr ||
      (*context)->GetReplyLength() < kCommFrameHeaderSize) {
    ReleaseReply(*context);
    *context = nullptr;
    return nullptr;
  }
  return (*context)->GetReply();
}

// Sends and waits in one step by joining the two halves below. The request is consumed even when
// the context pointer is null.
uint8_t* CClientInterface::SendRequestAndWait(uint8_t* request, CCommTransactionContext** context) {
  if (context == nullptr) {
    if (request != nullptr) m_manager->FreeBlock(request);
    return nullptr;
  }
  SPendingRequest pending;
  SendRequestForReply(request, &pending);
  return CollectReply(&pending, context);
}

// First half of a request: it sends the frame and records in pending how far it got. CollectReply
// must follow with the same structure, as it does the waiting and the release of the context.
void CClientInterface::SendRequestForReply(uint8_t* request, SPendingRequest* pending) {
  *pending = SPendingRequest{};
  // A null frame, as from a failed allocation, is refused without touching the last failure, since
  // there is no header to take the type and database from.
  if (request == nullptr) {
    pending->refused = true;
    return;
  }
  // A database id of -1 means the request concerns no database, so the blocked set is not
  // consulted for it.
  const int64_t databaseId = GetFrameInt64(request, kFrameOffsetDatabaseId);
  if (!IsLoggedIn() || (databaseId != -1 && IsDatabaseBlocked(databaseId))) {
    // Noted before the frame is freed, because the type and database id are read from it.
    NoteRequestFailure(IsLoggedIn() ? EClientRequestFailure::kBlocked : EClientRequestFailure::kNotSent, request);
    (void)m_manager->FreeBlock(request);
    pending->refused = true;
    return;
  }
  // The send takes the frame: what the failure names is read before it.
  std::memcpy(pending->header, request, sizeof(pending->header));
  // Kept for CollectReply, which uses it to tell a request that never went out from one whose
  // connection was lost on the way.
  pending->wasActive = m_socket != nullptr && m_socket->IsActive();
  if (!pending->wasActive) {
    (void)m_manager->FreeBlock(request);
    return;
  }
  (void)m_socket->SendRequestForReply(request, &pending->context, &pending->transactionId);
}

// Second half of a request: it waits for the answer and sorts out failures. A returned reply comes
// with a context that the caller must release; on null the context is null too.
uint8_t* CClientInterface::CollectReply(SPendingRequest* pending, CCommTransactionContext** context) {
  *context = nullptr;
  if (pending->refused) return nullptr;
  const int64_t databaseId = GetFrameInt64(pending->header, kFrameOffsetDatabaseId);
  uint8_t* reply = nullptr;
  if (pending->context != nullptr && m_socket != nullptr &&
      m_socket->WaitForSentReply(pending->context, pending->transactionId, context)) {
    if (*context == nullptr || (*context)->GetReply() == nullptr ||
        (*context)->GetReplyLength() < kCommFrameHeaderSize) {
      (void)ReleaseReply(*context);
      *context = nullptr;
    } else {
      reply = (*context)->GetReply();
    }
  } else if (pending->context != nullptr) {
    // No socket to wait on any more: the connection went meanwhile.
    if (m_socket == nullptr) (void)m_manager->ReleaseContext(pending->context);
    *context = nullptr;
  }
  pending->context = nullptr;
  // Whichever kind is found, the database gets blocked. If a request for database 7 runs out of
  // time, the failure is kNoAnswer, and the next request for 7 is refused as kBlocked without
  // being sent, until ClearBlockedDatabases is called.
  if (reply == nullptr) {
    EClientRequestFailure kind = EClientRequestFailure::kNotSent;
    // A wait that ended with the connection still there ran out of time;
    // one whose connection went may have been sent and even carried out.
    if (pending->wasActive) {
      kind = m_socket != nullptr && m_socket->IsConnected() ? EClientRequestFailure::kNoAnswer
                                                            : EClientRequestFailure::kConnectionLost;
    }
    NoteRequestFailure(kind, pending->header);
    // A database that lets a wait run out would let the next one run out
    // too; a reply 6 says only that this request was not handled.
    BlockDatabase(databaseId);
    OnRequestFailed(0, databaseId);
    return nullptr;
  }
  // A not-handled reply is noted as kRefused but still returned, without blocking the database.
  // Callers therefore have to check the frame type before they read the body.
  if (GetFrameType(reply) == ETransactionType::kTransactionNotHandledReply) {
    NoteRequestFailure(EClientRequestFailure::kRefused, pending->header);
    const CClientReplyReader reader = CClientReplyReader::ForFrame(reply, (*context)->GetReplyLength());
    // Stays 0 when the body is too short to hold a value, and OnRequestFailed is called all the
    // same.
    int32_t value = 0;
    (void)reader.ReadInt32(0, &value);
    OnRequestFailed(value, GetFrameInt64(reply, kFrameOffsetDatabaseId));
  }
  return reply;
}

// A return of 0 may be the server's status or a missing or unsuitable reply. A caller that needs
// the difference passes answered, which becomes true only when a status byte was read.
uint8_t CClientInterface::SendStatusRequest(uint8_t* request, bool* answered) {
  if (answered != nullptr) *answered = false;
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = SendRequestAndWait(request, &context);
  uint8_t status = 0;
  if (reply != nullptr && GetFrameType(reply) == ETransactionType::kStatusReply &&
      CClientReplyReader::ForFrame(reply, context->GetReplyLength()).ReadByte(0, &status) && answered != nullptr) {
    *answered = true;
  }
  ReleaseReply(context);
  return status;
}

// Returns -1 when no usable value arrives, so a value of -1 sent by the server looks the same as a
// failure.
int64_t CClientInterface::SendValueRequest(uint8_t* request) {
  CCommTransactionContext* context = nullptr;
  const uint8_t* reply = SendRequestAndWait(request, &context);
  int64_t value = -1;
  if (reply != nullptr && GetFrameType(reply) == ETransactionType::kValueReply) {
    (void)CClientReplyReader::ForFrame(reply, context->GetReplyLength()).ReadInt64(0, &value);
  }
  ReleaseReply(context);
  return value;
}

// Accepts null, so callers can release unconditionally after a failed send. They do so only once
// they have finished reading the reply.
bool CClientInterface::ReleaseReply(CCommTransactionContext* context) {
  if (context == nullptr) return false;
  return m_manager->ReleaseContext(context);
}

SClientRequestFailure CClientInterface::GetLastRequestFailure() const {
  CCoreLockGuard guard(m_lock);
  return m_lastFailure;
}

// Successful requests do not reset the failure, so a caller that wants to link it to one request
// clears it beforehand.
void CClientInterface::ClearLastRequestFailure() {
  CCoreLockGuard guard(m_lock);
  m_lastFailure = SClientRequestFailure{};
}

// Reads only header fields, so it works on a whole frame as well as on the header copy kept in a
// pending request.
void CClientInterface::NoteRequestFailure(EClientRequestFailure kind, const uint8_t* request) {
  CCoreLockGuard guard(m_lock);
  m_lastFailure.kind = kind;
  m_lastFailure.type = GetFrameInt32(request, kFrameOffsetType);
  m_lastFailure.databaseId = GetFrameInt64(request, kFrameOffsetDatabaseId);
}

// Without a connection or a login every database counts as blocked, whatever the set contains.
bool CClientInterface::IsDatabaseBlocked(int64_t databaseId) const {
  if (!IsConnected()) return true;
  CCoreLockGuard guard(m_lock);
  return !m_loggedIn || m_blocked.count(databaseId) != 0;
}

// Close and LogIn leave the blocked set alone, so a database stays blocked across a reconnect
// until this is called.
void CClientInterface::ClearBlockedDatabases() {
  CCoreLockGuard guard(m_lock);
  m_blocked.clear();
}

// An empty address is refused. Pending changes to the options are reloaded first, so the
// comparison below works on their current state.
bool CClientInterface::SetServerAddress(const CCoreString& address) {
  if (address.IsEmpty()) return false;
  if (m_options.IsModified()) (void)m_options.ReloadIfModified();
  // The file holds this address already: a save would write the same bytes.
  if (!m_options.IsModified() && m_options.GetServerAddress() == address) return true;
  (void)m_options.SetServerAddress(address);
  return m_options.Save();
}

// Falls back to the local host name just as Connect does, so the caller sees the address that
// would be used.
CCoreString CClientInterface::GetServerAddress() {
  if (m_options.IsModified()) (void)m_options.ReloadIfModified();
  CCoreString address = m_options.GetServerAddress();
  return address.IsEmpty() ? GetLocalHostName() : address;
}

// The range is not checked here; Connect replaces an invalid port with the default.
bool CClientInterface::SetServerPort(int32_t port) {
  if (m_options.IsModified()) (void)m_options.ReloadIfModified();
  int32_t stored = 0;
  // Asks for the stored entry rather than GetServerPort, so the save is skipped only if the
  // options really hold this port.
  if (!m_options.IsModified() && m_options.GetInteger(kOptionServerPort, stored) && stored == port) return true;
  (void)m_options.SetServerPort(port);
  return m_options.Save();
}

// ResetLogInState takes m_lock again while it is held here, so the lock must allow re-entry by the
// same thread.
void CClientInterface::OnConnectionClosed(int32_t closeReason) {
  CCoreLockGuard guard(m_lock);
  // An idle close counts as a loss even while m_closing is set; other closes do so only when the
  // client did not start them.
  if (!m_closing || closeReason == CCommSocketEventProcessor::kIdleCloseReason) OnConnectionLost();
  ResetLogInState();
}

void CClientInterface::OnConnectionLost() {}

void CClientInterface::OnRequestFailed(int32_t /*value*/, int64_t /*databaseId*/) {}

void CClientInterface::BlockDatabase(int64_t databaseId) {
  // The id -1 stands for no database; blocking it would serve no request, as SendRequestForReply
  // skips the check for it.
  if (databaseId == -1) return;
  CCoreLockGuard guard(m_lock);
  m_blocked.insert(databaseId);
}

// The socket passes its question about further waiting to this method, and false means that the
// wait is not extended.
bool CClientInterface::ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t /*elapsedMs*/) {
  return false;
}

void CClientInterface::OnWaitTick(CCommTransactionContext& /*context*/, bool /*replyArrived*/) {}

// Clears what belongs to one connection. The blocked databases, the last failure and the global
// options are kept.
void CClientInterface::ResetLogInState() {
  CCoreLockGuard guard(m_lock);
  m_loggedIn = false;
  m_versionConfirmed = false;
  m_connected = false;
  m_userName = CCoreString();
  m_userId = -1;
}
