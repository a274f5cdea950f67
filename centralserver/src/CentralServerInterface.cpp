/*
 * Runs the central server's life cycle, from reading its files to closing its listeners, and holds
 * the global options that requests read and change. SetFileNames must come before Initialize,
 * which builds the paths from those names, loads the options and connects the managers, sockets
 * and router to one another. OpenDatabases then loads settings, accounts and lists, and
 * StartListening opens the two listeners. Shutdown undoes both stages and may run more than once.
 * The global options and their cached text share m_globalOptionsLock.
 */
#include "centralserver/CentralServerInterface.h"

#include <cstdio>

#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerText.h"
#include "dataserver/shell/ServiceOptionsFile.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/ServerAndPort.h"
#include "foundation/VersionInfo.h"
#include "platform/File.h"
#include "transport/CommNetHelpers.h"
#include "transport/DefaultPorts.h"

namespace {

// Log-ins waiting for a worker, per worker; a link whose log-in finds the
// queue full waits, so that the memory stays bounded.
constexpr uint32_t kLogInQueuedPerWorker = 16;

// Reads the listener option optionId: the host and port it names, each
// defaulted, an invalid port corrected, and the result written back.
CentralServerListenerAddress ConfigureListener(CCentralServerOptions& options, int32_t optionId,
                                               const std::string& defaultHost, int32_t defaultPort) {
  // These defaults stand when the option is empty. Otherwise both host and port are replaced by
  // what the split gives, and the port is checked afterwards.
  CentralServerListenerAddress address{defaultHost, defaultPort};
  const std::string text = options.GetText(optionId);
  if (!text.empty()) {
    CCoreString host;
    int32_t port = 0;
    (void)SplitServerAndPort(CoreStringFromUtf8(text), &host, &port);
    address.host = CoreStringToUtf8(host);
    address.port = port;
  }
  // The sign is tested before the cast, since a port of -1 would otherwise be checked as
  // 4294967295.
  if (address.port < 0 || !IsValidPort(static_cast<uint32_t>(address.port))) address.port = defaultPort;
  // Only the options in memory change here; WaitForStop saves them to the file.
  options.SetString(optionId, JoinServerAndPort(CoreStringFromUtf8(address.host), address.port));
  return address;
}

}  // namespace

CCentralServerInterface::CCentralServerInterface() = default;

CCentralServerInterface::~CCentralServerInterface() {
  Shutdown();
  // The socket's own destruction closes it once more; the accounts are
  // gone by then.
  m_adminSocket.SetAdminManager(nullptr);
}

// The names are taken by position: options, connection point servers, users, groups. Given two
// names, the user and group names become empty; names after the fourth are ignored. Paths are
// built by plain concatenation, so the data folder must end with its separator.
void CCentralServerInterface::SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) {
  m_dataFolder = CoreStringToUtf8(dataFolder);
  std::string* const names[] = {&m_optionsFileName, &m_cpServersFileName, &m_userFileName, &m_groupFileName};
  for (size_t i = 0; i < std::size(names); ++i) {
    *names[i] = i < fileNames.size() ? CoreStringToUtf8(fileNames[i]) : std::string();
  }
}

// Connects the objects but starts no thread and opens no listener. It cannot report failure: a
// damaged options file is noted in m_optionsLoad and m_startupDetail, and OpenDatabases turns that
// into a failed start.
void CCentralServerInterface::Initialize() {
  CCoreString pattern;
  if (pattern.LoadString(kCentralServerStringCPServerNamePattern)) m_cpServerNamePattern = CoreStringToUtf8(pattern);
  // A missing options file leaves every option at its default; one that is
  // there and does not load stops the start-up (OpenDatabases).
  const std::string optionsPath = m_dataFolder + m_optionsFileName;
  m_options.SetFilePath(CoreStringFromUtf8(optionsPath));
  std::string problem;
  m_optionsLoad = LoadServiceOptions(m_options, &problem);
  if (m_optionsLoad == EServiceOptionsLoad::kDamaged) {
    m_startupDetail = optionsPath + ": " + problem + "; the file is kept as it is and the server does not start";
  }
  m_options.SelectUser(CCoreString(kCentralServerOptionsSection));
  m_cpServersFile.SetFilePath(m_dataFolder + m_cpServersFileName);
  m_users.SetFilePath(m_dataFolder + m_userFileName);
  m_groups.SetFilePath(m_dataFolder + m_groupFileName);

  // Both listeners share one context manager and one router, so requests from administrators and
  // from connection point servers enter by the same Dispatch. The casts give the list a single
  // element type.
  for (CCommSocket* socket : {static_cast<CCommSocket*>(&m_adminSocket), static_cast<CCommSocket*>(&m_cpSocket)}) {
    (void)socket->SetContextManager(&m_contextManager);
    socket->SetIncomingRouter(&m_router);
  }
  m_adminSocket.SetAdminManager(&m_administrators);
  m_cpSocket.SetCentralServer(this);
  m_router.SetContextManager(&m_contextManager);
  m_router.SetCPInterfaceManager(&m_cpServers);
  m_router.SetServer(this);
  m_notifications.SetAdministrators(&m_administrators, &m_contextManager);
  m_cpServers.SetServer(this, &m_contextManager);
  m_cpServersFile.SetManager(&m_cpServers);
  m_administrators.SetOptions(&m_options);
  m_administrators.SetPasswordHash(&m_passwordHash);
  m_users.SetGroupManager(&m_groups);
  m_users.SetCPInterfaceManager(&m_cpServers);
  m_users.SetPasswordHash(&m_passwordHash);
  m_groups.SetUserManager(&m_users);
  // Held to the end of the method, so that the option values and the cached text become visible
  // together to the getters. SetOptions must precede ReadFromOptions, which needs the source to
  // read from.
  const CCoreLockGuard guard(m_globalOptionsLock);
  m_globalOptions.SetOptions(&m_options);
  m_globalOptions.ReadFromOptions();
  CCoreString text;
  m_globalOptionsText = m_options.GetGlobalAdditionalText(text) ? CoreStringToUtf8(text) : std::string();
}

