#pragma once
// CFileVersionEntity: one stored version of a file: its metadata as the data
// server reports it. The file's version list owns it. How the content is
// stored is CVersionContentCodec's.
//
// Version record (92 bytes, then the user name and the comment as texts):
//   offset  size  field
//   8       8     version id (the entity's id)
//   20      8     creator id
//   28      4     int32 content index
//   32      4     int32 content kind (0 text, 1 text with a mark, 2 binary)
//   36      8     FILETIME check-in time
//   44      8     FILETIME local creation time
//   52      8     FILETIME local last-access time
//   60      8     FILETIME local last-write time
//   68      4     uint32 CRC-32 of the plain content
//   72      4     int32 plain size
//   76      4     int32 stored size
//   88      4     int32 version number
// Bytes 0-7, 16-19, 24-27 and 80-87 are not read.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CFileEntity;

class CFileVersionEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 92;

  // The four times now; every other field as declared.
  CFileVersionEntity();
  ~CFileVersionEntity() override;

  // Copies the file link, content index, comment, CRC-32, plain and stored
  // size, content kind, check-in time and the three local times; not the
  // id, version number, creator or user name.
  virtual void CopyFrom(const CFileVersionEntity& other);

  // Fills the fields of the record table from the record at offset of
  // reader. False, nothing changed, when the 92 bytes do not fit.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset);

  void SetUserName(const CCoreString& text) { userName = text; }
  // Content kind below 2.
  [[nodiscard]] bool IsText() const { return contentKind < 2; }

  CFileEntity* file = nullptr;
  // The entry of the stored content in its project's version data file; -1
  // means no stored content.
  int32_t contentIndex = -1;
  CCoreString comment;
  QVFileTime checkInTime = 0;
  QVFileTime localCreationTime = 0;
  QVFileTime localLastAccessTime = 0;
  QVFileTime localLastWriteTime = 0;
  uint32_t crc = 0xFFFFFFFFu;
  int32_t plainSize = 0;
  int32_t storedSize = 0;
  int32_t versionNumber = 0;
  int32_t contentKind = 0;
  int64_t creatorId = -1;
  CCoreString userName;
};
