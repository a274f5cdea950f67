#pragma once
// CCommIncomingDataOwner: what an incoming-data processor needs of the
// connection that owns it (CCommSocket implements it): somewhere to deliver
// what it cut from the stream, a way to have the connection closed, and
// the facts of the authentication and log-in watches. Tests implement it
// with fakes.
//
// Thread safety: every operation is called on the processor's thread; the
// owner must make the two queries safe against its other threads.

#include <cstdint>

// Why a processor asks for its connection to be closed.
enum class ECommForceCloseReason {
  kBadHeader,         // a header failed its check: the frame boundary is lost
  kOversizedFrame,    // a header announced a frame past the maximum frame size
  kNoMemory,          // no buffer for a frame; bytes had to be dropped
  kFrameTimeout,      // a frame stayed incomplete for too long
  kNotAuthenticated,  // an accepted connection did not authenticate in time
  kNotLoggedIn,       // an accepted connection stayed idle too long without logging in
};

class CCommIncomingDataOwner {
 public:
  virtual ~CCommIncomingDataOwner() = default;

  // A frame (or, for a raw-stream processor, a piece of the stream): a
  // block of the processor's cache that the owner now owns and gives back.
  virtual bool OnFrameReceived(uint8_t* buffer, int32_t length) = 0;

  // The connection must be closed; the queue has been dropped. Must not
  // wait for the processor's thread (the caller is that thread): close
  // through another thread, as the force-close timer does.
  virtual void OnForceCloseRequested(ECommForceCloseReason reason) = 0;

  // Handshake enabled and not authenticated yet.
  [[nodiscard]] virtual bool IsAwaitingAuthentication() const = 0;
  // The connection was accepted by a listening socket.
  [[nodiscard]] virtual bool IsAcceptedConnection() const = 0;

  // Authenticated, not logged in, and idle (no request awaiting its
  // answer) for longer than its listener allows: the processor closes it.
  // False by default.
  [[nodiscard]] virtual bool IsLogInOverdue() const { return false; }
  // Not logged in yet: every frame must then arrive whole within
  // kFrameGapMs of its first byte, not merely without a gap that long.
  // False by default.
  [[nodiscard]] virtual bool IsBeforeLogIn() const { return false; }
};
