#include "integration/TestServerSide.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerGroupManager.h"
#include "centralserver/CentralServerOptions.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerUserManager.h"
#include "centralserver/PasswordHash.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerOptions.h"
#include "dataserver/DataServerOptions.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreLock.h"
#include "foundation/EncryptedFile.h"
#include "foundation/KeySettings.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Socket.h"
#include "storage/CoreDBDataManager.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TestDataServer.h"

namespace {

// The event that StopChecked requires to be the last one in a server's log after an orderly stop.
constexpr uint32_t kStoppedEvent = 0x40020101;
constexpr const char* kCPServerOptionsFileName = "QVCPServer.cfg";
constexpr const char* kCentralOptionsFileName = "QVCentralServer.cfg";
constexpr const char* kCPServersFileName = "QVCentralServerCPData.cfg";
constexpr const char* kUserFileName = "QVCentralServerUserData.cfg";
constexpr const char* kGroupFileName = "QVCentralServerGroupData.cfg";
constexpr const char* kLoopback = "127.0.0.1";
constexpr size_t kSecretBytes = 32;
constexpr size_t kPasswordBytes = 12;

// The same values for every object, so that files and databases written
// under one stay readable under the next.
constexpr const char* kKeySettingsText =
    "cipher.key_text = QvTestCipherKey31\n"
    "cipher.key_filler = 0x5A\n"
    "container.key_text = QvTestContainerKey31\n"
    "frame.key_text = QvTestFrameKey31\n"
    "handshake.connection_text = QvTestConnection31\n"
    "textstore.key_number = 31313131\n";

// The layout of an installation's data root (and of ./run.sh's run/).
constexpr const char* kFolderNames[CTestServerSide::kServerCount] = {"dataserver/", "centralserver/", "cpserver/"};
// Indexed by Index(which), like kFolderNames, so both arrays must keep the same order. Entry 0
// also names the processes of the extra data servers.
constexpr const char* kServiceNames[CTestServerSide::kServerCount] = {"QVDataServer", "QVCentralServer",
                                                                      "QVCPServer"};
// The connection point server comes last because its options and its server list are written with
// the ports the other two reported when they started.
constexpr ETestServer kStartOrder[] = {ETestServer::kData, ETestServer::kCentral, ETestServer::kConnectionPoint};

// True only when both the replacement and the mode change succeeded. The files written this way
// hold key texts and the administrator's password, so only the owner may read them.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  return PlatformAtomicReplaceFile(path, text.data(), text.size()) == PlatformFileResult::kOk &&
         chmod(path.c_str(), 0600) == 0;
}

// The central server's users, read from folder (none when there is no file),
// new passwords hashed at cost.
bool LoadUsers(const std::string& folder, ETestHashCost cost, CPasswordHash* hash,
               CCentralServerUserManager* users) {
  // Hashing at the usual cost would slow every seeded user; the minimum is used only when the test
  // asked for it.
  if (cost == ETestHashCost::kMinimum) {
    (void)hash->SetCost(CPasswordHash::GetMinOperations(), CPasswordHash::GetMinMemoryBytes());
  }
  // The manager gets a pointer, so the hash must outlive it. Callers declare the hash before the
  // manager, which destroys them in the right order.
  users->SetPasswordHash(hash);
  users->SetFilePath(folder + kUserFileName);
  return users->Load() != ECentralServerListLoad::kDamaged;
}

}  // namespace

// A failed preparation does not throw: m_ready stays false and Start and most seeding methods
// refuse with the stored problem. The live count is raised before Prepare, so the destructor's
// decrement matches it even then.
CTestServerSide::CTestServerSide(ETestHashCost cost)
    : m_cost(cost),
      m_processes{{CTestServerProcess(kServiceNames[0]), CTestServerProcess(kServiceNames[1]),
                   CTestServerProcess(kServiceNames[2])}} {
  ++s_liveCount;
  m_ready = Prepare(cost);
}

// Kills whatever a test left running, so no process outlives the folder it works in. Exit statuses
// and logs are not checked here; a test that cares about them calls Stop first.
CTestServerSide::~CTestServerSide() {
  for (const ETestServer which : {ETestServer::kConnectionPoint, ETestServer::kCentral, ETestServer::kData}) {
    if (IsRunning(which)) Kill(which);
  }
  StopExtraDataServers(true);
  // Kill leaves sockets bound to the ports of the servers it ended, so these descriptors can be
  // closed only after the last kill.
  for (const ETestServer which : {ETestServer::kConnectionPoint, ETestServer::kCentral, ETestServer::kData}) {
    ReleasePorts(which);
  }
  // The keys' file goes with the folder: the servers that later tests start
  // with the process's own key settings must find them in force here too.
  if (--s_liveCount == 0) CKeySettings::Reload();
}

