#pragma once
// CMainFrame: QVAdministrator's main window. It owns the program's one
// administration connection, the options and the system view in its client
// area; builds the ribbon and the quick-access bar; keeps the status bar's
// user and server panes; shows every message box of the program; turns
// the connection's events into work on the GUI thread (a refresh on every
// change, one message when the connection breaks); shows the wait box over
// the frame or the newest open dialog once a request has waited a minute;
// and runs Log In, Log Out and Setup Network.
//
// Requests run on the request thread (CRequestRunner); the frame's request
// operations below are what that work calls. Each answers its fixed
// failure value, sending nothing, while the connection is down.
//
// Start: construct, Create (ribbon, client area, placement, ribbon state,
// the local server monitor, then the Log In command posted when the
// central server is available). End: close (disconnects, then saves).
//
// Thread safety: GUI thread only, except the Post... calls and
// ContinueWaiting / EndWaiting (any thread) and the request operations
// (the request thread, one at a time).

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "administration/program/AdministratorOptions.h"
#include "administration/program/AdministratorSettings.h"
#include "administration/program/LocalServerStateMonitor.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewCommunications.h"
#include "foundation/CoreList.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/WaitForServerResponsePolicy.h"

class CAdminDataGroup;
class CCommandTable;
class CAdminDatabaseBackup;
class CGlobalOptions;
class CUserRightsManager;

// Commands of the frame.
inline constexpr int kCommandLogIn = 4018;
inline constexpr int kCommandLogOut = 4019;
inline constexpr int kCommandSetupNetwork = 4067;
inline constexpr int kCommandRefresh = 4053;
inline constexpr int kCommandStatusBar = 59393;
inline constexpr int kCommandExit = 57665;
inline constexpr int kCommandAbout = 57664;
inline constexpr int kCommandHelp = 4068;
inline constexpr int kCommandHelpContents = 4069;
inline constexpr int kCommandManageUsers = 4037;
inline constexpr int kCommandManageGroups = 4024;
inline constexpr int kCommandManageAdministrators = 4020;
inline constexpr int kCommandPlaceLocalServers = 4050;
inline constexpr int kCommandRemoveLocalServers = 4057;
inline constexpr int kCommandStartLocalServers = 4072;
inline constexpr int kCommandStopLocalServers = 4075;
inline constexpr int kCommandResetViewPositions = 4058;
inline constexpr int kCommandSupportMail = 4017;

// The four commands on this computer's servers.
enum class ELocalServerCommand { kPlace, kRemove, kStartAll, kStopAll };

// Help topics.
inline constexpr int32_t kHelpTopicContents = 1000;
inline constexpr int32_t kHelpTopicLogIn = 1001;
inline constexpr int32_t kHelpTopicMain = 1002;
inline constexpr int32_t kHelpTopicSetupNetwork = 1029;

// Picture numbers of the command strips (20 and 16 px) and the quick-access
// menu.
inline constexpr int kCommandBitmapLarge = 5000;
inline constexpr int kCommandBitmapSmall = 5001;
inline constexpr int kQuickAccessMenu = 5002;

// The commands of the strips 5000 and 5001, cell by cell.
inline constexpr std::array<int, 20> kCommandImageOrder = {4018, 4019, 4037, 4032, 4030, 4031, 4072,
                                                           4075, 4069, 4043, 4020, 4024, 4062, 4053,
                                                           4050, 4057, 4017, 57664, 4067, 4058};

// The open integrity-check dialog, as the frame tells it what the
// connection says. Calls arrive on the GUI thread.
class CIntegrityCheckTarget {
 public:
  virtual ~CIntegrityCheckTarget() = default;
  // The six integers of notification 80 in the router's order.
  virtual void OnIntegrityCheckProgress(const std::array<int32_t, 6>& values) = 0;
  virtual void OnIntegrityConnectionLost() = 0;
};

// Where the central server is: host and port.
struct CCentralServerAddress {
  CCoreString host;
  int32_t port = 0;
};

