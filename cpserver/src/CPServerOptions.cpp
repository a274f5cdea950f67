/*
 * Reads and writes the options of one section as UTF-8 text or numbers; the constructor selects
 * that section.
 */
#include "cpserver/CPServerOptions.h"

#include "foundation/CoreStringUtf8.h"

CCPServerOptions::CCPServerOptions() {
  SetFilePath(CCoreString());
  SelectUser(CCoreString(kCPServerOptionsSection));
}

std::string CCPServerOptions::GetText(int32_t id) const {
  CCoreString text;
  if (!GetString(id, text)) return {};
  return CoreStringToUtf8(text);
}

bool CCPServerOptions::SetText(int32_t id, const std::string& text) { return SetString(id, CoreStringFromUtf8(text)); }

int32_t CCPServerOptions::GetNumber(int32_t id, int32_t fallback) const {
  // A failed read returns fallback, whatever GetInteger left in value.
  int32_t value = fallback;
  return GetInteger(id, value) ? value : fallback;
}
