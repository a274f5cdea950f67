/*
 * Holds a named section of options that owns a list of entities of mixed kinds. Its record is the
 * base record, the entity count, the name and then each entity's own record. Writing goes straight
 * to the entities, while reading hands each one to the owning store, which must already have this
 * section as its current one.
 */
#include "foundation/OptionsUser.h"

#include <algorithm>

#include "foundation/Options.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"
#include "foundation/VLStringManager.h"

namespace {

// The smallest entity record (integer or boolean).
constexpr int64_t kSmallestEntity = 12;

}  // namespace

COptionsUser::COptionsUser(COptions* owner) : COptionsEntityBase(EOptionsEntityKind::kSection, owner) {
  SetOptionId(0);
}

COptionsUser::~COptionsUser() = default;

// AddEntity does not check for duplicate ids, so the entity added first wins here.
COptionsEntityBase* COptionsUser::FindEntity(int32_t id) const {
  for (const auto& entity : m_entities) {
    if (entity->GetOptionId() == id) return entity.get();
  }
  return nullptr;
}

bool COptionsUser::AddEntity(std::unique_ptr<COptionsEntityBase> entity) {
  if (entity == nullptr) return false;
  m_entities.push_back(std::move(entity));
  return true;
}

// Matches by address and destroys the entity, so the pointer passed in is dead after a true
// result.
bool COptionsUser::RemoveEntity(const COptionsEntityBase* entity) {
  const auto found =
      std::find_if(m_entities.begin(), m_entities.end(), [entity](const auto& e) { return e.get() == entity; });
  if (found == m_entities.end()) return false;
  m_entities.erase(found);
  return true;
}

int32_t COptionsUser::RemoveEntitiesOfKind(EOptionsEntityKind kind) {
  const auto kept = std::remove_if(m_entities.begin(), m_entities.end(),
                                   [kind](const auto& entity) { return entity->GetKind() == kind; });
  const auto removed = std::distance(kept, m_entities.end());
  m_entities.erase(kept, m_entities.end());
  return static_cast<int32_t>(removed);
}

COptionsEntityBase* COptionsUser::GetEntity(int32_t index) const {
  if (index < 0 || index >= GetEntityCount()) return nullptr;
  return m_entities[static_cast<size_t>(index)].get();
}

int64_t COptionsUser::GetRecordSize() const {
  // The 12 is the base record's 8 bytes plus the 4-byte count.
  int64_t size = 12 + CVLStringManager::GetStoredSize(m_name);
  for (const auto& entity : m_entities) size += entity->GetRecordSize();
  return size;
}

bool COptionsUser::Read(COptionsPayloadReader& reader) {
  int32_t count = 0;
  if (!ReadRecord(reader) || !reader.ReadInt32(&count) || !reader.ReadString(&m_name)) return false;
  // A section without entities is done here and needs no owner.
  if (count <= 0) return true;
  // The store reads the entities into its current section, which must be
  // this one.
  if (GetOwner() == nullptr || GetOwner()->GetCurrentUser() != this) return false;
  // With 100 bytes left at most 100 / 12 = 8 entities can follow, so a count of 9 is refused.
  if (count > reader.GetRemaining() / kSmallestEntity) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (!GetOwner()->ReadEntity(reader)) return false;
  }
  return true;
}

bool COptionsUser::Write(COptionsPayloadWriter& writer) {
  if (!WriteRecord(writer) || !writer.WriteInt32(GetEntityCount()) || !writer.WriteString(m_name)) return false;
  for (const auto& entity : m_entities) {
    if (!entity->Write(writer)) return false;
  }
  return true;
}
