#include "foundation/WildcardParser.h"

#include <cstring>

namespace {

bool IsNameSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

}  // namespace

CWildcardParser::~CWildcardParser() = default;

bool CWildcardParser::IsValidPattern(const CCoreString& pattern) {
  CCoreString copy(pattern);
  const char* text = copy.GetBuffer();
  if (*text == '\0') {
    return false;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::strchr("\"',/:;[]\\{}|", *p) != nullptr) {
      return false;
    }
    const bool wildcard = *p == '*' || *p == '?';
    const bool nextWildcard = p[1] == '*' || p[1] == '?';
    // "??" is allowed: it stands for exactly two characters.
    if (wildcard && nextWildcard && (*p == '*' || p[1] == '*')) {
      return false;
    }
  }
  return true;
}

bool CWildcardParser::Matches(const CCoreString& name, const CCoreString& pattern) {
  m_namePosition = 0;
  m_patternPosition = 0;
  m_name = name;
  m_pattern = pattern;
  if (!m_caseSensitive) {
    m_name.MakeLower();
    m_pattern.MakeLower();
  }
  const char* const nameText = m_name.GetBuffer();
  const char* const patternText = m_pattern.GetBuffer();
  const auto nameLength = static_cast<int32_t>(std::strlen(nameText));
  const auto patternLength = static_cast<int32_t>(std::strlen(patternText));
  if (nameLength == 0 || !IsValidPattern(m_pattern)) {
    return false;
  }
  if (std::strcmp(patternText, "*.*") == 0) {
    return true;
  }

  // Greedy matching that remembers the last '*': on a mismatch that '*'
  // takes one more name character and the rest is tried again. Earlier
  // stars never need revisiting, because the literal run after a star
  // matched at its earliest place leaves the most name for what follows.
  int32_t& n = m_namePosition;
  int32_t& p = m_patternPosition;
  int32_t starPattern = -1;
  int32_t starName = 0;
  while (n < nameLength) {
    if (p < patternLength && patternText[p] == '*') {
      starPattern = p++;
      starName = n;
      continue;
    }
    if (p < patternLength && (patternText[p] == '?' || patternText[p] == nameText[n])) {
      ++p;
      ++n;
      while (n < nameLength && IsNameSeparator(nameText[n])) {
        ++n;
      }
      continue;
    }
    if (starPattern < 0) {
      return false;
    }
    p = starPattern + 1;
    n = ++starName;
  }
  while (p < patternLength && patternText[p] == '*') {
    ++p;
  }
  return p == patternLength;
}
