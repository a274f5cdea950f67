/*
 * Carries transaction frames over a socket that is outgoing, accepted or listening. Run opens it
 * for its role on the event thread. Received bytes go to an incoming processor with its own
 * thread, which hands frames back through OnFrameReceived to be checked, decoded and dispatched;
 * TransmitFrame goes the other way under the send lock. Connects, listens and closes change the
 * connection under the close lock and are refused on the worker thread. A listener owns its
 * accepted connections in a map and keeps ended ones in a second list until they can be destroyed.
 */
#include "transport/CommSocket.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "CommSocketAcceptedSocketCleanupTimer.h"
#include "CommSocketForceCloseTimer.h"
#include "CommSocketListenRestartTimer.h"
#include "foundation/KeySettings.h"
#include "foundation/ServerAndPort.h"
#include "platform/Clock.h"
#include "transport/CommAcceptedSocket.h"
#include "transport/CommRBLManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

namespace {

// A negative port is refused before the cast, which would turn -1 into 4294967295.
bool IsPort(int32_t port) { return port >= 0 && IsValidPort(static_cast<uint32_t>(port)); }

CCoreString DottedText(uint32_t address) {
  CCoreString text;
  text.Format("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
              address & 0xFFu);
  return text;
}

// A dotted address to bind: a usable one, or one of the loopback network.
bool IsListenableAddress(const CCoreString& text) {
  if (!IsDottedAddress(text)) {
    return false;
  }
  CCoreString copy = text;
  const char* buffer = copy.GetBuffer();
  return IsUsableAddress(text) || (buffer != nullptr && std::strncmp(buffer, "127.", 4) == 0);
}

// Whether the NUL-terminated text of a field of size bytes at frame +
// offset ends inside the field; *text receives it then.
bool ReadFieldText(const uint8_t* frame, int32_t offset, int32_t size, CCoreString* text) {
  const auto* field = reinterpret_cast<const char*>(frame + offset);
  // The search stays inside the field, so the assignment below, which reads up to a NUL, cannot
  // run past it. The caller has already checked that the frame covers the field.
  const void* end = std::memchr(field, 0, static_cast<size_t>(size));
  if (end == nullptr) {
    return false;
  }
  *text = field;
  return true;
}

}  // namespace

CCommSocket::CCommSocket()
    : m_forceCloseTimer(std::make_unique<CCommSocketForceCloseTimer>(*this)),
      m_cleanupTimer(std::make_unique<CCommSocketAcceptedSocketCleanupTimer>(*this)),
      m_listenRestartTimer(std::make_unique<CCommSocketListenRestartTimer>(*this)) {
  m_authentication.SetOwner(this);
  (void)StartWinsock();
}

CCommSocket::~CCommSocket() {
  ShutdownSocket();
  (void)StopWinsock();
}

// Only the first call does the work, so a derived destructor can run it while its overrides still
// apply, and the base destructor may call it again. The timers end first, then the connection and
// the incoming thread. The manager is let go last, because frames still being handled need it.
void CCommSocket::ShutdownSocket() {
  if (m_shutDown.exchange(true)) {
    return;
  }
  // No close from the timer's thread from here on.
  m_forceCloseTimer->Shutdown();
  m_listenRestartTimer->Shutdown();
  m_cleanupTimer->Shutdown();
  StopSequenceTracking();
  // Virtual: from the most-derived destructor its own close runs.
  CloseSocket();
  DeleteIncomingProcessor();
  CCommTransactionContextManager* manager = m_contextManager.exchange(nullptr);
  const int32_t number = m_socketNumber.exchange(-1);
  if (manager != nullptr && number >= 0) {
    manager->ReleaseContextsOfSocket(number);
    manager->GetSocketRegistry().UnregisterSocket(number);
  }
}

// Blocks until the event thread reports and the handshake is over. The close lock is held only
// while the new connection is set up, not during the waits, so another thread can close the socket
// meanwhile.
bool CCommSocket::Connect(CCoreString address, int32_t port) {
  if (IsOnWorkerThread()) {
    return false;
  }
  EndListenRestart();
  {
    CCoreLockGuard guard(GetCloseLock());
    EndPreviousConnection();
    SetCloseReason(0);
    if (!IsPort(port)) {
      return false;
    }
    // Without the reset, a signal left by an earlier connection would end the wait below at once.
    m_readyEvent.Reset();
    SetEndpoints(CCoreString(), 0, address, port);
    SetSocketRole(ECommSocketRole::kOutgoing);
    SetConnectSeen(false);
    m_authenticated.store(false);
    // Set before the thread starts, so that TransmitFrame refuses everything but the handshake
    // request until the handshake has ended.
    m_handshakePending.store(IsHandshakeEnabled());
    m_versionConfirmed.store(false);
    m_handshakeAnsweredVersion.store(0);
    StartTimers();
    if (!Start()) {
      m_handshakePending.store(false);
      return false;
    }
  }
  (void)m_readyEvent.Wait(kConnectWaitTimeoutMs + kReadyMarginMs);
  if (!IsConnectSeen() || !IsConnected()) {
    m_handshakePending.store(false);
    return false;
  }
  // Runs on the caller's thread, while the event thread and the incoming thread send and receive
  // for it.
  const bool handshaken = PerformHandshake();
  m_handshakePending.store(false);
  if (handshaken) {
    return true;
  }
  CloseSocket();
  return false;
}

// Run replaces the empty address with that of this computer.
bool CCommSocket::ConnectToPort(int32_t port) { return Connect(CCoreString(), port); }

// Takes over a descriptor that is already connected, so no connect and no wait are needed. The
// flags of an earlier peer are cleared before Start, as the first bytes can arrive right after it.
bool CCommSocket::AttachAcceptedConnection(CPlatformSocket socket, CCoreString remoteAddress, int32_t remotePort) {
  if (IsOnWorkerThread()) {
    return false;
  }
  EndListenRestart();
  CCoreLockGuard guard(GetCloseLock());
  EndPreviousConnection();
  SetCloseReason(0);
  if (!socket.IsValid()) {
    return false;
  }
  AdoptPlatformSocket(std::move(socket));
  SetEndpoints(CCoreString(), 0, remoteAddress, remotePort);
  SetSocketRole(ECommSocketRole::kAccepted);
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  m_loggedIn.store(false);
  m_logInRequestsPending.store(0);
  NoteLogInIdleStart();
  // Comes after the role and the authentication and log-in flags, from which the limits are worked
  // out.
  ApplyReceiveFrameLimit();
  CCommSocketEventProcessor::SetActive(true);
  SetConnected(true);
  StartTimers();
  // Without its incoming-data thread the connection would drop whatever
  // arrives: it is refused, and its descriptor closed at once so that the
  // peer sees the close.
  if (!HasIncomingProcessorIfBound() || !Start()) {
    CCommSocketEventProcessor::SetActive(false);
    ReleasePlatformSocket();
    SetConnected(false);
    return false;
  }
  return true;
}

