/*
 * Numbers the frames one socket sends, keeps a record of each until the peer acknowledges it, and
 * tracks which incoming numbers are still missing. For a send, AssignSequence writes the next
 * number into the frame and RecordSent later advances the counter. For a receive, OnFrameReceived
 * sorts the frame into accepted, duplicate or bad, and its acknowledgement drops sent entries and
 * releases or parks their contexts. The timer tick asks again for missing numbers through the
 * sendQuery callback. m_lock guards the counters and maps and is held while the context manager
 * takes its own lock, so the two must never be taken the other way round.
 */
#include "transport/CommSocketTransactionManager.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "transport/CommFrameHeader.h"
#include "transport/CommFrameSender.h"
#include "transport/CommTransactionContextManager.h"

namespace {


QVFileTime Now() { return PlatformGetClock().GetSystemFileTime(); }

}  // namespace

CCommSocketTransactionManager::CCommSocketTransactionManager(CCommFrameSender& owner,
                                                             std::function<bool(int32_t)> sendQuery)
    : m_owner(owner), m_sendQuery(std::move(sendQuery)) {}

// Stops the timer thread while this class's members still exist, because a tick works on them
// through OnTimer.
CCommSocketTransactionManager::~CCommSocketTransactionManager() { Shutdown(); }

// Only writes the number; the counter moves in RecordSent. Two calls with no RecordSent between
// them therefore hand out the same number, and a send that fails before RecordSent leaves no hole
// in the sequence.
bool CCommSocketTransactionManager::AssignSequence(uint8_t* frame, bool* numbered) {
  if (numbered != nullptr) {
    *numbered = false;
  }
  if (frame == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  // A frame keeps its number only if it has one and its keep byte is set. With the byte at 1 and
  // number 7 it stays 7; with the byte at 0, or with number -1, it gets m_nextSequence.
  if (GetFrameInt32(frame, kFrameOffsetSequence) == -1 || frame[kFrameOffsetKeepSequence] == 0) {
    // The peer could not tell a wrapped number from an old one.
    if (m_nextSequence == std::numeric_limits<int32_t>::max()) {
      return false;
    }
    SetFrameInt32(frame, kFrameOffsetSequence, m_nextSequence);
    if (numbered != nullptr) {
      *numbered = true;
    }
  }
  // Refreshed on frames that keep their number too, so a resent frame leaves with the current
  // acknowledgement.
  SetFrameInt32(frame, kFrameOffsetAcknowledgement, m_acknowledgement);
  return true;
}

// Accepts only the number that is next. With m_nextSequence at 5, recording 5 moves it to 6, and
// recording 5 again returns false and changes nothing, so a resent frame is not entered twice.
bool CCommSocketTransactionManager::RecordSent(int64_t transactionId, int32_t sequence, const uint8_t* wire,
                                               int32_t wireLength, bool heldByContext) {
  CCoreLockGuard guard(m_lock);
  if (sequence != m_nextSequence || m_nextSequence == std::numeric_limits<int32_t>::max()) {
    return false;
  }
  ++m_nextSequence;
  if (m_sent.count(sequence) != 0) {
    return true;
  }
  // The entry is made even when no bytes are given: its acknowledgement must still release the
  // context, although FindSentFrame will have nothing to return.
  SentEntry& entry = m_sent[sequence];
  entry.transactionId = transactionId;
  if (wire != nullptr && wireLength > 0 && heldByContext) {
    // Its context already holds the frame as it went out; a second copy
    // would only cost time (a bulk frame is megabytes).
    entry.contextFrame = wire;
    entry.contextFrameLength = wireLength;
  } else if (wire != nullptr && wireLength > 0) {
    entry.wire.assign(wire, wire + wireLength);
    // Counts only the bytes copied here. Frames held by a context leave it alone, so each
    // subtraction of wire.size() elsewhere takes off 0 for them.
    m_heldBytes += wireLength;
  }
  TrimHeldLocked();
  return true;
}

// A rejected frame changes no state, its acknowledgement included: both kBadSequence checks on the
// number come before the first write.
ECommSequenceResult CCommSocketTransactionManager::OnFrameReceived(const uint8_t* frame) {
  if (frame == nullptr) {
    return ECommSequenceResult::kBadSequence;
  }
  const int32_t sequence = GetFrameInt32(frame, kFrameOffsetSequence);
  const int32_t acknowledgement = GetFrameInt32(frame, kFrameOffsetAcknowledgement);
  CCoreLockGuard guard(m_lock);
  if (sequence < -1) {
    return ECommSequenceResult::kBadSequence;
  }
  // A number of -1 marks an unnumbered frame: it takes no place in the sequence and only its
  // acknowledgement counts.
  if (sequence == -1) {
    ProcessAckLocked(acknowledgement);
    return ECommSequenceResult::kAccepted;
  }
  if (IsDuplicateLocked(sequence)) {
    // A resent frame carries an old acknowledgement, which changes nothing.
    ProcessAckLocked(acknowledgement);
    return ECommSequenceResult::kDuplicate;
  }
  // With 10 as the highest so far, frame 14 gives a gap of 14 - 10 - 1 = 3, and 11, 12 and 13 are
  // entered as missing. The first numbered frame opens no gap, whatever its number, since
  // m_highestReceived is still -1.
  if (m_highestReceived >= 0 && sequence > m_highestReceived) {
    const int64_t gap = static_cast<int64_t>(sequence) - m_highestReceived - 1;
    // The limit covers the whole map, received entries included, so many small gaps cannot add up
    // past it. The sums are 64-bit because the number comes from the peer.
    if (gap > kMaxSequenceGap || static_cast<int64_t>(m_missing.size()) + gap > kMaxSequenceGap) {
      return ECommSequenceResult::kBadSequence;
    }
    const QVFileTime now = Now();
    for (int32_t missing = m_highestReceived + 1; missing < sequence; ++missing) {
      m_missing[missing] = MissingEntry{now, 0, false};
    }
  }
  // Must follow the filling of m_missing: the acknowledgement is worked out from the first missing
  // number and would otherwise jump over the new gap.
  RecordReceivedLocked(sequence);
  ProcessAckLocked(acknowledgement);
  m_highestReceived = std::max(m_highestReceived, sequence);
  return ECommSequenceResult::kAccepted;
}

// Gives up on a number that will not come. The acknowledgement is not moved here; the next new
// frame moves it in RecordReceivedLocked. From now on a late frame with this number counts as a
// duplicate.
bool CCommSocketTransactionManager::RemoveMissing(int32_t sequence) {
  CCoreLockGuard guard(m_lock);
  auto found = m_missing.find(sequence);
  if (found == m_missing.end() || found->second.received) {
    return false;
  }
  m_missing.erase(found);
  // Received entries at the front now have nothing missing below them.
  while (!m_missing.empty() && m_missing.begin()->second.received) {
    m_missing.erase(m_missing.begin());
  }
  return true;
}

// Gives back the bytes of an unacknowledged frame, from the copy kept here or from the context
// that still holds it. On false the output is empty.
bool CCommSocketTransactionManager::FindSentFrame(int32_t sequence, std::vector<uint8_t>* wire) const {
  if (wire == nullptr) {
    return false;
  }
  wire->clear();
  CCoreLockGuard guard(m_lock);
  auto found = m_sent.find(sequence);
  if (found == m_sent.end()) {
    return false;
  }
  const SentEntry& entry = found->second;
  if (entry.contextFrame == nullptr) {
    *wire = entry.wire;
    // An empty copy means that TrimHeldLocked dropped the bytes or none were given, so the frame
    // can no longer be resent.
    return !wire->empty();
  }
  CCommTransactionContextManager* manager = m_owner.GetContextManager();
  if (manager == nullptr ||
      !manager->CopyContextFrame(entry.transactionId, entry.contextFrame, entry.contextFrameLength, wire)) {
    return false;
  }
  // Only the frame as it went out: same number, header still sealed.
  if (GetFrameInt32(wire->data(), kFrameOffsetSequence) != sequence || !ValidateFrameHeader(wire->data())) {
    wire->clear();
    return false;
  }
  return true;
}

// Collects the due numbers under the lock, sends the queries after it is dropped, and returns how
// many the callback reported as sent.
int32_t CCommSocketTransactionManager::QueryMissing() {
  std::vector<int32_t> due;
  {
    const QVFileTime now = Now();
    CCoreLockGuard guard(m_lock);
    // The age is cut to whole seconds and must exceed the interval: if that were 5, an entry 5.9
    // seconds old would wait and one 6 seconds old would be due. An entry stamped later than now,
    // after the clock was set back, is skipped before the subtraction.
    for (auto& [number, entry] : m_missing) {
      if (entry.received || now < entry.time ||
          (now - entry.time) / kFileTimeTicksPerSecond <= static_cast<QVFileTime>(kQueryIntervalSeconds)) {
        continue;
      }
      if (entry.queries < std::numeric_limits<int32_t>::max()) {
        ++entry.queries;
      }
      // Restarted before the query is sent, so a query that fails is tried again only after
      // another full interval.
      entry.time = now;
      due.push_back(number);
    }
  }
  // Without the lock: sending numbers the query under it.
  int32_t sent = 0;
  for (const int32_t number : due) {
    if (m_sendQuery && m_sendQuery(number)) {
      ++sent;
    }
  }
  return sent;
}

// Lets go of everything sent on this socket. The manager first marks the socket's contexts as no
// longer alive and wakes their waiters; then each recorded context is released, or parked if it is
// still in use.
bool CCommSocketTransactionManager::AbandonSent() {
  CCommTransactionContextManager* manager = m_owner.GetContextManager();
  const int32_t socketNumber = m_owner.GetSocketNumber();
  CCoreLockGuard guard(m_lock);
  if (manager != nullptr && socketNumber >= 0) {
    manager->ReleaseContextsOfSocket(socketNumber);
  }
  std::map<int32_t, SentEntry> sent;
  sent.swap(m_sent);
  m_heldBytes = 0;
  for (const auto& [number, entry] : sent) {
    ReleaseOrParkLocked(entry.transactionId);
  }
  ProcessPendingLocked();
  return true;
}

// Returns to the state before the first frame: the next number is 0 and the other counters are -1.
// Parked ids are dropped as well, so contexts still in use are left to the manager's other
// releases, such as its aging.
void CCommSocketTransactionManager::Reset() {
  AbandonSent();
  CCoreLockGuard guard(m_lock);
  m_nextSequence = 0;
  m_highestReceived = -1;
  m_acknowledgement = -1;
  m_lastPeerAcknowledgement = -1;
  m_missing.clear();
  m_pendingRelease.clear();
}

void CCommSocketTransactionManager::ResetAndEnable() {
  Reset();
  Enable();
}

// Disabling comes first, so no new tick can begin between the wait and the reset. Without wait, a
// tick already running may overlap the reset.
bool CCommSocketTransactionManager::DisableAndReset(bool wait) {
  Disable();
  if (wait) {
    WaitForTickDone();
  }
  Reset();
  return true;
}

int32_t CCommSocketTransactionManager::GetNextSequence() const {
  CCoreLockGuard guard(m_lock);
  return m_nextSequence;
}

int32_t CCommSocketTransactionManager::GetHighestReceived() const {
  CCoreLockGuard guard(m_lock);
  return m_highestReceived;
}

int32_t CCommSocketTransactionManager::GetAcknowledgement() const {
  CCoreLockGuard guard(m_lock);
  return m_acknowledgement;
}

int32_t CCommSocketTransactionManager::GetLastPeerAcknowledgement() const {
  CCoreLockGuard guard(m_lock);
  return m_lastPeerAcknowledgement;
}

size_t CCommSocketTransactionManager::GetMissingCount() const {
  CCoreLockGuard guard(m_lock);
  return m_missing.size();
}

size_t CCommSocketTransactionManager::GetSentCount() const {
  CCoreLockGuard guard(m_lock);
  return m_sent.size();
}

size_t CCommSocketTransactionManager::GetPendingReleaseCount() const {
  CCoreLockGuard guard(m_lock);
  return m_pendingRelease.size();
}

void CCommSocketTransactionManager::OnTimer() { QueryMissing(); }

// Files a number that is not a duplicate and moves the acknowledgement, which stays just below the
// first number still missing.
void CCommSocketTransactionManager::RecordReceivedLocked(int32_t sequence) {
  auto found = m_missing.find(sequence);
  if (found != m_missing.end()) {
    found->second.received = true;
    // With the acknowledgement at 10, 11 missing, 12 received and 13 missing, the arrival of 11
    // moves it to 11 and the loop carries it to 12, where 13 stops it.
    if (static_cast<int64_t>(sequence) == static_cast<int64_t>(m_acknowledgement) + 1) {
      m_missing.erase(found);
      m_acknowledgement = sequence;
      while (!m_missing.empty() && m_missing.begin()->second.received) {
        m_acknowledgement = m_missing.begin()->first;
        m_missing.erase(m_missing.begin());
      }
    }
    return;
  }
  // Received entries at the front were left by numbers the peer gave up.
  while (!m_missing.empty() && m_missing.begin()->second.received) {
    m_missing.erase(m_missing.begin());
  }
  // A new highest number: with nothing missing it is acknowledged itself, and with 11 as the first
  // missing number the acknowledgement is 10.
  m_acknowledgement = m_missing.empty() ? sequence : m_missing.begin()->first - 1;
}

// Treats the number as covering everything up to it, so one acknowledgement of 4 removes entries 0
// to 4.
void CCommSocketTransactionManager::ProcessAckLocked(int32_t acknowledgement) {
  if (acknowledgement < 0) {
    return;
  }
  // Nothing beyond what was sent can have been received.
  const int32_t lastSent = m_nextSequence - 1;
  // With m_nextSequence at 5, an acknowledgement of 9 is cut to 4. Stored uncut, it would make the
  // real acknowledgements of 5 to 9 look old.
  const int32_t clamped = std::min(acknowledgement, lastSent);
  if (clamped > m_lastPeerAcknowledgement) {
    const auto end = m_sent.upper_bound(clamped);
    for (auto it = m_sent.begin(); it != end;) {
      m_heldBytes -= static_cast<int64_t>(it->second.wire.size());
      ReleaseOrParkLocked(it->second.transactionId);
      it = m_sent.erase(it);
    }
    m_lastPeerAcknowledgement = clamped;
  }
  // Runs for repeated acknowledgements too, which gives parked contexts another chance.
  ProcessPendingLocked();
}

// Parks only a context that is still in use; one that is already gone needs no further work. A
// negative id stands for a frame without a context.
void CCommSocketTransactionManager::ReleaseOrParkLocked(int64_t transactionId) {
  CCommTransactionContextManager* manager = m_owner.GetContextManager();
  if (transactionId < 0 || manager == nullptr) {
    return;
  }
  if (manager->ReleaseIfReleasable(transactionId) == CCommTransactionContextManager::EReleaseResult::kInUse) {
    m_pendingRelease.push_back(transactionId);
  }
}

void CCommSocketTransactionManager::ProcessPendingLocked() {
  CCommTransactionContextManager* manager = m_owner.GetContextManager();
  if (manager == nullptr) {
    m_pendingRelease.clear();
    return;
  }
  // Keeps just the ids still in use; released and vanished ones leave the list.
  std::erase_if(m_pendingRelease, [manager](int64_t id) {
    return manager->ReleaseIfReleasable(id) != CCommTransactionContextManager::EReleaseResult::kInUse;
  });
}

// Applies two limits, oldest first. Too many entries: whole entries go, and their contexts are let
// go as if acknowledged. Too many bytes: only the copies go, and the entries stay to release their
// contexts later.
void CCommSocketTransactionManager::TrimHeldLocked() {
  while (m_sent.size() > kMaxHeldFrames) {
    auto oldest = m_sent.begin();
    m_heldBytes -= static_cast<int64_t>(oldest->second.wire.size());
    ReleaseOrParkLocked(oldest->second.transactionId);
    m_sent.erase(oldest);
  }
  for (auto it = m_sent.begin(); it != m_sent.end() && m_heldBytes > kMaxHeldBytes; ++it) {
    m_heldBytes -= static_cast<int64_t>(it->second.wire.size());
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(it->second.wire);
  }
}

// With the acknowledgement at 10, the highest at 14, and 11 and 13 missing with 12 marked
// received: 10, 12 and 14 are duplicates, while 11, 13 and 15 are not.
bool CCommSocketTransactionManager::IsDuplicateLocked(int32_t sequence) const {
  if (sequence <= m_acknowledgement) {
    return true;
  }
  if (sequence > m_highestReceived) {
    return false;
  }
  const auto found = m_missing.find(sequence);
  return found == m_missing.end() || found->second.received;
}
