/*
 * Builds a branch entity from one fixed-size record of a reply. A new entity carries the current
 * time in its three time fields until FillFromRecord replaces them.
 */
#include "client/data/BranchDataEntity.h"

#include "client/data/ClientReplyReader.h"
#include "foundation/CoreTime.h"

// The clock is read once so the three times are equal; this needs branchStartTime to be declared
// before the other two.
CBranchDataEntity::CBranchDataEntity()
    : branchStartTime(GetCurrentUtcFileTime()), secondTime(branchStartTime), branchCreationTime(branchStartTime) {}

CBranchDataEntity::~CBranchDataEntity() = default;

bool CBranchDataEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset) {
  // Checking the whole record first means that a short one returns false with the entity
  // unchanged.
  if (!reader.Has(offset, kRecordSize)) return false;
  int64_t id = 0;
  int64_t times[3] = {};
  // Every read lies inside the record checked above.
  (void)reader.ReadInt64(offset + 8, &id);
  (void)reader.ReadInt64(offset + 20, &lastId);
  (void)reader.ReadInt64(offset + 28, &otherProjectId);
  // The times lie 8 bytes apart at offsets 36, 44 and 52, so the next field starts at 60.
  for (int i = 0; i < 3; ++i) (void)reader.ReadInt64(offset + 36 + 8 * i, &times[i]);
  (void)reader.ReadInt64(offset + 60, &firstFurtherId);
  (void)reader.ReadInt64(offset + 68, &secondFurtherId);
  (void)reader.ReadInt32(offset + 76, &sideFlag);
  (void)reader.ReadInt32(offset + 80, &branchKind);
  SetEntityId(id);
  branchStartTime = static_cast<QVFileTime>(times[0]);
  secondTime = static_cast<QVFileTime>(times[1]);
  branchCreationTime = static_cast<QVFileTime>(times[2]);
  return true;
}