// Returns false so that a bool method can end with "return Fail(...)". Methods that return an id
// discard the result and return -1 themselves. Only the latest problem is kept.
bool CTestServerSide::Fail(const std::string& problem) {
  m_problem = problem;
  return false;
}

// The constructor's part of the work, apart from the public Prepare without arguments. The order
// matters: the keys must be in force before any options or list file is written, and the secret
// must exist before the options files that carry it.
bool CTestServerSide::Prepare(ETestHashCost cost) {
  const std::string canonical = PlatformGetCanonicalPath(m_folder.GetPath());
  m_root = canonical.empty() ? m_folder.GetPath() : canonical;
  // Paths are made by plain concatenation from here on, so the root must end with a slash.
  if (m_root.back() != '/') m_root.push_back('/');
  for (const char* name : kFolderNames) {
    std::error_code error;
    std::filesystem::create_directories(m_root + name, error);
    if (error) return Fail("cannot make " + m_root + name + ": " + error.message());
  }
  std::error_code error;
  std::filesystem::create_directories(GetDataFolder(ETestServer::kData) + "databases", error);
  m_keysPath = m_root + "keys.conf";
  if (!WritePrivateFile(m_keysPath, kKeySettingsText)) return Fail("cannot write " + m_keysPath);
  // This process writes files that the servers read and opens ones they wrote, so it must use the
  // same keys. The servers get them through the environment set below.
  if (CKeySettings::Reload(m_keysPath.c_str()) != EKeySettingsStatus::kLoaded) {
    return Fail("the key settings were refused: " + CKeySettings::GetLoadError());
  }
  for (CTestServerProcess& process : m_processes) process.SetEnvironment({"QV_KEY_SETTINGS=" + m_keysPath});
  m_secret = CCommLinkProof::MakeRandomHex(kSecretBytes);
  m_adminPassword = CCommLinkProof::MakeRandomHex(kPasswordBytes);
  if (m_secret.empty() || m_adminPassword.empty()) return Fail("the system's random source gives no bytes");

  const std::string central = GetDataFolder(ETestServer::kCentral);
  // The settings are lines of "name = value". The central server takes its first administrator
  // from them, with a password made anew for each object.
  std::string settings = std::string("initial_administrator_name = ") + kAdministratorName +
                         "\ninitial_administrator_password = " + m_adminPassword + "\n";
  // The server hashes passwords in its own process, so the low cost set in LoadUsers does not
  // reach it and has to be given in its settings too.
  if (cost == ETestHashCost::kMinimum) {
    settings += "password_hash_operations = " + std::to_string(CPasswordHash::GetMinOperations()) +
                "\npassword_hash_memory = " + std::to_string(CPasswordHash::GetMinMemoryBytes()) + "\n";
  }
  if (!WritePrivateFile(central + kCentralServerSettingsFileName, settings)) {
    return Fail("cannot write the central server's settings");
  }
  // The first registration in a fresh folder is expected to give id 0; both -1 and any other id
  // end the preparation. The connection point server's own options wait until StartOne, when the
  // central server's port is known.
  if (RegisterCPServer(kCPServerName) != 0) return false;
  return WriteDataServerOptions() && WriteCentralServerOptions();
}

std::string CTestServerSide::GetDataFolder(ETestServer which) const { return m_root + kFolderNames[Index(which)]; }

// A null path makes StartOne report the program as not built instead of trying to launch it.
const char* CTestServerSide::GetProgramPath(ETestServer which) {
  switch (which) {
    case ETestServer::kData:
      return CTestDataServer::GetProgramPath();
    case ETestServer::kCentral:
      return QV_CENTRAL_SERVER_PATH;
    case ETestServer::kConnectionPoint:
      return QV_CP_SERVER_PATH;
  }
  return nullptr;
}

CTestServerProcess& CTestServerSide::GetProcess(ETestServer which) { return m_processes.at(Index(which)); }

bool CTestServerSide::IsRunning(ETestServer which) const { return m_running.at(Index(which)); }

// True means the change may go ahead: the folder is prepared and the server is down. The argument
// what is the calling method's name, used only in the problem text.
bool CTestServerSide::RefuseWhileRunning(ETestServer which, const char* what) {
  if (!m_ready) return Fail("the folder was not prepared: " + m_problem);
  if (IsRunning(which)) return Fail(std::string(what) + " while " + kServiceNames[Index(which)] + " runs");
  return true;
}

// --- seeding ------------------------------------------------------------------------------

