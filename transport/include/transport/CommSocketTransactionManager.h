#pragma once
// CCommSocketTransactionManager: the sequence tracking of one connection.
// It numbers the frames the connection sends, keeps each sent frame until
// the peer acknowledges it so that a lost one can be resent byte for byte,
// works out how far the peer's frames arrived without a gap (the
// acknowledgement carried in every frame), tells duplicates apart, and
// asks the peer for numbers that stay missing: its timer tick (every
// kDefaultPeriodMs while enabled) hands each missing number that was not
// asked for in the last kQueryIntervalSeconds to the query function.
// CCommSocket owns one; tests drive it directly with a fake connection.
//
// Peer-controlled numbers are bounded: a jump of more than kMaxSequenceGap
// numbers is refused (the connection is to be closed), an acknowledgement
// beyond what was sent counts as the last number sent, and numbering stops
// (sends fail) before the 32-bit counter would overflow.
//
// Lifecycle: construct with the connection; Start runs the timer thread
// (disabled); ResetAndEnable when the connection is authenticated;
// DisableAndReset at close. The owner calls Shutdown before the connection
// goes away.
//
// Thread safety: every operation may run on any thread; one lock guards
// the state. Contexts are released through the context manager while that
// lock is held (the context manager never calls back into this class). The
// query function is called without the lock, so it may send.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Clock.h"
#include "transport/CommSystemTimer.h"

class CCommFrameSender;
class CCommTransactionContext;

// What OnFrameReceived made of a frame.
enum class ECommSequenceResult : int32_t {
  kAccepted = 0,    // new: dispatch it
  kDuplicate = 1,   // already received, or at or below the acknowledgement
  kBadSequence = 2, // a number no peer sends (below -1, or too far ahead)
};

class CCommSocketTransactionManager : public CCommSystemTimer {
 public:
  // Numbers a received frame may skip at once; more closes the connection.
  static constexpr int32_t kMaxSequenceGap = 4096;
  // A missing number is asked for again after more than this many whole
  // seconds.
  static constexpr int64_t kQueryIntervalSeconds = 4;
  // Limits of the sent frames held for a resend; beyond them the oldest
  // lose their bytes (a query for them is answered "no longer held").
  static constexpr int64_t kMaxHeldBytes = 64 * 1024 * 1024;
  static constexpr size_t kMaxHeldFrames = 65536;

  // sendQuery asks the peer for a missing number; true when sent.
  // REQUIRES: owner outlives the manager.
  CCommSocketTransactionManager(CCommFrameSender& owner, std::function<bool(int32_t)> sendQuery);
  ~CCommSocketTransactionManager() override;

  // --- sending (under the connection's send lock) ------------------------------
  // Writes the number (when the frame has none or its keep-sequence flag is
  // 0) and the current acknowledgement into frame's header. *numbered: a new
  // number was taken (pass it to RecordSent after a successful send). False
  // when numbering is exhausted; the frame is then not to be sent.
  // REQUIRES: frame holds a whole header.
  [[nodiscard]] bool AssignSequence(uint8_t* frame, bool* numbered);
  // After a successful send of a newly numbered frame: keeps the context's
  // id under the frame's number and moves the next number on. The wire
  // bytes are copied, unless heldByContext says that wire is the frame the
  // context itself holds (a frame sent unencoded): then only where they
  // are is noted, and a resend finds them in the context while it lasts.
  // False when the number is not the expected one.
  bool RecordSent(int64_t transactionId, int32_t sequence, const uint8_t* wire, int32_t wireLength,
                  bool heldByContext = false);

  // --- receiving --------------------------------------------------------------------
  // Records a received, decoded frame's number and processes its
  // acknowledgement. REQUIRES: frame holds a whole header.
  [[nodiscard]] ECommSequenceResult OnFrameReceived(const uint8_t* frame);
  // Removes the missing entry of a number the peer no longer holds; false
  // when there was none.
  bool RemoveMissing(int32_t sequence);

  // --- lost frames ------------------------------------------------------------------
  // A copy of the wire bytes of a sent, unacknowledged frame; false (and
  // *wire cleared) when it is no longer held: acknowledged, dropped by the
  // limits, or, for a frame its context holds, the context released or
  // holding another frame by now. REQUIRES: the connection's send lock
  // held, so that no send reseals a context's frame meanwhile.
  [[nodiscard]] bool FindSentFrame(int32_t sequence, std::vector<uint8_t>* wire) const;
  // The timer's tick, also for tests: asks for every due missing number.
  // Returns how many queries were sent.
  int32_t QueryMissing();

  // --- life --------------------------------------------------------------------------
  // Releases what the sent frames hold: the connection's contexts are
  // abandoned, releasable ones released, the held frames dropped.
  bool AbandonSent();
  void Reset();
  void ResetAndEnable();
  // Disables the timer, waits for a running tick when wait is set (not on
  // the timer's own thread), resets. Returns true.
  bool DisableAndReset(bool wait);

  // --- state, for tests and logs ---------------------------------------------------
  [[nodiscard]] int32_t GetNextSequence() const;
  [[nodiscard]] int32_t GetHighestReceived() const;
  [[nodiscard]] int32_t GetAcknowledgement() const;
  [[nodiscard]] int32_t GetLastPeerAcknowledgement() const;
  [[nodiscard]] size_t GetMissingCount() const;
  [[nodiscard]] size_t GetSentCount() const;
  [[nodiscard]] size_t GetPendingReleaseCount() const;

 protected:
  void OnTimer() override;

 private:
  struct MissingEntry {
    QVFileTime time = 0;
    int32_t queries = 0;
    bool received = false;
  };
  struct SentEntry {
    int64_t transactionId = -1;
    // The bytes, either a copy of their own or those of the context's frame
    // (borrowed: only compared, and read under the context manager's lock).
    std::vector<uint8_t> wire;
    const uint8_t* contextFrame = nullptr;
    int32_t contextFrameLength = 0;
  };

  void RecordReceivedLocked(int32_t sequence) QV_REQUIRES(m_lock);
  void ProcessAckLocked(int32_t acknowledgement) QV_REQUIRES(m_lock);
  // Releases the context of id when it is releasable, else parks the id.
  void ReleaseOrParkLocked(int64_t transactionId) QV_REQUIRES(m_lock);
  void ProcessPendingLocked() QV_REQUIRES(m_lock);
  void TrimHeldLocked() QV_REQUIRES(m_lock);
  [[nodiscard]] bool IsDuplicateLocked(int32_t sequence) const QV_REQUIRES(m_lock);

  CCommFrameSender& m_owner;
  const std::function<bool(int32_t)> m_sendQuery;

  mutable CCoreLock m_lock;
  // Both maps iterate in ascending number order.
  std::map<int32_t, MissingEntry> m_missing QV_GUARDED_BY(m_lock);
  std::map<int32_t, SentEntry> m_sent QV_GUARDED_BY(m_lock);
  int64_t m_heldBytes QV_GUARDED_BY(m_lock) = 0;
  std::vector<int64_t> m_pendingRelease QV_GUARDED_BY(m_lock);
  int32_t m_nextSequence QV_GUARDED_BY(m_lock) = 0;
  int32_t m_highestReceived QV_GUARDED_BY(m_lock) = -1;
  int32_t m_acknowledgement QV_GUARDED_BY(m_lock) = -1;
  int32_t m_lastPeerAcknowledgement QV_GUARDED_BY(m_lock) = -1;
};
