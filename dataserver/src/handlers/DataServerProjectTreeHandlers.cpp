// The transactions over a whole project tree: the find-and-replace rename
// and its rights check, the end of a tree add, the set of projects hidden
// together, and the comparison of a tree over a time window.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "handlers/DataServerTreeHandlerSupport.h"
#include "dataserver/DataServerAccessLevel.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBComparisonResults.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBHierarchyComparisonManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

// RenameProjectTreeNamesReply: +0 byte any changed, +1 zero, +2 int32 changed, +6 int32 failed.
constexpr int64_t kRenameReplySize = 10;
// GetHierarchyComparisonReply: +0 result, +4 count; the refused or failed form is 98 bytes.
constexpr int32_t kComparisonRefused = 4;
// Equal to the 8 bytes of result and count plus one fixed entry, 8 + 90 = 98. Just the result is
// written into this form; the count is not.
constexpr int64_t kComparisonFailedPayload = 98;
// An entry writes seven int64, a byte, a skipped byte and four int32, which is 74 bytes, and then
// its two texts. The step is 90 plus both text sizes, so at least 16 bytes stay unwritten behind
// the texts. Measuring and writing must both use this value.
constexpr int64_t kComparisonEntryFixed = 90;
// HideProjectReply: 6 bytes, the ids, 8 zero bytes.
constexpr int64_t kHideFixed = 14;

}  // namespace

// Renames in two stages: the request as a whole must pass the text and rights checks, and then the
// data manager asks the callback about single projects while it walks the tree. A request that is
// unreadable or refused still gets a normal reply, with both counts 0, so false means that no
// reply could be built or sent.
bool CDataServerDatabaseInterface::OnRenameProjectTreeNames(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kRenameProjectTreeNames)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  uint8_t ignoreCase = 0;
  CCoreString find;
  CCoreString replacement;
  // The texts begin at offset 10: 8 bytes of id, the flag byte and one skipped byte. The chain
  // stops at the first read that fails, so later variables keep their initial values.
  const bool read = reader.ReadInt64(&projectId) && reader.ReadByte(&ignoreCase) && reader.Skip(1) &&
                    reader.ReadString(&find) && reader.ReadString(&replacement);
  // Texts that would put a separator or a control character into names
  // are refused as a whole.
  const bool allowed = read && !find.IsEmpty() && !CEntityNameRule::HoldsRefusedCharacter(find) &&
                       !CEntityNameRule::HoldsRefusedCharacter(replacement) &&
                       HasFullDatabaseAndProjectAccess(userId, projectId);
  int32_t renamed = 0;
  int32_t refused = 0;
  bool changed = false;
  if (allowed) {
    // Just the flag value 1 turns the option on; 0 and 2 both count as off. The callback asks for
    // project access alone, because the database right was settled above for the whole request.
    changed = m_dataManager.RenameInProjectTree(
        projectId, find, replacement, ignoreCase == 1, renamed, refused, userId,
        [this, userId](int64_t id) { return HasFullProjectAccess(userId, id); });
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kRenameProjectTreeNamesReply, kRenameReplySize)) {
    return false;
  }
  // The counts go out even when nothing changed, so that the caller still learns of refusals. In
  // the other branch the failure copy is taken before the first payload write and so carries none
  // of the success values; writing first would make a failed save look like a rename.
  if (!changed) {
    return reply.Skip(2) && reply.WriteInt32(renamed) && reply.WriteInt32(refused) &&
           SendReplyTransaction(context, reply);
  }
  // Should the renames not reach the disk, nothing was changed.
  return reply.KeepFailureReply() && reply.WriteByte(1) && reply.Skip(1) && reply.WriteInt32(renamed) &&
         reply.WriteInt32(refused) && SendChangeReply(context, reply);
}

// Answers for the tree as a whole and changes nothing: one project without full access refuses
// everything, whereas the rename itself counts refusals project by project. A request too short to
// hold the id is refused as well.
bool CDataServerDatabaseInterface::OnCheckProjectTreeRenameRights(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kCheckProjectTreeRenameRights)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  int64_t projectId = kNoneId;
  // In this status 1 refuses and 0 consents.
  bool refused = !request.Reader().ReadInt64(&projectId) || !HasFullProjectAccess(userId, projectId);
  if (!refused) {
    CCoreList tree;
    // The list must be set to int64 values before the data manager fills it, since HandlerIds
    // reads the ids back from it.
    PrepareTreeHandlerList(tree);
    m_dataManager.CollectSubprojectTree(projectId, tree);
    // The root was checked before the walk, so an empty tree leaves the consent standing. The
    // first project without access settles the answer and ends the loop.
    for (const int64_t id : HandlerIds(tree)) {
      if (!HasFullProjectAccess(userId, id)) {
        refused = true;
        break;
      }
    }
  }
  return CDataServerReplyFrame::SendStatus(context, refused);
}

