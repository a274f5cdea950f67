// The branch, workspace and merge transactions of the database interface:
// creating branches, copies and workspaces, driving a merge through its
// states, and the client's questions about origins and merge relations.

#include <cstdint>
#include <vector>

#include "handlers/DataServerTreeHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerInterface.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"
#include "storage/CoreCopyBranchParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

// Answers client requests to branch, copy, merge and query projects, with rights checked on the
// server before the storage engine is touched. A handler first confirms that the context carries
// its own request, then reads the fields in wire order, checks the header user's rights, calls the
// data manager and sends a reply. The three requests that make a project differ in how they read
// and authorise, then meet in FinishBranchRequest. The merge handlers gate on the status stored in
// the project records, so a merge has to be started before it can be completed or cancelled.
// Replies that report a change take a separate route from refusals and queries.
constexpr int32_t kStatusMergeInProgress = 1;
// Compared with the status of a project record. OnStartMerge refuses a project in either state,
// OnCompleteMerge and OnCancelMerge demand kStatusMergeInProgress, and OnUndoLastMerge refuses it.
constexpr int32_t kStatusCommittedFeature = 2;

// 186, 248 and 250: +0 int64 new id, +8 int32 result.
constexpr int64_t kBranchReplySize = 12;
// The result codes follow the order of the checks in FinishBranchRequest. A request that could not
// be read also ends as kBranchNoRights, because the callers fold the read result into allowed.
constexpr int32_t kBranchCreated = 0;
constexpr int32_t kBranchNoRights = 1;
constexpr int32_t kBranchSourceMissing = 2;
// Covers an unaccepted name, an unusable value and a failure in the storage engine alike, so the
// client cannot tell these apart.
constexpr int32_t kBranchRefused = 3;

// GetUnbasedData: one entry per found record, 24 bytes when none was found.
constexpr int64_t kUnbasedEntrySize = 18;
constexpr int64_t kUnbasedEmptyPayload = 24;

// The four texts of a branch request: name, description, label name and
// label comment.
bool ReadBranchTexts(CDataServerRequestReader& reader, CCoreCreateBranchParameters* parameters) {
  // The order is the wire order. Reading stops at the first text that fails and leaves the later
  // ones at their defaults, so a caller must not use the parameters after false.
  return reader.ReadString(&parameters->name) && reader.ReadString(&parameters->description) &&
         reader.ReadString(&parameters->labelName) && reader.ReadString(&parameters->labelDescription);
}

// The remaining steps of 185, 247 and 249 once the request is read and its
// rights checked: the source must be live, a new name must be one the
// server accepts, then the storage engine makes the tree; the rights of
// the new projects go to the links for the header's user. A request whose
// values the server cannot use (acceptable false) is refused as a refused
// name is.
bool FinishBranchRequest(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                         CDataServerReplyFrame& reply, bool allowed, int64_t userId,
                         CCoreCreateBranchParameters& parameters, bool copy, bool acceptable = true) {
  CDataServerDataManager& data = database.GetDataManager();
  // The result is moved one step forward before the next check runs, so whatever it holds at the
  // bottom names the check that failed. A live source with a bad name, for example, passes from 1
  // to 2 to 3 and is answered with 3.
  int32_t result = kBranchNoRights;
  if (allowed) {
    result = kBranchSourceMissing;
    if (data.ProjectIsLive(parameters.sourceProjectId)) {
      result = kBranchRefused;
      // An empty name skips the name rule and reaches the storage engine as it is. Only a name
      // that was given has to satisfy the rule.
      const bool nameAccepted =
          acceptable && (parameters.name.IsEmpty() || CEntityNameRule::IsValidNewName(parameters.name));
      // The downcast is valid only when the caller built a CCoreCopyBranchParameters, so copy must
      // be true just for that type. OnCopyBranch is the one caller that passes true.
      const bool made = nameAccepted && (copy ? data.CopyBranch(static_cast<CCoreCopyBranchParameters*>(&parameters))
                                              : data.CreateBranch(&parameters));
      if (made) {
        // The refused answer is written first and handed to KeepFailureReply, then the same 12
        // bytes are overwritten with the new id and kBranchCreated. Swapping the two halves would
        // keep the success as the failure reply.
        if (!reply.Seek(0) || !reply.WriteInt64(kNoneId) || !reply.WriteInt32(kBranchRefused) ||
            !reply.KeepFailureReply() || !reply.Seek(0) || !reply.WriteInt64(parameters.newProjectId) ||
            !reply.WriteInt32(kBranchCreated)) {
          return false;
        }
        // Runs only after the engine has made the tree, since parameters.newProjectId has no
        // usable value before that. The links are told before the reply is sent.
        database.NotifyProjectsAdded(parameters, userId);
        return database.SendChangeReply(context, reply);
      }
    }
  }
  // Offset 8 skips the id, which AllocateBranchReply already set to kNoneId, so a refused request
  // carries no project id and only the result is rewritten.
  return reply.Seek(8) && reply.WriteInt32(result) && database.SendReplyTransaction(context, reply);
}

