#pragma once
// CManageUsersDialog: the list of every user of the system with log-in
// statistics in a header panel, from which the administrator adds, edits
// and deletes users, forces them off the system and puts them into
// security groups (toolbar 5007, pop-up "ManageUsersPopup" of menu 5009,
// the list's Delete and F5 keys). The frame's Manage Users command opens
// it under the user-information editing lock; CSelectUserDialog derives
// from it. CManageUsersDisplay is its column list, one
// CManageUsersDisplayEntry per user.
//
// Each multi-user command (Delete, Force Log Out, Select Group) is one run
// on the request thread that stops at the first failure; the users done
// before it keep their new state.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/program/AdminResizableDialog.h"
#include "administration/program/UserGroupCommands.h"
#include "foundation/CoreTime.h"
#include "gui/ColumnViewControl.h"
#include "gui/ColumnViewControlEntry.h"
#include "gui/ViewHeaderPanel.h"

class CCommandTable;
class CManageUsersDialog;
class QContextMenuEvent;

class CManageUsersDisplayEntry : public CColumnViewControlEntry {
 public:
  int64_t m_userId = -1;
};

class CManageUsersDisplay : public CColumnViewControl {
  Q_OBJECT

 public:
  explicit CManageUsersDisplay(CManageUsersDialog* owner) : m_dialog(owner) { m_multipleSelection = true; }

  // User Name, Full Name, Creation Date, Last Log In, Total Log Ins,
  // Currently Logged In, Group.
  bool SetupColumns() override;
  // Picture 1022: offline, online.
  bool SetupImages() override;
  bool OnDeleteKey() override;
  bool OnActivate() override;
  bool OnContextMenu() override;
  bool OnSelectionChanged() override;
  // F5 reloads the list.
  bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;

 private:
  CManageUsersDialog* m_dialog;
};

// The strip above the list: one group, 6166 "User Information", whose
// statistics the dialog draws after the groups.
class CManageUsersHeaderPanel : public CViewHeaderPanel {
  Q_OBJECT

 public:
  std::function<void()> drawStatistics;

 protected:
  bool DrawContent() override;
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
  static constexpr int kHeaderGroup = 6166;
  static constexpr int kPanelHeight = 70;

  explicit CManageUsersDialog(CMainFrame* frame, QWidget* parent = nullptr);
  ~CManageUsersDialog() override;

  // Empties list and maps, then fetches the groups and the users; a failed
  // user request leaves the list empty. after, when given, runs once the
  // rows are in (also when nothing could be sent).
  void Reload(std::function<void()> after = {});
  // Adds the given records as a load would (takes them over).
  void SetRecords(CCoreList& users, CCoreList& groups);

  // --- commands ----------------------------------------------------------------------------
  void OnAddUser();
  void OnEditUser();
  void OnDeleteUser();
  void OnForceLogOut();
  void OnSelectGroup();

  // --- the list's hooks --------------------------------------------------------------------
  virtual void OnListDeleteKey() { OnDeleteUser(); }
  virtual void OnListSelectionChanged() { UpdateCommandStates(); }
  virtual void OnListDoubleClick();
  // The pop-up at global (screen) point.
  virtual void OnListRightClick(const QPoint& global);
  virtual void UpdateCommandStates();
  virtual void DrawStatistics();

  [[nodiscard]] CManageUsersDisplay& List() { return *m_list; }
  [[nodiscard]] CManageUsersHeaderPanel& Header() { return m_header; }
  [[nodiscard]] CCommandTable* Commands() const { return GetCommandTarget(); }
  [[nodiscard]] const CManageUsersStatistics& Statistics() const { return m_statistics; }
  // "Active Users: n   Last Log In: ...   Logged In: n   Logged Out: n",
  // the values the panel draws.
  [[nodiscard]] QString StatisticsText() const;
  [[nodiscard]] const CAdminDataUser* FindUser(int64_t userId) const;
  // The row of user id; null when it is not listed.
  [[nodiscard]] CManageUsersDisplayEntry* FindRow(int64_t userId) const;
  // The selected rows' users in list order.
  [[nodiscard]] std::vector<int64_t> SelectedUserIds() const;
  // The one selected row; null with none or several.
  [[nodiscard]] CManageUsersDisplayEntry* CurrentRow() const;

  bool OnInitDialog() override;
  // The close box: toolbar layout and placement kept, list and records
  // emptied, then ended with 2.
  void OnCancel() override;
  void OnResized() override;

 protected:
  // What a derived picker changes of the dialog.
  struct CListSetup {
    int templateId = kTemplateId;
    const char* caption = "Manage Users";
    int toolBarTitle = 6171;
    int32_t layoutKey = kUsersLayoutKey;
    int32_t placement = kManageUsersPlacement;
    int32_t helpTopic = 1021;
    // Room kept below the list (for the picker's buttons).
    int listBottomGap = 0;
  };
  CManageUsersDialog(CMainFrame* frame, QWidget* parent, const CListSetup& setup);

  // After each load, the rows in.
  virtual void OnLoaded() {}
  // Toolbar layout and placement saved, list and records emptied.
  void SaveAndEmpty();
  [[nodiscard]] bool HasRows() const;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void AddCommands();
  void AddRow(const CAdminDataUser& user);
  void RebuildFromMap();
  void WriteRow(CManageUsersDisplayEntry& row, const CAdminDataUser& user) const;
  void Recount();
  void SelectUserRow(int64_t userId);
  // A selected user is logged in.
  [[nodiscard]] bool AnySelectedLoggedIn() const;
  [[nodiscard]] QString NameOf(int64_t userId) const;

  CListSetup m_setup;
  QWidget* m_listHost = nullptr;
  CManageUsersDisplay* m_list = nullptr;
  CManageUsersHeaderPanel m_header;
  std::map<int64_t, std::unique_ptr<CAdminDataUser>> m_users;
  std::map<int64_t, std::unique_ptr<CAdminDataGroup>> m_groups;
  CManageUsersStatistics m_statistics;
  bool m_closed = false;
};

// Command 4037 of frame opens Manage Users (under the editing lock).
void InstallManageUsersCommand(CMainFrame& frame);
