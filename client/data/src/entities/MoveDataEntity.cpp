/*
 * Holds one move record, whose two times start from a single clock reading and are replaced by
 * FillFromRecord.
 */
#include "client/data/MoveDataEntity.h"

#include "client/data/ClientReplyReader.h"
#include "foundation/CoreTime.h"

CMoveDataEntity::CMoveDataEntity() : firstTime(GetCurrentUtcFileTime()), secondTime(firstTime) {}

CMoveDataEntity::~CMoveDataEntity() = default;

bool CMoveDataEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset) {
  // A record that does not fit leaves the entity unchanged.
  if (!reader.Has(offset, kRecordSize)) return false;
  int64_t id = 0;
  int64_t times[2] = {};
  // Every read lies inside the record checked above.
  (void)reader.ReadInt64(offset + 8, &id);
  (void)reader.ReadInt64(offset + 20, &firstId);
  (void)reader.ReadInt64(offset + 28, &times[0]);
  (void)reader.ReadInt64(offset + 36, &times[1]);
  (void)reader.ReadInt32(offset + 44, &firstValue);
  (void)reader.ReadInt32(offset + 48, &secondValue);
  // The ids lie at 52, 60 and 68, so the last ends at byte 76.
  for (int i = 0; i < 3; ++i) (void)reader.ReadInt64(offset + 52 + 8 * i, &furtherIds[i]);
  SetEntityId(id);
  firstTime = static_cast<QVFileTime>(times[0]);
  secondTime = static_cast<QVFileTime>(times[1]);
  return true;
}
