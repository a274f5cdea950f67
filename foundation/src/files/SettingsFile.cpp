/*
 * Parses "key = value" text into strings that the caller owns. The contents come from one of two
 * private-file readers, picked by owner, and are cut into lines; every name is looked up in the
 * caller's key table, its value stored and then checked. The first problem stops the read with a
 * refusal and a reason. The line-key helper applies the same trimming and comment rules to a
 * single line.
 */
#include "foundation/SettingsFile.h"

#include <string_view>
#include <vector>

#include "platform/PrivateFile.h"

namespace {

// Returns a view into text, not a copy. For "  a b \r" the first kept character is at 2 and the
// last at 4, so 3 characters come back; dropping \r lets CRLF files parse like LF ones.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The result points into the storage behind line, which must outlive it. Empty means blank, a
// comment, no equals sign, or nothing before the sign.
std::string_view SettingsFileLineKey(std::string_view line) {
  const std::string_view text = Trim(line);
  if (text.empty() || text.front() == '#') return {};
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {};
  return Trim(text.substr(0, equals));
}

ESettingsFileResult ReadSettingsFile(const std::string& path, size_t maxSize, ESettingsFileOwner owner,
                                     std::span<const CSettingsFileKey> keys, std::string* problem, int32_t* lineCount) {
  std::string ignored;
  std::string& why = problem != nullptr ? *problem : ignored;
  why.clear();
  int32_t ignoredCount = 0;
  int32_t& lineNumber = lineCount != nullptr ? *lineCount : ignoredCount;
  lineNumber = 0;
  std::string contents;
  const EPlatformPrivateFileResult read = owner == ESettingsFileOwner::kUser
                                              ? PlatformReadOwnPrivateFile(path.c_str(), maxSize, &contents)
                                              : PlatformReadPrivateFile(path.c_str(), maxSize, &contents);
  switch (read) {
    case EPlatformPrivateFileResult::kRead:
      break;
    // A missing file counts as a successful read: the caller's values stay as they were and the
    // line count is 0.
    case EPlatformPrivateFileResult::kMissing:
      return ESettingsFileResult::kRead;
    case EPlatformPrivateFileResult::kExposed:
      why = owner == ESettingsFileOwner::kUser
                ? "the file is another user's or may be read or written by group or others"
                : "the file may be read or written by group or others";
      return ESettingsFileResult::kRefused;
    case EPlatformPrivateFileResult::kNotRegular:
      why = "not a plain file";
      return ESettingsFileResult::kRefused;
    case EPlatformPrivateFileResult::kTooLarge:
      why = "the file is too large";
      return ESettingsFileResult::kRefused;
    case EPlatformPrivateFileResult::kUnreadable:
      why = "the file cannot be read";
      return ESettingsFileResult::kRefused;
  }
  const auto fail = [&](const std::string& what) {
    why = "line " + std::to_string(lineNumber) + ": " + what;
    return ESettingsFileResult::kRefused;
  };
  std::vector<bool> seen(keys.size(), false);
  std::string_view rest(contents);
  while (!rest.empty()) {
    ++lineNumber;
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first equals sign splits, so "a = b = c" gives the name "a" and the value "b = c".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("no \"key = value\"");
    const std::string_view name = Trim(line.substr(0, equals));
    size_t index = 0;
    while (index < keys.size() && name != keys[index].name) ++index;
    if (index == keys.size()) return fail("unknown key");
    const CSettingsFileKey& key = keys[index];
    if (seen[index]) return fail(std::string(key.name) + " is given twice");
    seen[index] = true;
    // Stored before the check because accept is given the stored text. A refusal therefore leaves
    // this value and those of earlier lines assigned.
    key.value->assign(Trim(line.substr(equals + 1)));
    if (key.accept && !key.accept(*key.value)) return fail("bad " + std::string(key.name));
  }
  return ESettingsFileResult::kRead;
}