struct CMainFrameSetup {
  // The connection's context manager; null for the transport's own.
  std::unique_ptr<CCommTransactionContextManager> contextManager;
  CAdministratorSettings settings;
  // Null: CLocalServerStateMonitor::QueryThisComputer on the monitor's
  // thread. Given (tests): that query, run inline.
  CLocalServerStateMonitor::Query localServerQuery;
  // The bounds of starting, stopping and placing servers (tests shorten
  // them).
  CAdminServiceTimings serviceTimings;
};

class CMainFrame : public CApplicationMainFrame {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 675;
  static constexpr int kDefaultHeight = 550;
  static constexpr uint32_t kStatusBarId = 59393;

  explicit CMainFrame(CMainFrameSetup setup = {});
  ~CMainFrame() override;

  // OnCreate, OnCreateClient, placement and ribbon state, the local server
  // monitor, then Log In posted when the central server is available (for
  // this computer: once the first snapshot says its service runs). False
  // when a step failed.
  bool Create();

  // --- the base's operations ------------------------------------------------------
  int OnCreate() override;
  bool OnCreateClient() override;
  // Disconnects, clears the tree, selects "Administrator", then the
  // quick-access state and the base's save.
  void OnClose() override;
  // The settings' help_folder.
  [[nodiscard]] CCoreString GetHelpFilePath() const override;
  bool LoadCommandIcons() override;
  bool SetupApplicationMenu() override;
  bool RegisterWindow(QWidget* window) override;
  // Clears the wait box's owner first when it is window.
  bool UnregisterWindow(QWidget* window) override;
  void OnActivateTopLevel(bool active) override;

  // --- ribbon ---------------------------------------------------------------------------
  // The tabs, groups and commands, then the quick-access bar.
  void BuildRibbon();
  // Only when option 111 exists: each of the sixteen commands shown when
  // its option is true, hidden when it is false or missing.
  void RestoreQuickAccessState();
  void SaveQuickAccessState();

  // --- messages -------------------------------------------------------------------------
  // The administrator's message box over owner (the frame when null); the
  // button's code; 0, nothing shown, for an empty text or caption.
  int ShowMessageBox(QWidget* owner, const CCoreString& text, const CCoreString& caption, uint32_t type,
                     bool topmost);
  // Caption "Quindralvestone Administrator".
  int ShowMessage(QWidget* owner, const CCoreString& text, uint32_t type);
  int ShowMessageResource(int32_t stringId, uint32_t type);
  int ShowMessageResource(QWidget* owner, int32_t stringId, uint32_t type);

  // --- status bar -----------------------------------------------------------------------
  // User pane "<Not Logged In>" or "Administrator: <name>"; server pane
  // "Central Server: <host>", empty for an empty host.
  void SetStatusBarTexts(const CCoreString& name, const CCoreString& host);
  // Connected: the logged-in name and the connection's host; else no name
  // and the configured host (GetConfiguredHost).
  void UpdateStatusBar();

  // --- the central server ---------------------------------------------------------------
  // This computer's host name, or the host option 45 gives when it exists
  // (empty for an option without a colon).
  [[nodiscard]] CCoreString GetConfiguredHost() const;
  // Option 45's host and port; this computer's name and 8106 without it.
  [[nodiscard]] CCentralServerAddress GetCentralServerAddress() const;
  // Option 45, or this computer's name joined with 8106.
  [[nodiscard]] CCoreString GetServerTextForMessages() const;
  // An empty host: false; this computer: its central server's service
  // runs (the last snapshot); another host: true.
  [[nodiscard]] bool IsCentralServerAvailable() const;

