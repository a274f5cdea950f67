/*
 * Turns typed category paths into the separator form the data layer looks up, and splits that form
 * at its last separator into parent path and name.
 */
#include "commandline/CategoryPath.h"

#include <string>

#include "client/data/ChangeSetCategory.h"
#include "foundation/CoreStringUtf8.h"

namespace {

// Erases one character per hit and searches again from the same place, so "////" shrinks to "/" in
// three steps.
void CollapseRuns(std::string& text, const std::string& pair) {
  for (size_t at = text.find(pair); at != std::string::npos; at = text.find(pair, at)) text.erase(at, 1);
}

}  // namespace

bool NormaliseCategoryPath(CCoreString& path) {
  std::string text = CoreStringToUtf8(path);
  if (text.empty()) return false;
  CollapseRuns(text, "//");
  CollapseRuns(text, "\\\\");
  const std::string separator = kCategoryPathSeparator;
  std::string joined;
  joined.reserve(text.size() * separator.size());
  bool turned = false;
  for (const char c : text) {
    if (c == '/' || c == '\\') {
      joined += separator;
      turned = true;
    } else {
      joined += c;
    }
  }
  // One separator is trimmed at each end: "/a/b/" becomes "a|||b", and "/" alone becomes the empty
  // path.
  if (joined.compare(0, separator.size(), separator) == 0) joined.erase(0, separator.size());
  if (joined.size() >= separator.size() &&
      joined.compare(joined.size() - separator.size(), separator.size(), separator) == 0) {
    joined.erase(joined.size() - separator.size());
  }
  path = CoreStringFromUtf8(joined);
  // True tells that a slash was seen, even one that was trimmed away.
  return turned;
}

CCoreString GetTextBeforeSeparator(const CCoreString& path) {
  const std::string text = CoreStringToUtf8(path);
  const size_t at = text.rfind(kCategoryPathSeparator);
  return at == std::string::npos ? CCoreString() : CoreStringFromUtf8(text.substr(0, at));
}

CCoreString GetTextAfterSeparator(const CCoreString& path) {
  const std::string text = CoreStringToUtf8(path);
  const size_t at = text.rfind(kCategoryPathSeparator);
  // Without a separator the whole path is the name, while GetTextBeforeSeparator gives an empty
  // parent.
  if (at == std::string::npos) return path;
  return CoreStringFromUtf8(text.substr(at + std::char_traits<char>::length(kCategoryPathSeparator)));
}
