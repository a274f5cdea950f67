// The network settings in the options files of this computer's servers.
// Every call opens its file afresh; nothing is cached.

#include <string>

#include "AdminServiceText.h"
#include "administration/library/AdminInterface.h"
#include "foundation/Options.h"
#include "foundation/ServerAndPort.h"
#include "platform/File.h"
#include "platform/PidLock.h"
#include "transport/CommNetHelpers.h"
#include "transport/DefaultPorts.h"

namespace {

// Reads and writes single network settings in the options file that lies in each server's data
// folder. A getter or setter builds its own CLocalServerOptions, which works out the path and
// loads the file, then touches one option through it. Getters answer a default or an empty text
// where the file or the option is absent. Setters save at once, and refuse while the server's pid
// lock is held or when an existing file did not load. A setter that replaces one half of a
// host:port text first fetches the other half through a getter.
constexpr int32_t kCentralOptionCPListener = 42;
constexpr int32_t kCentralOptionAdminListener = 43;
constexpr int32_t kCentralOptionAddress = 103;
constexpr int32_t kCPOptionUserPort = 39;
constexpr int32_t kCPOptionCentralServer = 40;
constexpr int32_t kCPOptionName = 41;
constexpr int32_t kCPOptionAddress = 104;
constexpr int32_t kDataOptionCPPort = 37;
constexpr int32_t kDataOptionAddress = 105;
// The link secret, in all three files.
constexpr int32_t kOptionAuthenticationId = 54;

// One server's options file, loaded on construction.
class CLocalServerOptions : public COptions {
 public:
  // Members are initialized in declaration order, so m_folder has to stay declared above m_path,
  // which is built from it. No separator goes between folder and file name: the folder must arrive
  // with its trailing slash.
  CLocalServerOptions(const CAdminServerProgram& program, const CCoreString& folder)
      : m_section(program.optionsSection),
        m_folder(AdminText(folder)),
        m_serviceName(program.name),
        m_path(m_folder + program.optionsFileName) {
    SetFilePath(CCoreString(m_path.c_str()));
    // An empty folder would leave m_path a bare file name, looked up in the working directory, so
    // Load is not even tried then.
    m_loaded = !m_folder.empty() && Load() == EOptionsLoadResult::kLoaded;
    // Neither flag is set for an empty folder or for a file that exists but did not load. Getters
    // then give their fallbacks and setters refuse, so a file that could not be read is not
    // replaced by one holding a single option.
    m_missing = !m_loaded && !m_folder.empty() && !PlatformFileExists(m_path);
    // A new file holds the server's section only.
    if (m_missing) RemoveAllUsers();
    // Load may leave another section current.
    SelectUser(CCoreString(m_section));
  }

  // A getter reads only a file that loaded whole.
  [[nodiscard]] bool IsReadable() const { return m_loaded; }

  // A file that loaded whole, or none yet; and no server holds the folder,
  // since a running data server writes its database list into the same
  // file and one of the two writes would be lost.
  [[nodiscard]] bool MayWrite() const {
    if (!m_loaded && !m_missing) return false;
    // The lock file lies beside the options file and is named after the server: folder "/data/"
    // and name "alpha" give "/data/alpha.pid".
    return !PlatformIsPidLockHeld(m_folder + m_serviceName + ".pid");
  }

  // An empty result can mean an unloaded file, an absent option or a stored empty text; callers
  // treat the three alike.
  [[nodiscard]] CCoreString Text(int32_t id) const {
    CCoreString text;
    if (!m_loaded || !GetString(id, text)) return CCoreString();
    return text;
  }

  // The chain stops at the first failure, so Save runs only after a permitted and accepted change.
  // A false result does not tell which step refused.
  bool WriteText(int32_t id, const CCoreString& text) { return MayWrite() && SetString(id, text) && Save(); }
  bool WriteInteger(int32_t id, int32_t value) { return MayWrite() && SetInteger(id, value) && Save(); }

