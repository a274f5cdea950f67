#pragma once
// CFileEntity: one file of a project, with its versions (oldest first) and
// rename records, as the data server reports them. The project owns it.
// The local-copy, check-out and check-in operations build on it later.
//
// File record (106 bytes, then the name and the comment as texts):
//   offset  size  field
//   8       8     file id (the entity's id)
//   20      8     creator id
//   28      8     second user id
//   36      8     check-out holder id
//   44      1     checked out
//   45      1     deleted
//   46      8     FILETIME check-out time
//   54      8     FILETIME creation time
//   62      8     FILETIME deletion time
//   70      8     FILETIME modification time
//   98      8     origin id
// The bytes not listed are not read.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/FileVersionEntity.h"
#include "client/data/RenameDataEntity.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CProjectEntity;

class CFileEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 106;

  CFileEntity();
  ~CFileEntity() override;

  // Fills the fields of the record table from the record at offset of
  // reader. False, nothing changed, when the 106 bytes do not fit.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset);

  // Links version to this file at the end of the list; false for null.
  bool AddVersionEntity(std::unique_ptr<CFileVersionEntity> version);
  // Unlinks version and hands it back; null when it is not in the list.
  [[nodiscard]] std::unique_ptr<CFileVersionEntity> RemoveVersionEntity(const CFileVersionEntity* version);
  void DeleteAllVersions();
  // Builds a version from a version record at offset of reader and the two
  // texts that came with it, and appends it; the added version, null when
  // the record does not fit.
  CFileVersionEntity* AddVersionFromRecord(const CClientReplyReader& reader, int64_t offset,
                                           const CCoreString& comment, const CCoreString& userName);

  [[nodiscard]] const std::vector<std::unique_ptr<CFileVersionEntity>>& GetVersions() const { return m_versions; }
  [[nodiscard]] const std::vector<std::unique_ptr<CRenameDataEntity>>& GetRenameRecords() const {
    return m_renameRecords;
  }
  std::vector<std::unique_ptr<CRenameDataEntity>>& RenameRecords() { return m_renameRecords; }

  CProjectEntity* project = nullptr;
  CCoreString name;
  CCoreString comment;
  uint8_t checkedOut = 0;
  QVFileTime checkOutTime = 0;
  QVFileTime creationTime = 0;
  QVFileTime deletionTime = 0;
  QVFileTime modificationTime = 0;
  uint8_t deleted = 0;
  int64_t creatorId = -1;
  int64_t secondUserId = -1;
  int64_t holderId = -1;
  int64_t originId = -1;

 private:
  std::vector<std::unique_ptr<CFileVersionEntity>> m_versions;
  std::vector<std::unique_ptr<CRenameDataEntity>> m_renameRecords;
};
