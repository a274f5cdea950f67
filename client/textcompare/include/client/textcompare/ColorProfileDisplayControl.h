#pragma once
// The tree of the colour profile management dialog: one row per profile
// of the client's profile manager, in natural order of their names, each
// with picture 2038. A double click on a row edits its profile, the Delete
// key deletes it and the right button shows the dialog's popup; with no
// profile the tree shows "There are no colorization profiles to display"
// over itself. CColorProfileManagementDialog owns it.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <memory>

#include "gui/BaseTreeControl.h"

class CColorProfileManagementDialog;
class CFileColorProfileEntry;
class CFileColorProfileManager;
class QMenu;

// A row: the profile's name; it points at the profile (not owned).
class CColorProfileDisplayControlEntry : public CBaseTreeControlEntry {
 public:
  [[nodiscard]] CFileColorProfileEntry* GetProfile() const { return m_profile; }
  void SetProfile(CFileColorProfileEntry* profile) { m_profile = profile; }

 private:
  CFileColorProfileEntry* m_profile = nullptr;
};

// The text shown over an empty tree (control 133), as large as the tree.
class CColorProfileDisplayControlNoDataText : public QLabel {
 public:
  static constexpr int kControlId = 133;
  explicit CColorProfileDisplayControlNoDataText(QWidget* tree);
};

class CColorProfileDisplayControl : public CBaseTreeControl {
 public:
  // Both borrowed; either may be null (the tree then stays empty or runs no
  // command).
  CColorProfileDisplayControl(CFileColorProfileManager* manager, CColorProfileManagementDialog* dialog,
                              QWidget* parent);
  ~CColorProfileDisplayControl() override;

  // Picture 2038 as the image list, then the base's creation.
  bool CreateControl() override;
  // Every row deleted, one row per profile in natural order of the names,
  // then the no-data text shown or removed. True when any row was added.
  bool PopulateTree() override;
  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  // The selected row's entry; null when none is selected.
  [[nodiscard]] CColorProfileDisplayControlEntry* GetSelectedProfileEntry() const;
  // The no-data text while it is shown; null otherwise.
  [[nodiscard]] CColorProfileDisplayControlNoDataText* GetNoDataText() const { return m_noData.get(); }
  // Shows the no-data text when the tree has no row, else removes it.
  void UpdateNoDataText();

  // Runs the dialog's Delete.
  void OnDeleteKey() override;
  // The popup of Add, Edit, Copy and Delete; the chosen command is posted
  // to the dialog.
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  // The popup's items (action data: the command id), Edit, Copy and Delete
  // enabled only while a profile row is selected.
  void FillPopup(QMenu& menu) const;
  void OnSize() override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CFileColorProfileManager* m_manager;
  CColorProfileManagementDialog* m_dialog;
  std::unique_ptr<CColorProfileDisplayControlNoDataText> m_noData;
};

// The management dialog's tree, control 3143.
class CColorProfileDisplay : public CColorProfileDisplayControl {
 public:
  static constexpr int kControlId = 3143;
  using CColorProfileDisplayControl::CColorProfileDisplayControl;
};
