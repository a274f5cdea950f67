#pragma once
// The client's one top-level window. It owns the client data manager (and
// through it the connection's options file, QVClient.cfg, which is the
// frame's options store too), the main display with its task panel, the
// two views from the window factory, the wait policy and the Veltmark
// integration. It builds the ribbon and the quick-access bar, keeps its
// placement and ribbon state in the options, shows the status texts,
// turns keys into commands, and turns the data layer's events into work on
// the GUI thread.
//
// Requests: an operation that sends runs as work of the request runner;
// its result is handled in the completion on the GUI thread. While the
// runner is busy every command of the frame counts as disabled.
//
// Start: construct, Create, show; the start-up call posted by Create sets
// the views up and posts Log In (6152). End: a close, vetoed while a
// secondary window is registered or a request runs; otherwise the pane is
// destroyed, the integration unloaded, the data manager disconnected and
// the state saved.
//
// Thread safety: GUI thread, except PostRefresh, PostConnectionLost,
// OnDatabaseNotification, ContinueWaiting and OnWaitEnded, which the data
// layer calls on its threads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "client/app/ClientDataManager.h"
#include "client/app/VeltmarkIntegration.h"
#include "client/app/ViewedFileManager.h"
#include "foundation/CoreLock.h"
#include "foundation/GlobalOptions.h"
#include "foundation/ThreadAnnotations.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/WaitForServerResponsePolicy.h"

class CBaseView;
class CChangeSet;
class CChangeSetCategory;
class CClientCommandDialog;
class CClientDataDBUser;
class CClientInterfaceOptions;
class CClientWindowFactory;
class CComparisonCallingPane;
class CDatabaseInterface;
class CFileEntity;
class CFileVersionEntity;
class CLabelEntity;
class CMainDisplay;
class CMergeDataEntity;
class CProjectEntity;
class CSavableText;
class CStaticField;
class QDialog;
class QKeyEvent;

// Commands of the frame.
inline constexpr int kCommandLogIn = 6152;
inline constexpr int kCommandLogOut = 6153;
inline constexpr int kCommandRefresh = 6178;
inline constexpr int kCommandSetupVeltmark = 6185;
inline constexpr int kCommandSetupNetwork = 6186;
inline constexpr int kCommandHelp = 6191;
inline constexpr int kCommandHelpContents = 6196;
inline constexpr int kCommandFilePaths = 6099;
inline constexpr int kCommandFileVersionCache = 6108;
inline constexpr int kCommandMergeEditorOptions = 6090;
inline constexpr int kCommandResourceNormalization = 6182;
inline constexpr int kCommandColorProfiles = 6050;
inline constexpr int kCommandCompareExternalFiles = 6063;
inline constexpr int kCommandChangePassword = 6027;
inline constexpr int kCommandResetViewPositions = 6181;
inline constexpr int kCommandSupportMail = 6114;
inline constexpr int kCommandAbout = 57664;
inline constexpr int kCommandStatusBar = 59393;
inline constexpr int kCommandExit = 57665;
inline constexpr int kMenuQuickAccess = 7026;

// The program that views staged copies (its path, text); when set, a copy's
// path is its one argument and the desktop is not asked.
inline constexpr int32_t kOptionViewerProgram = 168;
// The 32-bit mask of the Veltmark challenge (integer); kDefaultChallengeMask
// when missing or of another kind.
inline constexpr int32_t kOptionChallengeMask = 169;
inline constexpr uint32_t kDefaultChallengeMask = 0x5A3C96E1u;

// Options of the quick-access buttons' visibility.
inline constexpr int32_t kOptionQuickAccessLogIn = 113;
inline constexpr int32_t kOptionQuickAccessLogOut = 114;
inline constexpr int32_t kOptionQuickAccessHelp = 127;

// A copy of text wiped when its last owner lets it go.
[[nodiscard]] std::shared_ptr<CCoreString> MakeSecretText(CCoreString text);

// Shows window minimised; false for null.
bool MinimizeWindow(QWidget* window);

