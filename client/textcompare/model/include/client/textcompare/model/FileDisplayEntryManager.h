#pragma once
// CFileDisplayEntryManager: the rows of one pane, a singly linked list in
// row order with an index from row number to entry. It owns its entries.
// Inserting or removing renumbers the rows from there on.
//
// Thread safety: as its CFileDisplayManager's.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/textcompare/model/FileDisplayEntry.h"

class CFileDisplayEntryManager {
 public:
  CFileDisplayEntryManager();
  ~CFileDisplayEntryManager();

  CFileDisplayEntryManager(const CFileDisplayEntryManager&) = delete;
  CFileDisplayEntryManager& operator=(const CFileDisplayEntryManager&) = delete;

  // Takes the entry as row Count. False, the entry deleted, when it cannot
  // be indexed.
  bool Append(std::unique_ptr<CFileDisplayEntry> entry);
  // Takes the entry at row (appends when row is not below Count); later
  // rows move down. False, the entry deleted, when it cannot be indexed.
  bool InsertAt(std::unique_ptr<CFileDisplayEntry> entry, int32_t row);
  // Unlinks and deletes the entry; later rows move up. False when the pane
  // does not hold it.
  bool Remove(CFileDisplayEntry* entry);
  // As InsertAt for a run of entries taking rows row, row + 1, ..., with
  // one renumbering for the whole run. False, the entries deleted, when
  // the pane cannot be indexed.
  bool InsertRunAt(std::vector<std::unique_ptr<CFileDisplayEntry>> entries, int32_t row);
  // Deletes count entries from row on (fewer at the pane's end) with one
  // renumbering; false when row lies outside the pane.
  bool RemoveRun(int32_t row, int32_t count);
  // Null outside the pane.
  [[nodiscard]] CFileDisplayEntry* GetAt(int32_t row) const;
  // True when there were entries.
  bool DeleteAll();
  // Makes room in the index for rows entries, so that a build of that many
  // goes in without growing it; only while the pane is empty. False when it
  // could not (the entries then still go in).
  bool Reserve(int32_t rows);

  [[nodiscard]] int32_t GetCount() const { return m_count; }
  [[nodiscard]] CFileDisplayEntry* GetFirst() const { return m_first; }
  [[nodiscard]] CFileDisplayEntry* GetLast() const { return m_last; }

 private:
  // Rows from, from + 1, ... to the end, and the index rebuilt from there.
  bool Renumber(int32_t from);

  std::vector<CFileDisplayEntry*> m_index;
  CFileDisplayEntry* m_first = nullptr;
  CFileDisplayEntry* m_last = nullptr;
  int32_t m_count = 0;
};