// The three conditions run in order, so the tree add is finished only after the id was read and
// the rights were found. Each kind of failure gives the same status 0, and here 0 means not done,
// the reverse of the rename rights check.
bool CDataServerDatabaseInterface::OnFinishProjectTreeAdd(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kFinishProjectTreeAdd)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  int64_t projectId = kNoneId;
  if (!request.Reader().ReadInt64(&projectId) || !HasFullDatabaseAndProjectAccess(request.GetUserId(), projectId) ||
      !m_dataManager.FinishProjectTreeAdd(projectId)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  return SendChangeStatus(context);
}

// Works out a set of ids for the caller and sends it as a plain reply, not as a change. Without a
// readable id or the read rights the set stays empty, and the reply then has both bytes 0, a count
// of 0 and 14 bytes of payload.
bool CDataServerDatabaseInterface::OnHideProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kHideProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  int64_t projectId = kNoneId;
  std::set<int64_t> collected;
  bool anyBranch = false;
  // The set tells which branches a tree has: the read pair.
  if (request.Reader().ReadInt64(&projectId) && CanReadDatabaseAndProject(userId, projectId)) {
    m_dataManager.GetFileManager().CollectHideSet(projectId, collected, &anyBranch, userId);
  }
  // The project first, then the others.
  std::vector<int64_t> ids;
  // The erase tells whether the project was in the set at all; if it was not, it is not added.
  // With project 7 and the set 3, 7, 9 the reply lists 7, 3, 9, the rest in the ascending order of
  // the set.
  if (collected.erase(projectId) > 0) {
    ids.push_back(projectId);
  }
  ids.insert(ids.end(), collected.begin(), collected.end());
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kHideProjectReply,
                      kHideFixed + 8 * static_cast<int64_t>(ids.size()))) {
    return false;
  }
  // Three ids make a payload of 14 + 24 = 38 bytes, of which 6 + 24 = 30 are written here and in
  // the loop; the last 8 are the tail counted in the fixed size.
  bool written = reply.WriteByte(ids.empty() ? 0 : 1) && reply.WriteByte(anyBranch ? 1 : 0) &&
                 reply.WriteInt32(static_cast<int32_t>(ids.size()));
  for (const int64_t id : ids) {
    written = written && reply.WriteInt64(id);
  }
  return written && SendReplyTransaction(context, reply);
}

