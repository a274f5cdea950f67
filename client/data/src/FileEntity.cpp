/*
 * Fills a file entity from its fixed-layout record and owns the file's versions.
 * AddVersionFromRecord lets a new version parse its own record and passes it to AddVersionEntity,
 * which sets the back pointer to this file; RemoveVersionEntity clears that pointer and hands
 * ownership to the caller. Versions stay in the order in which they were added.
 */
#include "client/data/FileEntity.h"

#include <algorithm>

#include "client/data/ClientReplyReader.h"

CFileEntity::CFileEntity() = default;

CFileEntity::~CFileEntity() = default;

bool CFileEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset) {
  // Checked before any member is touched, so a record that does not fit leaves the entity
  // unchanged.
  if (!reader.Has(offset, kRecordSize)) return false;
  int64_t ids[4] = {};
  uint8_t flags[2] = {};
  int64_t times[4] = {};
  int64_t origin = 0;
  // The record lies inside, so none of these reads fails.
  constexpr int64_t kIdOffsets[4] = {8, 20, 28, 36};
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + kIdOffsets[i], &ids[i]);
  (void)reader.ReadByte(offset + 44, &flags[0]);
  (void)reader.ReadByte(offset + 45, &flags[1]);
  // Four adjacent 8-byte times at offsets 46, 54, 62 and 70, directly after the two flag bytes.
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + 46 + 8 * i, &times[i]);
  (void)reader.ReadInt64(offset + 98, &origin);
  SetEntityId(ids[0]);
  creatorId = ids[1];
  secondUserId = ids[2];
  holderId = ids[3];
  checkedOut = flags[0];
  deleted = flags[1];
  checkOutTime = static_cast<QVFileTime>(times[0]);
  creationTime = static_cast<QVFileTime>(times[1]);
  deletionTime = static_cast<QVFileTime>(times[2]);
  modificationTime = static_cast<QVFileTime>(times[3]);
  originId = origin;
  return true;
}

bool CFileEntity::AddVersionEntity(std::unique_ptr<CFileVersionEntity> version) {
  if (version == nullptr) return false;
  version->file = this;
  m_versions.push_back(std::move(version));
  return true;
}

std::unique_ptr<CFileVersionEntity> CFileEntity::RemoveVersionEntity(const CFileVersionEntity* version) {
  const auto it = std::find_if(m_versions.begin(), m_versions.end(),
                               [version](const std::unique_ptr<CFileVersionEntity>& v) { return v.get() == version; });
  if (it == m_versions.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the version with its slot.
  std::unique_ptr<CFileVersionEntity> taken = std::move(*it);
  m_versions.erase(it);
  taken->file = nullptr;
  return taken;
}

void CFileEntity::DeleteAllVersions() { m_versions.clear(); }

CFileVersionEntity* CFileEntity::AddVersionFromRecord(const CClientReplyReader& reader, int64_t offset,
                                                      const CCoreString& versionComment,
                                                      const CCoreString& userName) {
  auto version = std::make_unique<CFileVersionEntity>();
  if (!version->FillFromRecord(reader, offset)) return nullptr;
  version->comment = versionComment;
  version->SetUserName(userName);
  // Taken before the move empties version; the file owns the object that the caller gets back.
  CFileVersionEntity* added = version.get();
  (void)AddVersionEntity(std::move(version));
  return added;
}
