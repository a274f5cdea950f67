#include "client/app/ClientSettings.h"

#include <cstdlib>
#include <string_view>

#include "foundation/PathHelpers.h"
#include "platform/PrivateFile.h"

namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string CClientSettings::DefaultPath() {
  if (const char* path = std::getenv("QV_CLIENT_SETTINGS"); path != nullptr && *path != '\0') return path;
  CCoreString folder = GetUserDataFolder();
  return std::string(folder.GetBuffer()) + "QVClient.settings";
}

void CClientSettings::Clear() {
  m_reportFontFolder.clear();
  m_workItemLibrary.clear();
  m_workItemLibrarySha256.clear();
  m_supportAddress.clear();
}

EClientSettingsResult CClientSettings::Load(const std::string& path, std::string* problem) {
  Clear();
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  std::string contents;
  switch (PlatformReadOwnPrivateFile(path.c_str(), kMaxFileSize, &contents)) {
    case EPlatformPrivateFileResult::kRead:
      break;
    case EPlatformPrivateFileResult::kMissing:
      return EClientSettingsResult::kRead;
    case EPlatformPrivateFileResult::kExposed:
      why = "the file is another user's or may be read or written by group or others";
      return EClientSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kNotRegular:
      why = "not a plain file";
      return EClientSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kTooLarge:
      why = "the file is too large";
      return EClientSettingsResult::kRefused;
    case EPlatformPrivateFileResult::kUnreadable:
      why = "the file cannot be read";
      return EClientSettingsResult::kRefused;
  }
  struct Key {
    const char* name;
    std::string* value;
    bool seen;
  };
  Key keys[] = {{"report_font_folder", &m_reportFontFolder, false},
                {"workitem_library", &m_workItemLibrary, false},
                {"workitem_library_sha256", &m_workItemLibrarySha256, false},
                {"support_address", &m_supportAddress, false}};
  const auto fail = [&](int32_t lineNumber, const std::string& what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    Clear();
    return EClientSettingsResult::kRefused;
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
    const std::string_view name = Trim(line.substr(0, equals));
    Key* key = nullptr;
    for (Key& candidate : keys) {
      if (name == candidate.name) key = &candidate;
    }
    if (key == nullptr) return fail(lineNumber, "unknown key");
    if (key->seen) return fail(lineNumber, std::string(key->name) + " is given twice");
    key->seen = true;
    key->value->assign(Trim(line.substr(equals + 1)));
  }
  return EClientSettingsResult::kRead;
}
