#pragma once
// CClientInterface: the client's one connection to a connection point
// server: the connection options, the connect and the handshake, the log-in
// and log-out, the synchronous send-and-wait that every request method
// uses, the set of blocked databases and the report of a lost connection.
// CClientDataServerInterface derives it and adds the request methods; the
// data manager embeds that and receives the events through it. It knows
// the logged-in user and the database ids of frame headers, nothing of
// projects or files.
//
// Log-in (25) payload, as sent:
//   offset   size  field
//   0        4     int32 0
//   4        var   text: user name
//   then     var   text: password (the only place the password goes)
// UserLogInReply: +0 int32 result, +4 int64 user id, +12 int32 reserved, +16 text
// the user's full name, then text the connection point server's name.
// Log-out (28): +0 int64 user id; StatusReply.
// Global options (100): no payload; GetGlobalOptionsReply: +0 five flag bytes, +6 int32
// date order, +10 int32 reserved, +14 text the domain name, then a text.
//
// A database is blocked after a failed wait for a request about it, until
// ClearBlockedDatabases; no request about a blocked database leaves the
// client. A TransactionNotHandledReply fails its request alone. Database id -1 is never
// blocked.
// Every close resets the log-in state; the blocked set and the global
// options snapshot survive it.
//
// Thread safety: requests run on the calling thread, one program thread at
// a time (the data manager's). The socket's thread reports the close
// (OnConnectionClosed, OnConnectionLost); the log-in state and the blocked
// set are guarded by the interface lock, so both sides may touch them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "client/data/ClientIncomingRouter.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/ClientInterfaceSocket.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/GlobalOptions.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/DefaultPorts.h"
#include "transport/TransactionTypes.h"

class CCommTransactionContext;

// Results of LogIn besides the server's own codes (1 elsewhere logged in,
// 2 refused, 3 the connection point server is not logged in centrally).
inline constexpr int32_t kLogInOk = 0;
inline constexpr int32_t kLogInFailed = 4;
inline constexpr int32_t kLogInNoAnswer = 5;

// What the last Connect found.
enum class EClientConnectResult : int32_t {
  kNone = 0,      // no Connect yet
  kConnected,     // connected, the handshake passed
  kNotReached,    // nothing answered the handshake (nothing listens, or silence)
  kOtherVersion,  // the server answered the handshake with another version
};

// Why the last request that failed got no usable answer, for a message
// that tells the user what is known.
enum class EClientRequestFailure : int32_t {
  kNone = 0,        // no request failed since ClearLastRequestFailure
  kNotSent,         // not logged in or not connected: nothing left the client
  kBlocked,         // its database is blocked: nothing left the client
  kConnectionLost,  // the connection ended before the reply came
  kNoAnswer,        // the wait's bound passed with the connection still up
  kRefused,         // answered with the generic reply 6
};

struct SClientRequestFailure {
  EClientRequestFailure kind = EClientRequestFailure::kNone;
  // The request's type and database id; -1 with kNone.
  int32_t type = -1;
  int64_t databaseId = -1;
};

class CClientInterface {
 public:
  // manager: the connection's transaction context manager; null makes the
  // transport's own (tests give one whose waits run on a manual clock).
  // Loads the options file.
  explicit CClientInterface(std::unique_ptr<CCommTransactionContextManager> manager = nullptr);
  virtual ~CClientInterface();

  CClientInterface(const CClientInterface&) = delete;
  CClientInterface& operator=(const CClientInterface&) = delete;

