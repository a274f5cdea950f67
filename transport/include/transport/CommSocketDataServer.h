#pragma once
// CCommSocketDataServer: the socket kind (connection class 2) of
// the link between the connection point server and a data server. Both
// ends derive their sockets of this link from it.
// It only names the kind of peer; everything else is CCommSocket's.
//
// Thread safety: as CCommSocket.

#include <cstdint>

#include "transport/CommSocket.h"

class CCommSocketDataServer : public CCommSocket {
 public:
  static constexpr int32_t kConnectionClass = 2;

  CCommSocketDataServer();
  // Closes the connection and stops the socket's threads (ShutdownSocket).
  ~CCommSocketDataServer() override;
};
