/*
 * Decodes one hierarchy comparison record, made of a fixed part followed by two texts, and looks
 * up the files it refers to. FillFromRecord reports the record's length through step, so a caller
 * can move on to the next one.
 */
#include "client/data/ClientHierarchyComparisonResultEntry.h"

#include "client/data/ClientReplyReader.h"
#include "client/data/DataManager.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "foundation/CoreTime.h"

CClientHierarchyComparisonResultEntry::CClientHierarchyComparisonResultEntry()
    : m_resultFirstTime(GetCurrentUtcFileTime()), m_resultSecondTime(m_resultFirstTime) {}

CClientHierarchyComparisonResultEntry::~CClientHierarchyComparisonResultEntry() = default;

bool CClientHierarchyComparisonResultEntry::FillFromRecord(const CClientReplyReader& reader, int64_t offset,
                                                           int64_t* step) {
  CCoreString names[2];
  int64_t reserved = 0;
  // Both parts are checked before any member is written, so a failed read leaves the entry and
  // step unchanged.
  if (!reader.Has(offset, kRecordFixedSize) || !reader.ReadTextRun(offset + kRecordFixedSize, 2, names, &reserved)) {
    return false;
  }
  // The fixed part lies inside, so none of these reads fails.
  int64_t* const ids[7] = {&m_firstId,        &m_secondId,   &m_parentId,   &m_firstOriginId,
                           &m_secondOriginId, &m_changeTime, &m_movedFromId};
  // Offsets pair with the pointers above by index, not by position in the record: m_changeTime is
  // read from 48 and m_movedFromId from 40. The two arrays have to change together.
  constexpr int64_t kIdOffsets[7] = {0, 8, 16, 24, 32, 48, 40};
  for (int i = 0; i < 7; ++i) (void)reader.ReadInt64(offset + kIdOffsets[i], ids[i]);
  int32_t* const values[4] = {&m_itemType, &m_changeKind, &m_entityRight, &m_parentRight};
  // The four values lie at 58, 62, 66 and 70.
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt32(offset + 58 + 4 * i, values[i]);
  (void)reader.ReadByte(offset + 56, &m_moved);
  m_name = names[0];
  m_newName = names[1];
  *step = kRecordFixedSize + reserved;
  return true;
}

CFileEntity* CClientHierarchyComparisonResultEntry::FindFile(int64_t fileId) const {
  if (m_manager == nullptr) return nullptr;
  // The cast gives null for a missing data manager as well as for one of another type, so the
  // single test below covers both.
  auto* adapter = dynamic_cast<CDataManagerEngineAdapter*>(m_manager->m_dataManager);
  if (adapter == nullptr) return nullptr;
  return adapter->GetDataManager().FindFileInDatabaseById(m_databaseId, fileId);
}
