#pragma once
// CBranchDataEntity: one branch relation of a project, as the project
// contents deliver it. The project that appends it owns it; the branch
// queries and the views read it.
//
// Branch record (84 bytes):
//   offset  size  field
//   8       8     record id (the entity's id)
//   20      8     last id
//   28      8     the other project of the relation
//   36      8     FILETIME branch start
//   44      8     FILETIME a second time
//   52      8     FILETIME branch creation
//   60      8     first further id
//   68      8     second further id
//   76      4     int32 side flag: 1 when the owner is the branch
//   80      4     int32 branch kind: 3 a workspace
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CProjectEntity;

class CBranchDataEntity : public CCoreDBEntityBase {
 public:
  static constexpr int64_t kRecordSize = 84;

  // The three times now; every other field as declared.
  CBranchDataEntity();
  ~CBranchDataEntity() override;

  // Fills the fields of the record table from the record at offset of
  // reader. False, nothing changed, when the record does not fit.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset);
  // True for a workspace relation (the project's workspace count counts it).
  [[nodiscard]] bool IsWorkspace() const { return branchKind == kProjectTypeWorkspace; }

  CProjectEntity* ownerProject = nullptr;
  int32_t sideFlag = 0;
  int64_t otherProjectId = -1;
  QVFileTime branchStartTime = 0;
  QVFileTime secondTime = 0;
  QVFileTime branchCreationTime = 0;
  int64_t firstFurtherId = -1;
  int64_t secondFurtherId = -1;
  int32_t branchKind = 1;
  int64_t lastId = -1;
};
