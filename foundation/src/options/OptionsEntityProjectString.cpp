/*
 * Keeps a list of texts, each tagged with three 64-bit numbers, and moves that list to and from an
 * options payload. The payload holds the base record, a 32-bit entry count and then the entries
 * back to back, so Read, Write and GetRecordSize have to change together. The list owns its
 * entries; a pointer handed out by the find and get methods ends with its entry.
 */
#include "foundation/OptionsEntityProjectString.h"

#include <algorithm>

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/VLStringManager.h"

namespace {

// An empty narrow text and the three values.
constexpr int64_t kSmallestElement = 9 + 24;

}  // namespace

COptionsEntityProjectStringEntity::COptionsEntityProjectStringEntity(int64_t first, int64_t second, int64_t third,
                                                                     const CCoreString& text)
    : m_text(text), m_first(first), m_second(second), m_third(third) {}

COptionsEntityProjectStringEntity::~COptionsEntityProjectStringEntity() = default;

int64_t COptionsEntityProjectStringEntity::GetRecordSize() const {
  // The 24 is three 8-byte numbers.
  return CVLStringManager::GetStoredSize(m_text) + 24;
}

bool COptionsEntityProjectStringEntity::Write(COptionsPayloadWriter& writer) {
  return writer.WriteString(m_text) && writer.WriteInt64(m_first) && writer.WriteInt64(m_second) &&
         writer.WriteInt64(m_third);
}

bool COptionsEntityProjectStringEntity::Read(COptionsPayloadReader& reader) {
  return reader.ReadString(&m_text) && reader.ReadInt64(&m_first) && reader.ReadInt64(&m_second) &&
         reader.ReadInt64(&m_third);
}

COptionsEntityProjectString::COptionsEntityProjectString(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kProjectString, owner) {}

COptionsEntityProjectString::~COptionsEntityProjectString() = default;

// Returns the first match in list order; SetEntry keeps only the pair of first and second unique,
// so several entries may match here.
COptionsEntityProjectStringEntity* COptionsEntityProjectString::FindByFirstAndThird(int64_t first,
                                                                                    int64_t third) const {
  for (const auto& entry : m_entries) {
    if (entry->GetFirst() == first && entry->GetThird() == third) return entry.get();
  }
  return nullptr;
}

COptionsEntityProjectStringEntity* COptionsEntityProjectString::FindByFirstAndSecond(int64_t first,
                                                                                     int64_t second) const {
  for (const auto& entry : m_entries) {
    if (entry->GetFirst() == first && entry->GetSecond() == second) return entry.get();
  }
  return nullptr;
}

// The first and second numbers together identify an entry: a match gets only a new text and keeps
// its third number. -1 in either one, or an empty text, is refused before the list is touched.
bool COptionsEntityProjectString::SetEntry(int64_t first, int64_t second, int64_t third, const CCoreString& text) {
  if (first == -1 || second == -1 || text.IsEmpty()) return false;
  if (COptionsEntityProjectStringEntity* entry = FindByFirstAndSecond(first, second)) {
    entry->SetText(text);
    return true;
  }
  m_entries.push_back(std::make_unique<COptionsEntityProjectStringEntity>(first, second, third, text));
  return true;
}

bool COptionsEntityProjectString::RemoveAllFor(int64_t first) {
  const auto kept = std::remove_if(m_entries.begin(), m_entries.end(),
                                   [first](const auto& entry) { return entry->GetFirst() == first; });
  // Counted before the erase, which invalidates both iterators.
  const auto removed = std::distance(kept, m_entries.end());
  m_entries.erase(kept, m_entries.end());
  if (removed > 0) MarkOwnerModified();
  return removed > 0;
}

COptionsEntityProjectStringEntity* COptionsEntityProjectString::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetEntryCount()) return nullptr;
  return m_entries[static_cast<size_t>(index)].get();
}

int64_t COptionsEntityProjectString::GetRecordSize() const {
  // 8 bytes of base record and 4 of entry count.
  int64_t size = 12;
  for (const auto& entry : m_entries) size += entry->GetRecordSize();
  return size;
}

bool COptionsEntityProjectString::Read(COptionsPayloadReader& reader) {
  int32_t count = 0;
  if (!ReadRecord(reader) || !reader.ReadInt32(&count)) return false;
  // A zero or negative count adds no entries and still succeeds.
  if (count <= 0) return true;
  // An entry takes at least 33 bytes, so with 100 bytes left a count of 4 is refused (100 / 33 =
  // 3) before anything is allocated.
  if (count > reader.GetRemaining() / kSmallestElement) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<COptionsEntityProjectStringEntity>();
    // Entries read before a failing one stay in the list.
    if (!entry->Read(reader)) return false;
    m_entries.push_back(std::move(entry));
  }
  return true;
}

bool COptionsEntityProjectString::Write(COptionsPayloadWriter& writer) {
  if (!WriteRecord(writer) || !writer.WriteInt32(GetEntryCount())) return false;
  for (const auto& entry : m_entries) {
    if (!entry->Write(writer)) return false;
  }
  return true;
}
