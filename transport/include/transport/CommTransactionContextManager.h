#pragma once
// CCommTransactionContextManager: makes, numbers, finds, pools and releases
// the transaction contexts of a group of connections, matches replies to the
// requests that wait for them, and owns what those connections share: the
// block cache of every frame buffer and the registry of the connections by
// number (CCommSocketManager). Each interface object of a program owns one
// manager and binds its connections to it; a listening socket's accepted
// connections share its manager. Transaction ids are shared by every
// connection of a manager: they start at 0 and rise by one per context.
//
// Lifecycle: construct, bind connections, Start (runs the ageing timer,
// which releases finished contexts older than kMaxContextAgeMs every
// kAgingPeriodMs). The destructor stops the timer, then deletes every
// context; the connections must be gone or unbound by then.
//
// Times: waits and ageing read the process clock's tick (PlatformGetClock),
// so tests move time by hand; the one real wait, a slice of a reply wait,
// is WaitForContextEvent, which tests override.
//
// Thread safety: every operation may run on any thread. One re-entrant lock
// guards the map, the pool, the id counter and the contexts' frames and
// links. A router's queue lock is taken inside it, never the reverse; the
// socket registry is never called while it is held (unregistering waits
// for the registry's references, whose holders may need this lock).

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/RandomNumberGenerator.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"
#include "transport/CommSocketManager.h"
#include "transport/CommTransactionContext.h"

class CCommFrameSender;
class CCommTransactionRouter;
class ContextAgingTimer;

class CCommTransactionContextManager {
 public:
  // Reset contexts kept for reuse.
  static constexpr int32_t kPoolSize = 1000;
  static constexpr int32_t kAgingPeriodMs = 5000;
  // Finished contexts stay this long for resending before ageing takes them.
  static constexpr uint64_t kMaxContextAgeMs = 300000;
  // A reply wait looks at its context's alive flag this often ...
  static constexpr uint32_t kWaitSliceMs = 1000;
  // ... and asks its connection whether to go on once this much has passed.
  static constexpr uint64_t kWaitBeforeAskingMs = 5000;
  // DrainForShutdown looks for newly finished contexts this often.
  static constexpr uint32_t kDrainSliceMs = 50;

  CCommTransactionContextManager();
  virtual ~CCommTransactionContextManager();

  CCommTransactionContextManager(const CCommTransactionContextManager&) = delete;
  CCommTransactionContextManager& operator=(const CCommTransactionContextManager&) = delete;

  // Starts the ageing timer; false when its thread cannot start.
  [[nodiscard]] virtual bool Start();
  // Stops the ageing timer, waiting for a running tick. Returns true.
  bool Stop();

