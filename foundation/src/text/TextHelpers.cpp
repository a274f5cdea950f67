/*
 * Orders strings the way people read numbered names and decides from leading bytes whether a
 * buffer holds text. The comparison side runs one template over narrow or wide units, and the file
 * name comparison calls it on titles and then, on a tie, on extensions. The classification side
 * looks for a byte order mark first, then walks the bytes, handing those from 0x80 up to the UTF-8
 * validator. The functions here keep no state between calls.
 */
#include "foundation/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/PathHelpers.h"

namespace {

// How many leading bytes ClassifyBufferText looks at.
constexpr int64_t kClassifiedBytes = 100;

template <typename Ch>
uint32_t Unit(Ch c) {
  // Going through the unsigned type keeps a signed char such as 0xE9 from being sign-extended to
  // 0xFFFFFFE9, which would break the range tests and the order.
  return static_cast<std::make_unsigned_t<Ch>>(c);
}

// Folds ASCII letters only, and to lower case, so '_' (0x5F) sorts before every letter.
uint32_t Fold(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

int32_t Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Each text is a sequence of tokens, a digit run or one other character;
// tokens are totally preordered (digit runs by value, placed between the
// characters below '0' and those above '9'), and texts compare as token
// sequences. That keeps the order antisymmetric and transitive.
template <typename Ch>
int32_t CompareNatural(const Ch* a, size_t na, const Ch* b, size_t nb) {
  size_t i = 0;
  size_t j = 0;
  while (i < na && j < nb) {
    const uint32_t x = Unit(a[i]);
    const uint32_t y = Unit(b[j]);
    const bool digitX = IsDigit(x);
    const bool digitY = IsDigit(y);
    if (digitX && digitY) {
      size_t endX = i;
      size_t endY = j;
      while (endX < na && IsDigit(Unit(a[endX]))) {
        ++endX;
      }
      while (endY < nb && IsDigit(Unit(b[endY]))) {
        ++endY;
      }
      // Skipping leading zeros makes "007" and "7" equal in value, and a run of zeros shrinks to
      // length zero. Digits are never converted to an integer, so a run of any length cannot
      // overflow.
      while (i < endX && Unit(a[i]) == '0') {
        ++i;
      }
      while (j < endY && Unit(b[j]) == '0') {
        ++j;
      }
      // Without leading zeros the longer run is the larger number.
      if (endX - i != endY - j) {
        // "a10" against "a9" ends here: two digits against one gives 1, though '1' is below '9'.
        return endX - i < endY - j ? -1 : 1;
      }
      for (; i < endX; ++i, ++j) {
        if (Unit(a[i]) != Unit(b[j])) {
          return Unit(a[i]) < Unit(b[j]) ? -1 : 1;
        }
      }
      j = endY;
      continue;
    }
    if (digitX) {
      // Exactly one side is a digit here, so the other character alone decides: '-' sorts before
      // any number, 'a' after it.
      return Fold(y) < '0' ? 1 : -1;
    }
    if (digitY) {
      return Fold(x) < '0' ? -1 : 1;
    }
    const uint32_t foldedX = Fold(x);
    const uint32_t foldedY = Fold(y);
    if (foldedX != foldedY) {
      return foldedX < foldedY ? -1 : 1;
    }
    ++i;
    ++j;
  }
  // At least one text is used up here, so the one with units left is larger: "a" against "a1"
  // gives -1, and two finished texts give 0.
  return Sign(static_cast<int64_t>(na - i) - static_cast<int64_t>(nb - j));
}

}  // namespace

int32_t CompareTextNatural(const CCoreString& a, const CCoreString& b) {
  CCoreString left(a);
  CCoreString right(b);
  // One wide operand is enough to read both as wide, since the template needs the same unit type
  // on both sides.
  if (left.IsWide() || right.IsWide()) {
    const QVWChar* x = left.GetWideBuffer();
    const QVWChar* y = right.GetWideBuffer();
    return CompareNatural(x, PlatformWideLength(x), y, PlatformWideLength(y));
  }
  const char* x = left.GetBuffer();
  const char* y = right.GetBuffer();
  return CompareNatural(x, std::strlen(x), y, std::strlen(y));
}

int32_t CompareFileNameNatural(const CCoreString& a, const CCoreString& b) {
  if (a.IsEmpty() || b.IsEmpty()) {
    return 0;
  }
  const int32_t titles = CompareTextNatural(GetFileTitle(a), GetFileTitle(b));
  return titles != 0 ? titles : CompareTextNatural(GetFileExtension(a), GetFileExtension(b));
}

bool CompareBytes(const void* buffer, int64_t length, const uint8_t* pattern, int32_t count) {
  // The length test keeps memcmp inside a buffer shorter than the pattern.
  if (buffer == nullptr || pattern == nullptr || count < 1 || count > 4 || length < count) {
    return false;
  }
  return std::memcmp(buffer, pattern, static_cast<size_t>(count)) == 0;
}

bool HasByteOrderMark(const void* buffer, int64_t length) {
  static constexpr uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
  static constexpr uint8_t kUtf16Big[] = {0xFE, 0xFF};
  static constexpr uint8_t kUtf16Little[] = {0xFF, 0xFE};
  static constexpr uint8_t kUtf32Odd[] = {0xFE, 0xFF, 0x00, 0x00};
  static constexpr uint8_t kUtf32Big[] = {0x00, 0x00, 0xFE, 0xFF};
  return CompareBytes(buffer, length, kUtf8, 3) || CompareBytes(buffer, length, kUtf16Big, 2) ||
         CompareBytes(buffer, length, kUtf16Little, 2) || CompareBytes(buffer, length, kUtf32Odd, 4) ||
         CompareBytes(buffer, length, kUtf32Big, 4);
}

BufferTextKind ClassifyBufferText(const void* buffer, int64_t length) {
  if (buffer == nullptr || length <= 0) {
    return BufferTextKind::kPlainText;
  }
  // Has to come before the byte scan, which would call a buffer starting with 0xFF 0xFE binary, as
  // neither byte can lead a UTF-8 sequence.
  if (HasByteOrderMark(buffer, length)) {
    return BufferTextKind::kMarkedText;
  }
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const int64_t count = std::min(length, kClassifiedBytes);
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    if (c >= 0x80) {
      // UTF-8 is the narrow form of text here; a character that begins in
      // the looked-at bytes may end after them.
      const int32_t span = ValidUtf8SequenceLength(bytes + i, length - i);
      if (span == 0) {
        return BufferTextKind::kBinary;
      }
      // The loop adds the last step itself. A three-byte character at index 98 moves i to 100,
      // then 101, which ends the scan.
      i += span - 1;
      continue;
    }
    const bool allowedControl = c == '\t' || c == '\n' || c == '\r';
    if (c == 0x7F || (c < 0x20 && !allowedControl)) {
      return BufferTextKind::kBinary;
    }
  }
  return BufferTextKind::kPlainText;
}

// Returns the byte count of the character at the start, 1 to 4, or 0 if it is malformed or cut off
// by length.
int32_t ValidUtf8SequenceLength(const uint8_t* bytes, int64_t length) {
  if (bytes == nullptr || length <= 0) {
    return 0;
  }
  const uint8_t lead = bytes[0];
  if (lead < 0x80) {
    return 1;
  }
  int32_t span = 0;
  // The bounds of the second byte: they refuse overlong forms, surrogates
  // and code points above U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    span = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    span = 3;
    // E0 A0 80 is U+0800, the first code point that needs three bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    span = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test must stay first, as it guards the reads of bytes[1] and of those in the loop
  // below.
  if (length < span || bytes[1] < low || bytes[1] > high) {
    return 0;
  }
  for (int32_t k = 2; k < span; ++k) {
    if (bytes[k] < 0x80 || bytes[k] > 0xBF) {
      return 0;
    }
  }
  return span;
}
