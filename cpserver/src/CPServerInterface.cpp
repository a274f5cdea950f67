/*
 * Holds the parts of the connection point server and runs them from start to stop. Initialize
 * loads the options and ties routers, links, users and notifications together, OpenDatabases sets
 * up the central and data server links, and StartListening then opens the client port. Shutdown
 * ends the traffic in a fixed order and StopAll stops the parts themselves. In between, the log-in
 * and log-out methods keep three things in step: the user maps, the client connection's logged-in
 * mark and what the central server believes.
 */
#include "cpserver/CPServerInterface.h"

#include <cstdio>
#include <vector>

#include "cpserver/CPServerServiceTables.h"
#include "dataserver/shell/ServiceOptionsFile.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/PathHelpers.h"
#include "foundation/ServerAndPort.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/DefaultPorts.h"

namespace {

// Ten seconds, passed to the context manager's drain in step 5 of Shutdown.
constexpr uint32_t kIdleWaitMs = 10000;

// A string that cannot be loaded becomes empty, and FormatWithHost then falls back to the bare
// host name.
std::string LoadText(int32_t id) {
  CCoreString text;
  return text.LoadString(id) ? CoreStringToUtf8(text) : std::string();
}

// The sign is tested before the cast, since -1 as an unsigned number would be 4294967295.
bool IsValidPortNumber(int32_t port) { return port >= 0 && IsValidPort(static_cast<uint32_t>(port)); }

}  // namespace

// After this a non-empty m_programFolder ends in '/', which GetUninstallerPath relies on when it
// appends the file name. If no folder can be found it stays empty rather than turning into "/",
// the root.
CCPServerInterface::CCPServerInterface(std::string programFolder) : m_programFolder(std::move(programFolder)) {
  if (m_programFolder.empty()) m_programFolder = CoreStringToUtf8(GetModuleFolder());
  if (!m_programFolder.empty() && m_programFolder.back() != '/') m_programFolder.push_back('/');
}

// Shutdown does nothing if it already ran, but StopAll runs here in any case. Traffic has to end
// before the routers and the context manager are stopped.
CCPServerInterface::~CCPServerInterface() {
  Shutdown();
  StopAll();
}

// The position decides the meaning: first the options file, then the data server list. A missing
// name stays empty and Initialize skips that file. Initialize also joins folder and name without a
// separator, so dataFolder has to end in one, and this call has to come first.
void CCPServerInterface::SetFileNames(const CCoreString& dataFolder, std::span<const CCoreString> fileNames) {
  m_dataFolder = CoreStringToUtf8(dataFolder);
  m_optionsFileName = !fileNames.empty() ? CoreStringToUtf8(fileNames[0]) : std::string();
  m_dataServerListFileName = fileNames.size() > 1 ? CoreStringToUtf8(fileNames[1]) : std::string();
}

// Reports no failure itself. Damaged options are remembered in m_startupDetail, which
// OpenDatabases checks, and a part that does not start leaves m_running false, which
// StartListening checks.
void CCPServerInterface::Initialize() {
  m_dataServerNamePattern = LoadText(kCPServerStringDataServerNamePattern);
  m_serverNamePattern = LoadText(kCPServerStringServerNamePattern);
  // A missing options file leaves every option at its default; one that is
  // there and does not load stops the start-up (OpenDatabases).
  if (!m_optionsFileName.empty()) {
    const std::string path = m_dataFolder + m_optionsFileName;
    m_options.SetFilePath(CoreStringFromUtf8(path));
    std::string problem;
    if (LoadServiceOptions(m_options, &problem) == EServiceOptionsLoad::kDamaged) {
      m_startupDetail = path + ": " + problem + "; the file is kept as it is and the server does not start";
    }
  }
  m_options.SelectUser(CCoreString(kCPServerOptionsSection));
  if (!m_dataServerListFileName.empty()) m_dataServers.SetFilePath(m_dataFolder + m_dataServerListFileName);

  (void)m_clientInterface.SetContextManager(&m_contextManager);
  m_clientInterface.SetIncomingRouter(&m_incomingRouter);
  m_clientInterface.SetOwner(this);
  (void)m_centralServer.SetContextManager(&m_contextManager);
  m_centralServer.SetIncomingRouter(&m_centralRouter);
  m_centralServer.SetOwner(this);
  m_incomingRouter.SetContextManager(&m_contextManager);
  m_incomingRouter.SetOwner(this, &m_dataServers, &m_centralServer);
  m_centralRouter.SetContextManager(&m_contextManager);
  m_centralRouter.SetOwner(this);
  m_dataServerRouter.SetContextManager(&m_contextManager);
  m_dataServerRouter.SetOwner(this, &m_dataServers);
  m_dataServers.SetOwner(this, &m_contextManager, &m_dataServerRouter);
  m_users.SetServer(this);
  m_notifications.SetOwner(this);

  // Starting comes after the wiring above, so that a running router already has its owner and
  // context manager. The chain stops at the first part that fails, leaving the later ones
  // unstarted.
  m_running = m_contextManager.Start() && m_incomingRouter.Start() && m_centralRouter.Start() &&
              m_dataServerRouter.Start();
  (void)m_notifications.StartDelivery();
}