  // --- log-in, log-out, network setup ------------------------------------------------------
  void OnLogIn();
  // LogOutWithStatus; 6127 when it fails.
  void OnLogOut();
  void OnSetupNetwork();
  // Request thread: connects to address and logs in; the library's result
  // (0 logged in, 1 already logged in, 2 refused, 3 no connection or
  // answer).
  [[nodiscard]] int32_t LogInToCentralServer(const CCentralServerAddress& address, const CCoreString& userName,
                                             const CCoreString& password);
  // GUI thread, after result 0 or 1: option 45 := address in the default
  // section and, after 0, in the administrator's own, which becomes
  // current; the file is saved.
  void StoreLoggedInAddress(const CCentralServerAddress& address, int32_t result);
  // Disconnects when connected, clears the tree, selects "Administrator",
  // UpdateStatusBar; whether the disconnect succeeded.
  bool LogOut();
  // Not connected: done (false) at once. Otherwise status text 6216 while
  // the disconnect runs on the request thread, then LogOut's rest and
  // done with its result.
  void LogOutWithStatus(std::function<void(bool)> done);
  [[nodiscard]] CCoreString GetLoggedInName() const;
  [[nodiscard]] bool IsLogInRunning() const { return m_logInRunning; }

  // --- commands ---------------------------------------------------------------------------
  // The dialog a command opens (4037, 4024, 4020 under the editing lock;
  // 4032, 4043, 4062, 4030, 4031, 57664 as they are); until one is set the
  // command does nothing.
  void SetCommandDialog(int id, std::function<void()> dialog);
  // Pop-up position of menu 5009 at global over owner, its items in the
  // states of table; the chosen command is posted to table.
  void TrackCommandPopup(int position, const QPoint& global, QWidget* owner, CCommandTable& table);
  // Connected: asks the editing lock (97); granted: dialog, then, when
  // still connected, 98; refused: 6263. Nothing when not connected.
  void RunWithUserEditLock(std::function<void()> dialog);
  void OnLocalServerCommand(ELocalServerCommand command);
  // 6038; Yes removes every position option of the section and saves.
  void OnResetViewPositions();
  // A mail to the settings' support_address.
  void OnSendSupportMail();
  // The central server's service runs here and nobody is logged in: Log
  // In is posted.
  void PostLogInIfLocalServerUp();

  // --- the connection's events ---------------------------------------------------------------
  // Any thread.
  void PostRefresh();
  void PostConnectionLost();
  void PostIntegrityCheckNotification(const std::array<int32_t, 6>& values);
  // Request thread: the wait box policy over the chosen owner.
  [[nodiscard]] bool ContinueWaiting(int32_t elapsedMs);
  void EndWaiting();
  // GUI thread.
  void OnRefreshMessage();
  void OnConnectionLostMessage();
  void SetIntegrityCheckTarget(CIntegrityCheckTarget* target) { m_integrityTarget = target; }
  // Where a wait box would show now.
  [[nodiscard]] QWidget* GetWaitBoxOwner();

