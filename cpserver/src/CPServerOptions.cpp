#include "cpserver/CPServerOptions.h"

#include "cpserver/CPServerText.h"

CCPServerOptions::CCPServerOptions() {
  SetFilePath(CCoreString());
  (void)SelectUser(CCoreString(kCPServerOptionsSection));
}

std::string CCPServerOptions::GetText(int32_t id) const {
  CCoreString text;
  if (!GetString(id, text)) return {};
  return CPServerToUtf8(text);
}

bool CCPServerOptions::SetText(int32_t id, const std::string& text) { return SetString(id, CPServerFromUtf8(text)); }

int32_t CCPServerOptions::GetNumber(int32_t id, int32_t fallback) const {
  int32_t value = fallback;
  return GetInteger(id, value) ? value : fallback;
}
