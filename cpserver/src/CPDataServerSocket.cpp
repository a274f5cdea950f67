/*
 * Socket of a data server link, accepting a frame as encoded only when two checks agree and
 * reporting its close to the link.
 */
#include "cpserver/CPDataServerSocket.h"

#include "cpserver/CPServerClientInterface.h"
#include "cpserver/CPServerDataServerInterface.h"

CCPDataServerSocket::CCPDataServerSocket(CCPServerDataServerInterface& link) : m_link(link) {}

CCPDataServerSocket::~CCPDataServerSocket() { ShutdownSocket(); }

bool CCPDataServerSocket::IsFrameEncoded(const uint8_t* frame) {
  return CCommSocketDataServer::IsFrameEncoded(frame) && CCPServerClientInterface::IsClientTransactionFrame(frame);
}

bool CCPDataServerSocket::OnClose() {
  const bool result = CCommSocketDataServer::OnClose();
  // Told last, after the base class handled the close.
  m_link.OnConnectionClosed();
  return result;
}
