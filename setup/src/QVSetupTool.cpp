/*
 * Puts an installation's three servers into service, stops, restarts or removes them, and answers
 * the prerequisite and link commands. RunSetupTool parses the command line and calls one
 * CQVSetupTool method or free function, whose number becomes the exit status. Install is the long
 * path: first-start files, services, administrator log-in, first database, users. Its steps build
 * on one another, and the first that fails ends the run. The methods share the install fields,
 * server folder, data root and credentials path. MakeAdmin binds a new admin object to them, so
 * SetServerFolder has to come before it.
 */
#include "setup/QVSetupTool.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminServerPrograms.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerSettings.h"
#include "centralserver/PasswordHash.h"
#include "client/data/ClientInterface.h"
#include "client/data/ClientInterfaceSocket.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "dataserver/DataServerAllowedRoots.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/EncryptedFile.h"
#include "foundation/PathHelpers.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/ServiceRegistry.h"
#include "platform/SystemdServiceControl.h"
#include "platform/Thread.h"
#include "setup/SetupAdminInterface.h"
#include "setup/SetupServerLists.h"
#include "storage/CoreDBDataManager.h"
#include "transport/CommNetHelpers.h"

namespace {

constexpr const char* kMessagePrefix = "Quindralvestone Setup: ";
constexpr const char* kNotStartedMessage =
    "The Quindralvestone Setup was unable to start one or more of the Quindralvestone servers.\n\nYou will need to "
    "place the servers into service with the Quindralvestone Administrator.";
constexpr const char* kLoginMessage =
    "The Quindralvestone Setup was unable to log in to the installed central server as its initial "
    "administrator.\n\nYou will need to set up the system with the Quindralvestone Administrator.";
constexpr const char* kUserMessage =
    "The Quindralvestone Setup was unable create the user account.\n\nYou will need to create the user account with "
    "the Quindralvestone Administrator.";
constexpr const char* kCredentialsFileName = "credentials.txt";
constexpr const char* kDemoUser1 = "User 1";
constexpr const char* kDemoUser2 = "User 2";

// The text comes by value because GetBuffer needs a string that is not const. A null buffer
// becomes empty text, since building a std::string from a null pointer is undefined.
std::string TextOf(CCoreString text) {
  const char* buffer = text.GetBuffer();
  return buffer != nullptr ? std::string(buffer) : std::string();
}

// Empty stays empty: an unset folder must not turn into "/", the root of the file system.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// Stops at one character, so "/" survives while "/srv/qv//" becomes "/srv/qv". Callers strip the
// slash before lstat or an open with O_NOFOLLOW, because a closing slash makes the system look
// through a symbolic link.
std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Joins a relative path to the working directory: "qv/data" in "/srv" gives "/srv/qv/data". Links
// and ".." are not resolved. When the working directory cannot be read, the path comes back as it
// was.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char buffer[4096];
  if (::getcwd(buffer, sizeof(buffer)) == nullptr) return path;
  return WithSlash(buffer) + path;
}

bool MakeLinkSecret(std::string* secret) {
  *secret = CCommLinkProof::MakeRandomHex(kSetupLinkSecretBytes);
  return !secret->empty();
}

