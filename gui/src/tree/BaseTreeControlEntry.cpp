/*
 * Ties the entries of a tree to the Qt items that show them. Parent links, child lists and texts
 * live here, while the owning tree keeps the lookup from item to entry. An entry may exist without
 * an item, so taking it out of the tree keeps the entry and its children. Deleting an item makes
 * Qt delete the items below it too, which is why the descendants' pointers and lookups are cleared
 * before such a delete.
 */
#include "gui/BaseTreeControlEntry.h"

#include <QTreeWidgetItem>
#include <vector>

#include "gui/BaseTreeControl.h"
#include "gui/GuiText.h"

namespace {

// A copy of the children, for walks during which hooks may change the list.
std::vector<CBaseTreeControlEntry*> ChildrenOf(CCoreList& children) {
  std::vector<CBaseTreeControlEntry*> result;
  result.reserve(static_cast<size_t>(children.GetCount()));
  for (CCoreListElement* element = children.MoveFirst(); element != nullptr; element = element->GetNext()) {
    // AddChild fills the list with CBaseTreeControlEntry pointers, which is what makes this cast
    // valid.
    result.push_back(static_cast<CBaseTreeControlEntry*>(element->GetPayload()));
  }
  return result;
}

}  // namespace

// Unlinks upwards, gives up the item, then deletes the children. While the owner deletes
// everything, m_item is dropped here without a delete. Otherwise the children reach their own
// destructors with m_item already null, so no item is deleted twice.
CBaseTreeControlEntry::~CBaseTreeControlEntry() {
  if (m_parent != nullptr) {
    m_parent->m_children.Remove(this);
    m_parent = nullptr;
  }
  if (m_owner != nullptr) {
    m_owner->ForgetEntry(this);
    if (m_item != nullptr && !m_owner->m_deletingAll) {
      // Qt deletes the descendants' items with this one.
      ForgetDescendantItems();
      m_owner->ForgetItem(m_item);
      delete m_item;
    }
    m_item = nullptr;
  }
  DeleteChildren();
}

CBaseTreeControlEntry* CBaseTreeControlEntry::GetRoot() {
  CBaseTreeControlEntry* entry = this;
  while (entry->GetParent() != nullptr) {
    entry = entry->GetParent();
  }
  return entry;
}

bool CBaseTreeControlEntry::AddChild(CBaseTreeControlEntry* child) {
  if (child == nullptr) {
    return false;
  }
  child->SetParent(this);
  return m_children.AddTail(child);
}

bool CBaseTreeControlEntry::RemoveChild(CBaseTreeControlEntry* child) {
  if (child == nullptr) {
    return false;
  }
  return m_children.Remove(child);
}

void CBaseTreeControlEntry::DeleteChildren() {
  // Each child's destructor takes it out of m_children, which would upset a walk over the list
  // itself.
  for (CBaseTreeControlEntry* child : ChildrenOf(m_children)) {
    delete child;
  }
  m_children.RemoveAll();
}

void CBaseTreeControlEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  image = 0;
  selectedImage = 0;
}

CBaseTreeControlEntry* CBaseTreeControlEntry::FindEntry(QTreeWidgetItem* item) const {
  return m_owner == nullptr ? nullptr : m_owner->LookupItem(item);
}

bool CBaseTreeControlEntry::Refresh(bool recursive) {
  if (m_owner == nullptr) {
    return false;
  }
  bool anySet = false;
  if (m_item != nullptr) {
    // Both start at 0 because an override of GetImages may return without setting them.
    int32_t image = 0;
    int32_t selectedImage = 0;
    GetImages(image, selectedImage);
    m_owner->ApplyImage(m_item, image, selectedImage);
    anySet = true;
  }
  if (recursive) {
    for (CCoreListElement* element = m_children.MoveFirst(); element != nullptr; element = element->GetNext()) {
      // The call stands left of ||, so a child is refreshed even when anySet is already true.
      anySet = static_cast<CBaseTreeControlEntry*>(element->GetPayload())->Refresh(true) || anySet;
    }
  }
  return anySet;
}

void CBaseTreeControlEntry::UpdateChildIndicator() {
  SetHasChildren(GetChildCount() > 0);
  if (m_owner != nullptr) {
    m_owner->UpdateLinesStyle();
  }
}

void CBaseTreeControlEntry::SetHasChildren(bool hasChildren) {
  // An entry without an item has no button to set. With an item, true shows the button even while
  // no child items exist yet.
  if (m_item == nullptr) {
    return;
  }
  // Without children Qt shows no button for the second policy; an item that
  // gains children shows one without being told.
  const QTreeWidgetItem::ChildIndicatorPolicy policy =
      hasChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless;
  if (m_item->childIndicatorPolicy() != policy) {
    m_item->setChildIndicatorPolicy(policy);
  }
}

bool CBaseTreeControlEntry::SortChildren() {
  if (m_owner == nullptr || m_item == nullptr) {
    return false;
  }
  m_owner->SortItemChildren(m_item);
  return true;
}

bool CBaseTreeControlEntry::IsExpanded() const { return m_item != nullptr && m_item->isExpanded(); }

void CBaseTreeControlEntry::SetText(const CCoreString& text) {
  m_text = text;
  m_displayText = ToQString(text);
}

bool CBaseTreeControlEntry::RemoveFromTree() {
  if (m_owner == nullptr || m_item == nullptr) {
    return false;
  }
  ForgetDescendantItems();
  m_owner->ForgetItem(m_item);
  delete m_item;
  m_item = nullptr;
  return true;
}

bool CBaseTreeControlEntry::RemoveFromTreeRecursive() {
  // This clears the items of the whole branch if the entry has one. The walk matters when it has
  // none but a child does: false here, then true from the child.
  bool anyRemoved = RemoveFromTree();
  for (CBaseTreeControlEntry* child : ChildrenOf(m_children)) {
    anyRemoved = child->RemoveFromTreeRecursive() || anyRemoved;
  }
  return anyRemoved;
}

bool CBaseTreeControlEntry::ExpandRecursive(bool expand) {
  bool anyDone = false;
  if (m_item != nullptr && m_owner != nullptr) {
    UpdateChildIndicator();
    anyDone = m_owner->ExpandOneLevel(m_item, expand);
  }
  // Taken after the expansion, which may fill a lazy level.
  for (CBaseTreeControlEntry* child : ChildrenOf(m_children)) {
    // The copy lets hooks add entries meanwhile, but a sibling they deleted would leave a dangling
    // pointer in it.
    anyDone = child->ExpandRecursive(expand) || anyDone;
  }
  return anyDone;
}

void CBaseTreeControlEntry::ForgetDescendantItems() {
  for (CCoreListElement* element = m_children.MoveFirst(); element != nullptr; element = element->GetNext()) {
    auto* child = static_cast<CBaseTreeControlEntry*>(element->GetPayload());
    // Goes down before looking at the child's own item, so grandchildren are reached through a
    // child that has none.
    child->ForgetDescendantItems();
    if (child->m_item != nullptr) {
      if (child->m_owner != nullptr) {
        child->m_owner->ForgetItem(child->m_item);
      }
      child->m_item = nullptr;
    }
  }
}
