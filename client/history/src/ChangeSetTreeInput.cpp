// The change-set tree's answers to the mouse and the keys, its right-button
// drag moves, and the selection, removal, expansion and collapse of whole
// subtrees (CChangeSetDisplayControl and CChangeSetDisplayControlEntry).
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <memory>
#include <vector>

#include "ChangeSetTreeLoad.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/HistoryStrings.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Copies the child pointers out of the list, so callers walk a snapshot: entries added afterwards
// are not in it. The pointers stay owned by the tree, and a vector held across a removal would
// contain a dead one.
std::vector<CChangeSetDisplayControlEntry*> ChildEntries(CBaseTreeControlEntry* entry) {
  std::vector<CChangeSetDisplayControlEntry*> children;
  CCoreList& list = entry->GetChildren();
  for (CCoreListElement* element = list.MoveFirst(); element != nullptr; element = element->GetNext()) {
    children.push_back(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload()));
  }
  return children;
}

std::vector<CChangeSetDisplayControlEntry*> RootEntries(CChangeSetDisplayControl& tree) {
  std::vector<CChangeSetDisplayControlEntry*> roots;
  CCoreList& list = tree.GetRootEntries();
  for (CCoreListElement* element = list.MoveFirst(); element != nullptr; element = element->GetNext()) {
    roots.push_back(static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload()));
  }
  return roots;
}

// A hit on the icon, label or state icon counts as being on the item. A hit elsewhere on its row
// still selects the entry but does not open the item.
constexpr uint32_t kHitOnItem = kOnItemIcon | kOnItemLabel | kOnItemStateIcon;

// Gives null both for a null manager and for one that is not a client data manager, so users of
// the result have to test it.
CMainFrame* FrameOf(CDataManager* manager) {
  auto* client = dynamic_cast<CClientDataManager*>(manager);
  return client != nullptr ? client->GetFrame() : nullptr;
}

}  // namespace

// --- entries -------------------------------------------------------------------------

bool CChangeSetDisplayControlEntry::CanDrag() const {
  // An activity can be dragged only while it is a top-level one; database entries stay where they
  // are.
  return m_kind == kEntryCategory || m_kind == kEntryChangeSet || (m_kind == kEntryActivity && IsTopLevelActivity());
}

// Redirects a drop anywhere inside a work-item change set to that change set's own entry.
// CanDropOn and OnDrop both apply it, so the entry that was checked is also the one the move goes
// to.
CChangeSetDisplayControlEntry* CChangeSetDisplayControlEntry::DropTargetOf(CChangeSetDisplayControlEntry* target) {
  if (target == nullptr) return nullptr;
  CChangeSetDisplayControlEntry* owning = target->GetOwningChangeSetEntry();
  return owning != nullptr && owning->IsWorkItemChangeSet() ? owning : target;
}

bool CChangeSetDisplayControlEntry::CanDropOn(CChangeSetDisplayControlEntry* target) {
  // These comparisons use the entry under the mouse, before the redirect below. After the redirect
  // the target can still turn out to be the dragged activity's own change set, which the activity
  // case refuses by itself.
  if (target == nullptr || m_control == nullptr || target == GetParent() || target == this) return false;
  target = DropTargetOf(target);
  const bool workItem = target->GetKind() == kEntryChangeSet && target->IsWorkItemChangeSet();
  // Work-item change sets are the one kind of target that takes entries from another database.
  if (!workItem && target->GetDatabaseId() != GetDatabaseId()) return false;
  switch (m_kind) {
    case kEntryCategory: {
      if (target->GetKind() == kEntryDatabase) return true;
      CChangeSetCategory* into = target->GetCategory();
      // Below itself the category would make a loop of the tree.
      if (target->GetKind() != kEntryCategory || into == nullptr || m_category == nullptr ||
          into->IsSelfOrAncestor(m_category)) {
        return false;
      }
      // A category that holds change sets takes no subcategory, and the next case refuses change
      // sets for a category with subcategories. Together they keep a drop from mixing both kinds
      // of children under one category.
      return into->changeSets.empty();
    }
    case kEntryChangeSet:
      return target->GetKind() == kEntryCategory && target->GetCategory() != nullptr &&
             target->GetCategory()->subcategories.empty();
    case kEntryActivity: {
      if (target->GetKind() != kEntryChangeSet || m_activity == nullptr) return false;
      CChangeSet* own = m_activity->GetChangeSet();
      // Compared by record and not by entry, which also catches a drop on a sibling activity that
      // was redirected to the shared work-item change set.
      if (own == nullptr || own == target->GetChangeSet()) return false;
      if (workItem) return true;
      // For an ordinary target both change sets must have a category, and the two categories must
      // belong to one database.
      const CChangeSetCategory* into = target->GetChangeSet() != nullptr ? target->GetChangeSet()->category : nullptr;
      return own->category != nullptr && into != nullptr && own->category->databaseId == into->databaseId;
    }
    default:
      return false;
  }
}

