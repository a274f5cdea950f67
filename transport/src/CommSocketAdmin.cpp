/*
 * Sets its connection class on construction and shuts the socket down on destruction.
 */
#include "transport/CommSocketAdmin.h"

CCommSocketAdmin::CCommSocketAdmin() { SetConnectionClass(kConnectionClass); }

CCommSocketAdmin::~CCommSocketAdmin() { ShutdownSocket(); }
