#pragma once
// CCommSocketAdmin: the socket kind (connection class 0) of
// the administration link: the administrator program and the setup
// tools with the central server. Both ends derive their sockets of this
// link from it.
// It only names the kind of peer; everything else is CCommSocket's.
//
// Thread safety: as CCommSocket.

#include <cstdint>

#include "transport/CommSocket.h"

class CCommSocketAdmin : public CCommSocket {
 public:
  static constexpr int32_t kConnectionClass = 0;

  CCommSocketAdmin();
  // Closes the connection and stops the socket's threads (ShutdownSocket).
  ~CCommSocketAdmin() override;
};