// The socket turns inactive first, so no new frame is sent. Then frames already received are
// handled, open waits are released and the base closes the connection. Releasing the contexts
// before the flush would take them from replies that have already arrived.
bool CCommSocket::CloseSocket() {
  if (IsOnWorkerThread()) {
    return false;
  }
  EndListenRestart();
  CCoreLockGuard guard(GetCloseLock());
  // Again: a restart that ran meanwhile may have listened again. Cleared
  // before the base close, so that its OnClose does not restart.
  m_listeningWanted.store(false);
  OnClosing();
  SetActive(false);
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  CCommIncomingTransactionProcessor* incoming = GetIncomingProcessor();
  if (incoming != nullptr) {
    incoming->Flush();
  }
  // The frames that arrived are handled; the waits still open end now.
  CCommTransactionContextManager* manager = GetContextManager();
  const int32_t number = GetSocketNumber();
  if (manager != nullptr && number >= 0) {
    manager->ReleaseContextsOfSocket(number);
  }
  const bool result = CCommSocketEventProcessor::CloseSocket();
  if (GetSocketRole() == ECommSocketRole::kListening) {
    // No accept runs any more: the event thread has ended.
    m_cleanupTimer->Disable();
    CloseAcceptedSockets();
  }
  return result;
}

// Only marks the socket inactive and leaves the close to the timer. The request can come from the
// incoming thread, which a close has to wait for, so closing right here could wait for itself.
void CCommSocket::ForceClose() {
  SetActive(false);
  m_forceCloseTimer->Enable();
}

// Returns the new socket number, 0 when the manager is taken away, and -1 while the thread runs or
// on the worker thread. The number at the old manager is given up before a new one is asked for.
int32_t CCommSocket::SetContextManager(CCommTransactionContextManager* manager) {
  if (IsRunning() || IsOnWorkerThread()) {
    return -1;
  }
  CCommTransactionContextManager* previous = m_contextManager.load();
  const int32_t previousNumber = m_socketNumber.exchange(-1);
  if (previous != nullptr && previousNumber >= 0) {
    previous->ReleaseContextsOfSocket(previousNumber);
    previous->GetSocketRegistry().UnregisterSocket(previousNumber);
  }
  // Both hold blocks of the previous manager's cache.
  DeleteIncomingProcessor();
  {
    // TransmitFrame uses the coder under the same lock, so coder and manager change together and
    // not in the middle of a send.
    CCoreLockGuard guard(GetSendLock());
    m_coder.reset();
    m_contextManager.store(manager);
    if (manager != nullptr) {
      m_coder = std::make_unique<CCommFrameCoder>(manager->GetBlockCache());
    }
  }
  if (manager == nullptr) {
    return 0;
  }
  const int32_t number = manager->GetSocketRegistry().RegisterSocket(this);
  m_socketNumber.store(number);
  return number;
}

void CCommSocket::SetIncomingRouter(CCommTransactionRouter* router) { m_router.store(router); }

CCommTransactionRouter* CCommSocket::GetIncomingRouter() const { return m_router.load(); }

int32_t CCommSocket::GetSocketNumber() const { return m_socketNumber.load(); }

CCommTransactionContextManager* CCommSocket::GetContextManager() const { return m_contextManager.load(); }

ECommSocketRole CCommSocket::GetSocketRole() const { return m_role.load(); }

bool CCommSocket::IsActive() const { return CCommSocketEventProcessor::IsActive(); }

bool CCommSocket::IsConnected() const { return CCommSocketEventProcessor::IsConnected(); }

// The send lock is held from numbering to sending, so frames leave in the order of their numbers.
// The caller keeps its frame; an encoded copy is made and freed here.
bool CCommSocket::TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) {
    return false;
  }
  CCoreLockGuard guard(GetSendLock());
  CCommTransactionContextManager* manager = GetContextManager();
  if (!IsActive() || manager == nullptr || m_coder == nullptr) {
    return false;
  }
  // Numbering starts again when the handshake ends: a frame numbered before
  // it would share its number with the first one after, which the peer then
  // drops as a repeat.
  if (m_handshakePending.load() && GetFrameType(frame) != ETransactionType::kAuthenticateConnection) {
    return false;
  }
  const bool numbered = AssignSequence(context, frame);
  // Numbering may have ended the connection (numbers used up).
  if (!IsActive()) {
    return false;
  }
  uint8_t* wire = frame;
  int32_t wireLength = length;
  uint8_t* encoded = nullptr;
  // A frame that asks for encoding but is already encoded goes out as it is, so it is not encoded
  // twice.
  if (IsFrameEncoded(frame) && frame[kFrameOffsetAlreadyEncoded] == 0) {
    if (!m_coder->EncodeFrame(frame, length, &encoded, &wireLength)) {
      return false;
    }
    wire = encoded;
  }
  SealFrameHeader(wire);
  // Read before the send: once the bytes are out, the reply to a request
  // nobody waits for (a relayed one) may release the context, and reuse it
  // and its frame, on another thread before this one goes on.
  const int64_t transactionId = context.GetTransactionId();
  const int32_t sequence = GetFrameInt32(wire, kFrameOffsetSequence);
  const bool heldByContext = numbered && manager->HoldsContextFrame(transactionId, wire, wireLength);
  // Also taken before the send, because the wire frame may be reused afterwards and the log-in
  // state can change with the answer.
  const bool answersBeforeLogIn = wire[kFrameOffsetReply] != 0 && IsAwaitingLogIn();
  const bool sent = SendOverlapped(wire, wireLength);
  if (answersBeforeLogIn) {
    // One request fewer awaits its answer; the idle time counts from here.
    int32_t pending = m_logInRequestsPending.load();
    // Lowers the count but never below 0, as SetLoggedIn can reset it at the same moment. A failed
    // exchange loads the current value into pending and the test is made again.
    while (pending > 0 && !m_logInRequestsPending.compare_exchange_weak(pending, pending - 1)) {
    }
    NoteLogInIdleStart();
  }
  if (sent && numbered) {
    RecordSequenceSent(transactionId, sequence, wire, wireLength, heldByContext);
  }
  // Freed only now, since the sequence record above is given the same block.
  if (encoded != nullptr) {
    manager->FreeBlock(encoded);
  }
  return sent;
}

bool CCommSocket::IsFrameEncoded(const uint8_t* frame) {
  return frame != nullptr && frame[kFrameOffsetEncrypt] != 0;
}

int32_t CCommSocket::GetConnectionClass() const { return m_connectionClass.load(); }

void CCommSocket::SetConnectionClass(int32_t connectionClass) { m_connectionClass.store(connectionClass); }

CCoreString CCommSocket::GetLocalAddress() const {
  CCoreLockGuard guard(m_infoLock);
  return m_localAddress;
}

int32_t CCommSocket::GetLocalPort() const {
  CCoreLockGuard guard(m_infoLock);
  return m_localPort;
}

CCoreString CCommSocket::GetRemoteAddress() const {
  CCoreLockGuard guard(m_infoLock);
  return m_remoteAddress;
}

int32_t CCommSocket::GetRemotePort() const {
  CCoreLockGuard guard(m_infoLock);
  return m_remotePort;
}

