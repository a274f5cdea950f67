#include "centralserver/CentralServerSettings.h"

#include <charconv>
#include <string_view>

#include "centralserver/PasswordHash.h"
#include "platform/PrivateFile.h"

namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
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
