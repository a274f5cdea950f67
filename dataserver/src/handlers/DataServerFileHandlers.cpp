// The file transactions of a database: move, add, comment, delete, rename
// and the queries of the files of a project. Payload offsets; ids int64,
// texts CVLStringManager records, T(x) a text's reserved size.
//
//   request                               reply
//   139 +0 file, +8 target project        140 (6)  +0 result: 0 moved, 1 name used in
//                                                  the target, 2 no rights or a merge
//                                                  open, 3 failed; +4 byte 1 moved
//                                                  without history
//   154 +0 project, +8 name, then comment 155 (28) +0 new id (-1), +8 result: 0, 1 name
//                                                  used, 2 no rights, 3 failed or a name
//                                                  the name rule refuses; +12 time;
//                                                  +20 the caller's id
//   156 +0 project, +8 file, +16 comment  157 (4)  0 stored, 1 no rights, 2 failed
//   158 +0 project, +8 file               159 (4)  0 removed, 1 kept for a later label,
//                                                  2 no rights, 3 failed
//   167 +0 project, +8 file               7        the later-label test
//   172 +0 project, +8 file, +16 name     173 (4)  0 renamed, 1 name used, 2 no rights,
//                                                  3 failed or refused by the name rule
//   174 +0 unused, +8 file                175 (68 + sum of 64 + T) +0 count; from +4 the
//                                                  56-byte rename record and at its +56
//                                                  its text, stepped by 64 + T(text)
//   178 +0 project, +8 file               179 (8)  change time (now for an unknown file;
//                                                  0 without rights)
//   198 +0 project                        199 (6 + 16n, 22 without a list) +0 byte 1 when
//                                                  entries follow, +2 count, from +6 id
//                                                  and change time
//   310 +0 project, +8 file               7        the file exists, undeleted
#include <cstdint>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "foundation/EntityNameRule.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "transport/TransactionTypes.h"

namespace {

using Slot = EDataServerDatabaseHandler;

// Answers the file transactions along one path: test the request, read ids and texts, test rights
// and ownership, act through m_dataManager, reply. A handler that changes something first fills
// its reply with a failure result, so an early exit only has to send the frame as it stands. It
// calls KeepFailureReply before the change and NoteEntityCountChange after it, then writes the
// success values over the frame and hands it to SendChangeReply. The queries skip those steps and
// reply at once.
constexpr int64_t kRenameEntryFixedSize = 64;
// Entries start at +4, after the count, so 64 of these bytes remain behind the last entry. A reply
// without entries is 68 bytes long.
constexpr int64_t kRenameReplySpare = 68;
constexpr int64_t kFileListEntrySize = 16;
constexpr int64_t kFileListHead = 6;
// The size of the head and one entry, 6 + 16, although the count sent in it is 0.
constexpr int64_t kFileListUnreadable = 22;

}  // namespace