bool CCPServerInterface::ReadUserData() { return true; }

// Only damaged options make this fail. The results of both link steps are dropped on purpose: the
// server comes up even when the central server or the data server list is not available.
bool CCPServerInterface::OpenDatabases() {
  if (!m_startupDetail.empty()) {
    std::fprintf(stderr, "%s: %s\n", kCPServerServiceName, m_startupDetail.c_str());
    m_startupFailure = kCPServerEventOptionsUnreadable;
    return false;
  }
  (void)ConnectToCentralServer();
  (void)StartDataServerLinks();
  return true;
}

bool CCPServerInterface::StartListening() { return m_running && StartClientListener(); }

// With no address stored, the local host and the default port are assumed and saved, so the next
// start finds them in the options. A missing secret, an address that does not split or one that is
// not accepted all end in the same event and false.
bool CCPServerInterface::ConnectToCentralServer() {
  std::string address = m_options.GetText(kCPOptionCentralServer);
  if (address.empty()) {
    address = CoreStringToUtf8(JoinServerAndPort(GetLocalHostName(), kDefaultCentralConnectionPointPort));
    m_options.SetText(kCPOptionCentralServer, address);
    (void)m_options.Save();
  }
  CCoreString host;
  int32_t port = 0;
  // Without the link secret the link could prove nothing, and would
  // believe whatever answers: it is not tried at all.
  if (!GetLinkSecret().empty() && SplitServerAndPort(CoreStringFromUtf8(address), &host, &port) &&
      m_centralServer.SetAddress(CoreStringToUtf8(host), port)) {
    return true;
  }
  ReportEvent(kCPServerEventCentralServerFailed);
  return false;
}

bool CCPServerInterface::StartDataServerLinks() {
  // Set before the list is loaded, so the text is in place for links that come out of it.
  m_dataServerConnectionText = m_options.GetText(kCPOptionLinkSecret);
  // The list reports its own event when it cannot be written.
  return m_dataServers.LoadOrCreateList(GetLocalHostName(), CoreStringFromUtf8(FormatDataServerName()));
}

bool CCPServerInterface::StartClientListener() {
  const std::string address =
      m_addressOverride.empty() ? m_options.GetText(kCPOptionListenAddress) : m_addressOverride;
  int32_t port = m_options.GetNumber(kCPOptionClientPort, 0);
  // A stored port that fails the check, such as -1, is replaced by the default and saved, so the
  // options file is repaired as well.
  if (!IsValidPortNumber(port)) {
    port = kDefaultConnectionPointClientPort;
    m_options.SetInteger(kCPOptionClientPort, port);
    (void)m_options.Save();
  }
  // Applied after the save above, so an override counts for this run and never reaches the options
  // file. A negative value means no override; 0 is passed on.
  if (m_portOverride >= 0) port = m_portOverride;
  if (!m_clientInterface.Listen(port, CoreStringFromUtf8(address))) return false;
  // Address and port are asked of the listener once it is up, so the callback hears what is in use
  // and not what was requested.
  if (m_listening) m_listening(CoreStringToUtf8(m_clientInterface.GetLocalAddress()), m_clientInterface.GetLocalPort());
  return true;
}