bool CChangeSetDisplayControlEntry::LoadAll() {
  // The entry itself is expanded first, so that the children this creates are already in the
  // snapshot the loop takes. The call stands left of the || so that a true result so far cannot
  // skip the remaining children.
  bool any = m_control != nullptr && m_control->ExpandEntryIfNeeded(this);
  for (CChangeSetDisplayControlEntry* child : ChildEntries(this)) any = child->LoadAll() || any;
  return any;
}

bool CChangeSetDisplayControlEntry::ExpandAllBelow() {
  bool any = false;
  // The entry's own children are not loaded here, only those of its children further down. A
  // caller that wants the whole subtree loads the starting entry first, as ExpandAll does.
  if (GetItemHandle() != nullptr && GetChildCount() > 0) {
    GetItemHandle()->setExpanded(true);
    any = true;
  }
  for (CChangeSetDisplayControlEntry* child : ChildEntries(this)) {
    // Each child is loaded before it is opened, because its child count is zero until then and the
    // test above would pass it over.
    any = child->LoadAll() || any;
    any = child->ExpandAllBelow() || any;
  }
  return any;
}

bool CChangeSetDisplayControlEntry::CollapseAllBelow() {
  bool any = false;
  // Folding changes the items only; the loaded children stay, so a later opening needs no new
  // load. Already closed items are still searched, since open ones can lie below them.
  if (GetItemHandle() != nullptr && GetItemHandle()->isExpanded()) {
    GetItemHandle()->setExpanded(false);
    any = true;
  }
  for (CChangeSetDisplayControlEntry* child : ChildEntries(this)) any = child->CollapseAllBelow() || any;
  return any;
}

// --- the drop's request --------------------------------------------------------------

struct CChangeSetDisplayControl::CDropRequest {
  // ForgetPendingExpansion nulls both entries together, which tells FinishDrop that the tree part
  // of the move must be left out. The record pointers below are copied at the start, so the load
  // step does not need the entries.
  CChangeSetDisplayControlEntry* dragged = nullptr;
  CChangeSetDisplayControlEntry* target = nullptr;
  int32_t kind = kEntryCategory;
  CDatabaseInterface* database = nullptr;
  CChangeSetCategory* category = nullptr;
  CChangeSet* changeSet = nullptr;
  CChangeSetActivity* activity = nullptr;
  CChangeSetCategory* targetCategory = nullptr;
  CChangeSet* targetChangeSet = nullptr;
  CMainFrame* frame = nullptr;
  // Stays -1 until a move has been tried. FinishDrop takes 0 as done and 1 as a name that is
  // already taken.
  int32_t result = -1;
};

void CChangeSetDisplayControl::ForgetPendingExpansion(const CChangeSetDisplayControlEntry* entry) {
  // The address serves only as a key here; the entry is not dereferenced.
  m_expansionsPending.erase(entry);
  if (m_drop != nullptr && (m_drop->dragged == entry || m_drop->target == entry)) {
    // One lost entry is enough to void both, since FinishDrop needs the pair. The request itself
    // stays, so its load step can go on with the records.
    m_drop->dragged = nullptr;
    m_drop->target = nullptr;
  }
}

