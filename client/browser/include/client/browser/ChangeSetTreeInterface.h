#pragma once
// CChangeSetTreeInterface: what the change-set search of the project
// browser needs of a change-set tree, so that the browser reaches the tree
// without naming its classes: each entry's kind and matched text, its
// parent and children, loading and sorting children, the change-set and
// top-level category entries, and selecting an entry into view. The
// client's change-set tree (CChangeSetDisplayControl) implements it.
//
// Thread safety: the tree's window thread only.

#include <cstdint>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

class CBaseTreeControlEntry;

class CChangeSetTreeInterface {
 public:
  virtual ~CChangeSetTreeInterface() = default;

  // 0 database, 1 category, 2 change set, 3 activity, 4 database sub-entry,
  // 5 associated change set; -1 for null.
  [[nodiscard]] virtual int32_t GetEntryKind(const CBaseTreeControlEntry* entry) const = 0;
  // The text a search matches: database, category path and name.
  [[nodiscard]] virtual CCoreString GetEntryMatchText(const CBaseTreeControlEntry* entry) const = 0;
  [[nodiscard]] virtual CBaseTreeControlEntry* GetEntryParent(const CBaseTreeControlEntry* entry) const = 0;
  [[nodiscard]] virtual std::vector<CBaseTreeControlEntry*> GetEntryChildren(CBaseTreeControlEntry* entry) const = 0;
  // Starts loading the entry's children; false when there is nothing to load.
  virtual bool LoadEntryChildren(CBaseTreeControlEntry* entry) = 0;
  // Sorts two or more entries by their match text, then time.
  virtual bool SortEntryList(CCoreList* list) = 0;
  // Appends the root change-set entries (kind 2).
  virtual bool CollectRootChangeSetEntries(CCoreList* list) = 0;
  // Appends every category entry, a category before its subcategories.
  virtual bool CollectCategoryEntries(CCoreList* list) = 0;
  // Selects the entry and scrolls it into view; false for null.
  virtual bool SelectAndShowEntry(CBaseTreeControlEntry* entry) = 0;
};