// The text of the last line of an event-log file, past its five fields.
std::string LastEventText(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  // Steps past five blanks. In "a b c d e text here" the fifth blank is at 9, so at ends as 10 and
  // "text here" is returned. A line with fewer blanks comes back whole, and a file that is missing
  // or has no text gives empty text.
  size_t at = 0;
  for (int field = 0; field < 5 && at != std::string::npos; ++field) {
    at = last.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? last : last.substr(at);
}

// Makes folder and what is missing above it with mode, and takes from a
// folder of the caller's own that was there what mode does not allow.
// 0700; 0711 when another account's servers must pass through (to their
// status folders in the registry, their data folders in the data root)
// without reading it.
bool MakeOwnFolders(const std::string& folder, mode_t mode) {
  // The search starts at 1 to pass over the leading slash. For "/srv/qv/data" the loop makes
  // "/srv" and "/srv/qv", and the call after it makes the last part. Parents that exist already
  // keep their mode.
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return false;
  // Check and change go through one descriptor, so both concern the same folder even if the path
  // is replaced in between. O_NOFOLLOW makes a link in the last place fail here.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Only bits beyond mode lead to a change. With mode 0700, a folder at 0755 leaves 0055 and is
  // set to 0700. A folder of another owner passes as it is.
  const bool kept = ::fstat(fd, &info) == 0 &&
                    (info.st_uid != ::geteuid() || (info.st_mode & 0777 & ~mode) == 0 || ::fchmod(fd, mode) == 0);
  (void)::close(fd);
  return kept;
}

// The ids of the service account; the caller's when account is empty.
bool LookUpAccount(const std::string& account, uid_t* uid, gid_t* gid) {
  if (account.empty()) {
    *uid = ::geteuid();
    *gid = ::getegid();
    return true;
  }
  // The buffer holds the strings that entry points to; only the two numbers leave this function,
  // so it may end here. An unknown name can come back as result 0 with found null, which is why
  // both are tested.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  *uid = found->pw_uid;
  *gid = found->pw_gid;
  return true;
}

// The mode of the registry and the data root for the servers of account
// (MakeOwnFolders).
mode_t OwnFolderMode(const std::string& account) {
  uid_t uid = 0;
  gid_t gid = 0;
  // An account that cannot be looked up gets the narrow mode here; WriteFirstStartFiles is the
  // place that reports it and ends the install.
  return LookUpAccount(account, &uid, &gid) && uid != ::geteuid() ? 0711 : 0700;
}

// Makes folder when missing, 0700 and owned by the account, whose servers
// write there. Another account's folder takes root; a link is refused.
bool EnsureServiceFolder(const std::string& folder, uid_t uid, gid_t gid) {
  if (uid == ::geteuid()) return PlatformEnsurePrivateFolder(folder) == PlatformFileResult::kOk;
  // Giving a folder to another account needs root, so any other caller is turned away before
  // anything is made.
  if (::geteuid() != 0) return false;
  const std::string path = WithoutSlash(folder);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  // Owner and mode are changed only where they differ, so a repeated install leaves a correct
  // folder untouched. The descriptor opened above keeps both changes on the folder that was
  // examined.
  const bool owned = ::fstat(fd, &info) == 0 && (info.st_uid == uid || ::fchown(fd, uid, gid) == 0) &&
                     ((info.st_mode & 0777) == 0700 || ::fchmod(fd, 0700) == 0);
  (void)::close(fd);
  return owned;
}

// The files that the setup tool wrote as root in folder (the servers' own,
// whose names begin "QV") go to the account; links are left alone.
bool GiveServerFiles(const std::string& folder, uid_t uid, gid_t gid) {
  // With the caller's own account there is nothing to hand over. Otherwise the caller is root,
  // since EnsureServiceFolder has refused everyone else before this runs.
  if (uid == ::geteuid()) return true;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool given = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    // A file passes only if its name begins "QV", it is a regular file and the caller still owns
    // it. Files that the account already owns from an earlier run are therefore skipped.
    if (name.rfind("QV", 0) != 0 || ::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    // One refusal makes the result false, but the loop goes on to the remaining files.
    given &= ::fchownat(::dirfd(dir), name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0;
  }
  (void)::closedir(dir);
  return given;
}

// The library's composites pass over a program that is missing; an
// installation needs all three.
bool AllServersRun(CAdminInterface& admin) {
  for (const CAdminServerProgram& program : kAdminServerPrograms) {
    if (!admin.QueryServiceState(CCoreString(program.name), CCoreString(""))) return false;
  }
  return true;
}

// A data root that "/uninstall" may empty: not "/", not a home folder, and
// holding at least one of the three server folders (not through a link).
bool IsRemovableDataRoot(const std::string& root) {
  const std::string folder = WithoutSlash(root);
  if (folder.empty() || folder == "/") return false;
  // Resolving links first means that a link to "/" is recognized as "/", and a link to a home
  // folder as that home folder.
  const std::string canonical = PlatformGetCanonicalPath(folder);
  if (canonical.empty() || canonical == "/") return false;
  std::vector<std::string> homes;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') homes.emplace_back(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    homes.emplace_back(entry->pw_dir);
  }
  // Homes come from HOME and from the account database, because the variable may be unset or
  // changed. Each is compared resolved and as written, so a home whose path cannot be resolved
  // still counts.
  for (const std::string& home : homes) {
    if (canonical == PlatformGetCanonicalPath(home) || canonical == WithoutSlash(home)) return false;
  }
  // One server folder is enough, so a partly removed installation can be uninstalled again. root
  // must end in a slash, as m_dataRoot does, because the subfolder is appended directly.
  for (const CAdminServerProgram& program : kAdminServerPrograms) {
    struct stat info {};
    if (::lstat(WithoutSlash(root + program.dataSubfolder).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  }
  return false;
}

// The servers' own files directly in folder (names beginning "QV", the
// shell's "registry" and its lock) and every symbolic link there, which is
// removed and never followed. Subfolders stay, so a database folder and
// what is in it are never touched.
void RemoveServerFiles(const std::string& folder) {
  struct stat info {};
  if (::lstat(WithoutSlash(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // The names are collected before the first unlink, since what readdir returns from a folder that
  // changes under it is unspecified. "." and ".." are in the list too and drop out below as
  // folders.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  (void)::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + name;
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    // A regular file named "notes.txt" matches none of these and stays; the rmdir in Uninstall
    // then fails and its folder stays as well.
    const bool own = name.rfind("QV", 0) == 0 || name == "registry" || name == "registry.lock";
    if (own || S_ISLNK(info.st_mode)) (void)::unlink(path.c_str());
  }
}

}  // namespace

CQVSetupTool::CQVSetupTool(CSetupOptions options, std::ostream& err, CSetupTimings timings)
    : m_options(std::move(options)), m_err(err), m_timings(timings) {
  // Paths are made absolute once, here. The data root must have its closing slash before the
  // credentials path is built, as the file name is appended directly. An empty registry option
  // stays empty, which tells MakeAdmin to choose the default.
  m_dataRoot = m_options.dataRoot.empty() ? TextOf(GetCommonDataFolder()) : Absolute(m_options.dataRoot);
  m_dataRoot = WithSlash(m_dataRoot);
  if (!m_options.registry.empty()) m_options.registry = WithSlash(Absolute(m_options.registry));
  m_credentialsPath =
      m_options.credentialsFile.empty() ? m_dataRoot + kCredentialsFileName : Absolute(m_options.credentialsFile);
  Reset();
}

CQVSetupTool::~CQVSetupTool() = default;

// An empty server folder passes through Absolute and WithSlash unchanged, so the member is truly
// empty afterwards and MakeAdmin sets no program folder.
void CQVSetupTool::Reset() {
  m_fields = CSetupInstallFields();
  SetServerFolder("");
}

void CQVSetupTool::SetServerFolder(const std::string& folder) { m_serverFolder = WithSlash(Absolute(folder)); }

// Makes one admin object for one operation, from the members as they are now; a later
// SetServerFolder does not reach it. The registry folder is made before the service control over
// it, with a mode that lets another account's servers pass through. Ownership goes to the caller.
std::unique_ptr<CSetupAdminInterface> CQVSetupTool::MakeAdmin() const {
  auto admin = std::make_unique<CSetupAdminInterface>();
  if (!m_serverFolder.empty()) admin->SetProgramFolder(CCoreString(m_serverFolder.c_str()));
  const std::string registry = m_options.registry.empty() ? ChooseServiceRegistryRoot() : m_options.registry;
  MakeOwnFolders(WithoutSlash(registry), OwnFolderMode(m_options.serviceAccount));
  if (m_options.systemd) {
    admin->SetLocalServiceControl(std::make_unique<CSystemdServiceControl>(registry), registry);
  } else {
    admin->SetLocalServiceControl(std::make_unique<CServiceRegistry>(registry), registry);
  }
  admin->SetServerDataRoot(CCoreString(m_dataRoot.c_str()));
  admin->SetServiceAccount(m_options.serviceAccount);
  return admin;
}

// Empty text prints nothing, so Install can hand over its message at the end without asking
// whether a step wrote one.
void CQVSetupTool::Report(const std::string& message) {
  if (!message.empty()) m_err << kMessagePrefix << message << "\n" << std::flush;
}

// Adds one line "kind name password", the form that FindCredentials reads back. Earlier lines
// stay, since the file is opened for appending; a link in its place is refused.
bool CQVSetupTool::AppendCredentials(const std::string& kind, const std::string& name, const std::string& password) {
  const int fd = ::open(m_credentialsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string line = kind + " " + name + " " + password + "\n";
  // The mode given to open counts only when the file is created. fchmod narrows a file that was
  // already there, and it stands first so that no password is written if it fails.
  const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, line.data(), line.size()) ==
                                                      static_cast<ssize_t>(line.size());
  // close comes first in the condition so that the descriptor is released after a failed write
  // too, and so that an error reported on closing counts as a failure.
  return ::close(fd) == 0 && written;
}

std::string CQVSetupTool::FindCredentials(const std::string& kind, const std::string& name) const {
  std::ifstream in(m_credentialsPath);
  const std::string prefix = kind + " " + name + " ";
  std::string password;
  for (std::string line; std::getline(in, line);) {
    // The last matching line wins, because newer entries are appended. For kind "user" and name
    // "anna", the line "user anna x7" gives "x7", while "user annabel x8" fails at the blank after
    // the name. A line without a password is passed over; no match gives empty text.
    if (line.size() > prefix.size() && line.compare(0, prefix.size(), prefix) == 0) password = line.substr(prefix.size());
  }
  return password;
}

// Prepares what the servers need before their first start, in an order that matters: folders,
// reachability, addresses, link secret, administrator, data server list, and ownership last. On a
// repeated install, existing secrets, settings and list are kept. False comes with the reason in
// *message.
bool CQVSetupTool::WriteFirstStartFiles(CSetupAdminInterface& admin, std::string* message) {
  const std::string centralFolder = TextOf(admin.GetServerDataFolder(kCentralServerProgramName));
  const std::string cpFolder = TextOf(admin.GetServerDataFolder(kCPServerProgramName));
  const std::string dataFolder = TextOf(admin.GetServerDataFolder(kDataServerProgramName));
  uid_t uid = 0;
  gid_t gid = 0;
  if (!LookUpAccount(m_options.serviceAccount, &uid, &gid)) {
    *message = "The service account '" + m_options.serviceAccount + "' does not exist.";
    return false;
  }
  // Another account's servers must pass through the data root.
  MakeOwnFolders(WithoutSlash(m_dataRoot), uid != ::geteuid() ? 0711 : 0700);
  for (const std::string& folder : {centralFolder, cpFolder, dataFolder}) {
    if (!EnsureServiceFolder(folder, uid, gid)) {
      *message = "The data folder '" + folder + "' cannot be made or is not the service account's own.";
      return false;
    }
  }
  // Servers that cannot reach their programs or folders only fail to start,
  // each after the start's minutes of retries: the install ends here.
  std::vector<AccountPathAccess> needed;
  // The account must be able to execute the programs, and to list, write and enter the data
  // folders. The folders are checked after they were made, so a missing one cannot cause the
  // refusal.
  for (const char* program : {kCentralServerProgramName, kCPServerProgramName, kDataServerProgramName}) {
    needed.push_back({TextOf(admin.GetServerProgramPath(CCoreString(program))), X_OK});
  }
  for (const std::string& folder : {centralFolder, cpFolder, dataFolder}) {
    needed.push_back({folder, R_OK | W_OK | X_OK});
  }
  std::string unreachable;
  // Only a definite kUnreachable ends the install; any other answer of the check lets it go on.
  if (CheckAccountReaches(m_options.serviceAccount, needed, &unreachable) == EAccountReach::kUnreachable) {
    *message = "The service account '" + m_options.serviceAccount + "' cannot reach '" + unreachable +
               "': its servers could not start.";
    return false;
  }

  const bool running = admin.IsAnyLocalServerServiceRunning();
  const CCoreString address(m_options.listenAddress.c_str());
  // With no address given, or with a server already running, the options stay as they are. The
  // chain below stops at the first write that is refused.
  if (!m_options.listenAddress.empty() && !running) {
    // Hosts only: each port is written back as it stands.
    const bool written = admin.SetCentralServerAddress(address) &&
                         admin.SetCentralServerCPPort(admin.GetCentralServerCPPort()) &&
                         admin.SetCentralServerAdminPort(admin.GetCentralServerAdminPort()) &&
                         admin.SetCPServerAddress(address) && admin.SetCPServerCentralServerAddress(address) &&
                         admin.SetDataServerAddress(address);
    if (!written) {
      *message = "The Quindralvestone Setup was unable to write the servers' listening address.";
      return false;
    }
  }

  // One link secret: the first one found is kept and copied where missing.
  std::string secret = TextOf(admin.GetDataServerAuthenticationId());
  // The data server's secret is preferred, then the central server's, then the connection point
  // server's. If only the central server has one, say S, it is found second and S is written to
  // the other two. A new secret is made only when all three are empty.
  if (secret.empty()) secret = TextOf(admin.GetCentralServerAuthenticationId());
  if (secret.empty()) secret = TextOf(admin.GetCPServerAuthenticationId());
  if (secret.empty() && !MakeLinkSecret(&secret)) {
    *message = "The system's random source gives no bytes for the link secret.";
    return false;
  }
  const CCoreString secretText(secret.c_str());
  bool secretWritten = true;
  // Each server is asked again, and one that has a secret keeps it. The &= lets the later writes
  // run even when an earlier one failed.
  if (admin.GetDataServerAuthenticationId().IsEmpty()) secretWritten &= admin.SetDataServerAuthenticationId(secretText);
  if (admin.GetCentralServerAuthenticationId().IsEmpty()) {
    secretWritten &= admin.SetCentralServerAuthenticationId(secretText);
  }
  if (admin.GetCPServerAuthenticationId().IsEmpty()) secretWritten &= admin.SetCPServerAuthenticationId(secretText);
  if (!secretWritten) {
    *message = "The Quindralvestone Setup was unable to write the link secret into the servers' options files.";
    return false;
  }

  const std::string settingsPath = centralFolder + kCentralServerSettingsFileName;
  // The existing file marks an installation whose administrator was already set up. Writing it
  // again would announce a new password for an account that may exist with the old one.
  if (!PlatformFileExists(settingsPath)) {
    std::string password;
    if (!MakeRandomPassword(kSetupPasswordLength, &password)) {
      *message = "The system's random source gives no bytes for the administrator's password.";
      return false;
    }
    const std::string text = std::string("initial_administrator_name = ") + kSetupAdministratorName +
                             "\ninitial_administrator_password = " + password + "\n";
    // The file is replaced as a whole, so a server cannot read half of it. The password is also
    // appended to the credentials file, because Install needs it on a later run, when the settings
    // no longer hold it.
    if (PlatformAtomicReplaceFile(settingsPath, text.data(), text.size()) != PlatformFileResult::kOk ||
        ::chmod(settingsPath.c_str(), 0600) != 0 ||
        !AppendCredentials("administrator", kSetupAdministratorName, password)) {
      *message = "The Quindralvestone Setup was unable to write " + settingsPath + ".";
      return false;
    }
  }

  const std::string listPath = cpFolder + CCPServerDSInterfaceManager::kListFileName;
  if (!PlatformFileExists(listPath)) {
    // The entry needs a host even when no listening address was given; the local host's name
    // stands in then. A host "box1" is listed as "box1 Data Server".
    const std::string host = m_options.listenAddress.empty() ? TextOf(GetLocalHostName()) : m_options.listenAddress;
    const std::vector<CCPServerDataServerListEntry> entries = {
        {0, admin.GetDataServerCPPort(), CCoreString(host.c_str()), CCoreString((host + " Data Server").c_str()),
         CCoreString("")}};
    std::vector<uint8_t> payload;
    CEncryptedFile file;
    if (!CCPServerDSInterfaceManager::BuildListPayload(entries, &payload) ||
        !file.WriteFile(CCoreString(listPath.c_str()), payload.data(), static_cast<int32_t>(payload.size()))) {
      *message = "The Quindralvestone Setup was unable to write " + listPath + ".";
      return false;
    }
  }
  // This has to follow the last write above: files made by root would otherwise stay root's, and
  // servers of another account could not use them as their own.
  for (const std::string& folder : {centralFolder, cpFolder, dataFolder}) {
    if (!GiveServerFiles(folder, uid, gid)) {
      *message = "The files of '" + folder + "' cannot be given to the service account.";
      return false;
    }
  }
  return true;
}

// Adds a line for each server that does not run, for the end of kNotStartedMessage: its name, then
// either the missing program or the last event it logged. When all three run, the text is empty.
std::string CQVSetupTool::DescribeUnstartedServers(CSetupAdminInterface& admin) {
  std::string text;
  for (const CAdminServerProgram& program : kAdminServerPrograms) {
    const CCoreString name(program.name);
    if (admin.QueryServiceState(name, CCoreString(""))) continue;
    text += "\n" + std::string(program.name);
    if (!admin.IsServerProgramPresent(name)) {
      text += ": the program is missing from " + m_serverFolder;
      continue;
    }
    const std::string event =
        LastEventText(TextOf(admin.GetServerDataFolder(name)) + program.name + ".events.log");
    text += event.empty() ? ": no event was logged" : ": " + event;
  }
  return text;
}

// Polls the server lists until a data server is connected. True with *db at -1 means that it has
// no database yet, which is enough for creating the first one. A failed read, a lost connection or
// the time limit gives false.
bool CQVSetupTool::FindConnectedDataServer(CSetupAdminInterface& admin, int32_t* cp, int32_t* ds, int64_t* db) {
  *db = -1;
  const uint64_t start = PlatformTickMs();
  while (admin.IsConnected()) {
    std::vector<CSetupCPServer> servers;
    if (!ReadSetupServerLists(admin, &servers)) return false;
    bool found = false;
    for (const CSetupCPServer& server : servers) {
      *cp = server.id;
      for (const CSetupDataServer& data : server.dataServers) {
        if (!data.connected) continue;
        *ds = data.id;
        if (!data.databases.empty()) *db = data.databases.front().id;
        found = true;
      }
    }
    if (found) return true;
    // The limit is tested after a read, so there is at least one read even with a limit of 0. With
    // findDataServerMs 1000 and findPauseMs 400, quick reads fall at about 0, 400, 800 and 1200
    // ms, and the last one ends the search.
    if (PlatformTickMs() - start >= m_timings.findDataServerMs) return false;
    PlatformSleepMs(m_timings.findPauseMs);
  }
  return false;
}

// Gives the servers time to list the new database before the users are made. It looks at the first
// data server of the first connection point server. Running out of time is no failure: nothing is
// returned, and the install goes on.
void CQVSetupTool::WaitForDataServerList(CSetupAdminInterface& admin) {
  std::vector<CSetupCPServer> servers;
  const uint64_t start = PlatformTickMs();
  while (ReadSetupServerLists(admin, &servers) && !servers.empty()) {
    if (!servers.front().dataServers.empty() && !servers.front().dataServers.front().databases.empty()) return;
    if (PlatformTickMs() - start >= m_timings.dataServerListMs) return;
    PlatformSleepMs(m_timings.findPauseMs);
  }
}

int CQVSetupTool::CreateFirstDatabase(CSetupAdminInterface& admin, std::string* message) {
  const std::string folder = WithoutSlash(Absolute(m_fields.databaseFolder));
  const std::string notCreated = "The Quindralvestone Setup was unable create the database '" + folder +
                                 "'.\n\nMake sure the specified drive is available and you have creation rights on "
                                 "it.\n\nYou will need to create the database with the Quindralvestone "
                                 "Administrator.";
  // The name first: a repeated install finds its own database folder full.
  if (!m_fields.demonstration && admin.DatabaseNameExists(CCoreString(m_fields.databaseName.c_str()))) {
    return kSetupExitSuccess;
  }
  // For a demonstration databaseName is the archive's file name, so the search uses the fixed name
  // under which the archive is restored. Finding it makes a repeated install succeed without a
  // second restore.
  if (m_fields.demonstration && admin.DatabaseNameExists(CCoreString(kSetupDemoDatabaseName))) {
    return kSetupExitSuccess;
  }
  // A folder that holds a database goes on: the create is refused there
  // and the open attaches it.
  const bool holdsDatabase =
      PlatformFileExists(folder + "/" + CCoreDBDataManager::kRepositoryFileName);
  // A folder with files but without the repository file ends here, before any request to a server,
  // and has its own exit status so that the caller can tell it from a refused create.
  if (!holdsDatabase && !IsFolderEmpty(CCoreString(folder.c_str()))) {
    *message = "The Quindralvestone Setup was unable create the database because the folder '" + folder +
               "' is not empty.";
    return kSetupExitFolderNotEmpty;
  }
  CDataServerAllowedRoots roots;
  const std::string dataFolder = TextOf(admin.GetServerDataFolder(kDataServerProgramName));
  const CCoreString wire =
      roots.Load(CCoreString(dataFolder.c_str()), nullptr) ? roots.ToWirePath(CCoreString(folder.c_str())) : CCoreString();
  int32_t cp = -1;
  int32_t ds = -1;
  int64_t db = -1;
  // wire is empty when the allowed roots could not be loaded or gave no wire path for the folder.
  // It is tested first, so that case does not wait for a data server.
  if (wire.IsEmpty() || !FindConnectedDataServer(admin, &cp, &ds, &db)) {
    *message = notCreated;
    return kSetupExitDatabaseNotCreated;
  }
  bool created = false;
  if (m_fields.demonstration) {
    // The data server restores only from inside its roots: a copy of the
    // archive goes into the first root for the request.
    const std::string archive = m_serverFolder + m_fields.databaseName;
    // The process id in the name keeps two setup runs from writing the same copy. The copy is
    // unlinked after the request, whether or not the restore worked.
    const std::string copy = TextOf(roots.GetRoots().front()) + ".qvsetup-demo-" + std::to_string(::getpid()) +
                             ".archive";
    std::ifstream in(archive, std::ios::binary);
    if (in && !m_fields.databaseName.empty()) {
      {
        // The inner block closes the stream before the request: the data server must find the
        // whole archive, not what has been flushed so far.
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
      }
      const CCoreString copyWire = roots.ToWirePath(CCoreString(copy.c_str()));
      created = !copyWire.IsEmpty() &&
                admin.RestoreArchive(cp, ds, copyWire, wire, CCoreString(kSetupDemoDatabaseName)) == 0;
      (void)::unlink(copy.c_str());
    }
  } else {
    // Success reads differently here: RestoreArchive returns 0 for it, CreateDatabase and
    // OpenDatabase a value other than 0. If the create is refused and the folder exists, opening
    // it attaches a database left there by an earlier installation.
    created = admin.CreateDatabase(cp, ds, wire, CCoreString(m_fields.databaseName.c_str()), CCoreString("")) != 0;
    if (!created && PathExists(CCoreString(folder.c_str()))) created = admin.OpenDatabase(cp, ds, wire) != 0;
  }
  if (!created) {
    *message = notCreated;
    return kSetupExitDatabaseNotCreated;
  }
  WaitForDataServerList(admin);
  return kSetupExitSuccess;
}

int CQVSetupTool::CreateUsers(CSetupAdminInterface& admin, std::string* message) {
  if (m_fields.demonstration) return CreateDemoUsers(admin, message);
  // Without both names no account is tried. *message stays as it was, so Install prints nothing
  // for this case and only the exit status shows it.
  if (m_fields.userName.empty() || m_fields.userFullName.empty()) return kSetupExitUserNotCreated;
  std::string password = m_fields.userPassword;
  bool made = false;
  // The password is the install field if it has one, else QV_PASSWORD, else a random one. made
  // records the last case, because only a password that nobody has seen needs to go into the
  // credentials file.
  if (password.empty()) {
    const char* given = std::getenv("QV_PASSWORD");
    if (given != nullptr && *given != '\0') {
      password = given;
    } else if (MakeRandomPassword(kSetupPasswordLength, &password)) {
      made = true;
    } else {
      *message = kUserMessage;
      return kSetupExitUserNotCreated;
    }
  }
  int64_t userId = -1;
  const int32_t result = admin.AddUser(CCoreString(m_fields.userName.c_str()),
                                       CCoreString(m_fields.userFullName.c_str()), CCoreString(password.c_str()),
                                       &userId);
  if (result != 0 || userId == -1) {
    *message = kUserMessage;
    return kSetupExitUserNotCreated;
  }
  // The account exists by now, so the message says so; the status still counts as a failure
  // because the generated password would be lost otherwise.
  if (made && !AppendCredentials("user", m_fields.userName, password)) {
    *message = "The user account was created, but its password could not be written to " + m_credentialsPath + ".";
    return kSetupExitUserNotCreated;
  }
  return kSetupExitSuccess;
}

int CQVSetupTool::CreateDemoUsers(CSetupAdminInterface& admin, std::string* message) {
  std::vector<std::pair<std::string, int64_t>> made;
  std::vector<std::pair<std::string, std::string>> logIns;
  for (const char* name : {kDemoUser1, kDemoUser2}) {
    std::string password;
    int64_t userId = -1;
    // The order counts: the password is made before the account, and it is written down once the
    // account exists. The first failure ends the loop, so the log-ins and assignments below run
    // only with both accounts made.
    if (!MakeRandomPassword(kSetupPasswordLength, &password) ||
        admin.AddUser(CCoreString(name), CCoreString(name), CCoreString(password.c_str()), &userId) != 0 ||
        userId == -1 || !AppendCredentials("user", name, password)) {
      *message = kUserMessage;
      return kSetupExitUserNotCreated;
    }
    made.emplace_back(name, userId);
    logIns.emplace_back(name, std::move(password));
  }
  // Neither call returns a result. The accounts exist at this point, and a failed log-in or
  // assignment does not change the exit status.
  LogInDemoUsers(admin, logIns);
  AssignDemoUsers(admin, made);
  return kSetupExitSuccess;
}

namespace {

// A client connection to this installation's connection point server,
// whatever server the caller's own client options name.
class CSetupClientInterface final : public CClientInterface {
 public:
  CSetupClientInterface(std::string address, int32_t port) : m_address(std::move(address)), m_port(port) {}

 protected:
  // The base class passes in the address and port it has chosen; both are dropped for those given
  // to the constructor, and the base class then connects as usual.
  [[nodiscard]] bool ConnectSocket(CClientInterfaceSocket& socket, const CCoreString& /*address*/,
                                   int32_t /*port*/) override {
    return CClientInterface::ConnectSocket(socket, CCoreString(m_address.c_str()), m_port);
  }

 private:
  const std::string m_address;
  const int32_t m_port;
};

}  // namespace

void CQVSetupTool::LogInDemoUsers(CSetupAdminInterface& admin,
                                  const std::vector<std::pair<std::string, std::string>>& logIns) {
  // A first log-in of each, through the connection point server that the
  // clients will use, shows the new accounts work there.
  CSetupClientInterface client(m_options.listenAddress.empty() ? "127.0.0.1" : m_options.listenAddress,
                               admin.GetCPServerUserPort());
  for (const auto& [name, password] : logIns) {
    // Every user gets a connection of their own. If no connection can be made, the rest are
    // skipped, since they would use the same server; a refused log-in just closes and goes on to
    // the next user.
    if (!client.Connect()) return;
    if (client.LogIn(CCoreString(name.c_str()), CCoreString(password.c_str())) == kLogInOk) {
      client.LogOut();
    }
    client.Close();
  }
}

void CQVSetupTool::AssignDemoUsers(CSetupAdminInterface& admin,
                                   const std::vector<std::pair<std::string, int64_t>>& users) {
  int32_t cp = -1;
  int32_t ds = -1;
  int64_t db = -1;
  std::vector<CSetupCPServer> servers;
  // The search supplies the server pair; the lists are then read again because it does not hand
  // them out. Its database id is discarded below, since it need not be that of the demonstration.
  if (!FindConnectedDataServer(admin, &cp, &ds, &db) || !ReadSetupServerLists(admin, &servers)) return;
  // The restored database, found by its name.
  db = -1;
  for (const CSetupCPServer& server : servers) {
    if (server.id != cp) continue;
    for (const CSetupDataServer& data : server.dataServers) {
      if (data.id != ds) continue;
      for (const CSetupDatabase& database : data.databases) {
        if (::strcasecmp(database.name.c_str(), kSetupDemoDatabaseName) == 0) db = database.id;
      }
    }
  }
  if (db == -1) return;
  CCoreList records;
  std::vector<std::pair<std::string, int64_t>> databaseUsers;
  // Names and ids are copied out of the records before DeleteAdminRecords releases them. If the
  // query fails, databaseUsers stays empty, no pairs arise and no update is sent.
  if (admin.GetDatabaseUsers(cp, ds, db, &records)) {
    for (void* p = records.IterFirst(); p != nullptr; p = records.IterNext()) {
      const auto* record = static_cast<CAdminDataDatabaseUser*>(p);
      databaseUsers.emplace_back(TextOf(record->name), record->userId);
    }
    records.IterEnd();
  }
  DeleteAdminRecords(records);
  CCoreList databaseIds;
  CCoreList systemIds;
  databaseIds.UseInt64Values();
  systemIds.UseInt64Values();
  // The two lists run in step: the entry at one position of databaseIds belongs to the same
  // position of systemIds. Both must therefore be filled in the same pass.
  for (auto [databaseUserId, systemUserId] : PairDemoUsersByName(databaseUsers, users)) {
    (void)databaseIds.AddTail(&databaseUserId);
    (void)systemIds.AddTail(&systemUserId);
  }
  if (databaseIds.GetCount() > 0) (void)admin.UpdateUserAssignments(cp, ds, db, databaseIds, systemIds);
}

// Joins both lists by name without regard to upper and lower case. Database users ("user 1", 7)
// and ("Guest", 8) with made users ("User 1", 21) and ("User 2", 22) give the single pair (7, 21).
// Names without a partner are left out.
std::vector<std::pair<int64_t, int64_t>> PairDemoUsersByName(
    const std::vector<std::pair<std::string, int64_t>>& databaseUsers,
    const std::vector<std::pair<std::string, int64_t>>& made) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const auto& [name, databaseUserId] : databaseUsers) {
    for (const auto& [userName, userId] : made) {
      if (::strcasecmp(name.c_str(), userName.c_str()) == 0) pairs.emplace_back(databaseUserId, userId);
    }
  }
  return pairs;
}

int CQVSetupTool::Install(const CSetupInstallFields& fields) {
  m_fields = fields;
  SetServerFolder(fields.serverFolder);
  // The given field is tested, and then the stored path, which is absolute by now. Both cases
  // return before MakeAdmin, so no registry folder is made for a wrong call.
  if (fields.serverFolder.empty()) return kSetupExitBadArguments;
  if (!PathExists(CCoreString(m_serverFolder.c_str()))) return kSetupExitBadArguments;
  std::string message;
  int status = kSetupExitSuccess;
  {
    std::unique_ptr<CSetupAdminInterface> admin = MakeAdmin();
    if (!WriteFirstStartFiles(*admin, &message)) {
      Report(message);
      return kSetupExitServersNotStarted;
    }
    const bool placed = admin->PlaceLocalServersIntoService(true);
    // The library's two answers are not enough, as its composites pass over a missing program;
    // AllServersRun asks for each of the three by name. A failure names the servers that do not
    // run.
    if (!placed || !admin->CheckLocalServerServices() || !AllServersRun(*admin)) {
      Report(kNotStartedMessage + DescribeUnstartedServers(*admin));
      return kSetupExitServersNotStarted;
    }
    // The central server removes the first password from its settings once
    // the account exists: the credentials file keeps the copy for the
    // operator.
    CCentralServerSettings settings;
    const std::string settingsPath =
        TextOf(admin->GetServerDataFolder(kCentralServerProgramName)) + kCentralServerSettingsFileName;
    std::string name = kSetupAdministratorName;
    std::string password = FindCredentials("administrator", name);
    // While the settings still hold the first administrator, their name and password are used,
    // also when someone edited them. On a later run they are gone from there, and the line found
    // in the credentials file serves instead.
    if (settings.Load(settingsPath, nullptr) == ECentralServerSettingsResult::kRead &&
        settings.HasInitialAdministrator()) {
      name = settings.GetInitialAdministratorName();
      password = settings.GetInitialAdministratorPassword();
    }
    admin->SetHost(CCoreString(m_options.listenAddress.empty() ? "127.0.0.1" : m_options.listenAddress.c_str()));
    admin->SetPort(admin->GetCentralServerAdminPort());
    // An empty password means that neither place had one, so no log-in is tried. IsConnected is
    // asked as well, because the steps below need the open connection.
    if (password.empty() || admin->Login(CCoreString(name.c_str()), CCoreString(password.c_str())) != 0 ||
        !admin->IsConnected()) {
      Report(kLoginMessage);
      return kSetupExitLoginRefused;
    }
    // A demonstration needs neither field here. Otherwise both folder and name must be given; if
    // one is missing, the step is skipped, status stays success and the users are still created. A
    // failed database, in contrast, skips the users.
    if (fields.demonstration || (!m_fields.databaseFolder.empty() && !m_fields.databaseName.empty())) {
      status = CreateFirstDatabase(*admin, &message);
    }
    if (status == kSetupExitSuccess) status = CreateUsers(*admin, &message);
    admin->Disconnect();
  }
  Report(message);
  return status;
}

// An empty folder means nothing to do and counts as success. The result does not tell whether the
// servers really stopped.
int CQVSetupTool::StopServers(const std::string& serverFolder) {
  if (serverFolder.empty()) return kSetupExitSuccess;
  SetServerFolder(serverFolder);
  MakeAdmin()->StopLocalServerServices();
  return kSetupExitSuccess;
}

int CQVSetupTool::StartServers(const std::string& serverFolder) {
  if (serverFolder.empty()) return kSetupExitSuccess;
  SetServerFolder(serverFolder);
  std::unique_ptr<CSetupAdminInterface> admin = MakeAdmin();
  // The services are taken out and placed anew, so that their entries come from the folder set
  // just above and not from an earlier placement.
  admin->RemoveLocalServersFromService();
  if (!admin->PlaceLocalServersIntoService(true) || !admin->CheckLocalServerServices() || !AllServersRun(*admin)) {
    Report(kNotStartedMessage + DescribeUnstartedServers(*admin));
    return kSetupExitServersNotStarted;
  }
  return kSetupExitSuccess;
}

// An upgrade only stops the servers here, so that their programs can be replaced; "/startservers"
// is the command that brings them back.
int CQVSetupTool::Upgrade(const std::string& serverFolder) { return StopServers(serverFolder); }

int CQVSetupTool::Uninstall(const std::string& serverFolder) {
  if (serverFolder.empty()) return kSetupExitSuccess;
  // This stands before the first stop, so a wrong data root leaves the servers running and the
  // files in place.
  if (!IsRemovableDataRoot(m_dataRoot)) {
    Report("The data folder '" + m_dataRoot + "' is no installation's: nothing was removed.");
    return kSetupExitBadArguments;
  }
  (void)StopServers(serverFolder);
  MakeAdmin()->RemoveLocalServersFromService();
  // Files go after the services are out, so that no server writes new ones meanwhile. rmdir
  // succeeds only on an empty folder: a database or an unknown file keeps its folder, and with it
  // the data root.
  for (const CAdminServerProgram& program : kAdminServerPrograms) {
    const std::string folder = m_dataRoot + program.dataSubfolder;
    RemoveServerFiles(folder);
    // The data server's default root, only when nothing is in it.
    (void)::rmdir((folder + "databases").c_str());
    (void)::rmdir(WithoutSlash(folder).c_str());
  }
  struct stat info {};
  // The option can place this file outside the data root, so it is removed by its own path. It
  // must go before the data root's rmdir, which its default place would block. A link is unlinked
  // itself, not its target.
  if (::lstat(m_credentialsPath.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) (void)::unlink(m_credentialsPath.c_str());
  (void)::rmdir(WithoutSlash(m_dataRoot).c_str());
  return kSetupExitSuccess;
}

bool IsOpenableLink(const std::string& link, const std::string& serverFolder) {
  // The opener would read a word that begins with "-" as an option.
  if (link.empty() || link[0] == '-') return false;
  // unsigned char matters: as a signed char, the bytes of UTF-8 letters would be negative, fall
  // below 0x20 and be refused.
  for (unsigned char c : link) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  if (link.rfind("https://", 0) == 0) return link.size() > 8 && link.find(' ') == std::string::npos;
  if (link[0] != '/' || serverFolder.empty()) return false;
  const std::string path = PlatformGetCanonicalPath(link);
  // The closing slash keeps neighbours out: "/opt/qv2/a" does not begin with "/opt/qv/". Since the
  // link is resolved too, "/opt/qv/../x/a" is compared as "/opt/x/a" and refused. A server folder
  // of "/" has size 1 and is turned down, as is one that cannot be resolved.
  const std::string folder = WithSlash(PlatformGetCanonicalPath(WithoutSlash(serverFolder)));
  struct stat info {};
  return !path.empty() && folder.size() > 1 && path.rfind(folder, 0) == 0 && ::stat(path.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

int ExecuteLink(const std::string& link, const std::string& serverFolder) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Without a display there is no desktop to show the link on, so nothing is started. This and a
  // refused link still count as success, as does a failed start: the command's status does not
  // depend on the link.
  const bool desktop = (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!desktop || !IsOpenableLink(link, serverFolder)) return kSetupExitSuccess;
  std::string program = "xdg-open";
  // The link is passed as one argument without a shell, so blanks, quotes and "$" in a file name
  // have no special meaning.
  std::vector<char*> argv = {program.data(), const_cast<char*>(link.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A signal can interrupt the wait; it is then repeated, so that the child is collected before
    // the tool ends.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return kSetupExitSuccess;
}

// Cuts the build's comma-separated list: "a.so,b.so" gives two names. Without a comma, substr
// takes the whole rest. A comma at the end adds no empty name, because the loop stops on the empty
// rest.
std::vector<std::string> GetRuntimeLibraries() {
  std::vector<std::string> names;
  std::string rest = QV_SETUP_RUNTIME_LIBRARIES;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    names.push_back(rest.substr(0, comma));
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
  }
  return names;
}

// Loading a library also loads what it depends on, so a missing dependency is noticed too. The
// first one that fails decides the status; an empty list is success.
int CheckRuntimeLibraries(const std::vector<std::string>& sonames) {
  for (const std::string& soname : sonames) {
    void* handle = ::dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return kSetupExitPrerequisiteMissing;
    (void)::dlclose(handle);
  }
  return kSetupExitSuccess;
}

int RunSetupTool(const std::vector<std::string>& arguments, std::ostream& err) {
  CSetupCommandLine line;
  std::string problem;
  if (!ParseSetupCommandLine(arguments, &line, &problem)) {
    err << kMessagePrefix << problem << "\n";
    return kSetupExitBadArguments;
  }
  if (line.command.empty()) return kSetupExitSuccess;
  CQVSetupTool tool(line.options, err);
  // The first argument serves as the server folder, or as the link for "/execlink". "/install"
  // does not use it: its fields may contain blanks and arrive split over several arguments, so
  // they are joined again first.
  const std::string folder = line.arguments.empty() ? std::string() : RemoveDoubleQuotes(line.arguments.front());
  if (line.command == "/install") {
    const std::string joined = JoinArguments(line.arguments);
    if (joined.empty()) return kSetupExitSuccess;
    return tool.Install(ParseInstallFields(joined));
  }
  if (line.command == "/stopservers") return tool.StopServers(folder);
  if (line.command == "/startservers") return tool.StartServers(folder);
  if (line.command == "/upgrade") return tool.Upgrade(folder);
  if (line.command == "/uninstall") return tool.Uninstall(folder);
  if (line.command == "/prereqinstalled") return CheckRuntimeLibraries(GetRuntimeLibraries());
  if (line.command == "/execlink") {
    // Files may be opened from the folder this program lies in, as the command line gives no
    // server folder for this command.
    return folder.empty() ? kSetupExitSuccess : ExecuteLink(folder, TextOf(GetModuleFolder()));
  }
  // A command word that is not known does nothing and counts as success, unlike an unknown option,
  // which the parser refuses.
  return kSetupExitSuccess;
}
