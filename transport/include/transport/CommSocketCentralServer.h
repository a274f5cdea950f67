#pragma once
// CCommSocketCentralServer: the socket kind (connection class 3) of
// the link between the connection point server and the central server.
// Both ends derive their sockets of this link from it.
// It only names the kind of peer; everything else is CCommSocket's.
//
// Thread safety: as CCommSocket.

#include <cstdint>

#include "transport/CommSocket.h"

class CCommSocketCentralServer : public CCommSocket {
 public:
  static constexpr int32_t kConnectionClass = 3;

  CCommSocketCentralServer();
  // Closes the connection and stops the socket's threads (ShutdownSocket).
  ~CCommSocketCentralServer() override;
};
