/*
 * Carries the data server from its file names to a listening port and down again, holding the
 * databases, links, router, listener and notifications that work together. SetFileNames loads the
 * options and may leave a startup detail that makes OpenDatabases refuse. Initialize connects the
 * parts by pointer before it starts them, so it has to run before OpenDatabases and
 * StartListening. OpenDatabases also brings the list of databases in the options into line with
 * what it could open. Shutdown and the destructor both close the sources of work first and the
 * databases after them.
 */
#include "dataserver/DataServerServiceInterface.h"

#include <cstdio>
#include <utility>

#include "dataserver/shell/DataServerServiceTables.h"
#include "dataserver/shell/ServiceOptionsFile.h"
#include "foundation/NISTTime.h"
#include "foundation/ServerAndPort.h"
#include "platform/ResourceLimits.h"
#include "transport/DefaultPorts.h"

namespace {

// Each database keeps up to 750 version data files open.
constexpr uint64_t kOpenFileLimit = 65536;

}  // namespace

// --- CDataServerSynchronizationTimer ----------------------------------------------------

CDataServerSynchronizationTimer::CDataServerSynchronizationTimer(CDataServerServiceInterface* owner) : m_owner(owner) {
  SetPeriod(kPeriodMs);
}

// Stops the ticks here, while OnTimer and m_owner still exist; by the time a base destructor runs
// this class is gone.
CDataServerSynchronizationTimer::~CDataServerSynchronizationTimer() { Shutdown(); }

void CDataServerSynchronizationTimer::OnTimer() {
  if (m_owner != nullptr) {
    m_owner->SynchronizeTimeNow();
  }
}

// --- CDataServerServiceInterface ------------------------------------------------------------

CDataServerServiceInterface::CDataServerServiceInterface() = default;

// Goes through the closing steps even when Shutdown has run already, so an object that was never
// shut down is taken apart in order too. The contexts are stopped last, because the links, the
// router, the listener and the databases were all given a pointer to m_contextManager in
// Initialize.
CDataServerServiceInterface::~CDataServerServiceInterface() {
  GetAutoBackupManager().StopProcessor();
  // The requester is a lambda that captures this and queues into m_databases, so it is taken back
  // before the databases close.
  GetAutoBackupManager().SetBackupRequester(nullptr);
  m_synchronizationTimer.Shutdown();
  m_notifications.StopDelivery();
  m_listener.CloseSocket();
  m_router.Shutdown();
  m_databases.CloseAllDatabases();
  m_notifications.Shutdown();
  m_contextManager.Stop();
}

void CDataServerServiceInterface::SetListenPortOverride(int32_t port) { m_portOverride = port; }

void CDataServerServiceInterface::SetListenAddressOverride(const CCoreString& address) { m_addressOverride = address; }

void CDataServerServiceInterface::SetListeningCallback(
    std::function<void(const std::string& address, int32_t port)> callback) {
  m_listeningCallback = std::move(callback);
}

// The names go by position: options, users, automatic backup. Missing ones become empty, and an
// empty name skips its step: with two names given, OpenDatabases sets no backup file name.
void CDataServerServiceInterface::SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) {
  SetDataFolder(dataFolder);
  m_optionsFileName = fileNames.size() > 0 ? fileNames[0] : CCoreString();
  m_userFileName = fileNames.size() > 1 ? fileNames[1] : CCoreString();
  m_autoBackupFileName = fileNames.size() > 2 ? fileNames[2] : CCoreString();
  if (!m_optionsFileName.IsEmpty()) {
    const CCoreString path = dataFolder + m_optionsFileName;
    m_options.SetOptionsFilePath(path);
    std::string problem;
    // Starting on defaults would drop the databases, the link secret and the
    // listen address at the first save: the start stops instead.
    if (ClassifyServiceOptionsLoad(m_options, m_options.LoadOptions(), &problem) == EServiceOptionsLoad::kDamaged) {
      CCoreString narrow(path);
      // A text in m_startupDetail is the signal to refuse: OpenDatabases prints it and returns
      // false before it opens or saves anything.
      m_startupDetail = std::string(narrow.GetBuffer()) + ": " + problem +
                        "; the file is kept as it is and the server does not start";
    }
  }
  // The manager builds its full path during this call from its owner's data folder, so
  // SetDataFolder has to come first.
  if (!m_userFileName.IsEmpty()) {
    (void)GetUserManager().SetUserDataFileName(m_userFileName);
  }
}

