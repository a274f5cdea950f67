/*
 * Holds one database's level and a map from project id to an owned project entry, all guarded by
 * the entry's lock. Public operations lock once and use the Locked helpers for look-up and
 * insertion. Each change is followed by a step of the matrix's change count, made here or by the
 * project entry itself, so copies of the matrix can tell that they are out of date. Pack writes
 * the head and then one record per project in the map's order.
 */
#include "dataserver/rights/UserRightsManagerDatabase.h"

#include <memory>
#include <new>

#include "foundation/OptionsPayloadWriter.h"

namespace {

constexpr int32_t kRightsMapBucketCount = 109;

}  // namespace

CUserRightsManagerDatabase::CUserRightsManagerDatabase(int64_t databaseId)
    : CUserRightsManagerDatabase(databaseId, nullptr) {}

CUserRightsManagerDatabase::CUserRightsManagerDatabase(int64_t databaseId, std::atomic<uint64_t>* changeCount)
    : m_databaseId(databaseId), m_changeCount(changeCount) {
  CCoreLockGuard guard(m_lock);
  // Cannot fail on a map that holds nothing yet.
  m_projects.SetBucketCount(kRightsMapBucketCount);
}

// Called after the change, under the entry's lock, so that a copy taken at
// the new count holds the change.
void CUserRightsManagerDatabase::CountChange() const {
  // An entry built without a matrix has no count to step, so its changes go uncounted.
  if (m_changeCount != nullptr) m_changeCount->fetch_add(1, std::memory_order_release);
}

CUserRightsManagerDatabase::~CUserRightsManagerDatabase() = default;

int32_t CUserRightsManagerDatabase::GetRights() const {
  CCoreLockGuard guard(m_lock);
  return m_rights;
}

void CUserRightsManagerDatabase::SetRights(int32_t rights) {
  CCoreLockGuard guard(m_lock);
  m_rights = ToRightsLevel(rights);
  // Counts even when the level is the same as before; that costs a needless new copy at most,
  // never a stale one.
  CountChange();
}

CUserRightsManagerProject* CUserRightsManagerDatabase::FindProjectLocked(int64_t projectId) const {
  return static_cast<CUserRightsManagerProject*>(m_projects.Lookup(projectId));
}

CUserRightsManagerProject* CUserRightsManagerDatabase::GetOrAddProjectLocked(int64_t projectId) {
  if (CUserRightsManagerProject* found = FindProjectLocked(projectId)) return found;
  std::unique_ptr<CUserRightsManagerProject> project(
      new (std::nothrow) CUserRightsManagerProject(projectId, kRightsFull, m_changeCount));
  CUserRightsManagerProject* added = project.get();
  // When the map refuses the entry, null is returned and added is not used, since its owner was
  // moved into the call.
  if (added == nullptr || !m_projects.AddOwned(projectId, std::move(project))) return nullptr;
  CountChange();
  return added;
}

CUserRightsManagerProject* CUserRightsManagerDatabase::FindProject(int64_t projectId) const {
  CCoreLockGuard guard(m_lock);
  return FindProjectLocked(projectId);
}

CUserRightsManagerProject* CUserRightsManagerDatabase::GetOrAddProject(int64_t projectId) {
  CCoreLockGuard guard(m_lock);
  return GetOrAddProjectLocked(projectId);
}

int32_t CUserRightsManagerDatabase::GetProjectRights(int64_t projectId) const {
  CCoreLockGuard guard(m_lock);
  const CUserRightsManagerProject* project = FindProjectLocked(projectId);
  return project != nullptr ? project->GetRights() : kRightsFull;
}

bool CUserRightsManagerDatabase::SetProjectRights(int64_t projectId, int32_t rights) {
  CCoreLockGuard guard(m_lock);
  CUserRightsManagerProject* project = GetOrAddProjectLocked(projectId);
  if (project == nullptr) return false;
  // The project entry steps the change count itself, so no CountChange follows. Setting the level
  // of a new project counts twice: from 7 to 8 for the addition, then to 9 for the level.
  project->SetRights(rights);
  return true;
}

bool CUserRightsManagerDatabase::RemoveProject(int64_t projectId) {
  CCoreLockGuard guard(m_lock);
  // The map frees the entry.
  if (!m_projects.Remove(projectId)) return false;
  // Removal changes the answer as well: a project held at 3 reads as 0 (full) once its entry is
  // gone.
  CountChange();
  return true;
}

bool CUserRightsManagerDatabase::RemoveAllProjects() {
  CCoreLockGuard guard(m_lock);
  if (m_projects.GetCount() == 0) return false;
  m_projects.RemoveAll();
  CountChange();
  return true;
}

int32_t CUserRightsManagerDatabase::GetProjectCount() const {
  CCoreLockGuard guard(m_lock);
  return m_projects.GetCount();
}

bool CUserRightsManagerDatabase::ReserveProjects(int32_t count) {
  CCoreLockGuard guard(m_lock);
  return m_projects.ReserveEntries(count);
}

int64_t CUserRightsManagerDatabase::GetPackedSize() const {
  CCoreLockGuard guard(m_lock);
  // The int64 1 makes the arithmetic 64-bit: 3 projects give 64 bytes, while 134217727 would give
  // 2147483648, one more than an int32 holds.
  return kPackedRightsRecordSize * (int64_t{1} + m_projects.GetCount());
}

bool CUserRightsManagerDatabase::Pack(COptionsPayloadWriter* writer) const {
  CCoreLockGuard guard(m_lock);
  // The count in the head matches the records that follow because the lock is held from here until
  // the last one is written.
  if (!writer->WriteInt64(m_databaseId) || !writer->WriteInt32(m_projects.GetCount()) ||
      !writer->WriteInt32(m_rights)) {
    return false;
  }
  bool written = true;
  // The first failed write ends the walk; the matrix's Pack then drops the whole buffer.
  for (void* p = m_projects.IterFirst(); p != nullptr && written; p = m_projects.IterNext()) {
    const auto* project = static_cast<const CUserRightsManagerProject*>(p);
    written = writer->WriteInt64(project->GetProjectId()) && writer->WriteInt32(project->GetRights()) &&
              writer->WriteInt32(0);
  }
  m_projects.IterEnd();
  return written;
}