// The rights of 185 and 247: the rights are recorded for the header's
// user only; write access to the database and the source, full access to
// a parent when one is given.
bool MayBranch(CDataServerDatabaseInterface& database, int64_t userId, const CCoreCreateBranchParameters& parameters) {
  // The user id in the request body must equal the one in the header: a body naming user 9 under a
  // header for user 7 is refused. With kNoneId as parent there is no parent project to check, so
  // that test is skipped.
  return parameters.userId == userId && database.CanWriteDatabase(userId) &&
         (parameters.targetParentId == kNoneId || database.HasFullProjectAccess(userId, parameters.targetParentId)) &&
         database.CanWriteProject(userId, parameters.sourceProjectId);
}

// The 12-byte reply of a branch request with its initial values.
bool AllocateBranchReply(CCommTransactionContext* context, ETransactionType replyType, CDataServerReplyFrame& reply) {
  // The 8-byte id and 4-byte result fill the frame exactly and leave the position at its end.
  // Later writers therefore have to seek before they write.
  return reply.Allocate(context, replyType, kBranchReplySize) && reply.WriteInt64(kNoneId) &&
         reply.WriteInt32(kBranchNoRights);
}

// A reply of one int32 result.
bool AnswerResult(CDataServerDatabaseInterface& database, CCommTransactionContext* context, ETransactionType replyType,
                  int32_t result) {
  // The handlers use this for refusals, where nothing was changed, so the reply does not take the
  // change route that AnswerChange uses.
  CDataServerReplyFrame reply;
  return reply.Allocate(context, replyType, 4) && reply.WriteInt32(result) &&
         database.SendReplyTransaction(context, reply);
}

// The same for a result that reports a change: held until it is durable.
bool AnswerChange(CDataServerDatabaseInterface& database, CCommTransactionContext* context, ETransactionType replyType,
                  int32_t failure, int32_t success) {
  // Callers come here only after the data manager has reported success. The failure code they pass
  // is the same one they answer with when the data manager itself refuses, so a client handles
  // both cases alike.
  CDataServerReplyFrame reply;
  return reply.Allocate(context, replyType, 4) &&
         SendHandlerResult(database, context, reply, success, success, failure);
}

// Removed projects go to the links as deleted.
void NotifyRemoved(CDataServerDatabaseInterface& database, CCoreList& removed) {
  // An empty list sends nothing, and neither does a database interface without a server.
  const std::vector<int64_t> ids = HandlerIds(removed);
  CDataServerInterface* server = database.GetServer();
  if (server != nullptr && !ids.empty()) {
    server->QueueProjectsDeletedNotification(database.GetDatabaseId(), ids);
  }
}

}  // namespace

// --- branches, copies and workspaces -----------------------------------------------------------

bool CDataServerDatabaseInterface::OnCreateBranch(CCommTransactionContext* context) {
  // A context that does not carry this handler's request is answered as not handled before
  // anything is read or allocated. The other handlers open with the same guard.
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCreateBranch)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerReplyFrame reply;
  // The reply is allocated before the request is read, so a failed allocation ends the handler
  // before the database can be changed.
  if (!AllocateBranchReply(context, ETransactionType::kCreateBranchReply, reply)) {
    return false;
  }
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  CCoreCreateBranchParameters parameters;
  // The field order is the wire order and differs between the three requests that make a project,
  // so these chains cannot be shared or reordered. After a failed read the remaining fields keep
  // their defaults; read then makes allowed false and the half-filled parameters do not reach the
  // storage engine.
  const bool read = reader.ReadInt64(&parameters.sourceProjectId) && reader.ReadInt64(&parameters.targetParentId) &&
                    reader.ReadInt64(&parameters.branchPointLabelId) && reader.ReadInt32(&parameters.kind) &&
                    reader.ReadInt64(&parameters.userId) && ReadBranchTexts(reader, &parameters);
  // Without a label the branch point is now.
  if (parameters.branchPointLabelId == kNoneId) {
    parameters.branchTime = PlatformGetClock().GetSystemFileTime();
  }
  const bool allowed = read && MayBranch(*this, userId, parameters);
  // The last argument selects CreateBranch. The acceptable argument is left at its default of
  // true, as this handler rejects no value on its own.
  return FinishBranchRequest(*this, context, reply, allowed, userId, parameters, false);
}