bool CChangeSetDisplayControl::RunDrop(CChangeSetDisplayControlEntry* dragged, CChangeSetDisplayControlEntry* target) {
  // One drop at a time: m_drop stays set until FinishDrop clears it or the start fails.
  if (m_drop != nullptr) return false;
  // Shared because both steps below capture it; their copies keep the request alive after m_drop
  // has been reset.
  auto drop = std::make_shared<CDropRequest>();
  drop->dragged = dragged;
  drop->target = target;
  drop->kind = dragged->GetKind();
  drop->database = dragged->GetDatabase();
  drop->category = dragged->GetCategory();
  drop->changeSet = dragged->GetChangeSet();
  drop->activity = dragged->GetActivity();
  // Null for a drop on a database entry, which is how a category moves to the top level.
  drop->targetCategory = target->GetKind() == kEntryCategory ? target->GetCategory() : nullptr;
  drop->targetChangeSet = target->GetKind() == kEntryChangeSet ? target->GetChangeSet() : nullptr;
  drop->frame = FrameOf(m_dataManager);
  // The refusals come before m_drop is set, so they leave nothing pending that would block the
  // next drop.
  if (drop->kind == kEntryActivity && (drop->activity == nullptr || drop->targetChangeSet == nullptr)) return false;
  if (drop->kind == kEntryChangeSet && (drop->changeSet == nullptr || drop->targetCategory == nullptr)) return false;
  if (drop->kind == kEntryCategory && drop->category == nullptr) return false;
  m_drop = drop;
  // The first step works on records through the data manager, and the entries are touched in
  // FinishDrop afterwards. Keep entry pointers out of the first step, since an entry may be
  // removed before the second one runs.
  const bool started = RunLoadThenBuild(
      [drop](CChangeSetTreeLoad& step) {
        CDataManager* manager = step.dataManager;
        // The result is then still -1, so FinishDrop moves no entry and shows no message.
        if (manager == nullptr) return;
        // Every request of the drop is on the dragged entry's database.
        CCurrentDatabaseScope scope(manager, drop->database);
        switch (drop->kind) {
          // What the moved entry shows again below its new place is
          // loaded with the target's children.
          case kEntryCategory:
            step.LoadEntryExpansion(kEntryCategory, drop->targetCategory, nullptr);
            drop->result = manager->MoveChangeSetCategory(drop->category, drop->targetCategory);
            // The moved category's own content is read only after a successful move, ready for the
            // ReloadChildren call in MoveCategoryEntry.
            if (drop->result == 0) step.LoadEntryExpansion(kEntryCategory, drop->category, nullptr);
            break;
          case kEntryChangeSet:
            step.LoadEntryExpansion(kEntryCategory, drop->targetCategory, nullptr);
            drop->result = manager->MoveChangeSet(drop->changeSet, drop->targetCategory);
            if (drop->result == 0) {
              // The target's list was read just above; an empty one stays
              // marked unloaded, and its next load would free the moved set.
              drop->targetCategory->changeSetsLoaded = 1;
              step.LoadEntryExpansion(kEntryChangeSet, nullptr, drop->changeSet);
            }
            break;
          case kEntryActivity: {
            CChangeSet* into = drop->targetChangeSet;
            step.LoadEntryExpansion(kEntryChangeSet, nullptr, into);
            if (into->IsUncategorized() && drop->activity->GetDatabaseInterface() != nullptr &&
                drop->frame != nullptr) {
              // The work item's change set of the activity's database: found
              // by name in its work-item category, else made there. When
              // neither works the target keeps its id and the move is tried.
              if (CChangeSetCategory* workItems = drop->frame->GetVeltmarkCategory()) {
                int64_t id = -1;
                if (CChangeSet* found = workItems->FindChangeSetByName(into->name)) {
                  id = found->GetEntityId();
                } else {
                  id = drop->frame->CreateVeltmarkChangeSet(drop->activity->GetDatabaseInterface(), into->name);
                }
                // -1 means that no id was found or created. Id and category are replaced together,
                // so the target does not end up with the id of one change set and the category of
                // another.
                if (id != -1) {
                  into->SetEntityId(id);
                  into->category = workItems;
                }
              }
            }
            drop->result = manager->MoveActivityToChangeSet(drop->activity, into);
            break;
          }
          default:
            break;
        }
      },
      false, [this, drop]() { FinishDrop(*drop); });
  // FinishDrop clears m_drop in the normal case. When the steps did not start it has to be cleared
  // here, or every later drop would be refused.
  if (!started) m_drop.reset();
  return started;
}

void CChangeSetDisplayControl::FinishDrop(const CDropRequest& drop) {
  // Released first, so a new drop is possible from here on. The parameter stays valid because the
  // calling step holds its own reference to the request.
  m_drop.reset();
  CChangeSetDisplayControlEntry* dragged = drop.dragged;
  CChangeSetDisplayControlEntry* target = drop.target;
  // An entry was removed while the request was running. The records may have moved already, but
  // there is no pair of entries left to rearrange.
  if (dragged == nullptr || target == nullptr) return;
  // The target's own children first; the moved record's entry comes along.
  m_recordBeingMoved = drop.kind == kEntryChangeSet ? static_cast<const void*>(drop.changeSet)
                                                    : static_cast<const void*>(drop.activity);
  ExpandEntryIfNeeded(target);
  // The mark covers just the one expansion above; later expansions must not see a record as
  // moving.
  m_recordBeingMoved = nullptr;
  // Activities leave here whatever the result, so a refused activity move shows no message.
  if (drop.kind == kEntryActivity) {
    if (drop.result == 0) {
      MoveActivityEntry(dragged, target);
      ResetToRoot();
    }
    return;
  }
  if (drop.result == 0) {
    if (drop.kind == kEntryCategory) {
      MoveCategoryEntry(dragged, target);
      RevealCategory(drop.category);
    } else {
      MoveChangeSetEntry(dragged, target);
      RevealChangeSet(drop.changeSet);
    }
    return;
  }
  // Only a taken name is reported; every other refusal is silent.
  if (drop.result != 1 || drop.frame == nullptr) return;
  // Activity drops have returned above, so two cases suffice. RunDrop has checked the record
  // pointer for both of them.
  const CCoreString& name = drop.kind == kEntryCategory ? drop.category->name : drop.changeSet->name;
  CCoreString into;
  if (drop.targetCategory != nullptr) {
    into = drop.targetCategory->name;
  } else if (target->GetDatabase() != nullptr) {
    // A category dropped on a database has no target category, so the database's name goes into
    // the message.
    into = target->GetDatabase()->GetName();
  }
  CCoreString text;
  text.FormatWithString(HistoryText(kStringMovedNameTaken), CCoreString(name).GetBuffer(), into.GetBuffer());
  (void)drop.frame->ShowMessage(this, text, kMbIconError);
}