int64_t CTestServerSide::AddUser(const std::string& name, const std::string& fullName, const std::string& password,
                                 int32_t groupId) {
  if (!RefuseWhileRunning(ETestServer::kCentral, "AddUser")) return -1;
  CPasswordHash hash;
  CCentralServerUserManager users;
  if (!LoadUsers(GetDataFolder(ETestServer::kCentral), m_cost, &hash, &users)) {
    (void)Fail("the user file cannot be read");
    return -1;
  }
  const int64_t id = users.AddUser(name, fullName, password);
  // Save comes last in the chain, so a user whose group could not be set does not reach the file.
  // A groupId of -1 skips the group step.
  if (id == -1 || (groupId != -1 && !users.SetGroup(id, groupId)) || !users.Save()) {
    (void)Fail("cannot add the user " + name);
    return -1;
  }
  return id;
}

// Adds the group first and then fills in flags and rights through a pointer to the stored entry,
// since AddGroup here takes neither. Nothing is saved unless each step succeeded.
int32_t CTestServerSide::AddGroup(const std::string& name, const std::array<uint8_t, 5>& flags,
                                  const std::vector<uint8_t>& packedRights) {
  if (!RefuseWhileRunning(ETestServer::kCentral, "AddGroup")) return -1;
  CCentralServerGroupManager groups;
  groups.SetFilePath(GetDataFolder(ETestServer::kCentral) + kGroupFileName);
  if (groups.Load() == ECentralServerListLoad::kDamaged) {
    (void)Fail("the group file cannot be read");
    return -1;
  }
  const int32_t id = groups.AddGroup(name, "", -1, PlatformGetClock().GetSystemFileTime());
  bool set = id != -1;
  if (set) {
    // The guard covers the lookup and all writes through the pointer it gives. Its block ends
    // before Save, so the lock taken here is no longer held there.
    const CCoreLockGuard guard(groups.GetLock());
    CCentralServerGroup* group = groups.FindById(id);
    set = group != nullptr;
    if (set) {
      std::copy(flags.begin(), flags.end(), group->flags.begin());
      // Empty rights count as success and leave the group with those AddGroup gave it.
      set = packedRights.empty() ||
            group->SetPackedRights(packedRights.data(), static_cast<int32_t>(packedRights.size()));
    }
  }
  if (!set || !groups.Save()) {
    (void)Fail("cannot add the group " + name);
    return -1;
  }
  return id;
}

// Makes the database in this process and closes it again, so the data server later opens finished
// files. The builder is used only for a kind other than the standard fixture, and an empty builder
// leaves the database as created. Returns the database's id, or -1 with the problem recorded.
int64_t CTestServerSide::CreateDatabase(const std::string& dataFolder, const std::string& name,
                                       ETestDatabase kind, const DatabaseBuilder& build) {
  const std::string folder = dataFolder + "databases/" + name;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  CCoreDBDataManager database;
  std::string problem;
  bool created = false;
  if (error) {
    problem = error.message();
  } else if (kind == ETestDatabase::kStandardFixture) {
    CStandardFixtureDatabase fixture;
    created = fixture.Create(database, folder, &problem);
  } else {
    created = database.CreateDatabase(CCoreString(folder.c_str()), CCoreString(name.c_str()), CCoreString());
    // The flush runs only after the builder succeeded; either one failing turns the whole creation
    // into a failure.
    if (created && build) created = build(database, &problem) && database.FlushDatabase();
  }
  // The id is read while the database is still open. A failed close also counts as failure, so
  // only a cleanly closed database gets into a server's options.
  const int64_t id = created ? database.GetDatabaseId() : -1;
  if (!created || !database.CloseDatabase()) {
    (void)Fail("cannot create the database " + folder + ": " + problem);
    return -1;
  }
  return id;
}

// The database joins m_databases only once it exists on disk, and the options file is then
// rewritten from that list.
int64_t CTestServerSide::AddDatabase(const std::string& name, ETestDatabase kind) {
  if (!RefuseWhileRunning(ETestServer::kData, "AddDatabase")) return -1;
  const int64_t id = CreateDatabase(GetDataFolder(ETestServer::kData), name, kind);
  if (id == -1) return -1;
  m_databases.emplace_back(GetDataFolder(ETestServer::kData) + "databases/" + name, id);
  if (!WriteDataServerOptions()) return -1;
  return id;
}

int64_t CTestServerSide::AddBuiltDatabase(const std::string& name, const DatabaseBuilder& build) {
  if (!RefuseWhileRunning(ETestServer::kData, "AddBuiltDatabase")) return -1;
  const int64_t id = CreateDatabase(GetDataFolder(ETestServer::kData), name, ETestDatabase::kEmpty, build);
  if (id == -1) return -1;
  m_databases.emplace_back(GetDataFolder(ETestServer::kData) + "databases/" + name, id);
  if (!WriteDataServerOptions()) return -1;
  return id;
}

