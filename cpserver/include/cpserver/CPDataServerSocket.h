#pragma once
// CCPDataServerSocket: the connection of one data server link
// (CCPServerDataServerInterface) to its data server. It decodes and encodes
// only the frames of the client listener's filter
// (CCPServerClientInterface::IsClientTransactionType): relayed database
// requests and their replies pass through still encoded, only their headers
// read. When the connection closes it tells its link.
//
// Thread safety: as CCommSocket.

#include "transport/CommSocketDataServer.h"

class CCPServerDataServerInterface;

class CCPDataServerSocket : public CCommSocketDataServer {
 public:
  // REQUIRES: link outlives the socket.
  explicit CCPDataServerSocket(CCPServerDataServerInterface& link);
  ~CCPDataServerSocket() override;

  [[nodiscard]] bool IsFrameEncoded(const uint8_t* frame) override;

 protected:
  // The transport's close handling, then the link's.
  bool OnClose() override;

 private:
  CCPServerDataServerInterface& m_link;
};
