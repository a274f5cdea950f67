#include "client/engines/EntityNames.h"

#include "platform/Text.h"

std::string EntityNameBytes(const CCoreString& name) {
  CCoreString copy(name);
  const auto length = static_cast<size_t>(copy.GetLength());
  if (copy.IsWide()) return PlatformUtf16ToUtf8(copy.GetWideBuffer(), length);
  return std::string(copy.GetBuffer(), length);
}

std::string FoldEntityName(const CCoreString& name) {
  std::string bytes = EntityNameBytes(name);
  for (char& c : bytes) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return bytes;
}

bool EntityNamesEqualNoCase(const CCoreString& a, const CCoreString& b) { return FoldEntityName(a) == FoldEntityName(b); }

bool IsAcceptableEntityName(const CCoreString& name) {
  const std::string bytes = EntityNameBytes(name);
  if (bytes.empty() || bytes.size() > kMaxEntityNameBytes || bytes == "." || bytes == "..") return false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}
