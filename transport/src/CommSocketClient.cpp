/*
 * Gives the socket its connection class, and shuts it down on destruction.
 */
#include "transport/CommSocketClient.h"

CCommSocketClient::CCommSocketClient() { SetConnectionClass(kConnectionClass); }

CCommSocketClient::~CCommSocketClient() { ShutdownSocket(); }
