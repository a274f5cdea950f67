/*
 * Adds check boxes to the base tree and keeps two running counts, of checkable and of checked
 * entries. A click becomes a hit test and then a call of SetEntryChecked; a tick spreads down the
 * subtree and up to the ancestors, while clearing spreads down alone. Insertion, kind changes,
 * ticks and removal adjust the counts step by step, so changes have to go through these methods
 * for the counts to hold.
 */
#include "gui/CheckboxTreeControl.h"

#include <vector>

#include "gui/ImageLists.h"

namespace {

constexpr int kImageWidth = 16;

CCheckboxTreeControlEntry* AsCheckbox(CBaseTreeControlEntry* entry) {
  // Gives null for a null entry as well as for another entry type, so callers need one test for
  // both.
  return dynamic_cast<CCheckboxTreeControlEntry*>(entry);
}

}  // namespace

CCheckboxTreeControl::CCheckboxTreeControl(QWidget* parent) : CBaseTreeControl(parent) { SetDragEnabled(false); }

CCheckboxTreeControl::~CCheckboxTreeControl() { DestroyControl(); }

bool CCheckboxTreeControl::CreateControl() { return SetDefaultFont(); }

void CCheckboxTreeControl::DestroyControl() {
  CBaseTreeControl::DestroyControl();
  // Setting both counts to 0 here takes the place of uncounting entry by entry.
  m_checkableCount = 0;
  m_checkedCount = 0;
}

void CCheckboxTreeControl::OnEntryClicked(CBaseTreeControlEntry* entry) {
  const CTreeHitTest hit = HitTest(GetLastMessagePos());
  if (hit.item == nullptr || entry == nullptr) {
    return;
  }
  auto* checkbox = AsCheckbox(entry);
  // A click on another part of the row changes no state, but the entry and its subtree are still
  // refreshed below.
  if (checkbox != nullptr && (hit.flags & (kOnItemIcon | kOnItemLabel | kOnItemStateIcon)) != 0) {
    SetEntryChecked(checkbox, !checkbox->IsChecked());
  }
  entry->Refresh(true);
}

void CCheckboxTreeControl::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& /*globalPoint*/) {
  auto* checkbox = AsCheckbox(entry);
  if (checkbox == nullptr) {
    return;
  }
  const CTreeHitTest hit = HitTest(GetLastMessagePos());
  // A right click ticks and does not toggle: an entry already ticked stays so, and its unticked
  // descendants gain a tick.
  if ((hit.flags & kOnItemIcon) != 0 && MayCheck(checkbox)) {
    SetCheckedRecursive(checkbox, true, true);
    CheckAncestors(checkbox);
  }
  checkbox->Refresh(false);
}

CBaseTreeControlEntry* CCheckboxTreeControl::FindEntryByItem(QTreeWidgetItem* item) const {
  return CBaseTreeControl::FindEntryByItem(item);
}

std::unique_ptr<CBaseTreeControlEntry> CCheckboxTreeControl::CreateEntry() {
  auto entry = std::make_unique<CCheckboxTreeControlEntry>();
  entry->SetOwner(this);
  return entry;
}

QTreeWidgetItem* CCheckboxTreeControl::AddEntry(const CCoreString& text, CCheckboxTreeControlEntry* parent,
                                                int32_t kind, CBaseTreeControlEntry* itemData) {
  CCheckboxTreeControlEntry* entry = InsertNewEntry(text, parent, kind, itemData);
  return entry != nullptr ? entry->GetItemHandle() : nullptr;
}

CCheckboxTreeControlEntry* CCheckboxTreeControl::AddChildEntry(const CCoreString& text,
                                                               CCheckboxTreeControlEntry* parent) {
  CCheckboxTreeControlEntry* entry = InsertNewEntry(text, parent, CCheckboxTreeControlEntry::kCheckable, nullptr);
  // Unlike AddEntry, this also brings the parent's expand button up to date.
  if (entry != nullptr && parent != nullptr) {
    parent->UpdateChildIndicator();
  }
  return entry;
}

