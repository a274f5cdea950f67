/*
 * Implements a string that keeps its text as bytes or as UTF-16 units in one owned, zero-filled
 * buffer and converts itself between the two widths on demand. Length comes from the stored buffer
 * size, not from a scan for a terminator, so zero characters can sit inside the counted length as
 * filler after the text. Edits that need a different size build a complete new buffer from the old
 * one and then hand it to TakeBuffer, which frees the old; a null buffer stands for an empty
 * string and is what a failed allocation leaves. Width-specific searches and replacements refuse a
 * string of the other width, while the non-const accessors and appends convert it first. A pointer
 * obtained from an accessor lasts only until the next call that converts, resizes or assigns.
 */
#include "foundation/CoreString.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "foundation/Checksum.h"
#include "foundation/CorePrintf.h"
#include "platform/StringTable.h"

namespace {

constexpr size_t kFormatMaxNarrow = 4095;
constexpr size_t kFormatWithStringMaxNarrow = 8191;
constexpr size_t kFormatWithStringMaxWide = 4095;
constexpr size_t kLoadStringBuffer = 4096;

// The trailing parentheses on the new expression zero the memory. Callers copy only characters and
// rely on the untouched tail as terminator and filler. Sizes of zero or less give null, the same
// answer as running out of memory.
uint8_t* NewZeroed(int32_t byteSize) {
  if (byteSize <= 0) return nullptr;
  return new (std::nothrow) uint8_t[static_cast<size_t>(byteSize)]();
}

// A zeroed buffer of count characters and a terminator holding chars; null
// when it would not fit a 32-bit size or there is no memory.
uint8_t* MakeBuffer(const void* chars, size_t count, bool wide, int32_t& byteSize) {
  const size_t width = wide ? 2 : 1;
  // Keeps (count + 1) * width within INT32_MAX. For wide text the limit is 1073741823, so the
  // largest accepted count, 1073741822, needs 2147483646 bytes.
  if (count >= static_cast<size_t>(INT32_MAX) / width) return nullptr;
  byteSize = static_cast<int32_t>((count + 1) * width);
  uint8_t* buffer = NewZeroed(byteSize);
  // The count test keeps a null source away from memcpy, which must not get one even for zero
  // bytes.
  if (buffer != nullptr && count > 0) std::memcpy(buffer, chars, count * width);
  return buffer;
}

// Changes only A to Z and leaves every other value as it is, so the result does not depend on the
// locale and folding never changes a text's length.
template <typename Ch>
Ch FoldAscii(Ch c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Ch>(c + ('a' - 'A')) : c;
}

template <typename Ch>
Ch UpperAscii(Ch c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Ch>(c - ('a' - 'A')) : c;
}

// Zero is not a trim character, so filler at the end of a string stops TrimRight at once.
bool IsTrimChar(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The characters of a string, in its width, for the searches and edits that
// read both widths alike.
struct TextView {
  const uint8_t* data;
  int32_t length;
  bool wide;

  // Returns the character zero-extended, so byte 0xE9 arrives as 233 and never as a negative
  // number. The index is not checked; callers stay below length, which also keeps them off a null
  // data pointer.
  [[nodiscard]] uint32_t At(int32_t i) const {
    if (wide) {
      QVWChar c;
      std::memcpy(&c, data + 2 * static_cast<size_t>(i), sizeof c);
      return c;
    }
    return data[i];
  }
};

// Stops at the first zero, so a pattern cannot contain one even though the searched text can. The
// pointer must not be null.
template <typename Ch>
size_t TextLength(const Ch* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// ASCII folding on both sides is the same as folding only where the pattern
// character is ASCII: a non-ASCII pattern character never meets its fold.
template <typename Ch>
int32_t FindIn(const Ch* text, int32_t length, const Ch* pattern, int32_t start, bool ignoreCase) {
  // With start inside a non-empty text, length - i below cannot go negative and the text pointer
  // is real.
  if (length == 0 || start < 0 || start >= length || pattern == nullptr) return -1;
  const size_t patternLength = TextLength(pattern);
  if (!ignoreCase) {
    // An empty pattern is found at start when case matters, but is reported as missing when case
    // is ignored.
    if (patternLength == 0) return start;
    for (int32_t i = start; static_cast<size_t>(length - i) >= patternLength; ++i) {
      if (std::memcmp(text + i, pattern, patternLength * sizeof(Ch)) == 0) return i;
    }
    return -1;
  }
  if (patternLength == 0) return -1;
  for (int32_t i = start; i < length; ++i) {
    size_t j = 0;
    for (; j < patternLength; ++j) {
      // Running past the end here means the pattern no longer fits at i. It cannot fit at a later
      // i either, so the whole search ends instead of moving on.
      if (static_cast<size_t>(i) + j >= static_cast<size_t>(length)) return -1;
      if (FoldAscii(text[static_cast<size_t>(i) + j]) != FoldAscii(pattern[j])) break;
    }
    if (j == patternLength) return i;
  }
  return -1;
}

template <typename Ch>
int32_t ReverseFindIn(const Ch* text, int32_t length, const Ch* pattern, int32_t pos, bool ignoreCase) {
  if (pattern == nullptr) return -1;
  const size_t patternLength = TextLength(pattern);
  if (patternLength == 0 || patternLength > static_cast<size_t>(length)) return -1;
  // pos is the index of the last character a match may cover, and 0 stands for the end of the
  // text. With length 10 and a pattern of 3, pos 0 gives last 9 and first 7, while pos 5 gives
  // first 3, so the earliest candidate covers 3 to 5. A negative pos makes first negative and
  // finds nothing.
  const int64_t last = pos == 0 ? length - 1 : pos;
  const int64_t first = last - static_cast<int64_t>(patternLength) + 1;
  if (first < 0 || first >= length) return -1;
  for (int64_t i = first; i >= 0; --i) {
    // A pos beyond the text can put the first candidates where the pattern would overrun the end;
    // those are skipped until it fits.
    if (static_cast<size_t>(i) + patternLength > static_cast<size_t>(length)) continue;
    size_t j = 0;
    for (; j < patternLength; ++j) {
      const Ch a = text[static_cast<size_t>(i) + j];
      const Ch b = pattern[j];
      if (ignoreCase ? FoldAscii(a) != FoldAscii(b) : a != b) break;
    }
    if (j == patternLength) return static_cast<int32_t>(i);
  }
  return -1;
}

// Returns the difference of the first pair that differs, not just -1, 0 or 1, so callers should
// test the sign: "Abc" against "abE" gives 99 - 101 = -2. Going through the unsigned type makes
// bytes from 0x80 up sort after ASCII where char is signed. Both texts must end in a zero, and
// anything after it is ignored.
template <typename Ch>
int32_t CompareFolded(const Ch* a, const Ch* b) {
  for (size_t i = 0;; ++i) {
    const uint32_t x = static_cast<std::make_unsigned_t<Ch>>(FoldAscii(a[i]));
    const uint32_t y = static_cast<std::make_unsigned_t<Ch>>(FoldAscii(b[i]));
    if (x != y || x == 0) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
  }
}

// Builds text with every occurrence of pattern replaced; false when there is
// none. Searching resumes after each occurrence in the old text, which is
// where the next search in the new text starts (after the replacement).
template <typename Ch, typename Find>
bool BuildReplaced(const Ch* text, int32_t length, size_t patternLength, const Ch* replacement, Find find,
                   std::basic_string<Ch>& result) {
  // next marks the end of the old text already copied. Each round appends the stretch before the
  // match and then the replacement, so replacing X with YY in "aXb" appends "a", "YY" and finally
  // "b". patternLength must be above zero, or next would never move.
  int32_t next = 0;
  bool any = false;
  for (;;) {
    const int32_t i = find(next);
    if (i < 0) break;
    any = true;
    result.append(text + next, static_cast<size_t>(i - next));
    result.append(replacement);
    const size_t after = static_cast<size_t>(i) + patternLength;
    // A match that reaches the end leaves no tail; setting next to length makes the final append
    // copy zero characters.
    if (after >= static_cast<size_t>(length)) {
      next = length;
      break;
    }
    next = static_cast<int32_t>(after);
  }
  if (!any) return false;
  result.append(text + next, static_cast<size_t>(length - next));
  return true;
}

}  // namespace

// --- construction and buffer management -------------------------------------

CCoreString::CCoreString() { (void)Allocate(1); }

// A null or failed assignment falls back to a one-byte buffer, which is an empty narrow string.
CCoreString::CCoreString(const char* s) {
  if (s == nullptr || !AssignNarrow(s)) (void)Allocate(1);
}

CCoreString::CCoreString(const CCoreString& other) {
  (void)Allocate(1);
  Assign(other);
}

CCoreString::CCoreString(const CCoreString* other) {
  (void)Allocate(1);
  if (other != nullptr) Assign(*other);
}

// The source is left with a null buffer, size 0 and narrow width. That is a valid empty string,
// since GetLength then returns 0 and NarrowData returns "", and its destructor has nothing to
// free.
CCoreString::CCoreString(CCoreString&& other) noexcept
    : m_buffer(other.m_buffer), m_bufferSize(other.m_bufferSize), m_wide(other.m_wide) {
  other.m_buffer = nullptr;
  other.m_bufferSize = 0;
  other.m_wide = false;
}

CCoreString::CCoreString(char c) {
  const char text[2] = {c, 0};
  if (!AssignNarrow(text)) (void)Allocate(1);
}

CCoreString::~CCoreString() { delete[] m_buffer; }

// Takes ownership of buffer and frees the current one, so everything needed from the old text must
// be copied before the call, and buffer must not be the current buffer. A null buffer resets size
// and width as well, which keeps the three members consistent after a failed allocation.
void CCoreString::TakeBuffer(uint8_t* buffer, int32_t byteSize, bool wide) {
  delete[] m_buffer;
  m_buffer = buffer;
  m_bufferSize = buffer != nullptr ? byteSize : 0;
  m_wide = buffer != nullptr && wide;
}

// Never returns null, so the result can go straight to the C string functions. It does not
// convert: on a wide string the raw bytes would be read as characters, which is why callers look
// at m_wide or call ToNarrow first.
const char* CCoreString::NarrowData() const {
  return m_buffer != nullptr ? reinterpret_cast<const char*>(m_buffer) : "";
}

const QVWChar* CCoreString::WideData() const {
  return m_buffer != nullptr ? reinterpret_cast<const QVWChar*>(m_buffer) : u"";
}

// byteSize counts bytes including the terminator, so Allocate(1) makes an empty narrow string. The
// old text is gone even when this fails, because it is freed before the new memory is requested.
bool CCoreString::Allocate(int32_t byteSize) {
  FreeBuffer();
  uint8_t* buffer = NewZeroed(byteSize);
  if (buffer == nullptr) return false;
  TakeBuffer(buffer, byteSize, false);
  return true;
}

bool CCoreString::FreeBuffer() {
  const bool had = m_buffer != nullptr;
  TakeBuffer(nullptr, 0, false);
  return had;
}

// --- assignment and appending ------------------------------------------------

bool CCoreString::AssignNarrow(const char* s) {
  if (s == nullptr) return false;
  int32_t size = 0;
  // The copy is finished before TakeBuffer frees the old memory, so s may point into this string's
  // own buffer; Compact depends on that. A null s leaves the text unchanged, whereas a failed
  // allocation empties it.
  uint8_t* buffer = MakeBuffer(s, std::strlen(s), false, size);
  TakeBuffer(buffer, size, false);
  return buffer != nullptr;
}

bool CCoreString::AssignWide(const QVWChar* s) {
  if (s == nullptr) return false;
  int32_t size = 0;
  uint8_t* buffer = MakeBuffer(s, PlatformWideLength(s), true, size);
  TakeBuffer(buffer, size, true);
  return buffer != nullptr;
}

// Takes over the other's width and its full buffer size, not just its text. A string holding "ab"
// in a 6-byte buffer therefore yields a copy that also reports length 5. Assigning a string to
// itself changes nothing and returns false.
bool CCoreString::Assign(const CCoreString& other) {
  if (&other == this) return false;
  if (IsEmpty() && other.IsEmpty() && m_wide == other.m_wide) return true;
  // A source without a buffer has no size to copy, so the target becomes a one-byte empty narrow
  // string.
  if (other.m_buffer == nullptr) return Allocate(1);
  uint8_t* buffer = NewZeroed(other.m_bufferSize);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  // Only the text up to the first terminator is copied; the zeroed rest
  // keeps the other's length.
  if (other.m_wide) {
    const size_t units = static_cast<size_t>(other.m_bufferSize) / 2;
    const QVWChar* src = other.WideData();
    size_t n = 0;
    while (n < units && src[n] != 0) ++n;
    std::memcpy(buffer, src, n * 2);
  } else {
    std::memcpy(buffer, other.m_buffer, strnlen(other.NarrowData(), static_cast<size_t>(other.m_bufferSize)));
  }
  TakeBuffer(buffer, other.m_bufferSize, other.m_wide);
  return true;
}

bool CCoreString::AppendNarrow(const char* s) {
  if (s == nullptr || *s == 0) return false;
  ToNarrow();
  const int32_t oldSize = m_buffer != nullptr ? m_bufferSize : 1;
  const size_t n = std::strlen(s);
  // When the sum would overflow, or memory runs out below, the existing text is dropped too and
  // the string ends up empty.
  if (n > static_cast<size_t>(INT32_MAX - oldSize)) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  const int32_t size = oldSize + static_cast<int32_t>(n);
  uint8_t* buffer = NewZeroed(size);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  // The new text goes where the old terminator was, after any filler. With a 6-byte buffer holding
  // "ab" and zeros, appending "c" writes it at index 5, not 2. The last byte of the larger buffer
  // is not written and serves as the terminator.
  if (m_buffer != nullptr) std::memcpy(buffer, m_buffer, static_cast<size_t>(oldSize - 1));
  std::memcpy(buffer + oldSize - 1, s, n);
  TakeBuffer(buffer, size, false);
  return true;
}

bool CCoreString::AppendWide(const QVWChar* s) {
  if (s == nullptr) return false;
  // Conversion comes before the test for empty text, so appending u"" still turns a narrow string
  // wide although the call returns false. AppendNarrow tests first and leaves the width alone in
  // that case.
  ToWide();
  if (*s == 0) return false;
  const int32_t oldSize = m_buffer != nullptr ? m_bufferSize : 2;
  const size_t n = PlatformWideLength(s);
  if (n > static_cast<size_t>(INT32_MAX - oldSize) / 2) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  const int32_t size = oldSize + static_cast<int32_t>(2 * n);
  uint8_t* buffer = NewZeroed(size);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  if (m_buffer != nullptr) std::memcpy(buffer, m_buffer, static_cast<size_t>(oldSize - 2));
  std::memcpy(buffer + oldSize - 2, s, 2 * n);
  TakeBuffer(buffer, size, true);
  return true;
}

// The result takes the width of the appended string: narrow plus wide becomes wide, and wide plus
// narrow becomes narrow, with the character losses of ToNarrow. An empty other changes neither
// text nor width.
bool CCoreString::AppendString(const CCoreString& other) {
  if (other.IsEmpty()) return false;
  if (&other == this) {
    const CCoreString copy(other);
    return AppendString(copy);
  }
  if (m_wide != other.m_wide) {
    if (m_wide) {
      ToNarrow();
    } else {
      ToWide();
    }
  }
  return other.m_wide ? AppendWide(other.WideData()) : AppendNarrow(other.NarrowData());
}

// Assigning null keeps the current text, because AssignNarrow returns before touching the buffer.
// Any other s leaves the string narrow.
CCoreString& CCoreString::operator=(const char* s) {
  AssignNarrow(s);
  return *this;
}

CCoreString& CCoreString::operator=(const QVWChar* s) {
  AssignWide(s);
  return *this;
}

CCoreString& CCoreString::operator=(const CCoreString& other) {
  Assign(other);
  return *this;
}

CCoreString& CCoreString::operator=(CCoreString&& other) noexcept {
  // Without this test a self-move would free the buffer and then go on using it.
  if (this != &other) {
    delete[] m_buffer;
    m_buffer = other.m_buffer;
    m_bufferSize = other.m_bufferSize;
    m_wide = other.m_wide;
    other.m_buffer = nullptr;
    other.m_bufferSize = 0;
    other.m_wide = false;
  }
  return *this;
}

CCoreString& CCoreString::operator+=(const char* s) {
  if (s != nullptr) AppendNarrow(s);
  return *this;
}

CCoreString& CCoreString::operator+=(const QVWChar* s) {
  if (s != nullptr) AppendWide(s);
  return *this;
}

CCoreString& CCoreString::operator+=(const CCoreString& other) {
  AppendString(other);
  return *this;
}

// The sum has the right operand's width unless that operand is empty; see AppendString.
CCoreString CCoreString::operator+(const CCoreString& other) const {
  CCoreString result(*this);
  result.AppendString(other);
  return result;
}

// --- width -------------------------------------------------------------------

bool CCoreString::ToWide() {
  if (m_wide) return false;
  const int32_t length = GetLength();
  // The bound keeps 2 * length + 2 within 32 bits. Failing here or in the allocation empties the
  // string and leaves it narrow, so callers that need wide data must check m_wide afterwards.
  if (length >= INT32_MAX / 2) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  const int32_t size = 2 * length + 2;
  uint8_t* buffer = NewZeroed(size);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  // Each byte becomes one unit of the same value, with no UTF-8 decoding: byte 0xE9 turns into
  // unit 0x00E9, and a two-byte UTF-8 sequence turns into two units. Filler zeros are carried
  // over, so the length stays the same.
  for (int32_t i = 0; i < length; ++i) {
    const QVWChar unit = m_buffer[i];
    std::memcpy(buffer + 2 * static_cast<size_t>(i), &unit, sizeof unit);
  }
  TakeBuffer(buffer, size, true);
  return true;
}

// Lossy by design of its steps: unprintable characters become spaces, the rest is encoded as
// UTF-8, some punctuation is mapped to ASCII, and the bytes still at 0x80 or above are dropped. A
// false return does not mean the string is still wide; it also comes back for a string that was
// already narrow, for empty text and for a failure.
bool CCoreString::ToNarrow() {
  if (!m_wide) return false;
  const int32_t length = GetLength();
  const QVWChar* src = WideData();
  int32_t textLength = 0;
  while (textLength < length && src[textLength] != 0) ++textLength;

  QVWString copy;
  copy.reserve(static_cast<size_t>(textLength));
  for (int32_t i = 0; i < textLength; ++i) {
    const QVWChar c = src[i];
    if (IsHighSurrogate(c) && i + 1 < textLength && IsLowSurrogate(src[i + 1])) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600. The second half is consumed by the extra increment below; a half without its
      // partner becomes a space.
      const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      if (PlatformIsPrintable(codePoint)) {
        copy.push_back(c);
        copy.push_back(src[i + 1]);
      } else {
        copy.push_back(u' ');
      }
      ++i;
    } else if (c == u'\r' || c == u'\n' || c == u'\t' ||
               (!IsHighSurrogate(c) && !IsLowSurrogate(c) && PlatformIsPrintable(c))) {
      copy.push_back(c);
    } else {
      copy.push_back(u' ');
    }
  }

  const std::string utf8 = PlatformUtf16ToUtf8(copy.data(), copy.size());
  // Text with nothing before its first zero ends up here. The string becomes empty and narrow, and
  // its filler is lost.
  if (utf8.empty()) {
    Allocate(1);
    return false;
  }
  if (utf8.size() >= static_cast<size_t>(INT32_MAX)) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  // Filler beyond the text stays, as zeros, when the UTF-8 text is shorter.
  const int32_t size = std::max(length + 1, static_cast<int32_t>(utf8.size()) + 1);
  uint8_t* buffer = NewZeroed(size);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  std::memcpy(buffer, utf8.data(), utf8.size());
  TakeBuffer(buffer, size, false);

  // These whole sequences must be replaced before the byte loop below, which would change their
  // last bytes and make them unrecognisable: the dash E2 80 93 would lose its 93 to a double
  // quote. m_wide is already false here, which ReplaceText requires. A replacement that takes
  // place also cuts off the filler.
  ReplaceText("\xE2\x80\xA6", "...");
  ReplaceText("\xE2\x80\x93", "-");
  ReplaceText("\xE2\x80\xA2", "O");
  ReplaceText("\xEF\x82\xA7", "\"");
  ReplaceText("\xE2\x80\x9C", "\"");
  ReplaceText("\xE2\x80\x9D", "\"");

  bool highLeft = false;
  // Read again because the replacements above can change the length, or leave no buffer at all, in
  // which case the loop does not run.
  const int32_t narrowLength = GetLength();
  for (int32_t i = 0; i < narrowLength; ++i) {
    uint8_t& b = m_buffer[i];
    switch (b) {
      case 0x93: case 0x94:
        b = '"';
        break;
      // Works together with the removal of high bytes below. U+2019 is E2 80 99 in UTF-8; its 99
      // becomes an apostrophe here and E2 80 is dropped later, leaving one plain character.
      case 0x91: case 0x92: case 0x60: case 0xB4: case 0x99:
        b = '\'';
        break;
      case 0x96:
        b = '-';
        break;
      default:
        break;
    }
    if (b >= 0x80) highLeft = true;
  }
  if (highLeft) {
    std::string kept;
    kept.reserve(static_cast<size_t>(narrowLength));
    for (int32_t i = 0; i < narrowLength; ++i) {
      if (m_buffer[i] < 0x80) kept.push_back(static_cast<char>(m_buffer[i]));
    }
    // Assigning through a C string ends the text at its first zero, so filler disappears whenever
    // high bytes had to be removed.
    AssignNarrow(kept.c_str());
  }
  return true;
}

// Changes the string itself when it is wide, including the losses of ToNarrow. The pointer is
// never null, since NarrowData supplies "" after a failure.
const char* CCoreString::GetBuffer() {
  ToNarrow();
  return NarrowData();
}

const QVWChar* CCoreString::GetWideBuffer() {
  ToWide();
  // m_wide is still false if the conversion failed, and the empty literal is returned in its
  // place.
  return m_wide ? WideData() : u"";
}

// --- length and single characters ---------------------------------------------

int32_t CCoreString::GetLength() const {
  // Counts everything but the terminator, filler included, so it can exceed what strlen reports. A
  // wide length is in 16-bit units: a 10-byte buffer gives 10 / 2 - 1 = 4, and a surrogate pair
  // counts as two.
  if (m_bufferSize < 1) return 0;
  if (m_wide) return m_bufferSize / 2 > 0 ? m_bufferSize / 2 - 1 : 0;
  return m_bufferSize - 1;
}

int32_t CCoreString::GetLengthInBytes() const { return m_wide ? 2 * GetLength() : GetLength(); }

bool CCoreString::IsValidIndex(int32_t i) const { return i >= 0 && i < GetLength(); }

// Grows the string with zeros up to n characters and never shrinks it. A size that would overflow
// returns false with the text intact, while a failed allocation empties the string.
bool CCoreString::EnsureLength(int32_t n) {
  if (n <= 0) return false;
  const int32_t length = GetLength();
  if (length >= n) return true;
  const int32_t width = m_wide ? 2 : 1;
  if (n >= INT32_MAX / width) return false;
  const int32_t size = (n + 1) * width;
  uint8_t* buffer = NewZeroed(size);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  if (m_buffer != nullptr) std::memcpy(buffer, m_buffer, static_cast<size_t>(length) * static_cast<size_t>(width));
  TakeBuffer(buffer, size, m_wide);
  return true;
}

char* CCoreString::GetAt(int32_t i) {
  // INT32_MAX is excluded because i + 1 would overflow in the call below.
  if (i < 0 || i == INT32_MAX) return nullptr;
  ToNarrow();
  // An index past the end enlarges the string rather than failing. On a string of length 4,
  // GetAt(9) makes the length 10, and positions 4 to 9 read as zero until written.
  if (!EnsureLength(i + 1)) return nullptr;
  return reinterpret_cast<char*>(m_buffer) + i;
}

QVWChar* CCoreString::GetWideAt(int32_t i) {
  if (i < 0 || i == INT32_MAX) return nullptr;
  ToWide();
  // After a failed conversion the string is narrow, and EnsureLength would then allocate single
  // bytes, so m_wide has to be tested first.
  if (!m_wide || !EnsureLength(i + 1)) return nullptr;
  return reinterpret_cast<QVWChar*>(m_buffer) + i;
}

bool CCoreString::SetAt(int32_t i, char c) {
  char* p = GetAt(i);
  if (p == nullptr) return false;
  *p = c;
  return true;
}

bool CCoreString::SetWideAt(int32_t i, QVWChar c) {
  QVWChar* p = GetWideAt(i);
  if (p == nullptr) return false;
  *p = c;
  return true;
}

char CCoreString::GetLastChar() const {
  const int32_t length = GetLength();
  if (length == 0) return 0;
  const uint32_t c = TextView{m_buffer, length, m_wide}.At(length - 1);
  // A wide character outside ASCII is reported as 0, the same answer as for an empty string.
  if (m_wide) return c < 0x80 ? static_cast<char>(c) : 0;
  return static_cast<char>(c);
}

// Shortens in place: the allocation stays as it is and only the recorded size shrinks. Returns
// false, changing nothing, when n is negative or not below the current length.
bool CCoreString::Truncate(int32_t n) {
  if (n < 0 || n >= GetLength()) return false;
  if (m_wide) {
    reinterpret_cast<QVWChar*>(m_buffer)[n] = 0;
    m_bufferSize = 2 * n + 2;
  } else {
    m_buffer[n] = 0;
    m_bufferSize = n + 1;
  }
  return true;
}

// Shorter lengths go to Truncate, which also rejects negative ones. Growing pads with spaces,
// unlike EnsureLength: "ab" set to 4 becomes "ab" and two spaces, after any filler already
// counted. An unchanged length returns false.
bool CCoreString::SetLength(int32_t n) {
  const int32_t length = GetLength();
  if (n < length) return Truncate(n);
  if (n == length) return false;
  const int32_t width = m_wide ? 2 : 1;
  if (n >= INT32_MAX / width) return false;
  const int32_t size = (n + 1) * width;
  uint8_t* buffer = NewZeroed(size);
  if (buffer == nullptr) {
    TakeBuffer(nullptr, 0, false);
    return false;
  }
  if (m_buffer != nullptr) std::memcpy(buffer, m_buffer, static_cast<size_t>(length) * static_cast<size_t>(width));
  for (int32_t i = length; i < n; ++i) {
    if (m_wide) {
      const QVWChar blank = u' ';
      std::memcpy(buffer + 2 * static_cast<size_t>(i), &blank, sizeof blank);
    } else {
      buffer[i] = ' ';
    }
  }
  TakeBuffer(buffer, size, m_wide);
  return true;
}

// Reassigns the string from its own text up to the first zero, which drops filler and makes
// GetLength agree with the visible text.
bool CCoreString::Compact() { return m_wide ? AssignWide(WideData()) : AssignNarrow(NarrowData()); }

// --- search ------------------------------------------------------------------

int32_t CCoreString::FindChar(char c, int32_t start) const {
  const int32_t length = GetLength();
  if (m_wide || length == 0 || start < 0 || start >= length) return -1;
  // Covers the whole counted length, so searching for a zero character can find filler. The
  // terminator itself lies outside the range.
  const void* hit = std::memchr(m_buffer + start, static_cast<unsigned char>(c), static_cast<size_t>(length - start));
  return hit != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - m_buffer) : -1;
}