void CCommSocket::SetHandshakeEnabled(bool enabled) { m_handshakeEnabled.store(enabled); }

bool CCommSocket::IsHandshakeEnabled() const { return m_handshakeEnabled.load(); }

bool CCommSocket::IsAuthenticated() const { return m_authenticated.load(); }

void CCommSocket::SetStrictVersion(bool strict) { m_strictVersion.store(strict); }

bool CCommSocket::IsStrictVersion() const { return m_strictVersion.load(); }

bool CCommSocket::IsVersionConfirmed() const { return m_versionConfirmed.load(); }

int32_t CCommSocket::GetHandshakeAnsweredVersion() const { return m_handshakeAnsweredVersion.load(); }

int32_t CCommSocket::GetHandshakeReplyVersion() const { return kCommProtocolVersion; }

// Opens the socket for its role, then stays in the event loop for the life of the connection. The
// incoming processor is made before anything is opened, so that data has somewhere to go from the
// first byte.
bool CCommSocket::Run() {
  const bool haveIncoming = HasIncomingProcessorIfBound();
  bool opened = false;
  switch (GetSocketRole()) {
    case ECommSocketRole::kOutgoing: {
      CCoreString address = GetRemoteAddress();
      if (address.IsEmpty()) {
        address = GetThisComputerAddress();
        CCoreLockGuard guard(m_infoLock);
        m_remoteAddress = address;
      }
      const int32_t port = GetRemotePort();
      // A connection that could not read what arrives is not made.
      opened = haveIncoming && !address.IsEmpty() && IsPort(port) && OpenClientConnection(address, port);
      break;
    }
    case ECommSocketRole::kListening:
      // Port 0 is allowed only for listening and lets the system choose a port.
      opened = (GetLocalPort() == 0 || IsPort(GetLocalPort())) && OpenListeningSocket(GetLocalPort());
      break;
    case ECommSocketRole::kAccepted:
      opened = haveIncoming && HasSocket();
      break;
  }
  bool result = false;
  // Here the loop gets no event to stop at, unlike the one in ConnectToHost, which ends with the
  // connect.
  if (opened && SelectAllEvents()) {
    result = RunEventLoop(kNoStopEvent);
  } else if (HasSocket()) {
    // A connection that did not open (refused, or not made in time) is not
    // left behind half-open.
    ReleasePlatformSocket();
    SetConnected(false);
  }
  // A Connect still waiting learns of a failure at once.
  SignalReady();
  return result;
}

bool CCommSocket::OnClose() {
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  // Only a close the owner did not ask for finds listening still wanted.
  if (GetSocketRole() == ECommSocketRole::kListening && m_listeningWanted.load()) {
    m_listenRestartTimer->Enable();
  }
  return false;
}

// Fails once the local address no longer belongs to this computer, for instance after an interface
// went down. A socket without a local address passes.
bool CCommSocket::OnIdleCheck() {
  const CCoreString local = GetLocalAddress();
  return local.IsEmpty() || IsLocalAddress(local);
}

bool CCommSocket::IsLocalAddress(const CCoreString& address) const { return IsLocalMachineAddress(address); }

CCoreString CCommSocket::GetThisComputerAddress() const { return GetLocalHostAddress(); }

uint8_t* CCommSocket::AllocateBlock(int32_t size) {
  CCommTransactionContextManager* manager = GetContextManager();
  return manager != nullptr ? manager->AllocateBlock(size) : nullptr;
}

void CCommSocket::FreeBlock(uint8_t* buffer) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager != nullptr) {
    manager->FreeBlock(buffer);
  }
}

bool CCommSocket::QueueReceivedData(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) {
    return false;
  }
  // The lock keeps DeleteIncomingProcessor from taking the processor away during the call.
  CCoreLockGuard guard(m_incomingLock);
  return m_incoming != nullptr && m_incoming->QueueBlock(buffer, length);
}

// Reads straight into the free end of the queue and so saves a block and a copy. Returns the bytes
// read, 0 when there is no room to read into, and -1 when the read failed or brought nothing.
int32_t CCommSocket::ReceiveInPlace(uint32_t waiting) {
  // Held through the read: the processor, and the block read into, stay.
  CCoreLockGuard guard(m_incomingLock);
  uint8_t* tail = nullptr;
  int32_t room = 0;
  if (m_incoming == nullptr || waiting == 0 || !m_incoming->ReserveReadTail(&tail, &room)) {
    return 0;
  }
  // With 5000 bytes waiting and room for 1200, only 1200 are read now.
  const auto size = static_cast<size_t>(std::min<uint32_t>(waiting, static_cast<uint32_t>(room)));
  size_t received = 0;
  const bool read = GetPlatformSocket().Receive(tail, size, &received) == kSocketErrorNone && received > 0;
  const auto count = read ? static_cast<int32_t>(received) : 0;
  // Called after a failed read too: a commit of 0 ends the read without counting as activity.
  m_incoming->CommitReadTail(count);
  return read ? count : -1;
}

void CCommSocket::WakeIncomingProcessor() {
  CCoreLockGuard guard(m_incomingLock);
  if (m_incoming != nullptr) {
    m_incoming->Wake();
  }
}

void CCommSocket::FinishIncomingData() {
  CCommIncomingTransactionProcessor* incoming = GetIncomingProcessor();
  if (incoming != nullptr) {
    incoming->Flush();
  }
}

void CCommSocket::SignalReady() { m_readyEvent.Set(); }

// Called on the incoming processor's thread. Traffic is noted before the frame is checked, so a
// rejected frame still counts as a sign of life.
bool CCommSocket::OnFrameReceived(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr) {
    return false;
  }
  TouchLastTraffic();
  return ProcessReceivedFrame(buffer, length);
}

// All reasons lead to the same delayed close, since the request comes from the processor that the
// close will flush.
void CCommSocket::OnForceCloseRequested(ECommForceCloseReason /*reason*/) { ForceClose(); }

bool CCommSocket::IsAwaitingAuthentication() const { return IsHandshakeEnabled() && !IsAuthenticated(); }

bool CCommSocket::IsAcceptedConnection() const { return GetSocketRole() == ECommSocketRole::kAccepted; }

// Measured from m_logInIdleStartMs, which is set at the start, after each answer and on a log-out.
// With a start of 1000 and a limit of 30000 the connection is overdue at 31001, not yet at 31000.
// A clock that reads earlier than the start never makes it overdue.
bool CCommSocket::IsLogInOverdue() const {
  if (!IsAcceptedConnection() || !IsAwaitingLogIn()) {
    return false;
  }
  // A request that never gets its answer must not keep the connection
  // for good either.
  const uint64_t limit = m_logInRequestsPending.load() > 0 ? kLogInAnswerLimitMs : m_logInIdleLimitMs;
  const uint64_t now = PlatformGetClock().GetTickMs();
  const uint64_t start = m_logInIdleStartMs.load();
  return now > start && now - start > limit;
}

// Covers the handshake and the log-in after it, for accepted connections only. The tight frame,
// queue and block limits hold as long as this is true.
bool CCommSocket::IsBeforeLogIn() const {
  return IsAcceptedConnection() && ((IsHandshakeEnabled() && !IsAuthenticated()) || IsAwaitingLogIn());
}

