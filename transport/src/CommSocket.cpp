#include "transport/CommSocket.h"

#include <utility>

#include "CommSocketForceCloseTimer.h"
#include "foundation/ServerAndPort.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/CommTransactionRouter.h"

namespace {

bool IsPort(int32_t port) { return port >= 0 && IsValidPort(static_cast<uint32_t>(port)); }

CCoreString DottedText(uint32_t address) {
  CCoreString text;
  (void)text.Format("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                    address & 0xFFu);
  return text;
}

}  // namespace

CCommSocket::CCommSocket() : m_forceCloseTimer(std::make_unique<CCommSocketForceCloseTimer>(*this)) {
  (void)StartWinsock();
}

CCommSocket::~CCommSocket() {
  ShutdownSocket();
  (void)StopWinsock();
}

void CCommSocket::ShutdownSocket() {
  if (m_shutDown.exchange(true)) {
    return;
  }
  // No close from the timer's thread from here on.
  (void)m_forceCloseTimer->Shutdown();
  // Virtual: from the most-derived destructor its own close runs.
  (void)CloseSocket();
  (void)DeleteIncomingProcessor();
  CCommTransactionContextManager* manager = m_contextManager.exchange(nullptr);
  const int32_t number = m_socketNumber.exchange(-1);
  if (manager != nullptr && number >= 0) {
    (void)manager->ReleaseContextsOfSocket(number);
    (void)manager->GetSocketRegistry().UnregisterSocket(number);
  }
}

bool CCommSocket::Connect(CCoreString address, int32_t port) {
  if (IsOnWorkerThread()) {
    return false;
  }
  {
    CCoreLockGuard guard(GetCloseLock());
    EndPreviousConnection();
    SetCloseReason(0);
    if (!IsPort(port)) {
      return false;
    }
    m_readyEvent.Reset();
    {
      CCoreLockGuard infoGuard(m_infoLock);
      m_remoteAddress = address;
      m_remotePort = port;
      m_localAddress = CCoreString();
      m_localPort = 0;
    }
    SetSocketRole(ECommSocketRole::kOutgoing);
    SetConnectSeen(false);
    m_authenticated.store(false);
    m_versionConfirmed.store(false);
    StartTimers();
    if (!Start()) {
      return false;
    }
  }
  (void)m_readyEvent.Wait(kConnectWaitTimeoutMs + kReadyMarginMs);
  if (!IsConnectSeen() || !IsConnected()) {
    return false;
  }
  if (PerformHandshake()) {
    return true;
  }
  (void)CloseSocket();
  return false;
}

bool CCommSocket::ConnectToPort(int32_t port) { return Connect(CCoreString(), port); }

bool CCommSocket::AttachAcceptedConnection(CPlatformSocket socket, CCoreString remoteAddress, int32_t remotePort) {
  if (IsOnWorkerThread()) {
    return false;
  }
  CCoreLockGuard guard(GetCloseLock());
  EndPreviousConnection();
  SetCloseReason(0);
  if (!socket.IsValid()) {
    return false;
  }
  AdoptPlatformSocket(std::move(socket));
  {
    CCoreLockGuard infoGuard(m_infoLock);
    m_remoteAddress = remoteAddress;
    m_remotePort = remotePort;
    m_localAddress = CCoreString();
    m_localPort = 0;
  }
  SetSocketRole(ECommSocketRole::kAccepted);
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  CCommSocketEventProcessor::SetActive(true);
  SetConnected(true);
  StartTimers();
  return Start();
}

bool CCommSocket::CloseSocket() {
  if (IsOnWorkerThread()) {
    return false;
  }
  CCoreLockGuard guard(GetCloseLock());
  OnClosing();
  SetActive(false);
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  CCommIncomingTransactionProcessor* incoming = GetIncomingProcessor();
  if (incoming != nullptr) {
    (void)incoming->Flush();
  }
  // The frames that arrived are handled; the waits still open end now.
  CCommTransactionContextManager* manager = GetContextManager();
  const int32_t number = GetSocketNumber();
  if (manager != nullptr && number >= 0) {
    (void)manager->ReleaseContextsOfSocket(number);
  }
  return CCommSocketEventProcessor::CloseSocket();
}

void CCommSocket::ForceClose() {
  SetActive(false);
  (void)m_forceCloseTimer->Enable();
}

int32_t CCommSocket::SetContextManager(CCommTransactionContextManager* manager) {
  if (IsRunning() || IsOnWorkerThread()) {
    return -1;
  }
  CCommTransactionContextManager* previous = m_contextManager.load();
  const int32_t previousNumber = m_socketNumber.exchange(-1);
  if (previous != nullptr && previousNumber >= 0) {
    (void)previous->ReleaseContextsOfSocket(previousNumber);
    (void)previous->GetSocketRegistry().UnregisterSocket(previousNumber);
  }
  // Both hold blocks of the previous manager's cache.
  (void)DeleteIncomingProcessor();
  {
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

bool CCommSocket::TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) {
  if (frame == nullptr || length < kCommFrameHeaderSize) {
    return false;
  }
  CCoreLockGuard guard(GetSendLock());
  CCommTransactionContextManager* manager = GetContextManager();
  if (!IsActive() || manager == nullptr || m_coder == nullptr) {
    return false;
  }
  const bool numbered = AssignSequence(context, frame);
  uint8_t* wire = frame;
  int32_t wireLength = length;
  uint8_t* encoded = nullptr;
  if (IsFrameEncoded(frame) && frame[kFrameOffsetAlreadyEncoded] == 0) {
    if (!m_coder->EncodeFrame(frame, length, &encoded, &wireLength)) {
      return false;
    }
    wire = encoded;
  }
  (void)SealFrameHeader(wire);
  const bool sent = SendOverlapped(wire, wireLength);
  if (encoded != nullptr) {
    (void)manager->FreeBlock(encoded);
  }
  if (sent && numbered) {
    RecordSequenceSent(context, frame);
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

bool CCommSocket::Run() {
  {
    CCoreLockGuard guard(m_incomingLock);
    if (m_incoming == nullptr) {
      (void)CreateIncomingProcessor();
    }
  }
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
      opened = !address.IsEmpty() && IsPort(port) && OpenClientConnection(address, port);
      break;
    }
    case ECommSocketRole::kListening:
      opened = IsPort(GetLocalPort()) && OpenListeningSocket(GetLocalPort());
      break;
    case ECommSocketRole::kAccepted:
      opened = HasSocket();
      break;
  }
  bool result = false;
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
  return false;
}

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
    (void)manager->FreeBlock(buffer);
  }
}

