#pragma once
// CCommAcceptedSocket: one connection that a listening CCommSocket accepted.
// The listening socket (its parent) makes it, owns it and frees it: when its
// event loop ends it hands itself back to the parent (OnRunEnd), which frees
// it at the next clean-up. Its frame coding follows the parent's decision,
// so that a listening kind decides it once for all its connections.
//
// Thread safety: as CCommSocket; the parent pointer is set before the
// connection starts and never changes.

#include "transport/CommSocket.h"

class CCommAcceptedSocket : public CCommSocket {
 public:
  CCommAcceptedSocket();
  ~CCommAcceptedSocket() override;

  // The listening socket that accepted this connection; null before.
  [[nodiscard]] CCommSocket* GetParent() const;
  // The descriptor number it was accepted under (its key in the parent's
  // map); -1 before.
  [[nodiscard]] int64_t GetAcceptedKey() const;

  // The parent's answer when there is a parent, else the frame's flag.
  [[nodiscard]] bool IsFrameEncoded(const uint8_t* frame) override;

 protected:
  // Tells the parent that this connection ended.
  bool OnRunEnd() override;
};
