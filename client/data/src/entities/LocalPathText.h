#pragma once
// The narrow text of a local path, for the platform calls that take one.
// Private to the client data layer.
//
// Thread safety: a pure helper.

#include <string>

#include "foundation/CoreString.h"

inline std::string LocalPathText(const CCoreString& path) {
  CCoreString copy(path);
  return std::string(copy.GetBuffer());
}
