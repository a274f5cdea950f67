#pragma once
// CCommNotificationManager: a queue of notification entries that its timer
// thread hands to DeliverNotification every 750 ms, so that the code that
// notices an event (a backup ended, an integrity check moved on, projects
// entered or left the user rights, the database list changed) never sends
// anything itself, nor under its own locks. Each server derives its own
// manager and decides in DeliverNotification what an entry becomes: the data
// server sends it to its connection point servers, the central and
// connection point servers forward what they received.
//
// Queuing rules: a second entry of kind 0 or 1 is dropped while the first is
// still queued (AllowsDuplicateKind); a kind-3 entry (integrity check)
// already queued takes the new values instead of a second entry; entries of
// every other kind queue up. Entries queued before StartDelivery wait for
// the first tick after it. StopDelivery and destruction end delivery; what
// is still queued is deleted undelivered by the destructor.
//
// Lifecycle: StartDelivery starts the timer thread when it does not run and
// enables the ticks (the first follows at once). A subclass's destructor
// calls Shutdown() first, so that no tick calls its DeliverNotification
// while it is being destroyed.
//
// Thread safety: queuing may run on any thread and takes only the queue
// lock. A tick holds the queue lock while it delivers, so the lock order is
// queue lock, then whatever DeliverNotification takes; a queuing call waits
// while a delivery runs. DeliverNotification must not wait for another
// thread that queues into the same manager. StartDelivery and StopDelivery
// are the owner's, one at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/CommSystemTimer.h"

// A queued event: its kind and the value the queuing server passed (the
// data server always passes -1). Kinds 0 and 2 carry nothing else.
class CCommNotificationEntry {
 public:
  static constexpr int32_t kKindDatabaseListChanged = 2;
  static constexpr int32_t kKindIntegrityCheck = 3;
  static constexpr int32_t kKindBackupCompleted = 4;
  static constexpr int32_t kKindProjectsDeleted = 5;
  static constexpr int32_t kKindProjectsAdded = 6;

  CCommNotificationEntry(int32_t kind, int32_t value);
  virtual ~CCommNotificationEntry();

  CCommNotificationEntry(const CCommNotificationEntry&) = delete;
  CCommNotificationEntry& operator=(const CCommNotificationEntry&) = delete;

  [[nodiscard]] int32_t GetKind() const { return m_kind; }
  [[nodiscard]] int32_t GetValue() const { return m_value; }

 protected:
  void SetValue(int32_t value) { m_value = value; }

 private:
  int32_t m_kind;
  int32_t m_value;
};

// Kind 3: how far an integrity check of a database has come.
class CCommIntegrityCheckNotificationEntry : public CCommNotificationEntry {
 public:
  CCommIntegrityCheckNotificationEntry(int32_t value, int64_t databaseId, int32_t phase, int32_t percent,
                                       int32_t errorCount);
  ~CCommIntegrityCheckNotificationEntry() override;

  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }
  [[nodiscard]] int32_t GetPhase() const { return m_phase; }
  [[nodiscard]] int32_t GetPercent() const { return m_percent; }
  [[nodiscard]] int32_t GetErrorCount() const { return m_errorCount; }

  // Takes every value of a later result.
  void Update(int32_t value, int64_t databaseId, int32_t phase, int32_t percent, int32_t errorCount);

 private:
  int64_t m_databaseId;
  int32_t m_phase;
  int32_t m_percent;
  int32_t m_errorCount;
};

// Kind 4: a backup of a database ended.
class CCommBackupCompletedNotificationEntry : public CCommNotificationEntry {
 public:
  CCommBackupCompletedNotificationEntry(int32_t value, int64_t databaseId);
  ~CCommBackupCompletedNotificationEntry() override;

  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }

 private:
  int64_t m_databaseId;
};

