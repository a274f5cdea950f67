/*
 * Runs the administration program's main window, from building its bars and view to closing the
 * connection. The administrator options name the central server; log-in hands that address to the
 * connection object, and the status bar, the view and the selected options section then follow the
 * connection's state. Server work goes through the request runner in two halves, a work function
 * and an end function that receives its result. Events from the connection are posted to the GUI
 * thread before they touch the window. The wait box's owner is shared under a lock, because the
 * waiting side reads it too. Create has to follow the constructor, since commands, bars and the
 * local-server monitor start there.
 */
#include "administration/program/MainFrame.h"

#include <QIcon>
#include <QKeyEvent>
#include <algorithm>

#include "administration/program/AboutDialog.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/CommunicationsSetupDialog.h"
#include "administration/program/GlobalOptionsDialog.h"
#include "administration/program/LoginDialog.h"
#include "administration/program/ManageProjectsDialog.h"
#include "administration/program/ManageWorkspacesDialog.h"
#include "administration/program/ManageAdministratorsDialog.h"
#include "administration/program/ManageGroupsDialog.h"
#include "administration/program/ManageIndividualLocalServersDialog.h"
#include "administration/program/ManageIndividualRemoteServersDialog.h"
#include "administration/program/ManageUserAssignmentsDialog.h"
#include "administration/program/ManageUsersDialog.h"
#include "administration/program/ServerDialogCommands.h"
#include "foundation/CoreTime.h"
#include "foundation/GlobalOptions.h"
#include "foundation/ServerAndPort.h"
#include "gui/DialogBase.h"
#include "gui/GuiText.h"
#include "gui/StatusBarManager.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"
#include "transport/DefaultPorts.h"

namespace {

constexpr int32_t kCaptionString = 6182;
constexpr int32_t kConnectionLostString = 6039;
constexpr int32_t kIntegrityFailureString = 6272;
constexpr int32_t kLogOutFailedString = 6127;
constexpr int32_t kLoggingOutString = 6216;
constexpr int32_t kNotLoggedInString = 6227;
constexpr int32_t kAdministratorString = 6228;
constexpr int32_t kCentralServerString = 6214;

// The result of LoadString is dropped, so a failed load is not reported here. ShowMessageBox is
// the place that stops an empty text.
CCoreString LoadText(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return text;
}

// The text of string id with one text in its "%s".
CCoreString FormatText(int32_t id, const CCoreString& value) {
  // GetBuffer is called on a local copy, because value is const and has to stay as the caller gave
  // it.
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(LoadText(id), copy.GetBuffer());
  return text;
}

}  // namespace

// Wires the parts together and reads the options file, but creates no bars and asks no questions
// yet. The options are loaded here because Create needs the configured host to decide about the
// first log-in.
CMainFrame::CMainFrame(CMainFrameSetup setup)
    : m_settings(std::move(setup.settings)),
      m_adminOptions(std::make_unique<CAdministratorOptions>()),
      m_comms(std::move(setup.contextManager), setup.serviceTimings),
      m_waitPolicy(AdministratorWaitForServerResponseResources()) {
  setWindowTitle(ToQString(LoadText(kCaptionString)));
  SetOptions(m_adminOptions.get());
  SetMinimumTrackSize(kDefaultWidth, kDefaultHeight);
  m_adminOptions->SetOwner(this);
  // A missing or damaged file leaves the defaults; a damaged one is kept
  // beside itself at the next save.
  (void)m_adminOptions->Load();
  (void)m_adminOptions->SelectDefaultSection();
  m_comms.SetRemoteServiceSettings(m_settings.GetRemoteServiceSettings());
  m_comms.SetFrame(this);
  // This has to be read before the next statement moves the query out of setup; afterwards the
  // member no longer tells whether one was given. A supplied query also makes the monitor run
  // inline.
  const bool runInline = static_cast<bool>(setup.localServerQuery);
  CLocalServerStateMonitor::Query query = runInline
                                              ? std::move(setup.localServerQuery)
                                              : [this] { return CLocalServerStateMonitor::QueryThisComputer(m_comms); };
  // The callback ignores the snapshot it is handed. OnLocalServerSnapshot reads the state through
  // m_monitor->Last(), as the command rules do.
  m_monitor = std::make_unique<CLocalServerStateMonitor>(
      std::move(query), [this](const CLocalServerSnapshot&) { OnLocalServerSnapshot(); }, runInline);
  CCoreLockGuard guard(m_waitOwnerLock);
  m_waitOwner = this;
}

