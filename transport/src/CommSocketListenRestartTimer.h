#pragma once
// CCommSocketListenRestartTimer: listens again, every period (2000 ms), for
// a listening socket whose listen ended without its owner asking (its
// address went away and the idle check closed it), until a listen succeeds.
// The socket enables it from its close; a successful restart disables it.
//
// Thread safety: as CCommSystemTimer; the socket owns and stops it.

#include "transport/CommSystemTimer.h"

class CCommSocket;

class CCommSocketListenRestartTimer : public CCommSystemTimer {
 public:
  // REQUIRES: socket outlives the timer's thread.
  explicit CCommSocketListenRestartTimer(CCommSocket& socket);
  ~CCommSocketListenRestartTimer() override;

 protected:
  void OnTimer() override;

 private:
  CCommSocket& m_socket;
};