  // --- contexts --------------------------------------------------------------
  // A new registered context holding frame as its request (state 0, time
  // stamp now) under the next transaction id, which writeId also writes into
  // the frame. Null, frame still the caller's, for a null frame, a frame
  // whose carried length is negative, or no memory.
  [[nodiscard]] CCommTransactionContext* CreateContext(uint8_t* frame, bool writeId);
  // The registered context with that id; null when none.
  [[nodiscard]] CCommTransactionContext* FindContext(int64_t transactionId);
  // Unlinks the context, removes it, gives its frames back and keeps it for
  // reuse (or deletes it when the pool is full). False, nothing done, for a
  // null context or one not registered here.
  bool ReleaseContext(CCommTransactionContext* context);
  // False when no context has that id.
  bool ReleaseContextById(int64_t transactionId);
  // What ReleaseIfReleasable found.
  enum class EReleaseResult : int32_t { kReleased = 0, kInUse = 1, kGone = 2 };
  // Releases the context of that id when no router queue holds it and it
  // is releasable; kInUse leaves it, kGone: no such context.
  [[nodiscard]] EReleaseResult ReleaseIfReleasable(int64_t transactionId);
  // Abandons the contexts of a connection (it closed or goes away): those
  // that belong to it or whose request was sent on it lose their alive flag
  // and router mark, waits on them end at once, and those that are
  // releasable are released. False for -1.
  bool ReleaseContextsOfSocket(int32_t socketNumber);
  // The same, then the connection leaves the registry.
  bool ReleaseContextsOfSocketAndUnregister(int32_t socketNumber);
  // For a relaying connection that went: every request relayed on it
  // without waiting (an upstream id set) that has no reply yet takes the
  // generic reply 6 as if the peer had sent it (OnReplyReceived, to
  // router), so that the requester is answered rather than left waiting.
  // Returns the number answered; 0 for -1.
  int32_t FailUnansweredRelays(int32_t socketNumber, CCommTransactionRouter* router);
  // The ageing timer's tick: releases every context that no router queue
  // holds, is releasable, and whose time stamp is more than
  // kMaxContextAgeMs old. Returns the number released.
  int32_t AgeContexts();
  [[nodiscard]] int32_t GetContextCount() const;
  // Waits at most timeoutMs until no context is registered; true then.
  [[nodiscard]] bool WaitForIdle(uint32_t timeoutMs);
  // Releases every context that no router queue holds and that is
  // releasable, whatever its age. Returns the number released.
  int32_t ReleaseFinishedContexts();
  // A server's wait at shutdown: at most timeoutMs until no context is in
  // flight. Finished contexts kept for resending are released as they
  // finish (no connection asks for them again), so with nothing in flight
  // it ends at once. True when no context is left.
  [[nodiscard]] bool DrainForShutdown(uint32_t timeoutMs);

  // --- incoming frames (a connection's incoming-data thread) -----------------
  // A context for a received request: the frame keeps the peer's
  // transaction id (its reply carries it back), socket number = the
  // receiving connection's, state 1. Takes the frame in every case; null
  // when it is no request, is shorter than 66 + its carried length, or no
  // context can be made.
  [[nodiscard]] CCommTransactionContext* CreateIncomingContext(int32_t socketNumber, uint8_t* frame,
                                                               int32_t length);
  // A received reply: matched to the context whose id the frame carries,
  // only when that context's request was last sent on socketNumber and it
  // has no reply yet. The reply is stored (state 3, upstream id written into
  // both frames when set) and the waiting thread woken; when nobody waits
  // the context is queued to router. Takes the frame in every case. False
  // when the frame was dropped (no reply, too short, no such context,
  // another connection, already answered) or nobody could take the context
  // (no router, or its queue refused; the context is then released).
  bool OnReplyReceived(int32_t socketNumber, uint8_t* frame, int32_t length, CCommTransactionRouter* router);

  // --- frames -------------------------------------------------------------------
  // Blocks of the manager's cache; null when the cache refuses.
  [[nodiscard]] uint8_t* AllocateBlock(int32_t size);
  bool FreeBlock(const uint8_t* buffer);
  // Frames of totalLength bytes (>= 66) with the default header; the
  // second with user and database ids, the third as the reply to request
  // (its ids, the reply flag; null for a null request).
  [[nodiscard]] uint8_t* AllocateEmptyFrame(int32_t totalLength);
  [[nodiscard]] uint8_t* AllocateFrame(int32_t totalLength, int64_t userId, int64_t databaseId);
  [[nodiscard]] uint8_t* AllocateResponseFrame(int32_t totalLength, const uint8_t* request);
  // The frame's reply flag; false for null. REQUIRES: 66 bytes.
  [[nodiscard]] static bool IsReply(const uint8_t* frame);
  // Copies the length bytes of frame into *wire when the context of that
  // id still holds frame as its request or reply, of that length; false,
  // *wire cleared, otherwise. frame is only compared until the context is
  // found holding it, so a stale pointer is harmless.
  // Whether the context of that id holds frame, of that length, as its
  // request or reply.
  [[nodiscard]] bool HoldsContextFrame(int64_t transactionId, const uint8_t* frame, int32_t length) const;
  [[nodiscard]] bool CopyContextFrame(int64_t transactionId, const uint8_t* frame, int32_t length,
                                      std::vector<uint8_t>* wire) const;
  [[nodiscard]] CCacheMemoryManager& GetBlockCache() { return m_blockCache; }

