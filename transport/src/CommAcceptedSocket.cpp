/*
 * Ties a socket made by accepting a connection to its parent: the parent decides whether a frame
 * is encoded and removes the socket when its run ends; without a parent the CCommSocket rule
 * decides.
 */
#include "transport/CommAcceptedSocket.h"

CCommAcceptedSocket::CCommAcceptedSocket() { SetSocketRole(ECommSocketRole::kAccepted); }

CCommAcceptedSocket::~CCommAcceptedSocket() { ShutdownSocket(); }

CCommSocket* CCommAcceptedSocket::GetParent() const { return m_parent.load(); }

int64_t CCommAcceptedSocket::GetAcceptedKey() const { return m_acceptedKey.load(); }

bool CCommAcceptedSocket::IsFrameEncoded(const uint8_t* frame) {
  CCommSocket* parent = GetParent();
  return parent != nullptr ? parent->IsFrameEncoded(frame) : CCommSocket::IsFrameEncoded(frame);
}

bool CCommAcceptedSocket::OnRunEnd() {
  CCommSocket* parent = GetParent();
  return parent != nullptr && parent->RemoveAcceptedSocket(this);
}