// Number 0 is the main data server and number n the extra one at index n - 1. With two extra
// servers, 2 picks m_extraDataServers[1] and 3 is refused.
int64_t CTestServerSide::AddDatabase(const std::string& name, ETestDatabase kind, int32_t dataServer) {
  if (dataServer == 0) return AddDatabase(name, kind);
  if (dataServer < 0 || dataServer > static_cast<int32_t>(m_extraDataServers.size())) {
    (void)Fail("no data server " + std::to_string(dataServer));
    return -1;
  }
  ExtraDataServer& server = *m_extraDataServers[static_cast<size_t>(dataServer - 1)];
  // Checking the main data server covers the extra ones: they are started after it is marked
  // running and stopped whenever it is stopped or killed.
  if (!RefuseWhileRunning(ETestServer::kData, "AddDatabase")) return -1;
  const int64_t id = CreateDatabase(server.folder, name, kind);
  if (id == -1) return -1;
  server.databases.emplace_back(server.folder + "databases/" + name, id);
  if (!WriteDataServerOptionsIn(server.folder, server.databases)) return -1;
  return id;
}

int32_t CTestServerSide::AddDataServer() { return AddDataServer(kLoopback, true); }

// Prepares the folder, process and options but starts nothing; the extra server comes up with the
// main one. The connection point server must be down too, because its list of data servers is
// written only when it starts. An unlisted server runs but is left out of that list.
int32_t CTestServerSide::AddDataServer(const std::string& listenAddress, bool listed) {
  if (!RefuseWhileRunning(ETestServer::kData, "AddDataServer") ||
      !RefuseWhileRunning(ETestServer::kConnectionPoint, "AddDataServer")) {
    return -1;
  }
  // The count before adding is the new server's link id: the first extra server gets 1 and the
  // folder data1/.
  const int32_t linkId = GetDataServerCount();
  auto server = std::make_unique<ExtraDataServer>();
  server->folder = m_root + "data" + std::to_string(linkId) + "/";
  std::error_code error;
  std::filesystem::create_directories(server->folder + "databases", error);
  if (error) {
    (void)Fail("cannot make " + server->folder + ": " + error.message());
    return -1;
  }
  server->process = std::make_unique<CTestServerProcess>(kServiceNames[0]);
  server->process->SetEnvironment({"QV_KEY_SETTINGS=" + m_keysPath});
  // With no databases yet, this write still gives the server the link secret.
  if (!WriteDataServerOptionsIn(server->folder, {})) return -1;
  server->address = listenAddress;
  server->listed = listed;
  // Added only after every step succeeded, so a failed call uses up no link id.
  m_extraDataServers.push_back(std::move(server));
  return linkId;
}

// Gives 0 for a number that names no server. A known server's port is the one it last reported,
// kept while it is down.
int32_t CTestServerSide::GetDataServerPort(int32_t dataServer) const {
  if (dataServer == 0) return GetDataServerPort();
  if (dataServer < 0 || dataServer > static_cast<int32_t>(m_extraDataServers.size())) return 0;
  return m_extraDataServers[static_cast<size_t>(dataServer - 1)]->port;
}

// EditUser takes name, full name and password together, so the first two are read from the stored
// user and handed back unchanged.
bool CTestServerSide::SetPassword(const std::string& name, const std::string& password) {
  if (!RefuseWhileRunning(ETestServer::kCentral, "SetPassword")) return false;
  CPasswordHash hash;
  CCentralServerUserManager users;
  if (!LoadUsers(GetDataFolder(ETestServer::kCentral), m_cost, &hash, &users)) return Fail("the user file cannot be read");
  int64_t id = -1;
  std::string storedName;
  std::string fullName;
  {
    // The user pointer is used only under this lock. The fields are copied out because EditUser
    // and Save run after the lock is released.
    const CCoreLockGuard guard(users.GetLock());
    const CCentralServerUser* user = users.FindActiveUserByName(name);
    if (user == nullptr) return Fail("no user " + name);
    id = user->id;
    storedName = user->name;
    fullName = user->fullName;
  }
  if (!users.EditUser(id, storedName, fullName, password) || !users.Save()) {
    return Fail("cannot change the password of " + name);
  }
  return true;
}