bool CCommSocket::QueueReceivedData(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) {
    return false;
  }
  CCoreLockGuard guard(m_incomingLock);
  return m_incoming != nullptr && m_incoming->QueueBlock(buffer, length);
}

void CCommSocket::WakeIncomingProcessor() {
  CCoreLockGuard guard(m_incomingLock);
  if (m_incoming != nullptr) {
    (void)m_incoming->Wake();
  }
}

void CCommSocket::SignalReady() { m_readyEvent.Set(); }

bool CCommSocket::OnFrameReceived(uint8_t* buffer, int32_t length) {
  if (buffer == nullptr) {
    return false;
  }
  TouchLastTraffic();
  return ProcessReceivedFrame(buffer, length);
}

void CCommSocket::OnForceCloseRequested(ECommForceCloseReason /*reason*/) { ForceClose(); }

bool CCommSocket::IsAwaitingAuthentication() const { return IsHandshakeEnabled() && !IsAuthenticated(); }

bool CCommSocket::IsAcceptedConnection() const { return GetSocketRole() == ECommSocketRole::kAccepted; }

bool CCommSocket::ProcessReceivedFrame(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || length < 1 || manager == nullptr || m_coder == nullptr) {
    return false;
  }
  if (m_coder->CheckReceivedFrame(frame, length) != ECommDecodeResult::kAccepted) {
    (void)manager->FreeBlock(frame);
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
    (void)manager->FreeBlock(decoded);
    return false;
  }
  return DispatchFrame(decoded, decodedLength);
}

