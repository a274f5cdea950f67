#pragma once
// Reads a small "key = value" settings file that may hold secrets. The file
// is checked for exposure before its contents are used; blank lines and
// lines starting with "#" are skipped; every other line names one known key,
// at most once. A missing file reads as no keys given.
//
// Thread safety: safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

enum class ESettingsFileResult {
  kRead,     // every line was taken (or there is no file)
  kRefused,  // problem says why; values may hold part of the file
};

enum class ESettingsFileOwner {
  kUser,  // a user's own file: another user's file counts as exposed
  kAny,   // an installation's file: any owner, as long as only it may use it
};

struct CSettingsFileKey {
  const char* name;
  std::string* value;
  // When set, a value it turns down refuses the file with "bad <name>".
  std::function<bool(const std::string&)> accept;
};

// Fills the values of the keys the file gives (values of other keys are left
// as they are). problem holds the reason on kRefused and is cleared
// otherwise; a reason about a line starts with "line N: ". lineCount (when
// not null) gets the number of the last line read.
// REQUIRES: path and keys' values are not null.
[[nodiscard]] ESettingsFileResult ReadSettingsFile(const std::string& path, size_t maxSize, ESettingsFileOwner owner,
                                                   std::span<const CSettingsFileKey> keys, std::string* problem,
                                                   int32_t* lineCount = nullptr);

// The key a line of such a file gives (without its line end), or "" for a
// blank line, a comment or a line without "=".
[[nodiscard]] std::string_view SettingsFileLineKey(std::string_view line);
