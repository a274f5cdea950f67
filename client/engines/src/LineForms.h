#pragma once
// The character forms of text lines as the merge output and the resource
// normalisation meet them: marks, line ends and the lossless conversion of
// one line's bytes from one form into another.

#include <cstdint>
#include <string>

#include "foundation/TextFileManager.h"
#include "platform/Text.h"

inline bool IsWideForm(TextFamily family, TextKind kind) {
  return family == TextFamily::kUnicode && kind != TextKind::kUtf8;
}

inline bool IsBigEndianForm(TextKind kind) {
  return kind == TextKind::kUtf16BigEndian || kind == TextKind::kUtf16BigEndianLongMark;
}

inline std::string FormMarkBytes(TextFamily family, TextKind kind) {
  if (family != TextFamily::kUnicode) return {};
  switch (kind) {
    case TextKind::kUtf8:
      return "\xEF\xBB\xBF";
    case TextKind::kUtf16BigEndian:
      return "\xFE\xFF";
    case TextKind::kUtf16LittleEndian:
      return "\xFF\xFE";
    default:
      return std::string("\xFE\xFF\x00\x00", 4);
  }
}

inline void AppendFormUnits(const QVWString& units, bool bigEndian, std::string& out) {
  for (const QVWChar unit : units) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
}

// Appends a line's bytes, given in one form, in another form. Narrow forms
// (plain text and UTF-8) are taken as UTF-8, so that nothing is narrowed on
// the way.
inline void AppendLineInForm(const uint8_t* bytes, int32_t length, TextFamily fromFamily, TextKind fromKind,
                             TextFamily toFamily, TextKind toKind, std::string& out) {
  const bool fromWide = IsWideForm(fromFamily, fromKind);
  const bool toWide = IsWideForm(toFamily, toKind);
  const char* narrow = reinterpret_cast<const char*>(bytes);
  if (!fromWide && !toWide) {
    out.append(narrow, static_cast<size_t>(length));
    return;
  }
  if (!fromWide) {
    AppendFormUnits(PlatformUtf8ToUtf16(narrow, static_cast<size_t>(length)), IsBigEndianForm(toKind), out);
    return;
  }
  QVWString units(static_cast<size_t>(length / 2), u'\0');
  const bool fromBig = IsBigEndianForm(fromKind);
  for (size_t n = 0; n < units.size(); ++n) {
    const uint8_t first = bytes[2 * n];
    const uint8_t second = bytes[2 * n + 1];
    units[n] = static_cast<QVWChar>(fromBig ? (first << 8) | second : (second << 8) | first);
  }
  if (toWide) {
    AppendFormUnits(units, IsBigEndianForm(toKind), out);
  } else {
    out.append(PlatformUtf16ToUtf8(units.data(), units.size()));
  }
}

inline std::string FormLineEndBytes(TextFamily family, TextKind kind) {
  if (!IsWideForm(family, kind)) return "\r\n";
  return IsBigEndianForm(kind) ? std::string("\0\r\0\n", 4) : std::string("\r\0\n\0", 4);
}
