/*
 * Converts between CCoreString and UTF-8; wide text is converted from UTF-16, narrow text is
 * copied byte for byte.
 */
#include "cpserver/CPServerText.h"

#include "platform/Text.h"

std::string CPServerToUtf8(CCoreString text) {
  const auto length = static_cast<size_t>(text.GetLength());
  if (length == 0) return {};
  if (text.IsWide()) {
    const QVWChar* wide = text.GetWideBuffer();
    return wide == nullptr ? std::string() : PlatformUtf16ToUtf8(wide, length);
  }
  const char* narrow = text.GetBuffer();
  return narrow == nullptr ? std::string() : std::string(narrow, length);
}

CCoreString CPServerFromUtf8(std::string_view text) {
  // A string_view need not end in a zero, which c_str() guarantees.
  const std::string copy(text);
  return CCoreString(copy.c_str());
}
