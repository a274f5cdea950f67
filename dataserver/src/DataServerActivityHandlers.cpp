// The database-level handlers that open and close the activities of a
// user's selected change set.

#include "dataserver/DataServerDatabaseInterface.h"

#include <cstdint>

#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "dataserver/DataServerUser.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

// What an opening request asks the storage engine for.
struct ActivityRequest {
  // Each opening payload starts with this id; a check-in also looks up its project path by it.
  int64_t entityId = kNoneId;
  int32_t kind = 0;
  // Passed on only to RecordProjectActivity, so a merge leaves it empty.
  CCoreString text;
  // Passed on only to RecordMergeActivity; the other two requests leave it at kNoneId.
  int64_t secondId = kNoneId;
  // Chooses the record call in OpenActivity. The kind alone does not choose it, so a handler has
  // to set both.
  bool merge = false;
};

// Opens the activity under the user manager's lock and makes it the user's
// current one; the status goes out once the activity is on disk.
bool OpenActivity(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                         const ActivityRequest& activity) {
  // The user comes from the frame header, not from the payload the handlers have read.
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  CDataServerInterface* server = database.GetServer();
  if (server == nullptr || !database.CanWriteDatabase(userId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  CDataServerDataManager& data = database.GetDataManager();
  // Declared outside the lock's scope so that the reply below is sent after the lock is released.
  bool opened = false;
  {
    CDataServerUserManager& users = server->GetUserManager();
    // Held from the lookup to the push: the user pointer, the selection check and the new entry
    // must belong to one unchanged state of the user.
    CCoreLockGuard guard(users.GetLock());
    CDataServerUser* user = users.FindUser(userId);
    // The switch handed the facade the user's selection only when it was
    // made on this database.
    if (user != nullptr && data.IsRequestingUser(userId) && data.HasSelectedChangeSet()) {
      // Filled by the record call; it is used only when that call reports success.
      int64_t id = kNoneId;
      const bool recorded = activity.merge
                                ? data.RecordMergeActivity(activity.entityId, activity.kind, activity.secondId, &id)
                                : data.RecordProjectActivity(activity.entityId, activity.kind, activity.text, &id);
      // The push comes second and only after a successful record, so the user never gets a current
      // entry without an activity behind it.
      opened = recorded && user->PushSelectedChangeSetEntry(id);
    }
  }
  // An unknown user, a user without a selection on this database, a failed record and a failed
  // push all end in the same false status.
  return opened ? database.SendChangeStatus(context) : CDataServerReplyFrame::SendStatus(context, false);
}

}  // namespace

// The payload is a single int64, the project's id. The activity's text is not sent by the client
// but taken from the project's path here.
bool CDataServerDatabaseInterface::OnRecordCheckInProjectActivity(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  // A frame whose type is not the one the dispatch table gives this handler is answered as not
  // handled before its payload is read.
  if (GetFrameInt32(request, kFrameOffsetType) !=
      CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kRecordCheckInProjectActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerRequestReader reader =
      CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength());
  ActivityRequest activity;
  // A payload too short for the id is refused before anything is recorded.
  if (!reader.ReadInt64(&activity.entityId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  activity.kind = kActivityKindProjectCheckIn;
  activity.text = m_dataManager.GetProjectPath(activity.entityId);
  return OpenActivity(*this, context, activity);
}

// Unlike a check-in, the request brings its own text: an int64 id followed by a string.
bool CDataServerDatabaseInterface::OnRecordAddProjectTreeActivity(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  if (GetFrameInt32(request, kFrameOffsetType) !=
      CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kRecordAddProjectTreeActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerRequestReader reader =
      CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength());
  ActivityRequest activity;
  // The operands run left to right, which is the order of the fields in the payload; swapping them
  // would read the string from the id's bytes.
  if (!reader.ReadInt64(&activity.entityId) || !reader.ReadString(&activity.text)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  activity.kind = kActivityKindAddProjectTree;
  return OpenActivity(*this, context, activity);
}

// The payload is two int64 ids, passed to RecordMergeActivity in the order they arrive.
bool CDataServerDatabaseInterface::OnRecordMergeActivity(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  if (GetFrameInt32(request, kFrameOffsetType) !=
      CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kRecordMergeActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerRequestReader reader =
      CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength());
  ActivityRequest activity;
  if (!reader.ReadInt64(&activity.entityId) || !reader.ReadInt64(&activity.secondId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  activity.kind = kActivityKindMerge;
  // Without this flag OpenActivity would call RecordProjectActivity with an empty text and drop
  // secondId.
  activity.merge = true;
  return OpenActivity(*this, context, activity);
}

// Closes the activity opened last. The payload is not read: which activity to finish follows from
// the header's user and that user's current entry.
bool CDataServerDatabaseInterface::OnFinishChangeSetActivity(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  if (GetFrameInt32(request, kFrameOffsetType) !=
      CDataServerDatabaseDispatch::GetRequestType(EDataServerDatabaseHandler::kFinishChangeSetActivity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetFrameInt64(request, kFrameOffsetUserId);
  CDataServerInterface* server = GetServer();
  if (server == nullptr || !CanWriteDatabase(userId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  // Both results are copied out of the lock's scope, since the user pointer must not be used after
  // the lock is released.
  int64_t current = kNoneId;
  bool popped = false;
  {
    CDataServerUserManager& users = server->GetUserManager();
    CCoreLockGuard guard(users.GetLock());
    CDataServerUser* user = users.FindUser(userId);
    if (user != nullptr) {
      CDataServerSelectedChangeSetManager& selection = user->GetSelectedChangeSet();
      // Read before the pop, which takes away the entry whose id is needed below.
      current = selection.GetCurrentEntry();
      popped = selection.PopEntry();
    }
  }
  // With no user, nothing popped or no current id, the storage engine is not called. The pop runs
  // under the user manager's lock, the closing of the record after it.
  const bool closed = popped && current != kNoneId && m_dataManager.FinishChangeSetActivity(current);
  return closed ? SendChangeStatus(context) : CDataServerReplyFrame::SendStatus(context, false);
}
