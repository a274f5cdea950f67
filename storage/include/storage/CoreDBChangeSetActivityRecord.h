#pragma once
// A change-set activity as the change-set data file "ChangeSetData.dat"
// keeps it: one recorded operation of a user (a project added, a file
// checked in, a merge ...) below a change set or, nested, below a group
// activity. The change-set store (CCoreDBChangeSetDataManager) writes and
// reads it; the file manager records activities and fills a merge
// activity's merge fields.
//
// Record layout, kind 12, 132 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 12, size 132, id
//   20      8     creation time, FILETIME (UTC)
//   28      8     id of the user who performed the operation, int64
//   36      4     nested flag, int32: 1 below a group activity, 0 below the change set
//   40      4     activity kind, int32 (kActivityKind...)
//   44      8     id of the entity the activity concerns, int64 (its parent in
//                 the activity-entity index)
//   52      8     text id of the activity's text, int64
//   60      8     a second entity id given by the recording operation, int64
//   68      8     merge: the project id the merge removals match; none otherwise
//   76      8     merge: text id of the partner project's path; none otherwise
//   84      8     merge: text id of the first label's name; none otherwise
//   92      8     merge: text id of the second label's name; none otherwise
//   100     4     merge: the partner project's type, int32; 0 otherwise
//   104     4     merge: the merge kind, int32; 0 otherwise
//   108     8     a second user id, int64: the recording user, or the user who
//                 started the merge
//   116     8     FILETIME: the creation time, or the merge's start time
//   124     8     FILETIME: the creation time, or the merge's second time stamp
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

// The kinds the recording operations give; 1, 8 and 10 are group
// activities that hold nested ones.
inline constexpr int32_t kActivityKindAddProjectTree = 1;
inline constexpr int32_t kActivityKindProjectAdded = 2;
inline constexpr int32_t kActivityKindFileAdded = 3;
inline constexpr int32_t kActivityKindProjectDeleted = 4;
inline constexpr int32_t kActivityKindFileDeleted = 5;
inline constexpr int32_t kActivityKindProjectRenamed = 6;
inline constexpr int32_t kActivityKindFileRenamed = 7;
inline constexpr int32_t kActivityKindProjectCheckIn = 8;
inline constexpr int32_t kActivityKindFileCheckIn = 9;
inline constexpr int32_t kActivityKindMerge = 10;

// True for the group kinds 1, 8 and 10.
[[nodiscard]] constexpr bool IsGroupActivityKind(int32_t kind) {
  return kind == kActivityKindAddProjectTree || kind == kActivityKindProjectCheckIn || kind == kActivityKindMerge;
}

struct CCoreDBChangeSetActivityRecord {
  static constexpr int32_t kKind = kRecordKindChangeSetActivity;
  static constexpr size_t kSize = 132;

  static constexpr size_t kOffsetCreationTime = 20;
  static constexpr size_t kOffsetUserId = 28;
  static constexpr size_t kOffsetNestedFlag = 36;
  static constexpr size_t kOffsetActivityKind = 40;
  static constexpr size_t kOffsetEntityId = 44;
  static constexpr size_t kOffsetTextId = 52;
  static constexpr size_t kOffsetSecondEntityId = 60;
  static constexpr size_t kOffsetMergeProjectId = 68;
  static constexpr size_t kOffsetPartnerPathTextId = 76;
  static constexpr size_t kOffsetFirstLabelTextId = 84;
  static constexpr size_t kOffsetSecondLabelTextId = 92;
  static constexpr size_t kOffsetPartnerType = 100;
  static constexpr size_t kOffsetMergeKind = 104;
  static constexpr size_t kOffsetSecondUserId = 108;
  static constexpr size_t kOffsetStartTime = 116;
  static constexpr size_t kOffsetSecondTime = 124;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  QVFileTime creationTime = 0;
  int64_t userId = kNoneId;
  int32_t nestedFlag = 0;
  int32_t activityKind = 0;
  int64_t entityId = kNoneId;
  int64_t textId = kNoneId;
  int64_t secondEntityId = kNoneId;
  int64_t mergeProjectId = kNoneId;
  int64_t partnerPathTextId = kNoneId;
  int64_t firstLabelTextId = kNoneId;
  int64_t secondLabelTextId = kNoneId;
  int32_t partnerType = 0;
  int32_t mergeKind = 0;
  int64_t secondUserId = kNoneId;
  QVFileTime startTime = 0;
  QVFileTime secondTime = 0;

  // The 132 bytes, head included.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 132 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of an activity record
  // (CRC, kind 12, size 132). REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBChangeSetActivityRecord* out);
};