int32_t CCoreString::FindCharNoCase(char c, int32_t start) const {
  const int32_t length = GetLength();
  if (m_wide || length == 0 || start < 0 || start >= length) return -1;
  const char folded = FoldAscii(c);
  const char* text = NarrowData();
  for (int32_t i = start; i < length; ++i) {
    if (FoldAscii(text[i]) == folded) return i;
  }
  return -1;
}

// Compares single 16-bit units, so a character stored as a surrogate pair cannot be found with one
// call. A narrow string gives -1 without being converted.
int32_t CCoreString::FindWideChar(QVWChar c, int32_t start) const {
  const int32_t length = GetLength();
  if (!m_wide || length == 0 || start < 0 || start >= length) return -1;
  const QVWChar* text = WideData();
  for (int32_t i = start; i < length; ++i) {
    if (text[i] == c) return i;
  }
  return -1;
}

int32_t CCoreString::FindWideCharNoCase(QVWChar c, int32_t start) const {
  const int32_t length = GetLength();
  if (!m_wide || length == 0 || start < 0 || start >= length) return -1;
  const QVWChar folded = FoldAscii(c);
  const QVWChar* text = WideData();
  for (int32_t i = start; i < length; ++i) {
    if (FoldAscii(text[i]) == folded) return i;
  }
  return -1;
}

