#pragma once
// Path texts of the stores as the platform layer takes them.
//
// Thread safety: pure functions.

#include <string>

#include "foundation/CoreString.h"

// The narrow text of path (narrowed first when it is UTF-16).
inline std::string StoragePathText(const CCoreString& path) {
  CCoreString copy(path);
  copy.ToNarrow();
  return std::string(copy.GetBuffer());
}