class CMainFrame : public CApplicationMainFrame {
  Q_OBJECT

 public:
  static constexpr int kDefaultWidth = 800;
  static constexpr int kDefaultHeight = 500;
  static constexpr int kProjectViewId = 130;
  static constexpr int kFileViewId = 131;
  // The wait ends here whatever the box shows.
  static constexpr uint64_t kMaxWaitMs = 600000;

  // factory may be null (no views, no panes); it outlives the frame.
  explicit CMainFrame(CClientWindowFactory* factory = nullptr);
  // A data manager of the caller's (tests: a scripted connection).
  CMainFrame(CClientWindowFactory* factory, std::unique_ptr<CClientDataManager> dataManager);
  ~CMainFrame() override;

  // Command table, ribbon, status bar, main display and views; placement
  // and ribbon state from the options; the start-up call posted. False
  // when the ribbon could not be made.
  bool Create();

  [[nodiscard]] CClientDataManager& GetDataManager() { return *m_dataManager; }
  [[nodiscard]] CClientInterfaceOptions* GetClientOptions() const;
  [[nodiscard]] CMainDisplay* GetMainDisplay() const { return m_display; }
  [[nodiscard]] CBaseView* GetProjectView() const { return m_projectView; }
  [[nodiscard]] CBaseView* GetFileView() const { return m_fileView; }
  [[nodiscard]] CClientWindowFactory* GetWindowFactory() const { return m_factory; }
  [[nodiscard]] CVeltmarkIntegration& GetVeltmarkIntegration() { return m_veltmark; }