// The wait begins only after authentication. Without a required log-in this is false from the
// start.
bool CCommSocket::IsAwaitingLogIn() const {
  return IsLogInRequired() && IsAuthenticatedForFrames() && !m_loggedIn.load();
}

// True means the frame was used up here. Replies and the types named in RequireLogIn pass; any
// other request is answered as not handled and goes no further.
bool CCommSocket::RefuseBeforeLogIn(uint8_t* frame, int32_t length) {
  if (!IsAwaitingLogIn() || CCommTransactionContextManager::IsReply(frame)) {
    return false;
  }
  const int32_t type = GetFrameInt32(frame, kFrameOffsetType);
  // The range is tested first, since the type comes from the peer and indexes the set.
  if (type >= 0 && type <= kCommMaxTransactionType && m_typesBeforeLogIn.test(static_cast<size_t>(type))) {
    // The count is taken back in TransmitFrame when the answer goes out. While it is above 0, the
    // answer limit applies instead of the idle limit.
    m_logInRequestsPending.fetch_add(1);
    return false;
  }
  CCommTransactionContextManager* manager = GetContextManager();
  CCommTransactionContext* context = manager->CreateIncomingContext(GetSocketNumber(), frame, length);
  // If even this answer cannot be sent, the context must be released here.
  if (context != nullptr && !context->ReplyNotHandled()) {
    manager->ReleaseContext(context);
  }
  return true;
}

void CCommSocket::NoteLogInIdleStart() { m_logInIdleStartMs.store(PlatformGetClock().GetTickMs()); }

void CCommSocket::RequireLogIn(uint64_t idleLimitMs, int32_t maxPerAddress,
                               std::initializer_list<ETransactionType> typesBeforeLogIn) {
  // At least 1, because 0 is how IsLogInRequired tells that no log-in is wanted. A listener passes
  // these settings to each connection it accepts afterwards; existing ones keep theirs.
  m_logInIdleLimitMs = std::max<uint64_t>(idleLimitMs, 1);
  m_maxNotLoggedInPerAddress = std::max(maxPerAddress, 1);
  m_typesBeforeLogIn.reset();
  for (const ETransactionType named : typesBeforeLogIn) {
    const int32_t type = ToWire(named);
    if (type >= 0 && type <= kCommMaxTransactionType) {
      m_typesBeforeLogIn.set(static_cast<size_t>(type));
    }
  }
}

bool CCommSocket::IsLogInRequired() const { return m_logInIdleLimitMs > 0; }

// A log-out starts the idle time anew and forgets open requests, as for a fresh connection. The
// receive limits are applied in both cases, because they depend on this flag.
void CCommSocket::SetLoggedIn(bool loggedIn) {
  m_loggedIn.store(loggedIn);
  if (!loggedIn) {
    m_logInRequestsPending.store(0);
    NoteLogInIdleStart();
  }
  ApplyReceiveFrameLimit();
}

bool CCommSocket::IsLoggedIn() const { return m_loggedIn.load(); }

bool CCommSocket::MarkLoggedIn(CCommTransactionContextManager* manager, int32_t socketNumber, bool loggedIn) {
  if (manager == nullptr || socketNumber < 0) {
    return false;
  }
  // The reference is held until SetLoggedIn has returned. A number that belongs to no socket, or
  // to one of another class, gives false.
  const CCommSocketRef found = manager->FindSocket(socketNumber);
  auto* connection = dynamic_cast<CCommSocket*>(found.get());
  if (connection == nullptr) {
    return false;
  }
  connection->SetLoggedIn(loggedIn);
  return true;
}

void CCommSocket::SetMaxFrameSize(int32_t bytes) {
  m_maxFrameSize.store(std::max(bytes, kCommFrameHeaderSize));
  ApplyReceiveFrameLimit();
}

int32_t CCommSocket::GetMaxFrameSize() const { return m_maxFrameSize.load(); }

// The limit grows with the phase: handshake size first, log-in size next, then the full size. A
// smaller configured maximum wins in each phase.
int32_t CCommSocket::GetReceiveFrameLimit() const {
  const int32_t most = m_maxFrameSize.load();
  if (IsAcceptedConnection() && IsHandshakeEnabled() && !IsAuthenticated()) {
    return std::min(most, kHandshakeMaxFrameSize);
  }
  return IsAwaitingLogIn() ? std::min(most, kLogInMaxFrameSize) : most;
}

void CCommSocket::ApplyReceiveFrameLimit() {
  CCoreLockGuard guard(m_incomingLock);
  if (m_incoming != nullptr) {
    const int32_t limit = GetReceiveFrameLimit();
    m_incoming->SetMaxFrameSize(limit);
    // Before the log-in a peer sends one frame and waits for its answer.
    m_incoming->SetQueueLimit(IsBeforeLogIn() ? int64_t{2} * limit : 0);
  }
}

int32_t CCommSocket::GetReceiveBlockLimit() const {
  return IsBeforeLogIn() ? GetReceiveFrameLimit() : CCommSocketEventProcessor::GetReceiveBlockLimit();
}

// Checks the raw frame, decodes it, checks the sequence number of the decoded frame and dispatches
// it. A frame that fails the first or the third check is freed here; one that passes all of them
// belongs to DispatchFrame.
bool CCommSocket::ProcessReceivedFrame(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || length < 1 || manager == nullptr || m_coder == nullptr) {
    return false;
  }
  if (m_coder->CheckReceivedFrame(frame, length) != ECommDecodeResult::kAccepted) {
    manager->FreeBlock(frame);
    return false;
  }
  const bool encoded = IsFrameEncoded(frame);
  uint8_t* decoded = nullptr;
  int32_t decodedLength = 0;
  if (m_coder->DecodeFrame(frame, length, encoded, IsAuthenticatedForFrames(), &decoded, &decodedLength) !=
      ECommDecodeResult::kAccepted) {
    return false;
  }
  if (!AcceptSequence(decoded)) {
    manager->FreeBlock(decoded);
    return false;
  }
  return DispatchFrame(decoded, decodedLength);
}

// The order matters. Handshake and connection frames come first because they must work before
// authentication, then unauthenticated frames are dropped, then the log-in rule applies, and only
// then do replies reach their waiting context and requests the router.
bool CCommSocket::DispatchFrame(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || manager == nullptr) {
    return false;
  }
  if (HandleHandshake(frame, length) || HandleConnectionFrame(frame, length)) {
    return true;
  }
  if (!IsAuthenticatedForFrames()) {
    manager->FreeBlock(frame);
    return false;
  }
  if (RefuseBeforeLogIn(frame, length)) {
    return true;
  }
  CCommTransactionRouter* router = GetIncomingRouter();
  // A reply is matched by the manager through the socket number and needs no new context.
  if (CCommTransactionContextManager::IsReply(frame)) {
    return manager->OnReplyReceived(GetSocketNumber(), frame, length, router);
  }
  CCommTransactionContext* context = manager->CreateIncomingContext(GetSocketNumber(), frame, length);
  if (context == nullptr) {
    return false;
  }
  if (!IsActive()) {
    // An inactive socket refuses the send as well; the context then has no
    // reply to wait for.
    if (!context->ReplyNotHandled()) {
      manager->ReleaseContext(context);
    }
    return false;
  }
  // A context the router does not take has nobody left to release it.
  if (router == nullptr || !router->QueueContext(context)) {
    manager->ReleaseContext(context);
    return false;
  }
  return true;
}

