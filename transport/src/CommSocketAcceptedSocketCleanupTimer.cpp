#include "CommSocketAcceptedSocketCleanupTimer.h"

#include "transport/CommSocket.h"

CCommSocketAcceptedSocketCleanupTimer::CCommSocketAcceptedSocketCleanupTimer(CCommSocket& socket)
    : m_socket(socket) {}

CCommSocketAcceptedSocketCleanupTimer::~CCommSocketAcceptedSocketCleanupTimer() { (void)Shutdown(); }

void CCommSocketAcceptedSocketCleanupTimer::OnTimer() { (void)m_socket.FreeRemovedAcceptedSockets(); }
