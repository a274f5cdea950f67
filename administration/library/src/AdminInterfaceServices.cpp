// The service operations over CServiceControl: this computer's registry,
// or another computer's manager from OpenRemoteServiceManager.

#include <cstdlib>

#include "AdminServiceText.h"
#include "administration/library/AdminInterface.h"
#include "foundation/PathHelpers.h"
#include "platform/Clock.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceRegistry.h"
#include "platform/Thread.h"
#include "transport/CommNetHelpers.h"

namespace {

// Installs, starts, stops and removes the servers as services. Operations that take a host get
// their control from OpenServiceManager, while creation and deletion work on this computer's
// control alone. The general methods take a service name; the macro wraps them per server, and the
// composites run those wrappers in a fixed order, central server first when starting and last when
// stopping. Waits are bounded by m_timings.windowMs on the monotonic clock. SetLocalServiceControl
// has to come first, because the local control is used without a null check.
std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// Compares whole names, case included. The pointer leads into the program table and is not the
// caller's to free; null means the name is none of the known servers.
const CAdminServerProgram* FindProgram(const std::string& name) {
  for (const CAdminServerProgram& program : kAdminServerPrograms) {
    if (name == program.name) return &program;
  }
  return nullptr;
}

// Milliseconds since start on the monotonic clock.
uint64_t Since(uint64_t start) { return PlatformTickMs() - start; }

bool IsRunning(const CServiceStatus& status) {
  return status.installed && status.state == EPlatformServiceState::kRunning;
}

}  // namespace

void CAdminInterface::SetLocalServiceControl(std::unique_ptr<CServiceControl> control,
                                             const std::string& registryRoot) {
  // Takes over ownership and drops the earlier control, so a pointer obtained from
  // OpenServiceManager before this call must not be used after it.
  m_localServiceControl = std::move(control);
  m_serviceRegistryRoot = WithSlash(registryRoot);
}

void CAdminInterface::SetServerDataRoot(const CCoreString& root) {
  // Stored with its slash because GetServerDataFolder appends the subfolder directly.
  m_serverDataRoot = CCoreString(WithSlash(AdminText(root)).c_str());
}

CCoreString CAdminInterface::GetServerDataFolder(const CCoreString& name) {
  const std::string text = AdminText(name);
  const CAdminServerProgram* program = FindProgram(text);
  // An unknown name gives an empty folder, which CreateServerService and the options file code
  // both take as a refusal.
  if (program == nullptr) return CCoreString();
  // The registry keeps every placed server's entry, whatever manager runs it.
  CServiceRegistry registry(m_serviceRegistryRoot);
  CServiceEntry entry;
  // A folder recorded in the registry wins over the default, so a server placed with another data
  // root is still found where its files are.
  if (registry.ReadEntry(text, &entry) == EServiceResult::kOk && !entry.dataFolder.empty()) {
    return CCoreString(WithSlash(entry.dataFolder).c_str());
  }
  return CCoreString((AdminText(m_serverDataRoot) + program->dataSubfolder).c_str());
}

void CAdminInterface::SetServiceEnvironment(std::vector<std::string> environment) {
  // The flag is kept apart from the list so that an empty list counts as set: the service then
  // gets none of this process's variables passed on.
  m_serviceEnvironmentSet = true;
  m_serviceEnvironment = std::move(environment);
}

// Returns a borrowed pointer. For another computer the control is owned by *remote, which the
// caller must keep alive as long as it uses the pointer; for this computer *remote stays empty.
// Null means the text was invalid or the remote manager could not be opened.
CServiceControl* CAdminInterface::OpenServiceManager(const CCoreString& host,
                                                     std::unique_ptr<CServiceControl>* remote) {
  remote->reset();
  // A text that could never go to ssh is not even looked up.
  const std::string text = AdminText(host);
  if (!text.empty() && !IsValidRemoteHostText(text)) return nullptr;
  if (IsThisComputerHost(host)) return m_localServiceControl.get();
  *remote = OpenRemoteServiceManager(host);
  return remote->get();
}

bool CAdminInterface::QueryServiceState(const CCoreString& name, const CCoreString& host) {
  std::unique_ptr<CServiceControl> remote;
  CServiceControl* control = OpenServiceManager(host, &remote);
  if (control == nullptr) return false;
  CServiceStatus status;
  // False covers a stopped or absent service as well as a query that failed, so it does not prove
  // that the server is down.
  return control->Query(AdminText(name), &status) == EServiceResult::kOk && IsRunning(status);
}