// The connecting side of the handshake: sends a name, a digest and a version and waits for the
// peer's version. With the handshake disabled or no manager bound, the connection counts as
// authenticated at once.
bool CCommSocket::PerformHandshake() {
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  m_handshakeAnsweredVersion.store(0);
  CCommTransactionContextManager* manager = GetContextManager();
  if (!IsHandshakeEnabled() || manager == nullptr) {
    m_authenticated.store(true);
    return true;
  }
  HandshakeRequest request;
  request.name = GetConnectionName();
  request.digest = BuildLocalDigest();
  // Without a digest of the right length nothing is sent, since the peer could not verify it.
  if (request.digest.GetLength() != CCommConnectionAuthenticationManager::kDigestLength) {
    return false;
  }
  uint8_t* frame = manager->AllocateEmptyFrame(kHandshakeRequestLength);
  if (frame == nullptr) {
    return false;
  }
  if (!WriteHandshakeRequest(frame, request)) {
    manager->FreeBlock(frame);
    return false;
  }
  // Provisionally, so that the reply passes the dispatch filter.
  m_authenticated.store(true);
  m_versionConfirmed.store(false);
  CCommTransactionContext* context = nullptr;
  bool result = false;
  if (SendRequestAndWait(frame, &context)) {
    int32_t version = 0;
    if (ReadHandshakeReply(context->GetReply(), context->GetReplyLength(), &version)) {
      m_handshakeAnsweredVersion.store(version);
      const bool versionMatches = version == kCommProtocolVersion;
      // A different version is tolerated unless strict mode is on. The connection is then
      // authenticated, but its version stays unconfirmed.
      if (versionMatches || !IsStrictVersion()) {
        m_versionConfirmed.store(versionMatches);
        result = true;
      }
    }
    // Released only after the reply was read, because the reply lives in the context.
    manager->ReleaseContext(context);
  }
  // Replaces the provisional value, so a failed or unanswered handshake leaves the connection
  // unauthenticated.
  m_authenticated.store(result);
  if (result) {
    OnHandshakeCompleted();
  }
  return result;
}

// The accepting side. True means the frame was a handshake request and is dealt with, even if it
// was refused; false leaves it to the caller untouched.
bool CCommSocket::HandleHandshake(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || length < kCommFrameHeaderSize || manager == nullptr ||
      CCommTransactionContextManager::IsReply(frame) ||
      GetFrameType(frame) != ETransactionType::kAuthenticateConnection) {
    return false;
  }
  HandshakeRequest request;
  // Read before the frame passes to the context, after which this method no longer touches it.
  const bool wellFormed = ReadHandshakeRequest(frame, length, &request);
  CCommTransactionContext* context = manager->CreateIncomingContext(GetSocketNumber(), frame, length);
  if (context == nullptr) {
    return true;
  }
  uint8_t* reply = manager->AllocateResponseFrame(kHandshakeReplyLength, context->GetRequest());
  if (reply == nullptr) {
    manager->ReleaseContext(context);
    return true;
  }
  SetFrameType(reply, ETransactionType::kAuthenticateConnectionReply);
  SetFrameInt32(reply, kCommFrameHeaderSize, GetHandshakeReplyVersion());
  // A malformed request or a wrong digest gets no reply at all, so the peer's wait ends without an
  // answer.
  if (!wellFormed || !VerifyPeerDigest(request.digest, request.name)) {
    manager->FreeBlock(reply);
    manager->ReleaseContext(context);
    return true;
  }
  // From here the reply is the context's.
  if (!context->SetReply(reply)) {
    manager->ReleaseContext(context);
    return true;
  }
  // In strict mode a peer with another version still receives the reply and can read the version
  // from it, but the connection stays unauthenticated here.
  if (!IsStrictVersion() || request.version == kCommProtocolVersion) {
    m_versionConfirmed.store(request.version == kCommProtocolVersion);
    m_authenticated.store(true);
    OnHandshakeCompleted();
  }
  return true;
}

bool CCommSocket::ReadHandshakeRequest(const uint8_t* frame, int32_t length, HandshakeRequest* request) {
  CCoreString name;
  CCoreString digest;
  // The payload size is checked before the fields are read, since their offsets are fixed.
  // *request is filled only when all checks pass, so a failure leaves it as it was.
  if (request == nullptr || !HasDecodedPayload(frame, length, kHandshakeRequestLength - kCommFrameHeaderSize) ||
      !ReadFieldText(frame, kHandshakeNameOffset, kHandshakeNameSize, &name) ||
      !ReadFieldText(frame, kHandshakeDigestOffset, kHandshakeDigestSize, &digest)) {
    return false;
  }
  request->version = GetFrameInt32(frame, kCommFrameHeaderSize);
  request->name = name;
  request->digest = digest;
  return true;
}

bool CCommSocket::WriteHandshakeRequest(uint8_t* frame, const HandshakeRequest& request) {
  // Narrowed first: the length that is copied is the length of the bytes.
  CCoreString name = request.name;
  CCoreString digest = request.digest;
  const std::string nameText = name.GetBuffer();
  const std::string digestText = digest.GetBuffer();
  // Equal sizes are refused too, because one byte must remain for the terminator: a field of 16
  // bytes takes at most 15 bytes of text.
  if (frame == nullptr || nameText.size() >= static_cast<size_t>(kHandshakeNameSize) ||
      digestText.size() >= static_cast<size_t>(kHandshakeDigestSize)) {
    return false;
  }
  SetFrameType(frame, ETransactionType::kAuthenticateConnection);
  SetFrameInt32(frame, kCommFrameHeaderSize, request.version);
  // Zeroing the whole field ends the text and keeps old memory contents out of the frame.
  std::memset(frame + kHandshakeNameOffset, 0, kHandshakeNameSize);
  std::memcpy(frame + kHandshakeNameOffset, nameText.data(), nameText.size());
  std::memset(frame + kHandshakeDigestOffset, 0, kHandshakeDigestSize);
  std::memcpy(frame + kHandshakeDigestOffset, digestText.data(), digestText.size());
  return true;
}

bool CCommSocket::ReadHandshakeReply(const uint8_t* frame, int32_t length, int32_t* version) {
  if (version == nullptr || !HasDecodedPayload(frame, length, kHandshakeReplyLength - kCommFrameHeaderSize) ||
      GetFrameType(frame) != ETransactionType::kAuthenticateConnectionReply) {
    return false;
  }
  *version = GetFrameInt32(frame, kCommFrameHeaderSize);
  return true;
}

