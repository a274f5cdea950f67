/*
 * Keeps sets of project ids per database: an outer map leads from a database id to its set, and
 * each set is a map whose key and value are both the project id. A set is made when the first
 * project of a database is added and remains, perhaps empty, after its last one is removed. The
 * iteration position is held by the maps, so a walk takes the first id, then the next until -1,
 * then ends the iteration, and walks over one set must not be nested.
 */
#include "client/data/HiddenProjectManager.h"

CHiddenProjectDatabase::CHiddenProjectDatabase(int64_t id) : databaseId(id) {}

CHiddenProjectDatabase::~CHiddenProjectDatabase() = default;

int64_t CHiddenProjectDatabase::ValueOf(const void* value) {
  // Null from the map marks the end of an iteration and becomes -1, so a project id of -1 could
  // not be told from the end.
  return value != nullptr ? *static_cast<const int64_t*>(value) : -1;
}

bool CHiddenProjectDatabase::Add(int64_t projectId) {
  // Hiding a project twice answers false and leaves the set as it was.
  if (Contains(projectId)) return false;
  return m_projects.AddInt64(projectId, projectId);
}

bool CHiddenProjectDatabase::Remove(int64_t projectId) { return m_projects.Remove(projectId); }

int64_t CHiddenProjectDatabase::First() { return ValueOf(m_projects.IterFirst()); }

int64_t CHiddenProjectDatabase::Next() { return ValueOf(m_projects.IterNext()); }

void CHiddenProjectDatabase::EndIteration() { m_projects.IterEnd(); }

CHiddenProjectManager::CHiddenProjectManager() = default;

CHiddenProjectManager::~CHiddenProjectManager() { Clear(); }

CHiddenProjectDatabase* CHiddenProjectManager::Find(int64_t databaseId) const {
  return static_cast<CHiddenProjectDatabase*>(m_databases.Lookup(databaseId));
}

bool CHiddenProjectManager::AddHiddenProject(int64_t databaseId, int64_t projectId) {
  CHiddenProjectDatabase* set = Find(databaseId);
  if (set == nullptr) {
    auto made = std::make_unique<CHiddenProjectDatabase>(databaseId);
    // The pointer is taken before ownership moves into the map, as it is needed for the add below.
    set = made.get();
    if (!m_databases.AddOwned(databaseId, std::move(made))) return false;
  }
  return set->Add(projectId);
}

bool CHiddenProjectManager::RemoveHiddenProject(int64_t databaseId, int64_t projectId) {
  CHiddenProjectDatabase* set = Find(databaseId);
  return set != nullptr && set->Remove(projectId);
}

bool CHiddenProjectManager::IsProjectHidden(int64_t databaseId, int64_t projectId) const {
  const CHiddenProjectDatabase* set = Find(databaseId);
  return set != nullptr && set->Contains(projectId);
}

int32_t CHiddenProjectManager::GetHiddenCount(int64_t databaseId) const {
  const CHiddenProjectDatabase* set = Find(databaseId);
  return set != nullptr ? set->GetCount() : 0;
}

bool CHiddenProjectManager::CollectHiddenProjects(int64_t databaseId, std::vector<int64_t>* list) {
  list->clear();
  CHiddenProjectDatabase* set = Find(databaseId);
  if (set == nullptr) return false;
  for (int64_t id = set->First(); id != -1; id = set->Next()) list->push_back(id);
  set->EndIteration();
  // False both for a database without a set and for a set that has become empty.
  return !list->empty();
}

bool CHiddenProjectManager::CollectDatabaseIds(std::vector<int64_t>* list) {
  list->clear();
  for (void* value = m_databases.IterFirst(); value != nullptr; value = m_databases.IterNext()) {
    list->push_back(static_cast<CHiddenProjectDatabase*>(value)->databaseId);
  }
  m_databases.IterEnd();
  return !list->empty();
}

int64_t CHiddenProjectManager::GetFirstHiddenProject(int64_t databaseId) {
  CHiddenProjectDatabase* set = Find(databaseId);
  return set != nullptr ? set->First() : -1;
}

int64_t CHiddenProjectManager::GetNextHiddenProject(int64_t databaseId) {
  CHiddenProjectDatabase* set = Find(databaseId);
  return set != nullptr ? set->Next() : -1;
}

void CHiddenProjectManager::EndHiddenProjectIteration(int64_t databaseId) {
  if (CHiddenProjectDatabase* set = Find(databaseId); set != nullptr) set->EndIteration();
}

bool CHiddenProjectManager::Clear() {
  // Reports whether there were sets, including empty ones, not whether a project was hidden.
  const bool any = m_databases.GetCount() > 0;
  m_databases.RemoveAll();
  return any;
}
