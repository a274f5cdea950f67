#pragma once
// CSystemView: the client area of the administrator's main window. It
// hosts the system tree (CSystemViewDisplay) and owns the commands on the
// selected connection point server, data server or database: their rules,
// the tree's context menu (menu 5009), the removes, starting and stopping
// servers, backing up all databases of a data server, its time
// synchronisation and the editing lock around user assignments. The
// dialogs some commands open are set by SetCommandHandler; until then
// those commands do nothing.
//
// Every request runs on the request runner; its messages follow when it
// ends.
//
// Thread safety: GUI thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "administration/program/SystemViewDisplay.h"
#include "platform/gui/CommandTable.h"

class CMainFrame;
class CAdminDataCPServer;
class CAdminDataDataServer;
class CAdminDataDatabase;

// The view's commands.
inline constexpr int kCommandAddCPServer = 4002;
inline constexpr int kCommandAddDataServer = 4003;
inline constexpr int kCommandCPServerProperties = 4004;
inline constexpr int kCommandCreateDatabase = 4005;
inline constexpr int kCommandBackupAll = 4006;
inline constexpr int kCommandDataServerProperties = 4007;
inline constexpr int kCommandBackupDatabase = 4008;
inline constexpr int kCommandIntegrityAnalysis = 4009;
inline constexpr int kCommandDatabaseProperties = 4010;
inline constexpr int kCommandRestoreDatabase = 4011;
inline constexpr int kCommandUserAssignments = 4012;
inline constexpr int kCommandEditCPServer = 4014;
inline constexpr int kCommandEditDataServer = 4015;
inline constexpr int kCommandEditDatabase = 4016;
inline constexpr int kCommandOpenDatabase = 4049;
inline constexpr int kCommandRemoveCPServer = 4054;
inline constexpr int kCommandRemoveDataServer = 4055;
inline constexpr int kCommandRemoveDatabase = 4056;
inline constexpr int kCommandStartCPServer = 4070;
inline constexpr int kCommandStartDataServer = 4071;
inline constexpr int kCommandStopCPServer = 4073;
inline constexpr int kCommandStopDataServer = 4074;
inline constexpr int kCommandTimeSynchronization = 4076;

// The tree's context menu and its three pop-ups.
inline constexpr int kSystemViewMenu = 5009;
// The pop-ups of menu 5009, in their order; the dialogs track theirs.
inline constexpr int kCPServerPopup = 0;
inline constexpr int kDataServerPopup = 1;
inline constexpr int kDatabasePopup = 2;
inline constexpr int kDatabaseFoldersPopup = 3;
inline constexpr int kManageUsersPopup = 4;
inline constexpr int kManageGroupsPopup = 5;
inline constexpr int kManageProjectsPopup = 6;
inline constexpr int kManageWorkspacesPopup = 7;
inline constexpr int kManageAdministratorsPopup = 8;
inline constexpr int kSetPolicyPopup = 9;

class CSystemView : public QWidget {
  Q_OBJECT

 public:
  CSystemView();
  ~CSystemView() override;

  // Becomes a visible child of frame's central area, with the tree inside.
  bool Create(CMainFrame& frame);
  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }
  [[nodiscard]] CSystemViewDisplay& GetDisplay() { return m_tree; }
  [[nodiscard]] CCommandTable& GetCommandTable() { return m_table; }

  // Rebuilds the tree (the not-logged-in panel when not connected); done
  // runs once it is built. Nothing without a frame.
  void Regenerate(std::function<void()> done = {});
  // Empties the tree.
  void Clear();
  void RebuildNotLoggedInPanel();
  // True when the last tree holds a database whose integrity check failed.
  [[nodiscard]] bool HasIntegrityFailure() const;

  // Menu 5009's pop-up for entry (none: the connection point servers'),
  // shown at global; the chosen command is posted to the view. Only while
  // connected. For an active data server its time synchronisation is
  // asked first.
  void ShowContextMenu(CSystemViewDisplayEntry* entry, const QPoint& global);
  // The tree's Delete key: the Remove of entry's kind, when its rule
  // allows it.
  void RemoveSelected(CSystemViewDisplayEntry* entry);

  // The selected records; null when the selection is of another kind.
  [[nodiscard]] CAdminDataCPServer* GetSelectedCPServer() const;
  [[nodiscard]] CAdminDataDataServer* GetSelectedDataServer() const;
  // The connection point server above the selected data server or
  // database.
  [[nodiscard]] CAdminDataCPServer* GetSelectedDataServerCPServer() const;
  [[nodiscard]] CAdminDataDatabase* GetSelectedDatabase() const;
  [[nodiscard]] CAdminDataDataServer* GetSelectedDatabaseDataServer() const;
  [[nodiscard]] CAdminDataCPServer* GetSelectedDatabaseCPServer() const;

  // The selected data server's databases in order: true at the first open
  // one, false at a closed one being analysed, backed up or converted.
  [[nodiscard]] bool HasBackupCandidates() const;

  // Replaces the handler of command id, keeping its rule (the dialogs of
  // the view's commands).
  void SetCommandHandler(int id, CCommandTable::Handler handler);
  // What 4012 runs while the editing lock is held.
  void SetUserAssignmentsDialog(std::function<void()> dialog) { m_userAssignmentsDialog = std::move(dialog); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AddCommands();
  void AddCommand(int id, CCommandTable::Handler handler, CCommandTable::Rule rule);
  [[nodiscard]] CCommandState Allow(bool enabled) const { return CCommandState{enabled, false}; }
  [[nodiscard]] bool IsConnected() const;
  int Message(const CCoreString& text, uint32_t type);
  int MessageWith(int32_t id, const CCoreString& value, uint32_t type);
  // Runs work on the request runner with statusId shown meanwhile, then
  // done; nothing when the runner is busy.
  template <typename R>
  void RunRequest(int32_t statusId, std::function<R()> work, std::function<void(R)> done);

  void OnRemoveCPServer();
  void OnRemoveDataServer();
  void OnRemoveDatabase();
  // cpServer: a connection point server's command, else a data server's.
  void OnStartStopServer(bool cpServer, bool start);
  void OnTimeSynchronization();
  void OnBackupAll();
  void OnUserAssignments();
  void TrackMenu(int position, const QPoint& global);

  CMainFrame* m_frame = nullptr;
  CSystemViewDisplay m_tree;
  CCommandTable m_table;
  std::map<int, CCommandTable::Rule> m_rules;
  // The selected data server's time synchronisation as the context menu
  // last asked it.
  bool m_timeSynchronizationOn = false;
  std::function<void()> m_userAssignmentsDialog;
};