  [[nodiscard]] int32_t Integer(int32_t id, int32_t fallback) const {
    int32_t value = fallback;
    // Returns fallback rather than value, so the result does not depend on what a failed
    // GetInteger leaves behind.
    if (!m_loaded || !GetInteger(id, value)) return fallback;
    return value;
  }

 private:
  const char* m_section;
  std::string m_folder;
  const char* m_serviceName;
  std::string m_path;
  bool m_loaded = false;
  bool m_missing = false;
};

// Used on both ways: getters replace an absent address with this computer's name, and setters
// store that name in place of an empty one.
CCoreString OrHostName(const CCoreString& text) { return text.IsEmpty() ? GetLocalHostName() : text; }

// The host of a host:port text, or fallback when it does not split.
CCoreString HostOf(const CCoreString& text, const CCoreString& fallback) {
  CCoreString host;
  int32_t port = 0;
  return SplitServerAndPort(text, &host, &port) ? host : fallback;
}

// The counterpart of HostOf: with "alpha:7000" this gives 7000 and HostOf gives "alpha". A text
// that does not split, such as one without a usable port, gives the fallback.
int32_t PortOf(const CCoreString& text, int32_t fallback) {
  CCoreString host;
  int32_t port = 0;
  return SplitServerAndPort(text, &host, &port) ? port : fallback;
}

}  // namespace

// Declares a local named options, loaded from the given server's file. It calls the member
// GetServerDataFolder, so it works only inside member functions of CAdminInterface, and once per
// scope.
#define QV_ADMIN_OPTIONS(Server) \
  CLocalServerOptions options(GetAdminServerProgram(Server), GetServerDataFolder(GetAdminServerProgram(Server).name))

// --- the central server -----------------------------------------------------------

CCoreString CAdminInterface::GetCentralServerAddress() {
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return OrHostName(options.Text(kCentralOptionAddress));
}

int32_t CAdminInterface::GetCentralServerCPPort() {
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  // The option holds a host:port text, of which only the port is wanted here; the host is answered
  // by GetCentralServerAddress from an option of its own.
  return PortOf(options.Text(kCentralOptionCPListener), kDefaultCentralConnectionPointPort);
}

int32_t CAdminInterface::GetCentralServerAdminPort() {
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return PortOf(options.Text(kCentralOptionAdminListener), kDefaultCentralAdministratorPort);
}

CCoreString CAdminInterface::GetCentralServerAuthenticationId() {
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return options.Text(kOptionAuthenticationId);
}

bool CAdminInterface::SetCentralServerAddress(const CCoreString& address) {
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return options.WriteText(kCentralOptionAddress, OrHostName(address));
}

bool CAdminInterface::SetCentralServerCPPort(int32_t port) {
  // The listener text needs a host as well, taken from the address option and not from the old
  // listener text. With "alpha" stored there, port 7000 is written as "alpha:7000". The getter
  // opens and drops its own copy of the file before options is loaded.
  const CCoreString host = GetCentralServerAddress();
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return options.WriteText(kCentralOptionCPListener, JoinServerAndPort(host, port));
}

bool CAdminInterface::SetCentralServerAdminPort(int32_t port) {
  // Same composition as in SetCentralServerCPPort, written to the administrator listener's option.
  const CCoreString host = GetCentralServerAddress();
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return options.WriteText(kCentralOptionAdminListener, JoinServerAndPort(host, port));
}

bool CAdminInterface::SetCentralServerAuthenticationId(const CCoreString& id) {
  QV_ADMIN_OPTIONS(EAdminServer::kCentral);
  return options.WriteText(kOptionAuthenticationId, id);
}

// --- the connection point server --------------------------------------------------

CCoreString CAdminInterface::GetCPServerAddress() {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return OrHostName(options.Text(kCPOptionAddress));
}

CCoreString CAdminInterface::GetCPServerName() {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  const CCoreString name = options.Text(kCPOptionName);
  if (!name.IsEmpty()) return name;
  // A default made up on each call and not stored: on a computer named "alpha" it reads "alpha
  // Connection Point Server".
  return CCoreString((AdminText(GetLocalHostName()) + " Connection Point Server").c_str());
}

