#pragma once
// CManageAdministratorsDialog: the administrator accounts of the system in
// a tree, from which the administrator adds, edits (renaming the own
// account included) and deletes accounts (toolbar 5003, pop-up
// "ManageAdministratorsPopup" of menu 5009, the tree's Delete key and
// double click). The frame's Manage Administrators command opens it under
// the user-information editing lock. CManageAdminDisplay is its tree, one
// CManageAdminDisplayEntry per account, sorted in natural order.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QPoint>
#include <cstdint>

#include "administration/program/AdminResizableDialog.h"
#include "gui/BaseTreeControl.h"
#include "gui/BaseTreeControlEntry.h"

class CManageAdministratorsDialog;
class QMouseEvent;

class CManageAdminDisplayEntry : public CBaseTreeControlEntry {
 public:
  // Image 1 logged in, 0 not.
  void GetImages(int32_t& image, int32_t& selectedImage) override;

  bool m_loggedIn = false;
  bool m_allowEditing = true;
};

class CManageAdminDisplay : public CBaseTreeControl {
 public:
  explicit CManageAdminDisplay(CManageAdministratorsDialog* owner);

  [[nodiscard]] std::unique_ptr<CBaseTreeControlEntry> CreateEntry() override;
  void OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) override;
  void OnSelectionChanged(CBaseTreeControlEntry* entry) override;
  void OnDeleteKey() override;
  // The current account's entry; null when none.
  [[nodiscard]] CManageAdminDisplayEntry* CurrentAccount() const;
  // The entry named name; null when none.
  [[nodiscard]] CManageAdminDisplayEntry* FindAccount(const QString& name) const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CManageAdministratorsDialog* m_dialog;
};

class CManageAdministratorsDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3024;

  explicit CManageAdministratorsDialog(CMainFrame* frame, QWidget* parent = nullptr);
  ~CManageAdministratorsDialog() override;

  // Fetches the accounts again; a failed or malformed list keeps the tree
  // as it is.
  void Reload();

  void OnAddAdministrator();
  void OnEditAdministrator();
  void OnDeleteAdministrator();
  void OnListRightClick(const QPoint& global);
  void UpdateCommandStates();

  [[nodiscard]] CManageAdminDisplay& Tree() { return m_tree; }

  bool OnInitDialog() override;
  // The close box: toolbar layout and placement kept, then ended.
  void OnCancel() override;
  void OnResized() override;

 private:
  void AddCommands();
  // Sends work's request; reloads after success, else shows failure
  // (formatted with name).
  void SendAndReload(std::function<bool()> work, int32_t failure, const CCoreString& name,
                     std::function<void()> afterSuccess = {});

  CManageAdminDisplay m_tree;
  bool m_closed = false;
};

// Command 4020 of frame opens Manage Administrators (under the editing
// lock).
void InstallManageAdministratorsCommand(CMainFrame& frame);