bool CCPServerInterface::ShutDownAfterStop() { return Shutdown(); }

// Runs once; a later call returns true whatever the first one returned. Clients are silenced
// first, then the links and notifications stop producing work, and what is left is drained while
// the sockets are still there. The context managers are detached last, since the steps before
// still use them.
bool CCPServerInterface::Shutdown() {
  if (m_shutDown) return true;
  m_shutDown = true;
  // 1: no new client work; what waits on the client connections ends.
  m_clientInterface.SetActive(false);
  m_clientInterface.AbandonPendingTransactions();
  // 2.
  m_centralServer.Shutdown();
  // 3.
  m_dataServers.StopAllLinks();
  // 4.
  m_notifications.StopDelivery();
  // 5.
  (void)m_contextManager.DrainForShutdown(kIdleWaitMs);
  // 6.
  m_clientInterface.CloseSocket();
  // Only this result is returned; the outcome of the drain is ignored.
  const bool closed = m_centralServer.CloseSocket();
  // 7.
  (void)m_clientInterface.SetContextManager(nullptr);
  (void)m_centralServer.SetContextManager(nullptr);
  return closed;
}

// Unlike Shutdown this has no guard against running twice. The context manager stops last because
// the links and routers above it were given it in Initialize.
void CCPServerInterface::StopAll() {
  // Cleared first, so a connection that ends from here on finds no owner to call back.
  m_clientInterface.SetOwner(nullptr);
  m_clientInterface.StopForGood();
  m_centralServer.StopForGood();
  m_incomingRouter.Shutdown();
  m_centralRouter.Shutdown();
  m_dataServerRouter.Shutdown();
  m_notifications.Shutdown();
  m_users.RemoveAll();
  m_contextManager.Stop();
}

// Creates the session, has the central server accept it, puts it in the maps and then announces
// it. Once the central server has accepted, a failure must also undo that, or the user would stay
// logged in there without a session here.
int32_t CCPServerInterface::LogInUser(const std::string& name, const std::string& password, int64_t* userId,
                                      std::string* fullName, int32_t connectionId) {
  *userId = -1;
  fullName->clear();
  // A connection carries one session; a second log-in on it is refused
  // before the central server is asked.
  if (m_users.FindUserByConnection(connectionId) != nullptr) return kCPLogInFailed;
  const CCPServerUserPtr user = CCPServerUserManager::CreateUser(name, password, connectionId);
  if (user == nullptr) return kCPLogInFailed;
  // The result is passed back unchanged, which matters to OnLogIn: a refusal by the central server
  // counts as a wrong guess, while the kCPLogInFailed used for local trouble does not.
  const int32_t result = m_centralServer.LogInUser(name, password, userId, *user);
  if (result != kCPLogInAccepted) return result;
  // The old session of the same name goes only now that the central server
  // accepted: a wrong password cannot throw a user out. It leaves the maps
  // before its connection closes, so that its removal logs nobody out
  // centrally.
  CCPServerUserPtr replaced;
  if (!m_users.ReplaceUser(user, &replaced)) {
    (void)m_centralServer.LogOutUser(*user);
    return kCPLogInFailed;
  }
  m_users.CloseUserConnection(replaced);
  // A connection that ended while the central server was asked found no
  // session to end: this one ends here.
  if (!m_clientInterface.IsConnectionUp(connectionId)) {
    // If DeleteUser returns false, the session was already removed elsewhere, for instance by
    // LogOutConnection, which queues the central log-out itself. Logging out here as well would
    // tell the central server twice.
    if (m_users.DeleteUser(user)) (void)m_centralServer.LogOutUser(*user);
    return kCPLogInFailed;
  }
  *fullName = user->GetFullName();
  // Comes ahead of the mark and the answer, so the session is on its way to the data servers
  // before the client can send requests under it.
  m_dataServers.SendSessionToAll(user);
  // Before the answer goes out: the client's next request is a logged-in one.
  m_clientInterface.MarkLoggedIn(connectionId, true);
  return kCPLogInAccepted;
}

