/*
 * Compares, splits and normalises names and texts. Letters are folded within ASCII only, so the
 * bytes of other UTF-8 characters must match exactly and the locale has no influence.
 */
#include "centralserver/CentralServerText.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool CentralServerNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Appends to pieces and tells whether the vector then holds anything. With ":::" the text "a:::b"
// gives "a" and "b", "a:::" gives only "a", and ":::b" gives an empty piece and "b". The separator
// must not be empty, or the search would not move on.
bool SplitTextAtSeparator(std::string_view text, std::string_view separator, std::vector<std::string>* pieces) {
  size_t start = 0;
  for (size_t found = text.find(separator); found != std::string_view::npos; found = text.find(separator, start)) {
    pieces->emplace_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  if (start < text.size()) pieces->emplace_back(text.substr(start));
  return !pieces->empty();
}

std::string NormaliseServerName(std::string_view name) {
  std::string normal;
  normal.reserve(name.size());
  for (const char c : name) {
    // Runs of spaces shrink to one, but the ends are not trimmed: "  My  Host " becomes " my host
    // ".
    if (c == ' ' && !normal.empty() && normal.back() == ' ') continue;
    normal.push_back(LowerAscii(c));
  }
  return normal;
}
