/*
 * Runs the client's main window: it registers commands, builds the ribbon and display, and drives
 * log-in, refresh, log-out and closing against one data manager. Server work goes through the
 * request runner as a pair of functions, one making the call and one taking its result to update
 * views, options and status bar. Events from the data layer are recorded under m_notificationLock
 * or dropped while m_suppressNotifications is set, then posted to the GUI thread. Create must run
 * before the posted OnStartUp, and ConnectToServer before LogIn, which ends in AfterLogIn. Options
 * share one store, whose selected user section decides where a read or write lands.
 */
#include "client/app/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientCommunicationsSetupDialog.h"
#include "client/app/ClientLoginDialog.h"
#include "client/app/ClientPictures.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainTaskPanel.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/OptionsUser.h"
#include "foundation/PathHelpers.h"
#include "foundation/ServerAndPort.h"
#include "gui/DialogBase.h"
#include "gui/GuiText.h"
#include "gui/StatusBarManager.h"
#include "platform/Memory.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/RibbonBar.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"
#include "transport/DefaultPorts.h"

namespace {

QString Text(int32_t id) { return ToQString(ClientText(id)); }

// The printf-style text id with its one "%s" replaced by value.
CCoreString WithText(int32_t id, const QString& value) {
  QString text = Text(id);
  text.replace("%s", value);
  return FromQString(text, false);
}

struct CRibbonGroup {
  int caption;
  std::vector<int> commands;
};

// A tab is a caption id and its groups; a group is a caption id and command ids. Captions stay ids
// until CreateRibbonTabs turns them into text.
struct CRibbonTab {
  int caption;
  std::vector<CRibbonGroup> groups;
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Order in the table is order on screen, and a command listed here needs an entry in the
// command table before CreateRibbonTabs runs.
const std::vector<CRibbonTab>& RibbonTable() {
  static const std::vector<CRibbonTab> table = {
      {8780, {{8390, {kCommandLogIn, kCommandLogOut}}, {8391, {6186, 6027, 6185}}}},
      {8781, {{8392, {6099, 6108}}, {8393, {6090, 6182, 6050}}}},
      {8784, {{8402, {kCommandRefresh, kCommandStatusBar, 6181}}}},
      {8778, {{8388, {6196, 6114, 57664}}}},
  };
  return table;
}

// The widget inside frame that a key event is meant for; null when it is
// outside.
QWidget* WidgetOf(QObject* object) { return qobject_cast<QWidget*>(object); }

}  // namespace

CMainFrame::CMainFrame(CClientWindowFactory* factory) : CMainFrame(factory, std::make_unique<CClientDataManager>()) {}

// Loads the options before the data manager learns of the frame, so a report that reaches the
// frame finds its settings in place. No widgets are made here; that is left to Create, which can
// report failure.
CMainFrame::CMainFrame(CClientWindowFactory* factory, std::unique_ptr<CClientDataManager> dataManager)
    : m_factory(factory), m_dataManager(std::move(dataManager)) {
  // One store for the file: the connection's options (39, 41) and the
  // frame's (1, 24, 111...) would overwrite each other in two.
  COptions& options = m_dataManager->GetServerInterface().GetOptions();
  // The frame borrows this pointer from the data manager's server interface, so the options stay
  // usable just as long as m_dataManager lives. The destructor does its option-dependent work
  // before that member goes.
  SetOptions(&options);
  (void)options.Load();
  m_dataManager->SetFrame(this);
  m_veltmark.SetOwner(this);
  m_viewedFiles.SetFrame(this);
  SetMinimumTrackSize(kDefaultWidth, kDefaultHeight);
  SetTitle();
}

// Takes the frame apart in dependency order: event filter, dialogs, data layer reports, staged
// files, then the display. Moving a step later risks a callback into members that are already
// gone.
CMainFrame::~CMainFrame() {
  // First, because deleting the widgets below sends events through the application, and the filter
  // would look at a half-dismantled frame.
  qApp->removeEventFilter(this);
  // Dialogs left as children unregister from the frame as they go: while
  // it is still whole, not from the base's deletion of its children.
  std::vector<QPointer<CDialogBase>> dialogs;
  // The search is recursive, so a dialog owned by another dialog is in the list too. Deleting the
  // outer one deletes the inner one, whose QPointer then turns null, and deleting null does
  // nothing; raw pointers would be deleted twice.
  for (CDialogBase* dialog : findChildren<CDialogBase*>()) {
    dialogs.emplace_back(dialog);
  }
  for (const QPointer<CDialogBase>& dialog : dialogs) {
    delete dialog.data();
  }
  // The data layer's threads may still report: they find no frame.
  m_dataManager->SetFrame(nullptr);
  m_waitPolicy.WaitEnded();
  // While the options still exist; the manager's own end then finds no
  // frame.
  (void)m_viewedFiles.EmptyStagingFolder();
  m_viewedFiles.SetFrame(nullptr);
  // The views and panes use the data manager, which goes before the base
  // would delete them.
  delete m_display;
  // The two views are Qt children in the display's tree and went with it, so their pointers are
  // just cleared. Deleting them here as well would be a double delete.
  m_display = nullptr;
  m_projectView = nullptr;
  m_fileView = nullptr;
}

CClientInterfaceOptions* CMainFrame::GetClientOptions() const {
  return &m_dataManager->GetServerInterface().GetOptions();
}

// Commands come before the ribbon because buttons and menus are made from command ids. The display
// follows the ribbon, and saved placement and ribbon state are applied once there is something to
// apply them to. A ribbon failure returns before the event filter is installed and before
// OnStartUp is posted.
bool CMainFrame::Create() {
  (void)OnCreateWithoutRibbon();
  (void)RegisterClientPictures();
  AddCommands();
  if (!CreateRibbonBar()) {
    return false;
  }
  CreateRibbonTabs();
  (void)OnCreateClient();
  setWindowIcon(ClientProgramIcon());
  RestoreWindowPlacement();
  (void)RestoreRibbonStateWithButtons();
  qApp->installEventFilter(this);
  // Posted rather than called, so start-up work runs from the event loop after Create has returned
  // to its caller.
  PostToGui(this, [this] { OnStartUp(); });
  return true;
}

// Binds command ids to handlers and to functions that compute their state on demand. Log-in and
// log-out use opposite conditions, so one of the two is enabled at a time; nothing has to switch
// them when the connection changes.
void CMainFrame::AddCommands() {
  CCommandTable& table = *GetCommandTable();
  const auto loggedIn = [this] { return CCommandState{IsConnected(), false}; };
  table.Add(
      kCommandLogIn, [this] { OnLogIn(); },
      [this] {
        return CCommandState{!IsConnected(), false};
      },
      kCommandLogIn);
  table.Add(
      kCommandLogOut, [this] { OnLogOut(); }, loggedIn, kCommandLogOut);
  table.Add(
      kCommandSetupNetwork, [this] { OnSetupNetwork(); }, {}, kCommandSetupNetwork);
  table.Add(
      kCommandRefresh, [this] { OnRefresh(); }, loggedIn, kCommandRefresh);
  table.Add(
      kCommandStatusBar,
      [this] {
        // Without a status bar the condition is false, so the call asks for hidden. The display is
        // laid out again afterwards because showing or hiding the bar changes the room left for
        // it.
        ShowStatusBar(GetStatusBar() != nullptr && !GetStatusBar()->IsVisible());
        if (m_display != nullptr) {
          (void)m_display->LayOut();
        }
      },
      [this] {
        return CCommandState{true, GetStatusBar() != nullptr && GetStatusBar()->IsVisible()};
      },
      kCommandStatusBar);
  table.Add(
      kCommandExit, [this] { close(); }, {}, kCommandExit);
  AddGlobalCommands();
}

// Restores the saved placement, then pulls the window back onto the primary screen's available
// area, for instance after a monitor with the saved position was removed. Size is left as
// restored. Without a screen or options the base result stands.
void CMainFrame::RestoreWindowPlacement() {
  CApplicationMainFrame::RestoreWindowPlacement();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || GetOptions() == nullptr) {
    return;
  }
  const QRect area = screen->availableGeometry();
  QRect placed = geometry();
  // QRect::right() is the last pixel inside, hence the + 1. With an area from 0 to 1919 and a
  // window 1000 wide, left may run from 0 to 920, so a saved 1500 becomes 920. For a window 2200
  // wide the upper bound would be -280; std::max raises it to 0, because std::clamp requires its
  // upper bound not to lie below the lower one.
  placed.moveLeft(std::clamp(placed.left(), area.left(), std::max(area.left(), area.right() + 1 - placed.width())));
  placed.moveTop(std::clamp(placed.top(), area.top(), std::max(area.top(), area.bottom() + 1 - placed.height())));
  // Compared first, so a window that already fits is not given a needless geometry change.
  if (placed != geometry()) {
    setGeometry(placed);
  }
}