int32_t CCoreString::FindText(const char* pattern, int32_t start, bool ignoreCase) const {
  if (m_wide) return -1;
  return FindIn(NarrowData(), GetLength(), pattern, start, ignoreCase);
}

int32_t CCoreString::FindTextNoCase(const char* pattern, int32_t start) const {
  return FindText(pattern, start, true);
}

int32_t CCoreString::FindWideText(const QVWChar* pattern, int32_t start, bool ignoreCase) const {
  if (!m_wide) return -1;
  return FindIn(WideData(), GetLength(), pattern, start, ignoreCase);
}

// The pattern's width selects the search, and neither string is converted. A pattern of the other
// width therefore gives -1 even when the text looks the same; convert one of them beforehand.
int32_t CCoreString::Find(const CCoreString& pattern, int32_t start) const {
  return pattern.m_wide ? FindWideText(pattern.WideData(), start, false) : FindText(pattern.NarrowData(), start, false);
}

int32_t CCoreString::FindNoCase(const CCoreString& pattern, int32_t start) const {
  return pattern.m_wide ? FindWideText(pattern.WideData(), start, true) : FindText(pattern.NarrowData(), start, true);
}

int32_t CCoreString::ReverseFindChar(char c, int32_t pos) const {
  const int32_t length = GetLength();
  if (m_wide || length == 0) return -1;
  // As in ReverseFindIn, 0 means start from the last character, so a search cannot be limited to
  // index 0. Unlike there, a pos at or beyond the length is rejected.
  const int32_t last = pos == 0 ? length - 1 : pos;
  if (last < 0 || last >= length) return -1;
  const char* text = NarrowData();
  for (int32_t i = last; i >= 0; --i) {
    if (text[i] == c) return i;
  }
  return -1;
}