CCheckboxTreeControlEntry* CCheckboxTreeControl::InsertNewEntry(const CCoreString& text,
                                                                CCheckboxTreeControlEntry* parent, int32_t kind,
                                                                CBaseTreeControlEntry* itemData) {
  if (text.IsEmpty()) {
    return nullptr;
  }
  QTreeWidgetItem* parentItem = parent != nullptr ? parent->GetItemHandle() : nullptr;
  // A parent outside the tree would put the entry at the top level.
  if (parent != nullptr && parentItem == nullptr) {
    return nullptr;
  }
  // made owns the entry until InsertEntry succeeds, so the early returns delete it. The count
  // rises after that point, which leaves it unchanged when an insertion fails.
  std::unique_ptr<CBaseTreeControlEntry> made = CreateEntry();
  auto* entry = AsCheckbox(made.get());
  if (entry == nullptr) {
    return nullptr;
  }
  // Set before the insertion, so that an image asked for during it already fits the kind.
  entry->SetKind(kind);
  if (InsertEntry(entry, parentItem, text, itemData) == nullptr) {
    return nullptr;
  }
  (void)made.release();
  if (kind == CCheckboxTreeControlEntry::kCheckable) {
    ++m_checkableCount;
  }
  return entry;
}

bool CCheckboxTreeControl::RemoveEntryCounted(CCheckboxTreeControlEntry* entry) {
  if (entry == nullptr) {
    return false;
  }
  // Has to precede the deletion, since the walk reads the kind and state of living entries.
  UncountSubtree(entry);
  return DeleteEntry(entry);
}

bool CCheckboxTreeControl::SetCheckboxImages(int bitmap) {
  if (bitmap == 0) {
    return false;
  }
  CImageStrip images;
  // Without a base bitmap the boxes are the list's first images.
  if (!LoadBitmapIntoImageList(m_baseBitmap, images, kImageWidth)) {
    images = CImageStrip(QImage(), kImageWidth);
  }
  AddBitmapToImageList(bitmap, images);
  // The boxes are the last two images, unchecked before checked. With 3 base images and 2 added,
  // Count() is 5 and the indexes are 3 and 4; without a base bitmap they are 0 and 1. The strip is
  // built anew on each call, so repeated calls do not pile up images.
  m_uncheckedImage = images.Count() - 2;
  m_checkedImage = images.Count() - 1;
  SetImageList(images);
  RefreshAllEntries();
  return true;
}

bool CCheckboxTreeControl::SetEntryChecked(CCheckboxTreeControlEntry* entry, bool checked) {
  // With m_allCheckable set, an entry that is not checkable passes too. It gets no tick itself but
  // hands the state on to its checkable descendants.
  if (entry == nullptr || !MayCheck(entry)) {
    return false;
  }
  SetCheckedRecursive(entry, checked, true);
  if (checked) {
    CheckAncestors(entry);
  }
  return true;
}

bool CCheckboxTreeControl::SetItemChecked(QTreeWidgetItem* item, bool checked) {
  auto* entry = AsCheckbox(FindEntryByItem(item));
  if (entry == nullptr) {
    return false;
  }
  return SetEntryChecked(entry, checked);
}

bool CCheckboxTreeControl::SetAllChecks(bool checked) {
  std::vector<CCheckboxTreeControlEntry*> roots;
  for (CCoreListElement* element = GetRootEntries().MoveFirst(); element != nullptr; element = element->GetNext()) {
    if (auto* root = AsCheckbox(static_cast<CBaseTreeControlEntry*>(element->GetPayload()))) {
      roots.push_back(root);
    }
  }
  bool anySet = false;
  for (CCheckboxTreeControlEntry* root : roots) {
    // A root that may not be checked is passed over together with its whole subtree.
    if (!MayCheck(root)) {
      continue;
    }
    SetCheckedRecursive(root, checked, true);
    if (checked) {
      CheckAncestors(root);
    }
    anySet = true;
  }
  return anySet;
}