// Ids without an action or without an image are skipped. The result is true as soon as one icon
// was set, so it does not say that the whole list was served.
bool CMainFrame::LoadCommandIcons() {
  CCommandTable* table = GetCommandTable();
  if (table == nullptr) {
    return false;
  }
  bool any = false;
  for (const int id : kClientCommandImageIds) {
    const QIcon icon = ClientCommandIcon(id);
    if (QAction* action = table->Action(id); action != nullptr && !icon.isNull()) {
      action->setIcon(icon);
      any = true;
    }
  }
  return any;
}

bool CMainFrame::SetupApplicationMenu() {
  if (GetRibbonBar() == nullptr || GetRibbonBar()->ApplicationMenu() == nullptr) {
    return false;
  }
  QMenu* menu = GetRibbonBar()->ApplicationMenu();
  menu->setObjectName(QString::number(kMenuQuickAccess));
  menu->setTitle("&Quick Access Menu");
  // A 0 stands for a separator. Ids that have no action in the command table are left out of the
  // menu.
  const int items[] = {kCommandLogIn, kCommandLogOut, 0, 6186, 6185, 0, kCommandExit};
  for (const int id : items) {
    if (id == 0) {
      menu->addSeparator();
    } else if (QAction* action = GetCommandTable()->Action(id)) {
      menu->addAction(action);
    }
  }
  GetCommandTable()->Watch(menu);
  GetRibbonBar()->ApplicationButton()->setIcon(ClientCommandIcon(kCommandLogIn));
  return true;
}

// Tab and group numbers returned by the ribbon are used at once to attach the next level, so the
// nesting of these loops must follow tab, group, command. The status bar command becomes a check
// box because it shows a state; the others become buttons.
void CMainFrame::CreateRibbonTabs() {
  CRibbonBar* ribbon = GetRibbonBar();
  for (const CRibbonTab& tab : RibbonTable()) {
    const int tabIndex = ribbon->AddTab(Text(tab.caption));
    for (const CRibbonGroup& group : tab.groups) {
      const int groupNumber = ribbon->AddGroup(tabIndex, Text(group.caption));
      for (const int id : group.commands) {
        if (id == kCommandStatusBar) {
          (void)AddRibbonCheckBox(groupNumber, id, false);
        } else {
          (void)AddRibbonButton(groupNumber, id, false);
        }
      }
    }
  }
  (void)AddQuickAccessButton(kCommandLogIn, false, false, 16);
  (void)AddQuickAccessButton(kCommandLogOut, false, false, 16);
  (void)AddQuickAccessButton(6196, false, true, 16);
}