bool CChangeSetDisplayControl::OnDrop() {
  // The drag image list exists only during a drag, so a plain release of the right button ends
  // here.
  if (GetDragImageList() == nullptr) return false;
  // Both entries are read before EndDrag, so the drop does not rely on what ending the drag leaves
  // behind.
  auto* dragged = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  auto* target = static_cast<CChangeSetDisplayControlEntry*>(GetDropTarget());
  EndDrag();
  if (m_dataManager == nullptr || dragged == nullptr || target == nullptr || dragged == target) return false;
  if (!dragged->CanDropOn(target)) return false;
  // CanDropOn gets the raw target and redirects it itself; RunDrop expects the target already
  // redirected.
  return RunDrop(dragged, CChangeSetDisplayControlEntry::DropTargetOf(target));
}

// --- moving entries -------------------------------------------------------------------

void CChangeSetDisplayControl::DetachEntry(CChangeSetDisplayControlEntry* entry) {
  // Unhooks the entry without deleting it. From here on the caller is responsible for it until
  // InsertDetachedEntry either places it or deletes it. The parent is read first, as it is still
  // needed once the entry has been taken out.
  auto* parent = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent());
  if (GetSelectedEntry() == entry) SetSelectedEntry(nullptr);
  (void)entry->RemoveFromTreeRecursive();
  if (parent != nullptr) {
    (void)parent->RemoveChild(entry);
    parent->UpdateChildIndicator();
  }
}

void CChangeSetDisplayControl::InsertDetachedEntry(CChangeSetDisplayControlEntry* entry,
                                                   CChangeSetDisplayControlEntry* parent, const CCoreString& text) {
  // The entry passes to the new parent on success and is deleted on failure. The parent must have
  // an item in the tree, since the new item is inserted below it.
  if (parent == nullptr || parent->GetItemHandle() == nullptr ||
      InsertEntry(entry, parent->GetItemHandle(), text, nullptr) == nullptr) {
    // Nowhere to go: the entry is dropped rather than left unowned.
    delete entry;
    return;
  }
  entry->UpdateImages(false);
}

bool CChangeSetDisplayControl::MoveCategoryEntry(CChangeSetDisplayControlEntry* entry,
                                                 CChangeSetDisplayControlEntry* target) {
  if (entry == nullptr || target == nullptr || entry->GetParent() == nullptr || entry->GetCategory() == nullptr) {
    return false;
  }
  // Kept before the detaching, because the old parent's counts and indicator have to be brought up
  // to date afterwards.
  auto* parent = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent());
  DetachEntry(entry);
  // The data layer relinked the categories already; the counts follow it.
  if (parent->GetCategory() != nullptr && parent->GetKind() == kEntryCategory) {
    parent->GetCategory()->RecountEntries();
    parent->UpdateChildIndicator();
  }
  if (target->GetKind() == kEntryCategory && target->GetCategory() != nullptr) {
    // Marked as loaded so that the target's list is not read again as though it had not been
    // filled yet.
    target->GetCategory()->changeSetsLoaded = 1;
    target->GetCategory()->RecountEntries();
  }
  // Held apart from the entry, which InsertDetachedEntry may delete; the check below then needs
  // only the record.
  CChangeSetCategory* category = entry->GetCategory();
  InsertDetachedEntry(entry, target, category->name);
  target->UpdateChildIndicator();
  // Looking up by record tells whether the insertion worked without touching the entry.
  if (FindCategoryEntry(category) == nullptr) return false;
  // Detaching took the items of the whole subtree out of the tree, so the children are built again
  // under the new place.
  entry->ReloadChildren();
  target->SortChildren();
  // Reloaded once the target's children are in their final order.
  m_index.Reload();
  if (target->GetItemHandle() != nullptr) target->GetItemHandle()->setExpanded(true);
  if (entry->GetItemHandle() != nullptr) entry->GetItemHandle()->setExpanded(true);
  return true;
}

