/*
 * Converts a CCoreString to a UTF-8 std::string and back: wide text goes through the platform's
 * UTF-16 conversion, narrow text is passed on byte for byte.
 */
#include "foundation/CoreStringUtf8.h"

#include "platform/Text.h"

std::string CoreStringToUtf8(const CCoreString& text) {
  const auto length = static_cast<size_t>(text.GetLength());
  if (length == 0) return {};
  // The buffer getters may convert in place, so they read a copy.
  CCoreString copy(text);
  if (copy.IsWide()) {
    const QVWChar* wide = copy.GetWideBuffer();
    return wide == nullptr ? std::string() : PlatformUtf16ToUtf8(wide, length);
  }
  const char* narrow = copy.GetBuffer();
  return narrow == nullptr ? std::string() : std::string(narrow, length);
}

CCoreString CoreStringFromUtf8(std::string_view text) {
  // A string_view need not end in a zero byte, which the constructor below relies on.
  const std::string terminated(text);
  return CCoreString(terminated.c_str());
}
