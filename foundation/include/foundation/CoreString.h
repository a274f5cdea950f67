#pragma once
// CCoreString: the one string type of every program. It holds narrow text
// (one byte a character) or UTF-16 text (one QVWChar a character) in an exact
// heap buffer, converts between the two in place, and carries the text
// utilities the rest of the system calls: search, replace, trim, compare,
// printf-style formatting, loading from the string table, a 64-bit hash.
//
// Narrow text is the working form: it is what goes to files, transactions and
// the C library. Narrowing UTF-16 always yields 7-bit ASCII (typographic
// quotes, dashes and ellipses become their ASCII look-alikes, other non-ASCII
// characters are dropped); widening maps each byte to the code unit of the
// same value. The two are therefore not inverse.
//
// The length counts every character of the buffer but the last one, so
// terminator characters left inside the buffer by EnsureLength, GetAt or
// SetAt count as characters until Compact removes them.
//
// Thread safety: a string belongs to one thread at a time. Reading operations
// are not read-only (GetBuffer, GetAt and the comparisons may convert or
// lengthen the string in place): a shared string is guarded by its owner's lock.

#include <cstdint>

#include "platform/Text.h"

class CCoreString {
 public:
  // Narrow, with a one-byte buffer holding the terminator.
  CCoreString();
  // A copy of s; null gives an empty string.
  CCoreString(const char* s);  // NOLINT(google-explicit-constructor): used as a value type
  // A copy of the other string, in its width. A null pointer gives an empty string.
  CCoreString(const CCoreString& other);
  explicit CCoreString(const CCoreString* other);
  // A moved-from string has no buffer and behaves as empty.
  CCoreString(CCoreString&& other) noexcept;
  // One narrow character; the character 0 gives an empty string.
  explicit CCoreString(char c);
  virtual ~CCoreString();

  // --- buffer management -------------------------------------------------
  // Frees the buffer, then allocates byteSize zeroed bytes: narrow, length
  // byteSize - 1. byteSize <= 0 or no memory: false, and no buffer.
  [[nodiscard]] virtual bool Allocate(int32_t byteSize);
  // Frees the buffer: size 0, narrow. True when there was a buffer.
  virtual bool FreeBuffer();

  // --- assignment and appending -----------------------------------------
  // Null: false, unchanged.
  virtual bool AssignNarrow(const char* s);
  virtual bool AssignWide(const QVWChar* s);
  // Assigning the string to itself: false, unchanged.
  virtual bool Assign(const CCoreString& other);
  // Null or empty s: false, unchanged. The string is narrowed first.
  virtual bool AppendNarrow(const char* s);
  // Null: false. The string is widened first, also when s is empty (then false).
  virtual bool AppendWide(const QVWChar* s);
  // other empty: false. When the widths differ, this string first takes the
  // other's width, so a narrow string appended to a wide one gives narrow text.
  virtual bool AppendString(const CCoreString& other);

  CCoreString& operator=(const char* s);
  CCoreString& operator=(const QVWChar* s);
  CCoreString& operator=(const CCoreString& other);
  CCoreString& operator=(CCoreString&& other) noexcept;
  CCoreString& operator+=(const char* s);
  CCoreString& operator+=(const QVWChar* s);
  CCoreString& operator+=(const CCoreString& other);
  [[nodiscard]] CCoreString operator+(const CCoreString& other) const;

  // --- width -------------------------------------------------------------
  [[nodiscard]] bool IsWide() const { return m_wide; }
  // False when already wide.
  bool ToWide();
  // False when already narrow, or when the narrowed text is empty.
  bool ToNarrow();
  // Narrows in place and returns the zero-terminated narrow text; never null.
  // Valid until the string is next changed.
  const char* GetBuffer();
  // Widens in place and returns the zero-terminated UTF-16 text; never null.
  const QVWChar* GetWideBuffer();

  // --- length and single characters --------------------------------------
  [[nodiscard]] int32_t GetLength() const;
  [[nodiscard]] int32_t GetLengthInBytes() const;
  // Size of the buffer in bytes, terminator included; 0 without a buffer.
  [[nodiscard]] int32_t GetBufferSize() const { return m_bufferSize; }
  [[nodiscard]] bool IsEmpty() const { return GetLength() == 0; }
  [[nodiscard]] bool IsValidIndex(int32_t i) const;
  // Lengthens the string with terminator characters to at least n. n <= 0: false.
  bool EnsureLength(int32_t n);
  // Pointer to character i, lengthening the string to reach it; null for
  // i < 0. GetAt and SetAt narrow a wide string first, GetWideAt and
  // SetWideAt widen a narrow one, so the pointer always matches the width.
  char* GetAt(int32_t i);
  QVWChar* GetWideAt(int32_t i);
  // Stores a character at i, lengthening the string to reach it.
  bool SetAt(int32_t i, char c);
  bool SetWideAt(int32_t i, QVWChar c);
  // Last character of a narrow string (of a wide one: the code unit if it is
  // ASCII, else 0); 0 when empty.
  [[nodiscard]] char GetLastChar() const;
  // 0 <= n < length: cuts at n without reallocating; true. Else false.
  bool Truncate(int32_t n);
  // Shorter: Truncate and true; equal: false; longer: pads with blanks; true.
  bool SetLength(int32_t n);
  // Drops everything from the first terminator on.
  bool Compact();

