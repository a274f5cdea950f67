/*
 * Finds the settings file and reads it into the settings object, which ends up holding either an
 * accepted file or the defaults. Load resets the members, then hands ReadSettingsFile a table that
 * ties each key to the string it fills. The two numeric keys use a local string and a callback
 * that checks the number and stores it in m_remote.
 */
#include "administration/program/AdministratorSettings.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/PathHelpers.h"
#include "foundation/SettingsFile.h"

namespace {

// Accepts the text only if all of it is a decimal number up to maximum: "22" passes, "22x" stops
// short of the end and "-1" does not parse. *value may be written even on false, as with 70000
// against 65535.
bool ReadNumber(std::string_view text, uint64_t maximum, uint64_t* value) {
  if (text.empty()) {
    return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value <= maximum;
}

constexpr uint64_t kMaxPort = 65535;
// A bound far beyond any sensible connect time-out.
constexpr uint64_t kMaxConnectTimeoutMs = 600000;

}  // namespace

std::string CAdministratorSettings::DefaultPath() {
  const char* variable = std::getenv(kPathVariable);
  // A variable that is set but empty counts as unset.
  if (variable != nullptr && *variable != '\0') {
    return variable;
  }
  CCoreString folder = GetUserDataFolder();
  return std::string(folder.GetBuffer()) + kFileName;
}

void CAdministratorSettings::SetDefaults() {
  m_helpFolder.clear();
  m_supportAddress.clear();
  m_updateHost.clear();
  m_updatePublicKey.clear();
  m_updateCaFile.clear();
  m_remote = CRemoteServiceSettings{};
}

EAdministratorSettingsResult CAdministratorSettings::Load(const std::string& path, std::string* problem) {
  SetDefaults();
  std::string port;
  std::string connectTimeoutMs;
  const CSettingsFileKey keys[] = {
      {"help_folder", &m_helpFolder, {}},
      {"support_address", &m_supportAddress, {}},
      {"update_host", &m_updateHost, {}},
      {"update_public_key", &m_updatePublicKey, {}},
      {"update_ca_file", &m_updateCaFile, {}},
      {"ssh_program", &m_remote.sshProgram, {}},
      {"ssh_identity", &m_remote.identityFile, {}},
      {"ssh_known_hosts", &m_remote.knownHostsFile, {}},
      {"remote_service_program", &m_remote.remoteProgram, {}},
      {"ssh_port", &port,
       [this](const std::string& value) {
         // Zero passes ReadNumber and so needs its own test; the upper bound keeps the cast exact.
         uint64_t number = 0;
         if (!ReadNumber(value, kMaxPort, &number) || number == 0) {
           return false;
         }
         m_remote.port = static_cast<int32_t>(number);
         return true;
       }},
      {"ssh_connect_timeout_ms", &connectTimeoutMs,
       [this](const std::string& value) {
         uint64_t ms = 0;
         if (!ReadNumber(value, kMaxConnectTimeoutMs, &ms) || ms == 0) {
           return false;
         }
         m_remote.connectTimeoutMs = static_cast<uint32_t>(ms);
         return true;
       }},
  };
  if (ReadSettingsFile(path, kMaxFileSize, ESettingsFileOwner::kUser, keys, problem) != ESettingsFileResult::kRead) {
    // Some members may already be filled when the file is refused, so all go back to the defaults.
    SetDefaults();
    return EAdministratorSettingsResult::kRefused;
  }
  return EAdministratorSettingsResult::kRead;
}
