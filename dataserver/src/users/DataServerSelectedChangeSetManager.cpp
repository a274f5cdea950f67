/*
 * Holds one selected change set and a stack of activity ids, with -1 standing for none throughout.
 * A new selection empties the stack. The state is shared under m_lock, which ClearLocked expects
 * its caller to hold.
 */
#include "dataserver/DataServerSelectedChangeSetManager.h"

CDataServerSelectedChangeSetManager::CDataServerSelectedChangeSetManager() {
  CCoreLockGuard guard(m_lock);
  m_entries.UseInt64Values();
}

CDataServerSelectedChangeSetManager::~CDataServerSelectedChangeSetManager() {
  CCoreLockGuard guard(m_lock);
  ClearLocked();
}

bool CDataServerSelectedChangeSetManager::ClearLocked() {
  // Read before the reset, so the result tells whether there was a selection to clear.
  const bool selected = m_changeSetId != -1;
  m_databaseId = -1;
  m_changeSetId = -1;
  m_entries.RemoveAll();
  return selected;
}

bool CDataServerSelectedChangeSetManager::SetSelection(int64_t databaseId, int64_t changeSetId) {
  CCoreLockGuard guard(m_lock);
  // Cleared before the ids are checked: SetSelection(5, -1) returns false and still drops the
  // earlier selection.
  ClearLocked();
  if (databaseId == -1 || changeSetId == -1) return false;
  m_databaseId = databaseId;
  m_changeSetId = changeSetId;
  return true;
}

bool CDataServerSelectedChangeSetManager::ClearSelection() {
  CCoreLockGuard guard(m_lock);
  return ClearLocked();
}

bool CDataServerSelectedChangeSetManager::PushEntry(int64_t activityId) {
  if (activityId == -1) return false;
  CCoreLockGuard guard(m_lock);
  // The newest id goes to the head: after pushing 7 and then 9 the current entry is 9, and one pop
  // brings back 7.
  return m_entries.AddValueHead(&activityId);
}

bool CDataServerSelectedChangeSetManager::PopEntry() {
  CCoreLockGuard guard(m_lock);
  if (m_entries.GetCount() == 0) return false;
  // The list owns its values: the removal frees the id.
  m_entries.RemoveHead();
  return true;
}

int64_t CDataServerSelectedChangeSetManager::GetCurrentEntry() const {
  CCoreLockGuard guard(m_lock);
  // An empty list has no head, which is answered with -1.
  const auto* current = static_cast<const int64_t*>(m_entries.GetHead());
  return current != nullptr ? *current : -1;
}

int64_t CDataServerSelectedChangeSetManager::GetDatabaseId() const {
  CCoreLockGuard guard(m_lock);
  return m_databaseId;
}

int64_t CDataServerSelectedChangeSetManager::GetChangeSetId() const {
  CCoreLockGuard guard(m_lock);
  return m_changeSetId;
}