int32_t CCoreString::ReverseFindText(const char* pattern, int32_t pos, bool ignoreCase) const {
  if (m_wide) return -1;
  return ReverseFindIn(NarrowData(), GetLength(), pattern, pos, ignoreCase);
}

int32_t CCoreString::ReverseFindWideText(const QVWChar* pattern, int32_t pos, bool ignoreCase) const {
  if (!m_wide) return -1;
  return ReverseFindIn(WideData(), GetLength(), pattern, pos, ignoreCase);
}

int32_t CCoreString::ReverseFind(const CCoreString& pattern, int32_t pos) const {
  return pattern.m_wide ? ReverseFindWideText(pattern.WideData(), pos, false)
                        : ReverseFindText(pattern.NarrowData(), pos, false);
}

int32_t CCoreString::ReverseFindNoCase(const CCoreString& pattern, int32_t pos) const {
  return pattern.m_wide ? ReverseFindWideText(pattern.WideData(), pos, true)
                        : ReverseFindText(pattern.NarrowData(), pos, true);
}

// Counts matches that do not overlap, since each search resumes after the previous match: "aa"
// occurs twice in "aaaa". A pattern of the other width counts as 0.
int32_t CCoreString::CountNoCase(const CCoreString& pattern) const {
  const int32_t patternLength =
      static_cast<int32_t>(pattern.m_wide ? PlatformWideLength(pattern.WideData()) : std::strlen(pattern.NarrowData()));
  if (patternLength == 0) return 0;
  int32_t count = 0;
  int32_t next = 0;
  for (;;) {
    const int32_t hit = FindNoCase(pattern, next);
    if (hit < 0) break;
    ++count;
    // Stops before the next start position would overflow 32 bits.
    if (hit > INT32_MAX - patternLength) break;
    next = hit + patternLength;
  }
  return count;
}