// Follows the path of OnCreateBranch, but carries a copy time and an option instead of a branch
// point label and a kind, and fills the derived parameter type that CopyBranch needs.
bool CDataServerDatabaseInterface::OnCopyBranch(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCopyBranch)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerReplyFrame reply;
  if (!AllocateBranchReply(context, ETransactionType::kCopyBranchReply, reply)) {
    return false;
  }
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  CCoreCopyBranchParameters parameters;
  int64_t copyTime = 0;
  int32_t option = 0;
  const bool read = reader.ReadInt64(&parameters.sourceProjectId) && reader.ReadInt64(&parameters.targetParentId) &&
                    reader.ReadInt64(&parameters.userId) && reader.ReadInt64(&copyTime) && reader.ReadInt32(&option) &&
                    ReadBranchTexts(reader, &parameters);
  parameters.copyTime = static_cast<QVFileTime>(copyTime);
  // The option is the copy's project type; a workspace copy belongs to the
  // user who asks, as every workspace does.
  const bool kindKnown = option >= kProjectTypeUnmanaged && option <= kProjectTypeWorkspace;
  // An unknown option is replaced by 0 and also passed on as not acceptable, so the copy is not
  // made. Rights and source are still checked first: a user without rights gets kBranchNoRights
  // even when the option is bad too.
  parameters.kind = kindKnown ? option : 0;
  const bool allowed = read && MayBranch(*this, userId, parameters);
  return FinishBranchRequest(*this, context, reply, allowed, userId, parameters, true, kindKnown);
}

// Reads no parent, so targetParentId keeps its default and there is no parent access to check.
// That is why the rights are tested here and not through MayBranch.
bool CDataServerDatabaseInterface::OnCreateWorkspace(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCreateWorkspace)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerReplyFrame reply;
  if (!AllocateBranchReply(context, ETransactionType::kCreateWorkspaceReply, reply)) {
    return false;
  }
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  CCoreCreateBranchParameters parameters;
  int64_t time = 0;
  const bool read = reader.ReadInt64(&parameters.sourceProjectId) && reader.ReadInt64(&parameters.branchPointLabelId) &&
                    reader.ReadInt64(&time) && reader.ReadInt64(&parameters.userId) &&
                    ReadBranchTexts(reader, &parameters);
  // The branch time comes from the request, whether or not a label is given; OnCreateBranch takes
  // the server's clock when there is no label.
  parameters.branchTime = static_cast<QVFileTime>(time);
  // The kind is set by the server and is not part of the request.
  parameters.kind = kProjectTypeWorkspace;
  // The owner of a workspace is the user who asks.
  const bool allowed =
      read && parameters.userId == userId && CanWriteDatabaseAndProject(userId, parameters.sourceProjectId);
  return FinishBranchRequest(*this, context, reply, allowed, userId, parameters, false);
}

bool CDataServerDatabaseInterface::OnCheckProjectCanBranch(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCheckProjectCanBranch)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  // Changes nothing, yet asks for write access, the same right that branching needs on the source.
  // An unreadable request, missing rights and a project that cannot branch all give the same false
  // status.
  const bool done = request.Reader().ReadInt64(&projectId) &&
                    CanWriteDatabaseAndProject(request.GetUserId(), projectId) &&
                    m_dataManager.CheckProjectCanBranch(projectId);
  return CDataServerReplyFrame::SendStatus(context, done);
}

