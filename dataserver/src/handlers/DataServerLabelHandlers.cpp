// The label transactions of a database. Payload offsets; ids int64, texts
// CVLStringManager records.
//
//   145 +0 project, +8 int32 kind, +12 byte flag, +13 byte duplicates
//       allowed, +14 byte back label, +16 wanted time, +24 name, then comment.
//       146 (20): +0 time, +8 label id, +16 result (0 created, 1 name used, 2
//       no rights, 3 failed or an empty name); +0 and +8 are 0 unless 0.
//   147 +0 project. 148 (12 + 8n): +0 n, from +4 the ids of the labels that
//       apply to the project, its ancestors' included.
//   149 +0 project, +8 label. 150 (4): 0 deleted, 1 a kept label, 2 no
//       rights, 3 failed.
//   151 +0 project, +8 label, +16 name, then comment. 152 (4): 0 stored, 1
//       no rights, 2 failed or an empty name.
// A label named with a project is one of that project or of an ancestor,
// and the rights are those on the project that keeps it.
#include <cstdint>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "transport/TransactionTypes.h"

namespace {

using Slot = EDataServerDatabaseHandler;

// Bytes allocated past the count and the ids, as the layout of 148 has them: three labels give 4 +
// 8 + 24 = 36 bytes. They stay unwritten.
constexpr int64_t kLabelListSpare = 8;

}  // namespace

// The reply starts out as result 3, so an early return that writes nothing reports a failure. The
// refusals come in a fixed order: a cut request, missing rights, an empty name, a name in use. The
// label is made after the last of them.
bool CDataServerDatabaseInterface::CreateLabel(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kCreateLabel,
                       {.payloadLength = 20, .resultOffset = 16, .initialResult = 3}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int32_t kind = 0;
  uint8_t flag = 0;
  uint8_t duplicatesAllowed = 0;
  uint8_t backLabel = 0;
  int64_t wantedTime = 0;
  CCoreString name;
  CCoreString comment;
  // The fields before the skip take 8 + 4 + 1 + 1 + 1 = 15 bytes, so one byte is passed over to
  // bring the wanted time to +16. The reads are sequential, and leaving the skip out would shift
  // the time and both texts.
  const bool read = reader.ReadInt64(&projectId) && reader.ReadInt32(&kind) && reader.ReadByte(&flag) &&
                    reader.ReadByte(&duplicatesAllowed) && reader.ReadByte(&backLabel) &&
                    reader.Skip(1) && reader.ReadInt64(&wantedTime) && reader.ReadString(&name) &&
                    reader.ReadString(&comment);
  if (!read) {
    return SendReplyTransaction(context, reply);
  }
  // Rights are judged before the name, so a caller without them gets 2 and does not learn whether
  // the name is in use.
  if (!CanWriteDatabaseAndProject(userId, projectId)) {
    return WriteInt32At(reply, 16, 2) && SendReplyTransaction(context, reply);
  }
  if (name.IsEmpty()) {
    return SendReplyTransaction(context, reply);
  }
  // A nonzero byte at +13 skips the look-up altogether, and a second label of the same name is
  // then created.
  if (duplicatesAllowed == 0 && m_dataManager.LabelNameExists(projectId, name)) {
    return WriteInt32At(reply, 16, 1) && SendReplyTransaction(context, reply);
  }
  // This stands after the last refusal and before the first change. The reply still holds result 3
  // here, so when the call fails that result goes out and no label has been made.
  if (!reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  QVFileTime time = GetHandlerTime();
  // Just the value 1 asks for a back label; another value leaves the server's own time in place
  // and the wanted time unused.
  if (backLabel == 1) {
    time = m_dataManager.GetLabelTime(projectId, wantedTime);
  }
  const int64_t labelId = m_dataManager.CreateLabel(projectId, name, comment, kind, flag, time, userId);
  if (labelId == kNoneId) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  // The time fills +0 to +7, the id +8 to +15, and the 0 lands at +16 over the initial 3. The time
  // sent is the one the label was created with, which may differ from the wanted one.
  return WriteInt64At(reply, 0, time) && reply.WriteInt64(labelId) && reply.WriteInt32(0) &&
         SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::ListLabels(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kListLabels)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  std::vector<int64_t> ids;
  CCoreList list;
  // A cut request, missing rights and a failed listing all leave ids empty, so each is answered
  // with a count of 0, the same as a project without labels.
  if (reader.ReadInt64(&projectId) && CanReadDatabaseAndProject(userId, projectId) &&
      m_dataManager.ListProjectLabels(projectId, list)) {
    ids = GetInt64Values(list);
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListLabelsReply,
                      4 + kLabelListSpare + 8 * static_cast<int64_t>(ids.size())) ||
      !reply.WriteInt32(static_cast<int32_t>(ids.size()))) {
    return false;
  }
  for (const int64_t id : ids) {
    if (!reply.WriteInt64(id)) {
      return false;
    }
  }
  return SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::DeleteLabel(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kDeleteLabel,
                       {.payloadLength = 4, .resultOffset = 0, .initialResult = 3}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t labelId = kNoneId;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&labelId)) {
    return SendReplyTransaction(context, reply);
  }
  // The label may have come from the list of a descendant project, so the project that keeps it is
  // looked up first; the rights check and the deletion then use that id and not the one in the
  // request. A label with no holder is answered with 2, like missing rights.
  const int64_t holderId = FindLabelHolder(projectId, labelId);
  if (holderId == kNoneId || !CanWriteDatabaseAndProject(userId, holderId)) {
    return WriteInt32At(reply, 0, 2) && SendReplyTransaction(context, reply);
  }
  if (!m_dataManager.IsLabelFlagSet(labelId)) {
    return WriteInt32At(reply, 0, 1) && SendReplyTransaction(context, reply);
  }
  // The order of the two calls matters: the deletion is not tried unless the failure reply was
  // kept. Both failures leave result 3 in place.
  if (!reply.KeepFailureReply() || !m_dataManager.DeleteLabel(holderId, labelId)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  return WriteInt32At(reply, 0, 0) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::EditLabel(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  // The numbers differ from those of DeleteLabel: here 2 is the failure and 1 means no rights, so
  // the codes cannot be shared between the two handlers.
  if (!StartFixedReply(*this, context, Slot::kEditLabel,
                       {.payloadLength = 4, .resultOffset = 0, .initialResult = 2}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t labelId = kNoneId;
  CCoreString name;
  CCoreString comment;
  const bool read = reader.ReadInt64(&projectId) && reader.ReadInt64(&labelId) && reader.ReadString(&name) &&
                    reader.ReadString(&comment);
  if (!read) {
    return SendReplyTransaction(context, reply);
  }
  const int64_t holderId = FindLabelHolder(projectId, labelId);
  if (holderId == kNoneId || !CanWriteDatabaseAndProject(userId, holderId)) {
    return WriteInt32At(reply, 0, 1) && SendReplyTransaction(context, reply);
  }
  // An empty name is refused after the rights check, so a caller without rights gets 1 whatever
  // the name. The three conditions end in the same result 2, and the label is untouched unless the
  // edit itself was reached.
  if (name.IsEmpty() || !reply.KeepFailureReply() || !m_dataManager.EditLabel(labelId, name, comment)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  return WriteInt32At(reply, 0, 0) && SendChangeReply(context, reply);
}
