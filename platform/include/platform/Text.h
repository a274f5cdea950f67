#pragma once
// Text primitives of the platform layer: the project's UTF-16 code unit, the
// conversions between UTF-16 and UTF-8, and the printable-character test.
// Everything stored or sent as UTF-16 uses QVWChar, never wchar_t, which is
// 32 bits on Linux.
//
// Thread safety: every function is safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

// One UTF-16 code unit, little-endian when stored or sent.
using QVWChar = char16_t;
using QVWString = std::u16string;

// Number of code units before the first zero unit. REQUIRES: s is not null.
[[nodiscard]] size_t PlatformWideLength(const QVWChar* s);

// Encodes count code units as UTF-8. A lone surrogate becomes U+FFFD
// (EF BF BD), the way the system's narrowing has always treated it.
[[nodiscard]] std::string PlatformUtf16ToUtf8(const QVWChar* s, size_t count);

// Decodes UTF-8 into UTF-16. Bytes that do not form a valid sequence each
// become U+FFFD.
[[nodiscard]] QVWString PlatformUtf8ToUtf16(const char* s, size_t count);

// True for a printable Unicode character: letters, digits, marks,
// punctuation, symbols and the blank. Controls, unassigned code points,
// surrogates and format characters are not printable.
[[nodiscard]] bool PlatformIsPrintable(char32_t c);
