#pragma once
// CCommSocketEventProcessor: the raw-bytes half of every transport socket
// (CCommSocket derives from it). It owns the TCP socket and the event thread
// that waits for the socket's network events, handles them in a fixed order
// (read, accept, connect, close), reads whatever has arrived into blocks that
// the subclass provides and queues them, and sends what the transaction layer
// hands it. It knows nothing of frames.
//
// Ownership of the socket: while the event thread runs, only it creates,
// closes or replaces the socket; otherwise the thread that closes or connects
// does. Senders use the socket under the send lock, and every close first
// shuts the socket down (which ends a send that waits for a stalled peer) and
// then takes the send lock, so a descriptor is never closed under a send and
// never reused by one.
//
// Lifecycle: construction starts no thread. The subclass starts the event
// thread (Start) once the object is complete; CloseSocket and Stop end it.
// Subclass destructors close the socket and stop the thread first, as for
// every executor.
//
// Thread safety: CloseSocket, Stop and Start are called by the owner or the
// force-close path, one at a time (the close lock serialises them), never on
// the event thread. SendOverlapped and SendBlocking may be called on any
// thread; they are serialised by the send lock. The flags and the getters may
// be read on any thread.

#include <atomic>
#include <cstdint>

#include "foundation/CoreLock.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/SocketWaiter.h"
#include "transport/CommThreadedExecutor.h"

class CCommSocketEventProcessor : public CCommThreadedExecutor {
 public:
  // The event thread's wait, and the shorter ones while stopping or closing
  // and while a connect is under way.
  static constexpr uint32_t kWaitTimeoutMs = 3000;
  static constexpr uint32_t kClosingWaitTimeoutMs = 50;
  static constexpr uint32_t kConnectWaitTimeoutMs = 5000;
  // Quiet time after which the idle check runs at the next time-out.
  static constexpr uint64_t kIdleCheckAfterMs = 15000;
  // Close reason of a connection the idle check closed.
  static constexpr int32_t kIdleCloseReason = 7777;
  // Consecutive failed event enumerations that end the event loop.
  static constexpr int32_t kMaxFailedEnumerations = 100;
  // Sends go out in chunks of at most this many bytes, at most this many
  // chunks per send.
  static constexpr int64_t kSendChunkBytes = 10240000;
  static constexpr int64_t kMaxSendChunks = 500;
  // Read, accept, connect and close; close alone.
  static constexpr uint32_t kAllEvents =
      kPlatformNetworkRead | kPlatformNetworkAccept | kPlatformNetworkConnect | kPlatformNetworkClose;
  static constexpr uint32_t kCloseOnly = kPlatformNetworkClose;
  // The stop event of a loop that runs until the connection ends.
  static constexpr uint32_t kNoStopEvent = 0;

  CCommSocketEventProcessor();
  ~CCommSocketEventProcessor() override;

  // Ends the event thread: the short wait, a wake, the executor's stop; the
  // wait time-out is restored afterwards. Same result as the executor's.
  bool Stop() override;

  // Closes the connection: ends the event thread, shuts the socket down for
  // sending, waits one short wait time-out for the peer's close (unless
  // force-closing), closes the socket and calls OnClose, whether or not there
  // was a socket. True when there was a socket to close. False at once, and
  // nothing happens, on the event thread itself (it would wait for itself).
  virtual bool CloseSocket();

  // The socket takes part in transactions: sends are refused and reads
  // paused while inactive.
  [[nodiscard]] virtual bool IsActive() const;
  virtual void SetActive(bool active);

  // Connected, or listening.
  [[nodiscard]] bool IsConnected() const;
  // A receive step is running (the incoming-data thread reads it).
  [[nodiscard]] bool IsReceiving() const;
  // 0 after an ordinary close, kIdleCloseReason after a failed idle check,
  // otherwise the socket error the close event carried.
  [[nodiscard]] int32_t GetCloseReason() const;
  // UTC time of the last send or received frame.
  [[nodiscard]] QVFileTime GetLastTrafficTime() const;
  virtual void TouchLastTraffic();
  // The descriptor number, -1 when there is none; for logs only, never a key
  // (the system hands a closed number to the next socket at once).
  [[nodiscard]] int64_t GetSocketHandle() const;
  [[nodiscard]] bool HasSocket() const;
  [[nodiscard]] uint32_t GetWaitTimeout() const;

  // Sends all length bytes of buffer, in chunks of at most kSendChunkBytes,
  // under the send lock. False for a null buffer, a length below 1 or above
  // kMaxSendChunks chunks, without socket, on an inactive socket, or when the
  // connection failed (a lost connection also clears the connected flag).
  // Touches the last-traffic time whatever the outcome.
  [[nodiscard]] virtual bool SendOverlapped(const uint8_t* buffer, int64_t length);
  // Sends length bytes in one go; the bytes sent, 0 on failure. For sockets
  // that do not send frames.
  [[nodiscard]] virtual int64_t SendBlocking(const uint8_t* buffer, int64_t length);

