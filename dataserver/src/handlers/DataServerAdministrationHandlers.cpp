// The database's counts and the administration requests the central server
// relays: listing projects and workspaces, releasing check-outs, cancelling
// merges, handing a workspace to another owner and replacing user ids.
// The relayed ones check no rights: only the central server sends them,
// over the registered connection point link.

#include <cstdint>
#include <map>
#include <vector>

#include "handlers/DataServerTreeHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "foundation/ProjectKinds.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

// Compared both with a project's status and with a merge record's state.
constexpr int32_t kStatusMergeInProgress = 1;
// The relay's two int32 routing values.
constexpr int64_t kRoutingSize = 8;

// ListDatabaseProjectsReply: a fixed 32 bytes, then 26 per child and a name per entry.
constexpr int64_t kProjectListBase = 32;
// The fields before the name take 8 + 4 + 4 + 1 + 1 = 18 bytes; the Seek that ends each entry
// moves on by the full 26 plus the name's size.
constexpr int64_t kProjectListEntry = 26;
// ListWorkspacesReply: 32 per workspace and its name, 8 zero bytes at the end.
constexpr int64_t kWorkspaceEntry = 32;
constexpr int64_t kWorkspaceListBase = 6 + 8;

// The value reply of a count that needs read access to the database.
template <typename Count>
bool AnswerCount(CDataServerDatabaseInterface& database, CCommTransactionContext* context,
                 EDataServerDatabaseHandler slot, Count count) {
  // The slot must be the calling handler's own id, because a request that does not match it is
  // answered as not handled.
  if (!IsHandlerRequest(database, context, slot)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  // Without read access the count is not run and the reply carries 0, the same value as for an
  // empty database, rather than a failed status.
  const int64_t value = database.CanReadDatabase(request.GetUserId()) ? count(database.GetDataManager()) : 0;
  return CDataServerReplyFrame::SendValue(context, value);
}

// A reply of an int32 count and the ids.
bool AnswerIds(CDataServerDatabaseInterface& database, CCommTransactionContext* context, ETransactionType replyType,
               const std::vector<int64_t>& ids) {
  CDataServerReplyFrame reply;
  // The size is 4 bytes for the count and 8 per id, so 3 ids take 28 bytes. An empty list is still
  // a valid reply of 4 bytes, which is how the callers answer a request they could not read.
  return reply.Allocate(context, replyType, 4 + 8 * static_cast<int64_t>(ids.size())) &&
         WriteHandlerIds(reply, ids) && database.SendReplyTransaction(context, reply);
}

// The live children of parentId (the root projects for none).
std::vector<int64_t> ListChildren(CDataServerDataManager& data, int64_t parentId) {
  CCoreList list;
  PrepareTreeHandlerList(list);
  // A failed collection gives an empty list, which callers cannot tell from a parent without
  // children. Passing kNoneId selects the root projects, so a request that carries that id lists
  // the top level.
  if (parentId == kNoneId ? !data.CollectRootProjectIds(list) : !data.ListSubprojectIds(parentId, list)) {
    return {};
  }
  return HandlerIds(list);
}

// A relayed request's project id at offset, past the routing values.
bool ReadRelayedId(CDataServerHandlerRequest& request, int64_t offset, int64_t* id) {
  // The offset counts from the reader's start, not from its current position. The reader is left
  // just behind the id, so a handler can go on reading the next field from there.
  return request.Reader().Seek(offset) && request.Reader().ReadInt64(id);
}

}  // namespace

// --- counts ------------------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnGetDatabaseProjectCount(CCommTransactionContext* context) {
  // The four count handlers differ only in slot and lambda; AnswerCount does the request check,
  // the access check and the reply.
  return AnswerCount(*this, context, EDataServerDatabaseHandler::kGetDatabaseProjectCount,
                     [](CDataServerDataManager& data) { return data.GetFileManager().CountLiveProjects(); });
}

bool CDataServerDatabaseInterface::OnGetDatabaseLabelCount(CCommTransactionContext* context) {
  return AnswerCount(*this, context, EDataServerDatabaseHandler::kGetDatabaseLabelCount,
                     [](CDataServerDataManager& data) { return data.GetFileManager().CountLabels(); });
}

bool CDataServerDatabaseInterface::OnGetDatabaseFileCount(CCommTransactionContext* context) {
  return AnswerCount(*this, context, EDataServerDatabaseHandler::kGetDatabaseFileCount,
                     [](CDataServerDataManager& data) { return data.GetFileManager().CountLiveFiles(); });
}

