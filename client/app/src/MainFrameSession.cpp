// The frame's session: the remembered password, what a log-out saves and
// a log-in restores (working folders, the current database and project,
// the file version cache, the hidden projects), and the work-item log-in.
#include <QApplication>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/app/SealedSecretStore.h"
#include "client/app/VeltmarkSetupDialog.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "foundation/ServerAndPort.h"
#include "gui/GuiText.h"
#include "platform/Memory.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Overwrites the whole buffer of the caller's own string, all GetBufferSize() bytes of it. An
// empty buffer is skipped because it has no first byte to point at.
void WipeText(CCoreString& text) {
  if (text.GetBufferSize() > 0) {
    PlatformWipeMemory(text.GetAt(0), static_cast<size_t>(text.GetBufferSize()));
  }
}

// A folder of option 15 that may become a working folder: absolute, and
// without control characters (a line break or an escape would reach every
// path built on it).
bool IsUsableWorkingFolder(const CCoreString& folder) {
  CCoreString copy(folder);
  const char* text = copy.GetBuffer();
  // An empty folder is refused here too, since its first character is the terminator. "work/a"
  // fails and "/work/a" goes on to the scan.
  if (text[0] != '/') {
    return false;
  }
  for (const char* c = text; *c != '\0'; ++c) {
    // Without the cast, a UTF-8 byte such as 0xC3 would be -61 where char is signed, fall below
    // 0x20 and make every accented folder name unusable. As 195 it passes.
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

// What the request in RestoreSession hands to its completion function. project can be set only
// when selected is true, and stays null when the saved path is empty or leads nowhere.
struct SRestored {
  bool selected = false;
  CProjectEntity* project = nullptr;
};

}  // namespace

// --- the remembered password ---------------------------------------------------------------

bool CMainFrame::StoreRememberedPassword(const CCoreString& password) const {
  // On false the old option may still be in place, so both callers remove it themselves. Both also
  // call this inside the shared section, which is not entered here.
  CCoreString sealed;
  if (password.IsEmpty() || !CSealedSecretStore().Seal(password, &sealed)) {
    return false;
  }
  return GetClientOptions()->SetRememberedPassword(sealed);
}

// Despite the const, reading can change the stored options: a plain value is sealed or removed,
// and a bad one is removed. Only the empty and the properly sealed case leave the options alone.
std::shared_ptr<CCoreString> CMainFrame::GetRememberedPassword() const {
  CCoreString stored;
  // Only the access to the option runs in the shared section. Opening the value works on the local
  // copy afterwards.
  WithSharedSection([this, &stored] { stored = GetClientOptions()->GetRememberedPassword(); });
  CCoreString secret;
  const CSealedSecretStore::EOpened opened = CSealedSecretStore().Open(stored, &secret);
  // For a plain value this copy is the password itself, so it is wiped as soon as Open has
  // produced the secret.
  WipeText(stored);
  std::shared_ptr<CCoreString> result = MakeSecretText(std::move(secret));
  switch (opened) {
    case CSealedSecretStore::EOpened::kEmpty:
    case CSealedSecretStore::EOpened::kUnsealed:
      return result;
    case CSealedSecretStore::EOpened::kPlain:
      // An earlier client's plain value: offered this once and sealed, or
      // dropped when nothing is to be remembered.
      if (GetRememberLogin() && MayRememberLogin()) {
        // If sealing fails, the option is removed so that the plain text does not stay stored. The
        // caller still gets the password this one time, and Save() writes whichever outcome it
        // was.
        bool sealed = false;
        WithSharedSection([this, &result, &sealed] { sealed = StoreRememberedPassword(*result); });
        if (!sealed) {
          WithSharedSection([this] { RemoveSharedOption(kOptionRememberedPassword); });
        }
        (void)GetClientOptions()->Save();
        return result;
      }
      break;
    case CSealedSecretStore::EOpened::kBad:
      break;
  }
  // Reached by a bad value, and by a plain one when the log-in is not to be remembered. Both drop
  // the option and give the caller an empty text.
  WithSharedSection([this] { RemoveSharedOption(kOptionRememberedPassword); });
  (void)GetClientOptions()->Save();
  return MakeSecretText(CCoreString());
}

// An empty password is the way to forget the stored one: nothing is sealed and the option is
// removed. A password that cannot be sealed also removes the option, so an older one is not
// offered in its place.
bool CMainFrame::SetRememberedPassword(const CCoreString& password) {
  bool stored = false;
  WithSharedSection([this, &password, &stored] {
    stored = StoreRememberedPassword(password);
    if (!stored) {
      RemoveSharedOption(kOptionRememberedPassword);
    }
  });
  const bool saved = GetClientOptions()->Save();
  // Forgetting on purpose counts as success: an empty password leaves stored false but returns
  // true once saved. A real password that could not be stored returns false even if the removal
  // was saved.
  return (stored || password.IsEmpty()) && saved;
}

// --- saving the session ---------------------------------------------------------------------

CCoreString CMainFrame::GetFileVersionCacheFolder() const {
  // A configured path is returned as it stands. The fallback joins its parts unchanged and adds
  // only the trailing slash.
  CCoreString folder = GetClientOptions()->GetCacheFilePath();
  if (folder.IsEmpty()) {
    folder = GetUserDataFolder();
    folder += ClientText(kStringFileVersionCacheFolder);
    folder += "/";
  }
  return folder;
}

// Has to run while the frame is still connected and has its project view, because the selection
// and the working folders are read from the live objects. Otherwise nothing is written and the
// session saved earlier stays.
bool CMainFrame::SaveSessionOptions() {
  if (m_projectView == nullptr || !IsConnected()) {
    return false;
  }
  CClientInterfaceOptions* options = GetClientOptions();
  // Without any database there is no session to record, so the earlier values are kept and only
  // the final Save() runs.
  if (m_dataManager->GetDatabaseInterfaceCount() > 0) {
    CFileVersionCacheManager& cache = m_dataManager->GetFileVersionCache();
    (void)options->SetFileVersionCacheActive(cache.IsEnabled());
    (void)options->SetCacheFilePath(cache.GetFolder());
    (void)options->SetCurrentDatabaseId(m_dataManager->GetDatabaseId());
    // With no project selected, the path stored earlier is left in place.
    if (const CProjectEntity* project = m_projectView->GetSelectedProject()) {
      (void)options->SetCurrentProjectPath(project->GetFullPath());
    }
    // The data manager's First, Next and End calls share one iteration, so the pointers are
    // collected and the iteration ended before the manager is used for the working folders.
    std::vector<CDatabaseInterface*> databases;
    for (CDatabaseInterface* database = m_dataManager->GetFirstDatabaseInterface(); database != nullptr;
         database = m_dataManager->GetNextDatabaseInterface()) {
      databases.push_back(database);
    }
    m_dataManager->EndDatabaseInterfaceIteration();
    // The result is ignored on purpose: an offline database returns false and must not keep the
    // others from being saved.
    for (CDatabaseInterface* database : databases) {
      (void)SaveWorkingFolders(database);
    }
  }
  return options->Save();
}

// Replaces all saved entries of one database. An offline database is turned away before the
// clearing, so its saved folders survive a log-out made while it was unreachable.
bool CMainFrame::SaveWorkingFolders(CDatabaseInterface* database) {
  if (database == nullptr || !database->IsOnline()) {
    return false;
  }
  CClientInterfaceOptions* options = GetClientOptions();
  const int64_t databaseId = database->GetDatabaseId();
  (void)options->ClearWorkingFolderEntries(databaseId);
  // Counts only the entries really written, so positions have no gaps. Of three entries whose
  // second has no folder, the first gets 0 and the third gets 1.
  int64_t position = 0;
  for (const CProjectWorkingFolderEntry* entry = m_dataManager->GetFirstWorkingFolderEntry(databaseId);
       entry != nullptr; entry = m_dataManager->GetNextWorkingFolderEntry(databaseId)) {
    if (!entry->workingFolder.IsEmpty() &&
        options->SetWorkingFolderEntry(databaseId, entry->projectId, position, entry->workingFolder)) {
      ++position;
    }
  }
  m_dataManager->EndWorkingFolderIteration(databaseId);
  // Done even when no entry was written, since the clearing alone may have changed the options.
  options->SetModified();
  // False therefore also means that the database simply had no working folders.
  return position > 0;
}

// --- restoring it ------------------------------------------------------------------------------

bool CMainFrame::LoadWorkingFolders(CDatabaseInterface* database) {
  // The saved entries go to the data manager first, and then the roots already loaded take their
  // folders from it. The result tells whether the manager accepted at least one entry.
  if (database == nullptr) {
    return false;
  }
  const int64_t databaseId = database->GetDatabaseId();
  std::vector<CApplicationOptions::SWorkingFolderEntry> entries;
  (void)GetClientOptions()->GetWorkingFolderEntries(databaseId, entries);
  // The first entry of a position wins. Of two entries at position 0, the second is skipped. The
  // position is taken before project and folder are checked, so a refused entry uses it up as
  // well.
  std::set<int64_t> positions;
  bool taken = false;
  for (const CApplicationOptions::SWorkingFolderEntry& entry : entries) {
    if (entry.position < 0 || !positions.insert(entry.position).second || entry.projectId == -1 ||
        !IsUsableWorkingFolder(entry.folder)) {
      continue;
    }
    // The call stands left of the || so that it runs for each entry. The other way round, the
    // first success would skip all later ones.
    taken = m_dataManager->SetWorkingFolder(databaseId, entry.projectId, entry.folder) || taken;
  }
  // Roots loaded later read their folders from the records themselves.
  for (const std::unique_ptr<CProjectEntity>& root : database->GetRootProjects()) {
    // Asks the manager instead of the saved entries, so a root gets only a folder that was
    // accepted. A root without one is left as it is.
    const CCoreString folder = m_dataManager->GetWorkingFolderOfProject(databaseId, root->GetEntityId());
    if (!folder.IsEmpty()) {
      root->SetWorkingFolder(folder, false, true);
    }
  }
  return taken;
}

// Works in two stages: the cache and working folders are set up at once, while the database and
// project are selected later in a posted request. done gets true only if the saved project was
// selected again; a restored database without its project still gives false. Without a connection,
// done is called before this method returns.
void CMainFrame::RestoreSession(std::function<void(bool)> done) {
  // Lets the paths below report without a check of their own; calling an empty std::function would
  // throw.
  const auto finish = [done](bool selected) {
    if (done) {
      done(selected);
    }
  };
  // Placed before the connection check, so the colour profiles are loaded even when there is no
  // session to restore.
  if (m_factory != nullptr && GetOptions() != nullptr) {
    (void)m_factory->LoadColorProfiles(*GetOptions());
  }
  if (!IsConnected()) {
    finish(false);
    return;
  }
  CClientInterfaceOptions* options = GetClientOptions();
  CFileVersionCacheManager& cache = m_dataManager->GetFileVersionCache();
  // The cache is closed before its settings change and opened only after both are set, so it never
  // switches folder while open.
  cache.Close();
  cache.SetEnabled(options->GetFileVersionCacheActive());
  cache.SetFolder(GetFileVersionCacheFolder());
  (void)cache.Open();
  // Folders of the previous session must go before the saved ones are loaded, or the two sets
  // would mix.
  m_dataManager->ClearWorkingFolders();
  // Collected first for the same reason as in SaveSessionOptions: LoadWorkingFolders calls the
  // manager again.
  std::vector<CDatabaseInterface*> databases;
  for (CDatabaseInterface* database = m_dataManager->GetFirstDatabaseInterface(); database != nullptr;
       database = m_dataManager->GetNextDatabaseInterface()) {
    databases.push_back(database);
  }
  m_dataManager->EndDatabaseInterfaceIteration();
  for (CDatabaseInterface* database : databases) {
    (void)LoadWorkingFolders(database);
  }
  (void)m_dataManager->UpdateMergeDataFolder();
  EnsureResourceNormalizationDefaults();

  // Both values are read now and captured by value, because the posted work runs after these
  // locals are gone.
  const int64_t databaseId = options->GetCurrentDatabaseId();
  const CCoreString path = options->GetCurrentProjectPath();
  // Selecting a database loads its roots, and the path may need more: on
  // the request runner, once the work that rebuilt the panes has ended (a
  // dialog waiting for it closes only while no request runs).
  PostToGui(this, [this, databaseId, path, finish] {
    // The connection may have ended between posting and running, so it is checked again here and
    // once more in the completion function.
    if (!IsConnected()) {
      finish(false);
      return;
    }
    GuiEnvironment().Requests().WhenIdle(this, [this, databaseId, path, finish] {
      // The first function talks only to the data manager and returns its result. The calls that
      // change the project view are kept in the second.
      const bool started = GuiEnvironment().Requests().Run<SRestored>(
          this,
          [this, databaseId, path] {
            SRestored restored;
            // -1 stands for no saved database. A database that is no longer in the list or cannot
            // be selected ends the same way, with selected still false.
            if (databaseId == -1 || m_dataManager->FindDatabaseInterface(databaseId) == nullptr ||
                !m_dataManager->SelectDatabase(databaseId)) {
              return restored;
            }
            restored.selected = true;
            if (!path.IsEmpty()) {
              restored.project = m_dataManager->FindProjectByPath(path);
            }
            return restored;
          },
          [this, finish](SRestored restored) {
            // The request may have taken a while, so the view and the connection are tested before
            // either is used.
            if (m_projectView == nullptr || !IsConnected()) {
              finish(false);
              return;
            }
            // The user still gets a database to work with, but the result is false because it is
            // not the saved one.
            if (!restored.selected) {
              (void)m_projectView->SelectFirstOnlineDatabase();
              finish(false);
              return;
            }
            (void)m_projectView->SelectCurrentDatabaseEntry();
            bool found = false;
            if (restored.project != nullptr) {
              (void)m_projectView->EnsureProjectVisible(restored.project);
              found = m_projectView->SelectProject(restored.project);
            }
            finish(found);
          });
      // A request that did not start has no completion to rely on, so the fallback selection and
      // the report to the caller happen here.
      if (!started) {
        if (m_projectView != nullptr) {
          (void)m_projectView->SelectFirstOnlineDatabase();
        }
        finish(false);
      }
    });
  });
}

void CMainFrame::EnsureResourceNormalizationDefaults() {
  CClientInterfaceOptions* options = GetClientOptions();
  bool enabled = false;
  // The return value decides, not the value read: defaults are written only when the option cannot
  // be read. A stored "off" is left alone, along with its file pattern.
  if (!options->GetResourceNormalizationEnabled(enabled)) {
    (void)options->SetResourceNormalizationEnabled(true);
    (void)options->SetResourceFileSpec(ClientText(kStringResourceFileSpec));
  }
}

// --- hidden projects ---------------------------------------------------------------------------

bool CMainFrame::LoadHiddenProjects() {
  // Copies the saved hidden projects into the data manager. It does not set the hidden flag of the
  // entities, which is why HideProject checks both. One unreadable database is skipped without
  // stopping the rest.
  CClientInterfaceOptions* options = GetClientOptions();
  std::vector<int64_t> databases;
  if (!options->GetHiddenProjectDatabases(databases)) {
    return false;
  }
  bool added = false;
  for (const int64_t database : databases) {
    std::vector<int64_t> projects;
    if (database == -1 || !options->GetHiddenProjects(database, projects)) {
      continue;
    }
    for (const int64_t project : projects) {
      if (project != -1 && m_dataManager->HideProject(database, project)) {
        added = true;
      }
    }
  }
  return added;
}

// Hiding is kept in three places: the entity's flag, the saved options and the data manager.
// ShowHiddenProject undoes the same three, so a change to one method needs its match in the other.
bool CMainFrame::HideProject(CProjectEntity* project) {
  if (project == nullptr || project->GetEntityId() == -1) {
    return false;
  }
  project->hidden = 1;
  const int64_t databaseId = m_dataManager->GetDatabaseId();
  // Only the top project is recorded: its hidden descendants show again
  // when it does.
  std::vector<CProjectEntity*> pending;
  for (const auto& child : project->GetSubprojects()) {
    pending.push_back(child.get());
  }
  // Walks all descendants with its own stack instead of recursion, so a deep project tree does not
  // use up the call stack.
  while (!pending.empty()) {
    CProjectEntity* current = pending.back();
    pending.pop_back();
    // A project hidden by LoadHiddenProjects may be known only to the manager, so the flag alone
    // would miss it.
    if (current->hidden != 0 || m_dataManager->IsProjectHidden(databaseId, current->GetEntityId())) {
      (void)ShowHiddenProject(current);
    }
    for (const auto& child : current->GetSubprojects()) {
      pending.push_back(child.get());
    }
  }
  // The saved options come first: if they refuse the entry, the manager does not record it either.
  if (!GetClientOptions()->HideProject(databaseId, project->GetEntityId())) {
    return false;
  }
  return m_dataManager->HideProject(databaseId, project->GetEntityId());
}

bool CMainFrame::UnhideProject(int64_t projectId) {
  if (projectId == -1) {
    return false;
  }
  // The id is looked up in the current database only. An id not found there ends as false through
  // the null check of ShowHiddenProject.
  return ShowHiddenProject(m_dataManager->FindProjectInCurrentDatabase(projectId));
}

// The result reports only whether the data manager had the project hidden. The saved options are
// updated either way.
bool CMainFrame::ShowHiddenProject(CProjectEntity* project) {
  if (project == nullptr) {
    return false;
  }
  const int64_t projectId = project->GetEntityId();
  project->hidden = 0;
  const int64_t databaseId = m_dataManager->GetDatabaseId();
  const bool removed = m_dataManager->UnhideProject(databaseId, projectId);
  (void)GetClientOptions()->ShowProject(databaseId, projectId);
  return removed;
}

// --- the work-item log-in -------------------------------------------------------------------------

namespace {

// Both port methods use this key, so a changed number would no longer find a port saved before.
constexpr int32_t kOptionWorkItemPort = 166;

}  // namespace

void CMainFrame::SetWorkItemLibrary(std::string path, std::string sha256) {
  m_veltmark.SetLibrarySetting(std::move(path), std::move(sha256));
}

CCoreString CMainFrame::GetVeltmarkServer() const { return GetClientOptions()->GetWorkItemHostName(); }

bool CMainFrame::SetVeltmarkServer(const CCoreString& host) { return GetClientOptions()->SetWorkItemHostName(host); }

int32_t CMainFrame::GetVeltmarkPort() const {
  int32_t port = 0;
  // The sign is tested before the cast, which would turn -1 into 4294967295. A missing or
  // out-of-range port falls back to the default.
  if (!GetClientOptions()->GetInteger(kOptionWorkItemPort, port) || port < 0 ||
      !IsValidPort(static_cast<uint32_t>(port))) {
    return CVeltmarkIntegration::kDefaultPort;
  }
  return port;
}

// Stored as given; the range is checked when GetVeltmarkPort reads it back.
bool CMainFrame::SetVeltmarkPort(int32_t port) { return GetClientOptions()->SetInteger(kOptionWorkItemPort, port); }

CCoreString CMainFrame::GetVeltmarkUserName() const { return GetClientOptions()->GetWorkItemUserName(); }

bool CMainFrame::SetVeltmarkUserName(const CCoreString& name) {
  return GetClientOptions()->SetWorkItemUserName(name);
}

// Unlike GetRememberedPassword, this only reads: the stored option is not rewritten or removed,
// whatever Open reports. A bad value gives an empty password.
std::shared_ptr<CCoreString> CMainFrame::GetVeltmarkPassword() const {
  CCoreString stored = GetClientOptions()->GetWorkItemPassword();
  CCoreString secret;
  const CSealedSecretStore::EOpened opened = CSealedSecretStore().Open(stored, &secret);
  WipeText(stored);
  if (opened == CSealedSecretStore::EOpened::kBad) {
    return MakeSecretText(CCoreString());
  }
  return MakeSecretText(std::move(secret));
}

// Empty means forget, and that counts as success. If sealing fails, the old password is removed
// too and the result is false. Save() is not called here, unlike in SetRememberedPassword.
bool CMainFrame::SetVeltmarkPassword(const CCoreString& password) {
  if (password.IsEmpty()) {
    RemoveSharedOption(kOptionWorkItemPassword);
    return true;
  }
  CCoreString sealed;
  if (!CSealedSecretStore().Seal(password, &sealed)) {
    RemoveSharedOption(kOptionWorkItemPassword);
    return false;
  }
  return GetClientOptions()->SetWorkItemPassword(sealed);
}

// Ends a running session first, loads the library if needed, and then logs in with the stored
// settings. Failures are shown to the user here, so callers need not report them again.
bool CMainFrame::LogInToVeltmark() {
  if (m_veltmark.IsCommunicationsAvailable()) {
    (void)m_veltmark.Logout();
  }
  if (!m_veltmark.IsDllLoaded()) {
    // Qt keeps override cursors on a stack, so each one set needs its own restore. It is restored
    // before any message box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    (void)m_veltmark.Load();
    QApplication::restoreOverrideCursor();
  }
  // The outcome of Load() is judged by the library's state, which also covers a library loaded
  // earlier.
  if (!m_veltmark.IsDllLoaded()) {
    (void)ShowMessage(nullptr, ClientText(kStringVeltmarkNotLoaded), kMbIconError);
    return false;
  }
  const CCoreString user = GetVeltmarkUserName();
  const std::shared_ptr<CCoreString> password = GetVeltmarkPassword();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool accepted = m_veltmark.Login(user, *password, GetVeltmarkServer(), GetVeltmarkPort());
  QApplication::restoreOverrideCursor();
  // An accepted log-in is not enough; the communication must be up as well before this counts as
  // success.
  if (!accepted || !m_veltmark.IsCommunicationsAvailable()) {
    QString text = ToQString(ClientText(kStringVeltmarkLogInFailed));
    // The name is inserted by plain replacement, not through a format call, so a percent sign in
    // it stays ordinary text.
    text.replace(QStringLiteral("%s"), ToQString(user));
    (void)ShowMessage(nullptr, FromQString(text, false), kMbIconError);
    return false;
  }
  return true;
}

void CMainFrame::OnSetupVeltmark() {
  // Leaves only when the library is neither installed nor loaded; one that is loaded can still be
  // set up.
  if (!m_veltmark.IsInstalled() && !m_veltmark.IsDllLoaded()) {
    return;
  }
  CVeltmarkSetupDialog dialog(this);
  dialog.SetOwnerFrame(this);
  // The display and the connection are tested after the dialog because either may have gone while
  // it was open. Cancelling leaves the panes as they are.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kDialogOkId || m_display == nullptr || !IsConnected()) {
    return;
  }
  // The integration groups are tried only while communication is up. If they cannot be built, the
  // standard groups and the project pane take their place.
  if (!m_veltmark.IsCommunicationsAvailable() || !m_display->ShowIntegrationGroups()) {
    (void)m_display->ShowStandardGroups();
    (void)m_display->ShowProjectsAndFiles();
  } else {
    (void)m_display->ShowDefaultPane();
  }
}