bool CCoreString::HasLineBreak() const {
  const TextView text{m_buffer, GetLength(), m_wide};
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.At(i) == '\n' || text.At(i) == '\r') return true;
  }
  return false;
}

bool CCoreString::IsLineFeedAt(int32_t i) const {
  return IsValidIndex(i) && TextView{m_buffer, GetLength(), m_wide}.At(i) == '\n';
}

// For an empty string the index is -1, which IsValidIndex rejects before the buffer is read.
bool CCoreString::EndsWithLineFeed() const { return IsLineFeedAt(GetLength() - 1); }

bool CCoreString::ContainsDigit() const {
  const TextView text{m_buffer, GetLength(), m_wide};
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.At(i) >= '0' && text.At(i) <= '9') return true;
  }
  return false;
}

bool CCoreString::HasNonAsciiChars() const {
  if (!m_wide) return false;
  const TextView text{m_buffer, GetLength(), m_wide};
  for (int32_t i = 0; i < text.length; ++i) {
    if (text.At(i) > 0x7F) return true;
  }
  return false;
}

// --- editing -----------------------------------------------------------------

CCoreString CCoreString::Mid(int32_t first, int32_t last) const {
  CCoreString result;
  // Done before the range checks so that even an empty result has this string's width.
  if (m_wide) result.ToWide();
  const int32_t length = GetLength();
  if (first < 0 || first >= length) return result;
  // last is inclusive, and -1 or anything past the end means up to the last character: Mid(1, 3)
  // of "abcdef" is "bcd".
  if (last == -1 || last >= length) last = length - 1;
  if (last < first) return result;
  const size_t width = m_wide ? 2 : 1;
  int32_t size = 0;
  uint8_t* buffer = MakeBuffer(m_buffer + static_cast<size_t>(first) * width, static_cast<size_t>(last - first + 1),
                               m_wide, size);
  result.TakeBuffer(buffer, size, m_wide);
  return result;
}

