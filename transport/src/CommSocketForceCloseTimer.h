#pragma once
// CCommSocketForceCloseTimer: closes its socket on the timer's own thread,
// for the threads of the socket that must not wait for the close (the
// incoming-data thread asks for it when the stream breaks or an accepted
// connection does not authenticate). Its first tick after Enable disables
// it and closes the socket without waiting for the peer.
//
// Thread safety: as CCommSystemTimer; the socket owns and stops it.

#include "transport/CommSystemTimer.h"

class CCommSocket;

class CCommSocketForceCloseTimer : public CCommSystemTimer {
 public:
  // REQUIRES: socket outlives the timer's thread.
  explicit CCommSocketForceCloseTimer(CCommSocket& socket);
  ~CCommSocketForceCloseTimer() override;

 protected:
  void OnTimer() override;

 private:
  CCommSocket& m_socket;
};