// Runs in two passes, because the frame's length must be known before it is allocated: the first
// filters the results, looks up names and adds up sizes, the second writes. A refused request
// still gets a reply, with result 4.
bool CDataServerDatabaseInterface::OnGetHierarchyComparison(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetHierarchyComparison)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  CDataServerRequestReader& reader = request.Reader();
  int64_t projectId = kNoneId;
  int64_t partnerRootId = kNoneId;
  int64_t partnerId = kNoneId;
  int64_t left = 0;
  int64_t right = 0;
  CCoreDBProjectRecord root;
  // Reads five int64, 40 bytes, before asking for rights. The project record is fetched just to
  // make sure that the project exists; its contents are not used further down.
  const bool allowed = reader.ReadInt64(&projectId) && reader.ReadInt64(&partnerRootId) &&
                       reader.ReadInt64(&partnerId) && reader.ReadInt64(&left) && reader.ReadInt64(&right) &&
                       CanReadDatabaseAndProject(userId, projectId) && m_dataManager.GetProject(projectId, &root);
  int32_t result = kComparisonRefused;
  CCoreDBHierarchyComparisonManager comparison;
  if (allowed) {
    // The manager takes its file manager, roots and window through setters, so they all have to be
    // in place before Compare runs.
    comparison.SetFileManager(&m_dataManager.GetFileManager());
    comparison.SetRootId(projectId);
    comparison.SetPartnerBranchRootId(partnerRootId);
    comparison.SetPartnerId(partnerId);
    comparison.SetWindow(static_cast<QVFileTime>(left), static_cast<QVFileTime>(right));
    result = comparison.Compare();
  }
  struct Entry {
    // Points into the results held by the comparison object, which therefore has to live until the
    // last entry is written.
    const CCoreDBComparisonResultsBase* result;
    int32_t entityLevel;
    int32_t holderLevel;
    CCoreString leftName;
    CCoreString rightName;
  };
  std::vector<Entry> entries;
  int64_t length = 8;
  if (result == CCoreDBHierarchyComparisonManager::kCompareDone) {
    CCoreDBDataManagerFM& files = m_dataManager.GetFileManager();
    // Many entries share a project: each project's level is worked out once.
    std::map<int64_t, int32_t> levels;
    auto levelOf = [&](int64_t id) {
      const auto known = levels.find(id);
      return known != levels.end() ? known->second : levels.emplace(id, GetProjectAccessRight(userId, id)).first->second;
    };
    for (const auto& found : comparison.GetResults()) {
      const int32_t holderLevel = levelOf(found->m_parentId);
      // A project is judged by its own level, and other entries by the level of the project that
      // holds them. The holder's level travels along in both cases but does not decide whether a
      // project is shown.
      const int32_t entityLevel =
          found->m_level == CCoreDBComparisonResultsBase::kLevelProject ? levelOf(found->m_firstId) : holderLevel;
      // Entries the user may not read are dropped before they add to the length or the count, so
      // the reply gives no sign of them.
      if (!CDataServerAccessLevel::CanRead(entityLevel)) {
        continue;
      }
      Entry entry{found.get(), entityLevel, holderLevel, {}, {}};
      const int64_t entityId = SelectComparisonResultId(found.get());
      CCoreString current;
      CCoreString description;
      bool named = false;
      if (found->m_level == CCoreDBComparisonResultsBase::kLevelProject) {
        CCoreDBProjectRecord record;
        named = m_dataManager.GetProjectAndTexts(entityId, &record, &current, &description);
      } else {
        CCoreDBFileRecord record;
        named = m_dataManager.GetFileAndTexts(entityId, &record, &current, &description);
      }
      // An entry whose record or texts cannot be fetched is still sent, with both names empty.
      if (named) {
        entry.leftName = files.GetNameAtTime(entityId, static_cast<QVFileTime>(left), current);
        entry.rightName = files.GetNameAtTime(entityId, static_cast<QVFileTime>(right), current);
      }
      // Has to add exactly what the writing loop steps over. With text sizes of 12 and 14 the
      // entry takes 90 + 12 + 14 = 116 bytes.
      length += kComparisonEntryFixed + CDataServerReplyFrame::GetTextSize(entry.leftName) +
                CDataServerReplyFrame::GetTextSize(entry.rightName);
      entries.push_back(entry);
    }
  } else {
    length = kComparisonFailedPayload;
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetHierarchyComparisonReply, length)) {
    return false;
  }
  bool written = reply.WriteInt32(result);
  if (result != CCoreDBHierarchyComparisonManager::kCompareDone) {
    return written && SendReplyTransaction(context, reply);
  }
  written = written && reply.WriteInt32(static_cast<int32_t>(entries.size()));
  for (const Entry& entry : entries) {
    const CCoreDBComparisonResultsBase& found = *entry.result;
    // WriteText moves on by the record it wrote, which is shorter than the reserved text size. The
    // closing Seek therefore goes to start plus the full step, where the next entry begins. For
    // the last entry that is the payload's end, which Seek accepts.
    const int64_t start = reply.GetPosition();
    const int64_t leftSize = CDataServerReplyFrame::GetTextSize(entry.leftName);
    written = written && reply.WriteInt64(found.m_firstId) && reply.WriteInt64(found.m_secondId) &&
              reply.WriteInt64(found.m_parentId) && reply.WriteInt64(found.m_entityOriginId) &&
              reply.WriteInt64(found.m_baseId) && reply.WriteInt64(found.m_movedFromId) &&
              reply.WriteInt64(static_cast<int64_t>(found.m_changeTime)) && reply.WriteByte(found.m_moved ? 1 : 0) &&
              reply.Skip(1) && reply.WriteInt32(found.m_level) && reply.WriteInt32(found.m_changeType) &&
              reply.WriteInt32(entry.entityLevel) && reply.WriteInt32(entry.holderLevel) &&
              reply.WriteText(entry.leftName) && reply.WriteText(entry.rightName) &&
              reply.Seek(start + kComparisonEntryFixed + leftSize + CDataServerReplyFrame::GetTextSize(entry.rightName));
  }
  return written && SendReplyTransaction(context, reply);
}