bool CCoreString::TrimLeft() {
  const TextView text{m_buffer, GetLength(), m_wide};
  int32_t first = 0;
  while (first < text.length && IsTrimChar(text.At(first))) ++first;
  // Returning here avoids a reallocation when there is nothing to trim. When all characters are
  // trimmed, first equals the length and the copy below has zero characters, giving an empty
  // string of the same width.
  if (first == 0) return false;
  const size_t width = m_wide ? 2 : 1;
  int32_t size = 0;
  uint8_t* buffer =
      MakeBuffer(m_buffer + static_cast<size_t>(first) * width, static_cast<size_t>(text.length - first), m_wide, size);
  TakeBuffer(buffer, size, m_wide);
  return true;
}

bool CCoreString::TrimRight() {
  const TextView text{m_buffer, GetLength(), m_wide};
  int32_t end = text.length;
  while (end > 0 && IsTrimChar(text.At(end - 1))) --end;
  if (end == text.length) return false;
  int32_t size = 0;
  uint8_t* buffer = MakeBuffer(m_buffer, static_cast<size_t>(end), m_wide, size);
  TakeBuffer(buffer, size, m_wide);
  return true;
}

// Works in place on ASCII letters alone, so length and buffer stay the same. True means there was
// text, not that a letter changed.
bool CCoreString::MakeUpper() {
  const int32_t length = GetLength();
  if (length == 0) return false;
  if (m_wide) {
    auto* text = reinterpret_cast<QVWChar*>(m_buffer);
    for (int32_t i = 0; i < length; ++i) text[i] = UpperAscii(text[i]);
  } else {
    for (int32_t i = 0; i < length; ++i) m_buffer[i] = UpperAscii(m_buffer[i]);
  }
  return true;
}