// Creates the display and the views at most once: each step tests its pointer, so a repeated call
// keeps what exists. If the display cannot be created its pointer is null again, and code
// elsewhere in the frame tests for that before using it.
bool CMainFrame::OnCreateClient() {
  if (m_display == nullptr) {
    m_display = new CMainDisplay();
    m_display->SetFrame(this);
    if (!m_display->Create(this, kMainDisplayId)) {
      delete m_display;
      m_display = nullptr;
    } else {
      setCentralWidget(m_display);
    }
  }
  const bool created = CApplicationMainFrame::OnCreateClient();
  if (m_factory != nullptr && m_display != nullptr && m_projectView == nullptr) {
    // The projects-and-files pane takes the views into itself while open.
    if (std::unique_ptr<CBaseView> view = m_factory->CreateProjectView(*this)) {
      // Ownership passes from the unique_ptr to Qt with the setParent on the next line. Nothing
      // that can return early may be placed between the two, or the view would have no owner.
      m_projectView = view.release();
      m_projectView->setParent(m_display);
      m_projectView->setObjectName(QString::number(kProjectViewId));
      m_projectView->hide();
      // Nested on purpose: a file view is requested just when a project view was made, so
      // m_fileView is not set without m_projectView.
      if (std::unique_ptr<CBaseView> file = m_factory->CreateFileView(*this)) {
        m_fileView = file.release();
        m_fileView->setParent(m_display);
        m_fileView->setObjectName(QString::number(kFileViewId));
        m_fileView->hide();
      }
    }
  }
  if (m_display != nullptr) {
    (void)m_display->ShowDefaultGroups();
    (void)m_display->LayOut();
  }
  return created;
}

// Runs from the event loop once Create is done. The views get their frame before the file view is
// initialised and before the pane that holds them is shown.
void CMainFrame::OnStartUp() {
  for (CBaseView* view : {m_projectView, m_fileView}) {
    if (view != nullptr) {
      view->SetFrame(this);
    }
  }
  if (m_fileView != nullptr) {
    (void)m_fileView->Initialize();
  }
  if (m_display != nullptr) {
    (void)m_display->ShowProjectsAndFiles();
  }
  SetTitle();
  (void)RefreshStatusUserAndDatabase();
  if (m_logInAtStart) {
    // Posting lets start-up finish first; OnLogIn then runs as if the user had chosen the command.
    GetCommandTable()->Post(kCommandLogIn);
  }
}

void CMainFrame::SetTitle() { setWindowTitle(Text(kStringClientTitle)); }

// Here connected means that a user is logged in. The data manager's own IsConnected is about the
// connection to the server, which exists earlier, between ConnectToServer and LogIn. Disconnect
// and closeEvent use that one, so a connection without a user is also ended.
bool CMainFrame::IsConnected() const { return m_dataManager->IsLoggedIn(); }

// Without a project view there is nothing that could block input, so the answer is true.
bool CMainFrame::IsPaneInputEnabled() const { return m_projectView == nullptr || m_projectView->IsInputEnabled(); }

// Reopens the gate that PostConnectionLost closed. Until this runs after a new log-in,
// OnDatabaseNotification ignores offline databases, since a lost connection already covers them.
void CMainFrame::OnConnectionEstablished() {
  CCoreLockGuard guard(m_notificationLock);
  m_connectionLost = false;
}

// --- the data layer's events --------------------------------------------------------

void CMainFrame::PostRefresh() {
  // Tested when the event arrives, not when the posted call runs: a refresh posted before
  // suppression began still takes place.
  if (!m_suppressNotifications.load()) {
    PostToGui(this, [this] { OnRefreshDisplays(); });
  }
}

// Marks the connection as lost before posting, so database reports arriving in between are
// dropped. m_offlinePosted is left alone: if OnOfflineDatabases is already posted, it finds
// m_connectionLost set, resets the flag itself and shows nothing.
void CMainFrame::PostConnectionLost() {
  if (m_suppressNotifications.load()) {
    return;
  }
  {
    CCoreLockGuard guard(m_notificationLock);
    m_connectionLost = true;
    m_pendingOffline.clear();
  }
  PostToGui(this, [this] { OnConnectionLostMessage(); });
}

// Queues a database that went offline; kinds other than 0 are ignored. Each id is held once while
// it waits, and one posted call serves the whole queue. Reports for 7, 7 and 9 in quick succession
// give the queue 7, 9 and a single post.
void CMainFrame::OnDatabaseNotification(int32_t kind, int64_t databaseId) {
  if (kind != 0) {
    return;
  }
  CCoreLockGuard guard(m_notificationLock);
  if (m_connectionLost) {
    return;
  }
  for (const int64_t pending : m_pendingOffline) {
    if (pending == databaseId) {
      return;
    }
  }
  m_pendingOffline.push_back(databaseId);
  // Set and cleared under the same lock as the queue. A new id is therefore either seen by the
  // running loop in OnOfflineDatabases or causes a new post; it cannot fall between the two.
  if (!m_offlinePosted) {
    m_offlinePosted = true;
    PostToGui(this, [this] { OnOfflineDatabases(); });
  }
}

// The views are emptied first, since what they show comes from the interfaces that are dropped
// later. The groups go back to the default ones just when no user is logged in at the time the
// drop runs.
void CMainFrame::OnRefreshDisplays() {
  if (m_fileView != nullptr) {
    m_fileView->Clear();
  }
  if (m_projectView != nullptr) {
    m_projectView->ClearTree();
  }
  // Nothing is sent: the interfaces are only dropped. A request still
  // running uses them, so the drop waits for its end.
  GuiEnvironment().Requests().WhenIdle(this, [this] {
    (void)m_dataManager->RemoveAllDatabaseInterfaces();
    if (m_display != nullptr && !IsConnected()) {
      (void)m_display->ShowDefaultGroups();
    }
    SetTitle();
    (void)RefreshStatusUserAndDatabase();
  });
}

// Dependents are told and the display is reset before the message box opens, because the box runs
// a nested event loop in which the user would otherwise see the old state.
void CMainFrame::OnConnectionLostMessage() {
  (void)NotifyConnectionLost();
  if (m_veltmark.IsCommunicationsAvailable()) {
    (void)m_veltmark.Logout();
    if (m_display != nullptr) {
      (void)m_display->ShowDefaultGroups();
      (void)m_display->ShowProjectsAndFiles();
      (void)m_display->Redraw();
    }
  }
  (void)GuiEnvironment().Prompts().ShowMessageBox(this, Text(kStringConnectionLost), Text(kStringClientTitle),
                                                  kMbOk | kMbIconError, true);
}