// There is nothing to read at this step: users and groups are loaded in OpenDatabases, after the
// settings and the password hash are ready.
bool CCentralServerInterface::ReadUserData() { return true; }

// Records the event that explains the failed start and returns false, so that a caller can fail in
// a single return statement.
bool CCentralServerInterface::Fail(uint32_t eventId) {
  m_startupFailure = eventId;
  return false;
}

// Each step relies on those before it, and the first failure ends the start-up. Work begun by
// then, the log-in queue or the notification delivery, keeps running until Shutdown stops it.
bool CCentralServerInterface::OpenDatabases() {
  if (m_optionsLoad == EServiceOptionsLoad::kDamaged) {
    std::fprintf(stderr, "%s: %s\n", kCentralServerServiceName, m_startupDetail.c_str());
    return Fail(kCentralServerEventOptionsUnreadable);
  }
  std::string problem;
  // Any result but kRead stops the start, so the settings file is required, unlike the options
  // file, which may be missing.
  if (m_settings.Load(m_dataFolder + kCentralServerSettingsFileName, &problem) !=
      ECentralServerSettingsResult::kRead) {
    // The problem names a line and a key, never a value.
    m_startupDetail = m_dataFolder + kCentralServerSettingsFileName + ": " + problem;
    std::fprintf(stderr, "%s: %s\n", kCentralServerServiceName, m_startupDetail.c_str());
    return Fail(kCentralServerEventSettingsUnreadable);
  }
  // The administrators and the users share this hash object, so its cost is set before an account
  // is loaded or created with it.
  if (!m_passwordHash.SetCost(m_settings.GetHashOperations(), m_settings.GetHashMemoryBytes())) {
    return Fail(kCentralServerEventSettingsUnreadable);
  }
  // A setting of 0 means as many workers as the password hash allows at once. The queue grows with
  // the workers: 4 workers give room for 64 waiting log-ins.
  const uint32_t workers = m_settings.GetLogInWorkers() != 0
                               ? m_settings.GetLogInWorkers()
                               : static_cast<uint32_t>(CPasswordHash::GetConcurrencyLimit());
  m_logInChecks = std::make_unique<CServiceWorkQueue>(workers, size_t{kLogInQueuedPerWorker} * workers);
  if (!m_logInChecks->Start()) return Fail(kCentralServerEventUnspecifiedError);
  m_logInChecksRunning = true;
  LoadAdministrators();
  (void)m_notifications.StartDelivery();
  // A damaged list of connection point servers is copied aside and replaced by a default entry,
  // while damaged groups or users stop the start below. A missing group or user list stops
  // nothing.
  if (!LoadRegisteredCPServers()) return Fail(kCentralServerEventCPServersFailed);
  // A list that exists but cannot be read whole stops the start-up, the
  // file untouched: starting without it would lose it at the first save.
  if (m_groups.Load() == ECentralServerListLoad::kDamaged) return Fail(kCentralServerEventGroupDataUnreadable);
  if (m_users.Load() == ECentralServerListLoad::kDamaged) return Fail(kCentralServerEventUserDataUnreadable);
  return true;
}