  // --- request operations (request thread) -----------------------------------------------
  [[nodiscard]] bool IsConnected() const { return m_comms.IsConnected(); }
  [[nodiscard]] bool GetGroups(CCoreList* list);
  [[nodiscard]] int32_t AddGroup(const CCoreString& name, const CCoreString& description, int32_t* groupId);
  [[nodiscard]] bool EditGroup(int32_t groupId, const CCoreString& name, const CCoreString& description);
  [[nodiscard]] bool DeleteGroup(int32_t groupId);
  [[nodiscard]] int32_t CopyGroup(int32_t groupId, const CCoreString& newName);
  [[nodiscard]] bool GetGroupRights(CAdminDataGroup* group, CUserRightsManager* rights);
  // SetGroupRights, then ApplyGroupPolicy for the group; false when the
  // first fails (the second is then not sent).
  [[nodiscard]] bool SetGroupRights(const CAdminDataGroup& group, const CUserRightsManager& rights);
  [[nodiscard]] bool GetUsers(CCoreList* list, uint8_t activeOnly);
  [[nodiscard]] bool GetDatabaseUsers(int32_t cp, int32_t ds, int64_t db, CCoreList* list);
  [[nodiscard]] int32_t AddUser(const CCoreString& name, const CCoreString& fullName, const CCoreString& password,
                                int64_t* userId);
  [[nodiscard]] bool EditUser(int64_t userId, const CCoreString& name, const CCoreString& fullName,
                              const CCoreString& password);
  [[nodiscard]] bool DeleteUser(int64_t userId);
  [[nodiscard]] bool SetUserGroup(int64_t userId, int32_t groupId);
  [[nodiscard]] bool ForceLogOut(int64_t userId);
  [[nodiscard]] bool UpdateUserAssignments(int32_t cp, int32_t ds, int64_t db, CCoreList& databaseUserIds,
                                           CCoreList& systemUserIds);
  // GetGlobalOptions, then SetDatabaseUsers with their text; false when
  // the first fails.
  [[nodiscard]] bool SetDatabaseUsers(int32_t cp, int32_t ds, CCoreList& users);
  [[nodiscard]] bool BeginUserEdit();
  [[nodiscard]] bool EndUserEdit();
  [[nodiscard]] bool ResetProjectRights(int32_t cp, int32_t ds, int64_t db, int64_t projectId, CCoreList* list);
  [[nodiscard]] bool EnableProjectOnly(int32_t cp, int32_t ds, int64_t db, int64_t projectId, uint8_t workspaces,
                                       CCoreList* list);
  [[nodiscard]] bool GetBackupSettings(int32_t cp, int32_t ds, int64_t db, CAdminDatabaseBackup* backup);
  [[nodiscard]] bool SetBackupSettings(int32_t cp, int32_t ds, int64_t db, const CAdminDatabaseBackup& backup);
  [[nodiscard]] bool StartBackup(int32_t cp, int32_t ds, int64_t db);
  [[nodiscard]] int32_t RestoreArchive(int32_t cp, int32_t ds, const CCoreString& archive, const CCoreString& folder,
                                       const CCoreString& databaseName);
  [[nodiscard]] bool UndoAllCheckouts(int32_t cp, int32_t ds, int64_t db, int64_t projectId);
  [[nodiscard]] bool CancelMerge(int32_t cp, int32_t ds, int64_t db, int64_t projectId);
  [[nodiscard]] bool GetGlobalOptions(CGlobalOptions* options);

  // --- parts --------------------------------------------------------------------------------
  [[nodiscard]] CSystemViewCommunications& GetCommunications() { return m_comms; }
  [[nodiscard]] CAdministratorOptions& GetAdministratorOptions() { return *m_adminOptions; }
  [[nodiscard]] CSystemView& GetSystemView() { return m_view; }
  [[nodiscard]] CLocalServerStateMonitor& GetLocalServerMonitor() { return *m_monitor; }
  [[nodiscard]] const CAdministratorSettings& GetSettings() const { return m_settings; }

 signals:
  // After each refresh of the status bar and the tree.
  void refreshed();

 protected:
  // The frame's keys (Ctrl+L, F5, F1, ...) through the command table.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void AddCommands();
  void OnLockedDialog(int id);
  void OnDialogCommand(int id);
  void OnLocalServerSnapshot();
  void UpdateWaitBoxOwner();
  // After a successful log-in: the status bar, the tree, the global
  // options' date order, then 6272 when a database failed its check.
  void AfterLogIn();

  CAdministratorSettings m_settings;
  std::unique_ptr<CAdministratorOptions> m_adminOptions;
  CSystemView m_view;
  CSystemViewCommunications m_comms;
  std::unique_ptr<CLocalServerStateMonitor> m_monitor;
  CWaitForServerResponsePolicy m_waitPolicy;
  CIntegrityCheckTarget* m_integrityTarget = nullptr;
  bool m_logInRunning = false;
  // Log In waits for the first snapshot when the server is this computer.
  bool m_startLogInPending = false;
  // The registered dialogs, oldest first.
  std::vector<QPointer<QWidget>> m_dialogs;
  bool m_active = false;
  std::map<int, std::function<void()>> m_commandDialogs;
  CCoreLock m_waitOwnerLock;
  QWidget* m_waitOwner QV_GUARDED_BY(m_waitOwnerLock) = nullptr;
};
