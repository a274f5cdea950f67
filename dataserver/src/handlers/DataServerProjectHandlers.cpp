// The project transactions of the database interface: reading a project's
// record and relations, editing, deleting, renaming and moving it, and the
// questions the client asks before it offers a command
// (DataServerProjectTransactions.h).

#include <algorithm>
#include <vector>

#include "handlers/DataServerProjectHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerInterface.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerProjectTransactions.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

using Transactions = CDataServerProjectTransactions;

// The record status at which DeleteProject has to cancel a merge before it may remove the project.
constexpr int32_t kStatusMergeInProgress = 1;

// 133's results.
constexpr int32_t kDeleteRemoved = 0;
// Sent instead of 0 when the project was kept for a later label. The client reads these numbers,
// so they must not be renumbered.
constexpr int32_t kDeleteMarked = 1;
constexpr int32_t kDeleteNoRights = 2;
constexpr int32_t kDeleteBranchBase = 3;
constexpr int32_t kDeleteMergeNotCancelled = 4;
// Also the value the reply starts with, so a cut request, or a removal that fails, is answered
// with it too.
constexpr int32_t kDeleteNotFound = 5;

// A status reply over one project id that needs the read pair: the test's
// answer when the id is there and the rights hold, else not done.
template <typename Test>
bool AnswerProjectStatus(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                         EDataServerDatabaseHandler slot, Test test) {
  // The slot is checked before the payload is read, so each wrapper below must pass the slot it is
  // registered for; otherwise its requests are sent back as not handled.
  if (!IsHandlerRequest(database, context, slot)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  // The test runs last and is not reached without the read rights. A false status therefore covers
  // a cut request, missing rights and a plain no alike.
  const bool done = request.Reader().ReadInt64(&projectId) &&
                    database.CanReadDatabaseAndProject(request.GetUserId(), projectId) &&
                    test(database.GetDataManager(), projectId);
  return CDataServerReplyFrame::SendStatus(context, done);
}

// A reply of an int32 count and the ids, 8 bytes to spare as the layout has.
bool AnswerIdList(CDataServerDatabaseInterface& database, CCommTransactionContext* context, ETransactionType replyType,
                  const std::vector<int64_t>& ids) {
  CDataServerReplyFrame reply;
  const auto count = static_cast<int64_t>(ids.size());
  // The length follows from the number of ids, so the list must be complete before this is called:
  // five ids need 4 + 40 bytes and the slack.
  if (!reply.Allocate(context, replyType, 4 + 8 * count + Transactions::kIdListReplySlack)) {
    return false;
  }
  return WriteHandlerIds(reply, ids) && database.SendReplyTransaction(context, reply);
}

// A reply of one int32 result.
bool AnswerResult(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                  CDataServerReplyFrame& reply, int32_t result) {
  // The handlers write a provisional failure first; the seek goes back over it. Bytes after the
  // result keep what was written before, such as the empty id in the reply of MoveProject.
  return reply.Seek(0) && reply.WriteInt32(result) && database.SendReplyTransaction(context, reply);
}

// The project as the handlers that read it through GetProject see it: one
// marked deleted counts as missing.
bool ReadLiveProject(CDataServerDataManager& data, int64_t projectId, CCoreDBProjectRecord* record) {
  return data.GetProject(projectId, record) && record->deletedFlag == 0;
}

}  // namespace

// --- reading a project ------------------------------------------------------------------------

