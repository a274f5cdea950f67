// Ownership of files, versions and labels, and which projects read a
// version data file, for the handlers of files, versions and labels.
#include <cstdint>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "handlers/DataServerHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreList.h"
#include "foundation/CoreLock.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

// Reads requests, fills reply fields and answers ownership questions from the storage engine's
// records. StartFixedReply tests the request before it takes a frame, and that test is what lets
// GetRequestUserId and ReadRequestPayload read the request without checks of their own. The
// ownership tests accept ids just as a request carries them and answer false or kNoneId for those
// that do not fit. CanReadVersionDataFile works from a data file number back to projects, through
// a map that RebuildVersionFileMap fills and that is kept until one of two stored counts differs.
bool StartFixedReply(const CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                     EDataServerDatabaseHandler slot, const CDataServerFixedReply& shape,
                     CDataServerReplyFrame* reply) {
  return IsHandlerRequest(database, context, slot) && CDataServerHandlerRequest(context).StartReply(shape, reply);
}

int64_t GetRequestUserId(CCommTransactionContext* context) { return CDataServerHandlerRequest(context).GetUserId(); }

// Each call builds a separate reader, so a handler calls this once and takes the fields in order
// from that one reader.
CDataServerRequestReader ReadRequestPayload(CCommTransactionContext* context) {
  return CDataServerHandlerRequest(context).Reader();
}

// A refused seek stops the write, which would otherwise land wherever the cursor stood.
bool WriteInt32At(CDataServerReplyFrame& reply, int64_t offset, int32_t value) {
  return reply.Seek(offset) && reply.WriteInt32(value);
}

bool WriteInt64At(CDataServerReplyFrame& reply, int64_t offset, int64_t value) {
  return reply.Seek(offset) && reply.WriteInt64(value);
}

bool WriteByteAt(CDataServerReplyFrame& reply, int64_t offset, uint8_t value) {
  return reply.Seek(offset) && reply.WriteByte(value);
}

QVFileTime GetHandlerTime() { return PlatformGetClock().GetSystemFileTime(); }

std::vector<int64_t> GetInt64Values(CCoreList& list) { return HandlerIds(list); }

// Without the kNoneId tests, a file with no parent would match a request that names project
// kNoneId.
bool CDataServerDatabaseInterface::IsFileOfProject(int64_t fileId, int64_t projectId) {
  return fileId != kNoneId && projectId != kNoneId && m_dataManager.GetFileParentId(fileId) == projectId;
}

bool CDataServerDatabaseInterface::IsVersionOfFile(int64_t versionId, int64_t fileId) {
  const CFileVersionIndexFileManager* index = m_dataManager.GetFileManager().GetFileVersionIndex();
  if (versionId == kNoneId || fileId == kNoneId || index == nullptr) {
    return false;
  }
  const CCoreDBIndexRecord* record = index->FindRecord(versionId);
  // The index can return a record marked deleted, so finding one is not enough.
  return record != nullptr && !index->IsDeleted(record) && record->parentId == fileId;
}

int64_t CDataServerDatabaseInterface::FindLabelHolder(int64_t projectId, int64_t labelId) {
  CCoreList ancestors;
  if (projectId == kNoneId || labelId == kNoneId || !m_dataManager.GetProjectAncestors(projectId, ancestors)) {
    return kNoneId;
  }
  // The first holder in list order wins. A failed listing also ends in kNoneId, so callers cannot
  // tell it from a label that no ancestor holds.
  for (const int64_t candidate : GetInt64Values(ancestors)) {
    if (m_dataManager.GetFileManager().LabelBelongsTo(candidate, labelId)) {
      return candidate;
    }
  }
  return kNoneId;
}

bool CDataServerDatabaseInterface::CanReadVersionDataFile(int64_t userId, int32_t fileNumber) {
  // Held from the count comparison to the end of the walk, because found points into the map that
  // a rebuild clears.
  CCoreLockGuard guard(m_lock);
  if (fileNumber < 0 || !m_dataManager.IsOpen() || !CanReadDatabase(userId)) {
    return false;
  }
  const CProjectIndexFileManager* projects = m_dataManager.GetFileManager().GetProjectIndex();
  const int64_t projectRecords = projects != nullptr ? projects->GetCount() : 0;
  // Every change of a project's file number comes with a new project or a
  // new version data file (a branch's first check-in, a project's first
  // contents), so the two counts tell when the map is out of date.
  if (!m_versionFileMapValid || projectRecords != m_versionFileMapProjects ||
      m_dataManager.GetNextVersionDataFileNumber() != m_versionFileMapNextFile) {
    // With 5 projects and next file 9 stored, a sixth project gives 6 and 9 and leads here.
    RebuildVersionFileMap();
  }
  const auto found = m_versionFileProjects.find(fileNumber);
  if (found == m_versionFileProjects.end()) {
    return false;
  }
  // Several projects can carry one file number, and one readable project is enough.
  for (const int64_t projectId : found->second) {
    if (CanReadProject(userId, projectId)) {
      return true;
    }
  }
  return false;
}

void CDataServerDatabaseInterface::RebuildVersionFileMap() {
  m_versionFileProjects.clear();
  CProjectIndexFileManager* projects = m_dataManager.GetFileManager().GetProjectIndex();
  m_versionFileMapProjects = projects != nullptr ? projects->GetCount() : 0;
  m_versionFileMapNextFile = m_dataManager.GetNextVersionDataFileNumber();
  // Set before the null test, so a missing index leaves an empty map that counts as current
  // instead of being rebuilt on each call.
  m_versionFileMapValid = true;
  if (projects == nullptr) {
    return;
  }
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(m_versionFileMapProjects));
  projects->ForEachRecord(true, [&ids](const CCoreDBIndexRecord& record) { ids.push_back(record.id); });
  CCoreDBProjectRecord record;
  for (const int64_t id : ids) {
    // A negative number means no data file; CanReadVersionDataFile refuses such numbers before its
    // lookup.
    if (m_dataManager.GetProject(id, &record) && record.versionDataFileNumber >= 0) {
      m_versionFileProjects[record.versionDataFileNumber].push_back(id);
    }
  }
}