void CMainFrame::LogInToWorkItems() {
  // No user name means the log-in was never set up, so this ends without a message. A missing
  // installation is reported only to users who have a name stored.
  if (GetVeltmarkUserName().IsEmpty()) {
    return;
  }
  if (!m_veltmark.IsInstalled()) {
    (void)ShowMessage(nullptr, ClientText(kStringVeltmarkNotInstalled), kMbIconError);
    return;
  }
  (void)ShowStatusMessage(kStringLoggingIntoVeltmark);
  (void)LogInToVeltmark();
  (void)ClearStatusMessage();
}

void CMainFrame::OnWorkItemConnectionLost() {
  (void)ShowMessage(nullptr, ClientText(kStringVeltmarkConnectionLost), kMbIconError, true);
  if (m_display != nullptr) {
    (void)m_display->ShowProjectsAndFiles();
  }
}

void CMainFrame::OnWorkItemShowActivity(int64_t item) {
  // Recorded before either way of showing the item is tried, so it is set even when the activity
  // window opens.
  m_pendingWorkItem = item;
  // An item of -1 skips the activity window and goes straight to the pane. The same happens when
  // the window cannot be run.
  if (item != -1 && IsWorkItemIntegrationUsable() && m_factory != nullptr &&
      m_factory->RunWorkItemActivity(*this, item)) {
    return;
  }
  // Without the activity window the item's pane is the nearest view.
  if (m_display != nullptr) {
    (void)m_display->ShowPane(kPaneVeltmarkItemActivity, 1);
  }
}

void CMainFrame::OnWorkItemOpenConversation(int32_t first, int32_t second) {
  if (m_display != nullptr) {
    (void)m_display->OpenConversation(first, second);
  }
}
