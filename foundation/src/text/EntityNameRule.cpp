/*
 * Decides whether a string may become a new name: it must not be empty, "." or "..", nor hold a
 * control character, slash, backslash or colon. Wide text is tested by UTF-16 unit and narrow text
 * by UTF-8 byte.
 */
#include "foundation/EntityNameRule.h"

namespace {

bool IsRefusedUnit(uint32_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == '/' || unit == '\\' || unit == ':';
}

bool IsDotName(int32_t length, uint32_t first, uint32_t second) {
  return (length == 1 && first == '.') || (length == 2 && first == '.' && second == '.');
}

}  // namespace

bool CEntityNameRule::IsValidNewName(CCoreString name) {
  const int32_t length = name.GetLength();
  if (length <= 0) {
    return false;
  }
  if (name.IsWide()) {
    const QVWChar* units = name.GetWideBuffer();
    // A missing second unit counts as 0, so ".." is refused while ".a" passes.
    if (IsDotName(length, units[0], length > 1 ? units[1] : 0)) return false;
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.GetBuffer());
    if (IsDotName(length, bytes[0], length > 1 ? bytes[1] : 0)) return false;
  }
  return !HoldsRefusedCharacter(name);
}

bool CEntityNameRule::HoldsRefusedCharacter(CCoreString text) {
  const int32_t length = text.GetLength();
  if (length <= 0) {
    return false;
  }
  if (text.IsWide()) {
    const QVWChar* units = text.GetWideBuffer();
    for (int32_t i = 0; i < length; ++i) {
      if (IsRefusedUnit(units[i])) return true;
    }
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.GetBuffer());
  for (int32_t i = 0; i < length; ++i) {
    // Bytes from 0x80 on belong to UTF-8 sequences and pass, except the
    // lead byte C2 before 80 to 9F, which spells a C1 control.
    const uint8_t byte = bytes[i];
    // Without the limit below 0x80, the C1 range in IsRefusedUnit would hit continuation bytes: À
    // is C3 80 and would be refused for its 80.
    if (byte < 0x80 && IsRefusedUnit(byte)) return true;
    if (byte == 0xC2 && i + 1 < length && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) return true;
  }
  return false;
}