bool CDataServerDatabaseInterface::MoveFile(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kMoveFile,
                       {.payloadLength = 6, .resultOffset = 0, .initialResult = 3}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t fileId = kNoneId;
  int64_t targetId = kNoneId;
  if (!reader.ReadInt64(&fileId) || !reader.ReadInt64(&targetId)) {
    return SendReplyTransaction(context, reply);
  }
  // The request names only the target, so the source project comes from the file's record. kNoneId
  // here means the file has no known parent, and the move is refused with result 2.
  const int64_t sourceId = m_dataManager.GetFileParentId(fileId);
  // Full rights are needed at both ends, because the file leaves one project and joins the other.
  // An open merge in either project gives the same result as missing rights.
  if (!HasFullDatabaseAccess(userId) || sourceId == kNoneId || !HasFullProjectAccess(userId, sourceId) ||
      !HasFullProjectAccess(userId, targetId) || m_dataManager.IsMergeInProgress(sourceId) ||
      m_dataManager.IsMergeInProgress(targetId)) {
    return WriteInt32At(reply, 0, 2) && SendReplyTransaction(context, reply);
  }
  // The name must be free in the target; unlike RenameFile, this test makes no exception when the
  // holder is the file itself.
  if (m_dataManager.FindFileByName(targetId, m_dataManager.GetFileNameById(fileId)) != kNoneId) {
    return WriteInt32At(reply, 0, 1) && SendReplyTransaction(context, reply);
  }
  bool withoutHistory = false;
  // KeepFailureReply has to run while the frame still says 3, since that is the answer to give
  // should the change not reach the disk. If it fails, the || stops before the move and nothing
  // has changed.
  if (!reply.KeepFailureReply() || !m_dataManager.MoveFile(fileId, targetId, userId, &withoutHistory)) {
    return SendReplyTransaction(context, reply);
  }
  // One file leaves the counted ones as its copy joins them.
  NoteEntityCountChange(0, 0);
  // WriteInt32At leaves the cursor at +4, which is where the history byte belongs, so no second
  // seek is needed.
  return WriteInt32At(reply, 0, 0) && reply.WriteByte(withoutHistory ? 1 : 0) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::AddFile(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kAddFile)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerReplyFrame reply;
  // Filled by hand, because a failed add also reports a time and the caller's id: kNoneId at +0, 3
  // at +8, the time at +12 and the user at +20, 8 + 4 + 8 + 8 = 28 bytes. If no frame is to be
  // had, the handler returns false and sends nothing.
  if (!reply.Allocate(context, ETransactionType::kAddFileReply, 28) || !reply.WriteInt64(kNoneId) ||
      !reply.WriteInt32(3) || !reply.WriteInt64(GetHandlerTime()) || !reply.WriteInt64(userId)) {
    return false;
  }
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  CCoreString name;
  CCoreString comment;
  if (!reader.ReadInt64(&projectId) || !reader.ReadString(&name) || !reader.ReadString(&comment)) {
    return SendReplyTransaction(context, reply);
  }
  // Rights come before the name tests, so a user without them gets 2 whether or not the name is in
  // use.
  if (!HasFullDatabaseAndProjectAccess(userId, projectId)) {
    return WriteInt32At(reply, 8, 2) && SendReplyTransaction(context, reply);
  }
  // A refused name keeps the 3 already in the frame; result 1 is kept for a valid name that
  // another file holds.
  if (!CEntityNameRule::IsValidNewName(name)) {
    return SendReplyTransaction(context, reply);
  }
  if (m_dataManager.FindFileByName(projectId, name) != kNoneId) {
    return WriteInt32At(reply, 8, 1) && SendReplyTransaction(context, reply);
  }
  if (!reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  QVFileTime time = 0;
  const int64_t fileId = m_dataManager.AddFile(projectId, name, comment, userId, &time);
  if (fileId == kNoneId) {
    return SendReplyTransaction(context, reply);
  }
  // The second argument is the change in the number of files: 1 here, -1 when DeleteFile removes a
  // counted file, 0 for a move, rename or comment.
  NoteEntityCountChange(0, 1);
  // The writes run on from +0 over id, result and time, so the time from AddFile replaces the
  // clock time put there first. The user id at +20 stays as it was.
  return WriteInt64At(reply, 0, fileId) && reply.WriteInt32(0) && reply.WriteInt64(time) &&
         SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::EditFileComment(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kEditFileComment,
                       {.payloadLength = 4, .resultOffset = 0, .initialResult = 2}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  CCoreString comment;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&fileId) || !reader.ReadString(&comment)) {
    return SendReplyTransaction(context, reply);
  }
  // Write access is enough here, where add, move, delete and rename ask for full access.
  // IsFileOfProject ties the file to the project whose rights were tested; without it, rights in
  // one project would reach the files of another. Both refusals give result 1, so the reply does
  // not tell them apart.
  if (!CanWriteDatabaseAndProject(userId, projectId) || !IsFileOfProject(fileId, projectId)) {
    return WriteInt32At(reply, 0, 1) && SendReplyTransaction(context, reply);
  }
  if (!reply.KeepFailureReply() || !m_dataManager.EditFileDescription(fileId, comment)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  return WriteInt32At(reply, 0, 0) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::DeleteFile(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kDeleteFile,
                       {.payloadLength = 4, .resultOffset = 0, .initialResult = 3}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&fileId)) {
    return SendReplyTransaction(context, reply);
  }
  if (!HasFullDatabaseAndProjectAccess(userId, projectId) || !IsFileOfProject(fileId, projectId)) {
    return WriteInt32At(reply, 0, 2) && SendReplyTransaction(context, reply);
  }
  // Asked before the delete, while the file is still in place, because the answer decides between
  // results 0 and 1 below.
  const bool later = m_dataManager.FileHasLaterLabel(projectId, fileId);
  CCoreDBFileRecord file;
  // A file already marked deleted is no longer counted, so deleting it must not subtract 1 again.
  // A record that cannot be read is treated the same way.
  const bool counted = m_dataManager.GetFile(fileId, &file) && file.deletedFlag == 0;
  if (!reply.KeepFailureReply() || !m_dataManager.DeleteFile(projectId, fileId, userId)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, counted ? -1 : 0);
  // Results 0 and 1 both report a completed delete, so both go out through SendChangeReply.
  return WriteInt32At(reply, 0, later ? 1 : 0) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::QueryFileHasLaterLabel(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kQueryFileHasLaterLabel)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  // The chain stops at the first test that fails, so labels are looked up only for a file of a
  // project the user may read. A short payload, missing rights and a file without a later label
  // all give the same false.
  const bool later = reader.ReadInt64(&projectId) && reader.ReadInt64(&fileId) &&
                     CanReadDatabaseAndProject(userId, projectId) && IsFileOfProject(fileId, projectId) &&
                     m_dataManager.FileHasLaterLabel(projectId, fileId);
  return CDataServerReplyFrame::SendStatus(context, later);
}

