// The questions a project answers from its branch records and merge
// records: the source of a branch relation, its labels and times, the
// newest, active and latest completed merges. None sends a request of its
// own; projects named by id are looked up in the project's database.
#include "client/data/DataManager.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"

// --- branch relations -------------------------------------------------------------------------

CBranchDataEntity* CProjectEntity::FindOwnBranchRecord() {
  // Climbs from this project to the root and takes the first record whose sideFlag is 1, so a
  // subproject inside a branch finds the record of that branch. Only this project is loaded here;
  // the ancestors are read as they stand.
  EnsureLoaded();
  for (CProjectEntity* p = this; p != nullptr; p = p->parent) {
    for (const auto& record : p->m_branchRecords) {
      if (record->sideFlag == 1) return record.get();
    }
  }
  return nullptr;
}

CProjectEntity* CProjectEntity::FindBaseProject() {
  if (dataManager == nullptr) return nullptr;
  const CBranchDataEntity* record = FindOwnBranchRecord();
  // In a record with sideFlag 1 the other project is the base.
  return record != nullptr ? LookUpProject(record->otherProjectId) : nullptr;
}

CBranchDataEntity* CProjectEntity::FindBranchRecordFor(int64_t projectId) {
  EnsureLoaded();
  // Looks at this project's own records, whichever side they describe, and does not climb to the
  // ancestors.
  for (const auto& record : m_branchRecords) {
    if (record->otherProjectId == projectId) return record.get();
  }
  return nullptr;
}

QVFileTime CProjectEntity::GetBranchStartTime() {
  const CBranchDataEntity* record = FindOwnBranchRecord();
  // Without a branch record on the way to the root the project counts from its own creation. The
  // next two methods fall back in the same way.
  return record != nullptr ? record->branchStartTime : GetCreationTime();
}

QVFileTime CProjectEntity::GetBranchSecondTime() {
  const CBranchDataEntity* record = FindOwnBranchRecord();
  return record != nullptr ? record->secondTime : GetCreationTime();
}

QVFileTime CProjectEntity::GetBranchCreationTime() {
  const CBranchDataEntity* record = FindOwnBranchRecord();
  return record != nullptr ? record->branchCreationTime : GetCreationTime();
}

QVFileTime CProjectEntity::GetNewestBranchTime() {
  EnsureLoaded();
  // The last record is taken as the newest without comparing times, so this depends on the order
  // in which AddBranchRecord received them.
  return m_branchRecords.empty() ? GetCreationTime() : m_branchRecords.back()->branchStartTime;
}

CLabelEntity* CProjectEntity::GetBranchLabel() {
  const CBranchDataEntity* record = FindOwnBranchRecord();
  return record != nullptr ? FindLabelById(record->firstFurtherId) : nullptr;
}

CLabelEntity* CProjectEntity::GetBaseLabel(CProjectEntity* projectToSearch) {
  if (projectToSearch == nullptr || dataManager == nullptr) return nullptr;
  // Goes there and back: the own record names the base, and the base's record for this project's
  // id names the label. The label is then searched in projectToSearch and its ancestors. A base
  // that has no record for exactly this project gives null.
  const CBranchDataEntity* own = FindOwnBranchRecord();
  if (own == nullptr) return nullptr;
  CProjectEntity* base = LookUpProject(own->otherProjectId);
  if (base == nullptr) return nullptr;
  const CBranchDataEntity* record = base->FindBranchRecordFor(GetEntityId());
  return record != nullptr ? projectToSearch->FindLabelByIdInAncestors(record->firstFurtherId) : nullptr;
}

CProjectEntity* CProjectEntity::FindBranchSource(CProjectEntity* other) {
  // Does not load, so an unloaded project without records gives null.
  if (other == nullptr || m_branchRecords.empty()) return nullptr;
  for (const auto& record : m_branchRecords) {
    // sideFlag 1 says that the other project is the source of the relation; otherwise this project
    // is.
    if (record->otherProjectId == other->GetEntityId()) return record->sideFlag == 1 ? other : this;
  }
  return nullptr;
}

bool CProjectEntity::HasLiveBranches() {
  EnsureLoaded();
  for (const auto& record : m_branchRecords) {
    // Records with sideFlag 1 describe where this project came from, so they are not branches of
    // it.
    if (record->sideFlag != 0) continue;
    const CProjectEntity* project = LookUpProject(record->otherProjectId);
    if (project != nullptr && project->IsVisible()) return true;
  }
  return false;
}

bool CProjectEntity::HasUsableBranches() {
  if (dataManager == nullptr) return false;
  EnsureLoaded();
  for (const auto& record : m_branchRecords) {
    if (record->sideFlag != 0) continue;
    const CProjectEntity* project = LookUpProject(record->otherProjectId);
    if (project == nullptr || !project->IsVisible()) continue;
    // A workspace counts only for the user who created it, which is the difference from
    // HasLiveBranches.
    if (project->IsWorkspace() && !IsCurrentUser(project->GetCreatorId())) continue;
    return true;
  }
  return false;
}