bool CDataServerDatabaseInterface::OnGetDatabaseCheckedOutFileCount(CCommTransactionContext* context) {
  return AnswerCount(*this, context, EDataServerDatabaseHandler::kGetDatabaseCheckedOutFileCount,
                     [](CDataServerDataManager& data) { return data.GetFileManager().CountCheckedOutFiles(); });
}

// --- listings ----------------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::OnListDatabaseProjects(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListDatabaseProjects)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  struct Entry {
    int64_t id;
    CCoreDBProjectRecord record;
    CCoreString name;
  };
  int64_t parentId = kNoneId;
  std::vector<int64_t> children;
  // If the id cannot be read, the children stay empty and the client gets a list of zero entries
  // instead of an error.
  if (ReadRelayedId(request, kRoutingSize, &parentId)) {
    children = ListChildren(m_dataManager, parentId);
  }
  // The entries are collected before the reply is allocated, because its length depends on the
  // names and its head on how many projects remain.
  std::vector<Entry> entries;
  // Room is reserved for every child, even those the loop leaves out, so the buffer cannot be too
  // small: 3 children start at 32 + 26 * 3 = 110 bytes, and each kept one adds its name.
  int64_t length = kProjectListBase + kProjectListEntry * static_cast<int64_t>(children.size());
  for (const int64_t id : children) {
    Entry entry{id, {}, {}};
    CCoreString description;
    // Projects that cannot be loaded or are marked deleted are left out. The description is
    // fetched only because the call returns it along with the name.
    if (m_dataManager.GetProjectAndTexts(id, &entry.record, &entry.name, &description) &&
        entry.record.deletedFlag == 0) {
      length += CDataServerReplyFrame::GetTextSize(entry.name);
      entries.push_back(entry);
    }
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListDatabaseProjectsReply, length)) {
    return false;
  }
  bool written = WriteListReplyHead(reply, static_cast<int32_t>(entries.size()));
  CCoreDBDataManagerFM& files = m_dataManager.GetFileManager();
  // Once a write fails, written stays false, the remaining entries write nothing and the reply is
  // not sent.
  for (const Entry& entry : entries) {
    const int64_t start = reply.GetPosition();
    written = written && reply.WriteInt64(entry.id) &&
              reply.WriteInt32(static_cast<int32_t>(files.CountSubprojects(entry.id, false))) &&
              reply.WriteInt32(entry.record.projectType) &&
              reply.WriteByte(m_dataManager.IsMergeInProgress(entry.id) ? 1 : 0) &&
              reply.WriteByte(files.GetCheckedOutCount(entry.id) > 0 ? 1 : 0) && reply.WriteText(entry.name) &&
              reply.Seek(start + kProjectListEntry + CDataServerReplyFrame::GetTextSize(entry.name));
  }
  return written && SendReplyTransaction(context, reply);
}

// Changes no rights on this database: it collects the subproject tree of the given project and
// answers with the ids. If the id cannot be read, the answer is an empty list.
bool CDataServerDatabaseInterface::OnResetProjectRights(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kResetProjectRights)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  std::vector<int64_t> ids;
  if (ReadRelayedId(request, kRoutingSize, &projectId)) {
    CCoreList tree;
    PrepareTreeHandlerList(tree);
    m_dataManager.CollectSubprojectTree(projectId, tree);
    ids = HandlerIds(tree);
  }
  return AnswerIds(*this, context, ETransactionType::kResetProjectRightsReply, ids);
}