bool CChangeSetDisplayControl::MoveChangeSetEntry(CChangeSetDisplayControlEntry* entry,
                                                  CChangeSetDisplayControlEntry* target) {
  if (entry == nullptr || target == nullptr || entry->GetParent() == nullptr || entry->GetChangeSet() == nullptr) {
    return false;
  }
  CChangeSet* changeSet = entry->GetChangeSet();
  DetachEntry(entry);
  // The entry carries its category itself, so it has to follow the move before the entry goes in
  // under the new parent.
  entry->SetCategory(target->GetCategory());
  if (target->GetCategory() != nullptr) target->GetCategory()->changeSetsLoaded = 1;
  InsertDetachedEntry(entry, target, changeSet->name);
  target->UpdateChildIndicator();
  // Found by entity id, then compared by address only, so the test holds even when the insertion
  // has deleted the entry.
  if (target->FindChild(changeSet->GetEntityId()) != entry) return false;
  entry->ReloadChildren();
  target->SortChildren();
  m_index.Reload();
  return true;
}

bool CChangeSetDisplayControl::MoveActivityEntry(CChangeSetDisplayControlEntry* entry,
                                                 CChangeSetDisplayControlEntry* target) {
  if (entry == nullptr || target == nullptr || entry->GetParent() == nullptr || entry->GetActivity() == nullptr) {
    return false;
  }
  DetachEntry(entry);
  CChangeSet* changeSet = target->GetChangeSet();
  // The change set stays the target's: an uncategorised one is owned by the
  // target's root entry only.
  entry->SetChangeSet(changeSet);
  entry->SetOwnsChangeSet(false);
  // Keeps the target's activity list from being read again as unloaded now that the moved activity
  // belongs to it.
  if (changeSet != nullptr) changeSet->activitiesLoaded = 1;
  // Below an uncategorised change set, activities are grouped by database. With a target that has
  // a sub-entry for database A only, an activity of B first gets a new sub-entry for B; if that
  // cannot be made, it goes directly under the target.
  CChangeSetDisplayControlEntry* below = target;
  if (changeSet != nullptr && changeSet->IsUncategorized() && entry->GetDatabase() != nullptr) {
    below = target->FindDatabaseSubEntry(entry->GetDatabase());
    if (below == nullptr) below = AddDatabaseSubEntry(changeSet, target, entry->GetDatabase());
    if (below == nullptr) below = target;
  }
  InsertDetachedEntry(entry, below, GetActivityText(entry->GetActivity()));
  target->UpdateChildIndicator();
  if (entry->GetParent() != below) return false;
  entry->ReloadChildren();
  target->SortChildren();
  // Opened after the sorting and before the selection, so the moved entry is already visible when
  // it is selected.
  target->ExpandAllBelow();
  SelectAndRemember(entry);
  m_index.Reload();
  return true;
}

// --- selection and removal ------------------------------------------------------------

bool CChangeSetDisplayControl::SelectEntry(CBaseTreeControlEntry* base) {
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(base);
  // While input is disabled the base class's selection is used, and OnEntrySelected is not called
  // from here.
  if (!IsEnabledForInput()) return CBaseTreeControl::SelectEntry(entry);
  if (entry == nullptr || entry->GetItemHandle() == nullptr) return false;
  // The ancestors open from the top, since opening an item closes its
  // children.
  std::vector<QTreeWidgetItem*> ancestors;
  // Collected from the bottom up and opened in reverse: for an item below B, which is below A, the
  // list is B, A and the opening order A, B.
  for (QTreeWidgetItem* item = entry->GetItemHandle()->parent(); item != nullptr; item = item->parent()) {
    ancestors.push_back(item);
  }
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) (*it)->setExpanded(true);
  setCurrentItem(entry->GetItemHandle());
  entry->UpdateImages(false);
  // Qt signals no change when the item is already the current one, so the selected entry is
  // recorded here in any case.
  SetSelectedEntry(entry);
  OnEntrySelected(entry);
  return true;
}

bool CChangeSetDisplayControl::SelectRootEntry() {
  if (!IsEnabledForInput() || topLevelItemCount() == 0) return false;
  scrollToItem(topLevelItem(0));
  return SelectAndRemember(static_cast<CChangeSetDisplayControlEntry*>(LookupItem(topLevelItem(0))));
}