bool CProjectEntity::HasBranchesOutsideOf(CProjectEntity* project) {
  if (dataManager == nullptr) return false;
  EnsureLoaded();
  for (const auto& record : m_branchRecords) {
    if (record->sideFlag != 0) continue;
    const CProjectEntity* branchProject = LookUpProject(record->otherProjectId);
    // The test climbs from the branch: if it is project itself or lies below it, it is inside and
    // does not count. With a null project, a branch that can be looked up is enough.
    if (branchProject != nullptr && (project == nullptr || !branchProject->IsSelfOrAncestor(project))) return true;
  }
  // The subprojects are asked too, so a branch taken from deeper in the tree is found; they load
  // themselves in the call.
  for (const auto& child : m_subprojects) {
    if (child->HasBranchesOutsideOf(project)) return true;
  }
  return false;
}

int32_t CProjectEntity::GetWorkspaceCount() const {
  // A workspace, or a project not flagged as a branch base, has a count of 0. The records are
  // counted as they stand, without loading.
  if (IsWorkspace() || branchBase == 0) return 0;
  int32_t count = 0;
  for (const auto& record : m_branchRecords) {
    if (record->sideFlag == 0 && record->IsWorkspace()) ++count;
  }
  return count;
}

bool CProjectEntity::HasBranchRecordOfSide1() {
  // The two excluded types are answered before loading. Unlike FindOwnBranchRecord this stays on
  // the project itself, so a subproject of a branch gives false.
  if (projectType == kProjectTypeUnmanaged || projectType == kProjectTypeWorkspace) return false;
  EnsureLoaded();
  for (const auto& record : m_branchRecords) {
    if (record->sideFlag == 1) return true;
  }
  return false;
}

// --- merge records --------------------------------------------------------------------------------

CMergeDataEntity* CProjectEntity::GetFirstMergeData(bool includeActive) {
  EnsureLoaded();
  // Runs from the end of the list, where AddMergeRecord puts new records. With includeActive the
  // last record is returned at once; otherwise merges in progress are passed over.
  for (auto it = m_mergeRecords.rbegin(); it != m_mergeRecords.rend(); ++it) {
    if (includeActive || !(*it)->IsInProgress()) return it->get();
  }
  return nullptr;
}

CMergeDataEntity* CProjectEntity::GetActiveMergeData() {
  EnsureLoaded();
  for (const auto& record : m_mergeRecords) {
    if (record->IsInProgress()) return record.get();
  }
  return nullptr;
}

CMergeDataEntity* CProjectEntity::FindMergeDataById(int64_t id) {
  EnsureLoaded();
  for (const auto& record : m_mergeRecords) {
    if (record->GetEntityId() == id) return record.get();
  }
  return nullptr;
}

CMergeDataEntity* CProjectEntity::FindMergeData(int64_t partnerId, const CMergeDataEntity* sameTimeAs) {
  EnsureLoaded();
  for (const auto& record : m_mergeRecords) {
    if (record->partnerProjectId != partnerId) continue;
    // With sameTimeAs the start times must be equal as well, which tells apart several merges with
    // the same partner. Without it the first record for the partner is returned.
    if (sameTimeAs != nullptr && record->startTime != sameTimeAs->startTime) continue;
    return record.get();
  }
  return nullptr;
}

CMergeDataEntity* CProjectEntity::FindLatestCompletedMerge(const CProjectEntity* other, int32_t direction) const {
  // Does not load, and reads the records in list order. Completed merges with the mergeTime 10, 30
  // and 20 give the one with 30.
  if (dataManager == nullptr || other == nullptr) return nullptr;
  CMergeDataEntity* latest = nullptr;
  for (const auto& record : m_mergeRecords) {
    if (record->IsInProgress() || record->direction != direction ||
        record->partnerProjectId != other->GetEntityId()) {
      continue;
    }
    // Only a strictly later time replaces: of equal times the older wins.
    if (latest == nullptr || record->mergeTime > latest->mergeTime) latest = record.get();
  }
  return latest;
}

bool CProjectEntity::IsMergeOwnedByCurrentUser() {
  // The status is tested first, so a project without a merge in progress is answered without
  // loading.
  if (dataManager == nullptr || status != kProjectStatusMergeInProgress) return false;
  const CMergeDataEntity* active = GetActiveMergeData();
  return active != nullptr && IsCurrentUser(active->mergeUserId);
}

CProjectEntity* CProjectEntity::GetNewestMergePartner() {
  const CMergeDataEntity* record = GetFirstMergeData(true);
  return record != nullptr ? LookUpProject(record->partnerProjectId) : nullptr;
}

CProjectEntity* CProjectEntity::GetActiveMergePartner() {
  const CMergeDataEntity* record = GetActiveMergeData();
  return record != nullptr ? LookUpProject(record->partnerProjectId) : nullptr;
}

// --- times ------------------------------------------------------------------------------------------

