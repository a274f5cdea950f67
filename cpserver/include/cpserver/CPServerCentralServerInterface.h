#pragma once
// CCPServerCentralServerInterface: the connection point server's one link
// to the central server (connection class 3). It logs this server in (9)
// with a proof that it holds the link secret (option 54) and checks the
// central server's proof in 10, so that a server that only answers at the
// address cannot pass for the central server; it checks user log-ins (25)
// and log-outs (28) there, carries the clients' 100 and 103, and retries
// every 2000 ms on its reconnect timer while it is not logged in. The
// requests the central server sends on it go to CCPServerInternalCentralRouter.
//
// Log-in 9 (payload): text name, text challenge, text send time, text MAC
// (each text at the previous one's span); MAC over "cp-central", the name,
// the challenge and the time (CCommLinkProof). ConnectionPointLogInReply: +0 int32 result
// (0 accepted), +4 int32 connection point id, +8 int32 0, +12 text global
// options, then text proof (MAC over "central" and the challenge).
// User log-in 25 (central form): +0 int32 connection point id, +4 text
// name, then text password. UserLogInCentralReply: +0 int32 result, +4 int64 user id,
// +16 int32 n, +22 text full name, n bytes of packed rights at 20 + S (S
// the full name's stored size).
// User log-out 28 (central form): +0 int64 user id, +8 int32 connection
// point id -> StatusReply.
//
// Thread safety: the connect lock keeps one connection attempt at a time;
// the request lock keeps this server's log-in (9) apart from the users'
// log-ins and log-outs (25, 28, the re-log-in of all users), which run side
// by side, each user's in order on its lane of the central request queue;
// the flags are atomic. The close handling runs
// on the socket's threads, the ticks on the timer's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "cpserver/CPServerUser.h"
#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommSocketCentralServer.h"
#include "transport/CommSystemTimer.h"

class CCPServerCentralServerInterface;
class CCPServerInterface;
class CCommTransactionContext;

// The labels of the proofs of ConnectionPointLogIn and its reply.
inline constexpr const char* kCPCentralLogInProofLabel = "cp-central";
inline constexpr const char* kCPCentralLogInReplyProofLabel = "central";

// The reconnect timer of the central link: every 2000 ms while enabled it
// asks the link to try again (OnTimerTick). Tests derive it to run the
// periods by hand (WaitForWake).
class CCPCentralServerConnectionTimer : public CCommSystemTimer {
 public:
  // REQUIRES: link outlives the timer's thread.
  explicit CCPCentralServerConnectionTimer(CCPServerCentralServerInterface& link);
  ~CCPCentralServerConnectionTimer() override;

 protected:
  void OnTimer() override;

 private:
  CCPServerCentralServerInterface& m_link;
};

class CCPServerCentralServerInterface : public CCommSocketCentralServer {
 public:
  CCPServerCentralServerInterface();
  ~CCPServerCentralServerInterface() override;

  // Borrowed. REQUIRES: before SetAddress; outlives the link.
  void SetOwner(CCPServerInterface* owner) { m_owner.store(owner); }
  // Puts timer in place of the default one (its thread starts with the
  // link's first connection attempt). REQUIRES: before SetAddress; timer
  // was made for this link.
  void ReplaceTimer(std::unique_ptr<CCPCentralServerConnectionTimer> timer);
  [[nodiscard]] CCPCentralServerConnectionTimer& GetTimer() { return *m_timer; }

  // Stores the central server's host and port, then ConnectAndLogIn.
  [[nodiscard]] bool SetAddress(const std::string& host, int32_t port);
  // Connects and logs this server in, then all its users again. False when
  // the host is empty, the port invalid, the link secret empty, the
  // connection failed (the timer then tries again) or the log-in was
  // refused or unproven (the connection is closed, the timer tries again).
  [[nodiscard]] bool ConnectAndLogIn();
  // One attempt under the connect lock, unless one runs or the link shuts
  // down.
  bool TryConnect();
  // The timer's tick: TryConnect while not logged in.
  void OnTimerTick();

  // Refused while shutting down.
  [[nodiscard]] bool Connect(CCoreString address, int32_t port) override;
  // Clears logged in and the owner's connection point id and global options
  // text, then the transport's close.
  bool CloseSocket() override;

  // ConnectionPointLogIn and the check of 10's proof; true when accepted and
  // proven (the owner then holds the connection point id and the global
  // options text).
  [[nodiscard]] bool LogInServer();
  // UserLogIn for user: the result of 26 (4 without a usable reply, 3
  // while not logged in and when the link went before the reply came); *userId (not null) is -1 without a reply, else
  // the reply's id, which the record also takes with the full name and the
  // packed rights.
  [[nodiscard]] int32_t LogInUser(const std::string& name, const std::string& password, int64_t* userId,
                                  CCPServerUser& user);
  // UserLogOut for user: the status byte, 0 without a reply or while
  // not logged in.
  [[nodiscard]] uint8_t LogOutUser(const CCPServerUser& user);
  // Logs the user of the connection out at the central server; false for
  // -1 or when there is no such user.
  bool LogOutUserByConnection(int32_t connectionId);
  // Logs every user in again; those the central server refuses (1, 2) are
  // removed and their connections closed; those that got no answer stay
  // for the next log-in of the link. The records are collected under the
  // user manager's lock and logged in outside it.
  void LogInAllUsersAgain();
  // Relays a client's request (100, 103) to the central server and its
  // answer back; TransactionNotHandledReply at once while not logged in. The result is
  // whether a reply went back.
  [[nodiscard]] bool ForwardToCentral(CCommTransactionContext* context);

  // No new attempt, the timer stopped, the attempt in progress ended, the
  // outstanding transactions released.
  void Shutdown();
  // Closes the connection and stops the socket's threads for good. For the
  // owner's destruction.
  void StopForGood();

  [[nodiscard]] bool IsLoggedIn() const { return m_loggedIn.load(); }
  [[nodiscard]] bool IsShuttingDown() const { return m_shuttingDown.load(); }

 protected:
  bool OnClose() override;

 private:
  [[nodiscard]] std::string GetLinkSecret() const;
  void ClearLogIn();
  // Logged in on a connection that is still up.
  [[nodiscard]] bool IsLinkUp() const;

  std::atomic<CCPServerInterface*> m_owner{nullptr};
  CCoreLock m_connectLock;
  std::shared_mutex m_requestLock;
  std::string m_host QV_GUARDED_BY(m_connectLock);
  int32_t m_port QV_GUARDED_BY(m_connectLock) = 0;
  std::atomic<bool> m_connecting{false};
  std::atomic<bool> m_shuttingDown{false};
  std::atomic<bool> m_loggedIn{false};
  std::unique_ptr<CCPCentralServerConnectionTimer> m_timer;
};
