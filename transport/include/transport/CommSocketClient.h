#pragma once
// CCommSocketClient: the socket kind (connection class 1) of
// the client link: the client programs with the connection point server.
// Both ends derive their sockets of this link from it.
// It only names the kind of peer; everything else is CCommSocket's.
//
// Thread safety: as CCommSocket.

#include <cstdint>

#include "transport/CommSocket.h"

class CCommSocketClient : public CCommSocket {
 public:
  static constexpr int32_t kConnectionClass = 1;

  CCommSocketClient();
  // Closes the connection and stops the socket's threads (ShutdownSocket).
  ~CCommSocketClient() override;
};