bool CCheckboxTreeControl::SetEntryKind(QTreeWidgetItem* item, int32_t kind) {
  auto* entry = AsCheckbox(FindEntryByItem(item));
  if (entry == nullptr) {
    return false;
  }
  // The entry leaves the counts under its old kind before it may enter them under the new one.
  // Starting from 5 checkable and 3 checked, a ticked entry made plain leaves 4 and 2; one set to
  // checkable again ends at 5 and 2, now without its tick.
  if (entry->IsCheckable()) {
    if (entry->IsChecked()) {
      entry->SetChecked(false);
      LowerChecked();
    }
    entry->Refresh(false);
    if (m_checkableCount > 0) {
      --m_checkableCount;
    }
  }
  entry->SetKind(kind);
  // Counted again, so that the counts stay true whichever way the kind goes.
  if (entry->IsCheckable()) {
    ++m_checkableCount;
  }
  entry->Refresh(false);
  return true;
}

void CCheckboxTreeControl::SetCheckedRecursive(CCheckboxTreeControlEntry* entry, bool checked, bool recursive) {
  if (entry == nullptr) {
    return;
  }
  if (entry->IsCheckable()) {
    // Compared before SetChecked overwrites the old state, so an entry already in the wanted state
    // is not counted twice. With one of three checkable entries ticked, ticking all three raises
    // the count from 1 to 3.
    if (entry->GetOwner() == this && entry->IsChecked() != checked) {
      if (checked) {
        ++m_checkedCount;
      } else {
        LowerChecked();
      }
    }
    entry->SetChecked(checked);
    entry->Refresh(false);
  }
  if (!recursive) {
    return;
  }
  for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
       element = element->GetNext()) {
    // AsCheckbox gives null for another entry type, which ends the descent there: check boxes
    // below such an entry are not reached.
    SetCheckedRecursive(AsCheckbox(static_cast<CBaseTreeControlEntry*>(element->GetPayload())), checked, true);
  }
}

bool CCheckboxTreeControl::CheckAncestors(CCheckboxTreeControlEntry* entry) {
  bool anyUnchecked = false;
  // Starts at the entry itself. An ancestor that is ticked or has no box is passed over without
  // ending the climb, so those above it still get their tick.
  for (CBaseTreeControlEntry* step = entry; step != nullptr; step = step->GetParent()) {
    auto* checkbox = AsCheckbox(step);
    if (checkbox == nullptr || !checkbox->IsCheckable() || checkbox->IsChecked()) {
      continue;
    }
    checkbox->SetChecked(true);
    ++m_checkedCount;
    checkbox->Refresh(false);
    anyUnchecked = true;
  }
  return anyUnchecked;
}

bool CCheckboxTreeControl::MayCheck(const CCheckboxTreeControlEntry* entry) const {
  return entry->IsCheckable() || m_allCheckable;
}

void CCheckboxTreeControl::LowerChecked() {
  // Stops at 0, so the count cannot go negative.
  if (m_checkedCount > 0) {
    --m_checkedCount;
  }
}

// Changes the counts but not the entries, so it must run once for a subtree and be followed by its
// deletion; a second run would subtract the same entries again.
void CCheckboxTreeControl::UncountSubtree(CCheckboxTreeControlEntry* entry) {
  if (entry == nullptr) {
    return;
  }
  if (entry->IsCheckable()) {
    if (entry->IsChecked()) {
      LowerChecked();
    }
    if (m_checkableCount > 0) {
      --m_checkableCount;
    }
  }
  for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
       element = element->GetNext()) {
    UncountSubtree(AsCheckbox(static_cast<CBaseTreeControlEntry*>(element->GetPayload())));
  }
}