void CMainFrame::OnOfflineDatabases() {
  // The request that met the offline database may still run; it holds the
  // database interface until it ends.
  GuiEnvironment().Requests().WhenIdle(this, [this] {
    // Takes one id per turn until the queue is empty. The lock is held for the queue alone and
    // released before the message box, so threads can go on reporting while the user reads it;
    // those reports are picked up by a later turn.
    for (;;) {
      int64_t databaseId = -1;
      {
        CCoreLockGuard guard(m_notificationLock);
        if (m_pendingOffline.empty() || m_connectionLost) {
          // Reached with an empty queue or a lost connection. In the second case the remaining ids
          // are discarded, as the connection message speaks for them. Clearing m_offlinePosted
          // here lets the next report post again.
          m_pendingOffline.clear();
          m_offlinePosted = false;
          return;
        }
        databaseId = m_pendingOffline.front();
        m_pendingOffline.pop_front();
      }
      CDatabaseInterface* database = m_dataManager->FindDatabaseInterface(databaseId);
      // The interface may have been dropped between the report and this moment, for example by a
      // refresh. There is then nothing to mark offline, and the next id is taken.
      if (database == nullptr) {
        continue;
      }
      (void)NotifyConnectionLost();
      const CCoreString name = database->GetName();
      (void)GuiEnvironment().Prompts().ShowMessageBox(this,
                                                      ToQString(WithText(kStringDatabaseOffline, ToQString(name))),
                                                      Text(kStringClientTitle), kMbOk | kMbIconError, true);
      // The box ran a nested loop: the interface is looked up again.
      SaveSessionOptions();
      if (m_projectView != nullptr) {
        (void)m_projectView->RemoveDatabaseEntry(databaseId);
      }
      if (CDatabaseInterface* again = m_dataManager->FindDatabaseInterface(databaseId)) {
        again->SetOnline(false);
      }
      if (m_projectView != nullptr) {
        (void)m_projectView->SelectFirstOnlineDatabase();
      }
      (void)ClearStatusMessage();
    }
  });
}

// The window that a wait should belong to: the frame while it is active, otherwise the display,
// which can be null. m_active is atomic, so asking takes no lock. The const_cast is needed because
// a const method hands out the frame as a mutable widget.
QWidget* CMainFrame::WaitOwner() const {
  if (m_active.load()) {
    return const_cast<CMainFrame*>(this);
  }
  return m_display;
}

// Applies the time limit to waits that have a context. At exactly kMaxWaitMs such a wait ends and
// the policy is told, so that it can drop its state; a wait without a context goes to the policy
// however long it has lasted.
bool CMainFrame::ContinueWaiting(bool hasContext, uint64_t elapsedMs) {
  if (hasContext && elapsedMs >= kMaxWaitMs) {
    m_waitPolicy.WaitEnded();
    return false;
  }
  return m_waitPolicy.ContinueWaiting(hasContext, elapsedMs, WaitOwner());
}

void CMainFrame::OnWaitEnded() { m_waitPolicy.WaitEnded(); }

// --- commands ------------------------------------------------------------------------

void CMainFrame::OnRefresh() {
  if (!IsConnected() || GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  (void)ShowStatusMessage(kStringRefreshing);
  // Before the views are emptied: RestoreSession, called from RegenerateViews after the reload,
  // relies on the session saved here.
  SaveSessionOptions();
  if (m_fileView != nullptr) {
    m_fileView->Clear();
  }
  if (m_projectView != nullptr) {
    m_projectView->ClearTree();
  }
  (void)m_dataManager->RemoveAllDatabaseInterfaces();
  SetTitle();
  // Override cursors form a stack in Qt, so this call needs its one restore in the completion
  // function.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  (void)GuiEnvironment().Requests().Run<bool>(
      this, [this] { return m_dataManager->SynchronizeAfterConnect(); },
      [this](bool synchronised) {
        QApplication::restoreOverrideCursor();
        if (synchronised) {
          RegenerateViews();
        } else if (m_projectView != nullptr) {
          m_projectView->ClearTree();
        }
        (void)ClearStatusMessage();
      });
}

// Fills the views again from the data manager. The tree is reloaded before RestoreSession, which
// needs the entries to exist, and the standard groups are shown just when a user is logged in.
void CMainFrame::RegenerateViews() {
  for (CBaseView* view : {m_projectView, m_fileView}) {
    if (view != nullptr) {
      view->SetFrame(this);
    }
  }
  if (m_projectView != nullptr) {
    (void)m_projectView->ReloadDisplay();
    RestoreSession();
  }
  if (m_display != nullptr && IsConnected()) {
    (void)m_display->ShowStandardGroups();
  }
  SetTitle();
  (void)RefreshStatusUserAndDatabase();
}

// Ends the session and calls done afterwards. Without a connection this happens within the call;
// otherwise the log-out is a request and done runs after its result, so callers must put follow-up
// work into done. A second call during a running log-out returns without calling its done.
void CMainFrame::Disconnect(std::function<void()> done) {
  const auto finish = [this, done = std::move(done)] {
    // Cleared before done runs, because done may close the window and closeEvent refuses while
    // this flag is set.
    m_disconnecting = false;
    PostRefresh();
    (void)ClearStatusBar();
    if (done) {
      done();
    }
  };
  if (m_disconnecting) {
    return;
  }
  SaveSessionOptions();
  if (!m_dataManager->IsConnected()) {
    (void)m_dataManager->Disconnect();
    finish();
    return;
  }
  m_disconnecting = true;
  (void)ShowStatusMessage(kStringLoggingOut);
  if (m_projectView != nullptr) {
    m_projectView->ClearTree();
  }
  // Silences events caused by the log-out itself and remembers the earlier value. From OnLogOut
  // that is normally false: it is restored before finish, so PostRefresh posts. From a cancelled
  // log-in it is true: PostRefresh stays silent, and the log-in's own finish rebuilds the views
  // and lifts the suppression.
  const bool suppressed = m_suppressNotifications.exchange(true);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this, [this] { return m_dataManager->Disconnect(); },
      [this, suppressed, finish](bool loggedOut) {
        m_lastLogOutSucceeded = loggedOut;
        m_suppressNotifications.store(suppressed);
        finish();
      });
  // The completion function will not run in this case, so the flags it would have reset are put
  // back here.
  if (!started) {
    m_suppressNotifications.store(suppressed);
    m_disconnecting = false;
    (void)ClearStatusMessage();
  }
}