CChangeSetDisplayControlEntry* CChangeSetDisplayControl::GetEntryToSelectAfterRemoval() {
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  // With fewer than two roots no successor is offered, and DeleteSelectedEntry then leaves the
  // selection empty.
  if (!IsEnabledForInput() || selected == nullptr || GetRootEntryCount() < 2) return nullptr;
  QTreeWidgetItem* item = selected->GetItemHandle();
  QTreeWidgetItem* next = nullptr;
  if (item != nullptr) {
    QTreeWidgetItem* parent = item->parent();
    // Qt returns null for an index past the end, so the last sibling has no next item and the
    // fallbacks below apply. With roots 0 and 1 and root 1 selected, item 2 is null and root 0 is
    // taken, not the entry about to go.
    next = parent != nullptr ? parent->child(parent->indexOfChild(item) + 1)
                             : topLevelItem(indexOfTopLevelItem(item) + 1);
  }
  auto* found = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(next));
  // A change set without a next sibling hands the selection to its category before the first root
  // is considered.
  if (found == nullptr && selected->GetKind() == kEntryChangeSet) found = FindCategoryEntry(selected->GetCategory());
  if (found == nullptr) found = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(topLevelItem(0)));
  if (found != nullptr && found->GetItemHandle() != nullptr) scrollToItem(found->GetItemHandle());
  return found;
}

bool CChangeSetDisplayControl::DeleteSelectedEntry() {
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  if (selected == nullptr) return false;
  // Chosen before the removal, because the choice is measured from the position of the selected
  // item.
  CChangeSetDisplayControlEntry* next = GetEntryToSelectAfterRemoval();
  auto* parent = static_cast<CChangeSetDisplayControlEntry*>(selected->GetParent());
  // The index has to forget the record while the entry can still name it; RemoveEntry deletes the
  // entry.
  if (selected->GetKind() == kEntryCategory) m_index.RemoveCategory(selected->GetCategory());
  if (selected->GetKind() == kEntryChangeSet) m_index.RemoveChangeSet(selected->GetChangeSet());
  RemoveEntry(selected);
  // The old selection points to a deleted entry by now, so it is cleared before another one is
  // selected.
  SetSelectedEntry(nullptr);
  if (next != nullptr) SelectAndRemember(next);
  if (parent != nullptr) {
    if (parent->GetKind() == kEntryCategory && parent->GetCategory() != nullptr) {
      parent->GetCategory()->RecountEntries();
    }
    // RemoveEntry has refreshed the indicator already, but before the recount above, so it is
    // refreshed again with the new numbers.
    parent->UpdateChildIndicator();
  }
  return true;
}

bool CChangeSetDisplayControl::RemoveEntry(CChangeSetDisplayControlEntry* entry) {
  if (entry == nullptr) return false;
  // Read before the delete, since the parent's indicator is updated after it.
  auto* parent = static_cast<CChangeSetDisplayControlEntry*>(entry->GetParent());
  // Through the parent, so that its children map forgets the entry too.
  if (parent != nullptr) {
    (void)parent->RemoveChild(entry);
  } else {
    // A root has no parent entry and is held by the control's own list instead.
    GetRootEntries().Remove(entry);
  }
  // The entry ends here, so the caller's pointer must not be used after the call.
  delete entry;
  if (parent != nullptr) parent->UpdateChildIndicator();
  UpdateLinesStyle();
  UpdateNoDataText();
  return true;
}

// --- whole subtrees -----------------------------------------------------------------------

void CChangeSetDisplayControl::ExpandAll() {
  if (!IsEnabledForInput() || GetRootEntryCount() == 0) return;
  // The early return stands before this, so redrawing is not left switched off.
  SetRedraw(false);
  const std::vector<CChangeSetDisplayControlEntry*> roots = RootEntries(*this);
  // Two passes over the same snapshot: everything is loaded first, then opened. ExpandAllBelow
  // does not load a root's own children, so it depends on this pass.
  for (CChangeSetDisplayControlEntry* root : roots) root->LoadAll();
  for (CChangeSetDisplayControlEntry* root : roots) root->ExpandAllBelow();
  SetRedraw(true);
}

void CChangeSetDisplayControl::CollapseAll() {
  if (!IsEnabledForInput() || GetRootEntryCount() == 0) return;
  SetRedraw(false);
  for (CChangeSetDisplayControlEntry* root : RootEntries(*this)) root->CollapseAllBelow();
  SetRedraw(true);
  auto* selected = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  // A selected category stays selected and in view. With another kind of selection, or none, the
  // first root is selected instead.
  if (selected != nullptr && selected->GetKind() == kEntryCategory && selected->GetItemHandle() != nullptr) {
    scrollToItem(selected->GetItemHandle());
    // Scrolling to an item makes Qt open its ancestors again, so the category ends up visible with
    // its own subtree folded.
    selected->CollapseAllBelow();
  } else {
    SelectRootEntry();
  }
}

namespace {

void OpenCategoriesBelow(CChangeSetDisplayControlEntry* entry) {
  // The recursion ends at change sets: the LoadAll call of the category above has loaded them, but
  // their items are not opened.
  if (entry->GetKind() != kEntryDatabase && entry->GetKind() != kEntryCategory) return;
  entry->LoadAll();
  if (entry->GetItemHandle() != nullptr) entry->GetItemHandle()->setExpanded(true);
  for (CChangeSetDisplayControlEntry* child : ChildEntries(entry)) OpenCategoriesBelow(child);
}

}  // namespace