bool CDataServerDatabaseInterface::OnListWorkspaces(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListWorkspaces)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  struct Entry {
    int64_t id;
    int64_t baseId;
    int64_t ownerId;
    CCoreString name;
  };
  std::vector<Entry> entries;
  int64_t length = kWorkspaceListBase;
  // The eight bytes after the routing values are passed over without being used. If either move
  // fails, the reply lists no workspaces.
  if (request.Reader().Seek(kRoutingSize) && request.Reader().Skip(8)) {
    for (const int64_t id : ListChildren(m_dataManager, kNoneId)) {
      CCoreDBProjectRecord record;
      CCoreString name;
      CCoreString description;
      // Workspaces are looked for among the root projects only, and picked out by project type;
      // unreadable and deleted ones are skipped.
      if (!m_dataManager.GetProjectAndTexts(id, &record, &name, &description) || record.deletedFlag != 0 ||
          record.projectType != kProjectTypeWorkspace) {
        continue;
      }
      entries.push_back({id, m_dataManager.GetBranchBaseProjectId(id), record.ownerUserId, name});
      // Unlike the project list, the length grows only for entries that are kept: one workspace
      // with a name size of 10 gives 14 + 32 + 10 = 56 bytes.
      length += kWorkspaceEntry + CDataServerReplyFrame::GetTextSize(name);
    }
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListWorkspacesReply, length)) {
    return false;
  }
  bool written = WriteListReplyHead(reply, static_cast<int32_t>(entries.size()));
  for (const Entry& entry : entries) {
    const int64_t start = reply.GetPosition();
    // The three ids fill 24 of the entry's 32 fixed bytes. The closing Seek uses the same sizes as
    // the length sum above, so the two have to be changed together.
    written = written && reply.WriteInt64(entry.id) && reply.WriteInt64(entry.baseId) &&
              reply.WriteInt64(entry.ownerId) && reply.WriteText(entry.name) &&
              reply.Seek(start + kWorkspaceEntry + CDataServerReplyFrame::GetTextSize(entry.name));
  }
  return written && SendReplyTransaction(context, reply);
}

// Writes nothing to the database: it answers with the ids of the project's direct children, with
// or without the workspaces among them, as the byte behind the project id asks.
bool CDataServerDatabaseInterface::OnEnableProjectOnly(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kEnableProjectOnly)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  uint8_t withWorkspaces = 0;
  std::vector<int64_t> ids;
  if (ReadRelayedId(request, kRoutingSize, &projectId) && request.Reader().ReadByte(&withWorkspaces)) {
    for (const int64_t id : ListChildren(m_dataManager, projectId)) {
      CCoreDBProjectRecord record;
      // With the byte at 0, a child must load and must not be a workspace to be listed. With any
      // other value every child is taken without loading its record.
      if (withWorkspaces == 0 &&
          (!m_dataManager.GetProject(id, &record) || record.projectType == kProjectTypeWorkspace)) {
        continue;
      }
      ids.push_back(id);
    }
  }
  return AnswerIds(*this, context, ETransactionType::kEnableProjectOnlyReply, ids);
}

// Answers with pairs of origin and own ids for the given project. It does not change the owner;
// OnMoveWorkspace does that.
bool CDataServerDatabaseInterface::OnReassignWorkspaceOnDataServer(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kReassignWorkspaceOnDataServer)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  // The central server's request carries one routing value.
  int64_t projectId = kNoneId;
  // The two lists are parallel: the entry at one index in origins belongs to the entry at the same
  // index in own.
  CCoreList origins;
  CCoreList own;
  PrepareTreeHandlerList(origins);
  PrepareTreeHandlerList(own);
  // The offset is 4, not kRoutingSize, because only one int32 precedes the id here; starting at 8
  // would read from the middle of it.
  if (ReadRelayedId(request, 4, &projectId)) {
    m_dataManager.CollectOriginPairs(projectId, origins, own, false);
  }
  std::vector<int64_t> originIds = HandlerIds(origins);
  std::vector<int64_t> ownIds = HandlerIds(own);
  // Pairs are matched by position, so lists of different lengths cannot be paired reliably. Both
  // are emptied and the reply carries no pairs.
  if (originIds.size() != ownIds.size()) {
    originIds.clear();
    ownIds.clear();
  }
  CDataServerReplyFrame reply;
  // Takes 4 bytes for the count and 16 per pair, so 3 pairs need 52.
  return reply.Allocate(context, ETransactionType::kReassignWorkspaceOnDataServerReply,
                        4 + 16 * static_cast<int64_t>(originIds.size())) &&
         WriteTreeHandlerPairs(reply, originIds, ownIds) && SendReplyTransaction(context, reply);
}

// --- changes -----------------------------------------------------------------------------------------

bool CDataServerDatabaseInterface::CancelMergeOfProject(int64_t projectId) {
  CCoreDBProjectRecord project;
  // A project that is not in a merge returns false without any cancel being tried.
  // OnCancelProjectMerge reports that as a failure, while OnMoveWorkspace carries on.
  if (!m_dataManager.GetProject(projectId, &project) || project.status != kStatusMergeInProgress) {
    return false;
  }
  CCoreDBMergeRecord merge;
  int64_t mergeId = kNoneId;
  // The side and the kind of the running merge tell which project holds
  // the cancel.
  if (m_dataManager.GetLatestMergeRecord(projectId, &merge, &mergeId) && merge.state == kStatusMergeInProgress &&
      ((merge.direction == 0 && merge.mergeKind == 1) || (merge.direction == 1 && merge.mergeKind == 0))) {
    // Direction 0 with kind 1, or direction 1 with kind 0, means the cancel has to be made on the
    // partner project.
    return m_dataManager.CancelMerge(merge.partnerProjectId);
  }
  // Reached when direction and kind are equal, such as 0 and 0, and also when no merge record is
  // found or the latest one is no longer running.
  return m_dataManager.CancelMerge(projectId);
}

