#pragma once
// CCommSocketAcceptedSocketCleanupTimer: frees a listening socket's ended
// accepted connections every period (2000 ms) while it listens.
//
// Thread safety: as CCommSystemTimer; the socket owns and stops it.

#include "transport/CommSystemTimer.h"

class CCommSocket;

class CCommSocketAcceptedSocketCleanupTimer : public CCommSystemTimer {
 public:
  // REQUIRES: socket outlives the timer's thread.
  explicit CCommSocketAcceptedSocketCleanupTimer(CCommSocket& socket);
  ~CCommSocketAcceptedSocketCleanupTimer() override;

 protected:
  void OnTimer() override;

 private:
  CCommSocket& m_socket;
};
