/*
 * Maps a name and a 64-bit key together to a string value, and moves the list of such entries to
 * and from an options payload. After the base record and a 32-bit count, each entry holds two
 * overlapping string records and its key. Lookups walk the list from the front, and the list owns
 * the entries it returns pointers to.
 */
#include "foundation/OptionsEntityStringMap.h"

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/VLStringManager.h"

namespace {

// Two empty narrow strings and the key.
constexpr int64_t kSmallestElement = 9 + 9 + 8;

}  // namespace

COptionsEntityStringMapEntity::COptionsEntityStringMapEntity(const CCoreString& name, const CCoreString& value,
                                                             int64_t key)
    : m_name(name), m_value(value), m_key(key) {}

COptionsEntityStringMapEntity::~COptionsEntityStringMapEntity() = default;

int64_t COptionsEntityStringMapEntity::GetRecordSize() const {
  return CVLStringManager::GetStoredSize(m_name) + CVLStringManager::GetStoredSize(m_value) + 8;
}

// The value's record starts where the name's span ends, one character short of the name's stored
// size, yet the cursor then steps by both full stored sizes. With "ab" and "xyz" stored as narrow
// text, the name spans 10 of its 11 bytes, the value starts at offset 10 and takes 12, and the key
// goes to offset 23. The byte left between them stays zero because the writer clears its buffer.
bool COptionsEntityStringMapEntity::Write(COptionsPayloadWriter& writer) {
  const int64_t nameStored = CVLStringManager::GetStoredSize(m_name);
  const int64_t valueStored = CVLStringManager::GetStoredSize(m_value);
  int64_t nameSpan = 0;
  int64_t valueSpan = 0;
  return writer.WriteStringAt(0, m_name, &nameSpan) &&
         writer.WriteStringAt(nameSpan, m_value, &valueSpan) && writer.Skip(nameStored + valueStored) &&
         writer.WriteInt64(m_key);
}

// Mirrors Write: the value is read at the name's span, not at its stored size, and the cursor
// moves only after both strings were read.
bool COptionsEntityStringMapEntity::Read(COptionsPayloadReader& reader) {
  int64_t nameSpan = 0;
  int64_t nameStored = 0;
  int64_t valueSpan = 0;
  int64_t valueStored = 0;
  return reader.ReadStringAt(0, &m_name, &nameSpan, &nameStored) &&
         reader.ReadStringAt(nameSpan, &m_value, &valueSpan, &valueStored) &&
         reader.Skip(nameStored + valueStored) && reader.ReadInt64(&m_key);
}

COptionsEntityStringMap::COptionsEntityStringMap(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kStringMap, owner) {}

COptionsEntityStringMap::~COptionsEntityStringMap() = default;

COptionsEntityStringMapEntity* COptionsEntityStringMap::FindEntry(const CCoreString& name, int64_t key) const {
  for (const auto& entry : m_entries) {
    if (entry->GetKey() == key && entry->GetName() == name) return entry.get();
  }
  return nullptr;
}

// An empty name or value is refused, so this cannot be used to blank an entry.
bool COptionsEntityStringMap::SetValue(const CCoreString& name, const CCoreString& value, int64_t key) {
  if (name.IsEmpty() || value.IsEmpty()) return false;
  if (COptionsEntityStringMapEntity* entry = FindEntry(name, key)) {
    entry->SetValue(value);
    return true;
  }
  m_entries.push_back(std::make_unique<COptionsEntityStringMapEntity>(name, value, key));
  return true;
}

bool COptionsEntityStringMap::RemoveAllEntries() {
  // An empty list returns false and leaves the owner unmarked.
  if (m_entries.empty()) return false;
  m_entries.clear();
  MarkOwnerModified();
  return true;
}

COptionsEntityStringMapEntity* COptionsEntityStringMap::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetEntryCount()) return nullptr;
  return m_entries[static_cast<size_t>(index)].get();
}

int64_t COptionsEntityStringMap::GetRecordSize() const {
  int64_t size = 12;
  for (const auto& entry : m_entries) size += entry->GetRecordSize();
  return size;
}

bool COptionsEntityStringMap::Read(COptionsPayloadReader& reader) {
  int32_t count = 0;
  if (!ReadRecord(reader) || !reader.ReadInt32(&count)) return false;
  if (count <= 0) return true;
  // A count the rest of the payload cannot hold is refused before anything
  // is made for it.
  if (count > reader.GetRemaining() / kSmallestElement) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto entry = std::make_unique<COptionsEntityStringMapEntity>();
    if (!entry->Read(reader)) return false;
    m_entries.push_back(std::move(entry));
  }
  return true;
}

bool COptionsEntityStringMap::Write(COptionsPayloadWriter& writer) {
  if (!WriteRecord(writer) || !writer.WriteInt32(GetEntryCount())) return false;
  for (const auto& entry : m_entries) {
    if (!entry->Write(writer)) return false;
  }
  return true;
}
