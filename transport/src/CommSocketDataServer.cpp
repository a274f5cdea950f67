/*
 * Applies its connection class at construction; destruction shuts the socket down.
 */
#include "transport/CommSocketDataServer.h"

CCommSocketDataServer::CCommSocketDataServer() { SetConnectionClass(kConnectionClass); }

CCommSocketDataServer::~CCommSocketDataServer() { ShutdownSocket(); }
