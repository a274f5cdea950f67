#pragma once
// CManageUsersDialog: the list of every user of the system with log-in
// statistics, from which the administrator adds and edits users. The
// frame's Manage Users command opens it under the user-information editing
// lock. CManageUsersDisplay is its column list, one
// CManageUsersDisplayEntry per user.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QString>
#include <cstdint>
#include <map>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/program/AdminResizableDialog.h"
#include "foundation/CoreTime.h"
#include "gui/ColumnViewControl.h"
#include "gui/ColumnViewControlEntry.h"

class CManageUsersDialog;
class QLabel;
class QPushButton;

class CManageUsersDisplayEntry : public CColumnViewControlEntry {
 public:
  int64_t m_userId = -1;
};

class CManageUsersDisplay : public CColumnViewControl {
  Q_OBJECT

 public:
  explicit CManageUsersDisplay(CManageUsersDialog* owner) : m_dialog(owner) {}

  // User Name, Full Name, Creation Date, Last Log In, Total Log Ins,
  // Currently Logged In, Group.
  bool SetupColumns() override;
  bool OnActivate() override;
  bool OnSelectionChanged() override;

 private:
  CManageUsersDialog* m_dialog;
};

// What the statistics show, recomputed after every load.
struct CManageUsersStatistics {
  int32_t activeUsers = 0;
  int32_t loggedIn = 0;
  // GetEpochFileTime when nobody ever logged in.
  QVFileTime lastLogIn = GetEpochFileTime();
};

class CManageUsersDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3030;

  explicit CManageUsersDialog(CMainFrame* frame, QWidget* parent = nullptr);
  ~CManageUsersDialog() override;

  // Empties list and maps, then fetches the groups and the users; a failed
  // user request leaves the list empty.
  void Reload();
  // Adds the given records as a load would (takes them over).
  void SetRecords(CCoreList& users, CCoreList& groups);

  void OnAddUser();
  void OnEditUser();
  void UpdateCommandStates();

  [[nodiscard]] CManageUsersDisplay& List() { return *m_list; }
  [[nodiscard]] const CManageUsersStatistics& Statistics() const { return m_statistics; }
  // "Active Users: n   Last Log In: ...   Logged In: n   Logged Out: n".
  [[nodiscard]] QString StatisticsText() const;
  [[nodiscard]] QPushButton* AddButton() const { return m_addButton; }
  [[nodiscard]] QPushButton* EditButton() const { return m_editButton; }
  [[nodiscard]] const CAdminDataUser* FindUser(int64_t userId) const;

 protected:
  bool OnInitDialog() override;
  void OnResized() override;

 private:
  void AddRow(const CAdminDataUser& user);
  void WriteRow(CManageUsersDisplayEntry& row, const CAdminDataUser& user) const;
  void Recount();
  [[nodiscard]] CManageUsersDisplayEntry* CurrentRow() const;

  QWidget* m_listHost = nullptr;
  CManageUsersDisplay* m_list = nullptr;
  QLabel* m_statisticsLabel = nullptr;
  QPushButton* m_addButton = nullptr;
  QPushButton* m_editButton = nullptr;
  std::map<int64_t, std::unique_ptr<CAdminDataUser>> m_users;
  std::map<int64_t, std::unique_ptr<CAdminDataGroup>> m_groups;
  CManageUsersStatistics m_statistics;
};

// Command 4037 of frame opens Manage Users (under the editing lock).
void InstallManageUsersCommand(CMainFrame& frame);
