#pragma once
// CEntityNameIndex: the by-name lookup of a project's children (its
// subprojects, their visible names, its files, its labels). It finds a name
// by a hash of the name with ASCII letters folded and then compares the
// names themselves the same way, so two names of one hash stay two entries
// and both are found. The index does not own what it points to; the owner
// keeps the entities and the index in step.
//
// Names compare in UTF-16 code units, so a narrow and a wide text of the
// same characters are one name; only 'A'-'Z' fold to 'a'-'z'. An entry is
// compared by the entity's current name, so the owner re-keys an entity
// (Remove under the old name, Add under the new) whenever it renames it.
//
// Thread safety: belongs to the thread of its owner.

#include <cstdint>
#include <unordered_map>

#include "foundation/CoreString.h"

// The hash and the comparison the index uses.
[[nodiscard]] uint64_t FoldedNameHash(const CCoreString& name);
[[nodiscard]] bool FoldedNamesEqual(const CCoreString& a, const CCoreString& b);

// T: an entity with a CCoreString member name. Hash: the hash of a name;
// equal names must hash alike.
template <typename T, uint64_t (*Hash)(const CCoreString&) = FoldedNameHash>
class CEntityNameIndex {
 public:
  // Indexes entity under its name; a second entity of an equal name is
  // kept too (Find then gives the newest). False for null.
  bool Add(T* entity) {
    if (entity == nullptr) return false;
    m_entries.emplace(Hash(entity->name), Entry{entity, ++m_sequence});
    return true;
  }
  // Removes the entry of this entity, indexed under name (its name when
  // it was added); false when absent.
  bool Remove(const CCoreString& name, const T* entity) {
    auto [first, last] = m_entries.equal_range(Hash(name));
    for (auto it = first; it != last; ++it) {
      if (it->second.entity == entity) {
        m_entries.erase(it);
        return true;
      }
    }
    return false;
  }
  // The newest entity of an equal name (ASCII case folded) that accept
  // takes; null when none.
  template <typename Accept>
  [[nodiscard]] T* FindIf(const CCoreString& name, Accept accept) const {
    auto [first, last] = m_entries.equal_range(Hash(name));
    const Entry* best = nullptr;
    for (auto it = first; it != last; ++it) {
      if ((best == nullptr || it->second.sequence > best->sequence) && FoldedNamesEqual(it->second.entity->name, name) &&
          accept(static_cast<const T*>(it->second.entity))) {
        best = &it->second;
      }
    }
    return best == nullptr ? nullptr : best->entity;
  }
  [[nodiscard]] T* Find(const CCoreString& name) const {
    return FindIf(name, [](const T*) { return true; });
  }
  void Clear() { m_entries.clear(); }
  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }

 private:
  struct Entry {
    T* entity;
    uint64_t sequence;
  };
  std::unordered_multimap<uint64_t, Entry> m_entries;
  uint64_t m_sequence = 0;
};