void CDataServerServiceInterface::Initialize() {
  (void)PlatformRaiseOpenFileLimit(kOpenFileLimit);
  // Every pointer below is set before the first Start, so that nothing which starts working meets
  // a part without its partners.
  m_links.SetContextManager(&m_contextManager);
  m_links.SetStatistics(&m_statistics);
  CDataServerDBInterfaceManager::Wiring wiring;
  wiring.server = this;
  wiring.contextManager = &m_contextManager;
  wiring.options = &m_options;
  wiring.statistics = &m_statistics;
  wiring.links = &m_links;
  wiring.roots = &m_roots;
  m_databases.Wire(wiring);
  m_router.SetContextManager(&m_contextManager);
  m_router.SetSwitch(&m_databases);
  m_listener.SetServer(this);
  m_listener.SetLinks(&m_links);
  (void)m_listener.SetContextManager(&m_contextManager);
  m_listener.SetIncomingRouter(&m_router);
  m_notifications.SetLinks(&m_links);
  (void)m_contextManager.Start();
  (void)m_router.Start();
  (void)m_databases.StartRemovalTimer();
  (void)m_synchronizationTimer.Start();
  // Set before StartProcessor, so that a backup which is due at once finds somewhere to go.
  GetAutoBackupManager().SetBackupRequester(
      [this](int64_t databaseId) { return m_databases.QueueBackup(databaseId); });
  (void)GetAutoBackupManager().StartProcessor();
}

// Damage is asked about before the result, since the two can differ: when the container refuses
// the file, ReadUsers returns true with no users, yet FoundDamagedFile is true. The event is then
// reported and the method still returns true.
bool CDataServerServiceInterface::ReadUserData() {
  const bool read = GetUserManager().ReadUsers();
  if (GetUserManager().FoundDamagedFile()) {
    ReportServerEvent(
        kDataServerEventUserDataUnreadable,
        CCoreString(
            "The user file is damaged; it is kept beside itself as \"<name>.damaged\" before it is written again."));
  } else if (!read) {
    // Reached only when the user manager has no owner or no file path, so there is no detail to
    // give.
    ReportServerEvent(kDataServerEventUserDataUnreadable, CCoreString());
  }
  return read;
}

std::unique_ptr<CNISTTime> CDataServerServiceInterface::MakeTimeClient() {
  // The client's defaults name no time server and never set the clock.
  return std::make_unique<CNISTTime>();
}

void CDataServerServiceInterface::SynchronizeTimeNow() {
  const std::unique_ptr<CNISTTime> time = MakeTimeClient();
  if (time != nullptr) {
    (void)time->SetSystemTimeFromTimeServer(false);
  }
}

void CDataServerServiceInterface::SynchronizeTime() {
  bool exists = false;
  const bool on = m_options.GetTimeSynchronization(&exists);
  // A missing option is stored as on, while this run goes by the value already read into on.
  if (!exists) {
    m_options.SetTimeSynchronization(true);
    (void)m_options.SaveOptions();
  }
  if (on) {
    SynchronizeTimeNow();
    m_synchronizationTimer.Enable();
  } else {
    m_synchronizationTimer.Disable();
    // Disabling stops later ticks; the wait covers one that is already running, so none is still
    // at work on return.
    m_synchronizationTimer.WaitForTickDone();
  }
}

// Returns false only for damaged options or unreadable roots; a database that fails does not stop
// the start. With three entries, one whose folder is missing, one that does not open and one that
// opens under a new id, the first stays listed, the second is removed, the third gets its new id,
// and the options are saved once.
bool CDataServerServiceInterface::OpenDatabases() {
  if (!m_startupDetail.empty()) {
    std::fprintf(stderr, "%s: %s\n", kDataServerServiceName, m_startupDetail.c_str());
    m_startupFailure = kDataServerEventOptionsUnreadable;
    return false;
  }
  ReportServerEvent(kDataServerEventTimeSyncStarted, CCoreString());
  SynchronizeTime();
  ReportServerEvent(kDataServerEventTimeSyncCompleted, CCoreString());
  // The name has to be in place before ReadSchedule, which is given none.
  if (!m_autoBackupFileName.IsEmpty()) {
    GetAutoBackupManager().SetAutoBackupDataFileName(GetDataFolder() + m_autoBackupFileName);
  }
  (void)GetAutoBackupManager().ReadSchedule();
  ReportServerEvent(kDataServerEventAutoBackupDataRead, CCoreString());

  std::string problem;
  // m_databases was handed a pointer to m_roots in Initialize, so the roots are filled before the
  // first folder is opened.
  if (!m_roots.Load(GetDataFolder(), &problem)) {
    ReportServerEvent(kDataServerEventDatabasesFailed, CCoreString(("The allowed roots: " + problem).c_str()));
    return false;
  }

  std::vector<CDataServerDatabaseEntry> failed;
  CCoreString reasons;
  bool changed = false;
  for (const CDataServerDatabaseEntry& entry : m_options.GetDatabaseEntries()) {
    if (!CDataServerDBInterfaceManager::PrepareDatabaseFolder(entry.folder)) {
      CCoreString detail("The folder ");
      detail += entry.folder;
      detail += " is missing or cannot be made writable.";
      ReportServerEvent(kDataServerEventDatabasesFailed, detail);
      // The entry stays in the options, unlike one in failed, so the next start tries the folder
      // again.
      continue;
    }
    const CDataServerDBInterfaceManager::OpenResult result = m_databases.OpenDatabaseFolder(entry.folder);
    if (!result.opened) {
      failed.push_back(entry);
      // All the problems go out in one event, separated by a space.
      if (!reasons.IsEmpty()) {
        reasons += " ";
      }
      reasons += result.problem;
      continue;
    }
    // The new id is in the repository header already.
    if (result.databaseId != entry.databaseId) {
      m_options.ReplaceDatabaseEntry(entry.folder, entry.databaseId, result.databaseId);
      changed = true;
    }
  }
  for (const CDataServerDatabaseEntry& entry : failed) {
    m_options.RemoveDatabaseEntry(entry.folder, entry.databaseId);
    changed = true;
  }
  if (changed) {
    (void)m_options.SaveOptions();
  }
  if (!failed.empty()) {
    ReportServerEvent(kDataServerEventDatabasesFailed, reasons);
  }
  return true;
}

