#pragma once
// COptionsUser: one section of an options file (kind 0, id 0), named after
// the user it belongs to (lower-cased), or the shared section "client". It
// owns its option entities, at most one per option id, in file order. The
// options store (COptions) keeps its sections, finds entities in the
// current one and reads and writes them whole.
//
// Record (N the name's string record):
//   offset          size       field
//   0               4          kind, int32 = 0
//   4               4          option id, int32 = 0
//   8               4          number of entities after the name, int32
//   12              stored(N)  name
//   12 + stored(N)  ...        the entities' records, in list order
// The entities are read through the owner store (COptions::ReadEntity), so a
// section without an owner reads only an empty entity list.
//
// Thread safety: as its store's: none of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/OptionsEntityBase.h"

class COptionsUser : public COptionsEntityBase {
 public:
  explicit COptionsUser(COptions* owner = nullptr);
  ~COptionsUser() override;

  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  void SetName(const CCoreString& name) { m_name = name; }

  // The entity with that option id; null when none. Owned by the section.
  [[nodiscard]] COptionsEntityBase* FindEntity(int32_t id) const;
  // Appends entity; false for null.
  [[nodiscard]] bool AddEntity(std::unique_ptr<COptionsEntityBase> entity);
  // Deletes entity; false when it is not in this section.
  bool RemoveEntity(const COptionsEntityBase* entity);
  // Deletes every entity of that kind; the number deleted.
  int32_t RemoveEntitiesOfKind(EOptionsEntityKind kind);
  [[nodiscard]] int32_t GetEntityCount() const { return static_cast<int32_t>(m_entities.size()); }
  // Null outside 0..count - 1.
  [[nodiscard]] COptionsEntityBase* GetEntity(int32_t index) const;

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  CCoreString m_name;
  std::vector<std::unique_ptr<COptionsEntityBase>> m_entities;
};
