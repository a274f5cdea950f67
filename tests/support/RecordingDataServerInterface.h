#pragma once
// CRecordingDataServerInterface: the server object of tests of the data
// server's database interfaces: real users (CDataServerUserManager) in a
// data folder of the test's, a backup schedule the test says the outcome
// of, and a notification queue that only records what is queued, in order.
//
// Thread safety: every operation may run on any thread.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "dataserver/DataServerAutoBackupManager.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerNotification.h"

class CRecordingDataServerInterface : public CDataServerInterface {
 public:
  CRecordingDataServerInterface();
  ~CRecordingDataServerInterface() override;

  // What was queued so far, oldest first.
  [[nodiscard]] std::vector<CDataServerNotification> GetQueued() const;
  void ClearQueued();

  // The last backup of the database failed its integrity check (or no
  // longer did).
  void SetIntegrityCheckFailed(int64_t databaseId, bool failed);
  [[nodiscard]] CDataServerAutoBackupManager& GetAutoBackupManager() override { return m_schedule; }

 protected:
  [[nodiscard]] bool QueueNotification(CDataServerNotification notification) override;

 private:
  class Schedule : public CDataServerAutoBackupManager {
   public:
    [[nodiscard]] bool HasFailedIntegrityCheck(int64_t databaseId) const override;
    void Set(int64_t databaseId, bool failed);

   private:
    mutable std::mutex m_mutex;
    std::set<int64_t> m_failed;
  };

  mutable std::mutex m_mutex;
  std::vector<CDataServerNotification> m_queued;
  Schedule m_schedule;
};