// Checks both the bytes at hand and the length the header claims, as the two can differ. The sum
// is made in 64 bits so that it cannot overflow.
bool CCommSocket::HasDecodedPayload(const uint8_t* frame, int32_t length, int32_t needed) {
  if (frame == nullptr || length < kCommFrameHeaderSize || int64_t{length} < int64_t{kCommFrameHeaderSize} + needed) {
    return false;
  }
  // The encrypt flag picks the length field that gives the size of the decoded payload.
  const int32_t payload =
      GetFrameInt32(frame, frame[kFrameOffsetEncrypt] != 0 ? kFrameOffsetPlainLength : kFrameOffsetCarriedLength);
  return payload >= needed;
}

std::string CCommSocket::GetHandshakeConnectionText() const {
  const std::shared_ptr<const CKeySettings> settings = CKeySettings::Get();
  return settings != nullptr ? settings->GetHandshakeConnectionText() : std::string();
}

CCoreString CCommSocket::GetConnectionName() const {
  return GetSocketRole() == ECommSocketRole::kAccepted ? CCoreString() : GetLocalAddress();
}

CCoreString CCommSocket::BuildLocalDigest() { return m_authentication.ComputeDigest(CCoreString()); }

bool CCommSocket::VerifyPeerDigest(const CCoreString& digest, const CCoreString& connectionName) {
  return m_authentication.VerifyDigest(digest, connectionName);
}

// Runs on the event thread. The outcome reaches Listen through the connected flag and the ready
// event, which is signalled after a failed bind too, so that Listen does not sit out its wait.
bool CCommSocket::OpenListeningSocket(int32_t port) {
  CCoreString address = GetLocalAddress();
  if (address.IsEmpty()) {
    address = GetThisComputerAddress();
  }
  address = ResolveHostAddress(address);
  if (!IsListenableAddress(address) || !CreateSocket()) {
    return false;
  }
  bool listening = false;
  PlatformIPv4SocketAddress local;
  CPlatformSocket& socket = GetPlatformSocket();
  // Reuse lets a listener come back on its port while old connections of
  // it linger; it never lets two listeners share the address.
  if (FillSocketAddress(address, &local, static_cast<uint32_t>(port)) &&
      socket.SetReuseAddress(true) == kSocketErrorNone && socket.Bind(local) == kSocketErrorNone &&
      socket.Listen() == kSocketErrorNone) {
    {
      CCoreLockGuard guard(m_infoLock);
      m_localAddress = address;
      // Asked from the socket, because a requested port of 0 has become a real one by now.
      m_localPort = socket.GetLocalPort();
    }
    SetConnected(true);
    // Set only once listening works. From here an unasked close starts the restart timer, and
    // incoming connections are accepted.
    m_listeningWanted.store(true);
    listening = true;
  }
  SignalReady();
  return listening;
}

// Ends whatever the socket did before, including accepted connections, then starts the event
// thread and waits for it to bind. An address that is not of this computer is replaced by its own
// instead of being refused.
bool CCommSocket::Listen(int32_t port, CCoreString address) {
  if (IsOnWorkerThread()) {
    return false;
  }
  // A restart calls this on the timer's thread; any other caller takes
  // over from a pending restart.
  if (!m_listenRestartTimer->IsOnWorkerThread()) {
    EndListenRestart();
  }
  {
    CCoreLockGuard guard(GetCloseLock());
    EndPreviousConnection();
    SetCloseReason(0);
  }
  m_cleanupTimer->Disable();
  CloseAcceptedSockets();
  if (!IsLocalAddress(address)) {
    address = GetThisComputerAddress();
  }
  if (!IsListenableAddress(address)) {
    address = ResolveHostAddress(address);
  }
  if (!IsListenableAddress(address) || (port != 0 && !IsPort(port))) {
    return false;
  }
  {
    CCoreLockGuard guard(GetCloseLock());
    m_readyEvent.Reset();
    SetEndpoints(address, port, CCoreString(), 0);
    SetSocketRole(ECommSocketRole::kListening);
    m_authenticated.store(false);
    m_versionConfirmed.store(false);
    StartTimers();
    if (!Start()) {
      return false;
    }
  }
  (void)m_readyEvent.Wait(kListenWaitTimeoutMs);
  // The thread may have timed out or failed to bind; ending it here leaves no late listener
  // behind.
  if (!IsConnected()) {
    CCoreLockGuard guard(GetCloseLock());
    EndPreviousConnection();
    return false;
  }
  if (!m_cleanupTimer->IsRunning()) {
    m_cleanupTimer->Start();
  }
  m_cleanupTimer->Enable();
  // Only ever started here, on the owner's thread: a restart finds it
  // running.
  if (!m_listenRestartTimer->IsRunning()) {
    m_listenRestartTimer->Start();
  }
  return true;
}

// Run by the restart timer after an unasked close. The exchange keeps two restarts from
// overlapping. The port stored is the one really bound, so a listener opened on port 0 comes back
// on the same number.
void CCommSocket::RestartListening() {
  if (!m_listeningWanted.load() || m_restartInProgress.exchange(true)) {
    return;
  }
  if (GetSocketRole() == ECommSocketRole::kListening && IsConnected() && IsRunning()) {
    // Still listening: a restart would only drop the accepted connections.
    m_listenRestartTimer->Disable();
  } else {
    CCoreString address = GetLocalAddress();
    if (!IsLocalAddress(address)) {
      address = GetThisComputerAddress();
    }
    // A failed listen has let go of its socket; listening stays wanted and
    // the timer tries again at its next tick.
    if (Listen(GetLocalPort(), address) && IsConnected()) {
      m_listenRestartTimer->Disable();
    }
  }
  m_restartInProgress.store(false);
}

CCommSystemTimer& CCommSocket::GetListenRestartTimer() { return *m_listenRestartTimer; }

// The wish to listen is withdrawn first, so that a tick starting now does nothing. Call this
// before taking the close lock: a restart under way needs that lock, and waiting for it with the
// lock held would block both. On the timer's own thread the wait is left out, as it would wait for
// itself.
void CCommSocket::EndListenRestart() {
  m_listeningWanted.store(false);
  m_listenRestartTimer->Disable();
  // A restart already under way finishes first; whatever it opened, the
  // caller ends next.
  if (!m_listenRestartTimer->IsOnWorkerThread()) {
    m_listenRestartTimer->WaitForTickDone();
  }
}

void CCommSocket::SetMaxAcceptedConnections(int32_t count) { m_maxAccepted.store(std::max(count, 1)); }

int32_t CCommSocket::GetMaxAcceptedConnections() const { return m_maxAccepted.load(); }

void CCommSocket::SetMaxConnectionsPerAddress(int32_t count) { m_maxPerAddress.store(std::max(count, 1)); }

int32_t CCommSocket::GetMaxConnectionsPerAddress() const { return m_maxPerAddress.load(); }

void CCommSocket::SetPeerChecker(CCommRBLManager* checker) { m_peerChecker.store(checker); }

int32_t CCommSocket::GetAcceptedSocketCount() const {
  CCoreLockGuard guard(m_acceptedLock);
  return static_cast<int32_t>(m_accepted.size());
}

