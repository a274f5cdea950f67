/*
 * Implements one entry of the change set tree: it links child entries, answers questions about its
 * place in the tree, and derives icon, text, time and expand indicator from the data object it
 * shows. Children are recorded twice, in the base class list that gives their order and in a map
 * for lookup by id, so adding, removing and clearing must go through the overrides here. Loading
 * children is left to the control. Category, activity and change set counts come from the data, so
 * an entry can offer expansion before any child entry exists.
 */
#include "client/history/ChangeSetDisplayControlEntry.h"

#include <QTreeWidgetItem>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetDisplayControl.h"

namespace {

// Copies the child pointers out of the list, so callers can use a plain loop. The cast is
// unchecked: each child must really be a CChangeSetDisplayControlEntry. The copy doesn't follow
// later changes, so an entry deleted meanwhile would leave a dangling pointer in it.
std::vector<CChangeSetDisplayControlEntry*> ChildrenOf(CBaseTreeControlEntry& entry) {
  std::vector<CChangeSetDisplayControlEntry*> children;
  CCoreList& list = entry.GetChildren();
  for (CCoreListElement* element = list.MoveFirst(); element != nullptr; element = element->GetNext()) {
    children.push_back(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload()));
  }
  return children;
}

}  // namespace

CChangeSetDisplayControlEntry::CChangeSetDisplayControlEntry(CChangeSetDisplayControl* control)
    : m_control(control) {
  SetOwner(control);
}

CChangeSetDisplayControlEntry::~CChangeSetDisplayControlEntry() {
  // The control may still remember this entry for a delayed expansion; without this call it would
  // keep a pointer to a destroyed object.
  if (m_control != nullptr) m_control->ForgetPendingExpansion(this);
  m_childrenMap.reset();
  // Only a root entry handed an uncategorised change set owns it; every
  // other change set belongs to the data layer.
  if (m_ownsChangeSet) {
    delete m_changeSet;
    m_changeSet = nullptr;
  }
}

// The base class links the child first, and the id is recorded only if that worked. The map is
// created with the first child, so leaf entries carry none and the other methods must accept a
// null map.
bool CChangeSetDisplayControlEntry::AddChild(CBaseTreeControlEntry* child) {
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(child);
  if (entry == nullptr || !CBaseTreeControlEntry::AddChild(child)) return false;
  if (m_childrenMap == nullptr) m_childrenMap = std::make_unique<CCoreOptimizedMap>();
  return m_childrenMap->Add(entry->GetIdKey(), entry);
}

bool CChangeSetDisplayControlEntry::RemoveChild(CBaseTreeControlEntry* child) {
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(child);
  if (entry == nullptr) return false;
  entry->SetParent(nullptr);
  // The entry must outlive this call, because its id key is read again below to clean the map.
  const bool removed = CBaseTreeControlEntry::RemoveChild(child);
  if (m_childrenMap == nullptr) return removed;
  // The map may hold several entries under one id; drop this one only.
  std::vector<CChangeSetDisplayControlEntry*> others;
  // Lookup and removal go by id alone, so every entry under the id is taken out until none is
  // found, and the others are put back.
  while (auto* found = static_cast<CChangeSetDisplayControlEntry*>(m_childrenMap->Lookup(entry->GetIdKey()))) {
    m_childrenMap->Remove(entry->GetIdKey());
    if (found != entry) others.push_back(found);
  }
  // Reverse order, so the entry found first is added last. If id 7 yields A, X, B and X is being
  // removed, B goes back first and then A.
  for (auto it = others.rbegin(); it != others.rend(); ++it) {
    (void)m_childrenMap->Add((*it)->GetIdKey(), *it);
  }
  return removed;
}

// The map goes first, as its pointers would dangle once the base class has deleted the children.
void CChangeSetDisplayControlEntry::DeleteChildren() {
  m_childrenMap.reset();
  CBaseTreeControlEntry::DeleteChildren();
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControlEntry::FindChild(int64_t id) const {
  return m_childrenMap != nullptr ? static_cast<CChangeSetDisplayControlEntry*>(m_childrenMap->Lookup(id)) : nullptr;
}

void CChangeSetDisplayControlEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  switch (m_kind) {
    case kEntryDatabase:
      image = 0;
      selectedImage = 1;
      return;
    case kEntryCategory:
      image = 2;
      selectedImage = 3;
      return;
    case kEntryChangeSet:
      image = selectedImage = 11;
      return;
    case kEntryDatabaseSubEntry:
      image = selectedImage = 13;
      return;
    case kEntryAssociatedChangeSet:
      image = selectedImage = 14;
      return;
    default:
      break;
  }
  // Start values for activities, kept when the activity is null or its kind isn't listed below.
  // Images with an equal pair look the same whether selected or not.
  image = 2;
  selectedImage = 3;
  if (m_activity == nullptr) return;
  switch (m_activity->kind) {
    case kActivityAddProjectTree:
      image = selectedImage = 4;
      break;
    case kActivityAddProject:
      image = 5;
      selectedImage = 6;
      break;
    case kActivityAddFile:
      image = selectedImage = 7;
      break;
    case kActivityDeleteProject:
    case kActivityDeleteFile:
      image = selectedImage = 8;
      break;
    case kActivityRenameProject:
    case kActivityRenameFile:
      image = selectedImage = 9;
      break;
    case kActivityCheckInProject:
    case kActivityCheckInFile:
      image = selectedImage = 10;
      break;
    case kActivityMerge:
      image = selectedImage = 12;
      break;
    default:
      break;
  }
}

