/*
 * Keeps a pane's rows in a singly linked list that owns the entries, with a parallel vector that
 * finds an entry by its row. After each change the vector, the entries' m_row and m_count must
 * agree; inserting and removing relink the list first and then let Renumber restore the rest.
 * Removing an entry deletes it, so pointers to it held elsewhere end there.
 */
#include "client/textcompare/model/FileDisplayEntryManager.h"

CFileDisplayEntryManager::CFileDisplayEntryManager() = default;

CFileDisplayEntryManager::~CFileDisplayEntryManager() { DeleteAll(); }

bool CFileDisplayEntryManager::Append(std::unique_ptr<CFileDisplayEntry> entry) {
  if (entry == nullptr) return false;
  entry->m_row = m_count;
  // Pushed while entry still owns the object, so a failed allocation here does not leak it.
  m_index.push_back(entry.get());
  CFileDisplayEntry* added = entry.release();
  added->m_next = nullptr;
  if (m_last != nullptr) {
    m_last->m_next = added;
  } else {
    m_first = added;
  }
  m_last = added;
  ++m_count;
  return true;
}

// A row at or past the end appends; a negative one lands at the head, as no previous entry is
// looked up for it.
bool CFileDisplayEntryManager::InsertAt(std::unique_ptr<CFileDisplayEntry> entry, int32_t row) {
  if (entry == nullptr) return false;
  if (row >= m_count) return Append(std::move(entry));
  CFileDisplayEntry* previous = row > 0 ? GetAt(row - 1) : nullptr;
  CFileDisplayEntry* inserted = entry.release();
  if (previous != nullptr) {
    inserted->m_next = previous->m_next;
    previous->m_next = inserted;
  } else {
    inserted->m_next = m_first;
    m_first = inserted;
  }
  if (inserted->m_next == nullptr) m_last = inserted;
  ++m_count;
  return Renumber(row);
}

bool CFileDisplayEntryManager::Remove(CFileDisplayEntry* entry) {
  // The index must hold this very entry at its own row, which turns away entries of another pane.
  if (entry == nullptr || GetAt(entry->m_row) != entry) return false;
  CFileDisplayEntry* previous = entry->m_row > 0 ? GetAt(entry->m_row - 1) : nullptr;
  if (previous != nullptr) {
    previous->m_next = entry->m_next;
  } else {
    m_first = entry->m_next;
  }
  if (m_last == entry) m_last = previous;
  // Copied before the delete, because Renumber needs it afterwards.
  const int32_t row = entry->m_row;
  --m_count;
  delete entry;
  return Renumber(row);
}

// Chains the run first and splices it in once, so a hundred rows cost one renumbering instead of a
// hundred.
bool CFileDisplayEntryManager::InsertRunAt(std::vector<std::unique_ptr<CFileDisplayEntry>> entries, int32_t row) {
  if (entries.empty()) return true;
  if (row > m_count) row = m_count;
  if (row < 0) row = 0;
  CFileDisplayEntry* previous = row > 0 ? GetAt(row - 1) : nullptr;
  CFileDisplayEntry* following = previous != nullptr ? previous->m_next : m_first;
  CFileDisplayEntry* head = nullptr;
  CFileDisplayEntry* tail = nullptr;
  for (auto& entry : entries) {
    CFileDisplayEntry* taken = entry.release();
    taken->m_next = nullptr;
    if (tail != nullptr) {
      tail->m_next = taken;
    } else {
      head = taken;
    }
    tail = taken;
    ++m_count;
  }
  tail->m_next = following;
  if (previous != nullptr) {
    previous->m_next = head;
  } else {
    m_first = head;
  }
  if (following == nullptr) m_last = tail;
  return Renumber(row);
}

bool CFileDisplayEntryManager::RemoveRun(int32_t row, int32_t count) {
  CFileDisplayEntry* entry = GetAt(row);
  if (entry == nullptr) return false;
  // Looked up before the deletions, since the index keeps pointers to deleted entries until
  // Renumber runs. A count beyond the end stops at the last row.
  CFileDisplayEntry* previous = row > 0 ? GetAt(row - 1) : nullptr;
  for (int32_t i = 0; i < count && entry != nullptr; ++i) {
    CFileDisplayEntry* next = entry->m_next;
    delete entry;
    --m_count;
    entry = next;
  }
  if (previous != nullptr) {
    previous->m_next = entry;
  } else {
    m_first = entry;
  }
  if (entry == nullptr) m_last = previous;
  return Renumber(row);
}

CFileDisplayEntry* CFileDisplayEntryManager::GetAt(int32_t row) const {
  if (row < 0 || row >= m_count) return nullptr;
  return m_index[static_cast<size_t>(row)];
}

bool CFileDisplayEntryManager::DeleteAll() {
  const bool had = m_count > 0;
  for (CFileDisplayEntry* entry = m_first; entry != nullptr;) {
    CFileDisplayEntry* next = entry->m_next;
    delete entry;
    entry = next;
  }
  m_index.clear();
  m_first = m_last = nullptr;
  m_count = 0;
  return had;
}

// Sets aside index capacity only; no rows appear, and a filled list refuses.
bool CFileDisplayEntryManager::Reserve(int32_t rows) {
  if (m_count > 0 || rows < 1) return false;
  m_index.reserve(static_cast<size_t>(rows));
  return true;
}

// The entries before from must still be right, since the walk starts at the one just before it.
// Inserting at row 2 of 5 keeps slots 0 and 1 and rewrites 2 to 5.
bool CFileDisplayEntryManager::Renumber(int32_t from) {
  if (from < 0) from = 0;
  m_index.resize(static_cast<size_t>(m_count));
  CFileDisplayEntry* entry = from == 0 ? m_first : m_index[static_cast<size_t>(from - 1)]->m_next;
  for (int32_t row = from; entry != nullptr; entry = entry->m_next, ++row) {
    entry->m_row = row;
    m_index[static_cast<size_t>(row)] = entry;
  }
  return true;
}