// The monitor's default query uses m_comms and its callback uses the frame, so it is reset by hand
// here rather than left to the order in which members are destroyed.
CMainFrame::~CMainFrame() {
  // The monitor's questions end first; then nothing the connection does
  // reaches the frame.
  m_monitor.reset();
  m_comms.SetFrame(nullptr);
  (void)m_comms.Disconnect();
}

// Returns false as soon as the bars or the view can't be created; the restoring steps below need
// both. A remote central server gets its log-in posted at once, while one on this computer waits
// for the monitor's first snapshot.
bool CMainFrame::Create() {
  if (OnCreate() != 0 || !OnCreateClient()) {
    return false;
  }
  RestoreWindowPlacement();
  (void)RestoreRibbonState();
  RestoreQuickAccessState();
  UpdateStatusBar();
  m_view.RebuildNotLoggedInPanel();
  const CCoreString host = GetConfiguredHost();
  // This computer's central server is available only when its service
  // runs, which the first snapshot tells.
  m_startLogInPending = !host.IsEmpty() && IsThisComputerHost(host);
  // An empty host leaves the flag false as well, but IsCentralServerAvailable then answers false,
  // so no log-in is posted without a server name.
  if (!m_startLogInPending && IsCentralServerAvailable()) {
    GetCommandTable()->Post(kCommandLogIn);
  }
  // Started last, so that the first snapshot finds m_startLogInPending already set and the view
  // already built.
  m_monitor->Start();
  return true;
}

// Answers 0 for success and -1 for failure. The commands are added before BuildRibbon runs,
// because the ribbon's buttons refer to them by id.
int CMainFrame::OnCreate() {
  if (CApplicationMainFrame::OnCreateWithoutRibbon() != 0) {
    return -1;
  }
  AddCommands();
  InstallManageAdministratorsCommand(*this);
  InstallManageGroupsCommand(*this);
  InstallManageIndividualLocalServersCommand(*this);
  InstallManageIndividualRemoteServersCommand(*this);
  InstallManageUsersCommand(*this);
  InstallGlobalOptionsCommand(*this);
  InstallManageProjectsCommand(*this);
  InstallManageWorkspacesCommand(*this);
  InstallAboutCommand(*this);
  InstallUserAssignmentsCommand(*this);
  if (!CreateRibbonBar()) {
    return -1;
  }
  BuildRibbon();
  return 0;
}

// The base class goes first and the view second; a failure of either skips the rest.
// InstallServerDialogCommands is given the view, so it must come after m_view.Create.
bool CMainFrame::OnCreateClient() {
  if (!CApplicationMainFrame::OnCreateClient() || !m_view.Create(*this)) {
    return false;
  }
  InstallServerDialogCommands(m_view);
  setWindowIcon(AdministratorFrameIcon());
  return true;
}

// Disconnects directly instead of through the request runner, so the connection is finished before
// the base class goes on closing. The quick-access state is saved before that base call, while the
// ribbon is still there to be read.
void CMainFrame::OnClose() {
  (void)CloseHelpWindow();
  if (IsConnected()) {
    (void)m_comms.Disconnect();
  }
  m_view.Clear();
  (void)m_adminOptions->SelectDefaultSection();
  UpdateStatusBar();
  SaveQuickAccessState();
  CApplicationMainFrame::OnClose();
}

CCoreString CMainFrame::GetHelpFilePath() const { return CCoreString(m_settings.GetHelpFolder().c_str()); }

// The command table sees the key first. A key it doesn't handle goes on to the base class, so
// ordinary key handling keeps working.
void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (GetCommandTable() != nullptr && GetCommandTable()->HandleKey(*event)) {
    event->accept();
    return;
  }
  CApplicationMainFrame::keyPressEvent(event);
}

// --- window registry and the wait box's owner -------------------------------------

bool CMainFrame::RegisterWindow(QWidget* window) {
  if (!CApplicationMainFrame::RegisterWindow(window)) {
    return false;
  }
  // New windows go to the back, so the list runs from oldest to newest. UpdateWaitBoxOwner relies
  // on that order.
  m_dialogs.emplace_back(window);
  UpdateWaitBoxOwner();
  return true;
}

bool CMainFrame::UnregisterWindow(QWidget* window) {
  {
    // The inner braces end the lock before UpdateWaitBoxOwner takes it again below. Until then the
    // frame stands in as owner, so the wait side can't pick up the window that is leaving.
    CCoreLockGuard guard(m_waitOwnerLock);
    if (m_waitOwner == window) {
      m_waitOwner = this;
    }
  }
  // Also drops entries whose QPointer has become null, which happens when a dialog was destroyed
  // without being unregistered.
  std::erase_if(m_dialogs, [window](const QPointer<QWidget>& dialog) { return dialog == nullptr || dialog == window; });
  const bool removed = CApplicationMainFrame::UnregisterWindow(window);
  UpdateWaitBoxOwner();
  return removed;
}