int32_t CCommSocket::GetRemovedSocketCount() const {
  CCoreLockGuard guard(m_acceptedLock);
  return static_cast<int32_t>(m_removed.size());
}

bool CCommSocket::IsKnownHandle(int64_t handle) const {
  if (handle < 0) {
    return false;
  }
  if (handle == GetSocketHandle()) {
    return true;
  }
  CCoreLockGuard guard(m_acceptedLock);
  return m_accepted.find(handle) != m_accepted.end();
}

// Closes and destroys all accepted connections, but outside m_acceptedLock: their ending threads
// call RemoveAcceptedSocket, which needs that lock. False means a call on the worker thread, or
// that there was nothing to close and no listening.
bool CCommSocket::CloseAcceptedSockets() {
  if (IsOnWorkerThread()) {
    return false;
  }
  std::vector<std::unique_ptr<CCommAcceptedSocket>> closing;
  {
    CCoreLockGuard guard(m_acceptedLock);
    if (m_accepted.empty() && m_removed.empty() && !m_listeningWanted.load() &&
        GetSocketRole() != ECommSocketRole::kListening) {
      return false;
    }
    // Taken out of the map first: a connection whose thread ends while it
    // closes then finds no entry and leaves the object to this thread.
    for (auto& entry : m_accepted) {
      closing.push_back(std::move(entry.second));
    }
    m_accepted.clear();
    m_noAcceptedEvent.Set();
  }
  for (auto& accepted : closing) {
    accepted->SetForceClosing(true);
    accepted->CloseSocket();
  }
  // Destruction stops every thread of each connection.
  closing.clear();
  FreeRemovedAcceptedSockets();
  return true;
}

// Swaps the list out under the lock and destroys it on return, after the lock is released, since
// destroying a connection waits for its threads.
bool CCommSocket::FreeRemovedAcceptedSockets() {
  std::vector<std::unique_ptr<CCommAcceptedSocket>> removed;
  {
    CCoreLockGuard guard(m_acceptedLock);
    removed.swap(m_removed);
  }
  return !removed.empty();
}

