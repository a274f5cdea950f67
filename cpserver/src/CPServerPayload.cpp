/*
 * Lays a text out in a payload as length, zero byte, bytes and closing zero; "abc" fills offsets 0
 * to 8.
 */
#include "cpserver/CPServerPayload.h"

#include <cstring>

#include "transport/CommFrameHeader.h"

int32_t CPServerTextStoredSize(const std::string& text) { return static_cast<int32_t>(text.size()) + 9; }

void CPServerWriteText(uint8_t* payload, const std::string& text) {
  SetFrameInt32(payload, 0, static_cast<int32_t>(text.size()));
  payload[4] = 0;
  std::memcpy(payload + 5, text.data(), text.size());
  payload[5 + text.size()] = 0;
}
