/*
 * On each tick it has its socket free the removed accepted sockets, and its destructor calls
 * Shutdown while OnTimer still resolves to this class.
 */
#include "CommSocketAcceptedSocketCleanupTimer.h"

#include "transport/CommSocket.h"

CCommSocketAcceptedSocketCleanupTimer::CCommSocketAcceptedSocketCleanupTimer(CCommSocket& socket)
    : m_socket(socket) {}

CCommSocketAcceptedSocketCleanupTimer::~CCommSocketAcceptedSocketCleanupTimer() { Shutdown(); }

void CCommSocketAcceptedSocketCleanupTimer::OnTimer() { m_socket.FreeRemovedAcceptedSockets(); }