// --- merge states ---------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnStartMerge(CCommTransactionContext* context) {
  // The first check that fails decides the answer: 1 for the request or its rights, 2 for a
  // missing project, 4 for a merge in progress, 5 for a committed feature, 3 for checked-out
  // files. If one project is in a merge and the other has checked-out files, the client gets 4 and
  // not 3.
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kStartMerge)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  int64_t first = kNoneId;
  int64_t second = kNoneId;
  int64_t labelId = kNoneId;
  int32_t value = 0;
  const bool read =
      reader.ReadInt64(&first) && reader.ReadInt64(&second) && reader.ReadInt64(&labelId) && reader.ReadInt32(&value);
  // Both projects need write access because both take part in the merge. Naming the same project
  // twice is answered with 1, like missing rights.
  if (!read || !CanWriteDatabase(userId) || !CanWriteProject(userId, first) || !CanWriteProject(userId, second) ||
      first == second) {
    return AnswerResult(*this, context, ETransactionType::kStartMergeReply, 1);
  }
  CCoreDBProjectRecord a;
  CCoreDBProjectRecord b;
  if (!m_dataManager.GetProject(first, &a) || !m_dataManager.GetProject(second, &b)) {
    return AnswerResult(*this, context, ETransactionType::kStartMergeReply, 2);
  }
  // One project in a merge is enough to refuse, so a project cannot enter a second merge through
  // this handler before the first has ended.
  if (a.status == kStatusMergeInProgress || b.status == kStatusMergeInProgress) {
    return AnswerResult(*this, context, ETransactionType::kStartMergeReply, 4);
  }
  if (a.status == kStatusCommittedFeature || b.status == kStatusCommittedFeature) {
    return AnswerResult(*this, context, ETransactionType::kStartMergeReply, 5);
  }
  CCoreDBDataManagerFM& files = m_dataManager.GetFileManager();
  // Checked-out files on either side block the start. The counts are asked for only after the
  // status checks have passed.
  if (files.GetCheckedOutCount(first) > 0 || files.GetCheckedOutCount(second) > 0) {
    return AnswerResult(*this, context, ETransactionType::kStartMergeReply, 3);
  }
  // A refusal by the data manager shares code 1 with the request and rights checks.
  if (!m_dataManager.StartMerge(first, second, labelId, value, userId)) {
    return AnswerResult(*this, context, ETransactionType::kStartMergeReply, 1);
  }
  return AnswerChange(*this, context, ETransactionType::kStartMergeReply, 1, 0);
}

// Ends a merge that OnStartMerge began. Code 1 stands for the request or its rights, 2 for
// projects that are not both in a merge, 7 for a failure while completing, and 0 for success.
bool CDataServerDatabaseInterface::OnCompleteMerge(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCompleteMerge)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  int64_t first = kNoneId;
  int64_t second = kNoneId;
  int64_t labelId = kNoneId;
  CCoreString labelName;
  CCoreString labelComment;
  CCoreString mergeComment;
  const bool read = reader.ReadInt64(&first) && reader.ReadInt64(&second) && reader.ReadInt64(&labelId) &&
                    reader.ReadString(&labelName) && reader.ReadString(&labelComment) &&
                    reader.ReadString(&mergeComment);
  if (!read || !CanWriteDatabase(userId) || !CanWriteProject(userId, first) || !CanWriteProject(userId, second)) {
    return AnswerResult(*this, context, ETransactionType::kCompleteMergeReply, 1);
  }
  CCoreDBProjectRecord a;
  CCoreDBProjectRecord b;
  // The order matters: the status fields are compared only after both records were loaded, because
  // the chain stops at the first GetProject that fails.
  if (first == second || !m_dataManager.GetProject(first, &a) || !m_dataManager.GetProject(second, &b) ||
      a.status != kStatusMergeInProgress || b.status != kStatusMergeInProgress) {
    return AnswerResult(*this, context, ETransactionType::kCompleteMergeReply, 2);
  }
  if (!m_dataManager.CompleteMerge(first, second, labelId, labelName, labelComment, mergeComment)) {
    return AnswerResult(*this, context, ETransactionType::kCompleteMergeReply, 7);
  }
  return AnswerChange(*this, context, ETransactionType::kCompleteMergeReply, 7, 0);
}

// Takes a single project id, unlike start and complete, and leaves it to the data manager to find
// what else belongs to the merge.
bool CDataServerDatabaseInterface::OnCancelMerge(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCancelMerge)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  if (!request.Reader().ReadInt64(&projectId) || !CanWriteDatabaseAndProject(request.GetUserId(), projectId)) {
    return AnswerResult(*this, context, ETransactionType::kCancelMergeReply, 1);
  }
  CCoreDBProjectRecord record;
  // A missing project and one that is not in a merge share code 2. The status is looked at only
  // when the record was loaded.
  if (!m_dataManager.GetProject(projectId, &record) || record.status != kStatusMergeInProgress) {
    return AnswerResult(*this, context, ETransactionType::kCancelMergeReply, 2);
  }
  if (!m_dataManager.CancelMerge(projectId)) {
    return AnswerResult(*this, context, ETransactionType::kCancelMergeReply, 3);
  }
  return AnswerChange(*this, context, ETransactionType::kCancelMergeReply, 3, 0);
}

