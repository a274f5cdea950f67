#pragma once
// The entries of the cross-database change-set index
// (CChangeSetCrossDatabaseManager): one per indexed database, one per
// category of it, one per change set of a refreshed category. They point to
// the data layer's records and own nothing of them; a database entry owns
// its category entries, a category entry its change-set entries.
//
// Keys: a name or a category path is looked up by the 64-bit hash of its
// lower-cased text, and then compared as that text, so that two texts with
// one hash stay apart while texts equal but for case share their entry.
//
// Thread safety: the index's thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/CoreString.h"

class CChangeSet;
class CChangeSetCategory;
class CChangeSetCrossDatabaseManager;
class CDatabaseInterface;

// The key text of a name or path: the text lower-cased.
[[nodiscard]] CCoreString ChangeSetIndexKeyText(const CCoreString& text);
// The hash of that key text.
[[nodiscard]] int64_t ChangeSetIndexKey(const CCoreString& keyText);

// Values of T under a name key, in insertion order, owned; a look-up gives
// the newest value whose key text matches. T has a member keyText.
template <typename T>
class CChangeSetIndexKeyMap {
 public:
  // Takes value over under the key of its keyText. Never refuses.
  T* Add(std::unique_ptr<T> value) {
    T* raw = value.get();
    m_byKey.emplace(ChangeSetIndexKey(raw->keyText), std::make_pair(m_nextOrder++, raw));
    m_order.push_back(std::move(value));
    return raw;
  }
  // The newest value whose key text equals keyText; null when none.
  [[nodiscard]] T* Lookup(const CCoreString& keyText) const {
    const auto range = m_byKey.equal_range(ChangeSetIndexKey(keyText));
    T* found = nullptr;
    uint64_t foundOrder = 0;
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.second->keyText != keyText) continue;
      if (found == nullptr || it->second.first > foundOrder) {
        found = it->second.second;
        foundOrder = it->second.first;
      }
    }
    return found;
  }
  // Removes and frees value; false when it is not here.
  bool Remove(T* value) {
    if (value == nullptr) return false;
    const auto range = m_byKey.equal_range(ChangeSetIndexKey(value->keyText));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.second != value) continue;
      m_byKey.erase(it);
      for (auto owned = m_order.begin(); owned != m_order.end(); ++owned) {
        if (owned->get() == value) {
          m_order.erase(owned);
          break;
        }
      }
      return true;
    }
    return false;
  }
  void Clear() {
    m_byKey.clear();
    m_order.clear();
  }
  [[nodiscard]] int32_t GetCount() const { return static_cast<int32_t>(m_order.size()); }
  [[nodiscard]] const std::vector<std::unique_ptr<T>>& GetAll() const { return m_order; }

 private:
  // Each value with the order in which it was added.
  std::unordered_multimap<int64_t, std::pair<uint64_t, T*>> m_byKey;
  std::vector<std::unique_ptr<T>> m_order;
  uint64_t m_nextOrder = 0;
};

class CChangeSetCrossDatabaseEntryBase {
 public:
  explicit CChangeSetCrossDatabaseEntryBase(CChangeSetCrossDatabaseManager* index) : m_index(index) {}
  virtual ~CChangeSetCrossDatabaseEntryBase() = default;

  CChangeSetCrossDatabaseEntryBase(const CChangeSetCrossDatabaseEntryBase&) = delete;
  CChangeSetCrossDatabaseEntryBase& operator=(const CChangeSetCrossDatabaseEntryBase&) = delete;

  [[nodiscard]] CChangeSetCrossDatabaseManager* GetIndex() const { return m_index; }

 private:
  CChangeSetCrossDatabaseManager* m_index;
};

class CChangeSetCrossDatabaseEntryChangeSet : public CChangeSetCrossDatabaseEntryBase {
 public:
  using CChangeSetCrossDatabaseEntryBase::CChangeSetCrossDatabaseEntryBase;

  CDatabaseInterface* database = nullptr;
  CChangeSet* changeSet = nullptr;
  // The change set's name lower-cased when it was entered.
  CCoreString keyText;
};

class CChangeSetCrossDatabaseEntryCategory : public CChangeSetCrossDatabaseEntryBase {
 public:
  using CChangeSetCrossDatabaseEntryBase::CChangeSetCrossDatabaseEntryBase;

  CChangeSetCategory* category = nullptr;
  // The category's path lower-cased when it was entered.
  CCoreString keyText;
  CChangeSetIndexKeyMap<CChangeSetCrossDatabaseEntryChangeSet> changeSets;
};

class CChangeSetCrossDatabaseEntryDB : public CChangeSetCrossDatabaseEntryBase {
 public:
  using CChangeSetCrossDatabaseEntryBase::CChangeSetCrossDatabaseEntryBase;

  CDatabaseInterface* database = nullptr;
  int64_t databaseId = -1;
  CChangeSetIndexKeyMap<CChangeSetCrossDatabaseEntryCategory> categories;
};