// Tests IsRunning directly instead of calling RefuseWhileRunning, because the constructor's
// preparation calls this while m_ready is still false. Returns the id given to the server, or -1.
int32_t CTestServerSide::RegisterCPServer(const std::string& name) {
  if (IsRunning(ETestServer::kCentral)) {
    (void)Fail("RegisterCPServer while QVCentralServer runs");
    return -1;
  }
  CCentralServerCPInterfaceManager servers;
  CCentralServerCPInterfaceFile serversFile;
  serversFile.SetManager(&servers);
  serversFile.SetFilePath(GetDataFolder(ETestServer::kCentral) + kCPServersFileName);
  // A damaged list takes the -1 path, and the save is then skipped, so the file stays as it is.
  const int32_t id = serversFile.Load() != ECentralServerListLoad::kDamaged ? servers.AddCPServer(name, "", "") : -1;
  if (id == -1 || !serversFile.Save()) {
    (void)Fail("cannot register " + name + " at the central server");
    return -1;
  }
  return id;
}

// The port reaches the server through its command line at the next start, which then stores the
// port the process reports.
bool CTestServerSide::SetClientPort(int32_t port) {
  if (!RefuseWhileRunning(ETestServer::kConnectionPoint, "SetClientPort")) return false;
  m_ports[kClientPort] = port;
  return true;
}

// The text is only remembered here. WriteCPServerOptions applies it at each later start, and a
// second call for the same id replaces the first.
bool CTestServerSide::SetCPServerOption(int32_t id, const std::string& text) {
  if (!RefuseWhileRunning(ETestServer::kConnectionPoint, "SetCPServerOption")) return false;
  m_cpTextOptions[id] = text;
  return true;
}

bool CTestServerSide::SetCPServerIntegerOption(int32_t id, int32_t value) {
  if (!RefuseWhileRunning(ETestServer::kConnectionPoint, "SetCPServerIntegerOption")) return false;
  m_cpIntegerOptions[id] = value;
  return true;
}

// --- the options files ----------------------------------------------------------------------

bool CTestServerSide::WriteDataServerOptions() {
  return WriteDataServerOptionsIn(GetDataFolder(ETestServer::kData), m_databases);
}

// Adds to what the file already holds. Entries from earlier calls are offered again each time, so
// this relies on AddDatabaseEntry accepting a database that is already listed. An existing file
// that does not load is left alone and counts as success.
bool CTestServerSide::WriteDataServerOptionsIn(const std::string& folder,
                                               const std::vector<std::pair<std::string, int64_t>>& databases) {
  const std::string path = folder + kDataServerOptionsFileName;
  CDataServerOptions options;
  options.SetOptionsFilePath(CCoreString(path.c_str()));
  // A file the test damaged is the server's to meet as it is.
  if (options.LoadOptions() != EOptionsLoadResult::kLoaded && PlatformFileExists(path)) return true;
  bool set = options.SetLinkSecret(CCoreString(m_secret.c_str()));
  for (const auto& [database, id] : databases) {
    set = set && options.AddDatabaseEntry(CCoreString(database.c_str()), id);
  }
  if (!set || !options.SaveOptions()) return Fail("cannot write " + path);
  return true;
}

bool CTestServerSide::WriteCentralServerOptions() {
  const std::string path = GetDataFolder(ETestServer::kCentral) + kCentralOptionsFileName;
  CCentralServerOptions options;
  options.SetFilePath(CCoreString(path.c_str()));
  // A file the test damaged is the server's to meet as it is.
  if (options.Load() != EOptionsLoadResult::kLoaded && PlatformFileExists(path)) return true;
  // The section has to be selected before the text is set in it.
  if (!options.SelectUser(CCoreString(kCentralServerOptionsSection)) ||
      !options.SetText(kCentralOptionLinkSecret, m_secret) || !options.Save()) {
    return Fail("cannot write " + path);
  }
  return true;
}

// Needs the central server's port, so StartOne and Prepare make sure there is one before they call
// this.
bool CTestServerSide::WriteCPServerOptions() {
  const std::string path = GetDataFolder(ETestServer::kConnectionPoint) + kCPServerOptionsFileName;
  CCPServerOptions options;
  options.SetFilePath(CCoreString(path.c_str()));
  if (options.Load() != EOptionsLoadResult::kLoaded && PlatformFileExists(path)) return true;
  const std::string central = std::string(kLoopback) + ":" + std::to_string(GetCentralCPPort());
  bool set = options.SelectUser(CCoreString(kCPServerOptionsSection)) &&
             options.SetText(kCPOptionLinkSecret, m_secret) && options.SetText(kCPOptionCentralServer, central) &&
             options.SetText(kCPOptionServerName, kCPServerName);
  // The test's own options come after the built-in ones, so for the same id the test's value wins.
  for (const auto& [id, text] : m_cpTextOptions) set = set && options.SetText(id, text);
  for (const auto& [id, value] : m_cpIntegerOptions) set = set && options.SetInteger(id, value);
  if (!set || !options.Save()) return Fail("cannot write " + path);
  return true;
}

