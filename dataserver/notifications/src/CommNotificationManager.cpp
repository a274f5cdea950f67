/*
 * Builds the entries and runs the queue between the threads that notice events and the timer
 * thread. A queuing call creates an entry and passes it to AddNotification, except for integrity
 * checks, which look for a queued entry to overwrite under the same lock. OnTimer takes the whole
 * list out and passes its entries one by one to the virtual DeliverNotification. m_queueLock
 * guards the list and also tells StopDelivery that a running tick is over.
 */
#include "dataserver/notifications/CommNotificationManager.h"

#include <utility>

CCommNotificationEntry::CCommNotificationEntry(int32_t kind, int32_t value) : m_kind(kind), m_value(value) {}

CCommNotificationEntry::~CCommNotificationEntry() = default;

CCommIntegrityCheckNotificationEntry::CCommIntegrityCheckNotificationEntry(int32_t value, int64_t databaseId,
                                                                           int32_t phase, int32_t percent,
                                                                           int32_t errorCount)
    : CCommNotificationEntry(kKindIntegrityCheck, value),
      m_databaseId(databaseId),
      m_phase(phase),
      m_percent(percent),
      m_errorCount(errorCount) {}

CCommIntegrityCheckNotificationEntry::~CCommIntegrityCheckNotificationEntry() = default;

// The kind stays as it is. The entry has no lock of its own, so the caller holds the queue lock,
// which keeps a tick from reading half-changed values.
void CCommIntegrityCheckNotificationEntry::Update(int32_t value, int64_t databaseId, int32_t phase, int32_t percent,
                                                  int32_t errorCount) {
  SetValue(value);
  m_databaseId = databaseId;
  m_phase = phase;
  m_percent = percent;
  m_errorCount = errorCount;
}

CCommBackupCompletedNotificationEntry::CCommBackupCompletedNotificationEntry(int32_t value, int64_t databaseId)
    : CCommNotificationEntry(kKindBackupCompleted, value), m_databaseId(databaseId) {}

CCommBackupCompletedNotificationEntry::~CCommBackupCompletedNotificationEntry() = default;

// The list comes by value and is moved in, so a caller's list is copied once and the entry owns
// its copy.
CCommUserRightsProjectDeletedNotificationEntry::CCommUserRightsProjectDeletedNotificationEntry(
    int32_t value, int64_t databaseId, std::vector<int64_t> projectIds)
    : CCommNotificationEntry(kKindProjectsDeleted, value),
      m_databaseId(databaseId),
      m_projectIds(std::move(projectIds)) {}

CCommUserRightsProjectDeletedNotificationEntry::~CCommUserRightsProjectDeletedNotificationEntry() = default;

CCommUserRightsProjectAddedNotificationEntry::CCommUserRightsProjectAddedNotificationEntry(
    int32_t value, int64_t databaseId, int64_t userId, std::vector<int64_t> projectIds, std::vector<int32_t> rights)
    : CCommNotificationEntry(kKindProjectsAdded, value),
      m_databaseId(databaseId),
      m_userId(userId),
      m_projectIds(std::move(projectIds)),
      m_rights(std::move(rights)) {}

CCommUserRightsProjectAddedNotificationEntry::~CCommUserRightsProjectAddedNotificationEntry() = default;

CCommNotificationManager::CCommNotificationManager() { SetPeriod(kDeliveryPeriodMs); }

CCommNotificationManager::~CCommNotificationManager() {
  // Qualified: the subclass is gone by now.
  CCommSystemTimer::Shutdown();
  // Taken only after Shutdown: a tick waiting for this lock could not finish while the destructor
  // held it and waited for the timer thread. The thread must also be gone before m_queue and the
  // lock are destroyed as members.
  CCoreLockGuard guard(m_queueLock);
  m_queue.clear();
}

// Search and insertion share one lock, so two threads queuing kind 0 together cannot both find it
// missing. On a refusal the entry parameter still owns the object and deletes it, after the guard
// has released the lock.
bool CCommNotificationManager::AddNotification(std::unique_ptr<CCommNotificationEntry> entry) {
  if (entry == nullptr) return false;
  CCoreLockGuard guard(m_queueLock);
  const int32_t kind = entry->GetKind();
  // Virtual and called with the queue lock held, so an override runs under that lock too.
  if (!AllowsDuplicateKind(kind)) {
    for (const auto& queued : m_queue) {
      if (queued->GetKind() == kind) return false;
    }
  }
  m_queue.push_back(std::move(entry));
  return true;
}

