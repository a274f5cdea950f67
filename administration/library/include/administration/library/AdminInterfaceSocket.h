#pragma once
// CAdminInterfaceSocket: the administrator's connection to the central
// server's administrator port. It runs the log-in (23), sends the frames
// that carry a password so that the password leaves no copy behind, and
// passes the connection's events to its owning CAdminInterface:
// - CloseSocket (this side closes): the transport's close, then hook 1;
// - OnClose (the transport reports the close, on the socket's event
//   thread): the waits on the connection end, hook 1, and hook 2
//   (OnConnectionDropped) unless this side asked for the close; a close by
//   the idle check (close reason 7777) always counts as dropped;
// - ContinueWaiting and OnWaitEnded: hooks 6 and 7 on the requesting
//   thread.
// Hook 1 may therefore run twice for one close.
//
// AdminLogIn (log-in) and its AdminLogInReply:
//   frame     offset     size  field
//   request   0          4     type 23
//   request   P+0        var   S(user name), then S(password) at the cursor
//   request   total: 66 + 16 + room(user name) + room(password)
//   AdminLogInReply  P+0        1     may-edit-administrators flag
//   AdminLogInReply  P+1        1     not used
//   AdminLogInReply  P+2        4     int32 result (0 logged in, 1 the account has
//                              a session, 2 wrong name or password)
// P+n is frame byte 66 + n; room(x) is CVLStringManager::GetStoredSize.
//
// Thread safety: as CCommSocket. The owner is set before Connect and
// outlives the socket (or is cleared first).

#include <atomic>
#include <cstdint>

#include "foundation/CoreString.h"
#include "transport/CommSocketAdmin.h"

class CAdminInterface;

// Log-in results; 0 to 2 come from the central server.
inline constexpr int32_t kAdminLogInOk = 0;
inline constexpr int32_t kAdminLogInAlreadyLoggedIn = 1;
inline constexpr int32_t kAdminLogInRefused = 2;
inline constexpr int32_t kAdminLogInNoConnection = 3;

class CAdminInterfaceSocket : public CCommSocketAdmin {
 public:
  CAdminInterfaceSocket() = default;
  ~CAdminInterfaceSocket() override;

  void SetOwner(CAdminInterface* owner) { m_owner.store(owner); }
  [[nodiscard]] CAdminInterface* GetOwner() const { return m_owner.load(); }

  // Clears the close-requested flag, then the transport's connect.
  [[nodiscard]] bool Connect(CCoreString address, int32_t port) override;
  // Sets the close-requested flag, runs the transport's close, then hook
  // 1; the transport's result.
  bool CloseSocket() override;

  // Hook 6 of the owner; false without one.
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override;
  // Hook 7 of the owner with 1 when the reply came, else 0.
  void OnWaitEnded(CCommTransactionContext& context, bool result) override;
  // The connection went without this side asking: hook 2 of the owner.
  virtual void OnConnectionDropped();

  // AdminLogIn (see above): the reply's result, *flag its P+0 byte.
  // 3 when not connected, without context manager, when no frame can be
  // had, when no reply came, or when the reply is not a 24 holding both
  // fields; *flag is then unchanged. The frame's payload is wiped once
  // sent.
  [[nodiscard]] int32_t LogIn(const CCoreString& userName, const CCoreString& password, uint8_t* flag);

  // Sends frame (a request from the bound manager, taken in every case)
  // and waits for its reply as SendRequestAndWait does, but the frame's
  // payload is wiped as soon as the bytes went out or the send was
  // refused: for frames that carry a password. True when the reply came;
  // *context then holds it until the caller releases it, else it is null.
  [[nodiscard]] bool SendSecretAndWait(uint8_t* frame, CCommTransactionContext** context);

 protected:
  bool OnClose() override;
  // For tests of a close that this side asked for and that the idle check
  // made first.
  void SetCloseRequested(bool requested) { m_closeRequested.store(requested); }

 private:
  std::atomic<CAdminInterface*> m_owner{nullptr};
  std::atomic<bool> m_closeRequested{false};
};
