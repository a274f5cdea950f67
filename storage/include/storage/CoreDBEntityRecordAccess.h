#pragma once
// Reading and rewriting one entity record of the data repository at its
// position, through the repository base (CCoreDBMultipleEntityFileManager).
// The entity file manager builds its per-kind ReadXRecordAt and
// WriteXRecordAt operations on these; Record is one of the entity record
// structs (CCoreDBProjectRecord ... CCoreDBMoveRecord), each with kKind,
// kSize, Image, Encode and Decode.
//
// A position is a data reference from an index record; one whose high half
// is negative, or that lies inside the repository header, names no record
// and is refused before the file is touched, so that a damaged index entry
// can neither read the header as a record nor write over it.
//
// Thread safety: none; used on the database's transaction thread only.

#include <cstdint>

#include "storage/CoreDBMultipleEntityFileManager.h"
#include "storage/CoreDBRepositoryHeader.h"

// True when position can hold a record: at or after the shortest header.
[[nodiscard]] inline bool IsEntityRecordPosition(int64_t position) {
  return position >= static_cast<int64_t>(kCoreDBRepositoryOldHeaderSize);
}

// Reads the Record::kSize bytes at position and decodes them. False, *out
// default, when the data file is not open, the position names no record
// (no I/O then), the read is short, or the head fails its CRC or names
// another kind or size. REQUIRES: out is not null.
template <typename Record>
[[nodiscard]] bool ReadEntityRecordAt(CCoreDBMultipleEntityFileManager& repository, int64_t position, Record* out) {
  *out = Record();
  if (!repository.IsDataFileOpen() || !IsEntityRecordPosition(position)) {
    return false;
  }
  typename Record::Image bytes{};
  return repository.ReadBytesAt(bytes, position) && Record::Decode(bytes, out);
}

// Writes record whole at position, its head made anew from its kind, size
// and id. False, nothing written, when the data file is not open or the
// position names no record; false also when the write fails.
template <typename Record>
[[nodiscard]] bool WriteEntityRecordAt(CCoreDBMultipleEntityFileManager& repository, int64_t position,
                                       const Record& record) {
  if (!repository.IsDataFileOpen() || !IsEntityRecordPosition(position)) {
    return false;
  }
  const typename Record::Image bytes = record.Encode();
  return repository.WriteBytesAt(bytes, position);
}