bool CDataServerDatabaseInterface::RenameFile(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kRenameFile,
                       {.payloadLength = 4, .resultOffset = 0, .initialResult = 3}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  CCoreString name;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&fileId) || !reader.ReadString(&name)) {
    return SendReplyTransaction(context, reply);
  }
  if (!HasFullDatabaseAndProjectAccess(userId, projectId) || !IsFileOfProject(fileId, projectId)) {
    return WriteInt32At(reply, 0, 2) && SendReplyTransaction(context, reply);
  }
  if (!CEntityNameRule::IsValidNewName(name)) {
    return SendReplyTransaction(context, reply);
  }
  // The file may already hold the name itself. If file 5 is renamed and the holder is 5, the
  // rename goes on; if the holder is 8, the answer is 1.
  const int64_t holder = m_dataManager.FindFileByName(projectId, name);
  if (holder != kNoneId && holder != fileId) {
    return WriteInt32At(reply, 0, 1) && SendReplyTransaction(context, reply);
  }
  if (!reply.KeepFailureReply() || !m_dataManager.RenameFile(projectId, fileId, name, userId)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  return WriteInt32At(reply, 0, 0) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::GetFileRenameData(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kGetFileRenameData)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  // Read only to bring the cursor to the file id. The rights tested below are those of the file's
  // own parent project, not of anything the request names.
  int64_t unused = 0;
  int64_t fileId = kNoneId;
  std::vector<int64_t> ids;
  if (reader.ReadInt64(&unused) && reader.ReadInt64(&fileId)) {
    const int64_t projectId = m_dataManager.GetFileParentId(fileId);
    CCoreList list;
    if (projectId != kNoneId && CanReadDatabaseAndProject(userId, projectId) &&
        m_dataManager.ListRenameIds(fileId, list)) {
      // In the other cases ids stays empty, so a short payload, an unknown file or missing rights
      // gets an ordinary reply with count 0.
      ids = GetInt64Values(list);
    }
  }
  // The records that can be read, each with its text, sized before the
  // frame is taken.
  struct Entry {
    CCoreDBRenameRecord record;
    CCoreString name;
  };
  std::vector<Entry> entries;
  int64_t length = kRenameReplySpare;
  for (const int64_t id : ids) {
    Entry entry;
    if (m_dataManager.GetRenameAndName(id, &entry.record, &entry.name)) {
      // Texts of reserved sizes 20 and 30 give 68 + 84 + 94 = 246 bytes.
      length += kRenameEntryFixedSize + CDataServerReplyFrame::GetTextSize(entry.name);
      entries.push_back(entry);
    }
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetFileRenameDataReply, length) ||
      !reply.WriteInt32(static_cast<int32_t>(ids.size()))) {
    return false;
  }
  int64_t position = 4;
  for (const Entry& entry : entries) {
    const CCoreDBRenameRecord::Image image = entry.record.Encode();
    // Seeks for each entry, because the step between entries is wider than the 56-byte record and
    // the reserved text together.
    if (!reply.Seek(position) || !reply.WriteBytes(image.data(), static_cast<int64_t>(image.size())) ||
        !reply.WriteText(entry.name)) {
      return false;
    }
    // Must match the sum in the sizing loop, or entries would overlap or run past the frame. With
    // text sizes 20 and 30 the entries start at +4 and +88, and the position ends at 182, 64 bytes
    // before the end of the 246.
    position += kRenameEntryFixedSize + CDataServerReplyFrame::GetTextSize(entry.name);
  }
  return SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::GetFileModifiedTime(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kGetFileModifiedTime)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerReplyFrame reply;
  // The 0 written here is the answer for a short payload, for missing rights and for a file of
  // another project.
  if (!reply.Allocate(context, ETransactionType::kGetFileModifiedTimeReply, 8) || !reply.WriteInt64(0)) {
    return false;
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&fileId) ||
      !CanReadDatabaseAndProject(userId, projectId)) {
    return SendReplyTransaction(context, reply);
  }
  // An unknown file reaches no project: it gets the current time, as a file
  // whose record cannot be read; a file of another project gets nothing.
  const int64_t parentId = m_dataManager.GetFileParentId(fileId);
  // IsFileOfProject would not do here: it is false both for an unknown file and for a file of
  // another project, and the two get different replies.
  if (parentId != kNoneId && parentId != projectId) {
    return SendReplyTransaction(context, reply);
  }
  const QVFileTime time = parentId == kNoneId ? GetHandlerTime() : m_dataManager.GetFileModificationTime(fileId);
  return WriteInt64At(reply, 0, time) && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::ListProjectFiles(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kListProjectFiles)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  CCoreList list;
  // Without the rights nothing is listed, so the reply's size tells
  // nothing of the project either.
  const bool listed = reader.ReadInt64(&projectId) && CanReadDatabaseAndProject(userId, projectId) &&
                      m_dataManager.ListFileIds(projectId, list);
  const std::vector<int64_t> ids = listed ? GetInt64Values(list) : std::vector<int64_t>();
  // Three files give 6 + 48 = 54 bytes, and a readable project without files gives the bare head
  // of 6. The size must be settled before Allocate, which takes it as an argument.
  const int64_t length =
      listed ? kFileListHead + kFileListEntrySize * static_cast<int64_t>(ids.size()) : kFileListUnreadable;
  CDataServerReplyFrame reply;
  // The zero byte at +1 puts the count at +2 and the first entry at +6.
  if (!reply.Allocate(context, ETransactionType::kListProjectFilesReply, length) ||
      !reply.WriteByte(ids.empty() ? 0 : 1) || !reply.WriteByte(0) ||
      !reply.WriteInt32(static_cast<int32_t>(ids.size()))) {
    return false;
  }
  for (const int64_t id : ids) {
    // Entries follow each other without a seek, 8 bytes of id and 8 of time, which fills the frame
    // exactly.
    if (!reply.WriteInt64(id) || !reply.WriteInt64(m_dataManager.GetFileModificationTime(id))) {
      return false;
    }
  }
  return SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::QueryFileExists(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kQueryFileExists)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  // IsFileOfProject compares only the parent, so whether the record exists is a test of its own at
  // the end.
  const bool exists = reader.ReadInt64(&projectId) && reader.ReadInt64(&fileId) &&
                      CanReadDatabaseAndProject(userId, projectId) && IsFileOfProject(fileId, projectId) &&
                      m_dataManager.FileRecordExists(fileId);
  return CDataServerReplyFrame::SendStatus(context, exists);
}
