#pragma once
// CManageUserAssignmentsDialog: the users a database has recorded, each
// with the system user it belongs to; the administrator picks another
// system user for any of them (Select User) and sends the changes in one
// step (Update Assignments: 304, then the changed users to the data server
// with the global options' text, 100 and 305). The system view's command
// 4012 opens it for an open database under the user-information editing
// lock. CManageUserAssignmentsDisplay is its list, one
// CManageUserAssignmentsEntity per database user.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <cstdint>
#include <map>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/program/AdminResizableDialog.h"
#include "gui/ColumnViewControl.h"
#include "gui/ColumnViewControlEntry.h"

class CManageUserAssignmentsDialog;

class CManageUserAssignmentsEntity : public CColumnViewControlEntry {
 public:
  int64_t m_databaseUserId = -1;
  // -1 when no system user is assigned.
  int64_t m_assignedId = -1;
  bool m_changed = false;
};

class CManageUserAssignmentsDisplay : public CColumnViewControl {
  Q_OBJECT

 public:
  explicit CManageUserAssignmentsDisplay(CManageUserAssignmentsDialog* owner) : m_dialog(owner) {}

  // Database User, System User.
  bool SetupColumns() override;
  // Picture 1018: assigned, none, assigned away from a user of its own id.
  bool SetupImages() override;
  bool OnActivate() override;
  bool OnContextMenu() override;
  bool OnSelectionChanged() override;

 private:
  CManageUserAssignmentsDialog* m_dialog;
};

class CManageUserAssignmentsDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3029;

  CManageUserAssignmentsDialog(CMainFrame* frame, QWidget* parent, int32_t cpId, int32_t dsId, int64_t databaseId);
  ~CManageUserAssignmentsDialog() override;

  void OnSelectUser();
  // Sends the changed rows; a refused 304 keeps them (no message); a
  // refused 100 or 305 after it shows 6024.
  void OnUpdateAssignments();
  void UpdateCommandStates();

  [[nodiscard]] CManageUserAssignmentsDisplay& List() { return *m_list; }
  [[nodiscard]] bool IsChanged() const { return m_changed; }
  [[nodiscard]] CManageUserAssignmentsEntity* CurrentRow() const;

  bool OnInitDialog() override;
  // With unsent changes 6262 first; No keeps the dialog.
  void OnCancel() override;
  void OnResized() override;

 private:
  void AddCommands();
  // Fetches the database users (and, when asked, the system users), then
  // rebuilds the rows.
  void Load(bool withSystemUsers);
  void TakeSystemUsers(CCoreList& users);
  void RebuildRows();
  void WriteRow(CManageUserAssignmentsEntity& row) const;

  int32_t m_cpId;
  int32_t m_dsId;
  int64_t m_databaseId;
  QWidget* m_listHost = nullptr;
  CManageUserAssignmentsDisplay* m_list = nullptr;
  std::map<int64_t, std::unique_ptr<CAdminDataDatabaseUser>> m_databaseUsers;
  std::map<int64_t, std::unique_ptr<CAdminDataUser>> m_systemUsers;
  bool m_changed = false;
  bool m_closed = false;
};

// The system view's command 4012 of frame opens the dialog for the
// selected database.
void InstallUserAssignmentsCommand(CMainFrame& frame);
