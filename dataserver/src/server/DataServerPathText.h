#pragma once
// Local paths as the server-level folder code and the archives compare
// them: narrow text, '/'-separated, without trailing separators.
//
// Thread safety: pure functions.

#include <string>

#include "foundation/CoreString.h"

// The narrow bytes of text (UTF-16 text converted first); empty when it
// cannot be converted.
inline std::string PathText(const CCoreString& text) {
  CCoreString copy(text);
  if (copy.IsWide() && !copy.ToNarrow()) {
    return std::string();
  }
  const char* buffer = copy.GetBuffer();
  return buffer != nullptr ? std::string(buffer, static_cast<size_t>(copy.GetLength())) : std::string();
}

// path without trailing '/' (the root stays "/").
inline std::string TrimmedPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// inner is outer or lies below it.
inline bool IsSameOrBelowPath(const std::string& outer, const std::string& inner) {
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/');
}