bool CCommSocket::DispatchFrame(uint8_t* frame, int32_t length) {
  CCommTransactionContextManager* manager = GetContextManager();
  if (frame == nullptr || manager == nullptr) {
    return false;
  }
  if (HandleConnectionFrame(frame, length)) {
    return true;
  }
  if (!IsAuthenticatedForFrames()) {
    (void)manager->FreeBlock(frame);
    return false;
  }
  CCommTransactionRouter* router = GetIncomingRouter();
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
      (void)manager->ReleaseContext(context);
    }
    return false;
  }
  if (router == nullptr || !router->QueueContext(context)) {
    (void)manager->ReleaseContext(context);
    return false;
  }
  return true;
}

bool CCommSocket::PerformHandshake() {
  m_authenticated.store(false);
  m_versionConfirmed.store(false);
  if (!IsHandshakeEnabled() || GetContextManager() == nullptr) {
    m_authenticated.store(true);
    return true;
  }
  return false;
}

bool CCommSocket::HandleConnectionFrame(uint8_t* /*frame*/, int32_t /*length*/) { return false; }

bool CCommSocket::AssignSequence(CCommTransactionContext& /*context*/, uint8_t* /*frame*/) { return false; }

void CCommSocket::RecordSequenceSent(CCommTransactionContext& /*context*/, const uint8_t* /*frame*/) {}

bool CCommSocket::AcceptSequence(const uint8_t* /*frame*/) { return true; }

void CCommSocket::OnClosing() {}

bool CCommSocket::OpenListeningSocket(int32_t /*port*/) { return false; }

bool CCommSocket::OpenClientConnection(CCoreString address, int32_t port) {
  if (!CreateSocket() || !ConnectToHost(address, port)) {
    return false;
  }
  PlatformIPv4SocketAddress local;
  const bool haveLocal = GetPlatformSocket().GetLocalAddress(&local) == kSocketErrorNone;
  {
    CCoreLockGuard guard(m_infoLock);
    m_remoteAddress = ResolveHostAddress(address);
    m_remotePort = port;
    m_localAddress = haveLocal ? DottedText(local.address) : CCoreString();
    m_localPort = haveLocal ? local.port : 0;
  }
  SetConnected(true);
  return true;
}

bool CCommSocket::ConnectToHost(CCoreString address, int32_t port) {
  if (address.IsEmpty() || !HasSocket() || !IsPort(port)) {
    return false;
  }
  SetConnectSeen(false);
  PlatformIPv4SocketAddress remote;
  if (!FillSocketAddress(address, &remote, static_cast<uint32_t>(port))) {
    PlatformSetLastSocketError(kWsaEInval);
    return false;
  }
  const int32_t error = GetPlatformSocket().Connect(remote);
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
    incoming->NoteConnectTime();
  }
  return true;
}

bool CCommSocket::CreateSocket() {
  CCommSocketEventProcessor::SetActive(true);
  return CreatePlatformSocket();
}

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
  if (!incoming->Start()) {
    return false;
  }
  m_incoming = std::move(incoming);
  return true;
}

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
  (void)incoming->StopProcessing();
  return true;
}

void CCommSocket::SetAuthenticated(bool authenticated) { m_authenticated.store(authenticated); }

void CCommSocket::SetVersionConfirmed(bool confirmed) { m_versionConfirmed.store(confirmed); }

void CCommSocket::SetSocketRole(ECommSocketRole role) { m_role.store(role); }

void CCommSocket::ForceCloseNow() {
  CCoreLockGuard guard(GetCloseLock());
  SetForceClosing(true);
  (void)CloseSocket();
}

void CCommSocket::StartTimers() {
  if (!m_timersStarted.load() && m_forceCloseTimer->Start()) {
    m_timersStarted.store(true);
  }
}

void CCommSocket::ResetIncomingData() {
  CCommIncomingTransactionProcessor* incoming = GetIncomingProcessor();
  if (incoming != nullptr) {
    (void)incoming->Flush();
    incoming->NoteConnectTime();
  }
}

bool CCommSocket::IsAuthenticatedForFrames() const { return !IsHandshakeEnabled() || IsAuthenticated(); }

CCommIncomingTransactionProcessor* CCommSocket::GetIncomingProcessor() {
  CCoreLockGuard guard(m_incomingLock);
  return m_incoming.get();
}

void CCommSocket::EndPreviousConnection() {
  (void)CCommSocketEventProcessor::Stop();
  if (HasSocket()) {
    ReleasePlatformSocket();
    SetConnected(false);
  }
  ResetIncomingData();
}