// Kind 5: projects of a database that left the user rights.
class CCommUserRightsProjectDeletedNotificationEntry : public CCommNotificationEntry {
 public:
  CCommUserRightsProjectDeletedNotificationEntry(int32_t value, int64_t databaseId, std::vector<int64_t> projectIds);
  ~CCommUserRightsProjectDeletedNotificationEntry() override;

  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }
  [[nodiscard]] const std::vector<int64_t>& GetProjectIds() const { return m_projectIds; }

 private:
  int64_t m_databaseId;
  std::vector<int64_t> m_projectIds;
};

// Kind 6: projects of a database that entered a user's rights, each with its
// rights value (same order; the lists may differ in length as queued, the
// sender decides what to make of that).
class CCommUserRightsProjectAddedNotificationEntry : public CCommNotificationEntry {
 public:
  CCommUserRightsProjectAddedNotificationEntry(int32_t value, int64_t databaseId, int64_t userId,
                                               std::vector<int64_t> projectIds, std::vector<int32_t> rights);
  ~CCommUserRightsProjectAddedNotificationEntry() override;

  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }
  [[nodiscard]] int64_t GetUserId() const { return m_userId; }
  [[nodiscard]] const std::vector<int64_t>& GetProjectIds() const { return m_projectIds; }
  [[nodiscard]] const std::vector<int32_t>& GetRights() const { return m_rights; }

 private:
  int64_t m_databaseId;
  int64_t m_userId;
  std::vector<int64_t> m_projectIds;
  std::vector<int32_t> m_rights;
};

class CCommNotificationManager : public CCommSystemTimer {
 public:
  static constexpr int32_t kDeliveryPeriodMs = 750;

  // Period 750 ms; no thread yet, delivery not started.
  CCommNotificationManager();
  // Ends the timer thread, then deletes the entries still queued without
  // delivering them.
  ~CCommNotificationManager() override;

  // Queues entry unless its kind is queued already and AllowsDuplicateKind
  // says no; the entry is deleted then. False for a null or dropped entry.
  [[nodiscard]] bool AddNotification(std::unique_ptr<CCommNotificationEntry> entry);
  // A plain entry of kind 0 or 2 (value -1); false for any other kind.
  [[nodiscard]] bool QueueNotification(int32_t kind);
  // Updates the queued kind-3 entry with these values, or queues one. True.
  [[nodiscard]] bool QueueIntegrityCheckNotification(int32_t phase, int32_t percent, int32_t errorCount,
                                                     int64_t databaseId, int32_t value);
  [[nodiscard]] bool QueueBackupCompletedNotification(int64_t databaseId, int32_t value);
  // False, and nothing queued, for an empty project list.
  [[nodiscard]] bool QueueProjectsDeletedNotification(int64_t databaseId, int32_t value,
                                                      const std::vector<int64_t>& projectIds);
  // False, and nothing queued, for an empty project list.
  [[nodiscard]] bool QueueProjectsAddedNotification(int64_t databaseId, int32_t value, int64_t userId,
                                                    const std::vector<int64_t>& projectIds,
                                                    const std::vector<int32_t>& rights);

  // Starts the timer thread if needed and enables the ticks. False when the
  // thread could not be started.
  [[nodiscard]] virtual bool StartDelivery();
  // No further deliveries: waits for one that is running (unless called
  // from a delivery itself) and none follows until StartDelivery. Returns
  // true.
  virtual bool StopDelivery();

  // True for every kind but 0 and 1.
  [[nodiscard]] virtual bool AllowsDuplicateKind(int32_t kind) const;

  // The number of queued entries.
  [[nodiscard]] size_t GetQueuedCount() const;

  // One delivery; the base does nothing. A tick calls it on the timer thread
  // under the queue lock; the entry is deleted after it returns.
  virtual void DeliverNotification(const CCommNotificationEntry& entry);

 protected:
  // Delivers every queued entry in queue order and empties the queue.
  void OnTimer() override;

 private:
  mutable CCoreLock m_queueLock;
  std::vector<std::unique_ptr<CCommNotificationEntry>> m_queue QV_GUARDED_BY(m_queueLock);
};