  // --- search (indices or -1) ---------------------------------------------
  // The narrow searches (char, const char* pattern) give -1 on a wide
  // string, the wide ones -1 on a narrow string.
  [[nodiscard]] int32_t FindChar(char c, int32_t start = 0) const;
  [[nodiscard]] int32_t FindCharNoCase(char c, int32_t start = 0) const;
  [[nodiscard]] int32_t FindWideChar(QVWChar c, int32_t start = 0) const;
  [[nodiscard]] int32_t FindWideCharNoCase(QVWChar c, int32_t start = 0) const;
  [[nodiscard]] int32_t FindText(const char* pattern, int32_t start = 0, bool ignoreCase = false) const;
  [[nodiscard]] int32_t FindTextNoCase(const char* pattern, int32_t start = 0) const;
  [[nodiscard]] int32_t FindWideText(const QVWChar* pattern, int32_t start = 0, bool ignoreCase = false) const;
  // By the pattern's width.
  [[nodiscard]] int32_t Find(const CCoreString& pattern, int32_t start = 0) const;
  [[nodiscard]] int32_t FindNoCase(const CCoreString& pattern, int32_t start = 0) const;
  // pos 0 means the last character (the end of the string for texts).
  [[nodiscard]] int32_t ReverseFindChar(char c, int32_t pos = 0) const;
  [[nodiscard]] int32_t ReverseFindText(const char* pattern, int32_t pos = 0, bool ignoreCase = false) const;
  [[nodiscard]] int32_t ReverseFindWideText(const QVWChar* pattern, int32_t pos = 0, bool ignoreCase = false) const;
  [[nodiscard]] int32_t ReverseFind(const CCoreString& pattern, int32_t pos = 0) const;
  [[nodiscard]] int32_t ReverseFindNoCase(const CCoreString& pattern, int32_t pos = 0) const;
  // Non-overlapping case-insensitive occurrences; 0 for an empty pattern.
  [[nodiscard]] int32_t CountNoCase(const CCoreString& pattern) const;
  [[nodiscard]] bool HasLineBreak() const;
  [[nodiscard]] bool IsLineFeedAt(int32_t i) const;
  [[nodiscard]] bool EndsWithLineFeed() const;
  [[nodiscard]] bool ContainsDigit() const;
  // A wide string with a character above U+007F; always false when narrow.
  [[nodiscard]] bool HasNonAsciiChars() const;

  // --- editing -------------------------------------------------------------
  // Characters first..last inclusive; last -1 or past the end means the last one.
  [[nodiscard]] CCoreString Mid(int32_t first, int32_t last = -1) const;
  bool TrimLeft();
  bool TrimRight();
  bool MakeUpper();
  bool MakeLower();
  // Every occurrence of pattern becomes replacement; true when one was
  // replaced. False for an empty pattern and for a string of the other width.
  bool ReplaceText(const char* pattern, const char* replacement, bool ignoreCase = false);
  bool ReplaceWideText(const QVWChar* pattern, const QVWChar* replacement, bool ignoreCase = false);
  // count receives the number of occurrences replaced (0 on false).
  bool ReplaceAll(CCoreString& pattern, CCoreString& replacement, bool ignoreCase, int32_t& count);
  bool AddTrailingBackslash();
  bool RemoveTrailingBackslashes();
  // The first run of digits (blanks, ',' and '.' may stand inside it) as a
  // number; rest receives every other character. False when there is no
  // digit or the digits do not fit a signed 64-bit number (number then 0).
  bool ExtractNumber(int64_t& number, CCoreString& rest) const;

  // --- comparison ----------------------------------------------------------
  [[nodiscard]] bool operator==(const CCoreString& other) const;
  [[nodiscard]] bool operator!=(const CCoreString& other) const { return !(*this == other); }
  // False for an empty string and for a null s.
  [[nodiscard]] bool operator==(const char* s) const;
  [[nodiscard]] bool operator!=(const char* s) const { return !(*this == s); }
  // Case-insensitive, in this string's width; other is converted in place.
  // Negative, 0 or positive; an empty string sorts first.
  int32_t CompareNoCase(CCoreString& other);
  // Narrows this string in place; a null s gives 0.
  int32_t CompareNoCaseText(const char* s);

  // --- formatting, resources, hashing ---------------------------------------
  // printf-style, with the system's dialect: "%I64d" and "%I64u" are 64-bit,
  // "%ld"/"%lu"/"%lx" take int32_t/uint32_t, "%S" a UTF-16 string. The text
  // is cut at 4095 characters. False (unchanged) for a null format or an
  // empty result.
  bool Format(const char* format, ...);
  // A wide format is formatted with wide rules ("%s" a UTF-16 string, "%S"
  // a narrow one), cut at 4095 UTF-16 characters, and the string becomes
  // wide; a narrow format is cut at 8191 characters.
  bool FormatWithString(CCoreString format, ...);
  // Text id of the module's string table (null: the program's), at most 4095
  // characters. id <= 0, a missing or an empty entry: false, unchanged.
  bool LoadString(int32_t id, const char* module = nullptr);
  // CRC-64 of every byte of the buffer, terminator and filler included; 0
  // without a buffer. Narrow and wide strings of one text hash differently.
  [[nodiscard]] uint64_t GetHash() const;

 private:
  void TakeBuffer(uint8_t* buffer, int32_t byteSize, bool wide);
  [[nodiscard]] const char* NarrowData() const;
  [[nodiscard]] const QVWChar* WideData() const;

  uint8_t* m_buffer = nullptr;
  int32_t m_bufferSize = 0;
  bool m_wide = false;
};