// Rebuilds the whole list at each call from the ports known at that moment, which is why data
// servers should be running or have their ports fixed beforehand.
bool CTestServerSide::WriteCPDataServerList() {
  const std::string path = GetDataFolder(ETestServer::kConnectionPoint) + CCPServerDSInterfaceManager::kListFileName;
  std::vector<CCPServerDataServerListEntry> entries;
  for (int32_t linkId = 0; linkId < GetDataServerCount(); ++linkId) {
    const ExtraDataServer* extra = linkId == 0 ? nullptr : m_extraDataServers[static_cast<size_t>(linkId - 1)].get();
    // A server left out keeps its number: with link 1 unlisted, the entries are 0 and 2, and the
    // last one's name still ends in " 2".
    if (extra != nullptr && !extra->listed) continue;
    const std::string address = extra == nullptr ? std::string(kLoopback) : extra->address;
    const std::string name = linkId == 0 ? std::string(kDataServerName)
                                         : std::string(kDataServerName) + " " + std::to_string(linkId);
    entries.push_back({linkId, GetDataServerPort(linkId), CCoreString(address.c_str()), CCoreString(name.c_str()),
                       CCoreString("")});
  }
  std::vector<uint8_t> payload;
  CEncryptedFile file;
  if (!CCPServerDSInterfaceManager::BuildListPayload(entries, &payload) ||
      !file.WriteFile(CCoreString(path.c_str()), payload.data(), static_cast<int32_t>(payload.size()))) {
    return Fail("cannot write " + path);
  }
  return true;
}

// Brings up each extra server that is not running yet. The first failure ends the loop, and those
// already started stay marked as running, so a later stop or kill reaches them.
bool CTestServerSide::StartExtraDataServers() {
  for (const std::unique_ptr<ExtraDataServer>& server : m_extraDataServers) {
    if (server->running) continue;
    if (!WriteDataServerOptionsIn(server->folder, server->databases)) return false;
    const std::vector<std::string> arguments = {"--port", std::to_string(server->port), "--listen-address",
                                                server->address};
    if (!server->process->Start(GetProgramPath(ETestServer::kData), server->folder, arguments, 1)) {
      return Fail(server->folder + " did not start: exit status " + std::to_string(server->process->WaitForExit()));
    }
    server->running = true;
    // The reported port is passed again at the next start, so the extra server comes back at the
    // address the connection point server's list names.
    server->port = server->process->GetPort(0);
  }
  return true;
}

// The exit statuses are dropped, so StopChecked tells nothing about the extra servers.
void CTestServerSide::StopExtraDataServers(bool kill) {
  for (const std::unique_ptr<ExtraDataServer>& server : m_extraDataServers) {
    if (!server->running) continue;
    server->running = false;
    (void)(kill ? server->process->Kill() : server->process->Stop());
  }
}

// --- the programs ------------------------------------------------------------------------------

int32_t CTestServerSide::TakeFreePort() {
  CPlatformSocket socket;
  constexpr uint32_t kLoopbackAddress = 0x7F000001;
  if (CPlatformSocket::Create(PlatformSocketType::kTcp, &socket) != kSocketErrorNone ||
      socket.Bind(PlatformIPv4SocketAddress{kLoopbackAddress, 0}) != kSocketErrorNone) {
    return 0;
  }
  return socket.GetLocalPort();
}

// Binds the ports of a server that has just ended without listening on them. Clients are then
// refused as with any server that is down, while the system does not hand the port to another
// program before the restart. A port that cannot be held is skipped without an error.
void CTestServerSide::HoldPorts(ETestServer which) {
  ReleasePorts(which);
  std::vector<int32_t> ports;
  switch (which) {
    case ETestServer::kData:
      ports = {GetDataServerPort()};
      break;
    case ETestServer::kCentral:
      ports = {GetCentralCPPort(), GetCentralAdminPort()};
      break;
    case ETestServer::kConnectionPoint:
      ports = {GetClientPort()};
      break;
  }
  for (const int32_t port : ports) {
    if (port <= 0) continue;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // SO_REUSEADDR lets the bind succeed while old connections of the ended server are still in
    // TIME_WAIT. It also allows the restarted server to bind beside this socket, provided that
    // server sets the option too, since this one does not listen.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 &&
        ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      m_portHolds[Index(which)].push_back(fd);
    } else {
      ::close(fd);
    }
  }
}

