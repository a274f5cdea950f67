#include "client/textcompare/model/FileDisplayEntryManager.h"

CFileDisplayEntryManager::CFileDisplayEntryManager() = default;

CFileDisplayEntryManager::~CFileDisplayEntryManager() { DeleteAll(); }

bool CFileDisplayEntryManager::Append(std::unique_ptr<CFileDisplayEntry> entry) {
  if (entry == nullptr) return false;
  entry->m_row = m_count;
  if (!m_index.Add(m_count, entry.get())) return false;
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
  if (Renumber()) return true;
  // Without an index the pane would be unusable: take the entry out again.
  Remove(inserted);
  return false;
}

bool CFileDisplayEntryManager::Remove(CFileDisplayEntry* entry) {
  if (entry == nullptr || GetAt(entry->m_row) != entry) return false;
  CFileDisplayEntry* previous = entry->m_row > 0 ? GetAt(entry->m_row - 1) : nullptr;
  if (previous != nullptr) {
    previous->m_next = entry->m_next;
  } else {
    m_first = entry->m_next;
  }
  if (m_last == entry) m_last = previous;
  --m_count;
  delete entry;
  return Renumber();
}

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
  if (Renumber()) return true;
  (void)RemoveRun(row, static_cast<int32_t>(entries.size()));
  return false;
}

bool CFileDisplayEntryManager::RemoveRun(int32_t row, int32_t count) {
  CFileDisplayEntry* entry = GetAt(row);
  if (entry == nullptr) return false;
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
  return Renumber();
}

CFileDisplayEntry* CFileDisplayEntryManager::GetAt(int32_t row) const {
  if (row < 0 || row >= m_count) return nullptr;
  return static_cast<CFileDisplayEntry*>(m_index.Lookup(row));
}

bool CFileDisplayEntryManager::DeleteAll() {
  const bool had = m_count > 0;
  for (CFileDisplayEntry* entry = m_first; entry != nullptr;) {
    CFileDisplayEntry* next = entry->m_next;
    delete entry;
    entry = next;
  }
  m_index.RemoveAll();
  m_first = m_last = nullptr;
  m_count = 0;
  return had;
}

bool CFileDisplayEntryManager::Reserve(int32_t rows) {
  if (m_count > 0 || rows < 1) return false;
  return m_index.ReserveBuckets(rows) && m_index.ReserveEntries(rows);
}

bool CFileDisplayEntryManager::Renumber() {
  m_index.DetachAllToSpares();
  bool indexed = true;
  int32_t row = 0;
  for (CFileDisplayEntry* entry = m_first; entry != nullptr; entry = entry->m_next, ++row) {
    entry->m_row = row;
    if (!m_index.AddReusingSpare(row, entry)) indexed = false;
  }
  m_index.FreeSpares();
  return indexed;
}