  // A live log-in.
  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] bool AreFrameCommandsEnabled() const { return m_commandsEnabled; }
  void SetFrameCommandsEnabled(bool enabled) { m_commandsEnabled = enabled; }
  [[nodiscard]] bool AreAcceleratorsEnabled() const { return m_acceleratorsEnabled; }
  void SetAcceleratorsEnabled(bool enabled) { m_acceleratorsEnabled = enabled; }
  [[nodiscard]] bool IsPaneInputEnabled() const;
  // Set while log-in or log-out runs: no refresh and no connection-lost
  // work is posted meanwhile.
  void SetNotificationsSuppressed(bool suppressed) { m_suppressNotifications.store(suppressed); }
  [[nodiscard]] bool AreNotificationsSuppressed() const { return m_suppressNotifications.load(); }
  // After a log-in: database failures are reported again.
  void OnConnectionEstablished();

  // --- the data layer's events (any thread) --------------------------------
  // The refresh after a log-out or a change of the displays, posted.
  void PostRefresh();
  // The connection-lost work, posted; nothing while suppressed. The
  // database failures still pending are dropped: the lost connection is
  // the one message.
  void PostConnectionLost();
  // kind 0: database databaseId answered that it is offline. Each id is
  // reported once, in arrival order, while connected.
  void OnDatabaseNotification(int32_t kind, int64_t databaseId);
  // The wait policy's answer over the frame (while active) or its main
  // display; false from kMaxWaitMs on.
  [[nodiscard]] bool ContinueWaiting(bool hasContext, uint64_t elapsedMs);
  void OnWaitEnded();
  [[nodiscard]] CWaitForServerResponsePolicy& GetWaitPolicy() { return m_waitPolicy; }

  // --- GUI-thread work of those events -------------------------------------
  void OnRefreshDisplays();
  void OnConnectionLostMessage();
  void OnOfflineDatabases();

  // --- commands --------------------------------------------------------------
  // Refresh (6178): with the wait cursor the databases are synchronised on
  // the request runner; the panes are rebuilt afterwards, or the tree's
  // placeholder stays when that failed. Nothing unless logged in.
  void OnRefresh();
  // The views rebuilt from the data manager; logged in, the task panel
  // shows the standard groups.
  void RegenerateViews();
  // Logs out through the request runner and posts the refresh; done runs
  // on the GUI thread afterwards (also when nothing was connected).
  void Disconnect(std::function<void()> done = {});
  // Log In (6152): connects, runs the log-in dialog, rebuilds the panes.
  void OnLogIn();
  // Log Out (6153): Disconnect; 8565 when the log-out failed.
  void OnLogOut();
  // Setup Network (6186): the network dialog; after a change the client is
  // disconnected and, unless the log-in dialog is open, Log In is posted.
  void OnSetupNetwork();
  // Setup Veltmark Integration (6185; enabled while logged in with the
  // work-item library configured or loaded): the setup dialog, then the
  // task panel's set for the session it left.
  void OnSetupVeltmark();
  // Connects to the server of option 60 (this computer and 8107 unless the
  // option splits into a valid name and port; written when missing) on the
  // request runner; done gets whether the connection stands. False when
  // nothing was started (the runner is busy).
  bool ConnectToServer(std::function<void(bool)> done);
  // ConnectToServer's choice of the server, given to the data manager.
  void GiveServerToConnection();
  // Logs in on the request runner; done gets the data layer's code. On 0
  // option 60 is copied into the user's section, which becomes current;
  // remember decides whether the user name is kept. The password is wiped
  // when the request ends. False when nothing was started.
  bool LogIn(CCoreString userName, std::shared_ptr<CCoreString> password, bool remember,
             std::function<void(int32_t)> done);
  // Option 60 of the current section, as the messages show it.
  [[nodiscard]] CCoreString GetConnectionPointServerText() const;
  [[nodiscard]] CCoreString GetConnectionPointServerOption() const { return GetConnectionPointServerText(); }
  bool SetConnectionPointServerOption(const CCoreString& server);
  // Options 61 and 62 of the shared section.
  [[nodiscard]] bool GetRememberLogin() const;
  bool SetRememberLogin(bool remember);
  [[nodiscard]] CCoreString GetRememberedUserName() const;
  // The remembered password, wiped when the last owner lets it go; empty
  // while no sealed store holds one.
  [[nodiscard]] std::shared_ptr<CCoreString> GetRememberedPassword() const;
  bool SetRememberedPassword(const CCoreString& password);
  // False when the global options require an explicit log-in.
  [[nodiscard]] bool MayRememberLogin() const;
  [[nodiscard]] const CGlobalOptions& GetGlobalOptions() const { return m_globalOptions; }
  // Tests that drive the log-in themselves turn the start's Log In off.
  void SetLogInAtStart(bool post) { m_logInAtStart = post; }
  // Options 75, 74, 12, 14 and the working folders of every online
  // database written, then the file; false, nothing written, without a
  // project view or while logged out, else the save's result.
  bool SaveSessionOptions();
  // The session of the options restored: the file version cache reopened
  // on options 74 and 75, the working folders of option 15, the merge-data
  // folder, the colour profiles, the resource defaults; the database of
  // option 12 made current and the project of option 14 selected on the
  // request runner (else the first online database). done (may be empty)
  // gets whether the saved project was selected. Nothing while logged out.
  void RestoreSession(std::function<void(bool)> done = {});
  // The entries of option 15 for the database taken into the data
  // manager's records, whatever their positions; an entry with a negative
  // or repeated position, project -1, or a folder that is empty, relative
  // or holds a control character is skipped. The loaded root projects get
  // their folders. Whether any was taken.
  bool LoadWorkingFolders(CDatabaseInterface* database);
  // Option 15 of an online database replaced by its records with a
  // folder, at positions 0, 1, 2...; whether any was written. An offline
  // database's entries stay.
  bool SaveWorkingFolders(CDatabaseInterface* database);
  // Marks project hidden in option 28 and the data manager's set; its
  // hidden descendants are shown again, so that only it is recorded. False
  // for null, or when either refused it.
  bool HideProject(CProjectEntity* project);
  // False for -1 or a project the current database does not know, and
  // when the data manager's set did not hold it.
  bool UnhideProject(int64_t projectId);
  // Option 74, or the user data folder with "FileVersionCache/".
  [[nodiscard]] CCoreString GetFileVersionCacheFolder() const;
  // Option 28's projects handed to the data manager's hidden set (ids -1
  // skipped); whether any was added. The synchronisation after a log-in
  // drops those the server no longer has.
  bool LoadHiddenProjects();
  // Option 108 missing: 108 true and 109 "*.rc".
  void EnsureResourceNormalizationDefaults();
  void SetTitle();

  // --- status bar (nothing, false, while it is hidden) -----------------------
  bool RefreshStatusUserAndDatabase();
  bool ClearStatusBar();
  bool ShowProjectStatus(const CProjectEntity* project);
  bool ShowFileCount(CProjectEntity* project);
  bool ShowFileStatus(const CFileEntity* file);
  bool ShowMoveStatus(const CProjectEntity* project, const CProjectEntity* target);
  bool ShowStatusMessage(int32_t stringId);
  bool ClearStatusMessage();

  // --- shortcuts -------------------------------------------------------------
  // The shortcut of the key event posted to pane; F1 shows help. True when
  // a command was posted or help shown.
  bool HandleShortcutKey(QWidget* pane, const QKeyEvent& event);
  // Posts command id to pane's command table when the event's modifiers
  // are exactly the ones asked for.
  bool PostShortcutCommand(QWidget* pane, int id, bool ctrl, bool shift, bool alt, const QKeyEvent& event);
  bool ShowHelp();

  // --- the Options, View and Help tabs' own commands -------------------------
  // Each runs its dialog modally over the frame; nothing is sent.
  void OnFilePathsOptions();
  void OnFileVersionCacheOptions();
  void OnResourceNormalizationOptions();
  // 6090 and 6050: the window factory's window of the command; false, and
  // the command disabled, while it has none.
  bool OnFactoryCommand(int commandId);
  // 6063: the comparison's window with the commands-enabled flag and the
  // project view's input cleared while it runs.
  bool OnCompareExternalFiles();
  void OnChangePassword();
  // 6181: 8171 first; Yes removes the current section's window positions
  // and writes the options file.
  bool OnResetViewPositions();
  // 6191 and F1: command 9 posted to the pane the main display shows, else
  // help topic 1040. A missing page says so (8806).
  bool OnHelp();
  // 6196: help topic 1000; a missing page says so.
  bool OnHelpContents();
  // 6114: a new mail to the support address through the desktop's mail
  // handler; false, nothing opened, while no address is set.
  bool OnSupportMail();
  void OnAbout();
  void SetSupportAddress(std::string address) { m_supportAddress = std::move(address); }
  [[nodiscard]] const std::string& GetSupportAddress() const { return m_supportAddress; }

  // --- message boxes --------------------------------------------------------
  // The button pressed; 0, nothing shown, for an empty text or caption.
  // owner null: the frame.
  int ShowMessageBox(QWidget* owner, const CCoreString& text, const CCoreString& caption, uint32_t style,
                     bool topmost = false);
  // ShowMessageBox with the caption "Quindralvestone Client".
  int ShowMessage(QWidget* owner, const CCoreString& text, uint32_t style, bool topmost = false);
  int ShowMessageResource(QWidget* owner, int32_t stringId, uint32_t style, bool topmost = false);

  // --- comparisons of file versions -----------------------------------------
  // Each starts the comparison launcher's request with both views disabled
  // until its completion and answers true when it was started; false,
  // nothing shown, for a missing argument or without a launcher. pane is passed on unchanged; owner null means
  // the frame.
  bool CompareFileVersions(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file,
                           CFileVersionEntity* version1, CFileVersionEntity* version2, CCoreString title1 = {},
                           CCoreString title2 = {});
  bool CompareThreeFileVersions(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file1,
                                CFileVersionEntity* version1, CFileEntity* file2, CFileVersionEntity* version2,
                                CFileEntity* file3, CFileVersionEntity* version3);
  bool CompareMergeVersions(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file1,
                            CFileVersionEntity* version1, CFileEntity* file2, CFileVersionEntity* version2,
                            CFileEntity* file3, CFileVersionEntity* version3);
  bool ViewVersion(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file, CFileVersionEntity* version,
                   int32_t number, CCoreString title = {});
  bool CompareWithLocalFile(CComparisonCallingPane* pane, QWidget* owner, CFileEntity* file);
  bool OpenFileMerge(CComparisonCallingPane* pane, QWidget* owner, CMergeDataEntity* merge, CFileEntity* fileA,
                     CFileVersionEntity* versionA, CFileEntity* fileB, CFileVersionEntity* versionB, CFileEntity* fileC,
                     CFileVersionEntity* versionC, CCoreString& mergedPath, int32_t number, bool threeWay);
  // "Version n"; empty for null.
  [[nodiscard]] static CCoreString FormatVersionNumber(const CFileVersionEntity* version);
  static void BuildVersionTitle(const CFileVersionEntity* version, CCoreString& title);
  static void BuildVersionTitles(const CFileVersionEntity* version1, const CFileVersionEntity* version2,
                                 CCoreString& title1, CCoreString& title2);
  // True when title 2 is not empty.
  static bool BuildMergeTitles(const CFileVersionEntity* version1, const CFileVersionEntity* version2,
                               const CFileVersionEntity* version3, CCoreString& title1, CCoreString& title2,
                               CCoreString& title3);

  // --- comparisons of project trees ----------------------------------------
  bool CompareProjectVersions(QWidget* owner, CProjectEntity* project, const CLabelEntity* pointA,
                              const CLabelEntity* pointB);
  // CompareProjectVersions between two labels, or a label and now.
  bool CompareLabels(QWidget* owner, CProjectEntity* project, const CLabelEntity* first, const CLabelEntity* second);
  bool CompareProjectWithLocal(QWidget* owner, CProjectEntity* project);
  bool ShowDifferencesForPeriod(QWidget* owner, CProjectEntity* project);
  bool CompareBranchToBase(QWidget* caller, CProjectEntity* base, CProjectEntity* branch);

  // --- viewing and editing through the desktop ------------------------------
  // The working copy opened for editing, checked out first when needed;
  // 8786 and false when it is not the user's or is missing.
  bool OpenFileInShell(CFileEntity* file);
  // A repository version (null: the current one) written read-only into a
  // new staging subfolder and opened; 8788 and false when that fails.
  // Sends: runs on the request runner; done (may be empty) gets the
  // result on the GUI thread. False when nothing was started.
  bool ViewFileVersion(CFileEntity* file, CFileVersionEntity* version, QVFileTime nameTime,
                       std::function<void(bool)> done = {});
  // The text written under name into a new staging subfolder and opened.
  bool ViewTextInShell(CSavableText* text, CCoreString name);
  bool ViewBufferInShell(const void* bytes, int64_t length, CCoreString name);
  // Option 25 (the user's "StagedData" by default) with a trailing '/'.
  [[nodiscard]] CCoreString GetStagingFolder() const;
  [[nodiscard]] CViewedFileManager& GetViewedFileManager() { return m_viewedFiles; }
  // Opens a copy the frame wrote: the configured viewer with the path as
  // its one argument, else the desktop (never a program or a script).
  bool OpenCopy(const CCoreString& path);

  // --- change-set and Veltmark association ----------------------------------
  [[nodiscard]] static bool IsAssociationAllowedForProject(const CProjectEntity* project);
  // Whether the work-item integration can be used now (the integration's
  // own answer); CreateVeltmarkChangeSet and the change-set views ask here.
  [[nodiscard]] virtual bool IsWorkItemIntegrationUsable() const;
  [[nodiscard]] bool IsAssociationAvailable();
  [[nodiscard]] bool IsAssociationRequired();
  bool ShowAssociationPlaceholder(CStaticField* field);
  // The placeholder's text id: 8165 or 8166 (required) with a usable
  // Veltmark integration, else 8138 or 8139; 8138 when nothing is available.
  [[nodiscard]] static int32_t AssociationPlaceholderId(bool veltmark, bool available, bool required);
  bool SetupWorkItemControls(QWidget* dialog);
  // The chosen change set (owned by the database interface); null when
  // logged out or nothing was chosen. With a usable work-item session the
  // user picks an item and gets the change set its change data names in
  // the "Veltmark" category, both made when missing (it sends: only while
  // the request runner is idle).
  CChangeSet* SelectAssociatedItem(CStaticField* field, QWidget* owner);
  // The work-item category, made on the server when missing; null on
  // failure. REQUIRES: runs as work of the request runner, or while it is
  // idle (it sends), as do GetVeltmarkChangeSet and CreateVeltmarkChangeSet.
  CChangeSetCategory* GetVeltmarkCategory();
  CChangeSet* GetVeltmarkChangeSet(CChangeSetCategory* category, CCoreString name);
  // The new change set's id; -1 on failure.
  int64_t CreateVeltmarkChangeSet(CDatabaseInterface* database, CCoreString name);
  bool CreateVeltmarkSessionToken();
  void SetVeltmarkSessionToken(CCoreString token) { m_veltmarkToken = std::move(token); }
  [[nodiscard]] const CCoreString& GetVeltmarkSessionToken() const { return m_veltmarkToken; }
  // Option 169, or kDefaultChallengeMask.
  [[nodiscard]] uint32_t GetChallengeMask() const;
  // Options 163 to 166 of the current section. The password (164) is kept
  // sealed as option 63 is; an earlier plain value is given as it stands,
  // one that does not open as empty. The port is kDefaultPort when missing
  // or not valid.
  [[nodiscard]] CCoreString GetVeltmarkServer() const;
  bool SetVeltmarkServer(const CCoreString& host);
  [[nodiscard]] int32_t GetVeltmarkPort() const;
  bool SetVeltmarkPort(int32_t port);
  [[nodiscard]] CCoreString GetVeltmarkUserName() const;
  bool SetVeltmarkUserName(const CCoreString& name);
  [[nodiscard]] std::shared_ptr<CCoreString> GetVeltmarkPassword() const;
  // Empty removes the option; false when it could not be sealed.
  bool SetVeltmarkPassword(const CCoreString& password);
  // A usable session logged out, the library loaded when needed and the
  // stored user logged in; 8161 or 8162 reported. True when usable.
  bool LogInToVeltmark();
  // The host table's calls, on the GUI thread: the work-item server's
  // connection was lost (8191, then the projects-and-files pane); the
  // activity of an item asked for (the factory's activity window, else the
  // item activity pane); a conversation to open.
  void OnWorkItemConnectionLost();
  void OnWorkItemShowActivity(int64_t item);
  void OnWorkItemOpenConversation(int32_t first, int32_t second);
  // The item of the last OnWorkItemShowActivity; -1 before.
  [[nodiscard]] int64_t GetPendingWorkItem() const { return m_pendingWorkItem; }
  // The installation's work-item library setting, given to the integration.
  void SetWorkItemLibrary(std::string path, std::string sha256);

  // --- folders and names -----------------------------------------------------
  // False for an empty path, the program's folder or a folder inside it
  // (8364 when reporting) and a path without root (8551).
  bool ValidateFolder(CCoreString path, bool report);
  [[nodiscard]] CCoreString FormatNameWithHost(const CClientDataDBUser* user) const;
  // The rule of FormatNameWithHost against the system's domain name.
  [[nodiscard]] static CCoreString FormatNameWithDomain(const CClientDataDBUser* user, const CCoreString& system);
  [[nodiscard]] CCoreString GetDomainName() const;
  [[nodiscard]] bool IsWorkspaceNameInUse(const CCoreString& name) const;

  // A client window's placement kept in the options under id; false when
  // none is stored (the outputs unchanged) or there are no options.
  [[nodiscard]] bool GetClientWindowPosition(int32_t id, int32_t& left, int32_t& top, int32_t& width,
                                             int32_t& height) const;
  bool SetClientWindowPosition(int32_t id, int32_t left, int32_t top, int32_t width, int32_t height);

  // --- views -----------------------------------------------------------------
  // Both pane windows and the project view's input; false without panes.
  bool DisableViews();
  bool EnableViews();
  // The dialog given the frame and run with the project view's input
  // cleared; false, not run, for a null dialog.
  bool RunDialogWithViewsInactive(QDialog* dialog);
  void RedrawCommandBars();

  // --- overrides of the base frame -----------------------------------------
  bool OnCreateClient() override;
  void OnClose() override;
  // The help pages' folder: the one set, else the program's folder +
  // "help/".
  [[nodiscard]] CCoreString GetHelpFilePath() const override;
  // Another folder of help pages (tests; empty: the program's).
  void SetHelpFolder(CCoreString folder) { m_helpFolder = std::move(folder); }
  // The base's placement, then moved inside the available area again: the
  // minimum size may have grown a stored size that fitted.
  void RestoreWindowPlacement() override;
  bool LoadCommandIcons() override;
  bool SetupApplicationMenu() override;
  void OnActivateTopLevel(bool active) override;
  bool RestoreRibbonStateWithButtons();
  bool SaveRibbonStateWithButtons();
  // The idle pass's hook; false without a Veltmark pane.
  bool OnIdleHook();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddCommands();
  void AddGlobalCommands();
  // The factory's window of command id; null without.
  [[nodiscard]] CClientCommandDialog* FactoryDialog(int commandId) const;
  // ShowHelpTopic, or 8806 when the page is not installed.
  bool ShowHelpPage(int32_t topic);
  void CreateRibbonTabs();
  void OnStartUp();
  // Hidden projects, the databases synchronised and the panes rebuilt on
  // the request runner; done afterwards on the GUI thread.
  void AfterLogIn(std::function<void()> done);
  // work with the shared "Client" section current, then the previous one.
  void WithSharedSection(const std::function<void()>& work) const;
  // Option 63 of the current section := password sealed; false (nothing
  // stored) when it cannot be sealed.
  bool StoreRememberedPassword(const CCoreString& password) const;
  // UnhideProject of a known project.
  bool ShowHiddenProject(CProjectEntity* project);
  // The work-item log-in after a log-in, when a work-item user is set up.
  void LogInToWorkItems();
  void RemoveSharedOption(int32_t id) const;
  // The owner of the wait box: the frame while active, else the display.
  [[nodiscard]] QWidget* WaitOwner() const;

  CClientWindowFactory* m_factory;
  std::unique_ptr<CClientDataManager> m_dataManager;
  CMainDisplay* m_display = nullptr;
  CBaseView* m_projectView = nullptr;
  CBaseView* m_fileView = nullptr;
  CWaitForServerResponsePolicy m_waitPolicy;
  CVeltmarkIntegration m_veltmark;
  CViewedFileManager m_viewedFiles;
  CCoreString m_veltmarkToken;
  std::string m_supportAddress;
  CCoreString m_helpFolder;
  int64_t m_pendingWorkItem = -1;
  std::atomic<bool> m_suppressNotifications{false};
  std::atomic<bool> m_active{false};
  bool m_commandsEnabled = true;
  bool m_acceleratorsEnabled = true;
  // The close waits for the log-out; the second close goes through.
  bool m_closingAfterDisconnect = false;
  bool m_disconnecting = false;
  bool m_logInAtStart = true;
  bool m_lastLogOutSucceeded = true;
  bool m_logInDialogOpen = false;
  bool m_reLogIn = false;
  CGlobalOptions m_globalOptions;

  CCoreLock m_notificationLock;
  // Databases reported offline and not yet handled, in arrival order.
  std::deque<int64_t> m_pendingOffline QV_GUARDED_BY(m_notificationLock);
  bool m_offlinePosted QV_GUARDED_BY(m_notificationLock) = false;
  bool m_connectionLost QV_GUARDED_BY(m_notificationLock) = false;
};