 protected:
  // Selects all events and runs the event loop until the connection ends.
  [[nodiscard]] bool Run() override;

  // Runs the event loop on the calling thread until the run flag clears, the
  // socket is gone, or stopEvent (kNoStopEvent, kPlatformNetworkConnect or
  // kPlatformNetworkClose) is handled; a loop with a stop event also ends at
  // its first time-out. True when at least one event was handled.
  bool RunEventLoop(uint32_t stopEvent);

  // Selects the events of mask for the socket; false without socket or when
  // the selection fails. On the thread that owns the socket.
  virtual bool SelectEvents(uint32_t mask);
  bool SelectAllEvents();
  bool SelectCloseOnly();

  // Override points of the event thread.
  virtual bool OnConnect();
  virtual bool OnClose();
  // A buffer of size bytes for a receive, null when none can be had; and its
  // return.
  [[nodiscard]] virtual uint8_t* AllocateBlock(int32_t size) = 0;
  virtual void FreeBlock(uint8_t* buffer) = 0;
  virtual void ReceivePending(int32_t error);
  virtual void OnWriteEvent(int32_t error);
  virtual void OnOutOfBandEvent(int32_t error);
  // Listening sockets take the waiting connection here; the base leaves it.
  virtual void OnAcceptEvent(int32_t error);
  virtual void OnConnectEvent(int32_t error);
  // The connection ended (peer's close, reset, or the idle check): lets the
  // received data be handled (FinishIncomingData), closes the socket in
  // every case, records error as the close reason, ends the loop and calls
  // OnClose. On the event thread.
  virtual void OnCloseEvent(int32_t error);
  // Reads what has arrived, block by block, and queues it. False when nothing
  // was waiting or the socket is inactive.
  virtual bool ReceiveData();
  // Takes a received buffer; false leaves it with the caller.
  virtual bool QueueReceivedData(uint8_t* buffer, int32_t length);
  // The most bytes one read takes into a new buffer; the base: no limit
  // short of the int32 range.
  [[nodiscard]] virtual int32_t GetReceiveBlockLimit() const;
  // Reads at most waiting bytes straight into a place already queued (the
  // rest of a large frame) and queues them: their count, 0 when there is
  // no such place (the base; ReceiveData then reads into a new buffer), -1
  // when the receive failed.
  virtual int32_t ReceiveInPlace(uint32_t waiting);
  virtual void WakeIncomingProcessor();
  // A close event is about to end the connection: lets what was received
  // before it be handled first, so that the last frames the peer sent
  // (a reply just before it closed) are judged while the connection still
  // stands. On the event thread; the base does nothing.
  virtual void FinishIncomingData();
  virtual void SignalReady();
  // True while the connection may stay; false closes it with
  // kIdleCloseReason.
  virtual bool OnIdleCheck();

  // The socket, for the thread that owns it (see above).
  [[nodiscard]] CPlatformSocket& GetPlatformSocket();
  // Creates a TCP socket with all events selected; false (no socket) on
  // failure, the last socket error saying why.
  [[nodiscard]] bool CreatePlatformSocket();
  // Takes over a connected socket (an accepted connection). REQUIRES: no
  // socket held and the event thread not running.
  void AdoptPlatformSocket(CPlatformSocket socket);
  // Shuts the socket down and closes it under the send lock; on the thread
  // that owns it.
  void ReleasePlatformSocket();

  // Ends the event loop at its next pass (the loop tests ShouldRun).
  void WakeEventThread();

  void SetWaitTimeout(uint32_t ms);
  void SetConnected(bool connected);
  void SetConnectSeen(bool seen);
  [[nodiscard]] bool IsConnectSeen() const;
  void SetForceClosing(bool forceClosing);
  void SetCloseReason(int32_t reason);

  [[nodiscard]] CCoreLock& GetCloseLock();
  [[nodiscard]] CCoreLock& GetSendLock();

 private:
  void HandleNetworkEvent(const PlatformNetworkEvent& event);
  void WaitForPeerClose();

  CPlatformSocket m_socket;
  CPlatformSocketWaiter m_waiter;
  std::atomic<int64_t> m_handle{-1};
  std::atomic<bool> m_connectSeen{false};
  std::atomic<uint32_t> m_waitTimeoutMs{kWaitTimeoutMs};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_receiving{false};
  std::atomic<bool> m_forceClosing{false};
  std::atomic<bool> m_active{true};
  // Reads were left unselected while the socket was inactive.
  std::atomic<bool> m_readPaused{false};
  std::atomic<uint64_t> m_lastTraffic{0};
  std::atomic<int32_t> m_closeReason{0};
  CCoreLock m_closeLock;
  CCoreLock m_sendLock;
};