bool CDataServerDatabaseInterface::GetProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  int64_t projectId = kNoneId;
  // There are three outcomes. Without rights nothing is written into the fixed reply; with rights
  // but no live project it carries the leading 1, the flags and the access right; with a live
  // project the record and the texts follow.
  const bool allowed = request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(userId, projectId);
  CCoreDBProjectRecord record;
  CCoreString name;
  CCoreString description;
  const bool found = allowed && m_dataManager.GetProjectAndTexts(projectId, &record, &name, &description) &&
                     record.deletedFlag == 0;
  // The texts add to the length just when the project was found, under the same condition that
  // writes them below.
  const int64_t length = Transactions::kProjectReplySize +
                         (found ? CDataServerReplyFrame::GetTextSize(name) +
                                      CDataServerReplyFrame::GetTextSize(description)
                                : 0);
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetProjectReply, length)) {
    return false;
  }
  bool written = true;
  if (allowed) {
    const std::array<uint8_t, 5> flags = GetProjectBranchFlags(m_dataManager, projectId);
    // The leading byte, the five flags and the access right take 1 + 5 + 4 = 10 bytes, so the
    // record image starts at offset 10.
    written = reply.WriteByte(1) && reply.WriteBytes(flags.data(), static_cast<int64_t>(flags.size())) &&
              reply.WriteInt32(GetProjectAccessRight(userId, projectId));
  }
  if (written && found) {
    const CCoreDBProjectRecord::Image image = record.Encode();
    // The seek places the texts by the layout's own offset, so their position does not depend on
    // where the image ended.
    written = reply.WriteBytes(image.data(), static_cast<int64_t>(image.size())) &&
              reply.Seek(Transactions::kProjectReplyTextsOffset) && reply.WriteText(name) &&
              reply.WriteText(description);
  }
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::ListSubprojects(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListSubprojects)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  std::vector<int64_t> children;
  CCoreList listed;
  // Set before the storage engine fills the list, because HandlerIds takes the entries as 64-bit
  // values.
  listed.UseInt64Values();
  if (request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(request.GetUserId(), projectId) &&
      m_dataManager.ListSubprojectIds(projectId, listed)) {
    for (const int64_t child : HandlerIds(listed)) {
      CCoreDBProjectRecord record;
      // The engine's listing can contain projects marked deleted. Each child is read once to drop
      // those; the caller's rights are checked on the parent and not on each child.
      if (ReadLiveProject(m_dataManager, child, &record)) {
        children.push_back(child);
      }
    }
  }
  return AnswerIdList(*this, context, ETransactionType::kListSubprojectsReply, children);
}

bool CDataServerDatabaseInterface::QueryProjectExists(CCommTransactionContext* context) {
  // A project marked deleted counts as not existing, as it does in GetProject.
  return AnswerProjectStatus(*this, context, EDataServerDatabaseHandler::kQueryProjectExists,
                             [](CDataServerDataManager& data, int64_t id) { return data.ProjectIsLive(id); });
}

bool CDataServerDatabaseInterface::ListProjectAncestors(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListProjectAncestors)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  std::vector<int64_t> ancestors;
  CCoreList listed;
  listed.UseInt64Values();
  if (request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(request.GetUserId(), projectId) &&
      m_dataManager.GetProjectAncestors(projectId, listed)) {
    // The list includes the project itself: for root 1, child 4 and project 9 the engine gives 1,
    // 4, 9 and the client receives 9, 4, 1.
    ancestors = HandlerIds(listed);
    // The storage engine lists the root first; the reply starts at the project.
    std::reverse(ancestors.begin(), ancestors.end());
  }
  return AnswerIdList(*this, context, ETransactionType::kListProjectAncestorsReply, ancestors);
}

bool CDataServerDatabaseInterface::QueryProjectIsBranchBase(CCommTransactionContext* context) {
  return AnswerProjectStatus(*this, context, EDataServerDatabaseHandler::kQueryProjectIsBranchBase,
                             [](CDataServerDataManager& data, int64_t id) { return data.IsBranchBase(id); });
}

bool CDataServerDatabaseInterface::QueryProjectIsBranch(CCommTransactionContext* context) {
  return AnswerProjectStatus(*this, context, EDataServerDatabaseHandler::kQueryProjectIsBranch,
                             [](CDataServerDataManager& data, int64_t id) { return data.IsBranch(id); });
}

bool CDataServerDatabaseInterface::QueryProjectBranchState(CCommTransactionContext* context) {
  // The same test as byte 3 of the project flags, but asked directly: here it is not held back for
  // a project that is neither base nor branch.
  return AnswerProjectStatus(*this, context, EDataServerDatabaseHandler::kQueryProjectBranchState,
                             [](CDataServerDataManager& data, int64_t id) { return data.QueryProjectBranchState(id); });
}

bool CDataServerDatabaseInterface::QueryProjectBranchTime(CCommTransactionContext* context) {
  // Answers with the test behind byte 2 of the project flags, again without asking first whether
  // the project is a base or a branch.
  return AnswerProjectStatus(*this, context, EDataServerDatabaseHandler::kQueryProjectBranchTime,
                             [](CDataServerDataManager& data, int64_t id) { return data.CanUndoLastMerge(id); });
}

