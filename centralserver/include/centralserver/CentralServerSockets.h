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
// Thread safety: as CCommSocket; the removal notice runs on the ended
// connection's thread.

#include <cstdint>

#include "transport/CommSocketAdmin.h"
#include "transport/CommSocketCentralServer.h"

class CCentralServerAdminManager;
class CCentralServerInterface;

class CCentralServerCPSocket : public CCommSocketCentralServer {
 public:
  CCentralServerCPSocket() = default;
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
  CCentralServerAdminSocket() = default;
  ~CCentralServerAdminSocket() override;

  // Borrowed; REQUIRES: set before listening, outlives the socket.
  void SetAdminManager(CCentralServerAdminManager* administrators) { m_administrators = administrators; }

 protected:
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;
  bool OnClose() override;

 private:
  CCentralServerAdminManager* m_administrators = nullptr;
};