bool CDataServerDatabaseInterface::OnUndoAllCheckOuts(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kUndoAllCheckOuts)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  // The project id is at offset 16: 8 bytes of routing values and 8 more that are not read. The
  // undo is tried only if the id could be read.
  if (!ReadRelayedId(request, kRoutingSize + 8, &projectId) || !m_dataManager.UndoAllCheckOuts(projectId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  return SendChangeStatus(context);
}

bool CDataServerDatabaseInterface::OnCancelProjectMerge(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCancelProjectMerge)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  // Uses the same layout as OnUndoAllCheckOuts, with the id at offset 16. The client names one
  // project, and CancelMergeOfProject decides whether the cancel goes to it or to its partner.
  if (!ReadRelayedId(request, kRoutingSize + 8, &projectId) || !CancelMergeOfProject(projectId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  return SendChangeStatus(context);
}

// Hands a workspace to a new owner in a fixed order: check that it is a workspace, cancel its
// running merge, release its check-outs, then change the owner. The result of the cancel is
// ignored because having no merge to cancel is a normal case.
bool CDataServerDatabaseInterface::OnMoveWorkspace(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kMoveWorkspace)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  int64_t ownerId = kNoneId;
  CCoreDBProjectRecord record;
  // The owner id follows the project id directly, at offset 24. Everything is read and the project
  // type checked before the first change, so a short request or another kind of project is refused
  // with nothing altered.
  if (!ReadRelayedId(request, kRoutingSize + 8, &projectId) || !request.Reader().ReadInt64(&ownerId) ||
      !m_dataManager.GetProject(projectId, &record) || record.projectType != kProjectTypeWorkspace) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  (void)CancelMergeOfProject(projectId);
  // The check-outs are released while the record still names the previous owner.
  m_dataManager.UndoAllCheckOuts(projectId);
  // Both steps rewrite the record: read it again before the owner changes.
  if (!m_dataManager.GetProject(projectId, &record)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  // The record is written back whole, so using the copy loaded before the two steps could bring
  // back the old merge status.
  record.ownerUserId = ownerId;
  if (!m_dataManager.WriteProjectRecord(projectId, record)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  return SendChangeStatus(context);
}

// Reads pairs of old and new user ids into a map and passes it to RemapUserIds in one call. As the
// whole request is read first, one that breaks off in the middle changes no ids.
bool CDataServerDatabaseInterface::OnUpdateUserAssignments(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kUpdateUserAssignments)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t databaseId = kNoneId;
  int32_t count = 0;
  // The database id is read to reach the count and is not used after that. The 16 is the size of
  // one pair of int64 ids.
  if (!reader.Seek(kRoutingSize) || !reader.ReadInt64(&databaseId) || !reader.ReadCount(16, &count)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  std::map<int64_t, int64_t> map;
  bool selfMapped = false;
  for (int32_t i = 0; i < count; ++i) {
    int64_t oldId = kNoneId;
    int64_t newId = kNoneId;
    if (!reader.ReadInt64(&oldId) || !reader.ReadInt64(&newId)) {
      return CDataServerReplyFrame::SendStatus(context, false);
    }
    // A pair with kNoneId on either side is skipped and does not fail the request.
    if (oldId == kNoneId || newId == kNoneId) {
      continue;
    }
    if (oldId == newId) {
      // Such a pair needs no remapping but is remembered, so that a request made up only of these
      // does not count as a failure.
      selfMapped = true;
      continue;
    }
    // If an old id appears twice, the later pair wins: 5 to 7 followed by 5 to 9 maps 5 to 9.
    map[oldId] = newId;
  }
  // An empty map never reaches RemapUserIds.
  const bool replaced = !map.empty() && m_dataManager.RemapUserIds(map);
  if (replaced) {
    return SendChangeStatus(context);
  }
  // When the map is empty, the status depends on selfMapped: the single pair 5 to 5 is answered
  // with success, while no pairs at all, or only pairs with kNoneId, are answered with failure.
  return CDataServerReplyFrame::SendStatus(context, selfMapped);
}
