#pragma once
// The id value of no entity: -1 in both 32-bit halves. Every entity, text,
// change-set record and version data entry of a database takes a 64-bit id;
// this one is never allocated.
//
// Thread safety: a constant.

#include <cstdint>

inline constexpr int64_t kNoneId = -1;