CCoreString CAdminInterface::GetCPServerCentralServerAddress() {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  // Host and port of the central server share one option, and each half has its own fallback when
  // the text does not split.
  return HostOf(options.Text(kCPOptionCentralServer), GetLocalHostName());
}

int32_t CAdminInterface::GetCPServerCentralServerPort() {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return PortOf(options.Text(kCPOptionCentralServer), kDefaultCentralConnectionPointPort);
}

int32_t CAdminInterface::GetCPServerUserPort() {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  // A readable file without the option reads as the default too: the
  // dialog would otherwise write 0 back.
  return options.Integer(kCPOptionUserPort, kDefaultConnectionPointClientPort);
}

CCoreString CAdminInterface::GetCPServerAuthenticationId() {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return options.Text(kOptionAuthenticationId);
}

bool CAdminInterface::SetCPServerAddress(const CCoreString& address) {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return options.WriteText(kCPOptionAddress, OrHostName(address));
}

bool CAdminInterface::SetCPServerName(const CCoreString& name) {
  // An empty name is refused because GetCPServerName would read it back as the made-up default,
  // not as what was set.
  if (name.IsEmpty()) return false;
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return options.WriteText(kCPOptionName, name);
}

bool CAdminInterface::SetCPServerCentralServerAddress(const CCoreString& address) {
  // Reads the port before the text is replaced, so changing the host keeps it: "alpha:7000" with
  // the new address "beta" becomes "beta:7000". Without a usable old text the default port is
  // written along with the host.
  const int32_t port = GetCPServerCentralServerPort();
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return options.WriteText(kCPOptionCentralServer, JoinServerAndPort(OrHostName(address), port));
}

bool CAdminInterface::SetCPServerCentralServerPort(int32_t port) {
  // The mirror case: the host is kept and the port replaced. Where no host is stored, this
  // computer's name is written with the new port.
  const CCoreString host = GetCPServerCentralServerAddress();
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return options.WriteText(kCPOptionCentralServer, JoinServerAndPort(host, port));
}

bool CAdminInterface::SetCPServerUserPort(int32_t port) {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  // Stored as an integer option, unlike the central server's ports; the number is passed on
  // without a range check here.
  return options.WriteInteger(kCPOptionUserPort, port);
}

bool CAdminInterface::SetCPServerAuthenticationId(const CCoreString& id) {
  QV_ADMIN_OPTIONS(EAdminServer::kConnectionPoint);
  return options.WriteText(kOptionAuthenticationId, id);
}

// --- the data server --------------------------------------------------------------

CCoreString CAdminInterface::GetDataServerAddress() {
  QV_ADMIN_OPTIONS(EAdminServer::kData);
  return OrHostName(options.Text(kDataOptionAddress));
}

int32_t CAdminInterface::GetDataServerCPPort() {
  QV_ADMIN_OPTIONS(EAdminServer::kData);
  // An unloaded file and an absent option both read as the default port.
  return options.Integer(kDataOptionCPPort, kDefaultDataServerPort);
}

CCoreString CAdminInterface::GetDataServerAuthenticationId() {
  QV_ADMIN_OPTIONS(EAdminServer::kData);
  return options.Text(kOptionAuthenticationId);
}

bool CAdminInterface::SetDataServerAddress(const CCoreString& address) {
  QV_ADMIN_OPTIONS(EAdminServer::kData);
  return options.WriteText(kDataOptionAddress, OrHostName(address));
}

bool CAdminInterface::SetDataServerCPPort(int32_t port) {
  QV_ADMIN_OPTIONS(EAdminServer::kData);
  return options.WriteInteger(kDataOptionCPPort, port);
}

bool CAdminInterface::SetDataServerAuthenticationId(const CCoreString& id) {
  QV_ADMIN_OPTIONS(EAdminServer::kData);
  return options.WriteText(kOptionAuthenticationId, id);
}

#undef QV_ADMIN_OPTIONS