bool CAdminInterface::IsServiceInstalled(const CCoreString& name, const CCoreString& host) {
  std::unique_ptr<CServiceControl> remote;
  CServiceControl* control = OpenServiceManager(host, &remote);
  if (control == nullptr) return false;
  CServiceStatus status;
  return control->Query(AdminText(name), &status) == EServiceResult::kOk && status.installed;
}

bool CAdminInterface::StartServerService(const CCoreString& name, const CCoreString& host) {
  std::unique_ptr<CServiceControl> remote;
  CServiceControl* control = OpenServiceManager(host, &remote);
  if (control == nullptr) return false;
  const std::string text = AdminText(name);
  CServiceStatus status;
  // A running server counts as started, and no start request is sent.
  if (control->Query(text, &status) == EServiceResult::kOk && IsRunning(status)) return true;
  const uint64_t start = PlatformTickMs();
  while (Since(start) < m_timings.windowMs) {
    // Each attempt is given what is left of the window, not a whole window of its own.
    const auto remaining = static_cast<uint32_t>(m_timings.windowMs - Since(start));
    const EServiceResult result = control->Start(text, remaining);
    if (result == EServiceResult::kOk || result == EServiceResult::kAlreadyRunning) return true;
    // A start that timed out has been stopped by the manager, and nothing
    // else can change by trying again.
    if (result != EServiceResult::kStartFailed && result != EServiceResult::kNotInstalled) return false;
    // One reading serves both the check and the subtraction, so left cannot wrap around.
    const uint64_t elapsed = Since(start);
    if (elapsed >= m_timings.windowMs) break;
    const uint64_t left = m_timings.windowMs - elapsed;
    // The pause is cut to the rest of the window: with 500 ms left and a pause of 1000 ms it
    // sleeps 500 ms.
    PlatformSleepMs(static_cast<uint32_t>(left < m_timings.retryPauseMs ? left : m_timings.retryPauseMs));
  }
  return false;
}

bool CAdminInterface::StopServerService(const CCoreString& name, const CCoreString& host) {
  std::unique_ptr<CServiceControl> remote;
  CServiceControl* control = OpenServiceManager(host, &remote);
  if (control == nullptr) return false;
  const std::string text = AdminText(name);
  CServiceStatus status;
  // A server that is not running answers false, so the result tells whether this call stopped
  // something, not whether the server is down.
  if (control->Query(text, &status) != EServiceResult::kOk || !IsRunning(status)) return false;
  if (control->Stop(text) != EServiceResult::kOk) return false;
  if (control->WaitForStop(text, m_timings.windowMs) == EServiceResult::kOk) return true;
  // Another computer's server is never ended from here.
  if (control == m_localServiceControl.get()) {
    // Reached when the wait after an accepted stop did not succeed. The method still answers false
    // after ending the process: true is kept for a server that stopped on request.
    TerminateServerProcess(name);
    WaitForProcessExit(name);
  }
  return false;
}

bool CAdminInterface::WaitForProcessExit(const CCoreString& name) {
  const EServiceResult result = m_localServiceControl->WaitForStop(AdminText(name), m_timings.windowMs);
  // A process that is not running, or whose service is gone, has exited as far as the caller is
  // concerned.
  return result == EServiceResult::kOk || result == EServiceResult::kNotRunning ||
         result == EServiceResult::kNotInstalled;
}

bool CAdminInterface::DeleteServerService(const CCoreString& name) {
  // The result is ignored, since false is also the answer for a server that was not running.
  StopServerService(name, CCoreString());
  const bool deleted = m_localServiceControl->Delete(AdminText(name)) == EServiceResult::kOk;
  const uint64_t start = PlatformTickMs();
  // Waits until the service no longer shows as installed, so that a following create does not meet
  // the old entry. The return value remains that of Delete, even when the window runs out first.
  while (IsServiceInstalled(name, CCoreString()) && Since(start) < m_timings.windowMs) {
    PlatformSleepMs(m_timings.pollMs);
  }
  return deleted;
}

