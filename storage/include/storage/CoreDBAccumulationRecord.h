#pragma once
// One project's accumulated counters in "AccumulationData.dat": counts and a
// latest-change time that every change carries up to all ancestor projects,
// so that a project's totals are one read. The accumulation store
// (CCoreDBAccumulationDataManager) reads and writes it; the entity file
// manager decides what each counter counts.
//
// Record layout; 32 bytes, little-endian and packed, read and written field
// by field:
//   offset  size  field
//   0       8     id of the parent project's record, int64; none (-1) for a root project
//   8       4     project count, int32
//   12      4     file count, int32
//   16      4     checked-out file count, int32
//   20      4     merge counter, int32
//   24      8     latest-change time, FILETIME (UTC)
//
// Thread safety: pure values and functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"

inline constexpr size_t kCoreDBAccumulationRecordSize = 32;

inline constexpr size_t kAccumulationOffsetParentId = 0;
inline constexpr size_t kAccumulationOffsetProjectCount = 8;
inline constexpr size_t kAccumulationOffsetFileCount = 12;
inline constexpr size_t kAccumulationOffsetCheckedOutCount = 16;
inline constexpr size_t kAccumulationOffsetMergeCounter = 20;
inline constexpr size_t kAccumulationOffsetLatestChange = 24;

using CoreDBAccumulationRecordImage = std::array<uint8_t, kCoreDBAccumulationRecordSize>;

struct CCoreDBAccumulationRecord {
  int64_t parentId = kNoneId;
  int32_t projectCount = 0;
  int32_t fileCount = 0;
  int32_t checkedOutCount = 0;
  int32_t mergeCounter = 0;
  QVFileTime latestChangeTime = 0;

  [[nodiscard]] CoreDBAccumulationRecordImage Encode() const;
  [[nodiscard]] static CCoreDBAccumulationRecord Decode(std::span<const uint8_t, kCoreDBAccumulationRecordSize> bytes);

  bool operator==(const CCoreDBAccumulationRecord&) const = default;
};