// Connects, runs the log-in dialog and arranges the display to match the outcome. Events from the
// data layer stay suppressed from here until finish runs, so that they do not rebuild views in the
// middle of the sequence.
void CMainFrame::OnLogIn() {
  if (IsConnected() || m_logInDialogOpen) {
    return;
  }
  m_suppressNotifications.store(true);
  (void)RefreshStatusUserAndDatabase();
  const auto finish = [this] {
    m_logInDialogOpen = false;
    if (m_display != nullptr) {
      (void)m_display->ShowDefaultPane();
    }
    // After a successful log-in AfterLogIn has dealt with the views, so they are rebuilt here just
    // for the failed and cancelled cases.
    if (!IsConnected()) {
      RegenerateViews();
    }
    (void)RefreshStatusUserAndDatabase();
    m_suppressNotifications.store(false);
  };
  const bool started = ConnectToServer([this, finish](bool connected) {
    if (!connected) {
      if (m_display != nullptr) {
        (void)m_display->ShowDefaultPane();
      }
      // A server of another version cannot be reached by changing the address, so this case gets a
      // plain error. Other failures offer the network setup, which is posted so that finish
      // completes before that dialog opens.
      if (m_dataManager->GetLastConnectResult() == EClientConnectResult::kOtherVersion) {
        (void)ShowMessage(nullptr, ClientText(kStringOtherVersion), kMbIconError);
      } else if (ShowMessage(nullptr, ClientText(kStringNotContacted), kMbYesNo | kMbIconError) == kIdYes) {
        m_reLogIn = true;
        GetCommandTable()->Post(kCommandSetupNetwork);
      }
      finish();
      return;
    }
    // Set while the dialog is up: its nested event loop could otherwise start a second log-in, and
    // OnSetupNetwork reads the flag to decide whether to post one.
    m_logInDialogOpen = true;
    CClientLoginDialog dialog(this);
    dialog.SetOwnerFrame(this);
    const int result = GuiEnvironment().Prompts().RunDialog(dialog);
    if (result != kDialogOkId) {
      // The server connection was made before the dialog opened, so leaving the dialog without OK
      // has to end it. finish waits for that, keeping suppression on in the meantime.
      Disconnect([finish] { finish(); });
      return;
    }
    // The dialog ends with OK also when no log-in could be made.
    if (IsConnected()) {
      LogInToWorkItems();
      if (m_display != nullptr) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Evaluation order matters: ShowIntegrationGroups is tried just when communications are
        // available. If they are not, or the call fails, the standard groups are shown instead.
        if (!m_veltmark.IsCommunicationsAvailable() || !m_display->ShowIntegrationGroups()) {
          (void)m_display->ShowStandardGroups();
        } else {
          (void)m_display->ShowDefaultPane();
        }
        QApplication::restoreOverrideCursor();
      }
    }
    finish();
  });
  if (!started) {
    m_suppressNotifications.store(false);
  }
}

void CMainFrame::OnLogOut() {
  if (!IsConnected()) {
    return;
  }
  // Preset because Disconnect writes this flag in the completion of a request. If there turns out
  // to be no connection to end, the value stays true and no warning appears.
  m_lastLogOutSucceeded = true;
  Disconnect([this] {
    if (!m_lastLogOutSucceeded) {
      (void)ShowMessage(nullptr, ClientText(kStringLogOutFailed), kMbIconWarning);
    }
  });
}

// A log-in is posted just when the dialog ended with OK, something changed, m_reLogIn is still set
// and no log-in dialog is open. The last condition covers a setup opened from within the log-in
// dialog, which carries on by itself.
void CMainFrame::OnSetupNetwork() {
  m_reLogIn = true;
  CClientCommunicationsSetupDialog dialog(this);
  dialog.SetOwnerFrame(this);
  const int result = GuiEnvironment().Prompts().RunDialog(dialog);
  if (result == kDialogOkId && dialog.Changed() && m_reLogIn && !m_logInDialogOpen) {
    GetCommandTable()->Post(kCommandLogIn);
  }
  m_reLogIn = false;
  (void)ClearStatusMessage();
}

CCoreString CMainFrame::GetConnectionPointServerText() const {
  return GetClientOptions()->GetConnectionPointServer();
}

bool CMainFrame::SetConnectionPointServerOption(const CCoreString& server) {
  return GetClientOptions()->SetConnectionPointServer(server);
}

// Hands host and port to the data manager before a connect. With no stored server, the local host
// name and the default port are written to the options and used. A stored text that cannot be
// split is left as it is, while the connection gets the defaults.
void CMainFrame::GiveServerToConnection() {
  CClientInterfaceOptions* options = GetClientOptions();
  CCoreString host = GetLocalHostName();
  int32_t port = kDefaultConnectionPointClientPort;
  const CCoreString stored = options->GetConnectionPointServer();
  if (options->FindEntity(kOptionConnectionPointServer) == nullptr) {
    (void)options->SetConnectionPointServer(JoinServerAndPort(host, port));
  } else {
    // Split into temporaries, so that a failed split cannot leave a half-filled host or port
    // behind.
    CCoreString splitHost;
    int32_t splitPort = 0;
    if (SplitServerAndPort(stored, &splitHost, &splitPort)) {
      host = splitHost;
      port = splitPort;
    }
  }
  // The connection reloads a store with unsaved changes: they are kept.
  if (options->IsModified()) {
    (void)options->Save();
  }
  (void)m_dataManager->SetServerAddress(host);
  (void)m_dataManager->SetServerPort(port);
}

