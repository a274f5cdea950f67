#pragma once
// CCheckboxTreeControl: a tree whose items carry a check box drawn as the
// item's picture: the add-new and show-hidden-projects trees of the client
// derive from it. Ticking an entry ticks its whole subtree and every
// ancestor; unticking one unticks its subtree only. The tree counts its
// checkable entries and the checked ones, which the dialogs read to offer
// select-all, unselect-all and clear-all. Drags are off.
//
// Thread safety: the window's thread only.

#include <cstdint>
#include <memory>

#include "foundation/CoreString.h"
#include "gui/BaseTreeControl.h"
#include "gui/CheckboxTreeControlEntry.h"

class CCheckboxTreeControl : public CBaseTreeControl {
 public:
  explicit CCheckboxTreeControl(QWidget* parent = nullptr);
  ~CCheckboxTreeControl() override;

  // Only SetDefaultFont: there is no PopulateTree call.
  bool CreateControl() override;
  // The base operation, then both counts 0.
  void DestroyControl() override;
  // A click on the icon or label toggles the entry; then the entry and its
  // subtree are refreshed.
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  // A right click on the icon of a checkable entry (any entry while all
  // entries count as checkable) ticks it; never unticks.
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  [[nodiscard]] CBaseTreeControlEntry* FindEntryByItem(QTreeWidgetItem* item) const override;
  // A new plain, unticked CCheckboxTreeControlEntry owned by this tree.
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;

  // Inserts a new entry of kind under parent (the top level for null) with
  // itemData (the entry itself for null); a checkable one is counted. The new
  // item, or null for an empty text or a failed insertion (nothing counted).
  virtual QTreeWidgetItem* AddEntry(const CCoreString& text, CCheckboxTreeControlEntry* parent, int32_t kind,
                                    CBaseTreeControlEntry* itemData);
  // Inserts a new checkable entry under parent and counts it; the parent's
  // children indicator follows. Null for an empty text or a failed insertion.
  virtual CCheckboxTreeControlEntry* AddChildEntry(const CCoreString& text, CCheckboxTreeControlEntry* parent);
  // Deletes entry with its subtree, uncounting every checkable entry of the
  // subtree and every checked one. False for null.
  virtual bool RemoveEntryCounted(CCheckboxTreeControlEntry* entry);

  // The image list: the base bitmap's 16-px images, then the two images of
  // bitmap (the empty box, then the ticked box). False for bitmap 0.
  bool SetCheckboxImages(int bitmap);
  // Sets entry and its subtree to checked, and when checking every ancestor
  // too. False for null, and for an entry that is not checkable unless all
  // entries count as checkable.
  bool SetEntryChecked(CCheckboxTreeControlEntry* entry, bool checked);
  // SetEntryChecked on the item's entry; false when none is registered.
  bool SetItemChecked(QTreeWidgetItem* item, bool checked);
  // Sets every checkable root entry (every root while all entries count as
  // checkable) with its subtree; true when any root was set.
  bool SetAllChecks(bool checked);
  // Unticks and uncounts a checkable entry, then gives it kind; an entry
  // that becomes checkable is counted. False when no entry is registered.
  bool SetEntryKind(QTreeWidgetItem* item, int32_t kind);
  void IncrementCheckableCount() { ++m_checkableCount; }

  // The state of entry and, when recursive, of its subtree: checkable
  // entries take it (counted when it changes), plain ones pass it on. Each
  // entry is refreshed.
  void SetCheckedRecursive(CCheckboxTreeControlEntry* entry, bool checked, bool recursive);
  // Ticks every unticked checkable entry from entry up to its root; true
  // when any entry on the way was unticked.
  bool CheckAncestors(CCheckboxTreeControlEntry* entry);

  [[nodiscard]] int32_t GetCheckableCount() const { return m_checkableCount; }
  [[nodiscard]] int32_t GetCheckedCount() const { return m_checkedCount; }
  [[nodiscard]] int32_t GetCheckedImage() const { return m_checkedImage; }
  [[nodiscard]] int32_t GetUncheckedImage() const { return m_uncheckedImage; }
  [[nodiscard]] int GetBaseBitmap() const { return m_baseBitmap; }
  void SetBaseBitmap(int bitmap) { m_baseBitmap = bitmap; }
  [[nodiscard]] bool IsAllCheckable() const { return m_allCheckable; }
  void SetAllCheckable(bool allCheckable) { m_allCheckable = allCheckable; }

 private:
  // The new entry, inserted and counted; null for an empty text, a parent
  // without an item or a failed insertion.
  CCheckboxTreeControlEntry* InsertNewEntry(const CCoreString& text, CCheckboxTreeControlEntry* parent, int32_t kind,
                                            CBaseTreeControlEntry* itemData);
  [[nodiscard]] bool MayCheck(const CCheckboxTreeControlEntry* entry) const;
  void LowerChecked();
  // Uncounts entry and its subtree before it goes.
  void UncountSubtree(CCheckboxTreeControlEntry* entry);

  int32_t m_checkableCount = 0;
  int32_t m_checkedCount = 0;
  int32_t m_checkedImage = 0;
  int32_t m_uncheckedImage = 0;
  int m_baseBitmap = 0;
  bool m_allCheckable = true;
};