bool CDataServerDatabaseInterface::QueryProjectHasLaterLabel(CCommTransactionContext* context) {
  // DeleteProject asks the same question to decide between removing a project and marking it, so a
  // client can learn beforehand which of the two a deletion would be.
  return AnswerProjectStatus(*this, context, EDataServerDatabaseHandler::kQueryProjectHasLaterLabel,
                             [](CDataServerDataManager& data, int64_t id) { return data.ProjectHasLaterLabel(id); });
}

bool CDataServerDatabaseInterface::GetProjectTotals(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetProjectTotals)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerReplyFrame reply;
  // The reply has a fixed size and is allocated before the request is read, so a refused request
  // gets a full reply as well, with no id and zero counts.
  if (!reply.Allocate(context, ETransactionType::kGetProjectTotalsReply, Transactions::kTotalsReplySize)) {
    return false;
  }
  int64_t projectId = kNoneId;
  CCoreDBAccumulationRecord totals;
  const bool counted = request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(userId, projectId) &&
                       m_dataManager.ReadProjectCounters(projectId, &totals);
  if (!counted) {
    // A failed read may have left values in the record, so it is reset as a whole. The change time
    // is then set to the present instead of staying at the reset value.
    totals = CCoreDBAccumulationRecord();
    totals.latestChangeTime = PlatformGetClock().GetSystemFileTime();
  }
  // The caller's own check-outs cost a walk over the tree; none to find
  // when nobody has one.
  const int32_t own =
      counted && totals.checkedOutCount > 0 ? m_dataManager.CountFilesCheckedOutByUser(userId, projectId) : 0;
  // The totals record is the project's own, kept under its id.
  const bool written = reply.WriteInt64(counted ? projectId : kNoneId) && reply.WriteInt32(totals.projectCount) &&
                       reply.WriteInt32(totals.fileCount) && reply.WriteInt32(totals.checkedOutCount) &&
                       reply.WriteInt32(own) && reply.WriteInt32(totals.mergeCounter) &&
                       reply.WriteInt64(static_cast<int64_t>(totals.latestChangeTime));
  // A failure while writing returns false without sending anything, so the client never gets a
  // half-filled set of totals.
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::GetProjectNameText(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetProjectNameText)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  const bool allowed =
      request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(request.GetUserId(), projectId);
  // A refused request and a project without a name both give an empty text here; the reply below
  // tells them apart by whether a text is written at all.
  const CCoreString name = allowed ? m_dataManager.GetProjectText(projectId) : CCoreString();
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetProjectNameTextReply,
                      8 + CDataServerReplyFrame::GetTextSize(name))) {
    return false;
  }
  // When access is refused no text record is written and the reply goes out as allocated. An empty
  // name with access is still written as a text.
  return (!allowed || reply.WriteText(name)) && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::GetProjectLabelCount(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetProjectLabelCount)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  const bool allowed =
      request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(request.GetUserId(), projectId);
  // A refusal is sent as 0, so the client cannot tell it from a project that has no labels.
  return CDataServerReplyFrame::SendValue(context, allowed ? m_dataManager.CountProjectLabels(projectId) : 0);
}

bool CDataServerDatabaseInterface::CheckParentProjectAccess(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCheckParentProjectAccess)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  int64_t parentId = kNoneId;
  if (request.Reader().ReadInt64(&projectId)) {
    // Rights are asked on the parent alone. A caller who may read the parent gets its id even
    // without rights on the project named in the request.
    parentId = m_dataManager.GetProjectParentId(projectId);
  }
  // A root project has no parent and ends here without a rights check. It is answered with the
  // same empty id as a refusal or a cut request.
  const bool allowed = parentId != kNoneId && CanReadDatabaseAndProject(request.GetUserId(), parentId);
  return CDataServerReplyFrame::SendValue(context, allowed ? parentId : kNoneId);
}

