#pragma once
// CRenameDataEntity: one rename of a project or of a file, as the rename
// requests and the project contents deliver it. The project or file whose
// rename list holds it owns it.
//
// Rename record (56 bytes, then the old name as a text):
//   offset  size  field
//   8       8     record id (the entity's id)
//   20      8     second id: the user who renamed
//   28      8     FILETIME the rename took effect
//   36      8     item id: the renamed project or file
//   44      4     int32 kind: 1 a project, 2 a file
//   56      var   text: the old name
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CDataManager;
class CFileEntity;
class CProjectEntity;

class CRenameDataEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 56;

  // Time now; every other field as declared.
  CRenameDataEntity();
  ~CRenameDataEntity() override;

  // Fills the fields of the record table from the record at offset of
  // reader and the old name that follows it; *reserved receives 8 + S(old
  // name). False, nothing changed, when the record or its text does not
  // fit. REQUIRES: reserved is not null.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset, int64_t* reserved);

  CProjectEntity* ownerProject = nullptr;
  CFileEntity* ownerFile = nullptr;
  QVFileTime time = 0;
  int32_t kind = 1;
  int64_t itemId = -1;
  CCoreString oldName;
  CDataManager* dataManager = nullptr;
  int64_t secondId = -1;
};