std::unique_ptr<CCommAcceptedSocket> CCommSocket::AllocateAcceptedSocket() {
  // Running out of memory becomes null, which refuses this one connection and leaves the listener
  // running.
  try {
    return std::make_unique<CCommAcceptedSocket>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Checks the limits, copies the listener's settings to a new connection and starts it, with
// m_acceptedLock held throughout so that counts and map stay consistent. The descriptor is taken
// by value, so each early return closes it.
bool CCommSocket::CreateAcceptedConnection(CPlatformSocket socket, CCoreString address, int32_t port) {
  const int64_t handle = socket.GetHandle();
  if (handle < 0 || !IsActive() || !m_listeningWanted.load()) {
    return false;
  }
  CCoreLockGuard guard(m_acceptedLock);
  const auto known = m_accepted.find(handle);
  if (known != m_accepted.end()) {
    // The system hands out a number only once it is closed: the connection
    // still under it has ended and merely not removed itself yet.
    if (known->second->HasSocket() && known->second->GetSocketHandle() == handle) {
      return false;
    }
    // Moved to the removed list before the total is checked, so that an ended connection does not
    // take up a place.
    m_removed.push_back(std::move(known->second));
    m_accepted.erase(known);
  }
  if (static_cast<int64_t>(m_accepted.size()) >= m_maxAccepted.load()) {
    return false;
  }
  int32_t fromAddress = 0;
  int32_t notLoggedIn = 0;
  for (const auto& entry : m_accepted) {
    if (entry.second->GetRemoteAddress() == address) {
      ++fromAddress;
      notLoggedIn += entry.second->IsLoggedIn() ? 0 : 1;
    }
  }
  // With a limit of 3, a fourth connection from an address is refused. When a log-in is required,
  // those not yet logged in have a limit of their own, which also counts connections still in the
  // handshake.
  if (fromAddress >= m_maxPerAddress.load() || (IsLogInRequired() && notLoggedIn >= m_maxNotLoggedInPerAddress)) {
    return false;
  }
  std::unique_ptr<CCommAcceptedSocket> accepted = AllocateAcceptedSocket();
  if (accepted == nullptr) {
    return false;
  }
  accepted->m_parent.store(this);
  // RemoveAcceptedSocket finds the map entry by this key, so it is kept apart from the handle,
  // which changes when the socket closes.
  accepted->m_acceptedKey.store(handle);
  accepted->SetIncomingRouter(GetIncomingRouter());
  CCommTransactionContextManager* manager = GetContextManager();
  // Must come before the attach below, because a running socket refuses a new manager.
  if (manager != nullptr && accepted->SetContextManager(manager) < 0) {
    return false;
  }
  accepted->SetConnectionClass(GetConnectionClass());
  accepted->SetHandshakeEnabled(IsHandshakeEnabled());
  accepted->SetStrictVersion(IsStrictVersion());
  accepted->m_logInIdleLimitMs = m_logInIdleLimitMs;
  accepted->m_maxNotLoggedInPerAddress = m_maxNotLoggedInPerAddress;
  accepted->m_typesBeforeLogIn = m_typesBeforeLogIn;
  accepted->m_maxFrameSize.store(m_maxFrameSize.load());
  // The map owns the object after the emplace, so the plain pointer is kept for the start.
  CCommAcceptedSocket* started = accepted.get();
  try {
    m_accepted.emplace(handle, std::move(accepted));
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_noAcceptedEvent.Reset();
  // Its thread may end at once; its removal waits for this lock.
  if (!started->AttachAcceptedConnection(std::move(socket), address, port)) {
    // Moved to the removed list and not destroyed here: destruction waits for the connection's
    // threads, and one of them may be waiting for this lock.
    std::unique_ptr<CCommAcceptedSocket> failed = std::move(m_accepted[handle]);
    m_accepted.erase(handle);
    if (m_accepted.empty()) {
      m_noAcceptedEvent.Set();
    }
    m_removed.push_back(std::move(failed));
    OnAcceptedConnectionNotStarted(address, port);
    return false;
  }
  return true;
}

// Called when a connection ends. The object only moves to the removed list, since the calling
// thread may be its own and could not wait for itself.
bool CCommSocket::RemoveAcceptedSocket(CCommAcceptedSocket* accepted) {
  if (accepted == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_acceptedLock);
  const auto found = m_accepted.find(accepted->GetAcceptedKey());
  // The pointer is compared as well, because the handle number may already belong to a newer
  // connection.
  const bool removed = found != m_accepted.end() && found->second.get() == accepted;
  if (removed) {
    m_removed.push_back(std::move(found->second));
    m_accepted.erase(found);
    OnAcceptedSocketRemoved(accepted);
  }
  if (m_accepted.empty()) {
    m_noAcceptedEvent.Set();
  } else {
    m_noAcceptedEvent.Reset();
  }
  return removed;
}

bool CCommSocket::OnAcceptedSocketRemoved(CCommAcceptedSocket* /*accepted*/) { return false; }

void CCommSocket::OnAcceptedConnectionNotStarted(const CCoreString& /*address*/, int32_t /*port*/) {}

// Runs on the listener's event thread and takes one connection per event. The peer check comes
// before a connection object or thread is made.
void CCommSocket::OnAcceptEvent(int32_t error) {
  if (!HasSocket() || error != kSocketErrorNone) {
    return;
  }
  CPlatformSocket accepted;
  PlatformIPv4SocketAddress peer;
  if (GetPlatformSocket().Accept(&accepted, &peer) != kSocketErrorNone) {
    return;
  }
  const CCoreString address = DottedText(peer.address);
  CCommRBLManager* checker = m_peerChecker.load();
  if (checker != nullptr && !checker->IsAllowed(address)) {
    return;
  }
  // A refused connection closes as its owner goes out of scope.
  CreateAcceptedConnection(std::move(accepted), address, peer.port);
}

// After the connect, the requested endpoints are replaced by the real ones. If the local address
// cannot be read it stays empty with port 0, and the connection is kept.
bool CCommSocket::OpenClientConnection(CCoreString address, int32_t port) {
  if (!CreateSocket() || !ConnectToHost(address, port)) {
    return false;
  }
  PlatformIPv4SocketAddress local;
  const bool haveLocal = GetPlatformSocket().GetLocalAddress(&local) == kSocketErrorNone;
  SetEndpoints(haveLocal ? DottedText(local.address) : CCoreString(), haveLocal ? local.port : 0,
               ResolveHostAddress(address), port);
  SetConnected(true);
  return true;
}

bool CCommSocket::ConnectToHost(CCoreString address, int32_t port) {
  if (address.IsEmpty() || !HasSocket() || !IsPort(port)) {
    return false;
  }
  // Cleared before the connect starts, so that only its own event can set it again.
  SetConnectSeen(false);
  PlatformIPv4SocketAddress remote;
  if (!FillSocketAddress(address, &remote, static_cast<uint32_t>(port))) {
    PlatformSetLastSocketError(kWsaEInval);
    return false;
  }
  const int32_t error = GetPlatformSocket().Connect(remote);
  // A connect that would block is the normal case: it goes on in the background and the event loop
  // below waits for its end.
  if (error != kSocketErrorNone && error != kWsaEWouldBlock) {
    return false;
  }
  // Without an event in time the connect has failed; a connection that
  // completes later is never taken for this one.
  if (!RunEventLoop(kPlatformNetworkConnect) || !IsConnectSeen()) {
    return false;
  }
  CCommIncomingTransactionProcessor* incoming = GetIncomingProcessor();
  if (incoming != nullptr) {
    // The time allowed for authentication starts when the connection stands, not when the connect
    // began.
    incoming->NoteConnectTime();
  }
  return true;
}

bool CCommSocket::CreateSocket() {
  CCommSocketEventProcessor::SetActive(true);
  return CreatePlatformSocket();
}

// HasIncomingProcessorIfBound calls this with m_incomingLock already held, so that lock must let
// the same thread take it twice.
bool CCommSocket::CreateIncomingProcessor() {
  CCommTransactionContextManager* manager = GetContextManager();
  if (manager == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_incomingLock);
  if (m_incoming != nullptr) {
    return true;
  }
  auto incoming = std::make_unique<CCommIncomingTransactionProcessor>(manager->GetBlockCache());
  incoming->SetOwner(this);
  incoming->SetMaxFrameSize(GetReceiveFrameLimit());
  incoming->SetQueueLimit(IsBeforeLogIn() ? int64_t{2} * GetReceiveFrameLimit() : 0);
  // Stored only after the thread has started, so m_incoming never holds a processor that does not
  // run from the beginning.
  if (!incoming->Start()) {
    return false;
  }
  m_incoming = std::move(incoming);
  return true;
}

bool CCommSocket::HasIncomingProcessorIfBound() {
  CCoreLockGuard guard(m_incomingLock);
  // An unbound socket (a reachability probe) has nothing to hand frames to.
  return m_incoming != nullptr || GetContextManager() == nullptr || CreateIncomingProcessor();
}

// Taking the pointer out under the lock makes new data fail at once, while the thread is stopped
// afterwards. The processor is destroyed on return.
bool CCommSocket::DeleteIncomingProcessor() {
  std::unique_ptr<CCommIncomingTransactionProcessor> incoming;
  {
    CCoreLockGuard guard(m_incomingLock);
    incoming = std::move(m_incoming);
  }
  if (incoming == nullptr) {
    return false;
  }
  // Outside the lock: the thread may be handing a frame to this socket.
  incoming->StopProcessing();
  return true;
}

void CCommSocket::SetAuthenticated(bool authenticated) { m_authenticated.store(authenticated); }

void CCommSocket::SetVersionConfirmed(bool confirmed) { m_versionConfirmed.store(confirmed); }

void CCommSocket::SetSocketRole(ECommSocketRole role) { m_role.store(role); }

void CCommSocket::ForceCloseNow() {
  // Before the close lock, which a running restart needs to finish.
  EndListenRestart();
  CCoreLockGuard guard(GetCloseLock());
  // Set before the close, so that the closing code sees it as forced. CloseSocket takes the close
  // lock again on this thread.
  SetForceClosing(true);
  CloseSocket();
}

void CCommSocket::SetEndpoints(const CCoreString& localAddress, int32_t localPort, const CCoreString& remoteAddress,
                               int32_t remotePort) {
  CCoreLockGuard guard(m_infoLock);
  m_localAddress = localAddress;
  m_localPort = localPort;
  m_remoteAddress = remoteAddress;
  m_remotePort = remotePort;
}

// Called for each new connection. The force-close timer is started once and kept; if its start
// fails, the flag stays false and the next connection tries again.
void CCommSocket::StartTimers() {
  if (!m_timersStarted.load() && m_forceCloseTimer->Start()) {
    m_timersStarted.store(true);
  }
  StartSequenceTracking();
}

// Drops bytes of the previous connection and clears the processor's broken state and close
// requests, which would otherwise carry over to the next peer.
void CCommSocket::ResetIncomingData() {
  CCommIncomingTransactionProcessor* incoming = GetIncomingProcessor();
  if (incoming != nullptr) {
    incoming->Flush();
    incoming->NoteConnectTime();
  }
}

bool CCommSocket::IsAuthenticatedForFrames() const { return !IsHandshakeEnabled() || IsAuthenticated(); }

// The pointer is used after the lock is released, so it is good only as long as
// DeleteIncomingProcessor does not run meanwhile.
CCommIncomingTransactionProcessor* CCommSocket::GetIncomingProcessor() {
  CCoreLockGuard guard(m_incomingLock);
  return m_incoming.get();
}

// Call with the close lock held. The event thread is stopped first, so that it no longer uses the
// socket when that is released, and leftover data is dropped once nothing more can arrive.
void CCommSocket::EndPreviousConnection() {
  CCommSocketEventProcessor::Stop();
  if (HasSocket()) {
    ReleasePlatformSocket();
    SetConnected(false);
  }
  ResetIncomingData();
}
