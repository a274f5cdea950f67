#pragma once
// The printf dialect of the system, on top of the C library's snprintf.
// Every text the programs format (strings, event log texts, result lines)
// goes through here, so that one format means the same on every platform:
//
//   %I64d %I64u %I64x %I64X   64-bit integers (long long)
//   %d %i %u %x %X %o         32-bit int; "l" and "I32" also mean 32 bits,
//                             since callers pass int32_t/uint32_t for them
//   %lld %zu %zd %jd %td %hd %hhd   as in C; "%Iu" is size_t
//   %e %f %g %a (and L)       double (long double)
//   %p                        a pointer
//   %s %c                     narrow text/char in a narrow format, UTF-16
//                             (const QVWChar*, QVWChar) in a wide format
//   %S %C                     the opposite width of the format
//   %ls %ws %lc %wc           always UTF-16; %hs %hc always narrow
//   %n                        refused: produces nothing and writes nothing
//
// Flags "-+ 0#", width, precision and '*' work as in C. A null string
// argument prints "(null)". UTF-16 arguments are encoded as UTF-8; in a wide
// format narrow arguments widen byte for byte (as CCoreString::ToWide does),
// and width and precision of a string count UTF-16 units.
//
// Use CoreFormatWideV for a UTF-16 format. Not for untrusted formats: the
// argument list must match the format, as with any printf.
//
// Thread safety: pure functions, safe from any thread.

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/Text.h"

// Formats into out (cleared first), keeping at most maxBytes bytes of the
// text; the rest is dropped. With wideFormat the conversions follow the wide
// rules above, the text is UTF-8 and a cut never splits a UTF-8 sequence.
// Returns false (out empty) for a null format, else true, also when the text
// was cut. The text may hold a zero byte (from "%c" of 0).
[[nodiscard]] bool CoreFormatV(std::string& out, size_t maxBytes, const char* format, va_list args,
                               bool wideFormat);
[[nodiscard]] bool CoreFormat(std::string& out, size_t maxBytes, const char* format, ...);

// Formats the UTF-16 format with the wide rules into out (cleared first),
// keeping at most maxUnits code units and never splitting a surrogate pair.
// Returns false (out empty) for a null format, else true.
[[nodiscard]] bool CoreFormatWideV(QVWString& out, size_t maxUnits, const QVWChar* format, va_list args);
[[nodiscard]] bool CoreFormatWide(QVWString& out, size_t maxUnits, const QVWChar* format, ...);
