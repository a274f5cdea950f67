#pragma once
// CCommFrameSender: the transaction side of one connection. It carries the
// send operations that the programs call on a connection (a frame, a
// one-way request, a request and the wait for its reply, a reply, the relay
// of a request to another connection) on top of a few primitives that the
// connection supplies: its number in the registry, its context manager, its
// role and state, and TransmitFrame, which puts one prepared frame on the
// wire. CCommSocket derives it; tests derive fakes that record what they
// are given, so contexts, waits and routers run without real sockets.
//
// Frames: every frame is a block of the bound manager's cache
// (CCommTransactionContextManager::AllocateFrame and its kind). Each
// operation says who holds the frame afterwards.
//
// Thread safety: the send operations may run on several threads at once;
// each send prepares its own context under the manager's lock before
// TransmitFrame, which the connection makes atomic under its send lock. A
// send waits for nothing but the connection, except SendRequestAndWait and
// ForwardFrame, which block the calling thread until the reply comes or the
// wait gives up. Never call those on the connection's incoming-data thread:
// it is the thread that delivers the reply.

#include <cstdint>

class CCommTransactionContext;
class CCommTransactionContextManager;

// What a connection is; a context's resend (ForwardTo) depends on it.
enum class ECommSocketRole : int32_t {
  kOutgoing = 0,
  kListening = 1,
  kAccepted = 2,
};

class CCommFrameSender {
 public:
  // How long the default ContinueWaiting lets a caller wait for a reply.
  static constexpr uint64_t kDefaultMaxWaitMs = 600000;

  CCommFrameSender() = default;
  virtual ~CCommFrameSender();

  CCommFrameSender(const CCommFrameSender&) = delete;
  CCommFrameSender& operator=(const CCommFrameSender&) = delete;

  // --- what the connection supplies --------------------------------------
  // The connection's number in its manager's socket registry; -1 unbound.
  [[nodiscard]] virtual int32_t GetSocketNumber() const = 0;
  // The manager the connection is bound to; null when unbound.
  [[nodiscard]] virtual CCommTransactionContextManager* GetContextManager() const = 0;
  [[nodiscard]] virtual ECommSocketRole GetSocketRole() const = 0;
  // The connection takes part in transactions (it is not closing).
  [[nodiscard]] virtual bool IsActive() const = 0;
  [[nodiscard]] virtual bool IsConnected() const = 0;
  // The connection's part of one send, atomic with respect to its other
  // sends: the sequence number (when the frame has none or its
  // keep-sequence flag is 0) and the acknowledgement, the encoding when the
  // frame is to be encoded and is not yet, the header seal, the bytes. The
  // frame of length bytes (66 + its carried length) stays the context's:
  // the connection neither keeps nor frees it, and may write its header
  // fields. When this runs, the context is ready for the reply (its id,
  // socket and waiting flag are set), so a reply that arrives before it
  // returns is matched. Once the bytes are out, neither the context nor the
  // frame is touched again: a reply nobody waits for may complete the
  // transaction, and release and reuse both, on another thread before this
  // returns. True when every byte went out.
  [[nodiscard]] virtual bool TransmitFrame(CCommTransactionContext& context, uint8_t* frame, int32_t length) = 0;

  // --- send operations ---------------------------------------------------
  // Sends frame under *context. With *context null a context is made for
  // it, its id written into the frame; on success *context holds it and
  // owns the frame, on failure *context stays null and the caller keeps the
  // frame. With a context given, the frame becomes its reply (reply flag
  // set) or its request, replacing and freeing another frame in that role,
  // and stays with the context whatever the result. A request is bound to
  // this connection: only a reply arriving here is matched to it. wait
  // prepares the context for WaitForReply. origin: the context on whose
  // behalf this one is sent; the two are linked. False when the connection
  // is inactive or unbound, frame or context is null, the frame's protocol
  // version is not 22, no context can be made, or TransmitFrame fails.
  [[nodiscard]] virtual bool SendFrame(uint8_t* frame, CCommTransactionContext** context, bool wait,
                                       CCommTransactionContext* origin);

  // A one-way request: the frame keeps its transaction id (normally -1), so
  // no reply is matched to it; its context is finished at once and released
  // by the peer's acknowledgement or by ageing. On failure the caller keeps
  // the frame.
  [[nodiscard]] virtual bool SendRequest(uint8_t* frame);

  // Sends frame as a request (reply flag cleared) and waits for its reply.
  // True when a reply arrived: *context then holds the request and the
  // reply, and the caller releases it (ReleaseContext). False when the send
  // failed or the wait gave up (the connection went, its contexts were
  // abandoned, ContinueWaiting said no); *context is null. Takes the frame
  // in every case, except on an unbound connection (no cache to give it
  // back to), where the caller keeps it. origin: as for SendFrame.
  [[nodiscard]] virtual bool SendRequestAndWait(uint8_t* frame, CCommTransactionContext** context,
                                                CCommTransactionContext* origin = nullptr);

  // The two halves of SendRequestAndWait, for a caller that keeps several
  // requests in flight on one connection and collects their replies later,
  // in any order. SendRequestForReply sends frame as a request and returns
  // at once: true, *context the context that will hold the reply and *id
  // its transaction id; false as SendRequestAndWait's failed send (*context
  // null, *id -1; the frame taken unless the connection is unbound). Every
  // context it gives must go through WaitForSentReply, which waits as
  // SendRequestAndWait does and gives the same result: true, *reply the
  // context holding request and reply (the caller releases it); false,
  // *reply null, the context released. REQUIRES: the pointers not null.
  [[nodiscard]] bool SendRequestForReply(uint8_t* frame, CCommTransactionContext** context, int64_t* id);
  [[nodiscard]] bool WaitForSentReply(CCommTransactionContext* context, int64_t id, CCommTransactionContext** reply);

  // Sends the reply the context of a received request holds (reply flag
  // set); the context is finished on success. False for a null context, an
  // unbound or inactive connection, a context without reply, or a failed
  // send.
  [[nodiscard]] virtual bool SendResponse(CCommTransactionContext* context);

  // Relays the request of origin (received here) to target, waits for the
  // target's reply and answers origin with a copy of it under origin's
  // transaction id. When no reply comes, origin is answered "not handled"
  // (TransactionNotHandledReply) and the result is false. Blocks like
  // SendRequestAndWait. False without origin, target, manager or request.
  [[nodiscard]] virtual bool ForwardFrame(CCommTransactionContext* origin, CCommFrameSender* target);

  // Through the bound manager; false when unbound or the context is not
  // registered there.
  bool ReleaseContext(CCommTransactionContext* context);
  bool ReleaseContextById(int64_t transactionId);

  // --- override points -------------------------------------------------
  // Asked about once a second while a reply wait goes on, from its 5th
  // second; false ends the wait without reply. The default waits while the
  // connection is connected and less than kDefaultMaxWaitMs have passed.
  [[nodiscard]] virtual bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs);
  // Called once when a wait that asked ContinueWaiting ends; result: the
  // reply arrived. The default does nothing.
  virtual void OnWaitEnded(CCommTransactionContext& context, bool result);
};