bool CChangeSetDisplayControl::ExpandAllCategories() {
  if (GetRootEntryCount() == 0) return false;
  SetRedraw(false);
  for (CChangeSetDisplayControlEntry* root : RootEntries(*this)) {
    if (root->GetKind() == kEntryDatabase || root->GetKind() == kEntryCategory) {
      OpenCategoriesBelow(root);
    } else {
      // Roots that are neither databases nor categories are loaded but stay closed.
      root->LoadAll();
    }
  }
  SetRedraw(true);
  return true;
}

bool CChangeSetDisplayControl::LoadAllThen(std::function<void()> then) {
  // A stale tree is refilled instead, and the callback is not run in that case.
  if (DropIfStale()) return RefillTree();
  // The records are gathered from the root entries up front, so the load step works without
  // touching entries.
  std::vector<CDatabaseInterface*> databases;
  std::vector<CChangeSetCategory*> categories;
  std::vector<CChangeSet*> changeSets;
  for (CChangeSetDisplayControlEntry* root : RootEntries(*this)) {
    if (root->GetKind() == kEntryDatabase && root->GetDatabase() != nullptr) databases.push_back(root->GetDatabase());
    if (root->GetKind() == kEntryCategory && root->GetCategory() != nullptr) categories.push_back(root->GetCategory());
    if ((root->GetKind() == kEntryChangeSet || root->GetKind() == kEntryAssociatedChangeSet) &&
        root->GetChangeSet() != nullptr) {
      changeSets.push_back(root->GetChangeSet());
    }
  }
  // Remembers which set of entries the request started from, for the comparison in the final step.
  const uint64_t epoch = m_entriesEpoch;
  return RunLoadThenBuild(
      [databases, categories, changeSets](CChangeSetTreeLoad& step) {
        std::vector<CChangeSetCategory*> all = categories;
        for (CDatabaseInterface* database : databases) {
          for (const auto& category : database->GetCategories().GetAll()) {
            if (category->kind != kCategoryKindUncategorized) all.push_back(category.get());
          }
        }
        for (CChangeSetCategory* category : all) {
          step.LoadCategoryTree(category);
          // Walked after LoadCategoryTree, so that the change sets it has read are included.
          for (const auto& changeSet : category->changeSets) step.LoadChangeSetExpansion(changeSet.get(), 0);
        }
        for (CChangeSet* changeSet : changeSets) step.LoadChangeSetExpansion(changeSet, 0);
      },
      false,
      [this, epoch, then = std::move(then)]() {
        // A different epoch means that the entries have changed since the start, so the callback,
        // which was meant for the old ones, is dropped.
        if (epoch == m_entriesEpoch && then) then();
      });
}

// --- events -------------------------------------------------------------------------------

bool CChangeSetDisplayControl::NeedsLoadToExpand(const CChangeSetDisplayControlEntry* entry) {
  // These kinds open through a load request. OnBeginDrag asks this to avoid starting one in the
  // middle of a drag.
  const int32_t kind = entry->GetKind();
  return kind == kEntryCategory || kind == kEntryChangeSet || kind == kEntryAssociatedChangeSet;
}

void CChangeSetDisplayControl::ExpandOnce(CChangeSetDisplayControlEntry* entry, bool openItem) {
  if (entry == nullptr) return;
  // An entry that was expanded before causes no second request; its images are refreshed either
  // way.
  if (!entry->WasExpanded()) RequestExpansion(entry, openItem);
  entry->UpdateImages(false);
}

void CChangeSetDisplayControl::OnClick(const QPoint& pos) {
  const CTreeHitTest hit = HitTest(pos);
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(hit.item));
  if (entry == nullptr) return;
  const bool onItem = (hit.flags & kHitOnItem) != 0;
  SetSelectedEntry(entry);
  ExpandOnce(entry, onItem);
  // The expansion may have replaced items, so the item is looked up again, by address alone,
  // before it is touched.
  if (onItem && LookupItem(hit.item) == entry) hit.item->setExpanded(true);
  OnEntrySelected(entry);
}

void CChangeSetDisplayControl::OnRightClick(const QPoint& pos) {
  const CTreeHitTest hit = HitTest(pos);
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(hit.item));
  if (entry != nullptr) {
    // The base version is called on purpose: the override would also open the ancestors and call
    // OnEntrySelected.
    CBaseTreeControl::SelectEntry(entry);
    SetSelectedEntry(entry);
  }
  // The owner's menu first: the expansion's request would hold its input.
  OnContextMenuRequest(entry, viewport()->mapToGlobal(pos));
  // The menu's command may have removed the entry, so the item must still lead to the same entry
  // before it is expanded.
  if (entry != nullptr && LookupItem(hit.item) == entry) ExpandOnce(entry, false);
}

