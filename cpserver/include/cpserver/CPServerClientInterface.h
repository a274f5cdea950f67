#pragma once
// CCPServerClientInterface: the connection point server's listening socket
// for clients (connection class 1). Every accepted client connection asks
// it whether to decode a frame: only the types of the frame filter
// (IsClientTransactionType) are decoded on arrival and encoded on sending;
// every other frame travels still encoded, so relayed traffic passes
// through as the client and the data server sent it. When a client
// connection ends, its user is logged out at the central server and
// removed here. No peer checker is set.
//
// Before its log-in a client connection may send only the log-in (25) and
// the global options request (100), which the graphical client sends to
// set up its log-in; every other request is answered with reply 6 by the
// transport. A connection idle that long without logging in is closed
// (kLogInIdleLimitMs), and at most kMaxNotLoggedInPerAddress connections of
// one address may be without a log-in at a time.
//
// Thread safety: as CCommSocket; the removal notice runs on the ended
// connection's thread, the frame question on every connection's threads.

#include <atomic>
#include <cstdint>

#include "transport/CommSocketClient.h"

class CCPServerInterface;

class CCPServerClientInterface : public CCommSocketClient {
 public:
  // Long enough for a person to type a name and a password.
  static constexpr uint64_t kLogInIdleLimitMs = 60000;
  static constexpr int32_t kMaxNotLoggedInPerAddress = 256;

  CCPServerClientInterface();
  ~CCPServerClientInterface() override;

  // Borrowed; null unwires. REQUIRES: outlives the listener's connections.
  void SetOwner(CCPServerInterface* owner) { m_owner.store(owner); }

  // True for the types this server decodes: the connection's own, the
  // status reply, the link, log-in and database list requests it answers,
  // and the administration requests it relays to data servers, with their
  // replies and notifications (the ranges of kClientTypes).
  [[nodiscard]] static bool IsClientTransactionType(int32_t type);
  // The same for a frame's type; false for null.
  [[nodiscard]] static bool IsClientTransactionFrame(const uint8_t* frame);

  // The transport's answer, but false for a frame outside the filter while
  // the owner is set.
  [[nodiscard]] bool IsFrameEncoded(const uint8_t* frame) override;

  // Closes the accepted connection numbered connectionId, from any thread
  // (the close runs on the transport's force-close thread); false when there
  // is no such connection.
  bool CloseConnection(int32_t connectionId);

  // Whether the accepted connection numbered connectionId is still up.
  [[nodiscard]] bool IsConnectionUp(int32_t connectionId) const;

  // Marks the accepted connection numbered connectionId logged in or out
  // (CCommSocket::SetLoggedIn); false when there is no such connection.
  bool MarkLoggedIn(int32_t connectionId, bool loggedIn);

  // Closes the listener and its connections and stops their threads; the
  // socket does not run again. For the owner's destruction.
  void StopForGood() { ShutdownSocket(); }

 protected:
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;
  bool OnClose() override;

 private:
  std::atomic<CCPServerInterface*> m_owner{nullptr};
};
