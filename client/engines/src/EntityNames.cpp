/*
 * Compares and checks names in their UTF-8 form. Folding touches only A to Z, so other letters
 * must match exactly and the byte length stays the same.
 */
#include "client/engines/EntityNames.h"

#include "foundation/CoreStringUtf8.h"

std::string FoldEntityName(const CCoreString& name) {
  std::string bytes = CoreStringToUtf8(name);
  for (char& c : bytes) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return bytes;
}

bool EntityNamesEqualNoCase(const CCoreString& a, const CCoreString& b) { return FoldEntityName(a) == FoldEntityName(b); }

bool IsAcceptableEntityName(const CCoreString& name) {
  const std::string bytes = CoreStringToUtf8(name);
  // The limit counts UTF-8 bytes, not characters.
  if (bytes.empty() || bytes.size() > kMaxEntityNameBytes || bytes == "." || bytes == "..") return false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}