// The overrides win over the options, and false means that the port is not usable or the listener
// could not open it.
bool CDataServerServiceInterface::StartListening() {
  const int32_t port = m_portOverride.value_or(m_options.GetPort());
  const CCoreString address = m_addressOverride.value_or(m_options.GetListenAddress());
  // Handed over before the listener opens, so the databases have the secret when the first
  // connection arrives.
  m_databases.SetLinkSecret(m_options.GetLinkSecret());
  // Port 0, which lets the system pick one, is accepted only as an override. An option has to be
  // above 0 before the cast; a negative override such as -1 becomes 4294967295 and is left to
  // IsValidPort to judge.
  const bool portUsable = m_portOverride.has_value() ? (port == 0 || IsValidPort(static_cast<uint32_t>(port)))
                                                     : (port > 0 && IsValidPort(static_cast<uint32_t>(port)));
  if (!portUsable) {
    return false;
  }
  // The command line's port is for this run: option 37 keeps its value,
  // and only a missing one is written, with its default.
  if (!m_portOverride.has_value() || !m_options.HasPort()) {
    // With an override of 9000 and no stored port, the default is stored, not 9000. Without an
    // override the port just read is written back.
    m_options.SetPort(m_portOverride.has_value() ? kDefaultDataServerPort : port);
    (void)m_options.SaveOptions();
  }
  if (!m_listener.Listen(port, address)) {
    return false;
  }
  (void)m_notifications.StartDelivery();
  // Called only once the port is open, and with the listener's own values: after an override of 0
  // this is how the caller learns the real port.
  if (m_listeningCallback) {
    CCoreString local = m_listener.GetLocalAddress();
    m_listeningCallback(local.GetBuffer() != nullptr ? local.GetBuffer() : "", m_listener.GetLocalPort());
  }
  return true;
}

bool CDataServerServiceInterface::ShutDownAfterStop() { return Shutdown(); }

// The result is false on every path, and ShutDownAfterStop passes it on, so it does not tell a
// first call from a repeated one.
bool CDataServerServiceInterface::Shutdown() {
  // The exchange lets one caller through, even when two arrive together; the other returns at
  // once, perhaps before the closing is finished.
  if (m_shutDown.exchange(true)) {
    return false;
  }
  GetAutoBackupManager().StopProcessor();
  // Connections are made inactive and pending transactions abandoned before the drain, which then
  // has less to wait for. Its result is ignored: after kDrainTimeoutMs the closing goes on
  // regardless.
  m_listener.SetConnectionsActive(false);
  m_listener.AbandonAllPendingTransactions();
  (void)m_contextManager.DrainForShutdown(kDrainTimeoutMs);
  m_notifications.StopDelivery();
  m_listener.CloseSocket();
  // The router passes its work to m_databases, so it is shut down before they close.
  m_router.Shutdown();
  m_databases.CloseAllDatabases();
  (void)m_listener.SetContextManager(nullptr);
  return false;
}

void CDataServerServiceInterface::ReportServerEvent(uint32_t id, const CCoreString& detail) {
  // ToNarrow converts in place, so it works on a copy of the const detail. A null buffer becomes
  // an empty text, as std::string must not be built from null.
  CCoreString copy(detail);
  copy.ToNarrow();
  const char* text = copy.GetBuffer();
  ReportEvent(id, std::string(text != nullptr ? text : ""));
}

bool CDataServerServiceInterface::QueueNotification(CDataServerNotification notification) {
  return m_notifications.QueueServerNotification(notification);
}

// A database does not clash with its own name: only a match under a different id counts, and no
// match at all gives false.
bool CDataServerServiceInterface::IsNameOfOtherDatabase(const CCoreString& name, int64_t databaseId) {
  const CDataServerDBInterfaceManager::DatabasePtr found = m_databases.FindDatabaseByName(name);
  return found != nullptr && found->GetDatabaseId() != databaseId;
}

CCoreString CDataServerServiceInterface::ToWireFolder(const CCoreString& folder) { return m_roots.ToWirePath(folder); }

bool CDataServerServiceInterface::ResolveWireFolder(const CCoreString& wire, CCoreString* path) {
  *path = CCoreString();
  // An empty wire text never reaches the roots, and an empty result counts as a failure, so true
  // always comes with a usable path text.
  return !wire.IsEmpty() && m_roots.ResolveWirePath(wire, path) && !path->IsEmpty();
}

bool CDataServerServiceInterface::HoldOutputFolder(const CCoreString& wire, CCoreString* path,
                                                   CPlatformHeldEntry* held) {
  return m_databases.HoldOutputFolder(wire, path, held);
}