bool CCoreString::MakeLower() {
  const int32_t length = GetLength();
  if (length == 0) return false;
  if (m_wide) {
    auto* text = reinterpret_cast<QVWChar*>(m_buffer);
    for (int32_t i = 0; i < length; ++i) text[i] = FoldAscii(text[i]);
  } else {
    for (int32_t i = 0; i < length; ++i) m_buffer[i] = FoldAscii(m_buffer[i]);
  }
  return true;
}

bool CCoreString::ReplaceText(const char* pattern, const char* replacement, bool ignoreCase) {
  // An empty pattern would be found again at every step and never end.
  if (pattern == nullptr || replacement == nullptr || *pattern == 0 || m_wide) return false;
  std::string result;
  // The lambda searches the old text, still in m_buffer, while the new text grows in result. The
  // buffer must therefore stay untouched until BuildReplaced is done.
  const bool any = BuildReplaced(
      NarrowData(), GetLength(), std::strlen(pattern), replacement,
      [&](int32_t start) { return FindText(pattern, start, ignoreCase); }, result);
  if (!any) return false;
  // Assigning through a C string drops filler after a replacement. Without a match the string,
  // filler included, is left alone.
  return AssignNarrow(result.c_str());
}

bool CCoreString::ReplaceWideText(const QVWChar* pattern, const QVWChar* replacement, bool ignoreCase) {
  if (pattern == nullptr || replacement == nullptr || *pattern == 0 || !m_wide) return false;
  QVWString result;
  const bool any = BuildReplaced(
      WideData(), GetLength(), PlatformWideLength(pattern), replacement,
      [&](int32_t start) { return FindWideText(pattern, start, ignoreCase); }, result);
  if (!any) return false;
  return AssignWide(result.c_str());
}

// Converts pattern and replacement in place to this string's width, so the caller's objects can
// change even when nothing is found. count stays 0 unless the replacement succeeds.
bool CCoreString::ReplaceAll(CCoreString& pattern, CCoreString& replacement, bool ignoreCase, int32_t& count) {
  count = 0;
  int32_t occurrences = 0;
  int32_t patternLength = 0;
  auto countOccurrences = [&](auto find) {
    if (patternLength == 0) return;
    // Advances exactly as BuildReplaced does, past each match and over the old text. The two must
    // stay in step, or the reported count would differ from the replacements made.
    for (int32_t next = 0;;) {
      const int32_t hit = find(next);
      if (hit < 0) break;
      ++occurrences;
      if (hit > INT32_MAX - patternLength) break;
      next = hit + patternLength;
    }
  };
  if (m_wide) {
    pattern.ToWide();
    replacement.ToWide();
    const QVWChar* p = pattern.GetWideBuffer();
    const QVWChar* r = replacement.GetWideBuffer();
    patternLength = static_cast<int32_t>(PlatformWideLength(p));
    countOccurrences([&](int32_t start) { return FindWideText(p, start, ignoreCase); });
    if (occurrences == 0) return false;
    if (!ReplaceWideText(p, r, ignoreCase)) return false;
  } else {
    const char* p = pattern.GetBuffer();
    const char* r = replacement.GetBuffer();
    patternLength = static_cast<int32_t>(std::strlen(p));
    countOccurrences([&](int32_t start) { return FindText(p, start, ignoreCase); });
    if (occurrences == 0) return false;
    if (!ReplaceText(p, r, ignoreCase)) return false;
  }
  count = occurrences;
  return true;
}

bool CCoreString::AddTrailingBackslash() {
  if (GetLastChar() == '\\') return false;
  // The appended string is narrow, so a wide string comes out narrow here, following the width
  // rule of AppendString. An empty string becomes a single backslash.
  return AppendString(CCoreString("\\"));
}

bool CCoreString::RemoveTrailingBackslashes() {
  if (GetLastChar() != '\\') return false;
  while (GetLastChar() == '\\') {
    Truncate(GetLength() - 1);
    TrimRight();
  }
  return true;
}

// Collects digits into number and the other characters into rest, passing over spaces, commas and
// dots between digits. "ab 1,234 kg7" gives 1234 and "ab , kg": the k ends the number, and the
// later 7 goes to neither output. A minus sign is an ordinary character, so "-5" gives 5 and "-".
// rest is set even when the result is false, and number is then 0.
bool CCoreString::ExtractNumber(int64_t& number, CCoreString& rest) const {
  number = 0;
  CCoreString restText;
  if (m_wide) restText.ToWide();
  const TextView text{m_buffer, GetLength(), m_wide};
  if (text.length == 0) {
    rest = restText;
    return false;
  }
  std::string digits;
  std::string narrowRest;
  QVWString wideRest;
  bool started = false;
  bool ended = false;
  for (int32_t i = 0; i < text.length; ++i) {
    const uint32_t c = text.At(i);
    // The text ends at the first zero, so filler does not reach rest.
    if (c == 0) break;
    if (c >= '0' && c <= '9') {
      if (!ended) {
        digits.push_back(static_cast<char>(c));
        started = true;
      }
      continue;
    }
    if (m_wide) {
      wideRest.push_back(static_cast<QVWChar>(c));
    } else {
      narrowRest.push_back(static_cast<char>(c));
    }
    // Separators matter only once a digit has been seen; text before the number cannot end it.
    if (started && c != ' ' && c != ',' && c != '.') ended = true;
  }
  if (m_wide) {
    restText.AssignWide(wideRest.c_str());
  } else {
    restText.AssignNarrow(narrowRest.c_str());
  }
  rest = std::move(restText);
  if (digits.empty()) return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // More digits than a 64-bit number holds is not a number.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  number = value;
  return true;
}

