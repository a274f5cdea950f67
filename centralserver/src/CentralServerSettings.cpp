/*
 * Reads the settings file into members, and can take the initial administrator out of that file
 * again. Load starts from the defaults and goes back to them on failure, so a refused file leaves
 * no half-read settings. RemoveInitialAdministrator works on the file alone: it keeps the other
 * lines as they are and does not touch the members.
 */
#include "centralserver/CentralServerSettings.h"

#include <charconv>
#include <string_view>

#include <sodium.h>

#include "centralserver/PasswordHash.h"
#include "foundation/SettingsFile.h"
#include "platform/File.h"
#include "platform/PrivateFile.h"

namespace {

// Each check holds the hash cost's memory while it runs.
constexpr uint64_t kMaxLogInWorkers = 256;

bool IsInitialAdministratorKey(std::string_view key) {
  return key == "initial_administrator_name" || key == "initial_administrator_password";
}

// Takes a whole unsigned decimal number: "12" passes, while "-1", "12k" and a number beyond 64
// bits fail. A failed read can still change *value, as "12k" stores 12, which is why Load sets the
// defaults again after a refusal.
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
  // 0 means that the file gave no count, since Load refuses a 0 written there.
  m_logInWorkers = 0;
}

ECentralServerSettingsResult CCentralServerSettings::Load(const std::string& path, std::string* problem) {
  SetDefaults();
  std::string operations;
  std::string memory;
  std::string workers;
  const CSettingsFileKey keys[] = {
      // The name is the first piece of an account's stored text.
      {"initial_administrator_name", &m_initialName,
       [](const std::string& value) { return !value.empty() && value.find(":::") == std::string::npos; }},
      {"initial_administrator_password", &m_initialPassword, [](const std::string& value) { return !value.empty(); }},
      {"password_hash_operations", &operations,
       [this](const std::string& value) { return ReadNumber(value, &m_hashOperations); }},
      {"password_hash_memory", &memory,
       [this](const std::string& value) { return ReadNumber(value, &m_hashMemoryBytes); }},
      {"log_in_workers", &workers,
       [this](const std::string& value) {
         uint64_t count = 0;
         if (!ReadNumber(value, &count) || count == 0 || count > kMaxLogInWorkers) return false;
         m_logInWorkers = static_cast<uint32_t>(count);
         return true;
       }},
  };
  int32_t lineCount = 0;
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  if (ReadSettingsFile(path, kMaxFileSize, ESettingsFileOwner::kAny, keys, &why, &lineCount) !=
      ESettingsFileResult::kRead) {
    SetDefaults();
    return ECentralServerSettingsResult::kRefused;
  }
  const auto fail = [&](const char* what) {
    why = "line " + std::to_string(lineCount) + ": " + what;
    SetDefaults();
    return ECentralServerSettingsResult::kRefused;
  };
  // Each of the two is given only with a value, so an empty one was not given.
  if (m_initialName.empty() != m_initialPassword.empty()) {
    return fail("initial_administrator_name and initial_administrator_password go together");
  }
  // Checked once both numbers are in, because the file may give one of them and leave the other at
  // its default.
  if (!CPasswordHash::IsValidCost(m_hashOperations, m_hashMemoryBytes)) {
    return fail("a password hash cost outside what the hash takes");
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
      // A missing file holds no administrator entry, so the removal counts as done.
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
    // The line keeps its '\n', so that kept repeats the other lines byte for byte: "ab\ncd" is cut
    // into "ab\n" and "cd".
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (IsInitialAdministratorKey(SettingsFileLineKey(line.substr(0, line.find('\n'))))) {
      removed = true;
      continue;
    }
    kept.append(line);
  }
  // The old text held a password: its copy in memory goes too.
  sodium_memzero(contents.data(), contents.size());
  // With nothing removed the file is not written at all. The views line and rest point into the
  // wiped buffer, so from here on only kept, which has its own copy, may be used.
  if (!removed) return true;
  if (PlatformAtomicReplaceFile(path, kept.data(), kept.size()) != PlatformFileResult::kOk) {
    why = "the file cannot be written";
    return false;
  }
  return true;
}
