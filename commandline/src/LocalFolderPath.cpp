/*
 * Turns a typed folder path into one with single forward slashes, made absolute against the
 * working directory when it is relative.
 */
#include "commandline/LocalFolderPath.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/CoreStringUtf8.h"

CCoreString NormaliseFolderPath(const CCoreString& path) {
  std::string text = CoreStringToUtf8(path);
  if (text.empty()) return CCoreString();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text[0] != '/') {
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    // When the working directory can't be read, the path stays relative. From /home/u, a\\b gives
    // /home/u/a/b.
    if (!error && !current.empty()) text = current + "/" + text;
  }
  std::string collapsed;
  collapsed.reserve(text.size());
  for (const char c : text) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  return CoreStringFromUtf8(collapsed);
}
