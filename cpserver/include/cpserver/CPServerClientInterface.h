#pragma once
// Stand-in until the client listener lands: only its frame filter.
#include <cstdint>

#include "transport/CommFrameHeader.h"

class CCPServerClientInterface {
 public:
  [[nodiscard]] static bool IsClientTransactionType(const uint8_t* frame) {
    if (frame == nullptr) return false;
    const int32_t t = GetFrameInt32(frame, kFrameOffsetType);
    return (t >= 1 && t <= 5) || t == 7 || t == 11 || t == 12 || (t >= 25 && t <= 28) || (t >= 37 && t <= 54) ||
           (t >= 69 && t <= 88) || (t >= 99 && t <= 101) || (t >= 103 && t <= 105) || t == 259 || t == 260 ||
           t == 264 || t == 265 || (t >= 268 && t <= 273) || (t >= 275 && t <= 279) || t == 284 || t == 285 ||
           t == 294 || t == 295 || (t >= 297 && t <= 300) || (t >= 302 && t <= 305);
  }
};