void CMainFrame::OnActivateTopLevel(bool active) {
  CApplicationMainFrame::OnActivateTopLevel(active);
  m_active = active;
  UpdateWaitBoxOwner();
}

// Picks the frame while it is active, otherwise the newest registered window that still exists.
// With dialogs A and then B registered and the frame inactive, the owner is B; once B is gone it
// is A, and with neither left it is the frame. The search runs without the lock, which guards just
// the stored pointer.
void CMainFrame::UpdateWaitBoxOwner() {
  QWidget* owner = this;
  if (!m_active) {
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
      if (*it != nullptr) {
        owner = it->data();
        break;
      }
    }
  }
  CCoreLockGuard guard(m_waitOwnerLock);
  m_waitOwner = owner;
}

// The lock covers the read alone and is released on return. Code that needs the owner to stay
// registered while using it has to hold the lock throughout, as ContinueWaiting does.
QWidget* CMainFrame::GetWaitBoxOwner() {
  CCoreLockGuard guard(m_waitOwnerLock);
  return m_waitOwner;
}

bool CMainFrame::ContinueWaiting(int32_t elapsedMs) {
  // The owner stays registered, so alive, while the lock is held: its
  // unregistration waits for the lock first.
  CCoreLockGuard guard(m_waitOwnerLock);
  // A negative time counts as 0. Without the clamp, -5 would turn into an enormous unsigned number
  // and look like an endless wait.
  return m_waitPolicy.ContinueWaiting(true, static_cast<uint64_t>(std::max(elapsedMs, 0)), m_waitOwner);
}

void CMainFrame::EndWaiting() { m_waitPolicy.WaitEnded(); }

// --- messages -------------------------------------------------------------------------

int CMainFrame::ShowMessageBox(QWidget* owner, const CCoreString& text, const CCoreString& caption, uint32_t type,
                               bool topmost) {
  // Returns 0 without showing a box when either text is empty, so callers must compare with the
  // button they want and not assume that a question was answered.
  if (text.IsEmpty() || caption.IsEmpty()) {
    return 0;
  }
  // A null owner falls back to the frame, so the box has a parent in either case.
  return GuiEnvironment().Prompts().ShowMessageBox(owner != nullptr ? owner : this, ToQString(text),
                                                   ToQString(caption), type, topmost);
}

int CMainFrame::ShowMessage(QWidget* owner, const CCoreString& text, uint32_t type) {
  return ShowMessageBox(owner, text, LoadText(kCaptionString), type, false);
}

// The shorter forms all end in ShowMessageBox: this one supplies the frame as owner, the next
// loads the text, and ShowMessage adds the program's caption.
int CMainFrame::ShowMessageResource(int32_t stringId, uint32_t type) {
  return ShowMessageResource(this, stringId, type);
}

int CMainFrame::ShowMessageResource(QWidget* owner, int32_t stringId, uint32_t type) {
  return ShowMessage(owner, LoadText(stringId), type);
}

// --- status bar -------------------------------------------------------------------------

void CMainFrame::SetStatusBarTexts(const CCoreString& name, const CCoreString& host) {
  // An empty name stands for "not logged in" and an empty host clears the database pane, so
  // callers pass empty strings instead of choosing texts themselves.
  if (GetStatusBar() == nullptr) {
    return;
  }
  (void)GetStatusBar()->SetUserPaneText(name.IsEmpty() ? LoadText(kNotLoggedInString)
                                                       : FormatText(kAdministratorString, name));
  if (host.IsEmpty()) {
    (void)ClearDatabasePane();
  } else {
    (void)SetDatabasePaneText(FormatText(kCentralServerString, host));
  }
  GetStatusBar()->update();
}

// While connected, the host shown is the one the connection uses; otherwise it is the one a log-in
// would go to. Call this after each change of connection or configured address.
void CMainFrame::UpdateStatusBar() {
  if (IsConnected()) {
    SetStatusBarTexts(GetLoggedInName(), m_comms.GetHost());
  } else {
    SetStatusBarTexts(CCoreString(), GetConfiguredHost());
  }
}

// --- the central server ---------------------------------------------------------------

