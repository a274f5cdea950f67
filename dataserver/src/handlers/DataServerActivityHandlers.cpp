// The database-level handlers that open and close the activities of a
// user's selected change set, and the one that carries out a project-tree
// merge the client has resolved.

#include "dataserver/DataServerDatabaseInterface.h"

#include <cstdint>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "handlers/DataServerHandlerSupport.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerInterface.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "dataserver/DataServerUser.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBComparisonResults.h"
#include "storage/CoreDBHierarchyMergeManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

// What an opening request asks the storage engine for.
struct ActivityRequest {
  int64_t entityId = kNoneId;
  int32_t kind = 0;
  // Used only when merge is false: the looked-up project path for a check-in, the client's own
  // string for an added tree.
  CCoreString text;
  // Used only when merge is true, where it goes to RecordMergeActivity in place of the text.
  int64_t secondId = kNoneId;
  bool merge = false;
};

// Opens the activity under the user manager's lock and makes it the user's
// current one; the status goes out once the activity is on disk.
bool OpenActivity(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                         const ActivityRequest& activity) {
  // The user id is taken from the frame header, so the opening handlers parse only the fields of
  // their own request.
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  CDataServerInterface* server = database.GetServer();
  // This is the write check for all three opening handlers, which only parse their request before
  // calling here.
  if (server == nullptr || !database.CanWriteDatabase(userId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  CDataServerDataManager& data = database.GetDataManager();
  bool opened = false;
  {
    CDataServerUserManager& users = server->GetUserManager();
    // The lock is held from the lookup to the push, so no other holder of it can change the user's
    // selection between recording the activity and making it current. The user pointer is used
    // only inside this scope.
    CCoreLockGuard guard(users.GetLock());
    CDataServerUser* user = users.FindUser(userId);
    // The switch handed the facade the user's selection only when it was
    // made on this database.
    if (user != nullptr && data.IsRequestingUser(userId) && data.HasSelectedChangeSet()) {
      int64_t id = kNoneId;
      const bool recorded = activity.merge
                                ? data.RecordMergeActivity(activity.entityId, activity.kind, activity.secondId, &id)
                                : data.RecordProjectActivity(activity.entityId, activity.kind, activity.text, &id);
      // The id is pushed only after a successful record call, which is what fills it in; otherwise
      // it is still kNoneId.
      opened = recorded && user->PushSelectedChangeSetEntry(id);
    }
  }
  // The guard's scope has ended here, so the user manager's lock is not held while the reply goes
  // out.
  return opened ? database.SendChangeStatus(context) : CDataServerReplyFrame::SendStatus(context, false);
}

}  // namespace

bool CDataServerDatabaseInterface::OnRecordCheckInProjectActivity(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kRecordCheckInProjectActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  ActivityRequest activity;
  if (!reader.ReadInt64(&activity.entityId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  activity.kind = kActivityKindProjectCheckIn;
  // The client sends only the project id; the path that becomes the activity's text is looked up
  // on the server.
  activity.text = m_dataManager.GetProjectPath(activity.entityId);
  return OpenActivity(*this, context, activity);
}

bool CDataServerDatabaseInterface::OnRecordAddProjectTreeActivity(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kRecordAddProjectTreeActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  ActivityRequest activity;
  // The id comes before the string in the request. If either cannot be read, nothing is recorded
  // and the client gets a failed status.
  if (!reader.ReadInt64(&activity.entityId) || !reader.ReadString(&activity.text)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  activity.kind = kActivityKindAddProjectTree;
  return OpenActivity(*this, context, activity);
}

bool CDataServerDatabaseInterface::OnRecordMergeActivity(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kRecordMergeActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  ActivityRequest activity;
  if (!reader.ReadInt64(&activity.entityId) || !reader.ReadInt64(&activity.secondId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  activity.kind = kActivityKindMerge;
  // Without this flag OpenActivity would take the RecordProjectActivity branch and the second id
  // would be ignored.
  activity.merge = true;
  return OpenActivity(*this, context, activity);
}

// Closes the activity that OpenActivity last made current. The request needs no fields of its own:
// the user id leads to the selection, and the selection's current entry tells which activity to
// finish.
bool CDataServerDatabaseInterface::OnFinishChangeSetActivity(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kFinishChangeSetActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerInterface* server = GetServer();
  if (server == nullptr || !CanWriteDatabase(userId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  int64_t current = kNoneId;
  bool popped = false;
  {
    CDataServerUserManager& users = server->GetUserManager();
    CCoreLockGuard guard(users.GetLock());
    CDataServerUser* user = users.FindUser(userId);
    if (user != nullptr) {
      CDataServerSelectedChangeSetManager& selection = user->GetSelectedChangeSet();
      // The id has to be read before PopEntry, which takes this entry off the selection.
      current = selection.GetCurrentEntry();
      popped = selection.PopEntry();
    }
  }
  // Runs after the lock is released, working on the copied id alone. With no user, no entry to pop
  // or an id of kNoneId, the storage call is skipped and the status is a failure.
  const bool closed = popped && current != kNoneId && m_dataManager.FinishChangeSetActivity(current);
  return closed ? SendChangeStatus(context) : CDataServerReplyFrame::SendStatus(context, false);
}

// Works in stages: read the whole request, check rights and the target's status, let the merge
// manager analyse the two sides, copy the client's resolutions onto the conflicts found, then
// apply. Each stage runs only while the result still allows it, and the reply is built on every
// path.
bool CDataServerDatabaseInterface::OnApplyHierarchyMerge(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kApplyHierarchyMerge)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kMerged = 0;
  constexpr int32_t kRefused = 1;
  constexpr int32_t kNotInMerge = 2;
  constexpr int32_t kFailed = 3;
  constexpr int32_t kUnknownConflict = 4;
  constexpr int32_t kNotPrepared = 5;
  constexpr int32_t kProjectStatusMergeInProgress = 1;
  // Bytes of an entry before its value: 8 for the conflict id and the 20 that are skipped.
  constexpr int64_t kResolutionSkipped = 28;
  struct Resolution {
    int64_t conflictId = kNoneId;
    int32_t value = 0;
    CCoreString text;
  };
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  int64_t sourceId = kNoneId;
  int64_t baseId = kNoneId;
  int64_t targetId = kNoneId;
  int64_t windowStart = 0;
  int64_t windowEnd = 0;
  int32_t targetLow = 0;
  int32_t targetHigh = 0;
  int32_t count = 0;
  // The chain stops at the first failed read, so count is tested only once it has been read. Each
  // resolution needs at least 28 + 12 = 40 bytes, which bounds count by the data present: with 100
  // bytes left, 100 / 40 allows 2 entries and a count of 3 is refused before the loop.
  bool parsed = reader.ReadInt64(&sourceId) && reader.ReadInt64(&baseId) && reader.ReadInt64(&targetId) &&
                reader.ReadInt64(&windowStart) && reader.ReadInt64(&windowEnd) && reader.ReadInt32(&targetLow) &&
                reader.ReadInt32(&targetHigh) && reader.ReadInt32(&count) && count >= 0 &&
                count <= reader.GetRemaining() / 40;
  // Every resolution is read before anything is prepared, so a request cut
  // short changes nothing.
  std::vector<Resolution> resolutions;
  for (int32_t i = 0; parsed && i < count; ++i) {
    Resolution resolution;
    const int64_t start = reader.GetPosition();
    parsed = reader.ReadInt64(&resolution.conflictId) && reader.Skip(20) && reader.ReadInt32(&resolution.value) &&
             reader.ReadString(&resolution.text);
    if (parsed) {
      // Entries are stepped by computed size, not by where ReadString stopped: one starting at 100
      // with a text size of 10 is followed by one at 100 + 28 + 12 + 10 = 150. This must be worked
      // out before the move below, which may empty the text.
      const int64_t next = start + kResolutionSkipped + 12 + CDataServerReplyFrame::GetTextSize(resolution.text);
      resolutions.push_back(std::move(resolution));
      // After the last entry there is nothing to seek to, so the request may end with its text.
      parsed = i + 1 == count || reader.Seek(next);
    }
  }
  // Stays in place for a malformed request, missing rights or a target that cannot be loaded; the
  // client sees the same code for all three.
  int32_t result = kRefused;
  // Declared outside the checks because the reply reads its added file pairs even when the merge
  // was refused.
  CCoreDBHierarchyMergeManager merge;
  CCoreDBProjectRecord target;
  if (parsed && CanWriteDatabase(userId) && CanWriteProject(userId, targetId) &&
      m_dataManager.GetProject(targetId, &target)) {
    result = kNotInMerge;
    if (target.status == kProjectStatusMergeInProgress) {
      // All inputs are set before Analyse runs, since the conflicts it finds are what the
      // resolutions are matched against.
      merge.SetFileManager(&m_dataManager.GetFileManager());
      merge.SetSourceId(sourceId);
      merge.SetBaseSideId(baseId);
      merge.SetTargetId(targetId);
      merge.SetSourceWindow(static_cast<QVFileTime>(windowStart), static_cast<QVFileTime>(windowEnd));
      // The target time arrives as two signed halves. Going through uint32_t first stops sign
      // extension: low -1 and high 1 give 0x1FFFFFFFF, while a sign-extended low half would set
      // all the upper bits and lose the high one.
      merge.SetTargetWindowStart(static_cast<QVFileTime>(static_cast<uint64_t>(static_cast<uint32_t>(targetLow)) |
                                                         (static_cast<uint64_t>(static_cast<uint32_t>(targetHigh))
                                                          << 32)));
      merge.SetActingUserId(userId);
      result = merge.Analyse() ? kMerged : kNotPrepared;
    }
    // The number of resolutions has to equal the number of conflicts: 2 resolutions for 3
    // conflicts end in kFailed with nothing applied. Two empty lists match and go on to the apply
    // step.
    if (result == kMerged && resolutions.size() != merge.GetConflictCount()) {
      result = kFailed;
    }
    // The first bad resolution ends the loop and keeps ApplyHierarchyMerge from being called, so
    // those already copied go no further than the local merge manager.
    for (size_t i = 0; result == kMerged && i < resolutions.size(); ++i) {
      CCoreDBComparisonResultsConflict* conflict = merge.FindConflict(resolutions[i].conflictId);
      if (conflict == nullptr) {
        result = kUnknownConflict;
      } else if (resolutions[i].value == CCoreDBHierarchyMergeManager::kTakeText &&
                 !CEntityNameRule::IsValidNewName(resolutions[i].text)) {
        // The text becomes a project's or file's name: the same rule as
        // every other new name.
        result = kFailed;
      } else {
        conflict->m_resolution = resolutions[i].value;
        conflict->m_text = resolutions[i].text;
      }
    }
    if (result == kMerged && !m_dataManager.ApplyHierarchyMerge(&merge)) {
      result = kFailed;
    }
  }
  const std::vector<CCoreDBHierarchyAddedFilePair>& pairs = merge.GetAddedFilePairs();
  const auto items = static_cast<int64_t>(pairs.size());
  CDataServerReplyFrame reply;
  // The reply type is the request's type plus one. The size is 8 bytes for result and count plus
  // 16 per pair, with room for at least one: 0 or 1 pair takes 24 bytes and 2 take 40. The count
  // written is still the real one, so 0 stays 0.
  if (!reply.Allocate(context, request.GetType() + 1, 8 + 16 * (items == 0 ? 1 : items)) ||
      !reply.WriteInt32(result) || !reply.WriteInt32(static_cast<int32_t>(items))) {
    return false;
  }
  for (const CCoreDBHierarchyAddedFilePair& pair : pairs) {
    if (!reply.WriteInt64(pair.sourceFileId) || !reply.WriteInt64(pair.targetFileId)) {
      return false;
    }
  }
  // Should the merge not reach the disk, the reply says it failed.
  return SendHandlerResult(*this, context, reply, result, kMerged, kFailed);
}
