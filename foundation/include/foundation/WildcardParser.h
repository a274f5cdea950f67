#pragma once
// CWildcardParser: matches one file name against one wildcard pattern ('*'
// any run of characters, '?' one character). The pattern-list matching of
// the path helpers, the client's add-folder operation, the data server and
// the search functions of the views use it.
//
// Matching ignores case unless the case-sensitive flag is set. "*.*" matches
// every name, with or without a dot. The separators '/', ':' and '\' in the
// name are skipped after each matched character, so the name "a/b" matches
// the pattern "ab". A '*' tries every run it can stand for, so "*.txt"
// matches "a.txt.txt"; the time taken grows with the product of the two
// lengths at worst, never exponentially.
//
// Thread safety: one thread at a time (Matches works in the object's
// fields); separate objects may be used from any thread.

#include <cstdint>

#include "foundation/CoreString.h"

class CWildcardParser {
 public:
  CWildcardParser() = default;
  virtual ~CWildcardParser();

  // True when the whole name matches the whole pattern. False for an empty
  // name and for a pattern that IsValidPattern refuses.
  [[nodiscard]] bool Matches(const CCoreString& name, const CCoreString& pattern);

  // False for an empty pattern, for one holding any of " ' , / : ; [ ] \ { }
  // or |, and for one holding two adjacent wildcards ("**", "*?", "?*").
  [[nodiscard]] static bool IsValidPattern(const CCoreString& pattern);

  void SetCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
  [[nodiscard]] bool IsCaseSensitive() const { return m_caseSensitive; }

 private:
  CCoreString m_name;
  CCoreString m_pattern;
  int32_t m_namePosition = 0;
  int32_t m_patternPosition = 0;
  bool m_caseSensitive = false;
};