CCoreString CMainFrame::GetConfiguredHost() const {
  CCoreString address;
  // With no stored address, this computer is taken as the central server.
  if (!m_adminOptions->GetCentralServerAddress(address)) {
    return GetLocalHostName();
  }
  CCoreString host;
  int32_t port = 0;
  (void)SplitServerAndPort(address, &host, &port);
  return host;
}

CCentralServerAddress CMainFrame::GetCentralServerAddress() const {
  // Host and port are replaced together or not at all. A stored address never borrows the default
  // port: port starts at 0 below and is taken over as the split leaves it.
  CCentralServerAddress result{GetLocalHostName(), kDefaultCentralAdministratorPort};
  CCoreString address;
  if (m_adminOptions->GetCentralServerAddress(address)) {
    // A malformed address is tried as it reads, so that its failure names
    // it, rather than another server.
    CCoreString host;
    int32_t port = 0;
    (void)SplitServerAndPort(address, &host, &port);
    result.host = host;
    result.port = port;
  }
  return result;
}

CCoreString CMainFrame::GetServerTextForMessages() const {
  CCoreString address;
  // The stored address is returned unsplit, so a message shows exactly what was configured, even
  // if it can't be divided into host and port.
  if (m_adminOptions->GetCentralServerAddress(address)) {
    return address;
  }
  return JoinServerAndPort(GetLocalHostName(), kDefaultCentralAdministratorPort);
}

// For another computer, true means just that a log-in is worth trying; nothing is asked over the
// network. For this computer the answer comes from the monitor's last snapshot and can lag behind
// the service.
bool CMainFrame::IsCentralServerAvailable() const {
  const CCoreString host = GetConfiguredHost();
  if (host.IsEmpty()) {
    return false;
  }
  if (IsThisComputerHost(host)) {
    return m_monitor->Last().centralRunning;
  }
  return true;
}

void CMainFrame::OnLocalServerSnapshot() {
  if (m_startLogInPending) {
    // Cleared whatever the snapshot says, so the automatic log-in gets one chance. If the central
    // server starts later, this function does not open the log-in dialog.
    m_startLogInPending = false;
    if (!IsConnected() && IsCentralServerAvailable()) {
      GetCommandTable()->Post(kCommandLogIn);
    }
  }
}

// --- log-in, log-out, network setup ------------------------------------------------------

void CMainFrame::OnLogIn() {
  // The Log In that Setup Network posts from inside the log-in dialog
  // arrives while this one runs.
  if (m_logInRunning) {
    return;
  }
  m_logInRunning = true;
  CLoginDialog dialog(this);
  dialog.SetFrame(this);
  const int result = GuiEnvironment().Prompts().RunDialog(dialog);
  // Reset before AfterLogIn, so the flag covers just the time the dialog is open.
  m_logInRunning = false;
  // Both conditions are needed, because the connection can be lost between the dialog's OK and
  // this test.
  if (result == kDialogOkId && IsConnected()) {
    AfterLogIn();
  }
}

// Works as a chain: the view regenerates, its end asks for the global options, and the end of that
// request sets the date order and reports an integrity failure. Each link starts from the end of
// the one before.
void CMainFrame::AfterLogIn() {
  UpdateStatusBar();
  // The global options follow the tree's requests; the message needs the
  // tree built.
  m_view.Regenerate([this] {
    // The connection may have gone while the tree was being built; there is nothing left to ask
    // then.
    if (!IsConnected()) {
      return;
    }
    (void)GuiEnvironment().Requests().Run<int32_t>(
        this,
        [this] {
          CGlobalOptions options;
          // -1 marks options that could not be read. The end function accepts just 0 and 1, so a
          // failed request leaves the current date order alone, yet the integrity message still
          // appears.
          return GetGlobalOptions(&options) ? options.GetDateOrder() : -1;
        },
        [this](int32_t order) {
          if (order == 0 || order == 1) {
            SetDateOrder(order);
          }
          if (m_view.HasIntegrityFailure()) {
            (void)ShowMessageResource(kIntegrityFailureString, kMbIconError);
          }
        });
  });
}

void CMainFrame::OnLogOut() {
  // The warning also appears when the log-out request could not be started, since LogOutWithStatus
  // reports false for that too.
  LogOutWithStatus([this](bool loggedOut) {
    if (!loggedOut) {
      (void)ShowMessageResource(kLogOutFailedString, kMbIconWarning);
    }
  });
}

