/*
 * Retries the listen on each tick and does not disable itself, so ticks go on until the socket
 * stops them.
 */
#include "CommSocketListenRestartTimer.h"

#include "transport/CommSocket.h"

CCommSocketListenRestartTimer::CCommSocketListenRestartTimer(CCommSocket& socket) : m_socket(socket) {}

CCommSocketListenRestartTimer::~CCommSocketListenRestartTimer() { Shutdown(); }

void CCommSocketListenRestartTimer::OnTimer() { m_socket.RestartListening(); }
