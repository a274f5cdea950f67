#pragma once
// A project as the data repository "HierarchyData.dat" keeps it: a folder
// of the version tree, a branch or a user's workspace. The entity file
// manager (CCoreDBFileManager) reads, adds and rewrites it; its name and
// description live in the text store, referred to by text id.
//
// Record layout, kind 1, 118 bytes; little-endian and packed, read and
// written field by field:
//   offset  size  field
//   0       20    record head (CoreDBRecordHead.h): kind 1, size 118, id
//   20      8     owner: id of the user who created the project, int64
//   28      8     id of the user who deleted the project, int64
//   36      8     id of the user who made it as a branch or copy, int64
//   44      4     project type: 0 unmanaged, 1 maintenance, 2 feature, 3 workspace, int32
//   48      4     status: 0 active, 1 merge in progress, 2 committed feature, int32
//   52      8     creation time, FILETIME
//   60      8     deletion time; the null time while not deleted, FILETIME
//   68      8     further time stamp; the null time on creation, FILETIME
//   76      8     modification time, FILETIME
//   84      1     deleted flag, uint8
//   85      1     hidden flag, uint8
//   86      1     moved flag: set on a moved project and its subtree, uint8
//   87      1     zero
//   88      4     number of the project's version data file; -1 none, int32
//   92      1     1 once a version data file number was given, uint8
//   93      1     zero
//   94      8     text id of the name, int64
//   102     8     text id of the description, int64
//   110     8     origin: the project it was copied or branched from; none, int64
// Ids are int64 with none = -1; times are UTC FILETIME values, the null
// time being the epoch time of the storage engine; a text id names a text
// of the text store, none for no text.
// A new project is zero-filled with type 0, status 0, both flags 0, no
// version data file (-1), no name, no description and no origin: these are
// the member defaults.
//
// Thread safety: pure functions over the caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBRecordHead.h"

struct CCoreDBProjectRecord {
  static constexpr int32_t kKind = kRecordKindProject;
  static constexpr size_t kSize = 118;

  static constexpr size_t kOffsetOwnerUserId = 20;
  static constexpr size_t kOffsetDeletedByUserId = 28;
  static constexpr size_t kOffsetBranchedByUserId = 36;
  static constexpr size_t kOffsetProjectType = 44;
  static constexpr size_t kOffsetStatus = 48;
  static constexpr size_t kOffsetCreationTime = 52;
  static constexpr size_t kOffsetDeletionTime = 60;
  static constexpr size_t kOffsetFurtherTime = 68;
  static constexpr size_t kOffsetModificationTime = 76;
  static constexpr size_t kOffsetDeletedFlag = 84;
  static constexpr size_t kOffsetHiddenFlag = 85;
  static constexpr size_t kOffsetMovedFlag = 86;
  static constexpr size_t kOffsetVersionDataFileNumber = 88;
  static constexpr size_t kOffsetVersionDataFileFlag = 92;
  static constexpr size_t kOffsetNameTextId = 94;
  static constexpr size_t kOffsetDescriptionTextId = 102;
  static constexpr size_t kOffsetOriginProjectId = 110;

  using Image = std::array<uint8_t, kSize>;

  int64_t id = kNoneId;
  int64_t ownerUserId = 0;
  int64_t deletedByUserId = 0;
  int64_t branchedByUserId = 0;
  int32_t projectType = 0;
  int32_t status = 0;
  QVFileTime creationTime = 0;
  QVFileTime deletionTime = 0;
  QVFileTime furtherTime = 0;
  QVFileTime modificationTime = 0;
  uint8_t deletedFlag = 0;
  uint8_t hiddenFlag = 0;
  uint8_t movedFlag = 0;
  int32_t versionDataFileNumber = -1;
  uint8_t versionDataFileFlag = 0;
  int64_t nameTextId = kNoneId;
  int64_t descriptionTextId = kNoneId;
  int64_t originProjectId = kNoneId;

  // The 118 bytes, head included; the zero bytes are written as 0.
  [[nodiscard]] Image Encode() const;

  // Reads a record from the first 118 bytes of bytes. False, *out default,
  // when bytes is shorter or the head is not that of this kind (CRC, kind
  // 1, size 118). Reads nothing beyond the first 118 bytes.
  // REQUIRES: out is not null.
  [[nodiscard]] static bool Decode(std::span<const uint8_t> bytes, CCoreDBProjectRecord* out);
};

static_assert(CCoreDBProjectRecord::kSize == 118);
static_assert(CCoreDBProjectRecord::kOffsetOriginProjectId + 8 == CCoreDBProjectRecord::kSize);
