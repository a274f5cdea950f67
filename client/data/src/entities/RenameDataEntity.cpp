/*
 * Holds one rename of an item and fills it from a server record that has a fixed part followed by
 * the old name.
 */
#include "client/data/RenameDataEntity.h"

#include "client/data/ClientReplyReader.h"
#include "foundation/CoreTime.h"

CRenameDataEntity::CRenameDataEntity() : time(GetCurrentUtcFileTime()) {}

CRenameDataEntity::~CRenameDataEntity() = default;

bool CRenameDataEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset, int64_t* reserved) {
  int64_t id = 0;
  int64_t renamer = 0;
  int64_t when = 0;
  int64_t item = 0;
  int32_t recordKind = 0;
  CCoreString text;
  int64_t stored = 0;
  // Everything is read into locals before a member is set, so a short or broken record returns
  // false and leaves both the entity and *reserved as they were.
  if (!reader.Has(offset, kRecordSize) || !reader.ReadInt64(offset + 8, &id) ||
      !reader.ReadInt64(offset + 20, &renamer) || !reader.ReadInt64(offset + 28, &when) ||
      !reader.ReadInt64(offset + 36, &item) || !reader.ReadInt32(offset + 44, &recordKind) ||
      !reader.ReadText(offset + kRecordSize, &text, &stored)) {
    return false;
  }
  SetEntityId(id);
  secondId = renamer;
  time = static_cast<QVFileTime>(when);
  itemId = item;
  kind = recordKind;
  oldName = text;
  *reserved = 8 + stored;
  return true;
}