// Returns false without calling done when the runner is busy; otherwise the outcome arrives
// through done. The caller has to undo its own preparations on false, as OnLogIn does with the
// suppression flag.
bool CMainFrame::ConnectToServer(std::function<void(bool)> done) {
  if (GuiEnvironment().Requests().IsBusy()) {
    return false;
  }
  GiveServerToConnection();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return GuiEnvironment().Requests().Run<bool>(
      this, [this] { return m_dataManager->Connect(); },
      [this, done = std::move(done)](bool connected) {
        QApplication::restoreOverrideCursor();
        if (connected) {
          // Global options come from the shared section, because no user is known yet.
          // MayRememberLogin thus has an answer while the log-in dialog is open, before the
          // server's values arrive.
          WithSharedSection([this] {
            m_globalOptions.SetOptions(GetClientOptions());
            (void)m_globalOptions.ReadFromOptions();
          });
        }
        done(connected);
      });
}

// Logs in on the runner and then stores the results. A result of 0 means success; another value
// goes straight to done and leaves the options untouched. On success done is called later, from
// AfterLogIn, once the views have been dealt with.
bool CMainFrame::LogIn(CCoreString userName, std::shared_ptr<CCoreString> password, bool remember,
                       std::function<void(int32_t)> done) {
  // Read before the request because SelectUser later switches the section. The value is then
  // written under the new user, who may have no server stored yet.
  const CCoreString server = GetConnectionPointServerText();
  return GuiEnvironment().Requests().Run<int32_t>(
      this,
      [this, userName, password]() mutable {
        const int32_t result = m_dataManager->LogIn(userName, *password);
        // Gives up this function's share of the secret as soon as the call is over. If remember is
        // false the completion holds null instead of a second share, so the text is wiped when the
        // last remaining holder lets go.
        password.reset();
        return result;
      },
      [this, userName, server, remember, kept = remember ? password : nullptr,
       done = std::move(done)](int32_t result) mutable {
        // Moved into a local first, so that the early return for a failed log-in releases the
        // password too.
        std::shared_ptr<CCoreString> typed = std::move(kept);
        if (result != 0) {
          done(result);
          return;
        }
        (void)ShowStatusMessage(kStringRefreshing);
        // The snapshot replaces the values read at connect time. It must then be tied to the
        // client's store again, or WriteToOptions below would not have that store as its target.
        m_globalOptions = m_dataManager->GetServerInterface().GetGlobalOptionsSnapshot();
        m_globalOptions.SetOptions(GetClientOptions());
        // Decided on the options the server gave at this log-in.
        const bool keep = remember && MayRememberLogin() && typed != nullptr;
        WithSharedSection([this, &userName, &typed, keep] {
          if (keep) {
            (void)GetClientOptions()->SetRememberedUserName(userName);
          }
          // Sealed, or not kept at all.
          if (!keep || !StoreRememberedPassword(*typed)) {
            RemoveSharedOption(kOptionRememberedPassword);
          }
          (void)m_globalOptions.WriteToOptions();
        });
        typed.reset();
        (void)GetClientOptions()->SelectUser(userName);
        (void)GetClientOptions()->SetConnectionPointServer(server);
        (void)GetClientOptions()->Save();
        SetDateOrder(m_globalOptions.GetDateOrder());
        // Comes before AfterLogIn, because its synchronisation may report offline databases, and
        // these are ignored while the connection still counts as lost.
        OnConnectionEstablished();
        AfterLogIn([done, result] { done(result); });
      });
}

// Loads the data after a log-in and calls done whether the synchronisation succeeds, fails or
// cannot be started. A failed one leaves an empty tree, yet the user remains logged in, so done
// carries no verdict.
void CMainFrame::AfterLogIn(std::function<void()> done) {
  (void)LoadHiddenProjects();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this, [this] { return m_dataManager->SynchronizeAfterConnect(); },
      [this, done](bool synchronised) {
        QApplication::restoreOverrideCursor();
        if (synchronised) {
          RegenerateViews();
        } else if (m_projectView != nullptr) {
          m_projectView->ClearTree();
        }
        SetTitle();
        (void)ClearStatusMessage();
        done();
      });
  if (!started) {
    done();
  }
}

// Runs work with the shared section selected and then selects the previous user again. Work must
// finish within the call: anything it posts for later would run against another section. If no
// user was selected before, the shared section stays selected.
void CMainFrame::WithSharedSection(const std::function<void()>& work) const {
  CClientInterfaceOptions* options = GetClientOptions();
  const CCoreString previous = options->GetCurrentUserName();
  (void)options->SelectUser(kSharedOptionsSectionName);
  work();
  if (!previous.IsEmpty()) {
    (void)options->SelectUser(previous);
  }
}

// Acts on the currently selected section, so it belongs inside WithSharedSection; called elsewhere
// it would remove the option of the logged-in user. An absent option is no error.
void CMainFrame::RemoveSharedOption(int32_t id) const {
  CClientInterfaceOptions* options = GetClientOptions();
  if (COptionsEntityBase* entity = options->FindEntity(id)) {
    (void)options->GetCurrentUser()->RemoveEntity(entity);
  }
}

// A missing option counts as false. The value is shared by all users of the store, since it is
// needed before anyone has named a user.
bool CMainFrame::GetRememberLogin() const {
  bool remember = false;
  WithSharedSection([this, &remember] {
    if (!GetClientOptions()->GetRememberLogIn(remember)) {
      remember = false;
    }
  });
  return remember;
}

// The section switch is over before Save runs, and Save is skipped when the value could not be
// stored. True therefore means both steps succeeded.
bool CMainFrame::SetRememberLogin(bool remember) {
  bool stored = false;
  WithSharedSection([this, &stored, remember] { stored = GetClientOptions()->SetRememberLogIn(remember); });
  return stored && GetClientOptions()->Save();
}

CCoreString CMainFrame::GetRememberedUserName() const {
  CCoreString name;
  WithSharedSection([this, &name] { name = GetClientOptions()->GetRememberedUserName(); });
  return name;
}

// Depends on when it is asked: after ConnectToServer it reflects the stored global options, after
// LogIn those the server sent. LogIn asks again for that reason before it keeps a password.
bool CMainFrame::MayRememberLogin() const { return !m_globalOptions.GetRequireExplicitLogIn(); }

