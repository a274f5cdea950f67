/*
 * Forces its socket closed on the first tick; disabling comes first, so an Enable made during the
 * close is kept.
 */
#include "CommSocketForceCloseTimer.h"

#include "transport/CommSocket.h"

CCommSocketForceCloseTimer::CCommSocketForceCloseTimer(CCommSocket& socket) : m_socket(socket) {}

CCommSocketForceCloseTimer::~CCommSocketForceCloseTimer() { Shutdown(); }

void CCommSocketForceCloseTimer::OnTimer() {
  Disable();
  m_socket.ForceCloseNow();
}
