/*
 * Drives one socket from a worker thread: it waits for network events, passes each to an
 * overridable handler, reads arriving bytes into blocks and winds the connection down. Run selects
 * the events and RunEventLoop dispatches them; a read goes through ReceivePending to ReceiveData,
 * which offers the bytes to the subclass hooks. Senders work on their own threads under
 * m_sendLock, which also covers replacing and closing m_socket. A close from outside goes through
 * CloseSocket, which stops the worker before it touches the socket, while the worker itself closes
 * through OnCloseEvent.
 */
#include "transport/CommSocketEventProcessor.h"

#include <algorithm>
#include <utility>

namespace {

uint64_t NowMs() { return PlatformGetClock().GetTickMs(); }

// Errors after which the connection is gone for good.
bool IsConnectionLost(int32_t error) {
  switch (error) {
    case kWsaENotConn:
    case kWsaEConnReset:
    case kWsaEConnAborted:
    case kWsaENetReset:
    case kWsaEShutdown:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Starts the traffic time at construction, so that its age is meaningful before the first byte
// moves.
CCommSocketEventProcessor::CCommSocketEventProcessor() { TouchLastTraffic(); }

CCommSocketEventProcessor::~CCommSocketEventProcessor() {
  // Qualified: the subclass part is gone. The socket closes itself.
  CCommSocketEventProcessor::Stop();
}

// The run flag is cleared before the wake; the other way round, the loop could wake, still see
// itself running and wait again. The short timeout applies only while stopping, and the earlier
// value is put back afterwards.
bool CCommSocketEventProcessor::Stop() {
  const uint32_t saved = m_waitTimeoutMs.exchange(kClosingWaitTimeoutMs);
  ClearRunFlag();
  m_waiter.Wake();
  const bool result = CCommThreadedExecutor::Stop();
  m_waitTimeoutMs.store(saved);
  return result;
}

// Refuses the worker thread, which would otherwise wait for its own end. Returns whether there was
// still a socket to close, so it is false after the worker has already released it in
// OnCloseEvent.
bool CCommSocketEventProcessor::CloseSocket() {
  if (IsOnWorkerThread()) {
    return false;
  }
  CCoreLockGuard guard(m_closeLock);
  // Set before Stop, which saves and restores the value it finds, so WaitForPeerClose below also
  // runs with the short timeout.
  m_waitTimeoutMs.store(kClosingWaitTimeoutMs);
  // From here on this thread alone owns the socket.
  CCommSocketEventProcessor::Stop();
  const bool hadSocket = m_socket.IsValid();
  if (hadSocket) {
    // Closing only the sending side tells the peer that no more comes, while its own close can
    // still be seen. A forced close skips the wait.
    if (m_socket.Shutdown(PlatformShutdownHow::kSend) == kSocketErrorNone && !m_forceClosing.load()) {
      WaitForPeerClose();
    }
    ReleasePlatformSocket();
  }
  m_connected.store(false);
  // Runs even without a socket, and again after an OnCloseEvent that already called it, so
  // overrides must bear repeated calls. m_closeLock is held meanwhile.
  OnClose();
  m_forceClosing.store(false);
  m_waitTimeoutMs.store(kWaitTimeoutMs);
  return hadSocket;
}

bool CCommSocketEventProcessor::IsActive() const { return m_active.load(); }

void CCommSocketEventProcessor::SetActive(bool active) {
  // Stored before m_readPaused is read: either this call sees the pause and wakes the loop, or the
  // loop sees the active state before its next wait.
  m_active.store(active);
  if (active && m_readPaused.load()) {
    m_waiter.Wake();
  }
}

bool CCommSocketEventProcessor::IsConnected() const { return m_connected.load(); }

bool CCommSocketEventProcessor::IsReceiving() const { return m_receiving.load(); }

int32_t CCommSocketEventProcessor::GetCloseReason() const { return m_closeReason.load(); }

QVFileTime CCommSocketEventProcessor::GetLastTrafficTime() const { return m_lastTraffic.load(); }

void CCommSocketEventProcessor::TouchLastTraffic() { m_lastTraffic.store(PlatformGetClock().GetSystemFileTime()); }

int64_t CCommSocketEventProcessor::GetSocketHandle() const { return m_handle.load(); }

bool CCommSocketEventProcessor::HasSocket() const { return m_handle.load() >= 0; }

uint32_t CCommSocketEventProcessor::GetWaitTimeout() const { return m_waitTimeoutMs.load(); }

// Returns true only if every byte was accepted; after false a part may already have gone out.
// Inactive sockets send nothing.
bool CCommSocketEventProcessor::SendOverlapped(const uint8_t* buffer, int64_t length) {
  // The chunk count is rounded up: if a chunk held 1000 bytes, 2500 bytes would count as 3 chunks.
  if (buffer == nullptr || length < 1 || (length + kSendChunkBytes - 1) / kSendChunkBytes > kMaxSendChunks) {
    return false;
  }
  bool sent = false;
  {
    CCoreLockGuard guard(m_sendLock);
    if (m_socket.IsValid() && IsActive()) {
      int64_t done = 0;
      int32_t error = kSocketErrorNone;
      while (done < length && error == kSocketErrorNone) {
        const int64_t chunk = std::min(kSendChunkBytes, length - done);
        size_t count = 0;
        error = m_socket.SendAll(buffer + done, static_cast<size_t>(chunk), &count);
        done += static_cast<int64_t>(count);
      }
      // Only the flag changes here; the socket itself is released by the event thread or by
      // CloseSocket.
      if (IsConnectionLost(error)) {
        m_connected.store(false);
      }
      sent = error == kSocketErrorNone && done == length;
    }
  }
  TouchLastTraffic();
  return sent;
}

// Unlike SendOverlapped, it sends on an inactive socket too, in a single call, and leaves the
// traffic time alone. Any error gives 0, even if some bytes went out.
int64_t CCommSocketEventProcessor::SendBlocking(const uint8_t* buffer, int64_t length) {
  if (buffer == nullptr || length < 1) {
    return 0;
  }
  CCoreLockGuard guard(m_sendLock);
  if (!m_socket.IsValid()) {
    return 0;
  }
  size_t count = 0;
  if (m_socket.SendAll(buffer, static_cast<size_t>(length), &count) != kSocketErrorNone) {
    return 0;
  }
  return static_cast<int64_t>(count);
}

bool CCommSocketEventProcessor::Run() {
  if (!SelectAllEvents()) {
    return false;
  }
  return RunEventLoop(kNoStopEvent);
}

// Runs until stopEvent has been handled, or until a wait for it times out. With kNoStopEvent it
// goes on until the run flag is cleared, the socket is gone or too many waits fail. Returns
// whether any network event was handled, whatever its error code.
bool CCommSocketEventProcessor::RunEventLoop(uint32_t stopEvent) {
  if (!m_waiter.IsValid()) {
    return false;
  }
  // The first wait returns at once.
  m_waiter.Wake();
  uint64_t idleStart = NowMs();
  int32_t failures = 0;
  bool handled = false;
  bool lastPass = false;
  while (ShouldRun() && !lastPass && m_socket.IsValid()) {
    if (stopEvent != kPlatformNetworkConnect) {
      SignalReady();
    }
    // The pause flag is cleared only once reads are selected again, so a failed selection is tried
    // again on the next pass.
    if (m_readPaused.load() && IsActive() && SelectAllEvents()) {
      m_readPaused.store(false);
    }
    // A connect has its own wait, which the stopping wake cuts short.
    const uint32_t waitMs = stopEvent == kPlatformNetworkConnect ? kConnectWaitTimeoutMs : m_waitTimeoutMs.load();
    const PlatformNetworkWait wait = m_waiter.Wait(waitMs);
    if (wait == PlatformNetworkWait::kTimedOut) {
      // A timeout ends the loop only for a caller that waits for one particular event.
      lastPass = stopEvent != kNoStopEvent;
      const uint64_t now = NowMs();
      // Both sides are whole seconds: if the limit were 5000 ms, 5999 ms would count as 5 and not
      // trigger, 6000 ms would. The first test keeps the unsigned difference from wrapping.
      if ((now > idleStart ? now - idleStart : 0) / 1000 > kIdleCheckAfterMs / 1000) {
        // The quiet time counts again from the check, however long it took.
        idleStart = now;
        if (!OnIdleCheck()) {
          // Releases the socket and clears the run flag, so the loop condition ends the loop after
          // the continue.
          OnCloseEvent(kIdleCloseReason);
        }
      }
      continue;
    }
    // A wait that keeps failing must not spin: it counts like a failed
    // enumeration.
    if (wait == PlatformNetworkWait::kFailed) {
      if (++failures >= kMaxFailedEnumerations) {
        break;
      }
      continue;
    }
    PlatformNetworkEvent event;
    const int32_t error = m_waiter.NextEvent(&event);
    if (error != kSocketErrorNone) {
      if (++failures >= kMaxFailedEnumerations) {
        break;
      }
      continue;
    }
    // Only a successful enumeration resets the count; timeouts in between leave it as it is.
    failures = 0;
    // A wake alone is no sign of life of the connection.
    if (event.event == 0) {
      continue;
    }
    idleStart = NowMs();
    HandleNetworkEvent(event);
    handled = true;
    lastPass = event.event == stopEvent;
  }
  return handled;
}

bool CCommSocketEventProcessor::SelectEvents(uint32_t mask) {
  if (!m_socket.IsValid()) {
    return false;
  }
  return m_waiter.Select(m_socket, mask) == kSocketErrorNone;
}

bool CCommSocketEventProcessor::SelectAllEvents() { return SelectEvents(kAllEvents); }

bool CCommSocketEventProcessor::SelectCloseOnly() { return SelectEvents(kCloseOnly); }

bool CCommSocketEventProcessor::OnConnect() { return true; }

bool CCommSocketEventProcessor::OnClose() { return false; }

// An event with an error, or one that comes while stopping, is dropped without reading.
void CCommSocketEventProcessor::ReceivePending(int32_t error) {
  if (!m_socket.IsValid() || !ShouldRun() || error != kSocketErrorNone) {
    return;
  }
  if (!IsActive()) {
    // Reads are reported for as long as bytes wait; leave them waiting
    // until the socket is active again instead of spinning on them.
    if (SelectEvents(kAllEvents & ~kPlatformNetworkRead)) {
      m_readPaused.store(true);
    }
    return;
  }
  ReceiveData();
}

void CCommSocketEventProcessor::OnWriteEvent(int32_t /*error*/) {}

void CCommSocketEventProcessor::OnOutOfBandEvent(int32_t /*error*/) {}

void CCommSocketEventProcessor::OnAcceptEvent(int32_t /*error*/) {}

void CCommSocketEventProcessor::OnConnectEvent(int32_t error) {
  // Stored before OnConnect, which runs for a failed connect as well, so an override can tell the
  // two apart with IsConnectSeen.
  if (error == kSocketErrorNone) {
    m_connectSeen.store(true);
  }
  OnConnect();
}

// The worker's way to close, since CloseSocket refuses that thread. Received data is finished
// first, while the socket still exists. The reason is stored before m_connected goes false, so a
// thread that sees the connection down also finds its reason.
void CCommSocketEventProcessor::OnCloseEvent(int32_t error) {
  FinishIncomingData();
  if (m_socket.IsValid()) {
    ReleasePlatformSocket();
  }
  m_closeReason.store(error);
  m_connected.store(false);
  ClearRunFlag();
  OnClose();
}

// Reads until nothing waits, the socket goes inactive or a read fails. Returns false only if it
// never began; true does not mean that bytes were queued.
bool CCommSocketEventProcessor::ReceiveData() {
  uint32_t waiting = 0;
  if (m_socket.GetBytesAvailable(&waiting) != kSocketErrorNone || waiting == 0 || !IsActive()) {
    return false;
  }
  m_receiving.store(true);
  bool queuedAny = false;
  bool outOfMemory = false;
  // A socket made inactive meanwhile (a force close) reads no more.
  while (ShouldRun() && IsActive() && waiting > 0) {
    // Negative means the read failed, positive that bytes went straight into a buffer of the
    // subclass, and 0 that a new block is needed.
    const int32_t inPlace = ReceiveInPlace(waiting);
    if (inPlace < 0) {
      // The close event that follows tells why.
      break;
    }
    if (inPlace > 0) {
      queuedAny = true;
      if (m_socket.GetBytesAvailable(&waiting) != kSocketErrorNone) {
        break;
      }
      continue;
    }
    // The limit is kept between 1 and the int32_t range, so the cast cannot overflow. With 70000
    // bytes waiting and a limit of 65536, this pass reads at most 65536 and a later one the rest.
    const auto size = static_cast<int32_t>(
        std::min<uint32_t>(waiting, static_cast<uint32_t>(std::max<int32_t>(GetReceiveBlockLimit(), 1))));
    uint8_t* buffer = AllocateBlock(size);
    if (buffer == nullptr) {
      outOfMemory = true;
      break;
    }
    size_t received = 0;
    if (m_socket.Receive(buffer, static_cast<size_t>(size), &received) != kSocketErrorNone || received == 0) {
      // The close event that follows tells why.
      FreeBlock(buffer);
      break;
    }
    // On true the block belongs to the queue; on false it is still ours to free.
    if (QueueReceivedData(buffer, static_cast<int32_t>(received))) {
      queuedAny = true;
    } else {
      FreeBlock(buffer);
    }
    if (m_socket.GetBytesAvailable(&waiting) != kSocketErrorNone) {
      break;
    }
  }
  // One wake for the whole batch, and before a close for lack of memory, so blocks already queued
  // are still announced.
  if (queuedAny) {
    WakeIncomingProcessor();
  }
  m_receiving.store(false);
  if (outOfMemory) {
    // Bytes left unread would be reported again at once; without a buffer
    // for them the connection cannot go on.
    OnCloseEvent(kWsaENoBufs);
  }
  return true;
}

// The default refuses the block, so ReceiveData frees it and the bytes are dropped.
bool CCommSocketEventProcessor::QueueReceivedData(uint8_t* /*buffer*/, int32_t /*length*/) { return false; }

// The largest int32_t, which means no limit beyond the size type.
int32_t CCommSocketEventProcessor::GetReceiveBlockLimit() const { return 0x7FFFFFFF; }

int32_t CCommSocketEventProcessor::ReceiveInPlace(uint32_t /*waiting*/) { return 0; }

void CCommSocketEventProcessor::WakeIncomingProcessor() {}

void CCommSocketEventProcessor::FinishIncomingData() {}

void CCommSocketEventProcessor::SignalReady() {}

bool CCommSocketEventProcessor::OnIdleCheck() { return true; }

CPlatformSocket& CCommSocketEventProcessor::GetPlatformSocket() { return m_socket; }

bool CCommSocketEventProcessor::CreatePlatformSocket() {
  CPlatformSocket socket;
  if (CPlatformSocket::Create(PlatformSocketType::kTcp, &socket) != kSocketErrorNone) {
    return false;
  }
  {
    CCoreLockGuard guard(m_sendLock);
    // The new socket is swapped in under the send lock, so no sender sees it half replaced.
    m_socket = std::move(socket);
    m_handle.store(m_socket.GetHandle());
  }
  if (!SelectAllEvents()) {
    // Saved because releasing the socket may overwrite the last error, which the caller should get
    // from the failed selection.
    const int32_t error = PlatformGetLastSocketError();
    ReleasePlatformSocket();
    PlatformSetLastSocketError(error);
    return false;
  }
  return true;
}

// Selects no events; Run does that when the worker starts.
void CCommSocketEventProcessor::AdoptPlatformSocket(CPlatformSocket socket) {
  CCoreLockGuard guard(m_sendLock);
  m_socket = std::move(socket);
  m_handle.store(m_socket.GetHandle());
}

void CCommSocketEventProcessor::ReleasePlatformSocket() {
  // Ends a send that waits for room, so that the send lock comes free.
  m_socket.Shutdown(PlatformShutdownHow::kBoth);
  CCoreLockGuard guard(m_sendLock);
  m_waiter.Deselect();
  // The handle goes first: once closed, the system may hand its number to
  // the next accepted connection, which must not find it still ours.
  m_handle.store(-1);
  m_socket.Close();
}

void CCommSocketEventProcessor::WakeEventThread() { m_waiter.Wake(); }

void CCommSocketEventProcessor::SetWaitTimeout(uint32_t ms) { m_waitTimeoutMs.store(ms); }

void CCommSocketEventProcessor::SetConnected(bool connected) { m_connected.store(connected); }

void CCommSocketEventProcessor::SetConnectSeen(bool seen) { m_connectSeen.store(seen); }

bool CCommSocketEventProcessor::IsConnectSeen() const { return m_connectSeen.load(); }

void CCommSocketEventProcessor::SetForceClosing(bool forceClosing) { m_forceClosing.store(forceClosing); }

void CCommSocketEventProcessor::SetCloseReason(int32_t reason) { m_closeReason.store(reason); }

CCoreLock& CCommSocketEventProcessor::GetCloseLock() { return m_closeLock; }

CCoreLock& CCommSocketEventProcessor::GetSendLock() { return m_sendLock; }

void CCommSocketEventProcessor::HandleNetworkEvent(const PlatformNetworkEvent& event) {
  switch (event.event) {
    case kPlatformNetworkRead:
      ReceivePending(event.error);
      break;
    case kPlatformNetworkWrite:
      OnWriteEvent(event.error);
      break;
    case kPlatformNetworkOutOfBand:
      OnOutOfBandEvent(event.error);
      break;
    case kPlatformNetworkAccept:
      OnAcceptEvent(event.error);
      break;
    case kPlatformNetworkConnect:
      OnConnectEvent(event.error);
      break;
    case kPlatformNetworkClose:
      OnCloseEvent(event.error);
      break;
    // An unknown event is ignored here, yet RunEventLoop still counts it as handled.
    default:
      break;
  }
}

// Waits at most twice, so a peer that never closes delays the caller by no more than two timeouts.
void CCommSocketEventProcessor::WaitForPeerClose() {
  if (!SelectCloseOnly()) {
    return;
  }
  // A wake left over from stopping the thread may end the first wait early.
  for (int pass = 0; pass < 2; ++pass) {
    const PlatformNetworkWait wait = m_waiter.Wait(m_waitTimeoutMs.load());
    if (wait == PlatformNetworkWait::kTimedOut || wait == PlatformNetworkWait::kFailed) {
      return;
    }
    PlatformNetworkEvent event;
    if (m_waiter.NextEvent(&event) != kSocketErrorNone || event.event == kPlatformNetworkClose) {
      return;
    }
  }
}