void CTestServerSide::ReleasePorts(ETestServer which) {
  for (const int fd : m_portHolds[Index(which)]) ::close(fd);
  // Clearing the list keeps a second call from closing descriptor numbers that may by then belong
  // to something else.
  m_portHolds[Index(which)].clear();
}

// A port not yet known goes out as 0; StartOne reads the real one back from the process. After
// that the same number is passed at each start, so a restart keeps its port.
std::vector<std::string> CTestServerSide::Arguments(ETestServer which) const {
  switch (which) {
    case ETestServer::kData:
      return {"--port", std::to_string(GetDataServerPort()), "--listen-address", kLoopback};
    case ETestServer::kCentral:
      return {"--cp-port", std::to_string(GetCentralCPPort()), "--admin-port", std::to_string(GetCentralAdminPort()),
              "--listen-address", kLoopback};
    case ETestServer::kConnectionPoint:
      return {"--port", std::to_string(GetClientPort()), "--listen-address", kLoopback};
  }
  return {};
}

// Writes the server's files, launches it, waits for its listeners and records their ports. It does
// not check whether the server already runs; Start and Restart see to that.
bool CTestServerSide::StartOne(ETestServer which) {
  const char* program = GetProgramPath(which);
  const std::string name = kServiceNames[Index(which)];
  if (program == nullptr) return Fail(name + " is not built");
  bool written = true;
  // The number of listener announcements to wait for, one for each port read back below. The
  // central server has two listeners.
  size_t lines = 1;
  switch (which) {
    case ETestServer::kData:
      written = WriteDataServerOptions();
      break;
    case ETestServer::kCentral:
      written = WriteCentralServerOptions();
      lines = 2;
      break;
    case ETestServer::kConnectionPoint:
      // When the connection point server starts before the central one, the port for its link is
      // chosen now. The central server is later started with this same number.
      if (GetCentralCPPort() == 0) m_ports[kCentralCPPort] = TakeFreePort();
      written = WriteCPServerOptions() && WriteCPDataServerList();
      break;
  }
  if (!written) return false;
  CTestServerProcess& process = GetProcess(which);
  if (!process.Start(program, GetDataFolder(which), Arguments(which), lines)) {
    // The exit status is kept as well as reported, so a test that expects the start to fail can
    // look at it.
    const int32_t status = process.WaitForExit();
    m_exitStatus[Index(which)] = status;
    return Fail(name + " did not start: exit status " + std::to_string(status));
  }
  // Marked before the extra data servers are started: if one of those fails, the main server is
  // still known to be running and gets stopped or killed later.
  m_running[Index(which)] = true;
  // The held sockets are closed only now that the server has its own, so the port is at no moment
  // free for another program.
  ReleasePorts(which);
  switch (which) {
    case ETestServer::kData:
      m_ports[kDataPort] = process.GetPort(0);
      if (!StartExtraDataServers()) return false;
      break;
    case ETestServer::kCentral:
      // The connection point listener announces itself first.
      m_ports[kCentralCPPort] = process.GetPort(0);
      m_ports[kCentralAdminPort] = process.GetPort(1);
      break;
    case ETestServer::kConnectionPoint:
      m_ports[kClientPort] = process.GetPort(0);
      break;
  }
  return true;
}

// Writes the ports and listen addresses that StartOne passes on the command line into the options
// files as well, so that the three servers can be run from their folders without those arguments.
// Starts nothing and does not touch the extra data servers' files.
bool CTestServerSide::Prepare() {
  for (int32_t& port : m_ports) {
    // Ports already set or reported stay as they are; only the missing ones are chosen.
    if (port == 0) port = TakeFreePort();
    if (port == 0) return Fail("no free port on 127.0.0.1");
  }
  if (!WriteDataServerOptions() || !WriteCentralServerOptions() || !WriteCPServerOptions() ||
      !WriteCPDataServerList()) {
    return false;
  }
  const std::string loopback(kLoopback);
  const std::string dataPath = GetDataFolder(ETestServer::kData) + kDataServerOptionsFileName;
  CDataServerOptions data;
  data.SetOptionsFilePath(CCoreString(dataPath.c_str()));
  // The writers above pass over a file that does not load. Here it must load, so a damaged file
  // ends in a failure.
  if (data.LoadOptions() != EOptionsLoadResult::kLoaded || !data.SetPort(GetDataServerPort()) ||
      !data.SetListenAddress(CCoreString(kLoopback)) || !data.SaveOptions()) {
    return Fail("cannot write " + dataPath);
  }
  const std::string centralPath = GetDataFolder(ETestServer::kCentral) + kCentralOptionsFileName;
  CCentralServerOptions central;
  central.SetFilePath(CCoreString(centralPath.c_str()));
  if (central.Load() != EOptionsLoadResult::kLoaded ||
      !central.SelectUser(CCoreString(kCentralServerOptionsSection)) ||
      !central.SetText(kCentralOptionCPListenerAddress, loopback + ":" + std::to_string(GetCentralCPPort())) ||
      !central.SetText(kCentralOptionAdminListenerAddress, loopback + ":" + std::to_string(GetCentralAdminPort())) ||
      !central.SetText(kCentralOptionAdminListenerHost, loopback) || !central.Save()) {
    return Fail("cannot write " + centralPath);
  }
  const std::string cpPath = GetDataFolder(ETestServer::kConnectionPoint) + kCPServerOptionsFileName;
  CCPServerOptions cp;
  cp.SetFilePath(CCoreString(cpPath.c_str()));
  if (cp.Load() != EOptionsLoadResult::kLoaded || !cp.SelectUser(CCoreString(kCPServerOptionsSection)) ||
      !cp.SetInteger(kCPOptionClientPort, GetClientPort()) || !cp.SetText(kCPOptionListenAddress, loopback) ||
      !cp.Save()) {
    return Fail("cannot write " + cpPath);
  }
  return true;
}