void CCentralServerInterface::LoadAdministrators() {
  if (m_administrators.Load()) {
    // The accounts are the installation's: the settings' first password
    // must not stay in the clear, nor ever make or reset an account.
    ForgetInitialAdministrator();
    return;
  }
  if (m_optionsLoad == EServiceOptionsLoad::kDamaged || !m_settings.HasInitialAdministrator()) {
    // Only reported: the start-up goes on without an administrator.
    ReportEvent(kCentralServerEventNoAdministrator);
    return;
  }
  if (m_administrators.AddAdministrator(m_settings.GetInitialAdministratorName(),
                                        m_settings.GetInitialAdministratorPassword(), true)) {
    // The password leaves the settings file only once the account exists. If adding it fails, the
    // entry stays there for the next start.
    ForgetInitialAdministrator();
  }
}

void CCentralServerInterface::ForgetInitialAdministrator() {
  if (!m_settings.HasInitialAdministrator()) return;
  const std::string path = m_dataFolder + kCentralServerSettingsFileName;
  std::string problem;
  // A failed removal is reported but does not stop the start-up.
  if (!CCentralServerSettings::RemoveInitialAdministrator(path, &problem)) {
    ReportEvent(kCentralServerEventSettingsUnreadable, path + ": the initial administrator's password could not be "
                                                              "removed: " + problem);
  }
}

bool CCentralServerInterface::LoadRegisteredCPServers() {
  const ECentralServerListLoad loaded = m_cpServersFile.Load();
  // A list that loads but is empty is treated like an unreadable one, so the server ends up with
  // at least one entry.
  if (loaded == ECentralServerListLoad::kLoaded && m_cpServers.GetCount() > 0) return true;
  const std::string& path = m_cpServersFile.GetFilePath();
  // The copy must be made before Save below overwrites the file. If it cannot be made, the method
  // gives up and leaves the original as it is.
  if (loaded != ECentralServerListLoad::kMissing && PlatformFileExists(path) && !KeepDamagedListFile(path)) {
    return false;
  }
  // Clears entries that a partly read list may have left, so that the default is the only one.
  m_cpServers.RemoveAll();
  if (m_cpServers.AddCPServer(BuildDefaultCPServerName(), "", "") < 0) return false;
  return m_cpServersFile.Save();
}

// The two defaults differ in origin: connection point servers get the local host name,
// administrators the host named by a separate option.
void CCentralServerInterface::ConfigureListeners(CentralServerListenerAddress* cp,
                                                 CentralServerListenerAddress* admin) {
  *cp = ConfigureListener(m_options, kCentralOptionCPListenerAddress, CoreStringToUtf8(GetLocalHostName()),
                          kDefaultCentralConnectionPointPort);
  *admin = ConfigureListener(m_options, kCentralOptionAdminListenerAddress,
                             m_options.GetText(kCentralOptionAdminListenerHost), kDefaultCentralAdministratorPort);
}

bool CCentralServerInterface::StartListening() {
  if (!m_contextManager.Start() || !m_router.Start()) return false;
  // Set before the listeners are tried, so that Shutdown also stops the context manager and the
  // router when neither port could be opened.
  m_listening = true;
  CentralServerListenerAddress cp;
  CentralServerListenerAddress admin;
  ConfigureListeners(&cp, &admin);
  const auto listen = [this](CCommSocket& socket, const CentralServerListenerAddress& address, int32_t port,
                             const char* what) {
    // Overrides from the start apply to this run only; the options keep the configured address. A
    // negative port means no override, so -1 takes address.port, while 0 is passed on as given.
    const std::string& host = m_overrides.address.empty() ? address.host : m_overrides.address;
    if (!socket.IsConnected() && !socket.Listen(port < 0 ? address.port : port, CoreStringFromUtf8(host))) {
      return false;
    }
    Announce(socket, what);
    return true;
  };
  const bool cpListens = listen(m_cpSocket, cp, m_overrides.cpPort, "connection point servers");
  const bool adminListens = listen(m_adminSocket, admin, m_overrides.adminPort, "administrators");
  // One open listener is enough. Both were tried into variables of their own, as a direct || would
  // skip the second once the first had succeeded.
  return cpListens || adminListens;
}

void CCentralServerInterface::Announce(const CCommSocket& socket, const char* what) const {
  if (!m_announce) return;
  const std::string address = CoreStringToUtf8(socket.GetLocalAddress());
  std::printf("%s listening on %s:%d for %s\n", kCentralServerServiceName, address.c_str(), socket.GetLocalPort(),
              what);
  // Output to a pipe or file is buffered, so without the flush a program waiting for this line
  // might not see it until much later.
  std::fflush(stdout);
}

bool CCentralServerInterface::WaitForStop() {
  // Keeps the listener addresses written back at start.
  (void)m_options.Save();
  return CServiceShellServer::WaitForStop();
}

bool CCentralServerInterface::ShutDownAfterStop() {
  Shutdown();
  return true;
}