bool CDataServerDatabaseInterface::OnUndoLastMerge(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kUndoLastMerge)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  if (!request.Reader().ReadInt64(&projectId) || !CanWriteDatabaseAndProject(request.GetUserId(), projectId)) {
    return AnswerResult(*this, context, ETransactionType::kUndoLastMergeReply, 1);
  }
  CCoreDBProjectRecord record;
  if (!m_dataManager.GetProject(projectId, &record)) {
    return AnswerResult(*this, context, ETransactionType::kUndoLastMergeReply, 2);
  }
  // A running merge has to be completed or cancelled first; undo does not act as a cancel.
  if (record.status == kStatusMergeInProgress) {
    return AnswerResult(*this, context, ETransactionType::kUndoLastMergeReply, 3);
  }
  CCoreList removed;
  // The list has to be prepared before the data manager fills it with the projects that the undo
  // removes.
  PrepareTreeHandlerList(removed);
  if (!m_dataManager.UndoLastMerge(projectId, &removed)) {
    return AnswerResult(*this, context, ETransactionType::kUndoLastMergeReply, 4);
  }
  // Sent only after a successful undo, and before the reply. If no project was removed,
  // NotifyRemoved does nothing.
  NotifyRemoved(*this, removed);
  return AnswerChange(*this, context, ETransactionType::kUndoLastMergeReply, 4, 0);
}

bool CDataServerDatabaseInterface::OnResetMergeRelations(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kResetMergeRelations)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  int64_t time = 0;
  // The record is loaded for its creation time, which limits how far back the reset may reach.
  CCoreDBProjectRecord record;
  // Removing relations and projects is a change: the write pair.
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&time) ||
      !CanWriteDatabaseAndProject(request.GetUserId(), projectId) || !m_dataManager.GetProject(projectId, &record)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  QVFileTime from = static_cast<QVFileTime>(time);
  // A time before the project existed is raised to its creation time. With creation at 500, a
  // request for 300 rolls back to 500, while one for 800 stays at 800; a request for 0 covers the
  // project's whole life.
  if (from < record.creationTime) {
    from = record.creationTime;
  }
  CCoreList removed;
  PrepareTreeHandlerList(removed);
  if (!m_dataManager.RollBackToTime(projectId, from, &removed)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  NotifyRemoved(*this, removed);
  // The reply is a plain status and not a result code, but it still goes through the change route
  // because relations and projects may have been removed.
  return SendChangeStatus(context);
}

// --- merge relations and origins ---------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnGetMergeRecordProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetMergeRecordProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t mergeId = kNoneId;
  // The request names a merge and no project, so only read access to the database is checked.
  // Missing rights or an unreadable request give kNoneId.
  const int64_t value = request.Reader().ReadInt64(&mergeId) && CanReadDatabase(request.GetUserId())
                            ? m_dataManager.GetMergeParentId(mergeId)
                            : kNoneId;
  return CDataServerReplyFrame::SendValue(context, value);
}

