#pragma once
// The working-folder records that the data manager keeps in memory: per
// database a CProjectWorkingFolderDatabaseEntry, and in it per project a
// CProjectWorkingFolderEntry with the folder the user set. The graphical
// client loads and saves them with its options; project entities read
// their folder from them when they are made and loaded.
//
// Thread safety: belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/CoreString.h"

class CProjectWorkingFolderEntry {
 public:
  CProjectWorkingFolderEntry() = default;
  virtual ~CProjectWorkingFolderEntry();

  int64_t projectId = -1;
  CCoreString workingFolder;
};

class CProjectWorkingFolderDatabaseEntry {
 public:
  explicit CProjectWorkingFolderDatabaseEntry(int64_t id = -1) : databaseId(id) {}
  // Frees every entry.
  virtual ~CProjectWorkingFolderDatabaseEntry();

  CProjectWorkingFolderDatabaseEntry(const CProjectWorkingFolderDatabaseEntry&) = delete;
  CProjectWorkingFolderDatabaseEntry& operator=(const CProjectWorkingFolderDatabaseEntry&) = delete;

  [[nodiscard]] CProjectWorkingFolderEntry* Find(int64_t projectId) const;
  // The entry of projectId, made when missing.
  [[nodiscard]] CProjectWorkingFolderEntry* FindOrAdd(int64_t projectId);
  // False when there is no entry.
  bool Remove(int64_t projectId);
  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(m_order.size()); }
  // Iteration in the order added; null at the end.
  [[nodiscard]] CProjectWorkingFolderEntry* First();
  [[nodiscard]] CProjectWorkingFolderEntry* Next();
  void EndIteration() { m_cursor = 0; }

  int64_t databaseId;

 private:
  std::vector<std::unique_ptr<CProjectWorkingFolderEntry>> m_order;
  std::unordered_map<int64_t, CProjectWorkingFolderEntry*> m_byProject;
  size_t m_cursor = 0;
};
