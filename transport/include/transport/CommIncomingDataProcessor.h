#pragma once
// CCommIncomingDataProcessor: the incoming-data thread of one connection.
// The connection's event thread only reads: it queues each received buffer
// here (QueueBlock) and wakes the thread (Wake). The thread cuts what is
// queued and delivers it to the owner (CCommIncomingDataOwner), which
// decodes and dispatches each frame on this same thread, so the frames of
// one connection are handled strictly one after another while the event
// thread goes on reading. This base kind delivers the raw byte stream, in
// the pieces it finds queued (the time-synchronisation socket uses it);
// CCommIncomingTransactionProcessor cuts frames.
//
// The thread has the connection closed (OnForceCloseRequested) when the
// stream cannot be cut (see ECommForceCloseReason), when an incomplete
// frame gets no new bytes for kFrameGapMs (before the owner's log-in: when
// it is not whole kFrameGapMs after its first byte), when an accepted
// connection is still unauthenticated after the first data it sent was
// handled or kAuthenticationTimeMs after its connect time, and when the
// owner reports its log-in overdue. After a request the queue is dropped
// and QueueBlock refuses data until Flush or NoteConnectTime.
// Times come from the process clock (PlatformGetClock).
//
// Lifecycle: construct, SetOwner, Start. Subclass destructors call
// StopProcessing() first (as for every executor).
//
// Thread safety: QueueBlock, Wake, Flush, NoteConnectTime and
// GetQueuedBytes may be called on any thread, ReserveReadTail and
// CommitReadTail on the one thread that queues; Start, Stop and
// StopProcessing by the owner.

#include <atomic>
#include <cstdint>

#include "foundation/CacheMemoryManager.h"
#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Event.h"
#include "transport/CommFrameCutter.h"
#include "transport/CommIncomingDataOwner.h"
#include "transport/CommSocketBlockManager.h"
#include "transport/CommThreadedExecutor.h"

class CCommIncomingDataProcessor : public CCommThreadedExecutor {
 public:
  // The thread's wait for data when nothing is pending.
  static constexpr uint32_t kIdleWaitMs = 3000;
  // How long an incomplete frame may go without new bytes.
  static constexpr uint64_t kFrameGapMs = 5000;
  // How long an accepted connection may stay unauthenticated.
  static constexpr uint64_t kAuthenticationTimeMs = 10000;
  // How long Flush waits for the thread to handle what is queued.
  static constexpr uint32_t kFlushWaitMs = 3000;

  // REQUIRES: cache outlives the processor; it provides the received
  // blocks and every buffer delivered.
  explicit CCommIncomingDataProcessor(CCacheMemoryManager& cache);
  ~CCommIncomingDataProcessor() override;

  // REQUIRES: called before Start; owner outlives the thread.
  void SetOwner(CCommIncomingDataOwner* owner);

  // Also wakes the thread, so that stopping does not wait for its wait.
  bool Stop() override;

  // Queues the first length bytes of block (a block of the cache). False,
  // and the caller keeps the block, for a null block or length < 1, after
  // StopProcessing, after a force-close request, or without memory; and
  // when the queue would hold more than its limit, which also requests the
  // close (kOversizedFrame).
  [[nodiscard]] bool QueueBlock(uint8_t* block, int32_t length);
  // The most bytes the queue may hold; 0 (the default): no limit. For a
  // peer that may send one small frame at a time and must wait for its
  // answer.
  void SetQueueLimit(int64_t bytes);
  // A read straight into the open block of a large frame (see
  // CCommSocketBlockManager::OpenFrameBlock): ReserveReadTail gives the
  // room, false when there is none or data is refused (as for QueueBlock);
  // CommitReadTail queues the bytes read there (0 when the read failed).
  // Called by the one thread that queues, in pairs. REQUIRES: the
  // processor outlives the pair.
  [[nodiscard]] bool ReserveReadTail(uint8_t** tail, int32_t* room);
  void CommitReadTail(int32_t count);
  // Wakes the thread to handle what is queued. Returns true.
  bool Wake();
  // Lets the thread handle what is queued, and finish the frame it is
  // delivering (at most kFlushWaitMs), then drops whatever is left,
  // incomplete frames included, and accepts data again. True when the
  // thread had something to handle and got through it in time; false when
  // it had nothing, no thread runs, or called on the thread itself (then
  // nothing is waited for).
  bool Flush();
  // The connection (re)connected now: restarts the authentication watch and
  // accepts data again.
  void NoteConnectTime();
  // Drops the queue, refuses data from now on and stops the thread.
  // Returns true.
  virtual bool StopProcessing();

  [[nodiscard]] int64_t GetQueuedBytes() const;

 protected:
  [[nodiscard]] bool Run() override;

  // Hands buffer to the owner, which owns it from then on, and returns the
  // owner's result; without owner gives it back and returns false.
  virtual bool DeliverFrame(uint8_t* buffer, int32_t length);

  // Takes the next piece to deliver off queue (called with the queue
  // locked). The base takes everything queued as one buffer.
  [[nodiscard]] virtual ECommCutResult CutQueuedData(CCommSocketBlockManager& queue, uint8_t** buffer,
                                                     int32_t* length);

 private:
  // Delivers what can be cut; returns the number of buffers delivered.
  int32_t ProcessQueuedData();
  void CheckFrameGap();
  void WatchAuthentication(bool delivered);
  void RequestForceClose(ECommForceCloseReason reason);
  [[nodiscard]] uint32_t NextWaitMs();

  CCommIncomingDataOwner* m_owner = nullptr;
  CPlatformEvent m_dataEvent{false, false};
  // Set while nothing queued can be delivered (queue empty or incomplete).
  CPlatformEvent m_idleEvent{true, true};
  std::atomic<bool> m_accepting{true};
  std::atomic<bool> m_streamBroken{false};
  std::atomic<bool> m_authenticationCloseRequested{false};
  std::atomic<uint64_t> m_connectTick;

  mutable CCoreLock m_queueLock;
  CCommSocketBlockManager m_queue QV_GUARDED_BY(m_queueLock);
  // When bytes were last queued or a frame last cut: an incomplete frame
  // has waited for its bytes since then.
  uint64_t m_lastActivityTick QV_GUARDED_BY(m_queueLock) = 0;
  // When the first queued byte arrived or a frame was last cut: the
  // incomplete frame began no earlier.
  uint64_t m_frameStartTick QV_GUARDED_BY(m_queueLock) = 0;
  std::atomic<bool> m_logInCloseRequested{false};
  std::atomic<int64_t> m_queueLimit{0};
};