// Called on a normal stop and again by the destructor. The queue, the delivery and the links are
// stopped outside the m_listening test, because they may be running although the start failed
// before listening.
void CCentralServerInterface::Shutdown() {
  // The checks answer through the links and the listeners: they end first,
  // those not begun released unanswered.
  m_logInChecksRunning = false;
  if (m_logInChecks != nullptr) m_logInChecks->Stop();
  m_notifications.StopDelivery();
  // Cleared at once so that a second call skips this block. Both sockets are made inactive before
  // the context manager stops, and they are closed after it.
  if (m_listening) {
    m_listening = false;
    m_adminSocket.SetActive(false);
    m_cpSocket.SetActive(false);
    m_contextManager.Stop();
    m_adminSocket.CloseSocket();
    m_cpSocket.CloseSocket();
    m_router.Shutdown();
  }
  // The links' own threads serve requests with the user and group managers,
  // which are gone before the link manager is.
  m_cpServers.StopAll();
}

// Puts the host name in place of the first %s: the pattern "Server %s" on host alpha gives "Server
// alpha". It is a plain text replacement, so other percent signs stay as they are. Without a %s
// the host name alone is used.
std::string CCentralServerInterface::BuildDefaultCPServerName() const {
  const std::string host = CoreStringToUtf8(GetLocalHostName());
  const size_t slot = m_cpServerNamePattern.find("%s");
  if (m_cpServerNamePattern.empty() || slot == std::string::npos) return host;
  std::string name = m_cpServerNamePattern;
  name.replace(slot, 2, host);
  return name;
}

std::string CCentralServerInterface::GetProgramVersionText() {
  const CVersionInfo version;
  return CoreStringToUtf8(version.GetProductVersion());
}

void CCentralServerInterface::NotifySystemChanged() { (void)m_notifications.QueueNotification(0); }

// The queue takes these arguments in the reverse order. Four of the five are int32_t, so two of
// them swapped by mistake would still compile.
void CCentralServerInterface::NotifyIntegrityCheck(int32_t linkId, int64_t databaseId, int32_t errorCount,
                                                   int32_t percent, int32_t phase) {
  (void)m_notifications.QueueIntegrityCheckNotification(phase, percent, errorCount, databaseId, linkId);
}

void CCentralServerInterface::NotifyBackupCompleted(int32_t linkId, int64_t databaseId) {
  (void)m_notifications.QueueBackupCompletedNotification(databaseId, linkId);
}

// The position is the meaning: workspaces, explicit log-in, check-in comments, change set
// association, password change. SetGlobalOptions reads the same indexes 0 to 4, so a change of
// order must be made in both.
std::array<uint8_t, kGroupFlagCount> CCentralServerInterface::GetSystemFlags() const {
  const CCoreLockGuard guard(m_globalOptionsLock);
  return {static_cast<uint8_t>(m_globalOptions.GetRequireUserWorkspaces() ? 1 : 0),
          static_cast<uint8_t>(m_globalOptions.GetRequireExplicitLogIn() ? 1 : 0),
          static_cast<uint8_t>(m_globalOptions.GetRequireCheckInComments() ? 1 : 0),
          static_cast<uint8_t>(m_globalOptions.GetRequireChangeSetAssociation() ? 1 : 0),
          static_cast<uint8_t>(m_globalOptions.GetAllowPasswordChange() ? 1 : 0)};
}

std::string CCentralServerInterface::GetGlobalOptionsText() const {
  const CCoreLockGuard guard(m_globalOptionsLock);
  return m_globalOptionsText;
}

int32_t CCentralServerInterface::GetDateOrder() const {
  const CCoreLockGuard guard(m_globalOptionsLock);
  return m_globalOptions.GetDateOrder();
}

// The lock is held through the save, so readers wait for the file but never see half of a change.
// False means that the save failed; the new values stay in effect in memory all the same.
bool CCentralServerInterface::SetGlobalOptions(const std::array<uint8_t, kGroupFlagCount>& flags, int32_t dateOrder,
                                               const std::string& text) {
  const CCoreLockGuard guard(m_globalOptionsLock);
  m_globalOptions.SetRequireUserWorkspaces(flags[0] != 0);
  m_globalOptions.SetRequireExplicitLogIn(flags[1] != 0);
  m_globalOptions.SetRequireCheckInComments(flags[2] != 0);
  m_globalOptions.SetRequireChangeSetAssociation(flags[3] != 0);
  m_globalOptions.SetAllowPasswordChange(flags[4] != 0);
  m_globalOptions.SetDateOrder(dateOrder);
  m_globalOptions.SetAdditionalText(CoreStringFromUtf8(text));
  // Keeps the copy that GetGlobalOptionsText returns in step with the option just set.
  m_globalOptionsText = text;
  m_globalOptions.WriteToOptions();
  return m_options.Save();
}
