#pragma once
// CAdministratorSettings: the installation's settings of QVAdministrator,
// "QVAdministrator.settings" beside its options file (QV_ADMINISTRATOR_SETTINGS
// names another path), read once at start:
//
//   # comment
//   help_folder = /usr/share/quindralvestone/help
//   support_address = support@example.com
//   update_host = updates.example.com
//   update_public_key = <64 hex digits: the Ed25519 key updates are signed with>
//   update_ca_file = /etc/ssl/certs/ca-certificates.crt
//   ssh_program = ssh
//   ssh_port = 22
//   ssh_identity = /home/me/.ssh/id_ed25519
//   ssh_known_hosts = /home/me/.ssh/known_hosts
//   remote_service_program = QVServiceControl
//   ssh_connect_timeout_ms = 5000
//
// One "key = value" a line; blanks around key and value are dropped; "#"
// lines and blank lines are ignored; every key is optional. The file must
// be the user's own and open to nobody else, since it names the programs
// and keys ssh runs with. A file that breaks any rule is refused whole and
// every setting keeps its default; a missing file is the defaults.
//
// Thread safety: none of its own; read at start-up, then only read.

#include <cstddef>
#include <string>

#include "administration/library/RemoteServiceControl.h"

enum class EAdministratorSettingsResult {
  kRead,     // read whole, or missing: the values stand
  kRefused,  // not the user's, open to group or others, not a plain file,
             // too large or unreadable, a line without "=", an unknown or
             // repeated key, or a bad number
};

class CAdministratorSettings {
 public:
  static constexpr size_t kMaxFileSize = 64 * 1024;
  static constexpr const char* kFileName = "QVAdministrator.settings";
  static constexpr const char* kPathVariable = "QV_ADMINISTRATOR_SETTINGS";

  // QV_ADMINISTRATOR_SETTINGS when set and not empty, else
  // GetUserDataFolder + kFileName.
  [[nodiscard]] static std::string DefaultPath();

  // On kRefused every value is its default again and *problem (when not
  // null) says what was wrong without quoting a value.
  [[nodiscard]] EAdministratorSettingsResult Load(const std::string& path, std::string* problem);

  // Empty when not given.
  [[nodiscard]] const std::string& GetHelpFolder() const { return m_helpFolder; }
  [[nodiscard]] const std::string& GetSupportAddress() const { return m_supportAddress; }
  [[nodiscard]] const std::string& GetUpdateHost() const { return m_updateHost; }
  [[nodiscard]] const std::string& GetUpdatePublicKey() const { return m_updatePublicKey; }
  [[nodiscard]] const std::string& GetUpdateCaFile() const { return m_updateCaFile; }
  // The library's defaults where a key is not given.
  [[nodiscard]] const CRemoteServiceSettings& GetRemoteServiceSettings() const { return m_remote; }

 private:
  void SetDefaults();

  std::string m_helpFolder;
  std::string m_supportAddress;
  std::string m_updateHost;
  std::string m_updatePublicKey;
  std::string m_updateCaFile;
  CRemoteServiceSettings m_remote;
};
