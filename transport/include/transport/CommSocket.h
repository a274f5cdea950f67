#pragma once
// CCommSocket: one TCP endpoint of the transport: an outgoing connection, or
// a connection that a listening socket accepted. It adds to the event
// processor everything above raw bytes: the frame coding (CCommFrameCoder),
// the binding to a transaction-context manager and its socket registry, the
// incoming-data thread that cuts frames (CCommIncomingTransactionProcessor),
// the dispatch of received frames, and the force close. The programs derive
// their sockets from the socket kinds (CCommSocketClient and the others).
//
// Seams with the transaction layer (CCommFrameSender, implemented there):
// - Sending: CCommFrameSender's operations prepare a context and call
//   TransmitFrame, which numbers, encodes (unless IsFrameEncoded says no or
//   the frame is already encoded), seals and sends one frame under the send
//   lock. The context keeps its frame; an encoded copy lives only for the
//   send.
// - Receiving, on the incoming-data thread: a frame that passes the framing
//   checks is decoded, offered to the sequence tracking (AcceptSequence) and
//   the connection-level handlers (HandleConnectionFrame), then dispatched:
//   a reply to the manager (OnReplyReceived, matched by this socket's number
//   and the transaction id), a request to a context and the incoming router.
//   Until the connection is authenticated nothing else is dispatched.
// - The socket's registry number (GetSocketNumber) names it everywhere; no
//   descriptor number is ever used as a key.
// Seams for what is built later, each with a base that does the least:
// PerformHandshake (the connecting side's handshake; the base accepts a
// connection only when the handshake is disabled), HandleConnectionFrame
// (handshake request, keep-alive, lost-sequence queries), AssignSequence,
// RecordSequenceSent and AcceptSequence (sequence numbers), OnClosing (timers
// and sequence state at close), OpenListeningSocket and OnAcceptEvent
// (listening), AttachAcceptedConnection (the accepted side's start).
//
// Lifecycle: construct; SetContextManager and SetIncomingRouter; then
// Connect (outgoing) or AttachAcceptedConnection (accepted), which start the
// threads. CloseSocket ends the connection; the object may connect again.
// The most-derived destructor calls ShutdownSocket() first: it closes the
// connection, stops every thread of the socket and leaves the registry, so
// that no thread calls a virtual operation of a class already destroyed.
//
// Thread safety: Connect, AttachAcceptedConnection, CloseSocket,
// SetContextManager and ShutdownSocket are called by the owner (the force
// close calls CloseSocket from its timer thread; the close lock serialises
// them), never on the socket's own threads. Sends may run on any thread.
// Getters may be read on any thread. Programs override only the operations
// named as override points.

#include <atomic>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"
#include "platform/Socket.h"
#include "transport/CommConnectionAuthenticationManager.h"
#include "transport/CommFrameCoder.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommFrameSender.h"
#include "transport/CommIncomingDataOwner.h"
#include "transport/CommIncomingTransactionProcessor.h"
#include "transport/CommSocketEventProcessor.h"
#include "transport/TransactionTypes.h"
#include "transport/CommSocketTransactionManager.h"
#include "transport/CommSystemTimer.h"

class CCommAcceptedSocket;
class CCommRBLManager;
class CCommSocketAcceptedSocketCleanupTimer;
class CCommSocketForceCloseTimer;
class CCommSocketListenRestartTimer;
class CCommTransactionContext;
class CCommTransactionContextManager;
class CCommTransactionRouter;

class CCommSocket : public CCommSocketEventProcessor, public CCommFrameSender, public CCommIncomingDataOwner {
 public:
  // The connection class of a plain socket (a client link).
  static constexpr int32_t kDefaultConnectionClass = 1;
  // How long Connect waits for the event thread to report the connection,
  // beyond the connect's own wait.
  static constexpr uint32_t kReadyMarginMs = 1000;
  // Handshake frames: AuthenticateConnection and its reply.
  //   request payload offset  frame offset  size  field
  //   0                       66            4     int32 protocol version, 22
  //   4                       70            25    connection name, NUL-terminated
  //   29                      95            33    digest: 32 hex characters, NUL
  //   reply payload: int32 protocol version, 22 (frame length 70).
  static constexpr int32_t kHandshakeRequestLength = 128;
  static constexpr int32_t kHandshakeReplyLength = 70;
  static constexpr int32_t kHandshakeNameOffset = 70;
  static constexpr int32_t kHandshakeNameSize = 25;
  static constexpr int32_t kHandshakeDigestOffset = 95;
  static constexpr int32_t kHandshakeDigestSize = 33;

