#include "centralserver/CentralServerSettings.h"

#include <charconv>
#include <string_view>

#include <sodium.h>

#include "centralserver/PasswordHash.h"
#include "platform/File.h"
#include "platform/PrivateFile.h"

namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Each check holds the hash cost's memory while it runs.
constexpr uint64_t kMaxLogInWorkers = 256;

bool IsInitialAdministratorKey(std::string_view key) {
  return key == "initial_administrator_name" || key == "initial_administrator_password";
}

bool ReadNumber(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

CCentralServerSettings::CCentralServerSettings() { SetDefaults(); }

void CCentralServerSettings::SetDefaults() {
  m_initialName.clear();
  m_initialPassword.clear();
  m_hashOperations = CPasswordHash::kDefaultOperations;
  m_hashMemoryBytes = CPasswordHash::kDefaultMemoryBytes;
  m_logInWorkers = 0;
}

ECentralServerSettingsResult CCentralServerSettings::Load(const std::string& path, std::string* problem) {
  SetDefaults();
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  std::string contents;
  switch (PlatformReadPrivateFile(path.c_str(), kMaxFileSize, &contents)) {
    case EPlatformPrivateFileResult::kRead:
      break;
    case EPlatformPrivateFileResult::kMissing:
      return ECentralServerSettingsResult::kRead;
    case EPlatformPrivateFileResult::kExposed:
      why = "the file may be read or written by group or others";
      return ECentralServerSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kNotRegular:
      why = "not a plain file";
      return ECentralServerSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kTooLarge:
      why = "the file is too large";
      return ECentralServerSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kUnreadable:
      why = "the file cannot be read";
      return ECentralServerSettingsResult::kRefused;
  }
  bool seenName = false;
  bool seenPassword = false;
  bool seenOperations = false;
  bool seenMemory = false;
  bool seenWorkers = false;
  const auto fail = [&](int32_t lineNumber, const char* what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    SetDefaults();
    return ECentralServerSettingsResult::kRefused;
  };
  std::string_view rest(contents);
  int32_t lineNumber = 0;
  while (!rest.empty()) {
    ++lineNumber;
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail(lineNumber, "no \"key = value\"");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    const auto once = [](bool* seen) {
      const bool first = !*seen;
      *seen = true;
      return first;
    };
    if (key == "initial_administrator_name") {
      // The name is the first piece of an account's stored text.
      if (!once(&seenName)) return fail(lineNumber, "initial_administrator_name is given twice");
      if (value.empty() || value.find(":::") != std::string_view::npos) {
        return fail(lineNumber, "bad initial_administrator_name");
      }
      m_initialName.assign(value);
    } else if (key == "initial_administrator_password") {
      if (!once(&seenPassword)) return fail(lineNumber, "initial_administrator_password is given twice");
      if (value.empty()) return fail(lineNumber, "bad initial_administrator_password");
      m_initialPassword.assign(value);
    } else if (key == "password_hash_operations") {
      if (!once(&seenOperations)) return fail(lineNumber, "password_hash_operations is given twice");
      if (!ReadNumber(value, &m_hashOperations)) return fail(lineNumber, "bad password_hash_operations");
    } else if (key == "password_hash_memory") {
      if (!once(&seenMemory)) return fail(lineNumber, "password_hash_memory is given twice");
      if (!ReadNumber(value, &m_hashMemoryBytes)) return fail(lineNumber, "bad password_hash_memory");
    } else if (key == "log_in_workers") {
      uint64_t workers = 0;
      if (!once(&seenWorkers)) return fail(lineNumber, "log_in_workers is given twice");
      if (!ReadNumber(value, &workers) || workers == 0 || workers > kMaxLogInWorkers) {
        return fail(lineNumber, "bad log_in_workers");
      }
      m_logInWorkers = static_cast<uint32_t>(workers);
    } else {
      return fail(lineNumber, "unknown key");
    }
  }
  if (seenName != seenPassword) {
    return fail(lineNumber, "initial_administrator_name and initial_administrator_password go together");
  }
  if (!CPasswordHash::IsValidCost(m_hashOperations, m_hashMemoryBytes)) {
    return fail(lineNumber, "a password hash cost outside what the hash takes");
  }
  return ECentralServerSettingsResult::kRead;
}

bool CCentralServerSettings::RemoveInitialAdministrator(const std::string& path, std::string* problem) {
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  std::string contents;
  switch (PlatformReadPrivateFile(path.c_str(), kMaxFileSize, &contents)) {
    case EPlatformPrivateFileResult::kRead:
      break;
    case EPlatformPrivateFileResult::kMissing:
      return true;
    default:
      why = "the file cannot be read";
      return false;
  }
  std::string kept;
  bool removed = false;
  std::string_view rest(contents);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::string_view text = Trim(line.substr(0, line.find('\n')));
    const size_t equals = text.find('=');
    if (!text.empty() && text.front() != '#' && equals != std::string_view::npos &&
        IsInitialAdministratorKey(Trim(text.substr(0, equals)))) {
      removed = true;
      continue;
    }
    kept.append(line);
  }
  // The old text held a password: its copy in memory goes too.
  sodium_memzero(contents.data(), contents.size());
  if (!removed) return true;
  if (PlatformAtomicReplaceFile(path, kept.data(), kept.size()) != PlatformFileResult::kOk) {
    why = "the file cannot be written";
    return false;
  }
  return true;
}