void CMainFrame::OnSetupNetwork() {
  CCommunicationsSetupDialog dialog(this);
  dialog.SetFrame(this);
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) {
    m_view.RebuildNotLoggedInPanel();
    if (IsCentralServerAvailable()) {
      GetCommandTable()->Post(kCommandLogIn);
    }
  }
  // Runs after Cancel as well, so the bar is brought up to date however the dialog ended.
  UpdateStatusBar();
}

int32_t CMainFrame::LogInToCentralServer(const CCentralServerAddress& address, const CCoreString& userName,
                                         const CCoreString& password) {
  // Host and port must be set before Login, which takes just the name and password and so relies
  // on them.
  m_comms.SetHost(address.host);
  m_comms.SetPort(address.port);
  return m_comms.Login(userName, password);
}

// Writes the address into the section selected at the time, then, after a complete log-in, selects
// the user's section and writes it there too. That section stays selected until log-out, so later
// positions go to the user. The single Save at the end stores both.
void CMainFrame::StoreLoggedInAddress(const CCentralServerAddress& address, int32_t result) {
  const CCoreString joined = JoinServerAndPort(address.host, address.port);
  (void)m_adminOptions->SetCentralServerAddress(joined);
  // After result 1 the library has closed the connection and no name is
  // known: the default section alone keeps the address.
  const CCoreString name = GetLoggedInName();
  if (result == 0 && !name.IsEmpty()) {
    (void)m_adminOptions->SelectUser(name);
    (void)m_adminOptions->SetCentralServerAddress(joined);
  }
  (void)m_adminOptions->Save();
}

// Returns true just when there was a connection and it closed properly. The view, the options
// section and the status bar are reset in either case, so calling it while logged out is harmless.
bool CMainFrame::LogOut() {
  const bool disconnected = IsConnected() && m_comms.Disconnect();
  m_view.Clear();
  (void)m_adminOptions->SelectDefaultSection();
  UpdateStatusBar();
  return disconnected;
}

// Log-out for callers that must keep the window responsive: Disconnect is the request's work, and
// the same clean-up as in LogOut is its end. done gets false at once when there is no connection
// or the request can't start, otherwise the result of Disconnect.
void CMainFrame::LogOutWithStatus(std::function<void(bool)> done) {
  if (!IsConnected()) {
    done(false);
    return;
  }
  (void)SetMessagePaneTextById(kLoggingOutString);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this, [this] { return m_comms.Disconnect(); },
      [this, done](bool disconnected) {
        m_view.Clear();
        (void)m_adminOptions->SelectDefaultSection();
        UpdateStatusBar();
        (void)ClearMessagePane();
        done(disconnected);
      });
  // The end function is what normally clears the pane, so a request that never started needs the
  // "logging out" text removed here.
  if (!started) {
    (void)ClearMessagePane();
    done(false);
  }
}

CCoreString CMainFrame::GetLoggedInName() const {
  return IsConnected() ? m_comms.GetAdministratorName() : CCoreString();
}

// --- the connection's events ---------------------------------------------------------------

void CMainFrame::PostRefresh() {
  // Posted, so the refresh runs later on the GUI thread and not inside the caller.
  PostToGui(this, [this] { OnRefreshMessage(); });
}

void CMainFrame::PostConnectionLost() {
  // The integrity target is tested when the posted function runs, not when it is posted, since it
  // may have changed meanwhile. It is told first, because the message that follows holds things up
  // until it is closed.
  PostToGui(this, [this] {
    if (m_integrityTarget != nullptr) {
      m_integrityTarget->OnIntegrityConnectionLost();
    }
    OnConnectionLostMessage();
  });
}

void CMainFrame::PostIntegrityCheckNotification(const std::array<int32_t, 6>& values) {
  // The values are captured by copy; the caller's array may be gone by the time the function runs.
  PostToGui(this, [this, values] {
    if (m_integrityTarget != nullptr) {
      m_integrityTarget->OnIntegrityCheckProgress(values);
    }
  });
}

void CMainFrame::OnRefreshMessage() {
  // Whatever ended the connection, positions saved from now on belong to
  // nobody's section.
  if (!IsConnected()) {
    (void)m_adminOptions->SelectDefaultSection();
  }
  UpdateStatusBar();
  m_view.Regenerate();
  // Emitted without waiting for an end callback from Regenerate. Work that needs the finished tree
  // belongs in such a callback, as AfterLogIn does it.
  emit refreshed();
}

void CMainFrame::OnConnectionLostMessage() {
  (void)NotifyConnectionLost();
  (void)ShowMessageResource(kConnectionLostString, kMbIconError);
  // The refresh comes after the user has closed the message; it then selects the default section
  // and regenerates the view for the lost connection.
  PostRefresh();
}