  // The fields of a handshake request, as read from or written into its
  // frame.
  struct HandshakeRequest {
    int32_t version = kCommProtocolVersion;
    CCoreString name;
    CCoreString digest;
  };
  // Reads a decoded request of length bytes (the type is the caller's to
  // check): true when it holds all 128 bytes, by its length and by its
  // payload length, and the name and digest fields each hold a NUL;
  // *request then holds the fields. False leaves *request as it was. Reads
  // only within length; false for a null frame or less than a header.
  [[nodiscard]] static bool ReadHandshakeRequest(const uint8_t* frame, int32_t length, HandshakeRequest* request);
  // Writes the AuthenticateConnection type and request into a frame of kHandshakeRequestLength bytes
  // made by AllocateEmptyFrame. False, frame unchanged, when the name or
  // the digest does not fit its field with a NUL.
  [[nodiscard]] static bool WriteHandshakeRequest(uint8_t* frame, const HandshakeRequest& request);
  // Reads a decoded reply of length bytes: true when it is an AuthenticateConnectionReply and
  // holds its int32, by its length and payload length; *version then
  // receives it, else it is left as it was.
  [[nodiscard]] static bool ReadHandshakeReply(const uint8_t* frame, int32_t length, int32_t* version);
  // How long Listen waits for the event thread to report the listen.
  static constexpr uint32_t kListenWaitTimeoutMs = 5000;
  // How long closing a listener waits for its connections to end.
  static constexpr uint32_t kCloseAcceptedWaitMs = 3000;
  // Default limits of a listener's accepted connections.
  static constexpr int32_t kDefaultMaxAcceptedConnections = 4096;
  static constexpr int32_t kDefaultMaxConnectionsPerAddress = 256;

  CCommSocket();
  ~CCommSocket() override;

  // --- connecting -------------------------------------------------------------
  // Opens an outgoing connection to address (dotted text or host name) and
  // port, then runs the handshake; true when both succeeded. Ends a previous
  // connection of this object first. False without starting a thread for a
  // port that IsValidPort refuses (0, 1, 65535, ...); false when the
  // connection is refused or not made within kConnectWaitTimeoutMs (the
  // event thread then ends); a failed handshake closes the connection.
  // Override point: programs reset a flag of their own, then call this.
  [[nodiscard]] virtual bool Connect(CCoreString address, int32_t port);
  // The same to this computer (GetThisComputerAddress).
  [[nodiscard]] virtual bool ConnectToPort(int32_t port);

