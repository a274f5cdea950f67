#pragma once
// CClientHierarchyComparisonResultEntry: the data layer's project-tree
// comparison entry. Every entry that comes from the server's comparison
// (GetHierarchyComparison, 280) or from the local comparison of a working
// folder is of this class, and the merge engines make theirs through the
// data interface so that all entries of a comparison are alike. It adds to
// the engines' entry what the server's record carries beyond it, the
// request's two window points, and the client's own result fields.
//
// Reply record of 281 (offsets within the record):
//   offset  size  field
//   0       8     first id           -> m_firstId
//   8       8     second id          -> m_secondId
//   16      8     parent id          -> m_parentId
//   24      8     entity origin id   -> m_firstOriginId
//   32      8     base id            -> m_secondOriginId
//   40      8     moved-from id      -> m_movedFromId
//   48      8     change time        -> m_changeTime
//   56      1     moved flag         -> m_moved
//   58      4     item type          -> m_itemType
//   62      4     change kind        -> m_changeKind
//   66      4     entity right       -> m_entityRight
//   70      4     parent right       -> m_parentRight
//   74      -     two texts: the names at the left and the right point
//
// Thread safety: as its base.

#include <cstdint>

#include "client/engines/HierarchyComparisonResultEntry.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CClientReplyReader;
class CFileEntity;

class CClientHierarchyComparisonResultEntry : public CHierarchyComparisonResultEntry {
 public:
  static constexpr int64_t kRecordFixedSize = 74;

  // Result code 6, both result times now, flags 0.
  CClientHierarchyComparisonResultEntry();
  ~CClientHierarchyComparisonResultEntry() override;

  // Fills the entry from the record at offset; *step receives the record's
  // length (74 + 8 + S per text). False, entry unchanged, when the record
  // or a text reaches past the payload. REQUIRES: step is not null.
  [[nodiscard]] bool FillFromRecord(const CClientReplyReader& reader, int64_t offset, int64_t* step);

  // The file of fileId in the entry's own database, through the data
  // manager of the comparison that holds the entry; null when the entry is
  // in no comparison, the comparison has no data interface of the client
  // data layer, or the file is not found.
  [[nodiscard]] CFileEntity* FindFile(int64_t fileId) const;

  int64_t m_movedFromId = -1;
  int64_t m_changeTime = 0;
  // The request's left point and the halves of its right point.
  int64_t m_requestPoint = 0;
  int32_t m_requestLow = 0;
  int32_t m_requestHigh = 0;
  int32_t m_requestExtra = 0;
  int32_t m_resultCode = 6;
  // The local copy's path for entries of the local comparison.
  CCoreString m_text;
  QVFileTime m_resultFirstTime;
  QVFileTime m_resultSecondTime;
  // 1 for an entry of a locally modified file.
  int32_t m_localFlag = 0;
  int32_t m_secondFlag = 0;
};
