/*
 * Turns a text into a list of number and text elements once, so that later comparisons walk ready
 * elements instead of characters. Parse clears the key, cuts the text wherever digits and other
 * characters meet, and hands each run to AddNumberText or AddText, which append to one shared
 * list. Compare then walks two such lists in step until a pair differs or a list ends. Parsing
 * also resets the time and the date flag, so a caller that wants a date key sets m_time and
 * m_isDate after Parse, not before.
 */
#include "gui/sort/ColumnTextSortContext.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <new>
#include <string>

#include "foundation/CoreTime.h"

// The key owns its elements through base pointers, so this destructor must stay virtual for a text
// element's string to be released.
CColumnTextSortContextElementBase::~CColumnTextSortContextElementBase() = default;
CColumnTextSortContextElementText::~CColumnTextSortContextElementText() = default;
CColumnTextSortContextElementNumber::~CColumnTextSortContextElementNumber() = default;

namespace {

// The cast to unsigned char comes first because isdigit is undefined for negative values, which a
// plain char of 0x80 and above can have.
bool IsNarrowDigit(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 && std::isdigit(byte) != 0;
}

bool IsWideDigit(QVWChar c) { return std::iswdigit(static_cast<wint_t>(c)) != 0; }

// The decimal value of a wide digit run as narrow text; iswdigit may know
// digits beyond ASCII, which strtoll would not read, so they end the text.
std::string NarrowDigits(const QVWChar* run, size_t length) {
  std::string digits;
  digits.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (run[i] < u'0' || run[i] > u'9') break;
    digits.push_back(static_cast<char>(run[i]));
  }
  return digits;
}

// Keeps only the sign, since Compare promises exactly -1, 0 or 1.
int32_t Sign(int32_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

}  // namespace

CColumnTextSortContext::CColumnTextSortContext() : m_time(GetCurrentUtcFileTime()) {}

CColumnTextSortContext::~CColumnTextSortContext() = default;

void CColumnTextSortContext::Reset() {
  m_time = GetCurrentUtcFileTime();
  m_isDate = false;
  m_elements.clear();
  m_hasNumber = false;
}

bool CColumnTextSortContext::AddText(const CCoreString& text) {
  auto element = std::unique_ptr<CColumnTextSortContextElementText>(new (std::nothrow)
                                                                        CColumnTextSortContextElementText(text));
  if (!element) return false;
  m_elements.push_back(std::move(element));
  return true;
}

// Leading zeros vanish in the value, so "007" and "7" give equal elements.
bool CColumnTextSortContext::AddNumberText(const char* digits) {
  if (digits == nullptr || *digits == 0) return false;
  // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(digits, &end, 10);
  // end == digits means nothing was read; ERANGE means the value was clamped to the 64-bit limit
  // and must not be stored.
  if (end == digits || errno == ERANGE) return false;
  return AddNumber(static_cast<int64_t>(value));
}

bool CColumnTextSortContext::AddNumber(int64_t value) {
  auto element = std::unique_ptr<CColumnTextSortContextElementNumber>(new (std::nothrow)
                                                                          CColumnTextSortContextElementNumber(value));
  if (!element) return false;
  m_elements.push_back(std::move(element));
  m_hasNumber = true;
  return true;
}

// "file10" becomes the text "file" and the number 10. A digit run that AddNumberText refuses adds
// no element, so "a99999999999999999999b" leaves just the texts "a" and "b".
bool CColumnTextSortContext::Parse(const CCoreString& text) {
  Reset();
  const int32_t length = text.GetLength();
  if (length <= 0) return false;
  CCoreString source(text);
  if (source.IsWide()) {
    const QVWChar* characters = source.GetWideBuffer();
    int32_t runStart = 0;
    // The extra step at i == length flushes the last run; atEnd is tested first, so no character
    // past the end is classified.
    for (int32_t i = 0; i <= length; ++i) {
      const bool atEnd = i == length;
      if (i > runStart && (atEnd || IsWideDigit(characters[i]) != IsWideDigit(characters[runStart]))) {
        const size_t runLength = static_cast<size_t>(i - runStart);
        if (IsWideDigit(characters[runStart])) {
          AddNumberText(NarrowDigits(characters + runStart, runLength).c_str());
        } else {
          QVWString run(characters + runStart, runLength);
          CCoreString runText;
          runText = run.c_str();
          AddText(runText);
        }
        runStart = i;
      }
    }
  } else {
    const char* characters = source.GetBuffer();
    int32_t runStart = 0;
    for (int32_t i = 0; i <= length; ++i) {
      const bool atEnd = i == length;
      if (i > runStart && (atEnd || IsNarrowDigit(characters[i]) != IsNarrowDigit(characters[runStart]))) {
        // The copy ends the run with a null, which the source lacks at a run boundary.
        const std::string run(characters + runStart, static_cast<size_t>(i - runStart));
        if (IsNarrowDigit(characters[runStart])) {
          AddNumberText(run.c_str());
        } else {
          AddText(CCoreString(run.c_str()));
        }
        runStart = i;
      }
    }
  }
  return !m_elements.empty();
}

const CColumnTextSortContextElementBase* CColumnTextSortContext::GetElement(int32_t index) const {
  if (index < 0 || index >= GetElementCount()) return nullptr;
  return m_elements[static_cast<size_t>(index)].get();
}

int32_t CColumnTextSortContext::Compare(const CColumnTextSortContext& other) const {
  if (&other == this) return 0;
  // One date key is enough to choose this branch; the other side then takes part with the time of
  // its construction or last Reset.
  if (m_isDate || other.m_isDate) {
    if (m_time == other.m_time) return 0;
    return m_time < other.m_time ? -1 : 1;
  }
  if (m_elements.empty() || other.m_elements.empty()) {
    if (m_elements.empty() && other.m_elements.empty()) return 0;
    return m_elements.empty() ? -1 : 1;
  }
  // Equal pairs move on to the next index: "file9" against "file10" ties on "file", then 9 < 10
  // gives -1. "file" against "file9" runs out at index 1 and also gives -1.
  for (size_t i = 0;; ++i) {
    if (i >= m_elements.size()) return i < other.m_elements.size() ? -1 : 0;
    if (i >= other.m_elements.size()) return 1;
    const CColumnTextSortContextElementBase& mine = *m_elements[i];
    const CColumnTextSortContextElementBase& theirs = *other.m_elements[i];
    if (mine.m_kind != theirs.m_kind) {
      // Tested by kind, not by subtracting the constants, because kNumber is the larger one yet
      // sorts first.
      return mine.m_kind == CColumnTextSortContextElementBase::kNumber ? -1 : 1;
    }
    if (mine.m_kind == CColumnTextSortContextElementBase::kNumber) {
      const int64_t a = static_cast<const CColumnTextSortContextElementNumber&>(mine).m_value;
      const int64_t b = static_cast<const CColumnTextSortContextElementNumber&>(theirs).m_value;
      if (a != b) return a < b ? -1 : 1;
      continue;
    }
    // CompareNoCase converts its argument to this text's width in place;
    // a copy keeps the other key's text as it was parsed.
    CCoreString& a = static_cast<CColumnTextSortContextElementText&>(const_cast<CColumnTextSortContextElementBase&>(mine)).m_text;
    const CCoreString& b = static_cast<const CColumnTextSortContextElementText&>(theirs).m_text;
    int32_t result = 0;
    if (a.IsWide() == b.IsWide()) {
      result = a.CompareNoCase(const_cast<CCoreString&>(b));
    } else {
      CCoreString converted(b);
      result = a.CompareNoCase(converted);
    }
    if (result != 0) return Sign(result);
  }
}
