#pragma once
// CChangeSetDisplayControlEntry: one entry of the change-set tree
// (CChangeSetDisplayControl): a database (kind 0), a category (1), a change
// set (2), an activity (3), a database sub-entry holding the same change set
// of another database (4), or an associated change set (5). It points to
// the data layer's records and owns none of them, except the change set of a
// root entry that the tree was handed to own (AddRootChangeSet,
// ShowWorkItemChangeSet with an uncategorised change set).
//
// Thread safety: the tree's window thread only.

#include <cstdint>
#include <memory>

#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "gui/BaseTreeControlEntry.h"
#include "platform/Clock.h"

class CChangeSet;
class CChangeSetActivity;
class CChangeSetCategory;
class CChangeSetDisplayControl;
class CDatabaseInterface;

enum EChangeSetEntryKind : int32_t {
  kEntryDatabase = 0,
  kEntryCategory = 1,
  kEntryChangeSet = 2,
  kEntryActivity = 3,
  kEntryDatabaseSubEntry = 4,
  kEntryAssociatedChangeSet = 5,
};

class CChangeSetDisplayControlEntry : public CBaseTreeControlEntry {
 public:
  explicit CChangeSetDisplayControlEntry(CChangeSetDisplayControl* control);
  // Frees the change set only when this entry owns it.
  ~CChangeSetDisplayControlEntry() override;

  // --- overrides ---------------------------------------------------------------
  // Detaches child, the base removal, and forgets it in the children map.
  bool RemoveChild(CBaseTreeControlEntry* child) override;
  void DeleteChildren() override;
  void GetImages(int32_t& image, int32_t& selectedImage) override;
  // The item's children button: GetExpandableCount above 0 and IsExpandable.
  void UpdateChildIndicator() override;

  // Sets the child's parent, files it under its id key and appends it.
  bool AddChild(CBaseTreeControlEntry* child) override;
  // The item's two images from GetImages, with recursive for every
  // descendant too; true when any was set.
  bool UpdateImages(bool recursive);
  // DeleteChildren, the expansion forgotten, ExpandEntry again, indicator.
  bool ReloadChildren();

  // --- queries -------------------------------------------------------------------
  // The kind-2 entry this entry belongs to (itself for kind 2; climbing
  // through kinds 3 to 5); null otherwise.
  [[nodiscard]] CChangeSetDisplayControlEntry* GetOwningChangeSetEntry();
  // The kind-4 entry of database in the subtree; null when none.
  [[nodiscard]] CChangeSetDisplayControlEntry* FindDatabaseSubEntry(const CDatabaseInterface* database);
  // The child filed under id; null when none.
  [[nodiscard]] CChangeSetDisplayControlEntry* FindChild(int64_t id) const;
  [[nodiscard]] QVFileTime GetTime() const;
  [[nodiscard]] CCoreString GetFullText() const;
  [[nodiscard]] bool IsWorkItemChangeSet() const;
  [[nodiscard]] bool IsExpandable() const;
  [[nodiscard]] int32_t GetExpandableCount();
  [[nodiscard]] bool IsTopLevelActivity() const;
  [[nodiscard]] bool IsTopLevelCategory() const;
  [[nodiscard]] int64_t GetDatabaseId() const;
  [[nodiscard]] bool HasFullAccess() const;
  [[nodiscard]] bool HasWriteAccess() const;
  // A kind-5 entry below, looking through kinds 2 and 4.
  [[nodiscard]] bool HasAssociatedEntries();
  // UpdateChildIndicator on this entry and every ancestor.
  void UpdateIndicatorsUpward();
  // A category, a change set or a top-level activity.
  [[nodiscard]] bool CanDrag() const;
  // Whether this (dragged) entry may drop on target: not onto its parent;
  // within its own database unless the target belongs to a work-item
  // change set; a category onto a database or a category without change
  // sets, a change set onto a category without subcategories, an activity
  // onto a change set (of its own database unless a work-item one).
  [[nodiscard]] bool CanDropOn(CChangeSetDisplayControlEntry* target);
  // The target a drop onto target lands on: the owning work-item change
  // set's entry when there is one, else target.
  [[nodiscard]] static CChangeSetDisplayControlEntry* DropTargetOf(CChangeSetDisplayControlEntry* target);
  // Expands this entry once and then every descendant (their data loaded
  // already); true when anything was expanded.
  bool LoadAll();
  // The item opened, then LoadAll and ExpandAllBelow on every child.
  bool ExpandAllBelow();
  // The item and every descendant's closed.
  bool CollapseAllBelow();
  // Item texts of kinds 1, 2 and 5 from the current names.
  bool UpdateText();

  [[nodiscard]] CChangeSetDisplayControl* GetControl() const { return m_control; }
  [[nodiscard]] int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  [[nodiscard]] CDatabaseInterface* GetDatabase() const { return m_database; }
  void SetDatabase(CDatabaseInterface* database) { m_database = database; }
  [[nodiscard]] CChangeSetCategory* GetCategory() const { return m_category; }
  void SetCategory(CChangeSetCategory* category) { m_category = category; }
  [[nodiscard]] CChangeSet* GetChangeSet() const { return m_changeSet; }
  void SetChangeSet(CChangeSet* changeSet) { m_changeSet = changeSet; }
  [[nodiscard]] CChangeSetActivity* GetActivity() const { return m_activity; }
  void SetActivity(CChangeSetActivity* activity) { m_activity = activity; }
  [[nodiscard]] int64_t GetIdKey() const { return m_idKey; }
  void SetIdKey(int64_t id) { m_idKey = id; }
  [[nodiscard]] bool WasExpanded() const { return m_expanded; }
  void SetExpanded(bool expanded) { m_expanded = expanded; }
  // Whether destroying this entry destroys its change set.
  [[nodiscard]] bool OwnsChangeSet() const { return m_ownsChangeSet; }
  void SetOwnsChangeSet(bool owns) { m_ownsChangeSet = owns; }
  // Null until the first child is added.
  [[nodiscard]] const CCoreOptimizedMap* GetChildrenMap() const { return m_childrenMap.get(); }

 private:
  CChangeSetDisplayControl* m_control;
  // Not a second owner: the base's children list owns the entries. Made at
  // the first child, since most entries never have one.
  std::unique_ptr<CCoreOptimizedMap> m_childrenMap;
  int32_t m_kind = kEntryCategory;
  CDatabaseInterface* m_database = nullptr;
  CChangeSetCategory* m_category = nullptr;
  CChangeSet* m_changeSet = nullptr;
  CChangeSetActivity* m_activity = nullptr;
  int64_t m_idKey = -1;
  bool m_expanded = false;
  bool m_ownsChangeSet = false;
};
