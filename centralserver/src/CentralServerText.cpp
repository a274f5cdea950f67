#include "centralserver/CentralServerText.h"

#include "platform/Text.h"

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string CentralServerToUtf8(CCoreString text) {
  const auto length = static_cast<size_t>(text.GetLength());
  if (length == 0) return {};
  if (text.IsWide()) {
    const QVWChar* wide = text.GetWideBuffer();
    return wide == nullptr ? std::string() : PlatformUtf16ToUtf8(wide, length);
  }
  const char* narrow = text.GetBuffer();
  return narrow == nullptr ? std::string() : std::string(narrow, length);
}

CCoreString CentralServerFromUtf8(std::string_view text) {
  const std::string copy(text);
  return CCoreString(copy.c_str());
}

bool CentralServerNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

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
    if (c == ' ' && !normal.empty() && normal.back() == ' ') continue;
    normal.push_back(LowerAscii(c));
  }
  return normal;
}
