#pragma once
// Small text helpers that every program links: the natural order of names
// ("file 9" before "file 10") used by the views and the file lists, and the
// test whether a buffer holds text or binary data, used by the text-file
// reader and the comparison views.
//
// Thread safety: pure functions, safe from any thread.

#include <cstdint>

#include "foundation/CoreString.h"

// Natural comparison: -1, 0 or 1. Both texts are read as runs of decimal
// digits and single other characters. Two digit runs compare as the numbers
// they spell, whatever their length (leading zeros do not count); other
// characters compare case-insensitively (ASCII letters folded), as
// CCoreString::CompareNoCase does; a digit run sorts after the characters
// below '0' and before those above '9'. A text that is the start of the
// other sorts first. The order is consistent: a < b exactly when b > a, and
// a < b < c gives a < c. Texts without digits compare as CompareNoCase.
// So "file9" < "file10", "Item 2" equals "item 2", "ver1.9" < "ver1.10" and
// "a007" equals "a7". When either text is UTF-16 both are compared in
// UTF-16 code units.
[[nodiscard]] int32_t CompareTextNatural(const CCoreString& a, const CCoreString& b);

// 0 when either path is empty; otherwise CompareTextNatural of the file
// titles (GetFileTitle) and, when those are equal, of the extensions.
[[nodiscard]] int32_t CompareFileNameNatural(const CCoreString& a, const CCoreString& b);

// True when buffer is not null, length >= count and the first count bytes
// equal pattern. False for a count outside 1..4 and a null pattern.
[[nodiscard]] bool CompareBytes(const void* buffer, int64_t length, const uint8_t* pattern, int32_t count);

// True when buffer begins with a byte-order mark: EF BB BF (length at least
// 3), FE FF or FF FE (at least 2), FE FF 00 00 or 00 00 FE FF (at least 4).
// False for a null buffer.
[[nodiscard]] bool HasByteOrderMark(const void* buffer, int64_t length);

// What a buffer holds; the values are the ones the text-file reader stores.
enum class BufferTextKind : int32_t {
  kPlainText = 0,
  kMarkedText = 1,  // begins with a byte-order mark
  kBinary = 2,
};

// kPlainText for a null buffer or a length of 0 or less; kMarkedText when
// HasByteOrderMark; kBinary when one of the first 100 bytes is a control
// character other than tab, line feed and carriage return (below 0x20, or
// 0x7F), or a byte of 0x80 or above that does not begin a valid UTF-8
// character (ValidUtf8SequenceLength; one that begins there may end later
// in the buffer, not past it); else kPlainText.
[[nodiscard]] BufferTextKind ClassifyBufferText(const void* buffer, int64_t length);

// The byte count of the valid UTF-8 character at bytes (1 for ASCII, 2 to
// 4), all of it within length; 0 for a null buffer, no bytes, a byte that
// begins no character, a cut character, an overlong form, a surrogate or a
// code point above U+10FFFF.
[[nodiscard]] int32_t ValidUtf8SequenceLength(const uint8_t* bytes, int64_t length);
