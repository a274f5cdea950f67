/*
 * Sets its connection class when built and shuts the socket down when destroyed.
 */
#include "transport/CommSocketCentralServer.h"

CCommSocketCentralServer::CCommSocketCentralServer() { SetConnectionClass(kConnectionClass); }

CCommSocketCentralServer::~CCommSocketCentralServer() { ShutdownSocket(); }
