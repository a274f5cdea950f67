#include "CommSocketForceCloseTimer.h"

#include "transport/CommSocket.h"

CCommSocketForceCloseTimer::CCommSocketForceCloseTimer(CCommSocket& socket) : m_socket(socket) {}

CCommSocketForceCloseTimer::~CCommSocketForceCloseTimer() { (void)Shutdown(); }

void CCommSocketForceCloseTimer::OnTimer() {
  (void)Disable();
  m_socket.ForceCloseNow();
}