bool CAdminInterface::CreateServerService(const CCoreString& name, const CCoreString& displayName,
                                          const CCoreString& description, bool start) {
  const std::string text = AdminText(name);
  CServiceStatus status;
  // A service marked for deletion is on its way out: creation waits for it.
  if (m_localServiceControl->Query(text, &status) == EServiceResult::kOk && status.installed &&
      !status.markedForDelete) {
    // An installed service is kept as it is; the display name and description passed in are not
    // applied to it.
    return start ? StartServerService(name, CCoreString()) : true;
  }
  const CCoreString program = GetServerProgramPath(name);
  if (!FileExists(program)) return false;
  CServiceEntry entry;
  entry.name = text;
  entry.displayName = AdminText(displayName);
  entry.description = AdminText(description);
  entry.program = AdminText(program);
  entry.dataFolder = AdminText(GetServerDataFolder(name));
  // The folder is empty for a name outside the program table, so only known servers can be placed.
  if (entry.dataFolder.empty()) return false;
  entry.startType = EServiceStartType::kAuto;
  entry.account = m_serviceAccount;
  // Tells the service which registry root to use, so that it works with the same entries as this
  // object.
  entry.environment.push_back(std::string(kServiceRegistryVariable) + "=" + m_serviceRegistryRoot);
  if (m_serviceEnvironmentSet) {
    entry.environment.insert(entry.environment.end(), m_serviceEnvironment.begin(), m_serviceEnvironment.end());
  } else {
    for (const char* variable : {"QV_KEY_SETTINGS", "QV_SYSTEM_DATA_DIR"}) {
      const char* value = std::getenv(variable);
      // Copies the variable only when it has a value; an unset or empty one is left out of the
      // entry.
      if (value != nullptr && *value != '\0') entry.environment.push_back(std::string(variable) + "=" + value);
    }
  }
  const uint64_t begin = PlatformTickMs();
  while (true) {
    // Tried at least once, even with a window of 0. Another round follows only while the old
    // service is still marked for deletion and the window has not run out.
    const EServiceResult result = m_localServiceControl->Create(entry);
    if (result == EServiceResult::kOk) break;
    // The service came into being after the query above, so it is treated like one found there.
    if (result == EServiceResult::kExists) return start ? StartServerService(name, CCoreString()) : true;
    if (result != EServiceResult::kMarkedForDelete || Since(begin) >= m_timings.windowMs) return false;
    PlatformSleepMs(m_timings.pollMs);
  }
  if (!start) return true;
  if (StartServerService(name, CCoreString())) return true;
  // Takes back the entry made by this call. The two earlier branches for an existing service
  // return without this, so a failed start does not remove a service that was there before.
  DeleteServerService(name);
  return false;
}

// --- per server ------------------------------------------------------------------

#define QV_ADMIN_PER_SERVER(Prefix, Name)                                                                   \
  bool CAdminInterface::Query##Prefix##ServiceState(const CCoreString& host) {                               \
    return QueryServiceState(CCoreString(Name), host);                                                      \
  }                                                                                                         \
  bool CAdminInterface::Is##Prefix##ServiceInstalled(const CCoreString& host) {                             \
    return IsServiceInstalled(CCoreString(Name), host);                                                     \
  }                                                                                                         \
  bool CAdminInterface::Start##Prefix##Service(const CCoreString& host) {                                   \
    return StartServerService(CCoreString(Name), host);                                                     \
  }                                                                                                         \
  bool CAdminInterface::Stop##Prefix##Service(const CCoreString& host) {                                    \
    return StopServerService(CCoreString(Name), host);                                                      \
  }                                                                                                         \
  bool CAdminInterface::Remove##Prefix##Service() { return DeleteServerService(CCoreString(Name)); }

// Expands to five methods, such as QueryDataServerServiceState and StartDataServerService. The
// Remove method takes no host because DeleteServerService works on this computer alone.
QV_ADMIN_PER_SERVER(DataServer, kDataServerProgramName)
QV_ADMIN_PER_SERVER(CPServer, kCPServerProgramName)
QV_ADMIN_PER_SERVER(CentralServer, kCentralServerProgramName)

#undef QV_ADMIN_PER_SERVER

bool CAdminInterface::PlaceServer(EAdminServer server, bool start) {
  const CAdminServerProgram& program = GetAdminServerProgram(server);
  // The program name serves as both service name and display name.
  return CreateServerService(CCoreString(program.name), CCoreString(program.name), CCoreString(program.description),
                             start);
}

bool CAdminInterface::PlaceDataServerIntoService(bool start) { return PlaceServer(EAdminServer::kData, start); }
bool CAdminInterface::PlaceCPServerIntoService(bool start) {
  return PlaceServer(EAdminServer::kConnectionPoint, start);
}
bool CAdminInterface::PlaceCentralServerIntoService(bool start) { return PlaceServer(EAdminServer::kCentral, start); }

