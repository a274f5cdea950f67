#pragma once
// The central server's two listening sockets. CCentralServerCPSocket
// accepts the connection point servers (connection class 3),
// CCentralServerAdminSocket the administrator programs and setup tools
// (class 0); both hand every request to the server's incoming router. When
// an administrator connection ends, its account's session (and the editing
// lock it may hold) ends with it. When a connection point server's
// connection ends, its server is detached and its users logged out, and the
// administrators are told; the listener closed by the idle check is logged.
//
// Before its log-in a connection may send only its listener's log-in (9 on
// the connection point servers' listener, 23 on the administrators'); every
// other request gets reply 6 from the transport. A connection idle that
// long without logging in is closed (kLogInIdleLimitMs), and each address
// may hold only a few connections without a log-in at a time.
//
// Thread safety: as CCommSocket; the removal notice runs on the ended
// connection's thread.

#include <cstdint>

#include "transport/CommSocketAdmin.h"
#include "transport/CommSocketCentralServer.h"

class CCentralServerAdminManager;
class CCentralServerInterface;

class CCentralServerCPSocket : public CCommSocketCentralServer {
 public:
  // A connection point server logs in as soon as it is connected.
  static constexpr uint64_t kLogInIdleLimitMs = 10000;
  static constexpr int32_t kMaxNotLoggedInPerAddress = 8;

  CCentralServerCPSocket();
  ~CCentralServerCPSocket() override;

  // Borrowed; REQUIRES: set before listening, outlives the socket.
  void SetCentralServer(CCentralServerInterface* server) { m_server = server; }

 protected:
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;
  bool OnClose() override;

 private:
  CCentralServerInterface* m_server = nullptr;
};

class CCentralServerAdminSocket : public CCommSocketAdmin {
 public:
  // The setup tool waits two seconds before its log-in.
  static constexpr uint64_t kLogInIdleLimitMs = 30000;
  static constexpr int32_t kMaxNotLoggedInPerAddress = 16;

  CCentralServerAdminSocket();
  ~CCentralServerAdminSocket() override;

  // Borrowed; REQUIRES: set before listening, outlives the socket.
  void SetAdminManager(CCentralServerAdminManager* administrators) { m_administrators = administrators; }

 protected:
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;
  bool OnClose() override;

 private:
  CCentralServerAdminManager* m_administrators = nullptr;
};