  // Opens a new connection to the configured connection point server (see
  // ConnectSocket); true when connected and the handshake passed.
  [[nodiscard]] bool Connect();
  // What the last Connect found; it stays until the next Connect.
  [[nodiscard]] EClientConnectResult GetLastConnectResult() const { return m_lastConnect.load(); }
  // 0 logged in; 4 not connected or an answer that is not a whole UserLogInReply;
  // 5 no answer; else the reply's result. Any non-zero result closes the
  // connection. The password goes into the request frame only, which is
  // wiped before it is given back.
  [[nodiscard]] int32_t LogIn(const CCoreString& userName, const CCoreString& password);
  // The status byte of the log-out's answer; false when not logged in.
  // Once it returns the client is logged out, answered or not; the
  // connection stays open.
  bool LogOut();
  // LogOut, then Close; LogOut's result; false without a socket.
  bool Disconnect();
  // Closes and deletes the socket; true when a connected socket closed.
  bool Close();

  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] bool IsLoggedIn() const;
  [[nodiscard]] bool IsLoggedInUser(int64_t userId) const;
  [[nodiscard]] int64_t GetUserId() const;
  // Empty unless logged in.
  [[nodiscard]] CCoreString GetUserName() const;
  [[nodiscard]] CCoreString GetConnectionPointServerName() const;

  // Reloads the global options snapshot (100/101); true on GetGlobalOptionsReply.
  bool GetGlobalOptions();
  [[nodiscard]] CGlobalOptions GetGlobalOptionsSnapshot() const;
  // The domain name text of the snapshot.
  [[nodiscard]] CCoreString GetDomainName() const;

  // A zero-filled request frame of totalLength bytes with type, the
  // logged-in user's id and databaseId in its header; null when no block
  // can be had. The caller hands it to one of the three sends below.
  [[nodiscard]] uint8_t* AllocateRequest(ETransactionType type, int64_t totalLength, int64_t databaseId);
  // Sends request (taken in every case) and waits. Null, nothing sent, for
  // a null holder, while not logged in or for a blocked database; null
  // after a failed wait (the database is then blocked). Otherwise the
  // reply frame (a TransactionNotHandledReply blocks nothing); *context holds it until
  // ReleaseReply. REQUIRES: context is not null.
  [[nodiscard]] uint8_t* SendRequestAndWait(uint8_t* request, CCommTransactionContext** context);
  // A request sent by SendRequestForReply whose reply is still to be
  // collected; kept by the caller until CollectReply.
  struct SPendingRequest {
    CCommTransactionContext* context = nullptr;
    int64_t transactionId = -1;
    // Nothing went out and the failure is noted: CollectReply gives null
    // and blocks nothing.
    bool refused = false;
    bool wasActive = false;
    uint8_t header[kCommFrameHeaderSize] = {};
  };
  // The two halves of SendRequestAndWait, so that several requests are in
  // flight on the connection at once: SendRequestForReply sends request
  // (taken in every case) and returns at once; CollectReply waits for its
  // reply and gives what SendRequestAndWait would have given, with the same
  // failures noted, databases blocked and events raised. Every pending
  // request must be collected, in any order. REQUIRES: the pointers not
  // null; context as for SendRequestAndWait.
  void SendRequestForReply(uint8_t* request, SPendingRequest* pending);
  [[nodiscard]] uint8_t* CollectReply(SPendingRequest* pending, CCommTransactionContext** context);
  // The status byte of a StatusReply, else 0; the reply is released.
  // *answered (when not null) tells a StatusReply from none.
  [[nodiscard]] uint8_t SendStatusRequest(uint8_t* request, bool* answered = nullptr);
  // The value of a ValueReply, else -1; the reply is released.
  [[nodiscard]] int64_t SendValueRequest(uint8_t* request);
  bool ReleaseReply(CCommTransactionContext* context);

  // The last failure SendRequestAndWait met (each failure replaces the one
  // before); kind kNone after ClearLastRequestFailure.
  [[nodiscard]] SClientRequestFailure GetLastRequestFailure() const;
  void ClearLastRequestFailure();

  // True without an active socket, while not logged in, or for a blocked
  // database.
  [[nodiscard]] bool IsDatabaseBlocked(int64_t databaseId) const;
  void ClearBlockedDatabases();

  // Options 41 and 39, saved at once; an empty address changes nothing.
  bool SetServerAddress(const CCoreString& address);
  [[nodiscard]] CCoreString GetServerAddress();
  bool SetServerPort(int32_t port);

  [[nodiscard]] CClientInterfaceOptions& GetOptions() { return m_options; }
  [[nodiscard]] CCommTransactionContextManager& GetContextManager() { return *m_manager; }

  // --- events, in slot order ---------------------------------------------
  // The socket closed (on the socket's thread): calls OnConnectionLost
  // unless this client asked for the close (an idle close, reason 7777,
  // counts as lost), then resets the log-in state.
  virtual void OnConnectionClosed(int32_t closeReason);
  virtual void OnConnectionLost();
  // A request failed (value 0, its wait failed, and databaseId is blocked
  // by then unless it is -1) or was refused by a reply 6 (value its first
  // payload int32; nothing is blocked). The base does nothing more.
  virtual void OnRequestFailed(int32_t value, int64_t databaseId);
  // Asked every 1000 ms once a wait has lasted 5000 ms; true waits on. The
  // base ends the wait.
  [[nodiscard]] virtual bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs);
  virtual void OnWaitTick(CCommTransactionContext& context, bool replyArrived);

 protected:
  // Seams: the socket made for each connection, the connect itself and
  // this computer's host name. Tests replace them.
  [[nodiscard]] virtual std::unique_ptr<CClientInterfaceSocket> CreateSocket();
  [[nodiscard]] virtual bool ConnectSocket(CClientInterfaceSocket& socket, const CCoreString& address, int32_t port);
  [[nodiscard]] virtual CCoreString GetLocalHostName() const;

 private:
  // Sends without the log-in and blocking checks; the reply or null.
  [[nodiscard]] uint8_t* SendOnSocket(uint8_t* request, CCommTransactionContext** context);
  void ResetLogInState();
  void NoteRequestFailure(EClientRequestFailure kind, const uint8_t* request);
  // Adds databaseId (not -1) to the blocked set.
  void BlockDatabase(int64_t databaseId);

  std::unique_ptr<CCommTransactionContextManager> m_manager;
  CClientIncomingRouter m_router;
  std::unique_ptr<CClientInterfaceSocket> m_socket;
  std::atomic<bool> m_versionConfirmed{false};
  std::atomic<EClientConnectResult> m_lastConnect{EClientConnectResult::kNone};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_closing{false};

  mutable CCoreLock m_lock;
  bool m_loggedIn QV_GUARDED_BY(m_lock) = false;
  CCoreString m_userName QV_GUARDED_BY(m_lock);
  int64_t m_userId QV_GUARDED_BY(m_lock) = -1;
  CCoreString m_serverName QV_GUARDED_BY(m_lock);
  CGlobalOptions m_globalOptions QV_GUARDED_BY(m_lock);
  std::set<int64_t> m_blocked QV_GUARDED_BY(m_lock);
  SClientRequestFailure m_lastFailure QV_GUARDED_BY(m_lock);

  CClientInterfaceOptions m_options;
};