bool CDataServerDatabaseInterface::CheckFileProjectAccess(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCheckFileProjectAccess)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t fileId = kNoneId;
  int64_t projectId = kNoneId;
  CCoreDBFileRecord file;
  // A purged file keeps its index entry, and its parent, until the
  // compaction; no project holds it.
  if (request.Reader().ReadInt64(&fileId) && m_dataManager.GetFile(fileId, &file)) {
    // Asked after the file itself was read, since the parent look-up alone would still answer for
    // a purged file.
    projectId = m_dataManager.GetFileParentId(fileId);
  }
  // The rights are those on the project that holds the file. An unknown file and a refused one
  // both yield the empty id.
  const bool allowed = projectId != kNoneId && CanReadDatabaseAndProject(request.GetUserId(), projectId);
  return CDataServerReplyFrame::SendValue(context, allowed ? projectId : kNoneId);
}

bool CDataServerDatabaseInterface::QueryProjectIsDescendant(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kQueryProjectIsDescendant)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  int64_t ancestorId = kNoneId;
  int64_t candidateId = kNoneId;
  // The ancestor comes first in the request and the possible descendant second; swapping them
  // turns the question round. The database right is asked once, then the read right on each of the
  // two projects, so the relation is not revealed to someone who may read just one.
  const bool done = request.Reader().ReadInt64(&ancestorId) && request.Reader().ReadInt64(&candidateId) &&
                    CanReadDatabase(userId) && CanReadProject(userId, ancestorId) &&
                    CanReadProject(userId, candidateId) &&
                    m_dataManager.IsDescendantProject(ancestorId, candidateId);
  return CDataServerReplyFrame::SendStatus(context, done);
}

bool CDataServerDatabaseInterface::CheckMoveBranchConflict(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCheckMoveBranchConflict)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  int64_t projectId = kNoneId;
  int64_t targetId = kNoneId;
  // This asks for the full rights that a move needs and not for the read rights of the other
  // questions. A false status can mean no conflict or no rights, so MoveProject still makes its
  // own checks.
  const bool done = request.Reader().ReadInt64(&projectId) && request.Reader().ReadInt64(&targetId) &&
                    HasFullDatabaseAccess(userId) && HasFullProjectAccess(userId, projectId) &&
                    HasFullProjectAccess(userId, targetId) &&
                    m_dataManager.CheckMoveBranchConflict(projectId, targetId);
  return CDataServerReplyFrame::SendStatus(context, done);
}

// --- changing a project -----------------------------------------------------------------------

