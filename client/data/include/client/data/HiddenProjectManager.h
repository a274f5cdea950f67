#pragma once
// CHiddenProjectManager: the user's hidden projects, one set of project ids
// per database. The main frame fills it from the client's options after a
// log-in; the data manager forwards its hidden-project operations here and
// clears it when it disconnects. The data server keeps no hidden state.
//
// Thread safety: belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreOptimizedMap.h"

// The hidden project ids of one database, in the order they were hidden.
class CHiddenProjectDatabase {
 public:
  explicit CHiddenProjectDatabase(int64_t databaseId);
  virtual ~CHiddenProjectDatabase();

  CHiddenProjectDatabase(const CHiddenProjectDatabase&) = delete;
  CHiddenProjectDatabase& operator=(const CHiddenProjectDatabase&) = delete;

  // False when present already, or when the map refuses it.
  [[nodiscard]] bool Add(int64_t projectId);
  bool Remove(int64_t projectId);
  [[nodiscard]] bool Contains(int64_t projectId) const { return m_projects.Lookup(projectId) != nullptr; }
  [[nodiscard]] int32_t GetCount() const { return m_projects.GetCount(); }
  // First and next hidden id; -1 when there is none or at the end.
  [[nodiscard]] int64_t First();
  [[nodiscard]] int64_t Next();
  void EndIteration();

  const int64_t databaseId;

 private:
  [[nodiscard]] static int64_t ValueOf(const void* value);
  CCoreOptimizedMap m_projects;
};

class CHiddenProjectManager {
 public:
  CHiddenProjectManager();
  // Clears every set.
  virtual ~CHiddenProjectManager();

  CHiddenProjectManager(const CHiddenProjectManager&) = delete;
  CHiddenProjectManager& operator=(const CHiddenProjectManager&) = delete;

  // Finds or makes the database's set and adds the id; false when it was
  // present or could not be added (a new set that the map refuses is freed).
  [[nodiscard]] bool AddHiddenProject(int64_t databaseId, int64_t projectId);
  // False when the database has no set or the id is not in it.
  bool RemoveHiddenProject(int64_t databaseId, int64_t projectId);
  [[nodiscard]] bool IsProjectHidden(int64_t databaseId, int64_t projectId) const;
  // 0 without a set.
  [[nodiscard]] int32_t GetHiddenCount(int64_t databaseId) const;
  // Empties list and appends the database's hidden ids; true when the list
  // is not empty afterwards; false without a set. REQUIRES: list not null.
  [[nodiscard]] bool CollectHiddenProjects(int64_t databaseId, std::vector<int64_t>* list);
  // Empties list and appends every database id that has a set; true when
  // the list is not empty. REQUIRES: list not null.
  [[nodiscard]] bool CollectDatabaseIds(std::vector<int64_t>* list);
  // Iteration over a database's hidden ids; -1 without a set or at the end.
  [[nodiscard]] int64_t GetFirstHiddenProject(int64_t databaseId);
  [[nodiscard]] int64_t GetNextHiddenProject(int64_t databaseId);
  void EndHiddenProjectIteration(int64_t databaseId);
  // Frees every set; true when there was any.
  bool Clear();

 private:
  [[nodiscard]] CHiddenProjectDatabase* Find(int64_t databaseId) const;

  CCoreOptimizedMap m_databases;
};