  // --- listening ----------------------------------------------------------------
  // Listens on port (0: the system chooses; GetLocalPort tells which) of
  // address: a dotted address of this computer, loopback included, or a
  // name that resolves to one; an address that is not this computer's is
  // replaced by its first address (GetThisComputerAddress). True when the
  // socket is bound and listening; false for a bad port or address, or when
  // the bind or listen failed (the event thread then ends). Ends a previous
  // connection or listen of this object first, and a pending listen
  // restart. A listening socket whose address goes away (the idle check
  // closes it, close reason kIdleCloseReason) listens again on the same
  // port, retrying every period of the listen-restart timer, until its
  // owner closes it.
  [[nodiscard]] virtual bool Listen(int32_t port, CCoreString address);
  // Limits of the accepted connections: in all and per peer address. A
  // connection beyond either is closed at once. Values below 1 count as 1.
  void SetMaxAcceptedConnections(int32_t count);
  [[nodiscard]] int32_t GetMaxAcceptedConnections() const;
  void SetMaxConnectionsPerAddress(int32_t count);
  [[nodiscard]] int32_t GetMaxConnectionsPerAddress() const;
  // --- log-in ------------------------------------------------------------------
  // The largest frame an accepted connection with the handshake takes
  // before its handshake (the request's encoded form with room to spare),
  // and one that must log in takes after it until it is logged in (a
  // log-in with texts of some thousand characters). A larger header is
  // refused before any buffer is taken for it, and the connection closed.
  static constexpr int32_t kHandshakeMaxFrameSize = 1024;
  static constexpr int32_t kLogInMaxFrameSize = 16384;
  // How long a connection without log-in is kept while a request of it
  // awaits its answer (a router busy with long requests may hold it).
  static constexpr uint64_t kLogInAnswerLimitMs = 900000;
  // Makes the connections this listener accepts log in. Until the program
  // marks one logged in (SetLoggedIn), each request of a type other than
  // typesBeforeLogIn gets reply 6 from the transport and goes no further;
  // its frames are bounded by kLogInMaxFrameSize and must each arrive
  // whole within CCommIncomingDataProcessor::kFrameGapMs; it is closed once
  // idle (no request of those types awaiting its answer) for idleLimitMs;
  // and a connection beyond maxPerAddress such connections from one
  // address is closed at once. REQUIRES: before Listen.
  void RequireLogIn(uint64_t idleLimitMs, int32_t maxPerAddress, std::initializer_list<ETransactionType> typesBeforeLogIn);
  [[nodiscard]] bool IsLogInRequired() const;
  // The program's mark on an accepted connection: its peer logged in
  // (true, before the log-in's answer goes out, so that the next request
  // already counts as logged in) or out again on a connection that stays
  // (false: the log-in rules apply again from now on).
  void SetLoggedIn(bool loggedIn);
  [[nodiscard]] bool IsLoggedIn() const;
  // SetLoggedIn on the connection numbered socketNumber in manager's
  // registry; false when there is no such connection.
  static bool MarkLoggedIn(CCommTransactionContextManager* manager, int32_t socketNumber, bool loggedIn);
  // The largest frame, header included, that a connection takes once no
  // phase above bounds it; copied to accepted connections.
  // kCommDefaultMaxFrameSize unless set.
  void SetMaxFrameSize(int32_t bytes);
  [[nodiscard]] int32_t GetMaxFrameSize() const;
  // The largest frame the connection takes now, by its phase.
  [[nodiscard]] int32_t GetReceiveFrameLimit() const;

  // The peer check made for each accepted peer; null (the default) accepts
  // every peer. REQUIRES: checker outlives the listening.
  void SetPeerChecker(CCommRBLManager* checker);
  // Accepted connections that are running (ended ones awaiting the clean-up
  // not included).
  [[nodiscard]] int32_t GetAcceptedSocketCount() const;
  // Ended connections that the clean-up has not freed yet.
  [[nodiscard]] int32_t GetRemovedSocketCount() const;
  // True for this socket's own descriptor or one of a running accepted
  // connection; false for -1.
  [[nodiscard]] bool IsKnownHandle(int64_t handle) const;
  // Closes every accepted connection, waits for them and frees them. False
  // when this socket never listened.
  bool CloseAcceptedSockets();
  // Frees the ended connections; true when there were any.
  bool FreeRemovedAcceptedSockets();

  // Starts this socket on a connection a listener accepted: takes over the
  // socket, notes the peer's address and port, and starts the event thread
  // and the incoming-data thread (the local address stays empty, so the
  // idle check leaves it alone). False for a socket that holds nothing, and
  // when a thread cannot start: the connection is then closed at once.
  // Ends a previous connection of this object first.
  [[nodiscard]] virtual bool AttachAcceptedConnection(CPlatformSocket socket, CCoreString remoteAddress,
                                                      int32_t remotePort);

  // Closes the connection (see CCommSocketEventProcessor::CloseSocket): the
  // socket turns inactive, the incoming data is flushed, the socket's
  // transaction contexts are abandoned (their waits end), then the base
  // close. Override point: programs run this, then tell their owner.
  bool CloseSocket() override;