// Kind 1 can enter only through AddNotification. Kinds 3 to 6 are refused because their entries
// carry more data than a plain one holds.
bool CCommNotificationManager::QueueNotification(int32_t kind) {
  if (kind != 0 && kind != CCommNotificationEntry::kKindDatabaseListChanged) return false;
  return AddNotification(std::make_unique<CCommNotificationEntry>(kind, -1));
}

bool CCommNotificationManager::QueueIntegrityCheckNotification(int32_t phase, int32_t percent, int32_t errorCount,
                                                               int64_t databaseId, int32_t value) {
  CCoreLockGuard guard(m_queueLock);
  for (const auto& queued : m_queue) {
    if (queued->GetKind() == CCommNotificationEntry::kKindIntegrityCheck) {
      // The cast is unchecked: a kind-3 entry queued through AddNotification must be of this
      // class. The updated entry keeps its place in the queue, and the database id is replaced
      // too, so a result for database 200 overwrites a waiting one for 100.
      static_cast<CCommIntegrityCheckNotificationEntry&>(*queued).Update(value, databaseId, phase, percent,
                                                                         errorCount);
      return true;
    }
  }
  m_queue.push_back(
      std::make_unique<CCommIntegrityCheckNotificationEntry>(value, databaseId, phase, percent, errorCount));
  return true;
}

bool CCommNotificationManager::QueueBackupCompletedNotification(int64_t databaseId, int32_t value) {
  return AddNotification(std::make_unique<CCommBackupCompletedNotificationEntry>(value, databaseId));
}

bool CCommNotificationManager::QueueProjectsDeletedNotification(int64_t databaseId, int32_t value,
                                                                const std::vector<int64_t>& projectIds) {
  if (projectIds.empty()) return false;
  return AddNotification(
      std::make_unique<CCommUserRightsProjectDeletedNotificationEntry>(value, databaseId, projectIds));
}

bool CCommNotificationManager::QueueProjectsAddedNotification(int64_t databaseId, int32_t value, int64_t userId,
                                                              const std::vector<int64_t>& projectIds,
                                                              const std::vector<int32_t>& rights) {
  // Only the project list decides; the length of rights is not compared with it.
  if (projectIds.empty()) return false;
  return AddNotification(
      std::make_unique<CCommUserRightsProjectAddedNotificationEntry>(value, databaseId, userId, projectIds, rights));
}

bool CCommNotificationManager::StartDelivery() {
  // After StopDelivery the thread may still be running; then only the ticks are enabled again.
  if (!IsRunning() && !Start()) return false;
  return Enable();
}

bool CCommNotificationManager::StopDelivery() {
  Disable();
  // A delivery holds the queue lock from start to end, and a tick that
  // begins after this sees the timer disabled: once the lock is ours no
  // delivery runs or follows.
  CCoreLockGuard guard(m_queueLock);
  return true;
}

bool CCommNotificationManager::AllowsDuplicateKind(int32_t kind) const { return kind != 0 && kind != 1; }

// Waits while another thread delivers. Called from within a delivery, it counts only what was
// queued since that tick began.
size_t CCommNotificationManager::GetQueuedCount() const {
  CCoreLockGuard guard(m_queueLock);
  return m_queue.size();
}

void CCommNotificationManager::DeliverNotification(const CCommNotificationEntry& /*entry*/) {}

void CCommNotificationManager::OnTimer() {
  CCoreLockGuard guard(m_queueLock);
  // A tick that had begun as StopDelivery disabled the timer.
  if (!IsEnabled()) return;
  // Taken out first: an entry queued from within a delivery (the lock is
  // re-entrant) waits for the next tick instead of changing the list being
  // walked.
  std::vector<std::unique_ptr<CCommNotificationEntry>> due;
  due.swap(m_queue);
  for (auto& entry : due) {
    DeliverNotification(*entry);
    // Frees this entry before the next is delivered, not at the end of the tick.
    entry.reset();
  }
}
