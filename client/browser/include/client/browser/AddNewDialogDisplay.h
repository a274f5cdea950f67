#pragma once
// CAddNewDialogDisplay: the check-box tree (control 3016) of the "Add New
// Projects and Files" dialog that offers the search's results: a plain
// entry "%s (%s)" (8009) per repository project with the project view's
// picture of it, a checkable entry per new folder and per new file, and a
// plain one for a name that cannot be added. It maps each tree item to the
// result entry it shows; the dialog owns the result entries, the tree only
// points at them, so the tree is emptied before the results are freed.
// Clicks that change a check and right clicks go to the dialog.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "client/browser/AddNewDialogResultEntry.h"
#include "gui/CheckboxTreeControl.h"
#include "gui/CheckboxTreeControlEntry.h"

class CAddNewDialog;
class CAddNewDialogDisplay;
class CProjectEntity;
class CProjectView;

class CAddNewDialogDisplayEntry : public CCheckboxTreeControlEntry {
 public:
  ~CAddNewDialogDisplayEntry() override;

  // A checkable entry: its box; any other: the display's GetEntryImages.
  void GetImages(int32_t& image, int32_t& selectedImage) override;

  [[nodiscard]] CProjectEntity* GetProject() const { return m_project; }
  void SetProject(CProjectEntity* project) { m_project = project; }
  void SetOwnerView(CProjectView* view) { m_view = view; }
  [[nodiscard]] CProjectView* GetOwnerView() const { return m_view; }

 private:
  CProjectEntity* m_project = nullptr;
  CProjectView* m_view = nullptr;
};

class CAddNewDialogDisplay : public CCheckboxTreeControl {
 public:
  static constexpr int kControlId = 3016;
  static constexpr int kProjectImages = 2115;
  static constexpr int kCheckboxBitmap = 2028;
  // Cells of 2115 for an entry without a project picture.
  static constexpr int32_t kPlainImage = 4;
  static constexpr int32_t kPlainSelectedImage = 5;

  CAddNewDialogDisplay();
  ~CAddNewDialogDisplay() override;

  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetDialog(CAddNewDialog* dialog) { m_dialog = dialog; }

  // The base's, then the map emptied.
  void DestroyControl() override;
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  // The base's check toggling, then the dialog's controls follow.
  void OnEntryClicked(CBaseTreeControlEntry* entry) override;
  // The dialog's context menu for the entry at globalPoint.
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  [[nodiscard]] bool IsEnabledForInput() const override;

  // Cells 4 and 5 of 2115; for an entry that shows a project, the owner
  // view's pictures of it.
  void GetEntryImages(CAddNewDialogDisplayEntry* entry, int32_t& image, int32_t& selectedImage);
  // Shows result under parent (the top level for null): a visible project
  // as a plain entry, a new folder as a checkable one (plain when not
  // offerable), then its files and subproject entries. False for null or a
  // project that is deleted or hidden (nothing shown).
  bool DisplayResultEntry(CAddNewDialogProjectResultEntry* result, CAddNewDialogDisplayEntry* parent);
  // Removes the map record of entry's item, then the entry with its
  // subtree, uncounted. False for null.
  bool RemoveEntry(CCheckboxTreeControlEntry* entry);
  // The result entry the item shows; null when none.
  [[nodiscard]] CAddNewDialogResultEntryBase* FindResultEntry(QTreeWidgetItem* item) const;
  [[nodiscard]] CAddNewDialogDisplayEntry* FindDisplayEntry(QTreeWidgetItem* item) const;

 private:
  CAddNewDialogDisplayEntry* Insert(const CCoreString& text, CAddNewDialogDisplayEntry* parent, int32_t kind,
                                    CAddNewDialogResultEntryBase* result);

  std::unordered_map<const QTreeWidgetItem*, CAddNewDialogResultEntryBase*> m_results;
  CProjectView* m_view = nullptr;
  CAddNewDialog* m_dialog = nullptr;
};