  // Asks for the connection to be closed from the force-close timer's
  // thread: for callers that must not wait for the close (the incoming-data
  // thread). The socket is inactive at once.
  void ForceClose();

  // --- binding -----------------------------------------------------------------
  // Binds the socket to manager: registers it in the manager's socket
  // registry and returns its new number (-1 when registration failed). Null
  // unbinds and returns 0. The socket first leaves a previous manager
  // (abandoning its contexts there). -1, nothing changed, while the event
  // thread has not been stopped (connect or close first).
  // REQUIRES: manager outlives the binding.
  [[nodiscard]] int32_t SetContextManager(CCommTransactionContextManager* manager);
  // Where received requests and replies nobody waits for are queued. It may
  // change on a running connection (the pointer is read at each dispatch):
  // frames queued before stay where they are, the next go to the new
  // router. REQUIRES: every router it was set to outlives the socket.
  void SetIncomingRouter(CCommTransactionRouter* router);
  [[nodiscard]] CCommTransactionRouter* GetIncomingRouter() const;

  // --- CCommFrameSender -------------------------------------------------------
  [[nodiscard]] int32_t GetSocketNumber() const override;
  [[nodiscard]] CCommTransactionContextManager* GetContextManager() const override;
  [[nodiscard]] ECommSocketRole GetSocketRole() const override;
  [[nodiscard]] bool IsActive() const override;
  [[nodiscard]] bool IsConnected() const override;
  [[nodiscard]] bool TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) override;

  // Override point: whether the frame is encoded on sending and decoded on
  // receipt; the base answers its encrypt flag. Relays answer false for
  // frames they only pass on. REQUIRES: frame holds a whole header.
  [[nodiscard]] virtual bool IsFrameEncoded(const uint8_t* frame);

  // --- state ---------------------------------------------------------------------
  // The socket kind's number; copied to the connections a listener accepts.
  [[nodiscard]] int32_t GetConnectionClass() const;
  void SetConnectionClass(int32_t connectionClass);
  // Dotted texts of this end and of the peer; empty when unknown.
  [[nodiscard]] CCoreString GetLocalAddress() const;
  [[nodiscard]] int32_t GetLocalPort() const;
  [[nodiscard]] CCoreString GetRemoteAddress() const;
  [[nodiscard]] int32_t GetRemotePort() const;
  // Connections run the handshake (true by default). A socket without it
  // counts as authenticated.
  void SetHandshakeEnabled(bool enabled);
  [[nodiscard]] bool IsHandshakeEnabled() const;
  [[nodiscard]] bool IsAuthenticated() const;
  void SetStrictVersion(bool strict);
  [[nodiscard]] bool IsStrictVersion() const;
  [[nodiscard]] bool IsVersionConfirmed() const;
  // The version the peer's reply to this end's last handshake named; 0
  // when no reply came (nothing listened, or the peer kept silent). Kept
  // after the close that a refused version brings.
  [[nodiscard]] int32_t GetHandshakeAnsweredVersion() const;

  // --- sequence tracking and keep-alive -----------------------------------------
  // Connection frames: keep-alive (66 bytes, no payload), the query for a
  // lost number and its answer.
  //   query payload   offset 0, int32: the sequence number (frame length 70)
  //   answer payload  offset 0, int32: the sequence number; offset 4, byte:
  //                   1 the frame is sent again, 0 no longer held (length 72)
  static constexpr int32_t kTransactionQueryLength = 70;
  static constexpr int32_t kTransactionQueryReplyLength = 72;
  // Read a decoded query or answer of length bytes (the type is the
  // caller's to check): true when the payload holds its fields, by the
  // frame's length and payload length; the out-parameters then receive
  // them, else they are left as they were. Read only within length.
  [[nodiscard]] static bool ReadTransactionQuery(const uint8_t* frame, int32_t length, int32_t* sequence);
  [[nodiscard]] static bool ReadTransactionQueryReply(const uint8_t* frame, int32_t length, int32_t* sequence,
                                                      bool* held);
  // Write the type and the payload into frames of kTransactionQueryLength
  // and kTransactionQueryReplyLength bytes.
  static void WriteTransactionQuery(uint8_t* frame, int32_t sequence);
  static void WriteTransactionQueryReply(uint8_t* frame, int32_t sequence, bool held);
  // Quiet seconds after which the connecting side sends a keep-alive.
  static constexpr uint64_t kKeepAliveAfterSeconds = 30;

  // The connection's sequence tracking (numbers, held frames, queries).
  [[nodiscard]] CCommSocketTransactionManager& GetTransactionManager();
  // A keep-alive frame, sent without waiting; false when unbound, inactive
  // or the send failed.
  [[nodiscard]] bool SendKeepAlive();
  // Asks the peer for a lost number; false as SendKeepAlive.
  [[nodiscard]] bool SendTransactionQuery(int32_t sequence);
  // The keep-alive timer's tick, also for tests: on an active, connected,
  // authenticated outgoing connection quiet for kKeepAliveAfterSeconds,
  // sends a keep-alive; true when one was sent.
  bool CheckKeepAlive();
  // Abandons the contexts of this connection and drops the held frames.
  bool AbandonPendingTransactions();

  // --- handshake -------------------------------------------------------------
  // The name this end gives in the handshake: its local address text;
  // empty for an accepted connection.
  [[nodiscard]] CCoreString GetConnectionName() const;
  // The digest of this socket's connection name; empty on failure.
  [[nodiscard]] CCoreString BuildLocalDigest();
  // True when digest is the one of connectionName.
  [[nodiscard]] bool VerifyPeerDigest(const CCoreString& digest, const CCoreString& connectionName);

 protected:
  friend class CCommConnectionAuthenticationManager;
  friend class CCommAcceptedSocket;
  friend class CCommSocketAcceptedSocketCleanupTimer;
  friend class CCommSocketListenRestartTimer;

  // The installation's connection text (the key setting); empty when the
  // key settings were refused. Tests replace it.
  [[nodiscard]] virtual std::string GetHandshakeConnectionText() const;
  // The accepting side of the handshake, on the incoming-data thread, for
  // a decoded frame: true when it was a handshake request (frame taken),
  // whatever its outcome. A request shorter than 128 bytes, or whose name
  // or digest field holds no NUL, is refused like a wrong digest: no reply.
  virtual bool HandleHandshake(uint8_t* frame, int32_t length);
  // The version this end names in its handshake replies. Tests stand in
  // for a peer of another version.
  [[nodiscard]] virtual int32_t GetHandshakeReplyVersion() const;
  // The handshake succeeded (on the connecting side after the reply, on
  // the accepting side after the reply went out). The base resets and
  // enables the sequence tracking and, on the connecting side, enables the
  // keep-alive; overrides call it.
  virtual void OnHandshakeCompleted();

  // --- listening ------------------------------------------------------------------
  // A new accepted connection object, not started; null when none can be
  // made. Listening kinds return their own accepted kind.
  [[nodiscard]] virtual std::unique_ptr<CCommAcceptedSocket> AllocateAcceptedSocket();
  // Sets up and starts an accepted connection; false (the caller closes the
  // socket) when it is refused: not listening, a limit reached, a handle
  // already known, or the set-up failed.
  [[nodiscard]] virtual bool CreateAcceptedConnection(CPlatformSocket socket, CCoreString address, int32_t port);
  // An accepted connection's event loop ended (on its thread): it moves to
  // the removed list. False when it was not in the map.
  bool RemoveAcceptedSocket(CCommAcceptedSocket* accepted);
  // Notification for listening kinds after a removal; false by default.
  virtual bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted);
  // Notification for listening kinds, on the listener's event thread: the
  // connection accepted from address and port could not start its threads
  // and was closed at once. For the owner's event; the base does nothing.
  virtual void OnAcceptedConnectionNotStarted(const CCoreString& address, int32_t port);
  // The listen-restart timer's tick: while listening is wanted and the
  // listen has ended, listens again on the local port, on the local
  // address while it is still this computer's, else on this computer's
  // first address (GetThisComputerAddress). Success disables the timer;
  // failure leaves it to try again.
  void RestartListening();
  // The listen-restart timer: enabled while a restart is pending. For
  // listening kinds that watch or hasten it.
  [[nodiscard]] CCommSystemTimer& GetListenRestartTimer();
  void OnAcceptEvent(int32_t error) override;

  // Closes the connection, stops the socket's threads and leaves the
  // registry; later calls do nothing. Every most-derived destructor calls it
  // first.
  void ShutdownSocket();

  // The event thread: creates the incoming-data processor when there is
  // none, opens the connection for the role, and runs the event loop.
  [[nodiscard]] bool Run() override;

  // Authenticated and version confirmed cleared; a listening socket whose
  // owner still wants it to listen enables the listen restart. Returns
  // false. Override point: programs run this, then tell their owner.
  bool OnClose() override;
  // True when the local address is empty or belongs to this computer
  // (IsLocalAddress); loopback addresses always do.
  bool OnIdleCheck() override;
  // Whether address is one of this computer's; tests replace it.
  [[nodiscard]] virtual bool IsLocalAddress(const CCoreString& address) const;
  // Where a connection to this computer goes (ConnectToPort), and where a
  // listen on an address that is not this computer's goes: its first
  // address (GetLocalHostAddress); tests replace it.
  [[nodiscard]] virtual CCoreString GetThisComputerAddress() const;

  [[nodiscard]] uint8_t* AllocateBlock(int32_t size) override;
  void FreeBlock(uint8_t* buffer) override;
  bool QueueReceivedData(uint8_t* buffer, int32_t length) override;
  // Before the log-in: the frame limit of the phase, so that a peer that
  // sends more than it may makes the server read no more than that.
  [[nodiscard]] int32_t GetReceiveBlockLimit() const override;
  int32_t ReceiveInPlace(uint32_t waiting) override;
  void WakeIncomingProcessor() override;
  // Flushes the incoming-data thread: its frames are dispatched before the
  // close clears the connected and authenticated flags.
  void FinishIncomingData() override;
  void SignalReady() override;

  // CCommIncomingDataOwner, on the incoming-data thread.
  bool OnFrameReceived(uint8_t* buffer, int32_t length) override;
  void OnForceCloseRequested(ECommForceCloseReason reason) override;
  [[nodiscard]] bool IsAwaitingAuthentication() const override;
  [[nodiscard]] bool IsAcceptedConnection() const override;
  [[nodiscard]] bool IsLogInOverdue() const override;
  [[nodiscard]] bool IsBeforeLogIn() const override;

  // Checks and decodes a received frame, then dispatches it; owns frame
  // from the call on. False when it was dropped.
  virtual bool ProcessReceivedFrame(uint8_t* frame, int32_t length);
  // Hands a decoded frame on (see the top of this header); owns frame.
  virtual bool DispatchFrame(uint8_t* frame, int32_t length);

  // Seams (see the top of this header).
  // The connecting side's handshake, run by Connect once connected. The
  // base counts a connection without handshake (or without manager) as
  // authenticated and refuses every other.
  [[nodiscard]] virtual bool PerformHandshake();
  // A decoded frame of the connection itself; true when taken (the callee
  // then owns frame). The base takes keep-alives, lost-number queries and
  // their answers.
  virtual bool HandleConnectionFrame(uint8_t* frame, int32_t length);
  // Under the send lock: numbers frame when it needs a number and writes
  // the acknowledgement; true when it took a new number. When numbers are
  // used up the connection is force-closed (the send then fails).
  virtual bool AssignSequence(CCommTransactionContext& context, uint8_t* frame);
  // After a successful send of a newly numbered frame: wire holds the bytes
  // that went out (encoded and sealed). The context's id, the frame's number
  // and whether wire is the context's own frame are read before the send:
  // once the bytes are out, the reply may come back and the context be
  // released, its frame given back and reused, before the send returns. So
  // wire is read only when it is not the context's frame.
  virtual void RecordSequenceSent(int64_t transactionId, int32_t sequence, const uint8_t* wire, int32_t wireLength,
                                  bool heldByContext);
  // A received, decoded frame; false for a duplicate, which is dropped, and
  // for an impossible number, which also force-closes the connection.
  virtual bool AcceptSequence(const uint8_t* frame);
  // The first step of CloseSocket, under the close lock.
  virtual void OnClosing();
  // Connection frames of types 3, 4 and 5 (HandleConnectionFrame); each
  // takes frame.
  bool HandleKeepAlive(uint8_t* frame, int32_t length);
  bool HandleTransactionQuery(uint8_t* frame, int32_t length);
  bool HandleTransactionQueryReply(uint8_t* frame, int32_t length);
  // The listening step of the event thread: binds the local address and
  // port and listens; the local port becomes the bound one.
  virtual bool OpenListeningSocket(int32_t port);

  // The outgoing connection's steps on the event thread.
  virtual bool OpenClientConnection(CCoreString address, int32_t port);
  virtual bool ConnectToHost(CCoreString address, int32_t port);
  // Makes the socket active and creates the TCP socket with all events
  // selected.
  virtual bool CreateSocket();

  virtual bool CreateIncomingProcessor();
  virtual bool DeleteIncomingProcessor();

  void SetAuthenticated(bool authenticated);
  void SetVersionConfirmed(bool confirmed);
  void SetSocketRole(ECommSocketRole role);
  // Both ends of the connection, under the info lock.
  void SetEndpoints(const CCoreString& localAddress, int32_t localPort, const CCoreString& remoteAddress,
                    int32_t remotePort);

 private:
  friend class CCommSocketForceCloseTimer;

  // The force-close timer's tick: closes without waiting for the peer.
  void ForceCloseNow();
  // Starts the force-close timer's thread once.
  void StartTimers();
  // At the start of a connection: starts the keep-alive and sequence
  // timers' threads once, resets the sequence state, and enables the
  // timers when there is no handshake to do it.
  void StartSequenceTracking();
  // Stops both timers' threads for good.
  void StopSequenceTracking();
  [[nodiscard]] static std::unique_ptr<CCommSocketTransactionManager> MakeTransactionManager(CCommSocket& socket);
  [[nodiscard]] static std::unique_ptr<CCommSystemTimer> MakeKeepAliveTimer(CCommSocket& socket);
  // Drops what the incoming-data thread still holds of a previous
  // connection and restarts its watch.
  void ResetIncomingData();
  [[nodiscard]] bool IsAuthenticatedForFrames() const;
  // Authenticated, but the log-in the listener requires has not happened.
  [[nodiscard]] bool IsAwaitingLogIn() const;
  // Before the log-in, a request of a type not allowed then is answered
  // with reply 6 here; true when frame was such a request (taken).
  bool RefuseBeforeLogIn(uint8_t* frame, int32_t length);
  // The idle time before the log-in counts again from now.
  void NoteLogInIdleStart();
  // Gives the incoming-data processor the limit of the current phase.
  void ApplyReceiveFrameLimit();
  // Whether a decoded frame of length bytes holds at least needed payload
  // bytes: by length, and by its plain length when its encrypt flag is set
  // (a decoded frame keeps its encrypted size), else its carried length.
  [[nodiscard]] static bool HasDecodedPayload(const uint8_t* frame, int32_t length, int32_t needed);
  [[nodiscard]] CCommIncomingTransactionProcessor* GetIncomingProcessor();
  // Makes the incoming processor when there is none and the socket is
  // bound; false only when a bound socket's processor cannot start.
  [[nodiscard]] bool HasIncomingProcessorIfBound();
  // Ends the previous connection before a new one. REQUIRES: close lock.
  void EndPreviousConnection();
  // Stops wanting to listen and ends a pending listen restart, waiting for
  // a running one (unless called by it). REQUIRES: close lock not held (the
  // restart takes it).
  void EndListenRestart();

  std::atomic<ECommSocketRole> m_role{ECommSocketRole::kOutgoing};
  std::atomic<int32_t> m_connectionClass{kDefaultConnectionClass};
  std::atomic<CCommTransactionContextManager*> m_contextManager{nullptr};
  std::atomic<CCommTransactionRouter*> m_router{nullptr};
  std::atomic<int32_t> m_socketNumber{-1};
  std::atomic<bool> m_handshakeEnabled{true};
  std::atomic<bool> m_authenticated{false};
  // Set by Connect until its handshake has ended; meanwhile only the
  // handshake request may go out (see TransmitFrame).
  std::atomic<bool> m_handshakePending{false};
  std::atomic<bool> m_strictVersion{true};
  std::atomic<bool> m_versionConfirmed{false};
  std::atomic<int32_t> m_handshakeAnsweredVersion{0};
  std::atomic<bool> m_shutDown{false};
  // Set by the event thread when it is ready, or has given up.
  CPlatformEvent m_readyEvent{false, false};

  mutable CCoreLock m_infoLock;
  CCoreString m_localAddress QV_GUARDED_BY(m_infoLock);
  int32_t m_localPort QV_GUARDED_BY(m_infoLock) = 0;
  CCoreString m_remoteAddress QV_GUARDED_BY(m_infoLock);
  int32_t m_remotePort QV_GUARDED_BY(m_infoLock) = 0;

  // Replaced only while no thread of the socket runs (SetContextManager).
  std::unique_ptr<CCommFrameCoder> m_coder;
  CCoreLock m_incomingLock;
  std::unique_ptr<CCommIncomingTransactionProcessor> m_incoming QV_GUARDED_BY(m_incomingLock);
  std::unique_ptr<CCommSocketForceCloseTimer> m_forceCloseTimer;
  std::atomic<bool> m_timersStarted{false};
  std::unique_ptr<CCommSocketTransactionManager> m_transactionManager{MakeTransactionManager(*this)};
  std::unique_ptr<CCommSystemTimer> m_keepAliveTimer{MakeKeepAliveTimer(*this)};
  std::atomic<bool> m_sequenceTimersStarted{false};

  CCommConnectionAuthenticationManager m_authentication;

  // Listening: the running accepted connections by descriptor number, and
  // those that ended and await freeing. Connections are destroyed outside
  // the lock: their destruction waits for their threads, which take it.
  mutable CCoreLock m_acceptedLock;
  std::unordered_map<int64_t, std::unique_ptr<CCommAcceptedSocket>> m_accepted QV_GUARDED_BY(m_acceptedLock);
  std::vector<std::unique_ptr<CCommAcceptedSocket>> m_removed QV_GUARDED_BY(m_acceptedLock);
  CPlatformEvent m_noAcceptedEvent{true, true};
  std::atomic<bool> m_listeningWanted{false};
  // A restart runs; it takes the close lock, so it never runs under it.
  std::atomic<bool> m_restartInProgress{false};
  std::atomic<int32_t> m_maxAccepted{kDefaultMaxAcceptedConnections};
  std::atomic<int32_t> m_maxPerAddress{kDefaultMaxConnectionsPerAddress};
  std::atomic<CCommRBLManager*> m_peerChecker{nullptr};
  // The log-in rules (RequireLogIn); copied to accepted connections before
  // they start, and not changed while connections run.
  uint64_t m_logInIdleLimitMs = 0;
  int32_t m_maxNotLoggedInPerAddress = 0;
  std::bitset<kCommMaxTransactionType + 1> m_typesBeforeLogIn;
  std::atomic<bool> m_loggedIn{false};
  // Requests of the allowed types received before the log-in whose
  // answer has not gone out; while any is, the connection is not idle.
  std::atomic<int32_t> m_logInRequestsPending{0};
  std::atomic<uint64_t> m_logInIdleStartMs{0};
  std::atomic<int32_t> m_maxFrameSize{kCommDefaultMaxFrameSize};
  // The accepted connection's listener; null otherwise.
  std::atomic<CCommSocket*> m_parent{nullptr};
  std::atomic<int64_t> m_acceptedKey{-1};
  std::unique_ptr<CCommSocketAcceptedSocketCleanupTimer> m_cleanupTimer;
  std::unique_ptr<CCommSocketListenRestartTimer> m_listenRestartTimer;
};