bool CTestServerSide::Start() { return Start({ETestServer::kData, ETestServer::kCentral, ETestServer::kConnectionPoint}); }

// The order comes from kStartOrder, whatever the order of the list, and servers already running
// are skipped. After a failure those started before it keep running.
bool CTestServerSide::Start(std::initializer_list<ETestServer> which) {
  if (!m_ready) return Fail("the folder was not prepared: " + m_problem);
  for (const ETestServer server : kStartOrder) {
    if (std::find(which.begin(), which.end(), server) == which.end() || IsRunning(server)) continue;
    if (!StartOne(server)) return false;
  }
  return true;
}

// The log is read only after the process has ended, so the stop event can be expected as the last
// entry. Exit status 0 alone is not enough. The server should be running: for one that is down,
// Stop gives -1, which is reported as a bad exit status.
bool CTestServerSide::StopChecked(ETestServer which) {
  const std::string name = kServiceNames[Index(which)];
  const int32_t status = Stop(which);
  const std::vector<uint32_t> events = GetEvents(which);
  if (status != 0) return Fail(name + " ended with exit status " + std::to_string(status));
  if (events.empty() || events.back() != kStoppedEvent) return Fail(name + " did not log its stop last");
  return true;
}

// Goes on after a failed check so that no server is left running. The problem text is then that of
// the last failure.
bool CTestServerSide::Stop() {
  bool stopped = true;
  for (const ETestServer which : {ETestServer::kConnectionPoint, ETestServer::kCentral, ETestServer::kData}) {
    if (IsRunning(which) && !StopChecked(which)) stopped = false;
  }
  return stopped;
}

// The extra data servers go down before the main one. Returns the exit status, or -1 when the
// server was not running.
int32_t CTestServerSide::Stop(ETestServer which) {
  if (which == ETestServer::kData) StopExtraDataServers(false);
  if (!IsRunning(which)) return -1;
  m_running[Index(which)] = false;
  m_exitStatus[Index(which)] = GetProcess(which).Stop();
  // The process must have ended first, since its listening socket would keep this bind from
  // succeeding.
  HoldPorts(which);
  return m_exitStatus[Index(which)];
}

// Takes the same steps as Stop but ends the processes by force, for tests of what a server makes
// of its files after a sudden end.
int32_t CTestServerSide::Kill(ETestServer which) {
  if (which == ETestServer::kData) StopExtraDataServers(true);
  if (!IsRunning(which)) return -1;
  m_running[Index(which)] = false;
  m_exitStatus[Index(which)] = GetProcess(which).Kill();
  HoldPorts(which);
  return m_exitStatus[Index(which)];
}

// A server that is down is simply started. If the stop check fails the server stays down, so the
// problem can be looked at. Its ports are held in between and asked for again.
bool CTestServerSide::Restart(ETestServer which) {
  if (IsRunning(which) && !StopChecked(which)) return false;
  return StartOne(which);
}

// Collects from the logs of the three main processes whether they still run or not; the extra data
// servers are not included. Each entry is the event's source, a space and the rest of its record.
std::vector<std::string> CTestServerSide::GetErrorEvents() {
  std::vector<std::string> errors;
  for (CTestServerProcess& process : m_processes) {
    // A process with no data folder is passed over, as there is no place to read its log from.
    if (process.GetDataFolder().empty()) continue;
    for (const CTestServerEvent& event : process.GetEventRecords()) {
      if (event.type == "error") errors.push_back(event.source + " " + event.rest);
    }
  }
  return errors;
}