bool CChangeSetDisplayControlEntry::UpdateImages(bool recursive) { return Refresh(recursive); }

// Both conditions are needed: something to show, and a control setting that lets this kind of
// entry open.
void CChangeSetDisplayControlEntry::UpdateChildIndicator() {
  SetHasChildren(GetExpandableCount() > 0 && IsExpandable());
  if (m_control != nullptr) m_control->UpdateLinesStyle();
}

// Discards the children and has the control expand the entry afresh. The flag is cleared first
// because the expanded state belonged to the deleted children. The indicator is updated last, when
// the new children are in place, and the result tells whether the expansion worked.
bool CChangeSetDisplayControlEntry::ReloadChildren() {
  DeleteChildren();
  m_expanded = false;
  const bool expanded = m_control != nullptr && m_control->ExpandEntry(this);
  UpdateChildIndicator();
  return expanded;
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControlEntry::GetOwningChangeSetEntry() {
  if (m_kind == kEntryChangeSet) return this;
  // Relies on the numeric order of the entry kinds: any kind below kEntryActivity, other than a
  // change set, ends the search with null. A new kind must be placed in the enumeration with this
  // in mind, here and in the loop.
  if (m_kind < kEntryActivity) return nullptr;
  for (auto* parent = static_cast<CChangeSetDisplayControlEntry*>(GetParent()); parent != nullptr;
       parent = static_cast<CChangeSetDisplayControlEntry*>(parent->GetParent())) {
    if (parent->m_kind == kEntryChangeSet) return parent;
    if (parent->m_kind < kEntryActivity) return nullptr;
  }
  return nullptr;
}

// Searches depth first and returns the first match, comparing databases by pointer. The entry
// itself isn't tested, only those below it.
CChangeSetDisplayControlEntry* CChangeSetDisplayControlEntry::FindDatabaseSubEntry(
    const CDatabaseInterface* database) {
  for (CChangeSetDisplayControlEntry* child : ChildrenOf(*this)) {
    if (child->m_kind == kEntryDatabaseSubEntry && child->m_database == database) return child;
    if (CChangeSetDisplayControlEntry* found = child->FindDatabaseSubEntry(database)) return found;
  }
  return nullptr;
}

QVFileTime CChangeSetDisplayControlEntry::GetTime() const {
  switch (m_kind) {
    case kEntryCategory:
      if (m_category != nullptr) return m_category->creationTime;
      break;
    case kEntryChangeSet:
    case kEntryAssociatedChangeSet:
      if (m_changeSet != nullptr) return m_changeSet->creationTime;
      break;
    case kEntryActivity:
      if (m_activity != nullptr) return m_activity->time;
      break;
    default:
      break;
  }
  // Entries without a time of their own, or whose data is null, report the current time, so two
  // calls can give different values.
  return PlatformGetSystemFileTime();
}

// Builds a path separated by slashes. A categorised change set "Fix" in database "Main" gives
// "Main/", the category path, then "/Fix". If it counts as a work item change set, the result is
// "Fix/Main".
CCoreString CChangeSetDisplayControlEntry::GetFullText() const {
  CCoreString database;
  if (m_database != nullptr) database = m_database->GetName();
  CCoreString path;
  if (m_category != nullptr) path = m_category->GetPath();
  CCoreString name;
  CCoreString own;
  if (m_kind == kEntryChangeSet && m_changeSet != nullptr) {
    name = m_changeSet->GetDisplayName();
    own = name;
  } else if (m_kind == kEntryActivity && m_activity != nullptr) {
    name = m_activity->name;
  }
  CCoreString text;
  if (IsWorkItemChangeSet()) {
    text = own;
    text += "/";
    text += database;
    // For a change set entry both names are equal, so this part is added only for an activity
    // name.
    if (!name.IsEmpty() && name.CompareNoCase(own) != 0) {
      text += "/";
      text += name;
    }
    return text;
  }
  text = database;
  text += "/";
  text += path;
  if (!name.IsEmpty()) {
    text += "/";
    text += name;
  }
  return text;
}

bool CChangeSetDisplayControlEntry::IsWorkItemChangeSet() const {
  if (m_changeSet == nullptr) return false;
  // One sign is enough: no category, a positive work item id or number, or a display text.
  return m_changeSet->category == nullptr || m_changeSet->workItemId > 0 || m_changeSet->workItemNumber > 0 ||
         !m_changeSet->displayText.IsEmpty();
}

bool CChangeSetDisplayControlEntry::IsExpandable() const {
  if (m_control == nullptr) return false;
  if (m_kind == kEntryDatabase) return true;
  if (m_kind == kEntryCategory) return m_control->m_showChangeSets;
  return m_control->m_showActivities;
}

// Returns how many children the entry could show, or 0 without a control or data manager. A change
// set with activityCount 3 gives 3 even while no child is loaded; with activityCount 0 it gives 1
// if an associated entry is already below it, else 0.
int32_t CChangeSetDisplayControlEntry::GetExpandableCount() {
  if (m_control == nullptr || m_control->GetDataManager() == nullptr) return 0;
  switch (m_kind) {
    case kEntryCategory:
      return m_category != nullptr ? m_category->entryCount : 0;
    case kEntryActivity:
      return m_activity != nullptr ? static_cast<int32_t>(m_activity->children.size()) : 0;
    case kEntryDatabaseSubEntry:
      if (m_changeSet != nullptr && m_changeSet->activityCount > 0) return m_changeSet->activityCount;
      return GetChildCount();
    case kEntryDatabase:
      return GetChildCount();
    case kEntryChangeSet:
    case kEntryAssociatedChangeSet:
      if (m_changeSet != nullptr && m_changeSet->activityCount > 0) return m_changeSet->activityCount;
      return HasAssociatedEntries() ? 1 : 0;
    default:
      return 0;
  }
}

bool CChangeSetDisplayControlEntry::IsTopLevelActivity() const {
  return m_kind == kEntryActivity && m_activity != nullptr && m_activity->IsTopLevel();
}

// Either the data or the tree can decide: the category has no parent category, or its entry sits
// directly under a database entry.
bool CChangeSetDisplayControlEntry::IsTopLevelCategory() const {
  if (m_kind != kEntryCategory) return false;
  if (m_category != nullptr && m_category->parent == nullptr) return true;
  const auto* parent = static_cast<const CChangeSetDisplayControlEntry*>(GetParent());
  return parent != nullptr && parent->m_kind == kEntryDatabase;
}

int64_t CChangeSetDisplayControlEntry::GetDatabaseId() const {
  return m_database != nullptr ? m_database->GetDatabaseId() : -1;
}

bool CChangeSetDisplayControlEntry::HasFullAccess() const {
  return m_database != nullptr && m_database->GetAccessLevel() == 0;
}

bool CChangeSetDisplayControlEntry::HasWriteAccess() const {
  // Level 0 is full access and level 1 also allows writing; any other level, or no database,
  // doesn't.
  return m_database != nullptr && (m_database->GetAccessLevel() == 0 || m_database->GetAccessLevel() == 1);
}

bool CChangeSetDisplayControlEntry::HasAssociatedEntries() {
  for (CChangeSetDisplayControlEntry* child : ChildrenOf(*this)) {
    if (child->m_kind == kEntryAssociatedChangeSet) return true;
    // Descends only through change sets and database sub-entries, and sees only entries already
    // loaded in the tree.
    if ((child->m_kind == kEntryChangeSet || child->m_kind == kEntryDatabaseSubEntry) &&
        child->HasAssociatedEntries()) {
      return true;
    }
  }
  return false;
}

// Includes this entry and goes on to the root, since a change below can alter what each ancestor
// has to expand.
void CChangeSetDisplayControlEntry::UpdateIndicatorsUpward() {
  for (auto* entry = this; entry != nullptr; entry = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent())) {
    entry->UpdateChildIndicator();
  }
}

bool CChangeSetDisplayControlEntry::UpdateText() {
  if (m_control == nullptr || GetItemHandle() == nullptr) return false;
  CCoreString text;
  if (m_kind == kEntryCategory && m_category != nullptr) {
    text = m_category->name;
  } else if (m_kind == kEntryChangeSet && m_changeSet != nullptr) {
    // A change set at the root has no category above it to give context, so it shows its display
    // name; a nested one shows the plain name.
    text = GetParent() == nullptr ? m_changeSet->GetDisplayName() : m_changeSet->name;
  } else if (m_kind == kEntryAssociatedChangeSet && m_changeSet != nullptr) {
    text = CChangeSetDisplayControl::AssociatedText(m_changeSet);
  } else {
    return false;
  }
  return m_control->SetItemText(GetItemHandle(), text);
}
