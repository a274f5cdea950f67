#pragma once
// Narrow text of a CCoreString for the platform's service and file calls.

#include <string>

#include "foundation/CoreString.h"

[[nodiscard]] inline std::string AdminText(const CCoreString& text) {
  CCoreString copy(text);
  return std::string(copy.GetBuffer());
}