  // --- connections --------------------------------------------------------------
  // The registry (CCommSocketManager): a connection's new number or -1; the
  // connection under a number, pinned while the reference is held; its
  // removal, which waits for those references.
  [[nodiscard]] int32_t RegisterSocket(CCommFrameSender* socket);
  [[nodiscard]] CCommSocketRef FindSocket(int32_t socketNumber) const;
  bool UnregisterSocket(int32_t socketNumber);
  // The connection registered under the context's socket number sends the
  // context's reply; false when there is none or the send fails.
  [[nodiscard]] bool SendReplyThroughSocket(CCommTransactionContext* context);
  [[nodiscard]] CCommSocketManager& GetSocketRegistry() { return m_socketRegistry; }

  // Seeded at construction; the transport draws nothing from it. Not
  // guarded: an owner that shares it between threads guards it itself.
  [[nodiscard]] CRandomNumberGenerator& GetRandomNumberGenerator() { return m_random; }

 protected:
  // One slice of a reply wait: waits at most timeoutMs for the context's
  // event (a reply, an abandon or a release signals it); true when it was
  // signalled. Tests override it to move the clock instead of waiting.
  [[nodiscard]] virtual bool WaitForContextEvent(CCommTransactionContext& context, uint32_t timeoutMs);

 private:
  friend class CCommTransactionContext;
  friend class CCommFrameSender;

  // REQUIRES: m_lock held.
  bool ReleaseLocked(CCommTransactionContext* context) QV_REQUIRES(m_lock);
  void UpdateIdleEvent() QV_REQUIRES(m_lock);
  [[nodiscard]] bool IsRegisteredLocked(const CCommTransactionContext* context) const QV_REQUIRES(m_lock);
  [[nodiscard]] std::unique_ptr<CCommTransactionContext> TakeSpareLocked() QV_REQUIRES(m_lock);
  [[nodiscard]] bool HoldsContextFrameLocked(int64_t transactionId, const uint8_t* frame, int32_t length) const
      QV_REQUIRES(m_lock);

  // The frame becomes the context's reply or request, by its reply flag.
  void AdoptFrame(CCommTransactionContext* context, uint8_t* frame, int32_t length);
  // The parts of a send that touch the context (CCommFrameSender::SendFrame):
  // the frame joins the context in its role, a request is bound to the
  // sending connection and readied for the wait, the origin is linked.
  void PrepareSend(CCommTransactionContext* context, uint8_t* frame, int32_t length, int32_t socketNumber,
                   bool wait, CCommTransactionContext* origin);
  // After a failed send: the wait is off; a context made for the send is
  // released without the caller's frame.
  void AbandonSend(CCommTransactionContext* context, bool created, const uint8_t* callerFrame);
  // The end of SendRequestAndWait: true and the waiting flag off when the
  // reply is there; otherwise the context is released. id: the context's
  // transaction id when it was sent; a context released meanwhile (a late
  // reply after the wait ended) may already serve another request under a
  // new id, and is left alone.
  bool FinishWait(CCommTransactionContext* context, int64_t id);

  CCacheMemoryManager m_blockCache;
  CCommSocketManager m_socketRegistry;
  CRandomNumberGenerator m_random;

  mutable CCoreLock m_lock;
  int64_t m_nextTransactionId QV_GUARDED_BY(m_lock) = 0;
  // Registered contexts by transaction id; the map's values are owned by
  // the manager (made with new, deleted or pooled on release).
  CCoreOptimizedMap m_contexts QV_GUARDED_BY(m_lock);
  std::vector<std::unique_ptr<CCommTransactionContext>> m_spares QV_GUARDED_BY(m_lock);
  // Set while no context is registered.
  CPlatformEvent m_idleEvent{true, true};

  std::unique_ptr<ContextAgingTimer> m_agingTimer;
};
