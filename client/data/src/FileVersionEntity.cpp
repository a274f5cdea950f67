/*
 * Holds the data of one file version: its times, content sizes, CRC and kind. A new version starts
 * with the current time, and FillFromRecord then replaces the fields from a record, while CopyFrom
 * takes them from another version.
 */
#include "client/data/FileVersionEntity.h"

#include "client/data/ClientReplyReader.h"
#include "foundation/CoreTime.h"

CFileVersionEntity::CFileVersionEntity() {
  // One clock reading serves all four fields, so they are equal in a new version.
  const QVFileTime now = GetCurrentUtcFileTime();
  checkInTime = now;
  localCreationTime = now;
  localLastAccessTime = now;
  localLastWriteTime = now;
}

CFileVersionEntity::~CFileVersionEntity() = default;

// The entity id, creatorId, versionNumber and user name are not taken over. The file pointer is
// copied, but the copy does not join that file's version list.
void CFileVersionEntity::CopyFrom(const CFileVersionEntity& other) {
  file = other.file;
  contentIndex = other.contentIndex;
  comment = other.comment;
  crc = other.crc;
  plainSize = other.plainSize;
  storedSize = other.storedSize;
  contentKind = other.contentKind;
  checkInTime = other.checkInTime;
  localCreationTime = other.localCreationTime;
  localLastAccessTime = other.localLastAccessTime;
  localLastWriteTime = other.localLastWriteTime;
}

bool CFileVersionEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset) {
  if (!reader.Has(offset, kRecordSize)) return false;
  int64_t id = 0;
  int64_t creator = 0;
  int64_t times[4] = {};
  int32_t index = 0;
  int32_t kind = 0;
  uint32_t contentCrc = 0;
  int32_t plain = 0;
  int32_t stored = 0;
  int32_t number = 0;
  // The record lies inside, so none of these reads fails.
  (void)reader.ReadInt64(offset + 8, &id);
  (void)reader.ReadInt64(offset + 20, &creator);
  (void)reader.ReadInt32(offset + 28, &index);
  (void)reader.ReadInt32(offset + 32, &kind);
  // Four adjacent times at offsets 36, 44, 52 and 60; the CRC follows at 68.
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + 36 + 8 * i, &times[i]);
  (void)reader.ReadUInt32(offset + 68, &contentCrc);
  (void)reader.ReadInt32(offset + 72, &plain);
  (void)reader.ReadInt32(offset + 76, &stored);
  (void)reader.ReadInt32(offset + 88, &number);
  SetEntityId(id);
  creatorId = creator;
  contentIndex = index;
  contentKind = kind;
  checkInTime = static_cast<QVFileTime>(times[0]);
  localCreationTime = static_cast<QVFileTime>(times[1]);
  localLastAccessTime = static_cast<QVFileTime>(times[2]);
  localLastWriteTime = static_cast<QVFileTime>(times[3]);
  crc = contentCrc;
  plainSize = plain;
  storedSize = stored;
  versionNumber = number;
  return true;
}
