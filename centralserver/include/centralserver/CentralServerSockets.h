#pragma once
// The central server's two listening sockets. CCentralServerCPSocket
// accepts the connection point servers (connection class 3),
// CCentralServerAdminSocket the administrator programs and setup tools
// (class 0); both hand every request to the server's incoming router. When
// an administrator connection ends, its account's session (and the editing
// lock it may hold) ends with it.
//
// Thread safety: as CCommSocket; the removal notice runs on the ended
// connection's thread.

#include <cstdint>

#include "transport/CommSocketAdmin.h"
#include "transport/CommSocketCentralServer.h"

class CCentralServerAdminManager;

class CCentralServerCPSocket : public CCommSocketCentralServer {
 public:
  CCentralServerCPSocket() = default;
  ~CCentralServerCPSocket() override;
};

class CCentralServerAdminSocket : public CCommSocketAdmin {
 public:
  CCentralServerAdminSocket() = default;
  ~CCentralServerAdminSocket() override;

  // Borrowed; REQUIRES: set before listening, outlives the socket.
  void SetAdminManager(CCentralServerAdminManager* administrators) { m_administrators = administrators; }

 protected:
  bool OnAcceptedSocketRemoved(CCommAcceptedSocket* accepted) override;

 private:
  CCentralServerAdminManager* m_administrators = nullptr;
};