bool CDataServerDatabaseInterface::OnGetMergeFileState(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetMergeFileState)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  uint8_t withFiles = 0;
  CCoreList origins;
  CCoreList own;
  PrepareTreeHandlerList(origins);
  PrepareTreeHandlerList(own);
  // A failed read or missing rights leave both lists empty, so the client receives a normal reply
  // with no pairs and not an error.
  if (reader.ReadInt64(&projectId) && reader.ReadByte(&withFiles) &&
      CanReadDatabaseAndProject(request.GetUserId(), projectId)) {
    // Only the byte value 1 turns the flag on; any other value counts as off.
    m_dataManager.CollectOriginPairs(projectId, origins, own, withFiles == 1);
  }
  std::vector<int64_t> originIds = HandlerIds(origins);
  std::vector<int64_t> ownIds = HandlerIds(own);
  // The lists are parallel: the origin at index i belongs to the own id at index i. If the sizes
  // differ the pairing is lost, so both are emptied rather than sending wrong pairs.
  if (originIds.size() != ownIds.size()) {
    originIds.clear();
    ownIds.clear();
  }
  CDataServerReplyFrame reply;
  // Computed after the size check, so it matches what is written: 12 bytes of head and two int64
  // ids for each pair. Three pairs take 12 + 48 = 60 bytes.
  const int64_t length = 12 + 16 * static_cast<int64_t>(originIds.size());
  return reply.Allocate(context, ETransactionType::kGetMergeFileStateReply, length) &&
         WriteTreeHandlerPairs(reply, originIds, ownIds) && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnResolveMergeProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kResolveMergeProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  int64_t first = kNoneId;
  int64_t second = kNoneId;
  // The whole chain of reads and the rights check is the condition of the conditional expression,
  // so the data manager is asked only when all of it holds.
  const int64_t value = reader.ReadInt64(&projectId) && reader.ReadInt64(&first) && reader.ReadInt64(&second) &&
                                CanReadDatabaseAndProject(request.GetUserId(), projectId)
                            ? m_dataManager.ResolveMergeProject(projectId, first, second)
                            : kNoneId;
  return CDataServerReplyFrame::SendValue(context, value);
}

bool CDataServerDatabaseInterface::OnGetMergeFileData(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetMergeFileData)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  int32_t low = 0;
  int32_t high = 0;
  int64_t foundProject = kNoneId;
  int64_t foundFile = kNoneId;
  if (reader.ReadInt64(&projectId) && reader.ReadInt64(&fileId) && reader.ReadInt32(&low) && reader.ReadInt32(&high) &&
      CanReadDatabaseAndProject(request.GetUserId(), projectId)) {
    // The other file id arrives as two 32-bit halves, low first. Both pass through uint32_t so
    // that a negative half is not sign-extended: low = -1 and high = 1 give 0x1FFFFFFFF, or
    // 8589934591, where a sign-extended low half would set all the upper bits.
    const auto otherFileId =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low));
    if (!m_dataManager.GetMergeFileData(projectId, fileId, otherFileId, &foundProject, &foundFile)) {
      // Both outputs are reset, so nothing the failed call may have stored reaches the client.
      foundProject = kNoneId;
      foundFile = kNoneId;
    }
  }
  CDataServerReplyFrame reply;
  // The 16 bytes hold the two ids. Both are kNoneId when the request was unreadable, not permitted
  // or found nothing.
  return reply.Allocate(context, ETransactionType::kGetMergeFileDataReply, 16) && reply.WriteInt64(foundProject) &&
         reply.WriteInt64(foundFile) && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnGetUnbasedData(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetUnbasedData)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  std::vector<int64_t> ids;
  // Keeps the requested id beside its record, because the reply has to say which id an entry
  // answers.
  struct Found {
    int64_t id;
    CCoreDBUnbasedRecord record;
  };
  std::vector<Found> found;
  if (reader.ReadInt64(&projectId) && reader.ReadInt64Array(&ids) &&
      CanReadDatabaseAndProject(request.GetUserId(), projectId)) {
    // Ids without a record are left out, so the client must match entries by id and not by
    // position. Asking for 5, 6 and 7 when 6 has no record yields two entries, 36 bytes after the
    // head. An id given twice is looked up and answered twice.
    for (const int64_t id : ids) {
      CCoreDBUnbasedRecord record;
      if (m_dataManager.GetUnbasedData(id, projectId, &record)) {
        found.push_back({id, record});
      }
    }
  }
  const auto count = static_cast<int64_t>(found.size());
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetUnbasedDataReply,
                      count > 0 ? kListReplyHeadSize + kUnbasedEntrySize * count : kUnbasedEmptyPayload)) {
    return false;
  }
  // The count in the head tells the client how many entries follow; with a count of 0 the loop
  // below writes nothing more.
  bool written = WriteListReplyHead(reply, static_cast<int32_t>(count));
  // An entry is two int64 ids and two flag bytes, 8 + 8 + 1 + 1 = 18, which must stay equal to
  // kUnbasedEntrySize because the frame was sized from it. After one failed write the rest are
  // skipped and the reply is not sent.
  for (const Found& entry : found) {
    written = written && reply.WriteInt64(entry.id) && reply.WriteInt64(entry.record.partnerEntityId) &&
              reply.WriteByte(entry.record.sameFirstVersionFlag) && reply.WriteByte(entry.record.openFlag);
  }
  return written && SendReplyTransaction(context, reply);
}