// For a connection that has ended; -1 stands for no connection. When two threads race to end the
// same session, the one whose DeleteUser succeeds queues the log-out.
bool CCPServerInterface::LogOutConnection(int32_t connectionId) {
  if (connectionId == -1) return false;
  const CCPServerUserPtr user = m_users.FindUserByConnection(connectionId);
  if (user == nullptr || !m_users.DeleteUser(user)) return false;
  // The central server is told on the central request queue: this runs on
  // the ended connection's thread under the listener's lock.
  (void)m_incomingRouter.GetCentralRequestQueue().QueueLogOut(user);
  return true;
}

// Calls the central server directly, unlike LogOutConnection, so the caller has to be on a thread
// that may wait. The optional removed is filled only when the session was really deleted here; a
// user without a connection is left alone.
bool CCPServerInterface::LogOutUserById(int64_t userId, CCPServerUserPtr* removed) {
  if (removed != nullptr) *removed = nullptr;
  const CCPServerUserPtr user = m_users.FindUserById(userId);
  if (user == nullptr || user->GetConnectionId() == -1) return false;
  const int32_t connectionId = user->GetConnectionId();
  (void)m_centralServer.LogOutUser(*user);
  if (!m_users.DeleteUser(user)) return false;
  // The connection stays, but must log in again.
  m_clientInterface.MarkLoggedIn(connectionId, false);
  if (removed != nullptr) *removed = user;
  return true;
}

// The reference in found keeps the socket alive while its address is read. A connection that is
// gone, or an entry of another class, makes the cast yield null and the address empty.
std::string CCPServerInterface::GetClientAddress(int32_t connectionId) const {
  if (connectionId < 0) return {};
  const CCommSocketRef found = m_contextManager.FindSocket(connectionId);
  const auto* connection = dynamic_cast<const CCommSocket*>(found.get());
  return connection != nullptr ? CoreStringToUtf8(connection->GetRemoteAddress()) : std::string();
}

void CCPServerInterface::CloseClientConnection(int32_t connectionId) {
  m_clientInterface.CloseConnection(connectionId);
}

bool CCPServerInterface::RouteDatabaseTransaction(CCommTransactionContext* context) {
  return m_dataServers.RouteAdministrationTransaction(context);
}

// Replaces the first "%s" as plain text, so other percent signs in the pattern are harmless. With
// host "alpha", "Server on %s" gives "Server on alpha"; a pattern without the slot gives "alpha".
std::string CCPServerInterface::FormatWithHost(const std::string& pattern) const {
  const std::string host = CoreStringToUtf8(GetLocalHostName());
  const size_t slot = pattern.find("%s");
  if (pattern.empty() || slot == std::string::npos) return host;
  std::string name = pattern;
  name.replace(slot, 2, host);
  return name;
}

std::string CCPServerInterface::FormatServerName() const { return FormatWithHost(m_serverNamePattern); }

std::string CCPServerInterface::FormatDataServerName() const { return FormatWithHost(m_dataServerNamePattern); }

// Not const, because the first call without a stored name puts the default into the options. It
// does not save them.
std::string CCPServerInterface::GetServerName() {
  std::string name = m_options.GetText(kCPOptionServerName);
  if (name.empty()) {
    name = FormatServerName();
    m_options.SetText(kCPOptionServerName, name);
  }
  return name;
}

// An empty name is refused because GetServerName reads empty as not set. Saving is up to the
// caller, as OnSetName does.
bool CCPServerInterface::SetServerName(const std::string& name) {
  if (name.empty()) return false;
  return m_options.SetText(kCPOptionServerName, name);
}

// Returns a copy made under the lock; a reference would be read after the lock is released.
std::string CCPServerInterface::GetGlobalOptionsText() const {
  const CCoreLockGuard guard(m_textLock);
  return m_globalOptionsText;
}

void CCPServerInterface::SetGlobalOptionsText(const std::string& text) {
  const CCoreLockGuard guard(m_textLock);
  m_globalOptionsText = text;
}

std::string CCPServerInterface::GetLinkSecret() const { return m_options.GetText(kCPOptionLinkSecret); }

std::string CCPServerInterface::GetUninstallerPath() const { return m_programFolder + kCPServerUninstallerName; }