bool CDataServerDatabaseInterface::EditProjectProperties(CCommTransactionContext* context) {
  // The results are local because the numbers differ between the handlers: 1 means no rights here
  // but a taken name in RenameProject and MoveProject.
  constexpr int32_t kStored = 0;
  constexpr int32_t kNoRights = 1;
  constexpr int32_t kFailed = 2;
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kEditProjectProperties)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  CDataServerReplyFrame reply;
  // The failure is written first, so the returns below that send the reply unchanged report 2.
  if (!reply.Allocate(context, ETransactionType::kEditProjectPropertiesReply, 4) || !reply.WriteInt32(kFailed)) {
    return false;
  }
  int64_t projectId = kNoneId;
  if (!reader.ReadInt64(&projectId)) {
    return SendReplyTransaction(context, reply);
  }
  if (!HasFullDatabaseAndProjectAccess(request.GetUserId(), projectId)) {
    return AnswerResult(*this, context, reply, kNoRights);
  }
  // The client's record is passed over: owners, kind, status, flags and the
  // version data file are the server's, and only the description changes.
  const uint8_t* clientRecord = nullptr;
  CCoreString description;
  CCoreDBProjectRecord stored;
  // The record's bytes have to be read even though they are not used, because the description
  // follows them. The failure reply is kept last, once the request is complete and the project is
  // known to be live.
  if (!reader.ReadBytes(static_cast<int64_t>(CCoreDBProjectRecord::kSize), &clientRecord) ||
      !reader.ReadString(&description) || !ReadLiveProject(m_dataManager, projectId, &stored) ||
      !reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  // The record passed on is the one just read from the database, so the engine gets back the
  // stored values along with the new description.
  if (!m_dataManager.EditProjectProperties(projectId, stored, description)) {
    return SendReplyTransaction(context, reply);
  }
  // The change reply is used on success alone; the refusals above changed nothing and go out as
  // ordinary replies.
  return reply.Seek(0) && reply.WriteInt32(kStored) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::DeleteProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kDeleteProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kDeleteProjectReply, 4) || !reply.WriteInt32(kDeleteNotFound)) {
    return false;
  }
  int64_t projectId = kNoneId;
  CCoreDBProjectRecord record;
  // The live record is needed before the rights can be judged, since the owner and the project
  // type take part in them. That is why a missing project gives 5 even to a caller without rights.
  if (!request.Reader().ReadInt64(&projectId) || !ReadLiveProject(m_dataManager, projectId, &record)) {
    return SendReplyTransaction(context, reply);
  }
  // The owner of a workspace branch may delete it without the database's full right. All three
  // conditions must hold; a workspace project that is not such a branch falls under the ordinary
  // rule below.
  const bool ownWorkspace = record.projectType == kProjectTypeWorkspace && m_dataManager.IsWorkspaceBranch(projectId) &&
                            m_dataManager.IsRequestingUser(record.ownerUserId);
  // In the ordinary case the database's full right is required, and then either ownership or full
  // access to the project is enough.
  const bool allowed = ownWorkspace || (HasFullDatabaseAccess(userId) &&
                                        (record.ownerUserId == userId || HasFullProjectAccess(userId, projectId)));
  if (!allowed) {
    return AnswerResult(*this, context, reply, kDeleteNoRights);
  }
  // Both refusals come before the merge is cancelled, so a project that cannot be deleted keeps
  // its merge in progress.
  if (m_dataManager.IsBranchBase(projectId) || m_dataManager.HasBranchOutsideTree(projectId)) {
    return AnswerResult(*this, context, reply, kDeleteBranchBase);
  }
  // The last point at which nothing has been changed. Cancelling the merge below is already a
  // change, so the failure reply must be kept before it.
  if (!reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  bool changed = false;
  // A merge in progress is cancelled first, and the deletion stops with 4 if that fails. A
  // cancelled merge is a change in its own right: if the deletion then fails, the reply still goes
  // out as a change reply.
  if (record.status == kStatusMergeInProgress) {
    if (!m_dataManager.CancelMerge(projectId)) {
      return AnswerResult(*this, context, reply, kDeleteMergeNotCancelled);
    }
    changed = true;
  }
  // A project that a later label shows is kept, marked deleted, so the
  // label still finds it.
  const bool later = m_dataManager.ProjectHasLaterLabel(projectId);
  CCoreList removed;
  removed.UseInt64Values();
  // The second argument asks for real removal and is false when a later label still shows the
  // project. The ids of the projects taken are collected in removed, which is why the list is
  // examined whether or not the call succeeded.
  const bool deleted = m_dataManager.DeleteProject(projectId, !later, userId, &removed);
  // Even a removal that stopped half-way took the projects it listed.
  const std::vector<int64_t> removedIds = HandlerIds(removed);
  if (!removedIds.empty()) {
    GetServer()->QueueProjectsDeletedNotification(GetDatabaseId(), removedIds);
  }
  if (deleted) {
    changed = true;
    // Replaces the provisional 5: 1 when the project was kept and marked, 0 when it was removed.
    if (!reply.Seek(0) || !reply.WriteInt32(later ? kDeleteMarked : kDeleteRemoved)) {
      return false;
    }
  }
  // A removal that stopped half-way keeps result 5 but is sent as a change, because the listed
  // projects are gone. With no merge cancelled, nothing deleted and nothing listed, the plain
  // reply is used.
  return changed || !removedIds.empty() ? SendChangeReply(context, reply) : SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::RenameProject(CCommTransactionContext* context) {
  constexpr int32_t kRenamed = 0;
  constexpr int32_t kNameTaken = 1;
  constexpr int32_t kNoRights = 2;
  constexpr int32_t kFailed = 3;
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kRenameProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kRenameProjectReply, 4) || !reply.WriteInt32(kFailed)) {
    return false;
  }
  int64_t projectId = kNoneId;
  if (!request.Reader().ReadInt64(&projectId)) {
    return SendReplyTransaction(context, reply);
  }
  // The database right is judged before the name is read and the project right after it. A caller
  // without the first gets 2 even when the name is cut; one who lacks just the second gets 3 for a
  // cut name.
  if (!HasFullDatabaseAccess(userId)) {
    return AnswerResult(*this, context, reply, kNoRights);
  }
  CCoreString name;
  if (!request.Reader().ReadString(&name)) {
    return SendReplyTransaction(context, reply);
  }
  if (!HasFullProjectAccess(userId, projectId)) {
    return AnswerResult(*this, context, reply, kNoRights);
  }
  // An invalid name is reported as 3, the general failure, and not as a taken name.
  if (!CEntityNameRule::IsValidNewName(name)) {
    return SendReplyTransaction(context, reply);
  }
  const int64_t sibling = m_dataManager.FindSiblingByName(projectId, name);
  // The project itself is excluded, and names are compared without regard to case. Renaming "Docs"
  // to "docs" therefore passes unless another live sibling has that name.
  if (IsProjectNameTaken(m_dataManager, m_dataManager.GetProjectParentId(projectId), sibling, name, projectId)) {
    return AnswerResult(*this, context, reply, kNameTaken);
  }
  // The rename is not tried unless the failure reply was kept. Either failure leaves the 3 in the
  // reply.
  if (!reply.KeepFailureReply() || !m_dataManager.RenameProject(projectId, name, userId)) {
    return SendReplyTransaction(context, reply);
  }
  return reply.Seek(0) && reply.WriteInt32(kRenamed) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::MoveProject(CCommTransactionContext* context) {
  constexpr int32_t kMoved = 0;
  constexpr int32_t kNameTaken = 1;
  constexpr int32_t kNoRights = 2;
  constexpr int32_t kFailed = 3;
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kMoveProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerReplyFrame reply;
  // The reply starts as result 3 and an empty id, 4 + 8 = 12 bytes. Failures send it as it is, and
  // the refusals overwrite the result alone, so the id stays empty unless the project was moved.
  if (!reply.Allocate(context, ETransactionType::kMoveProjectReply, 12) || !reply.WriteInt32(kFailed) ||
      !reply.WriteInt64(kNoneId)) {
    return false;
  }
  int64_t projectId = kNoneId;
  int64_t newParentId = kNoneId;
  if (!request.Reader().ReadInt64(&projectId) || !request.Reader().ReadInt64(&newParentId)) {
    return SendReplyTransaction(context, reply);
  }
  // The root has no rights of its own: the database's full right covers it.
  const bool allowed = HasFullDatabaseAccess(userId) && HasFullProjectAccess(userId, projectId) &&
                       (newParentId == kNoneId || HasFullProjectAccess(userId, newParentId));
  if (!allowed) {
    return AnswerResult(*this, context, reply, kNoRights);
  }
  CCoreDBProjectRecord record;
  CCoreDBProjectRecord parent;
  // The new parent is read just when there is one; a move to the root has no record to check. A
  // parent marked deleted counts as missing and gives result 3.
  if (!ReadLiveProject(m_dataManager, projectId, &record) ||
      (newParentId != kNoneId && !ReadLiveProject(m_dataManager, newParentId, &parent))) {
    return SendReplyTransaction(context, reply);
  }
  const CCoreString name = m_dataManager.GetProjectText(projectId);
  // Below a project the engine looks for a counterpart of the moved project; among the root
  // projects the search goes by name, since there is no parent record to start from.
  const int64_t namesake = newParentId != kNoneId ? m_dataManager.FindCorrespondingProject(newParentId, projectId)
                                                  : m_dataManager.FindSubprojectByName(kNoneId, name);
  // The moved project is excluded, so a move to its present parent is not refused because of its
  // own name.
  if (IsProjectNameTaken(m_dataManager, newParentId, namesake, name, projectId)) {
    return AnswerResult(*this, context, reply, kNameTaken);
  }
  // The storage engine refuses a new parent inside the project's own tree.
  int64_t movedId = kNoneId;
  // The engine hands back the id of the moved project, and the reply carries that one instead of
  // repeating the id from the request.
  if (!reply.KeepFailureReply() || !m_dataManager.MoveProject(projectId, newParentId, userId, &movedId)) {
    return SendReplyTransaction(context, reply);
  }
  // The result goes over the provisional 3 at 0 and the id over the empty one at 4, filling the 12
  // bytes.
  return reply.Seek(0) && reply.WriteInt32(kMoved) && reply.WriteInt64(movedId) && SendChangeReply(context, reply);
}
