#pragma once
// One side of a merge between two projects as the data repository
// "HierarchyData.dat" keeps it: a merge is recorded twice, once under each
// project. The entity file manager (CCoreDBFileManager) adds, reads and
// rewrites it; the merge description lives in the text store.
//
// Record layout, kind 7, 112 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 7, size 112, id
//   20      8     id of the user who started the merge, int64
//   28      4     merge kind, as the caller gives it, int32
//   32      4     1 in progress, 0 completed, int32
//   36      4     0 on the first project's record, 1 on the second's, int32
//   40      8     start time, FILETIME
//   48      8     the start time in progress, the completion time after, FILETIME
//   56      8     time of the merge label, FILETIME
//   64      8     the project's latest change time at the start, FILETIME
//   72      8     text id of the description; none until completed, int64
//   80      8     the merge label on the first project's record, int64
//   88      8     id of the partner project, int64
//   96      8     the merge label on the second project's record, int64
//   104     8     label given with the completion (second record), int64
// Ids are int64 with none = -1; times are UTC FILETIME values, the null
// time being the epoch time of the storage engine; a text id names a text
// of the text store, none for no text.
// A new merge record is zero-filled with no user and none in every id from
// offset 72 on: these are the member defaults.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBMergeRecord {
  static constexpr int32_t kKind = kRecordKindMerge;
  static constexpr size_t kSize = 112;

  static constexpr size_t kOffsetUserId = 20;
  static constexpr size_t kOffsetMergeKind = 28;
  static constexpr size_t kOffsetState = 32;
  static constexpr size_t kOffsetDirection = 36;
  static constexpr size_t kOffsetStartTime = 40;
  static constexpr size_t kOffsetSecondTime = 48;
  static constexpr size_t kOffsetLabelTime = 56;
  static constexpr size_t kOffsetLatestChangeTime = 64;
  static constexpr size_t kOffsetDescriptionTextId = 72;
  static constexpr size_t kOffsetFirstLabelId = 80;
  static constexpr size_t kOffsetPartnerProjectId = 88;
  static constexpr size_t kOffsetSecondLabelId = 96;
  static constexpr size_t kOffsetCompletionLabelId = 104;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t userId = kNoneId;
  int32_t mergeKind = 0;
  int32_t state = 0;
  int32_t direction = 0;
  QVFileTime startTime = 0;
  QVFileTime secondTime = 0;
  QVFileTime labelTime = 0;
  QVFileTime latestChangeTime = 0;
  int64_t descriptionTextId = kNoneId;
  int64_t firstLabelId = kNoneId;
  int64_t partnerProjectId = kNoneId;
  int64_t secondLabelId = kNoneId;
  int64_t completionLabelId = kNoneId;

  // The 112 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 112 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 7, size 112). Reads nothing beyond the first 112 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBMergeRecord* out);
};

static_assert(CCoreDBMergeRecord::kSize == 112);
static_assert(CCoreDBMergeRecord::kOffsetCompletionLabelId + 8 == CCoreDBMergeRecord::kSize);