// --- composites --------------------------------------------------------------------
// Each runs every step in its order, whatever the one before answered.

bool CAdminInterface::PlaceLocalServersIntoService(bool start) {
  // The results are dropped: the answer comes from the state afterwards. With start set, a new
  // service that fails to start is removed again and so makes the answer false.
  PlaceCentralServerIntoService(start);
  PlaceDataServerIntoService(start);
  PlaceCPServerIntoService(start);
  return AreLocalServerServicesPlaced();
}

// Also true when no server program is present, since there is nothing left to place.
bool CAdminInterface::AreLocalServerServicesPlaced() { return !CanPlaceLocalServersIntoService(); }

bool CAdminInterface::CanPlaceLocalServersIntoService() {
  const CCoreString here;
  // A server counts only when its program is there and its service is not; the service is not
  // queried for an absent program.
  const bool central = IsCentralServerProgramPresent() && !IsCentralServerServiceInstalled(here);
  const bool cp = IsCPServerProgramPresent() && !IsCPServerServiceInstalled(here);
  const bool data = IsDataServerProgramPresent() && !IsDataServerServiceInstalled(here);
  return central || cp || data;
}

bool CAdminInterface::StartAllLocalServers() {
  const CCoreString here;
  bool any = false;
  // The call stands left of the || so that it runs even when any is already true. A server that
  // was running before also makes the result true.
  if (IsCentralServerServiceInstalled(here)) any = StartCentralServerService(here) || any;
  if (IsDataServerServiceInstalled(here)) any = StartDataServerService(here) || any;
  if (IsCPServerServiceInstalled(here)) any = StartCPServerService(here) || any;
  return any;
}

bool CAdminInterface::StopAllLocalServers() {
  const CCoreString here;
  bool any = false;
  // Runs in the reverse of the start order. Servers that are not installed or not running are
  // passed over.
  if (IsCPServerServiceInstalled(here) && QueryCPServerServiceState(here)) any = StopCPServerService(here) || any;
  if (IsDataServerServiceInstalled(here) && QueryDataServerServiceState(here)) {
    any = StopDataServerService(here) || any;
  }
  if (IsCentralServerServiceInstalled(here) && QueryCentralServerServiceState(here)) {
    any = StopCentralServerService(here) || any;
  }
  return any;
}

bool CAdminInterface::StopLocalServerServices() {
  const CCoreString here;
  // Leaves out the checks of StopAllLocalServers, because StopServerService itself answers false
  // for a server that is not running.
  bool any = StopCPServerService(here);
  any = StopDataServerService(here) || any;
  any = StopCentralServerService(here) || any;
  return any;
}

bool CAdminInterface::RemoveLocalServersFromService() {
  // Stops the three servers before the first service is removed. The stop inside each removal then
  // finds a stopped server and sends no second request.
  StopLocalServerServices();
  RemoveCPServerService();
  RemoveDataServerService();
  RemoveCentralServerService();
  // Judged by what is still installed, so it is also true when there was nothing to remove.
  return !IsAnyLocalServerServiceInstalled();
}

bool CAdminInterface::CheckLocalServerServices() {
  const CCoreString here;
  bool anyRunning = false;
  for (const char* name : {kCentralServerProgramName, kDataServerProgramName, kCPServerProgramName}) {
    // A server that is not installed does not count against the others: two installed and running
    // give true, one installed but stopped gives false, and none installed gives false.
    if (!IsServiceInstalled(CCoreString(name), here)) continue;
    if (!QueryServiceState(CCoreString(name), here)) return false;
    anyRunning = true;
  }
  return anyRunning;
}

bool CAdminInterface::IsAnyLocalServerServiceInstalled() {
  const CCoreString here;
  // The queries are made before the results are joined, so the first true does not cut the others
  // short.
  const bool central = IsCentralServerServiceInstalled(here);
  const bool data = IsDataServerServiceInstalled(here);
  const bool cp = IsCPServerServiceInstalled(here);
  return central || data || cp;
}

bool CAdminInterface::IsAnyLocalServerServiceRunning() {
  const CCoreString here;
  // A failed query reads as not running here, as it does in QueryServiceState.
  const bool central = QueryCentralServerServiceState(here);
  const bool data = QueryDataServerServiceState(here);
  const bool cp = QueryCPServerServiceState(here);
  return central || data || cp;
}