QVFileTime CProjectEntity::GetActiveMergeTime() {
  if (status != kProjectStatusMergeInProgress) return GetCreationTime();
  const CMergeDataEntity* active = GetActiveMergeData();
  return active != nullptr ? active->startTime : GetCreationTime();
}

QVFileTime CProjectEntity::GetLatestMergeTime() {
  const QVFileTime created = GetCreationTime();
  EnsureLoaded();
  if (!m_mergeRecords.empty()) {
    // The search runs from the end for a record whose state is 0. If there are merge records but
    // none in that state, the creation time is returned and the branch record below is not
    // consulted.
    for (auto it = m_mergeRecords.rbegin(); it != m_mergeRecords.rend(); ++it) {
      if ((*it)->state == 0) return (*it)->completionTime;
    }
    return created;
  }
  if (branch != 0) {
    const CBranchDataEntity* record = FindOwnBranchRecord();
    return record != nullptr ? record->branchCreationTime : created;
  }
  return created;
}

QVFileTime CProjectEntity::GetEffectiveTime() {
  return status == kProjectStatusCommittedFeature ? GetLatestMergeTime() : GetCreationTime();
}

// Gives the time from which changes on either side count: firstTime for the source of the branch
// relation, secondTime for the project that was branched from it. A rebase with mergeTime 50 and a
// delivery with mergeTime 40 give 50 and 40. The directions are those of this project's records.
bool CProjectEntity::GetLastMergeTimes(CProjectEntity* other, QVFileTime* firstTime, QVFileTime* secondTime) {
  if (other == nullptr || firstTime == nullptr || secondTime == nullptr) return false;
  CProjectEntity* source = FindBranchSource(other);
  if (source == nullptr) return false;
  CProjectEntity* nonSource = source == other ? this : other;
  const CMergeDataEntity* delivery = FindLatestCompletedMerge(other, 0);
  const CMergeDataEntity* rebase = FindLatestCompletedMerge(other, 1);
  *secondTime = delivery != nullptr ? delivery->mergeTime : nonSource->GetBranchCreationTime();
  if (rebase != nullptr) {
    *firstTime = rebase->mergeTime;
  } else {
    const CBranchDataEntity* record = nonSource->FindOwnBranchRecord();
    // Without a record *firstTime keeps the caller's value although the method returns true, so
    // callers must set it beforehand.
    if (record != nullptr) *firstTime = record->secondTime;
  }
  return true;
}

QVFileTime CProjectEntity::GetCommitTime() {
  return IsCommittedFeature() ? GetLatestMergeTime() : GetCreationTime();
}

bool CProjectEntity::IsWorkspaceDeliveryInProgress() {
  if (!IsMergeInProgress()) return false;
  const CMergeDataEntity* active = GetActiveMergeData();
  return active != nullptr && active->IsInProgress() && active->IsWorkspaceDelivery();
}

bool CProjectEntity::HasChangesSinceLastMerge(CProjectEntity* other) {
  // Both times start at the present, because GetLastMergeTimes can succeed without writing the
  // first one.
  QVFileTime firstTime = GetCurrentUtcFileTime();
  QVFileTime secondTime = firstTime;
  if (!GetLastMergeTimes(other, &firstTime, &secondTime)) return false;
  CProjectEntity* source = FindBranchSource(other);
  if (source == nullptr) return false;
  // Must pair the projects as GetLastMergeTimes does: firstTime goes with the source, secondTime
  // with the other one.
  CProjectEntity* nonSource = source == other ? this : other;
  return source->IsChangedAfter(firstTime) || nonSource->IsChangedAfter(secondTime);
}

bool CProjectEntity::IsChangedSinceLabel(const CLabelEntity* label) {
  if (label == nullptr) return false;
  QVFileTime reference = label->time;
  // A label of kind 3 that is this project's branch label is measured from the project's creation
  // time instead of its own time.
  if (label->kind == 3) {
    const CBranchDataEntity* record = FindOwnBranchRecord();
    if (record != nullptr && FindLabelById(record->firstFurtherId) == label) reference = GetCreationTime();
  }
  // The comparison is strict: a change at exactly the reference time does not count.
  return GetLatestChangeTime() > reference;
}

bool CProjectEntity::IsChangedSinceNewestLabel() {
  const CLabelEntity* newest = GetNewestLabel();
  return newest != nullptr && IsChangedSinceLabel(newest);
}

// --- merge control files ---------------------------------------------------------------

bool CProjectEntity::CreateMergeControlFile(CHierarchyMergeManager& setup) {
  if (dataManager == nullptr) return false;
  // Passing true takes the last merge record even while it is in progress.
  CMergeDataEntity* merge = GetFirstMergeData(true);
  return merge != nullptr && merge->CreateControlFile(setup);
}

CProjectEntity* CProjectEntity::FindRelatedProject(int64_t id, int64_t otherId) {
  if (dataManager == nullptr) return nullptr;
  // For a branch, the own id and both given ids take part in the lookup; otherwise otherId is
  // ignored.
  if (branch != 0) return dataManager->ResolveMergeProject(GetEntityId(), id, otherId);
  return dataManager->FindProjectById(id);
}
