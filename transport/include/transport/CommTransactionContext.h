#pragma once
// CCommTransactionContext: the record of one transaction in flight: its id,
// the request frame, the reply frame, its state, the connection it belongs
// to and an event on which a calling thread waits for the reply. Contexts
// are made, numbered, found, pooled and released only by their
// CCommTransactionContextManager; connections (CCommFrameSender) send under
// them, routers (CCommTransactionRouter) hand them to the handlers, and
// handlers answer through them (SetReply, ReplyNotHandled, ReplyStatus,
// ReplyValue).
//
// Two socket numbers: the connection the context belongs to (a received
// request's connection, where its reply goes) and the connection its
// request was last sent on. A reply is matched only when it arrives on the
// latter, so one peer cannot answer a request that another peer was sent.
//
// Frames are blocks of the manager's cache; the context owns the request
// and the reply it holds and gives them back when it is released.
//
// Thread safety: state, flags, socket numbers, the router mark and the time
// stamp may be read on any thread. Frames, lengths and links change under
// the manager's lock; a context is used by one thread at a time otherwise
// (the incoming-data thread, then the router thread, or the waiting caller).

#include <atomic>
#include <cstdint>

#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"

class CCommFrameSender;
class CCommTransactionContextManager;
class CCommTransactionRouter;

enum class ECommContextState : int32_t {
  kOutgoing = 0,      // new, or an outgoing request awaiting its reply
  kIncoming = 1,      // a received request not yet routed
  kHandling = 2,      // a received request in its handler
  kReplyArrived = 3,  // the reply to one of our requests arrived
  kReplyRouted = 4,   // a reply nobody waited for, handed to the router
  kFinished = 5,      // sent and replied to, answered, or one-way
};

class CCommTransactionContext {
 public:
  CCommTransactionContext();
  // Gives the frames back to the manager's cache (see Reset).
  virtual ~CCommTransactionContext();

  CCommTransactionContext(const CCommTransactionContext&) = delete;
  CCommTransactionContext& operator=(const CCommTransactionContext&) = delete;

  // Stores frame as the reply (replacing and freeing another) and sends it
  // (SendReply). False without manager or frame; with a manager the frame
  // is the context's from then on, whatever the send gives.
  [[nodiscard]] virtual bool SetReply(uint8_t* frame);
  // The connection the context belongs to sends its reply, through the
  // manager's socket registry. False without manager or reply, or when that
  // connection is not registered or cannot send.
  [[nodiscard]] virtual bool SendReply();
  // Generic TransactionNotHandledReply, StatusReply and ValueReply (CommGenericReplies.h) to the request; false
  // without manager or request, when no frame can be had, or as SendReply.
  [[nodiscard]] virtual bool ReplyNotHandled();
  [[nodiscard]] virtual bool ReplyStatus(uint8_t status);
  [[nodiscard]] virtual bool ReplyValue(int32_t low, int32_t high);
  // Resends the transaction through sender: from an outgoing connection the
  // request, under this context (which is bound to sender from then on),
  // from a listening or accepted one the reply; either keeps its sequence
  // number. False for a null sender, a missing frame, or a failed send.
  [[nodiscard]] virtual bool ForwardTo(CCommFrameSender* sender);

  // Not waited on and finished, and so is every context along its
  // forwarded chain. REQUIRES: the manager's lock is held (or the context
  // is not shared).
  [[nodiscard]] bool IsReleasable() const;

  [[nodiscard]] int64_t GetTransactionId() const { return m_transactionId; }
  [[nodiscard]] ECommContextState GetState() const { return m_state.load(); }
  void SetState(ECommContextState state) { m_state.store(state); }
  [[nodiscard]] int32_t GetSocketNumber() const { return m_socketNumber.load(); }
  void SetSocketNumber(int32_t number) { m_socketNumber.store(number); }
  // The connection the request was last sent on; -1 when none.
  [[nodiscard]] int32_t GetSentOnSocketNumber() const { return m_sentOnSocketNumber.load(); }

  // The frames; null when there is none. Lengths are totals (66 + the
  // carried length). The context keeps ownership.
  [[nodiscard]] uint8_t* GetRequest() const { return m_request; }
  [[nodiscard]] int32_t GetRequestLength() const { return m_requestLength; }
  [[nodiscard]] uint8_t* GetReply() const { return m_reply; }
  [[nodiscard]] int32_t GetReplyLength() const { return m_replyLength; }

  [[nodiscard]] CCommTransactionContextManager* GetManager() const { return m_manager; }
  // For a request relayed without waiting: the id it carried from the
  // first peer, written into both frames when the reply arrives; -1 else.
  [[nodiscard]] int64_t GetUpstreamTransactionId() const { return m_upstreamTransactionId.load(); }
  void SetUpstreamTransactionId(int64_t id) { m_upstreamTransactionId.store(id); }
  [[nodiscard]] bool IsWaiting() const { return m_waiting.load(); }
  [[nodiscard]] bool IsAlive() const { return m_alive.load(); }
  // Process clock tick (ms) of creation, renewed when a reply is routed;
  // ageing reads it.
  [[nodiscard]] uint64_t GetTimeStampMs() const { return m_timeStampMs.load(); }
  // The time stamp becomes now.
  void RenewTimeStamp();
  // The router whose queue holds the context; null otherwise.
  [[nodiscard]] CCommTransactionRouter* GetRouter() const { return m_router.load(); }
  void SetRouter(CCommTransactionRouter* router) { m_router.store(router); }
  // Links (see SendFrame's origin); read under the manager's lock.
  [[nodiscard]] CCommTransactionContext* GetForwarded() const { return m_forwarded; }
  [[nodiscard]] CCommTransactionContext* GetOrigin() const { return m_origin; }

  // Waits for the reply of a request sent with the wait flag, asking
  // sender (the connection it was sent on) whether to go on as described
  // in CCommTransactionContextManager. True when the reply arrived; the
  // waiting flag is cleared either way.
  [[nodiscard]] bool WaitForReply(CCommFrameSender& sender);

 private:
  friend class CCommTransactionContextManager;
  friend class CCommFrameSender;

  // Back to the initial values, frames given back, event signalled (the
  // event itself is kept). REQUIRES: not registered.
  void Reset();
  // Stores frame in its role, freeing a different frame held there.
  void StoreRequest(uint8_t* frame, int32_t length);
  void StoreReply(uint8_t* frame, int32_t length);
  void FreeFrame(uint8_t* frame) const;

  int64_t m_transactionId = -1;
  std::atomic<ECommContextState> m_state{ECommContextState::kOutgoing};
  std::atomic<int32_t> m_socketNumber{-1};
  std::atomic<int32_t> m_sentOnSocketNumber{-1};
  uint8_t* m_request = nullptr;
  int32_t m_requestLength = 0;
  uint8_t* m_reply = nullptr;
  int32_t m_replyLength = 0;
  CCommTransactionContextManager* m_manager = nullptr;
  std::atomic<int64_t> m_upstreamTransactionId{-1};
  std::atomic<bool> m_waiting{false};
  CPlatformEvent m_event{false, false};
  std::atomic<uint64_t> m_timeStampMs{0};
  std::atomic<bool> m_alive{true};
  std::atomic<CCommTransactionRouter*> m_router{nullptr};
  CCommTransactionContext* m_forwarded = nullptr;
  CCommTransactionContext* m_origin = nullptr;
};
