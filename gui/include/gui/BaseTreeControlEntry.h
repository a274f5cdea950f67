#pragma once
// CBaseTreeControlEntry: what the program keeps for one item of a
// CBaseTreeControl: the tree it belongs to, its item (null while it is not
// in the tree), its parent entry, its child entries and its text. Derived
// trees derive their entries from it to hold what an item stands for (a
// project, a server, a change set) and override GetImages to choose its
// pictures. Make entries with the tree's CreateEntry so that their class
// matches the tree.
//
// Ownership: a root entry is owned by its tree's root list, a child entry by
// its parent's children list; deleting an entry detaches it from its parent,
// takes its item and its descendants' items out of the tree and the item
// map, and deletes its children. An entry that is in no list (a failed
// insertion) is owned by whoever made it.
//
// Thread safety: the tree's window thread only.

#include <QString>
#include <cstdint>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

class CBaseTreeControl;
class QTreeWidgetItem;

class CBaseTreeControlEntry {
 public:
  CBaseTreeControlEntry() = default;
  virtual ~CBaseTreeControlEntry();

  CBaseTreeControlEntry(const CBaseTreeControlEntry&) = delete;
  CBaseTreeControlEntry& operator=(const CBaseTreeControlEntry&) = delete;

  [[nodiscard]] CBaseTreeControl* GetOwner() const { return m_owner; }
  void SetOwner(CBaseTreeControl* owner) { m_owner = owner; }

  [[nodiscard]] virtual QTreeWidgetItem* GetItemHandle() const { return m_item; }
  virtual void SetItemHandle(QTreeWidgetItem* item) { m_item = item; }
  [[nodiscard]] virtual CBaseTreeControlEntry* GetParent() const { return m_parent; }
  virtual void SetParent(CBaseTreeControlEntry* parent) { m_parent = parent; }
  // The entry at the top of this entry's parent chain (this one when it has
  // no parent).
  [[nodiscard]] virtual CBaseTreeControlEntry* GetRoot();

  // Makes this entry the child's parent and appends it to the children (which
  // then own it). False for null.
  virtual bool AddChild(CBaseTreeControlEntry* child);
  // Takes the child out of the children without deleting it; the caller owns
  // it then. False for null or a child not in the list.
  virtual bool RemoveChild(CBaseTreeControlEntry* child);
  // Deletes every child (and so every descendant).
  virtual void DeleteChildren();
  [[nodiscard]] virtual int32_t GetChildCount() const { return m_children.GetCount(); }

  // The image and selected image indices in the tree's image list; the base
  // gives 0 and 0.
  virtual void GetImages(int32_t& image, int32_t& selectedImage);
  // The owner's LookupItem; null without an owner.
  [[nodiscard]] virtual CBaseTreeControlEntry* FindEntry(QTreeWidgetItem* item) const;
  // The children in insertion order (CBaseTreeControlEntry pointers).
  [[nodiscard]] virtual CCoreList& GetChildren() { return m_children; }

  // Sets the item's two image indices from GetImages, and with recursive
  // those of every descendant too. True when any item was set; false without
  // an owner.
  virtual bool Refresh(bool recursive);
  // SetHasChildren by the child count, then the owner's UpdateLinesStyle.
  virtual void UpdateChildIndicator();
  // Shows the item's expand button (true) even before its children are
  // inserted, or hides it.
  virtual void SetHasChildren(bool hasChildren);
  virtual bool ExpandSubtree() { return ExpandRecursive(true); }
  virtual bool CollapseSubtree() { return ExpandRecursive(false); }
  // Sorts the item's children in natural order of their entries' texts,
  // stable, every item keeping its expansion. False without an owner or item.
  virtual bool SortChildren();
  [[nodiscard]] virtual bool IsExpanded() const;

  // The entry's text; the item's text in the tree is the tree's SetItemText.
  [[nodiscard]] virtual const CCoreString& GetText() const { return m_text; }
  virtual void SetText(const CCoreString& text);
  // The text as the tree draws it.
  [[nodiscard]] const QString& GetDisplayText() const { return m_displayText; }

  // Deletes the item (with its descendants' items) from the tree and the item
  // map and clears the item handles. False without an owner or item.
  virtual bool RemoveFromTree();
  // RemoveFromTree on this entry and every descendant; true when any item
  // was removed.
  virtual bool RemoveFromTreeRecursive();
  // With an item and an owner: UpdateChildIndicator, then expands or
  // collapses the item; then the same on every child. True when any item was
  // expanded or collapsed.
  virtual bool ExpandRecursive(bool expand);

 private:
  // Takes the items of every descendant out of the owner's item map and
  // clears their handles; their items go with this entry's item.
  void ForgetDescendantItems();

  CBaseTreeControl* m_owner = nullptr;
  QTreeWidgetItem* m_item = nullptr;
  CBaseTreeControlEntry* m_parent = nullptr;
  CCoreList m_children;
  CCoreString m_text;
  QString m_displayText;
};
