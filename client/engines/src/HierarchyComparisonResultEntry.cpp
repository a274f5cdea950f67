/*
 * Tells which ids a result entry stands for, depending on its change kind, and looks up origins
 * through the manager's data interface. Renames and content changes are identified by the second
 * id, other kinds by the first. The manager stores the result of LookUpSecondOriginId on the
 * entry, and GetOriginId reads it from there.
 */
#include "client/engines/HierarchyComparisonResultEntry.h"

#include "client/engines/EngineDataInterface.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "foundation/CoreTime.h"

CHierarchyComparisonUnbasedDataEntry::~CHierarchyComparisonUnbasedDataEntry() = default;

CHierarchyComparisonResultEntry::CHierarchyComparisonResultEntry()
    : m_replyFirstTime(GetCurrentUtcFileTime()), m_replySecondTime(m_replyFirstTime) {}

CHierarchyComparisonResultEntry::~CHierarchyComparisonResultEntry() = default;

int64_t CHierarchyComparisonResultEntry::GetEntityId() const {
  return (m_changeKind == kRenamed || m_changeKind == kContentChanged) ? m_secondId : m_firstId;
}

int64_t CHierarchyComparisonResultEntry::GetOriginId() const {
  if (m_changeKind == kRenamed || m_changeKind == kContentChanged) {
    // An entity without a recorded origin is its own origin: second id 7 with origin -1 gives 7.
    return m_secondOriginId != -1 ? m_secondOriginId : m_secondId;
  }
  return m_firstOriginId != -1 ? m_firstOriginId : m_firstId;
}

int64_t CHierarchyComparisonResultEntry::GetVersionId() const {
  return (m_changeKind == kRenamed || m_changeKind == kContentChanged) ? m_firstId : -1;
}

bool CHierarchyComparisonResultEntry::GetUnbasedFlag() const {
  return HasCounterpart() && m_unbasedData.m_secondFlag != 0;
}

CEngineDataInterface* CHierarchyComparisonResultEntry::GetDataManager() const {
  return m_manager == nullptr ? nullptr : m_manager->m_dataManager;
}

int64_t CHierarchyComparisonResultEntry::LookUpSecondOriginId() const {
  CEngineDataInterface* data = GetDataManager();
  if (data == nullptr) return -1;
  if (m_itemType == kSubproject) {
    if (!data->FindProject(m_secondId)) return -1;
    const int64_t origin = data->GetProjectOriginId(m_secondId);
    return origin != -1 ? origin : m_secondId;
  }
  if (m_itemType != kFile) return -1;
  int64_t projectId = -1;
  if (!data->GetFileProjectId(m_secondId, &projectId) || projectId == -1) return -1;
  // A file counts only if its project can be found and the file is in that project's tree.
  // Otherwise the origin stays -1 and GetOriginId falls back to the plain id.
  if (!data->FindProject(projectId) || !data->FindFileInTree(projectId, m_secondId)) return -1;
  const int64_t origin = data->GetFileOriginId(m_secondId);
  return origin != -1 ? origin : m_secondId;
}
