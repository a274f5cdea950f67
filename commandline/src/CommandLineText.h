#pragma once
// Texts of the command-line client as UTF-8: command files may be UTF-16,
// and a narrowing CCoreString would drop every non-ASCII character of a
// path.

#include <string>

#include "foundation/CoreString.h"
#include "platform/Text.h"

inline std::string ToUtf8(const CCoreString& text) {
  CCoreString copy(text);
  if (copy.IsEmpty()) return std::string();
  if (copy.IsWide()) {
    const QVWChar* wide = copy.GetWideBuffer();
    return wide == nullptr ? std::string() : PlatformUtf16ToUtf8(wide, static_cast<size_t>(copy.GetLength()));
  }
  const char* narrow = copy.GetBuffer();
  return narrow == nullptr ? std::string() : std::string(narrow, static_cast<size_t>(copy.GetLength()));
}

inline CCoreString FromUtf8(const std::string& text) { return CCoreString(text.c_str()); }
