#pragma once
// The characters of a text as the comparison views count them: one value per
// code point. Narrow text is read as UTF-8, UTF-16 text with its surrogate
// pairs. A byte that does not start a valid UTF-8 sequence, and a lone
// surrogate, give one value of their own that no valid code point has, so
// that every part of the text is one character and equal values mean equal
// characters.
//
// Thread safety: pure functions.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"

// Values of invalid UTF-8 bytes: kInvalidByteBase + the byte.
inline constexpr uint32_t kInvalidByteBase = 0x110000;

// The code points of text into *out (replacing what it held).
// REQUIRES: out is not null.
void DecodeCodePoints(const CCoreString& text, std::vector<uint32_t>* out);
