/*
 * Keeps queued notifications in a vector and the ids of failed databases in a set, each behind its
 * own mutex, so a test can read or change either while server code uses it on another thread.
 */
#include "support/RecordingDataServerInterface.h"

#include <utility>

CRecordingDataServerInterface::CRecordingDataServerInterface() = default;

CRecordingDataServerInterface::~CRecordingDataServerInterface() = default;

std::vector<CDataServerNotification> CRecordingDataServerInterface::GetQueued() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_queued;
}

void CRecordingDataServerInterface::ClearQueued() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_queued.clear();
}

void CRecordingDataServerInterface::SetIntegrityCheckFailed(int64_t databaseId, bool failed) {
  m_schedule.Set(databaseId, failed);
}

bool CRecordingDataServerInterface::QueueNotification(CDataServerNotification notification) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_queued.push_back(std::move(notification));
  return true;
}

bool CRecordingDataServerInterface::Schedule::HasFailedIntegrityCheck(int64_t databaseId) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_failed.count(databaseId) != 0;
}

// The set holds just the ids last set as failed, so repeating a call changes nothing and an id
// never set reads as not failed.
void CRecordingDataServerInterface::Schedule::Set(int64_t databaseId, bool failed) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (failed) {
    m_failed.insert(databaseId);
  } else {
    m_failed.erase(databaseId);
  }
}