// --- status bar ------------------------------------------------------------------------

bool CMainFrame::RefreshStatusUserAndDatabase() {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  if (IsConnected()) {
    (void)bar->ShowDatabasePane();
    (void)bar->SetDatabasePaneText(m_dataManager->GetConnectionPointServerName());
    return bar->SetUserPaneText(WithText(kStringUserStatus, ToQString(m_dataManager->GetUserName())));
  }
  (void)bar->HideDatabasePane();
  return bar->SetUserPaneText(ClientText(kStringNotLoggedIn));
}

// Empties the panes first and then fills user and database again, so after a log-out the bar shows
// the logged-out text rather than nothing.
bool CMainFrame::ClearStatusBar() {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  (void)bar->SetMessagePaneText(CCoreString());
  (void)bar->SetDatabasePaneText(CCoreString());
  (void)bar->SetUserPaneText(CCoreString());
  (void)bar->SetFileCountPaneText(CCoreString());
  (void)RefreshStatusUserAndDatabase();
  return true;
}

// Shows the working folder if the project has one, otherwise its resolved name. A null project
// empties the message pane, which still counts as success.
bool CMainFrame::ShowProjectStatus(const CProjectEntity* project) {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  if (project == nullptr) {
    return SetMessagePaneText(CCoreString());
  }
  const CCoreString shown = project->HasWorkingFolder() ? project->effectiveWorkingFolder : project->GetResolvedName();
  return SetMessagePaneText(WithText(kStringProjectStatus, ToQString(shown)));
}

bool CMainFrame::ShowFileCount(CProjectEntity* project) {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  if (project == nullptr) {
    return bar->SetFileCountPaneText(CCoreString());
  }
  const int32_t count = project->GetVisibleFileCount();
  // Just 1 selects the singular text; 0 takes the plural one. With 12 files the "%ld" in that text
  // becomes "12".
  QString text = Text(count == 1 ? kStringOneFile : kStringFiles);
  text.replace("%ld", QString::number(count));
  return bar->SetFileCountPaneText(FromQString(text, false));
}

// The owning project decides between working path and name, so a file without a project is treated
// like no file and empties the pane.
bool CMainFrame::ShowFileStatus(const CFileEntity* file) {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  if (file == nullptr || file->project == nullptr) {
    return SetMessagePaneText(CCoreString());
  }
  const CCoreString shown = file->project->HasWorkingFolder() ? file->GetWorkingFilePath() : file->GetResolvedName();
  return SetMessagePaneText(WithText(kStringFileStatus, ToQString(shown)));
}

// Tells where a project would be moved. A null target stands for the top level and is shown as the
// database name.
bool CMainFrame::ShowMoveStatus(const CProjectEntity* project, const CProjectEntity* target) {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible() || project == nullptr) {
    return false;
  }
  const QString targetName =
      target != nullptr ? ToQString(target->GetResolvedName()) : ToQString(m_dataManager->GetDatabaseName());
  QString text = Text(kStringMoveStatus);
  // Replaced by position, one at a time: replacing the string "%s" as WithText does would put the
  // project's name into both places. The text has to contain two of them, project first and target
  // second.
  text.replace(text.indexOf("%s"), 2, ToQString(project->GetResolvedName()));
  text.replace(text.indexOf("%s"), 2, targetName);
  return SetMessagePaneText(FromQString(text, false));
}

bool CMainFrame::ShowStatusMessage(int32_t stringId) {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  return SetMessagePaneTextById(stringId);
}

bool CMainFrame::ClearStatusMessage() {
  CStatusBarManager* bar = GetStatusBar();
  if (bar == nullptr || !bar->IsVisible()) {
    return false;
  }
  return ClearMessagePane();
}

// --- shortcuts --------------------------------------------------------------------------

bool CMainFrame::HandleShortcutKey(QWidget* pane, const QKeyEvent& event) {
  if (pane == nullptr) {
    return false;
  }
  struct Shortcut {
    int key;
    int command;
  };
  static constexpr Shortcut kCtrlKeys[] = {{Qt::Key_A, 6000}, {Qt::Key_B, 6054}, {Qt::Key_C, 6043}, {Qt::Key_D, 6188},
                                           {Qt::Key_E, 6062}, {Qt::Key_F, 6109}, {Qt::Key_G, 6111}, {Qt::Key_I, 6042},
                                           {Qt::Key_L, 6055}, {Qt::Key_P, 6110}, {Qt::Key_R, 6176}, {Qt::Key_S, 6105},
                                           {Qt::Key_T, 6008}, {Qt::Key_U, 6200}, {Qt::Key_V, 6203}, {Qt::Key_W, 6184}};
  const int key = event.key();
  if (key == Qt::Key_F1) {
    (void)ShowHelp();
    return true;
  }
  if (key == Qt::Key_F5) {
    return PostShortcutCommand(pane, kCommandRefresh, false, false, false, event);
  }
  if (key == Qt::Key_H) {
    // Two commands share H, told apart by exact modifiers. For Ctrl+H the first call compares Ctrl
    // with Ctrl+Shift and fails, so the second matches and posts 6190; Ctrl+Shift+H posts 6115 and
    // the second call is skipped.
    return PostShortcutCommand(pane, 6115, true, true, false, event) ||
           PostShortcutCommand(pane, 6190, true, false, false, event);
  }
  for (const Shortcut& shortcut : kCtrlKeys) {
    if (shortcut.key == key) {
      return PostShortcutCommand(pane, shortcut.command, true, false, false, event);
    }
  }
  return false;
}