// --- comparison --------------------------------------------------------------

bool CCoreString::operator==(const CCoreString& other) const {
  const int32_t length = GetLength();
  // Compares counted lengths, filler included, before any conversion. Two strings with the same
  // visible text but different filler are therefore unequal, while two of length 0 are equal
  // whatever their widths.
  if (length != other.GetLength()) return false;
  if (length == 0) return true;
  if (m_wide == other.m_wide) {
    return m_bufferSize == other.m_bufferSize &&
           std::memcmp(m_buffer, other.m_buffer, static_cast<size_t>(m_bufferSize)) == 0;
  }
  // Neither operand may change, so a copy is converted to the other's width.
  CCoreString copy(*this);
  if (other.m_wide) {
    copy.ToWide();
  } else {
    copy.ToNarrow();
  }
  // The conversion can change the size or fail, so width, size and buffer are checked before
  // memcmp reads other.m_bufferSize bytes from both sides.
  return copy.m_wide == other.m_wide && copy.m_bufferSize == other.m_bufferSize && copy.m_buffer != nullptr &&
         std::memcmp(copy.m_buffer, other.m_buffer, static_cast<size_t>(other.m_bufferSize)) == 0;
}

// Compares up to the first zero, so filler is ignored here, unlike in the overload above. A string
// for which IsEmpty holds matches nothing, not even "". A wide string is compared through a
// narrowed copy, after the character changes of ToNarrow.
bool CCoreString::operator==(const char* s) const {
  if (s == nullptr || IsEmpty()) return false;
  if (!m_wide) return std::strcmp(NarrowData(), s) == 0;
  CCoreString copy(*this);
  copy.ToNarrow();
  return std::strcmp(copy.NarrowData(), s) == 0;
}

// Converts other in place to this string's width, which is why it is not const. An empty string
// sorts before a non-empty one; otherwise the sign of the result gives the order.
int32_t CCoreString::CompareNoCase(CCoreString& other) {
  if (m_wide) {
    other.ToWide();
  } else {
    other.ToNarrow();
  }
  const bool thisEmpty = IsEmpty();
  const bool otherEmpty = other.IsEmpty();
  if (thisEmpty && otherEmpty) return 0;
  if (thisEmpty) return -1;
  if (otherEmpty) return 1;
  return m_wide ? CompareFolded(WideData(), other.WideData()) : CompareFolded(NarrowData(), other.NarrowData());
}

int32_t CCoreString::CompareNoCaseText(const char* s) {
  // A null s returns 0, which a caller cannot tell from equal text.
  if (s == nullptr) return 0;
  // Narrows this string permanently, not just for the comparison.
  ToNarrow();
  const bool thisEmpty = IsEmpty();
  const bool otherEmpty = *s == 0;
  if (thisEmpty && otherEmpty) return 0;
  if (thisEmpty) return -1;
  if (otherEmpty) return 1;
  return CompareFolded(NarrowData(), s);
}

// --- formatting, resources, hashing --------------------------------------------

bool CCoreString::Format(const char* format, ...) {
  if (format == nullptr) return false;
  std::string text;
  va_list args;
  va_start(args, format);
  const bool ok = CoreFormatV(text, kFormatMaxNarrow, format, args, false);
  va_end(args);
  // An empty result counts as failure and keeps the previous text, so Format cannot be used to
  // clear a string. The text is built apart from m_buffer, so arguments may point into this
  // string.
  if (!ok || text.empty() || text[0] == 0) return false;
  return AssignNarrow(text.c_str());
}

// The format is taken by value because va_start must not be given a reference parameter. Its width
// decides both the formatter used and the width of the result, and the previous text stays when
// formatting fails or yields nothing.
bool CCoreString::FormatWithString(CCoreString format, ...) {
  if (format.IsEmpty()) return false;
  va_list args;
  va_start(args, format);
  bool ok = false;
  if (format.m_wide) {
    QVWString text;
    ok = CoreFormatWideV(text, kFormatWithStringMaxWide, format.WideData(), args) && !text.empty() && text[0] != 0;
    va_end(args);
    return ok && AssignWide(text.c_str());
  }
  std::string text;
  ok = CoreFormatV(text, kFormatWithStringMaxNarrow, format.NarrowData(), args, false) && !text.empty() && text[0] != 0;
  va_end(args);
  return ok && AssignNarrow(text.c_str());
}

bool CCoreString::LoadString(int32_t id, const char* module) {
  if (id <= 0) return false;
  char buffer[kLoadStringBuffer];
  // A return of 0 counts as nothing loaded, and the current text is kept.
  if (PlatformLoadString(module, id, buffer, sizeof buffer) == 0) return false;
  return AssignNarrow(buffer);
}

// Feeds the whole buffer to the checksum, terminator and filler included. The same text with
// different filler or in the other width therefore supplies different bytes; call Compact and
// settle on one width before using hashes to match text. A string without a buffer gives 0,
// whereas an empty one with a buffer hashes its zero bytes.
uint64_t CCoreString::GetHash() const {
  if (m_buffer == nullptr) return 0;
  return UpdateCRC64(m_buffer, static_cast<size_t>(m_bufferSize), kCRC64Start, false);
}
