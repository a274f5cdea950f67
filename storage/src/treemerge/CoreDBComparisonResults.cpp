/*
 * Gives a comparison entry its identity and its name: the comparison manager matches and orders
 * entries by the key chosen here, and names are read through the manager that owns the entry.
 */
#include "storage/CoreDBComparisonResults.h"

#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBHierarchyComparisonManager.h"

CCoreDBHierarchyComparisonUnbasedDataEntry::~CCoreDBHierarchyComparisonUnbasedDataEntry() = default;

CCoreDBComparisonResultsBase::CCoreDBComparisonResultsBase(int32_t changeType)
    : m_changeType(changeType),
      m_changeTime(PlatformGetClock().GetSystemFileTime()),
      m_moveTime(m_changeTime) {}

CCoreDBComparisonResultsBase::~CCoreDBComparisonResultsBase() = default;

// Renames and file changes hold the rename or version record in m_firstId and the entity in
// m_secondId; adds and deletes hold the entity itself in m_firstId.
int64_t CCoreDBComparisonResultsBase::GetKey() const {
  return (m_changeType == kChangeRename || m_changeType == kChangeFile) ? m_secondId : m_firstId;
}

int64_t CCoreDBComparisonResultsBase::GetBaseOrKey() const {
  if (m_changeType == kChangeRename || m_changeType == kChangeFile) {
    return m_entityOriginId != kNoneId ? m_entityOriginId : m_secondId;
  }
  return m_baseId != kNoneId ? m_baseId : m_firstId;
}

// Returns an empty name until an owner with a file manager is set, which the manager does after
// its walk.
CCoreString CCoreDBComparisonResultsBase::GetNameAtTime(QVFileTime time) const {
  CCoreDBFileManager* files = m_owner != nullptr ? m_owner->GetFileManager() : nullptr;
  if (files == nullptr) {
    return CCoreString();
  }
  const int64_t key = GetKey();
  const CCoreString current = m_level == kLevelFile ? files->GetFileNameById(key) : files->GetProjectText(key);
  return files->GetNameAtTime(key, time, current);
}

CCoreDBComparisonResultsConflict::~CCoreDBComparisonResultsConflict() = default;
