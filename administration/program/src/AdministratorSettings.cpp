#include "administration/program/AdministratorSettings.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "foundation/PathHelpers.h"
#include "platform/PrivateFile.h"

namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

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
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  std::string contents;
  switch (PlatformReadOwnPrivateFile(path.c_str(), kMaxFileSize, &contents)) {
    case EPlatformPrivateFileResult::kRead:
      break;
    case EPlatformPrivateFileResult::kMissing:
      return EAdministratorSettingsResult::kRead;
    case EPlatformPrivateFileResult::kExposed:
      why = "the file is another user's or may be read or written by group or others";
      return EAdministratorSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kNotRegular:
      why = "not a plain file";
      return EAdministratorSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kTooLarge:
      why = "the file is too large";
      return EAdministratorSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kUnreadable:
      why = "the file cannot be read";
      return EAdministratorSettingsResult::kRefused;
  }
  const auto text = [](std::string* target) {
    return [target](std::string_view value) {
      target->assign(value);
      return true;
    };
  };
  const std::map<std::string_view, std::function<bool(std::string_view)>> keys = {
      {"help_folder", text(&m_helpFolder)},
      {"support_address", text(&m_supportAddress)},
      {"update_host", text(&m_updateHost)},
      {"update_public_key", text(&m_updatePublicKey)},
      {"update_ca_file", text(&m_updateCaFile)},
      {"ssh_program", text(&m_remote.sshProgram)},
      {"ssh_identity", text(&m_remote.identityFile)},
      {"ssh_known_hosts", text(&m_remote.knownHostsFile)},
      {"remote_service_program", text(&m_remote.remoteProgram)},
      {"ssh_port",
       [this](std::string_view value) {
         uint64_t port = 0;
         if (!ReadNumber(value, kMaxPort, &port) || port == 0) {
           return false;
         }
         m_remote.port = static_cast<int32_t>(port);
         return true;
       }},
      {"ssh_connect_timeout_ms",
       [this](std::string_view value) {
         uint64_t ms = 0;
         if (!ReadNumber(value, kMaxConnectTimeoutMs, &ms) || ms == 0) {
           return false;
         }
         m_remote.connectTimeoutMs = static_cast<uint32_t>(ms);
         return true;
       }},
  };
  const auto fail = [&](int32_t lineNumber, const std::string& what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    SetDefaults();
    return EAdministratorSettingsResult::kRefused;
  };
  std::set<std::string_view> seen;
  std::string_view rest(contents);
  int32_t lineNumber = 0;
  while (!rest.empty()) {
    ++lineNumber;
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return fail(lineNumber, "no \"key = value\"");
    }
    const std::string_view key = Trim(line.substr(0, equals));
    const auto found = keys.find(key);
    if (found == keys.end()) {
      return fail(lineNumber, "unknown key");
    }
    if (!seen.insert(key).second) {
      return fail(lineNumber, std::string(key) + " is given twice");
    }
    if (!found->second(Trim(line.substr(equals + 1)))) {
      return fail(lineNumber, "bad " + std::string(key));
    }
  }
  return EAdministratorSettingsResult::kRead;
}
