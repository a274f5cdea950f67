/*
 * Answers two questions about a project from the data manager: which branch flags it has, and
 * whether a name is free under a parent. The name test starts from a match the caller has already
 * looked up and walks all the siblings when that match does not settle it. Nothing is changed or
 * cached, so an answer holds just as long as the caller keeps the database lock.
 */
#include "handlers/DataServerProjectHandlerSupport.h"

#include "dataserver/DataServerDataManager.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

std::array<uint8_t, 5> GetProjectBranchFlags(CDataServerDataManager& data, int64_t projectId) {
  std::array<uint8_t, 5> flags{};
  flags[0] = data.IsBranchBase(projectId) ? 1 : 0;
  flags[1] = data.IsBranch(projectId) ? 1 : 0;
  // The two tests below are skipped for a project that is neither base nor branch, and their bytes
  // stay 0.
  if (flags[0] != 0 || flags[1] != 0) {
    flags[2] = data.CanUndoLastMerge(projectId) ? 1 : 0;
    flags[3] = data.QueryProjectBranchState(projectId) ? 1 : 0;
  }
  flags[4] = data.HasBranchRecords(projectId) ? 1 : 0;
  return flags;
}

bool HasLiveProjectNamed(CDataServerDataManager& data, int64_t parentId, const CCoreString& name,
                         int64_t excludedId) {
  CCoreList list;
  list.UseInt64Values();
  const bool listed = parentId == kNoneId ? data.CollectRootProjectIds(list) : data.ListSubprojectIds(parentId, list);
  if (!listed) {
    return false;
  }
  // The storage engine's own look-ups stop at the first match, which may be
  // a project marked deleted with a live namesake after it.
  for (const int64_t id : HandlerIds(list)) {
    CCoreDBProjectRecord record;
    CCoreString stored;
    CCoreString description;
    if (id == excludedId || !data.GetProjectAndTexts(id, &record, &stored, &description) || record.deletedFlag != 0) {
      continue;
    }
    CCoreString wanted(name);
    if (stored.CompareNoCase(wanted) == 0) {
      return true;
    }
  }
  return false;
}

bool IsProjectNameTaken(CDataServerDataManager& data, int64_t parentId, int64_t found, const CCoreString& name,
                        int64_t excludedId) {
  if (found == kNoneId) {
    return false;
  }
  // A match that is the excluded project itself also leads to the full walk, since it may hide
  // another live project of that name.
  if (found != excludedId && data.ProjectIsLive(found)) {
    return true;
  }
  return HasLiveProjectNamed(data, parentId, name, excludedId);
}