bool CMainFrame::PostShortcutCommand(QWidget* pane, int id, bool ctrl, bool shift, bool alt, const QKeyEvent& event) {
  // Other modifiers, such as the keypad flag, are masked out so that they cannot spoil the
  // comparison. What remains must match exactly: Ctrl+Shift+A does not count as Ctrl+A.
  const Qt::KeyboardModifiers held = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  Qt::KeyboardModifiers wanted;
  wanted.setFlag(Qt::ControlModifier, ctrl);
  wanted.setFlag(Qt::ShiftModifier, shift);
  wanted.setFlag(Qt::AltModifier, alt);
  if (pane == nullptr || held != wanted) {
    return false;
  }
  // Looked up from the pane, so the command goes to the table responsible for that widget, which
  // need not be the frame's own.
  CCommandTable* table = CCommandTable::FindCommandTable(pane);
  if (table == nullptr) {
    return false;
  }
  table->Post(id);
  return true;
}

bool CMainFrame::ShowHelp() { return OnHelp(); }

CCoreString CMainFrame::GetHelpFilePath() const {
  if (!m_helpFolder.IsEmpty()) {
    return m_helpFolder;
  }
  CCoreString folder = GetModuleFolder();
  folder += "help/";
  return folder;
}

// Installed on the application, so it sees events of other windows as well and must let them pass.
// Returning true swallows an event. Key and shortcut events for widgets in this window are
// examined; other event types go to the base class.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::Shortcut && type != QEvent::ShortcutOverride) {
    return CApplicationMainFrame::eventFilter(watched, event);
  }
  QWidget* widget = WidgetOf(watched);
  if (widget == nullptr || widget->window() != this) {
    return false;
  }
  if (type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1) {
      GetCommandTable()->Post(kCommandHelp);
      return true;
    }
  }
  // Without accelerators (a comparison window runs) Alt combinations and
  // the ribbon's mnemonics do nothing.
  if (!m_acceleratorsEnabled && GetRibbonBar() != nullptr &&
      (widget == GetRibbonBar() || GetRibbonBar()->isAncestorOf(widget))) {
    // Must come before the cast below: a Shortcut event is not a QKeyEvent, while the two types
    // left at that point, KeyPress and ShortcutOverride, are.
    if (type == QEvent::Shortcut) {
      return true;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & Qt::AltModifier) != 0) {
      return true;
    }
  }
  return false;
}

// --- activation, size, idle ---------------------------------------------------------------

void CMainFrame::OnActivateTopLevel(bool active) {
  // Stored before the base class reacts, so WaitOwner gives the new answer to anything the
  // activation sets off.
  m_active.store(active);
  CApplicationMainFrame::OnActivateTopLevel(active);
  if (active && m_projectView != nullptr) {
    (void)m_projectView->RefreshFileViewStates();
  }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  CApplicationMainFrame::resizeEvent(event);
  // Qt can deliver a resize before OnCreateClient has made the display.
  if (m_display != nullptr) {
    (void)m_display->LayOut();
  }
}

bool CMainFrame::OnIdleHook() {
  if (!m_veltmark.IsCommunicationsAvailable() || m_display == nullptr) {
    return false;
  }
  return m_veltmark.UpdateToolbarsForPanel(m_display->GetLibraryPane());
}

// --- ribbon state ---------------------------------------------------------------------------

bool CMainFrame::RestoreRibbonStateWithButtons() {
  const bool restored = RestoreRibbonState();
  bool present = false;
  // The value read is not used; what counts is that the option exists, which shows that quick
  // access settings were saved before. Without it the buttons keep the defaults from
  // CreateRibbonTabs.
  if (restored && GetOptions() != nullptr && GetOptions()->GetBoolean(kOptionQuickAccessBelowRibbon, present)) {
    (void)RestoreQuickAccessButtonState(kCommandLogIn, kOptionQuickAccessLogIn);
    (void)RestoreQuickAccessButtonState(kCommandLogOut, kOptionQuickAccessLogOut);
    (void)RestoreQuickAccessButtonState(6196, kOptionQuickAccessHelp);
  }
  return restored;
}

// Counterpart of RestoreRibbonStateWithButtons: both must name the same commands and options, or a
// button's state is saved and not read back. The result speaks for the ribbon itself, not for the
// buttons.
bool CMainFrame::SaveRibbonStateWithButtons() {
  const bool saved = SaveRibbonState();
  (void)SaveQuickAccessButtonState(kCommandLogIn, kOptionQuickAccessLogIn);
  (void)SaveQuickAccessButtonState(kCommandLogOut, kOptionQuickAccessLogOut);
  (void)SaveQuickAccessButtonState(6196, kOptionQuickAccessHelp);
  return saved;
}

// --- closing --------------------------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* event) {
  // A registered window (a comparison, a dialog) keeps the frame and all
  // it holds as they are.
  if (GuiEnvironment().Requests().IsBusy() || AnyWindowRegistered() || m_disconnecting) {
    event->ignore();
    return;
  }
  if (!m_closingAfterDisconnect && m_dataManager->IsConnected()) {
    event->ignore();
    Disconnect([this] {
      m_closingAfterDisconnect = true;
      close();
      m_closingAfterDisconnect = false;
    });
    return;
  }
  CApplicationMainFrame::closeEvent(event);
}

// The pane is destroyed before Veltmark is unloaded, and the ribbon state is saved while ribbon
// and options still exist. The base class comes last.
void CMainFrame::OnClose() {
  (void)CloseHelpWindow();
  if (m_display != nullptr) {
    m_display->DestroyCurrentPane();
  }
  (void)m_veltmark.Unload();
  if (!m_dataManager->IsConnected()) {
    (void)m_dataManager->Disconnect();
  }
  (void)ClearStatusBar();
  (void)SaveRibbonStateWithButtons();
  CApplicationMainFrame::OnClose();
}

// Wraps text so that its buffer is overwritten when the last shared_ptr lets go, whichever thread
// that happens on. Share the pointer instead of copying the string: a copy has its own buffer,
// which this deleter does not reach.
std::shared_ptr<CCoreString> MakeSecretText(CCoreString text) {
  return std::shared_ptr<CCoreString>(new CCoreString(std::move(text)), [](CCoreString* secret) {
    // With an empty buffer there is no first element whose address could be taken.
    if (secret->GetBufferSize() > 0) {
      PlatformWipeMemory(secret->GetAt(0), static_cast<size_t>(secret->GetBufferSize()));
    }
    delete secret;
  });
}