void CChangeSetDisplayControl::OnSelChanged(QTreeWidgetItem* item) {
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(item));
  SetSelectedEntry(entry);
  // During a mouse press the expansion is left to OnClick, which knows whether the item itself was
  // hit.
  if (!m_pressing) ExpandOnce(entry, false);
}

void CChangeSetDisplayControl::OnBeginDrag(const QPoint& pos) {
  if (!m_allowDrag) return;
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(HitTest(pos).item));
  if (entry == nullptr || !entry->CanDrag()) return;
  // Dragging is switched on just for the base call, so the base class starts no drag outside this
  // method, where CanDrag has been checked.
  SetDragEnabled(true);
  CBaseTreeControl::OnBeginDrag(pos);
  SetDragEnabled(false);
  // Without an image list no drag has started, and the selection stays as it was.
  if (GetDragImageList() == nullptr) return;
  // The selected entry doubles as the dragged one: CanDropOn and OnDrop both read it back from the
  // selection.
  SetSelectedEntry(entry);
  // A request would hold the drag's input: only what needs no load opens.
  if (!NeedsLoadToExpand(entry)) ExpandOnce(entry, false);
  int32_t image = 0;
  int32_t selectedImage = 0;
  entry->GetImages(image, selectedImage);
  const QImage picture = GetImageList().Image(image);
  // The entry's own icon replaces the base's drag picture; when it has none, the base's picture
  // stays.
  if (!picture.isNull()) SetDragImageList(std::make_unique<CImageStrip>(picture, picture.width()));
}

void CChangeSetDisplayControl::OnRButtonUp(QMouseEvent& event) {
  // The release is handled first, and OnDrop then returns at once if no drag is running.
  DefaultMouseRelease(event);
  (void)OnDrop();
}

void CChangeSetDisplayControl::OnKeyDown(QKeyEvent& event) {
  // Any key that arrives here cancels a running drag, whatever the key does next.
  EndDrag();
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  switch (event.key()) {
    // Delete, F1 and F5 are used up here and do not reach the base class.
    case Qt::Key_Delete:
      OnDeleteKey();
      return;
    case Qt::Key_F1:
      if (CCommandTable* table = CCommandTable::FindCommandTable(parent)) table->Post(kHelpCommandId);
      return;
    case Qt::Key_F5:
      OnRefreshRequest();
      return;
    default:
      CBaseTreeControl::OnKeyDown(event);
  }
}

void CChangeSetDisplayControl::OnDeleteKey() {
  // The flag blocks just the request; the key itself has been consumed by OnKeyDown.
  if (!m_allowDeleteKey) return;
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(currentItem()));
  SetSelectedEntry(entry);
  OnDeleteRequest(entry);
}

bool CChangeSetDisplayControl::CanDropOn(CBaseTreeControlEntry* entry) {
  auto* dragged = static_cast<CChangeSetDisplayControlEntry*>(GetSelectedEntry());
  return dragged != nullptr && dragged->CanDropOn(static_cast<CChangeSetDisplayControlEntry*>(entry));
}

void CChangeSetDisplayControl::mousePressEvent(QMouseEvent* event) {
  if (!IsEnabledForInput()) {
    // Accepting the event keeps Qt from passing the press on to the parent widget while input is
    // disabled.
    event->accept();
    return;
  }
  EndDrag();
  // Tells OnSelChanged that a selection change comes from the mouse. It has to be reset right
  // after the base call, or changes made by keyboard would no longer expand entries.
  m_pressing = true;
  CBaseTreeControl::mousePressEvent(event);
  m_pressing = false;
}

void CChangeSetDisplayControl::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler is not called, so Qt's own toggling of the item on a double click does not
  // undo the opening done here.
  event->accept();
  if (!IsEnabledForInput()) return;
  EndDrag();
  const QPoint pos = event->position().toPoint();
  const CTreeHitTest hit = HitTest(pos);
  auto* entry = static_cast<CChangeSetDisplayControlEntry*>(LookupItem(hit.item));
  if (entry == nullptr) return;
  const bool onItem = (hit.flags & kHitOnItem) != 0;
  SelectAndRemember(entry);
  ExpandOnce(entry, onItem);
  if (onItem) hit.item->setExpanded(true);
  OnOpenRequest(entry, pos);
}

void CChangeSetDisplayControl::keyPressEvent(QKeyEvent* event) {
  // Disabled input swallows keys too, before the base class can move the selection.
  if (!IsEnabledForInput()) {
    event->accept();
    return;
  }
  CBaseTreeControl::keyPressEvent(event);
}
