#pragma once
// CMoveDataEntity: one move of a file or project into or out of a project,
// as the project contents deliver it. The project or file that adds it owns
// it; only the views read its values.
//
// Move record (76 bytes):
//   offset  size  field
//   8       8     record id (the entity's id)
//   20      8     first id
//   28      8     FILETIME first time
//   36      8     FILETIME second time
//   44      4     int32 first value
//   48      4     int32 second value
//   52      8     first further id
//   60      8     second further id
//   68      8     third further id
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "foundation/CoreDBEntityBase.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CFileEntity;
class CProjectEntity;

class CMoveDataEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 76;

  // The two times now; every other field as declared.
  CMoveDataEntity();
  ~CMoveDataEntity() override;

  // Fills the fields of the record table from the record at offset of
  // reader. False, nothing changed, when the record does not fit.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset);

  CProjectEntity* ownerProject = nullptr;
  CFileEntity* ownerFile = nullptr;
  int64_t firstId = -1;
  QVFileTime firstTime = 0;
  QVFileTime secondTime = 0;
  int32_t firstValue = 0;
  int32_t secondValue = 1;
  int64_t furtherIds[3] = {-1, -1, -1};
};
