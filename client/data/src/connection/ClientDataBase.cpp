/*
 * Holds small data objects of the client, of which two manage a byte buffer. The record holder
 * takes over a block of equally sized records and hands out pointers into it by index. The
 * subcomponent manager keeps a byte vector and a cursor that returns to zero whenever the buffer
 * is set or freed.
 */
#include "client/data/ClientDataBase.h"

#include "foundation/CoreTime.h"

CClientDataBase::~CClientDataBase() = default;

CClientDataDatabase::CClientDataDatabase() : CClientDataBase(0), creationTime(GetCurrentUtcFileTime()) {}

CClientDataDatabase::~CClientDataDatabase() = default;

CClientDataDBUser::~CClientDataDBUser() = default;

CClientDataRecordHolder::~CClientDataRecordHolder() = default;

// The old buffer goes first, so a refused call leaves the holder empty and ends pointers that
// GetRecord gave out. A count of 0 with a buffer is accepted.
bool CClientDataRecordHolder::SetRecords(std::unique_ptr<uint8_t[]> buffer, int32_t count) {
  m_buffer.reset();
  m_count = 0;
  if (buffer == nullptr || count < 0) return false;
  m_buffer = std::move(buffer);
  m_count = count;
  return true;
}

const uint8_t* CClientDataRecordHolder::GetRecord(int32_t index) const {
  if (m_buffer == nullptr || index < 0 || index >= m_count) return nullptr;
  // Both factors are widened first, so a large index cannot overflow 32-bit arithmetic.
  return m_buffer.get() + static_cast<size_t>(index) * static_cast<size_t>(m_recordSize);
}

CClientDataFileModificationTimestamps::~CClientDataFileModificationTimestamps() = default;
CClientDataProjectCheckOutAllFiles::~CClientDataProjectCheckOutAllFiles() = default;
CClientDataProjectUndoCheckOut::~CClientDataProjectUndoCheckOut() = default;

CClientDataProjectSubcomponentManager::CClientDataProjectSubcomponentManager(CDataManager* owner)
    : CClientDataBase(1), dataManager(owner) {}

CClientDataProjectSubcomponentManager::~CClientDataProjectSubcomponentManager() = default;

void CClientDataProjectSubcomponentManager::FreeBuffer() {
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  m_hasBuffer = false;
  cursor = 0;
}

void CClientDataProjectSubcomponentManager::SetBuffer(std::vector<uint8_t> buffer) {
  m_buffer = std::move(buffer);
  m_hasBuffer = true;
  cursor = 0;
}
